/*
 * Asks for the description of each shared type of the dialog model once, from the links and
 * conditions up to the dialog itself, so that they are published before stored data is read. The
 * calls' results are dropped because asking for them is the purpose.
 */
#include "GameEngine/dlg/model/DlgModelTypes.h"

#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgFolder.h"
#include "GameEngine/dlg/LanguageLookupMap.h"
#include "GameEngine/dlg/model/DlgConditions.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/dlg/model/DlgNodeLink.h"
#include "GameEngine/dlg/model/DlgObjectProps.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/dlg/model/Note.h"
#include "GameEngine/meta/MetaRegistration.h"

void RegisterDlgModelTypes() {
    TypeDescriptionOf<DlgObjID>();
    TypeDescriptionOf<DlgObjIDOwner>();
    TypeDescriptionOf<DlgNodeLink>();
    TypeDescriptionOf<DlgChainHead>();
    TypeDescriptionOf<DlgCondition>();
    // A condition set holds its conditions through DlgCondition pointers, so its member type names
    // none of the three kinds. Each is therefore asked for by itself, and a new kind that is to be
    // found by hash needs its own call too.
    TypeDescriptionOf<DlgConditionRule>();
    TypeDescriptionOf<DlgConditionTime>();
    TypeDescriptionOf<DlgConditionInput>();
    TypeDescriptionOf<DlgConditionSet>();
    TypeDescriptionOf<DlgVisibilityConditions>();
    TypeDescriptionOf<DlgVisibilityConditionsOwner>();
    TypeDescriptionOf<DlgObjectProps>();
    TypeDescriptionOf<DlgObjectPropsOwner>();
    TypeDescriptionOf<DlgObjectPropsMap::GroupDefinition>();
    TypeDescriptionOf<DlgObjectPropsMap>();
    TypeDescriptionOf<DlgSystemSettings>();
    TypeDescriptionOf<DlgNode>();
    TypeDescriptionOf<DlgChild>();
    TypeDescriptionOf<DlgChildSet>();
    TypeDescriptionOf<Note::Entry>();
    TypeDescriptionOf<Note>();
    TypeDescriptionOf<NoteCollection>();
    TypeDescriptionOf<DlgFolderChild>();
    TypeDescriptionOf<DlgFolder>();
    TypeDescriptionOf<Dlg>();
    TypeDescriptionOf<LanguageLookupMap>();
}
