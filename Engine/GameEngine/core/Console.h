#pragma once

// Writes one message to the engine console at a level (0-4) and on a channel (null for none).
// Safe to call from any thread: one message is never mixed with another. A level above the calling thread's
// verbosity (ConsoleBase::SetThreadVerbosity) writes nothing.
void ConsoleMessage(int level, const char* channel, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
