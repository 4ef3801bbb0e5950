/*
 * Drives playback controllers through time, one UpdateAll pass after another. Controllers made
 * with new sit on one global list, and a pass with a positive step either clears a pending start,
 * handles an end reached earlier or advances the time. Controllers form trees in which
 * contribution, sound volume, activity and, for those that follow, time flow from parent to child.
 * Mixer entries registered as listeners hear of changes in contribution, priority and additive
 * mix. Deletion belongs to the passes too: they delete listed controllers whose reference count is
 * zero, and gUpdateDepth keeps nested passes from deleting anything.
 */
#include "GameEngine/animation/PlaybackController.h"

#include "GameEngine/animation/AnimationMixerValueInfo.h"
#include "GameEngine/animation/PlaybackControllerScriptWaits.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/scene/Scene.h"

#include <cmath>

namespace {

constexpr const char* kPlaybackChannel = "Playback";

MemoryPool& ControllerPool() {
    static PersistentMemoryPool pool(TypePoolSettings("PlaybackController", sizeof(PlaybackController)));
    return pool.Get();
}

uint32_t gNoTimeUpdates = 0;
// Depth of UpdateAll passes in progress, and whether a nested one asked for deletions.
int32_t gUpdateDepth = 0;
bool gSweepRequested = false;

using ControllerMethod = MethodOptimizedImpl<PlaybackController, PlaybackController*&>;

} // namespace

// The record operator new just handed out: the constructor that runs in it puts the controller on the list.
thread_local void* tPendingRecord = nullptr;

// Being noexcept, this may return null, and the new expression then yields null without running
// the constructor. The address is remembered per thread, so an allocation on another thread cannot
// be mistaken for this one.
void* PlaybackController::operator new(std::size_t size) noexcept {
    void* record = ControllerPool().Alloc(uint32_t(size), "PlaybackController");
    tPendingRecord = record;
    return record;
}

void PlaybackController::operator delete(void* controller) noexcept {
    if (controller) ControllerPool().Free(controller);
}

LinkedList<PlaybackController, 0>& PlaybackController::List() {
    static LinkedList<PlaybackController, 0> list;
    return list;
}

PlaybackController::PlaybackController() {
    // Script threads wait on controllers through script's table of their answers.
    InstallPlaybackControllerScriptWaits();
    // Controllers inside other objects (or on the stack) die with them: UpdateAll must never delete them,
    // so only pooled ones join the list.
    if (tPendingRecord != this) return;
    // Cleared at once, so that a controller later built in place at the same address is not taken
    // for a pooled one.
    tPendingRecord = nullptr;
    List().PushBack(this);
    mbOnList = true;
}

// Leaves the tree before anything else goes. Each child's Detach makes the next sibling the first
// child, which is what ends the loop, and the children live on as roots of their own. mbOnList
// guards the removal, since embedded controllers never joined the list.
PlaybackController::~PlaybackController() {
    Detach();
    while (PlaybackController* child = mpFirstChild.Get()) child->Detach();
    if (mbOnList) List().Remove(this);
    if (mFlags & eFlagScriptReferenced) ScriptServices::Get().ObjectDestroyed(this);
    ReleaseLockedResources();
    RemoveAllObjData();
}

// Callbacks receive the address of a controller pointer, which is why the handlers below take
// PlaybackController*& and not a plain pointer.
void PlaybackController::CallList(Callbacks& list) {
    PlaybackController* self = this;
    list.Call(&self, nullptr);
}

void PlaybackController::CallEndCallbacks() { CallList(mEndCallbacks); }

// ---- Time ----

[[gnu::always_inline]] inline void PlaybackController::SetTimeInTreeStep(float time) {
    // An unchanged time ends the walk here, so the children are not visited either.
    if (time == mCurrentTime) return;
    mCurrentTime = time;
    NoteChange();
    if (mpFirstChild.Get()) [[unlikely]]
        SetChildrenTime(time);
}

[[gnu::always_inline]] inline void PlaybackController::SetTimeStep(float time) {
    // A time inside a positive length, the case of every frame, needs none of the corrections below.
    if (time > 0.0f && time <= mLength && time < 1e30f) [[likely]] {
        // mTime is the controller's own time and mCurrentTime the one in effect in the tree. A
        // controller that follows its parent stores only the first, and Detach puts it into effect
        // again.
        mTime = time;
        if (!(mFlags & eFlagFollowParentTime)) SetTimeInTreeStep(time);
        return;
    }
    SetTimeCorrected(time);
}

void PlaybackController::SetTime(float time) { SetTimeStep(time); }

void PlaybackController::SetTimeCorrected(float time) {
    // Refused before it could become the length: a wild time would also make a wild length.
    if (!std::isfinite(time) || std::fabs(time) >= 1e30f) {
        ConsoleMessage(1, kPlaybackChannel, "Controller %s: time %g refused, 0 instead", mName.ToNameText(),
                       double(time));
        mTime = 0.0f;
        if (!(mFlags & eFlagFollowParentTime)) SetTimeInTree(mTime);
        return;
    }
    float t = time;
    // A controller without a length takes it from the time it is given: SetTime(3) at length 0
    // makes both length and time 3.
    if (mLength == 0.0f) mLength = t;
    if (t > mLength && !(mFlags & eFlagLooping)) t = mLength;
    if ((t > mLength || t < 0.0f) && mLength != 0.0f) {
        // fmod keeps the sign of its first argument, hence the added length. For a looping
        // controller of length 2, time 5 becomes 1, and time -0.5 becomes 2 - 0.5 = 1.5.
        const float r = std::fmod(t, mLength);
        t = r < 0.0f ? mLength + r : r;
    }
    if (mLength > 0.0f) {
        if (t <= 0.0f) t = 0.0f;
        if (t > mLength) t = mLength;
    }
    mTime = t;
    if (!(mFlags & eFlagFollowParentTime)) SetTimeInTree(mTime);
}

void PlaybackController::SetTimeInTree(float time) { SetTimeInTreeStep(time); }

void PlaybackController::SetChildrenTime(float time) {
    // A child that does not follow also shields its own subtree: followers below it keep to that
    // child's time, not to this one.
    for (PlaybackController* child = mpFirstChild.Get(); child; child = child->mpNextSibling.Get())
        if (child->mFlags & eFlagFollowParentTime) child->SetTimeInTree(time);
}

void PlaybackController::SyncToParentTime() {
    mFlags |= eFlagFollowParentTime;
    NoteChange();
    // Without a parent only the flag is set; JoinParent brings the time over when a parent comes.
    if (mpParent) SetTimeInTree(mpParent->mCurrentTime);
}

// ---- Running ----

void PlaybackController::Play() {
    NoteChange();
    if (!IsActiveInTree()) SetActive(true);
    // The next pass with a positive step only clears this flag, so the time first moves on the
    // pass after it and the starting time stays in effect for one pass.
    mFlags |= eFlagStartPending;
    mFlags &= ~eFlagPaused;
}

void PlaybackController::Pause() {
    NoteChange();
    if (!IsActiveInTree()) SetActive(true);
    // A paused controller stays active, so it keeps its contribution while AdvanceStep leaves its
    // time alone.
    mFlags |= eFlagStartPending | eFlagPaused;
}

// Ends activity without running the stopped callbacks or setting eFlagDone; Finish does both.
void PlaybackController::Stop() {
    NoteChange();
    mFlags &= ~(eFlagStartPending | eFlagPaused);
    if (IsActiveInTree()) SetActive(false);
}

// Nothing guards against a second call, which runs the stopped callbacks again. eFlagDone is set
// after them, so on the first call they still see it clear.
void PlaybackController::Finish() {
    NoteChange();
    if (IsActiveInTree()) SetActive(false);
    CallList(mStoppedCallbacks);
    mFlags |= eFlagDone;
}

// Runs the end callbacks at once instead of leaving eFlagEndReached for a later pass.
void PlaybackController::Kill() {
    CallList(mEndCallbacks);
    Finish();
}

void PlaybackController::KillAll() {
    // Controllers that the callbacks make meanwhile are left alone: each kill could make another.
    LinkedList<PlaybackController, 0>& list = List();
    PlaybackController* last = list.GetTail();
    // The raised depth turns any UpdateAll reached from a callback into a mere request for a
    // sweep, which keeps the links of this walk valid.
    ++gUpdateDepth;
    for (PlaybackController* c = list.GetHead(); c;) {
        // Nothing is deleted while the callbacks run, so the next link read afterwards is still valid.
        c->Kill();
        PlaybackController* next = c == last ? nullptr : LinkedList<PlaybackController, 0>::Next(c);
        c = next;
    }
    --gUpdateDepth;
    // With the depth restored, this deletes the controllers that lost their last reference. Inside
    // an outer pass it only requests that sweep.
    UpdateAllNoTime();
}

void PlaybackController::SetActive(bool active) {
    NoteChange();
    if (active)
        mFlags |= eFlagActive;
    else
        mFlags &= ~eFlagActive;
    // A controller with a parent changes only its own flag here, because its activity in the tree
    // follows the parent. Detach applies the own flag once the controller is a root again.
    if (!mpParent) SetActiveInTree(active, false);
    CallList(mActiveCallbacks);
}

void PlaybackController::SetActiveIfChanged(bool active) {
    // SetActive runs the active callbacks even when nothing changes; this test spares them that.
    if (active != IsActiveInTree()) SetActive(active);
}

// ---- Fades ----

void PlaybackController::FadeTo(float duration, float from, float to, bool pauseAtEnd, int32_t mode) {
    NoteChange();
    if (from != to && duration > 0.0f) {
        mFadeStart = mCurrentTime;
        mFadeDuration = duration;
        mFadeFrom = from;
        mFadeTo = to;
        mFadeMode = mode;
        SetContribution(from);
        mFlags |= eFlagFading;
        if (pauseAtEnd) mFlags |= eFlagPauseAtFadeEnd;
        return;
    }
    // With equal ends or no duration there is nothing to step, so the target applies at once and a
    // running fade is dropped. The fade callbacks are not called on this path.
    SetContribution(to);
    mFlags &= ~(eFlagFadingIn | eFlagFadingOut | eFlagFading | eFlagPauseAtFadeEnd);
    if (pauseAtEnd) {
        if (!IsActiveInTree()) SetActive(true);
        mFlags |= eFlagStartPending | eFlagPaused;
    }
}

void PlaybackController::FadeIn(float duration, int32_t mode) {
    NoteChange();
    if (duration > 0.0f) {
        mFlags &= ~(eFlagPauseAtFadeEnd | eFlagFadingOut | eFlagFading);
        mFlags |= eFlagFadingIn;
        // Read before SetContribution(0) below changes it: the present level is the target. A
        // controller at 0.8 drops to 0 and climbs back to 0.8, while one at 0 has no level to
        // climb to and starts without a fade.
        const float c = mEffectiveContribution;
        if (c == 0.0f) {
            SetContribution(0.0f);
            mFlags &= ~(eFlagPauseAtFadeEnd | eFlagFadingOut | eFlagFading | eFlagFadingIn);
        } else {
            mFadeStart = mCurrentTime;
            mFadeDuration = duration;
            mFadeFrom = 0.0f;
            mFadeTo = c;
            mFadeMode = mode;
            SetContribution(0.0f);
            mFlags |= eFlagFading;
        }
    }
    if (!IsActiveInTree()) SetActive(true);
    mFlags |= eFlagStartPending;
    mFlags &= ~eFlagPaused;
}

void PlaybackController::FadeOut(float duration, int32_t mode) {
    NoteChange();
    const float c = mEffectiveContribution;
    if (c <= 0.0f || duration <= 0.0f) {
        Stop();
        Finish();
        return;
    }
    mFlags &= ~(eFlagPauseAtFadeEnd | eFlagFading | eFlagFadingIn);
    // This flag makes the end of the fade the end of playback: StepFade then sets eFlagEndReached,
    // and a later pass runs the end and stopped callbacks.
    mFlags |= eFlagFadingOut;
    mFadeStart = mCurrentTime;
    mFadeDuration = duration;
    mFadeFrom = c;
    mFadeTo = 0.0f;
    mFadeMode = mode;
    SetContribution(c);
    mFlags |= eFlagFading;
}

void PlaybackController::CrossFade(Ptr<PlaybackController> outgoing, Ptr<PlaybackController> incoming, float duration,
                                   float target, int32_t flag) {
    // A target of about -1 means the outgoing controller's level: if that is 0.6, the incoming one
    // fades to 0.6, and without an outgoing one to 1. The narrow range allows for float rounding.
    if (target >= -1.000001f && target <= -0.999999f) target = outgoing ? outgoing->mEffectiveContribution : 1.0f;
    if (outgoing) outgoing->FadeOut(duration, flag);
    if (incoming) incoming->FadeTo(duration, incoming->mEffectiveContribution, target, flag != 0, 0);
}

void PlaybackController::UpdateFade(float now, float dt) {
    if (mFlags & eFlagFading) StepFade(now, dt);
}

void PlaybackController::StepFade(float now, float dt) {
    NoteChange();
    const bool rising = mFadeTo > mFadeFrom;
    float v = 0.0f;
    // Mode 1 derives the value from the elapsed share e on an eased curve: e = 0.25 gives about
    // 0.2 of the way, 0.5 gives half and 1 all of it. Mode 0 adds a linear step per pass instead:
    // from 0 to 1 over 2 s, a dt of 0.5 adds 0.25.
    if (mFadeMode == 1) {
        float e = mFadeDuration > 0.0f ? (now - mFadeStart) / mFadeDuration : 1.0f;
        e = std::clamp(e, 0.0f, 1.0f);
        v = mFadeFrom + (mFadeTo - mFadeFrom) * e * (0.5f + e * (1.5f - e));
    } else if (mFadeMode == 0) {
        // The local contribution: under a parent below 1 the effective one would never reach the target.
        v = mContribution + (mFadeTo - mFadeFrom) / mFadeDuration * dt;
    }
    SetContribution(std::clamp(v, 0.0f, 1.0f));
    bool complete = false;
    if (rising) {
        if (mContribution >= mFadeTo) {
            mFlags &= ~(eFlagFadingIn | eFlagFadingOut | eFlagFading);
            // The last step can overshoot, so the contribution is set to the exact target.
            SetContribution(mFadeTo);
            if (mFlags & eFlagPauseAtFadeEnd) {
                mFlags &= ~eFlagPauseAtFadeEnd;
                if (!IsActiveInTree()) SetActive(true);
                mFlags |= eFlagStartPending | eFlagPaused;
            }
            complete = true;
        }
    } else if (mContribution <= mFadeTo) {
        SetContribution(mFadeTo);
        mFlags &= ~eFlagFading;
        if (mFlags & eFlagFadingOut) {
            mFlags &= ~eFlagFadingOut;
            mFlags |= eFlagEndReached;
        } else if (mFlags & eFlagPauseAtFadeEnd) {
            Pause();
        }
        mFlags &= ~eFlagPauseAtFadeEnd;
        complete = true;
    }
    if (!complete) return;
    // Reset before the callbacks run, so that a callback can start a new fade without having its
    // values wiped.
    mFadeStart = mFadeDuration = mFadeFrom = mFadeTo = 0.0f;
    CallList(mFadeCallbacks);
}

// ---- Scene ----

float PlaybackController::GetSceneScaledTimeScale() const {
    const Scene* scene = mScene.Get();
    return scene ? mTimeScale * scene->mTimeScale : mTimeScale;
}

void PlaybackController::SetScene(Scene* scene) {
    PlaybackController* root = GetRoot();
    // The scene is kept on the root, where GetScene looks it up, so a whole tree shares one scene
    // whichever member it was set through.
    root->mScene = scene;
    root->NoteChange();
}

Scene* PlaybackController::GetScene() { return GetRoot()->mScene.Get(); }

void PlaybackController::MarkRootsResumed() {
    LinkedList<PlaybackController, 0>& list = List();
    for (PlaybackController* c = list.GetHead(); c; c = LinkedList<PlaybackController, 0>::Next(c)) {
        // Going through GetRoot also reaches roots that are not on the list themselves, such as
        // controllers embedded in other objects. Reaching a root twice through two children only
        // sets the same flag again.
        PlaybackController* root = c->GetRoot();
        root->mFlags |= eFlagTimeJumped;
        root->NoteChange();
    }
}

void PlaybackController::MarkSceneTimeScaled(Scene* scene) {
    if (!scene) return;
    LinkedList<PlaybackController, 0>& list = List();
    for (PlaybackController* c = list.GetHead(); c; c = LinkedList<PlaybackController, 0>::Next(c))
        if (c->mScene.Get() == scene) {
            c->mFlags |= eFlagTimeJumped;
            c->NoteChange();
        }
}

// ---- Locked resources ----

void PlaybackController::AddLockedResource(HandleObjectInfo* record) {
    if (!record) return;
    const int32_t size = mLockedResources.GetSize();
    // Room grows by at least ten and otherwise doubles: 4 records reserve 14, 30 reserve 60. If
    // that fails, room for one more is tried. Reserving comes before locking, so a failure leaves
    // no lock count that nobody would give back.
    if (!mLockedResources.Reserve(size + std::max<int32_t>(10, size)) && !mLockedResources.Reserve(size + 1)) return;
    record->ModifyLockCount(+1);
    mLockedResources.Push(record);
}

void PlaybackController::ReleaseLockedResources() {
    // A record added twice is in the array twice and gets both counts back. Clearing afterwards
    // makes a repeated call do nothing.
    for (int32_t i = 0; i < mLockedResources.GetSize(); ++i) mLockedResources[i]->ModifyLockCount(-1);
    mLockedResources.Clear();
}

// ---- The per-frame pass ----

[[gnu::always_inline]] inline void PlaybackController::AdvanceStep(float dt, float dt2) {
    if (!(mFlags & eFlagActive) || (mFlags & (eFlagPaused | eFlagExternalClock))) return;
    NoteChange();
    if (mLength < 0.0001f) {
        // A chore generated for timed text (an exchange without one of its own) has no length: normal.
        if (!(mFlags & eFlagTimedText))
            ConsoleMessage(1, kPlaybackChannel, "Controller %s is too short to play (%g s): ended",
                           mName.ToNameText(), double(mLength));
        // A zero length ends here, ahead of the divisions by mLength in AdvancePastEnd.
        Kill();
        return;
    }
    // A root without a scene (most of them) has no weak pointer to follow.
    const Scene* scene = mpParent.Get() || mScene.Slot() ? GetScene() : nullptr;
    const float sceneFactor = scene ? scene->mTimeScale : 1.0f;
    const float step = (mFlags & eFlagNoTimeSync) ? dt2 : dt;
    // At time 1.0 with a time scale of 2, a step of 0.1 and a scene running at half speed, t
    // becomes 1.0 + 2 * 0.1 * 0.5 = 1.1.
    float t = mCurrentTime + mTimeScale * step * sceneFactor;
    // The fade is stepped before any wrap, because t and mFadeStart must count on the same side of
    // the loop point; AdvancePastEnd moves mFadeStart afterwards.
    if (mFlags & eFlagFading) StepFade(t, dt);
    if (mFlags & eFlagNoTimeSync) {
        // Such a controller keeps its time at 0, yet its fade has just been stepped above.
        SetTime(0.0f);
        return;
    }
    if (t >= 0.0f && t <= mLength) [[likely]] {
        SetTimeStep(t);
        return;
    }
    AdvancePastEnd(t);
}

void PlaybackController::Advance(float dt, float dt2) { AdvanceStep(dt, dt2); }

void PlaybackController::AdvancePastEnd(float t) {
    if (!(mFlags & eFlagLooping)) {
        if (t > mLength) {
            SetTime(mLength);
            // The end is only noted here. The next pass with a positive step runs the end
            // callbacks, so the final time stays in effect until then.
            mFlags |= eFlagEndReached;
            // Paused at the end, the controller gets its end callbacks and eFlagDone from
            // UpdateAll but stays active, and the stopped callbacks do not run there.
            if (mFlags & eFlagEndPause) mFlags |= eFlagPaused;
        } else {
            SetTime(0.0f);
            mFlags |= eFlagEndReached;
        }
        return;
    }
    // Wrapped with a remainder and counted by division: a step many lengths long costs no more than one.
    const float before = t;
    if (mTimeScale > 0.0f) {
        if (t > mLength) {
            // With length 2, t = 5 gives 2 wraps and time 1. At t = 4 the remainder is 0, so the
            // correction below makes it time 2 after 1 wrap.
            float wraps = std::floor(t / mLength);
            float r = t - wraps * mLength;
            // The end itself belongs to the loop it ends.
            if (r <= 0.0f && wraps > 0.0f) {
                r += mLength;
                wraps -= 1.0f;
            }
            t = r;
            // The cap keeps the float within the range of int32_t, outside which the cast would be
            // undefined.
            mLoops += int32_t(std::min(wraps, 2.0e9f));
        }
    } else if (t < 0.0f) {
        // Running backwards with length 2, t = -0.5 gives ceil(0.25) = 1 wrap and time 1.5.
        const float wraps = std::ceil(-t / mLength);
        t += wraps * mLength;
        mLoops += int32_t(std::min(wraps, 2.0e9f));
    }
    // Moves the fade's start along with the wrap, so the elapsed fade time is unchanged. With
    // length 2, t going from 2.5 to 0.5 moves a start of 1.5 to -0.5, and 1.0 has elapsed either
    // way.
    mFadeStart += t - before;
    SetTime(t);
}

int32_t PlaybackController::DeleteUnreferenced() {
    int32_t deleted = 0;
    LinkedList<PlaybackController, 0>& list = List();
    for (PlaybackController* c = list.GetHead(); c;) {
        // Taken before the delete, after which the controller's link can no longer be read.
        PlaybackController* next = LinkedList<PlaybackController, 0>::Next(c);
        if (c->GetRefCount() == 0) {
            delete c;
            ++deleted;
        }
        c = next;
    }
    return deleted;
}

void PlaybackController::UpdateAll(float dt, float dt2) {
    if (gUpdateDepth > 0) {
        // Reached from a callback of a pass in progress: deleting now could free a controller that pass
        // still reads. The outer pass sweeps once more instead.
        gSweepRequested = true;
        return;
    }
    ++gUpdateDepth;
    LinkedList<PlaybackController, 0>& list = List();
    int32_t deleted = 0;
    for (PlaybackController* c = list.GetHead(); c;) {
        const float step = (c->mFlags & eFlagNoTimeSync) ? dt2 : dt;
        // Each controller is judged by its own clock, so one with eFlagNoTimeSync can go on while
        // dt is 0. A pass with both steps at 0 skips all of this and only deletes.
        if (step > 0.0f) {
            // Nothing is deleted while its callbacks run (a nested pass only asks for a sweep), so the
            // controller and its next link stay valid without a counted hold.
            if (c->mFlags & eFlagStartPending) {
                c->mFlags &= ~eFlagStartPending;
                c->NoteChange();
            } else if (c->mFlags & eFlagEndReached) {
                c->NoteChange();
                c->CallList(c->mEndCallbacks);
                c->mFlags &= ~eFlagEndReached;
                // Tested after the end callbacks, so a callback that pauses the controller keeps
                // it active.
                if (c->mFlags & eFlagPaused) {
                    c->mFlags |= eFlagDone;
                } else {
                    if (c->IsActiveInTree()) c->SetActive(false);
                    c->CallList(c->mStoppedCallbacks);
                    c->mFlags |= eFlagDone;
                }
            } else {
                c->AdvanceStep(dt, dt2);
            }
        }
        // Read only after the step, so controllers that callbacks appended to the list are still
        // visited in this pass.
        PlaybackController* next = LinkedList<PlaybackController, 0>::Next(c);
        if (c->GetRefCount() == 0) {
            delete c;
            ++deleted;
        }
        c = next;
    }
    // Deleting one controller can drop the last reference to another that the walk has already
    // passed, so sweeps repeat until one deletes nothing and no new request came in.
    while (deleted > 0 || gSweepRequested) {
        gSweepRequested = false;
        deleted = DeleteUnreferenced();
    }
    --gUpdateDepth;
}

void PlaybackController::UpdateAllNoTime() {
    // Counts the calls, including those that a running pass reduces to a sweep request.
    ++gNoTimeUpdates;
    UpdateAll(0.0f, 0.0f);
}

uint32_t PlaybackController::CountNoTimeUpdates() { return gNoTimeUpdates; }

// ---- Script references ----

namespace {

int32_t ControllerScriptRefAdd(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    // A single bit and no count: it makes the destructor tell script that the object is gone.
    static_cast<PlaybackController*>(object)->mFlags |= PlaybackController::eFlagScriptReferenced;
    return eMetaOp_Succeed;
}

int32_t ControllerScriptRefRelease(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    using C = PlaybackController;
    auto* c = static_cast<C*>(object);
    c->mFlags &= ~C::eFlagScriptReferenced;
    const uint32_t f = c->mFlags;
    // Stops only a controller that would not end by itself: active, not done, and paused or
    // looping. One that plays through once or is fading out is left to reach its end, and
    // eFlagDrift exempts a controller as well.
    if (!(f & C::eFlagDone) && (f & C::eFlagActive) && (f & (C::eFlagPaused | C::eFlagLooping)) &&
        !(f & C::eFlagFadingOut) && !(f & C::eFlagDrift)) {
        ConsoleMessage(2, kPlaybackChannel,
                       "Controller %s lost its last script reference while it would run on: stopped",
                       c->mName.ToNameText());
        c->Stop();
        c->Finish();
    }
    return eMetaOp_Succeed;
}

int32_t ControllerQueryName(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!userData) return eMetaOp_Fail;
    *static_cast<String*>(userData) = "Controller";
    return eMetaOp_Succeed;
}

} // namespace

void MetaTypeSetUp<PlaybackController>::Describe(MetaTypeBuilder<PlaybackController>& b) {
    b.Member("mName", &PlaybackController::mName);
    b.Member("mLength", &PlaybackController::mLength);
    b.Member("mTime", &PlaybackController::mTime);
    b.Member("mTimeScale", &PlaybackController::mTimeScale);
    b.Member("mContribution", &PlaybackController::mContribution);
    b.Member("mSoundVolume", &PlaybackController::mSoundVolume);
    b.Member("mAdditiveMix", &PlaybackController::mAdditiveMix);
    b.Member("mFlags", MetaFieldOffset(&PlaybackController::mFlags), TypeDescriptionOf<Flags>());
    b.Member("mLoops", &PlaybackController::mLoops);
    b.Member("mPriority", &PlaybackController::mPriority);
    b.Operation(MetaOperation_ScriptRefAdd, &ControllerScriptRefAdd)
        .Operation(MetaOperation_ScriptRefRelease, &ControllerScriptRefRelease)
        .Operation(MetaOperation_QueryName, &ControllerQueryName);
}

namespace {

int32_t FormatControllerKey(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // The object is the address of the key, and the key is itself a controller pointer, hence the
    // two levels. A null key gives an empty text, not a failure.
    PlaybackController* controller = object ? *static_cast<PlaybackController**>(object) : nullptr;
    String* text = static_cast<String*>(userData);
    if (!text) return eMetaOp_Fail;
    *text = controller ? controller->mName.AsString() : String();
    return eMetaOp_Succeed;
}

} // namespace

void MetaTypeSetUp<PlaybackController*>::Describe(MetaTypeBuilder<PlaybackController*>& b) {
    b.AddFlags(MetaFlag_NotSerialized);
    b.Operation(MetaOperation_FormatText, &FormatControllerKey);
}

// Leaves any former parent first, so its callback list keeps no entry for this child. A null
// parent therefore just detaches.
void PlaybackController::SetParent(PlaybackController* parent) {
    Detach();
    if (!parent) return;
    // The child leaves when its parent stops, which lets the parent go.
    parent->mStoppedCallbacks.Add(NewMethod(this, &PlaybackController::OnParentStopped));
    JoinParent(parent);
}

void PlaybackController::SetParentInGroup(PlaybackController* parent, uint32_t group) {
    Detach();
    if (!parent) return;
    // Set after Detach, which resets it. A nonzero group means that no stop callback was added for
    // this child, so a later Detach does not look for one to remove.
    mParentGroup = group;
    JoinParent(parent);
}

uint32_t PlaybackController::NewParentGroup() {
    static uint32_t last = 0;
    // 0 stands for no group, so the counter skips it when it wraps around.
    if (++last == 0) ++last;
    return last;
}

void PlaybackController::JoinParent(PlaybackController* parent) {
    mpParent = parent;
    NoteChange();
    // The child goes in front. Its sibling link has to take the old first child before the
    // parent's link is overwritten, or the other children would be lost.
    mpNextSibling = parent->mpFirstChild;
    parent->mpFirstChild = this;
    if (mFlags & eFlagFollowParentTime) SetTimeInTree(parent->mCurrentTime);
    // A contribution of 0.5 under a parent at 0.8 takes effect as 0.4. Listeners are not told
    // here: the forced SetActiveInTree below reports the final value once, even when the activity
    // itself stays the same.
    if (!(mFlags & eFlagContributionHeld)) SetEffectiveContribution(mContribution * parent->mEffectiveContribution, false);
    SetEffectiveSoundVolume(mSoundVolume * parent->mEffectiveSoundVolume);
    SetActiveInTree(parent->IsActiveInTree(), true);
}

void PlaybackController::OnParentStopped(PlaybackController*& parent) {
    // Compared first, because the controller may have moved to another parent by the time the
    // callback arrives.
    if (parent == mpParent.Get()) Detach();
}

void PlaybackController::OnMasterStopped(PlaybackController*& master) {
    // Unhooks itself before finishing, so another stop of the same master does not finish this
    // controller again.
    if (master) master->mStoppedCallbacks.Remove(ControllerMethod(this, &PlaybackController::OnMasterStopped));
    Finish();
}

void PlaybackController::OnMasterActiveChanged(PlaybackController*& master) {
    if (master) SetActive(master->IsActiveInTree());
}

void PlaybackController::Detach() {
    PlaybackController* parent = mpParent.Get();
    if (!parent) return;
    // Held: unlinking may drop the parent's last reference to this controller.
    Ptr<PlaybackController> self(this);
    if (mParentGroup) {
        // The group's owner holds the bindings: it passes over a child that left.
        mParentGroup = 0;
    } else {
        parent->mStoppedCallbacks.Remove(ControllerMethod(this, &PlaybackController::OnParentStopped));
        parent->mActiveCallbacks.Remove(ControllerMethod(this, &PlaybackController::OnMasterActiveChanged));
    }
    // Unlink from the parent's children: from its first child, or from the sibling before this one.
    if (parent->mpFirstChild.Get() == this) {
        parent->mpFirstChild = mpNextSibling;
    } else {
        for (PlaybackController* child = parent->mpFirstChild.Get(); child; child = child->mpNextSibling.Get()) {
            if (child->mpNextSibling.Get() == this) {
                child->mpNextSibling = mpNextSibling;
                break;
            }
        }
    }
    mpNextSibling = nullptr;
    mpParent = nullptr;
    NoteChange();
    // From here on the values stand as for a root: the own time kept in mTime, the contribution
    // and volume without the parent's factors, and the own active flag.
    if (mFlags & eFlagFollowParentTime) SetTimeInTree(mTime);
    if (!(mFlags & eFlagContributionHeld)) SetEffectiveContribution(mContribution, false);
    SetEffectiveSoundVolume(mSoundVolume);
    SetActiveInTree((mFlags & eFlagActive) != 0, true);
}

void PlaybackController::SetSoundVolume(float volume) {
    mSoundVolume = volume;
    SetEffectiveSoundVolume(mpParent ? volume * mpParent->mEffectiveSoundVolume : volume);
}

void PlaybackController::SetEffectiveSoundVolume(float volume) {
    // Children derive their volume from this one, so an unchanged value leaves the whole subtree
    // right and the walk can stop.
    if (volume == mEffectiveSoundVolume) return;
    mEffectiveSoundVolume = volume;
    NoteChange();
    for (PlaybackController* child = mpFirstChild.Get(); child; child = child->mpNextSibling.Get())
        child->SetEffectiveSoundVolume(child->mSoundVolume * volume);
}

void PlaybackController::SetPriority(int32_t priority) {
    if (priority == mPriority) return;
    const int32_t old = mPriority;
    mPriority = priority;
    // The new value is already stored when the listeners run, so one that reads it back agrees
    // with the arguments it was given.
    mListeners.ForEach([&](AnimationMixerValueInfo* entry) { entry->OnPriorityChanged(old, priority); });
}

void PlaybackController::SetAdditiveMix(float mix) {
    if (mix == mAdditiveMix) return;
    const float old = mAdditiveMix;
    mAdditiveMix = mix;
    mListeners.ForEach([&](AnimationMixerValueInfo* entry) { entry->OnAdditiveMixChanged(old, mix); });
}


void PlaybackController::SetEffectiveContribution(float contribution, bool notify) {
    if (contribution == mEffectiveContribution) return;
    mEffectiveContribution = contribution;
    NoteChange();
    for (PlaybackController* child = mpFirstChild.Get(); child; child = child->mpNextSibling.Get())
        if (!(child->mFlags & eFlagContributionHeld))
            child->SetEffectiveContribution(child->mContribution * contribution, notify);
    // While the controller is inactive in the tree its listeners count it as 0, so the new value
    // waits until SetActiveInTree reports it.
    if (notify && IsActiveInTree()) SetActiveContribution(contribution);
}

void PlaybackController::SetActiveContribution(float contribution) {
    // mActiveContribution is the value last reported to the listeners, so this comparison spares
    // them repeats.
    if (contribution == mActiveContribution) return;
    const float old = mActiveContribution;
    mActiveContribution = contribution;
    mListeners.ForEach([&](AnimationMixerValueInfo* entry) { entry->OnContributionChanged(old, contribution); });
}

void PlaybackController::SetContributionHeld(bool hold) {
    if (((mFlags & eFlagContributionHeld) != 0) == hold) return;
    NoteChange();
    if (hold) {
        mFlags |= eFlagContributionHeld;
        // mContribution is left alone, so releasing the hold can rebuild the effective value from
        // it and the parent's present one. Until then changes above pass over this controller.
        SetEffectiveContribution(0.0f, true);
    } else {
        mFlags &= ~eFlagContributionHeld;
        SetEffectiveContribution(mContribution * ParentEffectiveContribution(), true);
    }
}

void PlaybackController::SetActiveInTree(bool active, bool force) {
    // Force is for joining and leaving a parent, where the contribution may have changed although
    // the activity did not.
    if (!force && IsActiveInTree() == active) return;
    NoteChange();
    if (active)
        mFlags |= eFlagActiveInTree;
    else
        mFlags &= ~eFlagActiveInTree;
    for (PlaybackController* child = mpFirstChild.Get(); child; child = child->mpNextSibling.Get())
        child->SetActiveInTree(active, force);
    SetActiveContribution(active ? mEffectiveContribution : 0.0f);
}

// The new listener is not told the present values; it hears only of later changes.
void PlaybackController::AddListener(AnimationMixerValueInfo* entry) {
    if (entry) mListeners.PushBack(entry);
}

void PlaybackController::RemoveListener(AnimationMixerValueInfo* entry) {
    if (entry) mListeners.Remove(entry);
}
