/*
 * Checks the state checksum that a description computes over an object in memory. Leaf values are
 * compared with a CRC32 of their raw bytes, and a four-member record shows how member results
 * chain in declaration order and which flags leave data out. MetaComputeStateChecksum returns the
 * crc directly, while MetaPerformOperation with MetaStateChecksumData lets a test choose the
 * starting crc and the verbose output.
 */
#include "MetaStreamTestSupport.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <gtest/gtest.h>

#include <string>

using namespace metatest;

namespace checksumtest {

struct Pair {
    int32_t mFirst = 0;
    int32_t mSecond = 0;
    float mIgnored = 0.0f;
    String mName;
};

class StateChecksumTest : public MetaRegistered {
protected:
    // Describes the record so that mIgnored is left out of the checksum and mName only out of
    // serialization, which lets the tests tell the two flags apart. The typeFlags go on the
    // record's own description, not on its members.
    MetaClassDescription* DescribePair(uint32_t typeFlags = 0) {
        MetaClassDescription* d = MetaClassDescription::NewRuntime("ChecksumTestPair", sizeof(Pair));
        MetaDescriptionBuilder b(*d);
        b.AddFlags(typeFlags);
        b.Member("mFirst", offsetof(Pair, mFirst), TypeDescriptionOf<int32_t>());
        b.Member("mSecond", offsetof(Pair, mSecond), TypeDescriptionOf<int32_t>());
        b.Member("mIgnored", offsetof(Pair, mIgnored), TypeDescriptionOf<float>(), MetaFlag_NoStateChecksum);
        b.Member("mName", offsetof(Pair, mName), TypeDescriptionOf<String>(), MetaFlag_NotSerialized);
        d->Publish();
        return d;
    }
};

TEST_F(StateChecksumTest, LeavesFoldTheirBytes) {
    const int32_t one = 1;
    const Bytes oneBytes = LE32(1);
    EXPECT_EQ(MetaComputeStateChecksum(const_cast<int32_t*>(&one), TypeDescriptionOf<int32_t>()),
              CRC32(0, oneBytes.data(), 4));

    String abc = "abc";
    EXPECT_EQ(MetaComputeStateChecksum(&abc, TypeDescriptionOf<String>()), CRC32(0, "abc", 3));
    String empty;
    // A non-zero start shows that the crc is left alone; from 0, an untouched crc could not be
    // told from a reset one.
    MetaStateChecksumData data{0x12345678, false};
    EXPECT_EQ(MetaPerformOperation(&empty, TypeDescriptionOf<String>(), nullptr, MetaOperation_StateChecksum, &data),
              eMetaOp_Succeed);
    EXPECT_EQ(data.mCrc, 0x12345678u) << "an empty String leaves the crc";

    const struct {
        MetaClassDescription* type;
        uint64_t value;
        uint32_t bytes;
    } cases[] = {
        {TypeDescriptionOf<bool>(), 1, 1},
        {TypeDescriptionOf<int8_t>(), 0x81, 1},
        {TypeDescriptionOf<uint16_t>(), 0x1234, 2},
        {TypeDescriptionOf<float>(), 0x3F800000, 4},
        {TypeDescriptionOf<int64_t>(), 0x0102030405060708ull, 8},
        {TypeDescriptionOf<double>(), 0x4000000000000000ull, 8},
        {TypeDescriptionOf<Symbol>(), 0x66501A349A0E0855ull, 8},
    };
    for (const auto& c : cases) {
        // The bytes are taken from the start of the 64-bit word, which on a little-endian machine
        // are its low ones: 0x1234 with 2 bytes folds 34 12.
        uint64_t value = c.value;
        EXPECT_EQ(MetaComputeStateChecksum(&value, c.type), CRC32(0, &value, c.bytes)) << c.type->GetTypeName().c_str();
    }
}

TEST_F(StateChecksumTest, MembersFoldInOrderAndFlaggedOnesAreSkipped) {
    MetaClassDescription* pair = DescribePair();
    Pair p;
    p.mFirst = 1;
    p.mSecond = 2;
    p.mIgnored = 5.0f;
    p.mName = "not serialized, still covered";
    const Bytes firstThenSecond = LE32(1) + LE32(2);
    // The crc of the integers is the seed for the name's bytes. Folding the two integers one after
    // the other must equal one pass over their 8 bytes.
    const uint32_t expected = CRC32(CRC32(0, firstThenSecond.data(), 8), p.mName.data(), p.mName.size());
    EXPECT_EQ(MetaComputeStateChecksum(&p, pair), expected);

    Pair ignoredChanged = p;
    ignoredChanged.mIgnored = -1.0f;
    EXPECT_EQ(MetaComputeStateChecksum(&ignoredChanged, pair), expected);

    Pair swapped = p;
    std::swap(swapped.mFirst, swapped.mSecond);
    EXPECT_NE(MetaComputeStateChecksum(&swapped, pair), expected);
}

TEST_F(StateChecksumTest, FlaggedTypesAddNothing) {
    MetaClassDescription* pair = DescribePair(MetaFlag_NoStateChecksum);
    Pair p;
    p.mFirst = 9;
    // Had the members been walked, mFirst = 9 would have moved the crc away from 77.
    MetaStateChecksumData data{77, false};
    EXPECT_EQ(MetaPerformOperation(&p, pair, nullptr, MetaOperation_StateChecksum, &data), eMetaOp_Succeed);
    EXPECT_EQ(data.mCrc, 77u);

    MetaClassDescription* plain = MetaClassDescription::NewRuntime("ChecksumTestPlain", 4);
    plain->Publish();
    EXPECT_EQ(MetaComputeStateChecksum(&p, plain), 0u) << "no members and no operation of its own";
}

TEST_F(StateChecksumTest, VerboseWalkNamesEachType) {
    MetaClassDescription* pair = DescribePair();
    Pair p;
    MetaStateChecksumData data{0, true};
    testing::internal::CaptureStderr();
    MetaPerformOperation(&p, pair, nullptr, MetaOperation_StateChecksum, &data);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("entering \"ChecksumTestPair\""), std::string::npos) << said;
    EXPECT_NE(said.find("leaving \"ChecksumTestPair\""), std::string::npos) << said;
}

} // namespace checksumtest
