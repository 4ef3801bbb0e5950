/*
 * Steps the audio thread's channel state machine by hand. A bench supplies a context whose clock
 * is a plain number, and a scripted channel stands in for the sound, with switches for readiness,
 * failure and start results and lists of what the channel was told to do. Tests change a switch or
 * the clock, call Tick, and look at the state, the recorded calls and the notices posted to the
 * queue. Nothing moves between ticks, so the number and order of Tick calls is part of what is
 * being tested.
 */
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/Channel.h"

#include <gtest/gtest.h>

#include <vector>

using SoundSystemInternal::AudioThread::AudioContext;
using SoundSystemInternal::AudioThread::Channel;
using SoundSystemInternal::AudioThread::SetHeartbeatStalled;

namespace {

// A context that is never started, on a clock the test moves.
struct ChannelBench {
    // Has to stay declared before mContext, whose settings carry a clock that reads this number.
    // The bench must not be moved, as the clock keeps its address.
    double mNow = 100.0;
    SoundMessageQueue mNotices;
    AudioContext mContext;

    static SoundStartSettings Settings(double* now) {
        SoundStartSettings settings;
        settings.mClock = [now] { return *now; };
        return settings;
    }
    ChannelBench() : mContext(Settings(&mNow)) {
        // The queue gets its storage before the context is pointed at it, so that no notice can be
        // posted to an unbuilt queue.
        mNotices.Build(4096);
        mContext.mpNotificationQueue = &mNotices;
    }
    // The stall is set through a free function and is not part of the bench. Resetting it here
    // also covers a test that an ASSERT ends early, which would otherwise leave later tests
    // stalled.
    ~ChannelBench() { SetHeartbeatStalled(false); }

    // The ChannelPlayed notices posted so far: (channel id, started).
    std::vector<std::pair<int, bool>> TakePlayed() {
        std::vector<std::pair<int, bool>> played;
        // Notices have to be published before Take can hand them out. A batch is taken once, so a
        // second call returns just what was posted since the first.
        mNotices.Publish();
        const SoundMessageBuffer* batch = mNotices.Take();
        if (!batch) return played;
        // A null cursor starts the walk at the first message; Next moves it and returns false at
        // the end of the batch.
        const uint8_t* cursor = nullptr;
        Symbol kind;
        uint32_t size = 0;
        while (SoundMessageQueue::Next(*batch, cursor, kind, size)) {
            if (kind != SoundMessageKinds::Get().ChannelPlayed) continue;
            auto payload = ReadSoundPayload<SoundPayload::ChannelPlayed>(cursor, size);
            played.emplace_back(payload.mChannelId, payload.mbStarted != 0);
        }
        return played;
    }
};

// A channel whose sound the test plays by hand.
class ScriptedChannel : public Channel {
public:
    ScriptedChannel(AudioContext* context, const SoundChannelRecord& record)
        : Channel(context, 0, eLowLevel, record, Symbol("scripted")) {}

    Ptr<Channel> Clone(int32_t) override { return nullptr; }
    bool HasFailed() override { return mbFailed; }
    bool IsReady() override { return mbReady; }
    bool IsLoading() override { return !mbReady; }
    float GetLength() override { return mLength; }
    bool IsLooping() override { return mRecord.mbLooped != 0; }
    bool Start(float position) override {
        // The position is recorded before the outcome is decided, so failed attempts are listed
        // too.
        mStarts.push_back(position);
        mbPlaying = mbStartWorks;
        return mbStartWorks;
    }
    bool IsPlaying() override { return mbPlaying; }
    void ApplyPaused(bool paused) override { mPauses.push_back(paused); }
    void ApplyVolume(float gain) override { mGains.push_back(gain); }

    // The defaults describe a loaded, ten-second sound that starts at the first try; a test
    // changes just the switch it is about.
    bool mbFailed = false;
    bool mbReady = true;
    bool mbPlaying = false;
    bool mbStartWorks = true;
    float mLength = 10.0f;
    std::vector<float> mStarts;
    std::vector<bool> mPauses;
    std::vector<float> mGains;
};

SoundChannelRecord Record(int channelId = 7) {
    SoundChannelRecord record(0);
    record.mChannelId = channelId;
    // Asks the channel to post ChannelPlayed notices, without which TakePlayed would have nothing
    // to return.
    record.mbReportPlayed = 1;
    return record;
}

} // namespace

TEST(SoundChannelState, AStopBeforeTheFirstTickNeverStartsAndEndsOnTheNextTick) {
    ChannelBench bench;
    Ptr<ScriptedChannel> channel = new ScriptedChannel(&bench.mContext, Record());
    // The request alone does not change the state, which still reads 0. The first tick moves it to
    // 4 and the second to 5, the state that IsDone accepts. With no start and no failure, no
    // notice is posted either.
    channel->RequestStop();
    std::vector<int> states{channel->GetState()};
    channel->Tick();
    states.push_back(channel->GetState());
    channel->Tick();
    states.push_back(channel->GetState());
    EXPECT_EQ(states, (std::vector<int>{0, 4, 5}));
    EXPECT_TRUE(channel->mStarts.empty());
    EXPECT_TRUE(channel->IsDone());
    EXPECT_TRUE(bench.TakePlayed().empty());
}

TEST(SoundChannelState, TheStoredTimePositionPicksWhereTheSoundStarts) {
    struct Case {
        const char* what;
        float time;
        float length;
        float expectStart; // -2: never started
        float expectTime;
        int expectState;
    };
    // With the default threshold of 0.5, a stored time up to 0.1 becomes 0, one above 0.5 is used
    // as it is, and one in between hands -1 to Start while the stored time is kept. The sound's
    // length matters as well: 12 s lies past a 10 s sound, and a sound of 0.5 s starts at 0 even
    // though 0.4 falls in the middle range.
    const Case cases[] = {
        {"at or below 0.1 s restarts at 0", 0.1f, 10.0f, 0.0f, 0.0f, Channel::ePlaying},
        {"above the threshold continues there", 2.0f, 10.0f, 2.0f, 2.0f, Channel::ePlaying},
        {"between starts over and keeps the time", 0.3f, 10.0f, -1.0f, 0.3f, Channel::ePlaying},
        {"exactly at the threshold starts over and keeps the time", 0.5f, 10.0f, -1.0f, 0.5f, Channel::ePlaying},
        {"past the length stops", 12.0f, 10.0f, -2.0f, 12.0f, Channel::eStopping},
        {"a sound no longer than the threshold starts at 0", 0.4f, 0.5f, 0.0f, 0.0f, Channel::ePlaying},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelBench bench;
        SoundChannelRecord record = Record();
        // Has to be set before the channel is constructed, since the channel is given the record
        // there.
        record.mRequestedTime = c.time;
        Ptr<ScriptedChannel> channel = new ScriptedChannel(&bench.mContext, record);
        channel->mLength = c.length;
        channel->Tick();
        EXPECT_EQ(channel->GetState(), c.expectState);
        if (c.expectStart == -2.0f) {
            EXPECT_TRUE(channel->mStarts.empty());
        } else {
            ASSERT_EQ(channel->mStarts.size(), 1u);
            EXPECT_FLOAT_EQ(channel->mStarts[0], c.expectStart);
        }
        EXPECT_FLOAT_EQ(channel->GetTimePosition(), c.expectTime);
    }
}

TEST(SoundChannelState, StartsRetryLoadsWaitAndFailuresReportOnce) {
    ChannelBench bench;
    Ptr<ScriptedChannel> channel = new ScriptedChannel(&bench.mContext, Record(3));
    // While the sound is not ready, the channel waits in eLoading for as many ticks as it takes.
    channel->mbReady = false;
    channel->Tick();
    EXPECT_EQ(channel->GetState(), Channel::eLoading);
    channel->Tick();
    EXPECT_EQ(channel->GetState(), Channel::eLoading);
    channel->mbReady = true;
    channel->mbStartWorks = false;
    channel->Tick(); // loaded: back to starting
    channel->Tick(); // the start fails and is tried again
    EXPECT_EQ(channel->GetState(), Channel::eStarting);
    channel->mbStartWorks = true;
    channel->Tick();
    EXPECT_EQ(channel->GetState(), Channel::ePlaying);
    // The failed attempt posted nothing, so the one notice belongs to the start that worked.
    EXPECT_EQ(bench.TakePlayed(), (std::vector<std::pair<int, bool>>{{3, true}}));

    Ptr<ScriptedChannel> failing = new ScriptedChannel(&bench.mContext, Record(4));
    failing->mbFailed = true;
    failing->Tick();
    failing->Tick();
    EXPECT_EQ(failing->GetState(), Channel::eDone);
    // A failed load is reported with started set to false, and once, although the channel was
    // ticked twice. Channel 3 no longer shows up because its notice was already taken.
    EXPECT_EQ(bench.TakePlayed(), (std::vector<std::pair<int, bool>>{{4, false}}));
}

TEST(SoundChannelState, TheSecondFadeWaitsForTheFirst) {
    ChannelBench bench;
    Ptr<ScriptedChannel> channel = new ScriptedChannel(&bench.mContext, Record());
    channel->Tick();
    // An id of -1 asks for a new fade and returns its id, which can be passed in later to retarget
    // that fade.
    const int first = channel->AddFade(-1, -20.0f, 1.0f);
    const int second = channel->AddFade(-1, -20.0f, 1.0f);
    EXPECT_NE(first, second);
    bench.mNow += 0.5;
    channel->Tick();
    EXPECT_NEAR(channel->FadeGain(), std::pow(10.0f, -10.0f * 0.05f), 1e-5f); // only the first moved
    // The first fade reaches -20 dB on this tick. The second starts from there and is at -10 dB
    // half a second later, which adds up to -30 dB, a gain of about 0.032.
    bench.mNow += 0.5;
    channel->Tick();
    bench.mNow += 0.5;
    channel->Tick();
    EXPECT_NEAR(channel->FadeGain(), std::pow(10.0f, -30.0f * 0.05f), 1e-5f);
    ASSERT_FALSE(channel->mGains.empty());
    EXPECT_NEAR(channel->mGains.back(), channel->FadeGain(), 1e-6f);
    // Retargeting an existing fade starts from its level now; a zero duration still takes a moment.
    EXPECT_EQ(channel->AddFade(first, 0.0f, 0.0f), first);
    // No time has passed since the retarget, so the gain must not jump.
    EXPECT_NEAR(channel->FadeGain(), std::pow(10.0f, -30.0f * 0.05f), 1e-5f);
    bench.mNow += 0.001;
    channel->Tick();
    // The first fade is back at 0 dB and the second still holds at -10 dB, because it waits again
    // while the first moves. Had it moved in that millisecond, the gain would be about 0.0007
    // lower, more than the tolerance allows.
    EXPECT_NEAR(channel->FadeGain(), std::pow(10.0f, -10.0f * 0.05f), 1e-4f);
}

TEST(SoundChannelState, DuringAHeartbeatStallAOneShotIsHeldAndALoopPlays) {
    for (bool looped : {false, true}) {
        SCOPED_TRACE(looped ? "looped" : "one-shot");
        ChannelBench bench;
        SoundChannelRecord record = Record();
        record.mbLooped = looped;
        Ptr<ScriptedChannel> channel = new ScriptedChannel(&bench.mContext, record);
        channel->Tick();
        // Lets the sound play for a second before the stall, so that the one-shot has a position
        // to hold.
        bench.mNow += 1.0;
        channel->Tick();
        const float before = channel->GetTimePosition();
        SetHeartbeatStalled(true);
        // The stall switch does not reach into channels by itself here; this call makes the
        // channel work out its pause state again and apply it.
        channel->ReapplyPaused();
        ASSERT_FALSE(channel->mPauses.empty());
        EXPECT_EQ(channel->mPauses.back(), !looped);
        bench.mNow += 2.0;
        channel->Tick();
        EXPECT_FLOAT_EQ(channel->GetTimePosition(), before);
        SetHeartbeatStalled(false);
        channel->ReapplyPaused();
        EXPECT_FALSE(channel->mPauses.back());
        bench.mNow += 1.0;
        channel->Tick();
        // The one-shot goes on from where it was held and gains the one second after the stall,
        // not the two during it. The loop's time position does not follow the clock at all, before
        // or after.
        EXPECT_FLOAT_EQ(channel->GetTimePosition(), looped ? before : before + 1.0f);
    }
}

TEST(SoundChannelState, SuspendedChannelsRestartFromTheirTimeAndStopsStillWin) {
    ChannelBench bench;
    SoundChannelRecord record = Record();
    record.mbLooped = 1;
    Ptr<ScriptedChannel> channel = new ScriptedChannel(&bench.mContext, record);
    channel->Tick();
    channel->Suspend();
    EXPECT_EQ(channel->GetState(), Channel::eSuspended);
    // A tick does not end a suspension; that takes Unsuspend, after which the channel passes
    // through eStarting again instead of going straight back to playing.
    channel->Tick();
    EXPECT_EQ(channel->GetState(), Channel::eSuspended);
    channel->Unsuspend();
    channel->Tick();
    EXPECT_EQ(channel->GetState(), Channel::eStarting);
    channel->Suspend();
    // The stop is requested while the channel is suspended, and the next tick still acts on it.
    channel->RequestStop();
    channel->Tick();
    EXPECT_EQ(channel->GetState(), Channel::eStopping);
    // Transitions outside the table are refused.
    EXPECT_EQ(channel->SetState(Channel::ePlaying), Channel::eStopping);
}
