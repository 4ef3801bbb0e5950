#pragma once

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"

// What the Chore and Exchange nodes share: a controller of their own that plays the chore, pausing and
// resuming with the run, and the crossfade point that lets the talk go on while the chore fades out.
// The controller is only ever referenced here; the controller update deletes it once it is done.
class DlgNodeInstanceChorePlayer : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    // Drops the controller without stopping it: a crossfaded chore fades out on its own.
    ~DlgNodeInstanceChorePlayer() override;

    void Pause() override;
    void Resume() override;
    // Stops and kills a controller that is not done yet, then drops it.
    void OnStop() override;
    // The chore the node plays; empty when the node is gone.
    virtual Handle<Chore> GetChore() const = 0;

    // Completes the node once the chore reaches its crossfade time, fading the chore out over the rest.
    void UpdateCrossfade();
    // The last key time of a "Chore Crossfade" track on a scene agent of the chore; unchanged without one.
    void FindCrossfadeTime();
    PlaybackController* GetController() const { return mpController.Get(); }

    Ptr<PlaybackController> mpController;
    // -1 none, 0 once it has fired.
    float mCrossfadeTime = -1.0f;

protected:
    // A fresh pooled controller playing the chore, made while the dialog manager names this run as the one
    // that plays (its lines are tagged with it). False when no controller can be had.
    bool StartController(Chore& chore, int32_t priority, const Map<String, String>* remap);
    // The running step: the crossfade test, then the end of a done controller.
    void UpdatePlaying();
    void DropController() { mpController = nullptr; }
};

class DlgNodeInstanceChore final : public DlgNodeInstanceChorePlayer {
public:
    using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;
    int32_t Update() override;
    Handle<Chore> GetChore() const override;
    DlgNodeChore* GetChoreNode() const { return dynamic_cast<DlgNodeChore*>(mpNode.Get()); }
};

// Plays the node's chore at its priority, or, without a loadable one, a generated empty chore for its lines.
class DlgNodeInstanceExchange final : public DlgNodeInstanceChorePlayer {
public:
    using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;
    ~DlgNodeInstanceExchange() override;
    int32_t Update() override;
    void OnStop() override;
    Handle<Chore> GetChore() const override;
    DlgNodeExchange* GetExchangeNode() const { return dynamic_cast<DlgNodeExchange*>(mpNode.Get()); }
    // A chore without agents or resources (length 0) for a node with lines, in a nameless transient record
    // that the chore itself keeps alive; empty without lines.
    Handle<Chore> GenerateChore() const;
    // The exchange priority as the integer a controller takes: truncated toward 0, clamped to the int range
    // (a damaged file's NaN gives the default 9900).
    static int32_t ControllerPriority(float priority);

private:
    void ReleaseGeneratedChore();
};

// Sets an idle on a slot of the run's idle group (one group per run, ended when the run ends).
class DlgNodeInstanceIdle final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    int32_t Update() override;
    DlgNodeIdle* GetIdleNode() const { return dynamic_cast<DlgNodeIdle*>(mpNode.Get()); }
};

// The controller that plays the chore of a running Chore or Exchange node, or null.
PlaybackController* GetDlgNodeInstanceController(DlgNodeInstance* instance);
