// The libFuzzer program of one target, named by ENGINE_FUZZ_TARGET at build time.

#include "fuzz/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

#ifndef ENGINE_FUZZ_TARGET
#error "ENGINE_FUZZ_TARGET names the target this program runs"
#endif

namespace {
const FuzzTarget* gpTarget = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzStartEngine();
    gpTarget = FindFuzzTarget(ENGINE_FUZZ_TARGET);
    if (!gpTarget) {
        std::fprintf(stderr, "No fuzz target \"%s\"\n", ENGINE_FUZZ_TARGET);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return gpTarget->mFn(data, size); }
