#pragma once

#include "Host/audio/AudioBackend.h"
#include "Host/audio/AudioTypes.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AudioSystem;
class AudioGroup;
class AudioFilter;

// Decoded samples of a sound, kept in memory from the engine's callbacks: interleaved floats.
class AudioSampleBuffer {
public:
    AudioSampleBuffer(const AudioMemoryCallbacks& memory, class AudioMemoryCounter* counter);
    ~AudioSampleBuffer();
    AudioSampleBuffer(const AudioSampleBuffer&) = delete;
    AudioSampleBuffer& operator=(const AudioSampleBuffer&) = delete;

    void SetFormat(int channels, int rate) { mChannels = channels; mRate = rate; }
    // Room for frames more at the end (grown through the callbacks); null when memory ran out.
    float* Append(int64_t frames);
    // Gives back frames appended but not filled.
    void Trim(int64_t frames) { mFrames = frames < mFrames ? frames : mFrames; }
    // A header-only open: the length is known, no samples are kept.
    void SetProbedFrames(int64_t frames) { mFrames = mpSamples ? mFrames : frames; }
    // The loop region in frames, both ends inclusive (the whole sound unless the file names one), and the
    // sync points, frames in ascending order.
    void SetLoop(int64_t start, int64_t end) { mLoopStart = start; mLoopEnd = end; }
    void AddSyncPoint(int64_t frame);
    int64_t GetLoopStart() const { return mLoopStart; }
    int64_t GetLoopEnd() const { return mLoopEnd < 0 ? mFrames - 1 : mLoopEnd; }
    const std::vector<int64_t>& GetSyncPoints() const { return mSyncPoints; }

    const float* GetSamples() const { return mpSamples; }
    int64_t GetFrames() const { return mFrames; }
    int GetChannels() const { return mChannels; }
    int GetRate() const { return mRate; }

private:
    AudioMemoryCallbacks mMemory;
    class AudioMemoryCounter* mpCounter;
    float* mpSamples = nullptr;
    int64_t mFrames = 0;
    int64_t mCapacity = 0;
    int mChannels = 0;
    int mRate = 0;
    int64_t mLoopStart = 0;
    int64_t mLoopEnd = -1;
    std::vector<int64_t> mSyncPoints;
};

// A file opened through the engine's file callbacks, read by position.
class AudioFileReader {
public:
    AudioFileReader(const AudioFileCallbacks& files, void* handle, uint64_t size)
        : mFiles(files), mpHandle(handle), mSize(size) {}
    uint64_t GetSize() const { return mSize; }
    // Bytes read (fewer at the end); -1 when the read was refused.
    int64_t Read(uint64_t offset, void* buffer, uint32_t bytes);

private:
    AudioFileCallbacks mFiles;
    void* mpHandle;
    uint64_t mSize;
};

// Turns a file into samples. The system tries the decoders the engine registered first, then its own (WAV
// and the other formats libsndfile reads, Ogg Vorbis).
class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;
    // True when the decoder takes a file that starts with these bytes.
    virtual bool Accepts(const uint8_t* head, size_t bytes) const = 0;
    // Runs on the loader thread. eAudioOk, eAudioFormat for a file it cannot read, eAudioMemory.
    virtual AudioResult Decode(AudioFileReader& file, AudioSampleBuffer& output) const = 0;
    // The format and the length (SetProbedFrames) without the samples; by default a whole decode.
    virtual AudioResult Probe(AudioFileReader& file, AudioSampleBuffer& output) const { return Decode(file, output); }
};

// A sound: opened without blocking; its samples arrive on the loader thread and the open completes inside
// AudioSystem::Update.
class AudioSound {
public:
    // eAudioOk with the state; for a failed open also the reason.
    AudioResult GetOpenState(AudioOpenState* state, AudioResult* openResult = nullptr) const;
    // eAudioNotReady while loading.
    AudioResult GetLength(uint32_t* milliseconds) const;
    AudioResult GetFormat(int* channels, int* rate) const;
    // In frames: the length, the loop region (end inclusive) and the number of sync points.
    AudioResult GetLengthFrames(uint32_t* frames) const;
    AudioResult GetLoopPoints(uint32_t* start, uint32_t* end) const;
    AudioResult GetSyncPointCount(int* count) const;
    const std::string& GetName() const { return mName; }
    bool IsHeaderOnly() const { return mbHeaderOnly; }

private:
    friend class AudioSystem;
    AudioSound() = default;
    std::string mName;
    bool mbHeaderOnly = false;
    AudioOpenState mState = AudioOpenState::eLoading;
    AudioResult mOpenResult = eAudioNotReady;
    std::shared_ptr<AudioSampleBuffer> mpSamples;
};

class AudioVoice;
// Called on the audio thread (inside Update or Render) once the voice has passed a sync point of its sound.
using AudioSyncCallback = void (*)(AudioVoice voice, uint64_t user);

// A playing sound, by handle: a stale handle (its voice ended or was stolen) answers eAudioInvalidHandle.
class AudioVoice {
public:
    AudioVoice() = default;
    bool IsValid() const;

    AudioResult Stop();
    AudioResult SetPaused(bool paused);
    AudioResult SetMute(bool mute);
    AudioResult SetVolume(float gain);
    AudioResult SetPitch(float pitch);
    AudioResult SetPan(float pan);
    AudioResult SetLooped(bool looped);
    AudioResult SetReverbWet(float level);
    AudioResult Set3D(bool positional);
    AudioResult Set3DPosition(const AudioVector& position);
    AudioResult Set3DDistances(float minDistance, float maxDistance);
    AudioResult SetGroup(AudioGroup* group);
    AudioResult AddFilter(AudioFilter* filter);
    AudioResult RemoveFilter(AudioFilter* filter);
    AudioResult SetPosition(uint32_t milliseconds);
    AudioResult SetPositionFrames(uint32_t frame);
    AudioResult GetPosition(uint32_t* milliseconds) const;
    AudioResult IsPlaying(bool* playing) const;
    AudioResult GetPan(float* pan) const;
    AudioResult GetVolume(float* gain) const;
    AudioResult Get3DDistances(float* minDistance, float* maxDistance) const;
    AudioResult IsLooped(bool* looped) const;
    AudioResult GetGroup(AudioGroup** group) const;
    AudioResult GetFilterCount(int* count) const;
    // Null removes it. The callback may stop the voice, move it or remove itself.
    AudioResult SetSyncCallback(AudioSyncCallback callback, uint64_t user);
    AudioSound* GetSound() const;

private:
    friend class AudioSystem;
    AudioVoice(AudioSystem* system, uint32_t slot, uint32_t generation)
        : mpSystem(system), mSlot(slot), mGeneration(generation) {}
    struct VoiceState* Find() const;

    AudioSystem* mpSystem = nullptr;
    uint32_t mSlot = 0;
    uint32_t mGeneration = 0;
};

// A mixing group: volume, mute and pause for every voice in it and in its child groups, and filters that
// each of those voices runs after its own.
class AudioGroup {
public:
    void SetVolume(float gain) { mVolume = gain; }
    float GetVolume() const { return mVolume; }
    void SetMute(bool mute) { mbMute = mute; }
    bool IsMuted() const { return mbMute; }
    void SetPaused(bool paused) { mbPaused = paused; }
    bool IsPaused() const { return mbPaused; }
    // The master group has no parent; others default to the master. A parent that would make a loop is refused.
    AudioResult SetParent(AudioGroup* parent);
    AudioGroup* GetParent() const { return mpParent; }
    AudioResult AddFilter(AudioFilter* filter);
    const std::string& GetName() const { return mName; }

private:
    friend class AudioSystem;
    AudioGroup() = default;
    std::string mName;
    AudioGroup* mpParent = nullptr;
    float mVolume = 1.0f;
    bool mbMute = false;
    bool mbPaused = false;
    std::vector<AudioFilter*> mFilters;
};

// A second-order low- or high-pass filter; bypassed filters pass the signal untouched.
class AudioFilter {
public:
    AudioFilterType GetType() const { return mType; }
    void SetCutoff(float hertz) { mCutoff = hertz; }
    float GetCutoff() const { return mCutoff; }
    void SetBypass(bool bypass) { mbBypass = bypass; }
    bool IsBypassed() const { return mbBypass; }

private:
    friend class AudioSystem;
    AudioFilter() = default;
    AudioFilterType mType = AudioFilterType::eLowPass;
    float mCutoff = 5000.0f;
    bool mbBypass = false;
};

// Counts the bytes the layer holds through the memory callbacks.
class AudioMemoryCounter {
public:
    void Add(size_t bytes);
    void Remove(size_t bytes);
    void Fail() { mbFailed = true; }
    AudioMemoryStats Get() const;
    void ClearFailure() { mbFailed = false; }

private:
    std::atomic<size_t> mCurrent{0};
    std::atomic<size_t> mPeak{0};
    std::atomic<bool> mbFailed{false};
};

struct AudioSystemSettings {
    int mMaxVoices = 128;
    AudioMemoryCallbacks mMemory; // empty: the standard heap
    AudioFileCallbacks mFiles; // empty: names are paths of the file system
    // Seconds of a monotonic clock; the loopback mix keeps pace with it in Update (empty: no pacing).
    std::function<double()> mClock;
    // Run first and last on the loader thread (the engine gives it what its decoders need of a thread).
    std::function<void()> mLoaderThreadStart;
    std::function<void()> mLoaderThreadEnd;
};

// The audio layer: sounds, voices, groups, filters, the listener and one reverb over a mixer backend.
// Everything but the loader thread runs on the thread that owns the system (the audio thread).
//
// Lifecycle: ChooseBackend -> AudioSystem(backend) -> OpenSound / PlaySound / ... each frame Update (which
// completes opens and feeds the mixer; the loopback is mixed by Render or, with a clock, by Update) -> destroyed
// (the loader thread ends, voices and sounds go).
class AudioSystem {
public:
    // Flags of OpenSound.
    static constexpr uint32_t kOpenBlocking = 1; // decode now, on the calling thread
    static constexpr uint32_t kOpenHeaderOnly = 2; // the format and length only; such a sound does not play

    // The backend for a run: OpenAL Soft on the default device, else (no device, or headless) its loopback
    // device. Note tells what was chosen when it is not what was asked for. Null when OpenAL cannot even make a
    // loopback device.
    static std::unique_ptr<AudioBackend> ChooseBackend(bool headless, std::string* note);

    explicit AudioSystem(std::unique_ptr<AudioBackend> backend, AudioSystemSettings settings = {});
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    AudioBackend& GetBackend() { return *mpBackend; }

    // Before the first open; tried before the layer's own decoders.
    void RegisterDecoder(std::unique_ptr<AudioDecoder> decoder);
    // Starts an open; the sound reports eLoading until an Update completes it. eAudioOk with the sound
    // (released with ReleaseSound) or eAudioInvalidParam.
    AudioResult OpenSound(const char* name, uint32_t flags, AudioSound** sound) {
        return OpenSound(name, flags, sound, nullptr);
    }
    // The same for a sound held in memory (a bank's embedded sample); the name only names it.
    AudioResult OpenSoundMemory(const char* name, std::shared_ptr<const std::vector<uint8_t>> bytes, uint32_t flags,
                                AudioSound** sound);
    // Stops the voices that play it.
    AudioResult ReleaseSound(AudioSound* sound);
    // eAudioNotReady while the sound loads, eAudioFormat when its open failed, eAudioNoVoice when every voice
    // plays and none is quieter to steal.
    AudioResult PlaySound(AudioSound* sound, AudioGroup* group, bool paused, AudioVoice* voice);

    AudioGroup* GetMasterGroup() { return mGroups.front().get(); }
    AudioResult CreateGroup(const char* name, AudioGroup** group);
    AudioResult CreateFilter(AudioFilterType type, AudioFilter** filter);
    // Takes the filter off every voice and group that runs it, then frees it.
    AudioResult ReleaseFilter(AudioFilter* filter);

    void SetListener(const AudioVector& position, const AudioQuaternion& orientation);
    void SetReverb(const AudioReverbProperties& reverb);
    void GetOutputFormat(int* rate, int* channels) const;
    AudioMemoryStats GetMemoryStats() const { return mpCounter->Get(); }
    // Forgets that an allocation failed (the failure flag of the stats).
    void ClearMemoryFailure() { mpCounter->ClearFailure(); }
    int GetPlayingVoiceCount() const;

    // Completes opens, feeds the mixer, ends voices that played out; with a clock, mixes the loopback
    // device up to now (into the WAV file when one is set).
    AudioResult Update();
    // Waits until the loader has decoded every open started so far, then completes them: a run paced by its
    // frames sounds the same however fast the loader thread gets to run.
    void FinishOpens();
    // Mixes exactly frames of the loopback device (stereo, interleaved) after feeding the mixer.
    AudioResult Render(float* output, int frames);
    // Writes every mix of the loopback device to a WAV file, through a temporary file renamed at the end.
    bool SetWavOutput(const std::string& path);
    bool CloseWavOutput();

private:
    friend class AudioVoice;
    struct Job;
    struct WavSink;

    void LoaderMain();
    AudioResult OpenSound(const char* name, uint32_t flags, AudioSound** sound,
                          std::shared_ptr<const std::vector<uint8_t>> bytes);
    AudioResult Decode(const std::string& name, AudioSampleBuffer& output, bool headerOnly = false,
                       const std::vector<uint8_t>* bytes = nullptr) const;
    void CompleteOpens();
    void Feed();
    void FeedVoice(VoiceState& voice);
    void RunSyncCallbacks(uint32_t slot);
    void EndVoice(VoiceState& voice);
    AudioSourceParams ComputeParams(const VoiceState& voice) const;
    void RenderBlocks(float* output, int frames);

    std::unique_ptr<AudioBackend> mpBackend;
    AudioSystemSettings mSettings;
    std::unique_ptr<AudioMemoryCounter> mpCounter;
    std::vector<std::unique_ptr<AudioDecoder>> mDecoders;
    std::vector<std::unique_ptr<AudioSound>> mSounds;
    std::vector<std::unique_ptr<AudioGroup>> mGroups;
    std::vector<std::unique_ptr<AudioFilter>> mFilters;
    std::vector<std::unique_ptr<VoiceState>> mVoices;
    AudioVector mListenerPosition;
    AudioVector mListenerForward{0.0f, 0.0f, 1.0f};
    AudioVector mListenerUp{0.0f, 1.0f, 0.0f};

    std::mutex mJobLock;
    std::condition_variable mJobReady;
    std::condition_variable mJobDone;
    int mDecoding = 0;
    std::deque<std::shared_ptr<Job>> mJobs;
    std::vector<std::shared_ptr<Job>> mDone;
    std::vector<std::shared_ptr<Job>> mPending;
    bool mbQuitLoader = false;
    std::thread mLoader;

    double mLastClock = -1.0;
    double mFramesOwed = 0.0;
    std::unique_ptr<WavSink> mpWav;
};
