#include "GameEngine/dialog/DialogTypeRegistration.h"

#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/meta/EngineTypeRegistration.h"

void RegisterDialogNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<DialogItem::EnumPlaybackMode>();
}
