/*
 * Attaches the rollover module to agents and keeps its cursor set in step with the agent's
 * properties. SetupAgent makes the object and hands it to the node, then SetAgent registers
 * SetCursorProps on the agent's property set and fires it once. From then on a change of the key
 * reaches mCursorProps through that callback, until the destructor or another SetAgent removes it.
 */
#include "GameEngine/scene/Rollover.h"

#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/scene/Node.h"

namespace {

const Symbol kCursorPropsKey("Rollover Cursor Props");

} // namespace

// No members are described: the attachment is never streamed, only made, copied and destroyed.
void MetaTypeSetUp<Rollover>::Describe(MetaTypeBuilder<Rollover>&) {}

Rollover::~Rollover() {
    // The pointer is raw, so the set bound in SetAgent has to be alive still at this point.
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
}

void Rollover::AddModuleDefaults(PropertySet& set) {
    const Color black(0.0f, 0.0f, 0.0f, 1.0f);
    set.SetKeyValue<Handle<PropertySet>>(kCursorPropsKey, Handle<PropertySet>(), true);
    set.SetKeyValue<Handle<D3DMesh>>(Symbol("Rollover Mesh"), Handle<D3DMesh>(), true);
    set.SetKeyValue<String>(Symbol("Rollover Text"), String(), true);
    set.SetKeyValue<Color>(Symbol("Rollover Text Color"), black, true);
    set.SetKeyValue<Color>(Symbol("Rollover Text Background Color"), black, true);
}

bool Rollover::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

Rollover* Rollover::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    MetaClassDescription* type = TypeDescriptionOf<Rollover>();
    auto* rollover = static_cast<Rollover*>(type->New());
    if (!rollover) return nullptr;
    // Until the node accepts the object it is ours, so a refusal destroys it through the
    // description that made it.
    if (!node->AddObjData(rollover, type, Symbol())) {
        type->Delete(rollover);
        return nullptr;
    }
    rollover->SetAgent(agent);
    return rollover;
}

Rollover* Rollover::GetAgentRollover(const Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<Rollover>(Symbol()) : nullptr;
}

void Rollover::SetAgent(Agent* agent) {
    // Rebinding starts by leaving the old set; otherwise a change there would still call this
    // object. A null agent ends up unbound, with mCursorProps unchanged.
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    mpBoundProps = nullptr;
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return;
    if (FunctionBase* callback = NewMethod(this, &Rollover::SetCursorProps)) {
        props->AddKeyCallback(kCursorPropsKey, callback);
        mpBoundProps = props;
    }
    // Registering alone delivers no value, so the callback is run now to pick up the current one.
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
    // Touching the handle stamps its record as used now and loads a set marked for loading on access.
    if (!mCursorProps.IsEmpty()) mCursorProps.GetObject();
}

void Rollover::SetCursorProps(const Handle<PropertySet>& props) { mCursorProps = props; }
