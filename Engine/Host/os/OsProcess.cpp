#include "Host/os/OsProcess.h"

#include <unistd.h>

#include <vector>

std::string OsExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        // A path that filled the buffer may have been cut: try again with more room.
        if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), size_t(length));
        if (buffer.size() >= 65536) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}
