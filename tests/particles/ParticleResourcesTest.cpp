// The particle property and sprite resources: what their files hold and in which order, the sample table's
// interpolation, and the corrupt files and unwritable objects that must fail instead of reading or writing
// past what is there.

#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ObjectCache.h"
#include "support/HandleTableSupport.h"
#include "GameEngine/particles/ParticleSprite.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/RxTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using metatest::ReadObject;
using metatest::WriteObject;

namespace {

// Channel c of a sample: position 0-2, the reserved float 3, shape 4-7, colour 8-11.
float& Channel(ParticlePropertySample& sample, int32_t c) {
    // Returning a reference lets MakeSamples fill a sample and the tests read it back through the
    // same mapping. There is no range check, so c must stay within 0 to 11: 5 gives shape[1], 11
    // gives color[3], and 12 would index past the colour.
    if (c < 3) return sample.position[c];
    if (c == 3) return sample.reserved;
    if (c < 8) return sample.shape[c - 4];
    return sample.color[c - 8];
}

// Channel c of sample i holds i * 10 + c, so an expected value can be worked out by hand: channel
// 5 of sample 2 is 25. The values rise linearly with i, which makes the interpolated answer at
// position x simply 10 * x + c. The check on Allocate is an EXPECT because googletest's ASSERT
// macros cannot be used in a function that returns a value.
std::shared_ptr<ParticlePropertySamples> MakeSamples(int32_t count) {
    auto samples = std::make_shared<ParticlePropertySamples>();
    EXPECT_TRUE(samples->Allocate(count));
    for (int32_t i = 0; i < count; ++i)
        for (int32_t c = 0; c < 12; ++c) Channel(samples->samples[i], c) = float(i * 10 + c);
    return samples;
}

// The flags only announce what data the animation carries. A caller that passes eDataSamples or
// eDataChore attaches the table or registers the chore afterwards, or leaves it out on purpose to
// make the write fail. The position bounds differ on every axis, so a mixed-up component shows
// after a round trip.
ParticleProperties::Animation AnimationOf(const char* name, uint32_t flags) {
    ParticleProperties::Animation animation;
    animation.mName = Symbol(name);
    animation.mDataFlags = Flags(flags);
    animation.mParams.mPositionMin = Vector3(-1.0f, -2.0f, -3.0f);
    animation.mParams.mPositionMax = Vector3(1.0f, 2.0f, 3.0f);
    return animation;
}

MetaClassDescription* PropertiesType() { return TypeDescriptionOf<ParticleProperties>(); }

class ParticleResourcesTest : public metatest::MetaRegistered {};

} // namespace

// With four samples the last index is 3. At 2.5 the answer is 10 * 2.5 = 25 for channel 0 and 25 +
// 11 = 36 for channel 11; from 3 upwards it stays at 30 and 41.
TEST_F(ParticleResourcesTest, SamplesInterpolateBetweenNeighboursAndClampAtBothEnds) {
    const auto samples = MakeSamples(4);
    struct Case {
        float x;
        float channel0;
        float channel11;
    };
    const Case cases[] = {
        {2.5f, 25.0f, 36.0f},  // halfway between samples 2 and 3
        {3.7f, 30.0f, 41.0f},  // past the last: both neighbours are sample 3
        {-1.0f, 0.0f, 11.0f},  // below 0 counts as 0
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 11.0f},
        {1e9f, 30.0f, 41.0f},
    };
    for (const Case& c : cases) {
        // A fresh sample for every case, so that a value left by the previous one cannot pass for
        // an answer.
        ParticlePropertySample out;
        samples->Evaluate(out, c.x);
        // Channels 0 and 11 are the first and last of the twelve floats, so an evaluation that
        // stops short or starts late is noticed.
        EXPECT_FLOAT_EQ(Channel(out, 0), c.channel0) << c.x;
        EXPECT_FLOAT_EQ(Channel(out, 11), c.channel11) << c.x;
    }
    // No samples: nothing read, the answer is left alone.
    ParticlePropertySamples empty;
    ParticlePropertySample out;
    // A non-zero marker, because a result overwritten with zeros has to be noticed too.
    out.position[0] = 1.0f;
    empty.Evaluate(out, 1.0f);
    EXPECT_EQ(out.position[0], 1.0f);
}

TEST_F(ParticleResourcesTest, PropertiesRoundTripAnimationsSamplesAndTexturesInSlotOrder) {
    ParticleProperties written;
    EXPECT_EQ(written.FindAnimation(Symbol("flame")), -1);
    written.mAnimations.Push(AnimationOf("flame", ParticleProperties::eDataSamples));
    written.mAnimations.Push(AnimationOf("smoke", 0));
    written.mAnimations[0].mpSamples = MakeSamples(3);
    auto* slot0 = EngineNew<RxTexture>();
    auto* slot2 = EngineNew<RxTexture>();
    written.SetTexture(0, slot0);
    written.SetTexture(2, slot2);
    // Bit n stands for slot n: slots 0 and 2 give 1 + 4 = 5. Slot 1 stays empty so that the read
    // below has to keep the gap instead of moving the second texture down.
    EXPECT_EQ(written.mTextureFlags.Bits(), 5u);
    const metatest::Bytes file = WriteObject(&written, PropertiesType());

    ParticleProperties read;
    ASSERT_EQ(ReadObject(file, &read, PropertiesType()), eMetaOp_Succeed);
    // This has to be an ASSERT, since elements 0 and 1 are indexed below.
    ASSERT_EQ(read.mAnimations.GetSize(), 2);
    EXPECT_EQ(read.FindAnimation(Symbol("smoke")), 1);
    EXPECT_EQ(read.FindAnimation(Symbol("ash")), -1);
    EXPECT_EQ(read.mAnimations[0].mParams.mPositionMax.y, 2.0f);
    ASSERT_TRUE(read.mAnimations[0].mpSamples);
    EXPECT_EQ(read.mAnimations[0].mpSamples->mSampleCount, 3);
    // 2 * 10 + 5, taken from the last sample, so the whole table must have arrived in step.
    EXPECT_EQ(Channel(read.mAnimations[0].mpSamples->samples[2], 5), 25.0f);
    EXPECT_FALSE(read.mAnimations[1].mpSamples);
    EXPECT_NE(read.GetTexture(0), nullptr);
    EXPECT_EQ(read.GetTexture(1), nullptr);
    EXPECT_NE(read.GetTexture(2), nullptr);

    // A copy shares the samples and textures; they live until the last holder goes.
    {
        // The inner scope destroys the copy before the checks that follow it, which then use the
        // samples and the texture through the original alone.
        ParticleProperties copy(read);
        EXPECT_EQ(copy.mAnimations[0].mpSamples.get(), read.mAnimations[0].mpSamples.get());
        EXPECT_EQ(copy.GetTexture(2), read.GetTexture(2));
    }
    EXPECT_EQ(read.mAnimations[0].mpSamples->mSampleCount, 3);
    EXPECT_NE(read.GetTexture(2), nullptr);
}

TEST_F(ParticleResourcesTest, CorruptPropertyFilesFailTheLoad) {
    // Each case spoils one field of a good file's object before it is written, so the bytes are the engine's.
    struct Case {
        // The text only labels a failure. The spoilers capture nothing, which is what lets the
        // lambdas convert to plain function pointers.
        const char* what;
        void (*spoil)(ParticleProperties&);
    };
    const Case cases[] = {
        {"texture flag beyond slot 2", [](ParticleProperties& p) { p.mTextureFlags = Flags(0x8u); }},
        {"texture count above 3", [](ParticleProperties& p) { p.mTextureCount = 4; }},
        {"negative texture count", [](ParticleProperties& p) { p.mTextureCount = -1; }},
        {"more samples than bytes", [](ParticleProperties& p) { p.mAnimations[0].mpSamples->mSampleCount = 1000000; }},
        {"negative sample count", [](ParticleProperties& p) { p.mAnimations[0].mpSamples->mSampleCount = -2; }},
    };
    for (const Case& c : cases) {
        // Built anew for every case, so that a load can only fail for the one field spoiled in it.
        ParticleProperties props;
        props.mAnimations.Push(AnimationOf("flame", ParticleProperties::eDataSamples));
        props.mAnimations[0].mpSamples = MakeSamples(2);
        // This must come after the samples are attached, because two of the cases reach through
        // mpSamples, and before the write, which takes the spoiled values as they are.
        c.spoil(props);
        // The members as the writer puts them, then the sample table's count and as many samples as exist.
        const metatest::Bytes file = metatest::WriteFile([&](MetaStream& s) {
            // The table is written by hand here so that a false count can stand in front of two
            // real samples. A count of 1000000 promises 48,000,000 bytes where 96 follow.
            MetaDefaultStreamMembers(&props, PropertiesType(), nullptr, &s);
            int32_t count = props.mAnimations[0].mpSamples->mSampleCount;
            s.Value32(&count);
            // A sample is twelve floats, 48 bytes. The 2 matches MakeSamples(2) and must not
            // become mSampleCount, which may be spoiled by now and would send the write past the
            // array.
            s.RawBytes(props.mAnimations[0].mpSamples->samples, 2 * 48);
        });
        ParticleProperties read;
        EXPECT_NE(ReadObject(file, &read, PropertiesType()), eMetaOp_Succeed) << c.what;
        EXPECT_EQ(read.GetTexture(0), nullptr) << c.what;
    }
}

TEST_F(ParticleResourcesTest, AChoreBitWithoutAChoreFailsTheWrite) {
    ParticleProperties props;
    props.mAnimations.Push(AnimationOf("flame", ParticleProperties::eDataChore));
    MetaStream writer;
    ASSERT_TRUE(writer.OpenForWrite(ResourceAddress(Symbol("nochore.particle")), nullptr));
    // Called directly instead of through WriteObject, which hands back the bytes and not the
    // result code that matters here.
    EXPECT_NE(MetaPerformOperation(&props, PropertiesType(), nullptr, MetaOperation_StreamMembers, &writer),
              eMetaOp_Succeed);
    Ptr<DataStream> discarded;
    writer.CloseToStream(&discarded);
}

// Returns null, with the test already marked as failed, if the type cannot make an object. The
// name matters beyond the chore itself: registering the chore names its record after it.
Chore* NewChore(const char* name, float length) {
    auto* chore = static_cast<Chore*>(TypeDescriptionOf<Chore>()->New());
    EXPECT_NE(chore, nullptr);
    if (chore) {
        chore->mName = name;
        chore->SetLength(length);
    }
    return chore;
}

// Read chores go into in-memory records: a handle table for the test.
class ParticleChoreTest : public ParticleResourcesTest {
protected:
    // The base fixture comes up first and goes down last, so the handle table exists only while
    // the base is set up.
    void SetUp() override {
        ParticleResourcesTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        testsupport::DeleteObjectsAndDestroyHandleTable();
        ParticleResourcesTest::TearDown();
    }
};

TEST_F(ParticleChoreTest, ARegisteredChoreLivesInAPinnedRecordNamedAfterIt) {
    ParticleProperties props;
    props.mAnimations.Push(AnimationOf("flame", ParticleProperties::eDataChore));
    Chore* chore = NewChore("flicker.chore", 2.0f);
    ASSERT_TRUE(ParticleProperties::RegisterAnimationChore(props.mAnimations[0], chore));
    HandleObjectInfo* record = props.mAnimations[0].mhChore.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetObjectName(), Symbol("flicker.chore"));
    EXPECT_EQ(record->GetObject(), chore);
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eNonPurgable));
    // Kept by value, because the record itself may no longer be touched once props.Clear() has let
    // go of it.
    const ResourceAddress address = record->GetResourceAddress();

    // The chore plays from its handle.
    {
        Ptr<PlaybackController> controller(new PlaybackController());
        ASSERT_NE(props.mAnimations[0].mhChore.GetObject()->CreateInstance(100, nullptr, controller.Get(), false),
                  nullptr);
        controller->Play();
        ChoreInst::UpdateAll();
        EXPECT_TRUE(controller->IsActiveInTree());
        EXPECT_EQ(controller->mLength, 2.0f);
        controller->Stop();
    }
    // The ended controller and its chore instance go with the next pass, and with them their handle.
    PlaybackController::KillAll();
    // This must run before props.Clear() below, whose check expects the record to be gone, while a
    // chore instance still alive would hold a handle to it.
    PlaybackController::UpdateAll(0.0f, 0.0f);

    // A second chore of the same name keeps its own record.
    ParticleProperties other;
    other.mAnimations.Push(AnimationOf("flame", ParticleProperties::eDataChore));
    Chore* twin = NewChore("flicker.chore", 1.0f);
    // Both handles are checked after this second registration: a record looked up by name alone
    // would hand one animation the other's chore.
    ASSERT_TRUE(ParticleProperties::RegisterAnimationChore(other.mAnimations[0], twin));
    EXPECT_EQ(other.mAnimations[0].mhChore.GetObject(), twin);
    EXPECT_EQ(props.mAnimations[0].mhChore.GetObject(), chore);

    // The twin's record is still held by the other properties at this point, so the address can
    // only be missing from the cache if the two records of the same name have different addresses.
    props.Clear();
    EXPECT_FALSE(props.mAnimations.GetSize());
    EXPECT_FALSE(ObjectCache::HasObjectInfo(address));
}

TEST_F(ParticleChoreTest, CopiesShareTheReadChoreAndTheLastClearTakesItDown) {
    ParticleProperties written;
    // With both bits set, one animation carries a sample table and a chore, and the reader must
    // take each in its place for the chore to come out right.
    written.mAnimations.Push(AnimationOf("flame", ParticleProperties::eDataChore | ParticleProperties::eDataSamples));
    written.mAnimations[0].mpSamples = MakeSamples(2);
    ASSERT_TRUE(ParticleProperties::RegisterAnimationChore(written.mAnimations[0], NewChore("ember.chore", 3.0f)));
    const metatest::Bytes file = WriteObject(&written, PropertiesType());
    // Lets go of the original chore before the read, so that the one found below comes from the
    // file's bytes.
    written.Clear();

    ParticleProperties read;
    ASSERT_EQ(ReadObject(file, &read, PropertiesType()), eMetaOp_Succeed);
    HandleObjectInfo* record = read.mAnimations[0].mhChore.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    auto* chore = static_cast<Chore*>(record->GetObject());
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(chore->mName, String("ember.chore"));
    EXPECT_EQ(chore->mLength, 3.0f);
    EXPECT_EQ(record->GetObjectName(), Symbol("ember.chore"));
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eNonPurgable));
    const ResourceAddress address = record->GetResourceAddress();

    {
        ParticleProperties copy(read);
        EXPECT_EQ(copy.mAnimations[0].mhChore.GetHandleObjectInfo(), record);
        // The copy is cleared here and destroyed at the end of the scope, so letting go twice must
        // not release the shared record twice.
        copy.Clear();
        EXPECT_EQ(copy.mAnimations.GetSize(), 0);
    }
    // An assigned copy lets go of what it held and shares the chore too.
    {
        ParticleProperties assigned;
        assigned.mAnimations.Push(AnimationOf("smoke", ParticleProperties::eDataChore));
        ASSERT_TRUE(ParticleProperties::RegisterAnimationChore(assigned.mAnimations[0], NewChore("soot.chore", 1.0f)));
        // Taken before the assignment, which is expected to remove the record this address is read
        // from.
        const ResourceAddress soot = assigned.mAnimations[0].mhChore.GetHandleObjectInfo()->GetResourceAddress();
        // Unlike the copy above, this object is never cleared by hand: its share of the chore ends
        // with its destructor.
        assigned = read;
        EXPECT_FALSE(ObjectCache::HasObjectInfo(soot));
        EXPECT_EQ(assigned.mAnimations[0].mhChore.GetHandleObjectInfo(), record);
    }
    // The copies' clears left the original its chore, still pinned.
    EXPECT_EQ(read.mAnimations[0].mhChore.GetObject(), chore);
    // The flag sits on the shared record, so a copy that unpinned it on leaving would unpin the
    // chore for the original as well.
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_TRUE(ObjectCache::HasObjectInfo(address));
    read.Clear();
    EXPECT_FALSE(ObjectCache::HasObjectInfo(address));
}

TEST_F(ParticleResourcesTest, ANewSpriteIsOneFrameDrawnWithAlphaAndRoundTrips) {
    ParticleSprite sprite;
    EXPECT_EQ(sprite.mTextureX, 1);
    EXPECT_EQ(sprite.mTextureY, 1);
    EXPECT_EQ(sprite.mBlendMode.mVal, BlendMode::eAlpha);
    EXPECT_EQ(sprite.FindAnimation(Symbol("burn")), -1);
    // An index with no animation behind it answers 0 frames.
    EXPECT_EQ(sprite.GetFrameCount(0), 0);
    sprite.mTextureX = 4;
    sprite.mTextureY = 2;
    // Both numbers are exact in binary, so the read value can be compared with EXPECT_EQ. Like the
    // other values set here they differ from each other or from the defaults checked above, so a
    // member that was not read shows.
    sprite.mSpriteSize = Vector2(0.5f, 0.25f);
    sprite.mBlendMode.mVal = BlendMode::eAdd;
    // The last number is the frame count that GetFrameCount(0) answers after the read. The 2
    // before it differs, so swapped members would be caught.
    sprite.mAnimations.Push(ParticleSprite::Animation{Symbol("burn"), 2, 4});
    const metatest::Bytes file = WriteObject(&sprite, TypeDescriptionOf<ParticleSprite>());
    ParticleSprite read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<ParticleSprite>()), eMetaOp_Succeed);
    EXPECT_EQ(read.mTextureX, 4);
    EXPECT_EQ(read.mTextureY, 2);
    EXPECT_EQ(read.mSpriteSize.y, 0.25f);
    EXPECT_EQ(read.mBlendMode.mVal, BlendMode::eAdd);
    EXPECT_EQ(read.FindAnimation(Symbol("burn")), 0);
    EXPECT_EQ(read.GetFrameCount(0), 4);
}
