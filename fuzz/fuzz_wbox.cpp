// libFuzzer driver of the walk-box (".wbox") reader.

#include "WalkBoxesFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzwalkboxes::InitializeForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzwalkboxes::FuzzWalkBoxesInput(data, size)) __builtin_trap();
    return 0;
}
