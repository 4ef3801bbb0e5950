#pragma once

#include "GameEngine/animation/BitBuffer.h"
#include "GameEngine/animation/KeyQuantization.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// The value decoder of the bit-packed vector, rotation and transform tracks: a ring of the four newest
// decoded keys with their 2-bit tangent codes, decoded forward one key at a time from the track's value
// block and rewound to key 0 when an older key is needed.
//
// A key is N floats: x, y, z for a vector; x, y, z, w for a rotation; rotation x, y, z, w then translation
// x, y, z for a transform. With kRotation the first four floats are a quaternion, renormalised after every
// key.
//
// The value block starts with a header of 28 + 3N bits: the key count (14 bits), per component the width of
// that component's width field (3 bits each), the width of a block's range fraction (4), the range index (4;
// 15: a raw float), the width of a block's key count less one (3), the initial tangent code (2) and whether
// blocks carry a tangent code (1). Blocks follow, each a header (delta flag, a width per component, the key
// count, the range when some width is not 0, the tangent code when blocks carry one) and then one code per
// component per key. A key is the previous key plus the running difference, which a block with the delta
// flag adds the decoded difference to and any other block replaces by it.
//
// Tangent codes are the key's tangent mode less one: 0 stepped, 1 knot, 2 smooth, 3 flat.
template <int N, bool kRotation>
class PackedKeyWindow {
public:
    static constexpr int kComponents = N;
    static constexpr uint32_t kHeaderBits = 28 + 3 * N;
    static constexpr uint32_t kMaxKeyCount = 16383;

    // Reads the header of the block that `bits` is attached to; false when the block cannot hold it.
    bool ReadHeader(BitBuffer& bits, const float* rangeTable) {
        bits.ClearError();
        bits.SetPosition(0);
        mKeyCount = uint16_t(bits.ReadBits(14));
        for (int c = 0; c < N; ++c) mWidthFieldBits[c] = uint8_t(bits.ReadBits(3));
        mFractionBits = uint8_t(bits.ReadBits(4));
        const uint32_t index = bits.ReadBits(4);
        mBlockCountBits = uint8_t(bits.ReadBits(3) + 1);
        mInitialCode = uint8_t(bits.ReadBits(2));
        mbBlockCodes = bits.ReadBits(1) != 0;
        mbRawRange = index == KeyRangeTables::kRawFloatIndex;
        mTableRange = mbRawRange ? 0.0f : rangeTable[index];
        if (bits.HasError()) {
            mKeyCount = 0;
            return false;
        }
        return true;
    }

    // Back to before key 0: every slot and the running difference at their start values.
    void Rewind(BitBuffer& bits) {
        bits.SetPosition(kHeaderBits);
        mNewest = -1;
        for (int s = 0; s < 4; ++s) StartValue(mSlots[s]);
        std::memset(mRunning, 0, sizeof mRunning);
        mCode = mInitialCode;
        mCodes = 0;
        for (int i = 0; i < 4; ++i) mCodes = (mCodes << 2) | mCode;
        mBlockCount = 1;
        mBlockTaken = 0;
        mSlot = 0;
    }

    // Decodes every key once from a rewind; false when the block holds fewer keys than its count says or a
    // width above 31. Rewinds again afterwards.
    bool CheckKeys(BitBuffer& bits) {
        bits.ClearError();
        Rewind(bits);
        while (mNewest + 1 < int32_t(mKeyCount) && !bits.HasError()) DecodeNext(bits);
        const bool ok = !bits.HasError();
        bits.ClearError();
        Rewind(bits);
        return ok;
    }

    // Brings the window to keys k − 1 .. k + 2 (key −1 is key 0; keys past the end repeat the last one).
    void Prepare(BitBuffer& bits, int32_t k) {
        if (k + 2 < mNewest) Rewind(bits);
        while (mNewest < k + 2) DecodeNext(bits);
    }

    // Key j of the window (j from newest − 3 to newest).
    const float* Key(int32_t j) const { return mSlots[(mSlot - (mNewest - j)) & 3]; }
    // The tangent mode (code + 1) of key j of the window.
    int32_t TangentMode(int32_t j) const { return int32_t((mCodes >> (2 * (mNewest - j))) & 3) + 1; }

    uint16_t KeyCount() const { return mKeyCount; }
    int32_t Newest() const { return mNewest; }

private:
    static void StartValue(float* v) {
        std::memset(v, 0, sizeof(float) * N);
        if (kRotation) v[3] = 1.0f;
    }

    void ReadBlockHeader(BitBuffer& bits) {
        mbDelta = bits.ReadBits(1) != 0;
        bool anyWidth = false;
        mKeyBits = 0;
        for (int c = 0; c < N; ++c) {
            uint32_t width = bits.ReadBits(mWidthFieldBits[c]);
            if (width > 31) {
                // A code that wide cannot be dequantised: the block is outside the format.
                bits.MarkDamaged();
                width = 0;
            }
            mWidths[c] = uint8_t(width);
            mKeyBits = uint8_t(mKeyBits + width);
            anyWidth |= width != 0;
        }
        mBlockCount = uint8_t(bits.ReadBits(mBlockCountBits));
        if (anyWidth)
            mRange = mbRawRange ? bits.ReadFloat32()
                                : DequantizeUnsigned(bits.ReadBits(mFractionBits), mFractionBits, mTableRange);
        else
            mRange = 0.0f;
        if (mbBlockCodes) mCode = uint8_t(bits.ReadBits(2));
        mBlockTaken = 0;
    }

    void DecodeNext(BitBuffer& bits) {
        const int32_t k = mNewest + 1;
        const uint8_t previous = mSlot;
        mSlot = uint8_t((mSlot + 1) & 3);
        float* value = mSlots[mSlot];
        std::memcpy(value, mSlots[previous], sizeof(float) * N);
        mCodes <<= 2;
        ++mBlockTaken;
        mNewest = k;
        if (k >= int32_t(mKeyCount)) {
            // Past the end the window repeats the last key.
            mCodes |= mCode;
            return;
        }
        if (mBlockTaken >= mBlockCount) ReadBlockHeader(bits);
        uint32_t codes[N];
        bits.ReadFieldRun(codes, mWidths, N, mKeyBits);
        for (int c = 0; c < N; ++c) {
            const float d = DequantizeSymmetric(codes[c], mWidths[c], mRange);
            mRunning[c] = mbDelta ? mRunning[c] + d : d;
            value[c] = value[c] + mRunning[c];
        }
        if (kRotation) Normalize4(value);
        mCodes |= mCode;
        if (k == 0) {
            for (int s = 0; s < 4; ++s)
                if (s != mSlot) std::memcpy(mSlots[s], value, sizeof(float) * N);
            for (int i = 0; i < 4; ++i) mCodes = (mCodes << 2) | mCode;
        }
    }

    // Divided by the length; the identity when the squared length lies below 1e-20.
    static void Normalize4(float* q) {
        const float s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        if (s - 1e-20f < 0.0f) {
            q[0] = q[1] = q[2] = 0.0f;
            q[3] = 1.0f;
            return;
        }
        const float length = std::sqrt(s);
        for (int i = 0; i < 4; ++i) q[i] = q[i] / length;
    }

    // From the header.
    uint16_t mKeyCount = 0;
    uint8_t mWidthFieldBits[N] = {};
    uint8_t mFractionBits = 0;
    uint8_t mBlockCountBits = 1;
    uint8_t mInitialCode = 0;
    bool mbBlockCodes = false;
    bool mbRawRange = false;
    float mTableRange = 0.0f;

    // The decoder.
    float mSlots[4][N] = {};
    float mRunning[N] = {};
    uint32_t mCodes = 0; // 2 bits a key, the newest lowest
    int32_t mNewest = -1;
    uint8_t mSlot = 0;
    uint8_t mCode = 0;

    // The current block.
    bool mbDelta = false;
    uint8_t mWidths[N] = {};
    uint8_t mKeyBits = 0; // the widths added up
    float mRange = 0.0f;
    uint8_t mBlockCount = 1;
    uint8_t mBlockTaken = 0;
};
