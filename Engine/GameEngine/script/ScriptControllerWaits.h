#pragma once

#include <utility>

class FunctionBase;
class PlaybackController;

// What script threads need of the playback controllers they wait on. Controllers live in animation, above
// script: animation installs its answers when it makes its first controller (a thread can only wait on a
// controller that exists). Until then there is nothing to wait on, and the calls change nothing.
struct ScriptControllerWaits {
    // Changes the controller's reference count as a Ptr<PlaybackController> taking or dropping it does.
    void (*mCountReference)(PlaybackController* controller, int delta) = nullptr;
    // Adds an entry (owned from then on) to the functions called when the controller ends.
    bool (*mAddEndCallback)(PlaybackController* controller, FunctionBase* entry) = nullptr;
    // Removes and deletes the first of those entries equal to the given one.
    bool (*mRemoveEndCallback)(PlaybackController* controller, const FunctionBase& entry) = nullptr;
    // Updates every controller without advancing time: those nothing holds any more end and go.
    void (*mUpdateAllNoTime)() = nullptr;

    // The installed answers, or null; null takes them away.
    static const ScriptControllerWaits* Get();
    static void Install(const ScriptControllerWaits* waits);

    // The calls of script's own code, through the installed answers.
    static void CountReference(PlaybackController* controller, int delta);
    // Without the answers the entry is deleted at once (and false answered): nothing could ever call it.
    static bool AddEndCallback(PlaybackController* controller, FunctionBase* entry);
    static bool RemoveEndCallback(PlaybackController* controller, const FunctionBase& entry);
    static void UpdateAllNoTime();
};

// A counted reference to a controller, for code that does not see the controller's class: what a
// Ptr<PlaybackController> does, through ScriptControllerWaits::CountReference.
class ScriptControllerRef {
public:
    ScriptControllerRef() = default;
    ScriptControllerRef(const ScriptControllerRef&) = delete;
    ScriptControllerRef& operator=(const ScriptControllerRef&) = delete;
    ~ScriptControllerRef() { Reset(nullptr); }

    // Holds the new target before dropping the old one, as Ptr does.
    void Reset(PlaybackController* target) {
        if (target) ScriptControllerWaits::CountReference(target, +1);
        PlaybackController* old = std::exchange(mpTarget, target);
        if (old) ScriptControllerWaits::CountReference(old, -1);
    }
    // Hands the reference over to the caller, who drops it with CountReference(controller, -1).
    PlaybackController* Take() { return std::exchange(mpTarget, nullptr); }
    PlaybackController* Get() const { return mpTarget; }
    explicit operator bool() const { return mpTarget != nullptr; }

private:
    PlaybackController* mpTarget = nullptr;
};
