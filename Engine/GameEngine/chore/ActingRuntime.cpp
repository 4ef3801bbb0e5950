/*
 * Plays idles on agents in numbered style slots, where each request becomes a status that fades
 * its idle in, holds it and fades it out. A request appends a status to the agent's array in the
 * slot's table, links it to the one before it and starts it at once. The per-frame step then
 * watches the controller's contribution: at full weight the new status stops its predecessor, at
 * zero weight a fading one finishes. Finished statuses stay in the tables until a purge drops
 * them. Playing an idle, writing agent keys and calling finished callbacks can all re-enter this
 * code, so statuses are held by a count and their state is read again after such calls.
 */
#include "GameEngine/chore/ActingRuntime.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/ActingPreference.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/chore/Style.h"
#include "GameEngine/chore/StyleIdles.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace ActingRuntime {

const char* const kSpecialTransitionGamePrefixKey = "Style Idle Quick Transition Game Prefix";
const char* const kSpecialTransitionAgentKey = "Style Idle Quick Transition Agent";

} // namespace ActingRuntime

namespace {

using Status = PaletteClassStatus;
// Positive on purpose: Stop takes its fading path only for a fade above zero, so a handed-over
// status still ends through the step that sees its contribution reach zero.
constexpr float kHandOverFade = 0.01f;
// Floor for fade-in times, so an instant change still goes through the ordinary fade-in with a
// positive length.
constexpr float kShortestFade = 0.00001f;
constexpr int32_t kTableCount = ActingRuntime::kSlotCount;

// Slots count from 1, so slot 1 is tables[0]. The index is not checked here: callers test
// ValidSlot first or loop from 1 to kTableCount.
StyleSlotStatusTable& Table(int32_t slot) {
    static StyleSlotStatusTable tables[kTableCount];
    return tables[slot - 1];
}

bool ValidSlot(int32_t slot) { return slot >= 1 && slot <= kTableCount; }

// In the time settings -1 stands for "not set"; the small tolerance allows for a value that is not
// exactly -1.
bool IsMinusOne(float value) { return std::fabs(value + 1.0f) <= 1e-6f; }

using ActingRuntime::Preference;

bool FixPopIn() { return Preference<bool>("Fix Pop In Additive Idle Transitions", false); }

Agent* FindAgentNamed(const String& name) { return name.empty() ? nullptr : Agent::FindAgent(Symbol(name)); }

// Appends a new status for the agent; its table holds the only count.
Ptr<Status> AppendStatus(int32_t slot, const String& agent, bool requestFlag) {
    // A failed allocation gives a null Ptr, which both request functions test before they fill the
    // status in.
    Ptr<Status> status(new (std::nothrow) Status(requestFlag));
    if (!status) return status;
    std::vector<Ptr<Status>>& array = Table(slot)[agent];
    // Room grows by at least ten entries and otherwise doubles: 0, 10, 20, 40.
    if (array.size() == array.capacity()) array.reserve(array.capacity() + std::max<size_t>(array.capacity(), 10));
    array.push_back(status);
    return status;
}

// Fills what both kinds of request share (steps of set-up after the status is made) and starts it.
void SetUpAndStart(int32_t slot, const Ptr<Status>& status, const String& agent, Status* current, int32_t owner) {
    status->mAgentName = agent;
    status->mpController = nullptr;
    // A finished predecessor is not linked: there is nothing left to fade from. Link, owner and
    // priority must all be in place before the Update below, which reads them through Start.
    status->SetPrevious(current && current->mState != Status::eStatusFinished ? current : nullptr);
    status->mOwnerID = owner;
    status->mState = Status::eStatusPending;
    const bool fix = FixPopIn();
    Status* previous = status->mpPrevious;
    // The new idle normally lies one above the one it replaces: over a predecessor at
    // kBasePriority + 1 it gets kBasePriority + 2, and it drops to the base once that predecessor
    // finishes. With the pop-in preference on, slots other than 1 stay at the base.
    status->mPriority =
        !previous || (slot != 1 && fix) ? Status::kBasePriority : previous->mPriority + 1;
    // The start may run callbacks that end either status: both are held.
    Ptr<Status> heldPrevious(previous);
    // The status is pending, so this runs Start within the request and does not wait for the next
    // frame's step.
    status->Update();
    // In slot 2 with the preference on, the old idle is lowered instead of the new one raised. The
    // link is compared again because the start may already have finished the predecessor and
    // cleared it.
    if (previous && slot == 2 && fix && status->mpPrevious == previous) {
        previous->mPriority = Status::kBasePriority - 1;
        if (previous->mpController) previous->mpController->SetPriority(Status::kBasePriority - 1);
    }
}

void StopCurrent(Status* current) {
    if (!current) return;
    // Stopping can run callbacks that drop the status from its table; this count keeps it alive
    // until Stop returns.
    Ptr<Status> held(current);
    // The fallback of -1 makes Stop take the fade time from the status's own group.
    current->Stop(Preference<float>("Style Idle Transition Out Time Override", -1.0f));
}

const String& NoGameName() {
    static const String none;
    return none;
}
// Never null, because SetGameNameSource puts NoGameName back for a null source; callers can call
// it without a test.
const String& (*sGameName)() = &NoGameName;

} // namespace

// ---- Statuses -------------------------------------------------------------------------------------------

// Every live status in one packed array, oldest first: a frame's step reads the states one after another
// instead of walking a list of objects through a virtual call each. A status that goes leaves a hole,
// closed (keeping the order) when no pass runs.
struct StatusSteps {
    // Raw pointers without a count: the constructor adds a status and the destructor takes it out,
    // so the array does not keep one alive.
    static inline std::vector<PaletteClassStatus*> sAll;
    static inline size_t sHoles = 0;
    static inline int32_t sWalkDepth = 0;

    static void Add(PaletteClassStatus* status) {
        status->mStepIndex = sAll.size();
        sAll.push_back(status);
    }
    // The stored index finds the entry without a search. It is nulled, not erased, so the other
    // indexes and a running pass stay valid. Outside a pass the array is closed once more than
    // half is holes: with 10 entries, at the sixth.
    static void Remove(PaletteClassStatus* status) {
        sAll[status->mStepIndex] = nullptr;
        ++sHoles;
        if (sWalkDepth == 0 && sHoles * 2 > sAll.size()) Close();
    }
    // Moves the live entries down in order and rewrites their indexes. It must not run during a
    // pass, whose loop counter would then point at other statuses.
    static void Close() {
        size_t to = 0;
        for (PaletteClassStatus* status : sAll)
            if (status) {
                status->mStepIndex = to;
                sAll[to++] = status;
            }
        sAll.resize(to);
        sHoles = 0;
    }
    // The depth is a counter, not a flag, so that a pass begun from a callback of another does not
    // close the array under the outer one.
    static void StepAll() {
        if (sHoles && sWalkDepth == 0) Close();
        ++sWalkDepth;
        // Newest first; statuses made during the pass sit beyond its start and wait for the next.
        for (size_t i = sAll.size(); i-- > 0;) {
            // Read by index each time: an update can append statuses and move the array's storage,
            // but the array does not shrink during a pass, so the index stays in range.
            PaletteClassStatus* const status = sAll[i];
            if (!status) continue;
            const int32_t state = status->mState;
            // A playing status has nothing to wait for and a finished one waits for the purge, so
            // neither costs a call.
            if (state == PaletteClassStatus::eStatusPlaying || state == PaletteClassStatus::eStatusFinished) continue;
            status->Update();
        }
        --sWalkDepth;
        if (sHoles && sWalkDepth == 0) Close();
    }
};

PaletteClassStatus::PaletteClassStatus(bool requestFlag) : mbRequestFlag(requestFlag) { StatusSteps::Add(this); }

PaletteClassStatus::~PaletteClassStatus() {
    // Taken out first, so that a pass started by the callbacks below cannot reach a status that is
    // being destroyed.
    StatusSteps::Remove(this);
    // Raw: no count may be taken on a status that is going.
    PaletteClassStatus* self = this;
    mFinishedCallbacks.Call(&self, nullptr);
    // Unhooks the status from its predecessor and its controller, so that neither calls back into
    // freed memory.
    Release();
}

namespace {
// Out of line: the optimiser then cannot mistake a taken count for a freed status.
[[gnu::noinline]] void DeleteStatus(PaletteClassStatus* status) { delete status; }
} // namespace

// Only a decrease that reaches zero deletes, so a new status with a count of zero survives until
// its first Ptr takes it.
void PaletteClassStatus::RefCountHook(PaletteClassStatus* status, int delta) {
    status->mRefCount += delta;
    if (delta < 0 && status->mRefCount == 0) DeleteStatus(status);
}

// The group is looked up by id at each use, so one removed from the class in the meantime gives
// null, not a dangling pointer.
ActingPaletteGroup* PaletteClassStatus::FindOwnGroup() const {
    return mpPaletteClass ? mpPaletteClass->FindGroup(mPaletteGroupID) : nullptr;
}

// The link and the finished callback change together: whoever is linked reports its end through
// OnPreviousFinished. The old callback is removed before the link is overwritten, since the old
// link is what finds it.
void PaletteClassStatus::SetPrevious(PaletteClassStatus* previous) {
    if (mpPrevious == previous) return;
    if (mpPrevious)
        mpPrevious->mFinishedCallbacks.Remove(
            MethodOptimizedImpl<PaletteClassStatus, PaletteClassStatus*&>(this, &PaletteClassStatus::OnPreviousFinished));
    mpPrevious = previous;
    if (previous) previous->mFinishedCallbacks.Add(NewMethod(this, &PaletteClassStatus::OnPreviousFinished));
}

void PaletteClassStatus::StopPrevious(float fade) {
    if (!mpPrevious) return;
    // Held because stopping it may call OnPreviousFinished, which clears mpPrevious while Stop is
    // still running.
    Ptr<PaletteClassStatus> previous(mpPrevious);
    previous->Stop(fade);
}

void PaletteClassStatus::CallFinished() {
    PaletteClassStatus* self = this;
    mFinishedCallbacks.Call(&self, nullptr);
}

// Gives 0.05 only if both preferences are set, the game name has the prefix, the agent matches
// ignoring case, and exactly one of the two class names begins with "b". A change from "bored" to
// "calm" qualifies, one from "bored" to "busy" does not. On false the caller's time is left alone.
bool PaletteClassStatus::GetSpecialTransitionTime(float& time) const {
    const String prefix = Preference<String>(ActingRuntime::kSpecialTransitionGamePrefixKey, String());
    const String agent = Preference<String>(ActingRuntime::kSpecialTransitionAgentKey, String());
    if (prefix.empty() || agent.empty()) return false;
    if (!sGameName().StartsWith(prefix) || !mAgentName.EqualsNoCase(agent)) return false;
    if (!mpPaletteClass || !mpPrevious || !mpPrevious->mpPaletteClass) return false;
    const bool ours = mpPaletteClass->mName.StartsWith("b");
    const bool theirs = mpPrevious->mpPaletteClass->mName.StartsWith("b");
    if (ours == theirs) return false;
    time = 0.05f;
    return true;
}

// Settles the fade time, plays the idle, publishes the group's talking and mumble idles on the
// agent and aligns the new idle with the old. The fade time is settled in layers, later ones
// winning: the groups' time or the transition-in override, the special time, zero for an
// instant-change class, then the floor.
void PaletteClassStatus::Start() {
    if (mState != eStatusPending) return;
    Ptr<PaletteClassStatus> self(this);
    float time = -1.0f;
    // The override counts only when nothing is being replaced. With a predecessor, or with the
    // override at -1, the two groups decide the time below.
    if (!mpPrevious) time = Preference<float>("Style Idle Transition In Time Override", time);
    ActingPaletteGroup* incoming = FindOwnGroup();
    if (mpPrevious || IsMinusOne(time)) {
        const ActingPaletteGroup* outgoing = mpPrevious ? mpPrevious->FindOwnGroup() : nullptr;
        time = ActingRuntime::GetIdleTransitionTime(outgoing, incoming);
    }
    float special = 0.0f;
    if (GetSpecialTransitionTime(special)) time = special;
    if (mpPaletteClass && mpPaletteClass->mInstantChange) time = 0.0f;
    if (time <= kShortestFade) time = kShortestFade;
    // A status revived from fading out still has its old controller. Without unhooking it, that
    // controller's stop could report to a status that has moved on.
    if (Ptr<PlaybackController> old = std::move(mpController)) {
        mpController = nullptr;
        old->mStoppedCallbacks.RemoveByTarget(this);
    }
    const bool easeInOut = incoming && incoming->mIdleTransitionKind.mVal == ActingPaletteGroup::EnumIdleTransition::eEaseInOut;
    // A directly requested idle wins over the group's; a class request leaves the override empty
    // and so plays the group's idle.
    AnimOrChore idle = mIdleOverride;
    if (idle.GetName() == Symbol() && incoming) idle = incoming->mIdle;
    // What the group publishes is copied now: the key writes below may end the class.
    const AnimOrChore talkingIdle = incoming ? incoming->mTalkingIdle : AnimOrChore();
    const AnimOrChore mumbleMouth = incoming ? incoming->mMumbleMouth : AnimOrChore();
    const bool hasGroup = incoming != nullptr;

    Ptr<PlaybackController> controller =
        ActingRuntime::PlayAnimOrChoreOnAgent(idle, mhProperties, mPriority, mAgentName, time, easeInOut);
    // Playing may have run callbacks that stopped this status already.
    if (mState != eStatusPending) {
        // The controller was not yet stored when the status was stopped, so that stop could not
        // reach it; it has to be ended here or it would go on looping.
        if (controller) {
            controller->Stop();
            controller->Finish();
        }
        return;
    }
    mpController = controller;
    // Held separately: the key writes below may end the predecessor and clear the link, while its
    // time is still needed for the phase.
    Ptr<PlaybackController> previousController = mpPrevious ? mpPrevious->mpController : Ptr<PlaybackController>();
    if (controller) {
        controller->mStoppedCallbacks.Add(NewMethod(this, &PaletteClassStatus::OnControllerStopped));
        if (previousController) controller->SetTime(previousController->GetCurrentTime());
        // Set only when something plays. Without a controller the state stays pending, which the
        // last step of this method relies on.
        mState = eStatusTransitionIn;
    }
    if (Agent* agent = FindAgentNamed(mAgentName))
        if (PropertySet* props = agent->GetAgentProps()) {
            // Written even without a group, so that an earlier group's talking idle does not
            // linger. The mumble animation is written only when one is set, which leaves an
            // earlier one in place.
            props->SetKeyValue<AnimOrChore>(Symbol("Talking Idle"), hasGroup ? talkingIdle : AnimOrChore(), true);
            // The first write may have ended the agent: it is looked up again.
            if (mumbleMouth.IsSet())
                if (Agent* again = FindAgentNamed(mAgentName))
                    if (PropertySet* set = again->GetAgentProps())
                        set->SetKeyValue<AnimOrChore>(Symbol("Mumble Mouth Animation"), mumbleMouth, true);
        }
    // Key callbacks may have stopped or released this status meanwhile.
    if (mState == eStatusFinished || mState == eStatusFadingOut) return;
    if (mpController && previousController) {
        // In phase with the old idle; an old idle without length starts the new one at its start.
        const float length = previousController->mLength;
        // An old idle at 1.5 of a length of 6 gives 0.25, so the new idle begins a quarter of the
        // way through whatever its own length is.
        const float fraction = length > 0.0f ? previousController->GetCurrentTime() / length : 0.0f;
        mpController->SetTimePercent(std::isfinite(fraction) ? fraction : 0.0f);
    }
    // Still pending means nothing could be played: there is no fade to wait for, so the
    // predecessor is stopped now and this status counts as playing without a controller.
    if (mState != eStatusTransitionIn) {
        StopPrevious(kHandOverFade);
        if (mState != eStatusFinished) mState = eStatusPlaying;
    }
}

void PaletteClassStatus::Update() {
    // A count of zero means the status is being destroyed or is not yet owned. Taking and dropping
    // a Ptr on it would bring the count back to zero and delete it.
    if (mRefCount == 0) return;
    // Held only by the steps that do something: a playing status costs its frame nothing more.
    switch (mState) {
    case eStatusPending: {
        Ptr<PaletteClassStatus> self(this);
        Start();
        break;
    }
    case eStatusTransitionIn:
        // The fade-in counts as done when the controller's contribution is 1 within the tolerance;
        // only then may the old idle beneath it go.
        if (mpController && std::fabs(mpController->mEffectiveContribution - 1.0f) <= 1e-6f) CompleteTransition();
        break;
    case eStatusFadingOut:
        if (mpController && std::fabs(mpController->mEffectiveContribution) <= 1e-6f) Finish();
        break;
    default:
        break;
    }
}

void PaletteClassStatus::CompleteTransition() {
    Ptr<PaletteClassStatus> self(this);
    StopPrevious(kHandOverFade);
    // Stopping the predecessor can run callbacks that end this status, so a state that has changed
    // is not overwritten.
    if (mState == eStatusTransitionIn) mState = eStatusPlaying;
}

// A status with a controller that is fading in or playing fades out and finishes in a later step,
// or ends at once for a fade of zero or less. One that is pending or already fading finishes at
// once, and its controller is let go without being stopped.
void PaletteClassStatus::Stop(float fade) {
    Ptr<PaletteClassStatus> self(this);
    if (mpController && (mState == eStatusTransitionIn || mState == eStatusPlaying)) {
        // With no incoming group this is the own group's override, or else the general idle
        // transition time.
        if (IsMinusOne(fade)) fade = ActingRuntime::GetIdleTransitionTime(FindOwnGroup(), nullptr);
        if (fade > 0.0f) {
            mState = eStatusFadingOut;
            mpController->FadeOut(fade, 0);
            return;
        }
        Ptr<PlaybackController> controller = mpController;
        // Unhooked before the stop: otherwise OnControllerStopped would release the status first,
        // and Finish would find it finished and return without telling the listeners.
        controller->mStoppedCallbacks.RemoveByTarget(this);
        controller->Stop();
        controller->Finish();
        Finish();
        return;
    }
    if (mState == eStatusFinished) return;
    StopPrevious(kHandOverFade);
    // Listeners see the status as playing while the callbacks run; Release marks it finished
    // afterwards.
    mState = eStatusPlaying;
    CallFinished();
    Release();
}

// The regular end, also after a fade-out. The predecessor is stopped here as well, so one that was
// still waiting for this fade-in does not play on.
void PaletteClassStatus::Finish() {
    Ptr<PaletteClassStatus> self(this);
    if (mState == eStatusFinished) return;
    StopPrevious(kHandOverFade);
    mState = eStatusPlaying;
    CallFinished();
    Release();
}

// Drops link, controller and class and marks the status finished, without calling the finished
// callbacks; listeners still registered are called by the destructor. It can be repeated and takes
// no count on the status, which the destructor needs.
void PaletteClassStatus::Release() {
    SetPrevious(nullptr);
    if (Ptr<PlaybackController> controller = std::move(mpController)) {
        mpController = nullptr;
        controller->mStoppedCallbacks.RemoveByTarget(this);
    }
    mState = eStatusFinished;
    mpPaletteClass = nullptr;
    ActingRuntime::NoteFinishedStatus();
}

// With nothing left beneath it, the idle returns from a raised priority to the base. Without this,
// each replacement in a row would climb one step further.
void PaletteClassStatus::OnPreviousFinished(PaletteClassStatus*& previous) {
    if (previous != mpPrevious) return;
    mPriority = kBasePriority;
    if (mpController) mpController->SetPriority(kBasePriority);
    SetPrevious(nullptr);
}

void PaletteClassStatus::OnControllerStopped(PlaybackController*& controller) {
    // A controller that is no longer this status's own is ignored, so the end of a replaced one
    // does not finish the status.
    if (!controller || controller != mpController.Get()) return;
    if (mRefCount == 0) return;
    Ptr<PaletteClassStatus> self(this);
    Release();
}

void ActingPaletteClass::PaletteClassMonitor::Update() {
    // Stepping comes first, so a status that finishes in this frame's step leaves its table in the
    // same frame.
    ActingRuntime::UpdateStatuses();
    ActingRuntime::PurgeFinishedStatuses();
}

float ActingPaletteGroup::GetIdleTransitionTime(bool& usedDefault) const {
    // Zero is a real override, meaning no transition time; negative values fall through to the
    // preference. The flag tells the caller which of the two it got.
    if (mIdleTransitionTimeOverride >= 0.0f && !IsMinusOne(mIdleTransitionTimeOverride)) {
        usedDefault = false;
        return mIdleTransitionTimeOverride;
    }
    usedDefault = true;
    return Preference<float>("Style Idle Transition Time", 0.5f);
}

// ---- The runtime ----------------------------------------------------------------------------------------

namespace ActingRuntime {

// A slot out of range gives a shared empty table, so callers can walk the result without a test.
const StyleSlotStatusTable& GetTable(int32_t slot) {
    static const StyleSlotStatusTable none;
    return ValidSlot(slot) ? Table(slot) : none;
}

// The newest status is at the back, and it may be fading or finished but not yet purged. Uses
// find, because indexing the table would add an entry for the agent.
PaletteClassStatus* GetCurrentStatus(int32_t slot, const String& agent) {
    if (!ValidSlot(slot)) return nullptr;
    StyleSlotStatusTable& table = Table(slot);
    const auto found = table.find(agent);
    if (found == table.end() || found->second.empty()) return nullptr;
    return found->second.back().Get();
}

// A null class empties the slot and a group of -1 means the class's default group. False means the
// slot already plays this class and group; true does not promise that a status was started, since
// a bad slot or a failed allocation gives true as well.
bool SetStyleSlotPaletteClass(int32_t slot, const String& agent, const HandleBase& properties,
                              ActingPaletteClass* paletteClass, bool requestFlag, int32_t groupUID, int32_t owner) {
    // Taken before the new status is appended, because afterwards the newest entry would be the
    // new one itself.
    Ptr<Status> current(GetCurrentStatus(slot, agent));
    if (current && paletteClass && groupUID == -1)
        if (ActingPaletteGroup* group = paletteClass->GetDefaultGroup()) groupUID = group->miUniqueID;
    if (current && current->mSource == Status::eSourceClass && current->mpPaletteClass == paletteClass &&
        paletteClass && current->mPaletteGroupID == groupUID) {
        if (current->mState != Status::eStatusFadingOut && current->mState != Status::eStatusFinished) return false;
        // Fading out: revived, then replaced by the new status below.
        current->mState = Status::eStatusPending;
        current->Start();
    }
    if (!paletteClass) {
        // Only the newest status is stopped; one that it was still replacing is stopped when it
        // finishes.
        StopCurrent(current.Get());
        return true;
    }
    if (!ValidSlot(slot)) return true;
    // Needed again because the earlier lookup is made only when the slot already has a status.
    if (groupUID == -1)
        if (ActingPaletteGroup* group = paletteClass->GetDefaultGroup()) groupUID = group->miUniqueID;
    // A group the class lacks plays its default group.
    if (!paletteClass->FindGroup(groupUID))
        if (ActingPaletteGroup* group = paletteClass->GetDefaultGroup()) groupUID = group->miUniqueID;
    Ptr<Status> status = AppendStatus(slot, agent, requestFlag);
    if (!status) return true;
    // Everything the start reads is filled in first, since SetUpAndStart plays the idle before it
    // returns.
    status->mpPaletteClass = paletteClass;
    status->mPaletteGroupID = groupUID;
    status->mhProperties = properties;
    status->mIdleOverride = AnimOrChore();
    status->mSource = Status::eSourceClass;
    SetUpAndStart(slot, status, agent, current.Get(), owner);
    return true;
}

// The counterpart for an idle without a class: an empty idle empties the slot, and an idle naming
// the same resources as the current one gives false and changes nothing.
bool SetStyleSlotIdle(int32_t slot, const String& agent, const AnimOrChore& idle, bool requestFlag, int32_t owner) {
    Ptr<Status> current(GetCurrentStatus(slot, agent));
    if (current && current->mSource == Status::eSourceIdle && current->mIdleOverride.GetName() != Symbol() &&
        current->mIdleOverride.NamesSameResources(idle))
        return false;
    if (idle.GetName() == Symbol()) {
        StopCurrent(current.Get());
        return true;
    }
    if (!ValidSlot(slot)) return true;
    Ptr<Status> status = AppendStatus(slot, agent, requestFlag);
    if (!status) return true;
    status->mpPaletteClass = nullptr;
    status->mPaletteGroupID = -1;
    status->mhProperties = HandleBase();
    status->mIdleOverride = idle;
    status->mSource = Status::eSourceIdle;
    SetUpAndStart(slot, status, agent, current.Get(), owner);
    return true;
}

// Ends what one owner requested, in every slot, and switches off and clears the style idle
// properties of the agents concerned. The statuses finish within the call, while their controllers
// may still be fading out.
void StopActingForOwner(int32_t owner) {
    for (int32_t slot = 1; slot <= kTableCount; ++slot) {
        // The agents are taken first: stopping may add or remove entries.
        std::vector<String> agents;
        for (const auto& [agent, statuses] : Table(slot)) agents.push_back(agent);
        for (const String& agent : agents) {
            const auto found = Table(slot).find(agent);
            if (found == Table(slot).end()) continue;
            // A copy of the array, counts included, so callbacks can change the table without
            // disturbing this loop or freeing a status in it.
            const std::vector<Ptr<Status>> statuses = found->second;
            bool any = false;
            for (const Ptr<Status>& status : statuses) {
                if (status->mOwnerID != owner || status->mState == Status::eStatusFinished) continue;
                any = true;
                status->Stop(-1.0f);
                // A stop that only began a fade leaves the predecessor linked and playing, so it
                // is stopped here too.
                if (status->mpPrevious) {
                    Ptr<Status> previous(status->mpPrevious);
                    previous->Stop(kHandOverFade);
                }
                // Stop usually leaves the status fading. It is finished by hand, so listeners hear
                // of it now and no later step has to; the controller keeps the fade it was given.
                if (status->mState != Status::eStatusFinished) {
                    status->mState = Status::eStatusPlaying;
                    status->CallFinished();
                    status->Release();
                }
            }
            // Agents without a live status of this owner keep their properties.
            if (!any) continue;
            Agent* target = FindAgentNamed(ActorAgentMapper::ActorToAgent(agent));
            PropertySet* props = target ? target->GetAgentProps() : nullptr;
            if (!props) continue;
            SetStyleIdlesOnUnlessManual(*props, false);
            if (Agent* again = FindAgentNamed(ActorAgentMapper::ActorToAgent(agent)))
                if (PropertySet* set = again->GetAgentProps()) ClearStyleIdleProperties(*set);
        }
    }
    PurgeFinishedStatuses();
}

namespace {

// Takes the statuses the predicate picks out of every slot table, keeping the others in order, and lets them
// go once the tables are whole again: a destructor's callbacks may request idles. Released first when asked.
template <class Pred>
void DropStatuses(Pred drop, bool release) {
    // Holds the counts of the dropped statuses, so no destructor runs while a table is being
    // walked.
    std::vector<Ptr<Status>> gone;
    for (int32_t slot = 1; slot <= kTableCount; ++slot)
        for (auto& [agent, statuses] : Table(slot)) {
            // Most arrays lose nothing: they are left untouched.
            auto keep = std::find_if(statuses.begin(), statuses.end(), [&](const Ptr<Status>& s) { return drop(*s); });
            // Kept entries slide down over the gaps: from A, x, B, y, C with x and y to drop, the
            // array becomes A, B, C and the last two places are erased. Each entry is tested
            // before it is moved from.
            for (auto it = keep; it != statuses.end(); ++it) {
                if (drop(**it)) gone.push_back(std::move(*it));
                else *keep++ = std::move(*it);
            }
            statuses.erase(keep, statuses.end());
        }
    // All are released before the first is let go, so none of them is still linked to another when
    // the destructors run.
    if (release)
        for (const Ptr<Status>& status : gone) status->Release();
    gone.clear();
}

} // namespace

namespace {
// Set when a status finishes; a purge with nothing finished since the last one leaves the tables unwalked.
bool sFinishedSincePurge = false;
} // namespace

void NoteFinishedStatus() { sFinishedSincePurge = true; }

void UpdateStatuses() { StatusSteps::StepAll(); }

void PurgeFinishedStatuses() {
    if (!sFinishedSincePurge) return;
    // Cleared first: a status that finishes while this purge lets others go is purged by the next.
    sFinishedSincePurge = false;
    // No release is asked for, because a status becomes finished only through Release.
    DropStatuses([](const Status& status) { return status.mState == Status::eStatusFinished; }, false);
}

void ClearAllStatuses() {
    DropStatuses([](const Status&) { return true; }, true);
}

void RemoveClass(ActingPaletteClass* paletteClass) {
    // Without this test null would match the statuses that play an idle without a class, and drop
    // them all.
    if (!paletteClass) return;
    DropStatuses([paletteClass](const Status& status) { return status.mpPaletteClass == paletteClass; }, true);
}

// Plays the animation if there is one, else the chore, looping and fading in; null when there is
// neither, or when the animation has no agent or manager to play on. A given publish pointer
// receives the controller before anything plays, so that callbacks can already find it.
Ptr<PlaybackController> PlayAnimOrChoreOnAgent(const AnimOrChore& idle, const HandleBase& properties,
                                               int32_t priority, const String& agentName, float fadeIn,
                                               bool easeInOut, Ptr<PlaybackController>* publish) {
    const int32_t mode = easeInOut ? 1 : 0;
    if (Animation* animation = idle.mhAnim.GetHandleObjectInfo() ? idle.mhAnim.GetObject() : nullptr) {
        Agent* agent = FindAgentNamed(agentName);
        if (!agent) {
            ConsoleMessage(1, "Acting", "No agent %s plays an idle", agentName.c_str());
            return Ptr<PlaybackController>();
        }
        AnimationManager* manager = AnimationManager::GetForAgent(agent->GetNode(), Symbol(), true);
        if (!manager) return Ptr<PlaybackController>();
        manager->mpAgent = agent;
        Ptr<PlaybackController> controller(new PlaybackController());
        if (!controller) return controller;
        if (publish) *publish = controller;
        if (HandleObjectInfo* record = properties.GetHandleObjectInfo()) controller->AddLockedResource(record);
        controller->SetLength(animation->mLength);
        controller->SetPriority(priority);
        manager->ApplyAnimation(controller, animation, AnimationManager::eRouteAll);
        controller->SetName(idle.mhAnim.GetObjectName());
        controller->Play();
        controller->FadeIn(fadeIn, mode);
        controller->mFlags |= PlaybackController::eFlagLooping;
        return controller;
    }
    Chore* chore = idle.mhChore.GetHandleObjectInfo() ? idle.mhChore.GetObject() : nullptr;
    if (!chore) return Ptr<PlaybackController>();
    // A chore written for an agent called "default", in any of three spellings, is redirected to
    // this agent. If the agent does not exist the map stays empty.
    Map<String, String> remap;
    if (FindAgentNamed(agentName))
        for (const char* name : {"default", "Default", "DEFAULT"}) remap[String(name)] = agentName;
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) return controller;
    if (publish) *publish = controller;
    if (HandleObjectInfo* record = properties.GetHandleObjectInfo()) controller->AddLockedResource(record);
    chore->CreateInstance(priority, &remap, controller.Get(), false);
    controller->Play();
    controller->FadeIn(fadeIn, mode);
    controller->mFlags |= PlaybackController::eFlagLooping;
    return controller;
}

// The incoming group's own override wins, then the outgoing group's time, then the preference.
// With 0.8 set on the outgoing group, an incoming group set to 0.2 gives 0.2, and one without an
// override gives 0.8.
float GetIdleTransitionTime(const ActingPaletteGroup* outgoing, const ActingPaletteGroup* incoming) {
    bool incomingDefault = true;
    const float incomingTime = incoming ? incoming->GetIdleTransitionTime(incomingDefault) : 0.0f;
    if (outgoing) {
        if (incoming && !incomingDefault) return incomingTime;
        bool outgoingDefault = true;
        return outgoing->GetIdleTransitionTime(outgoingDefault);
    }
    if (incoming) return incomingTime;
    return Preference<float>("Style Idle Transition Time", 0.5f);
}

void ClearStyleIdleProperties(PropertySet& properties) {
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        properties.SetKeyValue<String>(StyleIdleKey(slot), String(), true);
        properties.SetKeyValue<String>(StyleGuideKey(slot), String(), true);
    }
}

void ClearStyleIdleProperties(const Handle<PropertySet>& properties) {
    if (PropertySet* set = properties.GetObject()) ClearStyleIdleProperties(*set);
}

void SetGameNameSource(const String& (*gameName)()) { sGameName = gameName ? gameName : &NoGameName; }

} // namespace ActingRuntime

void ActingPaletteClass::RemoveFromStyleSlots(ActingPaletteClass* paletteClass) {
    ActingRuntime::RemoveClass(paletteClass);
}

namespace ActingRuntime {

// Fills a set with the acting defaults and hands it over under the project's file name. The
// transition time of 0.5 and the -1 overrides match the fallbacks used in the code above, so a
// changed default has to be changed in both places.
bool CreateProjectActingProps(ResourceConcreteLocation* location) {
    PropertySet set;
    // Both ends are 1, so the default scale range leaves no spread.
    const TRange<float> unit{1.0f, 1.0f};
    set.SetKeyValue<int32_t>(Symbol("Procedural Look At Base Priority"), 50, true);
    set.SetKeyValue<int32_t>(Symbol("Procedural Look Priority Increment"), 10, true);
    set.SetKeyValue<float>(Symbol("Procedural Look At Fade Time"), 0.3f, true);
    set.SetKeyValue<float>(Symbol("Auto-acted Animation Fade Time Default"), 0.25f, true);
    set.SetKeyValue<float>(Symbol("Procedural Look At Strength"), 1.0f, true);
    set.SetKeyValue<float>(Symbol("Auto-acted Animation Pre-delay Default"), 0.0f, true);
    set.SetKeyValue<float>(Symbol("Auto-acted Animation Post-delay Default"), 0.0f, true);
    set.SetKeyValue<int32_t>(Symbol("Auto-acted Animation Priority Default"), 30, true);
    set.SetKeyValue<TRange<float>>(Symbol("Auto-acted Animation Scale Range Default"), unit, true);
    set.SetKeyValue<TRange<float>>(Symbol("Auto-acted Contribution Scale Range Default"), unit, true);
    set.SetKeyValue<float>(Symbol("Acting-Command Pause Default Length"), 2.0f, true);
    // Makes six keys, such as "Default min delay for first talking gesture" at 0 and its max
    // counterpart at 1. The wording is part of the key, so a change to the format makes different
    // keys.
    for (const char* kind : {"talking", "listening", "always"}) {
        set.SetKeyValue<float>(Symbol(String::Format("Default min delay for first %s gesture", kind)), 0.0f, true);
        set.SetKeyValue<float>(Symbol(String::Format("Default max delay for first %s gesture", kind)), 1.0f, true);
    }
    set.SetKeyValue<bool>(Symbol("Validate embedded commands on entry"), true, true);
    set.SetKeyValue<float>(Symbol("Style Idle Transition Time"), 0.5f, true);
    set.SetKeyValue<float>(Symbol("Style Idle Transition In Time Override"), -1.0f, true);
    set.SetKeyValue<float>(Symbol("Style Idle Transition Out Time Override"), -1.0f, true);
    set.SetKeyValue<float>(Symbol("Style Base Idle Transition Time"), 0.5f, true);
    set.SetKeyValue<bool>(Symbol("Validate Voice before Auto-acting"), true, true);
    set.SetKeyValue<bool>(Symbol("Use New Auto Acting"), false, true);
    set.SetKeyValue<bool>(Symbol("Fix Pop In Additive Idle Transitions"), false, true);
    set.SetKeyValue<float>(Symbol("Talking Idle Transition Time"), 0.1f, true);
    set.SetKeyValue<String>(Symbol("Style Guide Preview Agent"), String(), true);
    set.SetKeyValue<String>(Symbol("Style Guide Preview Lip Sync"), String(), true);
    return LoadPropertySetFromLocation(location, String("project_auto_acting.prop"), set);
}

} // namespace ActingRuntime
