#pragma once

#include <utility>

class Callbacks;
class PlaybackController;

// What script threads need of the playback controllers they wait on. Controllers live in animation, above
// script, so animation defines these (at link time).
namespace ScriptControllerWaits {

// Changes the controller's reference count as a Ptr<PlaybackController> taking or dropping it does.
void CountReference(PlaybackController* controller, int delta);
// The functions called when the controller ends.
Callbacks& EndCallbacks(PlaybackController* controller);
// Updates every controller without advancing time: those nothing holds any more end and go.
void UpdateAllNoTime();

} // namespace ScriptControllerWaits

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
