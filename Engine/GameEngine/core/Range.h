#pragma once

#include <cstdint>

// A closed range of values. Default (0, 0).
template <class T>
struct TRange {
    T min = T();
    T max = T();
};

// The signed range, also the index range of the String helpers (first and last index, both included).
// Its fields are not initialised; a described instance (New, Construct) starts at (0, 0).
struct Range {
    int32_t min;
    int32_t max;
};
