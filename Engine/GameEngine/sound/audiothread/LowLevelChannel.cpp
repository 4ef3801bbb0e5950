/*
 * Plays one cached sound on one AudioVoice, with the wanted settings kept in mRecord. The
 * constructor asks SampleDataCache for the data, BeginLoad picks up the sound once it is playable,
 * and Start opens a voice and applies the record to it. The setters for pitch, pan, reverb,
 * filters and bus store the value in the record and pass it to the voice or filter where there is
 * one. Suspend can therefore drop voice and sound, and a later Start rebuilds the same state from
 * the record.
 */
#include "GameEngine/sound/audiothread/LowLevelChannel.h"

#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/audiothread/Bus.h"

#include <cmath>

namespace SoundSystemInternal::AudioThread {

namespace {

// A pan closer to the centre than this counts as none, and Start leaves the new voice's pan alone.
constexpr float kPanEpsilon = 0.000001f;
constexpr float kDegrees = 3.14159265358979f / 180.0f;

} // namespace

LowLevelChannel::LowLevelChannel(AudioContext* context, int32_t internalId, const SoundChannelRecord& record,
                                 const Symbol& resource, const Symbol& location, bool unloadOnRelease, bool stream)
    : Channel(context, internalId, eLowLevel, record, resource), mKey{resource, location, false},
      mbUnloadOnRelease(unloadOnRelease), mbStream(stream) {
    // The load is requested this early so that the data can be on its way long before BeginLoad
    // asks for it.
    if (mpContext->mpCache) mpContext->mpCache->LoadSoundData(mKey, LoadMode(), false);
}

LowLevelChannel::~LowLevelChannel() {
    mpContext->GetSnapshotContributions().Remove(mSnapshotContribution);
    ReleaseVoice();
    if (mpContext->mpCache) mpContext->mpCache->ReleaseSoundData(mKey, mbUnloadOnRelease);
}

int32_t LowLevelChannel::LoadMode() const {
    // The held modes count a reference on the cache entry, which keeps the cache from evicting the
    // sound under a playing voice.
    return mbStream ? SampleDataCache::eStreamHeld : SampleDataCache::eSampleHeld;
}

// The copy starts from the record as it stands now, later setter calls included, and makes its own
// load request. Voice, filters and snapshot contribution are not carried over.
Ptr<Channel> LowLevelChannel::Clone(int32_t internalId) {
    return new LowLevelChannel(mpContext, internalId, mRecord, mKey.mResource, mKey.mLocation, mbUnloadOnRelease,
                               mbStream);
}

float LowLevelChannel::GetPosition() {
    uint32_t milliseconds = 0;
    return mVoice.GetPosition(&milliseconds) == eAudioOk ? float(milliseconds) * 0.001f : 0.0f;
}

float LowLevelChannel::GetLength() {
    AudioSound* sound = mpSound ? mpSound : mVoice.GetSound();
    if (!sound) return 0.0f;
    uint32_t milliseconds = 0;
    return sound->GetLength(&milliseconds) == eAudioOk ? float(milliseconds) * 0.001f : 0.0f;
}

void LowLevelChannel::Suspend() {
    // The position is the voice's: taken before the voice goes, so the channel resumes where it was.
    Channel::Suspend();
    // The filters go first, while mVoice is still the voice they were added to.
    ReleaseVoice();
    mVoice.Stop();
    // The voice is stopped by now: with mbUnloadOnRelease the cache may free the sound inside this
    // call.
    if (mpContext->mpCache) mpContext->mpCache->ReleaseSoundData(mKey, mbUnloadOnRelease);
    // The cache may drop the sound while the channel is suspended, so the pointer must not outlive
    // the reference. Null also makes IsReady false until BeginLoad has fetched the sound again.
    mpSound = nullptr;
    mVoice = AudioVoice();
}

void LowLevelChannel::Unsuspend() {
    if (mpContext->mpCache) mpContext->mpCache->LoadSoundData(mKey, LoadMode(), false);
    Channel::Unsuspend();
}

bool LowLevelChannel::HasFailed() { return mpContext->mpCache && mpContext->mpCache->IsFailed(mKey); }

void LowLevelChannel::BeginLoad() {
    if (!mpContext->mpCache) return;
    if (mpContext->mpCache->IsRetry(mKey)) mpContext->mpCache->LoadSoundData(mKey, LoadMode(), false);
    // Null while the open is still in flight, so BeginLoad can be repeated until IsReady holds.
    mpSound = mpContext->mpCache->GetPlayableSound(mKey, false);
}

bool LowLevelChannel::IsLoading() {
    if (mbSuspended) return true;
    // A sound that failed to open has no playable sound either and reads as loading here;
    // HasFailed tells the two apart.
    return !mpContext->mpCache || !mpContext->mpCache->GetPlayableSound(mKey, false);
}

bool LowLevelChannel::Start(float position) {
    AudioSystem* audio = mpContext->mpAudio.get();
    if (!audio || !mpSound) return false;
    AudioVoice voice;
    // The voice starts paused so that nothing is heard before bus, volume, pitch and effects are
    // set; the pause state of the record is applied last. A failure here leaves mVoice as it was.
    if (audio->PlaySound(mpSound, nullptr, true, &voice) != eAudioOk) return false;
    mVoice = voice;
    mVoice.SetLooped(mRecord.mbLooped != 0);
    mVoice.Set3D(mRecord.mb3d != 0);
    if (!mRecord.mb3d && !mRecord.mbSurroundPanner && std::fabs(mRecord.mPan) > kPanEpsilon) mVoice.SetPan(mRecord.mPan);
    if (mRecord.mb3d) {
        // Only an ordered pair is passed on: 1 and 20 are set, while 5 and 2 leave the voice's own
        // distances in place.
        if (mRecord.mMinDistance >= 0.0f && mRecord.mMaxDistance >= mRecord.mMinDistance)
            mVoice.Set3DDistances(mRecord.mMinDistance, mRecord.mMaxDistance);
        // Hides the start position in seconds, the parameter of the same name, until the end of
        // this block.
        const AudioVector position{mRecord.mPosition[0], mRecord.mPosition[1], mRecord.mPosition[2]};
        mVoice.Set3DPosition(mpContext->ToListenerSpace(position, false));
    }
    // The new voice is in no bus group yet. With the old name left here, ChangeBus would find the
    // bus unchanged and return before calling SetGroup.
    mCurrentBus = Symbol();
    ChangeBus(mRecord.mBus);
    mVoice.SetVolume(FadeGain() * mRecord.mVolume);
    mVoice.SetPitch(mRecord.mPitch);
    // Must follow ChangeBus, because the level is scaled by the bus that mCurrentBus names.
    SetReverbWet(mRecord.mReverbWet);
    if (position > 0.0f) mVoice.SetPosition(uint32_t(position * 1000.0f));
    if (mRecord.mbLowPass) CreateEffect(eLowPass);
    if (mRecord.mbHighPass) CreateEffect(eHighPass);
    if (mRecord.mbSurroundPanner) CreateEffect(ePanner);
    // A release tail needs a loop region inside the sound and a sync point to leave it at.
    uint32_t frames = 0, loopStart = 0, loopEnd = 0;
    int syncPoints = 0;
    mbReleaseTail = false;
    if (mpSound->GetLengthFrames(&frames) == eAudioOk && mpSound->GetLoopPoints(&loopStart, &loopEnd) == eAudioOk &&
        mpSound->GetSyncPointCount(&syncPoints) == eAudioOk) {
        mLoopEnd = loopEnd;
        // The loop end is the last frame inside the loop. With 48000 frames, a loop from 0 to
        // 47999 spans the whole sound and leaves no tail; a loop from 0 to 39999 leaves frames
        // 40000 to 47999 to play out.
        mbReleaseTail = syncPoints > 0 && (loopStart != 0 || loopEnd + 1 != frames);
    }
    mVoice.SetPaused(mRecord.mbPaused != 0);
    return true;
}

// Needs a valid voice. A filter that already exists is kept, so a repeated call adds no second
// one, and the cutoff is set before the filter joins the voice so that it is not heard at another
// value.
void LowLevelChannel::CreateEffect(int32_t effect) {
    AudioSystem* audio = mpContext->mpAudio.get();
    if (!audio || !mVoice.IsValid()) return;
    switch (effect) {
    case eLowPass:
        if (!mpLowPass && audio->CreateFilter(AudioFilterType::eLowPass, &mpLowPass) == eAudioOk) {
            mpLowPass->SetCutoff(mRecord.mLowPassCutoff);
            mVoice.AddFilter(mpLowPass);
        }
        break;
    case eHighPass:
        if (!mpHighPass && audio->CreateFilter(AudioFilterType::eHighPass, &mpHighPass) == eAudioOk) {
            mpHighPass->SetCutoff(mRecord.mHighPassCutoff);
            mVoice.AddFilter(mpHighPass);
        }
        break;
    case ePanner:
        mbPanner = true;
        ApplyPanner();
        break;
    default: break;
    }
}

// The panner turns the surround direction (degrees, 0 ahead, 90 right) into the layer's pan; extent and LFE
// have nothing to steer in a stereo mix and are kept only.
void LowLevelChannel::ApplyPanner() {
    // The sine gives 0 ahead, 1 at 90 degrees and -1 at 270; straight behind, at 180, comes out in
    // the centre as well.
    if (mbPanner && !mRecord.mb3d) mVoice.SetPan(std::sin(mRecord.mSurroundDirection * kDegrees));
}

// Gives back the filters and switches the panner off. mVoice itself is left alone; Suspend stops
// and resets it separately.
void LowLevelChannel::ReleaseVoice() {
    AudioSystem* audio = mpContext->mpAudio.get();
    if (audio) {
        if (mpLowPass) audio->ReleaseFilter(mpLowPass);
        if (mpHighPass) audio->ReleaseFilter(mpHighPass);
    }
    mpLowPass = mpHighPass = nullptr;
    mbPanner = false;
}

void LowLevelChannel::Update(float) {
    // The voice holds the level already multiplied by the bus's reverb scale, so a change on the
    // bus side has to be sent again.
    if (mpContext->mBuses.IsReverbChanged()) SetReverbWet(mRecord.mReverbWet);
}

void LowLevelChannel::Set3DPosition(const AudioVector& position) {
    // The position goes to the voice as it comes, without the ToListenerSpace step that Start
    // makes.
    if (mRecord.mb3d) mVoice.Set3DPosition(position);
}

void LowLevelChannel::ApplyVolume(float gain) { mVoice.SetVolume(gain); }
void LowLevelChannel::ApplyPaused(bool paused) { mVoice.SetPaused(paused); }

void LowLevelChannel::SetPosition(float seconds) {
    // Converting a negative float to an unsigned integer is undefined, hence the check.
    if (seconds >= 0.0f) mVoice.SetPosition(uint32_t(seconds * 1000.0f));
}

bool LowLevelChannel::IsPlaying() {
    bool playing = false;
    mVoice.IsPlaying(&playing);
    return playing;
}

void LowLevelChannel::Stop(bool immediate) {
    if (!mVoice.IsValid()) return;
    if (immediate || !mbReleaseTail) {
        mVoice.Stop();
        return;
    }
    // Leave the loop at the next sync point and play on from behind its end.
    mVoice.SetLooped(false);
    // The callback receives only this number, no channel pointer, so it does not depend on the
    // channel still being there. The sum is made in 64 bits: a loop end of 39999 gives frame
    // 40000, and the initial 0xFFFFFFFF gives a value beyond 32 bits instead of wrapping to 0.
    mVoice.SetSyncCallback(OnTailSyncPoint, uint64_t(mLoopEnd) + 1);
}

void LowLevelChannel::OnTailSyncPoint(AudioVoice voice, uint64_t user) {
    // A frame that does not fit the 32-bit position means there is no tail to jump to, and the
    // voice stops.
    if (user != 0 && user <= 0xFFFFFFFFu)
        voice.SetPositionFrames(uint32_t(user));
    else
        voice.Stop();
    // Without this, a further sync point inside the tail would send the voice back to the start of
    // the tail.
    voice.SetSyncCallback(nullptr, 0);
}

void LowLevelChannel::SetPitch(float pitch) {
    mRecord.mPitch = pitch;
    mVoice.SetPitch(pitch);
}

void LowLevelChannel::SetPan(float pan) {
    mRecord.mPan = pan;
    // While the panner steers the voice the value is only recorded; SetEffectEnabled applies it
    // when the panner is switched off.
    if (!mRecord.mb3d && !mbPanner) mVoice.SetPan(pan);
}

void LowLevelChannel::SetSurroundDirection(float value) {
    mRecord.mSurroundDirection = value;
    ApplyPanner();
}

void LowLevelChannel::SetSurroundExtent(float value) { mRecord.mSurroundExtent = value; }
void LowLevelChannel::SetLfeLevel(float value) { mRecord.mLfeSend = value; }

void LowLevelChannel::SetReverbWet(float level) {
    // The record keeps the unscaled level. With 0.5 asked for and a bus scale of 0.8 the voice
    // gets 0.4; storing 0.4 would shrink the level again each time Update resends it.
    mRecord.mReverbWet = level;
    if (!mVoice.IsValid()) return;
    if (Bus* bus = mpContext->mBuses.Find(mCurrentBus)) level *= bus->GetReverbScale();
    mVoice.SetReverbWet(level);
}

void LowLevelChannel::SetMinDistance(float distance) {
    mRecord.mMinDistance = distance;
    float minimum = 0.0f, maximum = 0.0f;
    // The voice takes both distances in one call, so the other one is read back and passed along
    // unchanged.
    if (mRecord.mb3d && mVoice.Get3DDistances(&minimum, &maximum) == eAudioOk)
        mVoice.Set3DDistances(distance, maximum);
}

void LowLevelChannel::SetMaxDistance(float distance) {
    mRecord.mMaxDistance = distance;
    float minimum = 0.0f, maximum = 0.0f;
    if (mRecord.mb3d && mVoice.Get3DDistances(&minimum, &maximum) == eAudioOk)
        mVoice.Set3DDistances(minimum, distance);
}

void LowLevelChannel::SetLowPassCutoff(float hertz) {
    mRecord.mLowPassCutoff = hertz;
    // Without a filter the cutoff waits in the record, where CreateEffect reads it.
    if (mpLowPass) mpLowPass->SetCutoff(hertz);
}

void LowLevelChannel::SetHighPassCutoff(float hertz) {
    mRecord.mHighPassCutoff = hertz;
    if (mpHighPass) mpHighPass->SetCutoff(hertz);
}

void LowLevelChannel::SetSnapshotIntensity(float intensity) {
    mRecord.mSnapshotIntensity = intensity;
    mpContext->GetSnapshotContributions().SetIntensity(mSnapshotContribution, intensity);
}

void LowLevelChannel::SetSnapshot(const Ptr<BusSnapshotBlock>& block, float intensity) {
    SnapshotContributions& snapshots = mpContext->GetSnapshotContributions();
    // Withdrawn before the new one is added, so the channel does not contribute twice, and before
    // its number is overwritten.
    snapshots.Remove(mSnapshotContribution);
    mRecord.mSnapshotIntensity = intensity;
    mSnapshotContribution = snapshots.Add(block, intensity);
}

void LowLevelChannel::SetLooped(bool looped) {
    mRecord.mbLooped = looped ? 1 : 0;
    mVoice.SetLooped(looped);
}

// The flag in the record is set even without a voice, and Start then creates the effect from it.
void LowLevelChannel::SetEffectEnabled(int32_t effect, bool enabled) {
    AudioSystem* audio = mpContext->mpAudio.get();
    switch (effect) {
    case ePanner:
        mRecord.mbSurroundPanner = enabled;
        if (enabled && mVoice.IsValid()) CreateEffect(ePanner);
        if (!enabled) {
            mbPanner = false;
            // The panner had overwritten the voice's pan, so the recorded one is put back.
            if (!mRecord.mb3d) mVoice.SetPan(mRecord.mPan);
        }
        break;
    case eLowPass:
        mRecord.mbLowPass = enabled;
        if (enabled && mVoice.IsValid()) CreateEffect(eLowPass);
        if (!enabled && mpLowPass && audio) {
            audio->ReleaseFilter(mpLowPass);
            mpLowPass = nullptr;
        }
        break;
    case eHighPass:
        mRecord.mbHighPass = enabled;
        if (enabled && mVoice.IsValid()) CreateEffect(eHighPass);
        if (!enabled && mpHighPass && audio) {
            audio->ReleaseFilter(mpHighPass);
            mpHighPass = nullptr;
        }
        break;
    default: break;
    }
}

void LowLevelChannel::ChangeBus(const Symbol& name) {
    // The record keeps the name as asked for, empty or unknown included, so that each Start
    // resolves it afresh; mCurrentBus holds the result.
    mRecord.mBus = name;
    Symbol chosen = name;
    Bus* bus = chosen.IsEmpty() ? nullptr : mpContext->mBuses.Find(chosen);
    if (chosen.IsEmpty() && mpContext->mpBusHolder) {
        // No bus asked for: the bus the game assigned to this sound, if any.
        auto assigned = mpContext->mpBusHolder->assetMap.find(mKey.mResource);
        if (assigned != mpContext->mpBusHolder->assetMap.end()) {
            bus = mpContext->mBuses.Find(assigned->second);
            if (bus) chosen = assigned->second;
        }
    }
    // Reached by an unknown name as well as by an empty one without a usable assignment. An
    // unknown name goes straight to the effects bus and does not consult the asset map.
    if (!bus) {
        bus = mpContext->mBuses.GetUserBus(Bus::eEffects);
        chosen = bus ? Symbol(bus->GetName().c_str()) : Symbol();
    }
    if (chosen == mCurrentBus) return;
    mCurrentBus = chosen;
    if (mVoice.IsValid()) mVoice.SetGroup(bus ? bus->GetChannelGroup() : nullptr);
}

} // namespace SoundSystemInternal::AudioThread
