#pragma once

#include "Host/audio/AudioSystem.h"

// WAV (and the other formats libsndfile reads from a "RIFF", "FORM" or "fLaC" header).
class SndfileAudioDecoder : public AudioDecoder {
public:
    bool Accepts(const uint8_t* head, size_t bytes) const override;
    AudioResult Decode(AudioFileReader& file, AudioSampleBuffer& output) const override;
};

// Ogg Vorbis through libvorbisfile.
class VorbisAudioDecoder : public AudioDecoder {
public:
    bool Accepts(const uint8_t* head, size_t bytes) const override;
    AudioResult Decode(AudioFileReader& file, AudioSampleBuffer& output) const override;
};
