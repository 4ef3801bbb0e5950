/*
 * Runs the dialog nodes that play a chore, an exchange chore or an idle. In a real run the first
 * Update counts the visit, starts the content and, for the two chore kinds, leaves the node
 * running; later ones poll the playback controller until it is done or its crossfade point is
 * reached. The state is set to complete before anything is started, so a failed start lets the run
 * go on. The chore kinds share mpController and mCrossfadeTime through their common player base,
 * while an idle goes to a slot and its node completes at once.
 */
#include "GameEngine/dlg/runtime/DlgNodeInstanceChore.h"

#include <cmath>
#include <limits>

#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/IdleSlots.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

namespace {
// Exchange's Update stores the generated chore in the controller under this name and
// ReleaseGeneratedChore looks it up by the same one.
constexpr const char* kGeneratedChoreKey = "Exchange-generated chore";
constexpr const char* kCrossfadeTrack = "Chore Crossfade";
// Serves both a generated chore and an authored one whose node priority is NaN.
constexpr int32_t kGeneratedChorePriority = 9900;
constexpr int32_t kLinearFade = 0;

// Names the run as the one that plays while a chore starts, whatever happens inside.
class ExecutingContextScope {
public:
    explicit ExecutingContextScope(int32_t id) : mpManager(DlgManager::Instance()) {
        if (mpManager) mpManager->mExecutingContextID = id;
    }
    ~ExecutingContextScope() {
        // Puts back -1, not the id that stood before, so one scope must not be opened inside
        // another.
        if (mpManager) mpManager->mExecutingContextID = -1;
    }
    // A copy's destructor would reset the id while the first scope is still open.
    ExecutingContextScope(const ExecutingContextScope&) = delete;
    ExecutingContextScope& operator=(const ExecutingContextScope&) = delete;

private:
    DlgManager* mpManager;
};
} // namespace

// ---- The chore player -------------------------------------------------------------------------------------------

DlgNodeInstanceChorePlayer::~DlgNodeInstanceChorePlayer() { DropController(); }

void DlgNodeInstanceChorePlayer::Pause() {
    if (mpController) mpController->Pause();
}

void DlgNodeInstanceChorePlayer::Resume() {
    // Without the paused flag nothing is played, so a resume with no pause before it leaves
    // playback as it is.
    if (mpController && (mpController->mFlags & PlaybackController::eFlagPaused)) mpController->Play();
}

void DlgNodeInstanceChorePlayer::OnStop() {
    if (!mpController) return;
    // A finished controller is only let go; one still playing is ended first. The destructor
    // differs: it drops the controller without stopping it, so leaving a node does not itself cut
    // a fade short.
    if (!mpController->IsDone()) {
        mpController->Stop();
        mpController->Kill();
    }
    DropController();
}

// False only when no controller could be made. True does not tell whether the chore found anything
// to play, and playback is left for the caller to start once it has set the flags.
bool DlgNodeInstanceChorePlayer::StartController(Chore& chore, int32_t priority, const Map<String, String>* remap) {
    ExecutingContextScope scope(miUniqueID);
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) return false;
    mpController = controller;
    chore.CreateInstance(priority, remap, controller.Get(), false);
    return true;
}

// Looks for the crossfade track on the chore's agents whose names end in ".scene". Without such a
// track mCrossfadeTime keeps its value.
void DlgNodeInstanceChorePlayer::FindCrossfadeTime() {
    Handle<Chore> handle = GetChore();
    if (!handle.EnsureLoaded()) return;
    Chore* chore = handle.GetObject();
    const Symbol track(kCrossfadeTrack);
    for (int32_t i = 0; i < chore->GetNumAgents(); ++i) {
        Ptr<ChoreAgent> agent = chore->GetAgent(i);
        if (!agent || !agent->GetAgentName().EndsWith(".scene")) continue;
        DCArray<int> found;
        if (!chore->FindResources(Symbol(agent->GetAgentName()), found) || found.GetSize() == 0) continue;
        Ptr<ChoreResource> resource = chore->GetResource(found[0]);
        // A track that holds another value type gives null here and its agent is passed over.
        auto* keys = resource ? dynamic_cast<KeyframedValue<bool>*>(resource->GetControlValue(track, nullptr)) : nullptr;
        if (!keys) continue;
        // The last key wins whatever its value: keys at 1.0 and 4.5 leave 4.5. A later scene agent
        // with keys replaces the time of an earlier one.
        for (int32_t k = 0; k < keys->mSamples.GetSize(); ++k) mCrossfadeTime = keys->mSamples[k].mTime;
    }
}

void DlgNodeInstanceChorePlayer::UpdateCrossfade() {
    // Written as a negated test so that a NaN time also counts as no crossfade.
    if (!mpController || !(mCrossfadeTime > 0.0f) || mpController->GetCurrentTime() < mCrossfadeTime) return;
    // Zeroed so the fade starts once.
    mCrossfadeTime = 0.0f;
    mState = eDlgNodeComplete;
    mpController->SetPriority(mpController->mPriority + 1);
    // The fade lasts for what remains: at 7.5 of a length of 10 it takes 2.5. The node is already
    // complete, so the run can move on while the controller is still fading.
    mpController->FadeOut(mpController->mLength - mpController->GetCurrentTime(), kLinearFade);
}

void DlgNodeInstanceChorePlayer::UpdatePlaying() {
    if (mState != eDlgNodeRunning) return;
    UpdateCrossfade();
    if (mpController && mpController->IsDone()) {
        // The virtual call matters: an exchange also releases its generated chore here.
        OnStop();
        mState = eDlgNodeComplete;
    }
}

// ---- Chore ------------------------------------------------------------------------------------------------------

Handle<Chore> DlgNodeInstanceChore::GetChore() const {
    const DlgNodeChore* node = GetChoreNode();
    return node ? node->mChore : Handle<Chore>();
}

int32_t DlgNodeInstanceChore::Update() {
    int32_t state = 0;
    if (RunPrologueUnlessRun(state)) return state;
    StartPreload();
    if (mState == eDlgNodeNotStarted) {
        IncrementExecutionCount();
        mState = eDlgNodeComplete;
        DlgNodeChore* node = GetChoreNode();
        Handle<Chore> handle = GetChore();
        if (!node || !handle.EnsureLoaded()) return mState;
        Chore& chore = *handle.GetObject();
        const float fadeIn = chore.mFlags.Test(Chore::eBackgroundFade) ? Chore::GetBackgroundFadeTime() : 0.0f;
        if (!StartController(chore, node->mPriority, nullptr)) return mState;
        // Set or cleared after CreateInstance, so the node's setting holds whatever flag the
        // controller had by then.
        if (node->mLooping)
            mpController->mFlags |= PlaybackController::eFlagLooping;
        else
            mpController->mFlags &= ~PlaybackController::eFlagLooping;
        if (fadeIn > 0.0f)
            mpController->FadeIn(fadeIn, kLinearFade);
        else
            mpController->Play();
        FindCrossfadeTime();
        mState = eDlgNodeRunning;
    }
    // Also reached in the Update that started the chore, so one that is done at once completes
    // without waiting for another.
    UpdatePlaying();
    return mState;
}

// ---- Exchange ---------------------------------------------------------------------------------------------------

DlgNodeInstanceExchange::~DlgNodeInstanceExchange() {
    // Whatever way the node ended, the generated chore's record is let go; the controller keeps the chore.
    ReleaseGeneratedChore();
}

Handle<Chore> DlgNodeInstanceExchange::GetChore() const {
    const DlgNodeExchange* node = GetExchangeNode();
    return node ? node->mhChore : Handle<Chore>();
}

// Converting a float outside the int32_t range is undefined, so the ends are clamped first: 1e10
// gives the maximum, 12.9 gives 12. NaN fails every comparison and has to be caught before them.
int32_t DlgNodeInstanceExchange::ControllerPriority(float priority) {
    if (std::isnan(priority)) return kGeneratedChorePriority;
    constexpr float kHighest = 2147483520.0f; // the largest float below 2^31
    if (priority >= kHighest) return std::numeric_limits<int32_t>::max();
    if (priority <= -kHighest) return std::numeric_limits<int32_t>::min();
    return int32_t(priority);
}

// Makes an empty chore of length -1 when the exchange has at least one line entry, otherwise an
// empty handle. The controller does not own it yet: the caller must attach it or delete it.
Handle<Chore> DlgNodeInstanceExchange::GenerateChore() const {
    const DlgNodeExchange* node = GetExchangeNode();
    if (!node) return Handle<Chore>();
    DCArray<int> lines;
    if (node->GetEntriesOfType(DlgNodeExchangeEntry::eLine, lines) == 0) return Handle<Chore>();
    Chore* chore = EngineNew<Chore>();
    if (!chore) return Handle<Chore>();
    chore->SetLength(-1.0f);
    Handle<Chore> handle(HandleObjectInfoTable::CreateForObject(chore, TypeDescriptionOf<Chore>(), false, Symbol()));
    // The record does not hold the new chore, so nothing else will free it.
    if (handle.GetObject() != chore) {
        EngineDelete(chore);
        return Handle<Chore>();
    }
    // The chore now refers to its own record; this handle has to be cleared before the chore can
    // be let go.
    chore->SetSelfHandle(handle);
    return handle;
}

// Must run while mpController is still set, since the chore is found through it. An authored chore
// is not stored under the key, so the search then ends without effect.
void DlgNodeInstanceExchange::ReleaseGeneratedChore() {
    if (!mpController) return;
    const MetaClassDescription* choreType = TypeDescriptionOf<Chore>();
    const Symbol key(kGeneratedChoreKey);
    for (ObjData* data = mpController->FirstObjData(); data; data = data->mpNext) {
        // The type is compared as well as the name because the cast below is unchecked.
        if (data->mName != key || data->mpType != choreType) continue;
        static_cast<Chore*>(data->mpObject)->SetSelfHandle(Handle<Chore>());
        return;
    }
}

int32_t DlgNodeInstanceExchange::Update() {
    int32_t state = 0;
    if (RunPrologueUnlessRun(state)) return state;
    StartPreload();
    if (mState == eDlgNodeNotStarted) {
        IncrementExecutionCount();
        mState = eDlgNodeComplete;
        DlgNodeExchange* node = GetExchangeNode();
        if (!node) return mState;
        if (node->mhChore.EnsureLoaded()) {
            StartController(*node->mhChore.GetObject(), ControllerPriority(node->mPriority),
                            &DlgNodeExchange::GetChoreAgentRemap());
        } else if (Handle<Chore> generated = GenerateChore(); generated.EnsureLoaded()) {
            Chore* chore = generated.GetObject();
            ExecutingContextScope scope(miUniqueID);
            Ptr<PlaybackController> controller(new PlaybackController());
            // The controller owns the generated chore from here on; without one nothing else would.
            if (!controller || !controller->AddObjData<Chore>(Symbol(kGeneratedChoreKey), chore)) {
                // Both handles are cleared before the delete, so neither refers to a chore that is
                // gone.
                chore->SetSelfHandle(Handle<Chore>());
                generated.Clear();
                EngineDelete(chore);
                return mState;
            }
            controller->mFlags |= PlaybackController::eFlagTimedText;
            mpController = controller;
            chore->CreateInstance(kGeneratedChorePriority, nullptr, controller.Get(), false);
        }
        // Covers a failed StartController, whose result is not read above, and an exchange with
        // neither a chore nor lines.
        if (!mpController) return mState;
        mpController->mFlags &= ~PlaybackController::eFlagLooping;
        mpController->Play();
        // Reads the node's own chore through GetChore, not the generated one, so a generated chore
        // gets no crossfade time from its tracks.
        FindCrossfadeTime();
        mState = eDlgNodeRunning;
    }
    UpdatePlaying();
    return mState;
}

void DlgNodeInstanceExchange::OnStop() {
    if (!mpController) return;
    if (!mpController->IsDone()) {
        // Set before Stop so the flag is already there while the controller is being stopped.
        mpController->mFlags |= PlaybackController::eFlagTimeJumped;
        mpController->Stop();
        mpController->Kill();
    }
    ReleaseGeneratedChore();
    DropController();
}

// ---- Idle -------------------------------------------------------------------------------------------------------

int32_t DlgNodeInstanceIdle::Update() {
    int32_t state = 0;
    if (RunPrologueUnlessRun(state)) return state;
    StartPreload();
    if (mState != eDlgNodeNotStarted) return mState;
    IncrementExecutionCount();
    mState = eDlgNodeComplete;
    const DlgNodeIdle* node = GetIdleNode();
    IdleManager* manager = IdleManager::Get();
    if (!node || !manager) return mState;
    IdleGroup* group = manager->FindOrCreateGroup(GetIdleGroupKey(), true);
    IdleInstance* slot = group ? group->FindOrCreateInstance(node->mIdleSlot, true) : nullptr;
    if (!slot) return mState;
    // Without an override the slot gets the default style and a time of -1; with one, a time of
    // 0.5 is passed on as 0.5.
    const int32_t style = node->mOverrideOptionStyle == DlgNodeIdle::eOverride ? node->mTransitionStyleOverride
                                                                              : int32_t(eIdleTransitionUseDefault);
    const float time = node->mOverrideOptionTime == DlgNodeIdle::eOverride ? node->mTransitionTimeOverride : -1.0f;
    slot->Play(node->mhIdle, style, time);
    return mState;
}

// ---- Look-ups -----------------------------------------------------------------------------------------------------

PlaybackController* GetDlgNodeInstanceController(DlgNodeInstance* instance) {
    // A null instance or a node of another kind gives null.
    auto* player = dynamic_cast<DlgNodeInstanceChorePlayer*>(instance);
    return player ? player->GetController() : nullptr;
}

// CreateDlgNodeInstance takes the raw pointer into a Ptr and calls Init; a direct caller has to do
// both.
DlgNodeInstance* DlgNodeChore::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceChore(owner, dlg, WeakPtr<DlgNode>(this));
}
DlgNodeInstance* DlgNodeExchange::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceExchange(owner, dlg, WeakPtr<DlgNode>(this));
}
DlgNodeInstance* DlgNodeIdle::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceIdle(owner, dlg, WeakPtr<DlgNode>(this));
}
