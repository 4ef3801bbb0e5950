/*
 * Decodes bit-packed key times through a single forward cursor that holds the current and previous
 * time, so going back means restarting at the first key. ReadBlock loads the data, CheckKeys walks
 * it for damage, and DecodeAll and FindIntervalMoving then step it with Advance.
 */
#include "GameEngine/animation/KeyTimeStream.h"

#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/BitBlockReading.h"
#include "GameEngine/animation/KeyQuantization.h"

int32_t KeyTimeStream::ReadBlock(AnimationLoadContext& context) {
    mbHeaderRead = false;
    if (!ReadBitBlock(context, mBits, BitBlockFraming::eByteOrLong, "Key times")) return 0;
    ReadHeader();
    Reset();
    Advance(1);
    mPrevTime = mCurTime;
    return 1;
}

void KeyTimeStream::ReadHeader() {
    mBits.ClearError();
    mBits.SetPosition(0);
    mWidthBits = uint8_t(mBits.ReadBits(3));
    // Stored less one, giving 1 to 8 bits, so a block's key count fits mBlockKeysLeft.
    mCountBits = uint8_t(mBits.ReadBits(3) + 1);
    mFractionBits = uint8_t(mBits.ReadBits(4));
    mScaleIndex = uint8_t(mBits.ReadBits(3));
    mbHeaderRead = !mBits.HasError();
}

bool KeyTimeStream::CheckKeys(int32_t count) {
    mBits.ClearError();
    if (count > 0) {
        if (!mbHeaderRead) {
            mBits.MarkDamaged();
            return false;
        }
        Reset();
        // A full trial walk, since damage shows only as blocks are read. On success the cursor
        // returns to the first key.
        for (int32_t i = 0; i < count && !mBits.HasError(); ++i) Advance(count);
        if (mBits.HasError()) return false;
    }
    Reset();
    if (count > 0) {
        Advance(count);
        mPrevTime = mCurTime;
    }
    return true;
}

// One key left makes the first Advance read a block header. Starting one default step before zero
// puts a first key with a relative correction of 0 at time 0.
void KeyTimeStream::Reset() {
    mKeyIndex = -1;
    mDelta = kDefaultStep;
    mBits.SetPosition(kHeaderBits);
    mBlockKeysLeft = 1;
    mCurTime = mPrevTime = -kDefaultStep;
}

void KeyTimeStream::ReadBlockHeader() {
    mbRelative = mBits.ReadBits(1) != 0;
    const uint32_t width = mBits.ReadBits(mWidthBits);
    mBlockKeysLeft = uint8_t(mBits.ReadBits(mCountBits));
    if (width > 31) {
        // A step code that wide cannot be dequantised: the block is outside the format.
        mBits.MarkDamaged();
        mWidth = 0;
        return;
    }
    mWidth = uint8_t(width);
    // A block without key bits keeps the previous block's scale.
    if (mWidth) {
        mScale = mScaleIndex == KeyRangeTables::kTimeRawFloatIndex
                     ? mBits.ReadFloat32()
                     : DequantizeUnsigned(mBits.ReadBits(mFractionBits), mFractionBits,
                                          KeyRangeTables::kTime[mScaleIndex]);
    }
}

void KeyTimeStream::Advance(int32_t count) {
    // The index stops at count: stepping past the end repeatedly cannot run it out of range.
    if (mKeyIndex < count) ++mKeyIndex;
    if (mKeyIndex >= count) return;
    mBlockKeysLeft = uint8_t(mBlockKeysLeft - 1);
    // A count of 0 read here wraps to 255 at the next key: such a block holds 256 keys.
    if (mBlockKeysLeft == 0) ReadBlockHeader();
    const uint32_t q = mBits.ReadBits(mWidth);
    const float v = DequantizeTimeDelta(q, mWidth, mScale, mbRelative);
    // A relative block without key bits repeats the previous step; an absolute one gives a step of
    // 0.
    const float step = mbRelative ? mDelta + v : v;
    mCurTime = mCurTime + step;
    mDelta = step;
}

void KeyTimeStream::DecodeAll(float* times, int32_t count) {
    Reset();
    Advance(count);
    mPrevTime = mCurTime;
    for (int32_t i = 0; i < count; ++i) {
        times[i] = mCurTime + 1e-6f;
        mPrevTime = mCurTime;
        Advance(count);
    }
}

// Moves the cursor until t0 and t1 enclose the time, and returns the interval's index. With keys
// at 0, 1 and 2, time 1.5 gives 1 and 2 with index 1. Past the end both are 2 with index 2; before
// the first key both are its time with index 0.
int32_t KeyTimeStream::FindIntervalMoving(float time, int32_t count, float& t0, float& t1) {
    if (time < mPrevTime) {
        if (mKeyIndex > 0) {
            Reset();
            Advance(count);
            mPrevTime = mCurTime;
        }
        if (mPrevTime >= time) {
            t0 = mPrevTime;
            t1 = mCurTime;
            return 0;
        }
    }
    while (mKeyIndex < count && (time > mCurTime || time < mPrevTime)) {
        mPrevTime = mCurTime;
        Advance(count);
    }
    t0 = mPrevTime;
    t1 = mCurTime;
    return mKeyIndex > 0 ? mKeyIndex - 1 : 0;
}
