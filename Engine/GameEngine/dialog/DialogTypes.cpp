/*
 * Forces the dialog types' descriptions into being by asking for each one in turn; the answers are
 * dropped, since the asking is what counts.
 */
#include "GameEngine/dialog/DialogTypes.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/DialogBase.h"
#include "GameEngine/dialog/DialogBranch.h"
#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/meta/MetaRegistration.h"

void RegisterDialogTypes() {
    TypeDescriptionOf<DialogBase>();
    TypeDescriptionOf<DialogDialog>();
    TypeDescriptionOf<DialogBranch>();
    TypeDescriptionOf<DialogItem>();
    TypeDescriptionOf<DialogExchange::ExchangeElem>();
    TypeDescriptionOf<DialogExchange>();
    TypeDescriptionOf<DialogLine>();
    TypeDescriptionOf<DialogText>();
    TypeDescriptionOf<DialogResource>();
    // Only nested records of the instance and manager classes are asked for, not those classes
    // themselves. The map comes last, after the Pending type it holds.
    TypeDescriptionOf<DialogInstance::InstanceID>();
    TypeDescriptionOf<DialogManager::Pending>();
    TypeDescriptionOf<Map<int32_t, DialogManager::Pending>>();
}
