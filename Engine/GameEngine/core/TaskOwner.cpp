#include "GameEngine/core/TaskOwner.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"

MetaClassDescription* TaskOwner::GetMetaClassDescription() const { return TypeDescriptionOf<TaskOwner>(); }

void MetaTypeSetUp<TaskOwner>::Describe(MetaTypeBuilder<TaskOwner>& b) {
    b.Lifetime(&MetaLifetimeVirtual<TaskOwner>::kTable);
    b.Member("mTaskID", &TaskOwner::mTaskID, 0x20);
    // Id 4 is installed on a few types and never looked up by the engine.
    b.Operation(4, &MetaOpSucceed);
    b.Operation(MetaOperation_StreamMembers, &MetaDefaultStreamMembers);
}
