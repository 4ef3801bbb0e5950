#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/meta/MetaTypeName.h"
#include "GameEngine/meta/ObjOwner.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class AnimationMixerValueInfo;
class HandleObjectInfo;
class Scene;

// The clock of one playing animation, chore, sound or line: a time inside a length, a time scale, a blend
// weight (its contribution), a sound volume and a priority; it loops or clamps at its ends, runs timed fades,
// and tells its callbacks when it ends, stops, changes its active state or finishes a fade.
//
// Weights run down the tree: a controller's effective contribution is its own contribution times its
// parent's effective one, and its active contribution (what mixers see) is that while the controller is
// active in its tree, 0 otherwise. Every setter compares first: listeners hear only of real changes.
//
// Every pooled controller stands on one global list in creation order. Counted pointers (Ptr<PlaybackController>)
// hold it: taking and dropping a reference only moves the count; UpdateAll deletes a controller once its
// count is 0, nothing else does. Main thread only, but for the count. Owners hang data on a controller as
// its attachments, which die with it.
//
// The four callback lists are called with the controller's address (a PlaybackController* passed by
// address, as every list of the engine passes its value).
class PlaybackController : public ObjOwner, public ListNode<PlaybackController, 0> {
public:
    static constexpr uint32_t eFlagSkipStaticValues = 0x1;
    static constexpr uint32_t eFlagExternalClock = 0x2;
    static constexpr uint32_t eFlagStartPending = 0x4;
    static constexpr uint32_t eFlagEndReached = 0x8;
    static constexpr uint32_t eFlagActive = 0x10; // the controller's own request to be active
    static constexpr uint32_t eFlagPaused = 0x20;
    static constexpr uint32_t eFlagLooping = 0x40;
    static constexpr uint32_t eFlagFollowParentTime = 0x80;
    static constexpr uint32_t eFlagFadingIn = 0x100;
    static constexpr uint32_t eFlagFadingOut = 0x200;
    static constexpr uint32_t eFlagFading = 0x400;
    static constexpr uint32_t eFlagScriptReferenced = 0x800; // a script object stands for it
    static constexpr uint32_t eFlagDone = 0x1000;
    static constexpr uint32_t eFlagVoice = 0x2000;
    static constexpr uint32_t eFlagNoTimeSync = 0x8000;
    static constexpr uint32_t eFlagMusic = 0x10000;
    static constexpr uint32_t eFlagEndPause = 0x20000;
    static constexpr uint32_t eFlagDrift = 0x40000;
    static constexpr uint32_t eFlagAmbient = 0x80000;
    static constexpr uint32_t eFlagTimeJumped = 0x100000;
    static constexpr uint32_t eFlagContributionHeld = 0x200000; // this subtree's effective contribution is 0
    static constexpr uint32_t eFlagTimedText = 0x400000;
    static constexpr uint32_t eFlagPauseAtFadeEnd = 0x800000;
    static constexpr uint32_t eFlagActiveInTree = 0x1000000; // the active state its root gives it

    // A controller made by new (from its pool) joins the tail of the global list with a count of 0: its
    // maker takes a Ptr before the next UpdateAll. One that lives inside another object stays off the list:
    // its owner advances and ends it.
    PlaybackController();
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;
    // Only UpdateAll deletes pooled controllers (controllers on the stack, in tests, end with their scope).
    virtual ~PlaybackController();

    // Records of the "PlaybackController" pool; null when the pool cannot supply one.
    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* controller) noexcept;
    static void operator delete(void*, void*) noexcept {}

    // Calls the end callbacks with this controller; they stay registered.
    void CallEndCallbacks();

    float GetCurrentTime() const { return mCurrentTime; }
    bool IsDone() const { return (mFlags & eFlagDone) != 0; }
    // The effective contribution while the controller is active, 0 while it is not.
    float GetActiveContribution() const { return mActiveContribution; }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }
    bool IsActiveInTree() const { return (mFlags & eFlagActiveInTree) != 0; }
    bool IsLooping() const { return (mFlags & eFlagLooping) != 0; }

    static void RefCountHook(PlaybackController* controller, int delta) {
        controller->mRefCount.fetch_add(delta, std::memory_order_acq_rel);
    }

    void SetName(const Symbol& name) { mName = name; }
    // Stores the length; nothing else is clamped again.
    void SetLength(float length) { mLength = length; }
    // Keeps the time inside the length (wrapping or clamping); a time that is not finite, or too large to
    // be a time, becomes 0 with a console message.
    void SetTime(float time);
    void SetTimePercent(float fraction) { SetTime(mLength * fraction); }
    // The presented time of this controller and of the children that follow it.
    void SetTimeInTree(float time);
    void SyncToParentTime();

    // ---- Running ----
    void Play();
    void Pause();
    void Stop();
    void Finish();
    // End callbacks, then as Finish.
    void Kill();
    // Kills every controller, then deletes the unreferenced ones (game loading and shutdown).
    static void KillAll();

    // ---- The tree ----
    PlaybackController* GetParent() const { return mpParent.Get(); }
    // The topmost controller of the parent chain; the controller itself without a parent.
    // In line: mixers ask it for every entry they evaluate.
    PlaybackController* GetRoot() {
        PlaybackController* root = this;
        while (PlaybackController* parent = root->mpParent.Get()) root = parent;
        return root;
    }
    // The root's paused flag: pausing a root pauses its whole tree.
    bool IsPausedInTree() { return (GetRoot()->mFlags & eFlagPaused) != 0; }
    // Leaves the current parent, then joins the new one (null: none) as its first child: the weights and
    // the active state follow the new parent, and the child leaves when the parent stops.
    void SetParent(PlaybackController* parent);
    // As SetParent, for a child of a group whose owner relays the parent's stop (OnParentStopped) and active
    // changes (OnMasterActiveChanged) to its members through entries of its own: the child adds none to the
    // parent's lists. Leaving the parent ends the membership. A group is a number from NewParentGroup.
    void SetParentInGroup(PlaybackController* parent, uint32_t group);
    // The group the controller joined its parent in; 0 for none.
    uint32_t GetParentGroup() const { return mParentGroup; }
    static uint32_t NewParentGroup();
    // Leaves the parent: the weights become the controller's own and its own request decides the active
    // state.
    void Detach();
    // The stopped-callback form of Detach (the parent stopped).
    void OnParentStopped(PlaybackController*& parent);
    // Bindings of a sub-controller to a master that is not its parent.
    void OnMasterStopped(PlaybackController*& master);
    void OnMasterActiveChanged(PlaybackController*& master);

    // ---- Weights and priority; each tells the listeners when the value changes ----
    void SetPriority(int32_t priority);
    void SetAdditiveMix(float mix);
    // The own contribution; the effective one follows unless it is held.
    void SetContribution(float contribution) {
        mContribution = contribution;
        if (mFlags & eFlagContributionHeld) return;
        const float effective = contribution * ParentEffectiveContribution();
        if (effective == mEffectiveContribution) return;
        // Most controllers are leaves nobody listens to (a lip-sync frame sets dozens of them): no loop, no call.
        if (!mpFirstChild.Get() && mListeners.IsEmpty()) [[likely]] {
            mEffectiveContribution = effective;
            NoteChange();
            if (IsActiveInTree()) mActiveContribution = effective;
            return;
        }
        SetEffectiveContribution(effective, true);
    }
    // Passes the effective contribution down the subtree (children whose contribution is held keep 0);
    // with notify, the active contribution follows while the controller is active in its tree.
    void SetEffectiveContribution(float contribution, bool notify);
    void SetActiveContribution(float contribution);
    // Holds this subtree's effective contribution at 0, or lets it follow again.
    void SetContributionHeld(bool hold);
    void SetSoundVolume(float volume);
    void SetEffectiveSoundVolume(float volume);
    // The own active request; a root also pushes it down its tree. The active callbacks always fire.
    void SetActive(bool active);
    void SetActiveIfChanged(bool active);
    // Sets the active state of this subtree (unless forced, only when it changes) and the active
    // contributions that follow from it.
    void SetActiveInTree(bool active, bool force);

    // ---- Fades ----
    void FadeTo(float duration, float from, float to, bool pauseAtEnd, int32_t mode);
    void FadeIn(float duration, int32_t mode);
    // Fades to 0 and then ends; with nothing to fade it stops and finishes at once.
    void FadeOut(float duration, int32_t mode);
    // A target of -1 stands for the outgoing controller's weight.
    static void CrossFade(Ptr<PlaybackController> outgoing, Ptr<PlaybackController> incoming, float duration,
                          float target, int32_t flag);
    void UpdateFade(float now, float dt);

    // ---- Scene ----
    // The time scale times the scene's, while the scene lives.
    float GetSceneScaledTimeScale() const;
    void SetScene(Scene* scene);
    Scene* GetScene();

    // ---- Mixer entries driven by this controller ----
    void AddListener(AnimationMixerValueInfo* entry);
    void RemoveListener(AnimationMixerValueInfo* entry);

    // ---- Resources kept loaded while the controller lives ----
    void AddLockedResource(HandleObjectInfo* record);
    void ReleaseLockedResources();
    int32_t GetLockedResourceCount() const { return mLockedResources.GetSize(); }

    // The per-frame pass over every controller: advance, end, and delete the unreferenced ones. Callbacks
    // it runs may make, kill or release controllers and call it again: a nested pass deletes nothing, and
    // the outer pass sweeps once more for it.
    static void UpdateAll(float dt, float dt2);
    // Only deletes the unreferenced controllers.
    static void UpdateAllNoTime();
    // How many passes without time have run (the script shutdown's flushes are checked by it).
    static uint32_t CountNoTimeUpdates();
    // Every controller ends (the old names of KillAll).
    static void EndAll() { KillAll(); }
    static void StopAll() { KillAll(); }
    // Tells the sound layer to seek every root again (after the game was suspended).
    static void MarkRootsResumed();
    // Marks the controllers whose scene is this one: the sound layer seeks them again.
    static void MarkSceneTimeScaled(Scene* scene);
    // One controller's step.
    void Advance(float dt, float dt2);

    static LinkedList<PlaybackController, 0>& List();

    float mCurrentTime = 0.0f;
    float mEffectiveContribution = 1.0f;
    float mActiveContribution = 0.0f;
    float mEffectiveSoundVolume = 1.0f;
    int32_t mPriority = 0;
    uint32_t mFlags = 0;
    // Moves whenever this controller's methods change what a sound channel reads of it (time, weights, sound
    // volume, flags, scene, parent), so a reader that kept a copy learns of a change in one compare. Code that
    // writes the public fields above directly bypasses it: readers compare those fields too.
    uint32_t mChangeCount = 0;
    Symbol mName;
    std::atomic<int32_t> mRefCount{0};
    float mLength = 0.0f;
    float mTime = 0.0f;
    float mTimeScale = 1.0f;
    float mContribution = 1.0f;
    float mAdditiveMix = 1.0f;
    float mSoundVolume = 1.0f;
    int32_t mLoops = 0;
    float mFadeStart = 0.0f;
    float mFadeDuration = 0.0f;
    float mFadeFrom = 0.0f;
    float mFadeTo = 0.0f;
    int32_t mFadeMode = 0;
    // What the per-frame pass reads of every controller sits above, in the first three cache lines; what
    // only events read sits below.
    WeakPtr<Scene> mScene;
    Ptr<PlaybackController> mpParent;
    Ptr<PlaybackController> mpFirstChild;
    Ptr<PlaybackController> mpNextSibling;
    LinkedList<AnimationMixerValueInfo, 1> mListeners;
    DCArray<HandleObjectInfo*> mLockedResources;
    Callbacks mEndCallbacks;
    Callbacks mStoppedCallbacks;
    Callbacks mActiveCallbacks;
    Callbacks mFadeCallbacks;

private:
    bool mbOnList = false;
    uint32_t mParentGroup = 0;
    void JoinParent(PlaybackController* parent);
    void NoteChange() { ++mChangeCount; }
    // The common halves of the per-frame steps, inlined into the pass (defined with it), and the rare halves,
    // out of line.
    inline void AdvanceStep(float dt, float dt2);
    inline void SetTimeStep(float time);
    inline void SetTimeInTreeStep(float time);
    void SetTimeCorrected(float time);
    void SetChildrenTime(float time);
    void StepFade(float now, float dt);
    void AdvancePastEnd(float t);
    float ParentEffectiveContribution() const { return mpParent ? mpParent->mEffectiveContribution : 1.0f; }
    void CallList(Callbacks& list);
    // Sweeps the list deleting every controller whose count is 0; answers how many went.
    static int32_t DeleteUnreferenced();
};

// Named for the containers of counted pointers to controllers ("Set<Ptr<PlaybackController>,...>").
template <>
struct MetaTypeName<PlaybackController> {
    static constexpr auto kName = MetaName("PlaybackController");
};
template <>
struct MetaTypeSetUp<PlaybackController> {
    static void Describe(MetaTypeBuilder<PlaybackController>& b);
};
// A controller's address as a key (the lip-sync line map's): never stored, named by its controller's text.
// Declared beside the controller, so that no file that names the pointer type builds it another way.
template <>
struct MetaTypeSetUp<PlaybackController*> {
    static void Describe(MetaTypeBuilder<PlaybackController*>& b);
};
