#pragma once

#include "GameEngine/core/ConsoleLineBuffer.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"

#include <climits>
#include <concepts>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <streambuf>

// The engine console: an output stream that cuts what is written to it into lines, stamps each line with
// the current level and channel, keeps the recent lines and hands every completed line to its listeners
// (Callbacks::Call with the ConsoleLine and its type description).
//
// One console is created by engine start-up and published with SetInstance; ConsoleMessage writes to it.
// All console state is guarded by one lock (Lock()), taken by every operation below, so that a message
// written under a MessageScope is never mixed with another thread's. The stream interface (operator<<)
// fills a put area that has no lock: use it from one thread, or hold Lock() around the whole statement.
// Listeners run under the lock; what they write to the console themselves is dropped (it would land in
// the very line they are handed).
class ConsoleBase : public std::ostream {
public:
    static constexpr int kPutAreaSize = 4096;
    static constexpr uint32_t kLineStoreSize = 2048;
    static constexpr int kFormatBufferSize = 8192;

    class ConsoleStreamBuf : public std::streambuf {
    public:
        explicit ConsoleStreamBuf(ConsoleBase* console);

    protected:
        int_type overflow(int_type c) override;
        // Nothing can be read from the console.
        int_type underflow() override;
        int sync() override;

    private:
        ConsoleBase* mpConsole;
    };

    // Sets level and channel for one message under the console lock, and clears them after it (a message
    // written from inside another gets the outer values back).
    class MessageScope {
    public:
        MessageScope(ConsoleBase& console, int32_t level, const char* channel);
        ~MessageScope();
        MessageScope(const MessageScope&) = delete;
        MessageScope& operator=(const MessageScope&) = delete;

    private:
        std::lock_guard<std::recursive_mutex> mGuard;
        ConsoleBase& mConsole;
        int32_t mOuterLevel;
        const char* mpOuterChannel;
    };

    ConsoleBase();
    ~ConsoleBase() override;
    ConsoleBase(const ConsoleBase&) = delete;
    ConsoleBase& operator=(const ConsoleBase&) = delete;

    bool Put(char c);
    void Write(const char* text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void VPrintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Stamps and announces the current line as it is, without ending it.
    void FlushLine();
    void Clear();

    ConsoleLine* CurrentLine() const { return mLines.CurrentLine(); }

    // A Symbol's text is not kept, and its decimal form is not worth a line: nothing is written.
    // (A template, so that texts that convert to a Symbol still go to the stream.)
    template <class S>
        requires std::same_as<S, Symbol>
    ConsoleBase& operator<<(const S&) {
        return *this;
    }
    // Nor is a String written through the stream interface: it goes the way of a Symbol. Console text is
    // written with ConsoleMessage or Printf.
    template <class S>
        requires std::same_as<S, String>
    ConsoleBase& operator<<(const S&) {
        return *this;
    }

    // The console that ConsoleMessage writes to; null when there is none.
    static ConsoleBase* Instance();
    static void SetInstance(ConsoleBase* console);
    static std::recursive_mutex& Lock();

    // How much the calling thread tells: its messages (ConsoleMessage) of a level above this are left out,
    // on the console and on stderr alike. Each thread has its own; every level passes until it sets one.
    static constexpr int32_t kAllLevels = INT32_MAX;
    static void SetThreadVerbosity(int32_t verbosity);
    static int32_t ThreadVerbosity();
    // Sets the calling thread's verbosity while it lasts, and gives the one before back.
    class VerbosityScope {
    public:
        explicit VerbosityScope(int32_t verbosity) : mPrevious(ThreadVerbosity()) { SetThreadVerbosity(verbosity); }
        ~VerbosityScope() { SetThreadVerbosity(mPrevious); }
        VerbosityScope(const VerbosityScope&) = delete;
        VerbosityScope& operator=(const VerbosityScope&) = delete;

    private:
        int32_t mPrevious;
    };

    Callbacks mListeners;
    ConsoleStreamBuf mStreamBuf;
    char mPutArea[kPutAreaSize];
    ConsoleLineBuffer mLines;
    String mName = "Unnamed console";
    int32_t mScriptWord = 0; // set by the script layer
    int32_t mLevel = 0;
    const char* mChannel = nullptr;
    bool mbEnabled = true; // cleared by the object cache while it flushes
    // ConsoleMessage also writes the message to stderr, so that nothing is lost in a headless run.
    bool mbEchoToStderr = true;

private:
    friend class ConsoleStreamBuf;
    void LineStep(char c);
    void Announce();

    bool mbInListeners = false;
};
