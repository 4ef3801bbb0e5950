/*
 * Ties a probe to an agent, to the probe list of the agent's scene and to four keys of the agent's
 * property set. SetupAgent creates the probe and hands it to the node, while SetAgent does the
 * joining and binding, after which key changes arrive through the setters. The probe's list
 * pointer and the list's links change together, so either side can be destroyed first. Detach
 * undoes what SetAgent did and also runs from the destructor.
 */
#include "GameEngine/scene/LightProbe.h"

#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"

namespace {

const Symbol kExtentsMinKey("LightProbe - Extents Min");
const Symbol kExtentsMaxKey("LightProbe - Extents Max");
const Symbol kEnableProbesKey("LightProbe - Enable Probes");
const Symbol kExtentsReflectionKey("LightProbe - Extents Reflection");

} // namespace

// ---- The scene's list -------------------------------------------------------------------------------------

LightProbeList::~LightProbeList() {
    // Probes outliving the scene's list must not reach back into it.
    while (LightProbe* probe = mProbes.PopFront()) probe->mpList = nullptr;
}

void LightProbeList::Add(LightProbe* probe) {
    // A probe stands on one list at a time; it must leave its current list before another accepts
    // it.
    if (!probe || probe->mpList) return;
    mProbes.PushBack(probe);
    probe->mpList = this;
}

void LightProbeList::Remove(LightProbe* probe) {
    // A probe on another list is left alone, as unlinking it here would disturb links this list
    // does not own.
    if (!probe || probe->mpList != this) return;
    mProbes.Remove(probe);
    probe->mpList = nullptr;
}

// ---- The module -------------------------------------------------------------------------------------------

LightProbe::~LightProbe() { Detach(); }

void LightProbe::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<Vector3>(kExtentsMinKey, Vector3(-1.0f, -1.0f, -1.0f), true);
    set.SetKeyValue<Vector3>(kExtentsMaxKey, Vector3(1.0f, 1.0f, 1.0f), true);
    set.SetKeyValue<bool>(kEnableProbesKey, false, true);
    set.SetKeyValue<bool>(kExtentsReflectionKey, false, true);
}

bool LightProbe::CreateModuleProps(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

LightProbe* LightProbe::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    MetaClassDescription* type = TypeDescriptionOf<LightProbe>();
    auto* probe = static_cast<LightProbe*>(type->New());
    if (!probe) return nullptr;
    probe->SetAgent(agent);
    if (!node->AddObjData(probe, type, Symbol())) {
        // Deleting the probe runs Detach, which takes back the list entry and callbacks SetAgent
        // has just made.
        type->Delete(probe);
        return nullptr;
    }
    return probe;
}

LightProbe* LightProbe::GetAgentLightProbe(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<LightProbe>(Symbol()) : nullptr;
}

void LightProbe::SetAgent(Agent* agent) {
    // Comes first because Add refuses a probe that still has a list: a probe given an agent of
    // another scene would otherwise stay on the old scene's list.
    Detach();
    if (Scene* scene = agent ? agent->GetScene() : nullptr)
        if (LightProbeList* list = scene->GetLightProbeList()) list->Add(this);
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    // Without a property set the probe keeps its agent and list place, but its values follow no
    // keys.
    if (!props) return;
    mpBoundProps = props;
    props->AddKeyCallback(kExtentsMinKey, NewMethod(this, &LightProbe::SetExtentsMin));
    props->AddKeyCallback(kExtentsMaxKey, NewMethod(this, &LightProbe::SetExtentsMax));
    props->AddKeyCallback(kEnableProbesKey, NewMethod(this, &LightProbe::SetEnableProbes));
    props->AddKeyCallback(kExtentsReflectionKey, NewMethod(this, &LightProbe::SetExtentsReflection));
    // Brings the values up to the set's current keys now instead of at the next change.
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

void LightProbe::Detach() {
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    mpBoundProps = nullptr;
    mpAgent = nullptr;
    // Remove clears mpList, so a repeated Detach finds nothing left to undo.
    if (mpList) mpList->Remove(this);
}
