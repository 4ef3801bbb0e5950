#pragma once

#include "GameEngine/core/NumericRoutines.h"
#include "GameEngine/core/Vector.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

class BitBuffer;

// The keys of per-vertex animation: one key holds a position (or a normal) for each of n vertices, coded in
// runs that each carry their own range and component widths. The first key of a track is coded on its own,
// every later key against the key before it (the reference). Each decoder reads one key at the buffer's
// position and leaves the position just behind it.
//
// Key header: Wq (4 bits, a run's range code width), the widths of a run's component width fields (3 bits
// each; three of them, or two for a first normal key), Wn (4 bits, a run's length width), then the raw
// floats lo and hi. A run: a flag (1: a Wq-bit code q giving the range DequantizeRange(q, Wq, lo, hi);
// 0: a raw float range), its component widths, its length L (Wn bits), then L vertices.
//
// Results are three floats per vertex written `outStride` bytes apart; the reference key is read with its
// own stride. Each decoder answers false for a damaged key: the block runs out, a component width above 31,
// or runs that go past n vertices (nothing is written past vertex n − 1). What was written before the
// fault is left as it is.

// Per vertex: a repeat bit (1: the previous vertex again) or x, y, z codes added to the previous vertex;
// the chain starts at the origin and continues across runs.
bool DecodeFirstPositionKey(void* out, int32_t n, uint32_t outStride, BitBuffer& bits);
// Per vertex: codes only when its reference position lies at a squared distance of 1e-8 or more from the
// reference position of the last vertex that read codes (at first the origin); it then becomes its
// reference position plus the differences, otherwise it repeats the last result (at first the origin).
bool DecodeNextPositionKey(void* out, const void* reference, int32_t n, uint32_t outStride,
                           uint32_t referenceStride, BitBuffer& bits);
// Per vertex: two angle differences added to running angles φ and θ (0 at the key's start, carried across
// vertices and runs); the normal is SphericalToVector(φ, θ).
bool DecodeFirstNormalKey(void* out, int32_t n, uint32_t outStride, BitBuffer& bits);
// Per vertex: the reference normal plus x, y, z differences, divided by its length unless the squared
// length lies below 1e-20.
bool DecodeNextNormalKey(void* out, const void* reference, int32_t n, uint32_t outStride,
                         uint32_t referenceStride, BitBuffer& bits);

// to[i] = a[i] + (b[i] − a[i])·u for n floats, in single precision and that order (no fused multiply-add):
// the same floats as the plain loop, on the widest vectors the machine has.
void BlendVertexFloats(float* to, const float* a, const float* b, size_t n, float u);
