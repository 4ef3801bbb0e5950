/*
 * Turns the two bit blocks of a lip-sync track into the phoneme key in force at a given time.
 * Serialize fills the value bits and the time stream, takes the field widths from the header and
 * decodes the track once as a check; ComputeValue then finds the key index from the times and
 * steps the shared decoder to it. Block and key sizes vary, so a key's bit position is known only
 * by decoding the keys before it: the decoder runs forward and restarts for an earlier key.
 * GetKeys works on copies and leaves that state alone.
 */
#include "GameEngine/animation/CompressedPhonemeKeys.h"

#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/BitBlockReading.h"
#include "GameEngine/animation/KeyQuantization.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/String.h"

#include <vector>

namespace {

// 14 + 4·3 + 3 + 3 bits; the first block starts right after them.
constexpr uint32_t kHeaderBits = 32;
const char* const kValues = "CompressedPhonemeKeys values";
const char* const kTimes = "CompressedPhonemeKeys key times";

} // namespace

// The order is part of the format: a key's stored index picks the entry directly, so index 5 is
// "MM".
const Symbol* PhonemeCodeTable() {
    static const Symbol table[kPhonemeCodeCount] = {Symbol("AA"), Symbol("EE"), Symbol("I"),  Symbol("O"),
                                                    Symbol("U"),  Symbol("MM"), Symbol("FV"), Symbol("TH"),
                                                    Symbol("LL"), Symbol("NN"), Symbol("SH"), Symbol("Default"),
                                                    Symbol("Neutral")};
    return table;
}

MetaClassDescription* CompressedPhonemeKeys::GetValueType() const { return TypeDescriptionOf<PhonemeKey>(); }

MetaClassDescription* CompressedPhonemeKeys::GetTypeDescription() const {
    return TypeDescriptionOf<CompressedPhonemeKeys>();
}

// Taken from the bytes directly, so the bit reader's position stays put. Bytes 05 C1 give 0xC105
// and the mask leaves 0x0105, 261 keys; the two bits dropped belong to the first width field. The
// block must hold at least two bytes.
uint32_t CompressedPhonemeKeys::HeaderKeyCount() const {
    const uint8_t* data = mBits.GetData();
    return (uint32_t(data[0]) | uint32_t(data[1]) << 8) & 0x3FFF;
}

bool CompressedPhonemeKeys::ReadHeader() {
    mBits.ClearError();
    mBits.SetPosition(14);
    for (uint8_t& bits : mHeader.mWidthBits) bits = uint8_t(mBits.ReadBits(3));
    mHeader.mBlockCountBits = uint8_t(mBits.ReadBits(3) + 1);
    mHeader.mIndexBits = uint8_t(mBits.ReadBits(3));
    return !mBits.HasError();
}

void CompressedPhonemeKeys::Decoder::Rewind(BitBuffer& bits) {
    bits.SetPosition(kHeaderBits);
    // One key taken of a one-key block makes the first Next read a block header at once.
    mIndex = -1;
    mTaken = 0;
    mBlockCount = 1;
}

bool CompressedPhonemeKeys::Decoder::Next(BitBuffer& bits, int32_t count, const Header& header) {
    ++mIndex;
    ++mTaken;
    // Past the last key nothing is read, and mKey stays as it was.
    if (mIndex >= count) return true;
    // mTaken is the current key's place in its block: with a count of 3 it runs 0, 1, 2, and the
    // next key opens a new block.
    if (mTaken >= mBlockCount) {
        for (int i = 0; i < 4; ++i) {
            const uint32_t width = bits.ReadBits(header.mWidthBits[i]);
            // A code that wide cannot be dequantised: the block is outside the format.
            if (width > 31) bits.MarkDamaged();
            mWidths[i] = uint8_t(width > 31 ? 0 : width);
        }
        mBlockCount = uint8_t(bits.ReadBits(header.mBlockCountBits));
        mRange = bits.ReadFloat32();
        mTaken = 0;
    }
    const uint32_t index = bits.ReadBits(header.mIndexBits);
    uint32_t q[4];
    bits.ReadBitFields(q, mWidths, 4);
    // The index field can be up to 7 bits wide, so values up to 127 can arrive; the test must come
    // before the table lookup.
    if (index >= kPhonemeCodeCount) {
        bits.MarkDamaged();
        return false;
    }
    const float r = mRange;
    auto scaled = [&](int i) { return r * float(q[i]) / float(MaxCode(mWidths[i])); };
    mKey.mPhoneme = PhonemeCodeTable()[index];
    // The width is tested first, so that a width of 0 never reaches the division by its largest
    // code.
    mKey.mFadeInTime = mWidths[0] ? scaled(0) : r;
    mKey.mHoldTime = mWidths[1] ? scaled(1) : 0.0f;
    mKey.mFadeOutTime = mWidths[2] ? scaled(2) : r;
    mKey.mTargetContribution = mWidths[3] ? float(q[3]) / float(MaxCode(mWidths[3])) : 1.0f;
    return !bits.HasError();
}

int32_t CompressedPhonemeKeys::Serialize(AnimationLoadContext& context, int32_t) {
    mbLoaded = false;
    mTimes = KeyTimeStream();
    mDecoder = Decoder();
    bool ok = ReadBitBlock(context, mBits, BitBlockFraming::eByteOrLong, kValues) && mTimes.ReadBlock(context) == 1;
    // The length test comes first, because ReadHeader and HeaderKeyCount both need the 32 header
    // bits to be there.
    if (ok && (mBits.GetBitLength() < kHeaderBits || !ReadHeader())) {
        ReportDamagedKeys(context, kValues, "the block is shorter than its header");
        ok = false;
    }
    const int32_t count = ok ? int32_t(HeaderKeyCount()) : 0;
    if (ok && !mTimes.CheckKeys(count)) {
        ReportDamagedKeys(context, kTimes, String::Format("the block does not hold %d keys of the format", count).c_str());
        ok = false;
    }
    if (ok) {
        // Every key once: a key outside the format fails the load, so evaluation never meets one.
        mDecoder.Rewind(mBits);
        while (ok && mDecoder.mIndex + 1 < count) ok = mDecoder.Next(mBits, count, mHeader);
        // Next advances mIndex before it decodes, so mIndex names the key that failed.
        if (!ok)
            ReportDamagedKeys(context, kValues,
                              String::Format("key %d is outside the format (a phoneme index beyond the table, a "
                                             "width above 31 or a block that ends early)",
                                             mDecoder.mIndex)
                                  .c_str());
    }
    if (!ok) {
        mTimes = KeyTimeStream();
        mBits.Release();
        mDecoder = Decoder();
        return eMetaOp_Fail;
    }
    // The check left the decoder on the last key; evaluation starts again from before key 0.
    mDecoder = Decoder();
    mDecoder.Rewind(mBits);
    mbLoaded = true;
    return eMetaOp_Succeed;
}

void CompressedPhonemeKeys::ComputeValue(void* result, PlaybackController*, float time, const float* contribution) {
    ComputedValue<PhonemeKey>& out = *static_cast<ComputedValue<PhonemeKey>*>(result);
    if (mFlags & eValueNeedsSort) ResolveIfDirty(this);
    const int32_t count = GetKeyCount();
    if (count == 0) {
        (mFlags & eValueAdditive ? out.mAdditiveValue : out.mValue) = PhonemeKey::DefaultKey();
        out.mContribution = 0.0f;
        return;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const int32_t k = mTimes.FindInterval(time, count, t0, t1);
    // From key 7 to key 3 the decoder rewinds and decodes keys 0 to 3 again; from 7 to 9 it
    // decodes two more.
    if (k < mDecoder.mIndex) mDecoder.Rewind(mBits);
    while (mDecoder.mIndex < k) mDecoder.Next(mBits, count, mHeader);
    // Phoneme keys are never scaled: an additive key is taken whole.
    WriteComputedValue(out, mDecoder.mKey, mFlags, ReadContribution(contribution));
}

int32_t CompressedPhonemeKeys::GetKeys(float* times, int32_t* tangentModes, void* values) const {
    const int32_t count = GetKeyCount();
    if (count == 0) return 0;
    if (times) {
        KeyTimeStream stream(mTimes);
        stream.DecodeAll(times, count);
    }
    if (tangentModes)
        for (int32_t k = 0; k < count; ++k) tangentModes[k] = eTangentFlat;
    if (values) {
        BitBuffer bits(mBits);
        Decoder decoder;
        decoder.Rewind(bits);
        PhonemeKey* keys = static_cast<PhonemeKey*>(values);
        for (int32_t k = 0; k < count; ++k) {
            decoder.Next(bits, count, mHeader);
            keys[k] = decoder.mKey;
        }
    }
    return count;
}

void MetaTypeSetUp<CompressedPhonemeKeys>::Describe(MetaTypeBuilder<CompressedPhonemeKeys>& b) {
    b.Lifetime(&kAnimationValueLifetime<CompressedPhonemeKeys>);
    b.Base<AnimationValueInterfaceBase>();
}
