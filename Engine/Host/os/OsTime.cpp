/*
 * Reads the monotonic clock and sleeps through the system's calls, with 0 ms turned into a yield.
 */
#include "Host/os/OsTime.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

uint64_t OsMonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

uint64_t OsMonotonicMs() { return OsMonotonicNs() / 1000000ull; }

void OsSleepMs(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns, as nanosleep refuses a nanosecond part of a whole
    // second.
    timespec left{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // A signal cuts the sleep short; sleep on for what remains.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
