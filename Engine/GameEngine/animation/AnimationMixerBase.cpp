#include "GameEngine/animation/AnimationMixerBase.h"

#include "GameEngine/animation/AnimationDefaultWeights.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/core/TempBuffer.h"
#include "GameEngine/props/PropertySet.h"

#include <algorithm>
#include <utility>

namespace {

constexpr float kCountingContribution = 1e-5f;

// ---- Entries ----------------------------------------------------------------------------------------------

bool Counts(float activeContribution) { return activeContribution >= kCountingContribution; }

// ---- Sorting ----------------------------------------------------------------------------------------------

// An active entry with its controller's priority, read once per sort.
struct SortSlot {
    int32_t mPriority;
    AnimationMixerValueInfo* mpEntry;
};

// Stable, highest priority first: an entry moves only past entries of strictly lower priority.
void InsertionSort(SortSlot* slots, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        const SortSlot slot = slots[i];
        int32_t j = i;
        for (; j > 0 && slots[j - 1].mPriority < slot.mPriority; --j) slots[j] = slots[j - 1];
        slots[j] = slot;
    }
}

// Sorts short runs in place, then merges them pairwise between the two arrays; answers the array that
// holds the result. Stable, like a run of InsertActiveByPriority over the same sequence.
SortSlot* StableSortByPriority(SortSlot* slots, SortSlot* spare, int32_t count) {
    constexpr int32_t kRun = 8;
    for (int32_t low = 0; low < count; low += kRun) InsertionSort(slots + low, std::min(kRun, count - low));
    SortSlot* from = slots;
    SortSlot* to = spare;
    for (int32_t width = kRun; width < count; width *= 2) {
        for (int32_t low = 0; low < count; low += 2 * width) {
            const int32_t middle = std::min(low + width, count);
            const int32_t high = std::min(low + 2 * width, count);
            int32_t left = low, right = middle, out = low;
            while (left < middle && right < high)
                to[out++] = from[left].mPriority >= from[right].mPriority ? from[left++] : from[right++];
            while (left < middle) to[out++] = from[left++];
            while (right < high) to[out++] = from[right++];
        }
        std::swap(from, to);
    }
    return from;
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

AnimationMixerBase::~AnimationMixerBase() {
    // Most mixers end empty: their lists are not walked.
    if (mActiveValues.GetHead()) ReleaseAll(mActiveValues);
    if (mPassiveValues.GetHead()) ReleaseAll(mPassiveValues);
    mpParentMixer = nullptr;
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

    // Active entries are gathered with their priorities and sorted stably at the end; without scratch
    // memory each goes to its place at once (the same order, one walk per entry).
    TempBuffer scratch;
    SortSlot* slots = total > 0 ? static_cast<SortSlot*>(scratch.Allocate(uint32_t(total) * 2u * sizeof(SortSlot),
                                                                          alignof(SortSlot)))
                                : nullptr;
    int32_t gathered = 0;
    int32_t lowestAdditive = kNoAdditivePriority;
    bool additiveSeen = false;
    while (entry) {
        AnimationMixerValueInfo* next = ValueList::Next(entry);
        ValueList::Links(entry)->mpPrev = ValueList::Links(entry)->mpNext = nullptr;
        AnimationValueInterfaceBase* value = entry->mpValue;
        PlaybackController* controller = entry->mpController.Get();
        if (value->mFlags & eValueNeedsSort) ResolveIfDirty(value);
        if ((value->mFlags & eValueDisabled) || !Counts(controller->mActiveContribution)) {
            mPassiveValues.PushFront(entry);
        } else {
            if (slots)
                slots[gathered++] = SortSlot{controller->mPriority, entry};
            else
                InsertActiveByPriority(entry);
            if ((value->mFlags & eValueAdditive) || controller->mAdditiveMix < 1.0f) {
                lowestAdditive = std::min(lowestAdditive, controller->mPriority);
                additiveSeen = true;
            }
        }
        entry = next;
    }
    if (gathered > 0) {
        const SortSlot* sorted = StableSortByPriority(slots, slots + total, gathered);
        for (int32_t i = 0; i < gathered; ++i) mActiveValues.PushBack(sorted[i].mpEntry);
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

