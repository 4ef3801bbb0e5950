#pragma once

#include "Host/audio/AudioTypes.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the audio system sets on one output source each update.
struct AudioSourceParams {
    float mGain = 1.0f;
    float mPitch = 1.0f;
    float mReverbSend = 0.0f; // 0 dry only, 1 full send to the reverb
    bool mb3D = false; // mono, placed at mPosition; otherwise played as it is, beside the listener
    AudioVector mPosition;
    bool mbPaused = false;
};

// The mixer beneath the audio system: sources fed with short queues of float buffers, a listener, one
// reverb. The system does decoding, filters, panning of flat voices, gains and roll-off itself; the mixer
// resamples (pitch), places 3D sources around the listener, sends to the reverb and mixes.
//
// Lifecycle: made by AudioSystem::ChooseBackend or a test -> owned by one AudioSystem, which calls it from one
// thread only -> destroyed with it.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // The output's name for the start-up line ("loopback device", or the device's own).
    virtual std::string GetName() const = 0;
    virtual int GetSampleRate() const = 0;
    virtual int GetChannelCount() const = 0;
    // True when the tests or the clock drive the mix through Render (no device plays by itself).
    virtual bool IsLoopback() const = 0;

    // 0 when no more sources can be made.
    virtual uint32_t CreateSource() = 0;
    virtual void DestroySource(uint32_t source) = 0;
    // Appends frames of interleaved floats (1 or 2 channels) at the given rate to the source's queue and
    // keeps the source playing.
    virtual void QueueBuffer(uint32_t source, const float* samples, int frames, int channels, int rate) = 0;
    // Unqueues the buffers the source has played and answers how many frames they held.
    virtual int TakePlayedFrames(uint32_t source) = 0;
    // Buffers still queued (playing or waiting).
    virtual int GetQueuedBuffers(uint32_t source) = 0;
    virtual void SetSourceParams(uint32_t source, const AudioSourceParams& params) = 0;

    virtual void SetListener(const AudioVector& position, const AudioVector& forward, const AudioVector& up) = 0;
    virtual void SetReverb(const AudioReverbProperties& reverb) = 0;

    // Mixes frames of interleaved output into the buffer (loopback only; others answer false).
    virtual bool Render(float* output, int frames) = 0;
    // The device was lost; the system reopens it on its next update.
    virtual bool IsLost() { return false; }
    virtual bool Reopen() { return true; }
    // A test backend may decide the open state of a file name instead of the file (false: read the file).
    virtual bool FindScriptedOpenState(const std::string&, AudioOpenState*) const { return false; }
    // True when an open of that name is to be refused at once (no sound is made).
    virtual bool RefusesOpen(const std::string&) const { return false; }
    // The length a scripted ready file has (1000 ms unless scripted).
    virtual bool FindScriptedLength(const std::string&, uint32_t*) const { return false; }
};

// Backend for tests of the layers above: every call lands in a log, nothing is mixed, and the open state of
// any file name can be scripted. Played buffers count as played at the next Render.
class ScriptedAudioBackend : public AudioBackend {
public:
    ScriptedAudioBackend() = default;

    std::string GetName() const override { return "scripted"; }
    int GetSampleRate() const override { return 48000; }
    int GetChannelCount() const override { return 2; }
    bool IsLoopback() const override { return true; }
    uint32_t CreateSource() override;
    void DestroySource(uint32_t source) override;
    void QueueBuffer(uint32_t source, const float* samples, int frames, int channels, int rate) override;
    int TakePlayedFrames(uint32_t source) override;
    int GetQueuedBuffers(uint32_t source) override;
    void SetSourceParams(uint32_t source, const AudioSourceParams& params) override;
    void SetListener(const AudioVector& position, const AudioVector& forward, const AudioVector& up) override;
    void SetReverb(const AudioReverbProperties& reverb) override;
    bool Render(float* output, int frames) override;

    // The open state a file of that name reports instead of being read (eLoading holds it loading).
    void ScriptOpenState(const std::string& name, AudioOpenState state);
    bool FindScriptedOpenState(const std::string& name, AudioOpenState* state) const override;
    void ScriptLength(const std::string& name, uint32_t milliseconds);
    void ScriptRefusedOpen(const std::string& name);
    bool RefusesOpen(const std::string& name) const override;
    bool FindScriptedLength(const std::string& name, uint32_t* milliseconds) const override;
    void SetMaxSources(uint32_t count) { mMaxSources = count; }

    std::vector<std::string> TakeLog();
    const AudioSourceParams* FindSourceParams(uint32_t source) const;

private:
    struct Source {
        std::vector<int> mQueued; // frames per buffer
        int mPlayed = 0;
        AudioSourceParams mParams;
    };
    void Log(std::string line);

    mutable std::mutex mLock;
    std::vector<std::string> mLog;
    std::map<uint32_t, Source> mSources;
    std::map<std::string, AudioOpenState> mOpenStates;
    std::map<std::string, uint32_t> mLengths;
    std::vector<std::string> mRefused;
    uint32_t mNextSource = 1;
    uint32_t mMaxSources = 128;
};
