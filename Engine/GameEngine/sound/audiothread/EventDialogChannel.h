#pragma once

#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/EventChannel.h"
#include "GameEngine/sound/audiothread/SampleDataCache.h"

#include <string>

namespace SoundSystemInternal::AudioThread {

// A dialog line played through its event's programmer slot. The line's sound comes from the dialog bank the
// wave maps name (by its file name in the bank's sound table), else from the sample cache as a loose file; the
// channel waits while that sound opens and fails when it has none.
class EventDialogChannel : public EventChannel {
public:
    EventDialogChannel(AudioContext* context, int32_t internalId, const SoundPayload::PlaySoundEventData& request);
    ~EventDialogChannel() override;

    float GetPosition() override;
    float GetLength() override { return mLength; }
    Ptr<Channel> Clone(int32_t internalId) override;
    void Suspend() override;
    void Unsuspend() override;
    void BeginLoad() override;
    bool IsReady() override { return mpDialogSound && !IsLoading(); }
    void PollLoad() override;
    bool IsLoading() override;
    void SetPosition(float seconds) override;

    AudioSound* GetDialogSound() const { return mpDialogSound; }
    const std::string& GetSoundTableKey() const { return mSoundTableKey; }

private:
    void PrepareInstance() override;
    static AudioResult OnProgrammerSound(AudioEventCallbackType type, AudioEventInstance* instance,
                                         AudioProgrammerSound* sound);
    bool HasUsableSoundKey() const {
        return !mSoundKey.mResource.IsEmpty() && (!mSoundKey.mLocation.IsEmpty() || mSoundKey.mbIsEvent);
    }
    // The voice of the instance when it plays the line's sound.
    AudioVoice DialogVoice() const;
    void LoadDialogSound();
    void ReleaseDialogSound();

    SoundPayload::PlaySoundEventData mRequest;
    AudioSound* mpDialogSound = nullptr;
    bool mbOwnsSound = false; // opened from the sound table, not held by the cache
    SampleDataCache::Key mSoundKey;
    std::string mSoundTableKey;
    float mLength = 0.0f;
};

} // namespace SoundSystemInternal::AudioThread
