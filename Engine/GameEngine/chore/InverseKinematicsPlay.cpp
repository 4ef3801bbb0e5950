// The chore side of the inverse-kinematics entries: their descriptions, with the play operation that binds
// a new entry to the agent a chore plays them on.

#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/animation/InverseKinematics.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

namespace {

// The context arrives as userData, and without an entry, a context or a controller the call fails
// before anything is bound. The agent and the properties may still be null here: both are handed
// on as they are, so each BindToChoreAgent must accept null for either.
int32_t PlayIKEntry(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* entry = static_cast<InverseKinematicsBase*>(object);
    auto* context = static_cast<ChorePlayContext*>(userData);
    if (!entry || !context || !context->mpController) return eMetaOp_Fail;
    Agent* agent = context->mpAgentInst ? context->mpAgentInst->GetAgent() : nullptr;
    PropertySet* properties = context->mpResource ? &context->mpResource->mResourceProperties : nullptr;
    return entry->BindToChoreAgent(*context, agent, properties) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// An attach entry has no target animation to measure, so the answer is a fixed 1.0 and the object
// is not looked at.
int32_t IKAttachDuration(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* length = static_cast<float*>(userData);
    if (!length) return eMetaOp_Fail;
    *length = 1.0f;
    return eMetaOp_Succeed;
}

int32_t IKTargetDuration(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* entry = static_cast<InverseKinematics*>(object);
    auto* length = static_cast<float*>(userData);
    if (!entry || !length) return eMetaOp_Fail;
    // With no target object to be had, the query still succeeds and answers 1.0, the same length
    // an attach entry reports.
    const auto* target = static_cast<const Animation*>(entry->mhTargetAnimation.GetObject());
    *length = target ? target->mLength : 1.0f;
    return eMetaOp_Succeed;
}

} // namespace

void MetaTypeSetUp<InverseKinematics>::Describe(MetaTypeBuilder<InverseKinematics>& b) {
    b.Lifetime(&MetaLifetimeVirtual<InverseKinematics>::kTable);
    b.Extension("ik");
    b.Operation(MetaOperation_StreamMembers, &MetaDefaultStreamMembers);
    b.Operation(MetaOperation_QueryDuration, &IKTargetDuration);
    b.Operation(MetaOperation_CollectChoreResources, &PlayIKEntry);
    b.template Base<InverseKinematicsBase>(0x10);
    b.Member("mhTargetAnimation", &InverseKinematics::mhTargetAnimation);
}

// Unlike InverseKinematics, this type describes no extension and no member of its own. It shares
// PlayIKEntry, which works on the base class, and differs in how its length is answered.
void MetaTypeSetUp<InverseKinematicsAttach>::Describe(MetaTypeBuilder<InverseKinematicsAttach>& b) {
    b.Lifetime(&MetaLifetimeVirtual<InverseKinematicsAttach>::kTable);
    b.template Base<InverseKinematicsBase>(0x10);
    b.Operation(MetaOperation_QueryDuration, &IKAttachDuration);
    b.Operation(MetaOperation_CollectChoreResources, &PlayIKEntry);
}
