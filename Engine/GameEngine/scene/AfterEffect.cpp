/*
 * Ties an agent's "Selectable" key to a flag object stored on the agent's node. SetupAgent makes
 * the object only for agents that inherit the module's set, and SetAgent subscribes it to the key.
 */
#include "GameEngine/scene/AfterEffect.h"

#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"

namespace {

const Symbol& SelectableKey() {
    static const Symbol key{String("Selectable")};
    return key;
}

} // namespace

AfterEffect::~AfterEffect() {
    // The set is held by raw pointer and must still exist here; Agent::Destroy therefore empties
    // the node's object data before it releases the agent's own set.
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    sList.Remove(this);
}

void AfterEffect::AddModuleDefaults(PropertySet& set) { set.SetKeyValue<bool>(SelectableKey(), false, true); }

bool AfterEffect::CreateModuleProps(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

AfterEffect* AfterEffect::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    MetaClassDescription* type = TypeDescriptionOf<AfterEffect>();
    auto* effect = static_cast<AfterEffect*>(type->New());
    if (!effect) return nullptr;
    effect->SetAgent(agent);
    // Until the node accepts the object, this function owns it. On refusal, Delete runs the
    // destructor, which undoes the callback SetAgent has just added.
    if (!node->AddObjData(effect, type, Symbol())) {
        type->Delete(effect);
        return nullptr;
    }
    return effect;
}

AfterEffect* AfterEffect::GetAgentAfterEffect(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<AfterEffect>(Symbol()) : nullptr;
}

void AfterEffect::SetAgent(Agent* agent) {
    // Dropping the old subscription first keeps a repeated call from registering twice, and a null
    // agent simply leaves the object unbound.
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    mpBoundProps = nullptr;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return;
    mpBoundProps = props;
    props->AddKeyCallback(SelectableKey(), NewMethod(this, &AfterEffect::SetSelectable));
    // Pulls in the key's present value, since the callback otherwise waits for a change.
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}
