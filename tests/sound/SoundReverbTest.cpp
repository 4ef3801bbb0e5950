/*
 * Checks reverb definitions as values, from preset to mixer properties and blends, and then the
 * stored form of definitions, bus snapshots and snapshot suites. The value tests need no
 * registration and are plain TESTs; the others look up type descriptions and so run on a fixture
 * derived from MetaRegistered. A stored-form test writes an object, reads it into another one and
 * compares, then feeds shortened copies that must be refused. JSON passes through a memory stream
 * whose writer is closed before the bytes are collected.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream_JSON.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/sound/SoundBusSnapshot.h"
#include "GameEngine/sound/SoundReverbDefinition.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace metatest;
using namespace testsupport;

namespace soundreverbtest {

using D = SoundReverbDefinition;

TEST(SoundReverbDefinitions, PresetsConvertFromTheirMillibelRows) {
    // Row 0 is the off preset: disabled, with the room level at -100 dB. The blend test uses it as
    // its silent end.
    const D off = D::FromPreset(0);
    EXPECT_FALSE(off.mbEnabled);
    EXPECT_FLOAT_EQ(off.mfRoomEffectLevel, -100.0f);
    EXPECT_EQ(off.mfDiffusion, 0.0f);
    EXPECT_EQ(off.mfDensity, 0.0f);

    EXPECT_EQ(D::FromPreset(-1), D());
    // Past the table there is no row: the defaults, never a read beyond it.
    for (int32_t index : {24, 25, 1000, std::numeric_limits<int32_t>::max()}) EXPECT_EQ(D::FromPreset(index), D()) << index;

    // "Generic" differs from the defaults only in its reflections, -2602 mB in single precision.
    D generic = D::FromPreset(1);
    EXPECT_NE(generic, D());
    // Exact comparison on purpose. Floats of this size are 2^-19 apart, and this value is one such
    // step from -26.02f, so EXPECT_FLOAT_EQ, which allows four steps, would not tell them apart.
    EXPECT_EQ(generic.mfReflections, -26.019999f);
    // Replacing this one field makes the two equal, which proves that no other field differs.
    generic.mfReflections = -26.02f;
    EXPECT_EQ(generic, D());

    // Levels are in decibels, a hundredth of the millibel figure, as -2602 becomes -26.02. The
    // division can round, so the rows are compared with EXPECT_FLOAT_EQ.
    struct Row {
        int32_t index;
        const char* name;
        float room, roomHF, decay, reflections, reverb, diffusion;
    };
    const Row rows[] = {
        {9, "Cave", -10.0f, 0.0f, 2.91f, -6.02f, -3.02f, 100.0f},
        {2, "Padded Cell", -10.0f, -60.0f, 0.17f, -12.04f, 2.07f, 100.0f},
        {16, "Forest", -10.0f, -33.0f, 1.49f, -25.6f, -2.29f, 30.0f},
        {23, "Underwater", -10.0f, -40.0f, 1.49f, -4.49f, 17.0f, 100.0f},
    };
    for (const Row& r : rows) {
        const D d = D::FromPreset(r.index);
        EXPECT_STREQ(D::PresetName(r.index), r.name);
        EXPECT_TRUE(d.mbEnabled) << r.name;
        EXPECT_FLOAT_EQ(d.mfRoomEffectLevel, r.room) << r.name;
        EXPECT_FLOAT_EQ(d.mfRoomEffectLevelHighFrequency, r.roomHF) << r.name;
        EXPECT_FLOAT_EQ(d.mfDecayTime, r.decay) << r.name;
        EXPECT_FLOAT_EQ(d.mfReflections, r.reflections) << r.name;
        EXPECT_FLOAT_EQ(d.mfReverb, r.reverb) << r.name;
        EXPECT_FLOAT_EQ(d.mfDiffusion, r.diffusion) << r.name;
    }
    // 24 is the first index past the table. Its name is an empty string and not null, and
    // EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(D::PresetName(24), "");
}

TEST(SoundReverbDefinitions, ConvertToTheMixersProperties) {
    // The results are in the units of FMOD's reverb properties: times in milliseconds, ratios,
    // diffusion and density in percent, frequencies in hertz, gains in decibels.
    const SoundReverbProperties p = D().ToFmodReverbProperties();
    EXPECT_FLOAT_EQ(p.mDecayTime, 1490.0f);
    EXPECT_FLOAT_EQ(p.mEarlyDelay, 7.0f);
    EXPECT_FLOAT_EQ(p.mLateDelay, 11.0f);
    EXPECT_FLOAT_EQ(p.mHFReference, 5000.0f);
    EXPECT_FLOAT_EQ(p.mHFDecayRatio, 83.0f);
    EXPECT_FLOAT_EQ(p.mDiffusion, 100.0f);
    EXPECT_FLOAT_EQ(p.mDensity, 100.0f);
    EXPECT_FLOAT_EQ(p.mLowShelfFrequency, 250.0f);
    EXPECT_FLOAT_EQ(p.mLowShelfGain, 0.0f);
    // The expected figures of these three are written rounded, so each is allowed one unit of its
    // last digit.
    EXPECT_NEAR(p.mHighCut, 14314.0f, 1.0f);
    EXPECT_NEAR(p.mEarlyLateMix, 96.18f, 0.01f);
    EXPECT_NEAR(p.mWetLevel, -7.99f, 0.01f);

    // The first four numbers go into the definition and the last four are expected back. A
    // negative highCut or mix means that the case does not check that value; neither a frequency
    // nor a percentage can be negative, so -1 is free for this.
    struct Case {
        const char* what;
        float roomHF, reflections, lowLevel, ratio;
        float highCut, mix, lowShelf, hfRatio;
    };
    // The clamping rows, traced: a ratio of 3.0 would be 300 percent and stops at 100, and -1.0
    // stops at 0. A low shelf of 40 dB stops at 12, and -90 stops at -36.
    const Case cases[] = {
        {"room HF 0 leaves the top open", 0.0f, -26.02f, 0.0f, 0.83f, 20000.0f, -1.0f, 0.0f, 83.0f},
        {"room HF above 0 too", 3.0f, -26.02f, 0.0f, 0.83f, 20000.0f, -1.0f, 0.0f, 83.0f},
        {"reflections at -100 give a late mix only", -1.0f, -100.0f, 0.0f, 0.83f, -1.0f, 100.0f, 0.0f, 83.0f},
        {"low shelf and ratio clamp high", -1.0f, -26.02f, 40.0f, 3.0f, -1.0f, -1.0f, 12.0f, 100.0f},
        {"and low", -1.0f, -26.02f, -90.0f, -1.0f, -1.0f, -1.0f, -36.0f, 0.0f},
        {"a deep cut stops at 20 Hz", -100.0f, -26.02f, 0.0f, 0.83f, 20.0f, -1.0f, 0.0f, 83.0f},
    };
    for (const Case& c : cases) {
        // Starts from the defaults each time, so a case changes these four fields and nothing
        // else.
        D d;
        d.mfRoomEffectLevelHighFrequency = c.roomHF;
        d.mfReflections = c.reflections;
        d.mfRoomEffectLevelLowFrequency = c.lowLevel;
        d.mfDecayHighFrequencyRatio = c.ratio;
        const SoundReverbProperties q = d.ToFmodReverbProperties();
        if (c.highCut >= 0.0f) {
            EXPECT_FLOAT_EQ(q.mHighCut, c.highCut) << c.what;
        }
        if (c.mix >= 0.0f) {
            EXPECT_FLOAT_EQ(q.mEarlyLateMix, c.mix) << c.what;
        }
        EXPECT_FLOAT_EQ(q.mLowShelfGain, c.lowShelf) << c.what;
        EXPECT_FLOAT_EQ(q.mHFDecayRatio, c.hfRatio) << c.what;
        // The wet level has no column of its own, but it must stay within -80 to 20 dB whatever
        // the four inputs are.
        EXPECT_GE(q.mWetLevel, -80.0f) << c.what;
        EXPECT_LE(q.mWetLevel, 20.0f) << c.what;
    }
}

TEST(SoundReverbDefinitions, BlendStaysEnabledUntilItArrivesAtOff) {
    const D off = D::FromPreset(0), generic = D::FromPreset(1);
    EXPECT_TRUE(D::Blend(off, generic, 0.5f).mbEnabled);
    // At 0.999 a trace of the generic reverb is still in the blend. Clearing the switch any
    // earlier than 1 would cut the fade off instead of letting it run out.
    for (float t : {0.0f, 0.5f, 0.999f}) EXPECT_TRUE(D::Blend(generic, off, t).mbEnabled) << t;
    EXPECT_FALSE(D::Blend(generic, off, 1.0f).mbEnabled);

    // Half way from -100 to -10 is -100 + 0.5 * 90 = -55, and from 0 to 100 it is 50.
    const D half = D::Blend(off, generic, 0.5f);
    EXPECT_FLOAT_EQ(half.mfRoomEffectLevel, -55.0f);
    EXPECT_FLOAT_EQ(half.mfDiffusion, 50.0f);
    struct Case {
        float t, room;
    };
    // The blend position is held to 0 through 1, so -1 gives the start and 2 or infinity the end.
    // NaN fails every ordered comparison and needs care in a clamp: it must count as 0, or it
    // would spread into the levels.
    for (const Case c : {Case{-1.0f, -100.0f}, Case{std::nanf(""), -100.0f}, Case{2.0f, -10.0f},
                         Case{std::numeric_limits<float>::infinity(), -10.0f}}) {
        EXPECT_FLOAT_EQ(D::Blend(off, generic, c.t).mfRoomEffectLevel, c.room) << c.t;
    }
}

// Adds nothing of its own; it gives the stored-form tests the registered types they look up.
class SoundReverbStoredForm : public MetaRegistered {};

TEST_F(SoundReverbStoredForm, ADefinitionRoundTripsInBinaryAndJsonInMemberOrder) {
    MetaClassDescription* type = TypeDescriptionOf<SoundReverbDefinition>();
    EXPECT_STREQ(type->mExtension, "reverb");
    // The name operation leaves the object alone and says so.
    D named = D::FromPreset(9);
    String name("cellar.reverb");
    EXPECT_EQ(MetaPerformOperation(&named, type, nullptr, MetaOperation_AssignName, &name), eMetaOp_Succeed);
    EXPECT_EQ(named, D::FromPreset(9));

    // Preset 9 is enabled, so clearing the switch shows that it is stored by itself and that the
    // levels are kept while the reverb is off.
    D cave = D::FromPreset(9);
    cave.mbEnabled = false;
    const Bytes file = WriteObject(&cave, type);
    // One byte of switch, then thirteen floats.
    EXPECT_EQ(DefaultSectionOf(file).size(), 1u + 13u * 4u);
    D read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(read, cave);
    // Written as cut + 1 < size because size - 1 would wrap round to a huge number for an empty
    // file.
    for (size_t cut = 0; cut + 1 < file.size(); cut += 7) {
        D damaged;
        EXPECT_NE(ReadObject(Bytes(file.begin(), file.begin() + ptrdiff_t(cut)), &damaged, type), eMetaOp_Succeed)
            << cut;
    }

    Ptr<DataStream> out = CreateMemoryStream(Symbol("reverb.json"), 0x1000, eMemoryStreamAlloc_EngineHeap);
    {
        MetaStream_JSON stream(eMetaStreamJSON_Plain);
        ASSERT_TRUE(stream.Open(out, eMetaStream_Write, nullptr));
        D defaults;
        // The members go first and the finish operation second, both before Close, so that the
        // text is complete when it is read back below.
        ASSERT_EQ(MetaPerformOperation(&defaults, type, nullptr, MetaOperation_StreamMembers, &stream), eMetaOp_Succeed);
        ASSERT_EQ(MetaPerformOperation(&defaults, type, nullptr, MetaOperation_StreamFinish, &stream), eMetaOp_Succeed);
        stream.Close();
    }
    const Bytes bytes = ReadAll(out);
    const std::string text(bytes.begin(), bytes.end());
    size_t last = 0;
    // Keys stand as their names' symbols.
    for (const char* name : {"mbEnabled", "mfRoomEffectLevel", "mfRoomEffectLevelHighFrequency",
                             "mfRoomEffectLevelLowFrequency", "mfDecayTime", "mfDecayHighFrequencyRatio",
                             "mfReflections", "mfReflectionsDelay", "mfReverb", "mfReverbDelay",
                             "mfHighFrequencyReference", "mfLowFrequencyReference", "mfDiffusion", "mfDensity"}) {
        // The quotes and the colon are part of the search, so a number that is a value, or a piece
        // of a longer key, does not match.
        const std::string key = std::string("\"") + Symbol(name).ToDecimalText() + "\":";
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key << " in " << text;
        // Each key has to stand after the one before it, which checks the order as well as the
        // presence. Starting from 0 works because the opening brace comes before the first key.
        EXPECT_GT(at, last) << key;
        last = at;
    }
    // Begins as the off preset, which differs from the defaults that were written, so a read that
    // changes nothing cannot pass.
    D fromJson = D::FromPreset(0);
    {
        MetaStream_JSON stream(eMetaStreamJSON_Plain);
        ASSERT_TRUE(stream.Open(MemoryStreamOf(bytes, "reverb.json"), eMetaStream_Read, nullptr));
        ASSERT_EQ(MetaPerformOperation(&fromJson, type, nullptr, MetaOperation_StreamMembers, &stream), eMetaOp_Succeed);
    }
    EXPECT_EQ(fromJson, D());
}

TEST_F(SoundReverbStoredForm, ABusSnapshotStoresItsFadeTimeBeforeItsLevels) {
    MetaClassDescription* type = TypeDescriptionOf<SoundBusSnapshot::Snapshot>();
    EXPECT_STREQ(type->mExtension, "bussnapshot");
    SoundBusSnapshot::Snapshot fresh;
    EXPECT_FLOAT_EQ(fresh.mfFadeTime, 1.0f);
    EXPECT_TRUE(fresh.mBusVolumes.empty());

    SoundBusSnapshot::Snapshot duck;
    duck.mfFadeTime = 0.25f;
    duck.mBusVolumes[Symbol("music")] = -12.0f;
    duck.mBusVolumes[Symbol("ambient")] = -6.0f;
    const Bytes file = WriteObject(&duck, type);
    const Bytes section = DefaultSectionOf(file);
    ASSERT_GE(section.size(), 4u);
    float first = 0.0f;
    // Copied out because a byte buffer promises no alignment for a float; the size check above
    // makes sure that four bytes are there.
    std::memcpy(&first, section.data(), sizeof first);
    EXPECT_FLOAT_EQ(first, 0.25f) << "the fade time leads";
    SoundBusSnapshot::Snapshot read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_FLOAT_EQ(read.mfFadeTime, 0.25f);
    // Checked before the lookups below, since indexing would add a missing bus with volume 0 and
    // change the size.
    ASSERT_EQ(read.mBusVolumes.size(), 2u);
    EXPECT_FLOAT_EQ(read.mBusVolumes[Symbol("music")], -12.0f);
    EXPECT_FLOAT_EQ(read.mBusVolumes[Symbol("ambient")], -6.0f);
    for (size_t cut = 0; cut + 1 < file.size(); cut += 5) {
        SoundBusSnapshot::Snapshot damaged;
        EXPECT_NE(ReadObject(Bytes(file.begin(), file.begin() + ptrdiff_t(cut)), &damaged, type), eMetaOp_Succeed)
            << cut;
    }
}

// A suite holds its snapshots by name, each stored as the name of its file, in binary and in JSON; the reader
// gives each handle the snapshot type back.
TEST_F(SoundReverbStoredForm, ASnapshotSuiteKeepsItsSnapshotsByName) {
    using Suite = SoundBusSnapshot::SnapshotSuite;
    using SnapshotHandle = Handle<SoundBusSnapshot::Snapshot>;
    MetaClassDescription* type = TypeDescriptionOf<Suite>();
    EXPECT_STREQ(type->mExtension, "snapshotsuite");
    // The table and its empty record must be there before the first handle is made from a name.
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    {
        Suite suite;
        // The key is the name the suite knows the snapshot by, while the handle carries the file's
        // name. The two are independent and both must survive storage.
        suite.mSnapshotMap[Symbol("Cellar")] = SnapshotHandle(Symbol("cellar.bussnapshot"));
        suite.mSnapshotMap[Symbol("Quiet")] = SnapshotHandle(Symbol("quiet.bussnapshot"));
        String name("hill.snapshotsuite");
        EXPECT_EQ(MetaPerformOperation(&suite, type, nullptr, MetaOperation_AssignName, &name), eMetaOp_Succeed);
        EXPECT_EQ(suite.mSnapshotMap.size(), 2u) << "naming leaves the suite alone";
        // Shared by the binary and the JSON check, with form telling which one failed. An ASSERT
        // in here leaves the lambda and not the test.
        const auto expectSuite = [](Suite& read, const char* form) {
            ASSERT_EQ(read.mSnapshotMap.size(), 2u) << form;
            const SnapshotHandle& cellar = read.mSnapshotMap[Symbol("Cellar")];
            EXPECT_EQ(cellar.GetObjectName(), Symbol("cellar.bussnapshot")) << form;
            // The file holds names alone, so the type has to come from the reader; a handle
            // without it would not know what to load.
            EXPECT_EQ(cellar.GetTypeDescription(), TypeDescriptionOf<SoundBusSnapshot::Snapshot>()) << form;
            EXPECT_EQ(read.mSnapshotMap[Symbol("Quiet")].GetObjectName(), Symbol("quiet.bussnapshot")) << form;
        };

        const Bytes file = WriteObject(&suite, type);
        {
            Suite read;
            ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
            expectSuite(read, "binary");
        }
        for (size_t cut = 0; cut + 1 < file.size(); cut += 5) {
            Suite damaged;
            EXPECT_NE(ReadObject(Bytes(file.begin(), file.begin() + ptrdiff_t(cut)), &damaged, type), eMetaOp_Succeed)
                << cut;
        }

        // A suite file in JSON is a versioned document: it keeps the map's count.
        Ptr<DataStream> out = CreateMemoryStream(Symbol("suite.json"), 0x1000, eMemoryStreamAlloc_EngineHeap);
        {
            MetaStream_JSON stream(eMetaStreamJSON_Versioned);
            ASSERT_TRUE(stream.Open(out, eMetaStream_Write, nullptr));
            ASSERT_EQ(MetaPerformOperation(&suite, type, nullptr, MetaOperation_StreamMembers, &stream), eMetaOp_Succeed);
            // Close reports failure through its return value, so a document that could not be
            // finished is caught here and not later as a puzzling read error.
            ASSERT_NE(stream.Close(), MetaStream_JSON::kCloseFailed);
        }
        const Bytes bytes = ReadAll(out);
        Suite fromJson;
        {
            MetaStream_JSON stream(eMetaStreamJSON_Versioned);
            ASSERT_TRUE(stream.Open(MemoryStreamOf(bytes, "suite.json"), eMetaStream_Read, nullptr));
            ASSERT_EQ(MetaPerformOperation(&fromJson, type, nullptr, MetaOperation_StreamMembers, &stream),
                      eMetaOp_Succeed)
                << std::string(bytes.begin(), bytes.end());
            // Asked separately from the operation's result, so that an error noted by the stream
            // itself does not go unseen.
            EXPECT_FALSE(stream.ReadFailed());
            // Keeps anything Close prints out of the test log. The capture has to be ended by
            // GetCapturedStdout, whose text is dropped.
            testing::internal::CaptureStdout();
            stream.Close();
            testing::internal::GetCapturedStdout();
        }
        expectSuite(fromJson, "JSON");
    }
    // Every suite and handle above went out of scope with the inner block, so none is left to
    // refer to the table.
    DeleteObjectsAndDestroyHandleTable();
}

} // namespace soundreverbtest
