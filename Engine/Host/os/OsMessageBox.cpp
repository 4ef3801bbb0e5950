#include "Host/os/OsMessageBox.h"

#include <unistd.h>

#include <cerrno>
#include <string>

void OsMessageBox(const char* caption, const char* text) {
    std::string message = caption && *caption ? std::string(caption) + ": " : std::string();
    message += text ? text : "";
    if (message.empty() || message.back() != '\n') message += '\n';
    size_t done = 0;
    while (done < message.size()) {
        const ssize_t written = ::write(STDERR_FILENO, message.data() + done, message.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += size_t(written);
    }
}
