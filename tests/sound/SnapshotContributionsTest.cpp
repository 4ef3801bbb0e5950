// Bus snapshots of live channels: the quietest level wins each bus, fades take the right snapshot's time, and
// removed contributions never pile up.
#include "GameEngine/sound/audiothread/SnapshotContributions.h"

#include <gtest/gtest.h>

#include <map>

using SoundSystemInternal::AudioThread::BusSnapshotBlock;
using SoundSystemInternal::AudioThread::SnapshotContributions;

namespace {

// What the resolution does to a bus: the last fade it was given.
struct FadeRecordingBus {
    int32_t mSnapshotContribution = -1;
    float mTarget = 0.0f;
    float mSeconds = -1.0f;
    int mFades = 0;
    void SetFade(float target, float seconds) {
        mTarget = target;
        mSeconds = seconds;
        ++mFades;
    }
};

Ptr<BusSnapshotBlock> Block(float musicDb, float fade) {
    Ptr<BusSnapshotBlock> block(new BusSnapshotBlock);
    block->mBusVolumes[Symbol("music")] = musicDb;
    block->mFadeTime = fade;
    return block;
}

class SnapshotContributionsTest : public ::testing::Test {
protected:
    FadeRecordingBus& Music() { return mMusic; }
    void Resolve() { mSnapshots.Resolve(mBuses); }

    FadeRecordingBus mMusic;
    std::map<Symbol, FadeRecordingBus*> mBuses{{Symbol("music"), &mMusic}};
    SnapshotContributions mSnapshots;
};

TEST_F(SnapshotContributionsTest, TheQuietestLevelWinsWithItsOwnFadeAndKeepsItWhileItWins) {
    const int32_t loud = mSnapshots.Add(Block(-6.0f, 3.0f), 1.0f);
    Resolve();
    EXPECT_EQ(Music().mSnapshotContribution, loud);
    const int32_t quiet = mSnapshots.Add(Block(-12.0f, 0.25f), 1.0f);
    Resolve();
    EXPECT_EQ(Music().mSnapshotContribution, quiet);
    EXPECT_FLOAT_EQ(Music().mTarget, -12.0f);
    EXPECT_FLOAT_EQ(Music().mSeconds, 0.25f) << "the new winner's fade time";

    // Its intensity changes while it still wins: the fade under way is kept.
    const int fades = Music().mFades;
    mSnapshots.SetIntensity(quiet, 0.9f);
    Resolve();
    EXPECT_EQ(Music().mFades, fades);

    // The winner goes: the other takes the bus over the removed one's fade time.
    mSnapshots.Remove(quiet);
    Resolve();
    EXPECT_EQ(Music().mSnapshotContribution, loud);
    EXPECT_FLOAT_EQ(Music().mTarget, -6.0f);
    EXPECT_FLOAT_EQ(Music().mSeconds, 0.25f);
}

TEST_F(SnapshotContributionsTest, TheLastRemovalFadesBackToZeroOverAtLeastAMillisecond) {
    const int32_t only = mSnapshots.Add(Block(-20.0f, 0.0f), 1.0f);
    Resolve();
    EXPECT_FLOAT_EQ(Music().mSeconds, 0.001f) << "a fade time of 0 is a millisecond";
    mSnapshots.Remove(only);
    Resolve();
    EXPECT_EQ(Music().mSnapshotContribution, -1);
    EXPECT_FLOAT_EQ(Music().mTarget, 0.0f);
    EXPECT_GE(Music().mSeconds, 0.001f);
    EXPECT_EQ(mSnapshots.GetCount(), 0u);
    EXPECT_EQ(mSnapshots.Add(Ptr<BusSnapshotBlock>(), 1.0f), -1) << "no contribution without a block";
}

// Every snapshot change removes one contribution and adds another; in either mode the removed ones are erased.
TEST_F(SnapshotContributionsTest, RemovedContributionsDoNotPileUpOverManyChanges) {
    for (const bool eventMode : {false, true}) {
        SCOPED_TRACE(eventMode ? "event mode" : "low-level mode");
        SnapshotContributions snapshots;
        int32_t current = snapshots.Add(Block(-3.0f, 0.5f), 1.0f);
        for (int change = 0; change < 10000; ++change) {
            snapshots.Remove(current);
            current = snapshots.Add(Block(-3.0f - float(change % 7), 0.5f), 1.0f);
            if (eventMode)
                snapshots.DiscardRemoved();
            else
                snapshots.Resolve(mBuses);
        }
        EXPECT_EQ(snapshots.GetCount(), 1u);
        EXPECT_NE(snapshots.Find(current), nullptr);
    }
}

} // namespace
