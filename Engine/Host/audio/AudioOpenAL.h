#pragma once

#include "Host/audio/AudioBackend.h"

#include <memory>
#include <string>

// The mixer over OpenAL Soft: a real output device, or the loopback device (48 kHz stereo float, rendered
// by the caller), each with one EFX EAX-reverb slot.
class OpenALAudioBackend : public AudioBackend {
public:
    // The default output device; null (and a reason) when none opens.
    static std::unique_ptr<OpenALAudioBackend> OpenDevice(std::string* reason);
    // The loopback device; null (and a reason) when OpenAL Soft cannot make one.
    static std::unique_ptr<OpenALAudioBackend> OpenLoopback(std::string* reason);

    ~OpenALAudioBackend() override;

    std::string GetName() const override;
    int GetSampleRate() const override { return mSampleRate; }
    int GetChannelCount() const override { return 2; }
    bool IsLoopback() const override { return mbLoopback; }
    uint32_t CreateSource() override;
    void DestroySource(uint32_t source) override;
    void QueueBuffer(uint32_t source, const float* samples, int frames, int channels, int rate) override;
    int TakePlayedFrames(uint32_t source) override;
    int GetQueuedBuffers(uint32_t source) override;
    void SetSourceParams(uint32_t source, const AudioSourceParams& params) override;
    void SetListener(const AudioVector& position, const AudioVector& forward, const AudioVector& up) override;
    void SetReverb(const AudioReverbProperties& reverb) override;
    bool Render(float* output, int frames) override;
    bool IsLost() override;
    bool Reopen() override;

private:
    struct State;
    OpenALAudioBackend();
    bool MakeContext(std::string* reason);

    std::unique_ptr<State> mpState;
    bool mbLoopback = false;
    int mSampleRate = 48000;
};
