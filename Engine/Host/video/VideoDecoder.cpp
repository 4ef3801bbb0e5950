/*
 * Opening a movie goes through one process-wide opener pointer; with none set, or with an empty
 * name, Open fills in the error text and answers null.
 */
#include "Host/video/VideoDecoder.h"

namespace {
VideoDecoder::Opener gOpener = nullptr;
}

bool VideoDecoder::IsAvailable() { return gOpener != nullptr; }

std::unique_ptr<VideoDecoder> VideoDecoder::Open(const std::string& name, std::string& error) {
    if (gOpener && !name.empty()) return gOpener(name, error);
    error = name.empty() ? std::string("no movie named") : std::string(kNoVideoBackend);
    return nullptr;
}

VideoDecoder::Opener VideoDecoder::SetOpener(Opener opener) {
    Opener previous = gOpener;
    gOpener = opener;
    return previous;
}
