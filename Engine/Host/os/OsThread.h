#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

// A thread of the host system. It is created parked: it waits at a gate until Release, so that the
// creator can name it and record it before any of its code runs.
//
// Lifecycle: Create (parked) -> SetName (optional) -> Release (runs the procedure) -> Join.
// An object dropped without Join detaches its thread; one dropped while its thread is still parked lets the
// thread end without running the procedure.
class OsThread {
public:
    using Procedure = void (*)(void* argument);

    // The system keeps this many bytes of a thread's name.
    static constexpr size_t kMaxSystemNameLength = 15;

    OsThread() = default;
    ~OsThread();
    OsThread(const OsThread&) = delete;
    OsThread& operator=(const OsThread&) = delete;

    // Starts a parked thread with at least the given stack (see StackSizeFor). False when this object
    // already has a thread or the system cannot make one.
    bool Create(Procedure procedure, void* argument, size_t stackSize);
    // Names the thread for the system, cut to kMaxSystemNameLength bytes (never inside a UTF-8 sequence).
    // False without a thread, for a null name, or when the system refuses.
    bool SetName(const char* name);
    // Lets a parked thread run its procedure; nothing when it already runs.
    void Release();
    // Waits until the thread has ended (releasing it first when it is parked). False when there is no
    // thread to wait for, or when called from the thread itself.
    bool Join();

    bool HasThread() const { return mbHasThread; }
    // True when called from this object's thread.
    bool IsCurrent() const;

    // The stack a thread gets for a request: never below a floor the C library and sanitizers can live
    // with, rounded up to whole pages.
    static size_t StackSizeFor(size_t requested);
    // The system's name of the calling thread (empty on failure); size includes the terminating zero.
    static void CurrentName(char* buffer, size_t size);
    // The name the system keeps of a full name: its first bytes, not cutting a UTF-8 sequence.
    static size_t SystemNameLength(const char* name);

private:
    struct Gate;
    static void* Start(void* gate);

    Gate* mpGate = nullptr; // the creator's hold on the gate, until Release
    pthread_t mHandle{};
    bool mbHasThread = false;
};
