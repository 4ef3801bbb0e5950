#pragma once

#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/animation/BitBuffer.h"
#include "GameEngine/animation/KeyTimeStream.h"
#include "GameEngine/animation/PhonemeKey.h"

#include <cstdint>

// The phoneme of each key index of a bit-packed phoneme track: "AA", "EE", "I", "O", "U", "MM", "FV", "TH",
// "LL", "NN", "SH", "Default", "Neutral".
inline constexpr uint32_t kPhonemeCodeCount = 13;
const Symbol* PhonemeCodeTable();

// The bit-packed lip-sync track: one PhonemeKey per key, held from key to key without blending.
//
// The value block starts with a 32-bit header: the key count (14 bits), the widths of a block's fade-in,
// hold, fade-out and contribution width fields (3 bits each), the width of a block's key count less one
// (3) and the width of each key's phoneme index (3). Each block has the four widths, its key count and a
// raw float range R; each key its phoneme index and four codes. A code of width 0 decodes to R for the
// fades, 0 for the hold and 1.0 for the contribution; otherwise to R·q/m (q/m for the contribution).
//
// Loading and evaluation follow the other bit-packed tracks (BitPackedValueTracks.h): both blocks are
// decoded whole once when the track loads, so damaged blocks (a phoneme index of 13 or more among them)
// fail the load; evaluation decodes forward and rewinds for an earlier key.
class CompressedPhonemeKeys final : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueType() const override;
    // Answers 1, or 0 with a message in the stream's error list (the track is then empty).
    int32_t Serialize(AnimationLoadContext& context, int32_t unused) override;
    // `result` is a ComputedValue<PhonemeKey>: the key whose interval holds the time, unblended. Without
    // keys, the default key with contribution 0.
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;
    // Every key's time plus 1e-6, tangent mode eTangentFlat and PhonemeKey, into the arrays given; answers the
    // key count. Decodes with a copy of the track's decoder: the track's own position does not move.
    int32_t GetKeys(float* times, int32_t* tangentModes, void* values) const override;
    MetaClassDescription* GetTypeDescription() const override;

    // Read from the value block at each use (bits 0 to 13).
    int32_t GetKeyCount() const { return mbLoaded ? int32_t(HeaderKeyCount()) : 0; }

private:
    // The widths of the header's fields.
    struct Header {
        uint8_t mWidthBits[4] = {}; // of a block's fade-in, hold, fade-out and contribution widths
        uint8_t mBlockCountBits = 1;
        uint8_t mIndexBits = 0;
    };

    // The value decoder: the current key and the block it came from.
    struct Decoder {
        int32_t mIndex = -1;
        int32_t mTaken = 0;
        PhonemeKey mKey;
        float mRange = 0.0f;
        uint8_t mWidths[4] = {};
        uint8_t mBlockCount = 1;

        void Rewind(BitBuffer& bits);
        // Decodes the next key of a track of `count` keys; false for a key outside the format.
        bool Next(BitBuffer& bits, int32_t count, const Header& header);
    };

    uint32_t HeaderKeyCount() const;
    bool ReadHeader();

    KeyTimeStream mTimes;
    BitBuffer mBits;
    Decoder mDecoder;
    Header mHeader;
    bool mbLoaded = false;
};

template <>
struct MetaTypeName<CompressedPhonemeKeys> {
    static constexpr auto kName = MetaName("CompressedPhonemeKeys");
};
template <>
struct MetaTypeSetUp<CompressedPhonemeKeys> {
    static void Describe(MetaTypeBuilder<CompressedPhonemeKeys>& b);
};
