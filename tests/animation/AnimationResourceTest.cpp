/*
 * Writes an animation of three float tracks, reads it back and checks the order, flags, lookup,
 * checksum and removal of its values. WrittenAnimation supplies the same bytes to both tests. The
 * second test overwrites chosen words of those bytes, or shortens the section, and expects the
 * read to report something other than success. Its offsets are found by searching for the track
 * type's hash, so they depend on the order of the fields in the value block.
 */
#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/KeyframedValueMeta.h"
#include "GameEngine/meta/MetaStateChecksum.h"

#include "meta/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace metatest;

namespace {

using Value = AnimationValueInterfaceBase;

class AnimationResourceTest : public MetaRegistered {};

// Builds a track with two smooth keys, a at time 0 and b at time 1. The caller receives a raw
// pointer and is expected to hand it to an animation, as nothing here frees it.
KeyframedValue<float>* FloatTrack(const char* name, int32_t kind, uint32_t flags, float a, float b) {
    auto* track = new KeyframedValue<float>;
    track->mName = Symbol(name);
    track->mFlags = flags;
    track->SetValueKind(kind);
    // AddElement returns the new sample in place, so each key is filled in before the next one is
    // added.
    for (float t : {0.0f, 1.0f}) {
        KeyframedSample<float>* key = track->mSamples.AddElement();
        key->mTime = t;
        key->mValue = t == 0.0f ? a : b;
        key->mTangentMode = eTangentSmooth;
        key->mbInterpolateToNextKey = true;
    }
    return track;
}

// Three values, two sharing a name, with run-time bits that a file must not carry.
Bytes WrittenAnimation() {
    Animation animation;
    animation.mName = Symbol("flicker");
    animation.mLength = 2.0f;
    // The only track with a behaviour layer already set; the twins have flags 0, which lets the
    // reading test check the layer given by default.
    animation.AddValue(FloatTrack("Flame Height", 5, Value::eValueBehaviour2 | 0x4000 | 0x8000, 0.5f, 0.75f));
    animation.AddValue(FloatTrack("twin", 5, 0, 1.0f, 2.0f));
    animation.AddValue(FloatTrack("twin", 4, 0, 3.0f, 4.0f));
    return WriteObject(&animation, TypeDescriptionOf<Animation>());
}

// Reads one file twice, so the second copy can be altered and compared with the first before
// values are removed from it.
TEST_F(AnimationResourceTest, AWrittenAnimationReadsBackInOrderWithoutRunTimeFlags) {
    const Bytes file = WrittenAnimation();
    Animation read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<Animation>()), eMetaOp_Succeed);
    EXPECT_EQ(read.mVersion, Animation::kCurrentVersion);
    EXPECT_EQ(read.mLength, 2.0f);
    ASSERT_EQ(read.mValues.GetSize(), 3);
    const Value* flame = read.mValues[0].Get();
    EXPECT_EQ(flame->mName, Symbol("Flame Height"));
    EXPECT_EQ(flame->GetValueKind(), 5);
    EXPECT_EQ(flame->mFlags & Animation::kRuntimeValueFlags, 0u) << "run-time bits never come from a file";
    EXPECT_TRUE(flame->mFlags & Value::eValueBehaviour2);
    EXPECT_TRUE(read.mValues[1]->mFlags & Value::eValueBehaviour1) << "a value with neither layer gets the first";

    // Looking up by name, then by kind.
    const int8_t mover = 4;
    // A name alone yields the first match in order, the twin of kind 5. Passing a kind of 4
    // selects the second, a null type does not restrict the search, and a type that no twin has
    // finds nothing.
    EXPECT_EQ(read.FindAnimatedValue(Symbol("twin")), read.mValues[1].Get());
    EXPECT_EQ(read.FindAnimatedValue(Symbol("twin"), nullptr, &mover), read.mValues[2].Get());
    EXPECT_EQ(read.FindAnimatedValue(Symbol("twin"), TypeDescriptionOf<int>()), nullptr);

    // The cast relies on the order checked above: index 2 is the float track of kind 4, with keys
    // 3 and 4.
    const auto* track = static_cast<const KeyframedValue<float>*>(read.mValues[2].Get());
    ASSERT_EQ(track->mSamples.mSize, 2);
    EXPECT_EQ(track->mSamples[1].mValue, 4.0f);

    // Equal animations fold to equal checksums; another key value changes it.
    Animation again;
    ASSERT_EQ(ReadObject(file, &again, TypeDescriptionOf<Animation>()), eMetaOp_Succeed);
    EXPECT_EQ(MetaComputeStateChecksum(&read, TypeDescriptionOf<Animation>()),
              MetaComputeStateChecksum(&again, TypeDescriptionOf<Animation>()));
    // Changes a single key from 4 to 5 deep inside one value, so the checksum must reach the
    // samples and not just the animation's own members.
    static_cast<KeyframedValue<float>*>(again.mValues[2].Get())->mSamples[1].mValue = 5.0f;
    EXPECT_NE(MetaComputeStateChecksum(&read, TypeDescriptionOf<Animation>()),
              MetaComputeStateChecksum(&again, TypeDescriptionOf<Animation>()));

    // Removing keeps the order; clearing frees the block and the length.
    Value* twin = read.mValues[1].Get();
    // RemoveValue takes the pointer by reference and nulls it, so a local variable is passed. The
    // kind 4 twin then moves from index 2 to 1.
    read.RemoveValue(twin);
    EXPECT_EQ(twin, nullptr);
    ASSERT_EQ(read.mValues.GetSize(), 2);
    EXPECT_EQ(read.mValues[1]->GetValueKind(), 4);
    read.ClearValues();
    EXPECT_EQ(read.mValues.GetSize(), 0);
    EXPECT_EQ(read.mLength, 0.0f);
}

// Where a hostile file can lie: every one is refused without a crash, and what was read stays owned.
TEST_F(AnimationResourceTest, DamagedValueSectionsAreRefused) {
    const Bytes file = WrittenAnimation();
    const Bytes section = DefaultSectionOf(file);
    const uint64_t floatTrack = TypeDescriptionOf<KeyframedValue<float>>()->GetTypeSymbol().GetCRC();
    const uint64_t notAValue = TypeDescriptionOf<int>()->GetTypeSymbol().GetCRC();
    size_t typeAt = 0;
    // The type table at the front of the file can hold the same hash, so matches up to 20 + 12
    // bytes per table entry are ignored. The bound i + 8 keeps the comparison inside the buffer.
    for (size_t i = 0; i + 8 <= file.size(); ++i)
        if (std::memcmp(&file[i], &floatTrack, 8) == 0 && i > 20 + 12 * TableOf(file).size()) typeAt = i;
    // Zero can stand for "not found" because an accepted match lies beyond offset 20.
    ASSERT_NE(typeAt, 0u);
    // The value count, the data size and the group count follow the value block's size word.
    const size_t countAt = typeAt - 12;

    // Each case overwrites bytes in place, so the file keeps its length and only one field is
    // wrong. The two bytes after the type are the group's value count: 0xFFFF claims 65535 values
    // where the block has 3. Bad types expect the result 3, bad sizes a plain failure.
    struct Case {
        const char* what;
        size_t at;
        Bytes bytes;
        int32_t expect;
    } cases[] = {
        {"a type that makes no animated values", typeAt, testsupport::LE64(notAValue), 3},
        {"an unknown type", typeAt, testsupport::LE64(0x1234567812345678ull), 3},
        {"more values than bytes", countAt, testsupport::LE32(0x7FFFFFFF), eMetaOp_Fail},
        {"more key data than bytes", countAt + 4, testsupport::LE32(0xFFFFFFF0), eMetaOp_Fail},
        {"more groups than bytes", countAt + 8, testsupport::LE32(0x40000000), eMetaOp_Fail},
        {"a group larger than the count", typeAt + 8, {0xFF, 0xFF}, eMetaOp_Fail},
    };
    for (const Case& c : cases) {
        Bytes bad = file;
        std::memcpy(&bad[c.at], c.bytes.data(), c.bytes.size());
        Animation read;
        EXPECT_EQ(ReadObject(bad, &read, TypeDescriptionOf<Animation>()), c.expect) << c.what;
    }
    // A value section cut anywhere is refused.
    const size_t sectionStart = file.size() - section.size();
    // Starts where the block's size word begins, so the first cut removes the whole block, and
    // ends with a single byte missing.
    for (size_t cut = countAt - sectionStart - 4; cut < section.size(); ++cut) {
        Animation read;
        // The original type table is kept, so the short section is the reason for the refusal and
        // not an undeclared type.
        const Bytes shortFile = FileOf(Bytes(section.begin(), section.begin() + cut), TableOf(file));
        EXPECT_NE(ReadObject(shortFile, &read, TypeDescriptionOf<Animation>()), eMetaOp_Succeed) << cut;
    }
}

} // namespace
