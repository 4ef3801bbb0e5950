#include "Host/video/VideoDecoder.h"

bool VideoDecoder::IsAvailable() { return false; }

std::unique_ptr<VideoDecoder> VideoDecoder::Open(const std::string& name, std::string& error) {
    error = name.empty() ? std::string("no movie named") : std::string(kNoVideoBackend);
    return nullptr;
}
