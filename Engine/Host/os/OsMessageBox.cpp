#include "Host/os/OsMessageBox.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<OsMessageBoxSink> gSink{nullptr};

} // namespace

void OsShowMessageBox(const char* title, const char* text, eOsMessageBoxIcon icon) {
    if (OsMessageBoxSink sink = gSink.load(std::memory_order_acquire)) {
        sink(title ? title : "", text ? text : "", icon);
        return;
    }
    const char* body = text ? text : "";
    const size_t length = std::strlen(body);
    const bool endsLine = length > 0 && body[length - 1] == '\n';
    std::fprintf(stderr, "%s: %s%s", title ? title : "", body, endsLine ? "" : "\n");
    std::fflush(stderr);
}

void OsSetMessageBoxSink(OsMessageBoxSink sink) { gSink.store(sink, std::memory_order_release); }
