/*
 * Keeps one handle to the property set that holds the game logic and routes each change through
 * it. Initialize binds the handle and then sets the parent, which also empties the set unless it
 * already inherits from that parent. SetAgent swaps the handle, so later calls of SetParent and
 * Clear work on the agent's set.
 */
#include "GameEngine/props/GameLogic.h"

#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/stream/ResourceAddress.h"

namespace {

Handle<PropertySet> ghGameLogic;

} // namespace

void GameLogic::Initialize(PropertySet* preferences) {
    ghGameLogic = GetOrCreateCachePropertySet(Symbol(kRuntimeSetName));
    String parentName;
    if (preferences) {
        const Symbol key(kDefaultParentKey);
        if (!preferences->ExistKey(key, true)) preferences->SetKeyValue<String>(key, String(), true);
        preferences->GetKeyValue<String>(key, parentName, PropertySet::eWithParents);
    }
    Handle<PropertySet> parent;
    if (!parentName.empty()) parent.SetObjectInfoFromAddress(ResourceAddress(parentName), TypeDescriptionOf<PropertySet>());
    SetParent(parent);
}

Handle<PropertySet>& GameLogic::GetPropertySetHandle() { return ghGameLogic; }

void GameLogic::SetParent(const Handle<PropertySet>& parent) {
    PropertySet* logic = PropertySet::LoadedSet(ghGameLogic);
    // Returning here also keeps the keys, which Clear would remove.
    if (logic && !parent.IsEmpty() && logic->HasParent(parent, true)) return;
    Clear();
    // An empty parent, or one that does not load, leaves the set cleared and without a parent.
    if (logic && PropertySet::LoadedSet(parent)) logic->AddParent(parent, false, true, false, false);
}

void GameLogic::Clear() {
    if (PropertySet* logic = PropertySet::LoadedSet(ghGameLogic)) {
        logic->ClearParents();
        logic->ClearKeys(true);
    }
}

void GameLogic::SetAgent(const HandleBase& agentProperties) {
    if (agentProperties.IsEmpty()) return;
    ghGameLogic = Handle<PropertySet>(agentProperties);
}

// Scripts may name a function to hear of game-logic changes; none is ever called, so the name is not kept.
void GameLogic::SetChangedCallback(const String&) {}

void GameLogic::ClearHandle() { ghGameLogic.Clear(); }
