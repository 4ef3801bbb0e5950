/*
 * Keeps typed values under symbol keys and lets a set inherit keys from parent sets. A lookup
 * tries the own key map first, then the parents: in a plain loop while each set has a single
 * parent, otherwise in a recursive walk whose ChainVisit enters each set once and which stops at
 * kMaxParentDepth. Creating a key follows the redirect chain to its end, and a stored value is
 * then announced through NotifyKeyChanged. In named sets, values that are themselves property sets
 * are registered after they are stored and released before they are replaced or removed, so that
 * order matters in every change here.
 */
#include "GameEngine/props/PropertySet.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/props/PatchSetPreferences.h"
#include "GameEngine/props/PropertySetInternal.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <atomic>
#include <bit>
#include <new>
#include <iterator>
#include <vector>

namespace {

MemoryPool& SetPool() {
    // Sets and their keys come and go with every agent: both pools are cached per thread, off the lock.
    static PersistentMemoryPool pool(TypePoolSettings("PropertySet", sizeof(PropertySet)), true);
    return pool.Get();
}

MemoryPool& KeyPool() {
    static PersistentMemoryPool pool(TypePoolSettings("PropertySet::KeyInfo", sizeof(PropertySet::KeyInfo)), true);
    return pool.Get();
}

// Serial numbers of the names given to the records of destroyed sets that handles still name.
std::atomic<uint32_t> gRetiredRecordSerial{0};

} // namespace

namespace PropertySetInternal {

// Prints once per run, at the first chain that is too deep; later searches are cut short without a
// message.
void ReportDepthLimit() {
    static bool reported = false;
    if (reported) return;
    reported = true;
    ConsoleMessage(1, "PropertySet", "Parent chain deeper than %d sets: the search stops there",
                   PropertySet::kMaxParentDepth);
}

// Without a type, or with a null on either side, only identical pointers are equal: two nulls
// match, a null and a value do not. The result starts as false, so an operation that leaves it
// alone counts as a difference.
bool ValuesEqual(const void* a, const void* b, MetaClassDescription* type) {
    if (!type || !a || !b) return a == b;
    MetaEqualsData data{false, b};
    MetaOperationFn fn = type->GetOperation(MetaOperation_Equals);
    if (!fn) fn = &MetaDefaultEquals;
    fn(const_cast<void*>(a), type, nullptr, &data);
    return data.mbResult;
}

} // namespace PropertySetInternal

using namespace PropertySetInternal;

// ---- Allocation -----------------------------------------------------------------------------------------

void* PropertySet::operator new(std::size_t size) noexcept { return SetPool().Alloc(uint32_t(size), "PropertySet"); }

void PropertySet::operator delete(void* set) noexcept {
    if (set) SetPool().Free(set);
}

// Because this is noexcept, a null from the pool makes the new expression skip the constructor and
// yield null, which AddKeyRecord tests for.
void* PropertySet::KeyInfo::operator new(std::size_t size) noexcept { return KeyPool().Alloc(uint32_t(size), "KeyInfo"); }

void PropertySet::KeyInfo::operator delete(void* key) noexcept {
    if (key) KeyPool().Free(key);
}

// ---- Construction and destruction -----------------------------------------------------------------------

// A set may be the preferences, where resource's patch sets keep their entries through props; its key
// callbacks ask it for their values through core.
PropertySet::PropertySet() {
    InstallPatchSetPreferences();
    InstallPropertySetKeyValue();
}

uint64_t PropertySet::NextLayoutStamp() {
    // Sets are read on loader threads too. Each thread hands out stamps from a block it reserved in one step:
    // a locked increment for every key made waited for the processor's pending stores each time. Blocks never
    // overlap, so no two stamps are equal; nothing compares stamps for order.
    constexpr uint64_t kBlock = 4096;
    // Starting at 1 means stamp 0 is never handed out. Relaxed order is enough, since only the
    // uniqueness of the blocks matters.
    static std::atomic<uint64_t> sNext{1};
    thread_local uint64_t tNext = 0;
    thread_local uint64_t tEnd = 0;
    // Both thread counters begin at 0, so a thread's first call reserves a block. The first thread
    // gets 1 to 4096, the next one to ask gets 4097 to 8192, and a thread comes back here after
    // its 4096th stamp.
    if (tNext == tEnd) [[unlikely]] {
        tNext = sNext.fetch_add(kBlock, std::memory_order_relaxed);
        tEnd = tNext + kBlock;
    }
    return tNext++;
}

PropertySet::PropertySet(const PropertySet& other) {
    InstallPatchSetPreferences();
    InstallPropertySetKeyValue();
    CopyFlagsFrom(other);
    ImportKeysValuesAndParents(const_cast<PropertySet&>(other), false, true, Handle<PropertySet>(), true);
}

PropertySet& PropertySet::operator=(const PropertySet& other) {
    // Without this test the import would read from the same set that it is changing.
    if (this == &other) return *this;
    CopyFlagsFrom(other);
    ImportKeysValuesAndParents(const_cast<PropertySet&>(other), false, true, Handle<PropertySet>(), true);
    return *this;
}

// Replaces just the two bits in kCopied. The other flags, such as those for a generated record or
// script callbacks, describe this set's own state and must not come from the source.
void PropertySet::CopyFlagsFrom(const PropertySet& other) {
    constexpr uint32_t kCopied = eEmbeddedSet | eDispatchAtOnce;
    mPropertyFlags = (mPropertyFlags & ~kCopied) | (other.mPropertyFlags & kCopied);
}

// The order matters: a pending save is waited for while the contents are still whole, links to
// other sets are cut next, and the keys, the load batch entry and the generated record go after
// that.
PropertySet::~PropertySet() {
    SetGuard::SetDestroyed(this);
    if (mpSaveRequest) mbSaveOwnerClosing = true;
    while (mpSaveRequest && sWaitForPendingSave) {
        // The request number shows whether waiting helped. If the same request is still there
        // after the wait, the loop gives up; a different number is a newer request and is waited
        // for as well.
        const uint32_t request = mpSaveRequest;
        sWaitForPendingSave(this);
        if (mpSaveRequest == request) break; // nobody completes it: do not spin
    }
    if (HasFlags(eHasScriptCallbacks) && sDetachScriptCallbacks) sDetachScriptCallbacks(this);
    // Must come before ClearKeys, which works on the end of the redirect chain: with the redirect
    // still in place it would destroy the target's keys and leave this set's own.
    SetRedirect(Handle<PropertySet>());
    ClearParents();
    if (!ParkChildrenOfReplacedSet(this)) DetachChildren();
    // Asked a second time so that script callbacks attached during the steps above are detached
    // before the keys go.
    if (HasFlags(eHasScriptCallbacks) && sDetachScriptCallbacks) sDetachScriptCallbacks(this);
    ClearKeys(true);
    LeavePending();
    if (HasFlags(eKeepLoaded)) RemoveFromLoadBatch(this);
    // Gives back the lock held on this record; the pointer is cleared so that it cannot be given
    // back twice.
    if (mpChildLockRecord) {
        mpChildLockRecord->ModifyLockCount(-1);
        mpChildLockRecord = nullptr;
    }
    RetireGeneratedRecord();
    // A callback of this set destroyed it: the lists being walked stay until the walk has ended.
    if (mpFirstKeyCallbacks) SetGuard::KeepUntilGuardsEnd(mpFirstKeyCallbacks);
    mpFirstKeyCallbacks = mpLastKeyCallbacks = nullptr;
}

// Drops this set's reference to its generated record. The pointer and the flag are cleared first,
// so a second call returns at the first test.
void PropertySet::RetireGeneratedRecord() {
    if (!HasFlags(eGeneratedRecord) || !mpHandleObjectInfo) return;
    HandleObjectInfo* record = mpHandleObjectInfo;
    mpHandleObjectInfo = nullptr;
    ClearFlags(eGeneratedRecord);
    // Other handles still name the record: it must no longer lead to this set, under any name.
    if (record->GetRefCount() > 2) {
        // The serial keeps retired names apart: the first retired record gets the suffix
        // _INVALID_0.prop, the next _INVALID_1.prop, even if both had the same name before.
        const uint32_t serial = gRetiredRecordSerial.fetch_add(1, std::memory_order_relaxed);
        Symbol newName = record->GetObjectName();
        newName.Concat(String::Format("_INVALID_%u.prop", serial).c_str());
        // The record may already lead to another object, which must stay; only a pointer to this
        // set is cleared.
        if (record->GetObject() == this) record->mpObject.store(nullptr, std::memory_order_release);
        record->ClearFlags(HandleObjectInfo::eLoaded);
        record->AddFlags(HandleObjectInfo::eLoadFailed);
        HandleObjectInfoTable::RenameRecord(record, newName);
    } else if (record->GetObject() == this) {
        record->mpObject.store(nullptr, std::memory_order_release);
    }
    // Last, because the record may go with this reference and is still used above.
    record->ModifyRefCount(-1);
}

// ---- Handles --------------------------------------------------------------------------------------------

PropertySet* PropertySet::LoadedSet(const HandleBase& handle) { return LoadedSetInline(handle); }

// Follows the redirects to the last loaded set; a set without one is its own target. A chain that
// returns to its start stops just before it: with A leading to B and B back to A, asking A gives B
// and asking B gives A. A loop that does not include the start runs until the depth limit.
PropertySet* PropertySet::RedirectTarget() {
    PropertySet* set = this;
    for (int32_t step = 0; step < kMaxParentDepth; ++step) {
        PropertySet* next = LoadedSet(set->mhRedirect);
        if (!next || next == set || next == this) return set;
        set = next;
    }
    ReportDepthLimit();
    return set;
}

// An empty handle removes the redirect. The new record is locked before the old one is unlocked.
void PropertySet::SetRedirect(const Handle<PropertySet>& target) {
    HandleObjectInfo* old = mhRedirect.GetHandleObjectInfo();
    HandleObjectInfo* record = target.GetHandleObjectInfo();
    if (old == record) return;
    if (record) record->ModifyLockCount(+1);
    // Holds the old record through the assignment below, so that it can still be unlocked
    // afterwards.
    Handle<PropertySet> keep(mhRedirect);
    mhRedirect = target;
    if (old) old->ModifyLockCount(-1);
}

// ---- Lookup ---------------------------------------------------------------------------------------------

namespace {

// The tree step of FindKey, in line in FindKeyInfo too: a typed get's own key, the common answer, then costs
// no call beyond the get's own.
[[gnu::always_inline]] inline PropertySet::KeyInfo* FindInKeyMap(const PropertySet::KeyMap& keys, uint64_t crc) {
    PropertySet::KeyMap& map = const_cast<PropertySet::KeyMap&>(keys);
    auto it = map.find(crc);
    return it == map.end() ? nullptr : &*it;
}

} // namespace

// The key bits are a filter: a clear bit proves that the key is absent, while a set bit may belong
// to another key that shares it, so the map decides.
PropertySet::KeyInfo* PropertySet::FindKey(const Symbol& key) const {
    const uint64_t crc = key.GetCRC();
    return (mKeyBits & KeyBit(crc)) ? FindInKeyMap(mKeyMap, crc) : nullptr;
}

// Either out-pointer may be null. An own key answers whatever the flags say, so eSearchCreate
// never replaces an existing key.
void PropertySet::FindKeyInfo(const Symbol& key, KeyInfo** keyInfo, PropertySet** owner, int32_t flags) {
    if (KeyInfo* own = FindKey(key)) {
        if (keyInfo) *keyInfo = own;
        if (owner) *owner = this;
        return;
    }
    FindMissingKeyInfo(key, keyInfo, owner, flags);
}

// Expects that the own key has been looked for already. eSearchCreate wins over eSearchParents:
// with both set, a key is made even if a parent has one. When nothing is found, both results are
// null.
void PropertySet::FindMissingKeyInfo(const Symbol& key, KeyInfo** keyInfo, PropertySet** owner, int32_t flags) {
    KeyInfo* found = nullptr;
    PropertySet* holder = nullptr;
    if (flags & eSearchCreate) {
        // FindOrAddKey stays silent about a key it makes, so the announcement is made here.
        if (FindOrAddKey(key, &found, &holder)) holder->NotifyKeyChanged(eKeyAdded, holder, found);
    } else if (flags & eSearchParents) {
        const FoundKey inherited = FindInParents(key);
        found = inherited.mpKey;
        holder = inherited.mpOwner;
    }
    if (keyInfo) *keyInfo = found;
    if (owner) *owner = holder;
}

// Returns true only when a record was made, and the caller must then announce it. False means
// either an existing key or, with *keyInfo null, a record that could not be allocated.
bool PropertySet::FindOrAddKey(const Symbol& key, KeyInfo** keyInfo, PropertySet** owner) {
    *keyInfo = nullptr;
    *owner = nullptr;
    // Along the redirect chain: the first set that has the key answers; the last one creates it.
    PropertySet* set = this;
    for (int32_t step = 0;; ++step) {
        if (KeyInfo* own = set->FindKey(key)) {
            *keyInfo = own;
            *owner = set;
            return false;
        }
        PropertySet* next = step < kMaxParentDepth ? LoadedSet(set->mhRedirect) : nullptr;
        // With A redirecting to B, a key that A holds is answered from A, and a key in neither is
        // made in B. A loop back to the start or a chain beyond the limit ends here too, so the
        // key is made in the set reached by then.
        if (!next || next == set || next == this) {
            *keyInfo = set->AddKeyRecord(key);
            *owner = *keyInfo ? set : nullptr;
            return *keyInfo != nullptr;
        }
        set = next;
    }
}

PropertySet::KeyInfo* PropertySet::FindKeyInfo(const Symbol& key, int32_t flags) {
    // An own key, the common answer, comes back without the general form's out-parameters.
    const uint64_t crc = key.GetCRC();
    if (mKeyBits & KeyBit(crc))
        if (KeyInfo* own = FindInKeyMap(mKeyMap, crc)) return own;
    // The typed gets' search of the parents goes there at once.
    if ((flags & (eSearchCreate | eSearchParents)) == eSearchParents) return FindInParents(key).mpKey;
    // What is left is a create, or a lookup without parents, which yields null because the own key
    // was missing.
    KeyInfo* found = nullptr;
    FindMissingKeyInfo(key, &found, nullptr, flags);
    return found;
}

// Never tests the starting set's own keys, so callers look there first.
PropertySet::FoundKey PropertySet::FindInParents(const Symbol& key) {
    // Most chains are single lines (an acting resource, its palette, class and guide): followed in a loop.
    // A line that leads back into itself can only go round: after kParentLineLength sets, as at a set of several
    // parents, the general walk takes over from the start and answers the same (finding looks, and loads a
    // parent, as this loop does), entering each set once. A set without parents ends the search at once.
    MetaClassDescription* const setType = SetTypeDescription();
    // Most sets on the way lack the key: their key bits say so without a call.
    const uint64_t crc = key.GetCRC();
    const uint64_t keyBit = KeyBit(crc);
    PropertySet* set = this;
    for (int32_t steps = 0;; ++steps) {
        const auto first = set->mParentList.begin();
        const auto end = set->mParentList.end();
        if (first == end) return {nullptr, nullptr};
        if (steps == kParentLineLength || std::next(first) != end) break;
        PropertySet* next = set->LineParent(*first, setType);
        // A single parent that cannot be had ends the search, as there is no second one to try.
        if (!next) return {nullptr, nullptr};
        if (next->mKeyBits & keyBit)
            if (KeyInfo* own = FindInKeyMap(next->mKeyMap, crc)) return {own, next};
        set = next;
    }
    return FindInParentsWalk(key);
}

// Fills found[i] with the record that keys[i] resolves to, or null. A key that resolves to a
// generated set also gives null, and the search for it ends there: the same key further up is not
// used instead.
void PropertySet::FindKeysForCallbacks(const Symbol* keys, KeyInfo** found, int32_t count) {
    constexpr int32_t kBatch = 64; // one bit of `wanted` per key
    // Splits long lists so that each key has a bit of its own: 150 keys go as 64, 64 and a rest of
    // 22 handled below. A call with exactly 64 does not split again.
    for (; count > kBatch; keys += kBatch, found += kBatch, count -= kBatch) FindKeysForCallbacks(keys, found, kBatch);
    uint64_t crcs[kBatch];
    uint64_t wanted = 0;     // the keys not answered yet
    uint64_t wantedBits = 0; // their key bits
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t crc = keys[i].GetCRC();
        crcs[i] = crc;
        found[i] = nullptr;
        if (mKeyBits & KeyBit(crc))
            if (KeyInfo* own = FindInKeyMap(mKeyMap, crc)) {
                // The key is settled here even when its record is withheld, so it is never added
                // to the wanted ones.
                if (!HasFlags(eGeneratedSet)) found[i] = own;
                continue;
            }
        wanted |= uint64_t(1) << i;
        wantedBits |= KeyBit(crc);
    }
    // FindInParents' walk along the line, asking each set for every key still wanted.
    MetaClassDescription* const setType = SetTypeDescription();
    PropertySet* set = this;
    for (int32_t steps = 0; wanted; ++steps) {
        const auto first = set->mParentList.begin();
        const auto end = set->mParentList.end();
        if (first == end) return;
        if (steps == kParentLineLength || std::next(first) != end) break;
        PropertySet* next = set->LineParent(*first, setType);
        if (!next) return;
        // wantedBits is not narrowed as keys are answered. Stale bits can only cause a needless
        // look into a set, never a missed one.
        if (next->mKeyBits & wantedBits) {
            // Runs over a copy, since wanted changes inside. Each step clears the lowest bit: 1010
            // in binary gives key 1, then 1000 gives key 3, then the loop ends.
            for (uint64_t left = wanted; left; left &= left - 1) {
                const int32_t i = std::countr_zero(left);
                if (!(next->mKeyBits & KeyBit(crcs[i]))) continue;
                if (KeyInfo* own = FindInKeyMap(next->mKeyMap, crcs[i])) {
                    if (!next->HasFlags(eGeneratedSet)) found[i] = own;
                    wanted &= ~(uint64_t(1) << i);
                }
            }
        }
        set = next;
    }
    // Past the line, the general walk for each key left, as FindInParents goes on.
    for (; wanted; wanted &= wanted - 1) {
        const int32_t i = std::countr_zero(wanted);
        const FoundKey inherited = FindInParentsWalk(keys[i]);
        // Withholds keys of generated sets here too, so the answer does not depend on which of the
        // two searches found the key.
        if (inherited.mpKey && !inherited.mpOwner->HasFlags(eGeneratedSet)) found[i] = inherited.mpKey;
    }
}

PropertySet::FoundKey PropertySet::FindInParentsWalk(const Symbol& key) {
    ChainVisit visit;
    PropertySet* owner = nullptr;
    KeyInfo* found = FindInChains(key, &owner, 0, visit);
    return {found, found ? owner : nullptr};
}

PropertySet* PropertySet::NoteLineParent(PropertySet* parent) {
    // Atomic because sets are read on loader threads too, where several lookups may note a parent
    // at once.
    mpLineParent.store(parent, std::memory_order_relaxed);
    return parent;
}

// Searches depth first, in list order: the first parent and all its ancestors come before the
// second parent. With parents P and Q, and G as the parent of P, the order is this set, P, G, Q.
// The owner is written only on a hit.
PropertySet::KeyInfo* PropertySet::FindInChains(const Symbol& key, PropertySet** owner, int32_t depth,
                                                ChainVisit& visit) {
    // A set met again, by a loop or as an ancestor shared by two parents, has nothing new to offer
    // and counts as a miss.
    if (!visit.Enter(this)) return nullptr;
    if (KeyInfo* own = FindKey(key)) {
        *owner = this;
        return own;
    }
    if (mParentList.empty()) return nullptr;
    // Tested after the own keys, so a set at the limit still answers for itself; only its parents
    // are left out.
    if (depth >= kMaxParentDepth) {
        ReportDepthLimit();
        return nullptr;
    }
    for (const Handle<PropertySet>& parent : mParentList)
        if (PropertySet* set = LoadedSet(parent))
            if (KeyInfo* found = set->FindInChains(key, owner, depth + 1, visit)) return found;
    return nullptr;
}

bool PropertySet::ExistKey(const Symbol& key, bool searchParents) {
    if (FindKey(key)) return true;
    return searchParents && ExistKeyInParents(key);
}

bool PropertySet::ExistKeyInParents(const Symbol& key) {
    ChainVisit visit;
    // ExistKey has already looked at this set. Entering it here keeps a loop of parents from
    // searching it again.
    visit.Enter(this);
    for (const Handle<PropertySet>& parent : mParentList)
        if (PropertySet* set = LoadedSet(parent))
            if (set->ExistInChains(key, 1, visit)) return true;
    return false;
}

bool PropertySet::ExistInChains(const Symbol& key, int32_t depth, ChainVisit& visit) {
    if (!visit.Enter(this)) return false;
    if (FindKey(key)) return true;
    if (mParentList.empty()) return false;
    if (depth >= kMaxParentDepth) {
        ReportDepthLimit();
        return false;
    }
    for (const Handle<PropertySet>& parent : mParentList)
        if (PropertySet* set = LoadedSet(parent))
            if (set->ExistInChains(key, depth + 1, visit)) return true;
    return false;
}

MetaClassDescription* PropertySet::GetKeyType(const Symbol& key) {
    KeyInfo* info = FindKeyInfo(key, eSearchParents);
    return info ? info->GetType() : nullptr;
}

// Hands out the value without any type check, so the caller must know what the key holds;
// TypedValue is the checked form.
void* PropertySet::GetBlindKeyValue(const Symbol& key, bool searchParents) {
    if (KeyInfo* own = FindKey(key)) return own->GetValue();
    if (!searchParents) return nullptr;
    ChainVisit visit;
    return BlindValueInChains(key, 0, visit);
}

void* PropertySet::BlindValueInChains(const Symbol& key, int32_t depth, ChainVisit& visit) {
    if (!visit.Enter(this)) return nullptr;
    // At depth 0 the caller has already found that this set lacks the key.
    if (depth > 0)
        if (KeyInfo* own = FindKey(key)) return own->GetValue();
    if (mParentList.empty()) return nullptr;
    if (depth >= kMaxParentDepth) {
        ReportDepthLimit();
        return nullptr;
    }
    for (const Handle<PropertySet>& parent : mParentList)
        if (PropertySet* set = LoadedSet(parent))
            if (void* value = set->BlindValueInChains(key, depth + 1, visit)) return value;
    return nullptr;
}

void* PropertySet::TypedValue(const Symbol& key, MetaClassDescription* type, bool searchParents) {
    // Own keys only: no chain to walk, so no record of the sets entered.
    if (!searchParents) {
        KeyInfo* own = FindKey(key);
        return own && own->GetType() == type ? own->GetValue() : nullptr;
    }
    ChainVisit visit;
    return TypedValueInChains(key, type, searchParents, 0, visit);
}

void* PropertySet::TypedValueInChains(const Symbol& key, MetaClassDescription* type, bool searchParents,
                                      int32_t depth, ChainVisit& visit) {
    if (!visit.Enter(this)) return nullptr;
    // A key of another type hides whatever lies above this set: if the set holds an int and its
    // parent a float under one key, asking for the float gives null. The caller's loop still tries
    // its remaining parents.
    if (KeyInfo* own = FindKey(key)) return own->GetType() == type ? own->GetValue() : nullptr;
    if (!searchParents || mParentList.empty()) return nullptr;
    if (depth >= kMaxParentDepth) {
        ReportDepthLimit();
        return nullptr;
    }
    for (const Handle<PropertySet>& parent : mParentList)
        if (PropertySet* set = LoadedSet(parent))
            if (void* value = set->TypedValueInChains(key, type, true, depth + 1, visit)) return value;
    return nullptr;
}

PropertySet* PropertySet::GetEmbeddedPropertySet(const Symbol& key, bool searchParents) {
    return static_cast<PropertySet*>(TypedValue(key, TypeDescriptionOf<PropertySet>(), searchParents));
}

// ---- Changes --------------------------------------------------------------------------------------------

bool PropertySet::SetKeyValue(const Symbol& key, const void* value, MetaClassDescription* type, bool force) {
    // Without force this only fills gaps: a key found here or in the parents keeps its value, and
    // the call still reports success.
    if (!force && ExistKey(key, true)) return true;
    KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    // A key made here is announced together with its first value: one walk instead of two.
    const bool added = FindOrAddKey(key, &info, &owner);
    if (info) info->StoreValue(owner, value, type, added ? eKeyAdded | eKeyValueChanged : eKeyValueChanged);
    return true;
}

bool PropertySet::KeyInfo::SetValue(PropertySet* owner, const void* value, MetaClassDescription* type) {
    return StoreValue(owner, value, type, PropertySet::eKeyValueChanged);
}

// Stores a value and tells the listeners what happened, as given in kinds. A null value asks for a
// fresh value of the type, as CreateKey does.
bool PropertySet::KeyInfo::StoreValue(PropertySet* owner, const void* value, MetaClassDescription* type,
                                      uint32_t kinds) {
    MetaClassDescription* current = mValue.GetType();
    // Storing an equal value ends here, with no notification and no mark as modified, unless the
    // global switch asks for callbacks anyway. A new record has no type yet and never matches, and
    // a type without an equals operation always counts as changed.
    if (!PropertySet::GetCallbacksForUnchangedKeySets() && value && type && current == type)
        if (MetaOperationFn equals = type->GetOperation(MetaOperation_Equals)) {
            MetaEqualsData data{false, value};
            equals(mValue.GetData(), type, nullptr, &data);
            if (data.mbResult) return true;
        }

    MetaClassDescription* setType = TypeDescriptionOf<PropertySet>();
    const bool named = owner && owner->IsNamed();
    // Must happen before SetData, which replaces the embedded set that is being released.
    if (named && current == setType) PropertySet::ReleaseEmbeddedSet(static_cast<PropertySet*>(mValue.GetData()));

    if (!mValue.SetData(value, type))
        ConsoleMessage(1, "PropertySet", "Key %s lost its value: the new one could not be made", mKeyName.ToDecimalText());
    // A value kept in a block of its own moved; one of another type lies differently in place.
    if (owner && (current != mValue.GetType() || !mValue.IsStoredInline())) owner->TouchLayout();

    // Looks at the type the value has now, not the requested one, since SetData may have failed.
    if (named && mValue.GetType() == setType)
        PropertySet::RegisterEmbeddedSet(owner->mpHandleObjectInfo, mKeyName, static_cast<PropertySet*>(mValue.GetData()));

    Announce(owner, kinds);
    return true;
}

void PropertySet::KeyInfo::ValueChangedInPlace(PropertySet* owner) { Announce(owner, PropertySet::eKeyValueChanged); }

// Without an owner nobody is told. The first change to a named set pins its record; later changes
// find the flag set and go straight to the notification.
void PropertySet::KeyInfo::Announce(PropertySet* owner, uint32_t kinds) {
    if (!owner) return;
    if (owner->IsNamed() && !owner->mpHandleObjectInfo->HasFlags(HandleObjectInfo::eNonPurgable)) {
        // A changed set must not be dropped by the object cache before it is written.
        owner->mpHandleObjectInfo->SetNonPurgable(true);
        owner->AddFlags(PropertySet::eModifiedSinceWrite);
    }
    owner->NotifyKeyChanged(kinds, owner, this);
}

// Works on this set alone and does not follow the redirect. An existing key comes back without a
// notification; a new one is announced once it is in the map, so listeners can look it up.
PropertySet::KeyInfo* PropertySet::CreateKeyInfo(const Symbol& key) {
    if (KeyInfo* existing = FindKey(key)) return existing;
    KeyInfo* info = AddKeyRecord(key);
    if (info) NotifyKeyChanged(eKeyAdded, this, info);
    return info;
}

// Adds the record without telling anyone; callers announce it. They must also have checked that
// the key is absent, because the result of insert_unique is not looked at.
PropertySet::KeyInfo* PropertySet::AddKeyRecord(const Symbol& key) {
    KeyInfo* info = new KeyInfo(key);
    if (!info) {
        ConsoleMessage(1, "PropertySet", "Out of memory: key %s not created", key.ToDecimalText());
        return nullptr;
    }
    if (HasFlags(eGeneratedSet)) info->mFlags |= eKeyFromGeneratedSet;
    mKeyMap.insert_unique(*info);
    // The bit must be set with every insertion, or FindKey would deny a key that is in the map.
    mKeyBits |= KeyBit(key.GetCRC());
    TouchLayout();
    return info;
}

// Goes straight to the end of the redirect chain, whereas FindOrAddKey stops at the first set that
// has the key. An existing key there has its value replaced by a fresh one of the given type.
bool PropertySet::CreateKey(const Symbol& key, MetaClassDescription* type) {
    PropertySet* set = RedirectTarget();
    KeyInfo* info = set->FindKey(key);
    const bool added = !info;
    if (added) info = set->AddKeyRecord(key);
    if (!info) return false;
    info->StoreValue(set, nullptr, type, added ? eKeyAdded | eKeyValueChanged : eKeyValueChanged);
    return true;
}

// Removes a key of the redirect target only; a key that is merely inherited gives false, and after
// a removal the parents' value shows through again.
bool PropertySet::RemoveKey(const Symbol& key) {
    PropertySet* set = RedirectTarget();
    KeyInfo* info = set->FindKey(key);
    if (!info) return false;

    if (info->GetType() == TypeDescriptionOf<PropertySet>()) {
        PropertySet* embedded = static_cast<PropertySet*>(info->GetValue());
        // Sets that inherit from the embedded set move to the one it inherits from under the same key.
        std::vector<PropertySet*> children;
        // Copied to a list first, because RemoveParent and AddParent below change who is a child
        // of whom.
        for (PropertySet* child : embedded->mChildren)
            if (child->HasFlags(eEmbeddedSet)) children.push_back(child);
        if (!children.empty()) {
            PropertySet* replacement = nullptr;
            if (!embedded->mParentList.empty() && embedded->HasEmbeddedParent()) {
                PropertySet* owner = nullptr;
                for (const Handle<PropertySet>& parent : set->mParentList)
                    if (PropertySet* p = LoadedSet(parent))
                        if ((owner = p->KeyOwner(key, true))) break;
                if (owner)
                    if (KeyInfo* other = owner->FindKey(key))
                        if (other->GetType() == TypeDescriptionOf<PropertySet>()) {
                            PropertySet* candidate = static_cast<PropertySet*>(other->GetValue());
                            // The candidate is taken only if the embedded set really inherits from
                            // it. Say A and its parent C each embed a set under this key, A's
                            // inheriting from C's: a child of A's set then moves to C's set. With
                            // no such candidate the child just loses the parent.
                            if (embedded->HasParent(candidate->GetHandleToSelf(), true)) replacement = candidate;
                        }
            }
            const Handle<PropertySet> embeddedHandle = embedded->GetHandleToSelf();
            const Handle<PropertySet> replacementHandle =
                replacement ? replacement->GetHandleToSelf() : Handle<PropertySet>();
            for (PropertySet* child : children) {
                child->RemoveParent(embeddedHandle, eKeepKeys, false);
                if (replacement) child->AddParent(replacementHandle, false, true, false, false);
            }
        }
        // While the embedded set still exists, since DestroyKey ends it.
        if (set->IsNamed()) ReleaseEmbeddedSet(embedded);
    }

    // Listeners hear of the removal first, so that they can still read the record and its value.
    set->NotifyKeyChanged(eKeyRemoved, set, info);
    set->DestroyKey(info);
    return true;
}

void PropertySet::DestroyKey(KeyInfo* key) {
    mKeyMap.erase(mKeyMap.iterator_to(*key));
    // Bits are dropped only when the map is empty. Several keys may share one, so clearing it for
    // a single key could hide another; a stale bit merely costs a map search.
    if (mKeyMap.empty()) mKeyBits = 0;
    TouchLayout();
    // The record is out of the map by now, so code run by the value's destructor cannot find the
    // key.
    key->mValue.Clear();
    delete key;
}

void PropertySet::DestroyAllKeys() {
    // One record at a time, so that a value's destructor never sees the map half taken apart.
    while (!mKeyMap.empty()) DestroyKey(&*mKeyMap.begin());
}

// Adds to the names already in keys and does not clear them. A name held by several sets of the
// chain appears once.
void PropertySet::GetKeys(Set<Symbol>& keys, bool searchParents) {
    if (searchParents) {
        ChainVisit visit;
        KeysInChains(keys, 0, visit);
    } else
        for (const KeyInfo& key : mKeyMap) keys.insert(key.mKeyName);
}

void PropertySet::KeysInChains(Set<Symbol>& keys, int32_t depth, ChainVisit& visit) {
    if (!visit.Enter(this)) return;
    for (const KeyInfo& key : mKeyMap) keys.insert(key.mKeyName);
    if (mParentList.empty()) return;
    if (depth >= kMaxParentDepth) {
        ReportDepthLimit();
        return;
    }
    for (const Handle<PropertySet>& parent : mParentList)
        if (PropertySet* set = LoadedSet(parent)) set->KeysInChains(keys, depth + 1, visit);
}

// Sums the sizes of the maps, so a key that overrides a parent's counts twice: three own keys and
// two in the parent, one of them shared, give 5, where GetKeys lists 4 names.
int32_t PropertySet::GetNumKeys(bool includeParents) {
    int32_t count = static_cast<int32_t>(mKeyMap.size());
    if (!includeParents) return count;
    Set<Handle<PropertySet>> parents;
    GetParents(parents, true);
    for (const Handle<PropertySet>& parent : parents)
        if (PropertySet* set = LoadedSet(parent)) count += static_cast<int32_t>(set->mKeyMap.size());
    return count;
}

// Gives the redirect target a record of its own for a key it inherits. An own key is returned
// unchanged, and null means that the key was found nowhere or could not be copied or created.
PropertySet::KeyInfo* PropertySet::MakeKeysLocal(const Symbol& key) {
    PropertySet* set = RedirectTarget();
    KeyInfo* inherited = nullptr;
    PropertySet* owner = nullptr;
    set->FindKeyInfo(key, &inherited, &owner, eSearchParents);
    if (!inherited) return nullptr;
    if (owner == set) return inherited;

    MetaClassDescription* setType = TypeDescriptionOf<PropertySet>();
    MetaClassDescription* type = inherited->GetType();
    PropertySet* parentValue = type == setType ? static_cast<PropertySet*>(inherited->GetValue()) : nullptr;
    // The inherited value is copied before the new record can disturb anything.
    PropertyValue copy;
    if (!parentValue && type && !copy.SetData(inherited->GetValue(), type)) return nullptr;

    KeyInfo* local = set->CreateKeyInfo(key);
    if (!local) return nullptr;
    if (!parentValue) {
        // Listeners hear twice: CreateKeyInfo announced the key, and this announces its value.
        local->SetValue(set, copy.GetData(), copy.GetType());
        return local;
    }
    // A local embedded set starts empty and inherits the parent's embedded set.
    local->SetValue(set, nullptr, setType);
    // If the embedded set could not be made, there is nothing to link to the parent's, and the key
    // is returned as it is.
    if (local->GetType() != setType) return local;
    PropertySet* fresh = static_cast<PropertySet*>(local->GetValue());
    fresh->GetHandleToSelf();
    fresh->mPropertyFlags |= parentValue->mPropertyFlags & (eEmbeddedSet | eDispatchAtOnce);
    // The parent's embedded set is inherited rather than copied, so its later changes stay visible
    // except where the local set has keys of its own.
    fresh->AddParent(parentValue->GetHandleToSelf(), false, true, false, false);
    return local;
}

int32_t PropertySet::RemoveKeysMatchingParents() {
    // The names are gathered first, because RemoveKey changes the map that this loop walks.
    std::vector<Symbol> names;
    for (const KeyInfo& key : mKeyMap)
        if (!(key.mFlags & eKeyScriptReference) && key.GetType()) names.push_back(key.mKeyName);

    int32_t removed = 0;
    for (const Symbol& name : names) {
        KeyInfo* own = FindKey(name);
        // Looked up afresh, since a listener told of an earlier removal may have taken this key
        // away.
        if (!own || !own->GetType()) continue;
        for (const Handle<PropertySet>& parent : mParentList) {
            PropertySet* set = LoadedSet(parent);
            if (!set) continue;
            PropertySet* holder = nullptr;
            ChainVisit visit;
            // Keeps a loop of parents from leading back here, where the key would match itself and
            // its only copy would be removed.
            visit.Enter(this);
            KeyInfo* inherited = set->FindInChains(name, &holder, 1, visit);
            if (!inherited || inherited->GetType() != own->GetType()) continue;
            if (!ValuesEqual(own->GetValue(), inherited->GetValue(), own->GetType())) continue;
            RemoveKey(name);
            ++removed;
            // The own record is gone after RemoveKey and must not be compared with further
            // parents.
            break;
        }
    }
    return removed;
}

// Drops callbacks from this set but keys from the end of its redirect chain. No removal is
// announced for the individual keys.
void PropertySet::ClearKeys(bool dropKeyCallbacks) {
    if (dropKeyCallbacks) ClearKeyCallbacks();
    PropertySet* target = RedirectTarget();
    // As when one key goes: the records of a named set's embedded sets must not outlive the sets.
    if (target->IsNamed() && !target->HasFlags(eGeneratedRecord)) target->ReleaseEmbeddedProperties();
    target->DestroyAllKeys();
}

// Leaves the redirect in place, so the keys that go are those of the redirect target.
void PropertySet::Clear() {
    ClearParents();
    DetachChildren();
    if (HasFlags(eHasScriptCallbacks) && sDetachScriptCallbacks) sDetachScriptCallbacks(this);
    ClearKeys(true);
}

// Compares own keys only, with the parents matched by handle and in order: the same parents in
// another order are not equivalent.
bool PropertySet::IsEquivalent(PropertySet& other) {
    if (mParentList.size() != other.mParentList.size()) return false;
    for (auto a = mParentList.begin(), b = other.mParentList.begin(); a != mParentList.end(); ++a, ++b)
        if (!(*a == *b)) return false;
    // With equal counts, finding each of their keys here is enough; no search the other way is
    // made.
    if (mKeyMap.size() != other.mKeyMap.size()) return false;
    if (other.HasFlags(eGeneratedSet)) return true;

    MetaClassDescription* setType = TypeDescriptionOf<PropertySet>();
    for (KeyInfo& theirs : other.mKeyMap) {
        MetaClassDescription* type = theirs.GetType();
        // A key without a type has no value to compare, so it counts towards the size alone.
        if (!type) continue;
        KeyInfo* mine = FindKey(theirs.mKeyName);
        if (!mine || mine->GetType() != type) return false;
        if (type == setType) {
            if (!static_cast<PropertySet*>(mine->GetValue())->IsEquivalent(*static_cast<PropertySet*>(theirs.GetValue())))
                return false;
        } else if (!ValuesEqual(mine->GetValue(), theirs.GetValue(), type)) {
            return false;
        }
    }
    return true;
}

// Compares names, not types or values. This set's parents may supply a key, but keys that the
// other set merely inherits are not asked for.
bool PropertySet::HasAllKeysOf(PropertySet& other) {
    for (const KeyInfo& key : other.mKeyMap)
        if (!ExistKey(key.mKeyName, true)) return false;
    return true;
}

void PropertySet::NotifyKeyValueChanged(const Symbol& key) {
    KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    FindKeyInfo(key, &info, &owner, eSearchParents);
    // For an inherited key the notification starts at the set that holds it, not at this one. A
    // key found nowhere is ignored.
    if (info) owner->NotifyKeyChanged(eKeyValueChanged, owner, info);
}
