// The descriptions of the look-at and the eyes, with the play operation that binds them to the agent a
// chore plays them on.

#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/chore/ProceduralEyes.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

namespace {

// Block properties: these animations add none of their own.
int32_t ProceduralNoBlockProperties(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }
// Nothing of these is stored beyond what their other members say.
int32_t ProceduralStreamNothing(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

// Handles the play operation for the eyes, with the ChorePlayContext of that play as userData.
// Missing eyes or a missing context fail the operation. A context without an agent instance or a
// resource does not: a null goes to BindToChoreAgent in its place, and whatever that returns
// becomes the result of the operation.
int32_t PlayEyes(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* eyes = static_cast<ProceduralEyes*>(object);
    auto* context = static_cast<ChorePlayContext*>(userData);
    if (!eyes || !context) return eMetaOp_Fail;
    return eyes->BindToChoreAgent(*context, context->mpAgentInst ? context->mpAgentInst->GetAgent() : nullptr,
                                  context->mpResource ? &context->mpResource->mResourceProperties : nullptr);
}

} // namespace

// Collects nothing itself, whatever its name says: it binds the look-at to the agent of the play,
// as PlayEyes does for the eyes, and also hands over the owner of the agent instance.
int32_t Procedural_LookAt::MetaOperation_CollectChoreResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                               void* userData) {
    auto* lookAt = static_cast<Procedural_LookAt*>(object);
    auto* context = static_cast<ChorePlayContext*>(userData);
    if (!lookAt || !context) return eMetaOp_Fail;
    ChoreAgentInst* agentInst = context->mpAgentInst;
    // Agent and owner are read from the same instance, so without one both are null together. The
    // resource's mResourceProperties go by address, so the binding sees the member itself and not
    // a copy.
    return lookAt->BindToChoreAgent(*context, agentInst ? agentInst->GetAgent() : nullptr,
                                    agentInst ? agentInst->GetOwner() : nullptr,
                                    context->mpResource ? &context->mpResource->mResourceProperties : nullptr);
}

MetaClassDescription* Procedural_LookAt_Value::GetTypeDescription() const {
    return TypeDescriptionOf<Procedural_LookAt_Value>();
}

MetaClassDescription* Procedural_Eyes_Value::GetTypeDescription() const {
    return TypeDescriptionOf<Procedural_LookAt_Value>();
}

MetaClassDescription* ProceduralEyes::GetMetaClassDescription() const { return TypeDescriptionOf<ProceduralEyes>(); }

// The strings repeat the spelling of the fields, the triple s of the two offsets included, so a
// rename has to keep both sides in step.
void MetaTypeSetUp<Procedural_LookAt_Constraint>::Describe(MetaTypeBuilder<Procedural_LookAt_Constraint>& b) {
    b.Member("mMaxLeftRight", &Procedural_LookAt_Constraint::mMaxLeftRight);
    b.Member("mMinLeftRight", &Procedural_LookAt_Constraint::mMinLeftRight);
    b.Member("mMaxUp", &Procedural_LookAt_Constraint::mMaxUp);
    b.Member("mMinUp", &Procedural_LookAt_Constraint::mMinUp);
    b.Member("mLeftRightFixedOffsset", &Procedural_LookAt_Constraint::mLeftRightFixedOffsset);
    b.Member("mUpDownFixedOffsset", &Procedural_LookAt_Constraint::mUpDownFixedOffsset);
}

// The look-at streams its members through the default operation, unlike the eyes below. Its
// duration is answered by the operation of Animation.
void MetaTypeSetUp<Procedural_LookAt>::Describe(MetaTypeBuilder<Procedural_LookAt>& b) {
    b.Lifetime(&MetaLifetimeVirtual<Procedural_LookAt>::kTable);
    b.Extension("look");
    b.Base<Animation>(0x10);
    b.Operation(MetaOperation_StreamMembers, &MetaDefaultStreamMembers);
    b.Operation(MetaOperation_QueryDuration, &Animation::MetaOperation_QueryDuration);
    b.Operation(MetaOperation_AddChoreBlockProperties, &ProceduralNoBlockProperties);
    // This entry leads from the play operation to BindToChoreAgent, so it has to stay paired with
    // a function that reads userData as a ChorePlayContext.
    b.Operation(MetaOperation_CollectChoreResources, &Procedural_LookAt::MetaOperation_CollectChoreResources);
    b.Member("mHostNode", &Procedural_LookAt::mHostNode);
    b.Member("mTargetAgent", &Procedural_LookAt::mTargetAgent);
    b.Member("mTargetNode", &Procedural_LookAt::mTargetNode);
    b.Member("mTargetOffset", &Procedural_LookAt::mTargetOffset);
    b.Member("mbUsePrivateNode", &Procedural_LookAt::mbUsePrivateNode);
}

void MetaTypeSetUp<ProceduralEyes>::Describe(MetaTypeBuilder<ProceduralEyes>& b) {
    b.Lifetime(&MetaLifetimeVirtual<ProceduralEyes>::kTable);
    b.Extension("eyes");
    b.Base<Animation>(0x10);
    // The eyes describe no members of their own, and streaming them reports success without
    // touching the stream.
    b.Operation(MetaOperation_StreamMembers, &ProceduralStreamNothing);
    b.Operation(MetaOperation_QueryDuration, &Animation::MetaOperation_QueryDuration);
    b.Operation(MetaOperation_AddChoreBlockProperties, &ProceduralNoBlockProperties);
    b.Operation(MetaOperation_CollectChoreResources, &PlayEyes);
}

// The value declares no extension and no play operation, only its lifetime, its base and a stream
// operation that leaves the stream as it is.
void MetaTypeSetUp<Procedural_LookAt_Value>::Describe(MetaTypeBuilder<Procedural_LookAt_Value>& b) {
    b.Lifetime(&kAnimationValueLifetime<Procedural_LookAt_Value>);
    b.Base<AnimatedValueInterface<Transform>>(0x10);
    b.Operation(MetaOperation_StreamMembers, &ProceduralStreamNothing);
}
