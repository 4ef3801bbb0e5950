#pragma once

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/resource/Handle.h"

#include <cstddef>
#include <cstdint>

class AnimationMixerBase;
class AnimationValueInterfaceBase;
class MemoryPool;
class TransitionMap;

// One contribution to a mixer: an animated value played by a controller. The entry stands on two lists at
// once: one of its mixer's lists (links 0) and its controller's listeners (links 1), so the controller can
// tell the mixer when a change makes its order stale.
//
// Entries come from the "AnimationMixerValueInfo" pool; `new` answers null when the pool has none.
class AnimationMixerValueInfo : public ListNode<AnimationMixerValueInfo, 0>,
                                public ListNode<AnimationMixerValueInfo, 1> {
public:
    AnimationMixerValueInfo() = default;
    AnimationMixerValueInfo(const AnimationMixerValueInfo&) = delete;
    AnimationMixerValueInfo& operator=(const AnimationMixerValueInfo&) = delete;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* entry) noexcept;
    static MemoryPool& Pool();

    // The controller's notifications, with the old and the new value. Only a change that can move the
    // entry between the mixer's lists, or within the active one, marks the mixer for a re-sort: the active
    // contribution crossing 1e-5, any priority change, the additive mix crossing 1.
    void OnContributionChanged(float old, float now);
    void OnPriorityChanged(int32_t old, int32_t now);
    void OnAdditiveMixChanged(float old, float now);

    // Lets go of everything the entry holds: the sub-mixer's parent link, a value made for the entry
    // (eValueRuntimeCreated), the transition map's lock and reference, the controller's count. The entry
    // must already be off both lists.
    void Release();

    AnimationMixerBase* mpMixer = nullptr;
    Ptr<PlaybackController> mpController;  // one count while the entry lives
    AnimationValueInterfaceBase* mpValue = nullptr;
    Handle<TransitionMap> mhTransitionMap; // one reference and one lock while the entry lives; usually empty
    const float* mpWeights = nullptr;      // per-element weights of this attachment; not owned
    // Detached while a mixing walk ran: off its controller's listeners, skipped by everyone, released and
    // freed when the last walk of its mixer ends.
    bool mbDetached = false;
    // The value is exactly a constant of the mixer's value type (SingleValue<T>): the mixing walk writes
    // its result in place of the call. Set by the typed mixer as it attaches the value.
    bool mbConstantValue = false;
};
