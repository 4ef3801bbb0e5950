#pragma once

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/scene/Agent.h"

// The agent module that plays an agent's idle, talk and walk animations as it moves. Attached to the
// agent's node under the empty name by the walk-animator module set; copies take their own counts.
//
// Not built yet: the animation side (controllers are never made, nothing is updated), so an attached walk
// animator only keeps its agent and its last place.
class WalkAnimator {
public:
    static void UpdateAll(float) {}

    // The agent's hidden state changed; the shadow agent and the controllers will follow it.
    void SetHidden(bool hidden) { mbHidden = hidden; }

    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpIdleController;
    Ptr<PlaybackController> mpFaceIdleController;
    Ptr<PlaybackController> mpEyeController;
    Ptr<PlaybackController> mpTalkController;
    Ptr<PlaybackController> mpForwardController;
    Vector3 mPrevPos;
    Quaternion mPrevQuat;
    TRange<float> mIdleScaleRange;
    float mIdleForceStart = 0.0f;
    bool mbHidden = false;
};

template <>
struct MetaTypeName<WalkAnimator> {
    static constexpr auto kName = MetaName("WalkAnimator");
};
template <>
struct MetaTypeSetUp<WalkAnimator> {
    static void Describe(MetaTypeBuilder<WalkAnimator>& b);
};
