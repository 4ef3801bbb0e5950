/*
 * Turns the phoneme track of a spoken line into a chore of mouth shapes and plays it on a child of
 * the line's controller. PlayLipSync2Line finds the module on the agent's node, and PlayLine opens
 * a record for the line's controller, which builds the chore and starts it. A record maps phoneme
 * tables to their controllers, so a table change can fade one out and another in while Update
 * moves the fades on. InstallLipSync2 has to run before agents are set up, because it sets the
 * hook that gives them the module. When a line stops, its record is emptied at once and erased by
 * a later Update.
 */
#include "GameEngine/chore/LipSync2.h"

#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PhonemeKey.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// Relaxed access is enough because the flag stands alone: no other data is published along with
// it.
std::atomic<bool> sLipSync2Enabled{false};

const Symbol& EnableKey() {
    static const Symbol key("Enable LipSync 2.0");
    return key;
}

void OnEnableKey(bool& enabled) { SetLipSync2Enabled(enabled); }

// Used for the cross-fade between two tables and also for the ramps at both ends of the resting
// mouth's curve.
constexpr float kTableFadeSeconds = 0.25f;
constexpr int32_t kPhonemeChorePriority = 11000;

// The resource's "contribution" curve; phoneme resources get one when they have none.
KeyframedValue<float>* ContributionCurve(ChoreResource& resource) {
    static const Symbol name("contribution");
    if (auto* curve = dynamic_cast<KeyframedValue<float>*>(resource.GetControlValue(name, nullptr))) return curve;
    // A control value of this name but of another type is left alone: the caller gets null and
    // adds no samples, rather than a second value appearing under the same name.
    if (resource.GetControlValue(name, nullptr)) return nullptr;
    auto* curve = new KeyframedValue<float>();
    if (!curve) return nullptr;
    curve->mName = name;
    // A refused curve still belongs to this function and is deleted here; an accepted one belongs
    // to the control animation.
    if (!resource.GetControlAnimation().AddValue(curve)) {
        delete curve;
        return nullptr;
    }
    return curve;
}

// The animation handle decides: if it does not load, the entry counts as a chore, without a check
// that the chore handle holds anything.
MetaClassDescription* ResourceTypeOf(const AnimOrChore& entry) {
    return entry.mhAnim.EnsureLoaded() ? TypeDescriptionOf<Animation>() : TypeDescriptionOf<Chore>();
}

} // namespace

bool IsLipSync2Enabled() { return sLipSync2Enabled.load(std::memory_order_relaxed); }

void SetLipSync2Enabled(bool enabled) { sLipSync2Enabled.store(enabled, std::memory_order_relaxed); }

void RegisterLipSync2Preference() {
    PropertySet* preferences = EnginePreferences().GetObject();
    if (!preferences) return;
    // A restart registers again: one callback is enough.
    FunctionImpl<bool&> probe(&OnEnableKey);
    if (!preferences->HasKeyCallback(EnableKey(), &probe))
        preferences->AddKeyCallback(EnableKey(), NewFunction(&OnEnableKey));
    // The preferences are read before start-up gets here: take the value they hold now.
    bool enabled = false;
    // If neither the preferences nor their parents hold the key, the switch stays as it was.
    if (preferences->GetKeyValue<bool>(EnableKey(), enabled, PropertySet::eWithParents)) SetLipSync2Enabled(enabled);
}

bool WriteDefaultLipSync2Properties(ResourceConcreteLocation* location) {
    PropertySet set;
    set.SetKeyValue<bool>(EnableKey(), true, true);
    return LoadPropertySetFromLocation(location, String("project_lipsync2.prop"), set);
}

void AttachLipSync2Module(Agent* agent, const Handle<PropertySet>& module) {
    PropertySet* properties = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!properties || !node || !properties->HasParent(module, true)) return;
    // The node deletes its attachments through their descriptions: make it through the same one.
    MetaClassDescription* type = TypeDescriptionOf<LipSync2>();
    auto* lipSync = static_cast<LipSync2*>(type->New());
    if (!lipSync) return;
    // The agent is set before the node takes the module, so the module already knows its phoneme
    // table when it is attached. If the node refuses it, it is still owned here and has to be
    // deleted.
    lipSync->SetAgent(agent);
    if (!node->AddObjData(lipSync, type, Symbol())) type->Delete(lipSync);
}

namespace {
void AttachFromSetUp(Agent& agent, const Handle<PropertySet>& module) { AttachLipSync2Module(&agent, module); }
} // namespace

Animation* PlayPhonemeChore(const Handle<Chore>& handle, Agent* agent, PlaybackController* controller) {
    auto* chore = static_cast<Chore*>(handle.GetObject());
    if (!chore || !agent || !controller) return nullptr;
    // The agent's own name wins over "default". With neither in the chore, the function leaves
    // before an instance is made, so the controller stays untouched.
    int32_t index = chore->FindAgent(String(agent->GetName().c_str()));
    if (index < 0) index = chore->FindAgent(String("default"));
    if (index < 0) return nullptr;
    // The controller owns the instance (its attachment), so the mouth shape lives as long as the phoneme.
    MetaClassDescription* type = TypeDescriptionOf<ChoreInst>();
    auto* inst = static_cast<ChoreInst*>(type->New());
    if (!inst) return nullptr;
    if (!controller->AddObjData(inst, type, Symbol())) {
        type->Delete(inst);
        return nullptr;
    }
    inst->SetChore(chore);
    inst->SetController(controller);
    // From here on the instance belongs to the controller, so it is not deleted even when no agent
    // instance comes back. The animation returned is part of what the agent instance holds, so the
    // caller must not delete it.
    ChoreAgentInst* agentInst = inst->AddAgentInst(chore->GetAgent(index).Get(), agent, nullptr);
    return agentInst ? &agentInst->GetAnimation() : nullptr;
}

void InstallLipSync2() {
    AgentModules::spAttachLipSync2 = &AttachFromSetUp;
    PhonemeTable::spPlayChoreShape = &PlayPhonemeChore;
    RegisterLipSync2Preference();
}

// Modules already attached stay on their nodes, but with the switch off PlayLipSync2Line gives
// them no new lines.
void UninstallLipSync2() {
    AgentModules::spAttachLipSync2 = nullptr;
    PhonemeTable::spPlayChoreShape = nullptr;
    // The callback is found by comparing function objects, so a fresh one around the same function
    // is enough to remove the one registered earlier.
    if (PropertySet* preferences = EnginePreferences().GetObject())
        preferences->RemoveKeyCallback(EnableKey(), FunctionImpl<bool&>(&OnEnableKey));
    SetLipSync2Enabled(false);
}

// True means that the module took the line, not that a mouth is moving: PlayLine reports nothing
// back, for example when the animation has no phoneme track.
bool PlayLipSync2Line(Agent* agent, const Handle<Animation>& animation, PlaybackController* lineController) {
    if (!IsLipSync2Enabled() || !agent || !agent->GetNode() || !lineController) return false;
    auto* lipSync = agent->GetNode()->FindObjData<LipSync2>(Symbol());
    if (!lipSync || !animation.EnsureLoaded()) return false;
    lipSync->PlayLine(animation, lineController);
    return true;
}

// ---- Module ---------------------------------------------------------------------------------------------------

LipSync2::LipSync2(const LipSync2& other)
    : Periodic(), mpAgent(other.mpAgent), mhPhonemeTable(other.mhPhonemeTable),
      mPhonemeAnimations(other.mPhonemeAnimations) {}

LipSync2::~LipSync2() {
    // The key callback points at this object and must go before it does. The records are then
    // cleared by hand, because their destructor alone would leave the phoneme chores on their
    // controllers.
    ClearAgent();
    for (auto& [controller, record] : mPhonemeAnimations) record.Clear();
    mPhonemeAnimations.clear();
}

void LipSync2::SetAgent(Agent* agent) {
    // Without this the previous agent's properties would keep calling this module about their
    // table.
    ClearAgent();
    mpAgent = agent;
    PropertySet* properties = agent ? agent->GetAgentProps() : nullptr;
    if (!properties) return;
    properties->AddKeyCallback(Symbol("Phoneme Table"), NewMethod(this, &LipSync2::OnTableKey));
    // The current table arrives at once.
    Handle<PhonemeTable> table;
    if (properties->GetKeyValue<Handle<PhonemeTable>>(Symbol("Phoneme Table"), table, PropertySet::eWithParents))
        OnPhonemeTableChanged(table);
}

void LipSync2::ClearAgent() {
    // The pointer is weak: an agent that is already gone reads as null, and there is nothing left
    // to unhook.
    if (Agent* agent = mpAgent.Get())
        if (PropertySet* properties = agent->GetAgentProps()) properties->RemoveAllKeyCallbacks(this);
    mpAgent = nullptr;
}

void LipSync2::OnPhonemeTableChanged(const Handle<PhonemeTable>& table) {
    // A table that does not load leaves the current mouth in place. The same table again is
    // ignored too, as SwitchTable would otherwise fade its controller out and straight back in.
    if (!table.EnsureLoaded() || table == mhPhonemeTable) return;
    // The records need the old table to find the controller to fade out, so the member is replaced
    // after this loop.
    for (auto& [controller, record] : mPhonemeAnimations) record.SwitchTable(mhPhonemeTable, table);
    mhPhonemeTable = table;
}

void LipSync2::PlayLine(const Handle<Animation>& animation, PlaybackController* lineController) {
    if (!lineController || !animation.EnsureLoaded()) return;
    PhonemeAnimationData& record = mPhonemeAnimations[lineController];
    // A controller may come back for a new line before the old record was swept: start it afresh.
    record.Clear();
    // Init has to come before SwitchTable, which does nothing on a record without a line
    // controller.
    record.Init(mpAgent.Get(), lineController, animation);
    // The empty first handle means there is nothing to fade out, so the current table's chore just
    // fades in.
    record.SwitchTable(Handle<PhonemeTable>(), mhPhonemeTable);
}

void LipSync2::Update() {
    const float dt = FrameClock::Get().GetFrameTime();
    for (auto it = mPhonemeAnimations.begin(); it != mPhonemeAnimations.end();) {
        // Erasing invalidates the iterator, so the next one is taken first.
        auto next = std::next(it);
        // A null line controller marks a record that Clear has emptied. Until then the record
        // holds a counted reference, so the controller cannot vanish under it.
        if (it->second.mpLineController)
            it->second.UpdateFades(dt);
        else
            mPhonemeAnimations.erase(it);
        it = next;
    }
}

String LipSync2::PhonemeChoreName(const Symbol& animation, const Symbol& table) {
    char text[64];
    // Two 64-bit numbers take at most 20 digits each, so with ".chore" and the terminator the text
    // needs at most 47 of the 64 bytes. BuildPhonemeChore looks chores up by this name, so the
    // format must stay the same for both storing and finding.
    std::snprintf(text, sizeof text, "%llu%llu.chore", static_cast<unsigned long long>(animation.GetCRC()),
                  static_cast<unsigned long long>(table.GetCRC()));
    return String(text);
}

// ---- Line records ---------------------------------------------------------------------------------------------

LipSync2::PhonemeAnimationData::PhonemeAnimationData(const PhonemeAnimationData& other)
    : mpAgent(other.mpAgent), mpLineController(other.mpLineController), mhAnimation(other.mhAnimation),
      mTableControllers(other.mTableControllers) {
    if (mpLineController) mpLineController->mStoppedCallbacks.Add(NewMethod(this, &PhonemeAnimationData::OnLineStopped));
}

LipSync2::PhonemeAnimationData&
LipSync2::PhonemeAnimationData::operator=(const PhonemeAnimationData& other) {
    if (this == &other) return *this;
    // The callback must come off the old controller while the pointer still leads to it; later
    // there would be no way to reach it.
    if (mpLineController) mpLineController->mStoppedCallbacks.RemoveByTarget(this);
    mTableControllers = other.mTableControllers;
    mhAnimation = other.mhAnimation;
    mpLineController = other.mpLineController;
    mpAgent = other.mpAgent;
    if (mpLineController) mpLineController->mStoppedCallbacks.Add(NewMethod(this, &PhonemeAnimationData::OnLineStopped));
    return *this;
}

// Gives back the table controllers, the animation, the line's controller and the agent, in that order; the
// phoneme chores stay with their controllers (Clear takes them off).
LipSync2::PhonemeAnimationData::~PhonemeAnimationData() {
    mTableControllers.clear();
    mhAnimation = Handle<Animation>();
    // A controller that outlives the record would otherwise call into freed memory when it stops.
    if (mpLineController) mpLineController->mStoppedCallbacks.RemoveByTarget(this);
    mpLineController = nullptr;
    mpAgent = nullptr;
}

// Adds a callback without removing an earlier one, so a record that was in use must go through
// Clear first, as PlayLine does.
void LipSync2::PhonemeAnimationData::Init(Agent* agent, PlaybackController* lineController,
                                          const Handle<Animation>& animation) {
    mpLineController = lineController;
    if (lineController)
        lineController->mStoppedCallbacks.Add(NewMethod(this, &PhonemeAnimationData::OnLineStopped));
    mpAgent = agent;
    mhAnimation = animation;
}

// The record is emptied but not erased here: this method runs on the record itself, and erasing it
// from the map would destroy it in the middle of the call.
void LipSync2::PhonemeAnimationData::OnLineStopped(PlaybackController*&) { Clear(); }

void LipSync2::PhonemeAnimationData::Clear() {
    // The chores come off while the map still holds the controllers, since emptying it may release
    // the last reference to them. A second Clear finds an empty map and a null controller and
    // changes nothing.
    for (auto& [table, controller] : mTableControllers)
        if (controller)
            if (auto* inst = controller->FindObjData<ChoreInst>(Symbol())) controller->RemoveObjData(inst);
    mTableControllers.clear();
    if (mpLineController) mpLineController->mStoppedCallbacks.RemoveByTarget(this);
    mpLineController = nullptr;
    mpAgent = nullptr;
    mhAnimation = Handle<Animation>();
}

// Moves on the fades that SwitchTable started; a controller without the fading flag is skipped.
void LipSync2::PhonemeAnimationData::UpdateFades(float dt) {
    for (auto& [table, controller] : mTableControllers)
        if (controller && (controller->mFlags & PlaybackController::eFlagFading))
            controller->UpdateFade(controller->mCurrentTime, dt);
}

// Searches without adding an entry, unlike indexing the map. The pointer stays owned by the map,
// so it must not be kept past Clear.
PlaybackController* LipSync2::PhonemeAnimationData::FindTableController(const Handle<PhonemeTable>& table) const {
    for (const auto& [key, controller] : mTableControllers)
        if (key == table) return controller.Get();
    return nullptr;
}

void LipSync2::PhonemeAnimationData::SwitchTable(const Handle<PhonemeTable>& from, const Handle<PhonemeTable>& to) {
    if (!mpLineController) return;
    // The faded-out controller stays in the map, so a return to its table raises the same chore
    // again instead of starting another. Fades begin at the effective contribution: a controller
    // caught at 0.6 goes on from 0.6 without a jump.
    if (PlaybackController* old = from.GetHandleObjectInfo() ? FindTableController(from) : nullptr)
        old->FadeTo(kTableFadeSeconds, old->mEffectiveContribution, 0.0f, true, 1);
    if (!FindTableController(to)) PlayPhonemeTable(to);
    // Looked up again because PlayPhonemeTable may have failed; then there is nothing to fade in,
    // and a later switch to this table tries again.
    if (PlaybackController* now = FindTableController(to))
        now->FadeTo(kTableFadeSeconds, now->mEffectiveContribution, 1.0f, true, 1);
}

Ptr<PlaybackController> LipSync2::PhonemeAnimationData::PlayPhonemeTable(const Handle<PhonemeTable>& table) {
    // The mouth's chore is the line's own business: nothing it records joins the event frame open around it.
    CaptureCurrentEventFrame capture;
    if (!table.EnsureLoaded() || !mpLineController) return Ptr<PlaybackController>();
    Map<String, String> remap;
    Handle<Chore> chore = BuildPhonemeChore(table, remap);
    auto* loaded = static_cast<Chore*>(chore.GetObject());
    if (!loaded) return Ptr<PlaybackController>();
    Agent* agent = mpAgent.Get();
    // A chore taken ready from the handle table leaves the remap empty, so "default" is pointed at
    // this line's speaker here.
    if (remap.empty() && agent) remap[String("default")] = agent->GetName().c_str();
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) return controller;
    controller->SetParent(mpLineController.Get());
    // Done before the instance is created, so a table that comes in halfway through a line joins
    // at the line's current time rather than at its start.
    controller->SyncToParentTime();
    loaded->CreateInstance(kPhonemeChorePriority, &remap, controller.Get(), false);
    mTableControllers[table] = controller;
    return controller;
}

Handle<Chore> LipSync2::PhonemeAnimationData::BuildPhonemeChore(const Handle<PhonemeTable>& table,
                                                                Map<String, String>& remap) {
    auto* phonemes = static_cast<PhonemeTable*>(table.GetObject());
    if (!phonemes) return Handle<Chore>();
    const String name = PhonemeChoreName(mhAnimation.GetObjectName(), table.GetObjectName());
    const ResourceAddress address{Symbol(name)};
    HandleBase existing = HandleObjectInfoTable::Find(address);
    // The chore was built for this animation and table before, so it is reused and the remap stays
    // untouched.
    if (existing.GetHandleObjectInfo() && existing.IsLoaded()) return Handle<Chore>(existing);

    auto* line = static_cast<Animation*>(mhAnimation.GetObject());
    AnimationValueInterfaceBase* track =
        line ? line->FindAnimatedValue(Symbol("Phoneme"), TypeDescriptionOf<PhonemeKey>()) : nullptr;
    if (!track || track->GetValueType() != TypeDescriptionOf<PhonemeKey>()) return Handle<Chore>();
    // With no arrays given, GetKeys just answers the number of keys. The second call below fills
    // arrays of exactly that size.
    const int32_t count = track->GetKeys(nullptr, nullptr, nullptr);
    if (count < 1) return Handle<Chore>();
    // The table's animations and chores are loaded up front, because the loop takes a nested chore
    // only if it is already present.
    if (MetaOperationFn load = TypeDescriptionOf<PhonemeTable>()->GetOperation(MetaOperation_LoadReferencedResources))
        load(phonemes, TypeDescriptionOf<PhonemeTable>(), nullptr, nullptr);
    std::vector<float> times(static_cast<size_t>(count), 0.0f);
    std::vector<PhonemeKey> keys;
    keys.resize(static_cast<size_t>(count));
    track->GetKeys(times.data(), nullptr, keys.data());

    auto* chore = EngineNew<Chore>();
    if (!chore) return Handle<Chore>();
    chore->mName = name;
    const float length = mpLineController ? mpLineController->mLength : 0.0f;
    Agent* agent = mpAgent.Get();
    const String speaker = agent ? String(agent->GetName().c_str()) : String("default");
    int32_t priority = 1;
    float latest = 0.0f;
    float holdEnd = 0.0f;
    int32_t knownAgents = 0;
    std::map<std::string, int32_t> agents; // agent name to the new chore's agent index
    const Symbol resting("Default");
    for (int32_t i = 0; i < count; ++i) {
        float t = times[size_t(i)];
        const PhonemeKey& key = keys[size_t(i)];
        // Resting keys get no resource of their own: one resting resource is laid under the whole
        // line after the loop.
        if (key.mPhoneme == resting) continue;
        // Later keys lie above earlier ones, and keys at the same time share a priority. Keys at
        // 0.0, 0.2, 0.2 and 0.5 get 1, 2, 2 and 3.
        if (t > latest) {
            ++priority;
            latest = t;
        }
        PhonemeTable::PhonemeEntry& entry = phonemes->mAnimations[key.mPhoneme];
        const int32_t r = chore->AddResource(entry.mAnimation.GetName(), ResourceTypeOf(entry.mAnimation),
                                             Chore::eAddNestedAgents | Chore::eLinkNestedAgents);
        if (r < 0) continue;
        // Adding a resource can bring in nested agents, so the names are read again when the count
        // has changed. emplace keeps entries already there, so the speaker's index is not
        // overwritten.
        if (chore->GetNumAgents() != knownAgents) {
            for (int32_t a = 0; a < chore->GetNumAgents(); ++a)
                agents.emplace(chore->GetAgent(a)->GetAgentName().c_str(), a);
            knownAgents = chore->GetNumAgents();
        }
        // A chore shape is given to every agent it names, matched by name and added where the new
        // chore lacks it. A plain animation goes to the speaker.
        if (auto* nested = static_cast<Chore*>(entry.mAnimation.mhChore.GetObjectIfPresent())) {
            for (int32_t a = 0; a < nested->GetNumAgents(); ++a) {
                const String& agentName = nested->GetAgent(a)->GetAgentName();
                auto found = agents.find(agentName.c_str());
                const int32_t index =
                    found != agents.end() ? found->second : chore->AddAgent(agentName);
                if (index < 0) continue;
                agents[agentName.c_str()] = index;
                chore->GetAgent(index)->AddResource(r);
            }
        } else {
            auto found = agents.find(speaker.c_str());
            if (found == agents.end()) {
                // The chore calls the speaker "default" so that it does not depend on a name; the
                // remap leads back to the real agent. The index is filed under the speaker's name,
                // where the next key finds it.
                const int32_t index = chore->AddAgent(String("default"));
                if (index < 0) continue;
                found = agents.emplace(speaker.c_str(), index).first;
                remap[String("default")] = speaker;
            }
            chore->GetAgent(found->second)->AddResource(r);
        }
        ChoreResource& resource = *chore->GetResource(r);
        resource.SetPriority(priority);
        float scale = 1.0f;
        const float span = entry.mTimeScalar * key.mHoldTime + key.mFadeInTime + key.mFadeOutTime;
        // The whole envelope ends by the chore's end.
        if (t + span > length && span > 0.0f) scale = (length - t) / span;
        if (KeyframedValue<float>* curve = ContributionCurve(resource)) {
            // The product is capped at full weight: 0.8 x 1.5 x 1.0 = 1.2 becomes 1.0.
            const float c = std::min(1.0f, entry.mContributionScalar * key.mTargetContribution *
                                               phonemes->mContributionScaler);
            curve->AddSample(t, 0.0f, eTangentFlat);
            t += scale * key.mFadeInTime;
            curve->AddSample(t, c, eTangentSmooth);
            t += scale * key.mHoldTime;
            // Each key overwrites this, so after the loop it holds the hold end of the last key
            // that got a curve.
            holdEnd = t;
            curve->AddSample(t, c, eTangentSmooth);
            curve->AddSample(t + scale * key.mFadeOutTime, 0.0f, eTangentFlat);
        }
    }
    chore->SetLength(length);
    PhonemeTable::PhonemeEntry& rest = phonemes->mAnimations[resting];
    // No nested-agent flags here, so the resting mouth is handed by hand to the agents the
    // phonemes brought in. If it cannot be added, the chore is kept without it.
    const int32_t d = chore->AddResource(rest.mAnimation.GetName(), ResourceTypeOf(rest.mAnimation), 0);
    if (d >= 0) {
        ChoreResource& resource = *chore->GetResource(d);
        // Phonemes start at 1, so the resting mouth lies below them all.
        resource.SetPriority(0);
        if (KeyframedValue<float>* curve = ContributionCurve(resource)) {
            curve->AddSample(0.0f, 0.0f, eTangentFlat);
            curve->AddSample(kTableFadeSeconds, 1.0f, eTangentFlat);
            // With a last hold ending at 2.0, the resting mouth is full from 0.25 to 1.75 and gone
            // at 2.0.
            curve->AddSample(holdEnd - kTableFadeSeconds, 1.0f, eTangentFlat);
            curve->AddSample(holdEnd, 0.0f, eTangentFlat);
        }
        // The speaker can sit in the map under its name and under "default": one resource each agent.
        std::vector<int32_t> given;
        for (const auto& [agentName, index] : agents)
            if (std::find(given.begin(), given.end(), index) == given.end()) {
                given.push_back(index);
                chore->GetAgent(index)->AddResource(d);
            }
    }
    // Filed under the address searched at the top, so the next request for this animation and
    // table finds it.
    return Handle<Chore>(HandleObjectInfoTable::FindOrCreateWithObject(address, chore, TypeDescriptionOf<Chore>()));
}

// ---- Descriptions ---------------------------------------------------------------------------------------------

void MetaTypeSetUp<LipSync2>::Describe(MetaTypeBuilder<LipSync2>& b) {
    b.Member("mpAgent", MetaFieldOffset(&LipSync2::mpAgent), MetaCountedPtrDescription());
    b.Member("mhPhonemeTable", &LipSync2::mhPhonemeTable);
}

void MetaTypeSetUp<LipSync2::PhonemeAnimationData>::Describe(MetaTypeBuilder<LipSync2::PhonemeAnimationData>& b) {
    // A record holds live controllers and callbacks, which mean nothing outside the running game.
    b.AddFlags(MetaFlag_NotSerialized);
}

ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(Map<PlaybackController*, LipSync2::PhonemeAnimationData>)
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(Map<Handle<PhonemeTable>, Ptr<PlaybackController>>)
