/*
 * Checks how single animated vectors and rotations are stored in a meta stream, described, copied
 * and evaluated. A vector is read either from one 32-bit word, holding three 10-bit fields and a
 * scale index, or from an escape word followed by the full vector; the vectors written here take
 * the second form. A rotation goes through one packed word. The reading tests write a sample
 * object first, take the table out of that file and join it to a hand-made section, so the bytes
 * under test are chosen freely while the rest of the file stays valid.
 */
#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/PackedSingleValues.h"

#include "meta/MetaStreamTestSupport.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace metatest;

namespace {

class PackedSingleValuesTest : public MetaRegistered {};

using Base = AnimationValueInterfaceBase;

// The word's three 10-bit fields and scale index.
uint32_t Word(uint32_t x, uint32_t y, uint32_t z, uint32_t scale) { return x | y << 10 | z << 20 | scale << 30; }

// Scale indices 0 to 3 stand for 1, 1.5, 2 and 0. For example, field 511 at index 2 gives -2 + 511
// * 4 / 1023, about -0.001955: no field value lands exactly on 0 at a nonzero scale, so index 3 is
// what expresses a zero vector. 0xFFFFFFFE is also the largest word that is still a packed vector,
// as 0xFFFFFFFF is the escape.
TEST_F(PackedSingleValuesTest, PackedVectorWordsReadAsTheirVectors) {
    struct Case {
        uint32_t word;
        Vector3 expected;
    } cases[] = {
        {0x00000000u, Vector3(-1.0f, -1.0f, -1.0f)},
        {0x3FFFFFFFu, Vector3(1.0f, 1.0f, 1.0f)},
        {0xC0000000u, Vector3(0.0f, 0.0f, 0.0f)},
        {0xFFFFFFFEu, Vector3(0.0f, 0.0f, 0.0f)}, // scale 0 whatever the fields hold
        {Word(511, 511, 511, 2), Vector3(-0.0019550f, -0.0019550f, -0.0019550f)},
        {Word(0, 1023, 512, 1), Vector3(-1.5f, 1.5f, -1.5f + 512.0f * 3.0f / 1023.0f)},
        {Word(1023, 0, 1, 0), Vector3(1.0f, -1.0f, -1.0f + 2.0f / 1023.0f)},
    };
    MetaClassDescription* type = TypeDescriptionOf<SingleVector3Value>();
    SingleVector3Value sample(Vector3(1, 2, 3));
    // Only the table of this file is used, so the sample's own numbers do not matter.
    const auto table = TableOf(WriteObject(&sample, type));
    for (const Case& c : cases) {
        // 7 lies outside the largest range of -2 to 2, so a read that reports success without
        // storing anything cannot pass.
        SingleVector3Value value(Vector3(7.0f, 7.0f, 7.0f));
        ASSERT_EQ(ReadObject(FileOf(LE32(c.word), table), &value, type), eMetaOp_Succeed) << std::hex << c.word;
        EXPECT_NEAR(value.mValue.x, c.expected.x, 1e-6f) << std::hex << c.word;
        EXPECT_NEAR(value.mValue.y, c.expected.y, 1e-6f) << std::hex << c.word;
        EXPECT_NEAR(value.mValue.z, c.expected.z, 1e-6f) << std::hex << c.word;
    }
}

// Every field of every scale unpacks to exactly the formula's float: -s + q * 2s / 1023, clamped to [-s, s].
TEST_F(PackedSingleValuesTest, EveryPackedFieldUnpacksToTheFormulasExactFloat) {
    // Indexed by the word's top two bits. The last entry makes the formula collapse to 0 for all
    // 1024 fields.
    const float scales[4] = {1.0f, 1.5f, 2.0f, 0.0f};
    for (uint32_t scale = 0; scale < 4; ++scale) {
        const float s = scales[scale];
        for (uint32_t q = 0; q < 1024; ++q) {
            // The comparison below is exact, so the order of the float operations matters: the
            // product is formed first, then divided by 1023, then offset by -s. Rearranging it can
            // change the last bit. The clamp keeps rounding from carrying an end field past s.
            const float expected = std::clamp(-s + static_cast<float>(q) * (2.0f * s) / 1023.0f, -s, s);
            // The mirrored field makes y differ from x and z: q = 0 at scale 1 gives -1 for x and
            // z but 1 for y, so a y taken from the wrong bits fails.
            const uint32_t other = 1023 - q;
            const float expectedOther = std::clamp(-s + static_cast<float>(other) * (2.0f * s) / 1023.0f, -s, s);
            const Vector3 v = SingleVector3Value::Unpack(Word(q, other, q, scale));
            ASSERT_EQ(v.x, expected) << "scale " << scale << " field " << q;
            ASSERT_EQ(v.y, expectedOther) << "scale " << scale << " field " << other;
            ASSERT_EQ(v.z, expected) << "scale " << scale << " field " << q;
        }
    }
}

// A written vector reads back exactly: the escape word and the full vector, never a quantized word.
TEST_F(PackedSingleValuesTest, WrittenVectorsReadBackWhole) {
    MetaClassDescription* type = TypeDescriptionOf<SingleVector3Value>();
    // The second and third vectors lie within the packed range, and zero even has an exact word,
    // yet they too must be written in full.
    for (const Vector3& v : {Vector3(1.25f, -300.5f, 1e-7f), Vector3(0.0f, 0.0f, 0.0f), Vector3(-1.0f, 1.0f, 0.5f)}) {
        SingleVector3Value value(v);
        value.mName = Symbol("offset");
        // The name and flags are set to nondefault values so that the checks at the end can tell
        // whether they travelled through the file.
        value.mFlags = Base::eValueAdditive;
        const Bytes file = WriteObject(&value, type);
        Vector3 alone = v;
        // The section is the four escape bytes and then the same bytes that a plain Vector3
        // writes, so the two layouts must change together.
        EXPECT_EQ(DefaultSectionOf(file), LE32(0xFFFFFFFFu) + DefaultSectionOf(WriteObject(&alone, TypeDescriptionOf<Vector3>())));

        SingleVector3Value read;
        ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
        EXPECT_EQ(read.mValue.x, v.x);
        EXPECT_EQ(read.mValue.y, v.y);
        EXPECT_EQ(read.mValue.z, v.z);
        EXPECT_TRUE(read.mName.IsEmpty()) << "only the value is stored";
        EXPECT_EQ(read.mFlags, 0u);
    }
}

// Rotations have no exact form in the stream, so what comes back is compared with the result of
// packing and unpacking, not with the original.
TEST_F(PackedSingleValuesTest, PackedRotationsRoundTripThroughTheirWord) {
    MetaClassDescription* type = TypeDescriptionOf<SingleQuaternionValue>();
    const Quaternion rotation = Quaternion::FromAxisAngle(Vector3(0.0f, 0.6f, 0.8f), 1.3f);
    SingleQuaternionValue value(rotation);
    const Bytes file = WriteObject(&value, type);
    EXPECT_EQ(DefaultSectionOf(file), LE32(Quaternion::Pack32(rotation)));

    SingleQuaternionValue read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    const Quaternion expected = Quaternion::Unpack32(Quaternion::Pack32(rotation));
    EXPECT_TRUE(read.mValue.Equals(expected));
    // A quaternion and its negation are the same rotation, hence the absolute value. A dot product
    // of 0.999 allows about 0.09 radians between the two rotations.
    EXPECT_GT(std::fabs(read.mValue.Dot(rotation)), 0.999f);

    // Half a turn about y, exactly.
    ASSERT_EQ(ReadObject(FileOf(LE32(0x3FF8u), TableOf(file)), &read, type), eMetaOp_Succeed);
    // The object still held the earlier rotation, so these values can only come from the new word.
    // With w at 0, the cosine of half the angle, the angle is half a turn.
    EXPECT_NEAR(read.mValue.x, 0.0f, 1e-6f);
    EXPECT_NEAR(read.mValue.y, 1.0f, 1e-6f);
    EXPECT_NEAR(read.mValue.z, 0.0f, 1e-6f);
    EXPECT_NEAR(read.mValue.w, 0.0f, 1e-6f);
}

// Words read one after another, an escaped vector among them and one word cut by the end of the stream's
// 4096-byte buffer (one byte leads): each value is exactly its own word unpacked, or the whole vector.
TEST_F(PackedSingleValuesTest, WordsInARowReadAcrossTheBufferEnd) {
    MetaClassDescription* type = TypeDescriptionOf<SingleVector3Value>();
    SingleVector3Value sample(Vector3(1.0f, 2.0f, 3.0f));
    const auto table = TableOf(WriteObject(&sample, type));
    Vector3 whole(1.25f, -300.5f, 1e-7f);
    const Bytes wholeBytes = DefaultSectionOf(WriteObject(&whole, TypeDescriptionOf<Vector3>()));
    constexpr uint32_t kCount = 2500;
    constexpr uint32_t kEscaped = 700;
    // The lead byte puts words at offsets 1 + 4i, and at 13 + 4i once the 12 extra bytes of the
    // escaped vector have gone by. Word 1020 therefore starts at 4093 and spans offset 4096 of the
    // section. Without the lead byte, words would start at multiples of 4 and none would be cut
    // there.
    Bytes section = {0x5A};
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < kCount; ++i) {
        // The unsigned product wraps modulo 2^32, and the odd factor gives each index its own
        // word, spreading the values over fields and scales.
        uint32_t word = i * 2654435761u;
        // An accidental escape would make the reader take the next 12 bytes as a vector and lose
        // its place for the remaining words.
        if (word == SingleVector3Value::kUnpackedWord) word = 0;
        if (i == kEscaped) word = SingleVector3Value::kUnpackedWord;
        words.push_back(word);
        section = section + LE32(word);
        if (i == kEscaped) section = section + wholeBytes;
    }
    MetaStream stream;
    ASSERT_TRUE(stream.Open(StreamOf(FileOf(section, table)), eMetaStream_Read, nullptr));
    uint8_t lead = 0;
    // The lead byte has to be consumed first, or the words that follow would be read one byte off.
    ASSERT_TRUE(stream.ValueU8(&lead));
    for (uint32_t i = 0; i < kCount; ++i) {
        SingleVector3Value value(Vector3(7.0f, 7.0f, 7.0f));
        // The operation runs on the open stream, so the position carries over from value to value;
        // ReadObject takes a whole file and would not test that.
        ASSERT_EQ(MetaPerformOperation(&value, type, nullptr, MetaOperation_StreamMembers, &stream), eMetaOp_Succeed)
            << i;
        const Vector3 expected = i == kEscaped ? whole : SingleVector3Value::Unpack(words[i]);
        // The bytes are compared, which is stricter than float equality: 0 and -0 would count as
        // different.
        EXPECT_EQ(std::memcmp(&value.mValue, &expected, sizeof(Vector3)), 0) << i;
    }
    EXPECT_EQ(stream.ErrorCount(), 0u);
}

// A short stream fails the read and leaves the value as it was, whether the word or the escaped vector
// is cut.
TEST_F(PackedSingleValuesTest, TruncatedValuesFailAndKeepTheValue) {
    MetaClassDescription* vectorType = TypeDescriptionOf<SingleVector3Value>();
    SingleVector3Value sample(Vector3(1.0f, 2.0f, 3.0f));
    const Bytes vectorFile = WriteObject(&sample, vectorType);
    const Bytes whole = DefaultSectionOf(vectorFile);
    struct Case {
        const char* what;
        Bytes section;
    } vectorCases[] = {
        {"nothing", {}},
        {"half a word", {0x01, 0x02}},
        {"the escape alone", LE32(0xFFFFFFFFu)},
        {"the escape and two floats", Bytes(whole.begin(), whole.end() - 4)},
    };
    for (const Case& c : vectorCases) {
        // Three different numbers, so a partial store shows up: in the last case two floats are
        // present and must still not reach x and y.
        SingleVector3Value value(Vector3(7.0f, 8.0f, 9.0f));
        uint32_t errors = 0;
        EXPECT_EQ(ReadObject(FileOf(c.section, TableOf(vectorFile)), &value, vectorType, &errors), eMetaOp_Fail) << c.what;
        EXPECT_GT(errors, 0u) << c.what;
        EXPECT_EQ(value.mValue.x, 7.0f) << c.what;
        EXPECT_EQ(value.mValue.y, 8.0f) << c.what;
        EXPECT_EQ(value.mValue.z, 9.0f) << c.what;
    }

    MetaClassDescription* rotationType = TypeDescriptionOf<SingleQuaternionValue>();
    SingleQuaternionValue rotation(Quaternion(0.0f, 1.0f, 0.0f, 0.0f));
    const Bytes rotationFile = WriteObject(&rotation, rotationType);
    // Three bytes is one short of a word, the longest input that must still fail.
    for (const Bytes& section : {Bytes{}, Bytes{0x01, 0x02, 0x03}}) {
        SingleQuaternionValue value;
        EXPECT_EQ(ReadObject(FileOf(section, TableOf(rotationFile)), &value, rotationType), eMetaOp_Fail);
        EXPECT_TRUE(value.mValue.Equals(Quaternion()));
    }
}

TEST_F(PackedSingleValuesTest, DescriptionsDefaultsAndCopies) {
    struct Case {
        MetaClassDescription* type;
        const char* name;
    } cases[] = {
        {TypeDescriptionOf<SingleVector3Value>(), "SingleVector3Value"},
        {TypeDescriptionOf<SingleQuaternionValue>(), "SingleQuaternionValue"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.type->mHash, testsupport::ReferenceNameHash(c.name)) << c.name;
        ASSERT_NE(c.type->mpFirstMember, nullptr) << c.name;
        EXPECT_STREQ(c.type->mpFirstMember->mName, "Baseclass_AnimationValueInterfaceBase");
        // The base class is the one described member. The value itself is not listed, which is why
        // each type needs its own StreamMembers operation, checked next.
        EXPECT_EQ(c.type->mpFirstMember->mpNextMember, nullptr);
        EXPECT_NE(c.type->GetOperation(MetaOperation_StreamMembers), nullptr) << c.name;
    }

    auto* vector = static_cast<SingleVector3Value*>(TypeDescriptionOf<SingleVector3Value>()->New());
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->mValue.x, 0.0f);
    EXPECT_EQ(vector->mValue.y, 0.0f);
    EXPECT_EQ(vector->mValue.z, 0.0f);
    EXPECT_TRUE(vector->mName.IsEmpty());
    EXPECT_EQ(vector->mFlags, 0u);
    EXPECT_EQ(vector->GetTypeDescription(), TypeDescriptionOf<SingleVector3Value>());
    EXPECT_EQ(vector->GetValueType(), TypeDescriptionOf<Vector3>());
    vector->mValue = Vector3(1.0f, 2.0f, 3.0f);
    vector->mName = Symbol("offset");
    vector->mFlags = Base::eValueAdditive;
    // The copy is built in this local storage, so it is ended with Destroy, while the object made
    // by New goes to Delete. The buffer needs the type's alignment as well as its size.
    alignas(SingleVector3Value) unsigned char place[sizeof(SingleVector3Value)];
    auto* copy = static_cast<SingleVector3Value*>(TypeDescriptionOf<SingleVector3Value>()->CopyConstruct(place, vector));
    ASSERT_NE(copy, nullptr);
    // Unlike the stream, a copy carries the name and flags along with the value.
    EXPECT_EQ(copy->mValue.z, 3.0f);
    EXPECT_EQ(copy->mName, Symbol("offset"));
    EXPECT_EQ(copy->mFlags, Base::eValueAdditive);
    TypeDescriptionOf<SingleVector3Value>()->Destroy(copy);
    TypeDescriptionOf<SingleVector3Value>()->Delete(vector);

    auto* rotation = static_cast<SingleQuaternionValue*>(TypeDescriptionOf<SingleQuaternionValue>()->New());
    ASSERT_NE(rotation, nullptr);
    EXPECT_TRUE(rotation->mValue.Equals(Quaternion(0.0f, 0.0f, 0.0f, 1.0f)));
    EXPECT_EQ(rotation->GetValueType(), TypeDescriptionOf<Quaternion>());
    TypeDescriptionOf<SingleQuaternionValue>()->Delete(rotation);
}

// They evaluate as every constant does: additive parts scaled by the caller's weight below full.
TEST_F(PackedSingleValuesTest, EvaluationFollowsTheConstantValueRule) {
    const float half = 0.5f;
    // The same weight of 0.5 acts in two ways. A plain value keeps its 4 and reports 0.5 as its
    // contribution; an additive one is scaled itself, -6 to -3, and reports a contribution of 0.
    SingleVector3Value vector(Vector3(2.0f, 4.0f, -6.0f));
    ComputedValue<Vector3> plain;
    vector.ComputeValue(&plain, nullptr, 3.0f, &half);
    EXPECT_EQ(plain.mValue.y, 4.0f);
    EXPECT_EQ(plain.mContribution, 0.5f);
    vector.mFlags = Base::eValueAdditive;
    ComputedValue<Vector3> additive;
    vector.ComputeValue(&additive, nullptr, 3.0f, &half);
    EXPECT_EQ(additive.mAdditiveValue.z, -3.0f);
    EXPECT_EQ(additive.mContribution, 0.0f);

    // For a rotation, scaling means a smaller angle: 1 radian about z at weight 0.5 becomes 0.5
    // radians. The result is normalized before the comparison, so its length is not part of the
    // check.
    SingleQuaternionValue rotation(Quaternion::FromAxisAngle(Vector3(0.0f, 0.0f, 1.0f), 1.0f));
    rotation.mFlags = Base::eValueAdditive;
    ComputedValue<Quaternion> turned;
    rotation.ComputeValue(&turned, nullptr, 0.0f, &half);
    const Quaternion expected = Quaternion::FromAxisAngle(Vector3(0.0f, 0.0f, 1.0f), 0.5f);
    EXPECT_GT(std::fabs(turned.mAdditiveValue.Normalized().Dot(expected)), 0.99999f);
    EXPECT_EQ(turned.mContribution, 0.0f);
}

} // namespace
