/*
 * Plays looping idle chores in numbered slots, crossfading from one idle to the next. A request
 * passes from a group to the slot's instance, which starts a controller at a rising priority and
 * keeps it among the fading-in ones until its fade callback makes it the current one. Stopping
 * moves the current and fading-in controllers to the fading-out list, where their own callback
 * removes them. The manager's update frees groups with nothing left in those three places, so each
 * controller must leave its list when its fade ends. Callbacks may arrive in the middle of a call,
 * which is why several loops walk copies.
 */
#include "GameEngine/chore/IdleSlots.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"

#include <vector>

namespace {

constexpr float kDefaultTime = 0.25f;
constexpr int32_t kDefaultStyle = eIdleTransitionEase;
constexpr int32_t kDefaultPriority = 100;

// A small tolerance around -1 lets a request match despite rounding; -0.5 is outside it and is
// taken as a real time.
bool AsksForSetting(float time) { return time >= -1.000001f && time <= -0.999999f; }
bool IsNoTime(float time) { return time >= -1e-6f && time <= 1e-6f; }

// Appending grows by at least 10.
void Append(DCArray<Ptr<PlaybackController>>& list, const Ptr<PlaybackController>& controller) {
    // Growth doubles once the list holds 10: a full list asks for 10 from empty, then 20, then 40.
    if (list.GetSize() == list.GetCapacity()) list.Reserve(list.GetCapacity() + std::max(10, list.GetCapacity()));
    list.Push(controller);
}

} // namespace

IdleInstance::IdleInstance(int32_t slot) : mSlot(slot) {
    // The overrides must be unset before the priority is read, because GetBasePriority looks at
    // them first.
    mOverrides.SetUnset();
    mNextPriority = GetBasePriority();
}

IdleInstance::~IdleInstance() { Clear(); }

// An idle that is only fading out still counts, so the group outlives the fade, and a new idle
// started meanwhile uses the slot's ordinary transition and not its transition-in.
bool IdleInstance::IsActive() const { return mpCurrent || mFadingIn.GetSize() > 0 || mFadingOut.GetSize() > 0; }

IdleSlotDefaults* IdleInstance::GetSlotDefaults() const { return GetIdleSlotDefaults(mSlot); }

// The member pointer picks the same transition (in, between or out) from both the overrides and
// the slot's preferences. Time and style resolve separately: an override with time 1.5 and an
// unset style gives 1.5 here, while the style still comes from the preferences.
float IdleInstance::ResolveTime(IdleTransitionSettings IdleSlotDefaults::*which) const {
    if ((mOverrides.*which).mTransitionTime != -1.0f) return (mOverrides.*which).mTransitionTime;
    if (IdleSlotDefaults* defaults = GetSlotDefaults())
        if ((defaults->*which).mTransitionTime != -1.0f) return (defaults->*which).mTransitionTime;
    return kDefaultTime;
}

int32_t IdleInstance::ResolveStyle(IdleTransitionSettings IdleSlotDefaults::*which) const {
    if ((mOverrides.*which).mTransitionStyle != eIdleTransitionUseDefault) return (mOverrides.*which).mTransitionStyle;
    if (IdleSlotDefaults* defaults = GetSlotDefaults())
        if ((defaults->*which).mTransitionStyle != eIdleTransitionUseDefault)
            return (defaults->*which).mTransitionStyle;
    return kDefaultStyle;
}

float IdleInstance::GetTransitionInTime() const { return ResolveTime(&IdleSlotDefaults::mTransitionInDefault); }
float IdleInstance::GetTransitionTime() const { return ResolveTime(&IdleSlotDefaults::mTransitionDefault); }
float IdleInstance::GetTransitionOutTime() const { return ResolveTime(&IdleSlotDefaults::mTransitionOutDefault); }
int32_t IdleInstance::GetTransitionInStyle() const { return ResolveStyle(&IdleSlotDefaults::mTransitionInDefault); }
int32_t IdleInstance::GetTransitionStyle() const { return ResolveStyle(&IdleSlotDefaults::mTransitionDefault); }
int32_t IdleInstance::GetTransitionOutStyle() const { return ResolveStyle(&IdleSlotDefaults::mTransitionOutDefault); }

int32_t IdleInstance::GetBasePriority() const {
    if (mOverrides.mBasePriority != IdleSlotDefaults::kUnsetPriority) return mOverrides.mBasePriority;
    if (IdleSlotDefaults* defaults = GetSlotDefaults())
        if (defaults->mBasePriority != IdleSlotDefaults::kUnsetPriority) return defaults->mBasePriority;
    return kDefaultPriority;
}

// A fade-in that has been superseded must not report its end, or it would take over the slot from
// the newer request. The controllers stay in the list and go on playing.
void IdleInstance::DropFadeInCallbacks() {
    for (int32_t i = 0; i < mFadingIn.GetSize(); ++i)
        if (PlaybackController* controller = mFadingIn[i].Get()) controller->mFadeCallbacks.RemoveByTarget(this);
}

// Accepts null, so callers can pass an empty current pointer without a test.
void IdleInstance::StopAndKill(PlaybackController* controller) {
    if (!controller) return;
    controller->Stop();
    controller->Kill();
}

Ptr<PlaybackController> IdleInstance::StartController(Chore* chore) {
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) return controller;
    // Each start takes the next number, so a newer idle lies above those still fading in. With a
    // base of 100 and one idle settled, two quick starts get 101 and 102.
    chore->CreateInstance(mNextPriority++, nullptr, controller.Get(), false);
    return controller;
}

void IdleInstance::Play(const Handle<Chore>& idle, int32_t style, float time) {
    Chore* chore = idle.EnsureLoaded() ? idle.GetObject() : nullptr;
    // An idle that is empty or cannot be loaded means playing nothing, so the slot is stopped with
    // the caller's own style and time; defaults then resolve to the transition-out settings.
    if (!chore) {
        Stop(style, time);
        return;
    }
    // Chosen before anything is started, since the new controller would itself make the slot
    // active.
    IdleTransitionSettings IdleSlotDefaults::*which =
        IsActive() ? &IdleSlotDefaults::mTransitionDefault : &IdleSlotDefaults::mTransitionInDefault;
    if (style == eIdleTransitionUseDefault) style = ResolveStyle(which);
    // Tests the caller's time before -1 is replaced. A zero that comes from the settings therefore
    // keeps its style, enters the fade branch and is completed by the flag test there.
    if (IsNoTime(time)) style = eIdleTransitionImmediate;
    if (AsksForSetting(time)) time = ResolveTime(which);
    DropFadeInCallbacks();
    if (style == eIdleTransitionImmediate) {
        Ptr<PlaybackController> controller = StartController(chore);
        if (!controller) return;
        controller->Play();
        controller->mFlags |= PlaybackController::eFlagLooping;
        PlaybackController* raw = controller.Get();
        // Without a fade there is no callback, so the takeover is made by hand. It needs a named
        // pointer because the handler takes its argument by reference.
        OnFadeInComplete(raw);
    } else if (style == eIdleTransitionLinear || style == eIdleTransitionEase) {
        Ptr<PlaybackController> controller = StartController(chore);
        if (!controller) return;
        Append(mFadingIn, controller);
        // Added before the fade begins, so an end reported during FadeIn would be heard.
        // Completing the same controller twice does no harm, as it is then already the current
        // one.
        controller->mFadeCallbacks.Add(NewMethod(this, &IdleInstance::OnFadeInComplete));
        controller->FadeIn(time, style == eIdleTransitionLinear ? 0 : 1);
        controller->mFlags |= PlaybackController::eFlagLooping;
        // A fade with nothing to do (no time, or a contribution of 0 above it) never reports its end.
        if (!(controller->mFlags & PlaybackController::eFlagFading)) {
            PlaybackController* raw = controller.Get();
            OnFadeInComplete(raw);
        }
    }
}

void IdleInstance::OnFadeInComplete(PlaybackController*& controller) {
    if (!controller) return;
    // Clearing the fading-in list may release the last other reference to this controller before
    // it becomes current; this one keeps it alive.
    Ptr<PlaybackController> keep(controller);
    controller->mFadeCallbacks.RemoveByTarget(this);
    // The new idle now covers the slot, so the previous one and any other fade-in are cut. Idles
    // already fading out are left to finish.
    if (mpCurrent && mpCurrent.Get() != controller) StopAndKill(mpCurrent.Get());
    for (int32_t i = 0; i < mFadingIn.GetSize(); ++i)
        if (mFadingIn[i].Get() != controller) StopAndKill(mFadingIn[i].Get());
    mFadingIn.Clear();
    mpCurrent = keep;
    const int32_t base = GetBasePriority();
    // The winner drops to the base to make room above it: an idle that faded in at 102 over a base
    // of 100 goes to 100, and the next start gets 101. The base is read afresh, so changed
    // settings apply from here.
    keep->SetPriority(base);
    mNextPriority = base + 1;
}

void IdleInstance::Stop(int32_t style, float time) {
    if (style == eIdleTransitionUseDefault) style = GetTransitionOutStyle();
    if (style == eIdleTransitionImmediate)
        time = 0.0f;
    else if (AsksForSetting(time))
        time = GetTransitionOutTime();
    // From here a fade-in that reaches its end can no longer make itself current in a slot being
    // stopped.
    DropFadeInCallbacks();
    // A negative time other than -1 also cuts at once. Controllers already in the fading-out list
    // are not touched and finish their fades, unlike in Clear.
    if (IsNoTime(time) || time < 0.0f) {
        StopAndKill(mpCurrent.Get());
        mpCurrent = nullptr;
        for (int32_t i = 0; i < mFadingIn.GetSize(); ++i) StopAndKill(mFadingIn[i].Get());
        mFadingIn.Clear();
        return;
    }
    int32_t mode;
    if (style == eIdleTransitionLinear)
        mode = 0;
    else if (style == eIdleTransitionEase)
        mode = 1;
    else
        return;
    // The current idle joins those fading in, so one walk fades them all out.
    if (mpCurrent) {
        Append(mFadingIn, mpCurrent);
        mpCurrent = nullptr;
    }
    // The list is walked from a copy: a fade that ends at once reports it during the walk.
    std::vector<Ptr<PlaybackController>> leaving;
    for (int32_t i = 0; i < mFadingIn.GetSize(); ++i) leaving.push_back(mFadingIn[i]);
    mFadingIn.Clear();
    for (Ptr<PlaybackController>& controller : leaving) {
        controller->FadeOut(time, mode);
        controller->mFadeCallbacks.Add(NewMethod(this, &IdleInstance::OnFadeOutComplete));
        // The entry must be in the list before the flag test, because OnFadeOutComplete removes it
        // from there. Left behind, it would keep the slot active and its group alive.
        Append(mFadingOut, controller);
        // A controller with nothing to fade (still at 0 from its own fade-in) stops at once and never
        // reports the fade's end: it completes here.
        if (!(controller->mFlags & PlaybackController::eFlagFadingOut)) {
            PlaybackController* raw = controller.Get();
            OnFadeOutComplete(raw);
        }
    }
}

void IdleInstance::OnFadeOutComplete(PlaybackController*& controller) {
    if (!controller) return;
    controller->mFadeCallbacks.RemoveByTarget(this);
    for (int32_t i = 0; i < mFadingOut.GetSize(); ++i)
        if (mFadingOut[i].Get() == controller) {
            // This may release the last reference, so neither the controller nor the shifted list
            // is used afterwards.
            mFadingOut.RemoveElement(i);
            return;
        }
}

void IdleInstance::Clear() {
    StopAndKill(mpCurrent.Get());
    mpCurrent = nullptr;
    for (int32_t i = 0; i < mFadingOut.GetSize(); ++i) StopAndKill(mFadingOut[i].Get());
    mFadingOut.Clear();
    for (int32_t i = 0; i < mFadingIn.GetSize(); ++i) StopAndKill(mFadingIn[i].Get());
    mFadingIn.Clear();
}

// ---- Groups ----

IdleGroup::~IdleGroup() { mInstances.clear(); }

IdleInstance* IdleGroup::FindInstance(int32_t slot) const {
    auto found = mInstances.find(slot);
    return found == mInstances.end() ? nullptr : found->second.get();
}

// The slot number is not checked against a range; a slot without preferences falls back to the
// built-in defaults.
IdleInstance* IdleGroup::FindOrCreateInstance(int32_t slot, bool create) {
    if (IdleInstance* instance = FindInstance(slot)) return instance;
    if (!create) return nullptr;
    return (mInstances[slot] = std::make_unique<IdleInstance>(slot)).get();
}

bool IdleGroup::Play(int32_t slot, const Handle<Chore>& idle, int32_t style, float time) {
    IdleInstance* instance = FindOrCreateInstance(slot, true);
    if (!instance) return false;
    // The result tells that the slot exists, not that the idle plays: a chore that fails to load
    // stops the slot and still gives true.
    instance->Play(idle, style, time);
    return true;
}

bool IdleGroup::Stop(int32_t slot, int32_t style, float time) {
    IdleInstance* instance = FindInstance(slot);
    if (!instance) return false;
    instance->Stop(style, time);
    return true;
}

void IdleGroup::StopAll(int32_t style, float time) {
    // The arguments are passed on unresolved, so a request for defaults is answered by each slot's
    // own settings.
    for (auto& [slot, instance] : mInstances) instance->Stop(style, time);
}

int32_t IdleGroup::CountActiveInstances() const {
    int32_t count = 0;
    for (const auto& [slot, instance] : mInstances) count += instance->IsActive() ? 1 : 0;
    return count;
}

// ---- The manager ----

IdleManager::~IdleManager() {
    // Groups end while the instance pointer is still set, so callbacks they trigger can reach the
    // manager through Get.
    Clear();
    if (spInstance == this) spInstance = nullptr;
}

IdleManager* IdleManager::Create() {
    if (!spInstance) spInstance = new IdleManager();
    return spInstance;
}

// Deleting null does nothing, and the destructor resets the pointer, so a later Create makes a new
// manager.
void IdleManager::Destroy() { delete spInstance; }

IdleGroup* IdleManager::FindGroup(const Symbol& key) const {
    auto found = mGroups.find(key);
    return found == mGroups.end() ? nullptr : found->second.get();
}

IdleGroup* IdleManager::CreateGroup(const Symbol& key) {
    if (FindGroup(key)) return nullptr;
    return (mGroups[key] = std::make_unique<IdleGroup>()).get();
}

IdleGroup* IdleManager::FindOrCreateGroup(const Symbol& key, bool create) {
    if (IdleGroup* group = FindGroup(key)) return group;
    return create ? CreateGroup(key) : nullptr;
}

bool IdleManager::RemoveGroup(const Symbol& key) {
    auto found = mGroups.find(key);
    if (found == mGroups.end()) return false;
    // The entry goes first: a group's idles may end into callbacks that look groups up.
    std::unique_ptr<IdleGroup> group = std::move(found->second);
    mGroups.erase(found);
    group.reset();
    return true;
}

void IdleManager::Clear() {
    std::vector<Symbol> keys;
    // RemoveGroup erases from the map, which would break a walk over it, so the keys are copied
    // first. A key that a callback has removed meanwhile is simply not found.
    for (const auto& [key, group] : mGroups) keys.push_back(key);
    for (const Symbol& key : keys) RemoveGroup(key);
}

// A group that was created but has played nothing also counts zero and goes at the next update.
// Look groups up by key again rather than keeping their pointers across frames.
void IdleManager::Update() {
    std::vector<Symbol> keys;
    for (const auto& [key, group] : mGroups)
        if (group->CountActiveInstances() == 0) keys.push_back(key);
    for (const Symbol& key : keys) RemoveGroup(key);
}

void FillDefaultIdleProperties(PropertySet& set) {
    // Names run one behind the slot numbers: slot 1 is the background, slot 2 is "Idle Slot 1" and
    // slot 11 is "Idle Slot 10".
    for (int32_t slot = 1; slot <= 11; ++slot) {
        IdleSlotDefaults defaults;
        defaults.mBasePriority = -998;
        defaults.mSlotFriendlyName =
            Symbol(slot == 1 ? String("Background Slot") : String::Format("Idle Slot %d", slot - 1));
        set.SetKeyValue<IdleSlotDefaults>(IdleSlotDefaultsKey(slot), defaults, true);
    }
}

bool WriteDefaultIdleProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    FillDefaultIdleProperties(set);
    return LoadPropertySetFromLocation(location, String("project_idle.prop"), set);
}
