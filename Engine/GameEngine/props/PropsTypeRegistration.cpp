/*
 * Hands the property, rule and save-game types to the meta registration: first the rows of the
 * master table, then the types of the named list. One call does both, and no state is kept here.
 */
#include "GameEngine/props/PropsTypeRegistration.h"

#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/props/IdleSlotDefaults.h"
#include "GameEngine/props/NamedValueSets.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/props/SaveGame.h"
#include "GameEngine/resource/Handle.h"

void RegisterPropsNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<IdleSlotDefaults>();
    MetaRegistration::SupplyMasterType<LogicGroup>();
    MetaRegistration::SupplyMasterType<ResourceGroups>();
    MetaRegistration::SupplyMasterType<StringFilter>();
    // Its types registered beyond the master table, in the order the program gives.
    TypeRegistrationList& named = MetaRegistration::NamedTypes();
    named.SupplyType<PropertySet>();
    // The handle is described as a type of its own, apart from the set; StreamParentList passes
    // this description when it streams each parent.
    named.SupplyType<Handle<PropertySet>>();
    named.SupplyType<Rule>();
    named.SupplyType<Rules>();
    named.SupplyType<IdleTransitionSettings>();
    named.SupplyType<SaveGame::AgentInfo>();
    named.SupplyType<SaveGame>();
}
