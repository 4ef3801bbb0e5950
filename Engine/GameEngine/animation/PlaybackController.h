#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/meta/MetaTypeName.h"
#include "GameEngine/scene/ObjOwner.h"

#include <atomic>
#include <cstdint>

class AnimationMixerValueInfo;

// The clock of one playing animation, chore, sound or line, as far as animated values and mixers read it:
// the time at which values are evaluated, the priority and weights they are mixed by, its place in a tree
// of controllers, and the mixer entries that listen to it. Fades, callbacks, the global list and the
// per-frame update come with the playback code; until then the frame passes do nothing.
//
// Weights run down the tree: a controller's effective contribution is its own contribution times its
// parent's effective one, and its active contribution (what mixers see) is that while the controller is
// active in its tree, 0 otherwise. Every setter compares first: listeners hear only of real changes.
//
// Counted pointers (Ptr<PlaybackController>) hold it: taking and dropping a reference only moves the count;
// controllers are deleted by the per-frame update once the count is 0, never by a pointer. Main thread only,
// but for the count. Owners hang data on a controller as its attachments (the decoding contexts of
// whole-pose tracks among them), which die with it.
//
// A script object that stands for a controller sets eHasScriptObject (operations 18 and 19): the destructor
// then tells the scripts, so that a table a script kept reads as no controller.
class PlaybackController : public ObjOwner {
public:
    // Bits of mFlags read here.
    static constexpr uint32_t eFlagActive = 0x10;                // the controller's own request to be active
    static constexpr uint32_t eFlagPaused = 0x20;
    static constexpr uint32_t eFlagContributionHeld = 0x200000;  // this subtree's effective contribution is 0
    static constexpr uint32_t eFlagActiveInTree = 0x1000000;     // the active state its root gives it
    static constexpr uint32_t eHasScriptObject = 0x800;          // a script object stands for it

    PlaybackController() = default;
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;
    // Leaves its parent and lets its children go. Mixer entries hold a count, so none is left by then.
    virtual ~PlaybackController();

    // Calls the end callbacks with this controller (it ended or was killed); they stay registered.
    void CallEndCallbacks();
    // The controller has finished (set when it ends or is killed).
    static constexpr uint32_t kFlagDone = 0x1000;

    float GetCurrentTime() const { return mCurrentTime; }
    // Ends the controller: it is done. Its callbacks and deactivation come with the playback code.
    void Kill() { mFlags |= kFlagDone; }
    bool IsDone() const { return (mFlags & kFlagDone) != 0; }
    // The effective contribution while the controller is active, 0 while it is not.
    float GetActiveContribution() const { return mActiveContribution; }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }
    bool IsActiveInTree() const { return (mFlags & eFlagActiveInTree) != 0; }

    static void RefCountHook(PlaybackController* controller, int delta) {
        controller->mRefCount.fetch_add(delta, std::memory_order_acq_rel);
    }

    // ---- The tree ----
    PlaybackController* GetParent() const { return mpParent.Get(); }
    // The topmost controller of the parent chain; the controller itself without a parent.
    PlaybackController* GetRoot();
    // The root's paused flag: pausing a root pauses its whole tree.
    bool IsPausedInTree();
    // Leaves the current parent, then joins the new one (null: none) as its first child: the weights and
    // the active state follow the new parent.
    void SetParent(PlaybackController* parent);
    // Leaves the parent: the weights become the controller's own and its own request decides the active
    // state.
    void Detach();

    // ---- Weights and priority; each tells the listeners when the value changes ----
    void SetPriority(int32_t priority);
    void SetAdditiveMix(float mix);
    // The own contribution; the effective one follows unless it is held.
    void SetContribution(float contribution);
    // Passes the effective contribution down the subtree (children whose contribution is held keep 0);
    // with notify, the active contribution follows while the controller is active in its tree.
    void SetEffectiveContribution(float contribution, bool notify);
    void SetActiveContribution(float contribution);
    // Holds this subtree's effective contribution at 0, or lets it follow again.
    void SetContributionHeld(bool hold);
    // The own active request; a root also pushes it down its tree.
    void SetActive(bool active);
    // Sets the active state of this subtree (unless forced, only when it changes) and the active
    // contributions that follow from it.
    void SetActiveInTree(bool active, bool force);

    // ---- Mixer entries driven by this controller ----
    void AddListener(AnimationMixerValueInfo* entry);
    void RemoveListener(AnimationMixerValueInfo* entry);

    // The passes of the engine frame over every controller.
    static void UpdateAll(float, float) {}
    // The pass with no time: until playback exists it only counts itself (the script shutdown's flushes are
    // checked by that count).
    static void UpdateAllNoTime();
    static uint32_t CountNoTimeUpdates();
    static void EndAll() {}
    // Stops every controller (their stop callbacks run) and then updates them all.
    static void StopAll() {}
    // Marks the root of every controller as resumed (after the game was suspended).
    static void MarkRootsResumed() {}

    float mCurrentTime = 0.0f;
    float mEffectiveContribution = 1.0f;
    float mActiveContribution = 0.0f;
    int32_t mPriority = 0;
    uint32_t mFlags = 0;
    Symbol mName;
    std::atomic<int32_t> mRefCount{0};
    float mLength = 0.0f;
    float mTime = 0.0f;
    float mContribution = 1.0f;
    float mAdditiveMix = 1.0f;
    float mTimeScale = 1.0f;
    float mSoundVolume = 1.0f;
    int32_t mLoops = 0;
    // Called with the controller (PlaybackController*) when it ends or is killed.
    Callbacks mEndCallbacks;
    Ptr<PlaybackController> mpParent;
    Ptr<PlaybackController> mpFirstChild;
    Ptr<PlaybackController> mpNextSibling;
    LinkedList<AnimationMixerValueInfo, 1> mListeners;
    // Called with the controller (PlaybackController*) when it stops. Not called yet: stopping comes with
    // playback.
    Callbacks mStoppedCallbacks;

private:
    float ParentEffectiveContribution() const { return mpParent ? mpParent->mEffectiveContribution : 1.0f; }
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
