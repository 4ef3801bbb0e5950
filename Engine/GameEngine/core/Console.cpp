#include "GameEngine/core/Console.h"

#include <cstdarg>
#include <cstdio>

void ConsoleMessage(int, const char* channel, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (channel) std::fprintf(stderr, "[%s] ", channel);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}
