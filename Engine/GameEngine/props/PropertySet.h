#pragma once

#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertyValue.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/stream/DataStream.h"

#include <boost/intrusive/set.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

class HandleObjectInfo;
struct ResourceGroupInfo;
class PropertySet;
namespace PropertySetInternal {
class ChainVisit;
}

template <>
struct MetaTypeName<PropertySet> {
    static constexpr auto kName = MetaName("PropertySet");
};

// The tree links of a key record: parent (with the node colour in its lowest bit), left, right.
using PropertySetKeyHook = boost::intrusive::set_base_hook<boost::intrusive::optimize_size<true>,
                                                            boost::intrusive::link_mode<boost::intrusive::normal_link>>;

// One key of a set (PropertySet::KeyInfo): tree links, key flags, name and value.
struct PropertySetKeyInfo : public PropertySetKeyHook {
    PropertySetKeyInfo() = default;
    explicit PropertySetKeyInfo(const Symbol& name) : mKeyName(name) {}
    PropertySetKeyInfo(const PropertySetKeyInfo&) = delete;
    PropertySetKeyInfo& operator=(const PropertySetKeyInfo&) = delete;

    // Records come from the "PropertySet::KeyInfo" pool; null when it cannot grow.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* key) noexcept;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // Stores a copy of the value (a default one when null) and announces the change to the owner. A value
    // equal to the one held changes nothing unless the option for unchanged sets is on. Always true.
    bool SetValue(PropertySet* owner, const void* value, MetaClassDescription* type);
    // Announces a change made to the value where it lies, as SetValue announces a value it stores.
    void ValueChangedInPlace(PropertySet* owner);
    // SetValue announcing the given change kinds in one walk (a key made with its first value: added and
    // changed).
    bool StoreValue(PropertySet* owner, const void* value, MetaClassDescription* type, uint32_t kinds);
    void Announce(PropertySet* owner, uint32_t kinds);

    void* GetValue() { return mValue.GetData(); }
    MetaClassDescription* GetType() const { return mValue.GetType(); }

    // The name lies beside the tree links: a lookup that walks past the record reads one span of it.
    Symbol mKeyName;
    uint32_t mFlags = 0;
    PropertyValue mValue;
};

// Gives core's key callbacks the value of a key as a set sees it (InstallCallbackKeyValue). Every set does so
// when it is made, so no key callback runs without it; only the first call does anything.
void InstallPropertySetKeyValue();

// The engine's typed property bag: preferences, project settings, agent and scene properties, rule state
// and the saved game state. Each key is a Symbol holding one value of a described type. A set inherits the
// keys of the sets in its parent list, tells callbacks registered on its keys about changes at the next
// flush, and loads and saves as a ".prop" resource.
//
// Life of a set:
//   made       empty by code, by loading a ".prop" resource (operations 25 and 74/75), or by copying;
//   linked     AddParent / reading a stored parent list: each loaded parent lists the set as a child and
//              keeps its own record locked while it has children;
//   named      its own handle record is adopted when it is attached to a record (operation 72), when a
//              child refers to it through a handle, or when GetHandleToSelf makes one for it;
//   destroyed  the destructor leaves its parents and children, drops its keys and callbacks, leaves the
//              pending-callback list and retires a record that was generated for it.
//
// Main thread only: no operation takes a lock.
class PropertySet {
public:
    using KeyInfo = PropertySetKeyInfo;
    struct KeyCallbacks;

    // mPropertyFlags.
    enum PropertyFlag : uint32_t {
        eRuntimeSet = 0x10,             // in-memory set made by name; stores no parents, keeps the modified bit
        eLogicGroupItemSet = 0x20,      // set on the sets of logic-group items; nothing here reads it
        eSaveInSaveGames = 0x100,       // saved-game choice read by the saved-game writer
        eDontSaveInSaveGames = 0x200,
        eHasLegacyNestedSet = 0x400,    // the stored form carries a nested set of an older layout after the keys
        eKeepLoaded = 0x1000,           // lock the own record once when attached (never stored)
        eKeepLoadedLocked = 0x2000,     // that lock is held (never stored)
        eKeepFlagsOnRead = 0x8000,      // kept from memory when the set is read
        eGeneratedSet = 0x10000,        // made by code: its keys are never imported, copied or written as parents
        eHasScriptCallbacks = 0x200000, // script key callbacks refer to the set
        eModifiedSinceWrite = 0x400000, // a value of a named set changed since it was written
        eEmbeddedSet = 0x800000,        // the value of a key of another set
        eDispatchAtOnce = 0x1000000,    // a watched change calls back before the setter returns
        eGeneratedRecord = 0x2000000,   // the own record was generated for the set (it has no resource name)
    };

    // Kinds of change that notifications carry.
    enum ChangeKind : uint32_t {
        eKeyAdded = 2,
        eKeyRemoved = 4,
        eKeyValueChanged = 8,
        eParentAdded = 16,
        eParentsChanged = 32,
    };

    // Notification state bits beside the change kinds.
    enum NotifyState : uint32_t {
        eNotifyQueued = 0x1,           // on the pending-callback list
        eNotifyCallbacksPending = 0x40, // some key callback entry is marked
        eNotifyModified = 0x80,        // runtime sets: changed since the reader last cleared it
    };

    // FindKeyInfo.
    enum SearchFlag : int32_t {
        eSearchOwnKeys = 1,
        eSearchCreate = 2,  // follow the redirect and create the key when missing; never searches parents
        eSearchParents = 4, // own keys, then the parent chains depth first
    };

    // GetKeyValue modes.
    enum KeyValueMode : int32_t {
        eOwnKeysOnly = 0,
        eWithParents = 1,
    };

    // RemoveParent key modes.
    enum ParentKeyMode : int32_t {
        eKeepKeys = 0,
        eRemoveKeysFromParent = 1,
    };

    // Key record flags.
    enum KeyFlag : uint32_t {
        eKeyFromGeneratedSet = 4, // created in a generated set
        eKeyScriptReference = 8,  // handed to a script by reference: never dropped as redundant
    };

    // Parent chains deeper than this are not searched further. Links made here never form a cycle, but
    // parent lists read from files may name one another: the bound ends those searches.
    static constexpr int32_t kMaxParentDepth = 100;
    // Dispatch limits.
    static constexpr int32_t kMaxDispatchPasses = 10;
    static constexpr int32_t kFlushDispatchesPerQueuedSet = 150;

    PropertySet();
    PropertySet(const PropertySet& other);
    PropertySet& operator=(const PropertySet& other);
    ~PropertySet();

    // Sets come from the "PropertySet" pool; null when it cannot grow.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* set) noexcept;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // ---- Keys and values ---------------------------------------------------------------------------------

    // The key record and the set that holds it (both null when not found), by the SearchFlag bits.
    void FindKeyInfo(const Symbol& key, KeyInfo** keyInfo, PropertySet** owner, int32_t flags);
    KeyInfo* FindKeyInfo(const Symbol& key, int32_t flags);
    bool ExistKey(const Symbol& key, bool searchParents);
    bool ExistKeyInParents(const Symbol& key);
    bool IsKeyLocal(const Symbol& key) { return !ExistKeyInParents(key); }
    // The type of the visible key (parents searched), or null.
    MetaClassDescription* GetKeyType(const Symbol& key);
    // The address of the stored value, or null. A key of this set without a value hides its parents' key.
    void* GetBlindKeyValue(const Symbol& key, bool searchParents);
    // The set stored as the key's value; null when the key is missing or holds another type.
    PropertySet* GetEmbeddedPropertySet(const Symbol& key, bool searchParents);
    // Stores a copy of the value (a default one when value is null). Without force a key visible anywhere
    // in the chains is left as it is. Always true.
    bool SetKeyValue(const Symbol& key, const void* value, MetaClassDescription* type, bool force);
    // The key with a default value of the type (in the redirect target). Announced as added and changed (kinds 2 and 8) in one walk.
    bool CreateKey(const Symbol& key, MetaClassDescription* type);
    // The record of the key, made without a value when missing (announced as kind 2).
    KeyInfo* CreateKeyInfo(const Symbol& key);
    bool RemoveKey(const Symbol& key);
    void GetKeys(Set<Symbol>& keys, bool searchParents);
    int32_t GetNumKeys(bool includeParents);
    // The key's record in this set, copying an inherited value in; null when no chain has the key.
    KeyInfo* MakeKeysLocal(const Symbol& key);
    int32_t RemoveKeysMatchingParents();
    void ClearKeys(bool dropKeyCallbacks);
    void Clear();
    bool IsEquivalent(PropertySet& other);
    bool HasAllKeysOf(PropertySet& other);
    // Announces a change made in place to the visible key's value.
    void NotifyKeyValueChanged(const Symbol& key);

    // ---- Typed accessors ---------------------------------------------------------------------------------

    template <class T>
    bool SetKeyValue(const Symbol& key, const T& value, bool force);
    bool SetKeyValue(const Symbol& key, const char* text, bool force);
    // Copies the value of the first key found when its type is exactly T; the out value is untouched
    // otherwise. eWithParents searches the chains, any other mode only this set's keys.
    template <class T>
    bool GetKeyValue(const Symbol& key, T& value, int32_t mode);
    template <class T>
    T* GetKeyValuePtr(const Symbol& key, bool searchParents);
    // The animation group settings stored under the key (animation/ResourceGroupInfo.cpp); null when the
    // key is missing or holds another type.
    ResourceGroupInfo* GetResourceGroupInfo(const Symbol& key, bool searchParents);

    // ---- Parents -----------------------------------------------------------------------------------------

    // True when added, or when the handle does not load (nothing is recorded). False, with a console
    // message, when the handle names this set or a set already in its chains, or when the new parent has
    // this set in its own chains (the link would make a cycle).
    bool AddParent(const Handle<PropertySet>& parent, bool notifyKeys, bool checkDuplicateChild, bool atFront,
                   bool linkEmbedded);
    void RemoveParent(const Handle<PropertySet>& parent, int32_t keyMode, bool unlinkEmbedded);
    bool HasParent(const Handle<PropertySet>& handle, bool recursive);
    void GetParents(Set<Handle<PropertySet>>& parents, bool recursive);
    void ClearParents();
    bool MoveParentToFront(const Handle<PropertySet>& parent);
    bool HasEmbeddedParent();
    void AddChild(PropertySet* child, const Handle<PropertySet>& self, bool checkDuplicate);
    void RemoveChild(PropertySet* child);
    void DetachChildren();
    void LinkToParents();
    // Drops the parents whose chains lead back to this set, which stored parent lists may name (itself, or
    // files naming one another). Run once the set is attached to its record: before that, a handle to the
    // set's own name does not lead to it yet.
    void DropParentLoops();
    Handle<PropertySet> GetKeyOwnerHandle(const Symbol& key, bool lookInOwnMap);
    Handle<PropertySet> GetKeyOriginHandle(const Symbol& key);
    void ImportKeysValuesAndParents(PropertySet& source, bool recurse, bool importParents,
                                    const Handle<PropertySet>& filter, bool overwrite);
    bool ImportMissingKeysAndTypes(PropertySet& source);

    // ---- Key callbacks -----------------------------------------------------------------------------------

    // The entry of the key takes ownership of the callback.
    bool AddKeyCallback(const Symbol& key, FunctionBase* callback);
    bool RemoveKeyCallback(const Symbol& key, const FunctionBase& callback);
    // Removes and deletes this very callback from the key.
    bool RemoveKeyCallbackEntry(const Symbol& key, const FunctionBase* callback);
    bool RemoveAllKeyCallbacks(const void* target);
    bool HasKeyCallback(const Symbol& key, const FunctionBase* callback);
    void ClearKeyCallbacks();
    void NotifyKeyChanged(uint32_t kind, PropertySet* source, KeyInfo* keyInfo);
    int32_t DispatchPendingCallbacks(bool propagate);
    static void FlushPendingCallbacks();
    int32_t CallCallbacksOfKey(const Symbol& key, KeyCallbacks* entry);
    void CallAllKeyCallbacks();
    void CallAllKeyCallbacks(const void* target);
    void CallAllKeyCallbacks(const Set<void*>& targets);
    // The value key callbacks of this set are handed for the key: as the set sees it, parents included;
    // false when no chain has the key or a generated set holds it.
    bool KeyValueForCallbacks(const Symbol& key, const void** value, MetaClassDescription** type);
    // The records of several keys as KeyValueForCallbacks finds them (found[i] null where it answers false), in
    // one walk up a line of single parents for all of them: a module taking the values of the keys it binds,
    // which usually all lie in its set at the line's end, walks once instead of once per key.
    void FindKeysForCallbacks(const Symbol* keys, KeyInfo** found, int32_t count);
    static FunctionBase* CreateKeyFunction(PropertySet* destination, const Symbol& key);

    // The option read by KeyInfo::SetValue: when off (the default), storing a value equal to the one held
    // changes nothing and calls nobody.
    static bool GetCallbacksForUnchangedKeySets();
    static void SetCallbacksForUnchangedKeySets(bool enabled);
    // Binds the option to the preference "Enable Callbacks For Unchanged Key Sets" of the set (engine start)
    // and removes that binding (shutdown).
    static void BindUnchangedKeySetsPreference(PropertySet& preferences);
    static void UnbindUnchangedKeySetsPreference(PropertySet& preferences);

    // ---- Resource ----------------------------------------------------------------------------------------

    Handle<PropertySet> GetHandleToSelf();
    void SetHandleObjectInfo(HandleObjectInfo* record);
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    static String GetEmbeddedName(HandleObjectInfo* ownerRecord, const Symbol& key);
    void RegisterEmbeddedProperties(HandleObjectInfo* ownerRecord);
    void ReleaseEmbeddedProperties();
    // Reads a JSON document (an object at the top) into the set; false for an empty or unreadable stream,
    // a document that is not an object, or a parse error (keys stored before the error stay).
    bool ReadJson(const Ptr<DataStream>& stream);
    // Loads of sets run in batches (nested loads of parents inside one); the end of the outermost batch
    // links the sets listed in it to their parents and gives back their keep-loaded locks.
    static void EnterLoadBatch();
    static void EndLoadBatch();
    static void AddToLoadBatch(PropertySet* set);
    // Takes the set (and its embedded sets) off the batch list and clears eKeepLoaded.
    void LeaveLoadBatch();

    // The stored form through a binary meta stream. Reading makes a new set (null, with a console message,
    // when the stream is not a readable property set); nothing else is touched.
    static PropertySet* ReadFromStream(const Ptr<DataStream>& stream);
    // Reads a stored set and, only when that succeeds, replaces this set's keys, parents, version and
    // stored flags with it (the keys are announced as changed). False, with this set as it was, otherwise.
    bool ReloadFromStream(const Ptr<DataStream>& stream);
    // What an assignment from `read` gives, for a set read apart that nothing else refers to: its keys and
    // parents move over instead of being copied value by value, and `read` is left empty.
    void TakeContentOf(PropertySet& read);
    // The stored form in a memory stream; null when a value could not be written.
    Ptr<DataStream> WriteToStream();
    // Writes the stored form to a file through a temporary file that replaces it only when complete.
    bool SaveToFile(const String& path);
    static PropertySet* LoadFromFile(const String& path);
    // The redirect target; the set keeps one lock on its record while it names it.
    void SetRedirect(const Handle<PropertySet>& target);

    // Installed by the script layer: detaches the script key callbacks that refer to a set (flag 0x200000)
    // and clears the flag.
    static inline void (*sDetachScriptCallbacks)(PropertySet* set) = nullptr;
    // Installed with the set's type description: blocks until the set's save request has completed and
    // cleared mpSaveRequest.
    static inline void (*sWaitForPendingSave)(PropertySet* set) = nullptr;
    // Installed with it: cancels the set's save request (its resource is being deleted).
    static inline void (*sCancelPendingSave)(PropertySet* set) = nullptr;

    // ---- State -------------------------------------------------------------------------------------------

    bool HasFlags(uint32_t bits) const { return (mPropertyFlags & bits) == bits; }
    void AddFlags(uint32_t bits) { mPropertyFlags |= bits; }
    void ClearFlags(uint32_t bits) { mPropertyFlags &= ~bits; }
    uint32_t GetNotifyState() const { return mNotifyState; }
    // The saved-game writer reads and clears the modified bit of runtime sets.
    void ClearModifiedState() { mNotifyState &= ~uint32_t(eNotifyModified); }
    int32_t GetNumKeyCallbackEntries() const { return mKeyCallbackCount; }
    // Changes whenever a key record is made or dropped or a value changes its type or its storage, so a
    // cache of value addresses checks it before trusting them. Stamps come from one process-wide count: a set
    // made where another one lived never shows a stamp of the old one.
    uint64_t GetLayoutStamp() const { return mLayoutStamp; }
    const List<Handle<PropertySet>>& GetParentList() const { return mParentList; }
    const List<PropertySet*>& GetChildren() const { return mChildren; }
    // A named set has an own record that was not generated for it.
    bool IsNamed() const { return mpHandleObjectInfo && !HasFlags(eGeneratedRecord); }
    // The set a handle names, loading it on demand; null for an empty handle, a record that does not load
    // or one that holds another type.
    static PropertySet* LoadedSet(const HandleBase& handle);

    // Key records ordered by the key's 64-bit CRC.
    struct KeyNameOf {
        using type = uint64_t;
        uint64_t operator()(const KeyInfo& key) const;
    };
    using KeyMap = boost::intrusive::set<KeyInfo, boost::intrusive::key_of_value<KeyNameOf>,
                                         boost::intrusive::constant_time_size<true>>;

    // What a parent walk reads at each set (key bits, line parent, first parent node, then the key
    // tree at the set that has the key) comes first, in the set's first 32-byte span and the one beside it.

    // One bit for each key name the map may hold (KeyBit), so that a set without the key answers a lookup
    // without walking its tree: parent walks ask most sets for keys they lack. Bits are set with every key
    // that enters and cleared only when the map empties; a bit set without its key only costs the walk.
    uint64_t mKeyBits = 0;
    static uint64_t KeyBit(uint64_t crc) { return uint64_t(1) << (crc >> 58); }

private:
    // The sole parent as a walk last found it, so that a walk along a line of single parents goes from a set
    // straight to its parent, without waiting for the list node and the parent's record. Only a hint: the walk
    // still reads the node's record and that record's object (loading it on demand, stamping the record), and
    // goes on with the hint only when it is that object, off its path of dependent loads; otherwise it goes on
    // with the object and notes it here. So a change of the list, a handle or a record, however made, is seen.
    // Never dereferenced before that match. Atomic (relaxed): a walk writes it.
    std::atomic<PropertySet*> mpLineParent{nullptr};

public:
    List<Handle<PropertySet>> mParentList;
    KeyMap mKeyMap;
    int32_t mPropVersion = 0;
    uint32_t mPropertyFlags = 0;
    uint32_t mNotifyState = 0;
    int32_t mKeyCallbackCount = 0;
    KeyCallbacks* mpFirstKeyCallbacks = nullptr;
    KeyCallbacks* mpLastKeyCallbacks = nullptr;
    // The sets that have this one as a parent and registered with it (not counted).
    List<PropertySet*> mChildren;
    // The record that names this set as a resource (not counted, except a generated one).
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
    // The stream manager's handle of the set's save still being written, 0 when none; set by the save,
    // cleared by its completion (on the main thread). The destructor waits for it.
    uint32_t mpSaveRequest = 0;
    // The save in flight took the set's modified mark: a write that does not complete gives it back.
    bool mbSaveTookChanges = false;
    // The set is being destroyed: a save completing now touches nothing but the set's own fields.
    bool mbSaveOwnerClosing = false;
    // When it names a set that loads, key creation, forced writes, removal and clearing go there.
    Handle<PropertySet> mhRedirect;

private:
    friend struct PropertySetKeyInfo;

    // The recursive forms carry the depth of the parent walk and the sets it has entered.
    using ChainVisit = PropertySetInternal::ChainVisit;
    KeyInfo* FindKey(const Symbol& key) const;
    // FindKeyInfo for a key the set does not hold itself.
    void FindMissingKeyInfo(const Symbol& key, KeyInfo** keyInfo, PropertySet** owner, int32_t flags);
    KeyInfo* FindInChains(const Symbol& key, PropertySet** owner, int32_t depth, ChainVisit& visit);
    // A key record and the set that holds it (both null when not found), in two registers.
    struct FoundKey {
        KeyInfo* mpKey;
        PropertySet* mpOwner;
    };
    // FindInChains from this set, with a walk of its own; the set's own keys are not looked at.
    FoundKey FindInParents(const Symbol& key);
    // FindInParents past a line of single parents: the general walk from this set.
    [[gnu::noinline]] FoundKey FindInParentsWalk(const Symbol& key);
    // The set of this set's sole parent (the node `sole`) for a walk along a line: the noted one, compared with
    // the one the node's record holds (setType: SetTypeDescription()), which is noted when they differ. In line
    // in the walks (PropertySetInternal.h).
    PropertySet* LineParent(const Handle<PropertySet>& sole, MetaClassDescription* setType);
    // Notes the sole parent's set (the hint of the line walks) and answers it.
    [[gnu::noinline]] PropertySet* NoteLineParent(PropertySet* parent);
    bool ExistInChains(const Symbol& key, int32_t depth, ChainVisit& visit);
    void* BlindValueInChains(const Symbol& key, int32_t depth, ChainVisit& visit);
    void* TypedValueInChains(const Symbol& key, MetaClassDescription* type, bool searchParents, int32_t depth,
                             ChainVisit& visit);
    // TypedValueInChains from this set, with a walk of its own.
    void* TypedValue(const Symbol& key, MetaClassDescription* type, bool searchParents);
    void KeysInChains(Set<Symbol>& keys, int32_t depth, ChainVisit& visit);
    void ParentsInChains(Set<Handle<PropertySet>>& parents, bool recursive, int32_t depth, ChainVisit& visit);
    bool HasParentInChains(const Handle<PropertySet>& handle, PropertySet* target, bool recursive, int32_t depth,
                           ChainVisit& visit);
    PropertySet* KeyOwnerInChains(const Symbol& key, bool lookInOwnMap, int32_t depth, ChainVisit& visit);
    // KeyOwnerInChains from this set, with a walk of its own.
    PropertySet* KeyOwner(const Symbol& key, bool lookInOwnMap);
    PropertySet* KeyOriginInChains(const Symbol& key, int32_t depth, ChainVisit& visit);
    void ImportInChains(PropertySet& source, bool recurse, bool importParents, PropertySet* filter, bool overwrite,
                        int32_t depth, ChainVisit& visit);
    // The last set of the redirect chain that loads (this set when the redirect is empty).
    PropertySet* RedirectTarget();
    // Would adding the set as a parent make this set its own ancestor?
    bool WouldMakeCycle(PropertySet* parent);
    void DestroyKey(KeyInfo* key);
    // The record of a new key, in the map but not announced yet: its maker announces it.
    KeyInfo* AddKeyRecord(const Symbol& key);
    // The key along the redirect chain (the first set there that has it), made in the chain's last set when
    // missing: true when made (not announced yet).
    bool FindOrAddKey(const Symbol& key, KeyInfo** keyInfo, PropertySet** owner);
    void DestroyAllKeys();
    void NotifyInChains(uint32_t kind, PropertySet* source, KeyInfo* keyInfo, int32_t depth, ChainVisit& visit);
    // NotifyKeyChanged answering whether the walk below ran; false when nobody but the set itself could be
    // told. takeKeyParents: the check takes the parents of the sets below as a key's walk would.
    bool NotifyChange(uint32_t kind, PropertySet* source, KeyInfo* keyInfo, bool takeKeyParents);
    int32_t Dispatch(bool propagate, uint32_t extraState, int32_t depth, ChainVisit& visit);
    // Dispatch from this set, with a walk of its own.
    int32_t DispatchFrom(bool propagate, uint32_t extraState);
    KeyCallbacks* FindKeyCallbacks(const Symbol& key) const;
    KeyCallbacks* FindLastKeyCallbacks(const Symbol& key) const;
    void UnlinkKeyCallbacks(KeyCallbacks* entry);
    void QueuePending();
    void LeavePending();
    // The call-all passes; callEntry(entry, skipped out) answers how many callbacks it called.
    template <class CallEntry>
    void CallAllEntries(CallEntry&& callEntry);
    // Empty entries are freed when no callback walk of the set is running.
    void PruneKeyCallbacks();
    void CopyFlagsFrom(const PropertySet& other);
    void RetireGeneratedRecord();
    // Embedded sets of named sets get records of their own (made pinned and locked), given back when the
    // value is replaced, removed or the owner is detached.
    void TakeStoredContent(PropertySet& read);
    static void RegisterEmbeddedSet(HandleObjectInfo* ownerRecord, const Symbol& key, PropertySet* embedded);
    static void ReleaseEmbeddedSet(PropertySet* embedded);

    // The global pending-callback list, in queueing order.
    PropertySet* mpPendingPrev = nullptr;
    PropertySet* mpPendingNext = nullptr;
    // The own record locked while the set has children (the record the lock was taken on).
    HandleObjectInfo* mpChildLockRecord = nullptr;
    static uint64_t NextLayoutStamp();
    void TouchLayout() { mLayoutStamp = NextLayoutStamp(); }

    uint64_t mLayoutStamp = NextLayoutStamp();
    // Callback walks of this set in progress: entries emptied meanwhile are freed when the last one ends.
    int32_t mCallbackWalks = 0;
    // Set while this set's callbacks are being dispatched: an immediate dispatch does not nest.
    bool mbDispatching = false;
    // Set when a callback was removed from an entry, which may be empty now: only then does PruneKeyCallbacks
    // walk the entries (every dispatch and call-all ends with it).
    bool mbPruneWanted = false;
};

inline uint64_t PropertySet::KeyNameOf::operator()(const KeyInfo& key) const { return key.mKeyName.GetCRC(); }

// The callbacks of one watched key of a set.
struct PropertySet::KeyCallbacks {
    KeyCallbacks() = default;
    explicit KeyCallbacks(const Symbol& key) : mKey(key) {}
    KeyCallbacks(const KeyCallbacks&) = delete;
    KeyCallbacks& operator=(const KeyCallbacks&) = delete;

    // Entries come from the "PropertySet::KeyCallbacks" pool; null when it cannot grow.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* entry) noexcept;

    KeyCallbacks* mpPrev = nullptr;
    KeyCallbacks* mpNext = nullptr;
    Symbol mKey;
    bool mbPending = false;
    bool mbSaved = false; // the pending mark as the call-all form found it
    Callbacks mCallbacks;
};

// A callback that stores the value it is called with into a key of another set (animated values routed
// into properties). The key is found or created in the destination, following its redirect.
class PropertyKeyFunction : public FunctionBase {
public:
    static constexpr const char* kPoolTag = "PropertyKeyFunction";
    PropertyKeyFunction(PropertySet* destination, const Symbol& key) : mpDestination(destination), mKey(key) {}

    bool Equals(const FunctionBase& other) const override;
    void Call(const void* value, MetaClassDescription* type) override;

    PropertySet* mpDestination;
    Symbol mKey;
};

// Loads the set a handle names at once (a reload), then, the same way, the sets of a copy of its parent list.
void LoadPropertySetNow(const Handle<PropertySet>& handle);

// Property files written in the background (the preferences): the writer lists its request, the request's
// completion takes it off, and shutdown waits until the list is empty.
void AddPendingPropertyWrite(uint32_t request);
void CompletePendingPropertyWrite(uint32_t request);
void WaitForPendingPropertyWrites();

// ---- Type descriptions ---------------------------------------------------------------------------------

template <>
struct MetaTypeName<PropertySet::KeyInfo> {
    static constexpr auto kName = MetaName("PropertySet::KeyInfo");
};
template <>
struct MetaTypeName<PropertyValue> {
    static constexpr auto kName = MetaName("PropertyValue");
};
template <>
struct MetaTypeName<PropertySet::KeyMap> {
    static constexpr auto kName = MetaName("IntrusiveSet<Symbol,PropertySet::KeyInfo,TagPropertyKeyInfoSet,less<Symbol>>");
};

template <>
struct MetaTypeSetUp<PropertySet> {
    static void Describe(MetaTypeBuilder<PropertySet>& b);
};
template <>
struct MetaTypeSetUp<PropertySet::KeyInfo> {
    static void Describe(MetaTypeBuilder<PropertySet::KeyInfo>& b);
};
template <>
struct MetaTypeSetUp<PropertyValue> {
    static void Describe(MetaTypeBuilder<PropertyValue>& b);
};
template <>
struct MetaTypeSetUp<PropertySet::KeyMap> {
    static void Describe(MetaTypeBuilder<PropertySet::KeyMap>& b);
};
template <>
struct MetaTypeSetUp<List<Handle<PropertySet>>> {
    static void Describe(MetaTypeBuilder<List<Handle<PropertySet>>>& b);
};

// ---- Typed accessors -----------------------------------------------------------------------------------

template <class T>
bool PropertySet::SetKeyValue(const Symbol& key, const T& value, bool force) {
    static_assert(!std::is_pointer_v<T> && !std::is_array_v<T>, "store texts as String, objects by value");
    return SetKeyValue(key, &value, TypeDescriptionOf<T>(), force);
}

inline bool PropertySet::SetKeyValue(const Symbol& key, const char* text, bool force) {
    return SetKeyValue<String>(key, String(String::View(text)), force);
}

template <class T>
bool PropertySet::GetKeyValue(const Symbol& key, T& value, int32_t mode) {
    KeyInfo* info = FindKeyInfo(key, mode == eWithParents ? eSearchParents : eSearchOwnKeys);
    if (!info || info->GetType() != TypeDescriptionOf<T>()) return false;
    value = *static_cast<const T*>(info->GetValue());
    return true;
}

template <class T>
T* PropertySet::GetKeyValuePtr(const Symbol& key, bool searchParents) {
    return static_cast<T*>(TypedValue(key, TypeDescriptionOf<T>(), searchParents));
}
