// What a sound-data channel takes from its sound's properties and its controller: pitch, volume, bus and the
// scene's reverb send.
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/sound/SoundAnimatedValueTypes.h"
#include "GameEngine/sound/audiothread/SnapshotContributions.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"
#include "GameEngine/sound/mainthread/SoundDataChannel.h"
#include "GameEngine/sound/mainthread/SoundRecord.h"

#include <gtest/gtest.h>

using SoundSystemInternal::MainThread::DefaultBus;
using SoundSystemInternal::MainThread::LowPassCutoff;
using SoundSystemInternal::MainThread::MakeBusSnapshotBlock;
using SoundSystemInternal::MainThread::SceneReverbScale;
using SoundSystemInternal::MainThread::SoundDataPitchFactor;
using SoundSystemInternal::MainThread::SoundDataRules;
using SoundSystemInternal::MainThread::SoundDataSettings;
using SoundSystemInternal::MainThread::SoundDataVolumeFactor;
using SoundSystemInternal::MainThread::SoundRecord;
using SoundSystemInternal::MainThread::UpdateSoundDataChannel;

TEST(SoundDataChannelTest, CentsVolumeAndTheLowPassAmountBecomeFactorsAndCutoffs) {
    struct Case {
        int32_t cents;
        float pitch;
    } pitches[] = {{1200, 2.0f}, {-1200, 0.5f}, {0, 1.0f}, {700, 1.4983071f}};
    // The factor is 2 to the power of cents / 1200, so an octave doubles or halves the pitch, and
    // 700 cents gives 2 to the power of 0.583, about 1.498.
    for (const Case& c : pitches) EXPECT_NEAR(SoundDataPitchFactor(c.cents), c.pitch, 1e-4f) << c.cents;

    PropertySet props;
    EXPECT_FLOAT_EQ(SoundDataVolumeFactor(&props), 1.0f) << "no key: unchanged";
    EXPECT_FLOAT_EQ(SoundDataPitchFactor(&props), 1.0f);
    // Decibels become a factor of 10 to the power of dB / 20, so -20 dB is 0.1.
    props.SetKeyValue<float>(Symbol("Sound Data: Volume dB"), -20.0f, true);
    props.SetKeyValue<int32_t>(Symbol("Sound Data: Pitch Cents"), -1200, true);
    EXPECT_NEAR(SoundDataVolumeFactor(&props), 0.1f, 1e-6f);
    EXPECT_NEAR(SoundDataPitchFactor(&props), 0.5f, 1e-4f);
    // Null properties count as properties without the key, which leaves the volume unchanged.
    EXPECT_FLOAT_EQ(SoundDataVolumeFactor(nullptr), 1.0f);

    EXPECT_FLOAT_EQ(LowPassCutoff(800.0f, 0.0f), 22000.0f) << "the slot at 0 opens the filter";
    EXPECT_FLOAT_EQ(LowPassCutoff(800.0f, 1.0f), 800.0f);
    // The cutoff is blended between 22000 at amount 0 and the sound's own at amount 1: 22000 - 0.5
    // * 21200 = 11400. A bus low pass scales its cutoff by the amount instead, so the two must not
    // be swapped.
    EXPECT_FLOAT_EQ(LowPassCutoff(800.0f, 0.5f), 11400.0f);
}

TEST(SoundDataChannelTest, TheControllersFlagsPickTheBusAndTheReverbSendOutsideAScene) {
    struct Case {
        uint32_t flags;
        const char* bus;
        float reverb;
    } cases[] = {
        {PlaybackController::eFlagVoice, "voice", 1.0f},
        {PlaybackController::eFlagVoice | PlaybackController::eFlagMusic, "voice", 0.0f},
        {PlaybackController::eFlagMusic, "music", 0.0f},
        {PlaybackController::eFlagAmbient, "ambient", 0.0f},
        {0, "sfx", 0.0f},
    };
    for (const Case& c : cases) {
        PlaybackController controller;
        // Flags are added to those the controller starts with, not put in their place.
        controller.mFlags |= c.flags;
        EXPECT_EQ(DefaultBus(controller.mFlags), Symbol(c.bus)) << c.bus;
        // The bus and the reverb send are decided separately. With voice and music both set, voice
        // still picks the bus, but the music flag takes the reverb send away.
        EXPECT_FLOAT_EQ(SceneReverbScale(&controller), c.reverb) << c.bus << " flags " << c.flags;
    }
}

namespace {

// A channel of a sound with the given settings, and the rules of one mode.
struct SoundDataBench {
    // The channel keeps its own pointer to the sound, set in the constructor body because mpSound
    // is declared later and does not exist yet when mChannel is initialised.
    SoundSystemInternal::MainThread::Channel mChannel;
    Ptr<SoundRecord> mpSound{new SoundRecord};
    PlaybackController mController;
    SoundDataRules mRules;

    SoundDataBench() { mChannel.mpSound = mpSound; }
    SoundChannelRecord& Update() {
        // Clearing the mask first means that the flags left afterwards come from this update
        // alone.
        mChannel.mRecord.mChangeFlags = 0;
        UpdateSoundDataChannel(mChannel, *mpSound, mController, mRules);
        // The reference is to the channel's live record, so a caller that keeps it sees the
        // results of later updates too.
        return mChannel.mRecord;
    }
};

} // namespace

TEST(SoundDataChannelTest, TheSoundsSettingsComeFromItsPropertiesOnce) {
    PropertySet props;
    props.SetKeyValue<bool>(Symbol("Sound Data: Play in 3d On Chore Agent"), true, true);
    props.SetKeyValue<float>(Symbol("Sound3d: Min distance"), 2.0f, true);
    props.SetKeyValue<bool>(Symbol("Sound Data: Enable Low Pass Filter"), true, true);
    props.SetKeyValue<float>(Symbol("Sound Data: Low Pass Filter Cutoff Frequence"), 900.0f, true);
    props.SetKeyValue<float>(Symbol("Sound Data: Reverb Wet Mix dB"), -6.0f, true);
    props.SetKeyValue<Symbol>(Symbol("Sound Data: Bus Override"), Symbol("ambient"), true);
    // Writes the key that already holds -6 dB a second time, as an integer. The reader wants a
    // float there and so falls back to a wet factor of 1.0, not the roughly 0.5 that -6 dB would
    // give.
    props.SetKeyValue<int32_t>(Symbol("Sound Data: Reverb Wet Mix dB"), 3, true); // wrong type: not read
    const SoundDataSettings read = SoundDataSettings::Read(&props);
    EXPECT_TRUE(read.mb3d);
    EXPECT_FLOAT_EQ(read.mMinDistance, 2.0f);
    EXPECT_FLOAT_EQ(read.mMaxDistance, -1.0f) << "not given";
    EXPECT_TRUE(read.mbLowPass);
    EXPECT_FALSE(read.mbHighPass);
    EXPECT_FLOAT_EQ(read.mLowPassCutoff, 900.0f);
    EXPECT_FLOAT_EQ(read.mReverbWetFactor, 1.0f);
    EXPECT_EQ(read.mBusOverride, Symbol("ambient"));
    const SoundDataSettings none = SoundDataSettings::Read(nullptr);
    EXPECT_FALSE(none.mb3d);
    // Without properties the low pass cutoff is 22000, the same value LowPassCutoff gives for a
    // fully open filter.
    EXPECT_FLOAT_EQ(none.mLowPassCutoff, 22000.0f);
    EXPECT_TRUE(none.mBusOverride.IsEmpty());
}

TEST(SoundDataChannelTest, TheModePicksTheBusAndTheReverbSend) {
    struct Case {
        const char* name;
        bool masterBanks, holderFile;
        const char* recordBus;
        const char* busOverride;
        const char* bus;
        float reverb;
    } cases[] = {
        {"event mode keeps the record's bus", true, false, "music", "ambient", "music", 0.0f},
        {"a known record bus", false, true, "music", "ambient", "music", 0.5f},
        {"an unknown record bus falls back to the override", false, true, "nowhere", "ambient", "ambient", 0.5f},
        {"an unknown override too gives none", false, true, "nowhere", "elsewhere", "", 0.5f},
        {"no bus file: the controller's flags", false, false, "music", "ambient", "sfx", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundDataBench bench;
        bench.mRules.mbMasterBanksLoaded = c.masterBanks;
        bench.mRules.mbBusesFromHolderFile = c.holderFile;
        // Knows two buses, so "nowhere" and "elsewhere" count as missing. With both names unknown,
        // the record ends up with an empty bus and not with the controller's choice.
        bench.mRules.mHasBus = [](const Symbol& bus) { return bus == Symbol("music") || bus == Symbol("ambient"); };
        // Record bus and override are filled in for all cases, so that each row shows which source
        // wins in its mode. The wet factor of 0.5 likewise shows up just where the buses come from
        // the holder file.
        bench.mpSound->mPlay.mBusName = Symbol(c.recordBus);
        bench.mpSound->mSoundData.mBusOverride = Symbol(c.busOverride);
        bench.mpSound->mSoundData.mReverbWetFactor = 0.5f;
        const SoundChannelRecord& record = bench.Update();
        EXPECT_EQ(record.mBus, Symbol(c.bus));
        EXPECT_FLOAT_EQ(record.mReverbWet, c.reverb);
    }
}

TEST(SoundDataChannelTest, FiltersLoopingAndThreeDFollowTheSoundAndItsController) {
    SoundDataBench bench;
    // A reference into the sound, so the edits further down reach the next Update without being
    // stored back.
    SoundDataSettings& settings = bench.mpSound->mSoundData;
    settings.mbHighPass = true;
    settings.mHighPassCutoff = 300.0f;
    settings.mbLowPass = true;
    settings.mLowPassCutoff = 800.0f;
    settings.mPitchFactor = 2.0f;
    settings.mMinDistance = 1.0f;
    settings.mMaxDistance = 12.0f;
    bench.mController.mFlags |= PlaybackController::eFlagLooping;
    SoundChannelRecord& record = bench.Update();
    EXPECT_FLOAT_EQ(record.mPitch, 2.0f);
    EXPECT_TRUE(record.mbLowPass && record.mbHighPass);
    EXPECT_FLOAT_EQ(record.mLowPassCutoff, 800.0f);
    EXPECT_FLOAT_EQ(record.mHighPassCutoff, 300.0f);
    EXPECT_TRUE(record.mbLooped);
    EXPECT_FALSE(record.mb3d);
    EXPECT_FLOAT_EQ(record.mMinDistance, 1.0f) << "kept for a later turn to 3D";

    settings.mb3d = true;
    bench.mpSound->mPlay.mbFixedPosition = 1;
    bench.mpSound->mPlay.mPosition[0] = 4.0f;
    // The negative minimum means none is given, so the setting's 1.0 stays in force, while the
    // maximum of 20 takes the place of the setting's 12.
    bench.mpSound->SetDistances(-1.0f, 20.0f);
    bench.mController.mFlags &= ~PlaybackController::eFlagLooping;
    bench.Update();
    EXPECT_TRUE(record.mb3d);
    EXPECT_FLOAT_EQ(record.mPosition[0], 4.0f);
    EXPECT_TRUE(record.mChangeFlags & SoundChannelRecord::ePosition3d);
    EXPECT_FLOAT_EQ(record.mMinDistance, 1.0f) << "the sound's own when the record gives none";
    EXPECT_FLOAT_EQ(record.mMaxDistance, 20.0f) << "the record's own wins";
    EXPECT_FALSE(record.mbLooped);

    // The same input a second time must leave the mask at 0. This depends on Update clearing the
    // flags beforehand and on setters that ignore equal values.
    bench.Update();
    EXPECT_EQ(record.mChangeFlags, 0u) << "nothing changed, nothing to send";
}

// The pitch curve is read at the sound's own controller and moves the channel's running factor, which scales
// the pitch before the slot's own value (read at the second clock, absent here).
TEST(SoundDataChannelTest, ThePitchCurveMovesTheChannelsRunningFactor) {
    SoundDataBench bench;
    bench.mpSound->mSoundData.mPitchFactor = 2.0f;
    EXPECT_FLOAT_EQ(bench.Update().mPitch, 2.0f) << "no curve";
    KeyframedValue<float> curve;
    ASSERT_TRUE(curve.AddSample(0.0f, 1.5f, eTangentKnot));
    ASSERT_TRUE(curve.AddSample(1.0f, 0.5f, eTangentKnot));
    bench.mpSound->GetSlot(SoundRecord::eSlotPitch).SetBaseCurve(&curve);
    const struct {
        float time;
        float pitch;
    } frames[] = {{0.0f, 3.0f}, {0.5f, 2.0f}, {1.0f, 1.0f}};
    // The curve runs from 1.5 to 0.5 and is multiplied by the sound's factor of 2: at 0.5 s it
    // reads 1.0 and the pitch is 2.0, at 1 s it reads 0.5 and the pitch is 1.0. Dividing the pitch
    // by 2 gives back the running factor.
    for (const auto& f : frames) {
        bench.mController.mCurrentTime = f.time;
        EXPECT_FLOAT_EQ(bench.Update().mPitch, f.pitch) << f.time;
        EXPECT_FLOAT_EQ(bench.mChannel.mPitchRunning, f.pitch / 2.0f) << f.time;
    }
    // The slot holds a plain pointer, and the curve, declared after the bench, is destroyed before
    // it. Unhooking it keeps the sound from pointing at a dead curve.
    bench.mpSound->GetSlot(SoundRecord::eSlotPitch).SetBaseCurve(nullptr);
}

// A pitch curve that counts for half: the running factor moves halfway to the curve's value at every update.
TEST(SoundDataChannelTest, APitchCurveOfHalfWeightMovesTheRunningFactorHalfwayEachUpdate) {
    struct HalfWeightPitch final : AnimationValueInterfaceBase {
        MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<float>(); }
        void ComputeValue(void* result, PlaybackController*, float, const float*) override {
            // The result arrives untyped, and the cast is valid because GetValueType announces
            // float; the two have to be changed together.
            auto* value = static_cast<ComputedValue<float>*>(result);
            value->mValue = 1.5f;
            value->mContribution = 0.5f;
        }
    } curve;
    SoundDataBench bench;
    bench.mpSound->GetSlot(SoundRecord::eSlotPitch).SetBaseCurve(&curve);
    // Starting from 1.0, each update covers half the distance left to 1.5: 1.25, then 1.375, then
    // 1.4375. The value depends on how many updates ran and not on time, so an extra Update call
    // would shift the numbers.
    for (const float running : {1.25f, 1.375f, 1.4375f}) {
        EXPECT_FLOAT_EQ(bench.Update().mPitch, running);
        EXPECT_FLOAT_EQ(bench.mChannel.mPitchRunning, running);
    }
    bench.mpSound->GetSlot(SoundRecord::eSlotPitch).SetBaseCurve(nullptr);
}

TEST(SoundDataChannelTest, ASnapshotBlockCopiesTheSnapshotsLevelsAndFade) {
    SoundBusSnapshot::Snapshot snapshot;
    // A snapshot that sets no fade time gets 1.
    EXPECT_FLOAT_EQ(snapshot.mfFadeTime, 1.0f);
    snapshot.mBusVolumes[Symbol("music")] = -12.0f;
    snapshot.mBusVolumes[Symbol("voice")] = 3.0f;
    snapshot.mfFadeTime = 0.25f;
    Ptr<SoundSystemInternal::AudioThread::BusSnapshotBlock> block = MakeBusSnapshotBlock(snapshot);
    ASSERT_TRUE(block);
    EXPECT_FLOAT_EQ(block->mFadeTime, 0.25f);
    // The size is checked before the lookup below, because operator[] would insert an entry for a
    // missing name.
    EXPECT_EQ(block->mBusVolumes.size(), 2u);
    // The level is still in decibels in the block; no conversion to a factor takes place on the
    // way.
    EXPECT_FLOAT_EQ(block->mBusVolumes[Symbol("music")], -12.0f);
    EXPECT_FALSE(MakeBusSnapshotBlock(Symbol())) << "no name, no block";
}
