// libFuzzer driver of the walk-path reader.

#include "WalkBoxesFuzz.h"

// libFuzzer calls this once before the first input, so the start-up is not repeated for each.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzwalkboxes::InitializeForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzwalkboxes::FuzzWalkPathInput(data, size)) __builtin_trap();
    return 0;
}
