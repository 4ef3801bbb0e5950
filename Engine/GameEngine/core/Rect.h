#pragma once

#include "GameEngine/core/Range.h"

#include <cstdint>

// A rectangle, fields in the order left, right, top, bottom. Default all 0.
template <class T>
struct TRect {
    T left = T();
    T right = T();
    T top = T();
    T bottom = T();
};

// An integer rectangle in the memory order of a system rectangle: left, top, right, bottom. Its
// description lists the members left, right, top, bottom, which is also their order in a stream.
// Default all 0.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
