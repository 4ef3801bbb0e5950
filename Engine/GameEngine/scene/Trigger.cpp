#include "GameEngine/scene/Trigger.h"

#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <algorithm>

namespace {

const Symbol kEnteredKey("Trigger Entered Callback");
const Symbol kExitedKey("Trigger Exited Callback");
const Symbol kTargetKey("Trigger Target Name");
const Symbol kEnabledKey("Trigger Enabled");
constexpr const char* kSelectableModuleFile = "module_selectable.prop";

// Whether the selectable is still one of the agent's attachments: selectables die only with them.
bool IsAttachedSelectable(Agent* agent, const Selectable* selectable) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return false;
    MetaClassDescription* type = TypeDescriptionOf<Selectable>();
    for (ObjData* data = node->FirstObjData(); data; data = data->mpNext)
        if (data->mpObject == selectable && data->mpType == type) return true;
    return false;
}

const Transform& WorldTransform(Agent* agent) { return agent->GetNode()->GetGlobalTransform(); }

Ptr<ScriptObject> AgentScriptObject(Agent* agent) {
    return ScriptManager::GetScriptObject(agent, TypeDescriptionOf<Agent>());
}

// An entry of the selectable list remembered across a script call, with its agent watched.
struct Pending {
    Selectable* mpSelectable;
    WeakPtr<Agent> mAgent;
};

} // namespace

Trigger::Trigger() { sList.PushBack(this); }

Trigger::~Trigger() {
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    if (spWalkNext == this) spWalkNext = mpNext;
    if (spWalkCurrent == this) spWalkCurrent = nullptr;
    sList.Remove(this);
}

// ---- Module ---------------------------------------------------------------------------------------------

void Trigger::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<bool>(Symbol("Game Selectable"), false, true);
    set.SetKeyValue<Color>(Symbol("Selection Color"), Color(1.0f, 0.25f, 0.25f, 1.0f), true);
    set.SetKeyValue<Vector3>(Symbol("Extents Max"), Vector3(0.5f, 0.25f, 0.5f), true);
    set.SetKeyValue<Vector3>(Symbol("Extents Min"), Vector3(-0.5f, 0.0f, -0.5f), true);
    set.SetKeyValue<String>(kEnteredKey, String(), true);
    set.SetKeyValue<String>(kExitedKey, String(), true);
    set.SetKeyValue<String>(kTargetKey, String(), true);
    set.SetKeyValue<bool>(kEnabledKey, true, true);
}

bool Trigger::CreateModuleProps(ResourceConcreteLocation* location) {
    if (!location) return false;
    // The parent is recorded only when it loads: the selectable module's set is written first when missing.
    const Symbol parentName(kSelectableModuleFile);
    if (!location->HasResource(parentName) && !Selectable::CreateModuleProps(location)) return false;
    PropertySet set;
    AddModuleDefaults(set);
    const Handle<PropertySet> parent(location->GetAddress().Assign(parentName));
    if (!PropertySet::LoadedSet(parent)) return false;
    set.AddParent(parent, false, false, false, false);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

Trigger* Trigger::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    MetaClassDescription* type = TypeDescriptionOf<Trigger>();
    auto* trigger = static_cast<Trigger*>(type->New());
    if (!trigger) return nullptr;
    trigger->SetAgent(agent);
    if (!node->AddObjData(trigger, type, Symbol())) {
        type->Delete(trigger);
        return nullptr;
    }
    return trigger;
}

Trigger* Trigger::GetAgentTrigger(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<Trigger>(Symbol()) : nullptr;
}

void Trigger::SetAgent(Agent* agent) {
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    mpBoundProps = nullptr;
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return;
    mpBoundProps = props;
    props->AddKeyCallback(kEnteredKey, NewMethod(this, &Trigger::SetEnteredCallback));
    props->AddKeyCallback(kExitedKey, NewMethod(this, &Trigger::SetExitedCallback));
    props->AddKeyCallback(kTargetKey, NewMethod(this, &Trigger::SetTargetName));
    props->AddKeyCallback(kEnabledKey, NewMethod(this, &Trigger::SetEnabled));
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

// ---- The per-frame test -----------------------------------------------------------------------------------

void Trigger::UpdateAll() {
    // Scripts cannot reach this step, so it never runs inside itself; the guard keeps it that way.
    if (spWalkNext || spWalkCurrent) return;
    // Until a script is called nothing but the inside lists changes here, so every trigger reads one copy of
    // the selectable list with what the tests need; after a call the copy is made again.
    std::vector<Entry>& entries = FrameEntries();
    sbEntriesStale = true;
    for (Trigger* trigger = sList.GetHead(); trigger; trigger = spWalkNext) {
        spWalkNext = trigger->mpNext;
        spWalkCurrent = trigger;
        if (trigger->mbEnabled && sbEntriesStale) {
            CopySelectables(entries);
            sbEntriesStale = false;
        }
        trigger->Update(entries);
        spWalkCurrent = nullptr;
    }
    spWalkNext = nullptr;
    entries.clear();
}

std::vector<Trigger::Entry>& Trigger::FrameEntries() {
    static std::vector<Entry> entries;
    return entries;
}

namespace {

// Where each selectable stands in the copy (sorted by address), and one mark per entry for the one trigger
// being tested: its inside list as flags.
std::vector<std::pair<const Selectable*, uint32_t>>& FrameIndex() {
    static std::vector<std::pair<const Selectable*, uint32_t>> index;
    return index;
}
std::vector<uint8_t>& FrameMarks() {
    static std::vector<uint8_t> marks;
    return marks;
}

} // namespace

Trigger::Volume::Volume(const BoundingBox& box, const Transform& transform)
    : mBox(box), mTransform(transform), mReach(BoxReach(box)) {}

void Trigger::CopySelectables(std::vector<Entry>& entries) {
    entries.clear();
    auto& index = FrameIndex();
    index.clear();
    for (Selectable* s = Selectable::GetHead(); s; s = s->GetNext()) {
        Agent* agent = s->GetAgent();
        if (!agent || !agent->GetNode()) continue;
        index.emplace_back(s, uint32_t(entries.size()));
        const BoundingBox& box = s->GetBoundingBox();
        entries.push_back({s, agent, agent->GetScene(), agent->IsHidden(), BoxReach(box), box, WorldTransform(agent)});
    }
    std::sort(index.begin(), index.end());
    FrameMarks().assign(entries.size(), 0);
}

void Trigger::Update(const std::vector<Entry>& entries) {
    if (!mbEnabled) return;
    Agent* agent = mpAgent.Get();
    Selectable* own = Selectable::GetAgentSelectable(agent);
    if (!own) return;
    Scene* scene = agent->GetScene();
    Volume volume(own->GetBoundingBox(), WorldTransform(agent));
    Call call;

    if (!mTargetName.empty()) {
        if (!scene) return;
        const Scene::AgentInfo* info = scene->FindAgentInfo(Symbol(mTargetName));
        Agent* target = info ? info->mpAgent.Get() : nullptr;
        Selectable* other = Selectable::GetAgentSelectable(target);
        if (other && other != own && PrepareCall(Test(volume, other), target, call)) MakeCall(call);
        return;
    }

    // The copy of the list is walked until a script is called; the call may change anything, so the rest
    // of the walk goes over the entries that followed at that moment, each checked again first. The inside
    // list is put on the copy as marks, so that each test asks one flag; they are taken off before any call.
    std::vector<uint8_t>& marks = FrameMarks();
    const auto& index = FrameIndex();
    std::vector<uint32_t> marked;
    marked.reserve(mInside.size());
    for (const Selectable* inside : mInside) {
        const auto found = std::lower_bound(index.begin(), index.end(), std::make_pair(inside, uint32_t(0)));
        if (found != index.end() && found->first == inside) {
            marks[found->second] = 1;
            marked.push_back(found->second);
        }
    }
    std::vector<Pending> rest;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.mpSelectable == own || e.mpScene != scene) continue;
        const bool inside = marks[i] != 0;
        // Most selectables stand far off and were not inside: nothing to decide for them.
        if (!inside && ReachesApart(volume.mTransform.mTrans, volume.mReach, e.mTransform.mTrans, e.mReach)) continue;
        const Event event = Decide(volume, e, inside);
        if (!PrepareCall(event, e.mpAgent, call)) continue;
        rest.reserve(entries.size() - i);
        for (size_t later = i + 1; later < entries.size(); ++later)
            rest.push_back({entries[later].mpSelectable, entries[later].mpAgent});
        for (uint32_t at : marked) marks[at] = 0;
        marked.clear();
        MakeCall(call);
        break;
    }
    for (uint32_t at : marked) marks[at] = 0;

    for (const Pending& pending : rest) {
        // A call may have destroyed or disabled this trigger, or taken its box or its agent.
        if (spWalkCurrent != this || !mbEnabled) return;
        agent = mpAgent.Get();
        own = Selectable::GetAgentSelectable(agent);
        if (!own) return;
        scene = agent->GetScene();
        volume = Volume(own->GetBoundingBox(), WorldTransform(agent));
        Selectable* other = pending.mpSelectable;
        Agent* otherAgent = pending.mAgent.Get();
        if (!otherAgent || !IsAttachedSelectable(otherAgent, other)) continue;
        if (other == own || otherAgent->GetScene() != scene) continue;
        if (PrepareCall(Test(volume, other), otherAgent, call)) MakeCall(call);
    }
}

Trigger::Event Trigger::Test(const Volume& volume, Selectable* other) {
    Agent* otherAgent = other->GetAgent();
    const bool inside = std::find(mInside.begin(), mInside.end(), other) != mInside.end();
    const BoundingBox& box = other->GetBoundingBox();
    const Entry e{other, otherAgent, otherAgent->GetScene(), otherAgent->IsHidden(), BoxReach(box), box,
                  WorldTransform(otherAgent)};
    return Decide(volume, e, inside);
}

Trigger::Event Trigger::Decide(const Volume& volume, const Entry& other, bool inside) {
    const bool overlap = !other.mbHidden && BoxesOverlap(volume.mBox, volume.mTransform, volume.mReach, other.mBox,
                                                         other.mTransform, other.mReach);
    if (overlap == inside) return Event::eNone;
    if (overlap) {
        mInside.push_back(other.mpSelectable);
        return Event::eEntered;
    }
    RemoveInside(other.mpSelectable);
    return Event::eExited;
}

bool Trigger::PrepareCall(Event event, Agent* other, Call& call) {
    if (event == Event::eNone) return false;
    Agent* agent = mpAgent.Get();
    if (!agent || !other) return false;
    const bool entered = event == Event::eEntered;
    const String& named = entered ? mEnteredCallback : mExitedCallback;
    call.mFirst = nullptr;
    call.mSecond = nullptr;
    if (named.empty()) {
        // The default name says who entered what: GuardEnteredDoor, called without arguments.
        call.mFunction = other->GetName() + (entered ? "Entered" : "Exited") + agent->GetName();
        return ScriptManager::HasGlobalFunction(call.mFunction);
    }
    if (!ScriptManager::HasGlobalFunction(named)) return false;
    call.mFunction = named;
    if (!mTargetName.empty()) {
        call.mFirst = AgentScriptObject(agent);
    } else {
        call.mFirst = AgentScriptObject(other);
        call.mSecond = AgentScriptObject(agent);
    }
    return true;
}

void Trigger::MakeCall(Call& call) {
    // Everything the call needs is in `call`: the function may destroy this trigger and either agent.
    sbEntriesStale = true;
    ScriptManager::CallGlobal(call.mFunction, std::move(call.mFirst), std::move(call.mSecond));
    // Keys the function changed (a trigger disabled, a box resized) count from here on.
    PropertySet::FlushPendingCallbacks();
}

bool Trigger::RemoveInside(const Selectable* selectable) {
    const auto found = std::find(mInside.begin(), mInside.end(), selectable);
    if (found == mInside.end()) return false;
    mInside.erase(found);
    return true;
}

// ---- Forgetting ---------------------------------------------------------------------------------------------

void Trigger::ForgetAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node || sList.IsEmpty()) return;
    MetaClassDescription* type = TypeDescriptionOf<Selectable>();
    for (ObjData* data = node->FirstObjData(); data; data = data->mpNext) {
        if (data->mpType != type) continue;
        for (Trigger* trigger = sList.GetHead(); trigger; trigger = trigger->mpNext)
            if (trigger->mpAgent.Get() != agent) trigger->RemoveInside(static_cast<Selectable*>(data->mpObject));
    }
}

void Trigger::ClearAll() {
    for (Trigger* trigger = sList.GetHead(); trigger; trigger = trigger->mpNext) trigger->mInside.clear();
}

void MetaTypeSetUp<Trigger>::Describe(MetaTypeBuilder<Trigger>& b) {
    b.Member("mEnteredCallback", &Trigger::mEnteredCallback);
    b.Member("mExitedCallback", &Trigger::mExitedCallback);
    b.Member("mTargetName", &Trigger::mTargetName);
    b.Member("mbEnabled", &Trigger::mbEnabled);
}
