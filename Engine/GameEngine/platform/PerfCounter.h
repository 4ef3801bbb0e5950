#pragma once

// Named performance counters that time sections of code.
//
// Not built yet: registering a counter does nothing.
class PerfCounter {
public:
    static void Register(const char*) {}
};
