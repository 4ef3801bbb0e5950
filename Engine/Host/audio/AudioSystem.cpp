/*
 * Turns sound files, or bytes in memory, into playing voices. An open decodes to float samples, on
 * the caller's thread or on a loader thread, and each voice streams them through filters and pan
 * into a short queue on the backend. Update drives this on the owner's thread: it completes opens,
 * feeds voices, runs sync callbacks, sends gains and, for a loopback backend with a clock, mixes
 * the time that has passed. The loader never touches an AudioSound; its results get there in
 * CompleteOpens. Voice handles carry a slot and a generation, so a handle to an ended voice fails.
 */
#include "Host/audio/AudioSystem.h"

#include "Host/audio/AudioDecoders.h"
#include "Host/audio/AudioOpenAL.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

namespace {

constexpr int kFeedFrames = 1024; // source frames per queued buffer
// Four buffers of 1024 frames are about 85 ms at 48 kHz. Filters and pan are worked into the
// samples when queued, so a change to them can be heard that much later.
constexpr int kQueueDepth = 4; // buffers kept queued per voice
// Small beside the queue: at 48 kHz output, a 48 kHz voice at the OpenAL backend's top pitch of 8
// uses 2048 frames per block, half of its queue.
constexpr int kRenderBlock = 256; // output frames mixed between two feeds
constexpr float kPi = 3.14159265358979f;

void* StandardAlloc(size_t bytes, void*) { return std::malloc(bytes); }
void StandardFree(void* block, void*) { std::free(block); }

AudioResult PathOpen(const char* name, uint64_t* size, void** handle, void*) {
    FILE* file = std::fopen(name, "rb");
    if (!file) return eAudioFileNotFound;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return eAudioFileBad;
    }
    long end = std::ftell(file);
    *size = end < 0 ? 0 : uint64_t(end);
    *handle = file;
    return eAudioOk;
}
// A sound in memory read through the same reader as files: the handle is the byte vector.
AudioResult MemoryOpen(const char*, uint64_t*, void**, void*) { return eAudioFileNotFound; }
// Nothing to release: the job's shared pointer keeps the bytes alive while they are read.
void MemoryClose(void*, void*) {}
// A read across the end gives what there is: with 10 bytes held, asking for 8 at offset 6 copies 4
// and returns eAudioFileEnd. An offset at or past the end leaves early, which also keeps the
// subtraction below from wrapping.
AudioResult MemoryRead(void* handle, uint64_t offset, void* buffer, uint32_t bytes, uint32_t* read, void*) {
    const auto& data = *static_cast<const std::vector<uint8_t>*>(handle);
    *read = 0;
    if (offset >= data.size()) return eAudioFileEnd;
    const uint64_t count = std::min<uint64_t>(bytes, data.size() - offset);
    std::memcpy(buffer, data.data() + offset, size_t(count));
    *read = uint32_t(count);
    return count < bytes ? eAudioFileEnd : eAudioOk;
}

void PathClose(void* handle, void*) { std::fclose(static_cast<FILE*>(handle)); }
AudioResult PathRead(void* handle, uint64_t offset, void* buffer, uint32_t bytes, uint32_t* read, void*) {
    FILE* file = static_cast<FILE*>(handle);
    *read = 0;
    // Each read seeks first, so a decoder may read in any order.
    if (std::fseek(file, long(offset), SEEK_SET) != 0) return eAudioFileBad;
    *read = uint32_t(std::fread(buffer, 1, bytes, file));
    if (std::ferror(file)) return eAudioFileBad;
    return *read < bytes ? eAudioFileEnd : eAudioOk;
}

// Expects a unit quaternion; another length would distort the result. A quarter turn about y, q =
// (0, 0.707, 0, 0.707), gives t = (1.414, 0, 0) for the vector (0, 0, 1) and turns it into (1, 0,
// 0).
AudioVector Rotate(const AudioQuaternion& q, const AudioVector& v) {
    // v + 2w(u x v) + 2u x (u x v), u the vector part.
    AudioVector u{q.x, q.y, q.z};
    AudioVector t{2.0f * (u.y * v.z - u.z * v.y), 2.0f * (u.z * v.x - u.x * v.z), 2.0f * (u.x * v.y - u.y * v.x)};
    return {v.x + q.w * t.x + (u.y * t.z - u.z * t.y), v.y + q.w * t.y + (u.z * t.x - u.x * t.z),
            v.z + q.w * t.z + (u.x * t.y - u.y * t.x)};
}

// One second-order section (the audio cookbook's low- and high-pass, Q of a Butterworth).
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // History carried from sample to sample, one entry per channel. It belongs to the voice and
    // not to the filter, so voices that share a filter do not mix their signals, and one buffer
    // runs on smoothly into the next.
    float z1[2] = {0, 0};
    float z2[2] = {0, 0};
    float mCutoff = -1.0f;

    // Leaves the history alone, so the cutoff may move while the voice plays. The rate is not
    // compared, since a voice keeps one sound for its whole life.
    void Design(AudioFilterType type, float cutoff, int rate) {
        if (cutoff == mCutoff) return;
        mCutoff = cutoff;
        // Kept below half the sample rate, the limit of this design: at 48 kHz the cutoff stays
        // between 10 and 23520 Hz.
        float f = std::clamp(cutoff, 10.0f, 0.49f * float(rate));
        float w = 2.0f * kPi * f / float(rate);
        float alpha = std::sin(w) / (2.0f * 0.70710678f);
        float cosw = std::cos(w);
        // The coefficients are all divided by a0 here, so that Run needs no division per sample.
        float a0 = 1.0f + alpha;
        if (type == AudioFilterType::eLowPass) {
            b0 = (1.0f - cosw) / 2.0f / a0;
            b1 = (1.0f - cosw) / a0;
            b2 = b0;
        } else {
            b0 = (1.0f + cosw) / 2.0f / a0;
            b1 = -(1.0f + cosw) / a0;
            b2 = b0;
        }
        a1 = -2.0f * cosw / a0;
        a2 = (1.0f - alpha) / a0;
    }
    float Run(int channel, float x) {
        float y = b0 * x + z1[channel];
        z1[channel] = b1 * x - a1 * y + z2[channel];
        z2[channel] = b2 * x - a2 * y;
        return y;
    }
};

} // namespace

// One slot of the voice table, used by voice after voice. It tracks two places in the sound:
// mReadFrame runs ahead as frames are queued, and mPlayedFrames follows as the backend reports
// them played.
struct VoiceState {
    // Goes up when a voice ends and survives the reset in PlaySound, which is what makes old
    // handles fail.
    uint32_t mGeneration = 1;
    bool mbLive = false;
    uint32_t mSource = 0;
    AudioSound* mpSound = nullptr;
    std::shared_ptr<AudioSampleBuffer> mpSamples;
    AudioGroup* mpGroup = nullptr;
    std::vector<AudioFilter*> mFilters;
    // Keyed by address, so an entry must go when its filter is released: a new filter could get
    // the same address and inherit the history.
    std::map<const AudioFilter*, Biquad> mBiquads;
    int64_t mReadFrame = 0; // next frame fed
    int64_t mPlayedFrames = 0; // the sound's frame the mixer has reached
    // The sound's frames queued but not yet played, as runs {first frame, count}: loops and jumps start new runs.
    std::deque<std::pair<int64_t, int64_t>> mRuns;
    int64_t mStaleFrames = 0; // queued before a jump: played, but no longer the position

    // A frame that follows on extends the last run, another begins a new one: feeding 98 and 99
    // and then looping to 10 gives {98, 2} and {10, 1}.
    void Queued(int64_t frame) {
        if (!mRuns.empty() && mRuns.back().first + mRuns.back().second == frame)
            ++mRuns.back().second;
        else
            mRuns.emplace_back(frame, 1);
    }
    // Stale frames are used up first because they were queued first. With none of them and runs
    // {98, 2} and {10, 5}, playing 3 frames drops the first run, turns the second into {11, 4} and
    // puts the position at 11.
    void Played(int64_t frames) {
        const int64_t stale = std::min(frames, mStaleFrames);
        mStaleFrames -= stale;
        frames -= stale;
        while (frames > 0 && !mRuns.empty()) {
            auto& run = mRuns.front();
            const int64_t take = std::min(frames, run.second);
            run.first += take;
            run.second -= take;
            frames -= take;
            mPlayedFrames = run.first;
            if (run.second == 0) mRuns.pop_front();
        }
    }
    // What is still queued becomes stale: with 3000 frames waiting, the next 3000 reported as
    // played leave the position at the target. Stale counts add up over several jumps in a row.
    void Jumped(int64_t frame) {
        for (const auto& run : mRuns) mStaleFrames += run.second;
        mRuns.clear();
        mPlayedFrames = frame;
    }
    // The feed has reached the end of the sound; the voice lives on until its queue has played
    // out.
    bool mbFedAll = false;
    bool mbLooped = false;
    bool mbPaused = false;
    bool mbMute = false;
    bool mb3D = false;
    float mVolume = 1.0f;
    float mPitch = 1.0f;
    float mPan = 0.0f;
    float mReverbWet = 1.0f;
    AudioVector mPosition;
    float mMinDistance = 1.0f;
    float mMaxDistance = 10000.0f;
    std::vector<float> mScratch;
    AudioSyncCallback mSyncCallback = nullptr;
    uint64_t mSyncUser = 0;
    size_t mNextSync = 0; // index of the next sync point ahead of mReadFrame
    // Set by FeedVoice at a mark and cleared by RunSyncCallbacks, so the callback runs outside the
    // feeding loop.
    bool mbSyncPassed = false;

    // Must follow each change of mReadFrame other than the feed's own step forward. A mark exactly
    // at the position still counts as ahead: with marks at 100 and 500 and mReadFrame at 100, the
    // index is 0.
    void FindNextSync() {
        const auto& points = mpSamples->GetSyncPoints();
        mNextSync = size_t(std::lower_bound(points.begin(), points.end(), mReadFrame) - points.begin());
    }
};

// One open on its way to completion. It shares ownership of the samples and bytes, so a decode can
// run to its end after the sound was released. mpSound is a bare pointer and must not be followed
// once mbAbandoned is set.
struct AudioSystem::Job {
    std::string mName;
    AudioSound* mpSound = nullptr;
    std::shared_ptr<AudioSampleBuffer> mpSamples;
    AudioResult mResult = eAudioNotReady;
    bool mbAbandoned = false;
    bool mbHeaderOnly = false;
    std::shared_ptr<const std::vector<uint8_t>> mpBytes; // a sound held in memory instead of a file
};

// A recording under way: it is written to mTemporary and gets the name mPath only when
// CloseWavOutput succeeds.
struct AudioSystem::WavSink {
    std::string mPath;
    std::string mTemporary;
    SNDFILE* mpFile = nullptr;
};

// ---------------------------------------------------------------------------------------------------------------

void AudioMemoryCounter::Add(size_t bytes) {
    size_t now = mCurrent.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    size_t peak = mPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak with what another thread stored, so the loop also ends when
    // that value is already high enough.
    while (now > peak && !mPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
void AudioMemoryCounter::Remove(size_t bytes) { mCurrent.fetch_sub(bytes, std::memory_order_relaxed); }
AudioMemoryStats AudioMemoryCounter::Get() const {
    return {mCurrent.load(std::memory_order_relaxed), mPeak.load(std::memory_order_relaxed),
            mbFailed.load(std::memory_order_relaxed)};
}

// Keeps the marks sorted, as the binary search in FindNextSync needs. Equal frames stay as
// separate marks and negative ones are dropped.
void AudioSampleBuffer::AddSyncPoint(int64_t frame) {
    if (frame < 0) return;
    mSyncPoints.insert(std::upper_bound(mSyncPoints.begin(), mSyncPoints.end(), frame), frame);
}

AudioSampleBuffer::AudioSampleBuffer(const AudioMemoryCallbacks& memory, AudioMemoryCounter* counter)
    : mMemory(memory), mpCounter(counter) {}

AudioSampleBuffer::~AudioSampleBuffer() {
    if (mpSamples) {
        mMemory.mFree(mpSamples, mMemory.mpUser);
        // Counted from the capacity, not the frames in use, to match what Append added.
        mpCounter->Remove(size_t(mCapacity) * size_t(mChannels) * sizeof(float));
    }
}

// Makes room at the end and returns where the new frames go, for the caller to fill in. The
// pointer holds only until the next growth, which moves the samples. When memory is refused, the
// samples already there and their count stay as they were.
float* AudioSampleBuffer::Append(int64_t frames) {
    if (mChannels <= 0 || frames < 0) return nullptr;
    if (mFrames + frames > mCapacity) {
        // Doubling keeps copying low when frames come in small steps: a full buffer of 48000 asked
        // for 1024 more grows to 96000.
        int64_t capacity = std::max<int64_t>(mFrames + frames, mCapacity * 2);
        size_t bytes = size_t(capacity) * size_t(mChannels) * sizeof(float);
        float* grown = static_cast<float*>(mMemory.mAlloc(bytes, mMemory.mpUser));
        if (!grown) {
            mpCounter->Fail();
            return nullptr;
        }
        if (mpSamples) {
            std::memcpy(grown, mpSamples, size_t(mFrames) * size_t(mChannels) * sizeof(float));
            mMemory.mFree(mpSamples, mMemory.mpUser);
            mpCounter->Remove(size_t(mCapacity) * size_t(mChannels) * sizeof(float));
        }
        mpCounter->Add(bytes);
        mpSamples = grown;
        mCapacity = capacity;
    }
    float* room = mpSamples + mFrames * mChannels;
    mFrames += frames;
    return room;
}

// Reaching the end of the file is not a failure: it gives a short count, or 0, while -1 means a
// read error.
int64_t AudioFileReader::Read(uint64_t offset, void* buffer, uint32_t bytes) {
    uint32_t read = 0;
    AudioResult result = mFiles.mRead(mpHandle, offset, buffer, bytes, &read, mFiles.mpUser);
    if (result != eAudioOk && result != eAudioFileEnd) return -1;
    return read;
}

// ---------------------------------------------------------------------------------------------------------------

AudioResult AudioSound::GetOpenState(AudioOpenState* state, AudioResult* openResult) const {
    if (!state) return eAudioInvalidParam;
    *state = mState;
    if (openResult) *openResult = mOpenResult;
    return eAudioOk;
}

// Multiplies before it divides, in 64 bits: 66150 frames at 44100 Hz give 1500 ms. A length that
// does not fit in 32 bits is capped at the largest value.
AudioResult AudioSound::GetLength(uint32_t* milliseconds) const {
    if (!milliseconds) return eAudioInvalidParam;
    if (mState == AudioOpenState::eLoading) return eAudioNotReady;
    if (mState == AudioOpenState::eError) return mOpenResult;
    *milliseconds = uint32_t(std::min<int64_t>(mpSamples->GetFrames() * 1000 / mpSamples->GetRate(), 0xFFFFFFFFll));
    return eAudioOk;
}

AudioResult AudioSound::GetLengthFrames(uint32_t* frames) const {
    if (!frames) return eAudioInvalidParam;
    if (mState != AudioOpenState::eReady) return mState == AudioOpenState::eLoading ? eAudioNotReady : mOpenResult;
    *frames = uint32_t(std::min<int64_t>(mpSamples->GetFrames(), 0xFFFFFFFFll));
    return eAudioOk;
}

AudioResult AudioSound::GetLoopPoints(uint32_t* start, uint32_t* end) const {
    if (!start || !end) return eAudioInvalidParam;
    if (mState != AudioOpenState::eReady) return mState == AudioOpenState::eLoading ? eAudioNotReady : mOpenResult;
    *start = uint32_t(mpSamples->GetLoopStart());
    *end = uint32_t(std::max<int64_t>(mpSamples->GetLoopEnd(), 0));
    return eAudioOk;
}

AudioResult AudioSound::GetSyncPointCount(int* count) const {
    if (!count) return eAudioInvalidParam;
    if (mState != AudioOpenState::eReady) return mState == AudioOpenState::eLoading ? eAudioNotReady : mOpenResult;
    *count = int(mpSamples->GetSyncPoints().size());
    return eAudioOk;
}

AudioResult AudioSound::GetFormat(int* channels, int* rate) const {
    if (mState != AudioOpenState::eReady) return mState == AudioOpenState::eLoading ? eAudioNotReady : mOpenResult;
    if (channels) *channels = mpSamples->GetChannels();
    if (rate) *rate = mpSamples->GetRate();
    return eAudioOk;
}

// Walks up from the new parent and refuses if it meets this group, so a group cannot be its own
// parent either. A ring would keep the walks in ComputeParams and FeedVoice going for ever, as
// they stop only at a null parent.
AudioResult AudioGroup::SetParent(AudioGroup* parent) {
    for (AudioGroup* up = parent; up; up = up->mpParent) {
        if (up == this) return eAudioInvalidParam;
    }
    mpParent = parent;
    return eAudioOk;
}

AudioResult AudioGroup::AddFilter(AudioFilter* filter) {
    if (!filter) return eAudioInvalidParam;
    if (std::find(mFilters.begin(), mFilters.end(), filter) == mFilters.end()) mFilters.push_back(filter);
    return eAudioOk;
}

// ---------------------------------------------------------------------------------------------------------------

VoiceState* AudioVoice::Find() const {
    // A handle is good while its slot is live and the generations match. One of generation 1 fails
    // once its voice has ended and the slot has moved on to 2, even when a new voice plays there.
    if (!mpSystem || mSlot >= mpSystem->mVoices.size()) return nullptr;
    VoiceState* voice = mpSystem->mVoices[mSlot].get();
    return voice->mbLive && voice->mGeneration == mGeneration ? voice : nullptr;
}

bool AudioVoice::IsValid() const { return Find() != nullptr; }

// Shared body of the short setters. Apart from Stop, which ends the voice at once, they only write
// to the voice, and the next Feed acts on it. The argument may hold several statements, but a
// comma outside parentheses would split it.
#define AUDIO_VOICE_SET(body)                        \
    VoiceState* voice = Find();                      \
    if (!voice) return eAudioInvalidHandle;          \
    body;                                            \
    return eAudioOk

AudioResult AudioVoice::Stop() { AUDIO_VOICE_SET(mpSystem->EndVoice(*voice)); }
AudioResult AudioVoice::SetPaused(bool paused) { AUDIO_VOICE_SET(voice->mbPaused = paused); }
AudioResult AudioVoice::SetMute(bool mute) { AUDIO_VOICE_SET(voice->mbMute = mute); }
AudioResult AudioVoice::SetVolume(float gain) { AUDIO_VOICE_SET(voice->mVolume = std::max(0.0f, gain)); }
// Stored as given; the OpenAL backend clamps it to 0.01 to 8.
AudioResult AudioVoice::SetPitch(float pitch) { AUDIO_VOICE_SET(voice->mPitch = pitch); }
AudioResult AudioVoice::SetPan(float pan) { AUDIO_VOICE_SET(voice->mPan = std::clamp(pan, -1.0f, 1.0f)); }
AudioResult AudioVoice::SetReverbWet(float level) { AUDIO_VOICE_SET(voice->mReverbWet = std::max(0.0f, level)); }
AudioResult AudioVoice::Set3D(bool positional) { AUDIO_VOICE_SET(voice->mb3D = positional); }
AudioResult AudioVoice::Set3DPosition(const AudioVector& position) { AUDIO_VOICE_SET(voice->mPosition = position); }
AudioResult AudioVoice::SetGroup(AudioGroup* group) { AUDIO_VOICE_SET(voice->mpGroup = group ? group : mpSystem->GetMasterGroup()); }

AudioResult AudioVoice::SetLooped(bool looped) {
    // A voice that had fed its last frame picks up again from the start.
    AUDIO_VOICE_SET(voice->mbLooped = looped; if (looped) voice->mbFedAll = false);
}

AudioResult AudioVoice::Set3DDistances(float minDistance, float maxDistance) {
    VoiceState* voice = Find();
    if (!voice) return eAudioInvalidHandle;
    // Written as negations so that a NaN is refused too. Equal distances are allowed.
    if (!(minDistance >= 0.0f) || !(maxDistance >= minDistance)) return eAudioInvalidParam;
    voice->mMinDistance = minDistance;
    voice->mMaxDistance = maxDistance;
    return eAudioOk;
}

AudioResult AudioVoice::AddFilter(AudioFilter* filter) {
    VoiceState* voice = Find();
    if (!voice) return eAudioInvalidHandle;
    if (!filter) return eAudioInvalidParam;
    if (std::find(voice->mFilters.begin(), voice->mFilters.end(), filter) == voice->mFilters.end())
        voice->mFilters.push_back(filter);
    return eAudioOk;
}

AudioResult AudioVoice::RemoveFilter(AudioFilter* filter) {
    VoiceState* voice = Find();
    if (!voice) return eAudioInvalidHandle;
    voice->mFilters.erase(std::remove(voice->mFilters.begin(), voice->mFilters.end(), filter), voice->mFilters.end());
    // The history goes too, so the filter starts from rest if it is added again.
    voice->mBiquads.erase(filter);
    return eAudioOk;
}

AudioResult AudioVoice::SetPosition(uint32_t milliseconds) {
    VoiceState* voice = Find();
    if (!voice) return eAudioInvalidHandle;
    // 1500 ms at 44100 Hz is frame 66150. A position equal to the length is allowed; a voice that
    // is not looped then ends once its queue has played out.
    int64_t frame = int64_t(milliseconds) * voice->mpSamples->GetRate() / 1000;
    if (frame > voice->mpSamples->GetFrames()) return eAudioInvalidParam;
    // Frames already queued still play; what is fed next starts at the new position.
    voice->mReadFrame = frame;
    voice->Jumped(frame);
    voice->mbFedAll = false;
    voice->FindNextSync();
    return eAudioOk;
}

AudioResult AudioVoice::SetPositionFrames(uint32_t frame) {
    VoiceState* voice = Find();
    if (!voice) return eAudioInvalidHandle;
    if (int64_t(frame) > voice->mpSamples->GetFrames()) return eAudioInvalidParam;
    voice->mReadFrame = frame;
    voice->Jumped(frame);
    voice->mbFedAll = false;
    // Comes after mReadFrame is set, since the search starts from there.
    voice->FindNextSync();
    return eAudioOk;
}

AudioResult AudioVoice::SetSyncCallback(AudioSyncCallback callback, uint64_t user) {
    AUDIO_VOICE_SET(voice->mSyncCallback = callback; voice->mSyncUser = user);
}

// Shared body of the short getters: an ended voice is reported before a null pointer, and the
// output is written only on success.
#define AUDIO_VOICE_GET(out, value)         \
    VoiceState* voice = Find();             \
    if (!voice) return eAudioInvalidHandle; \
    if (!(out)) return eAudioInvalidParam;  \
    *(out) = (value);                       \
    return eAudioOk

AudioResult AudioVoice::GetPan(float* pan) const { AUDIO_VOICE_GET(pan, voice->mPan); }
AudioResult AudioVoice::GetVolume(float* gain) const { AUDIO_VOICE_GET(gain, voice->mVolume); }
AudioResult AudioVoice::IsLooped(bool* looped) const { AUDIO_VOICE_GET(looped, voice->mbLooped); }
AudioResult AudioVoice::GetGroup(AudioGroup** group) const { AUDIO_VOICE_GET(group, voice->mpGroup); }
AudioResult AudioVoice::GetFilterCount(int* count) const { AUDIO_VOICE_GET(count, int(voice->mFilters.size())); }

AudioResult AudioVoice::Get3DDistances(float* minDistance, float* maxDistance) const {
    VoiceState* voice = Find();
    if (!voice) return eAudioInvalidHandle;
    if (!minDistance || !maxDistance) return eAudioInvalidParam;
    *minDistance = voice->mMinDistance;
    *maxDistance = voice->mMaxDistance;
    return eAudioOk;
}

AudioSound* AudioVoice::GetSound() const {
    VoiceState* voice = Find();
    return voice ? voice->mpSound : nullptr;
}

AudioResult AudioVoice::GetPosition(uint32_t* milliseconds) const {
    VoiceState* voice = Find();
    if (!voice) return eAudioInvalidHandle;
    if (!milliseconds) return eAudioInvalidParam;
    int64_t frames = voice->mpSamples->GetFrames();
    // The played position moves on as whole buffers finish, so the result goes up in steps, about
    // 21 ms for a full buffer at 48 kHz.
    int64_t played = frames > 0 ? std::min(voice->mPlayedFrames, frames) : 0;
    *milliseconds = uint32_t(played * 1000 / voice->mpSamples->GetRate());
    return eAudioOk;
}

// A paused voice still counts as playing. For an ended one the output is set to false and the
// result is eAudioInvalidHandle.
AudioResult AudioVoice::IsPlaying(bool* playing) const {
    if (!playing) return eAudioInvalidParam;
    *playing = Find() != nullptr;
    return *playing ? eAudioOk : eAudioInvalidHandle;
}

// ---------------------------------------------------------------------------------------------------------------

std::unique_ptr<AudioBackend> AudioSystem::ChooseBackend(bool headless, std::string* note) {
    // When no device opens, the loopback takes its place. Null comes back only if that fails too,
    // and the note then holds the loopback's reason.
    std::string reason;
    if (!headless) {
        if (auto device = OpenALAudioBackend::OpenDevice(&reason)) return device;
        if (note) *note = reason + "; sound goes to the loopback device";
    }
    auto loopback = OpenALAudioBackend::OpenLoopback(&reason);
    if (!loopback && note) *note = reason;
    return loopback;
}

AudioSystem::AudioSystem(std::unique_ptr<AudioBackend> backend, AudioSystemSettings settings)
    : mpBackend(std::move(backend)), mSettings(std::move(settings)), mpCounter(std::make_unique<AudioMemoryCounter>()) {
    // Replaced as a set, here and for the files: a block must be freed by the allocator it came
    // from, and a handle means nothing to another opener's read. Leaving out one function
    // therefore brings in all the standard ones.
    if (!mSettings.mMemory.mAlloc || !mSettings.mMemory.mFree) {
        mSettings.mMemory = {StandardAlloc, StandardFree, nullptr};
    }
    if (!mSettings.mFiles.mOpen || !mSettings.mFiles.mRead || !mSettings.mFiles.mClose) {
        mSettings.mFiles = {PathOpen, PathClose, PathRead, nullptr};
    }
    mSettings.mMaxVoices = std::clamp(mSettings.mMaxVoices, 1, 128);
    std::unique_ptr<AudioGroup> master(new AudioGroup());
    master->mName = "master";
    mGroups.push_back(std::move(master));
    // Decode uses the first decoder that accepts the data, so the order matters, and
    // RegisterDecoder counts on these two being last.
    mDecoders.push_back(std::make_unique<SndfileAudioDecoder>());
    mDecoders.push_back(std::make_unique<VorbisAudioDecoder>());
}

// The loader is joined before any member goes, because it reads the settings and decoders and
// counts memory here. A decode under way runs to its end first; jobs still queued are not started.
// The voices end while the backend is still there to destroy their sources.
AudioSystem::~AudioSystem() {
    CloseWavOutput();
    {
        std::lock_guard<std::mutex> hold(mJobLock);
        mbQuitLoader = true;
    }
    mJobReady.notify_all();
    if (mLoader.joinable()) mLoader.join();
    for (auto& voice : mVoices) {
        if (voice->mbLive) EndVoice(*voice);
    }
}

void AudioSystem::RegisterDecoder(std::unique_ptr<AudioDecoder> decoder) {
    // The loader reads the list while it decodes, so decoders are registered before the first open.
    if (!decoder || mLoader.joinable()) return;
    // The two built-in decoders stay at the end: the first one registered goes in at index 0, the
    // next at 1, so added decoders are asked earlier, in the order they came.
    size_t own = 2;
    mDecoders.insert(mDecoders.end() - std::ptrdiff_t(std::min(own, mDecoders.size())), std::move(decoder));
}

// Runs on the caller's thread for a blocking open and on the loader's otherwise, so it works only
// on the buffer it is given and touches no sound or voice.
AudioResult AudioSystem::Decode(const std::string& name, AudioSampleBuffer& output, bool headerOnly,
                                const std::vector<uint8_t>* bytes) const {
    uint64_t size = 0;
    void* handle = nullptr;
    AudioFileCallbacks files = mSettings.mFiles;
    if (bytes) {
        files = {MemoryOpen, MemoryClose, MemoryRead, nullptr};
        // The cast only suits the handle's type; MemoryRead turns it back to const.
        handle = const_cast<std::vector<uint8_t>*>(bytes);
        size = bytes->size();
    } else {
        AudioResult opened = files.mOpen(name.c_str(), &size, &handle, files.mpUser);
        if (opened != eAudioOk) return opened == eAudioFileBad ? eAudioFileBad : eAudioFileNotFound;
    }
    AudioFileReader reader(files, handle, size);
    uint8_t head[16] = {};
    // A file shorter than 16 bytes is no error here: the decoders are told how many bytes came.
    int64_t got = reader.Read(0, head, sizeof(head));
    AudioResult result = eAudioFormat;
    if (got < 0) {
        result = eAudioFileBad;
    } else {
        for (const auto& decoder : mDecoders) {
            if (decoder->Accepts(head, size_t(got))) {
                // The first decoder that accepts settles the result; if it then fails, no other is
                // tried.
                result = headerOnly ? decoder->Probe(reader, output) : decoder->Decode(reader, output);
                break;
            }
        }
    }
    // The feed and the filters have room for two channels, and lengths are divided by the rate, so
    // anything else is turned away here.
    if (result == eAudioOk && (output.GetChannels() < 1 || output.GetChannels() > 2 || output.GetRate() <= 0))
        result = eAudioFormat;
    files.mClose(handle, files.mpUser);
    return result;
}

AudioResult AudioSystem::OpenSoundMemory(const char* name, std::shared_ptr<const std::vector<uint8_t>> bytes,
                                         uint32_t flags, AudioSound** out) {
    if (!bytes) return eAudioInvalidParam;
    return OpenSound(name, flags, out, std::move(bytes));
}

// eAudioOk means only that the sound object exists. Whether its data loaded is told by
// GetOpenState, after a blocking open too, and a sound that failed stays in the list until it is
// released.
AudioResult AudioSystem::OpenSound(const char* name, uint32_t flags, AudioSound** out,
                                   std::shared_ptr<const std::vector<uint8_t>> bytes) {
    if (!name || !out) return eAudioInvalidParam;
    *out = nullptr;
    // Sounds held in memory skip this refusal and the scripted states below, which go by file
    // name.
    if (!bytes && mpBackend->RefusesOpen(name)) return eAudioFileNotFound;
    std::unique_ptr<AudioSound> sound(new AudioSound());
    sound->mName = name;
    auto job = std::make_shared<Job>();
    job->mName = name;
    job->mpSound = sound.get();
    job->mpSamples = std::make_shared<AudioSampleBuffer>(mSettings.mMemory, mpCounter.get());
    job->mbHeaderOnly = (flags & kOpenHeaderOnly) != 0;
    job->mpBytes = std::move(bytes);
    sound->mbHeaderOnly = job->mbHeaderOnly;
    AudioOpenState scripted;
    if (!job->mpBytes && mpBackend->FindScriptedOpenState(job->mName, &scripted)) {
        if (scripted == AudioOpenState::eError) {
            sound->mState = AudioOpenState::eError;
            sound->mOpenResult = eAudioFileNotFound;
        } else if (scripted == AudioOpenState::eReady) {
            // Silence stands for the scripted file: a second unless its length is scripted.
            uint32_t milliseconds = 1000;
            mpBackend->FindScriptedLength(job->mName, &milliseconds);
            // 48 frames a millisecond at 48 kHz, so the default of 1000 ms makes 48000 frames of
            // one sample each.
            const int64_t frames = int64_t(milliseconds) * 48;
            job->mpSamples->SetFormat(1, 48000);
            bool ok = true;
            if (job->mbHeaderOnly) {
                job->mpSamples->SetProbedFrames(frames);
            } else {
                float* room = job->mpSamples->Append(frames);
                ok = room != nullptr;
                if (room) std::fill(room, room + frames, 0.0f);
            }
            sound->mpSamples = job->mpSamples;
            sound->mState = ok ? AudioOpenState::eReady : AudioOpenState::eError;
            sound->mOpenResult = ok ? eAudioOk : eAudioMemory;
        }
        // eLoading stays loading for as long as the script says so.
    } else if (flags & kOpenBlocking) {
        AudioResult result = Decode(job->mName, *job->mpSamples, job->mbHeaderOnly, job->mpBytes.get());
        sound->mOpenResult = result;
        sound->mState = result == eAudioOk ? AudioOpenState::eReady : AudioOpenState::eError;
        if (result == eAudioOk) sound->mpSamples = job->mpSamples;
    } else {
        std::lock_guard<std::mutex> hold(mJobLock);
        // The thread starts with the first background open; from then on RegisterDecoder adds
        // nothing.
        if (!mLoader.joinable()) mLoader = std::thread([this] { LoaderMain(); });
        // mJobs holds what the loader has yet to start. mPending also keeps the job while it is
        // decoded and until it completes, so that ReleaseSound can find it.
        mJobs.push_back(job);
        mPending.push_back(job);
        mJobReady.notify_one();
    }
    *out = sound.get();
    // Moving the owner leaves the sound at its address, so the pointers held by the job and the
    // caller stay good.
    mSounds.push_back(std::move(sound));
    return eAudioOk;
}

void AudioSystem::LoaderMain() {
    if (mSettings.mLoaderThreadStart) mSettings.mLoaderThreadStart();
    std::unique_lock<std::mutex> hold(mJobLock);
    for (;;) {
        // The lock is released while this waits. A quit is looked at before the list, so it does
        // not wait for queued jobs.
        mJobReady.wait(hold, [this] { return mbQuitLoader || !mJobs.empty(); });
        if (mbQuitLoader) break;
        std::shared_ptr<Job> job = mJobs.front();
        mJobs.pop_front();
        if (job->mbAbandoned) {
            mJobDone.notify_all();
            continue;
        }
        // Counted before the lock is let go: the job has left mJobs, and without the count
        // FinishOpens would find nothing to wait for.
        ++mDecoding;
        // Decoders are only added on the owning thread under this lock; decoding itself runs unlocked.
        hold.unlock();
        AudioResult result = Decode(job->mName, *job->mpSamples, job->mbHeaderOnly, job->mpBytes.get());
        hold.lock();
        --mDecoding;
        job->mResult = result;
        mDone.push_back(job);
        mJobDone.notify_all();
    }
    hold.unlock();
    if (mSettings.mLoaderThreadEnd) mSettings.mLoaderThreadEnd();
}

// Blocks until the loader has no job queued or running, then completes the opens as Update would.
// With no background open it does not wait.
void AudioSystem::FinishOpens() {
    {
        std::unique_lock<std::mutex> hold(mJobLock);
        mJobDone.wait(hold, [this] { return mbQuitLoader || (mJobs.empty() && mDecoding == 0); });
    }
    CompleteOpens();
}

void AudioSystem::CompleteOpens() {
    std::vector<std::shared_ptr<Job>> done;
    {
        std::lock_guard<std::mutex> hold(mJobLock);
        // Swapped out so that the lock is held only briefly and the loader can go on.
        done.swap(mDone);
    }
    // The open completes here, on the owner's thread, never on the loader's.
    for (auto& job : done) {
        mPending.erase(std::remove(mPending.begin(), mPending.end(), job), mPending.end());
        // The sound of an abandoned job is already deleted, so this test comes before its pointer
        // is used.
        if (job->mbAbandoned) continue;
        AudioSound* sound = job->mpSound;
        sound->mOpenResult = job->mResult;
        if (job->mResult == eAudioOk) {
            sound->mpSamples = job->mpSamples;
            sound->mState = AudioOpenState::eReady;
        } else {
            sound->mState = AudioOpenState::eError;
        }
    }
}

AudioResult AudioSystem::ReleaseSound(AudioSound* sound) {
    auto found = std::find_if(mSounds.begin(), mSounds.end(), [&](const auto& s) { return s.get() == sound; });
    if (found == mSounds.end()) return eAudioInvalidHandle;
    // Voices hold the sound by a bare pointer, so they end before it does.
    for (auto& voice : mVoices) {
        if (voice->mbLive && voice->mpSound == sound) EndVoice(*voice);
    }
    {
        std::lock_guard<std::mutex> hold(mJobLock);
        // The job is only marked, since the loader may be decoding it right now; its samples are
        // then dropped in CompleteOpens.
        for (auto& job : mPending) {
            if (job->mpSound == sound) job->mbAbandoned = true;
        }
    }
    mSounds.erase(found);
    return eAudioOk;
}

// Queues nothing yet: the next Feed fills the queue and starts the voice unless it is paused, so
// volume, filters and callback can be set in between.
AudioResult AudioSystem::PlaySound(AudioSound* sound, AudioGroup* group, bool paused, AudioVoice* out) {
    if (!sound || !out) return eAudioInvalidParam;
    // A released sound is gone: its pointer must not be read.
    if (std::none_of(mSounds.begin(), mSounds.end(), [&](const auto& s) { return s.get() == sound; }))
        return eAudioInvalidHandle;
    if (sound->mState == AudioOpenState::eLoading) return eAudioNotReady;
    if (sound->mState == AudioOpenState::eError) return eAudioFormat;
    if (sound->mbHeaderOnly) return eAudioInvalidParam;
    VoiceState* voice = nullptr;
    uint32_t slot = 0;
    for (; slot < mVoices.size(); ++slot) {
        if (!mVoices[slot]->mbLive) {
            voice = mVoices[slot].get();
            break;
        }
    }
    if (!voice) {
        if (mVoices.size() >= size_t(mSettings.mMaxVoices)) return eAudioNoVoice;
        mVoices.push_back(std::make_unique<VoiceState>());
        voice = mVoices.back().get();
        slot = uint32_t(mVoices.size() - 1);
    }
    // Asked for before the slot is reset, so a refusal leaves the slot free for a later call.
    uint32_t source = mpBackend->CreateSource();
    if (source == 0) return eAudioNoVoice;
    // The reset clears what the last voice left but must not touch the generation: back at 1, an
    // old handle of generation 1 would reach the new voice.
    uint32_t generation = voice->mGeneration;
    *voice = VoiceState();
    voice->mGeneration = generation;
    voice->mbLive = true;
    voice->mSource = source;
    voice->mpSound = sound;
    voice->mpSamples = sound->mpSamples;
    voice->mpGroup = group ? group : GetMasterGroup();
    voice->mbPaused = paused;
    voice->FindNextSync();
    *out = AudioVoice(this, slot, voice->mGeneration);
    return eAudioOk;
}

// Gives back the source and the samples but keeps the slot for reuse. A second call does nothing,
// so the generation goes up once per voice.
void AudioSystem::EndVoice(VoiceState& voice) {
    if (!voice.mbLive) return;
    mpBackend->DestroySource(voice.mSource);
    voice.mbLive = false;
    voice.mSource = 0;
    voice.mpSamples.reset();
    voice.mBiquads.clear();
    ++voice.mGeneration;
}

AudioResult AudioSystem::CreateGroup(const char* name, AudioGroup** out) {
    if (!out) return eAudioInvalidParam;
    std::unique_ptr<AudioGroup> group(new AudioGroup());
    group->mName = name ? name : "";
    // New groups hang under the master, so its volume, pause and filters reach them through the
    // parent walk.
    group->mpParent = GetMasterGroup();
    *out = group.get();
    mGroups.push_back(std::move(group));
    return eAudioOk;
}

AudioResult AudioSystem::CreateFilter(AudioFilterType type, AudioFilter** out) {
    if (!out) return eAudioInvalidParam;
    std::unique_ptr<AudioFilter> filter(new AudioFilter());
    filter->mType = type;
    filter->mCutoff = type == AudioFilterType::eLowPass ? 5000.0f : 100.0f;
    *out = filter.get();
    mFilters.push_back(std::move(filter));
    return eAudioOk;
}

AudioResult AudioSystem::ReleaseFilter(AudioFilter* filter) {
    auto found = std::find_if(mFilters.begin(), mFilters.end(), [&](const auto& f) { return f.get() == filter; });
    if (found == mFilters.end()) return eAudioInvalidHandle;
    // Voices and groups hold filters by bare pointer, which the next feed would follow, so all of
    // them let go before the filter is deleted.
    for (auto& voice : mVoices) {
        voice->mFilters.erase(std::remove(voice->mFilters.begin(), voice->mFilters.end(), filter), voice->mFilters.end());
        voice->mBiquads.erase(filter);
    }
    for (auto& group : mGroups)
        group->mFilters.erase(std::remove(group->mFilters.begin(), group->mFilters.end(), filter), group->mFilters.end());
    mFilters.erase(found);
    return eAudioOk;
}

void AudioSystem::SetListener(const AudioVector& position, const AudioQuaternion& orientation) {
    mListenerPosition = position;
    // Unrotated, the listener faces +z with +y up, the same axes that MakeContext starts with.
    mListenerForward = Rotate(orientation, {0.0f, 0.0f, 1.0f});
    mListenerUp = Rotate(orientation, {0.0f, 1.0f, 0.0f});
    mpBackend->SetListener(mListenerPosition, mListenerForward, mListenerUp);
}

void AudioSystem::SetReverb(const AudioReverbProperties& reverb) { mpBackend->SetReverb(reverb); }

void AudioSystem::GetOutputFormat(int* rate, int* channels) const {
    if (rate) *rate = mpBackend->GetSampleRate();
    if (channels) *channels = mpBackend->GetChannelCount();
}

int AudioSystem::GetPlayingVoiceCount() const {
    return int(std::count_if(mVoices.begin(), mVoices.end(), [](const auto& v) { return v->mbLive; }));
}

AudioSourceParams AudioSystem::ComputeParams(const VoiceState& voice) const {
    AudioSourceParams params;
    float gain = voice.mbMute ? 0.0f : voice.mVolume;
    bool paused = voice.mbPaused;
    // Volumes multiply up the chain, and a mute or pause anywhere on it holds for the voice: 0.5
    // in a group at 0.5 under a master at 1 gives 0.25.
    for (const AudioGroup* group = voice.mpGroup; group; group = group->mpParent) {
        gain *= group->mbMute ? 0.0f : group->mVolume;
        paused = paused || group->mbPaused;
    }
    if (voice.mb3D) {
        // Linear-square roll-off between the two distances; silent from the far one on.
        float dx = voice.mPosition.x - mListenerPosition.x, dy = voice.mPosition.y - mListenerPosition.y,
              dz = voice.mPosition.z - mListenerPosition.z;
        float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        float rolloff = 1.0f;
        // Tested first, so equal distances never reach the division. With distances 2 and 10, a
        // voice at 6 has t = 0.5 and a roll-off of 0.25.
        if (distance >= voice.mMaxDistance) {
            rolloff = 0.0f;
        } else if (distance > voice.mMinDistance) {
            float t = 1.0f - (distance - voice.mMinDistance) / (voice.mMaxDistance - voice.mMinDistance);
            rolloff = t * t;
        }
        gain *= rolloff;
    }
    params.mGain = gain;
    params.mPitch = voice.mPitch;
    params.mReverbSend = voice.mReverbWet;
    params.mb3D = voice.mb3D;
    params.mPosition = voice.mPosition;
    params.mbPaused = paused;
    return params;
}

// Tops up the backend's queue with filtered and panned samples. Played buffers are taken off
// first, which moves the position on and makes the room to fill. It stops early at the end of the
// sound, or at a sync point that has a callback.
void AudioSystem::FeedVoice(VoiceState& voice) {
    voice.Played(mpBackend->TakePlayedFrames(voice.mSource));
    const AudioSampleBuffer& samples = *voice.mpSamples;
    const int channels = samples.GetChannels();
    const int64_t total = samples.GetFrames();
    // The voice's filters, then its groups' up to the master, each designed once for this feed.
    std::vector<Biquad*> chain;
    auto addFilters = [&](const std::vector<AudioFilter*>& filters) {
        for (AudioFilter* filter : filters) {
            if (filter->mbBypass) continue;
            // Makes the voice's history on first use. A std::map does not move its elements as it
            // grows, which the pointers in chain rely on.
            Biquad& biquad = voice.mBiquads[filter];
            // Filters run before the mixer resamples, so the design uses the sound's rate and not
            // the output's.
            biquad.Design(filter->mType, filter->mCutoff, samples.GetRate());
            chain.push_back(&biquad);
        }
    };
    addFilters(voice.mFilters);
    for (const AudioGroup* group = voice.mpGroup; group; group = group->mpParent) addFilters(group->mFilters);
    while (!voice.mbFedAll && mpBackend->GetQueuedBuffers(voice.mSource) < kQueueDepth) {
        // Gather a buffer of source frames, wrapping round when looped.
        const int outChannels = voice.mb3D ? 1 : 2;
        // OpenAL places only mono buffers in space, so a 3D voice is folded down to one channel.
        voice.mScratch.assign(size_t(kFeedFrames) * size_t(outChannels), 0.0f);
        int frames = 0;
        float frame[2] = {0.0f, 0.0f};
        const auto& syncPoints = samples.GetSyncPoints();
        // Loop points are brought inside the sound, and the end counts as part of the loop: with a
        // loop from 100 to 199, frame 199 is followed by frame 100.
        const int64_t loopEnd = std::min(samples.GetLoopEnd(), total - 1);
        const int64_t loopStart = std::clamp<int64_t>(samples.GetLoopStart(), 0, std::max<int64_t>(loopEnd, 0));
        bool syncReached = false;
        while (frames < kFeedFrames && !syncReached) {
            if (voice.mbLooped && voice.mReadFrame > loopEnd && total > 0) {
                voice.mReadFrame = loopStart;
                // The marks from the loop's start on lie ahead again, so they are met on each
                // pass.
                voice.FindNextSync();
            }
            if (voice.mReadFrame >= total) {
                if (!voice.mbLooped || total == 0) {
                    voice.mbFedAll = true;
                    break;
                }
                voice.mReadFrame = 0;
                voice.FindNextSync();
            }
            if (voice.mNextSync < syncPoints.size() && syncPoints[voice.mNextSync] <= voice.mReadFrame) {
                // Moved on before the callback runs, so the same mark is not met again when
                // feeding resumes.
                voice.mNextSync++;
                if (voice.mSyncCallback) {
                    // The feed stops at the mark, so that what the callback does is heard from there on.
                    voice.mbSyncPassed = true;
                    syncReached = true;
                    // The loop ends either way. Frames already gathered are still queued below:
                    // from frame 0, a mark at 300 makes a buffer of 300 frames.
                    if (frames == 0) continue;
                    break;
                }
            }
            const float* in = samples.GetSamples() + voice.mReadFrame * channels;
            for (int c = 0; c < channels; ++c) frame[c] = in[c];
            for (Biquad* biquad : chain)
                for (int c = 0; c < channels; ++c) frame[c] = biquad->Run(c, frame[c]);
            // Noted before mReadFrame moves on, frame by frame, so that the runs match what is
            // queued.
            voice.Queued(voice.mReadFrame);
            float* out = voice.mScratch.data() + size_t(frames) * size_t(outChannels);
            if (voice.mb3D) {
                out[0] = channels == 1 ? frame[0] : 0.5f * (frame[0] + frame[1]);
            } else if (channels == 1) {
                // Constant-power pan of a mono voice.
                float angle = (voice.mPan + 1.0f) * kPi / 4.0f;
                // Pan 0 is 45 degrees and gives 0.707 on both sides; pan -1 is 0 degrees, all on
                // the left.
                out[0] = frame[0] * std::cos(angle);
                out[1] = frame[0] * std::sin(angle);
            } else {
                // Panning a stereo voice only turns down the side it moves away from: 0.5 gives
                // 0.5 on the left and 1.0 on the right.
                out[0] = frame[0] * std::min(1.0f, 1.0f - voice.mPan);
                out[1] = frame[1] * std::min(1.0f, 1.0f + voice.mPan);
            }
            ++frames;
            ++voice.mReadFrame;
        }
        if (frames > 0) mpBackend->QueueBuffer(voice.mSource, voice.mScratch.data(), frames, outChannels, samples.GetRate());
        // The rest of the queue stays empty until the callback has run; Feed then calls again.
        if (syncReached) break;
    }
}

void AudioSystem::RunSyncCallbacks(uint32_t slot) {
    // The callback may start voices and so grow mVoices. The slots are held by pointer, so this
    // reference, and the one in Feed, stay good.
    VoiceState& voice = *mVoices[slot];
    if (!voice.mbSyncPassed) return;
    // Cleared before the call, so each pass of a mark is reported once.
    voice.mbSyncPassed = false;
    if (voice.mSyncCallback) voice.mSyncCallback(AudioVoice(this, slot, voice.mGeneration), voice.mSyncUser);
}

void AudioSystem::Feed() {
    // The size is read afresh each time round: voices added by a callback are fed in the same
    // pass.
    for (uint32_t slot = 0; slot < mVoices.size(); ++slot) {
        VoiceState& voice = *mVoices[slot];
        if (!voice.mbLive) continue;
        FeedVoice(voice);
        RunSyncCallbacks(slot);
        // The callback may have stopped the voice, which leaves it without source or samples.
        if (!voice.mbLive) continue;
        if (voice.mbSyncPassed || (!voice.mbFedAll && mpBackend->GetQueuedBuffers(voice.mSource) < kQueueDepth))
            FeedVoice(voice); // what the callback chose is queued now
        RunSyncCallbacks(slot);
        if (!voice.mbLive) continue;
        // Both are needed: ending when all is fed would cut off the buffers still waiting to play.
        if (voice.mbFedAll && mpBackend->GetQueuedBuffers(voice.mSource) == 0) {
            EndVoice(voice);
            continue;
        }
        // Comes after played buffers are taken and new ones queued, because this is what starts a
        // new voice or restarts one that ran dry.
        mpBackend->SetSourceParams(voice.mSource, ComputeParams(voice));
    }
}

AudioResult AudioSystem::Update() {
    CompleteOpens();
    // Asked at each Update, so a reopen that fails is tried again while the device stays lost.
    if (mpBackend->IsLost()) mpBackend->Reopen();
    Feed();
    if (mpBackend->IsLoopback() && mSettings.mClock) {
        double now = mSettings.mClock();
        if (mLastClock >= 0.0 && now > mLastClock) {
            // Whole frames are mixed and the fraction waits: 0.0101 s at 48 kHz owes 484.8 frames,
            // so 484 are mixed now and 0.8 is kept.
            mFramesOwed += (now - mLastClock) * mpBackend->GetSampleRate();
            // A long stall is not caught up: at most a second is mixed at once.
            mFramesOwed = std::min(mFramesOwed, double(mpBackend->GetSampleRate()));
            int frames = int(mFramesOwed);
            mFramesOwed -= frames;
            std::vector<float> mix(size_t(frames) * 2);
            RenderBlocks(mix.data(), frames);
        }
        mLastClock = now;
    }
    return eAudioOk;
}

void AudioSystem::RenderBlocks(float* output, int frames) {
    int done = 0;
    while (done < frames) {
        int block = std::min(kRenderBlock, frames - done);
        // Fed before each block because a queue holds 4096 frames at most, less than a long render
        // uses. Changes and sync callbacks so take effect every 256 frames.
        Feed();
        mpBackend->Render(output + size_t(done) * 2, block);
        done += block;
    }
    // The recording gets the same frames as the caller, written once for the whole call.
    if (mpWav && mpWav->mpFile && frames > 0) sf_writef_float(mpWav->mpFile, output, frames);
}

AudioResult AudioSystem::Render(float* output, int frames) {
    if (!output || frames < 0) return eAudioInvalidParam;
    // An output device plays on its own, so only a loopback mix can be pulled from here.
    if (!mpBackend->IsLoopback()) return eAudioInvalidHandle;
    CompleteOpens();
    RenderBlocks(output, frames);
    return eAudioOk;
}

bool AudioSystem::SetWavOutput(const std::string& path) {
    // A recording under way is finished first, even if the new one then fails to open.
    CloseWavOutput();
    auto sink = std::make_unique<WavSink>();
    sink->mPath = path;
    // Placed beside the target, so that the rename stays within one directory.
    sink->mTemporary = path + ".~tmp";
    SF_INFO info{};
    info.samplerate = mpBackend->GetSampleRate();
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    sink->mpFile = sf_open(sink->mTemporary.c_str(), SFM_WRITE, &info);
    if (!sink->mpFile) return false;
    mpWav = std::move(sink);
    return true;
}

bool AudioSystem::CloseWavOutput() {
    if (!mpWav) return false;
    // Closing comes first, as it completes the file's header, and only a file that closed without
    // error is renamed. If either step fails, the temporary file is removed.
    bool ok = sf_close(mpWav->mpFile) == 0 && std::rename(mpWav->mTemporary.c_str(), mpWav->mPath.c_str()) == 0;
    if (!ok) std::remove(mpWav->mTemporary.c_str());
    mpWav.reset();
    return ok;
}
