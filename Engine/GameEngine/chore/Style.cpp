/*
 * Turns changes of an agent's style keys into requests to the acting runtime, and lets animated
 * values claim those keys. The animation manager's route hands values to the agent's module, which
 * records the controller as owner of a key and, for a slot that is not persistent, starts
 * listening to it. A changed guide key is remembered and a changed idle key plays against it. When
 * the controller is dropped, the claim ends and the key may be cleared. Setting a key can run
 * callbacks that destroy the module, so code that goes on afterwards first tests a weak copy of
 * mpLife.
 */
#include "GameEngine/chore/Style.h"

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/ActingPreference.h"
#include "GameEngine/chore/ActingRuntime.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/chore/StyleIdles.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/ObjOwner.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/CrossSceneStops.h"

#include <array>
#include <memory>
#include <utility>

namespace {

const Symbol kStyleIdlesOn("Style Idles On");
const Symbol kStyleBaseIdle("Style Base Idle");

bool IsStyleSlot(int32_t slot) { return slot >= 1 && slot <= Style::kSlotCount; }

// Slots count from 1 here but from 0 in StyleIdles, so slot 5 is asked about as 4.
bool IsPersistent(int32_t slot) { return StyleIdles::IsPersistent(slot - 1); }

// The base idle fades in and out by the same preference; only the fallbacks of the two callers
// differ, 0.5 and 1.5.
float BaseIdleTime(float fallback) {
    return ActingRuntime::Preference<float>("Style Base Idle Transition Time", fallback);
}

using IdleMethod = void (Style::*)(String&);

// A key callback receives the new value but not the slot, so the slot is built into the method as
// a template argument. The table is indexed by slot - 1: entry 0 holds OnStyleIdleChanged<1>,
// entry 4 holds OnStyleIdleChanged<5>.
template <int32_t... Slots>
constexpr std::array<IdleMethod, sizeof...(Slots)> IdleMethods(std::integer_sequence<int32_t, Slots...>) {
    return {&Style::OnStyleIdleChanged<Slots + 1>...};
}
template <int32_t... Slots>
constexpr std::array<IdleMethod, sizeof...(Slots)> GuideMethods(std::integer_sequence<int32_t, Slots...>) {
    return {&Style::OnStyleGuideChanged<Slots + 1>...};
}
constexpr auto kIdleMethods = IdleMethods(std::make_integer_sequence<int32_t, Style::kSlotCount>());
constexpr auto kGuideMethods = GuideMethods(std::make_integer_sequence<int32_t, Style::kSlotCount>());

// Builds a temporary callback that serves to find the registered one for removal; the one that
// stays registered comes from NewMethod.
template <class Arg>
MethodOptimizedImpl<Style, Arg> Bound(Style* style, void (Style::*method)(Arg)) {
    return MethodOptimizedImpl<Style, Arg>(style, method);
}

// The route of the animation manager: values flagged for the style module, and dropped controllers.
bool RouteAttach(Node* node, const Ptr<PlaybackController>& controller, AnimationValueInterfaceBase* value) {
    // A node without a style module answers true, the same as a value the module accepts. False
    // comes only from a module that finds the slot key taken.
    Style* style = node ? node->FindObjData<Style>(Symbol()) : nullptr;
    return style ? style->OnStyleValueAttached(controller, value) : true;
}
void RouteDetach(Node* node, PlaybackController* controller) {
    if (Style* style = node ? node->FindObjData<Style>(Symbol()) : nullptr) style->OnStyleControllerDetached(controller);
}

} // namespace

// A slot outside 1 to kSlotCount gets the empty symbol; both results are statics, so the reference
// stays valid. The names are written out by hand: a larger kSlotCount needs more of them here and
// in the two functions below, and more explicit instantiations of the change methods.
const Symbol& StyleIdleKey(int32_t slot) {
    static const Symbol keys[Style::kSlotCount] = {"Style Idle", "Style Idle2", "Style Idle3", "Style Idle4",
                                                   "Style Idle5"};
    static const Symbol none;
    return IsStyleSlot(slot) ? keys[slot - 1] : none;
}

const Symbol& StyleGuideKey(int32_t slot) {
    static const Symbol keys[Style::kSlotCount] = {"Style Guide", "Style Guide2", "Style Guide3", "Style Guide4",
                                                   "Style Guide5"};
    static const Symbol none;
    return IsStyleSlot(slot) ? keys[slot - 1] : none;
}

const Symbol& StyleUserIdleKey(int32_t slot) {
    static const Symbol keys[Style::kSlotCount] = {"User Idle 1", "User Idle 2", "User Idle 3", "User Idle 4",
                                                   "User Idle 5"};
    static const Symbol none;
    return IsStyleSlot(slot) ? keys[slot - 1] : none;
}

void SetStyleIdlesOnUnlessManual(PropertySet& properties, bool on) {
    if (StyleIdles::IsManualControl()) return;
    properties.SetKeyValue<bool>(kStyleIdlesOn, on, true);
}

Style::Style() = default;

// The copy shares the agent, the controllers and the guide names, but registers no callbacks and
// gets an mpLife of its own, so a walk over one module does not take the end of the other for its
// own.
Style::Style(const Style& other) : mpAgent(other.mpAgent), mpBaseIdleController(other.mpBaseIdleController) {
    for (int32_t i = 0; i < kSlotCount; ++i) {
        mGuideNames[i] = other.mGuideNames[i];
        mIdleKeyOwners[i] = other.mIdleKeyOwners[i];
        mGuideKeyOwners[i] = other.mGuideKeyOwners[i];
    }
}

Style::~Style() {
    // The claims go first (their keys are cleared), then every callback of this module.
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        // The local pointer keeps the controller alive through the call, which sets the slot's own
        // reference to null.
        if (Ptr<PlaybackController> owner = mIdleKeyOwners[slot - 1]) OnStyleControllerDetached(owner.Get());
        if (Ptr<PlaybackController> owner = mGuideKeyOwners[slot - 1]) OnStyleControllerDetached(owner.Get());
    }
    // Needs mpAgent, so it comes before that is cleared. It also takes away the callbacks for the
    // idles switch and the user idles, which letting go of the slots leaves in place.
    if (PropertySet* props = AgentProps()) props->RemoveAllKeyCallbacks(this);
    for (int32_t i = 0; i < kSlotCount; ++i) {
        mIdleKeyOwners[i] = nullptr;
        mGuideKeyOwners[i] = nullptr;
        mGuideNames[i] = String();
    }
    mpBaseIdleController = nullptr;
    mpAgent = nullptr;
}

PropertySet* Style::AgentProps() const { return mpAgent ? mpAgent->GetAgentProps() : nullptr; }

void Style::SetAgent(const Ptr<Agent>& agent) { mpAgent = agent; }

// Removing first keeps a repeated call from registering the method twice. The slot indexes the
// method table unchecked, so it has to lie in 1 to kSlotCount.
void Style::AddIdleCallback(int32_t slot) {
    if (PropertySet* props = AgentProps()) {
        props->RemoveKeyCallback(StyleIdleKey(slot), Bound(this, kIdleMethods[slot - 1]));
        props->AddKeyCallback(StyleIdleKey(slot), NewMethod(this, kIdleMethods[slot - 1]));
    }
}

void Style::RemoveIdleCallback(int32_t slot) {
    if (PropertySet* props = AgentProps()) props->RemoveKeyCallback(StyleIdleKey(slot), Bound(this, kIdleMethods[slot - 1]));
}

void Style::AddGuideCallback(int32_t slot) {
    if (PropertySet* props = AgentProps()) {
        props->RemoveKeyCallback(StyleGuideKey(slot), Bound(this, kGuideMethods[slot - 1]));
        props->AddKeyCallback(StyleGuideKey(slot), NewMethod(this, kGuideMethods[slot - 1]));
    }
}

void Style::RemoveGuideCallback(int32_t slot) {
    if (PropertySet* props = AgentProps())
        props->RemoveKeyCallback(StyleGuideKey(slot), Bound(this, kGuideMethods[slot - 1]));
}

// Needs the agent set beforehand and does nothing without its properties. A slot that is not
// persistent is passed over here and gets its callbacks in OnStyleValueAttached, once a controller
// claims the key.
void Style::RegisterCallbacks() {
    PropertySet* props = AgentProps();
    if (!props) return;
    props->RemoveKeyCallback(kStyleIdlesOn, Bound(this, &Style::OnStyleIdlesOnChanged));
    props->AddKeyCallback(kStyleIdlesOn, NewMethod(this, &Style::OnStyleIdlesOnChanged));
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        if (!IsPersistent(slot)) continue;
        AddIdleCallback(slot);
        AddGuideCallback(slot);
        // An idle key may hold the name of a user idle key, which ResolveIdleName follows, so a
        // change there has to refresh the persistent idles too.
        props->RemoveKeyCallback(StyleUserIdleKey(slot), Bound(this, &Style::OnUserIdleChanged));
        props->AddKeyCallback(StyleUserIdleKey(slot), NewMethod(this, &Style::OnUserIdleChanged));
    }
}

// Matches the value by name against the keys of the slots; a value that names none of them is
// accepted and left alone.
bool Style::OnStyleValueAttached(const Ptr<PlaybackController>& controller, AnimationValueInterfaceBase* value) {
    if (!value) return true;
    PropertySet* props = AgentProps();
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        const bool idle = value->mName == StyleIdleKey(slot);
        const bool guide = value->mName == StyleGuideKey(slot);
        if (!idle && !guide) continue;
        Ptr<PlaybackController>& owner = idle ? mIdleKeyOwners[slot - 1] : mGuideKeyOwners[slot - 1];
        // The test is only whether the key has an owner, so a second value for it is turned down
        // even when it comes from the same controller.
        if (owner) {
            ConsoleMessage(0, nullptr, "Style: the key %s of %s is driven already", value->mName.ToNameText(),
                           mpAgent ? mpAgent->mName.c_str() : "");
            return false;
        }
        owner = controller;
        if (!props) return true;
        // The key has to exist as a String in the set or its parents before an animated value can
        // drive it.
        if (!props->ExistKey(value->mName, true)) props->CreateKey(value->mName, TypeDescriptionOf<String>());
        const std::weak_ptr<int> life = mpLife;
        if (idle) {
            // Switching the idles on can run OnStyleIdlesOnChanged, which starts the persistent
            // idles and the base idle and may end this module; hence the test of life before the
            // slot is touched again.
            SetStyleIdlesOnUnlessManual(*props, true);
            if (life.expired()) return true;
            if (!IsPersistent(slot)) AddIdleCallback(slot);
        } else if (!IsPersistent(slot)) {
            AddGuideCallback(slot);
        }
        return true;
    }
    return true;
}

void Style::LetGoIdleKey(int32_t slot) {
    const std::weak_ptr<int> life = mpLife;
    const bool persistent = IsPersistent(slot);
    // A persistent slot keeps its key and its idle: switching the idles off would stop it.
    if (persistent) {
        mIdleKeyOwners[slot - 1] = nullptr;
        return;
    }
    // The callback goes before the key is cleared further down, or the clearing would come back
    // through OnStyleIdleChanged as a request to play.
    RemoveIdleCallback(slot);
    const String agentName = mpAgent ? mpAgent->mName : String();
    PaletteClassStatus* status = ActingRuntime::GetCurrentStatus(slot, agentName);
    // A slot with no status, or with a status whose owner is -1, may be cleaned up. With another
    // owner the claim and the callback still go, but the key, the idles switch and the running
    // idle stay as they are.
    const bool ours = !status || status->mOwnerID == -1;
    mIdleKeyOwners[slot - 1] = nullptr;
    if (!ours) return;
    if (PropertySet* props = AgentProps()) {
        SetStyleIdlesOnUnlessManual(*props, false);
        if (life.expired()) return;
        // The properties are fetched anew because the callbacks of the switch may have changed
        // what the agent holds while the module lived on.
        if (PropertySet* again = AgentProps()) again->SetKeyValue<String>(StyleIdleKey(slot), String(), true);
    }
    if (life.expired()) return;
    if (status) StopStyleSlot(slot);
}

// Does for the guide key what LetGoIdleKey does for the idle key, but leaves the idles switch and
// the playing slot alone. As the callback is gone before the key is cleared, mGuideNames keeps the
// last guide.
void Style::LetGoGuideKey(int32_t slot) {
    const bool persistent = IsPersistent(slot);
    mGuideKeyOwners[slot - 1] = nullptr;
    if (persistent) return;
    RemoveGuideCallback(slot);
    const String agentName = mpAgent ? mpAgent->mName : String();
    PaletteClassStatus* status = ActingRuntime::GetCurrentStatus(slot, agentName);
    if (status && status->mOwnerID != -1) return;
    if (PropertySet* props = AgentProps()) props->SetKeyValue<String>(StyleGuideKey(slot), String(), true);
}

// One controller may own several keys, so the walk goes on after a match. The idle key of a slot
// is let go before its guide key.
void Style::OnStyleControllerDetached(PlaybackController* controller) {
    if (!controller) return;
    const std::weak_ptr<int> life = mpLife;
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        if (mIdleKeyOwners[slot - 1].Get() == controller) LetGoIdleKey(slot);
        if (life.expired()) return;
        if (mGuideKeyOwners[slot - 1].Get() == controller) LetGoGuideKey(slot);
        if (life.expired()) return;
    }
}

template <int32_t Slot>
void Style::OnStyleIdleChanged(String& value) {
    // Copied because the reference may point at the stored key value, which callbacks run by the
    // request could change.
    const String idle = value;
    PlayStyleIdle(Slot, mGuideNames[Slot - 1], idle, false);
}

// Only remembers the guide for a slot that is not persistent; it is used at the next idle change,
// so the guide has to be set before the idle that needs it. A persistent slot plays again at once,
// and an unchanged name does nothing.
template <int32_t Slot>
void Style::OnStyleGuideChanged(String& value) {
    if (value == mGuideNames[Slot - 1]) return;
    mGuideNames[Slot - 1] = value;
    if (IsPersistent(Slot)) RefreshPersistentIdles();
}

// The header only declares these templates, so the instantiations here are what code elsewhere
// links against.
template void Style::OnStyleIdleChanged<1>(String&);
template void Style::OnStyleIdleChanged<2>(String&);
template void Style::OnStyleIdleChanged<3>(String&);
template void Style::OnStyleIdleChanged<4>(String&);
template void Style::OnStyleIdleChanged<5>(String&);
template void Style::OnStyleGuideChanged<1>(String&);
template void Style::OnStyleGuideChanged<2>(String&);
template void Style::OnStyleGuideChanged<3>(String&);
template void Style::OnStyleGuideChanged<4>(String&);
template void Style::OnStyleGuideChanged<5>(String&);

void Style::OnUserIdleChanged(String&) { RefreshPersistentIdles(); }

// Switching on restarts the persistent slots from their keys and then the base idle. Switching off
// stops the same ones; a slot that is not persistent is left to the controller that claimed its
// key.
void Style::OnStyleIdlesOnChanged(bool& on) {
    const std::weak_ptr<int> life = mpLife;
    if (on) {
        RefreshPersistentIdles();
        if (!life.expired()) PlayBaseIdle();
        return;
    }
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        if (IsPersistent(slot)) StopStyleSlot(slot);
        if (life.expired()) return;
    }
    StopBaseIdle();
}

void Style::RefreshPersistentIdles() {
    const std::weak_ptr<int> life = mpLife;
    for (int32_t slot = 1; slot <= kSlotCount && mpAgent; ++slot) {
        if (!IsPersistent(slot)) continue;
        String idle;
        if (PropertySet* props = AgentProps()) props->GetKeyValue<String>(StyleIdleKey(slot), idle, PropertySet::eWithParents);
        // A copy: the call may change the name it is given.
        const String guide = mGuideNames[slot - 1];
        PlayStyleIdle(slot, guide, idle, true);
        if (life.expired()) return;
    }
}

// Stops a slot by requesting no guide and no palette class, with -1 for both group and owner. The
// name is copied first, so the request does not depend on the agent staying alive.
void Style::StopStyleSlot(int32_t slot) {
    if (!mpAgent) return;
    const String agentName = mpAgent->mName;
    ActingRuntime::SetStyleSlotPaletteClass(slot, agentName, HandleBase(), nullptr, true, -1, -1);
}

// Follows one step only: if "Style Idle" holds "User Idle 1" and that key holds a palette class
// name, the class name is the answer, and it is not looked up as a key again.
String Style::ResolveIdleName(const String& name) const {
    String value;
    PropertySet* props = AgentProps();
    if (props && !name.empty() && props->GetKeyValue<String>(Symbol(name), value, PropertySet::eWithParents))
        return value;
    return name;
}

// Plays nothing without a guide, even when the idle names a chore or animation outright, and
// nothing while the idles switch is missing or off. The idle is resolved through the user keys
// first; the extension of the result then decides between a file and a palette class.
void Style::PlayStyleIdle(int32_t slot, const String& guide, const String& idle, bool requestFlag) {
    PropertySet* props = AgentProps();
    if (guide.empty() || !props || !mpAgent) return;
    bool on = false;
    if (!props->GetKeyValue<bool>(kStyleIdlesOn, on, PropertySet::eWithParents) || !on) return;
    const String agentName = mpAgent->mName;
    String name = ResolveIdleName(idle);
    // Travels with the request as its owner; the methods that let go of a key compare the owner in
    // the slot's status with -1.
    const int32_t owner = DialogManager::GetAddressedDialogId();
    MetaClassDescription* type = MetaClassDescription::FindByExtension(name.Extension().c_str());
    if (type && (type == TypeDescriptionOf<Chore>() || type == TypeDescriptionOf<Animation>())) {
        AnimOrChore explicitIdle;
        if (type == TypeDescriptionOf<Chore>()) explicitIdle.mhChore = Handle<Chore>(name);
        else explicitIdle.mhAnim = Handle<Animation>(name);
        ActingRuntime::SetStyleSlotIdle(slot, agentName, explicitIdle, requestFlag, owner);
        return;
    }
    String guideFile = guide;
    guideFile.SetExtension("style");
    const Handle<StyleGuide> handle(guideFile);
    StyleGuide* styleGuide = handle.GetObject();
    if (!styleGuide) {
        ConsoleMessage(0, nullptr, "Style: the style guide %s does not load", guideFile.c_str());
        return;
    }
    // Held while the request runs: its callbacks may let go of every other hold.
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    record->ModifyLockCount(1);
    // The group text keeps the written rule: from "(" for as many bytes as ")" stands from the start.
    String groupText;
    // For "Idle (sad)" open is 5 and close is 9, so the text from 5 on is "(sad)". Without its
    // parentheses it gives the group "sad", and the name left for the class lookup is "Idle".
    const size_t open = name.find('(');
    const size_t close = name.find(')');
    if (open != String::npos && close != String::npos) {
        groupText = name.substr(open, close);
        String cleaned;
        for (char c : groupText)
            if (c != '(' && c != ')') cleaned += c;
        groupText = cleaned;
        name.RemoveDelimited("(", ")", false);
        name.Trim();
    }
    ActingPaletteClass* paletteClass = styleGuide->FindPaletteClassByName(name);
    // Stays -1 when no group is written or the class does not know it; the class is then still
    // requested, after a console message in the second case.
    int32_t group = -1;
    if (paletteClass && !groupText.empty()) {
        if (ActingPaletteGroup* found = paletteClass->FindGroupByName(groupText)) group = found->miUniqueID;
        else ConsoleMessage(0, nullptr, "Style: %s has no group %s", name.c_str(), groupText.c_str());
    }
    ActingRuntime::SetStyleSlotPaletteClass(slot, agentName, handle, paletteClass, requestFlag, group, owner);
    // Pairs with the lock taken above, so a return added between the two would leave the guide
    // held.
    record->ModifyLockCount(-1);
}

// An existing controller means the base idle already runs, so a second call does not start
// another. The started controller is written into mpBaseIdleController, which StopBaseIdle needs
// to end it.
void Style::PlayBaseIdle() {
    PropertySet* props = AgentProps();
    if (mpBaseIdleController || !props || !mpAgent) return;
    AnimOrChore idle;
    if (!props->GetKeyValue<AnimOrChore>(kStyleBaseIdle, idle, PropertySet::eWithParents)) return;
    ActingRuntime::PlayAnimOrChoreOnAgent(idle, HandleBase(), kBaseIdlePriority, mpAgent->GetName(),
                                          BaseIdleTime(0.5f), false, &mpBaseIdleController);
}

void Style::StopBaseIdle() {
    // The member is emptied before the fade begins, so code reached from FadeOut finds no base
    // idle running and may start a new one.
    Ptr<PlaybackController> controller = std::move(mpBaseIdleController);
    mpBaseIdleController = nullptr;
    if (controller) controller->FadeOut(BaseIdleTime(1.5f), 0);
}

bool Style::CreateModuleProps(ResourceConcreteLocation* location) { return WriteDefaultStyleProperties(location); }

bool WriteDefaultStyleProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    // The idles start switched off, so an agent with these defaults plays none until a claimed
    // idle key or a script turns the switch on.
    set.SetKeyValue<bool>(kStyleIdlesOn, false, true);
    for (int32_t slot = 1; slot <= Style::kSlotCount; ++slot) {
        set.SetKeyValue<String>(StyleIdleKey(slot), String(), true);
        set.SetKeyValue<String>(StyleGuideKey(slot), String(), true);
    }
    set.SetKeyValue<AnimOrChore>(kStyleBaseIdle, AnimOrChore(), true);
    for (int32_t slot = 1; slot <= Style::kSlotCount; ++slot)
        set.SetKeyValue<String>(StyleUserIdleKey(slot), String(), true);
    return LoadPropertySetFromLocation(location, String("module_style.prop"), set);
}

void AttachStyleModule(Agent& agent, const Handle<PropertySet>& moduleProperties) {
    PropertySet* props = agent.GetAgentProps();
    Node* node = agent.GetNode();
    // Only agents whose properties inherit from the module's set get a module.
    if (!props || !node || !props->HasParent(moduleProperties, true)) return;
    MetaClassDescription* type = TypeDescriptionOf<Style>();
    auto* style = static_cast<Style*>(type->New());
    if (!style) return;
    // The agent has to be set before the callbacks are registered, since the property set is
    // reached through it.
    style->SetAgent(Ptr<Agent>(&agent));
    style->RegisterCallbacks();
    if (!node->AddObjData(style, type, Symbol())) {
        // Ends the module through its type, the counterpart of New; its destructor takes back the
        // callbacks registered just above.
        type->Delete(style);
        return;
    }
    // Runs last, when the node already holds the module, so that values set earlier take effect.
    // The callbacks may end the module, so style must not be used after this.
    props->CallAllKeyCallbacks(static_cast<const void*>(style));
}

// Only the agent is described; claims, guide names and the base idle controller are running state.
void MetaTypeSetUp<Style>::Describe(MetaTypeBuilder<Style>& b) {
    b.Member("mpAgent", MetaFieldOffset(&Style::mpAgent), MetaCountedPtrDescription());
}

namespace ActingRuntime {

namespace {
std::unique_ptr<ActingPaletteClass::PaletteClassMonitor>& Monitor() {
    static std::unique_ptr<ActingPaletteClass::PaletteClassMonitor> monitor;
    return monitor;
}
} // namespace

// Connects the runtime to the agent modules, the animation manager and the cross-scene stops. The
// monitor is made only when there is none, so installing again keeps the existing one.
void Install(const String& (*gameName)()) {
    SetGameNameSource(gameName);
    AgentModules::spAttachStyle = &AttachStyleModule;
    AnimationManager::sStyleRoute.mAttach = &RouteAttach;
    AnimationManager::sStyleRoute.mDetach = &RouteDetach;
    AddCrossSceneStop(&ClearAllStatuses);
    if (!Monitor()) Monitor().reset(new ActingPaletteClass::PaletteClassMonitor());
}

void Uninstall() {
    // The statuses are cleared first, while the monitor and the style route are still in place.
    ClearAllStatuses();
    Monitor().reset();
    RemoveCrossSceneStop(&ClearAllStatuses);
    AnimationManager::sStyleRoute = AnimationManager::StyleRoute{nullptr, nullptr};
    AgentModules::spAttachStyle = nullptr;
    SetGameNameSource(nullptr);
}

} // namespace ActingRuntime
