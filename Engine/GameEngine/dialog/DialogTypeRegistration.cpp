#include "GameEngine/dialog/DialogTypeRegistration.h"

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogTypes.h"
#include "GameEngine/meta/EngineTypeRegistration.h"

void RegisterDialogNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<DialogItem::EnumPlaybackMode>();
    // Its types registered beyond the master table, in the order the program gives.
    MetaRegistration::NamedTypes().Supply("DialogTypes", &RegisterDialogTypes);
    InstallDialogSubtitleReads();
}

ENGINE_INSTANTIATE_HANDLE_MIXER(DialogResource)

void RegisterDialogHandleTypes() {
    SupplyMixedHandleType<DialogResource>();
}
