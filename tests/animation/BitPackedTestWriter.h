#pragma once

// Test-only writers of the bit-packed key formats: an LSB-first bit writer, block builders for key times,
// vector/rotation/transform values, phonemes, vertex keys and whole-pose blocks, and a loader that puts
// framed blocks through a real meta stream into an arena, as an animation does when it loads. Shared by the
// tests, the benchmarks and the fuzz seeds; nothing here depends on the test framework.

#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/KeyQuantization.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace bitpacked {

using Bytes = std::vector<uint8_t>;

inline uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

inline float BitsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Writes fields least significant bit first: bit k of the block is bit (k mod 8) of byte k/8.
class BitWriter {
public:
    void Write(uint32_t value, uint32_t width) {
        for (uint32_t i = 0; i < width; ++i) {
            if (mBits % 8 == 0) mBytes.push_back(0);
            if ((uint64_t(value) >> i) & 1) mBytes.back() |= uint8_t(1u << (mBits % 8));
            ++mBits;
        }
    }
    void WriteFloat(float f) { Write(FloatBits(f), 32); }
    uint32_t Position() const { return mBits; }
    const Bytes& GetBytes() const { return mBytes; }

private:
    Bytes mBytes;
    uint32_t mBits = 0;
};

// ---- Key times --------------------------------------------------------------------------------------

struct TimeBlock {
    bool mbRelative = false;
    uint32_t mWidth = 0;
    uint32_t mCount = 1;     // as stored (0 means 256)
    uint32_t mScaleCode = 0; // when the header's index is below 7
    float mRawScale = 0.0f;  // when it is 7
    std::vector<uint32_t> mCodes;
};

struct TimeStreamLayout {
    uint32_t mWidthBits = 0; // E
    uint32_t mCountBits = 1; // M
    uint32_t mFractionBits = 0;
    uint32_t mScaleIndex = 0;
    std::vector<TimeBlock> mBlocks;
};

inline Bytes BuildTimeStream(const TimeStreamLayout& layout) {
    BitWriter w;
    w.Write(layout.mWidthBits, 3);
    w.Write(layout.mCountBits - 1, 3);
    w.Write(layout.mFractionBits, 4);
    w.Write(layout.mScaleIndex, 3);
    for (const TimeBlock& b : layout.mBlocks) {
        w.Write(b.mbRelative, 1);
        w.Write(b.mWidth, layout.mWidthBits);
        w.Write(b.mCount, layout.mCountBits);
        if (b.mWidth) {
            if (layout.mScaleIndex == 7)
                w.WriteFloat(b.mRawScale);
            else
                w.Write(b.mScaleCode, layout.mFractionBits);
        }
        for (uint32_t c : b.mCodes) w.Write(c, b.mWidth);
    }
    return w.GetBytes();
}

// Keys at 0, 1/30, 2/30, ...: relative blocks without key bits, 256 keys each (2 bits per block).
inline Bytes EvenTimeStream(uint32_t keyCount) {
    TimeStreamLayout layout;
    for (uint32_t k = 0; k < keyCount; k += 256) layout.mBlocks.push_back({true, 0, 0, 0, 0.0f, {}});
    return BuildTimeStream(layout);
}

// One block per key, each step a raw float: the keys land on `times` as exactly as single-precision sums
// allow. `decoded` receives the times a decoder accumulates.
inline Bytes ExactTimeStream(const std::vector<float>& times, std::vector<float>* decoded = nullptr) {
    TimeStreamLayout layout;
    layout.mWidthBits = 1;
    layout.mScaleIndex = 7;
    float current = -1.0f / 30.0f;
    if (decoded) decoded->clear();
    for (float t : times) {
        const float step = t - current;
        layout.mBlocks.push_back({false, 1, 1, 0, step, {1}});
        current = current + step;
        if (decoded) decoded->push_back(current);
    }
    return BuildTimeStream(layout);
}

// ---- Vector, rotation and transform values ------------------------------------------------------------

struct ValueBlock {
    bool mbDelta = false;
    std::vector<uint32_t> mWidths; // one per component
    uint32_t mCount = 1;
    float mRawRange = 0.0f;     // range index 15
    uint32_t mRangeCode = 0;    // other indices
    uint32_t mTangentCode = 0;  // written when the stream has per-block codes
    std::vector<std::vector<uint32_t>> mKeys; // codes per key, one per component
};

struct ValueStreamLayout {
    uint32_t mComponents = 3;
    uint32_t mKeyCount = 0;
    std::vector<uint32_t> mWidthFieldBits; // per component
    uint32_t mFractionBits = 0;
    uint32_t mRangeIndex = 15;
    uint32_t mCountBits = 1;
    uint32_t mInitialCode = 1;
    bool mbBlockCodes = true;
    std::vector<ValueBlock> mBlocks;
};

inline Bytes BuildValueStream(const ValueStreamLayout& layout) {
    BitWriter w;
    w.Write(layout.mKeyCount, 14);
    for (uint32_t c = 0; c < layout.mComponents; ++c) w.Write(layout.mWidthFieldBits[c], 3);
    w.Write(layout.mFractionBits, 4);
    w.Write(layout.mRangeIndex, 4);
    w.Write(layout.mCountBits - 1, 3);
    w.Write(layout.mInitialCode, 2);
    w.Write(layout.mbBlockCodes, 1);
    for (const ValueBlock& b : layout.mBlocks) {
        w.Write(b.mbDelta, 1);
        bool any = false;
        for (uint32_t c = 0; c < layout.mComponents; ++c) {
            w.Write(b.mWidths[c], layout.mWidthFieldBits[c]);
            any |= b.mWidths[c] != 0;
        }
        w.Write(b.mCount, layout.mCountBits);
        if (any) {
            if (layout.mRangeIndex == 15)
                w.WriteFloat(b.mRawRange);
            else
                w.Write(b.mRangeCode, layout.mFractionBits);
        }
        if (layout.mbBlockCodes) w.Write(b.mTangentCode, 2);
        for (const auto& key : b.mKeys)
            for (uint32_t c = 0; c < layout.mComponents; ++c) w.Write(key[c], b.mWidths[c]);
    }
    return w.GetBytes();
}

// Encodes keys of `components` floats each (a rotation's first four renormalised as the decoder does),
// with each key's tangent code, in blocks of up to `keysPerBlock` keys whose components take `width` bits
// against a raw-float range. The encoder tracks what the decoder will rebuild, so quantisation errors do
// not add up; `decoded` receives those values.
inline Bytes EncodeValueKeys(uint32_t components, bool rotation, const std::vector<std::vector<float>>& keys,
                             const std::vector<uint32_t>& tangentCodes, uint32_t width, uint32_t keysPerBlock,
                             std::vector<std::vector<float>>* decoded = nullptr) {
    ValueStreamLayout layout;
    layout.mComponents = components;
    layout.mKeyCount = uint32_t(keys.size());
    layout.mWidthFieldBits.assign(components, 5);
    layout.mCountBits = 8;
    layout.mInitialCode = tangentCodes.empty() ? 1 : tangentCodes[0];
    layout.mbBlockCodes = true;
    std::vector<float> previous(components, 0.0f);
    if (rotation) previous[3] = 1.0f;
    if (decoded) decoded->clear();
    const uint32_t m = MaxCode(width);
    for (size_t first = 0; first < keys.size();) {
        const size_t last = std::min(keys.size(), first + keysPerBlock);
        // Codes are per key within a block, but a block has one tangent code: a new block starts wherever
        // the code changes.
        size_t end = first + 1;
        while (end < last && tangentCodes.at(end) == tangentCodes.at(first)) ++end;
        ValueBlock block;
        block.mWidths.assign(components, width);
        block.mCount = uint32_t(end - first);
        block.mTangentCode = tangentCodes.at(first);
        // The range covers the differences from the exact previous keys, with room for drift.
        float range = 0.0f;
        std::vector<float> exactPrevious = previous;
        for (size_t k = first; k < end; ++k) {
            for (uint32_t c = 0; c < components; ++c)
                range = std::max(range, std::fabs(keys[k][c] - exactPrevious[c]));
            exactPrevious = keys[k];
        }
        range = range * 1.25f + 1e-6f;
        block.mRawRange = range;
        for (size_t k = first; k < end; ++k) {
            std::vector<uint32_t> codes(components);
            std::vector<float> value(components);
            for (uint32_t c = 0; c < components; ++c) {
                const float d = keys[k][c] - previous[c];
                const float f = (d + range) / (2.0f * range) * float(m);
                codes[c] = f <= 0.0f ? 0 : (f >= float(m) ? m : uint32_t(std::lround(f)));
                value[c] = previous[c] + DequantizeSymmetric(codes[c], width, range);
            }
            if (rotation) {
                const float s = value[0] * value[0] + value[1] * value[1] + value[2] * value[2] + value[3] * value[3];
                if (s - 1e-20f < 0.0f) {
                    value = {0.0f, 0.0f, 0.0f, 1.0f};
                    value.resize(components, 0.0f);
                } else {
                    const float l = std::sqrt(s);
                    for (int i = 0; i < 4; ++i) value[i] = value[i] / l;
                }
            }
            block.mKeys.push_back(codes);
            previous = value;
            if (decoded) decoded->push_back(value);
        }
        layout.mBlocks.push_back(block);
        first = end;
    }
    return BuildValueStream(layout);
}

// ---- Phonemes ---------------------------------------------------------------------------------------

struct PhonemeKeyCodes {
    uint32_t mIndex = 0;
    uint32_t mFadeIn = 0;
    uint32_t mHold = 0;
    uint32_t mFadeOut = 0;
    uint32_t mContribution = 0;
};

struct PhonemeBlock {
    uint32_t mWidths[4] = {}; // fade-in, hold, fade-out, contribution
    uint32_t mCount = 1;
    float mRange = 1.0f;
    std::vector<PhonemeKeyCodes> mKeys;
};

struct PhonemeStreamLayout {
    uint32_t mKeyCount = 0;
    uint32_t mWidthFieldBits[4] = {3, 3, 3, 3};
    uint32_t mCountBits = 8;
    uint32_t mIndexBits = 4;
    std::vector<PhonemeBlock> mBlocks;
};

inline Bytes BuildPhonemeStream(const PhonemeStreamLayout& layout) {
    BitWriter w;
    w.Write(layout.mKeyCount, 14);
    for (uint32_t bits : layout.mWidthFieldBits) w.Write(bits, 3);
    w.Write(layout.mCountBits - 1, 3);
    w.Write(layout.mIndexBits, 3);
    for (const PhonemeBlock& b : layout.mBlocks) {
        for (int i = 0; i < 4; ++i) w.Write(b.mWidths[i], layout.mWidthFieldBits[i]);
        w.Write(b.mCount, layout.mCountBits);
        w.WriteFloat(b.mRange);
        for (const PhonemeKeyCodes& k : b.mKeys) {
            w.Write(k.mIndex, layout.mIndexBits);
            w.Write(k.mFadeIn, b.mWidths[0]);
            w.Write(k.mHold, b.mWidths[1]);
            w.Write(k.mFadeOut, b.mWidths[2]);
            w.Write(k.mContribution, b.mWidths[3]);
        }
    }
    return w.GetBytes();
}

// ---- Vertex keys --------------------------------------------------------------------------------------

struct VertexRun {
    bool mbRangeCode = false;  // the range as a code between lo and hi, else a raw float
    uint32_t mRangeCode = 0;
    float mRawRange = 0.0f;
    std::vector<uint32_t> mWidths; // three, or two for a first normal key
    uint32_t mLength = 0;
    // Per vertex: the repeat bit (first position keys), then the codes; a vertex of a following position key
    // with no codes reads nothing.
    std::vector<std::vector<uint32_t>> mVertices;
    std::vector<bool> mRepeat;
};

struct VertexKey {
    uint32_t mRangeCodeBits = 0;
    std::vector<uint32_t> mWidthFieldBits; // three, or two for a first normal key
    uint32_t mLengthBits = 4;
    float mLo = 0.0f;
    float mHi = 1.0f;
    bool mbRepeatBits = false; // first position key
    std::vector<VertexRun> mRuns;
};

inline void WriteVertexKey(BitWriter& w, const VertexKey& key) {
    w.Write(key.mRangeCodeBits, 4);
    for (uint32_t bits : key.mWidthFieldBits) w.Write(bits, 3);
    w.Write(key.mLengthBits, 4);
    w.WriteFloat(key.mLo);
    w.WriteFloat(key.mHi);
    for (const VertexRun& run : key.mRuns) {
        w.Write(run.mbRangeCode, 1);
        if (run.mbRangeCode)
            w.Write(run.mRangeCode, key.mRangeCodeBits);
        else
            w.WriteFloat(run.mRawRange);
        for (size_t c = 0; c < run.mWidths.size(); ++c) w.Write(run.mWidths[c], key.mWidthFieldBits[c]);
        w.Write(run.mLength, key.mLengthBits);
        for (size_t v = 0; v < run.mVertices.size(); ++v) {
            if (key.mbRepeatBits) {
                const bool repeat = v < run.mRepeat.size() && run.mRepeat[v];
                w.Write(repeat, 1);
                if (repeat) continue;
            }
            for (size_t c = 0; c < run.mVertices[v].size(); ++c) w.Write(run.mVertices[v][c], run.mWidths[c]);
        }
    }
}

inline Bytes BuildVertexKeys(const std::vector<VertexKey>& keys) {
    BitWriter w;
    for (const VertexKey& key : keys) WriteVertexKey(w, key);
    return w.GetBytes();
}

// Encodes position keys (one position per vertex per key) with components of `width` bits against a
// raw-float range per run of up to 2^lengthBits − 1 vertices, tracking what the decoder rebuilds (`decoded`).
inline Bytes EncodePositionKeys(const std::vector<std::vector<Vector3>>& keys, uint32_t width,
                                std::vector<std::vector<Vector3>>* decoded = nullptr, uint32_t lengthBits = 4) {
    BitWriter w;
    const uint32_t m = MaxCode(width);
    std::vector<Vector3> reference;
    if (decoded) decoded->clear();
    auto code = [&](float d, float range) {
        const float f = (d + range) / (2.0f * range) * float(m);
        return f <= 0.0f ? 0u : (f >= float(m) ? m : uint32_t(std::lround(f)));
    };
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::vector<Vector3>& target = keys[k];
        const size_t n = target.size();
        std::vector<Vector3> out(n);
        const size_t runLength = MaxCode(lengthBits);
        w.Write(0, 4);
        for (int c = 0; c < 3; ++c) w.Write(5, 3);
        w.Write(lengthBits, 4);
        w.WriteFloat(0.0f);
        w.WriteFloat(1.0f);
        Vector3 previous, lastReference, last;
        for (size_t first = 0; first < n; first += runLength) {
            const size_t end = std::min(n, first + runLength);
            float range = 1e-6f;
            for (size_t v = first; v < end; ++v) {
                const Vector3 base = k == 0 ? (v ? target[v - 1] : Vector3()) : reference[v];
                const Vector3 d = target[v] - base;
                range = std::max({range, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
            }
            range *= 2.0f;
            w.Write(0, 1);
            w.WriteFloat(range);
            for (int c = 0; c < 3; ++c) w.Write(width, 5);
            w.Write(uint32_t(end - first), lengthBits);
            for (size_t v = first; v < end; ++v) {
                if (k == 0) {
                    w.Write(0, 1);
                    const Vector3 d = target[v] - previous;
                    const uint32_t q[3] = {code(d.x, range), code(d.y, range), code(d.z, range)};
                    for (uint32_t c : q) w.Write(c, width);
                    previous = previous + Vector3(DequantizeSymmetric(q[0], width, range),
                                                  DequantizeSymmetric(q[1], width, range),
                                                  DequantizeSymmetric(q[2], width, range));
                    out[v] = previous;
                } else {
                    const Vector3 r = reference[v];
                    if ((lastReference - r).LengthSquared() >= 1e-8f) {
                        const Vector3 d = target[v] - r;
                        const uint32_t q[3] = {code(d.x, range), code(d.y, range), code(d.z, range)};
                        for (uint32_t c : q) w.Write(c, width);
                        lastReference = r;
                        last = r + Vector3(DequantizeSymmetric(q[0], width, range),
                                           DequantizeSymmetric(q[1], width, range),
                                           DequantizeSymmetric(q[2], width, range));
                    }
                    out[v] = last;
                }
            }
        }
        reference = out;
        if (decoded) decoded->push_back(out);
    }
    return w.GetBytes();
}

// ---- Whole-pose blocks ----------------------------------------------------------------------------------

struct PoseBone {
    Vector3 mTrans;
    Quaternion mRot;
};

// The quantisation ranges of a whole-pose block.
struct PoseRanges {
    Vector3 mDeltaTransMin{-1.0f, -1.0f, -1.0f};
    Vector3 mDeltaTransRange{2.0f, 2.0f, 2.0f};
    Vector3 mDeltaRotMin{-0.5f, -0.5f, -0.5f};
    Vector3 mDeltaRotRange{1.0f, 1.0f, 1.0f};
    Vector3 mAbsTransMin{-10.0f, -10.0f, -10.0f};
    Vector3 mAbsTransRange{20.0f, 20.0f, 20.0f};
};

inline uint32_t PoseCode(float c, float min, float range, uint32_t bits) {
    float f = range != 0.0f ? (c - min) / range : 0.0f;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    return uint32_t(f * float(MaxCode(bits)));
}

struct PoseBlockLayout {
    std::vector<uint64_t> mBoneNames; // a multiple of 4
    PoseRanges mRanges;
    // Per key: absolute keys hold whole transforms, delta keys the translation step and the rotation that
    // multiplies the previous one; mbAbsolute says which, in key order.
    std::vector<bool> mbAbsolute;
    std::vector<std::vector<PoseBone>> mKeys;
    std::vector<float> mTimes;
    std::vector<int32_t> mRuns;
    // Overrides of the stored counts, for damaged blocks; kKeep stores the real one.
    static constexpr int32_t kKeep = INT32_MIN;
    int32_t mStoredBones = kKeep, mStoredKeys = kKeep, mStoredAbsolute = kKeep, mStoredRuns = kKeep;
};

inline Bytes BuildPoseBlock(const PoseBlockLayout& layout) {
    Bytes block(128, 0);
    auto put = [&](size_t offset, const void* p, size_t n) {
        if (block.size() < offset + n) block.resize(offset + n, 0);
        std::memcpy(block.data() + offset, p, n);
    };
    auto putVec = [&](size_t offset, const Vector3& v) {
        const float f[4] = {v.x, v.y, v.z, 0.0f};
        put(offset, f, 16);
    };
    const PoseRanges& r = layout.mRanges;
    putVec(0, r.mDeltaTransMin);
    putVec(16, r.mDeltaTransRange);
    putVec(32, r.mDeltaRotMin);
    putVec(48, r.mDeltaRotRange);
    putVec(64, r.mAbsTransMin);
    putVec(80, r.mAbsTransRange);
    const int32_t bones = int32_t(layout.mBoneNames.size());
    const int32_t keys = int32_t(layout.mKeys.size());
    int32_t absolute = 0;
    for (bool a : layout.mbAbsolute) absolute += a;
    auto stored = [](int32_t given, int32_t real) { return given == PoseBlockLayout::kKeep ? real : given; };
    const int32_t counts[4] = {stored(layout.mStoredBones, bones), stored(layout.mStoredKeys, keys),
                               stored(layout.mStoredAbsolute, absolute), stored(layout.mStoredRuns, int32_t(layout.mRuns.size()))};
    put(96, counts, 16);
    for (int32_t b = 0; b < bones; ++b) put(128 + 8 * size_t(b), &layout.mBoneNames[b], 8);
    Bytes absoluteKeys, deltaKeys;
    for (int32_t k = 0; k < keys; ++k) {
        const std::vector<PoseBone>& key = layout.mKeys[k];
        if (layout.mbAbsolute[k]) {
            Bytes data(16 * size_t(bones), 0);
            for (int32_t b = 0; b < bones; ++b) {
                const int32_t g = b / 4, l = b % 4;
                const Vector3& t = key[b].mTrans;
                Quaternion q = key[b].mRot;
                if (q.w < 0.0f) q = -q;
                const uint32_t tx = PoseCode(t.x, r.mAbsTransMin.x, r.mAbsTransRange.x, 20);
                const uint32_t ty = PoseCode(t.y, r.mAbsTransMin.y, r.mAbsTransRange.y, 22);
                const uint32_t tz = PoseCode(t.z, r.mAbsTransMin.z, r.mAbsTransRange.z, 22);
                const uint32_t rx = PoseCode((q.x + 1.0f) * 0.5f, 0.0f, 1.0f, 20);
                const uint32_t ry = PoseCode((q.y + 1.0f) * 0.5f, 0.0f, 1.0f, 22);
                const uint32_t rz = PoseCode((q.z + 1.0f) * 0.5f, 0.0f, 1.0f, 22);
                const uint32_t words[4][2] = {
                    {(tx & 0x3FF) | (ty & 0x7FF) << 10 | (tz & 0x7FF) << 21, (tx >> 10) | (ty >> 11) << 10 | (tz >> 11) << 21},
                    {(rx & 0x3FF) | (ry & 0x7FF) << 10 | (rz & 0x7FF) << 21, (rx >> 10) | (ry >> 11) << 10 | (rz >> 11) << 21},
                    {},
                    {}};
                const size_t base = 64 * size_t(g) + 4 * size_t(l);
                std::memcpy(&data[base + 0], &words[0][0], 4);  // translation low
                std::memcpy(&data[base + 16], &words[0][1], 4); // translation high
                std::memcpy(&data[base + 32], &words[1][0], 4); // rotation low
                std::memcpy(&data[base + 48], &words[1][1], 4); // rotation high
            }
            absoluteKeys.insert(absoluteKeys.end(), data.begin(), data.end());
        } else {
            Bytes data(8 * size_t(bones), 0);
            for (int32_t b = 0; b < bones; ++b) {
                const int32_t g = b / 4, l = b % 4;
                const Vector3& t = key[b].mTrans;
                Quaternion q = key[b].mRot;
                if (q.w < 0.0f) q = -q;
                const uint32_t tw = PoseCode(t.x, r.mDeltaTransMin.x, r.mDeltaTransRange.x, 10) |
                                    PoseCode(t.y, r.mDeltaTransMin.y, r.mDeltaTransRange.y, 11) << 10 |
                                    PoseCode(t.z, r.mDeltaTransMin.z, r.mDeltaTransRange.z, 11) << 21;
                const uint32_t rw = PoseCode(q.x, r.mDeltaRotMin.x, r.mDeltaRotRange.x, 10) |
                                    PoseCode(q.y, r.mDeltaRotMin.y, r.mDeltaRotRange.y, 11) << 10 |
                                    PoseCode(q.z, r.mDeltaRotMin.z, r.mDeltaRotRange.z, 11) << 21;
                const size_t base = 32 * size_t(g) + 4 * size_t(l);
                std::memcpy(&data[base], &tw, 4);
                std::memcpy(&data[base + 16], &rw, 4);
            }
            deltaKeys.insert(deltaKeys.end(), data.begin(), data.end());
        }
    }
    block.insert(block.end(), absoluteKeys.begin(), absoluteKeys.end());
    block.insert(block.end(), deltaKeys.begin(), deltaKeys.end());
    for (float t : layout.mTimes) put(block.size(), &t, 4);
    for (int32_t run : layout.mRuns) put(block.size(), &run, 4);
    return block;
}

// ---- Loading through a meta stream ------------------------------------------------------------------

// The stored framing of a bit block: a byte count (255 announcing a 16-bit count) or a plain 16-bit count.
inline void WriteFramed(MetaStream& s, const Bytes& bytes, bool wordCount = false) {
    if (wordCount) {
        uint16_t n = uint16_t(bytes.size());
        s.ValueU16(&n);
    } else if (bytes.size() < 255) {
        uint8_t n = uint8_t(bytes.size());
        s.ValueU8(&n);
    } else {
        uint8_t escape = 255;
        s.ValueU8(&escape);
        uint16_t n = uint16_t(bytes.size());
        s.ValueU16(&n);
    }
    if (!bytes.empty()) s.RawBytes(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()));
}

// A stream written by `write` through the engine's meta stream writer, opened for reading with an arena
// of `arenaSize` bytes, as an animation loads its values. `reshape`, when given, answers the stream the
// file is read through (another device holding the same bytes).
class LoadFixture {
public:
    using Reshape = std::function<Ptr<DataStream>(const Ptr<DataStream>&)>;

    LoadFixture(const std::function<void(MetaStream&)>& write, uint32_t arenaSize = 0x40000,
                const Reshape& reshape = nullptr) {
        MetaStream writer;
        mbOk = writer.OpenForWrite(ResourceAddress(Symbol("bitpacked.anm")), nullptr);
        write(writer);
        Ptr<DataStream> file;
        writer.CloseToStream(&file);
        if (file && reshape) file = reshape(file);
        mbOk = mbOk && file && mStream.Open(file, eMetaStream_Read, nullptr);
        mArena = AnimationLoadContext::AllocateArena(arenaSize);
        mContext.mpStream = &mStream;
        mContext.mpArena = mArena;
        mContext.mArenaSize = arenaSize;
        mContext.mArenaUsed = 0;
    }
    ~LoadFixture() { AnimationLoadContext::FreeArena(mArena); }
    LoadFixture(const LoadFixture&) = delete;
    LoadFixture& operator=(const LoadFixture&) = delete;

    AnimationLoadContext& Context() {
        mContext.AlignTo32();
        return mContext;
    }
    MetaStream& Stream() { return mStream; }
    // The stream was written and opened for reading.
    bool Ok() const { return mbOk; }

private:
    MetaStream mStream;
    bool mbOk = false;
    uint8_t* mArena = nullptr;
    AnimationLoadContext mContext;
};

} // namespace bitpacked
