#pragma once

#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstdint>

// Arithmetic (operation 42), comparison (41) and interpolation (12) of values that type-blind code (rules,
// property changes) knows only by their description. The object is the left operand (for interpolation,
// the value that moves); a type without 42 or 41 falls back on MetaArithmeticDefault and
// MetaComparisonDefault, which report the type once and answer 0. Their user data are meta's
// (MetaOperations.h).

// Operation 12 on String, bool, int32, float, uint32, Vector3, Quaternion and Transform, in that order.
void RegisterLerpOperations();
// Operation 41 on int8, uint8, int16, uint16, int32, uint32, float and double, in that order.
void RegisterComparisonOperations();
// Operation 42 on the same eight types, in the same order.
void RegisterArithmeticOperations();

// The larger of two signed 64-bit integers (b when they are equal).
inline int64_t MaxInt64(int64_t a, int64_t b) { return a > b ? a : b; }
