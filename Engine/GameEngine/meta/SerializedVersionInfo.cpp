/*
 * Builds, finds, writes and reads the records that say how a type is laid out in a meta stream.
 * MetaGetVersionInfo makes a type's own record by walking its serialized members recursively,
 * folding them into one version CRC and publishing the result on the description. Layouts of
 * stored versions come from FindStored, which looks in the registry and then parses a ".vers" file
 * opened through the current store. Save produces such a file with WriteBody.
 * MetaInstallVersionInfo hands both lookups to the meta layer at start-up.
 */
#include "GameEngine/meta/SerializedVersionInfo.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/stream/DataStream.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The version lock: re-entrant, because building a record builds its member types' records. Never
// destroyed: descriptions may be freed from static destructors.
std::recursive_mutex& VersionLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// Type hash to version CRC to layout. Standard maps: the engine's Map belongs to the containers group, which
// builds on meta; the containers group describes Map<unsignedint,SerializedVersionInfo> for the tools.
using StoredLayouts = std::map<uint64_t, std::map<uint32_t, SerializedVersionInfo>>;

// Under the version lock.
StoredLayouts& Registry() {
    static StoredLayouts* registry = new StoredLayouts;
    return *registry;
}

// The resource locations' store; null while resource has installed none.
std::atomic<const SerializedVersionInfoStore*> gStore{nullptr};
std::atomic<const SerializedVersionInfoStore*> gLocationStore{nullptr};

// A store given to SetStore wins over the resource locations' store; null comes back when neither
// is set, which callers must test.
const SerializedVersionInfoStore* CurrentStore() {
    const SerializedVersionInfoStore* store = gStore.load(std::memory_order_acquire);
    return store ? store : gLocationStore.load(std::memory_order_acquire);
}

// Records being built on this thread's way down through member types (under the lock): a type met again
// gets its unfinished record instead of building itself forever.
std::vector<std::pair<const MetaClassDescription*, SerializedVersionInfo*>>& RecordsInProgress() {
    // One list serves all threads because the version lock is held for a whole build, so the
    // entries belong to the thread that holds it.
    static auto* building = new std::vector<std::pair<const MetaClassDescription*, SerializedVersionInfo*>>;
    return *building;
}

constexpr uint32_t kSymbolVersionCrc = 0x8472F3D3;
// Read as a signed number this is -1, which cannot be the text length that opens an older body, so
// the first word tells the two layouts apart.
constexpr uint32_t kBodyMarker = 0xFFFFFFFFu;
constexpr uint32_t kBodyFormat = 1;

uint64_t SymbolTypeHash() {
    static const uint64_t hash = Symbol("Symbol").mCrc64;
    return hash;
}

// The flag may sit on the member or on its type; either one keeps the member out of the record and
// out of the CRC.
bool MemberIsSerialized(const MetaMemberEntry* m) {
    return m->mpType && !(m->mFlags & MetaFlag_NotSerialized) && !m->mpType->HasFlags(MetaFlag_NotSerialized);
}

void FreeVersionInfo(SerializedVersionInfo* info) { EngineDelete(info); }

// Digits come out lowest first and are then appended in reverse: 40 gives '4', then '1', and so
// "14". Zero still yields "0" because the loop tests at its end. The largest 32-bit value takes 7
// digits, so the buffer holds any input.
String Base36(uint32_t value) {
    char digits[8];
    int n = 0;
    do {
        const uint32_t d = value % 36;
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
        value /= 36;
    } while (value != 0);
    String text;
    while (n > 0) text += digits[--n];
    return text;
}

// The type named by a stored text: as stored, then with its old render names replaced.
MetaClassDescription* FindTypeByName(const String& name) {
    if (MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol(name))) return type;
    return MetaClassDescription::FindBySymbol(Symbol(MetaMapLegacyTypeName(name)));
}

// The bytes the section still holds after the position.
uint64_t BytesLeft(MetaStream& stream) {
    const uint64_t size = stream.StreamSize();
    const uint64_t position = stream.StreamPosition();
    // A position at or past the end gives 0 instead of wrapping round to a huge unsigned count.
    return size > position ? size - position : 0;
}

} // namespace

// ---- A type's own record --------------------------------------------------------------------------------

SerializedVersionInfo* MetaGetVersionInfo(MetaClassDescription* type) {
    if (!type) return nullptr;
    // The acquire pairs with the release store below, so a reader that sees the pointer also sees
    // the finished record without taking the lock.
    if (SerializedVersionInfo* info = type->mpVersionInfo.load(std::memory_order_acquire)) return info;

    std::lock_guard<std::recursive_mutex> guard(VersionLock());
    // Another thread may have published the record while this one waited for the lock.
    if (SerializedVersionInfo* info = type->mpVersionInfo.load(std::memory_order_acquire)) return info;
    // Reached when a type contains itself through its members. With the default builder the
    // unfinished record still has a version CRC of 0, since that is set last, and 0 is what goes
    // into the containing member's CRC.
    for (const auto& [building, record] : RecordsInProgress())
        if (building == type) return record;

    SerializedVersionInfo* info = EngineNew<SerializedVersionInfo>();
    if (!info) return nullptr;
    bool built = true;
    try {
        RecordsInProgress().push_back({type, info});
        MetaOperationFn build = type->GetOperation(MetaOperation_BuildVersionInfo);
        if (!build) build = &MetaBuildVersionInfo;
        // Only a failure discards the record. A "not applicable" answer counts as built, so with
        // the default builder a type that is not serialized caches an empty record with CRC 0.
        built = build(nullptr, type, nullptr, info) != eMetaOp_Fail;
    } catch (...) {
        built = false; // out of memory
    }
    auto& building = RecordsInProgress();
    // If push_back itself threw, the last entry is not this type's, so it is compared before it is
    // removed.
    if (!building.empty() && building.back().first == type) building.pop_back();
    if (!built) {
        EngineDelete(info);
        return nullptr;
    }
    // Symbol's record carries a fixed CRC in place of the computed one. It must be set before
    // publishing, because types with a Symbol member fold this value into their own CRC.
    if (type->mHash == SymbolTypeHash()) {
        info->mTypeSymbolCrc = SymbolTypeHash();
        info->mVersionCrc = kSymbolVersionCrc;
    }
    // Publishing comes last: from here on other threads read the record without the lock.
    type->mpVersionInfo.store(info, std::memory_order_release);
    return info;
}

namespace {

// The CRC covers the type's block word, then for each serialized member its name, type hash, block
// flag and version CRC, in list order. Renaming, reordering or retyping a member therefore changes
// it, while instance sizes and type names are recorded but not hashed.
int32_t BuildVersionInfo(MetaClassDescription* type, SerializedVersionInfo* info) {
    info->mTypeSymbolCrc = type->mHash;
    info->mSize = type->mSize;
    info->mbBlocked = !type->HasFlags(MetaFlag_NoBlock);
    const uint32_t blockWord = info->mbBlocked ? 0xFFFFFFFFu : 0u;
    uint32_t crc = CRC32(0, &blockWord, 4);

    // A type with no members is told apart by its own hash. One whose members are all skipped does
    // not come this way and ends with the CRC of the block word alone.
    if (!type->mpFirstMember) {
        const uint64_t hash = type->mHash;
        info->mVersionCrc = CRC32(crc, &hash, 8);
        return eMetaOp_Succeed;
    }
    for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) {
        if (!MemberIsSerialized(m)) continue;
        // Goes back through the cache and the re-entrant lock. As the member's version CRC is
        // folded in below, a change deep inside a nested type reaches every type that contains it.
        const SerializedVersionInfo* memberInfo = MetaGetVersionInfo(m->mpType);
        if (!memberInfo) return eMetaOp_Fail;
        SerializedVersionInfo::MemberDesc desc;
        desc.mName = m->mName ? m->mName : "";
        desc.mTypeName = m->mpType->mTypeName ? m->mpType->mTypeName : "";
        desc.mTypeSymbolCrc = m->mpType->mHash;
        // Either the type or this one member can switch the block off, so the flag may differ from
        // the one in the member type's own record.
        desc.mbBlocked = !m->mpType->HasFlags(MetaFlag_NoBlock) && !(m->mFlags & MetaFlag_NoBlock);
        desc.mSize = m->mpType->mSize;
        desc.mVersionCrc = memberInfo->mVersionCrc;

        // The member flag is hashed as one byte, while the type's own went in as a four-byte word;
        // changing either width would change the CRCs and no longer match those in existing
        // streams.
        const uint8_t blocked = desc.mbBlocked ? 1 : 0;
        crc = CRC32(crc, desc.mName.data(), desc.mName.size());
        crc = CRC32(crc, &desc.mTypeSymbolCrc, 8);
        crc = CRC32(crc, &blocked, 1);
        crc = CRC32(crc, &desc.mVersionCrc, 4);
        info->mMembers.push_back(std::move(desc));
    }
    info->mVersionCrc = crc;
    return eMetaOp_Succeed;
}

} // namespace

int32_t MetaBuildVersionInfo(void*, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* info = static_cast<SerializedVersionInfo*>(userData);
    if (!type || !info) return eMetaOp_Fail;
    if (type->HasFlags(MetaFlag_NotSerialized) || (member && (member->mFlags & MetaFlag_NotSerialized)))
        return eMetaOp_NotApplicable;
    // Exceptions stop here and become a failure code, which MetaGetVersionInfo turns into null.
    try {
        return BuildVersionInfo(type, info);
    } catch (...) {
        return eMetaOp_Fail; // out of memory
    }
}

void MetaTypeSetUp<SerializedVersionInfo>::Describe(MetaTypeBuilder<SerializedVersionInfo>&) {}

void MetaInstallVersionInfo() {
    MetaSetDefaultOperation(MetaOperation_BuildVersionInfo, &MetaBuildVersionInfo);
    MetaSetVersionInfoSource(&MetaGetVersionInfo, &SerializedVersionInfo::FindStored);
    MetaSetVersionInfoFree(&FreeVersionInfo);
}

// ---- ".vers" files --------------------------------------------------------------------------------------

String SerializedVersionInfo::FileName(uint64_t typeHash, uint32_t versionCrc, bool rawName) {
    const MetaClassDescription* type = MetaClassDescription::FindByHash(typeHash);
    if (!type) return String();
    String name = rawName ? String(type->mTypeName ? type->mTypeName : "") : type->GetTypeName();
    name += "(";
    name += Base36(versionCrc);
    name += ").vers";
    // For example, the raw name "class DCArray<class Foo *>" with CRC 40 becomes "DCArray<Foo
    // *>(14).vers" here and "DCArray_Foo___(14).vers" after the loop below. The prefix must go
    // first, since that loop turns its blank into '_'.
    for (size_t at = name.find("class "); at != String::npos; at = name.find("class ")) name.erase(at, 6);
    for (char& c : name)
        if (std::strchr(":\"<> *?", c)) c = '_';
    return name;
}

// Only the pointer is kept, so the store must outlive its use.
void SerializedVersionInfo::SetStore(const SerializedVersionInfoStore* store) {
    gStore.store(store, std::memory_order_release);
}

void SerializedVersionInfoInstallLocationStore(const SerializedVersionInfoStore* store) {
    gLocationStore.store(store, std::memory_order_release);
}

const SerializedVersionInfoStore* SerializedVersionInfoInstalledLocationStore() {
    return gLocationStore.load(std::memory_order_acquire);
}

// Records cached on type descriptions are not touched.
void SerializedVersionInfo::ClearRegistry() {
    std::lock_guard<std::recursive_mutex> guard(VersionLock());
    Registry().clear();
}

const SerializedVersionInfo* SerializedVersionInfo::FindStored(uint64_t typeHash, uint32_t versionCrc) {
    // The lock stays held while the file is read, so two threads asking for the same layout cannot
    // both load it. The address returned stays valid as the registry grows, because std::map does
    // not move its elements.
    std::lock_guard<std::recursive_mutex> guard(VersionLock());
    try {
        auto byHash = Registry().find(typeHash);
        if (byHash != Registry().end()) {
            auto found = byHash->second.find(versionCrc);
            if (found != byHash->second.end()) return &found->second;
        }

        const SerializedVersionInfoStore* store = CurrentStore();
        if (!store || !store->mpOpenForRead) return nullptr;
        String fileName = FileName(typeHash, versionCrc, false);
        if (fileName.empty()) return nullptr;
        Ptr<DataStream> file = store->mpOpenForRead(fileName);
        if (!file) {
            String rawFileName = FileName(typeHash, versionCrc, true);
            // The raw name is tried second, and only when it differs, to spare a repeated search
            // for the same file.
            if (rawFileName != fileName) {
                file = store->mpOpenForRead(rawFileName);
                fileName = std::move(rawFileName);
            }
        }
        if (!file) return nullptr;

        MetaStream stream;
        if (!stream.Open(file, eMetaStream_Read, nullptr)) return nullptr;
        auto& inner = Registry()[typeHash];
        auto [entry, added] = inner.try_emplace(versionCrc);
        SerializedVersionInfo& record = entry->second;
        // These are starting values: ReadBody replaces both with what the file holds, while the
        // registry keys stay as requested.
        record.mTypeSymbolCrc = typeHash;
        record.mVersionCrc = versionCrc;
        record.mFileName = fileName;
        if (!record.ReadBody(stream)) {
            // A partly read layout must not be found by a later lookup, so its entry goes, along
            // with the type's map if that leaves it empty.
            inner.erase(entry);
            if (inner.empty()) Registry().erase(typeHash);
            return nullptr;
        }
        return &record;
    } catch (...) {
        return nullptr; // out of memory: nothing kept
    }
}

bool SerializedVersionInfo::Save() {
    const SerializedVersionInfoStore* store = CurrentStore();
    if (!store || !store->mpCreateInToolMeta) return false;
    try {
        const String fileName = FileName(mTypeSymbolCrc, mVersionCrc, false);
        if (fileName.empty()) return false;
        // The name already carries the type and the CRC, so an existing file of that name is left
        // as it is.
        if (store->mpContains && store->mpContains(fileName)) return false;
        Ptr<DataStream> file;
        if (!store->mpCreateInToolMeta(fileName, file)) return false;
        MetaStream stream;
        const bool compress = false;
        if (!file || !stream.Open(file, eMetaStream_Write, &compress)) {
            ConsoleMessage(0, "ResourceLocation", "Could not create \"%s\"\n", fileName.c_str());
            return false;
        }
        const bool written = WriteBody(stream);
        // The stream is closed even when the body failed, and a Close result of 0 counts as a
        // failure too. The name is announced only after both succeed.
        if (stream.Close() == 0 || !written) return false;
        if (store->mpNameAdded) store->mpNameAdded(fileName);
        return true;
    } catch (...) {
        return false;
    }
}

// The order of fields here must match ReadBodyFields. The stream calls take pointers because the
// same calls fill the values when reading.
bool SerializedVersionInfo::WriteBody(MetaStream& stream) {
    if (mMembers.size() > INT32_MAX) return false;
    uint32_t marker = kBodyMarker;
    uint32_t format = kBodyFormat;
    int32_t size = static_cast<int32_t>(mSize);
    int32_t count = static_cast<int32_t>(mMembers.size());
    bool ok = stream.ValueU32(&marker) && stream.ValueU32(&format) && stream.ValueU64(&mTypeSymbolCrc) &&
              stream.ValueU32(&mVersionCrc) && stream.Value32(&size) && stream.ValueBool(&mbBlocked) &&
              stream.Value32(&count);
    for (MemberDesc& m : mMembers) {
        if (!ok) break;
        int32_t memberSize = static_cast<int32_t>(m.mSize);
        ok = stream.ValueString(&m.mName) && stream.ValueU64(&m.mTypeSymbolCrc) && stream.Value32(&memberSize) &&
             stream.ValueBool(&m.mbBlocked) && stream.ValueU32(&m.mVersionCrc);
    }
    // Type names follow after all the entries, as a tail that the reader can do without.
    for (MemberDesc& m : mMembers) {
        if (!ok) break;
        ok = stream.ValueString(&m.mTypeName);
    }
    return ok;
}

bool SerializedVersionInfo::ReadBody(MetaStream& stream) {
    try {
        return ReadBodyFields(stream);
    } catch (...) {
        return false; // out of memory
    }
}

bool SerializedVersionInfo::ReadBodyFields(MetaStream& stream) {
    // Read as signed because in an older body this word is the length of the leading text.
    int32_t first = 0;
    if (!stream.Value32(&first)) return false;
    uint32_t format = 0;
    if (static_cast<uint32_t>(first) == kBodyMarker) {
        if (!stream.ValueU32(&format)) return false;
        if (format > 1) return false;
        // A body may also name format 0 explicitly after the marker; the text length is then the
        // next word.
        if (format == 0 && !stream.Value32(&first)) return false;
    }

    if (format == 0) {
        // A leading text that is not used, then the type by name.
        if (first < 0 || static_cast<uint64_t>(first) > BytesLeft(stream)) return false;
        stream.AdvanceBytes(first);
        String typeName;
        if (!stream.ValueString(&typeName)) return false;
        const MetaClassDescription* type = FindTypeByName(typeName);
        if (!type) return false;
        mTypeSymbolCrc = type->mHash;
    } else if (!stream.ValueU64(&mTypeSymbolCrc)) {
        return false;
    }

    int32_t size = 0;
    int32_t count = 0;
    if (!stream.ValueU32(&mVersionCrc) || !stream.Value32(&size) || !stream.ValueBool(&mbBlocked) ||
        !stream.Value32(&count))
        return false;
    mSize = static_cast<uint32_t>(size);
    // Each member entry takes at least 17 bytes (format 0) or 21 (format 1): the count is bounded by what
    // the section holds before anything is reserved for it.
    const uint64_t minimumEntry = format == 0 ? 17 : 21;
    // The minimum is an entry with empty strings: in format 1, 4 bytes for the name's length, 8
    // for the hash, 4 for the size, 1 for the flag and 4 for the CRC. With 100 bytes left, 100 /
    // 21 allows 4 members, and a count of 5 is refused.
    if (count < 0 || static_cast<uint64_t>(count) > BytesLeft(stream) / minimumEntry) return false;
    mMembers.clear();
    mMembers.reserve(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        MemberDesc m;
        int32_t memberSize = 0;
        if (!stream.ValueString(&m.mName)) return false;
        if (format == 0) {
            if (!stream.ValueString(&m.mTypeName)) return false;
            const MetaClassDescription* type = FindTypeByName(m.mTypeName);
            // Unlike the record's own type, a member type that is no longer known does not fail
            // the read; it gets hash 0 and keeps its stored name.
            m.mTypeSymbolCrc = type ? type->mHash : 0;
        } else if (!stream.ValueU64(&m.mTypeSymbolCrc)) {
            return false;
        }
        if (!stream.Value32(&memberSize) || !stream.ValueBool(&m.mbBlocked) || !stream.ValueU32(&m.mVersionCrc))
            return false;
        m.mSize = static_cast<uint32_t>(memberSize);
        mMembers.push_back(std::move(m));
    }
    // A format-1 body that ends with its last entry is accepted with the type names left empty. If
    // anything follows, there must be a name for every member.
    if (BytesLeft(stream) != 0)
        for (MemberDesc& m : mMembers)
            if (!stream.ValueString(&m.mTypeName)) return false;
    return true;
}
