#include "Host/crash/CrashSignals.h"

#include "Host/os/OsUserFolders.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <new>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathSize = 4096;
constexpr size_t kCommentSize = 1024;
constexpr int kMaxFrames = 64;

// Everything the handler reads, prepared at install time.
char sReportPath[kPathSize];
char sComment[kCommentSize];
unsigned sBuildId = 0;
void (*spAfterReport)(int signal) = nullptr;
void* sAltStack = nullptr;
// The actions in place before the first install (a sanitizer's, a debugging tool's, or the default): a crash
// is handed on to them once reported.
struct sigaction sPrevious[sizeof(kSignals) / sizeof(kSignals[0])];
bool sbInstalled = false;
// The first fatal signal is the crash: what a handled-on handler raises afterwards (a sanitizer's abort, say)
// keeps its report.
volatile sig_atomic_t sbReported = 0;

void Append(char*& at, char* end, const char* text) {
    while (*text && at < end) *at++ = *text++;
}

void AppendNumber(char*& at, char* end, unsigned long value, unsigned base) {
    char digits[32];
    int count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value && count < 32);
    while (count > 0 && at < end) *at++ = digits[--count];
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written <= 0) return;
        data += written;
        size -= size_t(written);
    }
}

// Ends the process by the signal, as without any handler.
void EndBySignal(int signal) {
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    const bool first = !sbReported;
    sbReported = 1;
    const int fd = first ? open(sReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
        char text[2048];
        char* at = text;
        char* end = text + sizeof(text) - 1;
        Append(at, end, "signal: ");
        Append(at, end, SignalName(signal));
        Append(at, end, " (");
        AppendNumber(at, end, unsigned(signal), 10);
        Append(at, end, ")\naddress: 0x");
        AppendNumber(at, end, reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr), 16);
        Append(at, end, "\nbuild id: 0x");
        AppendNumber(at, end, sBuildId, 16);
        Append(at, end, "\ncomment: ");
        Append(at, end, sComment);
        Append(at, end, "\nbacktrace:\n");
        WriteAll(fd, text, size_t(at - text));
        void* frames[kMaxFrames];
        const int count = backtrace(frames, kMaxFrames);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    if (spAfterReport && first) spAfterReport(signal);
    // Hand the signal on to what was there before: a handler of its own, or the system's way of ending the
    // process (with a core dump when the limits allow one).
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
        if (kSignals[i] != signal) continue;
        const struct sigaction& previous = sPrevious[i];
        sigaction(signal, &previous, nullptr);
        if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_ERR) {
            previous.sa_handler(signal);
            return;
        }
        break;
    }
    EndBySignal(signal);
}

bool CopyText(char* buffer, size_t size, const std::string& text) {
    if (text.size() >= size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

bool OsInstallCrashHandler(const OsCrashSettings& settings) {
    std::string folder = settings.mFolder;
    if (folder.empty()) return false;
    if (folder.back() != '/') folder += '/';
    if (!OsMakeFolders(folder)) return false;

    const std::string path = folder + settings.mFilePrefix + std::to_string(long(std::time(nullptr))) + "-" +
                             std::to_string(long(getpid())) + settings.mFileSuffix;
    if (!CopyText(sReportPath, sizeof(sReportPath), path)) return false;
    std::string comment = settings.mComment.substr(0, kCommentSize - 1);
    for (char& c : comment)
        if (c == '\n' || c == '\r') c = ' ';
    CopyText(sComment, sizeof(sComment), comment);
    sBuildId = settings.mBuildId;
    spAfterReport = settings.mpAfterReport;

    // A full dump asks for cores up to the hard limit; otherwise the report is all that is left.
    rlimit limit{};
    if (getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = settings.mbFullDump ? limit.rlim_max : 0;
        setrlimit(RLIMIT_CORE, &limit);
    }

    if (!sAltStack) {
        const size_t size = size_t(SIGSTKSZ) < 65536 ? 65536 : size_t(SIGSTKSZ);
        sAltStack = ::operator new(size, std::nothrow);
        if (!sAltStack) return false;
        stack_t stack{};
        stack.ss_sp = sAltStack;
        stack.ss_size = size;
        if (sigaltstack(&stack, nullptr) != 0) return false;
        // The first backtrace loads what it needs; in the handler it must not have to.
        void* frame[1];
        backtrace(frame, 1);
    }

    struct sigaction action{};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
        if (sigaction(kSignals[i], &action, sbInstalled ? nullptr : &sPrevious[i]) != 0) return false;
    sbInstalled = true;
    return true;
}

std::string OsCrashReportPath() { return sReportPath; }
