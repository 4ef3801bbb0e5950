#pragma once

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/sound/SoundMessages.h"

#include <functional>
#include <optional>

namespace SoundSystemInternal::MainThread {

// The listener the main thread sends: where the scene's listener agent and player origin stand. A jump beyond
// the listener's max move distance is not heard as a jump: it blends over a quarter second.
class ListenerBlend {
public:
    struct Placement {
        Vector3 mPosition;
        Quaternion mOrientation;
    };
    using Post = std::function<void(const SoundPayload::UpdateListener&)>;
    static constexpr float kBlendSeconds = 0.25f;
    static constexpr float kMaxStep = 0.05f;

    explicit ListenerBlend(double now) : mLastStep(now) {}

    // One frame. maxMove: the listener's max move distance (0 snaps); the agents' placements when they exist
    // (the player origin needs only its position); now: seconds on the listener's clock. hasScene false leaves
    // the targets alone, but a running blend goes on.
    void Update(bool hasScene, float maxMove, const std::optional<Placement>& listener,
                const std::optional<Vector3>& playerOrigin, double now, const Post& post);

    const SoundPayload::UpdateListener& GetCurrent() const { return mCurrent; }
    bool IsBlending() const { return mTimeLeft > 0.0f; }

private:
    SoundPayload::UpdateListener mCurrent;
    SoundPayload::UpdateListener mTarget;
    SoundPayload::UpdateListener mStart;
    float mTimeLeft = 0.0f;
    double mLastStep;
};

} // namespace SoundSystemInternal::MainThread
