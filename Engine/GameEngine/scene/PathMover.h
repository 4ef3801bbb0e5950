#pragma once

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Periodic.h"

class PathTo;
class WalkAnimator;
class WalkPath;
template <class T>
class SingleValue;

// Walks an agent along a path over the walk boxes. It is an animation of one constant value, "absoluteNode",
// that the agent's mover takes as the agent's place and facing, and a per-frame object that moves that value
// along the path at the speed of the walk cycle's root motion, turning the agent smoothly towards where the
// path goes. The walk animator sees the agent move and drives the cycle.
//
// Hung on the agent's node under the empty name by the path-agent script functions (GetOrCreate). Copies own
// their own path. Main thread only.
class PathMover : public Animation, public Periodic {
public:
    // The turn rate without a walk animator.
    static constexpr float kDefaultTurnDampen = 12.5f;

    PathMover();
    PathMover(const PathMover& other);
    PathMover& operator=(const PathMover&) = delete;
    ~PathMover() override;

    MetaClassDescription* GetMetaClassDescription() const override;

    // The agent's path mover, made and hung on its node when it has none; null without a node.
    static PathMover* GetOrCreate(Agent* agent);

    void SetAgent(Agent* agent);
    // Starts a walk to the target: the controller that plays it (ending when the agent arrives), or null when
    // no path could be made.
    Ptr<PlaybackController> WalkTo(const Vector3& target);
    // Takes the path (from EngineNew, owned from now on); null ends the walk.
    void SetPath(WalkPath* path);
    // The per-frame step, with the engine's frame time.
    void Update() override;
    // The same with a given frame time (the scene's time scale is applied here).
    void Step(float frameTime);
    // Places the value at the current distance, turning by the scaled frame time.
    void Apply(float dt);
    void OnForwardAnimationChanged(Animation* animation);

    WalkPath* GetPath() const { return mpPath; }
    Ptr<PlaybackController> GetController() const { return mpController; }
    bool IsPathing() const;
    const Quaternion& GetFacing() const { return mFacing; }
    // The transform the mover value holds.
    Transform GetPlacement() const;

    Ptr<Agent> mpAgent;
    WalkPath* mpPath = nullptr;
    Ptr<PlaybackController> mpController;
    bool mbRun = false;
    float mScale = 1.0f;
    float mSpeed = 5.0f;
    float mDistanceAlongPath = 0.0f;
    float mMaxDistanceToTravel = 100000.0f;

private:
    void Unbind();
    WalkAnimator* LiveWalkAnimator();
    // Apply with the walk animator already looked up this frame.
    void ApplyWith(float dt, WalkAnimator* walker);
    PathTo* LivePathModule();
    void AddMoverValue();

    WalkAnimator* mpWalkAnimator = nullptr;
    Ptr<Animation> mpForwardAnimation;
    PathTo* mpPathModule = nullptr;
    Quaternion mFacing;
    SingleValue<Transform>* mpMoverValue = nullptr; // owned by the value array
    Ptr<PlaybackController> mpForwardVelocityController;
    AnimationValueInterfaceBase* mpForwardVelocityValue = nullptr; // the cycle's "relativeNode"; not owned
};

template <>
struct MetaTypeName<PathMover> {
    static constexpr auto kName = MetaName("PathMover");
};
template <>
struct MetaTypeSetUp<PathMover> {
    static void Describe(MetaTypeBuilder<PathMover>& b);
};
