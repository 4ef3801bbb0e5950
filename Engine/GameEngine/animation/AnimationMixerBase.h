#pragma once

#include "GameEngine/animation/AnimationMixerValueInfo.h"
#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/MemoryPool.h"

#include <cstddef>
#include <cstdint>

class MemoryPool;

// What every mixer shares: the contributions of several playing values to one target, each with the
// controller that plays it, kept so that the mixing walk (AnimationMixer<T>) reads them in priority order.
//
// The entries that count (value enabled, controller's active contribution at least 1e-5) stand in
// mActiveValues, highest controller priority first, equal priorities in the order the last sort met them;
// the others wait in mPassiveValues. Nothing is sorted eagerly: adding a value, removing an active one and
// every controller change that matters mark the mixer (eValueNeedsSort, on this mixer and every mixer it is
// nested in), and the next evaluation sorts first.
//
// Life of a mixer:
//   made      by operation 7 of the value type (AnimationMixer<T>), from the "AnimationMixerBase" pool;
//   filled    AddValue / RemoveValue by its owner (animation manager, chore agents, skeleton instance);
//   sorted    SortValues, lazily, by ComputeValue and ResolveIfDirty;
//   evaluated AnimationMixer<T>::ComputeValue, once per target and frame;
//   destroyed by its owner through the virtual destructor, which releases every entry.
//
// The mixing walk calls out to the values, and a value may detach entries (its own, the next one) or ask
// for a sort. While a walk runs (Walk), detached entries stay linked, marked and kept whole (their value
// may be the one running), and sorting waits for the walk; the last walk to end frees them.
//
// Main thread only; nothing here takes a lock. Controllers are counted atomically because they are shared.
class AnimationMixerBase : public AnimationValueInterfaceBase {
public:
    using ValueList = LinkedList<AnimationMixerValueInfo, 0>;
    // mMinAdditivePriority when no active entry is additive.
    static constexpr int32_t kNoAdditivePriority = 9999999;

    AnimationMixerBase() = default;
    // A copy holds no entries (they belong to the source) and is nested in no mixer; it keeps the name and
    // the flags and waits for a sort.
    AnimationMixerBase(const AnimationMixerBase& other);
    AnimationMixerBase& operator=(const AnimationMixerBase&) = delete;
    // Releases every entry, the active ones first. Inline: most mixers end empty, and their end is then
    // only the two tests and the return to the pool, which the deleting destructor takes in one piece.
    ~AnimationMixerBase() override {
        if (mActiveValues.GetHead()) ReleaseAll(mActiveValues);
        if (mPassiveValues.GetHead()) ReleaseAll(mPassiveValues);
    }

    // Every mixer comes from the one "AnimationMixerBase" pool: the typed mixers add no data. Null when
    // the pool has none.
    // Inline, with the pool's cached paths taken in whole: owners make and end mixers as values start and
    // stop playing, and each call cost a share.
    [[gnu::flatten]] static void* operator new(std::size_t size) noexcept {
        // The typed mixers add no data, so one element size serves them all; anything larger is refused.
        if (size > sizeof(AnimationMixerBase)) return nullptr;
        return Pool().Alloc(static_cast<uint32_t>(size), "AnimationMixer");
    }
    [[gnu::flatten]] static void operator delete(void* mixer) noexcept {
        if (mixer) Pool().Free(mixer);
    }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
    static MemoryPool& Pool() {
        static MemoryPool& pool = MakePool();
        return pool;
    }

    AnimationMixerBase* AsMixer() override { return this; }
    // Attaches one contribution: the value played by the controller, with an optional transition map and
    // the attachment's weights (null: the unit weights). It waits in mPassiveValues until the next sort.
    // Nothing is attached without a controller or a value, for a value of another value type than the
    // mixer's, for a value that is this mixer or a mixer it is nested in, for a mixer already nested in a
    // mixer (this one included), or when no entry record can be had. The last argument is for typed mixers.
    void AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                  const Handle<TransitionMap>& transitionMap, const float* weights, int32_t extra) override;
    // Detaches every contribution of the controller; true when there was one. Removing only waiting
    // entries does not mark the mixer. During a walk the entries are only marked (mbDetached); the walk's
    // end releases them.
    bool RemoveValue(PlaybackController* controller) override;

    // Rebuilds the two lists and what follows from them (mMinAdditivePriority, eValueAdditive,
    // eValueDisabled); sub-mixers that wait for a sort are sorted on the way. Never drops an entry. During
    // a walk nothing happens: the mixer stays marked for the next evaluation.
    void SortValues();
    // Marks this mixer and every mixer it is nested in as waiting for a sort.
    void MarkNeedsSort();
    // Links an entry into mActiveValues after every entry of equal or higher controller priority.
    void InsertActiveByPriority(AnimationMixerValueInfo* entry);
    // The first entry (active ones first) of the controller whose value's additive flag equals additive;
    // a sub-mixer waiting for a sort is sorted first. Null when there is none.
    AnimationMixerValueInfo* FindValueInfo(PlaybackController* controller, bool additive);

    // Links a transition map to the animation group settings: every entry of the map takes the priority
    // of the group of its name in "anim_group_properties.prop" (0 when the group has none). Nothing
    // changes when the map or the settings cannot be loaded.
    static void ResolveTransitionGroups(const Handle<TransitionMap>& transitionMap);

    // Held by the mixing walk over mActiveValues (walks may nest through the values they evaluate).
    class Walk {
    public:
        explicit Walk(AnimationMixerBase& mixer) : mMixer(mixer) { ++mMixer.mWalks; }
        // Forced inline: every mix ends one, and the call cost more than the test.
        [[gnu::always_inline]] ~Walk() {
            if (--mMixer.mWalks == 0 && mMixer.mbHasDetached) mMixer.FreeDetached();
        }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        AnimationMixerBase& mMixer;
    };
    // The entry, or the first after it, that is not detached; null when there is none. Inline: the walks
    // step through every entry with it.
    static AnimationMixerValueInfo* AttachedFrom(AnimationMixerValueInfo* entry) {
        while (entry && entry->mbDetached) entry = ValueList::Next(entry);
        return entry;
    }

    ValueList mPassiveValues;
    ValueList mActiveValues;
    AnimationMixerBase* mpParentMixer = nullptr; // the mixer this one is a value of; not owned
    int32_t mMinAdditivePriority = kNoAdditivePriority;
    int16_t mWalks = 0;         // mixing walks running over this mixer
    bool mbHasDetached = false; // entries were detached during the walks: the last walk to end frees them

protected:
    // The shared attachment behind AddValue, for typed mixers that override AddValue. Answers the entry,
    // or null when nothing was attached.
    AnimationMixerValueInfo* AddValueInfo(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                          const Handle<TransitionMap>& transitionMap, const float* weights);

private:
    // Builds the pool on first use.
    static MemoryPool& MakePool();
    // Unlinks, releases and frees every entry of the list.
    void ReleaseAll(ValueList& list);
    // Unlinks, releases and frees the entries detached during the walks that just ended.
    void FreeDetached();
    bool IsSelfOrEnclosing(AnimationValueInterfaceBase* value) const;
};
