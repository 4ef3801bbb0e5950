#pragma once

#include <cstdint>

// Time services of the host: a monotonic clock and sleeping.

// Nanoseconds of a clock that never goes back (not the wall clock); its zero means nothing.
uint64_t OsMonotonicNs();
// The same clock in milliseconds.
uint64_t OsMonotonicMs();

// Sleeps the calling thread for the given milliseconds; 0 only gives up the rest of the time slice.
void OsSleepMs(uint32_t milliseconds);
