#pragma once

#include "GameEngine/core/Symbol.h"

#include <atomic>
#include <cstdint>

// The clock of one playing animation, chore, sound or line, as far as animated values read it: the time
// at which values are evaluated and the contribution they are weighted by. The controller tree, fades,
// callbacks, the global list and the per-frame update come with the playback code; until then the list is
// always empty, so every pass over it does nothing.
//
// Counted pointers (Ptr<PlaybackController>) hold it: taking and dropping a reference only moves the count;
// controllers are deleted by the per-frame update once the count is 0, never by a pointer.
class PlaybackController {
public:
    PlaybackController() = default;
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;
    virtual ~PlaybackController() = default;

    float GetCurrentTime() const { return mCurrentTime; }
    // The effective contribution while the controller is active, 0 while it is not.
    float GetActiveContribution() const { return mActiveContribution; }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    static void RefCountHook(PlaybackController* controller, int delta) {
        controller->mRefCount.fetch_add(delta, std::memory_order_acq_rel);
    }

    // The passes of the engine frame over every controller.
    static void UpdateAll(float, float) {}
    static void UpdateAllNoTime() {}
    static void EndAll() {}
    // Marks the root of every controller as resumed (after the game was suspended).
    static void MarkRootsResumed() {}

    float mCurrentTime = 0.0f;
    float mEffectiveContribution = 1.0f;
    float mActiveContribution = 0.0f;
    int32_t mPriority = 0;
    uint32_t mFlags = 0;
    Symbol mName;
    std::atomic<int32_t> mRefCount{0};
    float mLength = 0.0f;
    float mTime = 0.0f;
    float mContribution = 1.0f;
    float mAdditiveMix = 1.0f;
};
