// Targets of the readers of documents: JSON meta streams, ".prop" files in both forms, ".vers" files and
// resource address text.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/FuzzTypes.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaStream_JSON.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/stream/ResourceAddress.h"

#include "GameEngine/meta/MetaOperations.h"

#include <algorithm>
#include <string>

namespace {

// What code does with a set it loaded: every key's type and value, embedded sets, the key count through
// the parents, a write and a second read of what was written.
void WalkPropertySet(PropertySet& set, int32_t depth) {
    Set<Symbol> keys;
    set.GetKeys(keys, true);
    set.GetNumKeys(true);
    for (const Symbol& key : keys) {
        set.GetKeyType(key);
        set.GetBlindKeyValue(key, true);
        String text;
        set.GetKeyValue(key, text, PropertySet::eWithParents);
        if (PropertySet* embedded = set.GetEmbeddedPropertySet(key, false))
            if (depth < 4) WalkPropertySet(*embedded, depth + 1);
    }
    set.ExistKey(Symbol("FuzzMissingKey"), true);
    set.CallAllKeyCallbacks();
}

void RoundTrip(PropertySet& set) {
    Ptr<DataStream> written = set.WriteToStream();
    if (PropertySet* again = PropertySet::ReadFromStream(written)) delete again;
}

// ".vers" files come from the fuzz input through a store, as the layout of this version of FuzzInner.
constexpr uint32_t kVersionAsked = 0x51515151;
Ptr<DataStream> gVersInput;

Ptr<DataStream> OpenVersInput(const String&) { return gVersInput; }

const SerializedVersionInfoStore kVersInputStore{&OpenVersInput, nullptr, nullptr, nullptr};

} // namespace

int FuzzMetaJson(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    if (size < 1) return 0;
    MetaStream_JSON stream(eMetaStreamJSON_Versioned);
    if (stream.Open(FuzzStreamOf(data + 1, size - 1, "fuzz.json"), eMetaStream_Read, nullptr))
        FuzzReadDescribed(stream, data[0]);
    stream.ReportErrors();
    stream.Close();
    return 0;
}

int FuzzPropBinary(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    PropertySet* set = PropertySet::ReadFromStream(FuzzStreamOf(data, size, "fuzz.prop"));
    if (set) {
        WalkPropertySet(*set, 0);
        RoundTrip(*set);
        delete set;
    }
    PropertySet::FlushPendingCallbacks();
    return 0;
}

int FuzzPropJson(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    PropertySet* set = new PropertySet();
    if (!set) return 0;
    if (set->ReadJson(FuzzStreamOf(data, size, "fuzz.prop"))) {
        WalkPropertySet(*set, 0);
        RoundTrip(*set);
    }
    delete set;
    PropertySet::FlushPendingCallbacks();
    return 0;
}

int FuzzVersFile(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    gVersInput = FuzzStreamOf(data, size, "fuzz.vers");
    SerializedVersionInfo::SetStore(&kVersInputStore);
    // Any type with a version the registry does not hold asks the store for its file.
    MetaClassDescription* inner = TypeDescriptionOf<FuzzInner>();
    if (SerializedVersionInfo::FindStored(inner->mHash, kVersionAsked)) {
        // The layout then remaps stored objects: a stream that names that version of the record, its
        // default section taken from the input as well.
        MetaStream writer;
        Ptr<DataStream> file;
        if (writer.OpenForWrite(ResourceAddress(Symbol("fuzz.stored")), nullptr)) {
            SerializedVersionInfo asked;
            asked.mTypeSymbolCrc = inner->mHash;
            asked.mVersionCrc = kVersionAsked;
            writer.AddVersionEntry(&asked);
            const uint32_t tail = static_cast<uint32_t>(std::min<size_t>(size, 256));
            writer.RawBytes(const_cast<uint8_t*>(data + size - tail), tail);
            writer.CloseToStream(&file);
        }
        MetaStream reader;
        if (file && reader.Open(file, eMetaStream_Read, nullptr)) {
            FuzzInner object;
            MetaPerformOperation(&object, inner, nullptr, MetaOperation_StreamMembers, &reader);
        }
        reader.Close();
    }
    SerializedVersionInfo::ClearRegistry();
    SerializedVersionInfo::SetStore(nullptr);
    gVersInput = nullptr;
    return 0;
}

int FuzzResourceAddress(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    const String text(reinterpret_cast<const char*>(data), size);
    ResourceAddress address(text);
    const String shown = address.ToString();
    ResourceAddress again(shown);
    ResourceAddressString parsed(text);
    parsed.GetLocationAddress();
    parsed.GetName();
    return 0;
}
