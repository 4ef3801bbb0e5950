/*
 * Turns a walk target into a path and carries an agent along it, frame by frame, by rewriting a
 * single transform value that the agent's animation manager plays. WalkTo finds the path, starts
 * the controller that plays that value and hands the path to SetPath, which also ends walks and is
 * the one place that deletes a path in use. Step then advances the distance by the walk cycle's
 * speed and ApplyWith turns that distance into position and facing. SetAgent must bind the mover
 * to an agent with a node before WalkTo can succeed. The walk animator and path module belong to
 * the node, so both are looked up again before use.
 */
#include "GameEngine/scene/PathMover.h"

#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/SingleValue.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/ContainerElementType.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"

#include <cmath>
#include <new>

namespace PathMoverDetail {

constexpr const char* kPathMoverChannel = "PathMover";

// Value kind of the node transforms the mover takes.
constexpr int32_t kMoverKind = AnimationManager::kValueKindMover;

// Without an agent or a scene, time runs unscaled.
float SceneScale(Agent* agent) {
    Scene* scene = agent ? agent->GetScene() : nullptr;
    return scene ? scene->mTimeScale : 1.0f;
}

const Symbol& RelativeNodeName() {
    static const Symbol name("relativeNode");
    return name;
}

// The value evaluated with the controller over a base transform, as a blended node value is.
Transform EvaluateOnBase(AnimationValueInterfaceBase* value, PlaybackController* controller, const Transform& base) {
    // A controller that is not active in the tree contributes nothing, so the base comes back
    // untouched.
    if (!controller || !controller->IsActiveInTree()) return base;
    ComputedValue<Transform> record;
    const float full = 1.0f;
    value->ComputeValue(&record, controller, controller->mCurrentTime, &full);
    // The value's own weight and the controller's weight multiply. With 0.5 each, e1 is 0.25, so a
    // base z of 0 and a value z of 4 blend to 1. Rotation has its own weight, e2.
    const float e1 = record.mContribution * controller->mEffectiveContribution;
    const float e2 = record.mRotationContribution * controller->mEffectiveContribution;
    Transform out;
    out.mTrans = base.mTrans + (record.mValue.mTrans - base.mTrans) * e1;
    Quaternion::SlerpInto(out.mRot, base.mRot, record.mValue.mRot, e2);
    Vector3 added;
    // The additive offset is turned by the rotation just blended, so it must come after the slerp
    // and before the additive rotation is multiplied in.
    Quaternion::RotateVector(added, record.mAdditiveValue.mTrans, out.mRot);
    out.mTrans = out.mTrans + added;
    out.mRot = out.mRot * record.mAdditiveValue.mRot;
    return out;
}

} // namespace PathMoverDetail

using namespace PathMoverDetail;

// The walk animator, path module, facing and forward velocity members are not described here. They
// are found or built again at run time, or carried over by the copy constructor.
void MetaTypeSetUp<PathMover>::Describe(MetaTypeBuilder<PathMover>& b) {
    b.Base<Animation>();
    b.Member("mpAgent", MetaFieldOffset(&PathMover::mpAgent), MetaCountedPtrDescription());
    b.Member("mpPath", &PathMover::mpPath);
    b.Member("mpController", MetaFieldOffset(&PathMover::mpController), MetaCountedPtrDescription());
    b.Member("mbRun", &PathMover::mbRun);
    b.Member("mScale", &PathMover::mScale);
    b.Member("mSpeed", &PathMover::mSpeed);
    b.Member("mDistanceAlongPath", &PathMover::mDistanceAlongPath);
    b.Member("mMaxDistanceToTravel", &PathMover::mMaxDistanceToTravel);
}

MetaClassDescription* PathMover::GetMetaClassDescription() const { return TypeDescriptionOf<PathMover>(); }

PathMover::PathMover() { AddMoverValue(); }

// AddValue decides who owns the value: on success the animation's value array has it, on refusal
// it is deleted here and mpMoverValue stays null. ApplyWith and GetPlacement therefore check for
// null.
void PathMover::AddMoverValue() {
    auto* value = new SingleValue<Transform>(Transform());
    if (!value) return;
    value->mName = Symbol("absoluteNode");
    value->mFlags |= AnimationValueInterfaceBase::eValueBehaviour1;
    value->SetValueKind(kMoverKind);
    if (AddValue(value))
        mpMoverValue = value;
    else
        delete value;
}

// mpPath is left out of the initialisers and so starts null until the body clones the source's
// path. The Periodic base is built afresh rather than copied.
PathMover::PathMover(const PathMover& other)
    : Animation(other), Periodic(), mpAgent(other.mpAgent), mpController(other.mpController), mbRun(other.mbRun),
      mScale(other.mScale), mSpeed(other.mSpeed), mDistanceAlongPath(other.mDistanceAlongPath),
      mMaxDistanceToTravel(other.mMaxDistanceToTravel), mpWalkAnimator(other.mpWalkAnimator),
      mpForwardAnimation(other.mpForwardAnimation), mpPathModule(other.mpPathModule), mFacing(other.mFacing),
      mpForwardVelocityController(other.mpForwardVelocityController),
      mpForwardVelocityValue(other.mpForwardVelocityValue) {
    // The copied animation holds its own mover value; the path is the copy's own, never the source's.
    mpMoverValue = static_cast<SingleValue<Transform>*>(
        FindAnimatedValue(Symbol("absoluteNode"), TypeDescriptionOf<Transform>()));
    // When the copied animation holds no such value, a new one is added and given the source's
    // placement, so the copy stands where the source stood.
    if (!mpMoverValue) {
        AddMoverValue();
        if (mpMoverValue && other.mpMoverValue) mpMoverValue->mValue = other.mpMoverValue->mValue;
    }
    if (other.mpPath) mpPath = EngineNew<WalkPath>(*other.mpPath);
    // The copy is told of the walk animator's changes as the source is.
    if (mpWalkAnimator)
        mpWalkAnimator->mForwardAnimationCallbacks.Add(NewMethod(this, &PathMover::OnForwardAnimationChanged));
}

// The order matters: Unbind and SetPath both reach the node through mpAgent, so the agent is
// released last. SetPath(nullptr) also books the distance walked and kills the walk's controller.
PathMover::~PathMover() {
    Unbind();
    SetPath(nullptr);
    if (mpForwardVelocityController) mpForwardVelocityController->Kill();
    mpForwardVelocityController = nullptr;
    mpForwardVelocityValue = nullptr;
    mpForwardAnimation = nullptr;
    mpController = nullptr;
    mpAgent = nullptr;
}

WalkAnimator* PathMover::LiveWalkAnimator() {
    // The walk animator lives on the same node and may go first (the node's attachments die in order): it
    // counts only while the node still holds it.
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    // The cached pointer is only compared with what the node holds and not followed, so it may
    // already dangle here. A mismatch, or an agent without a node, clears it.
    if (mpWalkAnimator && (!node || node->FindObjData<WalkAnimator>(Symbol()) != mpWalkAnimator))
        mpWalkAnimator = nullptr;
    return mpWalkAnimator;
}

PathTo* PathMover::LivePathModule() {
    // Looked up again each time: the path module may leave the node before this mover does.
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    mpPathModule = node ? node->FindObjData<PathTo>(Symbol()) : nullptr;
    return mpPathModule;
}

// Must run while mpAgent still names the old agent, because LiveWalkAnimator searches that agent's
// node for the animator to unsubscribe from.
void PathMover::Unbind() {
    if (WalkAnimator* walker = LiveWalkAnimator()) walker->mForwardAnimationCallbacks.RemoveByTarget(this);
    mpWalkAnimator = nullptr;
}

// Repeated calls give the same mover, since it is looked up under the empty name first. This
// method does not call SetAgent itself. A mover the node refuses is destroyed through the same
// type description that made it.
PathMover* PathMover::GetOrCreate(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return nullptr;
    if (PathMover* mover = node->FindObjData<PathMover>(Symbol())) return mover;
    MetaClassDescription* type = TypeDescriptionOf<PathMover>();
    auto* mover = static_cast<PathMover*>(type->New());
    if (!mover) return nullptr;
    if (!node->AddObjData(mover, type, Symbol())) {
        type->Delete(mover);
        return nullptr;
    }
    return mover;
}

// Setting the same agent again does nothing. Otherwise the old walk animator is unsubscribed
// before mpAgent changes.
void PathMover::SetAgent(Agent* agent) {
    if (mpAgent.Get() == agent) return;
    Unbind();
    mpAgent = agent;
    mpPathModule = nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return;
    if (AnimationManager* manager = AnimationManager::GetForAgent(node, Symbol(), true)) manager->mpAgent = agent;
    mpWalkAnimator = node->FindObjData<WalkAnimator>(Symbol());
    if (mpWalkAnimator) {
        // The callback reports only later changes, so the current forward animation is taken over
        // by a direct call first.
        OnForwardAnimationChanged(mpWalkAnimator->GetForwardAnimation());
        mpWalkAnimator->mForwardAnimationCallbacks.Add(NewMethod(this, &PathMover::OnForwardAnimationChanged));
    }
    mpPathModule = node->FindObjData<PathTo>(Symbol());
}

// Rebuilds the clock and value from which Step reads walking speed. The same animation again is
// ignored, which keeps the clock's current time and so the phase of the cycle.
void PathMover::OnForwardAnimationChanged(Animation* animation) {
    if (mpForwardAnimation.Get() == animation) return;
    // The controller is moved to a local and the member emptied before Kill, so whatever Kill sets
    // off no longer finds it here.
    if (Ptr<PlaybackController> old = std::move(mpForwardVelocityController)) {
        mpForwardVelocityController = nullptr;
        old->Kill();
    }
    // This pointer refers into the old animation, so it is cleared before mpForwardAnimation lets
    // that animation go.
    mpForwardVelocityValue = nullptr;
    mpForwardAnimation = animation;
    if (!animation || !mpAgent) return;
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) return;
    controller->SetName(Symbol(mpAgent->mName + " - Path mover forward velocity controller"));
    // The clock is as long as the cycle and loops, since one walk can outlast many cycles.
    controller->mFlags |= PlaybackController::eFlagLooping;
    controller->SetLength(animation->mLength);
    controller->Play();
    controller->SetScene(mpAgent->GetScene());
    mpForwardVelocityController = controller;
    mpForwardVelocityValue = animation->FindAnimatedValue(RelativeNodeName(), TypeDescriptionOf<Transform>());
}

// Any current walk ends first, even when the new one then fails. Up to SetPath(path) the new path
// belongs to this method, so each early return after its creation must delete it.
Ptr<PlaybackController> PathMover::WalkTo(const Vector3& target) {
    const bool wasWalking = mpPath != nullptr;
    SetPath(nullptr);
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return nullptr;

    Handle<WalkBoxes> boxes;
    // Walk boxes set in the agent's own properties win; the scene's boxes are the fallback.
    if (PropertySet* props = agent->GetAgentProps())
        if (const auto* own = props->GetKeyValuePtr<Handle<WalkBoxes>>(WalkAnimator::GetKeys().mWalkBoxes, true))
            if (!own->IsEmpty() && own->GetObject()) boxes = *own;
    if (boxes.IsEmpty())
        if (Scene* scene = agent->GetScene()) boxes = scene->GetWalkBoxes();
    WalkBoxes* walkBoxes = boxes.IsEmpty() ? nullptr : boxes.GetObject();
    if (!walkBoxes) {
        ConsoleMessage(2, kPathMoverChannel, "%s has no walk boxes to walk on", agent->mName.c_str());
        return nullptr;
    }
    if (PathTo* module = LivePathModule()) {
        // The limit is read anew for each walk, so a changed module setting takes effect with the
        // next call. Without a module the previous limit stays.
        mMaxDistanceToTravel = module->mMaxPathLength;
        if (!module->mEnablePathing) return nullptr;
    }
    auto* path = EngineNew<WalkPath>();
    if (!path) return nullptr;
    path->SetWalkBoxes(boxes);
    const Vector3 from = node->GetGlobalTransform().mTrans;
    // Written as a negated comparison, the length test turns away a NaN as well as a zero length,
    // as when the agent already stands on the target.
    if (!walkBoxes->FindPath(from, target, 0.0f, *path, false) || !(path->GetLength() > 0.0f)) {
        ConsoleMessage(2, kPathMoverChannel, "%s finds no path", agent->mName.c_str());
        EngineDelete(path);
        return nullptr;
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) {
        EngineDelete(path);
        return nullptr;
    }
    controller->SetName(Symbol(agent->mName + " - Path mover controller"));
    controller->SetScene(agent->GetScene());
    controller->mFlags |= PlaybackController::eFlagDrift;
    controller->SetPriority(gWalkForwardPriority);
    // Stored before SetPath(path), which leaves the controller alone because no old path is held
    // at this point.
    mpController = controller;
    if (AnimationManager* manager = AnimationManager::GetForAgent(node, Symbol(), true)) {
        manager->mpAgent = agent;
        manager->ApplyAnimation(controller, this, AnimationManager::eRouteAll);
    }
    SetPath(path);
    // Places the value at distance zero before the controller plays, so playback does not begin
    // from the previous walk's last placement.
    Apply(FrameClock::Get().GetFrameTime() * SceneScale(agent));
    // The value is constant over time, so the length carries no meaning. Looping keeps the
    // controller alive until SetPath(nullptr) ends the walk.
    controller->SetLength(1.0f);
    controller->mFlags |= PlaybackController::eFlagLooping;
    controller->Play();
    // A walk redirected in mid-stride takes a step at once, so the agent does not stand still for
    // the frame in which it changes path.
    if (wasWalking) Update();
    return controller;
}

// Kept out of line: the frame step ends a walk rarely.
[[gnu::noinline]] void PathMover::SetPath(WalkPath* path) {
    // The distance is booked only while a path is held, so ending a walk twice counts it once.
    // With 12 units in the module and 3.5 walked here, the property is set to 15.5.
    if (mpPath) {
        PathTo* module = LivePathModule();
        if (module && mDistanceAlongPath > 0.0f)
            if (PropertySet* props = mpAgent->GetAgentProps())
                props->SetKeyValue<float>(PathTo::DistanceTraveledKey(),
                                          module->mDistanceTraveled + mDistanceAlongPath, true);
        EngineDelete(mpPath);
        mpPath = nullptr;
        if (mpController) mpController->Stop();
    }
    mpPath = path;
    if (path) {
        // Reset only for a new path: after a walk has ended, the last distance stays readable.
        mDistanceAlongPath = 0.0f;
    } else if (Ptr<PlaybackController> controller = std::move(mpController)) {
        // The local pointer keeps the controller alive through Kill, while the member is already
        // empty and IsPathing reports false.
        mpController = nullptr;
        controller->Kill();
    }
}

bool PathMover::IsPathing() const {
    return mpController && (mpController->mFlags & PlaybackController::eFlagActiveInTree) != 0;
}

void PathMover::Update() { Step(FrameClock::Get().GetFrameTime()); }

// Flattened: the sampling, turning and root-motion maths stay in registers through the frame step.
[[gnu::flatten]] void PathMover::Step(float frameTime) {
    if (!mpPath) return;
    // The frame time holds the global time scale already; the scene's applies on top.
    const float dt = frameTime * SceneScale(mpAgent.Get());
    const float length = mpPath->GetLength();
    // Arrival is noticed on the step after the one that reached the end, so the final placement is
    // written and can be shown before the controller goes.
    if (mDistanceAlongPath >= length || mDistanceAlongPath >= mMaxDistanceToTravel) {
        SetPath(nullptr);
        return;
    }
    float speed = 1.0f;
    // Looked up once for the frame: nothing below takes attachments off the node.
    WalkAnimator* walker = LiveWalkAnimator();
    if (mpForwardVelocityValue && mpForwardVelocityController) {
        PlaybackController* clock = mpForwardVelocityController.Get();
        // The clock moves on before sampling, by the scene-scaled time, so the cycle slows or
        // pauses together with the distance.
        clock->SetTime(clock->mCurrentTime + dt);
        if (walker) walker->HoldForwardController(true);
        const Transform motion = EvaluateOnBase(mpForwardVelocityValue, clock, Transform());
        const float scale = mpController ? mpController->GetSceneScaledTimeScale() : 1.0f;
        // Speed is the forward part of the root motion times the walk controller's time scale: 1.6
        // at half rate gives 0.8.
        speed = scale * motion.mTrans.z;
        if (walker) walker->HoldForwardController(false);
        // A root-motion track that gives no usable speed walks at one unit a second.
        if (!std::isfinite(speed)) speed = 1.0f;
    }
    mSpeed = speed;
    float distance = mDistanceAlongPath + speed * dt * mScale;
    // At 9.9 of a 10 unit limit, a step of 0.3 stops at exactly 10, and the next Step ends the
    // walk.
    if (distance > mMaxDistanceToTravel) distance = mMaxDistanceToTravel;
    // Backward root motion cannot go past the start, and a NaN distance also becomes zero.
    if (!(distance >= 0.0f)) distance = 0.0f;
    mDistanceAlongPath = distance;
    ApplyWith(dt, walker);
}

void PathMover::Apply(float dt) { ApplyWith(dt, LiveWalkAnimator()); }

[[gnu::flatten]] void PathMover::ApplyWith(float dt, WalkAnimator* walker) {
    if (!mpPath || !mpMoverValue) return;
    Vector3 at;
    Vector3 ahead;
    // The heading comes from a second point 0.01 further along. Height is dropped below, so the
    // agent stays upright on slopes.
    mpPath->GetPositionsAtDistances(mDistanceAlongPath, mDistanceAlongPath + 0.01f, at, ahead);
    Vector3 direction = ahead - at;
    direction.y = 0.0f;
    const float squared = direction.LengthSquared();
    // A vanishing step divides by 1 instead of zero and leaves a direction near zero. The test
    // below then keeps the last facing, as on a purely vertical stretch.
    const float length = squared < 1e-20f ? 1.0f : std::sqrt(squared);
    direction = direction * (1.0f / length);
    if (direction.Length() > 0.01f) mFacing.SetFromDirection(direction);
    Quaternion current;
    if (Node* node = mpAgent ? mpAgent->GetNode() : nullptr) current = node->GetGlobalTransform().mRot;
    // With the default rate of 12.5, a dt of 0.02 turns a quarter of the remaining angle, and 0.08
    // or more turns all of it. Starting from the node's present rotation each time makes the turn
    // ease out.
    const float dampen = walker ? walker->GetTurnDampen() : kDefaultTurnDampen;
    // Turning follows the scene's clock: a paused scene's walker neither walks nor turns.
    float t = dt * dampen;
    if (!(t < 1.0f)) t = 1.0f;
    if (!(t > 0.0f)) t = 0.0f;
    Quaternion turned;
    Quaternion::SlerpInto(turned, current, mFacing, t);
    mpMoverValue->mValue = Transform(turned, at);
}

// Gives a default transform when the mover value could not be added.
Transform PathMover::GetPlacement() const { return mpMoverValue ? mpMoverValue->mValue : Transform(); }
