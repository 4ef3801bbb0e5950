#pragma once

#include <cstdint>
#include <vector>

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/chore/ActingPaletteClass.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Periodic.h"

class PlaybackController;
class PropertySet;
class ResourceConcreteLocation;

// One record of what plays an agent's idle in one style slot: a palette group's idle of a class, or an
// explicit animation or chore. A newer record of the slot cross-fades from the one before it (its
// previous), stops it once it is itself fully in, and drops back to the base priority when it has gone.
// Records live in the slot tables until the monitor purges them once finished. A record finds its agent by
// name each time it needs it and keeps no pointer to it. The monitor steps every record once a frame from
// one packed array, newest first (a record made during the pass waits for the next). Main thread only.
class ActingPaletteClass::PaletteClassStatus {
public:
    enum State : int32_t {
        eStatusPending = 1,
        eStatusTransitionIn = 2,
        eStatusPlaying = 3,
        eStatusFadingOut = 4,
        eStatusFinished = 5,
    };
    enum Source : int32_t { eSourceClass = 1, eSourceIdle = 2 };
    static constexpr int32_t kBasePriority = -600;

    PaletteClassStatus() : PaletteClassStatus(false) {}
    explicit PaletteClassStatus(bool requestFlag);
    PaletteClassStatus(const PaletteClassStatus&) = delete;
    PaletteClassStatus& operator=(const PaletteClassStatus&) = delete;
    ~PaletteClassStatus();

    // A status goes when its last counted pointer does.
    static void RefCountHook(PaletteClassStatus* status, int delta);

    // One frame's step: starts a pending record, ends a finished cross-fade or fade-out.
    void Update();
    void Start();
    // A fade of -1 takes the group's transition time; 0 or less ends at once.
    void Stop(float fade);
    void Finish();
    void Release();
    void CompleteTransition();
    // Replaces the previous status, moving the finished registration with it.
    void SetPrevious(PaletteClassStatus* previous);
    // Answers the cross-fade time of the one agent and game prefix the preferences name, or false.
    bool GetSpecialTransitionTime(float& time) const;

    // Calls the finished callbacks with this status.
    void CallFinished();
    void OnPreviousFinished(PaletteClassStatus*& previous);
    void OnControllerStopped(PlaybackController*& controller);

    String mAgentName;
    ActingPaletteClass* mpPaletteClass = nullptr;
    int32_t mPaletteGroupID = -1;
    Ptr<PlaybackController> mpController;
    PaletteClassStatus* mpPrevious = nullptr;
    int32_t mOwnerID = -1;
    int32_t mState = eStatusPending; // finished only through Release, which the purge is told of
    int32_t mPriority = kBasePriority;
    HandleBase mhProperties;
    AnimOrChore mIdleOverride;
    int32_t mSource = eSourceClass;
    bool mbRequestFlag = false;
    // Called with the status (as PaletteClassStatus*) when it finishes.
    Callbacks mFinishedCallbacks;

private:
    ActingPaletteGroup* FindOwnGroup() const;
    void StopPrevious(float fade);
    int32_t mRefCount = 0;
    // Where the record sits in the stepped array.
    size_t mStepIndex = 0;
    friend struct StatusSteps;
};

// Steps the statuses and purges the finished ones once a frame through the periodic list.
class ActingPaletteClass::PaletteClassMonitor : public Periodic {
public:
    void Update() override;
};

using PaletteClassStatus = ActingPaletteClass::PaletteClassStatus;
using StyleSlotStatusTable = Map<String, std::vector<Ptr<PaletteClassStatus>>>;

// The style slots of every agent and what plays in them (slots 1 to 5). Main thread only.
namespace ActingRuntime {

constexpr int32_t kSlotCount = 5;

// Plays the class's group idle in the slot (the default group for -1), or stops the slot without a class.
// False only when the slot already plays that class and group.
bool SetStyleSlotPaletteClass(int32_t slot, const String& agent, const HandleBase& properties,
                              ActingPaletteClass* paletteClass, bool requestFlag, int32_t groupUID, int32_t owner);
// Plays the animation or chore in the slot, or stops the slot when the idle names nothing. False only when
// the slot already plays that very resource.
bool SetStyleSlotIdle(int32_t slot, const String& agent, const AnimOrChore& idle, bool requestFlag, int32_t owner);
// The agent's newest status in the slot; null when none.
PaletteClassStatus* GetCurrentStatus(int32_t slot, const String& agent);
// Stops everything the owner (a dialog) started and switches its agents' style idles off.
void StopActingForOwner(int32_t owner);
// One frame's step of every status, newest first; the monitor calls it before the purge.
void UpdateStatuses();
// Drops the finished statuses from the slot tables. A status finishes only through its Release, which tells
// the purge (NoteFinishedStatus); with none finished since the last purge the tables are not walked.
void PurgeFinishedStatuses();
void NoteFinishedStatus();
// Every status goes; the agents' entries stay. Shutdown and the closing of every scene.
void ClearAllStatuses();
// The statuses of a class that goes (its destructor).
void RemoveClass(ActingPaletteClass* paletteClass);
// The agent's statuses of every slot, oldest first (for tests and tools).
const StyleSlotStatusTable& GetTable(int32_t slot);

// A looping controller playing the idle on the agent, faded in over the time; null when nothing plays. The
// publish pointer, when given, holds the controller before any value is attached to it, so that an owner
// that the attachment asks about already knows it.
Ptr<PlaybackController> PlayAnimOrChoreOnAgent(const AnimOrChore& idle, const HandleBase& properties,
                                               int32_t priority, const String& agent, float fadeIn, bool easeInOut,
                                               Ptr<PlaybackController>* publish = nullptr);
// The cross-fade time from the outgoing group to the incoming one (either may be null).
float GetIdleTransitionTime(const ActingPaletteGroup* outgoing, const ActingPaletteGroup* incoming);
// Empties the ten style slot keys of the set, adding them where absent.
void ClearStyleIdleProperties(const Handle<PropertySet>& properties);
void ClearStyleIdleProperties(PropertySet& properties);

// The preference keys of ours for the one special cross-fade: a game-name prefix and an agent name, both
// empty by default (the rule is then off).
extern const char* const kSpecialTransitionGamePrefixKey;
extern const char* const kSpecialTransitionAgentKey;

// Hooks the runtime into the scene layer (style module attachment, the closing of every scene) and the
// animation manager's style route, makes the purging monitor and takes where the game's name comes from.
// Engine start-up; tests call it themselves. Uninstall undoes it and clears every status.
void Install(const String& (*gameName)());
// Where the game's name comes from (null: no name); Install sets it, Uninstall takes it back.
void SetGameNameSource(const String& (*gameName)());
// Writes the project's acting defaults ("project_auto_acting.prop"; the defaults pass, never a game run).
bool CreateProjectActingProps(ResourceConcreteLocation* location);
void Uninstall();

} // namespace ActingRuntime
