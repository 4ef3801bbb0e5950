#pragma once

#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/SoundBankWaveMap.h"
#include "GameEngine/sound/SoundChannelRecord.h"
#include "GameEngine/sound/SoundPlay.h"
#include "GameEngine/sound/mainthread/SceneSoundTrack.h"
#include "GameEngine/sound/mainthread/SoundRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace SoundPayload {
struct PlaySoundEventData;
}

namespace SoundSystemInternal::MainThread {

// What a channel's last full computation read from its controller and the clocks. While all of it reads the
// same, the record it computed is still right and only the time estimate moves on. The sound's own settings are
// not kept: any change to a sound record moves SoundRecord's shared change count, which the pass checks once.
struct ChannelInputs {
    PlaybackController* mpController = nullptr; // null: the next frame computes in full
    HandleObjectInfo* mpResource = nullptr;     // the sound's record: an unload clears its flag
    // Until this counter the estimate cannot pass the resume threshold: nothing is left to do.
    int64_t mQuietUntil = 0;
    // The controller's change count covers its time, weights, parent and scene; its flags are written directly
    // and are kept too.
    uint32_t mControllerChanges = 0;
    uint32_t mControllerFlags = 0;
    float mControllerTime = 0.0f;
    float mSceneTimeScale = 0.0f;
    float mGameTimeScale = 0.0f;
    bool mbScene = false; // a scene that goes nulls the controller's link without moving its count
    bool mbSyncTime = false;
    bool mbForceTime = false;
};

// A channel as the main thread sees it: the record it sends and the sound it computes from. The kept inputs, the
// new flag and the head of the record (id and change flags) share the first cache line, which is all that the
// frame's pass reads of an unchanged channel.
struct alignas(64) Channel {
    ChannelInputs mInputs;
    bool mbNew = true;
    // A new channel whose play did not fit in its frame: computed again before it is sent.
    bool mbHeldBack = false;
    SoundChannelRecord mRecord{0};
    Ptr<SoundRecord> mpSound;
    // Where the sound's pitch curve has taken this channel: it moves towards the curve's value by the curve's
    // weight each frame.
    float mPitchRunning = 1.0f;

    // The per-frame computation of the record from the sound and its controller. The pass gives the game's
    // time scale it read once; alone, the clock is asked.
    void UpdateFromSound(int64_t counterNow);
    void UpdateFromSound(int64_t counterNow, float gameTimeScale);
    // The frame's computation when the kept inputs still hold; false when it must run in full.
    bool UpdateIfUnchanged(int64_t counterNow, float gameTimeScale);
    // The controller's contribution; a chore sound at zero in its first frames takes its curve's look-ahead.
    float ContributionFactor() const;
    // A 3D channel's place: the sound's fixed position, else its owner's while the owner lives.
    void UpdatePositionFromSound();

private:
    float LookAheadContribution() const;
    void KeepInputs(PlaybackController* controller, Scene* scene, float gameTimeScale, bool forceTime);
};

class Context;

// Plays one sound for as long as its controller lives: a one-shot scheduler makes one channel, once; a chore's
// makes one for each window its timing clock is inside.
class PlaybackScheduler {
public:
    PlaybackScheduler(Context& context, int32_t id, const SoundPlayRecord& play);
    // Takes its callback off a controller that outlives it (the sound system went down first).
    ~PlaybackScheduler();
    PlaybackScheduler(const PlaybackScheduler&) = delete;
    PlaybackScheduler& operator=(const PlaybackScheduler&) = delete;

    void Update();
    // Holds the controller and ends the sound as its end would.
    void Stop();
    void OnControllerEnd(PlaybackController*& controller);
    void Clear();

    int32_t GetId() const { return mId; }
    // A one-shot that has made its channel: nothing changes for it until it is cleared.
    bool IsSettled() const { return mpSound && mbOneShot && !mChannels.empty(); }
    SoundRecord* GetSound() const { return mpSound.Get(); }
    const std::map<int32_t, int32_t>& GetChannels() const { return mChannels; }

private:
    Context& mContext;
    int32_t mId;
    Ptr<SoundRecord> mpSound;
    bool mbOneShot = true;
    bool mbStopAtEnd = false;
    std::vector<SoundPlayWindow> mWindows;
    std::map<int32_t, int32_t> mChannels; // window index -> channel id
    Ptr<PlaybackController> mpHeldController;
    PlaybackController* mpCallbackController = nullptr;
};

// The main thread's schedulers and channels by id (one counter for both), and what each frame sends.
class Context {
public:
    // Answers false, and keeps nothing, when the message does not fit in the frame's batch.
    using Post = std::function<bool(const Symbol& kind, const void* payload, uint32_t size)>;
    // Whether messages of that many bytes, headers included, still fit in the frame's batch.
    using Fits = std::function<bool(uint32_t bytes)>;
    // Where a sound resource is served from; empty when nowhere.
    using Locate = std::function<Symbol(const Symbol& resource)>;
    // The copy of an ambience definition handed to the audio thread; null when it cannot be made.
    using AmbienceCopier = SoundAmbience::AmbienceDefinition* (*)(const SoundAmbience::AmbienceDefinition&);

    explicit Context(Locate locate = nullptr) : mLocate(std::move(locate)) {}
    // Where dialog lines are found by their speaker; none: every line plays from its own file.
    void SetWaveMaps(const SoundWaveMapsByOwner* maps) { mpWaveMaps = maps; }
    ~Context() { Clear(); }

    // A scheduler for the record as it is (windows, one-shot and stop-at-end flags); answers its id.
    int32_t CreateScheduler(const SoundPlayRecord& play);
    // The record played once, without windows.
    int32_t CreateOneShotScheduler(const SoundPlayRecord& play);
    PlaybackScheduler* FindScheduler(int32_t id);
    Channel* FindChannel(int32_t id);
    bool IsSoundAlive(int32_t id) const;
    void StopSound(int32_t id);
    int32_t CreateChannel(const Ptr<SoundRecord>& sound);

    // Schedulers in id order, then the ones with nothing left alive go. While every scheduler is a settled
    // one-shot there is nothing to walk.
    void UpdateSchedulers();
    // A scheduler was cleared or made: the next update walks them all again.
    void MarkSchedulersChanged() { mbSchedulerWalkNeeded = true; }
    // Every channel computed in id order; a new one sends only its play, a stopping one only its stop, the
    // others their changes. Changes are cleared once posted. Once the batch is full the rest wait for the next
    // frame as they are: a play (with the messages that go with it) is sent whole or not at all, a stop or a
    // change keeps its flags.
    void SendChannelChanges(const Post& post, const Fits& fits = nullptr) {
        SendChannelChanges(post, SoundChannelRecord::Counter(), fits);
    }
    // The same with the pass's clock reading given.
    void SendChannelChanges(const Post& post, int64_t counterNow, const Fits& fits = nullptr);
    // A sound's length arrived: controllers that were given the provisional one take it.
    void OnSoundLengthKnown(const Symbol& resource, float seconds);
    // The audio thread let the channel go.
    void OnChannelStopped(int32_t id);
    void Clear();

    void SetAmbienceCopier(AmbienceCopier copier) { mCopyAmbience = copier; }
    static SoundAmbience::AmbienceDefinition* CopyAmbience(const SoundAmbience::AmbienceDefinition& definition);
    static void ReleaseAmbienceCopy(SoundAmbience::AmbienceDefinition* copy);
    // ChangeChannelSnapshot with the block (null clears the channel's snapshot); false, with the message's
    // reference let go, when it does not fit.
    static bool PostSnapshot(int32_t id, Ptr<AudioThread::BusSnapshotBlock> block, float intensity, const Post& post);

    size_t GetSchedulerCount() const { return mSchedulers.size(); }
    size_t GetChannelCount() const { return mChannels.size(); }

    // ---- Scene ambience and music tracks (SceneSoundTracks.cpp) ----
    void SetAmbienceRequest(const Scene& scene, const SoundPlayRequest& request);
    void SetMusicRequest(const Scene& scene, const SoundPlayRequest& request);
    // The scene's music may drift into the next scene; nothing when the scene has no music track.
    void StartMusicDriftForSceneChange(const Scene& scene);
    // Both lists' frame step: the ambience first, then the music.
    void UpdateSceneTracks();
    // The audio thread said whether a channel started; a music channel that did not gives up its track.
    void OnMusicChannelPlayed(int32_t id, bool played);
    void PushAmbienceSettings(Scene& scene, Channel* channel);
    void PushMusicSettings(SceneSoundTrack& track, Scene* scene, Channel* channel);
    // A new music sound's controller: made, timed, named and started in the sound record before its channel
    // is made, since a channel of a sound without a running controller stops at its first computation.
    void StartMusicTrack(SceneSoundTrack& track, SoundRecord& sound);
    // A channel's event parameter: kept for its start and, when it changed, sent by the next
    // SendEventParameterChanges.
    void SetChannelEventParameter(Channel& channel, const Symbol& name, float value);
    // The changes that do not fit wait for the next frame.
    void SendEventParameterChanges(const Post& post);
    void ClearSceneTracks();
    const SceneSoundTrackList& GetAmbienceTracks() const { return mAmbienceTracks; }
    const SceneSoundTrackList& GetMusicTracks() const { return mMusicTracks; }

private:
    void UpdateTrackList(SceneSoundTrackList& list, bool music);
    void ApplySceneRequest(SceneSoundTrackList& list, bool music, Scene& scene, const SoundPlayRequest& request);
    void StopTrackSound(SceneSoundTrack& track, bool music);

    enum class Start { eSent, eFailed, eNoRoom };
    // The play message of a new channel by its request's kind: failed when none can be made, no room when the
    // batch cannot take it this frame.
    Start StartChannel(int32_t id, Channel& channel, const Post& post, const Fits& fits);
    Start PostPlaySoundData(int32_t id, Channel& channel, const Post& post, const Fits& fits);
    Start PostPlaySoundEventData(int32_t id, Channel& channel, const Post& post, const Fits& fits);
    // Makes the play a dialog line's: its speaker and line in a wave map, else its own file; false without either.
    bool AddDialogLine(const SoundPlayRecord& record, SoundPayload::PlaySoundEventData& play) const;
    Start PostPlayAmbience(int32_t id, Channel& channel, const Post& post, const Fits& fits);
    // The small messages of a channel's raised change flags; false when one did not fit.
    bool PostChanges(int32_t id, const SoundChannelRecord& record, const Post& post);

    Locate mLocate;
    const SoundWaveMapsByOwner* mpWaveMaps = nullptr;
    AmbienceCopier mCopyAmbience = &CopyAmbience;
    int32_t mNextId = 0;
    // Both in ascending id order (ids only grow, so a new one is appended), flat so that the frame's pass walks
    // memory in order instead of chasing tree nodes.
    std::vector<std::unique_ptr<PlaybackScheduler>> mSchedulers;
    std::vector<Channel> mChannels;
    bool mbSchedulerWalkNeeded = false;
    SceneSoundTrackList mAmbienceTracks;
    SceneSoundTrackList mMusicTracks;
    std::vector<std::pair<int32_t, Symbol>> mChangedEventParameters;
    // SoundRecord's change count at the last pass: when it moved, every channel computes in full.
    uint32_t mSoundChanges = 0;
};

} // namespace SoundSystemInternal::MainThread
