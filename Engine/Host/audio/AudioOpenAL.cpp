/*
 * Plays queued sample buffers through OpenAL Soft, on an output device or into a loopback device
 * whose mix the caller pulls with Render. A factory opens the device; MakeContext adds the context
 * and, where EFX works, one reverb slot that the sources share. A source is then created, given
 * buffers, started by SetSourceParams and drained by TakePlayedFrames, while State keeps a list
 * per source that mirrors OpenAL's own queue. Played buffers must be taken before SetSourceParams
 * restarts a stopped source, or they sound again. Methods that work on sources first make this
 * context current on the calling thread.
 */
#include "Host/audio/AudioOpenAL.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <vector>

namespace {

constexpr int kLoopbackRate = 48000;
// Asked of OpenAL for mono and for stereo sources alike, and also the cap that CreateSource keeps.
// AudioSystem clamps its voices to the same 128, one source per voice.
constexpr ALCint kMaxSources = 128;
// OpenAL Soft (1.19) mixes its reverb's cross-fade (at the start and after each change of room) in steps of
// four frames; a mix whose length is not a multiple of four can leave a step of none, which its filters take
// for a step without end, writing on past the reverb's memory. The loopback is only ever asked for whole quads.
constexpr int kRenderQuad = 4;

// 100 mB make a decibel and 20 dB a factor of ten in amplitude, hence the 2000: 0 mB gives 1.0,
// -2000 mB gives 0.1 and -600 mB about 0.5.
float MillibelsToGain(float mB) { return std::pow(10.0f, mB / 2000.0f); }

} // namespace

struct OpenALAudioBackend::State {
    struct Source {
        // Oldest first, in the order of OpenAL's queue, so the front entry is the next to be
        // unqueued.
        std::deque<std::pair<ALuint, int>> mBuffers; // buffer, frames
        // Sets how much of the source goes into the reverb slot; zero means the source has no
        // send.
        ALuint mSendFilter = 0;
    };

    ALCdevice* mpDevice = nullptr;
    ALCcontext* mpContext = nullptr;
    std::string mDeviceName;
    bool mbEfx = false;
    ALuint mSlot = 0;
    ALuint mEffect = 0;
    std::map<ALuint, Source> mSources;
    // Frames of the last quad the loopback mixed that no Render took yet (stereo, interleaved).
    float mCarry[2 * kRenderQuad] = {};
    // Index, in frames, of the first unread frame in mCarry; mCarryFrames counts the unread ones
    // from there.
    int mCarryAt = 0;
    int mCarryFrames = 0;

    // Contexts are made current per thread, so several systems on several threads never meet.
    void Use() const { alcSetThreadContext(mpContext); }
};

OpenALAudioBackend::OpenALAudioBackend() : mpState(std::make_unique<State>()) {}

// Also runs on a half-built backend when a factory gives up, so the handles are tested first.
// Objects go before their context, and the context before the device, because OpenAL does not
// close a device that still has a context.
OpenALAudioBackend::~OpenALAudioBackend() {
    State& s = *mpState;
    if (s.mpContext) {
        s.Use();
        for (auto& [name, source] : s.mSources) {
            alSourceStop(name);
            // Detaches the whole queue: OpenAL refuses to delete a buffer that is still attached
            // to a source.
            alSourcei(name, AL_BUFFER, 0);
            for (auto& [buffer, frames] : source.mBuffers) alDeleteBuffers(1, &buffer);
            if (source.mSendFilter) alDeleteFilters(1, &source.mSendFilter);
            alDeleteSources(1, &name);
        }
        // Comes after the sources, since a slot that a source still sends to cannot be deleted.
        if (s.mSlot) alDeleteAuxiliaryEffectSlots(1, &s.mSlot);
        if (s.mEffect) alDeleteEffects(1, &s.mEffect);
        alcSetThreadContext(nullptr);
        alcDestroyContext(s.mpContext);
    }
    if (s.mpDevice) alcCloseDevice(s.mpDevice);
}

std::unique_ptr<OpenALAudioBackend> OpenALAudioBackend::OpenDevice(std::string* reason) {
    std::unique_ptr<OpenALAudioBackend> backend(new OpenALAudioBackend());
    backend->mpState->mpDevice = alcOpenDevice(nullptr);
    if (!backend->mpState->mpDevice) {
        if (reason) *reason = "no audio output device opens";
        return nullptr;
    }
    const ALCchar* name = alcGetString(backend->mpState->mpDevice, ALC_ALL_DEVICES_SPECIFIER);
    if (!name) name = alcGetString(backend->mpState->mpDevice, ALC_DEVICE_SPECIFIER);
    backend->mpState->mDeviceName = name ? name : "audio device";
    if (!backend->MakeContext(reason)) return nullptr;
    // Asked once the context exists, since making one can reconfigure the device. A rate of zero
    // or less keeps the default of 48000.
    ALCint rate = 0;
    alcGetIntegerv(backend->mpState->mpDevice, ALC_FREQUENCY, 1, &rate);
    if (rate > 0) backend->mSampleRate = rate;
    return backend;
}

std::unique_ptr<OpenALAudioBackend> OpenALAudioBackend::OpenLoopback(std::string* reason) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        if (reason) *reason = "OpenAL has no loopback device";
        return nullptr;
    }
    std::unique_ptr<OpenALAudioBackend> backend(new OpenALAudioBackend());
    // Set before MakeContext, which adds the render format to the attributes for a loopback device
    // only.
    backend->mbLoopback = true;
    backend->mpState->mpDevice = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!backend->mpState->mpDevice ||
        !alcIsRenderFormatSupportedSOFT(backend->mpState->mpDevice, kLoopbackRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
        if (reason) *reason = "OpenAL's loopback device refuses 48 kHz stereo float";
        return nullptr;
    }
    backend->mpState->mDeviceName = "loopback device";
    if (!backend->MakeContext(reason)) return nullptr;
    return backend;
}

bool OpenALAudioBackend::MakeContext(std::string* reason) {
    State& s = *mpState;
    // No head-related filters and no limiter: tests compare levels, and two renders must match bit for bit.
    std::vector<ALCint> attributes = {ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                                      ALC_MONO_SOURCES, kMaxSources, ALC_STEREO_SOURCES, kMaxSources,
                                      ALC_MAX_AUXILIARY_SENDS, 1};
    if (mbLoopback) {
        attributes.insert(attributes.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                             ALC_FLOAT_SOFT, ALC_FREQUENCY, kLoopbackRate});
    }
    // OpenAL reads attribute pairs up to a zero key, so this must come last.
    attributes.push_back(0);
    s.mpContext = alcCreateContext(s.mpDevice, attributes.data());
    if (!s.mpContext) {
        if (reason) *reason = "OpenAL makes no context on " + s.mDeviceName;
        return false;
    }
    s.Use();
    // The system computes distance gains itself; the mixer only places sources.
    alDistanceModel(AL_NONE);
    s.mbEfx = alcIsExtensionPresent(s.mpDevice, "ALC_EXT_EFX");
    if (s.mbEfx) {
        alGenAuxiliaryEffectSlots(1, &s.mSlot);
        alGenEffects(1, &s.mEffect);
        alEffecti(s.mEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        // One check for the slot, the effect and its type. If any failed, the backend goes on
        // without reverb: CreateSource makes no send filters and SetReverb returns at once.
        if (alGetError() != AL_NO_ERROR) {
            s.mbEfx = false;
        } else {
            alEffectf(s.mEffect, AL_EAXREVERB_GAIN, 0.0f);
            alAuxiliaryEffectSloti(s.mSlot, AL_EFFECTSLOT_EFFECT, ALint(s.mEffect));
        }
    }
    AudioVector position, forward{0.0f, 0.0f, 1.0f}, up{0.0f, 1.0f, 0.0f};
    SetListener(position, forward, up);
    return true;
}

std::string OpenALAudioBackend::GetName() const { return mpState->mDeviceName; }

uint32_t OpenALAudioBackend::CreateSource() {
    State& s = *mpState;
    s.Use();
    if (s.mSources.size() >= size_t(kMaxSources)) return 0;
    // Drops an error left by an earlier call, so that the check below speaks of alGenSources
    // alone.
    alGetError();
    ALuint name = 0;
    alGenSources(1, &name);
    if (alGetError() != AL_NO_ERROR || name == 0) return 0;
    State::Source& source = s.mSources[name];
    if (s.mbEfx) {
        alGenFilters(1, &source.mSendFilter);
        alFilteri(source.mSendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        // A high-frequency gain of 1 makes the low-pass a plain volume control, and this gain of 0
        // keeps the source out of the reverb until SetSourceParams sets a send.
        alFilterf(source.mSendFilter, AL_LOWPASS_GAIN, 0.0f);
        alFilterf(source.mSendFilter, AL_LOWPASS_GAINHF, 1.0f);
        alSource3i(name, AL_AUXILIARY_SEND_FILTER, ALint(s.mSlot), 0, ALint(source.mSendFilter));
    }
    alSourcei(name, AL_SOURCE_RELATIVE, AL_TRUE);
    return name;
}

void OpenALAudioBackend::DestroySource(uint32_t name) {
    State& s = *mpState;
    auto found = s.mSources.find(name);
    if (found == s.mSources.end()) return;
    s.Use();
    alSourceStop(name);
    alSourcei(name, AL_BUFFER, 0);
    for (auto& [buffer, frames] : found->second.mBuffers) alDeleteBuffers(1, &buffer);
    if (found->second.mSendFilter) alDeleteFilters(1, &found->second.mSendFilter);
    alDeleteSources(1, &name);
    s.mSources.erase(found);
}

// alBufferData copies the samples, so the caller may reuse its memory afterwards. 1024 stereo
// frames are 1024 * 2 * 4 = 8192 bytes. Queueing does not start the source; SetSourceParams does.
void OpenALAudioBackend::QueueBuffer(uint32_t name, const float* samples, int frames, int channels, int rate) {
    State& s = *mpState;
    auto found = s.mSources.find(name);
    if (found == s.mSources.end() || frames <= 0 || (channels != 1 && channels != 2)) return;
    s.Use();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32, samples,
                 ALsizei(frames * channels * sizeof(float)), rate);
    alSourceQueueBuffers(name, 1, &buffer);
    found->second.mBuffers.emplace_back(buffer, frames);
}

// Frees the buffers that have finished and returns their frames, so it counts in whole buffers.
// With 1024, 1024 and 300 frames queued and two buffers processed, it returns 2048 and leaves the
// last.
int OpenALAudioBackend::TakePlayedFrames(uint32_t name) {
    State& s = *mpState;
    auto found = s.mSources.find(name);
    if (found == s.mSources.end()) return 0;
    s.Use();
    ALint processed = 0;
    alGetSourcei(name, AL_BUFFERS_PROCESSED, &processed);
    int frames = 0;
    for (ALint i = 0; i < processed && !found->second.mBuffers.empty(); ++i) {
        auto [buffer, count] = found->second.mBuffers.front();
        found->second.mBuffers.pop_front();
        alSourceUnqueueBuffers(name, 1, &buffer);
        alDeleteBuffers(1, &buffer);
        frames += count;
    }
    return frames;
}

int OpenALAudioBackend::GetQueuedBuffers(uint32_t name) {
    auto found = mpState->mSources.find(name);
    return found == mpState->mSources.end() ? 0 : int(found->second.mBuffers.size());
}

void OpenALAudioBackend::SetSourceParams(uint32_t name, const AudioSourceParams& params) {
    State& s = *mpState;
    auto found = s.mSources.find(name);
    if (found == s.mSources.end()) return;
    s.Use();
    alSourcef(name, AL_GAIN, std::max(0.0f, params.mGain));
    // OpenAL takes no negative gain and no pitch of zero or below, so both are clamped.
    alSourcef(name, AL_PITCH, std::clamp(params.mPitch, 0.01f, 8.0f));
    alSourcei(name, AL_SOURCE_RELATIVE, params.mb3D ? AL_FALSE : AL_TRUE);
    // A source that is not 3D goes straight to the matching output channels, which keeps the pan
    // already worked into its samples.
    alSourcei(name, AL_DIRECT_CHANNELS_SOFT, params.mb3D ? AL_FALSE : AL_TRUE);
    if (params.mb3D) {
        alSource3f(name, AL_POSITION, params.mPosition.x, params.mPosition.y, params.mPosition.z);
    } else {
        alSource3f(name, AL_POSITION, 0.0f, 0.0f, 0.0f);
    }
    if (found->second.mSendFilter) {
        alFilterf(found->second.mSendFilter, AL_LOWPASS_GAIN, std::clamp(params.mReverbSend, 0.0f, 1.0f));
        // The source holds the filter's settings as they were when attached, so a new gain is
        // heard only after attaching it again.
        alSource3i(name, AL_AUXILIARY_SEND_FILTER, ALint(s.mSlot), 0, ALint(found->second.mSendFilter));
    }
    ALint state = AL_INITIAL;
    alGetSourcei(name, AL_SOURCE_STATE, &state);
    // A source that has not started yet is simply left waiting with its buffers while paused.
    if (params.mbPaused) {
        if (state == AL_PLAYING) alSourcePause(name);
    } else if (state != AL_PLAYING && !found->second.mBuffers.empty()) {
        // Also restarts a source that ran dry and stopped while its voice still has data.
        alSourcePlay(name);
    }
}

void OpenALAudioBackend::SetListener(const AudioVector& position, const AudioVector& forward, const AudioVector& up) {
    mpState->Use();
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    const ALfloat orientation[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

void OpenALAudioBackend::SetReverb(const AudioReverbProperties& r) {
    State& s = *mpState;
    if (!s.mbEfx) return;
    s.Use();
    // The engine's millibel levels and percentages, each clamped into EAX reverb's range.
    alEffectf(s.mEffect, AL_EAXREVERB_GAIN,
              r.mbEnabled ? std::clamp(MillibelsToGain(r.mRoomEffectLevel), 0.0f, 1.0f) : 0.0f);
    alEffectf(s.mEffect, AL_EAXREVERB_GAINHF, std::clamp(MillibelsToGain(r.mRoomEffectLevelHighFreq), 0.0f, 1.0f));
    alEffectf(s.mEffect, AL_EAXREVERB_GAINLF, std::clamp(MillibelsToGain(r.mRoomEffectLevelLowFreq), 0.0f, 1.0f));
    alEffectf(s.mEffect, AL_EAXREVERB_DECAY_TIME, std::clamp(r.mDecayTime, 0.1f, 20.0f));
    alEffectf(s.mEffect, AL_EAXREVERB_DECAY_HFRATIO, std::clamp(r.mDecayHighFreqRatio, 0.1f, 2.0f));
    // On the millibel scale the bound of 3.16 is about +1000 mB, and the 10.0 for the late reverb
    // is +2000 mB.
    alEffectf(s.mEffect, AL_EAXREVERB_REFLECTIONS_GAIN, std::clamp(MillibelsToGain(r.mReflectionsLevel), 0.0f, 3.16f));
    alEffectf(s.mEffect, AL_EAXREVERB_REFLECTIONS_DELAY, std::clamp(r.mReflectionsDelay, 0.0f, 0.3f));
    alEffectf(s.mEffect, AL_EAXREVERB_LATE_REVERB_GAIN, std::clamp(MillibelsToGain(r.mReverbLevel), 0.0f, 10.0f));
    alEffectf(s.mEffect, AL_EAXREVERB_LATE_REVERB_DELAY, std::clamp(r.mReverbDelay, 0.0f, 0.1f));
    alEffectf(s.mEffect, AL_EAXREVERB_HFREFERENCE, std::clamp(r.mHighFreqReference, 1000.0f, 20000.0f));
    alEffectf(s.mEffect, AL_EAXREVERB_DIFFUSION, std::clamp(r.mDiffusion / 100.0f, 0.0f, 1.0f));
    alEffectf(s.mEffect, AL_EAXREVERB_DENSITY, std::clamp(r.mDensity / 100.0f, 0.0f, 1.0f));
    // A slot copies its effect when set, so the changed effect is set again.
    alAuxiliaryEffectSloti(s.mSlot, AL_EFFECTSLOT_EFFECT, ALint(s.mEffect));
}

bool OpenALAudioBackend::Render(float* output, int frames) {
    if (!mbLoopback || frames <= 0) return false;
    State& s = *mpState;
    s.Use();
    // What the last quad left over comes first, then whole quads, then a quad of which the rest waits.
    auto takeCarry = [&](int wanted) {
        // A frame is two floats, hence the doubled offsets. Asked for 10 frames with nothing
        // carried, Render mixes 8 into the output, mixes a quad into mCarry and takes 2 of it. A
        // next call for 3 takes the 2 left, mixes another quad and takes 1, leaving 3.
        const int taken = std::min(wanted, s.mCarryFrames);
        std::copy_n(s.mCarry + 2 * s.mCarryAt, 2 * taken, output);
        output += 2 * taken;
        s.mCarryAt += taken;
        s.mCarryFrames -= taken;
        return taken;
    };
    frames -= takeCarry(frames);
    const int whole = frames / kRenderQuad * kRenderQuad;
    if (whole > 0) {
        alcRenderSamplesSOFT(s.mpDevice, output, whole);
        output += 2 * size_t(whole);
        frames -= whole;
    }
    if (frames > 0) {
        alcRenderSamplesSOFT(s.mpDevice, s.mCarry, kRenderQuad);
        s.mCarryAt = 0;
        s.mCarryFrames = kRenderQuad;
        takeCarry(frames);
    }
    return true;
}

bool OpenALAudioBackend::IsLost() {
    if (mbLoopback || !alcIsExtensionPresent(mpState->mpDevice, "ALC_EXT_disconnect")) return false;
    // Starts as connected, so a query that fails does not count as a loss.
    ALCint connected = ALC_TRUE;
    alcGetIntegerv(mpState->mpDevice, ALC_CONNECTED, 1, &connected);
    return connected == ALC_FALSE;
}

bool OpenALAudioBackend::Reopen() {
    if (mbLoopback) return true;
    // Sources stay; the device is reset onto the default output.
    auto reset = reinterpret_cast<ALCboolean (*)(ALCdevice*, const ALCint*)>(
        alcGetProcAddress(mpState->mpDevice, "alcResetDeviceSOFT"));
    // The function is an extension looked up by name; a library without it makes this return
    // false.
    return reset && reset(mpState->mpDevice, nullptr) == ALC_TRUE;
}
