#pragma once

#include "GameEngine/animation/BitBuffer.h"

#include <cstdint>

struct AnimationLoadContext;

// The key times of a bit-packed track, decoded forward one key at a time.
//
// The block starts with a 13-bit header: bits 0–2 the width E of each block's width field, 3–5 M − 1 with
// M the width of each block's count field, 6–9 the width A of each block's scale fraction, 10–12 the scale
// table index I (7: each block stores its scale as a raw float). Blocks follow from bit 13, each a header
// (relative flag, width W of E bits, count C of M bits, then the scale when W is not 0) and then C keys of
// W bits. A key's step is the dequantised code, or the previous step plus it in a relative block.
//
// The search only walks forward from where the previous one stopped; an earlier time restarts from key 0.
// Positioning the stream changes it, so one thread uses a stream at a time.
class KeyTimeStream {
public:
    static constexpr uint32_t kHeaderBits = 13;
    // The state before key 0: a step of 1/30 s ending at 0.
    static constexpr float kDefaultStep = 1.0f / 30.0f;

    // Reads the block (a byte count, 255 announcing a 16-bit count, then the bytes) into the context's arena,
    // stands on key 0 and answers 1; 0 when the stream comes up short or the arena cannot hold the block.
    int32_t ReadBlock(AnimationLoadContext& context);
    // Decodes the times of `count` keys once: false when the block holds fewer keys than that or a field
    // outside the format (a width above 31). Afterwards the stream stands on key 0 again.
    bool CheckKeys(int32_t count);

    // Back to before key 0.
    void Reset();
    // Steps to the next key of a stream of `count` keys; past the last key only the index moves (to count).
    void Advance(int32_t count);
    // The time of every key plus 1e-6, from key 0; the stream then stands past the last key.
    void DecodeAll(float* times, int32_t count);
    // Positions the stream on the pair of keys around `time` and answers the earlier key's index: for
    // t(k) <= time <= t(k + 1) the pair k, k + 1, where a time on key j >= 1 selects the pair ending at j
    // unless the current pair already holds it. Before key 0: 0 with both times t(0); after the last key:
    // count − 1 with both times the last key's.
    int32_t FindInterval(float time, int32_t count, float& t0, float& t1) {
        // Frames that stay within the current pair: nothing to decode.
        if (time >= mPrevTime && time <= mCurTime) {
            t0 = mPrevTime;
            t1 = mCurTime;
            return mKeyIndex > 0 ? mKeyIndex - 1 : 0;
        }
        return FindIntervalMoving(time, count, t0, t1);
    }

    bool IsDamaged() const { return mBits.HasError(); }

    BitBuffer mBits;
    float mPrevTime = -kDefaultStep;
    float mCurTime = -kDefaultStep;
    float mDelta = kDefaultStep;
    int32_t mKeyIndex = -1;
    float mScale = 0.0f;
    uint8_t mWidth = 0;
    uint8_t mBlockKeysLeft = 1;
    bool mbRelative = false;

private:
    int32_t FindIntervalMoving(float time, int32_t count, float& t0, float& t1);
    void ReadHeader();
    void ReadBlockHeader();

    // The stream header's fields, read once from the block.
    uint8_t mWidthBits = 0;    // E
    uint8_t mCountBits = 1;    // M
    uint8_t mFractionBits = 0; // A
    uint8_t mScaleIndex = 0;   // I
    bool mbHeaderRead = false;
};
