#pragma once

#include "Host/audio/AudioSystem.h"

// WAV (and the other formats libsndfile reads from a "RIFF", "FORM" or "fLaC" header); the first loop of
// the instrument chunk is the loop region, cue points are sync points.
class SndfileAudioDecoder : public AudioDecoder {
public:
    bool Accepts(const uint8_t* head, size_t bytes) const override;
    AudioResult Decode(AudioFileReader& file, AudioSampleBuffer& output) const override;
    AudioResult Probe(AudioFileReader& file, AudioSampleBuffer& output) const override;
};

// Ogg Vorbis through libvorbisfile; the comments "LOOPSTART", "LOOPEND" (the loop's last frame) and
// "SYNCPOINT" (any number) give the loop region and sync points in frames.
class VorbisAudioDecoder : public AudioDecoder {
public:
    bool Accepts(const uint8_t* head, size_t bytes) const override;
    AudioResult Decode(AudioFileReader& file, AudioSampleBuffer& output) const override;
    AudioResult Probe(AudioFileReader& file, AudioSampleBuffer& output) const override;
};
