#include "GameEngine/animation/AnimationMixerBase.h"

#include "GameEngine/animation/AnimationDefaultWeights.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/core/TempBuffer.h"
#include "GameEngine/props/PropertySet.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

constexpr float kCountingContribution = 1e-5f;

// ---- Entries ----------------------------------------------------------------------------------------------

bool Counts(float activeContribution) { return activeContribution >= kCountingContribution; }

// ---- Sorting ----------------------------------------------------------------------------------------------

// An active entry's sort key: its controller's priority, read once per sort and mapped so that higher
// priorities give lower keys, above its place in the gathered sequence. Keys are unique, so sorting them
// ascending keeps entries of equal priority in their old order, like a run of InsertActiveByPriority.
uint64_t SortKey(int32_t priority, uint32_t index) {
    return uint64_t(uint32_t(priority) ^ 0x7fffffffu) << 32 | index;
}

// Fills the keys up to a sortable count; it sorts after every real key.
constexpr uint64_t kPaddingKey = ~uint64_t(0);
constexpr int32_t kRun = 8;
// Larger mixers place their entries one by one.
constexpr int32_t kMostSortedEntries = 1 << 24;

// Puts two keys in order without a branch (the order of random priorities cannot be predicted).
inline void Order(uint64_t& low, uint64_t& high) {
    const uint64_t a = low, b = high;
    low = a < b ? a : b;
    high = a < b ? b : a;
}

// A fixed network of 19 exchanges sorts any eight keys.
void SortRun(uint64_t* keys) {
    uint64_t k0 = keys[0], k1 = keys[1], k2 = keys[2], k3 = keys[3];
    uint64_t k4 = keys[4], k5 = keys[5], k6 = keys[6], k7 = keys[7];
    Order(k0, k2), Order(k1, k3), Order(k4, k6), Order(k5, k7);
    Order(k0, k4), Order(k1, k5), Order(k2, k6), Order(k3, k7);
    Order(k0, k1), Order(k2, k3), Order(k4, k5), Order(k6, k7);
    Order(k2, k4), Order(k3, k5);
    Order(k1, k4), Order(k3, k6);
    Order(k1, k2), Order(k3, k4), Order(k5, k6);
    keys[0] = k0, keys[1] = k1, keys[2] = k2, keys[3] = k3;
    keys[4] = k4, keys[5] = k5, keys[6] = k6, keys[7] = k7;
}

// Merges two sorted halves of `width` keys into `out`, from both ends at once: the two ends are
// independent, so each step waits on half as many dependent loads. With equal halves neither end runs out
// before the middle is reached, so every load stays inside the halves. Keys are unique: each end writes the
// smaller (the larger) of its two heads. The picks follow the random order of the keys, so nothing here
// branches on them; the heads are read again after each step, which kept the loop small enough to leave
// everything in registers.
[[gnu::noinline]] void MergeHalves(const uint64_t* left, const uint64_t* right, int32_t width, uint64_t* out) {
    const uint64_t* leftBack = right - 1;
    const uint64_t* rightBack = right + width - 1;
    uint64_t* outBack = out + 2 * width - 1;
    // The two ends meet after `width` steps each.
    while (out < outBack) {
        const uint64_t a = *left, b = *right;
        const bool takeRight = b < a;
        *out++ = takeRight ? b : a;
        right += takeRight;
        left += !takeRight;
        const uint64_t c = *leftBack, d = *rightBack;
        const bool takeLeft = d < c;
        *outBack-- = takeLeft ? c : d;
        leftBack -= takeLeft;
        rightBack -= !takeLeft;
    }
}

// Sorts `count` keys (a power of two, at least one run) by runs, then merges runs pairwise between the two
// arrays; answers the array that holds the result.
uint64_t* SortKeys(uint64_t* keys, uint64_t* spare, int32_t count) {
    for (int32_t low = 0; low < count; low += kRun) SortRun(keys + low);
    uint64_t* from = keys;
    uint64_t* to = spare;
    for (int32_t width = kRun; width < count; width *= 2) {
        for (int32_t low = 0; low < count; low += 2 * width)
            MergeHalves(from + low, from + low + width, width, to + low);
        std::swap(from, to);
    }
    return from;
}

// The number of keys sorted for `count` entries: whole runs merged in equal halves.
int32_t PaddedKeyCount(int32_t count) {
    int32_t padded = kRun;
    while (padded < count) padded *= 2;
    return padded;
}

} // namespace

// ---- AnimationMixerValueInfo ------------------------------------------------------------------------------

MemoryPool& AnimationMixerValueInfo::Pool() {
    static PersistentMemoryPool pool(TypePoolSettings("AnimationMixerValueInfo", sizeof(AnimationMixerValueInfo)));
    return pool.Get();
}

void* AnimationMixerValueInfo::operator new(std::size_t size) noexcept {
    if (size > sizeof(AnimationMixerValueInfo)) return nullptr;
    return Pool().Alloc(static_cast<uint32_t>(size), "AnimationMixerValueInfo");
}

void AnimationMixerValueInfo::operator delete(void* entry) noexcept {
    if (entry) Pool().Free(entry);
}

void AnimationMixerValueInfo::OnContributionChanged(float old, float now) {
    if (Counts(old) != Counts(now) && mpMixer) mpMixer->MarkNeedsSort();
}

void AnimationMixerValueInfo::OnPriorityChanged(int32_t, int32_t) {
    if (mpMixer) mpMixer->MarkNeedsSort();
}

void AnimationMixerValueInfo::OnAdditiveMixChanged(float old, float now) {
    if ((old < 1.0f) != (now < 1.0f) && mpMixer) mpMixer->MarkNeedsSort();
}

void AnimationMixerValueInfo::Release() {
    if (AnimationValueInterfaceBase* value = mpValue) {
        if (AnimationMixerBase* sub = value->AsMixer()) sub->mpParentMixer = nullptr;
        mpValue = nullptr;
        if (value->mFlags & AnimationValueInterfaceBase::eValueRuntimeCreated) delete value;
    }
    if (HandleObjectInfo* record = mhTransitionMap.GetHandleObjectInfo()) record->ModifyLockCount(-1);
    mhTransitionMap.Clear();
    mpController = nullptr;
}

// ---- AnimationMixerBase -----------------------------------------------------------------------------------

MemoryPool& AnimationMixerBase::MakePool() {
    // Owners make and end mixers as values start and stop playing: a per-thread cache keeps those off the
    // pool's lock.
    static PersistentMemoryPool pool(TypePoolSettings("AnimationMixerBase", sizeof(AnimationMixerBase)), true);
    return pool.Get();
}

AnimationMixerBase::AnimationMixerBase(const AnimationMixerBase& other)
    : AnimationValueInterfaceBase(other), mMinAdditivePriority(other.mMinAdditivePriority) {
    mFlags |= eValueNeedsSort;
}

void AnimationMixerBase::ReleaseAll(ValueList& list) {
    while (AnimationMixerValueInfo* entry = list.PopFront()) {
        PlaybackController* controller = entry->mpController.Get();
        if (controller && !entry->mbDetached) controller->RemoveListener(entry);
        entry->Release();
        delete entry;
    }
}

bool AnimationMixerBase::IsSelfOrEnclosing(AnimationValueInterfaceBase* value) const {
    const AnimationMixerBase* sub = value->AsMixer();
    if (!sub) return false;
    for (const AnimationMixerBase* mixer = this; mixer; mixer = mixer->mpParentMixer)
        if (mixer == sub) return true;
    return false;
}

void AnimationMixerBase::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                  const Handle<TransitionMap>& transitionMap, const float* weights, int32_t) {
    AddValueInfo(controller, value, transitionMap, weights);
}

AnimationMixerValueInfo* AnimationMixerBase::AddValueInfo(PlaybackController* controller,
                                                          AnimationValueInterfaceBase* value,
                                                          const Handle<TransitionMap>& transitionMap,
                                                          const float* weights) {
    // A mixer nested in itself would sort and evaluate forever. A sub-mixer has one parent link: a second
    // parent would replace it, hiding a cycle through the first from the check and leaving the first
    // parent unmarked when the sub-mixer changes.
    if (!controller || !value || IsSelfOrEnclosing(value)) return nullptr;
    if (const AnimationMixerBase* sub = value->AsMixer(); sub && sub->mpParentMixer) return nullptr;
    // A value of another type would write a result record of another size into the mixing walk's records.
    if (value->GetValueType() != GetValueType()) return nullptr;
    AnimationMixerValueInfo* entry = new AnimationMixerValueInfo;
    if (!entry) return nullptr;
    entry->mpMixer = this;
    entry->mpController = controller;
    entry->mpValue = value;
    entry->mpWeights = weights ? weights : AnimationDefaultWeights();
    entry->mhTransitionMap = transitionMap;
    if (HandleObjectInfo* record = entry->mhTransitionMap.GetHandleObjectInfo()) record->ModifyLockCount(+1);
    if (!entry->mhTransitionMap.IsEmpty()) ResolveTransitionGroups(entry->mhTransitionMap);
    // A new entry waits until the next sort.
    mPassiveValues.PushFront(entry);
    MarkNeedsSort();
    controller->AddListener(entry);
    if (AnimationMixerBase* sub = value->AsMixer()) sub->mpParentMixer = this;
    return entry;
}

bool AnimationMixerBase::RemoveValue(PlaybackController* controller) {
    if (!controller) return false;
    bool removed = false;
    bool removedActive = false;
    for (ValueList* list : {&mActiveValues, &mPassiveValues}) {
        for (AnimationMixerValueInfo* entry = list->GetHead(); entry;) {
            AnimationMixerValueInfo* next = ValueList::Next(entry);
            if (entry->mpController.Get() == controller && !entry->mbDetached) {
                controller->RemoveListener(entry);
                if (mWalks > 0) {
                    // The walk may stand on this entry or be about to step onto it.
                    entry->mbDetached = true;
                    mbHasDetached = true;
                } else {
                    list->Remove(entry);
                    entry->Release();
                    delete entry;
                }
                removed = true;
                if (list == &mActiveValues) removedActive = true;
            }
            entry = next;
        }
    }
    if (removedActive) MarkNeedsSort();
    return removed;
}

void AnimationMixerBase::FreeDetached() {
    mbHasDetached = false;
    for (ValueList* list : {&mActiveValues, &mPassiveValues}) {
        for (AnimationMixerValueInfo* entry = list->GetHead(); entry;) {
            AnimationMixerValueInfo* next = ValueList::Next(entry);
            if (entry->mbDetached) {
                list->Remove(entry);
                entry->Release();
                delete entry;
            }
            entry = next;
        }
    }
}

void AnimationMixerBase::MarkNeedsSort() {
    for (AnimationMixerBase* mixer = this; mixer; mixer = mixer->mpParentMixer) mixer->mFlags |= eValueNeedsSort;
}

void AnimationMixerBase::InsertActiveByPriority(AnimationMixerValueInfo* entry) {
    const int32_t priority = entry->mpController->mPriority;
    AnimationMixerValueInfo* before = mActiveValues.GetHead();
    while (before && before->mpController->mPriority >= priority) before = ValueList::Next(before);
    mActiveValues.InsertBefore(entry, before);
}

void AnimationMixerBase::SortValues() {
    // Relinking would move entries under a running walk; the mark stays for the next evaluation.
    if (mWalks > 0) return;
    mFlags &= ~eValueNeedsSort;

    // The sequence to classify: the old active entries in their order, then the waiting ones from the front.
    AnimationMixerValueInfo* entry = mActiveValues.mpHead ? mActiveValues.mpHead : mPassiveValues.mpHead;
    if (mActiveValues.mpTail && mPassiveValues.mpHead) {
        ValueList::Links(mActiveValues.mpTail)->mpNext = mPassiveValues.mpHead;
        ValueList::Links(mPassiveValues.mpHead)->mpPrev = mActiveValues.mpTail;
    }
    const int32_t total = mActiveValues.mCount + mPassiveValues.mCount;
    for (ValueList* list : {&mActiveValues, &mPassiveValues}) {
        list->mCount = 0;
        list->mpHead = list->mpTail = nullptr;
    }

    // Active entries are gathered with their sort keys and sorted at the end; without scratch memory each
    // goes to its place at once (the same order, one walk per entry). The scratch holds the keys twice (the
    // merges go back and forth), then the gathered entries; its size stays far inside 32 bits.
    const int32_t padded = total > 0 && total <= kMostSortedEntries ? PaddedKeyCount(total) : 0;
    const uint32_t scratchSize = (uint32_t(padded) * 2u + uint32_t(total)) * uint32_t(sizeof(uint64_t));
    TempBuffer scratch;
    uint64_t* keys = padded > 0 ? static_cast<uint64_t*>(scratch.Allocate(scratchSize, alignof(uint64_t))) : nullptr;
    AnimationMixerValueInfo** gatheredEntries =
        keys ? reinterpret_cast<AnimationMixerValueInfo**>(keys + 2 * padded) : nullptr;
    int32_t gathered = 0;
    int32_t lowestAdditive = kNoAdditivePriority;
    bool additiveSeen = false;
    // Whether an entry counts; an active one also takes part in the lowest additive priority. Every road
    // after it sets both of the entry's links.
    const auto classify = [&](AnimationMixerValueInfo* e) {
        const AnimationValueInterfaceBase* value = e->mpValue;
        const PlaybackController* controller = e->mpController.Get();
        if ((value->mFlags & eValueDisabled) || !Counts(controller->mActiveContribution)) return false;
        if ((value->mFlags & eValueAdditive) || controller->mAdditiveMix < 1.0f) {
            lowestAdditive = std::min(lowestAdditive, controller->mPriority);
            additiveSeen = true;
        }
        return true;
    };
    if (keys) {
        // The chain is walked once, sorting the sub-mixers that wait for it (a sort changes only that mixer's
        // own lists and flags), into the scratch; the entries are classified from there by a loop without a
        // call. With the call in the classifying loop, its count lived on the stack and every entry waited on
        // its reload.
        int32_t walked = 0;
        for (; entry; entry = ValueList::Next(entry)) {
            if (entry->mpValue->mFlags & eValueNeedsSort) ResolveIfDirty(entry->mpValue);
            gatheredEntries[walked++] = entry;
        }
        for (int32_t i = 0; i < walked; ++i) {
            AnimationMixerValueInfo* e = gatheredEntries[i];
            if (classify(e)) {
                keys[gathered] = SortKey(e->mpController->mPriority, uint32_t(gathered));
                gatheredEntries[gathered++] = e; // never past the walk's own place
            } else {
                mPassiveValues.PushFront(e);
            }
        }
    } else {
        while (entry) {
            AnimationMixerValueInfo* next = ValueList::Next(entry);
            if (entry->mpValue->mFlags & eValueNeedsSort) ResolveIfDirty(entry->mpValue);
            if (classify(entry))
                InsertActiveByPriority(entry);
            else
                mPassiveValues.PushFront(entry);
            entry = next;
        }
    }
    if (gathered > 0) {
        const int32_t count = PaddedKeyCount(gathered);
        std::fill(keys + gathered, keys + count, kPaddingKey);
        const uint64_t* sorted = SortKeys(keys, keys + padded, count);
        // Linked in order with the ends in locals: through the list's header, every link waited on the
        // store of the one before.
        AnimationMixerValueInfo* head = gatheredEntries[uint32_t(sorted[0])];
        AnimationMixerValueInfo* tail = head;
        ValueList::Links(head)->mpPrev = nullptr;
        for (int32_t i = 1; i < gathered; ++i) {
            AnimationMixerValueInfo* linked = gatheredEntries[uint32_t(sorted[i])];
            ValueList::Links(tail)->mpNext = linked;
            ValueList::Links(linked)->mpPrev = tail;
            tail = linked;
        }
        ValueList::Links(tail)->mpNext = nullptr;
        mActiveValues.mpHead = head;
        mActiveValues.mpTail = tail;
        mActiveValues.mCount = gathered;
    }

    mMinAdditivePriority = lowestAdditive;
    if (additiveSeen)
        mFlags |= eValueAdditive;
    else
        mFlags &= ~eValueAdditive;
    if (mActiveValues.IsEmpty())
        mFlags |= eValueDisabled;
    else
        mFlags &= ~eValueDisabled;
}

AnimationMixerValueInfo* AnimationMixerBase::FindValueInfo(PlaybackController* controller, bool additive) {
    for (ValueList* list : {&mActiveValues, &mPassiveValues}) {
        for (AnimationMixerValueInfo* entry = list->GetHead(); entry; entry = ValueList::Next(entry)) {
            if (entry->mpController.Get() != controller || entry->mbDetached) continue;
            AnimationValueInterfaceBase* value = entry->mpValue;
            if (value->mFlags & eValueNeedsSort) ResolveIfDirty(value);
            if (((value->mFlags & eValueAdditive) != 0) == additive) return entry;
        }
    }
    return nullptr;
}

