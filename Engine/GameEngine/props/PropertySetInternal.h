#pragma once

#include "GameEngine/meta/Meta.h"
#include "GameEngine/props/PropertySet.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

class HandleObjectInfo;

// Helpers shared by the property-set sources.
namespace PropertySetInternal {

// The sets a walk up a line of single parents follows in a loop before the general walk (with its record of
// the sets entered) takes over from the start: only a line that leads back into itself is that long.
constexpr int32_t kParentLineLength = 16;

// The description of PropertySet, taken once instead of called for each time.
inline MetaClassDescription* SetTypeDescription() {
    static MetaClassDescription* const setType = TypeDescriptionOf<PropertySet>();
    return setType;
}

// The set of a handle's record (setType: SetTypeDescription()), as PropertySet::LoadedSet answers it.
[[gnu::always_inline]] inline PropertySet* LoadedSetOfRecord(HandleObjectInfo* record, MetaClassDescription* setType) {
    if (!record || record->GetTypeDescription() != setType) return nullptr;
    return static_cast<PropertySet*>(record->GetObjectPointer());
}

} // namespace PropertySetInternal

// The step waits for the set and the parent it noted: the parent the node's handle leads to, as LoadedSet
// answers it, is only compared with that, off the path of dependent loads.
[[gnu::always_inline]] inline PropertySet* PropertySet::LineParent(const Handle<PropertySet>& sole,
                                                                   MetaClassDescription* setType) {
    PropertySet* next = mpLineParent.load(std::memory_order_relaxed);
    PropertySet* object = PropertySetInternal::LoadedSetOfRecord(sole.GetHandleObjectInfo(), setType);
    if (object != next) [[unlikely]]
        next = NoteLineParent(object);
    return next;
}

namespace PropertySetInternal {

// PropertySet::LoadedSet made in line: the parent walks ask it at every step.
[[gnu::always_inline]] inline PropertySet* LoadedSetInline(const HandleBase& handle) {
    return LoadedSetOfRecord(handle.GetHandleObjectInfo(), SetTypeDescription());
}

// The sets (or records) one walk of the parent or child chains has entered. Files may name one another as
// parents, and two paths may lead to one set: each is entered once, so a walk costs at most the sets it can
// reach instead of every path to them.
class ChainVisit {
public:
    ChainVisit() = default;
    ~ChainVisit() {
        if (mpMore) [[unlikely]]
            DeleteMore();
    }
    ChainVisit(const ChainVisit&) = delete;
    ChainVisit& operator=(const ChainVisit&) = delete;

    // False when entered before in this walk (or when there is no memory left to remember it): the walk
    // goes no further there.
    // In line at every step of every walk; the rare overflow set stays out of line.
    [[gnu::always_inline]] bool Enter(const void* item) {
        for (uint32_t i = 0; i < mInlineCount; ++i)
            if (mInline[i] == item) return false;
        if (mInlineCount < kInlineCount) {
            mInline[mInlineCount++] = item;
            return true;
        }
        return EnterMore(item);
    }

private:
    [[gnu::noinline]] bool EnterMore(const void* item) {
        try {
            if (!mpMore) mpMore = new std::unordered_set<const void*>();
            return mpMore->insert(item).second;
        } catch (...) {
            return false;
        }
    }
    [[gnu::noinline]] void DeleteMore() { delete mpMore; }

    static constexpr uint32_t kInlineCount = 16;
    const void* mInline[kInlineCount];
    uint32_t mInlineCount = 0;
    // Made only by a walk of more than kInlineCount sets: most walks never pay for it.
    // Owned; a plain pointer so that the walks' end costs one test in line.
    std::unordered_set<const void*>* mpMore = nullptr;
};

// A set that a running dispatch of callbacks still has to touch. Any callback may destroy a set (its own, a
// sibling child): the destructor marks the set's guards, and the dispatch goes no further with it. The
// callback lists of a set destroyed while one of them is being walked are kept until the last guard of the
// thread ends. Guards live on the stack of the dispatching thread.
class SetGuard {
public:
    SetGuard() = default;
    explicit SetGuard(PropertySet* set) { Watch(set); }
    ~SetGuard();
    SetGuard(const SetGuard&) = delete;
    SetGuard& operator=(const SetGuard&) = delete;

    void Watch(PropertySet* set);
    bool Gone() const { return mbGone; }
    // For walks that check it before every entry.
    const bool* GoneFlag() const { return &mbGone; }

    // The set's destructor: marks every guard of the set.
    static void SetDestroyed(const PropertySet* set);
    // Keeps callback lists of a destroyed set until no guard of this thread is left.
    static void KeepUntilGuardsEnd(PropertySet::KeyCallbacks* first);

private:
    PropertySet* mpSet = nullptr;
    bool mbGone = false;
    bool mbLinked = false;
    SetGuard* mpPrev = nullptr;
    SetGuard* mpNext = nullptr;
};

// Reports, once per run, that a parent walk reached PropertySet::kMaxParentDepth.
void ReportDepthLimit();
// Could a notification from the set do more than mark the set itself modified: does the set or a set below
// it hold key callbacks, or (when runtime sets count) is a set below it a runtime set? A chain of children
// deeper than the parent limit answers yes, so that the notification meets the limit itself. For a key's
// notification the parents of the sets below are taken as it would take them when it asks who owns the key.
bool NotificationReachesOthers(PropertySet* set, bool runtimeSetsCount, bool forKey);
// The type's equality operation, or the default member-wise one.
bool ValuesEqual(const void* a, const void* b, MetaClassDescription* type);
// Takes a set that is being destroyed off the load-batch list.
void RemoveFromLoadBatch(PropertySet* set);

// A set that a reload of its own record replaces (the record is loading and still holds it) does not make
// its children drop it: they keep naming the record and wait for the set the record takes next. Answers
// false, doing nothing, for any other set.
bool ParkChildrenOfReplacedSet(PropertySet* set);
// The set was attached to the record: the children waiting for it register with it.
void AdoptParkedChildren(PropertySet* set, HandleObjectInfo* record);
// The child no longer waits for the record (for any record when null).
void ForgetParkedChild(PropertySet* child, const HandleObjectInfo* record);

} // namespace PropertySetInternal
