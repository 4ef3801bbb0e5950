#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class String;
class Symbol;
struct MetaClassDescription;
struct MetaMemberEntry;
struct MetaStreamRecord;
struct SerializedVersionInfo;

// Flags of a description (mFlags). Bits without a name here are carried for other subsystems and mean
// nothing to the meta core.
inline constexpr uint32_t MetaFlag_NotSerialized = 0x1;
inline constexpr uint32_t MetaFlag_NoBlock = 0x2;
inline constexpr uint32_t MetaFlag_Container = 0x100;
inline constexpr uint32_t MetaFlag_ScriptEnum = 0x200; // a value animated and mixed as a named choice
inline constexpr uint32_t MetaFlag_RuntimeAllocated = 0x400;
inline constexpr uint32_t MetaFlag_NoStateChecksum = 0x2000;
inline constexpr uint32_t MetaFlag_Enum = 0x8008;
inline constexpr uint32_t MetaFlag_Handle = 0x20000;
inline constexpr uint32_t MetaFlag_VideoMemory = 0x200000;
inline constexpr uint32_t MetaFlag_Initialized = 0x20000000;

// Flags of a member (MetaMemberEntry::mFlags). MetaFlag_NotSerialized, MetaFlag_NoBlock,
// MetaFlag_RuntimeAllocated and MetaFlag_NoStateChecksum mean the same on a member.
inline constexpr uint32_t MetaMemberFlag_BaseClass = 0x10;
inline constexpr uint32_t MetaMemberFlag_EnumValue = 0x40;
inline constexpr uint32_t MetaMemberFlag_StringValues = 0x80;
inline constexpr uint32_t MetaMemberFlag_FlagNames = 0x40000;

// Results of a meta operation. A serializer may also pass on any other value a nested operation gave.
inline constexpr int32_t eMetaOp_Fail = 0;
inline constexpr int32_t eMetaOp_Succeed = 1;
inline constexpr int32_t eMetaOp_NotApplicable = 2;

// Behaviour that differs by type is reached through operations installed under these ids. The numbers
// are fixed; ids 4, 14, 16, 29, 30, 32, 34, 36, 37, 59, 62 and 69 are reserved for operations that the
// engine installs on a few types but never looks up.
enum MetaOpId : int32_t {
    MetaOperation_AddChoreBlockProperties = 2,
    MetaOperation_CollectChoreResources = 3,
    MetaOperation_Reserved4 = 4, // never called; the types that install it answer 1
    MetaOperation_Convert = 6,
    MetaOperation_NewAnimationMixer = 7,
    MetaOperation_Equals = 9,
    MetaOperation_ParseText = 10,
    MetaOperation_QueryDuration = 11,
    MetaOperation_Lerp = 12,
    MetaOperation_LoadReferencedResources = 13,
    MetaOperation_StateChecksum = 15,
    MetaOperation_ScriptRefAdd = 18,
    MetaOperation_ScriptRefRelease = 19,
    MetaOperation_BuildVersionInfo = 21,
    MetaOperation_AssignName = 22,
    MetaOperation_FormatText = 23,
    MetaOperation_QueryName = 24,
    MetaOperation_LoadResource = 25,
    MetaOperation_CollectTyped = 28,
    MetaOperation_ClearDlgObjIDs = 31,
    MetaOperation_Comparison = 41,
    MetaOperation_Arithmetic = 42,
    MetaOperation_NewComputedValue = 48,
    MetaOperation_VisitHandles = 54,
    MetaOperation_SaveResource = 68,
    MetaOperation_LoadFromLocation = 70,
    MetaOperation_DeleteResource = 71,
    MetaOperation_OnAttachToHandle = 72,
    MetaOperation_OnDetachFromHandle = 73,
    MetaOperation_StreamMembers = 74,
    MetaOperation_StreamFinish = 75,
    MetaOperation_DeleteUnloadedObject = 76,
    MetaOperation_QueryVideoMemory = 77,
};

// Every operation: (object, its type, the member it was reached through or null, user data) -> 1 success,
// 2 not applicable, anything else failure.
using MetaOperationFn = int32_t (*)(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                    void* userData);

// One named value of an enum member. Set-ups push values in front, so the list holds them in the reverse
// of the order they were added.
struct MetaEnumValueEntry {
    const char* mName = nullptr;
    uint32_t mFlags = 0; // MetaFlag_RuntimeAllocated: a heap record, freed with its description
    int32_t mValue = 0;
    MetaEnumValueEntry* mpNext = nullptr;
};

// The name of one bit of a flag-word member.
struct MetaFlagValueEntry {
    const char* mName = nullptr;
    uint32_t mMask = 0;
    MetaFlagValueEntry* mpNext = nullptr;
    uint32_t mFlags = 0; // MetaFlag_RuntimeAllocated: a heap record, freed with its description
};

// An installed operation. An entry belongs to one list: install a static entry on one description only.
struct MetaOperationEntry {
    int32_t mId = 0;
    MetaOperationFn mFn = nullptr;
    MetaOperationEntry* mpNext = nullptr;
    uint32_t mFlags = 0; // MetaFlag_RuntimeAllocated: a heap record, freed with its description
};

// One member of a described type, base-class sub-objects included ("Baseclass_<Type>").
struct MetaMemberEntry {
    const char* mName = nullptr;
    int32_t mOffset = 0;
    uint32_t mFlags = 0;
    MetaClassDescription* mpHost = nullptr;
    MetaMemberEntry* mpNextMember = nullptr;
    // MetaEnumValueEntry list (MetaMemberFlag_EnumValue, MetaMemberFlag_StringValues) or MetaFlagValueEntry
    // list (MetaMemberFlag_FlagNames); null otherwise.
    void* mpNamedValues = nullptr;
    MetaClassDescription* mpType = nullptr;

    MetaEnumValueEntry* FirstEnumValue() const {
        return (mFlags & (MetaMemberFlag_EnumValue | MetaMemberFlag_StringValues))
                   ? static_cast<MetaEnumValueEntry*>(mpNamedValues) : nullptr;
    }
    MetaFlagValueEntry* FirstFlagValue() const {
        return (mFlags & MetaMemberFlag_FlagNames) ? static_cast<MetaFlagValueEntry*>(mpNamedValues) : nullptr;
    }
};

// Instance functions; one table may serve several descriptions and any slot may be null.
struct MetaLifetimeTable {
    void* (*mNew)() = nullptr;
    void (*mDelete)(void* object) = nullptr;
    void (*mConstruct)(void* object) = nullptr;
    void (*mCopyConstruct)(void* destination, const void* source) = nullptr;
    void (*mDestroy)(void* object) = nullptr;
    // Polymorphic types: replaces the object pointer by the most derived object and the description by
    // that object's own, and answers the description.
    MetaClassDescription* (*mCastToConcrete)(void** object, MetaClassDescription** type) = nullptr;
};

// One serialized member's stream functions. A description's table is an array of these in member order,
// ended by an all-zero entry.
struct MetaMemberStreamTable {
    MetaOperationFn mStreamFn = nullptr;
    MetaOperationFn mFinishFn = nullptr;
    MetaMemberEntry* mpMember = nullptr;
    // What a walk would otherwise look up on the member: its offset and whether it is stored in a block.
    int32_t mOffset = 0;
    bool mbBlocked = false;
    // mStreamFn is the stream's own bool value, without a block.
    bool mbPlainBool = false;
    // mStreamFn is the stream's own text value, in a block of its own.
    bool mbBlockedText = false;
    // A number that mStreamFn stores as its own bytes, without a block: their count (1, 2, 4 or 8), so a
    // walk may move it without the call; 0 for any other member.
    uint32_t mPlainSize = 0;
    // mFinishFn is the default second pass over a type whose members all are such, down to the last: it
    // succeeds without doing anything, so a walk may leave the call out.
    bool mbFinishTrivial = false;
    // Reading a matching layout: the whole stored form of this member and the members after it while each has
    // a fixed size (blocks, numbers and symbols only, through default streamers), placed in the object, so a
    // walk may take them at once from the buffer; else null. Lives in the table's own allocation.
    const MetaStreamRecord* mpRecord = nullptr;
};

// The reflection of one type. Compiled types have a static record built by their getter
// (TypeDescriptionOf<T>, MetaRegistration.h); types made at run time have a heap record with
// MetaFlag_RuntimeAllocated (MetaClassDescription::NewRuntime).
//
// Life of a description:
//   unbuilt    all zero, MetaFlag_Initialized clear;
//   building   its getter's spin word is held: InitializeWithName, size, set-up (members, operations ...);
//   published  Publish linked it into the global list and set MetaFlag_Initialized (release); from then on
//              it is read without locks, except that operations may still be installed during start-up
//              registration and mpVersionInfo / mpMemberStreamTable are filled on first use;
//   freed      MetaFreeAllDescriptions at shutdown: heap records are freed, static records zeroed so that
//              their getters would build them again.
struct MetaClassDescription {
    const char* mExtension = nullptr;
    const char* mTypeName = nullptr; // the name given at initialisation (already clean for compiled types)
    uint64_t mHash = 0;              // Symbol of the cleaned name
    std::atomic<uint32_t> mFlags{0};
    uint32_t mSize = 0;
    std::atomic<SerializedVersionInfo*> mpVersionInfo{nullptr};
    MetaMemberEntry* mpFirstMember = nullptr;
    std::atomic<MetaOperationEntry*> mpFirstOperation{nullptr};
    MetaClassDescription* mpNext = nullptr; // guarded by the global description lock
    const MetaLifetimeTable* mpLifetime = nullptr;
    std::atomic<MetaMemberStreamTable*> mpMemberStreamTable{nullptr};
    // The description before this one in the global list (guarded by the lock), so that a lookup hit
    // moves to the head without walking the list.
    MetaClassDescription* mpPrev = nullptr;

    constexpr MetaClassDescription() = default;
    MetaClassDescription(const MetaClassDescription&) = delete;
    MetaClassDescription& operator=(const MetaClassDescription&) = delete;

    // The getter's lock-free test: an acquire load, paired with Publish's release.
    bool IsInitialized() const { return (mFlags.load(std::memory_order_acquire) & MetaFlag_Initialized) != 0; }
    bool HasFlags(uint32_t bits) const { return (mFlags.load(std::memory_order_relaxed) & bits) == bits; }

    // Stores the name, hashes its cleaned form and logs the initialisation.
    void InitializeWithName(const char* name);
    // Links the description at the head of the global list and sets MetaFlag_Initialized.
    void Publish();

    String GetTypeName() const;
    Symbol GetTypeSymbol() const;
    bool MatchesHash(uint64_t hash) const { return mHash == hash; }

    static MetaClassDescription* FindByHash(uint64_t hash);
    static MetaClassDescription* FindBySymbol(const Symbol& symbol);
    static MetaClassDescription* FindByExtension(const char* extension);

    // The first member with exactly this name (case-sensitive), or null.
    MetaMemberEntry* FindMember(const char* name) const;
    MetaMemberEntry* FindMember(const String& name) const;

    // The object seen as the base described by `base` (depth first, first base first), or null.
    void* CastToBase(void* object, const MetaClassDescription* base) const;
    bool IsDerivedFrom(const MetaClassDescription* base) const;

    MetaOperationFn GetOperation(int32_t id) const;
    // Pushes the entry at the head of the operation list. The first entry installed under an id wins: a
    // later one is not linked but recorded (MetaRefusedInstallations), and the answer is false (its owner
    // may free it).
    bool InstallOperation(MetaOperationEntry* entry);

    // The lifetime slots; a missing table or slot does nothing (New, Construct, CopyConstruct answer null).
    void* New() const;
    void Delete(void* object) const;
    void* Construct(void* object) const;
    void* CopyConstruct(void* destination, const void* source) const;
    void Destroy(void* object) const;
    MetaClassDescription* CastToConcrete(void** object, MetaClassDescription** type) const;

    // A heap description with MetaFlag_RuntimeAllocated, initialised with a copy of the name; members and
    // operations are added with a MetaDescriptionBuilder, then it is published. Null when out of memory.
    static MetaClassDescription* NewRuntime(const char* name, uint32_t size);
    // Frees a run-time description that was never published (a set-up that failed).
    static void DeleteUnpublishedRuntime(MetaClassDescription* description);
};

// Removes "class ", then "struct ", then "enum ", then "std::", then every blank. Null gives "".
String MetaCleanTypeName(const char* name);

// For every member in order (base classes and unserialized members included): the member type's
// operation `id`, else `fallback`, else the result 2, with (object + offset, member type, member, user
// data). True when no call answered 0. The member argument is ignored.
bool MetaForEachMember(void* object, MetaClassDescription* type, MetaMemberEntry* member, int32_t id,
                       MetaOperationFn fallback, void* userData);

// Calls fn for every published description, head first, under the description lock (for tools and tests).
// fn must not look descriptions up: a lookup reorders the list being walked.
void MetaForEachDescription(void (*fn)(MetaClassDescription* description, void* userData), void* userData);

// Old type names renamed, for readers of streams that store type names as text.
String MetaMapLegacyTypeName(const String& name);

// An operation that InstallOperation turned away because its id was installed on the type already.
struct MetaRefusedInstallation {
    uint64_t mTypeHash = 0;
    int32_t mId = 0;
};
// Every refusal since the last MetaFreeAllDescriptions, in the order they happened.
std::vector<MetaRefusedInstallation> MetaRefusedInstallations();

// Frees every description's records; called once by engine shutdown, after every user of descriptions.
void MetaFreeAllDescriptions();

// How a cached SerializedVersionInfo is freed; installed by the version-information code. Until then a
// cached record is only forgotten.
using MetaVersionInfoFreeFn = void (*)(SerializedVersionInfo* info);
void MetaSetVersionInfoFree(MetaVersionInfoFreeFn fn);

// The alias under which the phoneme-table map was once stored.
constexpr uint64_t kMetaPhonemeMapAliasHash = 0x864794AA58A0278Bull;
