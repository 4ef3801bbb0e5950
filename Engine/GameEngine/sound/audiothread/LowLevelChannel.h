#pragma once

#include "GameEngine/sound/audiothread/Channel.h"
#include "GameEngine/sound/audiothread/SampleDataCache.h"
#include "GameEngine/sound/audiothread/SnapshotContributions.h"

#include "Host/audio/AudioSystem.h"

namespace SoundSystemInternal::AudioThread {

// A sound file played on one voice of the audio layer, in the group of a bus: pitch, pan, 3D distances,
// reverb send, optional panner and filters, and a release tail for sounds with a loop region and sync points.
class LowLevelChannel : public Channel {
public:
    enum Effect : int32_t { ePanner = 0, eLowPass = 1, eHighPass = 2 };

    LowLevelChannel(AudioContext* context, int32_t internalId, const SoundChannelRecord& record,
                    const Symbol& resource, const Symbol& location, bool unloadOnRelease, bool stream);
    ~LowLevelChannel() override;

    void Stop(bool immediate) override;
    float GetPosition() override;
    float GetLength() override;
    bool IsLooping() override { return mRecord.mbLooped != 0; }
    Ptr<Channel> Clone(int32_t internalId) override;
    void Suspend() override;
    void Unsuspend() override;
    bool HasFailed() override;
    void BeginLoad() override;
    bool IsReady() override { return mpSound != nullptr; }
    bool Start(float position) override;
    bool IsLoading() override;
    void ReleaseVoice() override;
    void Update(float dt) override;
    void Set3DPosition(const AudioVector& position) override;
    void ApplyVolume(float gain) override;
    void ApplyPaused(bool paused) override;
    void SetPosition(float seconds) override;
    bool IsPlaying() override;

    void SetPitch(float pitch);
    void SetPan(float pan);
    void SetSurroundDirection(float value);
    void SetSurroundExtent(float value);
    void SetLfeLevel(float value);
    void SetReverbWet(float level);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetLowPassCutoff(float hertz);
    void SetHighPassCutoff(float hertz);
    void SetSnapshotIntensity(float intensity);
    // The channel's snapshot while it lives: the one it had is withdrawn; a null block leaves none.
    void SetSnapshot(const Ptr<BusSnapshotBlock>& block, float intensity);
    int32_t GetSnapshotContribution() const { return mSnapshotContribution; }
    void SetLooped(bool looped);
    void SetEffectEnabled(int32_t effect, bool enabled);
    void ChangeBus(const Symbol& bus);

    const SampleDataCache::Key& GetKey() const { return mKey; }
    const Symbol& GetCurrentBus() const { return mCurrentBus; }
    AudioVoice& GetVoice() { return mVoice; }
    bool HasReleaseTail() const { return mbReleaseTail; }
    bool HasPanner() const { return mbPanner; }
    AudioFilter* GetLowPass() const { return mpLowPass; }
    AudioFilter* GetHighPass() const { return mpHighPass; }

private:
    static void OnTailSyncPoint(AudioVoice voice, uint64_t user);
    int32_t LoadMode() const;
    void ApplyPanner();
    void CreateEffect(int32_t effect);

    AudioSound* mpSound = nullptr;
    AudioVoice mVoice;
    bool mbPanner = false; // the layer pans flat voices itself: the panner steers that pan
    AudioFilter* mpLowPass = nullptr;
    AudioFilter* mpHighPass = nullptr;
    SampleDataCache::Key mKey;
    Symbol mCurrentBus;
    bool mbUnloadOnRelease;
    bool mbStream;
    bool mbReleaseTail = false;
    uint32_t mLoopEnd = 0xFFFFFFFFu;
    int32_t mSnapshotContribution = -1;
};

} // namespace SoundSystemInternal::AudioThread
