#pragma once

#include "GameEngine/core/Thread.h"

#include "Host/os/OsThread.h"

// The engine's thread on the host's threads: created parked, named, then let go.
class Thread_Win : public Thread {
public:
    // Null when the host cannot make the thread (or there is no memory for the object).
    static Thread_Win* Create(const Settings& settings);

    // Waits for a thread that still runs (it uses this object's context), then closes it.
    ~Thread_Win() override;
    void Join() override;

private:
    explicit Thread_Win(const Settings& settings) : Thread(settings) {}

    OsThread mThread;
};
