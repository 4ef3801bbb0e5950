// Sounds a chore carries: their play record from the chore resource, the settings they read, and the chore curves
// bound to their slots.

#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/sound/ChoreSound.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using SoundSystemInternal::MainThread::Context;
using SoundSystemInternal::MainThread::SoundRecord;

namespace {

// Fixture with a two-block chore resource, a two second sound and a pair of controllers, the
// sound's parented to the chore's. Tests move the chore's clock by hand and build play records
// from these parts.
class ChoreSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table and its empty record come first, because the sound data handle below is
        // created in that table.
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        auto* sound = static_cast<SoundData*>(TypeDescriptionOf<SoundData>()->New());
        sound->mLength = 2.0f;
        mhSound = HandleObjectInfoTable::CreateForObject(sound, TypeDescriptionOf<SoundData>(), true, Symbol("7.wav"));
        mResource.mBlocks.Push(ChoreResource::Block{0.0f, 2.0f});
        mResource.mBlocks.Push(ChoreResource::Block{5.0f, 6.0f});
        mChore.Play();
        mSound.SetParent(&mChore);
        mSound.Play();
    }
    void TearDown() override {
        // Teardown runs from users to what they use: schedulers, then controllers, then the chore
        // the curves live in, then the resource and the sound handle, and the handle table last.
        mContext.Clear();
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        mCurveChore.reset();
        EngineDelete(&mResource);
        mhSound.Clear();
        testsupport::DeleteObjectsAndDestroyHandleTable();
    }

    // A chore whose flagged agent carries a curve per (name, value), played under the chore controller.
    void AddChoreCurves(std::initializer_list<std::pair<const char*, float>> curves) {
        mCurveChore = std::make_unique<Chore>();
        mCurveChore->mName = "scene";
        mCurveChore->mLength = 6.0f;
        const int32_t agent = mCurveChore->AddAgent(String("mixer"));
        mCurveChore->GetAgent(agent)->SetFlag4(true);
        const int32_t index = mCurveChore->AddResource(Symbol("mixer"), nullptr, Chore::eAgentResource);
        for (const auto& [name, value] : curves) {
            auto* keys = new KeyframedValue<float>();
            keys->mName = Symbol(name);
            // A single key at time zero, so the curve has the same value wherever the chore's
            // clock stands.
            keys->AddSample(0.0f, value, 0);
            mCurveChore->GetResource(index)->mControlAnimation.AddValue(keys);
        }
        mCurveChore->GetAgent(agent)->AddResource(index);
        // The instance is created under mChore, the parent of mSound, which is where a walk up
        // from the sound's controller comes upon the curves.
        ASSERT_NE(mCurveChore->CreateInstance(100, nullptr, &mChore, true), nullptr);
    }

    Context mContext;
    HandleBase mhSound;
    // On the heap and gone before the table: a play record names its property set through a record of its own.
    ChoreResource& mResource = *EngineNew<ChoreResource>();
    // The clock the windows are measured against; tests write its mCurrentTime directly to seek.
    PlaybackController mChore;
    PlaybackController mSound;
    std::unique_ptr<Chore> mCurveChore;
};

TEST_F(ChoreSoundTest, BlocksBecomeWindowsOnTheChoresClock) {
    const SoundPlayRecord play = BuildChorePlayRecord(&mResource, nullptr, &mSound, mhSound);
    EXPECT_EQ(play.mRequest.mKind, SoundPlayRequest::eSoundData);
    // Only mSound was passed in, so the chore's controller is reached as its parent.
    EXPECT_EQ(play.mpSecondController.Get(), &mChore);
    ASSERT_EQ(play.mWindows.size(), 2u);
    EXPECT_FLOAT_EQ(play.mWindows[1].mStart, 5.0f);
    EXPECT_FLOAT_EQ(play.mWindows[1].mEnd, 6.0f);
    EXPECT_FALSE(play.mbOneShot || play.mbStopAtEnd);

    const int32_t id = mContext.CreateScheduler(play);
    // Runs one scheduler update at the chore's present time and returns the window indices that
    // have a channel, in the order the scheduler lists them.
    auto windows = [&] {
        mContext.UpdateSchedulers();
        std::vector<int32_t> open;
        for (const auto& [window, channel] : mContext.FindScheduler(id)->GetChannels()) open.push_back(window);
        return open;
    };
    EXPECT_EQ(windows(), std::vector<int32_t>{0}) << "the first block's channel starts at once";
    mChore.mCurrentTime = 5.0f;
    // Window 0 ended at 2.0, yet its channel is still listed at 5.0, in keeping with mbStopAtEnd
    // being false. Passing a window's end does not by itself close the channel.
    EXPECT_EQ(windows(), (std::vector<int32_t>{0, 1}));
    mChore.mCurrentTime = 1.0f;
    // At 1.0 the clock is before window 1's start of 5.0, so that channel goes, while window 0
    // covers the new time and stays.
    EXPECT_EQ(windows(), std::vector<int32_t>{0}) << "a seek back stops the second only";
    EXPECT_EQ(mContext.FindScheduler(id)->GetSound()->mPlay.mpChoreResource, nullptr)
        << "the resource is not kept past the binding";
}

// A chore's sound reads its settings from its chore resource's own properties; a sound without a chore from
// its sound data's property set (here the defaults).
TEST_F(ChoreSoundTest, AChoresSoundReadsItsResourcesOwnSettings) {
    // 1200 cents are one octave, so the pitch factor expected below is 2^(1200/1200) = 2.
    mResource.mResourceProperties.SetKeyValue<int32_t>(Symbol("Sound Data: Pitch Cents"), 1200, true);
    const SoundPlayRecord play = BuildChorePlayRecord(&mResource, nullptr, &mSound, mhSound);
    EXPECT_EQ(play.mhSoundDataProps.GetObjectIfPresent(), &mResource.mResourceProperties);
    const int32_t id = mContext.CreateScheduler(play);
    mContext.UpdateSchedulers();
    ASSERT_NE(mContext.FindScheduler(id), nullptr);
    EXPECT_NEAR(mContext.FindScheduler(id)->GetSound()->mSoundData.mPitchFactor, 2.0f, 1e-4f);

    // The copy drops both the property handle and the resource, leaving no chore settings to read.
    // Its scheduler lives beside the first in the same context, so the factor of 1 also shows that
    // the settings of one sound do not reach another.
    SoundPlayRecord plain = play;
    plain.mhSoundDataProps.Clear();
    plain.mpChoreResource = nullptr;
    const int32_t other = mContext.CreateScheduler(plain);
    mContext.UpdateSchedulers();
    ASSERT_NE(mContext.FindScheduler(other), nullptr);
    EXPECT_FLOAT_EQ(mContext.FindScheduler(other)->GetSound()->mSoundData.mPitchFactor, 1.0f);
}

TEST_F(ChoreSoundTest, AVoiceLineTakesTheLanguageCurveAndOtherSoundsTheSfxCurve) {
    AddChoreCurves({{"Chore Volume", 0.5f}, {"Chore Language Volume", 0.4f}, {"Chore Sfx Volume", 0.2f},
                    {"Chore Language Pitch", 0.9f}});
    // Curves multiply: a voice line gets 0.5 * 0.4 = 0.2, another sound 0.5 * 0.2 = 0.1. The only
    // pitch curve is the language one, so the other sound keeps its start value of 1.
    for (const auto& [line, volume, pitch] : {std::tuple{true, 0.2f, 0.9f}, {false, 0.1f, 1.0f}}) {
        SoundRecord record;
        record.mPlay = BuildChorePlayRecord(&mResource, nullptr, &mSound, mhSound);
        record.mPlay.mbLanguageLine = line ? 1 : 0;
        BindChoreSoundRecord(record);
        EXPECT_FLOAT_EQ(record.EvaluateSlot(SoundRecord::eSlotVolume, 1.0f), volume) << line;
        EXPECT_FLOAT_EQ(record.EvaluateSlot(SoundRecord::eSlotPitch, 1.0f), pitch) << line;
        // No curve of the sound's own: the start value, times what the chores give (nothing here).
        EXPECT_FLOAT_EQ(record.EvaluateSlot(SoundRecord::eSlotPan, 0.0f), 0.0f) << line;
        // The record is local to the round, so its bindings are released before it goes and the
        // next round binds afresh.
        record.ReleaseControllers();
    }
}

TEST_F(ChoreSoundTest, TheParentWalkStopsAfterSixtyFourControllers) {
    std::vector<Ptr<PlaybackController>> chain;
    for (int i = 0; i < 70; ++i) {
        // chain[0] is the root and each later controller hangs under the one before it, so
        // starting from chain[n] there are n + 1 controllers to visit.
        chain.emplace_back(new PlaybackController());
        if (i > 0) chain[i]->SetParent(chain[i - 1].Get());
    }
    SoundRecord record;
    record.mPlay.mpController = chain.back();
    // From the last controller the walk could visit 70, so it is the limit that ends it.
    EXPECT_EQ(BindChoreCurves(record, ChoreVolumeCurveNames(), record.GetSlot(SoundRecord::eSlotVolume)),
              kMaxChoreCurveLevels);
    record.mPlay.mpController = chain[9];
    // chain[9] has nine ancestors and counts itself, which makes 10. The slot was bound before, so
    // the result is the count of this call and not a running total.
    EXPECT_EQ(BindChoreCurves(record, ChoreVolumeCurveNames(), record.GetSlot(SoundRecord::eSlotVolume)), 10);
    record.ReleaseControllers();
    // Parent links are cut from the deepest child upward, so none is left when the vector releases
    // the controllers.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->SetParent(nullptr);
}

} // namespace
