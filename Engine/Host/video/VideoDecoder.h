#pragma once

#include <memory>
#include <string>

// The host's video decoding. This build links no video decoding library, so opening a movie always fails
// with the reason kNoVideoBackend: players keep their state and timing and report that reason once.
class VideoDecoder {
public:
    static constexpr const char* kNoVideoBackend = "no video backend";

    virtual ~VideoDecoder() = default;

    // Whether any movie can be decoded at all.
    static bool IsAvailable();
    // A decoder for the movie bytes under the name; null with the reason in `error` when it cannot be had.
    static std::unique_ptr<VideoDecoder> Open(const std::string& name, std::string& error);

    // Tests script their own decoders: while an opener is set, Open asks it and movies count as available.
    // Answers the opener it replaces; null restores the built-in answer.
    using Opener = std::unique_ptr<VideoDecoder> (*)(const std::string& name, std::string& error);
    static Opener SetOpener(Opener opener);

    virtual double GetDuration() const = 0;
    // Decodes up to the time (seconds); false once the movie has ended or failed.
    virtual bool AdvanceTo(double seconds) = 0;
};
