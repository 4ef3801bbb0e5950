/*
 * Holds vertices and indices in system memory (the kept data), in a device buffer, or in both, and
 * converts vertex elements between layouts. Streams are mostly read into kept data, with
 * components changed to the device's types on the way; UploadKeptData then makes the device buffer
 * and can free the copy. Lock and Unlock use the kept data while it exists and the device buffer
 * otherwise, sharing one count and pointer, so the storage must not change under a held lock.
 * Conversion passes through floats with a running range per element, and the fast paths follow the
 * same arithmetic as the general one.
 */
#include "GameEngine/render/RxVertexBuffer.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxVertexSampleData.h"
#include "Host/gfx/GfxDevice.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Rounds up to a multiple of 4: 6 + 3 = 9, and clearing the low two bits leaves 8.
uint32_t Align4(uint32_t bytes) { return (bytes + 3u) & ~3u; }

int32_t Truncate(float v) { return int32_t(v); }

// Takes 64-bit input so that a value far outside the element's range still compares correctly; the
// bounds passed in fit 32 bits.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return int32_t(std::clamp(v, lo, hi)); }

int64_t TruncateWide(float v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18f) return INT64_MAX;
    if (v <= -9.2e18f) return INT64_MIN;
    return int64_t(v);
}

// Halves go upwards: 2.5 gives 3 and -2.5 gives -2.
int64_t Nearest(float v) { return TruncateWide(std::floor(v + 0.5f)); }

// Reads one element from an address that needs no alignment. For normalized types mode 1 divides
// by a power of two and other modes by the largest value: U8N 128 is 128 / 256 = 0.5 in mode 1 and
// about 0.502 otherwise. WriteElement scales by the same factors, so both need the same mode. A
// type without a case, the packed one included, reads as 0.
float ReadElement(const uint8_t* a, int32_t type, int32_t mode) {
    const float d = mode == 1 ? 1.0f : 0.0f;
    switch (type) {
    case eVTypeFloat: { float f; std::memcpy(&f, a, 4); return f; }
    // Outside mode 1, -128 gives -128 / 127, a little beyond -1. The running ranges of the
    // converters take up that excess.
    case eVTypeS8N: return float(int8_t(a[0])) / (127.0f + d);
    case eVTypeU8N: return float(a[0]) / (255.0f + d);
    case eVTypeS16N: { int16_t v; std::memcpy(&v, a, 2); return float(v) / (32767.0f + d); }
    case eVTypeU16N: { uint16_t v; std::memcpy(&v, a, 2); return float(v) / (65535.0f + d); }
    case eVTypeS8: return float(int8_t(a[0]));
    case eVTypeU8: return float(a[0]);
    case eVTypeS16: { int16_t v; std::memcpy(&v, a, 2); return float(v); }
    case eVTypeU16: { uint16_t v; std::memcpy(&v, a, 2); return float(v); }
    case eVTypeHalf: { uint16_t v; std::memcpy(&v, a, 2); return HalfToFloat(v); }
    default: return 0.0f;
    }
}

// Normalized types are divided by r, the largest magnitude met so far for the element, so values
// beyond 1 scale down instead of clamping; r must not be 0. The result is cut, not rounded: 0.5 as
// U8N with r = 1 is 127.5, stored as 127. Plain integers round to the nearest, and they, floats
// and halves ignore r.
void WriteElement(uint8_t* a, float v, int32_t type, int32_t mode, float r) {
    const float d = mode == 1 ? 1.0f : 0.0f;
    // Keeps the low 16 bits, so negative values are stored in two's complement: -1 becomes 0xFFFF.
    auto Put16 = [a](int32_t value) {
        const uint16_t bits = uint16_t(value);
        std::memcpy(a, &bits, 2);
    };
    switch (type) {
    case eVTypeFloat: std::memcpy(a, &v, 4); break;
    case eVTypeS8N: a[0] = uint8_t(int8_t(Clamp(TruncateWide((127.0f + d) * v / r), -128, 127))); break;
    case eVTypeU8N: a[0] = uint8_t(Clamp(TruncateWide((255.0f + d) * v / r), 0, 255)); break;
    case eVTypeS16N: Put16(Clamp(TruncateWide((32767.0f + d) * v / r), -32768, 32767)); break;
    case eVTypeU16N: Put16(Clamp(TruncateWide((65535.0f + d) * v / r), 0, 65535)); break;
    case eVTypeS8: a[0] = uint8_t(int8_t(Clamp(Nearest(v), -128, 127))); break;
    case eVTypeU8: a[0] = uint8_t(Clamp(Nearest(v), 0, 255)); break;
    case eVTypeS16: Put16(Clamp(Nearest(v), -32768, 32767)); break;
    case eVTypeU16: Put16(Clamp(Nearest(v), 0, 65535)); break;
    case eVTypeHalf: Put16(FloatToHalf(v)); break;
    default: break;
    }
}

// A two's complement field reaches one step further below zero than above, hence two scales: in 10
// bits, 1 gives 511 and -1 gives -512, stored as 0x200. The mask cuts off the sign bits that would
// otherwise overwrite neighbouring fields. f must already lie within -1 to 1.
uint32_t PackSigned(float f, float positive, float negative, uint32_t mask) {
    if (f > 0.0f) return uint32_t(Truncate(f * positive)) & mask;
    return uint32_t(-Truncate(-f * negative)) & mask;
}

// Bytes of an element; the packed type counts as one element of 4.
uint32_t ElementSize(int32_t type) { return VertexComponentSize(type, 1); }

GfxDevice* Gfx() { return RenderDevice::GetGfxDevice(); }

} // namespace

// Bytes without padding. The packed type takes one 4-byte word whatever the count, and an absent
// or unknown type takes 0.
uint32_t VertexComponentSize(int32_t type, uint32_t count) {
    switch (type) {
    case eVTypeFloat: return 4 * count;
    case eVTypeS8N: case eVTypeU8N: case eVTypeS8: case eVTypeU8: return count;
    case eVTypePacked: return 4;
    case eVTypeS16N: case eVTypeU16N: case eVTypeS16: case eVTypeU16: case eVTypeHalf: return 2 * count;
    default: return 0;
    }
}

// Splits the half into 1 sign, 5 exponent and 10 mantissa bits and rebuilds the value without
// loss, since a float can hold any half.
float HalfToFloat(uint16_t half) {
    const uint32_t sign = uint32_t(half >> 15) << 31;
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    float value;
    if (exponent == 0) {
        // Subnormals have no hidden bit and count in steps of 2^-24. Zero comes this way too and
        // gets its sign back at the end.
        value = std::ldexp(float(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    } else {
        // With the hidden bit the mantissa is an integer from 1024 to 2047, and 25 is the bias of
        // 15 plus the 10 fraction bits. 0x3C00 has exponent 15, so it gives 1024 * 2^-10 = 1.
        value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    }
    return sign ? -value : value;
}

// Rounds to the nearest half instead of cutting bits off. Too large a value becomes infinity, and
// any NaN becomes one quiet pattern that keeps the sign.
uint16_t FloatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    const float magnitude = std::fabs(value);
    if (value != value) return uint16_t(sign | 0x7E00);
    // The largest finite half is 65504. 65520 lies midway to the next step and already rounds out
    // of range.
    if (magnitude >= 65520.0f) return uint16_t(sign | 0x7C00);
    // Rounding up to 1024 needs no special case: 0x400 is the bit pattern of the smallest normal
    // half.
    if (magnitude < std::ldexp(1.0f, -14)) // subnormal halves, rounded to the nearest
        return uint16_t(sign | uint16_t(std::lrint(magnitude * std::ldexp(1.0f, 24))));
    int exponent;
    const float fraction = std::frexp(magnitude, &exponent); // magnitude = fraction * 2^exponent, fraction in [0.5, 1)
    uint32_t mantissa = uint32_t(std::lrint((fraction * 2.0f - 1.0f) * 1024.0f));
    // The fraction lies in [0.5, 1), one power of two below the 1.x form, hence the - 1. For 1.5
    // it is 0.75 with exponent 1, so the mantissa is 512, biased is 15 and the result is 0x3E00.
    uint32_t biased = uint32_t(exponent - 1 + 15);
    // The fields are joined with OR, so a mantissa rounded up to 1024 would fall on the lowest
    // exponent bit. It is carried into the exponent here.
    if (mantissa == 1024) {
        mantissa = 0;
        ++biased;
    }
    if (biased >= 31) return uint16_t(sign | 0x7C00);
    return uint16_t(sign | (biased << 10) | mantissa);
}

// Writes just the elements that the component has, four at most, so the caller presets out with
// defaults for the rest. A packed component is not unpacked and leaves those presets as they are.
void ReadVertexComponent(float* out, const uint8_t* source, const RxVertexComponent& component, int32_t mode) {
    if (component.mType == eVTypePacked) return;
    const uint32_t step = ElementSize(component.mType);
    const uint32_t count = std::min(component.mCount, 4u);
    for (uint32_t i = 0; i < count; ++i) out[i] = ReadElement(source + i * step, component.mType, mode);
}

// Writes up to four elements, each scaled by its own range. The packed type needs three values and
// three ranges whatever its count says, and no range may be 0.
void WriteVertexComponent(uint8_t* destination, const float* values, const float* ranges,
                          const RxVertexComponent& component, int32_t mode) {
    if (component.mType == eVTypePacked) {
        float xyz[3];
        for (int i = 0; i < 3; ++i) xyz[i] = std::clamp(values[i] / ranges[i], -1.0f, 1.0f);
        // One word holds x in bits 0 to 10, y in 11 to 21 and z in 22 to 31, so z has one bit
        // less. The vector (0, 0, 1) with unit ranges becomes 511 << 22.
        const uint32_t word = (PackSigned(xyz[2], 511.0f, 512.0f, 0x3FF) << 22) |
                              (PackSigned(xyz[1], 1023.0f, 1024.0f, 0x7FF) << 11) | PackSigned(xyz[0], 1023.0f, 1024.0f, 0x7FF);
        std::memcpy(destination, &word, 4);
        return;
    }
    const uint32_t step = ElementSize(component.mType);
    const uint32_t count = std::min(component.mCount, 4u);
    for (uint32_t i = 0; i < count; ++i) WriteElement(destination + i * step, values[i], component.mType, mode, ranges[i]);
}

namespace {

// One component of every vertex between two known element types, with the same arithmetic as the general
// path (elements read to floats, the running ranges, elements written back); the known types let the
// element switches fold away, which is what a mesh read pays for its converted normals.
template <int32_t From, int32_t To>
void ConvertTyped(uint8_t* out, uint32_t outStride, const uint8_t* in, uint32_t inStride, uint32_t count,
                  uint32_t fromCount, uint32_t toCount, int32_t mode) {
    const uint32_t fromStep = ElementSize(From), toStep = ElementSize(To);
    fromCount = std::min(fromCount, 4u);
    toCount = std::min(toCount, 4u);
    if constexpr (To == eVTypeFloat) {
        // Floats are written as read: the ranges play no part.
        for (uint32_t v = 0; v < count; ++v, out += outStride, in += inStride)
            for (uint32_t i = 0; i < toCount; ++i) {
                // Elements that the source lacks become 0, or 1 for the fourth, so a three-element
                // position gets a w of 1, as on the general path.
                const float value = i < fromCount ? ReadElement(in + i * fromStep, From, mode) : (i == 3 ? 1.0f : 0.0f);
                std::memcpy(out + i * 4, &value, 4);
            }
        return;
    }
    // These ranges only grow, and they carry over from one vertex to the next. Once an element has
    // reached 2, later values of it are stored at half scale, while vertices already written stay
    // as they are. The output therefore depends on the order of the vertices, which a reworked or
    // split loop would have to keep.
    float ranges[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (uint32_t v = 0; v < count; ++v, out += outStride, in += inStride) {
        float scratch[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (uint32_t i = 0; i < fromCount; ++i) scratch[i] = ReadElement(in + i * fromStep, From, mode);
        for (int i = 0; i < 4; ++i) ranges[i] = std::max(ranges[i], std::fabs(scratch[i]));
        for (uint32_t i = 0; i < toCount; ++i) WriteElement(out + i * toStep, scratch[i], To, mode, ranges[i]);
    }
}

// Bytes to 16-bit elements through tables of every byte's result. A byte element's magnitude passes 1 only at
// its one extreme value, so each element's running range is 1 or that magnitude: one table for each.
template <int32_t From, int32_t To>
void ConvertBytes(uint8_t* out, uint32_t outStride, const uint8_t* in, uint32_t inStride, uint32_t count,
                  uint32_t fromCount, uint32_t toCount, int32_t mode) {
    fromCount = std::min(fromCount, 4u);
    toCount = std::min(toCount, 4u);
    float magnitude[256];
    float big = 1.0f;
    for (int b = 0; b < 256; ++b) {
        const uint8_t byte = uint8_t(b);
        magnitude[b] = std::fabs(ReadElement(&byte, From, mode));
        big = std::max(big, magnitude[b]);
    }
    // The first table holds each byte's result for a range of 1, the second for the widened range.
    // Entries are two bytes, which is why To must be a 16-bit type.
    uint8_t table[2][256][2];
    for (int b = 0; b < 256; ++b) {
        const uint8_t byte = uint8_t(b);
        const float value = ReadElement(&byte, From, mode);
        WriteElement(table[0][b], value, To, mode, 1.0f);
        WriteElement(table[1][b], value, To, mode, big);
    }
    // The bytes that widen a range; a run of vertices without any converts through fixed tables.
    int32_t extremes = 0;
    uint8_t extreme = 0;
    // Outside mode 1, S8N has one such byte, 0x80, with a magnitude of 128 / 127; U8N has none, as
    // 255 / 255 is 1. In mode 1 neither type has any.
    for (int b = 0; b < 256; ++b)
        if (magnitude[b] > 1.0f) {
            ++extremes;
            extreme = uint8_t(b);
        }
    // Elements past the read ones are written as constants of the unit range.
    uint8_t constant[4][2] = {};
    for (uint32_t i = 0; i < 4; ++i) WriteElement(constant[i], i == 3 ? 1.0f : 0.0f, To, mode, 1.0f);
    float ranges[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const uint32_t both = std::min(fromCount, toCount);
    constexpr uint32_t kRun = 256;
    // Each run of up to 256 vertices picks either the loop that watches the ranges or one that can
    // ignore them.
    for (uint32_t first = 0; first < count; first += kRun) {
        const uint32_t n = std::min(kRun, count - first);
        // The last vertex counts with its own elements and not a whole stride, so the search below
        // ends at the last byte that belongs to the component.
        const size_t span = size_t(n - 1) * inStride + fromCount;
        bool widens = extremes > 1;
        // Once the elements read are all widened, their tables can no longer change and the search
        // is skipped.
        if (extremes == 1)
            for (uint32_t i = 0; i < fromCount && !widens; ++i) widens = ranges[i] <= 1.0f;
        // Only the one extreme byte, anywhere in the run's bytes, can widen: without it the tables stay.
        if (widens && extremes == 1) widens = std::memchr(in, extreme, span) != nullptr;
        // The byte found may belong to another component lying between these elements. That costs
        // time but not correctness, as the loop tests the bytes of its own elements.
        if (widens) {
            for (uint32_t v = 0; v < n; ++v, out += outStride, in += inStride) {
                // Updated before the lookup, so the vertex that widens an element is itself
                // written with the widened table, as in ConvertTyped.
                for (uint32_t i = 0; i < fromCount; ++i) ranges[i] = std::max(ranges[i], magnitude[in[i]]);
                for (uint32_t i = 0; i < both; ++i) std::memcpy(out + i * 2, table[ranges[i] > 1.0f][in[i]], 2);
                for (uint32_t i = both; i < toCount; ++i) std::memcpy(out + i * 2, constant[i], 2);
            }
            continue;
        }
        // No range can change during this run, so the table of each element is picked once.
        const uint8_t(*tables[4])[2] = {table[ranges[0] > 1.0f], table[ranges[1] > 1.0f], table[ranges[2] > 1.0f],
                                        table[ranges[3] > 1.0f]};
        // With four elements on both sides no constants are needed, and a vertex goes out in one
        // 8-byte copy.
        if (both == 4 && toCount == 4) {
            for (uint32_t v = 0; v < n; ++v, out += outStride, in += inStride) {
                uint16_t words[4];
                for (uint32_t i = 0; i < 4; ++i) std::memcpy(&words[i], tables[i][in[i]], 2);
                std::memcpy(out, words, 8);
            }
            continue;
        }
        for (uint32_t v = 0; v < n; ++v, out += outStride, in += inStride) {
            for (uint32_t i = 0; i < both; ++i) std::memcpy(out + i * 2, tables[i][in[i]], 2);
            for (uint32_t i = both; i < toCount; ++i) std::memcpy(out + i * 2, constant[i], 2);
        }
    }
}

// Turns the run-time target type into a template argument. Byte sources with a 16-bit target use
// the tables; the other handled pairs go element by element. False means that nothing was written,
// so the caller can still take the general path.
template <int32_t From>
bool ConvertFrom(int32_t to, uint8_t* out, uint32_t outStride, const uint8_t* in, uint32_t inStride, uint32_t count,
                 uint32_t fromCount, uint32_t toCount, int32_t mode) {
    if constexpr (From == eVTypeS8N || From == eVTypeU8N) {
        if (to == eVTypeS16N) return ConvertBytes<From, eVTypeS16N>(out, outStride, in, inStride, count, fromCount, toCount, mode), true;
        if (to == eVTypeU16N) return ConvertBytes<From, eVTypeU16N>(out, outStride, in, inStride, count, fromCount, toCount, mode), true;
    }
    switch (to) {
    case eVTypeFloat: ConvertTyped<From, eVTypeFloat>(out, outStride, in, inStride, count, fromCount, toCount, mode); return true;
    case eVTypeS16N: ConvertTyped<From, eVTypeS16N>(out, outStride, in, inStride, count, fromCount, toCount, mode); return true;
    case eVTypeU16N: ConvertTyped<From, eVTypeU16N>(out, outStride, in, inStride, count, fromCount, toCount, mode); return true;
    default: return false;
    }
}

// The conversions devices ask for; false for any other pair (the general path takes it).
bool ConvertKnown(const RxVertexComponent& from, const RxVertexComponent& to, uint8_t* out, uint32_t outStride,
                  const uint8_t* in, uint32_t inStride, uint32_t count, int32_t mode) {
    switch (from.mType) {
    case eVTypeS8N: return ConvertFrom<eVTypeS8N>(to.mType, out, outStride, in, inStride, count, from.mCount, to.mCount, mode);
    case eVTypeU8N: return ConvertFrom<eVTypeU8N>(to.mType, out, outStride, in, inStride, count, from.mCount, to.mCount, mode);
    case eVTypeS16N: return ConvertFrom<eVTypeS16N>(to.mType, out, outStride, in, inStride, count, from.mCount, to.mCount, mode);
    case eVTypeU16N: return ConvertFrom<eVTypeU16N>(to.mType, out, outStride, in, inStride, count, from.mCount, to.mCount, mode);
    case eVTypeHalf: return ConvertFrom<eVTypeHalf>(to.mType, out, outStride, in, inStride, count, from.mCount, to.mCount, mode);
    default: return false;
    }
}

} // namespace

// Works through one component for all vertices before the next, so each component has ranges of
// its own. A slot missing from the destination is skipped, and one missing from the source is
// filled from 0, 0, 0, 1. Gaps between destination components are not written, and the two buffers
// must not overlap.
void ConvertVertexLayout(uint8_t* destination, const RxVertexComponentTable& destinationTable, uint32_t destinationStride,
                         const uint8_t* source, const RxVertexComponentTable& sourceTable, uint32_t sourceStride,
                         uint32_t count, int32_t mode) {
    for (int32_t c = 0; c < kVertexComponentCount; ++c) {
        const RxVertexComponent& to = destinationTable[c];
        const RxVertexComponent& from = sourceTable[c];
        if (to.mType == eVTypeNone) continue;
        // Equal types never take the fast path, even when the counts differ: the loop below copies
        // them or goes through floats.
        if (to.mType != from.mType &&
            ConvertKnown(from, to, destination + to.mOffset, destinationStride, source + from.mOffset, sourceStride, count, mode))
            continue;
        float ranges[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (uint32_t v = 0; v < count; ++v) {
            uint8_t* out = destination + size_t(v) * destinationStride + to.mOffset;
            const uint8_t* in = source + size_t(v) * sourceStride + from.mOffset;
            if (to.mType == from.mType && to.mCount == from.mCount) {
                std::memcpy(out, in, VertexComponentSize(to.mType, to.mCount));
            } else if (to.mType == eVTypeU8N && to.mCount == 4 && from.mType == eVTypeFloat && from.mCount == 1) {
                // A lone float goes to the fourth byte and the other three are 0: 0.5 gives 127.5
                // outside mode 1, stored as 0, 0, 0, 127. It is clamped to the byte and takes no
                // part in the ranges.
                float weight;
                std::memcpy(&weight, in, 4);
                out[0] = out[1] = out[2] = 0;
                out[3] = uint8_t(Clamp(TruncateWide(weight * (mode == 1 ? 256.0f : 255.0f)), 0, 255));
            } else {
                float scratch[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                if (from.mType != eVTypeNone) ReadVertexComponent(scratch, in, from, mode);
                // The range has to grow before the write, or the very value that exceeds it would
                // be clamped instead of scaled.
                for (int i = 0; i < 4; ++i) ranges[i] = std::max(ranges[i], std::fabs(scratch[i]));
                WriteVertexComponent(out, scratch, ranges, to, mode);
            }
        }
    }
}

// ---- Vertex buffers -------------------------------------------------------------------------------------------

RxVertexBuffer::RxVertexBuffer() { SetCategory(eRenderResource_StaticMesh); }

RxVertexBuffer::~RxVertexBuffer() {
    ReleaseDeviceBuffer();
    FreeKeptData();
}

// Returns the component's size, so a caller can add up offsets as SetDynamicVertexFormat does. A
// slot out of range changes nothing and returns 0.
uint32_t RxVertexBuffer::SetComponent(int32_t slot, uint32_t offset, uint32_t count, int32_t type) {
    if (slot < 0 || slot >= kVertexComponentCount) return 0;
    mVertexComponents[slot] = RxVertexComponent{offset, count, type};
    return VertexComponentSize(type, count);
}

// While there is kept data, the lock count and pointer belong to that copy and are left alone.
void RxVertexBuffer::ReleaseDeviceBuffer() {
    if (!mpDeviceBuffer) return;
    mpDeviceBuffer.reset();
    // A device lock dies with its buffer.
    if (!HasKeptData()) {
        mLockCount = 0;
        mpLockedData = nullptr;
    }
}

// Drops all references, those taken by Lock included, so no locked pointer into the copy may still
// be in use.
void RxVertexBuffer::FreeKeptData() {
    while (mKeptData.RefCount() > 0) mKeptData.Release();
    // Bit 0 is set when the kept data is allocated; the other flag bits are not touched.
    mKeptFlags &= ~1u;
}

// The size is computed in 64 bits, so 70000 vertices of 70000 bytes are refused instead of
// wrapping. Negative inputs count as 0, and at least 1 byte is requested even for an empty buffer.
// The old copy is freed first, so it is gone even when this fails.
bool RxVertexBuffer::AllocateKeptData(int32_t count, int32_t vertexSize) {
    FreeKeptData();
    const uint64_t bytes = uint64_t(std::max(count, 0)) * uint64_t(std::max(vertexSize, 0));
    if (bytes > UINT32_MAX || !mKeptData.Allocate(uint32_t(std::max<uint64_t>(bytes, 1)), 16)) return false;
    mKeptFlags |= 1u;
    return true;
}

namespace {

// Stores only a value that differs: the game thread may read a kept buffer's size while the thread that
// draws remakes its device buffer at that size.
template <class T>
void Renew(T& field, T value) {
    if (field != value) field = value;
}

// A whole-buffer write that leaves the owner's lock (of its kept data, maybe held by another thread) alone.
bool WriteWhole(GfxBuffer* buffer, const void* data, size_t bytes, bool discard) {
    // Having nothing to write counts as success; having no buffer to write to does not.
    if (!buffer) return false;
    if (!data || bytes == 0) return true;
    void* target = nullptr;
    if (buffer->Lock(0, uint32_t(bytes), &target, discard ? uint32_t(eGfxLock_Discard) : 0u) != eGfxResult_Ok || !target)
        return false;
    std::memcpy(target, data, bytes);
    buffer->Unlock();
    return true;
}

} // namespace

// The members are set first because CreateDeviceBuffer works from them, so they hold the new
// values even after a failure. A count of 0 succeeds without a device buffer, and null data leaves
// a new buffer unfilled.
bool RxVertexBuffer::Create(int32_t count, int32_t vertexSize, int32_t usage, const void* data) {
    ReleaseDeviceBuffer();
    Renew(mNumVerts, count);
    Renew(mVertSize, vertexSize);
    Renew(mUsage, usage);
    if (!CreateDeviceBuffer()) return false;
    // This 32-bit product cannot wrap: CreateDeviceBuffer has just refused any size that needs
    // more.
    if (data && count > 0 && vertexSize > 0) return WriteDevice(data, uint32_t(count) * uint32_t(vertexSize));
    return true;
}

bool RxVertexBuffer::WriteDevice(const void* data, uint32_t bytes) {
    return WriteWhole(mpDeviceBuffer.get(), data, bytes, mUsage == eUsage_Dynamic);
}

// Copies the vertices into a block supplied by the queue, sized by the count and vertex size
// handed over. Returns false when there is no queue, no kept data or no block.
bool RxVertexBuffer::QueueKeptDataUpload(RenderResourceUpdateQueue* queue, RxRenderResource* dependent) {
    if (!queue || !HasKeptData() || !mKeptData.Data()) return false;
    void* block = queue->AddVertexUpload(this, dependent, mNumVerts, mVertSize, mUsage);
    if (!block) return false;
    const size_t bytes = size_t(std::max(mNumVerts, 0)) * size_t(std::max(mVertSize, 0));
    if (bytes) std::memcpy(block, mKeptData.Data(), bytes);
    return true;
}

// Does nothing when a buffer exists or there are no vertices, so LockDevice can call it to remake
// a released one. Failures are reported to RenderShortfall with the wanted size, capped at 32
// bits.
bool RxVertexBuffer::CreateDeviceBuffer() {
    if (mpDeviceBuffer || mNumVerts <= 0) return true;
    const uint64_t bytes = uint64_t(mNumVerts) * uint64_t(std::max(mVertSize, 0));
    GfxDevice* gfx = Gfx();
    if (bytes == 0 || bytes > UINT32_MAX || !gfx) {
        RenderShortfall::AddDevice(uint32_t(std::min<uint64_t>(bytes, UINT32_MAX)));
        return false;
    }
    GfxBufferDesc desc;
    desc.mKind = eGfxBuffer_Vertex;
    desc.mBytes = uint32_t(bytes);
    // Dynamic buffers are the ones placed in the default pool here, and OnDeviceLost releases
    // exactly those.
    if (mUsage == eUsage_Dynamic) {
        desc.mPool = eGfxPool_Default;
        desc.mUsage = eGfxUsage_Dynamic | eGfxUsage_WriteOnly | mDeviceUsage;
    } else if (mUsage == eUsage_System) {
        desc.mPool = eGfxPool_System;
    } else {
        desc.mPool = RenderDevice::StaticBufferPool();
    }
    GfxResult result = eGfxResult_Ok;
    mpDeviceBuffer = gfx->CreateBuffer(desc, &result);
    // A buffer that comes with an error result is dropped too, so a set mpDeviceBuffer means that
    // creation succeeded.
    if (!mpDeviceBuffer || result != eGfxResult_Ok) {
        mpDeviceBuffer.reset();
        RenderShortfall::AddDevice(uint32_t(bytes));
        return false;
    }
    SetSize(bytes);
    return true;
}

// Locks of the kept data nest: each takes a reference and raises the count, and needs its own
// Unlock. readOnly matters only on the device path.
bool RxVertexBuffer::Lock(bool readOnly) {
    if (HasKeptData()) {
        ++mLockCount;
        mKeptData.AddRef();
        mpLockedData = static_cast<uint8_t*>(mKeptData.Data());
        return true;
    }
    return LockDevice(readOnly);
}

// True means that no lock is left, false usually that an outer one still holds. The storage is
// chosen anew at each call, so kept data must not appear or vanish between a Lock and its Unlock.
bool RxVertexBuffer::Unlock() {
    if (HasKeptData()) {
        if (mLockCount <= 0) return true;
        --mLockCount;
        mKeptData.Release();
        if (mLockCount == 0) mpLockedData = nullptr;
        return mLockCount == 0;
    }
    return UnlockDevice();
}

bool RxVertexBuffer::LockDevice(bool readOnly) {
    // An empty buffer locks successfully without setting a pointer, so callers test mpLockedData
    // before they copy.
    if (mNumVerts == 0) return true;
    // A nested lock reuses the pointer and the flags of the first, so the outermost lock has to
    // ask for all the access needed.
    if (mLockCount > 0) {
        ++mLockCount;
        return true;
    }
    uint32_t flags = 0;
    // A dynamic buffer dropped on device loss is made again here on its next lock. The lock
    // discards the old contents whatever readOnly says, so the caller fills in all that will be
    // drawn.
    if (mUsage == eUsage_Dynamic) {
        if (!mpDeviceBuffer && !CreateDeviceBuffer()) return false;
        flags = eGfxLock_Discard;
    } else {
        flags = readOnly ? uint32_t(eGfxLock_ReadOnly) : 0u;
    }
    if (!mpDeviceBuffer) return false;
    void* data = nullptr;
    if (mpDeviceBuffer->Lock(0, 0, &data, flags) != eGfxResult_Ok || !data) return false;
    mpLockedData = static_cast<uint8_t*>(data);
    mLockCount = 1;
    return true;
}

// Only the outermost unlock reaches the device. If the device refuses, count and pointer stay as
// they were and the call can be repeated.
bool RxVertexBuffer::UnlockDevice() {
    if (mNumVerts == 0 || mLockCount == 0) return true;
    if (mLockCount > 1) {
        --mLockCount;
        return false;
    }
    if (!mpDeviceBuffer || mpDeviceBuffer->Unlock() != eGfxResult_Ok) return false;
    mLockCount = 0;
    mpLockedData = nullptr;
    return true;
}

// The copy is freed only after Create has succeeded, so a failed upload can be tried again. An
// empty buffer counts as uploaded.
bool RxVertexBuffer::UploadKeptData() {
    if (mNumVerts == 0 || mVertSize == 0) return true;
    if (!HasKeptData() || !mKeptData.Data()) return false;
    if (!Create(mNumVerts, mVertSize, mUsage, mKeptData.Data())) return false;
    // Without the flag, later locks go to the device buffer.
    if (!(mKeptFlags & kKeepAfterUpload)) FreeKeptData();
    return true;
}

// Checks the numbers of a description before they serve as sizes and offsets. Each component
// present needs a known type, 1 to 4 elements and a place inside the vertex: 12 bytes at offset 8
// fit a vertex of 20 bytes but not one of 16.
bool RxVertexBuffer::IsDescriptionValid(uint64_t bytesLeft) const {
    if (mNumVerts < 0 || mVertSize < 0) return false;
    for (const RxVertexComponent& c : mVertexComponents) {
        if (c.mType == eVTypeNone) continue;
        if (c.mType < 0 || c.mType >= eVTypeCount || c.mCount < 1 || c.mCount > 4) return false;
        // Widened before adding, so an offset near the 32-bit limit cannot wrap around and pass.
        if (uint64_t(c.mOffset) + VertexComponentSize(c.mType, c.mCount) > uint64_t(mVertSize)) return false;
    }
    return uint64_t(mNumVerts) * uint64_t(mVertSize) <= bytesLeft;
}

// Moves the vertices alone; count, vertex size and components must already be in the members.
// Reading may change component types for the device, and with them the offsets and the vertex
// size. Returns 3 for a bad description or storage that cannot be had, and 0 when the bytes could
// not be moved.
int32_t RxVertexBuffer::StreamData(MetaStream& stream) {
    if (mNumVerts == 0 || mVertSize == 0) return eMetaOp_Succeed;
    const bool reading = stream.mMode != eMetaStream_Write;
    if (reading && !IsDescriptionValid(RxStreamBytesAvailable(stream))) {
        stream.AddError(0, String::Format("A vertex buffer of %" PRId32 " x %" PRId32 " bytes has a bad description",
                                          mNumVerts, mVertSize));
        mNumVerts = 0;
        return 3;
    }
    // The stream's layout is saved because the loop below edits the members, while the comparisons
    // and the later conversion need the original types and offsets.
    RxVertexComponentTable source;
    std::copy(std::begin(mVertexComponents), std::end(mVertexComponents), std::begin(source));
    const int32_t sourceSize = mVertSize;
    bool convert = false;
    if (reading && mUsage != eUsage_System) {
        for (int32_t c = 0; c < kVertexComponentCount; ++c) {
            const int32_t from = source[c].mType;
            int32_t to = RenderDevice::GetVertexType(from);
            if (to == eVTypeNone) to = from; // no device has filled the table: stored as read
            if (to == from) continue;
            convert = true;
            mVertexComponents[c].mType = to;
            // Both sizes are rounded up to 4 before they are compared: three S8N take 4 bytes and
            // three floats 12, so delta is 8.
            const int32_t delta = int32_t(Align4(VertexComponentSize(to, source[c].mCount))) -
                                  int32_t(Align4(VertexComponentSize(from, source[c].mCount)));
            // Components that lay behind the changed one move by delta, whatever their slot
            // number. Testing the stream's offsets, which stay fixed, lets several changes add up.
            // A negative delta works through unsigned wrap-around.
            for (int32_t k = 0; k < kVertexComponentCount; ++k)
                if (source[k].mOffset > source[c].mOffset) mVertexComponents[k].mOffset += uint32_t(delta);
            mVertSize += delta;
        }
    }
    const uint64_t bytes = uint64_t(mNumVerts) * uint64_t(sourceSize);
    if (reading) {
        // System buffers are read directly into their device buffer and never converted; the
        // others are read into kept data and uploaded later.
        if (mUsage == eUsage_System) {
            if (!Create(mNumVerts, mVertSize, mUsage, nullptr)) return 3;
        } else if (!AllocateKeptData(mNumVerts, mVertSize)) {
            stream.AddError(0, String::Format("No memory for %" PRId32 " vertices", mNumVerts));
            return 3;
        }
        if (!Lock(false)) return 3;
    } else if (!Lock(true)) {
        return 0;
    }
    bool moved = false;
    if (!convert) {
        moved = stream.RawBytes(mpLockedData, uint32_t(bytes));
    } else {
        // The stream still has the old vertex size, so its bytes go to a temporary block and are
        // converted from there into the locked memory.
        void* temporary = EngineHeap::Alloc(uint32_t(bytes), 4);
        if (temporary) {
            moved = stream.RawBytes(temporary, uint32_t(bytes));
            if (moved)
                ConvertVertexLayout(mpLockedData, mVertexComponents, uint32_t(mVertSize), static_cast<uint8_t*>(temporary),
                                    source, uint32_t(sourceSize), uint32_t(mNumVerts), 0);
            EngineHeap::Free(temporary);
        }
    }
    Unlock();
    return moved ? eMetaOp_Succeed : 0;
}

// Writes one component as floats, strideBytes apart, for the smaller of count and the vertices
// held. Elements that the component lacks are left alone in the destination. The result tells
// whether the slot has a component, so an empty buffer can still return true.
bool RxVertexBuffer::ReadComponent(float* destination, uint32_t strideBytes, int32_t count, int32_t slot, int32_t mode) {
    if (slot < 0 || slot >= kVertexComponentCount || !destination) return false;
    const RxVertexComponent& component = mVertexComponents[slot];
    if (!Lock(true)) return false;
    const bool has = component.mType != eVTypeNone;
    if (has && mpLockedData) {
        const int32_t n = std::min(count, mNumVerts);
        uint8_t* out = reinterpret_cast<uint8_t*>(destination);
        for (int32_t v = 0; v < n; ++v) {
            float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            ReadVertexComponent(values, mpLockedData + size_t(v) * size_t(mVertSize) + component.mOffset, component, mode);
            std::memcpy(out + size_t(v) * strideBytes, values, sizeof(float) * std::min(component.mCount, 4u));
        }
    }
    Unlock();
    return has;
}

// data must hold the whole buffer, mNumVerts * mVertSize bytes.
bool RxVertexBuffer::SetData(const void* data) {
    if (!data || !Lock(false)) return false;
    if (mpLockedData) std::memcpy(mpLockedData, data, size_t(std::max(mNumVerts, 0)) * size_t(std::max(mVertSize, 0)));
    Unlock();
    return true;
}

// Copies the first count vertices as raw bytes. The vertex sizes must agree, but the components
// are not compared, so matching layouts are up to the caller. The other buffer is unlocked even
// when this one cannot be locked.
bool RxVertexBuffer::CopyFrom(RxVertexBuffer& other, int32_t count) {
    if (other.mVertSize != mVertSize || count < 0 || count > mNumVerts || count > other.mNumVerts) return false;
    if (!other.Lock(true)) return false;
    const bool locked = Lock(false);
    if (locked && mpLockedData && other.mpLockedData)
        std::memcpy(mpLockedData, other.mpLockedData, size_t(count) * size_t(mVertSize));
    if (locked) Unlock();
    other.Unlock();
    return locked;
}

// Takes its own lock for each call. Inside an outer Lock the nested one just raises the count,
// which suits a series of writes.
bool RxVertexBuffer::WriteVertex(int32_t index, const void* data) {
    if (!data || index < 0 || index >= mNumVerts || !Lock(false)) return false;
    if (mpLockedData) std::memcpy(mpLockedData + size_t(index) * size_t(mVertSize), data, size_t(mVertSize));
    Unlock();
    return true;
}

// Works on the kept data alone, so the new layout reaches the device with the next upload. A table
// equal to the current one returns at once.
bool RxVertexBuffer::ChangeLayout(const RxVertexComponentTable& table, int32_t mode) {
    if (!HasKeptData()) return false;
    if (std::equal(std::begin(table), std::end(table), std::begin(mVertexComponents))) return true;
    uint32_t size = 0;
    // The new vertex ends where its furthest component ends, with no padding: a 12-byte position
    // and 4 colour bytes at offset 12 give 16.
    for (const RxVertexComponent& c : table)
        if (c.mType != eVTypeNone) size = std::max(size, c.mOffset + VertexComponentSize(c.mType, c.mCount));
    // A separate buffer is needed because AllocateKeptData frees the data being converted. The
    // table and vertex size change last, since the conversion still reads the old ones.
    SharedBuffer converted;
    const uint64_t bytes = uint64_t(std::max(mNumVerts, 0)) * size;
    if (bytes > UINT32_MAX || !converted.Allocate(uint32_t(std::max<uint64_t>(bytes, 1)), 16)) return false;
    ConvertVertexLayout(static_cast<uint8_t*>(converted.Data()), table, size, static_cast<const uint8_t*>(mKeptData.Data()),
                        mVertexComponents, uint32_t(mVertSize), uint32_t(std::max(mNumVerts, 0)), mode);
    if (!AllocateKeptData(mNumVerts, int32_t(size))) return false;
    std::memcpy(mKeptData.Data(), converted.Data(), size_t(bytes));
    std::copy(std::begin(table), std::end(table), std::begin(mVertexComponents));
    mVertSize = int32_t(size);
    return true;
}

void RxVertexBuffer::OnDeviceLost() {
    if (mUsage == eUsage_Dynamic) ReleaseDeviceBuffer();
}

// ---- Index buffers --------------------------------------------------------------------------------------------

RxIndexBuffer::RxIndexBuffer() { SetCategory(eRenderResource_StaticMesh); }

RxIndexBuffer::~RxIndexBuffer() {
    ReleaseDeviceBuffer();
    FreeKeptData();
}

void RxIndexBuffer::ReleaseDeviceBuffer() {
    if (!mpDeviceBuffer) return;
    mpDeviceBuffer.reset();
    if (!HasKeptData()) {
        mLockCount = 0;
        mpLockedData = nullptr;
    }
}

// As for vertices, references held through Lock are dropped too, so no lock may still be in use.
void RxIndexBuffer::FreeKeptData() {
    while (mKeptData.RefCount() > 0) mKeptData.Release();
    mKeptFlags &= ~1u;
}

bool RxIndexBuffer::WriteDevice(const void* data, uint32_t bytes) {
    return WriteWhole(mpDeviceBuffer.get(), data, bytes, mUsage == RxVertexBuffer::eUsage_Dynamic);
}

// The members take the new values even if creation then fails. The index size follows from the
// format, 2 bytes for Index16 and 4 for anything else, and a count of 0 succeeds without a device
// buffer.
bool RxIndexBuffer::Create(int32_t count, int32_t format, int32_t usage, const void* data) {
    ReleaseDeviceBuffer();
    Renew(mFormat, format);
    Renew(mNumIndicies, count);
    Renew(mUsage, usage);
    Renew(mIndexSize, format == eFormat_Index16 ? 2 : 4);
    if (count == 0) return true;
    const uint64_t bytes = uint64_t(std::max(count, 0)) * uint64_t(mIndexSize);
    GfxDevice* gfx = Gfx();
    if (count < 0 || bytes > UINT32_MAX || !gfx) {
        RenderShortfall::AddDevice(uint32_t(std::min<uint64_t>(bytes, UINT32_MAX)));
        return false;
    }
    GfxBufferDesc desc;
    desc.mKind = format == eFormat_Index32 ? eGfxBuffer_Index32 : eGfxBuffer_Index16;
    desc.mBytes = uint32_t(bytes);
    desc.mPool = mUsage == 1 ? eGfxPool_Default : RenderDevice::StaticBufferPool();
    desc.mUsage = mUsage == 1 ? uint32_t(eGfxUsage_WriteOnly) | mDeviceUsage : 0u;
    GfxResult result = eGfxResult_Ok;
    mpDeviceBuffer = gfx->CreateBuffer(desc, &result);
    if (!mpDeviceBuffer || result != eGfxResult_Ok) {
        mpDeviceBuffer.reset();
        RenderShortfall::AddDevice(uint32_t(bytes));
        return false;
    }
    if (data && !WriteDevice(data, uint32_t(bytes))) return false;
    SetSize(bytes);
    return true;
}

bool RxIndexBuffer::Lock(bool readOnly) {
    if (HasKeptData()) {
        ++mLockCount;
        mKeptData.AddRef();
        mpLockedData = static_cast<uint8_t*>(mKeptData.Data());
        return true;
    }
    return LockDevice(readOnly);
}

bool RxIndexBuffer::Unlock() {
    if (HasKeptData()) {
        if (mLockCount <= 0) return true;
        --mLockCount;
        mKeptData.Release();
        if (mLockCount == 0) mpLockedData = nullptr;
        return mLockCount == 0;
    }
    return UnlockDevice();
}

// readOnly is ignored here, and a missing device buffer is a failure even with no indices, unlike
// the vertex version.
bool RxIndexBuffer::LockDevice(bool) {
    if (!mpDeviceBuffer) return false;
    if (mLockCount > 0) {
        ++mLockCount;
        return true;
    }
    void* data = nullptr;
    if (mpDeviceBuffer->Lock(0, 0, &data, 0) != eGfxResult_Ok || !data) return false;
    mpLockedData = static_cast<uint8_t*>(data);
    mLockCount = 1;
    return true;
}

// Unlocks the device once, when the count falls from 1 to 0. The result is true when no lock is
// left, also if none was held.
bool RxIndexBuffer::UnlockDevice() {
    if (!mpDeviceBuffer) return false;
    if (mLockCount > 0 && --mLockCount == 0) {
        mpDeviceBuffer->Unlock();
        mpLockedData = nullptr;
    }
    return mLockCount == 0;
}

// The copy is always freed after a successful upload, with no flag to keep it; a failed one leaves
// it for another try.
bool RxIndexBuffer::UploadKeptData() {
    if (mNumIndicies == 0) return true;
    if (!HasKeptData() || !mKeptData.Data()) return false;
    if (!Create(mNumIndicies, mFormat, mUsage, mKeptData.Data())) return false;
    FreeKeptData();
    return true;
}

bool RxIndexBuffer::IsDescriptionValid(uint64_t bytesLeft) const {
    if (mNumIndicies < 0) return false;
    // A format other than the two known ones falls back on the stored index size. A size of 0 is
    // refused below, since any count of such indices would fit in no bytes.
    const uint64_t size = mFormat == eFormat_Index16 ? 2 : mFormat == eFormat_Index32 ? 4 : uint64_t(mIndexSize);
    if (mNumIndicies > 0 && size == 0) return false;
    return uint64_t(mNumIndicies) * size <= bytesLeft;
}

namespace {

// Bytes of indices read at a time: few enough to still be in the first-level cache when their range is taken.
constexpr uint32_t kIndexReadPart = 16384;

// Widens [lowest, highest] to the `count` indices at data, in one pass the compiler can widen to vectors.
template <class Index>
[[gnu::always_inline]] inline void GrowRangeOf(const uint8_t* data, uint32_t count, uint32_t& lowest, uint32_t& highest) {
    // Starting from the largest value and 0 lets the first index set both ends. They keep the
    // index's own width, so a vector holds twice as many 16-bit values as 32-bit ones, and are
    // widened once at the end.
    Index low = std::numeric_limits<Index>::max(), high = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Index index;
        std::memcpy(&index, data + size_t(i) * sizeof(Index), sizeof(Index));
        low = index < low ? index : low;
        high = index > high ? index : high;
    }
    lowest = std::min<uint32_t>(lowest, low);
    highest = std::max<uint32_t>(highest, high);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop, inlined into a function built for AVX2, so that the compiler may use those
// instructions here without requiring them of the whole program. It may be called only when the
// processor has them, which GrowRange checks.
template <class Index>
__attribute__((target("avx2"))) void GrowRangeOfAvx2(const uint8_t* data, uint32_t count, uint32_t& lowest,
                                                      uint32_t& highest) {
    GrowRangeOf<Index>(data, count, lowest, highest);
}
#endif

// count is in indices, not bytes, and any indexSize other than 2 is read as 32-bit.
void GrowRange(const uint8_t* data, uint32_t count, int32_t indexSize, RxIndexBuffer::ReadRange& range) {
#if defined(__x86_64__) || defined(__i386__)
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        if (indexSize == 2) GrowRangeOfAvx2<uint16_t>(data, count, range.mLowest, range.mHighest);
        else GrowRangeOfAvx2<uint32_t>(data, count, range.mLowest, range.mHighest);
        return;
    }
#endif
    if (indexSize == 2) GrowRangeOf<uint16_t>(data, count, range.mLowest, range.mHighest);
    else GrowRangeOf<uint32_t>(data, count, range.mLowest, range.mHighest);
}

} // namespace

// Reading always goes into newly allocated kept data; writing takes whichever storage Lock picks.
// The range is reset first and filled only after a complete read, so an empty buffer, a failed
// read or a write leaves it at its default.
int32_t RxIndexBuffer::StreamData(MetaStream& stream, ReadRange* range) {
    if (range) *range = ReadRange();
    if (mNumIndicies == 0) return eMetaOp_Succeed;
    if (stream.mMode != eMetaStream_Write) {
        if (!IsDescriptionValid(RxStreamBytesAvailable(stream))) {
            stream.AddError(0, String::Format("An index buffer of %" PRId32 " indices has a bad description", mNumIndicies));
            mNumIndicies = 0;
            return 3;
        }
        if (mFormat == eFormat_Index16) mIndexSize = 2;
        else if (mFormat == eFormat_Index32) mIndexSize = 4;
        const uint64_t bytes = uint64_t(mNumIndicies) * uint64_t(mIndexSize);
        FreeKeptData();
        if (bytes > UINT32_MAX || !mKeptData.Allocate(uint32_t(bytes), 4)) {
            stream.AddError(0, String::Format("No memory for %" PRId32 " indices", mNumIndicies));
            return 3;
        }
        mKeptFlags |= 1u;
        Lock(false);
        bool moved = true;
        ReadRange found;
        for (uint64_t at = 0; moved && at < bytes;) {
            // A full part divides evenly by 2 and 4, so no index is split between parts: 40000
            // bytes are read as 16384, 16384 and 7232. Each part is scanned right after it is
            // read, while still in the cache.
            const uint32_t part = uint32_t(std::min<uint64_t>(bytes - at, kIndexReadPart));
            moved = stream.RawBytes(mpLockedData + at, part);
            if (moved && range) GrowRange(mpLockedData + at, part / uint32_t(mIndexSize), mIndexSize, found);
            at += part;
        }
        Unlock();
        if (moved && range) *range = found;
        return moved ? eMetaOp_Succeed : 0;
    }
    const uint64_t bytes = uint64_t(mNumIndicies) * uint64_t(mIndexSize);
    if (!Lock(true)) return 0;
    const bool moved = mpLockedData && stream.RawBytes(mpLockedData, uint32_t(bytes));
    Unlock();
    return moved ? eMetaOp_Succeed : 0;
}

// The arguments are checked before anything is freed, so a refusal leaves the buffer as it was,
// while a failed allocation has already lost the old copy. The new indices are all 0. A count of 0
// succeeds, holds no memory and leaves the kept flag clear.
bool RxIndexBuffer::AllocateKeptData(int32_t count, int32_t format) {
    if (count < 0 || (format != eFormat_Index16 && format != eFormat_Index32)) return false;
    const uint64_t bytes = uint64_t(count) * (format == eFormat_Index16 ? 2u : 4u);
    if (bytes > UINT32_MAX) return false;
    FreeKeptData();
    if (bytes && !mKeptData.Allocate(uint32_t(bytes), 4)) return false;
    if (bytes) std::memset(mKeptData.Data(), 0, size_t(bytes));
    mFormat = format;
    mIndexSize = format == eFormat_Index16 ? 2 : 4;
    mNumIndicies = count;
    if (bytes) mKeptFlags |= 1u;
    return true;
}

// Needs a held lock; without a locked pointer, or for a negative i, the result is 0. The caller
// keeps i below mNumIndicies.
uint32_t RxIndexBuffer::GetIndex(int32_t i) const {
    if (!mpLockedData || i < 0) return 0;
    if (mIndexSize == 2) {
        uint16_t v;
        std::memcpy(&v, mpLockedData + size_t(i) * 2, 2);
        return v;
    }
    if (mIndexSize == 4) {
        uint32_t v;
        std::memcpy(&v, mpLockedData + size_t(i) * 4, 4);
        return v;
    }
    return 0;
}

// Has the same conditions as GetIndex and does nothing where that returns 0. A 16-bit buffer
// stores the low 16 bits: 65537 becomes 1.
void RxIndexBuffer::SetIndex(int32_t i, uint32_t value) {
    if (!mpLockedData || i < 0) return;
    if (mIndexSize == 2) {
        const uint16_t v = uint16_t(value);
        std::memcpy(mpLockedData + size_t(i) * 2, &v, 2);
    } else if (mIndexSize == 4) {
        std::memcpy(mpLockedData + size_t(i) * 4, &value, 4);
    }
}

// ---- Dynamic vertex formats -----------------------------------------------------------------------------------

namespace {

// One component of a dynamic vertex: its slot, element count and type. It has no offset, as that
// follows from the parts before it.
struct DynamicPart {
    int32_t mSlot;
    uint32_t mCount;
    int32_t mType;
};
constexpr DynamicPart kPosition3{0, 3, eVTypeFloat}, kPosition2{0, 2, eVTypeFloat}, kColor{5, 4, eVTypeU8N},
    kTex2{1, 2, eVTypeFloat}, kTex3{1, 3, eVTypeFloat};
// The format number is the index into this table, so moving a row changes what existing numbers
// mean. Within a row, the order of the parts is their order in memory.
const std::initializer_list<DynamicPart> kDynamicFormats[] = {
    {kPosition3},
    {kPosition2},
    {kColor},
    {kTex2},
    {{6, 1, eVTypeFloat}},
    {{3, 4, eVTypeS16N}},
    {kPosition3, kColor},
    {kPosition2, kTex2},
    {kPosition3, kTex2},
    {kPosition3, kTex3},
    {kPosition3, kTex2, kColor},
    // Particles (11-14): position and colour correction, shape, age/row/frames, colour; then the velocity
    // and scale by speed of particles facing their direction; then the corner when there is no instancing.
    {{0, 4, eVTypeFloat}, {7, 4, eVTypeFloat}, {6, 4, eVTypeFloat}, kColor},
    {{0, 4, eVTypeFloat}, {7, 4, eVTypeFloat}, {6, 4, eVTypeFloat}, kColor, {2, 4, eVTypeFloat}},
    {{0, 4, eVTypeFloat}, {7, 4, eVTypeFloat}, {6, 4, eVTypeFloat}, kColor, kTex2},
    {{0, 4, eVTypeFloat}, {7, 4, eVTypeFloat}, {6, 4, eVTypeFloat}, kColor, {2, 4, eVTypeFloat}, kTex2},
};

} // namespace

// Format 10 is three floats, two floats and four bytes: 12 + 8 + 4 = 24. A number outside the
// table gives 0.
int32_t DynamicVertexSize(int32_t format) {
    if (format < 0 || format >= int32_t(std::size(kDynamicFormats))) return 0;
    uint32_t size = 0;
    for (const DynamicPart& part : kDynamicFormats[format]) size += VertexComponentSize(part.mType, part.mCount);
    return int32_t(size);
}

// Clears all slots first, so nothing of an earlier layout remains, and an unknown format leaves
// the buffer with no components. The size is returned but not stored in the buffer; the caller
// hands it to Create.
int32_t SetDynamicVertexFormat(RxVertexBuffer* buffer, int32_t format) {
    if (!buffer) return 0;
    for (RxVertexComponent& c : buffer->mVertexComponents) c = RxVertexComponent{};
    if (format < 0 || format >= int32_t(std::size(kDynamicFormats))) return 0;
    uint32_t offset = 0;
    for (const DynamicPart& part : kDynamicFormats[format]) offset += buffer->SetComponent(part.mSlot, offset, part.mCount, part.mType);
    return int32_t(offset);
}

bool RxVertexBuffer::CreateWithFormat(int32_t format, int32_t count) {
    const int32_t size = SetDynamicVertexFormat(this, format);
    // A size of 0 stops an unknown format before a buffer is created.
    return size > 0 && Create(count, size, eUsage_Static, nullptr);
}

// On success the lock is still held, and the caller ends it with Unlock once the vertices are
// written.
uint8_t* RxVertexBuffer::CreateAndLockWithFormat(int32_t format, int32_t count) {
    return CreateWithFormat(format, count) && Lock(false) ? GetLockedData() : nullptr;
}

// Without kept data a count of 0 gives null, because Create then makes no device buffer for
// LockDevice to use. Otherwise the caller writes the indices and calls Unlock.
uint8_t* RxIndexBuffer::CreateAndLock16(int32_t count) {
    return Create(count, eFormat_Index16, 0, nullptr) && Lock(false) ? GetLockedData() : nullptr;
}
