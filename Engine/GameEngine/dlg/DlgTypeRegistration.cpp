/*
 * Hands the dialog system's types to the meta system in two steps. RegisterDlgNamedTypes supplies
 * the plain types: choices, conditions, node kinds, their nested elements, ids, the language map
 * and two runtime element records. It then adds the model types to the named list as a function to
 * be called. RegisterDlgHandleTypes does the same job for the two types reached through handles,
 * and relies on the handle mixer instantiations placed just above it.
 */
#include "GameEngine/dlg/DlgTypeRegistration.h"

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgFolder.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/dlg/LanguageLookupMap.h"
#include "GameEngine/dlg/model/DlgConditions.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/model/DlgObjectProps.h"
#include "GameEngine/dlg/runtime/DlgNodeInstanceFlow.h"
#include "GameEngine/meta/EngineTypeRegistration.h"

void RegisterDlgNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<DlgChoice>();
    MetaRegistration::SupplyMasterType<DlgChoicesChildPre>();
    MetaRegistration::SupplyMasterType<DlgChoicesChildPost>();
    MetaRegistration::SupplyMasterType<DlgConditionalCase>();
    MetaRegistration::SupplyMasterType<DlgConditionInput>();
    MetaRegistration::SupplyMasterType<DlgConditionRule>();
    MetaRegistration::SupplyMasterType<DlgConditionTime>();
    MetaRegistration::SupplyMasterType<DlgFolderChild>();
    MetaRegistration::SupplyMasterType<DlgNodeChoices>();
    MetaRegistration::SupplyMasterType<DlgNodeConditional>();
    MetaRegistration::SupplyMasterType<DlgNodeChore>();
    MetaRegistration::SupplyMasterType<DlgNodeExchange>();
    MetaRegistration::SupplyMasterType<DlgNodeExit>();
    MetaRegistration::SupplyMasterType<DlgNodeIdle>();
    MetaRegistration::SupplyMasterType<DlgNodeJump>();
    MetaRegistration::SupplyMasterType<DlgNodeLogic>();
    MetaRegistration::SupplyMasterType<DlgNodeNotes>();
    MetaRegistration::SupplyMasterType<DlgObjectProps>();
    MetaRegistration::SupplyMasterType<DlgNodeScript>();
    MetaRegistration::SupplyMasterType<DlgNodeSequence>();
    // Nested types get rows of their own, because supplying the enclosing node type names that
    // type alone. The same goes for PElement and for the two ElemInstanceData records below.
    MetaRegistration::SupplyMasterType<DlgNodeSequence::Element>();
    MetaRegistration::SupplyMasterType<DlgNodeParallel>();
    MetaRegistration::SupplyMasterType<DlgNodeParallel::PElement>();
    MetaRegistration::SupplyMasterType<DlgNodeStart>();
    MetaRegistration::SupplyMasterType<DlgNodeText>();
    MetaRegistration::SupplyMasterType<DlgNodeWait>();
    MetaRegistration::SupplyMasterType<DlgNodeMarker>();
    MetaRegistration::SupplyMasterType<DlgNodeStoryBoard>();
    MetaRegistration::SupplyMasterType<DlgNodeCancelChoices>();
    MetaRegistration::SupplyMasterType<DlgObjID>();
    MetaRegistration::SupplyMasterType<LanguageLookupMap>();
    MetaRegistration::SupplyMasterType<DlgNodeInstanceSequence::ElemInstanceData>();
    MetaRegistration::SupplyMasterType<DlgNodeInstanceParallel::ElemInstanceData>();
    // Its types registered beyond the master table, in the order the program gives.
    TypeRegistrationList& named = MetaRegistration::NamedTypes();
    // Only the function's address is passed, so RegisterDlgModelTypes does not run at this point.
    named.Supply("DlgModelTypes", &RegisterDlgModelTypes);
}

// The mixers are instantiated at namespace scope for the same two types that
// RegisterDlgHandleTypes supplies. A further handle type here needs both a line like this and a
// call below.
ENGINE_INSTANTIATE_HANDLE_MIXER(ActorAgentMapper)
ENGINE_INSTANTIATE_HANDLE_MIXER(Dlg)

void RegisterDlgHandleTypes() {
    SupplyMixedHandleType<ActorAgentMapper>();
    SupplyMixedHandleType<Dlg>();
}
