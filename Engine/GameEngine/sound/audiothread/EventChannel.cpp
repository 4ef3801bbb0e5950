/*
 * Drives one event or snapshot instance from lookup to release. LookUpEvent turns the event key
 * into a GUID, Start creates the instance from it and sets it up, and ReleaseVoice gives it back.
 * In between, the instance can vanish from the studio layer, so the methods ask InstanceLive
 * before they use mpInstance and do nothing, or return zero or false, without it. mParameters
 * outlives the instance and fills the next one.
 */
#include "GameEngine/sound/audiothread/EventChannel.h"

#include "GameEngine/sound/SoundAudioThread.h"

namespace SoundSystemInternal::AudioThread {

EventChannel::EventChannel(AudioContext* context, int32_t internalId, int32_t kind, const SoundChannelRecord& record,
                           const Symbol& eventKey)
    : Channel(context, internalId, kind, record, eventKey) {
    LookUpEvent();
}

// Takes the caller's GUID as found, so there is no lookup here and mbFailed stays false. A later
// Unsuspend does look the event up by its key.
EventChannel::EventChannel(AudioContext* context, int32_t internalId, const SoundChannelRecord& record,
                           const Symbol& eventKey, const AudioGuid& guid)
    : Channel(context, internalId, eEvent, record, eventKey), mbHasDescription(true), mGuid(guid) {}

// A derived destructor may already have released the voice. mpInstance is null by then, so this
// second call does nothing more.
EventChannel::~EventChannel() { ReleaseVoice(); }

AudioEventSystem* EventChannel::Events() const { return mpContext ? mpContext->mpEvents.get() : nullptr; }

// Sets mbFailed on failure but never clears it; a caller that wants a fresh verdict must clear it
// first, as Unsuspend does.
void EventChannel::LookUpEvent() {
    mbHasDescription = false;
    const AudioGuid* guid = mpContext->FindEventGuid(mEventKey);
    AudioEventSystem* events = Events();
    if (!guid || !events) {
        mbFailed = true;
        return;
    }
    mGuid = *guid;
    mbHasDescription = mKind == eEventSnapshot ? events->GetSnapshotByID(mGuid) != nullptr
                                               : events->GetEventByID(mGuid).IsValid();
    if (!mbHasDescription) mbFailed = true;
}

// The order matters: the handle is checked with the event system before mpInstance is
// dereferenced, because the pointer alone cannot tell that its instance is gone.
bool EventChannel::InstanceLive() const {
    AudioEventSystem* events = Events();
    return mpInstance && events && events->IsInstanceLive(mInstanceHandle) && mpInstance->IsValid();
}

// Tries the gentlest ending first: the event's own stop parameter, then its cue, then a stop with
// fade-out. After the first two the instance keeps playing until the event ends itself. When
// ShouldHoldPosition is true, even a soft request becomes an immediate stop.
void EventChannel::Stop(bool immediate) {
    if (!InstanceLive()) return;
    immediate = immediate || ShouldHoldPosition();
    if (!immediate) {
        // An event that knows how to end is asked to: its ending plays.
        const int trigger = mpInstance->FindParameter("Stop Trigger");
        if (trigger >= 0) {
            mpInstance->SetParameterValue(trigger, 1.0f);
            return;
        }
        if (mpInstance->HasCue()) {
            mpInstance->TriggerCue();
            return;
        }
    }
    mpInstance->Stop(immediate ? AudioStopMode::eImmediate : AudioStopMode::eAllowFadeOut);
}

float EventChannel::GetPosition() {
    return InstanceLive() ? float(mpInstance->GetTimelinePosition()) * 0.001f : 0.0f;
}

float EventChannel::GetLength() {
    AudioEventSystem* events = Events();
    if (!events || !mbHasDescription || mKind == eEventSnapshot) return 0.0f;
    return float(events->GetEventByID(mGuid).GetLengthMs()) * 0.001f;
}

// A snapshot counts as looping, and so does an event that is not one-shot. Without a description,
// as during a suspend, the answer is false.
bool EventChannel::IsLooping() {
    if (mKind == eEventSnapshot) return true;
    AudioEventSystem* events = Events();
    return events && mbHasDescription && !events->GetEventByID(mGuid).IsOneShot();
}

// The clone has no instance yet, so copying the parameter map is enough: its own Start hands the
// values over.
Ptr<Channel> EventChannel::Clone(int32_t internalId) {
    auto* made = new EventChannel(mpContext, internalId, mKind, mRecord, mEventKey);
    made->mParameters = mParameters;
    return made;
}

// The description is dropped with the voice, so until Unsuspend finds the event again GetLength
// returns 0.
void EventChannel::Suspend() {
    ReleaseVoice();
    mbHasDescription = false;
    Channel::Suspend();
}

void EventChannel::Unsuspend() {
    mbFailed = false;
    LookUpEvent();
    mbSuspended = false;
}

// Returns true on every path, also when no instance could be created, so the result does not tell
// whether anything plays.
bool EventChannel::Start(float position) {
    AudioEventSystem* events = Events();
    if (!events) return true;
    if (!InstanceLive()) {
        mpInstance = nullptr;
        if (events->CreateInstance(mGuid, &mpInstance) != eAudioOk) return true;
        mInstanceHandle = mpInstance->GetHandle();
    }
    // A snapshot takes only its intensity: start position, 3D attributes, parameters and pause do
    // not apply to it.
    if (mKind == eEventSnapshot) {
        SetIntensity(mRecord.mVolume);
        mpInstance->Start();
        return true;
    }
    if (position > 0.0f) mpInstance->SetTimelinePosition(int(position * 1000.0f));
    if (mpInstance->GetDescription3D()) {
        const AudioVector at{mRecord.mPosition[0], mRecord.mPosition[1], mRecord.mPosition[2]};
        mpInstance->Set3DAttributes(mpContext->ToListenerSpace(at, IgnoresPlayerOrigin()));
    }
    // SetParameter writes back into mParameters during this walk. The key is already there, so
    // nothing is inserted and the iterators stay valid.
    for (const auto& [name, value] : mParameters) SetParameter(name, value);
    ApplyVolume(FadeGain() * mRecord.mVolume);
    PrepareInstance();
    // Pause is set before the start, so a channel paused in its record does not sound first.
    mpInstance->SetPaused(mRecord.mbPaused != 0);
    mpInstance->Start();
    return true;
}

void EventChannel::ReleaseVoice() {
    mNamedInstance = {};
    if (!InstanceLive()) {
        mpInstance = nullptr;
        return;
    }
    // User data goes first, so a callback raised by the stop finds no channel behind the instance.
    mpInstance->SetUserData(0);
    mpInstance->Stop(AudioStopMode::eImmediate);
    mpInstance->Release();
    mpInstance = nullptr;
}

// Reads the flag from the event's user property in whichever type it was written: a nonzero number
// or the string "true" means yes, a missing property no.
bool EventChannel::IgnoresPlayerOrigin() {
    AudioEventSystem* events = Events();
    if (!events || !mbHasDescription || mKind == eEventSnapshot) return false;
    AudioUserProperty p;
    if (!events->GetEventByID(mGuid).GetUserProperty("IgnorePlayerOrigin", &p)) return false;
    switch (p.mType) {
    case AudioUserPropertyType::eInteger:
    case AudioUserPropertyType::eBoolean: return p.mInteger != 0;
    case AudioUserPropertyType::eFloat: return p.mFloat != 0.0f;
    case AudioUserPropertyType::eString: return Symbol(p.mString.c_str()) == Symbol("true");
    }
    return false;
}

// The position is passed on as it is, while Start converts the record's position with
// ToListenerSpace; callers must supply listener space here.
void EventChannel::Set3DPosition(const AudioVector& position) {
    if (mKind == eEventSnapshot || !InstanceLive() || !mpInstance->GetDescription3D()) return;
    mpInstance->Set3DAttributes(position);
}

void EventChannel::SetIntensity(float gain) {
    if (!InstanceLive()) return;
    const int index = mpInstance->FindParameter("Intensity");
    const AudioBankParameter* p = mpInstance->GetParameterDescription(index);
    // Maps gain linearly onto the parameter's range: with 0 to 100, a gain of 0.25 gives 25. Gain
    // is not clamped here.
    if (p) mpInstance->SetParameterValue(index, p->mMin + (p->mMax - p->mMin) * gain);
}

void EventChannel::ApplyVolume(float gain) {
    if (mKind == eEventSnapshot) {
        SetIntensity(gain);
        return;
    }
    if (InstanceLive()) mpInstance->SetVolume(gain);
}

void EventChannel::ApplyPaused(bool paused) {
    if (mKind != eEventSnapshot && InstanceLive()) mpInstance->SetPaused(paused);
}

void EventChannel::SetParameter(const Symbol& name, float value) {
    // Stored before the instance check, so a value set without an instance, or under a name it
    // lacks, is kept for later starts.
    mParameters[name] = value;
    if (!InstanceLive()) return;
    if (mNamedInstance != mInstanceHandle) {
        // The names of one instance, made once rather than at every set.
        mInstanceParameterNames.clear();
        for (int i = 0; i < mpInstance->GetParameterCount(); ++i) {
            const AudioBankParameter* p = mpInstance->GetParameterDescription(i);
            // Parameters the game does not control get an empty symbol, which keeps each name at
            // its parameter's index; the search below uses that index directly.
            mInstanceParameterNames.push_back(p->mbGameControlled ? Symbol(p->mName.c_str()) : Symbol());
        }
        mNamedInstance = mInstanceHandle;
    }
    for (size_t i = 0; i < mInstanceParameterNames.size(); ++i) {
        if (!mInstanceParameterNames[i].IsEmpty() && mInstanceParameterNames[i] == name) {
            mpInstance->SetParameterValue(int(i), value);
            return;
        }
    }
}

void EventChannel::SetPosition(float seconds) {
    if (!InstanceLive()) return;
    // Truncated to whole milliseconds, 1.2345 s becoming 1234. The comparison avoids a seek to
    // where the timeline already stands.
    const int ms = int(seconds * 1000.0f);
    if (mpInstance->GetTimelinePosition() != ms) mpInstance->SetTimelinePosition(ms);
}

bool EventChannel::IsPlaying() {
    if (!InstanceLive()) return false;
    return mpInstance->GetPlaybackState() != AudioPlaybackState::eStopped;
}

} // namespace SoundSystemInternal::AudioThread
