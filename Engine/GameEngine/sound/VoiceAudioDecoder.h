#pragma once

#include "Host/audio/AudioSystem.h"

// Plays voice data: a ".vox" file (a meta stream holding a VoiceData) decoded whole into the audio layer's
// samples. The engine registers it with the layer.
class VoiceAudioDecoder : public AudioDecoder {
public:
    // Voice files above this size are refused before anything is read.
    static constexpr uint64_t kMaxFileBytes = 64u << 20;
    // Ten minutes at 48 kHz: a longer voice is refused.
    static constexpr int64_t kMaxSamples = 48000 * 600;

    bool Accepts(const uint8_t* head, size_t bytes) const override;
    AudioResult Decode(AudioFileReader& file, AudioSampleBuffer& output) const override;
};
