#pragma once

#include <cstdint>

// Marsaglia's xorshift128. A default generator starts from the published seeds, so the shared one draws
// the same sequence on every run.
//
// Callers turn a value v into: a float in [0, 1) as v * 2^-32; a float between a and b as
// a + v * 2^-32 * (b - a); an integer in [lo, hi] as lo + v % (hi - lo + 1); an angle as
// v * 2^-32 * 6.2831855.
class Random {
public:
    Random() = default;
    Random(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { Seed(a, b, c, d); }

    // Zero words after the first are derived from it: y = a*a, z = a*y, w = a*z (wrapping).
    void Seed(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        x = a;
        y = b ? b : a * a;
        z = c ? c : a * y;
        w = d ? d : a * z;
    }

    uint32_t Next() {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }

    // The engine's shared generator. Advanced only by Next, never reseeded. One thread at a time.
    static Random& Shared();

    uint32_t x = 123456789;
    uint32_t y = 362436069;
    uint32_t z = 521288629;
    uint32_t w = 88675123;
};

// 2^-32 as a float: a value times this lies in [0, 1).
inline constexpr float kRandomUnitScale = 2.3283064e-10f;
