#include "GameEngine/resource/HandleObjectInfo.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EventRecorder.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>

namespace {

const char* const kCacheChannel = "Cache";
constexpr int32_t kEventCategory = 10;

// Types are recognised by their name hash, so the test holds before (and without) their descriptions.
bool IsTypeNamed(const MetaClassDescription* type, const Symbol& name) { return type && type->mHash == name.GetCRC(); }

const Symbol& LanguageResName() {
    static const Symbol name("LanguageRes");
    return name;
}
const Symbol& LanguageResourceName() {
    static const Symbol name("LanguageResource");
    return name;
}
const Symbol& EventStorageName() {
    static const Symbol name("EventStorage");
    return name;
}

// Records of these types are never located by name when made or when their location is ensured.
bool MayLocateByName(const MetaClassDescription* type) {
    if (type && type->HasFlags(HandleObjectInfo::kTypeFlagNotLocatedByName)) return false;
    return !IsTypeNamed(type, LanguageResName()) && !IsTypeNamed(type, LanguageResourceName());
}

// One event frame with the record name under the event's key, open for the scope.
class HandleEventFrame {
public:
    HandleEventFrame(const char* event, const Symbol& name, bool record) : mbRecord(record) {
        if (!mbRecord) return;
        EventRecorder::Get().BeginFrame(__FILE__, __LINE__);
        EventRecorder::Get().AddEventValue(Symbol(event), name, kEventCategory, 0);
    }
    ~HandleEventFrame() {
        if (mbRecord) EventRecorder::Get().EndFrame();
    }
    HandleEventFrame(const HandleEventFrame&) = delete;
    HandleEventFrame& operator=(const HandleEventFrame&) = delete;

private:
    bool mbRecord;
};

void ThrottleHandleLoad() {
    if (void (*throttle)() = HandleRecordHooks::Get().mpLoadThrottle) throttle();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction and pool

HandleObjectInfo::HandleObjectInfo(const ResourceAddress& address, MetaClassDescription* type, void* object)
    : mObjectName(address.GetName()),
      mpObject(object),
      mpObjectDescription(type),
      // Unset in the engine's layout; any value but the current generation keeps the record unloadable by the
      // other rules until the render layer first stamps it.
      mGenerationUsed(static_cast<int32_t>(static_cast<uint32_t>(EngineCounters::CacheGeneration()) - 1u)) {
    switch (address.GetKind()) {
    case eResourceScheme_OxCache:
        mFlags.store(eLocatedByName | eCacheObject, std::memory_order_relaxed);
        return;
    case eResourceScheme_Locator:
        mFlags.store(eLocatedByName, std::memory_order_relaxed);
        if (MayLocateByName(type)) mpLocation.Assign(HandleLocationServices::LocateConcrete(mObjectName));
        return;
    case eResourceScheme_None:
        return;
    default:
        break;
    }

    // An address in a known location: that location. When the logical locations would pick the same one,
    // the record behaves as a by-name record.
    const ResourceAddress* locationAddress = address.GetLocationAddress();
    if (!locationAddress) return;
    mpLocation.Assign(HandleLocationServices::FindByAddress(*locationAddress));
    if (!mpLocation) return;
    if (HandleObjectInfoTable::Contains(ResourceAddress(mObjectName, eResourceScheme_OxCache))) return;
    if (ResourceConcreteLocation* byName = HandleLocationServices::LocateConcrete(mObjectName)) {
        SetFlags(eLocatedByName,
                 HandleLocationServices::AddressOf(byName) == HandleLocationServices::AddressOf(mpLocation.Get()));
    }
}

HandleObjectInfo::~HandleObjectInfo() {
    mPreloadTimer.Release();
    mpLocation.Clear();
    // A linked record holds the table's reference, so it cannot reach 0 while linked; should it ever, it
    // must not stay in the tree.
    assert(!is_linked() && "a record was destroyed while its table still linked it");
    if (is_linked()) {
        HandleObjectInfoTable::BucketLockGuard lock = HandleObjectInfoTable::LockBucket(mObjectName);
        if (HandleObjectInfoTable* table = HandleObjectInfoTable::Get()) table->Unlink(this);
    }
}

MemoryPool& HandleObjectInfo::Pool() {
    // Several records per agent of an opening scene: cached per thread, off the lock.
    static PersistentMemoryPool pool(TypePoolSettings("HandleObjectInfo", sizeof(HandleObjectInfo)), true);
    return pool.Get();
}

HandleObjectInfo* HandleObjectInfo::Create(const ResourceAddress& address, MetaClassDescription* type,
                                           void* object) {
    void* element = Pool().Alloc(sizeof(HandleObjectInfo), "HandleObjectInfo");
    return element ? new (element) HandleObjectInfo(address, type, object) : nullptr;
}

void HandleObjectInfo::Destroy(HandleObjectInfo* record) {
    record->~HandleObjectInfo();
    Pool().Free(record);
}

Ptr<HandleObjectInfo> NewHandleObjectInfo(const ResourceAddress& address, MetaClassDescription* type, void* object) {
    return Ptr<HandleObjectInfo>(HandleObjectInfo::Create(address, type, object));
}

int32_t HandleObjectInfo::ReleaseTransient(int32_t delta) {
    return HandleObjectInfoTable::ReleaseTransient(this, delta);
}

// ---------------------------------------------------------------------------------------------------------
// The shared empty record

bool HandleObjectInfo::CreateEmptyRecord() {
    if (EmptyRecord()) return true;
    HandleObjectInfo* record = Create(ResourceAddress(), nullptr, nullptr);
    if (!record) return false;
    record->AddFlags(eNonPurgable | eLoadFailed);
    record->ModifyRefCount(+1);
    HandleObjectInfo* expected = nullptr;
    if (!spEmptyRecord.compare_exchange_strong(expected, record, std::memory_order_acq_rel)) {
        record->ClearFlags(eNonPurgable);
        record->ModifyRefCount(-1);
    }
    return true;
}

void HandleObjectInfo::ReleaseEmptyRecord() {
    HandleObjectInfo* record = spEmptyRecord.exchange(nullptr, std::memory_order_acq_rel);
    if (!record) return;
    record->ClearFlags(eNonPurgable);
    record->ModifyRefCount(-1);
}

// ---------------------------------------------------------------------------------------------------------
// Loading and unloading

void* HandleObjectInfo::LoadOnAccess() {
    if (mObjectName.IsEmpty()) return nullptr;
    if (HasAnyFlag(kLoadOnAccessMask)) Load();
    return mpObject.load(std::memory_order_acquire);
}

void* HandleObjectInfo::GetObjectPointerIfPresent() {
    const bool wouldLoad = !mpObject.load(std::memory_order_acquire) && !mObjectName.IsEmpty() &&
                           HasAnyFlag(kLoadOnAccessMask) && !HasAnyFlag(eLoadFailed | eLoading | eCacheObject);
    if (wouldLoad && !ResourceExists()) {
        ConsoleMessage(3, kCacheChannel, "No %s (the game need not have it)", GetNameForMessage().c_str());
        AddFlags(eLoadFailed);
        return nullptr;
    }
    return GetObjectPointer();
}

void HandleObjectInfo::DropStaleObject(bool throughDestroyOperation) {
    void* object = mpObject.load(std::memory_order_relaxed);
    MetaPerformOperation(object, mpObjectDescription, nullptr, MetaOperation_OnDetachFromHandle, this);
    if (throughDestroyOperation)
        MetaPerformOperation(object, mpObjectDescription, nullptr, MetaOperation_DeleteUnloadedObject, nullptr);
    else if (mpObjectDescription)
        mpObjectDescription->Delete(object);
    AddFlags(eDetached);
    SetObject(nullptr);
}

bool HandleObjectInfo::Load(const Ptr<Blowfish>& key) {
    if (HasAnyFlag(eLoading)) return false;

    const HandleRecordHooks& hooks = HandleRecordHooks::Get();
    if (mpAsyncLoad && hooks.mpFinishPendingLoad) hooks.mpFinishPendingLoad(this);
    if (!HasAnyFlag(eLoadFailed | eLoaded) && hooks.mpCheckMemoryPressure) hooks.mpCheckMemoryPressure(0);
    if (HasAnyFlag(eLoadFailed)) return false;

    SetFrameUsed(EngineCounters::FrameCounter());
    mPreloadBatch = std::max(mPreloadBatch, EngineCounters::PreloadBatch() - 1);
    if (HasAnyFlag(eLoaded)) return true;

    HandleEventFrame event("Loading Handle", mObjectName, true);
    AddFlags(eLoading);
    ThrottleHandleLoad();
    ClearFlags(kLoadStateMask);

    // A stale object (a reload) stays attached until its replacement has been read: a resource that is
    // there but does not read (corrupt bytes) leaves the loaded object as it was. One that is gone takes
    // the stale object with it.
    bool keepStale = false;
    ConcreteLocationRef location = mpLocation;
    bool loaded = false;
    String loaderName;
    if ((location || HasAnyFlag(eLocatedByName)) && mpObjectDescription) {
        ResourceLoadRequest request;
        request.mKind = ResourceLoadRequest::eLoad;
        request.mName = mObjectName;
        request.mpLocation = location;
        if (key) request.mpKey = key;
        const int32_t result = MetaPerformOperation(nullptr, mpObjectDescription, nullptr, MetaOperation_LoadResource,
                                                    &request);
        loaderName = std::move(request.mNameForMessage);
        // A loader that reports success without an object has not loaded anything.
        if (result == eMetaOp_Succeed && request.mpObject) {
            if (mpObject.load(std::memory_order_relaxed)) DropStaleObject(true);
            AddFlags(eLoaded);
            mpLocation = request.mpLocation;
            SetSizeKB(static_cast<uint32_t>(
                std::min<uint64_t>(request.mBytesRead, std::numeric_limits<uint32_t>::max())));
            SetObject(request.mpObject);
            loaded = true;
        } else {
            keepStale = request.mbExists;
        }
    }
    if (!loaded && keepStale && mpObject.load(std::memory_order_relaxed)) {
        AddFlags(eLoaded);
    } else if (!loaded) {
        if (mpObject.load(std::memory_order_relaxed)) DropStaleObject(true);
        AddFlags(eLoadFailed);
    }

    const String name = loaderName.empty() || mObjectName.HasName() ? GetNameForMessage() : loaderName;
    if (loaded)
        ConsoleMessage(2, kCacheChannel, "Loaded %s", name.c_str());
    else
        ConsoleMessage(1, kCacheChannel, "Could not load %s", name.c_str());
    ClearFlags(eLoading);
    return loaded;
}

bool HandleObjectInfo::Unload() {
    HandleEventFrame event("Unloading Handle", mObjectName, !IsTypeNamed(mpObjectDescription, EventStorageName()));

    if (!mpObject.load(std::memory_order_relaxed) || GetLockCount() > 0 ||
        GetGenerationUsed() == EngineCounters::CacheGeneration() ||
        HasAnyFlag(eLoadFailed | eNonPurgable | eLoadOnDemand | eTransient))
        return false;

    ConsoleMessage(2, nullptr, "Unloaded %s", GetNameForMessage().c_str());
    ClearFlags(eLoaded);
    AddFlags(eLoadOnDemand | eUnloaded);
    ThrottleHandleLoad();
    SetFrameUsed(EngineCounters::FrameCounter());
    DropStaleObject(true);
    mNeededTime = 0.0f;
    mPreloadTime = 0.0f;
    mPreloadTimer.Release();
    return true;
}

void HandleObjectInfo::LoadOrQueue(MetaStream* stream) {
    if (IsMainThread()) {
        Load();
        return;
    }
    if (void (*queue)(MetaStream*, HandleObjectInfo*) = HandleRecordHooks::Get().mpQueueFromStream) queue(stream, this);
}

bool HandleObjectInfo::LoadNow() {
    MarkForLoad();
    Load();
    return true;
}

void HandleObjectInfo::MarkForLoad() {
    ClearFlags(kLoadStateMask);
    AddFlags(eLoadOnDemand);
}

int32_t HandleObjectInfo::SetObject(void* object) {
    void* current = mpObject.load(std::memory_order_relaxed);
    if (object == current) return eMetaOp_Succeed;
    // An object that is replaced is detached first, as one that is cleared is.
    if (current && !HasAnyFlag(eDetached))
        MetaPerformOperation(current, mpObjectDescription, nullptr, MetaOperation_OnDetachFromHandle, this);
    if (!object) {
        mpObject.store(nullptr, std::memory_order_release);
        return eMetaOp_Succeed;
    }
    ClearFlags(kLoadStateMaskKeepLoaded);
    AddFlags(eLoaded);
    const int32_t result =
        MetaPerformOperation(object, mpObjectDescription, nullptr, MetaOperation_OnAttachToHandle, this);
    mpObject.store(object, std::memory_order_release);
    return result;
}

bool HandleObjectInfo::ReplaceObject(void* object, uint32_t sizeBytes) {
    SetFrameUsed(EngineCounters::FrameCounter());
    if (HasAnyFlag(eLoaded)) return true;
    ClearFlags(kLoadStateMask);
    // The stale object goes through its type's delete, not through the destroy operation.
    if (mpObject.load(std::memory_order_relaxed)) DropStaleObject(false);
    AddFlags(eLoaded);
    SetSizeKB(sizeBytes);
    SetObject(object);
    return true;
}

bool HandleObjectInfo::Save() {
    void* object = GetObjectPointer();
    if (!object) return false;
    const HandleRecordHooks& hooks = HandleRecordHooks::Get();
    if (hooks.mpIsPreferencesRecord && hooks.mpIsPreferencesRecord(this))
        return hooks.mpSavePreferences && hooks.mpSavePreferences();
    ResourceSaveRequest request;
    request.mpRecord = this;
    request.mName = mObjectName;
    request.mpLocation = mpLocation;
    request.mFlags = 0;
    return MetaPerformOperation(object, mpObjectDescription, nullptr, MetaOperation_SaveResource, &request) ==
           eMetaOp_Succeed;
}

bool HandleObjectInfo::ResourceExists() {
    if (mObjectName.IsEmpty()) return false;
    ResourceLoadRequest request;
    request.mKind = ResourceLoadRequest::eExists;
    request.mName = mObjectName;
    request.mpLocation = mpLocation;
    const int32_t result =
        MetaPerformOperation(nullptr, mpObjectDescription, nullptr, MetaOperation_LoadResource, &request);
    return result == eMetaOp_Succeed && request.mbExists;
}

// ---------------------------------------------------------------------------------------------------------
// Locations and addresses

void HandleObjectInfo::EnsureLocation() {
    if (mpLocation || HasAnyFlag(eCacheObject) || !HasAnyFlag(eLocatedByName) || !MayLocateByName(mpObjectDescription))
        return;
    mpLocation.Assign(HandleLocationServices::LocateConcrete(mObjectName));
}

void HandleObjectInfo::ForgetLocation() {
    if (HasAnyFlag(eLocatedByName)) mpLocation.Clear();
}

ResourceAddress HandleObjectInfo::GetResourceAddress() const {
    if (HasAnyFlag(eCacheObject)) return ResourceAddress(mObjectName, eResourceScheme_OxCache);
    if (mpLocation) return HandleLocationServices::AddressOf(mpLocation.Get()).Assign(mObjectName);
    return ResourceAddress();
}

ResourceAddress HandleObjectInfo::GetLocationAddress() const {
    return HandleLocationServices::AddressOf(mpLocation.Get());
}

// ---------------------------------------------------------------------------------------------------------
// Sizes and names

uint32_t HandleObjectInfo::SizeKBFor(uint32_t bytes) {
    const uint64_t kb = (uint64_t(bytes) + 1023) / 1024;
    return kb >= kMaxSizeKB ? kMaxSizeKB : static_cast<uint32_t>(kb);
}

void HandleObjectInfo::SetSizeKB(uint32_t bytes) { mSizeKB = SizeKBFor(bytes); }

namespace {

// "res", the address's bytes and the type's hash in hex as they lie in memory, with a '.' between.
constexpr size_t kGeneratedNameLength = 3 + 16 + 1 + 16;

void WriteGeneratedNameHex(char* out, uint64_t value) {
    static const char kDigits[] = "0123456789abcdef";
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    for (size_t i = 0; i < sizeof value; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
}

// Made on the stack: a set's handle to itself is made for every agent, and the heap's lock is not needed.
void WriteGeneratedName(char (&out)[kGeneratedNameLength + 1], const void* object, const MetaClassDescription* type) {
    // Every byte of the address: two objects never share a name on a 64-bit host.
    const uint64_t address = reinterpret_cast<uintptr_t>(object);
    const uint64_t hash = type ? type->mHash : 0;
    std::memcpy(out, "res", 3);
    WriteGeneratedNameHex(out + 3, address);
    out[19] = '.';
    WriteGeneratedNameHex(out + 20, hash);
    out[kGeneratedNameLength] = 0;
}

// The name's CRC without its text. With a start of 0 and no final XOR the CRC is linear in the bytes: it is
// that of the name with every digit '0', changed by each digit's own share. Sets get such a name for every
// agent a scene opens, and this is 32 independent look-ups instead of a chain over 36 bytes.
constexpr uint64_t kGeneratedNamePoly = 0x42F0E1EBA9EA3693ull;

constexpr uint64_t CrcBitSteps(uint64_t crc, size_t steps) {
    for (size_t i = 0; i < steps; ++i) crc = (crc & (1ull << 63)) ? (crc << 1) ^ kGeneratedNamePoly : crc << 1;
    return crc;
}

// The CRC of a text of the name's length holding only the byte at the position, zeros elsewhere.
constexpr uint64_t CrcOfByteAt(uint8_t byte, size_t position) {
    return CrcBitSteps(uint64_t(byte) << 56, 8 * (kGeneratedNameLength - position));
}

// Digit j: of the address's bytes for j < 16, of the type hash's after the '.'.
constexpr size_t GeneratedDigitPosition(size_t digit) { return digit < 16 ? 3 + digit : 4 + digit; }

struct GeneratedNameShares {
    uint64_t mBase = 0;         // "res0000000000000000.0000000000000000"
    uint64_t mDigit[32][16] = {}; // what digit value n at digit j changes
};

constexpr GeneratedNameShares MakeGeneratedNameShares() {
    constexpr char kDigits[] = "0123456789abcdef";
    GeneratedNameShares shares;
    for (size_t position = 0; position < kGeneratedNameLength; ++position) {
        const char c = position < 3 ? "res"[position] : position == 19 ? '.' : '0';
        shares.mBase ^= CrcOfByteAt(uint8_t(c), position);
    }
    for (size_t digit = 0; digit < 32; ++digit)
        for (size_t n = 0; n < 16; ++n)
            shares.mDigit[digit][n] = CrcOfByteAt(uint8_t(kDigits[n] ^ '0'), GeneratedDigitPosition(digit));
    return shares;
}

constexpr GeneratedNameShares kGeneratedNameShares = MakeGeneratedNameShares();

// The shares of a word's eight bytes, in memory order as the text writes them, starting at the given byte
// of the name's sixteen (0 for the address, 8 for the type hash).
uint64_t ShareOfBytes(uint64_t word, size_t firstByte, size_t count) {
    unsigned char bytes[8];
    std::memcpy(bytes, &word, 8);
    uint64_t share = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t b = bytes[i];
        const size_t digit = 2 * (firstByte + i);
        share ^= kGeneratedNameShares.mDigit[digit][b >> 4] ^ kGeneratedNameShares.mDigit[digit + 1][b & 15];
    }
    return share;
}

uint64_t ShareOfWord(uint64_t word, size_t firstByte) { return ShareOfBytes(word, firstByte, 8); }

uint64_t GeneratedNameCrc(const void* object, const MetaClassDescription* type) {
    // The type's half is the same for every record of a type (an opening scene makes them in runs of one
    // type): each thread keeps the last one.
    struct TypeShare {
        bool mbKnown = false;
        uint64_t mHash = 0;
        uint64_t mShare = 0;
    };
    thread_local TypeShare tLast;
    const uint64_t hash = type ? type->mHash : 0;
    if (!tLast.mbKnown || tLast.mHash != hash) tLast = TypeShare{true, hash, ShareOfWord(hash, 8)};
    // So is the upper half of the address (the heap's region): only the lower four bytes are worked out.
    struct HighShare {
        bool mbKnown = false;
        uint64_t mHigh = 0;
        uint64_t mShare = 0;
    };
    thread_local HighShare tHigh;
    const uint64_t address = reinterpret_cast<uintptr_t>(object);
    const uint64_t high = address >> 32;
    if (!tHigh.mbKnown || tHigh.mHigh != high) tHigh = HighShare{true, high, ShareOfBytes(high, 4, 4)};
    return kGeneratedNameShares.mBase ^ ShareOfBytes(address, 0, 4) ^ tHigh.mShare ^ tLast.mShare;
}

} // namespace

String HandleObjectInfo::MakeGeneratedNameText(const void* object, const MetaClassDescription* type) {
    char text[kGeneratedNameLength + 1];
    WriteGeneratedName(text, object, type);
    return String(text);
}

Symbol HandleObjectInfo::MakeGeneratedName(const void* object, const MetaClassDescription* type) {
    // The text is written and kept only for a name not kept yet (its CRC is taken again then).
    const Symbol name(GeneratedNameCrc(object, type));
    if (name.HasName()) return name;
    char text[kGeneratedNameLength + 1];
    WriteGeneratedName(text, object, type);
    return Symbol(text);
}

// ---------------------------------------------------------------------------------------------------------
// Type description

namespace {

int32_t RecordScriptRefAdd(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    HandleObjectInfo* record = static_cast<HandleObjectInfo*>(object);
    ++record->mScriptRefCount;
    record->ModifyRefCount(+1);
    return eMetaOp_Succeed;
}

int32_t RecordScriptRefRelease(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    HandleObjectInfo* record = static_cast<HandleObjectInfo*>(object);
    --record->mScriptRefCount;
    record->ModifyRefCount(-1);
    return eMetaOp_Succeed;
}

int32_t RecordFormatText(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    *static_cast<String*>(userData) = static_cast<HandleObjectInfo*>(object)->GetObjectName().AsString();
    return eMetaOp_Succeed;
}

int32_t RecordQueryName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    String text("Cached Object: ");
    text += static_cast<HandleObjectInfo*>(object)->GetObjectName().AsString();
    *static_cast<String*>(userData) = text;
    return eMetaOp_Succeed;
}

// Records are made by the table only.
constexpr MetaLifetimeTable kNoLifetime{};

} // namespace

void MetaTypeSetUp<HandleObjectInfo>::Describe(MetaTypeBuilder<HandleObjectInfo>& b) {
    b.Lifetime(&kNoLifetime);
    b.Member("mObjectName", &HandleObjectInfo::mObjectName);
    // The flag word is atomic in memory; scripts read it as the plain word it holds.
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(Flags), "the flag word is one 32-bit word");
    b.Member("mFlags", MetaFieldOffset(&HandleObjectInfo::mFlags), TypeDescriptionOf<Flags>());
    b.Operation(MetaOperation_ScriptRefAdd, &RecordScriptRefAdd);
    b.Operation(MetaOperation_ScriptRefRelease, &RecordScriptRefRelease);
    b.Operation(MetaOperation_FormatText, &RecordFormatText);
    b.Operation(MetaOperation_QueryName, &RecordQueryName);
}
