/*
 * Plays a dialog line by handing its sound to the event instance when the studio layer asks for
 * one. The constructor picks the source, a sound table entry or a loose file in the cache, and
 * LoadDialogSound opens it. IsLoading and PollLoad follow the opening, then Start runs
 * PrepareInstance, which installs the callback that supplies mpDialogSound. The sound must outlive
 * the instance's use of it, so the voice is released before the sound.
 */
#include "GameEngine/sound/audiothread/EventDialogChannel.h"

#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundBankWaveMap.h"

namespace SoundSystemInternal::AudioThread {

EventDialogChannel::EventDialogChannel(AudioContext* context, int32_t internalId,
                                       const SoundPayload::PlaySoundEventData& request)
    : EventChannel(context, internalId, eEventDialog, request.mRecord, request.mEventKey), mRequest(request),
      mLength(request.mLineLength) {
    mSoundKey.mResource = request.mLooseResource;
    mSoundKey.mLocation = request.mLooseLocation;
    // A wave map hit fills mSoundTableKey, which takes precedence over the loose file key wherever
    // both are set.
    if (context->mpWaveMaps && !request.mLineKey.IsEmpty()) {
        if (const SoundBankWaveMapEntry* wave = FindDialogWave(*context->mpWaveMaps, request.mOwnerKey,
                                                               request.mLineKey))
            mSoundTableKey = wave->strFileName.c_str();
    }
    LoadDialogSound();
}

EventDialogChannel::~EventDialogChannel() {
    // The instance lets go of the sound before the sound goes.
    ReleaseVoice();
    ReleaseDialogSound();
}

void EventDialogChannel::LoadDialogSound() {
    if (!mSoundTableKey.empty()) {
        AudioEventSystem* events = Events();
        AudioSoundInfo info;
        AudioSystem* audio = mpContext->mpAudio.get();
        if (!events || !audio || !events->GetSoundInfo(mSoundTableKey, &info)) {
            mbFailed = true;
            return;
        }
        const uint8_t* bytes = info.mpBank->GetTables().Data();
        // The sound gets its own copy of the bytes, so it does not read from the bank's table.
        // With offset 4096 and size 1000, bytes 4096 to 5095 are copied.
        auto copy = std::make_shared<std::vector<uint8_t>>(bytes + info.mOffset, bytes + info.mOffset + info.mSize);
        if (audio->OpenSoundMemory(mSoundTableKey.c_str(), std::move(copy), 0, &mpDialogSound) != eAudioOk)
            mpDialogSound = nullptr;
        mbOwnsSound = mpDialogSound != nullptr;
        if (!mpDialogSound) mbFailed = true;
        return;
    }
    if (HasUsableSoundKey() && mpContext->mpCache) {
        mpContext->mpCache->LoadSoundData(mSoundKey, SampleDataCache::eSampleHeld, false);
        // May still be null while the cache loads; BeginLoad fetches the pointer again.
        mpDialogSound = mpContext->mpCache->GetPlayableSound(mSoundKey, false);
        return;
    }
    mbFailed = true;
}

// mbOwnsSound selects the way back: a sound opened from the table is released through the audio
// system, while a cached one is given up by key and not released directly.
void EventDialogChannel::ReleaseDialogSound() {
    if (mbOwnsSound) {
        if (mpDialogSound && mpContext->mpAudio) mpContext->mpAudio->ReleaseSound(mpDialogSound);
    } else if (HasUsableSoundKey() && mpContext->mpCache) {
        mpContext->mpCache->ReleaseSoundData(mSoundKey, true);
    }
    mpDialogSound = nullptr;
    mbOwnsSound = false;
}

// Concerns cached sounds only. The measured length replaces the one from the request, so 2750 ms
// makes mLength 2.75.
void EventDialogChannel::BeginLoad() {
    if (!HasUsableSoundKey() || !mSoundTableKey.empty() || !mpContext->mpCache) return;
    mpDialogSound = mpContext->mpCache->GetPlayableSound(mSoundKey, false);
    uint32_t ms = 0;
    if (mpDialogSound && mpDialogSound->GetLength(&ms) == eAudioOk) mLength = float(ms) * 0.001f;
}

// Only a table sound is checked for an open error; a cached one is left to the cache.
void EventDialogChannel::PollLoad() {
    if (!mpDialogSound || (HasUsableSoundKey() && mSoundTableKey.empty())) return;
    AudioOpenState state;
    if (mpDialogSound->GetOpenState(&state) == eAudioOk && state == AudioOpenState::eError) mbFailed = true;
}

// A suspended channel counts as loading, which keeps IsReady false. A cached line loads until the
// cache has a playable sound. A table line without a sound is not loading: LoadDialogSound has
// already marked it failed.
bool EventDialogChannel::IsLoading() {
    if (mbSuspended) return true;
    if (HasUsableSoundKey() && mSoundTableKey.empty())
        return !mpContext->mpCache || !mpContext->mpCache->GetPlayableSound(mSoundKey, false);
    if (!mpDialogSound) return false;
    AudioOpenState state;
    return mpDialogSound->GetOpenState(&state) == eAudioOk && state == AudioOpenState::eLoading;
}

// Must happen before the instance starts, since the callback can come inside that start and needs
// the channel from the user data.
void EventDialogChannel::PrepareInstance() {
    mpInstance->SetUserData(reinterpret_cast<uint64_t>(this));
    mpInstance->SetCallback(&EventDialogChannel::OnProgrammerSound);
}

// The studio layer calls back on the audio thread, inside the instance's start or update, so the channel
// cannot go meanwhile: its ReleaseVoice clears the instance's user data first.
AudioResult EventDialogChannel::OnProgrammerSound(AudioEventCallbackType type, AudioEventInstance* instance,
                                                  AudioProgrammerSound* sound) {
    if (type != AudioEventCallbackType::eCreateProgrammerSound || !instance || !sound) return eAudioOk;
    auto* channel = reinterpret_cast<EventDialogChannel*>(instance->GetUserData());
    if (channel && channel->mKind == eEventDialog) sound->mpSound = channel->mpDialogSound;
    return eAudioOk;
}

AudioVoice EventDialogChannel::DialogVoice() const {
    if (!InstanceLive() || !mpDialogSound) return AudioVoice();
    AudioVoice voice = mpInstance->GetVoice();
    // The instance's voice may be playing some other sound, so it counts only when its sound is
    // the line's own.
    return voice.IsValid() && voice.GetSound() == mpDialogSound ? voice : AudioVoice();
}

// Prefers the position within the line itself and falls back to the event's timeline while the
// line has no voice.
float EventDialogChannel::GetPosition() {
    uint32_t ms = 0;
    AudioVoice voice = DialogVoice();
    if (voice.IsValid() && voice.GetPosition(&ms) == eAudioOk) return float(ms) * 0.001f;
    return EventChannel::GetPosition();
}

// Moves both the timeline and the line's voice, as GetPosition may read either.
void EventDialogChannel::SetPosition(float seconds) {
    EventChannel::SetPosition(seconds);
    AudioVoice voice = DialogVoice();
    if (voice.IsValid()) voice.SetPosition(uint32_t(seconds * 1000.0f));
}

// The copied request takes the current record and the measured length, and the new channel loads
// its sound itself. With no instance yet, SetParameter only stores the values.
Ptr<Channel> EventDialogChannel::Clone(int32_t internalId) {
    SoundPayload::PlaySoundEventData request = mRequest;
    request.mRecord = mRecord;
    request.mLineLength = mLength;
    auto* made = new EventDialogChannel(mpContext, internalId, request);
    for (const auto& [name, value] : mParameters) made->SetParameter(name, value);
    return made;
}

void EventDialogChannel::Suspend() {
    // The base call releases the voice, so it has to come before the sound is let go.
    EventChannel::Suspend();
    ReleaseDialogSound();
}

void EventDialogChannel::Unsuspend() {
    // The base call clears mbFailed; loading first would lose a failure that LoadDialogSound
    // reports.
    EventChannel::Unsuspend();
    LoadDialogSound();
}

} // namespace SoundSystemInternal::AudioThread
