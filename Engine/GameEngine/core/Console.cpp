/*
 * Formats a message on the stack, then writes it to the published console and, if there is none or
 * echo is on, to stderr. The verbosity check comes first, so a suppressed message costs no
 * formatting or locking.
 */
#include "GameEngine/core/Console.h"

#include "GameEngine/core/ConsoleBase.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void ConsoleMessage(int level, const char* channel, const char* format, ...) {
    if (!format || level > ConsoleBase::ThreadVerbosity()) return;
    char text[ConsoleBase::kFormatBufferSize];
    text[0] = '\0';
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0) text[0] = '\0';
    text[sizeof text - 1] = '\0';
    const size_t length = std::strlen(text);
    // Judged on the text after any cut to the buffer size, so a truncated message still gets its
    // newline.
    const bool endsLine = length > 0 && text[length - 1] == '\n';

    // One lock over the whole message: level, channel and text of two threads never mix.
    std::lock_guard<std::recursive_mutex> guard(ConsoleBase::Lock());
    ConsoleBase* console = ConsoleBase::Instance();
    if (console) {
        ConsoleBase::MessageScope scope(*console, level, channel);
        console->Write(text);
        if (!endsLine) console->Put('\n');
    }
    // Text a listener sends here is dropped by the console but can still reach stderr.
    if (!console || console->mbEchoToStderr) {
        if (channel)
            std::fprintf(stderr, "[%s] %s%s", channel, text, endsLine ? "" : "\n");
        else
            std::fprintf(stderr, "%s%s", text, endsLine ? "" : "\n");
    }
}
