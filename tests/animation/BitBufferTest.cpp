/*
 * Checks the layers that packed key data passes through: a bit reader, the arena that receives
 * loaded values, and the conversion of integer codes to floats. Bit blocks come from the test
 * writer or from literal bytes, and each read is compared in value and position. Errors in the
 * reader are sticky, so a decoder may read several fields and ask once at the end. The arena tests
 * look at rounding and overflow, and the conversion tests at exact float results, down to the bit
 * where order of operations matters.
 */
#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/BitBuffer.h"
#include "GameEngine/animation/KeyQuantization.h"
#include "animation/BitPackedTestWriter.h"

#include <gtest/gtest.h>

using namespace bitpacked;

namespace {

// A block written by the test writer: fields of the given widths, one after the other.
struct Field {
    uint32_t mValue;
    uint32_t mWidth;
};

} // namespace

// The fields take 141 bits in all. 0xDEADBEEF starts at bit 67, three bits into its first byte,
// and so spreads over five bytes, which a reader that loads only one 32-bit word would get wrong.
// The zero-width field must give 0 and leave the position alone.
TEST(BitBufferTest, ReadsFieldsLeastSignificantBitFirstAcrossBytesAndWords) {
    // Widths that start at every bit offset and cross byte and 32-bit word boundaries, up to 32 bits.
    const std::vector<Field> fields = {{1, 1},          {5, 3},         {0x1F, 5},     {0, 0},      {0x2AB, 10},
                                       {0x12345, 17},   {0x7FFFFFFF, 31}, {0xDEADBEEF, 32}, {3, 2}, {0x55, 7},
                                       {0xCAFEBABE, 32}, {1, 1}};
    BitWriter w;
    for (const Field& f : fields) w.Write(f.mValue, f.mWidth);
    BitBuffer bits;
    // Attach refers to the writer's bytes without copying them, so `w` has to outlive `bits`.
    ASSERT_TRUE(bits.Attach(w.GetBytes().data(), uint32_t(w.GetBytes().size())));
    uint32_t position = 0;
    for (const Field& f : fields) {
        EXPECT_EQ(bits.ReadBits(f.mWidth), f.mValue) << "at bit " << position;
        position += f.mWidth;
        EXPECT_EQ(bits.GetPosition(), position);
    }
    EXPECT_FALSE(bits.HasError());
}

TEST(BitBufferTest, BitOrderIsByteOrderLowBitFirst) {
    const uint8_t bytes[] = {0x03, 0x00, 0xE0, 0x07};
    BitBuffer bits;
    bits.Attach(bytes, 4);
    EXPECT_EQ(bits.ReadBits(3), 3u);  // bits 0-2
    bits.SetPosition(13);
    EXPECT_EQ(bits.ReadBits(8), 0u); // bits 13-20
    EXPECT_EQ(bits.ReadBits(6), 0x3Fu); // bits 21-26
    bits.SetPosition(0);
    // The first byte is the lowest: 03 00 E0 07 reads as 0x07E00003, whose bits 21 to 26 are the
    // ones read above.
    EXPECT_EQ(bits.ReadBits(32), 0x07E00003u);
}

TEST(BitBufferTest, RawFloatsAtAnyBitPosition) {
    for (uint32_t offset : {0u, 1u, 7u, 13u, 31u, 33u}) {
        BitWriter w;
        // Pads with zero bits so that the floats start at the wanted offset. With 33, the first
        // float covers bits 33 to 64 and touches three 32-bit words.
        w.Write(0, offset);
        w.WriteFloat(-1.5f);
        w.WriteFloat(3.25e-7f);
        BitBuffer bits;
        bits.Attach(w.GetBytes().data(), uint32_t(w.GetBytes().size()));
        bits.SetPosition(offset);
        EXPECT_EQ(bits.ReadFloat32(), -1.5f) << offset;
        EXPECT_EQ(bits.ReadFloat32(), 3.25e-7f) << offset;
        EXPECT_EQ(bits.GetPosition(), offset + 64);
    }
}

// The block has 24 bits. After 20 of them a read of 5 fails as a whole: it answers 0, not the 4
// remaining bits, and the position stays at 20. From then on even a read of one bit, which would
// fit, gives 0.
TEST(BitBufferTest, ReadingPastTheEndFailsAndStaysFailed) {
    const uint8_t bytes[] = {0xFF, 0xFF, 0xFF};
    BitBuffer bits;
    bits.Attach(bytes, 3);
    EXPECT_EQ(bits.ReadBits(20), 0xFFFFFu);
    EXPECT_EQ(bits.ReadBits(5), 0u) << "only 4 bits are left";
    EXPECT_TRUE(bits.HasError());
    EXPECT_EQ(bits.GetPosition(), 20u) << "a failed read moves nothing";
    EXPECT_EQ(bits.ReadBits(1), 0u) << "the error is sticky";
    EXPECT_EQ(bits.ReadFloat32(), 0.0f);
    EXPECT_EQ(bits.ReadBits(0), 0u);

    // Exactly the last bits of the block read whole.
    BitBuffer exact;
    exact.Attach(bytes, 3);
    exact.SetPosition(20);
    EXPECT_EQ(exact.ReadBits(4), 0xFu);
    EXPECT_FALSE(exact.HasError());
    // A position set past the end fails the next read, whatever its width.
    exact.SetPosition(100);
    EXPECT_EQ(exact.ReadBits(1), 0u);
    EXPECT_TRUE(exact.HasError());

    // Widths above 32 are no field.
    BitBuffer wide;
    const uint8_t many[16] = {};
    wide.Attach(many, 16);
    // 128 bits are available, so it is the width alone that is refused.
    EXPECT_EQ(wide.ReadBits(33), 0u);
    EXPECT_TRUE(wide.HasError());
}

TEST(BitBufferTest, ReadBitFieldsGivesZeroForEmptyFieldsAndAnswersThePosition) {
    BitWriter w;
    w.Write(5, 3);
    w.Write(0x3FF, 10);
    w.Write(1, 1);
    BitBuffer bits;
    bits.Attach(w.GetBytes().data(), uint32_t(w.GetBytes().size()));
    const uint8_t widths[] = {3, 0, 10, 0, 1};
    // Starts at 9 so that the zeros expected for empty fields must have been written by the call.
    uint32_t out[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(bits.ReadBitFields(out, widths, 5), 14u);
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 0x3FFu);
    EXPECT_EQ(out[3], 0u);
    EXPECT_EQ(out[4], 1u);
}

// AllocateBits(12) needs two bytes, and the low four bits of the second complete the field: 0xAB
// and 0x0C read as 0xCAB. A copy of an owner gets its own bytes, while a copy of an attached
// buffer points to the same ones.
TEST(BitBufferTest, OwnedBytesAreZeroedAndCopiedNotShared) {
    BitBuffer owner;
    ASSERT_TRUE(owner.AllocateBits(12));
    EXPECT_EQ(owner.GetBitLength(), 12u);
    ASSERT_TRUE(owner.GetOwnedData());
    EXPECT_EQ(owner.ReadBits(12), 0u);
    owner.GetOwnedData()[0] = 0xAB;
    owner.GetOwnedData()[1] = 0x0C;
    // The read of 12 zero bits moved the position to the end, so it is set back before the copy is
    // taken. Reading through the copy does not move the owner.
    owner.SetPosition(0);
    {
        BitBuffer copy(owner);
        EXPECT_NE(copy.GetData(), owner.GetData());
        EXPECT_EQ(copy.ReadBits(12), 0xCABu);
    }
    // The copy freed its own bytes; the owner's are intact.
    EXPECT_EQ(owner.ReadBits(12), 0xCABu);

    // Attached bytes are shared by a copy and never freed by it.
    const uint8_t bytes[] = {0x81};
    BitBuffer attached;
    attached.Attach(bytes, 1);
    BitBuffer shared(attached);
    EXPECT_EQ(shared.GetData(), bytes);
    EXPECT_FALSE(shared.OwnsData());
}

TEST(BitBufferTest, AttachRefusesByteCountsBeyondTheBitLength) {
    const uint8_t byte = 0;
    BitBuffer bits;
    // 0x20000000 bytes are 2^32 bits, one more than a 32-bit length can state; the product would
    // wrap to 0. The count is refused before the data matters, so a single real byte is enough
    // here.
    EXPECT_FALSE(bits.Attach(&byte, 0x20000000u));
    EXPECT_TRUE(bits.HasError());
    EXPECT_EQ(bits.GetBitLength(), 0u);
    EXPECT_TRUE(bits.Attach(&byte, 1));
    EXPECT_FALSE(bits.HasError()) << "a new block starts without the old error";
}

// Values are aligned by an explicit AlignTo32, while Allocate rounds only the size, up to a
// multiple of 4. From 33 the position goes to 64, and 5 bytes then take 8, which gives 72. The
// last 56 bytes fill the arena exactly to 128, which must still succeed.
TEST(AnimationLoadContextTest, ValuesStartOn32ByteBoundariesAndBlocksOn4) {
    uint8_t* arena = AnimationLoadContext::AllocateArena(128);
    ASSERT_TRUE(arena);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(arena) % 32, 0u);
    AnimationLoadContext context;
    context.mpArena = arena;
    context.mArenaSize = 128;

    struct Case {
        uint32_t mUsed;
        uint32_t mAligned;
    };
    for (const Case& c : {Case{33, 64}, Case{64, 64}, Case{0, 0}, Case{1, 32}, Case{96, 96}}) {
        context.mArenaUsed = c.mUsed;
        context.AlignTo32();
        EXPECT_EQ(context.mArenaUsed, c.mAligned) << c.mUsed;
    }

    context.mArenaUsed = 33;
    context.AlignTo32();
    EXPECT_EQ(context.Allocate(5), arena + 64);
    EXPECT_EQ(context.mArenaUsed, 72u) << "5 bytes take 8";
    EXPECT_EQ(context.Allocate(0), arena + 72) << "0 bytes answer the position";
    EXPECT_EQ(context.mArenaUsed, 72u);
    EXPECT_EQ(context.Allocate(56), arena + 72);
    EXPECT_EQ(context.mArenaUsed, 128u);
    AnimationLoadContext::FreeArena(arena);
}

// A failed allocation leaves the used count unchanged, so a smaller one can still succeed: at 60
// of 64, five bytes round to 8 and fail, but four fit.
TEST(AnimationLoadContextTest, AllocationPastTheArenaFailsAndTakesNothing) {
    uint8_t* arena = AnimationLoadContext::AllocateArena(64);
    AnimationLoadContext context;
    context.mpArena = arena;
    context.mArenaSize = 64;
    context.mArenaUsed = 60;
    EXPECT_EQ(context.Allocate(5), nullptr) << "5 bytes round to 8, past the end";
    EXPECT_EQ(context.mArenaUsed, 60u);
    // Rounding this size up to a multiple of 4 in 32 bits would wrap to 0 and look like a request
    // that fits.
    EXPECT_EQ(context.Allocate(UINT32_MAX), nullptr) << "no wrap-around";
    EXPECT_EQ(context.Allocate(4), arena + 60);
    context.AlignTo32();
    EXPECT_EQ(context.mArenaUsed, 64u);
    EXPECT_EQ(context.Allocate(1), nullptr);
    // Aligning this count upwards would wrap to 0 in 32 bits. The next allocation must fail
    // instead of handing out the start of the arena again.
    context.mArenaUsed = UINT32_MAX - 3;
    context.AlignTo32();
    EXPECT_EQ(context.Allocate(1), nullptr);

    AnimationLoadContext empty;
    EXPECT_EQ(empty.Allocate(0), nullptr) << "no arena";
    AnimationLoadContext::FreeArena(arena);
}

// A code is divided by the highest code of its width and scaled: 5 of 4 bits gives 5 / 15 * 0.5,
// about 0.1667. A field of zero bits has no highest code to divide by, so each function has a
// fixed answer: the full range for unsigned, the upper end for a range, and 0 for symmetric values
// and time steps.
TEST(KeyQuantizationTest, DequantisersGiveTheirEndsExactlyAndScaleBetween) {
    struct Case {
        const char* mName;
        float mGot;
        float mExpected;
    };
    const Case cases[] = {
        {"unsigned 15 of 4 bits", DequantizeUnsigned(15, 4, 0.5f), 0.5f},
        {"unsigned 0 of 4 bits", DequantizeUnsigned(0, 4, 0.5f), 0.0f},
        {"unsigned 5 of 4 bits", DequantizeUnsigned(5, 4, 0.5f), 0.16666667f},
        {"unsigned 0-bit field", DequantizeUnsigned(0, 0, 0.7f), 0.7f},
        {"unsigned 7 of 3 bits", DequantizeUnsigned(7, 3, 2.5f), 2.5f},
        {"unsigned 3 of 3 bits", DequantizeUnsigned(3, 3, 2.5f), 3.0f * 2.5f / 7.0f},
        {"time step, 15 of 4 bits", DequantizeTimeDelta(15, 4, 0.5f, false), 0.5f},
        {"time step, 0 of 4 bits", DequantizeTimeDelta(0, 4, 0.5f, false), 0.0f},
        {"relative time step, 0", DequantizeTimeDelta(0, 4, 0.5f, true), -0.5f},
        {"relative time step, 15", DequantizeTimeDelta(15, 4, 0.5f, true), 0.5f},
        {"time step, 0-bit field", DequantizeTimeDelta(0, 0, 0.5f, true), 0.0f},
        {"time step code taken modulo its width", DequantizeTimeDelta(0x1F, 4, 0.5f, false), 0.5f},
        {"range, 0-bit field", DequantizeRange(0, 0, -2.0f, 3.0f), 3.0f},
        {"range, lowest code", DequantizeRange(0, 3, -2.0f, 3.0f), -2.0f},
        {"range, highest code", DequantizeRange(7, 3, -2.0f, 3.0f), 3.0f},
        {"range, between", DequantizeRange(2, 2, 0.0f, 3.0f), 2.0f},
        {"symmetric, 0-bit field", DequantizeSymmetric(0, 0, 4.0f), 0.0f},
        {"symmetric, lowest code", DequantizeSymmetric(0, 5, 4.0f), -4.0f},
        {"symmetric, highest code", DequantizeSymmetric(31, 5, 4.0f), 4.0f},
        {"symmetric, single-precision order", DequantizeSymmetric(1, 2, 0.3f), 1.0f / 3.0f * 2.0f * 0.3f - 0.3f},
    };
    // Comparing bit patterns makes the order of the multiplications count and tells 0.0 from -0.0.
    for (const Case& c : cases) EXPECT_EQ(FloatBits(c.mGot), FloatBits(c.mExpected)) << c.mName;
}

TEST(KeyQuantizationTest, LookedUpFractionsAreTheDivisionsBitForBit) {
    for (uint32_t bits = 1; bits <= 14; ++bits)
        for (uint32_t q = 0; q <= MaxCode(bits); ++q)
            ASSERT_EQ(FloatBits(UnitFraction(q, bits)), FloatBits(float(q) / float(MaxCode(bits)))) << bits << " " << q;
    EXPECT_EQ(UnitFraction(9, 3), 9.0f / 7.0f) << "a code beyond its width is divided, not looked up";
}

TEST(KeyQuantizationTest, QuantizeRangeFindsTheCodeThatDecodesToTheValue) {
    for (uint32_t bits : {1u, 3u, 8u, 12u}) {
        const float lo = -1.25f, hi = 7.5f;
        // With 12 bits only each 37th code is tried, 111 of 4096, while the smaller widths are
        // covered completely.
        for (uint32_t q = 0; q <= MaxCode(bits); q += bits > 8 ? 37 : 1) {
            const float v = DequantizeRange(q, bits, lo, hi);
            const uint32_t found = QuantizeRange(v, bits, lo, hi);
            // The decoded values are compared, not the codes, because what matters is that the
            // value is reproduced exactly.
            EXPECT_EQ(DequantizeRange(found, bits, lo, hi), v) << bits << " bits, code " << q;
        }
        EXPECT_EQ(QuantizeRange(lo - 5.0f, bits, lo, hi), 0u);
        EXPECT_EQ(QuantizeRange(hi + 5.0f, bits, lo, hi), MaxCode(bits));
    }
    EXPECT_EQ(QuantizeRange(2.0f, 4, 1.0f, 1.0f), MaxCode(4)) << "an empty range: every code lies below";
}

// Each component uses its own width: code 0 of 4 bits is the lower end, code 3 of 2 bits the upper
// end, and a zero-width component is 0 although its code is 1. The pair version gets the last two
// codes and widths and must agree with the triple.
TEST(KeyQuantizationTest, SymmetricTriplesAndPairsUseEachWidth) {
    const uint32_t codes[3] = {0, 3, 1};
    const uint8_t widths[3] = {4, 2, 0};
    Vector3 v;
    DequantizeSymmetric3(v, codes, widths, 2.0f);
    EXPECT_EQ(v.x, -2.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 0.0f);
    float pair[2];
    DequantizeSymmetric2(pair, codes + 1, widths + 1, 2.0f);
    EXPECT_EQ(pair[0], 2.0f);
    EXPECT_EQ(pair[1], 0.0f);
}
