#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/props/PropertySetInternal.h"

#include <boost/container/small_vector.hpp>

#include <atomic>
#include <iterator>
#include <memory>
#include <new>

using namespace PropertySetInternal;

namespace {

// Made and freed by the handful whenever a module binds an agent's keys: cached per thread, off the lock.
MemoryPool& EntryPool() {
    static PersistentMemoryPool pool(
        TypePoolSettings("PropertySet::KeyCallbacks", sizeof(PropertySet::KeyCallbacks)), true);
    return pool.Get();
}

// The sets with pending callbacks, in queueing order (linked through the sets themselves).
PropertySet* gPendingFirst = nullptr;
PropertySet* gPendingLast = nullptr;
int32_t gPendingCount = 0;

// Read by loader threads while the main thread may change it.
std::atomic<bool> gCallbacksForUnchangedKeySets{false};

const Symbol kUnchangedKeySetsKey("Enable Callbacks For Unchanged Key Sets");

// The preference's callback: a bool key copies its value into the option.
class UnchangedKeySetsOption : public FunctionBase {
public:
    static constexpr const char* kPoolTag = "FunctionImpl";
    bool Equals(const FunctionBase& other) const override {
        return dynamic_cast<const UnchangedKeySetsOption*>(&other) != nullptr;
    }
    MetaClassDescription* GetArgumentType() const override { return TypeDescriptionOf<bool>(); }
    void Call(const void* value, MetaClassDescription* type) override {
        if (value && type == TypeDescriptionOf<bool>())
            PropertySet::SetCallbacksForUnchangedKeySets(*static_cast<const bool*>(value));
    }
};

using SetList = boost::container::small_vector<PropertySet*, 8>;

thread_local SetGuard* tGuards = nullptr;
thread_local PropertySet::KeyCallbacks* tKeptCallbacks = nullptr;

// Guards for each set of a list, made before any of them is touched. A short list (a set's usual few
// children) keeps its guards on the stack, made only for the sets it has: every key written through a set
// with children comes here.
class SetListGuard {
public:
    explicit SetListGuard(const SetList& sets) {
        if (sets.size() <= kInlineCount) {
            mpGuards = reinterpret_cast<SetGuard*>(mInline);
        } else {
            mpMore.reset(new (std::nothrow) SetGuard[sets.size()]);
            if (!mpMore) return;
            mpGuards = mpMore.get();
            for (size_t i = 0; i < sets.size(); ++i) mpGuards[i].Watch(sets[i]);
            return;
        }
        for (size_t i = 0; i < sets.size(); ++i) new (&mpGuards[i]) SetGuard(sets[i]);
        mInlineUsed = sets.size();
    }
    ~SetListGuard() {
        // Last made, first gone, as an array's elements.
        for (size_t i = mInlineUsed; i > 0; --i) mpGuards[i - 1].~SetGuard();
    }
    SetListGuard(const SetListGuard&) = delete;
    SetListGuard& operator=(const SetListGuard&) = delete;

    // Without memory for the guards nothing can be told: the sets are taken as alive, as before.
    bool Gone(size_t index) const { return mpGuards && mpGuards[index].Gone(); }

private:
    static constexpr size_t kInlineCount = 8;
    alignas(SetGuard) unsigned char mInline[kInlineCount * sizeof(SetGuard)];
    size_t mInlineUsed = 0;
    std::unique_ptr<SetGuard[]> mpMore;
    SetGuard* mpGuards = nullptr;
};

} // namespace

// ---- Guards ---------------------------------------------------------------------------------------------

// Guards live on the stack and unlink themselves in their destructor, which g++ cannot see when it inlines
// this into a constructor.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
void SetGuard::Watch(PropertySet* set) {
    mpSet = set;
    mpNext = tGuards;
    if (tGuards) tGuards->mpPrev = this;
    tGuards = this;
    mbLinked = true;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

SetGuard::~SetGuard() {
    if (!mbLinked) return;
    (mpPrev ? mpPrev->mpNext : tGuards) = mpNext;
    if (mpNext) mpNext->mpPrev = mpPrev;
    if (tGuards) return;
    // No dispatch is running on this thread any more: nothing walks the kept lists.
    while (PropertySet::KeyCallbacks* kept = tKeptCallbacks) {
        tKeptCallbacks = kept->mpNext;
        delete kept;
    }
}

void SetGuard::SetDestroyed(const PropertySet* set) {
    for (SetGuard* g = tGuards; g; g = g->mpNext)
        if (g->mpSet == set) g->mbGone = true;
}

void SetGuard::KeepUntilGuardsEnd(PropertySet::KeyCallbacks* first) {
    while (first) {
        PropertySet::KeyCallbacks* next = first->mpNext;
        first->mpNext = tKeptCallbacks;
        tKeptCallbacks = first;
        first = next;
    }
}

// ---- Entries --------------------------------------------------------------------------------------------

void* PropertySet::KeyCallbacks::operator new(std::size_t size) noexcept {
    return EntryPool().Alloc(uint32_t(size), "KeyCallbacks");
}

void PropertySet::KeyCallbacks::operator delete(void* entry) noexcept {
    if (entry) EntryPool().Free(entry);
}

PropertySet::KeyCallbacks* PropertySet::FindKeyCallbacks(const Symbol& key) const {
    for (KeyCallbacks* e = mpFirstKeyCallbacks; e; e = e->mpNext)
        if (e->mKey == key && !e->mCallbacks.IsEmpty()) return e;
    return nullptr;
}

PropertySet::KeyCallbacks* PropertySet::FindLastKeyCallbacks(const Symbol& key) const {
    for (KeyCallbacks* e = mpLastKeyCallbacks; e; e = e->mpPrev)
        if (e->mKey == key && !e->mCallbacks.IsEmpty()) return e;
    return nullptr;
}

void PropertySet::UnlinkKeyCallbacks(KeyCallbacks* entry) {
    (entry->mpPrev ? entry->mpPrev->mpNext : mpFirstKeyCallbacks) = entry->mpNext;
    (entry->mpNext ? entry->mpNext->mpPrev : mpLastKeyCallbacks) = entry->mpPrev;
    --mKeyCallbackCount;
    delete entry;
}

void PropertySet::PruneKeyCallbacks() {
    // The walk count lies at the set's far end: a set without entries (an own set being cleared) leaves it
    // unread. Entries only become empty by the removals below, which ask for the prune.
    if (!mpFirstKeyCallbacks || !mbPruneWanted || mCallbackWalks > 0) return;
    mbPruneWanted = false;
    for (KeyCallbacks* e = mpFirstKeyCallbacks; e;) {
        KeyCallbacks* next = e->mpNext;
        if (e->mCallbacks.IsEmpty()) UnlinkKeyCallbacks(e);
        e = next;
    }
}

bool PropertySet::AddKeyCallback(const Symbol& key, FunctionBase* callback) {
    if (!callback) return false;
    KeyCallbacks* entry = nullptr;
    for (KeyCallbacks* e = mpFirstKeyCallbacks; e && !entry; e = e->mpNext)
        if (e->mKey == key) entry = e;
    if (!entry) {
        entry = new KeyCallbacks(key);
        if (!entry) {
            ConsoleMessage(1, "PropertySet", "Out of memory: callback of key %s not registered", key.ToDecimalText());
            DeleteCallbackEntry(callback);
            return false;
        }
        entry->mpPrev = mpLastKeyCallbacks;
        (mpLastKeyCallbacks ? mpLastKeyCallbacks->mpNext : mpFirstKeyCallbacks) = entry;
        mpLastKeyCallbacks = entry;
        ++mKeyCallbackCount;
    }
    entry->mCallbacks.Add(callback);
    return true;
}

bool PropertySet::RemoveKeyCallback(const Symbol& key, const FunctionBase& callback) {
    bool removed = false;
    for (KeyCallbacks* e = mpFirstKeyCallbacks; e; e = e->mpNext)
        if (e->mKey == key && e->mCallbacks.Remove(callback)) removed = true;
    mbPruneWanted |= removed;
    PruneKeyCallbacks();
    return removed;
}

bool PropertySet::RemoveKeyCallbackEntry(const Symbol& key, const FunctionBase* callback) {
    bool removed = false;
    for (KeyCallbacks* e = mpFirstKeyCallbacks; e && !removed; e = e->mpNext)
        if (e->mKey == key && e->mCallbacks.RemoveEntry(callback)) removed = true;
    mbPruneWanted |= removed;
    PruneKeyCallbacks();
    return removed;
}

bool PropertySet::RemoveAllKeyCallbacks(const void* target) {
    bool removed = false;
    for (KeyCallbacks* e = mpFirstKeyCallbacks; e; e = e->mpNext)
        if (e->mCallbacks.RemoveByTarget(target) > 0) removed = true;
    mbPruneWanted |= removed;
    PruneKeyCallbacks();
    return removed;
}

bool PropertySet::HasKeyCallback(const Symbol& key, const FunctionBase* callback) {
    for (KeyCallbacks* e = mpFirstKeyCallbacks; e; e = e->mpNext) {
        if (e->mKey != key || e->mCallbacks.IsEmpty()) continue;
        if (!callback || e->mCallbacks.Contains(*callback)) return true;
    }
    return false;
}

void PropertySet::ClearKeyCallbacks() {
    for (KeyCallbacks* e = mpFirstKeyCallbacks; e; e = e->mpNext) e->mCallbacks.Clear();
    mbPruneWanted = true;
    PruneKeyCallbacks();
}

// ---- Notification ---------------------------------------------------------------------------------------

void PropertySet::QueuePending() {
    mNotifyState |= eNotifyQueued;
    mpPendingPrev = gPendingLast;
    mpPendingNext = nullptr;
    (gPendingLast ? gPendingLast->mpPendingNext : gPendingFirst) = this;
    gPendingLast = this;
    ++gPendingCount;
}

void PropertySet::LeavePending() {
    if (!(mNotifyState & eNotifyQueued)) return;
    (mpPendingPrev ? mpPendingPrev->mpPendingNext : gPendingFirst) = mpPendingNext;
    (mpPendingNext ? mpPendingNext->mpPendingPrev : gPendingLast) = mpPendingPrev;
    mpPendingPrev = mpPendingNext = nullptr;
    --gPendingCount;
    mNotifyState &= ~uint32_t(eNotifyQueued);
}

namespace {

// The parents of a set below, taken as a key's walk takes them when it asks who owns the key.
[[gnu::always_inline]] inline void TakeParents(PropertySet* set, bool forKey) {
    if (forKey)
        for (const Handle<PropertySet>& parent : set->GetParentList()) LoadedSetInline(parent);
}

bool ReachesOthers(PropertySet* set, bool runtimeSetsCount, bool forKey, int32_t depth, ChainVisit& visit) {
    // The last child of each set is followed in the loop: a line of single children (an agent's sets below
    // its runtime set) is walked without a call per set.
    for (;;) {
        if (!visit.Enter(set)) return false;
        if (set->mpFirstKeyCallbacks) return true;
        if (runtimeSetsCount && depth > 0 && set->HasFlags(PropertySet::eRuntimeSet)) return true;
        const List<PropertySet*>& children = set->GetChildren();
        if (children.empty()) return false;
        if (depth >= PropertySet::kMaxParentDepth) return true;
        auto it = children.begin();
        for (;;) {
            PropertySet* child = *it;
            TakeParents(child, forKey);
            if (std::next(it) == children.end()) {
                set = child;
                break;
            }
            if (ReachesOthers(child, runtimeSetsCount, forKey, depth + 1, visit)) return true;
            ++it;
        }
        ++depth;
    }
}

} // namespace

bool PropertySetInternal::NotificationReachesOthers(PropertySet* set, bool runtimeSetsCount, bool forKey) {
    ChainVisit visit;
    return ReachesOthers(set, runtimeSetsCount, forKey, 0, visit);
}

void PropertySet::NotifyKeyChanged(uint32_t kind, PropertySet* source, KeyInfo* keyInfo) {
    NotifyChange(kind, source, keyInfo, keyInfo != nullptr);
}

bool PropertySet::NotifyChange(uint32_t kind, PropertySet* source, KeyInfo* keyInfo, bool takeKeyParents) {
    // A set without key callbacks and children (a dialog state written every visit) has nobody to tell: only
    // the modified mark of a runtime set changes, as the walk below would leave it.
    if (!mpFirstKeyCallbacks && mChildren.empty() && !(keyInfo && source && source != this)) {
        if (HasFlags(eRuntimeSet)) mNotifyState |= eNotifyModified;
        return false;
    }
    // A change of the set's own (an agent's runtime set, whose children are its agent's other sets) that no
    // set below listens to or keeps a modified mark for: the walk below would only mark this set.
    if ((!keyInfo || !source || source == this) && !NotificationReachesOthers(this, true, takeKeyParents)) {
        if (HasFlags(eRuntimeSet)) mNotifyState |= eNotifyModified;
        return false;
    }
    ChainVisit visit;
    NotifyInChains(kind, source, keyInfo, 0, visit);
    return true;
}

void PropertySet::NotifyInChains(uint32_t kind, PropertySet* source, KeyInfo* keyInfo, int32_t depth,
                                 ChainVisit& visit) {
    if (!visit.Enter(this)) return;
    bool marked = false;
    if (keyInfo) {
        // A child that defines the key itself, or inherits it from elsewhere first, does not see the change.
        if (source && source != this && KeyOwner(keyInfo->mKeyName, true) != source) return;
        if (KeyCallbacks* entry = FindKeyCallbacks(keyInfo->mKeyName)) {
            mNotifyState |= eNotifyCallbacksPending;
            entry->mbPending = true;
            marked = true;
        }
    }
    if (marked && !(mNotifyState & eNotifyQueued)) {
        // A walk carrying several kinds (a key added with its value) keeps the first, as separate walks
        // one after the other would.
        mNotifyState |= kind & (~kind + 1);
        QueuePending();
    }
    if (HasFlags(eRuntimeSet)) mNotifyState |= eNotifyModified;

    if (!mChildren.empty()) {
        if (depth >= kMaxParentDepth) {
            ReportDepthLimit();
        } else {
            const SetList children(mChildren.begin(), mChildren.end());
            const SetListGuard guards(children);
            SetGuard self(this);
            for (size_t i = 0; i < children.size(); ++i)
                if (!guards.Gone(i)) children[i]->NotifyInChains(kind, source, keyInfo, depth + 1, visit);
            if (self.Gone()) return;
        }
    }

    if (marked && (kind & eKeyValueChanged) && HasFlags(eDispatchAtOnce)) DispatchPendingCallbacks(true);
}

// ---- Dispatch -------------------------------------------------------------------------------------------

int32_t PropertySet::DispatchPendingCallbacks(bool propagate) { return DispatchFrom(propagate, 0); }

int32_t PropertySet::DispatchFrom(bool propagate, uint32_t extraState) {
    ChainVisit visit;
    return Dispatch(propagate, extraState, 0, visit);
}

// A child reached a second time in one propagation (two parents of it were dispatched) is not dispatched
// again.
int32_t PropertySet::Dispatch(bool propagate, uint32_t extraState, int32_t depth, ChainVisit& visit) {
    if (!visit.Enter(this)) return 0;
    mNotifyState |= extraState & ~uint32_t(eNotifyQueued | eNotifyCallbacksPending);
    // A callback that changes a watched key of a set being dispatched leaves it marked: the running
    // dispatch takes it in its next pass.
    if (mbDispatching) return 0;
    mbDispatching = true;
    SetGuard self(this);

    int32_t called = 0;
    if (mNotifyState & eNotifyCallbacksPending) {
        for (int32_t pass = 0; pass < kMaxDispatchPasses && (mNotifyState & eNotifyCallbacksPending); ++pass) {
            mNotifyState &= ~uint32_t(eNotifyCallbacksPending);
            ++mCallbackWalks;
            for (KeyCallbacks* e = mpFirstKeyCallbacks; e; e = e->mpNext) {
                if (!e->mbPending) continue;
                e->mbPending = false;
                called += CallCallbacksOfKey(e->mKey, e);
                if (self.Gone()) return called; // a callback destroyed the set
            }
            --mCallbackWalks;
        }
        // Changes still pending after the last pass are dropped.
        if (mNotifyState & eNotifyCallbacksPending) {
            for (KeyCallbacks* e = mpFirstKeyCallbacks; e; e = e->mpNext) e->mbPending = false;
            mNotifyState &= ~uint32_t(eNotifyCallbacksPending);
        }
        PruneKeyCallbacks();
    }

    LeavePending();
    const uint32_t before = mNotifyState;
    mNotifyState = (HasFlags(eRuntimeSet) && (before & eNotifyModified)) ? uint32_t(eNotifyModified) : 0u;
    mbDispatching = false;

    if (propagate && !mChildren.empty()) {
        if (depth >= kMaxParentDepth) {
            ReportDepthLimit();
        } else {
            const SetList children(mChildren.begin(), mChildren.end());
            const SetListGuard guards(children);
            for (size_t i = 0; i < children.size(); ++i)
                if (!guards.Gone(i)) called += children[i]->Dispatch(true, before, depth + 1, visit);
        }
    }
    return called;
}

void PropertySet::FlushPendingCallbacks() {
    const int64_t limit = int64_t(gPendingCount) * kFlushDispatchesPerQueuedSet;
    for (int64_t i = 0; i < limit && gPendingFirst; ++i) {
        PropertySet* set = gPendingFirst;
        // A flush from inside a callback of the first set leaves the list to the running dispatch.
        if (set->mbDispatching) break;
        set->DispatchFrom(false, 0);
    }
}

int32_t PropertySet::CallCallbacksOfKey(const Symbol& key, KeyCallbacks* entry) {
    if (!entry) entry = FindLastKeyCallbacks(key);
    if (!entry || entry->mCallbacks.IsEmpty()) return 0;
    KeyInfo* info = FindKeyInfo(key, eSearchParents);
    if (!info) return 0;

    // The callbacks get a copy: one of them may replace or remove the value while the others wait.
    // Embedded sets are not copied (a copy would join their parents): each callback is handed the set the
    // key holds when it is called.
    MetaClassDescription* type = info->GetType();
    const void* value = info->GetValue();
    PropertyValue copy;
    if (type && type != TypeDescriptionOf<PropertySet>()) {
        if (!copy.SetData(value, type)) return 0;
        value = copy.GetData();
    }
    SetGuard self(this);
    ++mCallbackWalks;
    const int32_t called = type == TypeDescriptionOf<PropertySet>()
                               ? entry->mCallbacks.CallWithKeyValue(this, key, self.GoneFlag())
                               : entry->mCallbacks.Call(value, type, self.GoneFlag());
    if (self.Gone()) return called;
    --mCallbackWalks;
    PruneKeyCallbacks();
    return called;
}

// ---- Call all -------------------------------------------------------------------------------------------

template <class CallEntry>
void PropertySet::CallAllEntries(CallEntry&& callEntry) {
    bool anySkipped = false;
    bool anySaved = false;
    SetGuard self(this);
    ++mCallbackWalks;
    // The callbacks of other objects were made long before and are read only for their targets: their loads
    // start together instead of one after each call.
    for (KeyCallbacks* e = mpFirstKeyCallbacks; e; e = e->mpNext) e->mCallbacks.PrefetchFirst();
    // Every change a callback makes to a watched key sets the pending bit: when it was clear before the first
    // pass and still is after it, and that pass left no entry pending, another pass would find nothing to call.
    const bool markedBefore = (mNotifyState & eNotifyCallbacksPending) != 0;
    for (int32_t pass = 0; pass < kMaxDispatchPasses; ++pass) {
        bool calledInPass = false;
        bool leftPending = false;
        for (KeyCallbacks* e = mpFirstKeyCallbacks; e; e = e->mpNext) {
            if (pass == 0) {
                e->mbSaved = e->mbPending;
                anySaved |= e->mbPending;
            } else if (!e->mbPending) {
                continue;
            }
            if (e->mCallbacks.IsEmpty()) {
                leftPending |= e->mbPending;
                continue;
            }
            bool skipped = false;
            const int32_t called = callEntry(e, skipped, self.GoneFlag());
            if (self.Gone()) return; // a callback destroyed the set
            anySkipped |= skipped;
            if (called > 0) {
                calledInPass = true;
                e->mbPending = false;
                if (!skipped) e->mbSaved = false;
            } else {
                leftPending |= e->mbPending;
            }
        }
        if (!calledInPass) break;
        if (pass == 0 && !markedBefore && !leftPending && !(mNotifyState & eNotifyCallbacksPending)) break;
    }
    // The callbacks left out still see the changes at the next dispatch.
    if (anySkipped && anySaved)
        for (KeyCallbacks* e = mpFirstKeyCallbacks; e; e = e->mpNext) e->mbPending |= e->mbSaved;
    --mCallbackWalks;
    PruneKeyCallbacks();
}

void PropertySet::CallAllKeyCallbacks() {
    CallAllEntries([this](KeyCallbacks* e, bool&, const bool* stop) -> int32_t {
        KeyInfo* info = nullptr;
        PropertySet* owner = nullptr;
        FindKeyInfo(e->mKey, &info, &owner, eSearchParents);
        if (!info || owner->HasFlags(eGeneratedSet)) return 0;
        MetaClassDescription* type = info->GetType();
        if (type == TypeDescriptionOf<PropertySet>()) return e->mCallbacks.CallWithKeyValue(this, e->mKey, stop);
        const void* value = info->GetValue();
        PropertyValue copy;
        if (type) {
            if (!copy.SetData(value, type)) return 0;
            value = copy.GetData();
        }
        return e->mCallbacks.Call(value, type, stop);
    });
}

// A module binding its keys calls them all at once for itself: the walk of each key's list and the look-up of
// its value are made in line here.
[[gnu::always_inline]] inline bool PropertySet::KeyValueForCallbacks(const Symbol& key, const void** value,
                                                                     MetaClassDescription** type) {
    const uint64_t crc = key.GetCRC();
    FoundKey found{nullptr, nullptr};
    if (mKeyBits & KeyBit(crc))
        if (KeyInfo* own = FindKey(key)) found = {own, this};
    if (!found.mpKey) found = FindInParents(key);
    if (!found.mpKey || found.mpOwner->HasFlags(eGeneratedSet)) return false;
    *value = found.mpKey->GetValue();
    *type = found.mpKey->GetType();
    return true;
}

void PropertySet::CallAllKeyCallbacks(const void* target) {
    CallAllEntries([this, target](KeyCallbacks* e, bool& skipped, const bool* stop) -> int32_t {
        return e->mCallbacks.CallMatchingWith(
            [target](const void* t) { return t == target; },
            [this, e](const void** value, MetaClassDescription** type) {
                return KeyValueForCallbacks(e->mKey, value, type);
            },
            &skipped, stop);
    });
}

void PropertySet::CallAllKeyCallbacks(const Set<void*>& targets) {
    CallAllEntries([this, &targets](KeyCallbacks* e, bool& skipped, const bool* stop) -> int32_t {
        return e->mCallbacks.CallForTargets(targets, this, e->mKey, &skipped, stop);
    });
}

namespace {

bool KeyValueForCallbacks(PropertySet* set, const Symbol& key, const void** value, MetaClassDescription** type) {
    return set->KeyValueForCallbacks(key, value, type);
}

} // namespace

void InstallPropertySetKeyValue() {
    static const bool sInstalled = (InstallCallbackKeyValue(&KeyValueForCallbacks), true);
    (void)sInstalled;
}

// ---- Callback objects and options -----------------------------------------------------------------------

bool PropertyKeyFunction::Equals(const FunctionBase& other) const {
    const PropertyKeyFunction* o = dynamic_cast<const PropertyKeyFunction*>(&other);
    return o && o->mpDestination == mpDestination && o->mKey == mKey;
}

void PropertyKeyFunction::Call(const void* value, MetaClassDescription* type) {
    if (!mpDestination) return;
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    mpDestination->FindKeyInfo(mKey, &info, &owner, PropertySet::eSearchCreate);
    if (info) info->SetValue(owner, value, type);
}

FunctionBase* PropertySet::CreateKeyFunction(PropertySet* destination, const Symbol& key) {
    return NewCallbackEntry<PropertyKeyFunction>(destination, key);
}

bool PropertySet::GetCallbacksForUnchangedKeySets() {
    return gCallbacksForUnchangedKeySets.load(std::memory_order_relaxed);
}

void PropertySet::SetCallbacksForUnchangedKeySets(bool enabled) {
    gCallbacksForUnchangedKeySets.store(enabled, std::memory_order_relaxed);
}

void PropertySet::BindUnchangedKeySetsPreference(PropertySet& preferences) {
    UnchangedKeySetsOption probe;
    if (preferences.HasKeyCallback(kUnchangedKeySetsKey, &probe)) return;
    preferences.AddKeyCallback(kUnchangedKeySetsKey, NewCallbackEntry<UnchangedKeySetsOption>());
    bool enabled = false;
    if (preferences.GetKeyValue(kUnchangedKeySetsKey, enabled, eWithParents)) SetCallbacksForUnchangedKeySets(enabled);
}

void PropertySet::UnbindUnchangedKeySetsPreference(PropertySet& preferences) {
    UnchangedKeySetsOption probe;
    preferences.RemoveKeyCallback(kUnchangedKeySetsKey, probe);
}
