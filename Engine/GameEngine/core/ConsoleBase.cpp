/*
 * Feeds characters from the stream buffer, Put and Write through LineStep, which stores them in
 * the line ring and announces a line to the listeners when its newline arrives. A recursive lock
 * guards this path, and the published instance is an atomic pointer that can be read without it.
 */
#include "GameEngine/core/ConsoleBase.h"

#include "GameEngine/core/Console.h"
#include "Host/tlsf/TlsfRegion.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<ConsoleBase*> gInstance{nullptr};
thread_local int32_t tVerbosity = ConsoleBase::kAllLevels;

// The region manager below core tells its refusals through this while a console exists.
void ReportTlsfRefusal(const char* text) { ConsoleMessage(1, nullptr, "%s", text); }

} // namespace

ConsoleBase::ConsoleStreamBuf::ConsoleStreamBuf(ConsoleBase* console) : mpConsole(console) {
    setp(console->mPutArea, console->mPutArea + kPutAreaSize);
}

ConsoleBase::ConsoleStreamBuf::int_type ConsoleBase::ConsoleStreamBuf::overflow(int_type c) {
    // Pending characters go out before c, which keeps the order of the text.
    if (pptr() > pbase() && sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    mpConsole->LineStep(traits_type::to_char_type(c));
    return 0;
}

ConsoleBase::ConsoleStreamBuf::int_type ConsoleBase::ConsoleStreamBuf::underflow() { return traits_type::eof(); }

int ConsoleBase::ConsoleStreamBuf::sync() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (const char* p = pbase(); p < pptr(); ++p) mpConsole->LineStep(*p);
    // Setting the same bounds again moves the write position back to the start, so nothing is
    // delivered twice.
    setp(pbase(), epptr());
    return 0;
}

// The guard is the first member: the lock is held before the outer values are read, and released
// after the destructor has put them back.
ConsoleBase::MessageScope::MessageScope(ConsoleBase& console, int32_t level, const char* channel)
    : mGuard(Lock()), mConsole(console), mOuterLevel(console.mLevel), mpOuterChannel(console.mChannel) {
    console.mLevel = level;
    console.mChannel = channel;
}

ConsoleBase::MessageScope::~MessageScope() {
    // Outside any other message these are 0 and null again.
    mConsole.mLevel = mOuterLevel;
    mConsole.mChannel = mpOuterChannel;
}

ConsoleBase::ConsoleBase() : std::ostream(nullptr), mStreamBuf(this) {
    mLines.Init(kLineStoreSize);
    // The base stream was built with a null buffer, as mStreamBuf did not exist yet; rdbuf
    // attaches it and clears the error state this left.
    rdbuf(&mStreamBuf);
    // Flushes after each output operation, so streamed text does not wait for the put area to
    // fill.
    setf(std::ios::unitbuf);
}

ConsoleBase::~ConsoleBase() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // A console that is no longer the published one must not unpublish its successor.
    if (gInstance.load(std::memory_order_relaxed) == this) gInstance.store(nullptr, std::memory_order_release);
}

ConsoleBase* ConsoleBase::Instance() { return gInstance.load(std::memory_order_acquire); }

void ConsoleBase::SetInstance(ConsoleBase* console) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    gInstance.store(console, std::memory_order_release);
    TlsfRegion::SetReporter(console ? &ReportTlsfRefusal : nullptr);
}

void ConsoleBase::SetThreadVerbosity(int32_t verbosity) { tVerbosity = verbosity; }

int32_t ConsoleBase::ThreadVerbosity() { return tVerbosity; }

// Recursive because a thread inside a MessageScope takes it again in Write and Put.
std::recursive_mutex& ConsoleBase::Lock() {
    // Never destroyed: messages may be written while static objects are destroyed.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

bool ConsoleBase::Put(char c) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    LineStep(c);
    return true;
}

void ConsoleBase::Write(const char* text) {
    if (!text) return;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (; *text; ++text) LineStep(*text);
}

void ConsoleBase::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void ConsoleBase::VPrintf(const char* format, va_list args) {
    if (!format) return;
    char text[kFormatBufferSize];
    text[0] = '\0';
    // Longer text is cut to kFormatBufferSize - 1 characters.
    if (std::vsnprintf(text, sizeof text, format, args) < 0) return;
    text[kFormatBufferSize - 1] = '\0';
    Write(text);
}

void ConsoleBase::FlushLine() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // The line stays current, so its listeners see it again, with whatever was added, once its
    // newline arrives.
    if (!mbInListeners) Announce();
}

void ConsoleBase::Clear() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    mLines.Reset();
}

void ConsoleBase::LineStep(char c) {
    // A listener that writes to the console would grow or re-announce the very line it is handed.
    if (mbInListeners) return;
    // Must come before PutChar, which opens a new line on a newline; after it, CurrentLine would
    // be the empty new line instead of the finished one.
    if (c == '\n') Announce();
    mLines.PutChar(c);
}

void ConsoleBase::Announce() {
    ConsoleLine* line = mLines.CurrentLine();
    if (!line) return;
    line->mLevel = mLevel;
    // The pointer is stored, not the characters, so the channel string must outlive the line in
    // the ring.
    line->mChannel = mChannel;
    mbInListeners = true;
    mListeners.Call(line, ConsoleLineTypeDescription());
    mbInListeners = false;
}
