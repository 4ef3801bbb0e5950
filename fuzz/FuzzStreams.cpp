// Targets of the binary readers: meta streams, paged containers, the legacy cipher and archives.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/FuzzTypes.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/OxArchive2.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "GameEngine/stream/DataStreamLegacyEncrypted.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// ---- The older stored layout of FuzzInner ------------------------------------------------------------------

Ptr<DataStream> gOlderInnerFile;
// Set together with the file by PrepareOlderLayout. If that could not write its stream, both stay
// empty and OpenOlderLayout answers null to every name.
String gOlderInnerName;

// Answers the one recorded file name, with a fresh copy per call, so reading one stream leaves the
// kept file untouched for the next input.
Ptr<DataStream> OpenOlderLayout(const String& name) {
    if (name != gOlderInnerName || !gOlderInnerFile) return nullptr;
    return CreateMemoryCopy(gOlderInnerFile);
}

const SerializedVersionInfoStore kOlderLayoutStore{&OpenOlderLayout, nullptr, nullptr, nullptr};

// Members renamed, reordered and retyped against the running FuzzInner: mCount was a bool, mbOn an int32,
// mGone and mOld are no longer there (one blocked, one not).
void PrepareOlderLayout() {
    SerializedVersionInfo layout;
    MetaClassDescription* inner = TypeDescriptionOf<FuzzInner>();
    layout.mTypeSymbolCrc = inner->mHash;
    layout.mVersionCrc = kFuzzOlderInnerVersion;
    layout.mSize = 24;
    layout.mbBlocked = true;
    // Size, type hash and version come from the running type descriptions, so this layout follows
    // them when they change. A type without version information gets version 0, and a null type
    // name becomes empty text.
    auto add = [&](const char* name, MetaClassDescription* type, bool blocked) {
        SerializedVersionInfo::MemberDesc m;
        m.mName = name;
        m.mTypeName = type->mTypeName ? type->mTypeName : "";
        m.mTypeSymbolCrc = type->mHash;
        m.mbBlocked = blocked;
        m.mSize = type->mSize;
        m.mVersionCrc = MetaGetVersionInfo(type) ? MetaGetVersionInfo(type)->mVersionCrc : 0;
        layout.mMembers.push_back(m);
    };
    add("mName", TypeDescriptionOf<String>(), true);
    add("mGone", TypeDescriptionOf<float>(), false);
    add("mCount", TypeDescriptionOf<bool>(), false);
    add("mOld", TypeDescriptionOf<String>(), true);
    // No entry is added for mWeight, which the running FuzzInner has, so this layout also covers a
    // member that data of this version does not carry.
    add("mbOn", TypeDescriptionOf<int>(), true);

    MetaStream stream;
    if (!stream.OpenForWrite(ResourceAddress(Symbol("FuzzInner.vers")), nullptr)) return;
    layout.WriteBody(stream);
    stream.CloseToStream(&gOlderInnerFile);
    // The store is asked by file name, so the name is formed from the same type hash and version
    // that went into the layout; another pair would leave it unfound.
    gOlderInnerName = SerializedVersionInfo::FileName(inner->mHash, kFuzzOlderInnerVersion, false);
}

Ptr<Blowfish> FuzzCipher() {
    static Ptr<Blowfish> cipher = EngineNew<Blowfish>("fuzz cipher key");
    return cipher;
}

// Folds at most the first eight bytes into a number, so a replayed input repeats its reads
// exactly. Longer inputs that agree in those bytes share a seed, and an empty input gets the
// starting constant.
uint32_t SeedOf(const uint8_t* data, size_t size) {
    uint32_t seed = 0x9E3779B9u;
    for (size_t i = 0; i < std::min<size_t>(size, 8); ++i) seed = seed * 31 + data[i];
    return seed;
}

} // namespace

// Byte 0 picks the object and the rest is the stream, so a one-byte input opens an empty one. The
// older layout is built once, after the engine start it depends on.
int FuzzMetaStream(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    static std::once_flag prepared;
    std::call_once(prepared, PrepareOlderLayout);
    if (size < 1) return 0;
    // The store is set for the whole class, so it is installed around this one read and cleared
    // afterwards, once the inner block has destroyed the stream that may use it.
    SerializedVersionInfo::SetStore(&kOlderLayoutStore);
    {
        MetaStream stream(FuzzCipher());
        if (stream.Open(FuzzStreamOf(data + 1, size - 1, "fuzz.metastream"), eMetaStream_Read, nullptr))
            FuzzReadDescribed(stream, data[0]);
        stream.Close();
    }
    SerializedVersionInfo::SetStore(nullptr);
    return 0;
}

int FuzzContainerStream(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    Ptr<DataStream> source = FuzzStreamOf(data, size, "fuzz.container");
    if (!source) return 0;
    uint64_t storedLength = 0;
    Ptr<DataStream> container = DataStream_Container::Open(source, 0, &storedLength);
    // FuzzReadThrough returns at once on null, so a container that did not open needs no check
    // here.
    FuzzReadThrough(container, SeedOf(data, size));
    return 0;
}

int FuzzLegacyCipher(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    if (size < 2) return 0;
    // Both bytes are folded into range, kind to 1 to 3 and dataStart to 0 to 15: bytes 5 and 18
    // give kind 3 and start 2.
    const int32_t kind = 1 + data[0] % 3;
    const uint32_t dataStart = data[1] % 16;
    Ptr<DataStream> source = FuzzStreamOf(data + 2, size - 2, "fuzz.cipher");
    if (!source) return 0;
    Ptr<DataStream> stream =
        CreateLegacyEncryptedStream(source, source->GetResourceAddress(), FuzzCipher(), kind, dataStart);
    FuzzReadThrough(stream, SeedOf(data, size));
    return 0;
}

int FuzzArchive(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    if (size < 1) return 0;
    Ptr<DataStream> stream = FuzzStreamOf(data + 1, size - 1, "fuzz.archive");
    if (!stream) return 0;
    // Byte 0: the archive as decoded bytes, or held by a paged container.
    OxArchive2* archive = (data[0] & 1) ? OxArchive2::Open(stream) : OxArchive2::OpenDecoded(stream);
    if (!archive) return 0;
    std::set<String> names;
    archive->GetResourceNames(names, String("*"));
    std::set<Symbol> symbols;
    archive->GetResourceSymbols(symbols, String("*.prop"));
    const DCArray<OxArchive2::ResourceEntry>& entries = archive->GetEntries();
    // The cap of 64 bounds how many resources one input with a large table can have opened.
    const int32_t count = std::min(entries.GetSize(), 64);
    uint32_t seed = SeedOf(data, size);
    for (int32_t i = 0; i < count; ++i) {
        const Symbol name(entries[i].mNameCRC);
        archive->GetResourceName(name);
        ResourceLocationInfo info;
        archive->GetResourceInfo(name, info);
        archive->GetStoredSize(name);
        FuzzReadThrough(archive->OpenResource(name), seed++);
    }
    for (const String& text : names) archive->HasResource(Symbol(text.c_str()));
    archive->IsCompressed();
    archive->IsEncrypted();
    // The archive comes as a raw pointer owned here, so every path after a successful open must
    // reach this delete.
    delete archive;
    return 0;
}

int FuzzBundle(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    Ptr<DataStream> stream = FuzzStreamOf(data, size, "fuzz.bundle");
    if (!stream) return 0;
    ResourceBundle bundle;
    if (!bundle.Read(stream)) return 0;
    uint32_t seed = SeedOf(data, size);
    const size_t count = std::min<size_t>(bundle.Entries().size(), 64);
    for (size_t i = 0; i < count; ++i) {
        const Symbol name = bundle.Entries()[i].mResNameSymbol;
        bundle.GetShortName(name);
        bundle.GetStoredSize(name);
        FuzzReadThrough(bundle.OpenResource(name), seed++);
    }
    // What was accepted must write again and read back, also with an entry taken out.
    if (Ptr<DataStream> written = bundle.Write()) {
        ResourceBundle again;
        again.Read(written);
    }
    if (!bundle.Entries().empty()) {
        // The seed has gone up by one per opened entry, and the remainder keeps the index in
        // range: a start of 10 with 4 entries ends at 14 and takes out entry 2.
        bundle.RemoveResource(bundle.Entries()[seed % bundle.Entries().size()].mResNameSymbol);
        ResourceSymbolSet names;
        bundle.GetResourceSymbols(names);
        if (Ptr<DataStream> written = bundle.Write()) {
            ResourceBundle again;
            again.Read(written);
        }
    }
    return 0;
}
