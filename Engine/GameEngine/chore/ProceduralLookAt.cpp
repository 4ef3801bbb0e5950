/*
 * Turns one node of an agent's skeleton towards a target within angle limits, solved anew for each
 * request instead of read from keys. BindToChoreAgent finds or makes the binding data on the
 * playback controller, fills in its settings, shapes the value to match and hands that value to
 * the context. ComputeValue later finds the same data through the controller it is given, and
 * Solve turns it into a transform by way of GetHostNode, ChooseAngles and LookRotation. The two
 * ForceConstraint functions write an index into the binding, which the next solve reads. A
 * controller that was never bound yields a default transform.
 */
#include "GameEngine/chore/ProceduralLookAt.h"

#include "GameEngine/animation/AnimationMixerBase.h"
#include "GameEngine/animation/AnimationMixerValueInfo.h"
#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/chore/ChoreContainers.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegreesPerRadian = 57.295776f;
// The kind also fixes the layout of the result: GetValueType and ComputeValue both test for it,
// and the two must agree, since ComputeValue casts an untyped pointer on the strength of it.
constexpr int8_t kKindNode = 3;
constexpr int8_t kLookAtKindPose = 8;

// Derived from the host's name, so a host "head" gives "head:procedural look". Bindings to
// different bones get separate private nodes, while two bindings to the same bone of one skeleton
// share theirs.
Symbol PrivateNodeName(const Symbol& host) {
    Symbol name = host;
    return name.Concat(":procedural look");
}

} // namespace

const ProceduralLookAtKeys& ProceduralLookAtKeys::Get() {
    static const ProceduralLookAtKeys keys;
    return keys;
}

// The private-node form is one node's transform; the other form is a whole pose that sets the host bone.
MetaClassDescription* Procedural_LookAt_Value::GetValueType() const {
    return GetValueKind() == kKindNode ? TypeDescriptionOf<Transform>() : TypeDescriptionOf<SkeletonPose>();
}

// The node form weighs its single rotation by contribution[0], whereas the pose form indexes the
// contributions by bone. In both forms a null contribution counts as full weight.
void Procedural_LookAt_Value::ComputeValue(void* result, PlaybackController* controller, float,
                                           const float* contribution) {
    if (!result || !mpOwner) return;
    Procedural_LookAt_InstanceData* data = Procedural_LookAt::FindInstanceData(controller);
    const Transform solved = data ? mpOwner->Solve(data) : Transform();
    if (GetValueKind() == kKindNode) {
        // One node's rotation; its translation stays the skeleton's.
        auto* out = static_cast<ComputedValue<Transform>*>(result);
        out->mValue = solved;
        out->mContribution = 0.0f;
        out->mRotationContribution = contribution ? contribution[0] : 1.0f;
        return;
    }
    auto* pose = static_cast<SkeletonPoseResult*>(result);
    // The bone is looked up by name only when the skeleton differs from the last one. The cached
    // index therefore depends on mBoneName too, and whoever changes that name must clear
    // mpCachedSkeleton, as RetargetValue does.
    if (pose->skeleton != mpCachedSkeleton) {
        mpCachedSkeleton = pose->skeleton;
        mCachedBoneIndex = SkeletonInstance::FindNodeIndex(pose->skeleton, mBoneName);
    }
    const int32_t bone = mCachedBoneIndex;
    const float weight = bone >= 0 ? (contribution ? contribution[bone] : 1.0f) : 0.0f;
    // A missing bone, one beyond the pose's lanes or one with next to no weight leaves the pose
    // untouched. The coverage is still marked partial below, since at most one bone is ever
    // written here.
    if (bone >= 0 && bone < pose->laneCount && weight > 1e-5f && pose->pose.bones && pose->contributions) {
        pose->pose.SetTransform(bone, solved);
        pose->contributions[bone] = weight;
    }
    pose->coverage = SkeletonPoseResult::eCoveragePartial;
}

Procedural_LookAt::Procedural_LookAt() {
    mLength = 1.0f;
    mpValue = new Procedural_LookAt_Value();
    if (mpValue) {
        mpValue->mpOwner = this;
        mpValue->SetValueKind(kKindNode);
        // Once added, the value belongs to the value array; if adding fails it is still ours to
        // delete. mpValue may be null from then on, which is why the binding code tests it.
        if (!AddValue(mpValue)) {
            delete mpValue;
            mpValue = nullptr;
        }
    }
    // A look-at needs at least one constraint to turn at all: with an empty list ChooseAngles
    // leaves both angles at 0.
    Constraint constraint;
    constraint.mMaxLeftRight = 30.0f;
    constraint.mMinLeftRight = -30.0f;
    constraint.mMaxUp = 35.0f;
    constraint.mMinUp = -20.0f;
    mConstraints.Push(constraint);
}

Procedural_LookAt::~Procedural_LookAt() = default;

MetaClassDescription* Procedural_LookAt::GetMetaClassDescription() const { return TypeDescriptionOf<Procedural_LookAt>(); }

// Data is stored under its type and the empty symbol, the same key BindToChoreAgent adds it with,
// so a controller carries one look-at binding at a time.
Procedural_LookAt_InstanceData* Procedural_LookAt::FindInstanceData(PlaybackController* controller) {
    return controller ? controller->FindObjData<Procedural_LookAt_InstanceData>(Symbol()) : nullptr;
}

// Walks the whole controller tree, the given controller first. A parent without a binding does not
// stop the walk, and the index is stored without a range check.
int32_t Procedural_LookAt::ForceConstraint(PlaybackController* controller, int32_t index) {
    if (!controller) return 0;
    int32_t count = 0;
    if (Procedural_LookAt_InstanceData* data = FindInstanceData(controller)) {
        data->mForcedConstraint = index;
        ++count;
    }
    for (PlaybackController* child = controller->mpFirstChild.Get(); child; child = child->mpNextSibling.Get())
        count += ForceConstraint(child, index);
    return count;
}

int32_t Procedural_LookAt::ForceConstraintInMixer(AnimationValueInterfaceBase* value, int32_t index) {
    AnimationMixerBase* mixer = value ? value->AsMixer() : nullptr;
    if (!mixer) return 0;
    int32_t count = 0;
    // The binding sits on the resource controller each entry is played by.
    for (AnimationMixerBase::ValueList* list : {&mixer->mActiveValues, &mixer->mPassiveValues})
        for (AnimationMixerValueInfo* entry = list->GetHead(); entry; entry = AnimationMixerBase::ValueList::Next(entry)) {
            // Detached entries and values of other types are passed over. An entry whose
            // controller is gone or holds no binding is not counted either.
            if (entry->mbDetached || !dynamic_cast<Procedural_LookAt_Value*>(entry->mpValue)) continue;
            if (Procedural_LookAt_InstanceData* data = FindInstanceData(entry->mpController.Get())) {
                data->mForcedConstraint = index;
                ++count;
            }
        }
    return count;
}

// Settings are layered: the resource's own members first, then the keys found in the properties,
// and for a host that is still empty the engine preference. Nothing here touches
// mForcedConstraint, so a forced constraint survives a new bind on the same controller.
void Procedural_LookAt::ReadSettings(PropertySet* properties, Procedural_LookAt_InstanceData& data) {
    data.mHostNode = mHostNode;
    data.mTargetAgent = mTargetAgent;
    data.mTargetNode = mTargetNode;
    data.mTargetOffset = mTargetOffset;
    data.mbUsePrivateNode = mbUsePrivateNode;
    data.mConstraints = mConstraints;
    const ProceduralLookAtKeys& keys = ProceduralLookAtKeys::Get();
    if (properties) {
        properties->GetKeyValue<bool>(keys.mUsePrivateNode, data.mbUsePrivateNode, PropertySet::eWithParents);
        properties->GetKeyValue<String>(keys.mTargetAgent, data.mTargetAgent, PropertySet::eWithParents);
        properties->GetKeyValue<String>(keys.mTargetAgentNode, data.mTargetNode, PropertySet::eWithParents);
        properties->GetKeyValue<Vector3>(keys.mTargetOffset, data.mTargetOffset, PropertySet::eWithParents);
        properties->GetKeyValue<String>(keys.mHostAgentNode, data.mHostNode, PropertySet::eWithParents);
        properties->GetKeyValue<DCArray<Constraint>>(keys.mConstraints, data.mConstraints, PropertySet::eWithParents);
    }
    if (data.mHostNode.empty())
        if (PropertySet* preferences = EnginePreferences().GetObject())
            preferences->GetKeyValue<String>(Symbol("Default LookAt Host Node"), data.mHostNode,
                                             PropertySet::eWithParents);
    // Both symbols are derived from the final host name, so they have to be made after all the
    // layers above.
    data.mHostNodeName = Symbol(data.mHostNode.c_str());
    data.mPrivateNodeName = PrivateNodeName(data.mHostNodeName);
}

void Procedural_LookAt::RetargetValue(const Procedural_LookAt_InstanceData& data) {
    if (!mpValue) return;
    if (data.mbUsePrivateNode) {
        mpValue->mName = data.mPrivateNodeName;
        mpValue->mBoneName = Symbol();
        mpValue->SetValueKind(kKindNode);
        mpValue->mFlags &= ~AnimationValueInterfaceBase::eValueNoNameCollect;
    } else {
        mpValue->mName = Symbol("SkeletonPose");
        mpValue->mBoneName = data.mHostNodeName;
        mpValue->SetValueKind(kLookAtKindPose);
        mpValue->mFlags |= AnimationValueInterfaceBase::eValueNoNameCollect;
        // The cached index was found for the previous bone name; clearing the skeleton forces a
        // new lookup for the next pose.
        mpValue->mpCachedSkeleton = nullptr;
    }
}

int32_t Procedural_LookAt::BindToChoreAgent(ChorePlayContext& context, Agent* agent, ChoreInst* choreInst,
                                            PropertySet* resourceProperties) {
    if (!context.mpController) return eMetaOp_Fail;
    if (mpValue) mpValue->mpOwner = this;
    Procedural_LookAt_InstanceData* data = FindInstanceData(context.mpController);
    // Binding again on the same controller reuses the data already there and refreshes its
    // settings.
    if (!data) {
        MetaClassDescription* type = TypeDescriptionOf<Procedural_LookAt_InstanceData>();
        data = static_cast<Procedural_LookAt_InstanceData*>(type->New());
        if (!data) return eMetaOp_Fail;
        if (!context.mpController->AddObjData(data, type, Symbol())) {
            // The controller did not take the data, so it is released here through the same type
            // description that made it.
            type->Delete(data);
            return eMetaOp_Fail;
        }
    }
    data->mpHostAgent = agent;
    data->mpChoreInst = choreInst;
    ReadSettings(resourceProperties, *data);
    // The order matters: the settings supply the names used here and by the private node, and the
    // value must have its final name and kind before mpAddValue receives it. A private node that
    // can't be set up does not fail the bind, because GetHostNode tries again at each solve.
    RetargetValue(*data);
    SetupPrivateNode(data);
    if (mpValue && context.mpAddValue) context.mpAddValue(context, mpValue);
    return eMetaOp_Succeed;
}

// Splices the private node between the host bone and its parent, so turning it carries the bone
// along while the bone keeps its own local rotation. Safe to repeat: a private node that already
// has a parent is not spliced again, only the base rotation is reset.
void Procedural_LookAt::SetupPrivateNode(Procedural_LookAt_InstanceData* data) {
    if (!data) return;
    Agent* agent = data->mpHostAgent.Get();
    if (!agent || data->mHostNodeName.IsEmpty() || !data->mbUsePrivateNode) return;
    SkeletonInstance* instance = FindSkeletonInstance(agent);
    if (!instance) return;
    const int32_t bone = instance->FindBoneIndex(data->mHostNodeName);
    if (bone < 0) return;
    SkeletonInstance::ExtraNode* extra = instance->FindOrAddNode(data->mPrivateNodeName, true);
    if (!extra || !extra->mData.mpNode) return;
    extra->mData.mBoneFlags &= ~SklNodeData::eBlendFromPose;
    Node* host = instance->mNodes[size_t(bone)].mpNode.Get();
    Node* privateNode = extra->mData.mpNode.Get();
    if (host && !privateNode->mpParent) {
        // The private node carries the look above the unchanged host bone, in the bone's groups.
        privateNode->AttachTo(host->mpParent);
        // Must follow the attachment above, which reads the host's parent. The chain neck, head
        // becomes neck, private node, head; in the reverse order the private node would be told to
        // hang below itself.
        host->AttachTo(privateNode);
        if (const Skeleton* skeleton = instance->GetSkeleton())
            if (bone < skeleton->mEntries.GetSize())
                extra->mResourceGroupMembership = skeleton->mEntries[bone].mResourceGroupMembership;
        instance->SortExtraNodes();
    }
    data->mBaseRotation = Quaternion();
}

SklNodeData* Procedural_LookAt::GetHostNode(Procedural_LookAt_InstanceData* data) {
    Agent* agent = data ? data->mpHostAgent.Get() : nullptr;
    SkeletonInstance* instance = agent ? FindSkeletonInstance(agent) : nullptr;
    if (!instance) return nullptr;
    if (data->mbUsePrivateNode) {
        SkeletonInstance::ExtraNode* extra = instance->FindOrAddNode(data->mPrivateNodeName, false);
        // Covers a skeleton instance that appeared or was replaced after the bind: the node is
        // absent or hangs nowhere, so it is set up now and looked up once more.
        if (!extra || !extra->mData.mpNode || !extra->mData.mpNode->mpParent) {
            SetupPrivateNode(data);
            extra = instance->FindOrAddNode(data->mPrivateNodeName, false);
        }
        return extra && extra->mData.mpNode ? &extra->mData : nullptr;
    }
    SklNodeData* bone = instance->FindNode(data->mHostNodeName);
    return bone && bone->mpNode ? bone : nullptr;
}

// Yaw and pitch are fitted separately, each to the constraint whose range holds it or lies
// nearest. For d = (1, 0, 1) yaw is 45 and pitch 0; limits of -30 to 30 clamp the yaw to 30.
void Procedural_LookAt::ChooseAngles(const Vector3& d, const Constraint* constraints, int32_t count, int32_t forced,
                                     float& outYaw, float& outPitch) {
    // A direction with almost no length is divided by 1 instead, so a target at the host's own
    // position gives angles of 0 rather than a division by zero.
    float horizontal = d.x * d.x + d.z * d.z;
    horizontal = horizontal < 1e-20f ? 1.0f : std::sqrt(horizontal);
    const float cosine = std::min(1.0f, d.z / horizontal);
    // With x exactly 0 the sign is 0 and so is the yaw, whatever z is.
    const float sign = d.x > 0.0f ? 1.0f : (d.x < 0.0f ? -1.0f : 0.0f);
    const float yaw = sign * std::acos(cosine) * kDegreesPerRadian;
    float length = d.LengthSquared();
    length = length < 1e-20f ? 1.0f : std::sqrt(length);
    const float pitch = std::asin(std::clamp(d.y / length, -1.0f, 1.0f)) * kDegreesPerRadian;

    float bestHorizontal = 99999.0f;
    float bestVertical = 99999.0f;
    // Holds the last constraint that improved either angle. Take yaw 50 and pitch 20, with A
    // allowing -30 to 30 and -20 to 35, and B allowing 40 to 80 and 0 to 10. A gives yaw 30 at
    // distance 20 and pitch 20 at distance 0; B then takes the yaw at 50. The result is 50 and 20,
    // with B's offsets alone.
    int32_t chosen = forced;
    outYaw = 0.0f;
    outPitch = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        if (forced != -1 && i != forced) continue;
        const Constraint& c = constraints[i];
        // Equal limits switch the axis off for this constraint instead of pinning it to that
        // angle. A best distance of 0 ends the search for the axis, so the first constraint that
        // contains the angle wins.
        if (bestHorizontal > 0.0f && c.mMaxLeftRight != c.mMinLeftRight) {
            if (yaw >= c.mMinLeftRight && yaw <= c.mMaxLeftRight) {
                outYaw = yaw;
                bestHorizontal = 0.0f;
                chosen = i;
            } else {
                const float distance = yaw > c.mMaxLeftRight ? yaw - c.mMaxLeftRight : c.mMinLeftRight - yaw;
                // Strictly less, so of two equally near constraints the earlier one is kept.
                if (distance < bestHorizontal) {
                    outYaw = std::clamp(yaw, c.mMinLeftRight, c.mMaxLeftRight);
                    bestHorizontal = distance;
                    chosen = i;
                }
            }
        }
        if (bestVertical > 0.0f && c.mMaxUp != c.mMinUp) {
            if (pitch >= c.mMinUp && pitch <= c.mMaxUp) {
                outPitch = pitch;
                bestVertical = 0.0f;
                chosen = i;
            } else {
                const float distance = pitch > c.mMaxUp ? pitch - c.mMaxUp : c.mMinUp - pitch;
                if (distance < bestVertical) {
                    outPitch = std::clamp(pitch, c.mMinUp, c.mMaxUp);
                    bestVertical = distance;
                    chosen = i;
                }
            }
        }
    }
    // The offsets come after clamping and may push the angle past the limits: 30 with an offset of
    // 5 gives 35. A forced index outside the list matches no constraint and fails this test,
    // leaving both angles at 0.
    if (chosen >= 0 && chosen < count) {
        outYaw += constraints[chosen].mLeftRightFixedOffsset;
        outPitch += constraints[chosen].mUpDownFixedOffsset;
    }
}

Transform Procedural_LookAt::Solve(Procedural_LookAt_InstanceData* data) {
    Transform result;
    Agent* hostAgent = data ? data->mpHostAgent.Get() : nullptr;
    if (!hostAgent) return result;
    // The result is a pose: its translation is the bone's pose translation, which the bone's translation
    // scale and rotation turn into its local one.
    Node* host = nullptr;
    // Without a usable bone the agent's own node is turned instead, keeping its current local
    // translation.
    if (SklNodeData* bone = GetHostNode(data)) {
        host = bone->mpNode.Get();
        result.mTrans = bone->mPose.mTrans;
    } else {
        host = hostAgent->GetNode();
        if (!host) return result;
        result.mTrans = host->mLocalXform.mTrans;
    }

    String name = data->mTargetAgent;
    if (data->mpChoreInst) name = data->mpChoreInst->RemapAgentName(name);
    Agent* target = nullptr;
    // Compared after the chore's remapping, so a role that the chore maps to "cam" also follows
    // the active camera of the bottom scene.
    if (name == "cam") {
        Scene* bottom = Scene::GetBottomScene();
        Camera* camera = bottom ? bottom->GetActiveCamera() : nullptr;
        target = camera ? camera->mpAgent.Get() : nullptr;
    } else if (!name.empty()) {
        target = Agent::FindAgent(Symbol(name.c_str()));
    }
    Node* targetNode = target ? target->GetNode() : nullptr;
    if (!targetNode) return Transform(Quaternion(), result.mTrans);
    if (!data->mTargetNode.empty())
        if (SkeletonInstance* instance = FindSkeletonInstance(target)) {
            const Symbol nodeName(data->mTargetNode.c_str());
            // Extra nodes are searched before the skeleton's bones. If neither has the name, the
            // target stays the agent's own node.
            SkeletonInstance::ExtraNode* extra = instance->FindOrAddNode(nodeName, false);
            SklNodeData* bone = extra ? &extra->mData : instance->FindNode(nodeName);
            if (bone && bone->mpNode) targetNode = bone->mpNode.Get();
        }
    const Transform& targetWorld = targetNode->GetGlobalTransform();
    // The offset is given in the target node's frame and turns with it.
    const Vector3 point = targetWorld.mTrans + targetWorld.mRot.Rotate(data->mTargetOffset);

    // The direction is measured in the frame the host has with its base rotation.
    const Quaternion saved = host->mLocalXform.mRot;
    // The host still carries the turn of an earlier solve. Measured with that in place, a target
    // already being looked at would seem straight ahead and the look would swing back, so the base
    // rotation is put in for the measurement and the saved one restored right after.
    host->SetLocalRotation(data->mBaseRotation);
    // Taken as a copy, because restoring the rotation changes the node's global transform again.
    const Transform hostWorld = host->GetGlobalTransform();
    host->SetLocalRotation(saved);
    // The conjugate undoes the host's world rotation, giving the direction as the host sees it: z
    // ahead, x for yaw and y for pitch.
    const Vector3 d = hostWorld.mRot.Conjugate().Rotate(point - hostWorld.mTrans);

    float yaw = 0.0f, pitch = 0.0f;
    ChooseAngles(d, data->mConstraints.GetData(), data->mConstraints.GetSize(), data->mForcedConstraint, yaw, pitch);
    result.mRot = LookRotation(yaw, pitch);
    return result;
}

// The limits repeat those of the constructor and of Procedural_LookAt_Constraint; a change to one
// needs the same change in the others.
void Procedural_LookAt::FillModuleProperties(PropertySet& set) {
    const ProceduralLookAtKeys& keys = ProceduralLookAtKeys::Get();
    set.SetKeyValue<String>(keys.mTargetAgent, String(), true);
    set.SetKeyValue<String>(keys.mTargetAgentNode, String("LookHere"), true);
    set.SetKeyValue<Vector3>(keys.mTargetOffset, Vector3(), true);
    set.SetKeyValue<bool>(keys.mUsePrivateNode, true, true);
    DCArray<Constraint> constraints;
    if (Constraint* constraint = constraints.AddElement()) {
        constraint->mMaxLeftRight = 30.0f;
        constraint->mMinLeftRight = -30.0f;
        constraint->mMaxUp = 35.0f;
        constraint->mMinUp = -20.0f;
    }
    set.SetKeyValue<DCArray<Constraint>>(keys.mConstraints, constraints, true);
    String host;
    if (PropertySet* preferences = EnginePreferences().GetObject())
        preferences->GetKeyValue<String>(Symbol("Default LookAt Host Node"), host, PropertySet::eWithParents);
    // Without preferences or without that key the host is written empty, and ReadSettings then
    // asks the preferences again at bind time.
    set.SetKeyValue<String>(keys.mHostAgentNode, host, true);
}

bool Procedural_LookAt::BuildModuleProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    FillModuleProperties(set);
    // The spelling "procedual" is part of the file's name, so correcting it here would address a
    // different file.
    return LoadPropertySetFromLocation(location, String("module_procedual_look_at.prop"), set);
}
