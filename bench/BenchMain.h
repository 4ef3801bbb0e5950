#pragma once

// A benchmark program's main for benchmarks that leave engine state to tear down: the teardown runs after the
// benchmarks and before exit. From an exit handler or a static's destructor it would come after the main
// thread's thread-local state is gone, which the engine's shutdown still uses.
#include <benchmark/benchmark.h>

inline int RunBenchmarksThen(int argc, char** argv, void (*teardown)()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    teardown();
    return 0;
}
