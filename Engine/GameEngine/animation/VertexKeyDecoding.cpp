/*
 * Unpacks bit-coded keys of vertex positions and normals into float triples, and blends float
 * arrays. Each decoder reads one key header, then alternates between NextRun, which reads and
 * checks a run header, and a loop over that run's vertices. Fields have no markers between them,
 * so they must be read in exactly the order they were packed. An error raised among a run's
 * vertices does not stop that loop; it is tested for at the next run header and at the return.
 */
#include "GameEngine/animation/VertexKeyDecoding.h"

#include "GameEngine/animation/BitBuffer.h"
#include "GameEngine/animation/KeyQuantization.h"

#include <cstring>

namespace {

// The entries of mWidthFieldBits are not component widths but the sizes of the fields in which
// each run stores its widths. An entry of 5 lets a run choose widths from 0 to 31.
struct KeyHeader {
    uint8_t mRangeCodeBits = 0;
    uint8_t mWidthFieldBits[3] = {};
    uint8_t mLengthBits = 0;
    float mLo = 0.0f;
    float mHi = 0.0f;
};

// With two components the third width stays 0.
struct RunHeader {
    float mRange = 0.0f;
    uint8_t mWidths[3] = {};
    uint32_t mLength = 0;
};

// `components` is 3, or 2 for a first normal key.
void ReadKeyHeader(BitBuffer& bits, KeyHeader& header, int components) {
    header.mRangeCodeBits = uint8_t(bits.ReadBits(4));
    for (int c = 0; c < components; ++c) header.mWidthFieldBits[c] = uint8_t(bits.ReadBits(3));
    header.mLengthBits = uint8_t(bits.ReadBits(4));
    header.mLo = bits.ReadFloat32();
    header.mHi = bits.ReadFloat32();
}

// False for a width that cannot be dequantised.
bool ReadRunHeader(BitBuffer& bits, const KeyHeader& key, RunHeader& run, int components) {
    run.mRange = bits.ReadBits(1) ? DequantizeRange(bits.ReadBits(key.mRangeCodeBits), key.mRangeCodeBits, key.mLo, key.mHi)
                                  : bits.ReadFloat32();
    for (int c = 0; c < components; ++c) {
        const uint32_t width = bits.ReadBits(key.mWidthFieldBits[c]);
        // A width field can be up to 7 bits long and so hold values up to 127, which is why the
        // width is checked before it is kept.
        if (width > 31) {
            bits.MarkDamaged();
            return false;
        }
        run.mWidths[c] = uint8_t(width);
    }
    // At most 15 bits, so a run covers at most 32767 vertices and larger keys need several. A
    // length of 0 is accepted and decodes nothing.
    run.mLength = bits.ReadBits(key.mLengthBits);
    return !bits.HasError();
}

// The next run of a key that has `decoded` of its n vertices: false when the block is damaged or the run
// would go past vertex n − 1.
bool NextRun(BitBuffer& bits, const KeyHeader& key, RunHeader& run, int components, int32_t decoded, int32_t n) {
    if (!ReadRunHeader(bits, key, run, components)) return false;
    // Callers loop only while decoded < n, so the difference is positive and the cast keeps its
    // value. With n = 100 and decoded = 90, a length of 10 passes and 11 fails.
    if (run.mLength > uint32_t(n - decoded)) {
        bits.MarkDamaged();
        return false;
    }
    return true;
}

// memcpy lets the stride place vertices at any byte offset, and only twelve bytes are written, so
// other data within the stride survives.
inline void Store(void* out, int32_t index, uint32_t stride, const Vector3& v) {
    float f[3] = {v.x, v.y, v.z};
    std::memcpy(static_cast<uint8_t*>(out) + size_t(index) * stride, f, sizeof f);
}

inline Vector3 Load(const void* in, int32_t index, uint32_t stride) {
    float f[3];
    std::memcpy(f, static_cast<const uint8_t*>(in) + size_t(index) * stride, sizeof f);
    return Vector3(f[0], f[1], f[2]);
}

inline Vector3 ReadDifference(BitBuffer& bits, const RunHeader& run) {
    uint32_t codes[3];
    bits.ReadBitFields(codes, run.mWidths, 3);
    Vector3 d;
    return DequantizeSymmetric3(d, codes, run.mWidths, run.mRange);
}

} // namespace

bool DecodeFirstPositionKey(void* out, int32_t n, uint32_t outStride, BitBuffer& bits) {
    // A count of 0 still reads the key header, which leaves the position behind the key.
    if (n < 0) return false;
    KeyHeader key;
    ReadKeyHeader(bits, key, 3);
    Vector3 previous;
    int32_t decoded = 0;
    RunHeader run;
    while (decoded < n) {
        if (!NextRun(bits, key, run, 3, decoded, n)) return false;
        for (uint32_t i = 0; i < run.mLength; ++i, ++decoded) {
            if (bits.ReadBits(1) == 0) previous += ReadDifference(bits, run);
            Store(out, decoded, outStride, previous);
        }
    }
    return !bits.HasError();
}

bool DecodeNextPositionKey(void* out, const void* reference, int32_t n, uint32_t outStride,
                           uint32_t referenceStride, BitBuffer& bits) {
    if (n < 0) return false;
    KeyHeader key;
    ReadKeyHeader(bits, key, 3);
    Vector3 lastReference, last;
    int32_t decoded = 0;
    RunHeader run;
    while (decoded < n) {
        if (!NextRun(bits, key, run, 3, decoded, n)) return false;
        for (uint32_t i = 0; i < run.mLength; ++i, ++decoded) {
            const Vector3 r = Load(reference, decoded, referenceStride);
            // A vertex that shared the last coded vertex's position keeps sharing it and costs no bits.
            if ((lastReference - r).LengthSquared() >= 1e-8f) {
                // Moves only when codes are read, so small steps add up. With references 0.00006
                // apart along a line, the first step (squared 3.6e-9) repeats the result, while
                // the second, now 0.00012 away (squared 1.44e-8), reads codes.
                lastReference = r;
                last = r + ReadDifference(bits, run);
            }
            Store(out, decoded, outStride, last);
        }
    }
    return !bits.HasError();
}

bool DecodeFirstNormalKey(void* out, int32_t n, uint32_t outStride, BitBuffer& bits) {
    if (n < 0) return false;
    KeyHeader key;
    ReadKeyHeader(bits, key, 2);
    float phi = 0.0f, theta = 0.0f;
    int32_t decoded = 0;
    RunHeader run;
    while (decoded < n) {
        if (!NextRun(bits, key, run, 2, decoded, n)) return false;
        for (uint32_t i = 0; i < run.mLength; ++i, ++decoded) {
            uint32_t codes[2];
            bits.ReadBitFields(codes, run.mWidths, 2);
            float d[2];
            DequantizeSymmetric2(d, codes, run.mWidths, run.mRange);
            // The sums run on from vertex to vertex, so no vertex can be decoded without all those
            // before it.
            phi += d[0];
            theta += d[1];
            Store(out, decoded, outStride, SphericalToVector(phi, theta));
        }
    }
    return !bits.HasError();
}

bool DecodeNextNormalKey(void* out, const void* reference, int32_t n, uint32_t outStride,
                         uint32_t referenceStride, BitBuffer& bits) {
    if (n < 0) return false;
    KeyHeader key;
    ReadKeyHeader(bits, key, 3);
    int32_t decoded = 0;
    RunHeader run;
    while (decoded < n) {
        if (!NextRun(bits, key, run, 3, decoded, n)) return false;
        for (uint32_t i = 0; i < run.mLength; ++i, ++decoded) {
            const Vector3 u = Load(reference, decoded, referenceStride) + ReadDifference(bits, run);
            const float l = u.LengthSquared();
            // A sum of (0, 3, 4) has l = 25 and is stored as (0, 0.6, 0.8). A zero sum is stored
            // unchanged, which avoids dividing by zero.
            Store(out, decoded, outStride, l - 1e-20f >= 0.0f ? u / std::sqrt(l) : u);
        }
    }
    return !bits.HasError();
}

// Whole vertex sets are blended every frame: the store of every float is the cost, so the wider vectors pay.
// Only AVX2 is asked for, never FMA: a fused a + d·u would round differently from the plain loop.
namespace {

#if defined(__x86_64__) || defined(__i386__)
// The attribute allows AVX2 instructions in this function alone, so it may be called only after
// the processor check. Its loop must stay the same as the plain one for both to give equal floats.
__attribute__((target("avx2"))) void BlendVertexFloatsAvx2(float* to, const float* a, const float* b, size_t n,
                                                           float u) {
    for (size_t i = 0; i < n; ++i) to[i] = a[i] + (b[i] - a[i]) * u;
}
#endif

void BlendVertexFloatsPlain(float* to, const float* a, const float* b, size_t n, float u) {
    for (size_t i = 0; i < n; ++i) to[i] = a[i] + (b[i] - a[i]) * u;
}

} // namespace

void BlendVertexFloats(float* to, const float* a, const float* b, size_t n, float u) {
#if defined(__x86_64__) || defined(__i386__)
    // Being static, the processor is queried on the first call only.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        BlendVertexFloatsAvx2(to, a, b, n, u);
        return;
    }
#endif
    BlendVertexFloatsPlain(to, a, b, n, u);
}
