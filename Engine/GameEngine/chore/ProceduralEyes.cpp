/*
 * Computes, while an animation plays, the rotation that turns an agent's eyes towards the active
 * camera. BindToChoreAgent names the eye bone and leaves the agent on the controller; when a pose
 * is evaluated, ComputeValue fetches that agent, ComputeEyeRotation measures the camera's
 * direction from the eye, and EyeRotationFor turns it into a limited yaw and pitch. AttachToAgent
 * is the way in without a chore and keeps the agent in the animation itself.
 */
#include "GameEngine/chore/ProceduralEyes.h"

#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cmath>

MetaClassDescription* Procedural_Eyes_Value::GetValueType() const { return TypeDescriptionOf<Transform>(); }

float Procedural_Eyes_Value::RotationWeight(float c) const {
    // The scaled weight eases in at the low end: a contribution of 0.05 gives 0.5 x 0.05 = 0.025,
    // while from 0.1 upwards it passes unchanged.
    return mbScaledWeight ? std::min(10.0f * c, 1.0f) * c : mFixedWeight * c;
}

void Procedural_Eyes_Value::ComputeValue(void* result, PlaybackController* controller, float,
                                         const float* contribution) {
    if (!result) return;
    auto* out = static_cast<ComputedValue<Transform>*>(result);
    out->mValue.mRot = mpOwner ? mpOwner->ComputeEyeRotation(mpOwner->AgentFor(controller)) : Quaternion();
    // Only the rotation carries weight, so the translation in the result is not meant to count. A
    // missing contribution is taken as 1.
    out->mContribution = 0.0f;
    out->mRotationContribution = RotationWeight(contribution ? contribution[0] : 1.0f);
}

ProceduralEyes::ProceduralEyes() {
    mLength = 1.0f;
    for (int32_t i = 0; i < 3; ++i) {
        auto* value = new Procedural_Eyes_Value();
        if (!value) continue;
        value->mbScaledWeight = i < 2;
        value->mpOwner = this;
        value->SetValueKind(3);
        // A refused value is deleted and its slot is not filled, which is why the other methods
        // test mpValues before using it.
        if (!AddValue(value)) {
            delete value;
            continue;
        }
        mpValues[i] = value;
    }
}

ProceduralEyes::~ProceduralEyes() { mpAgent = nullptr; }

void ProceduralEyes::AttachToAgent(Agent* agent) {
    mpAgent = agent;
    // The weight is copied at attach and bind time, so a change to mThirdValueWeight takes effect
    // with the next one.
    if (mpValues[2]) mpValues[2]->mFixedWeight = mThirdValueWeight;
}

// Expects the direction in the eye's own space, with +z straight ahead, and limits in radians. For
// (1, 0, 1) the yaw is 0.785; a maxYaw of 0.5 cuts it to 0.5, and x = -1 makes it -0.5.
Quaternion ProceduralEyes::EyeRotationFor(const Vector3& d, float maxYaw, float maxUp, float maxDown) {
    const float horizontal = d.x * d.x + d.z * d.z;
    const float n = horizontal - 1e-20f < 0.0f ? 1.0f : 1.0f / std::sqrt(horizontal);
    const float k = n * d.z;
    float yaw = 0.0f;
    // Rounding can push k slightly past 1, where acos has no answer; such a direction counts as
    // straight ahead.
    if (k < 1.0f) {
        yaw = std::min(std::acos(std::max(-1.0f, k)), maxYaw);
        if (d.x < 0.0f) yaw = -yaw;
    }
    float length = d.LengthSquared();
    length = length - 1e-20f < 0.0f ? 1.0f : std::sqrt(length);
    // maxDown is given as a positive angle and negated here, so up and down can have different
    // limits.
    const float pitch = std::clamp(std::asin(std::clamp(d.y / length, -1.0f, 1.0f)), -maxDown, maxUp);
    Quaternion rotation;
    rotation.SetEuler(-pitch, yaw, 0.0f);
    return rotation;
}

Agent* ProceduralEyes::AgentFor(PlaybackController* controller) const {
    // Looking at the controller first lets one animation serve several agents at once. If the
    // agent stored there is gone, the answer is null, not the animation's own agent.
    if (auto* data = controller ? controller->FindObjData<ProceduralEyes_InstanceData>(Symbol()) : nullptr)
        return data->mpAgent.Get();
    return mpAgent.Get();
}

int32_t ProceduralEyes::BindToChoreAgent(ChorePlayContext& context, Agent* agent,
                                         PropertySet* resourceProperties) {
    PlaybackController* controller = context.mpController;
    if (!controller) return eMetaOp_Fail;
    Symbol eyeNode;
    if (resourceProperties &&
        resourceProperties->GetKeyValue<Symbol>(Symbol("Eye Node"), eyeNode, PropertySet::eWithParents) &&
        !eyeNode.IsEmpty()) {
        // Both eyes name the one bone: the pose keeps the first, the second is the one measured.
        for (int32_t i = 0; i < 2; ++i)
            if (mpValues[i]) mpValues[i]->mName = eyeNode;
    }
    // Binding again on the same controller reuses its data and just replaces the agent.
    auto* data = controller->FindObjData<ProceduralEyes_InstanceData>(Symbol());
    if (!data) {
        data = EngineNew<ProceduralEyes_InstanceData>();
        if (!data) return eMetaOp_Fail;
        if (!controller->AddObjData(Symbol(), data)) {
            EngineDelete(data);
            return eMetaOp_Fail;
        }
    }
    data->mpAgent = agent;
    if (mpValues[2]) mpValues[2]->mFixedWeight = mThirdValueWeight;
    // A context that collects no values needs only the binding, which is complete by now.
    if (!context.mpAddValue) return eMetaOp_Succeed;
    return Animation::MetaOperation_CollectChoreResources(this, TypeDescriptionOf<Animation>(), nullptr, &context);
}

Quaternion ProceduralEyes::ComputeEyeRotation() { return ComputeEyeRotation(mpAgent.Get()); }

Quaternion ProceduralEyes::ComputeEyeRotation(Agent* agent) {
    // Any missing piece (agent, skeleton, eye bone, camera) leaves the eyes as they are.
    if (!agent || !mpValues[1]) return Quaternion();
    Scene* bottom = Scene::GetBottomScene();
    Camera* camera = bottom ? bottom->GetActiveCamera() : nullptr;
    Agent* cameraAgent = camera ? camera->mpAgent.Get() : nullptr;
    Node* cameraNode = cameraAgent ? cameraAgent->GetNode() : nullptr;
    SkeletonInstance* instance = FindSkeletonInstance(agent);
    SklNodeData* eye = instance ? instance->FindNode(mpValues[1]->mName) : nullptr;
    Node* eyeNode = eye ? eye->mpNode.Get() : nullptr;
    if (!cameraNode || !eyeNode) return Quaternion();
    const Vector3 target = cameraNode->GetGlobalTransform().mTrans;
    const Quaternion saved = eyeNode->mLocalXform.mRot;
    // The bone is set to its neutral rotation for the measurement, or the current turn of the eye
    // would feed into the new one. The saved rotation goes back right after the transform is read.
    eyeNode->SetLocalRotation(Quaternion());
    const Transform neutral = eyeNode->GetGlobalTransform();
    eyeNode->SetLocalRotation(saved);
    // The inverse of the neutral rotation brings the world offset to the camera into the eye's
    // space, as EyeRotationFor expects.
    const Vector3 d = neutral.mRot.Conjugate().Rotate(target - neutral.mTrans);
    return EyeRotationFor(d, mMaxYaw, mMaxUpPitch, mMaxDownPitch);
}
