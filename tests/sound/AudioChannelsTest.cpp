/*
 * Tests how the audio thread turns sound messages into channels, voices, bus changes and answers,
 * with the test thread doing the audio thread's work. A bench owns an AudioContext over a scripted
 * mixer and a clock that stands still between frames. A test scripts how its sounds open, sends
 * payloads straight to the context's handlers, runs frames, then looks at the channel, its voice,
 * its bus or the notices sent back. Sounds have to be scripted before the message that opens them.
 * Some effects are there as soon as a message is sent, others need a frame, and where the checks
 * stand shows which is which.
 */
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/LowLevelChannel.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"

#include "Host/audio/AudioSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using SoundSystemInternal::AudioThread::AudioContext;
using SoundSystemInternal::AudioThread::Bus;
using SoundSystemInternal::AudioThread::Channel;
using SoundSystemInternal::AudioThread::LowLevelChannel;
using SoundSystemInternal::AudioThread::SoundFileName;
using SoundSystemInternal::AudioThread::SoundLengthSeconds;

namespace {

// The audio thread's context run by the test thread: a scripted mixer, a clock the test moves, notices kept.
struct AudioBench {
    // In seconds. The context reads it through the settings' clock and Frame is what moves it, so
    // the real time a test takes does not matter.
    double mNow = 10.0;
    // The mixer made last. The factory gives its ownership away and a restart puts another one
    // here, so read this pointer afresh instead of keeping a copy across a shutdown.
    ScriptedAudioBackend* mpBackend = nullptr;
    // Declared before mpContext, which is given its address: members are destroyed in reverse
    // order, so the queue outlives the context.
    SoundMessageQueue mNotices;
    std::unique_ptr<AudioContext> mpContext;
    // Full names and lengths passed to Ready, replayed into each new mixer. States a test scripts
    // directly on mpBackend are not recorded here, so a remade mixer does not get them.
    std::vector<std::pair<std::string, uint32_t>> mReady;

    // The clock and the mixer factory both capture this, so a bench has to stay at the address
    // where it was built.
    explicit AudioBench(std::shared_ptr<const SoundBusSystem::BusHolder> holder = nullptr) {
        SoundStartSettings settings;
        settings.mClock = [this] { return mNow; };
        settings.mBackendFactory = [this] {
            auto backend = std::make_unique<ScriptedAudioBackend>();
            mpBackend = backend.get();
            // A layer made again after a temporary shutdown opens what the first one opened.
            for (const auto& [name, milliseconds] : mReady) {
                mpBackend->ScriptOpenState(name, AudioOpenState::eReady);
                mpBackend->ScriptLength(name, milliseconds);
            }
            return backend;
        };
        settings.mpBusHolder = std::move(holder);
        mNotices.Build(65536);
        mpContext = std::make_unique<AudioContext>(settings);
        mpContext->mpNotificationQueue = &mNotices;
        // The factory has run by the end of this call, so mpBackend can be scripted as soon as the
        // bench exists. EXPECT rather than ASSERT, because ASSERT returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(mpContext->CreateAudioSystem());
    }
    // Tears down in the destructor's body, while all members still exist. The factory reads
    // mReady, which is declared after mpContext and so is already gone when the context's own
    // destructor runs.
    ~AudioBench() { mpContext->TearDownAudio(); }

    AudioContext& Context() { return *mpContext; }
    // Uses the same "folder" as Play and the length queries do. With another location the scripted
    // state would belong to a different name than the one the context opens.
    std::string Name(const char* resource) { return SoundFileName(Symbol("folder"), Symbol(resource)); }
    void Ready(const char* resource, uint32_t milliseconds = 2000) {
        mReady.emplace_back(Name(resource), milliseconds);
        mpBackend->ScriptOpenState(Name(resource), AudioOpenState::eReady);
        mpBackend->ScriptLength(Name(resource), milliseconds);
    }
    // Runs the handler on the calling thread, so whatever it does at once can be checked right
    // after the call. The payload goes over as raw bytes, so T has to be the type that belongs to
    // the kind; nothing here checks that.
    template <class T>
    void Send(const Symbol& kind, const T& payload) {
        // The || stops at the first table that takes the message: the immediate handlers are tried
        // if the frame handlers did not take it. A kind that neither table takes fails the test.
        bool handled = mpContext->mFrameHandlers.Dispatch(kind, reinterpret_cast<const uint8_t*>(&payload),
                                                          sizeof(payload)) ||
                       mpContext->mImmediateHandlers.Dispatch(kind, reinterpret_cast<const uint8_t*>(&payload),
                                                              sizeof(payload));
        EXPECT_TRUE(handled);
    }
    void Play(int32_t channelId, const char* resource, SoundChannelRecord record = SoundChannelRecord(0)) {
        SoundPayload::PlaySoundData play;
        // The record is a copy, so one record can serve several plays; any channel id the caller
        // put in it is overwritten.
        record.mChannelId = channelId;
        play.mRecord = record;
        play.mResource = Symbol(resource);
        play.mLocation = Symbol("folder");
        Send(SoundMessageKinds::Get().PlaySoundData, play);
    }
    // The tests pass the kind as a number: 2 is volume, 5 pan, 10 and 11 the minimum and maximum
    // distance, 12 the low-pass cutoff and 14 the snapshot intensity.
    void Parameter(int32_t channelId, int32_t kind, float value) {
        Send(SoundMessageKinds::Get().ChangeChannelParameter, SoundPayload::ChangeChannelParameter{channelId, kind, value});
    }
    // One audio frame after the clock moved on.
    void Frame(double seconds = 0.02) {
        // The clock moves first, so the frame's work already sees the new time.
        mNow += seconds;
        mpContext->RunFrameWork();
    }
    LowLevelChannel* Find(int32_t channelId) {
        // The cast is unchecked and a null stays null. Use it for ids whose channel is a
        // LowLevelChannel, and test the result for null once a stop or a shutdown may have removed
        // the channel.
        return static_cast<LowLevelChannel*>(mpContext->FindChannel(channelId));
    }
    // Notices of one kind, by payload.
    template <class T>
    std::vector<T> Take(const Symbol& kind) {
        std::vector<T> found;
        // What the frames queued has to be published before it can be taken. Without a batch the
        // answer is an empty list, so callers check the size before they index.
        mNotices.Publish();
        const SoundMessageBuffer* batch = mNotices.Take();
        if (!batch) return found;
        const uint8_t* cursor = nullptr;
        Symbol seen;
        uint32_t size = 0;
        // A null cursor starts at the first notice of the batch; each call then sets the cursor,
        // kind and size of the next one. Notices of other kinds are passed over and not returned.
        while (SoundMessageQueue::Next(*batch, cursor, seen, size)) {
            if (seen == kind) found.push_back(ReadSoundPayload<T>(cursor, size));
        }
        return found;
    }
    float AskPosition(int32_t channelId) {
        SoundReplyRecord* reply = SoundReplyRecord::Create();
        SoundPayload::ChannelTimelinePosition ask{reply, channelId};
        Send(SoundMessageKinds::Get().ChannelTimelinePosition, ask);
        // A position of 0 is a real answer, so the start value is -1: if nothing were copied, the
        // result could not be mistaken for it.
        float seconds = -1.0f;
        EXPECT_TRUE(reply->IsAnswered());
        reply->CopyAnswer(&seconds, sizeof(seconds));
        reply->Release();
        return seconds;
    }
};

float VoicePan(LowLevelChannel* channel) {
    // Outside the range of pans the tests expect, so a voice that gives no pan shows up as a
    // failed comparison.
    float pan = -9.0f;
    channel->GetVoice().GetPan(&pan);
    return pan;
}

} // namespace

// Both plays use id 5. The id leads to the newer channel, and stopping by id ends that one alone.
TEST(AudioChannels, TheNewerOfTwoPlaysWithOneIdIsAddressableAndBothPlay) {
    AudioBench bench;
    bench.Ready("bell");
    bench.Play(5, "bell");
    bench.Play(5, "bell");
    bench.Frame();
    ASSERT_EQ(bench.Context().GetChannelCount(), 2u);
    // Internal ids follow the order of the plays and, unlike id 5, are unique: the second play has
    // internal id 1.
    Channel* newer = bench.Context().FindChannelByInternalId(1);
    EXPECT_EQ(bench.Context().FindChannel(5), newer);
    bench.Send(SoundMessageKinds::Get().StopChannel, SoundPayload::ChannelId{5});
    // The stop is a request, so frames have to run before the channel is gone and its notice is
    // queued.
    bench.Frame();
    bench.Frame();
    EXPECT_EQ(bench.Context().GetChannelCount(), 1u); // the older one still plays
    // The id is not handed back to the older channel: it still counts as playing, but 5 no longer
    // finds it.
    EXPECT_EQ(bench.Context().FindChannel(5), nullptr);
    auto stopped = bench.Take<SoundPayload::ChannelStopped>(SoundMessageKinds::Get().ChannelStopped);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].mChannelId, 5);
    EXPECT_EQ(bench.AskPosition(5), 0.0f); // an id nobody has answers 0
    EXPECT_EQ(bench.AskPosition(77), 0.0f);
}

// Registering a channel from inside another channel's Start must leave the channels being updated
// as they are. The newcomer can be found by its internal id at once but is counted after the
// update.
TEST(AudioChannels, AChannelMadeDuringTheUpdateJoinsAfterIt) {
    // A channel that clones itself once when it starts, as an ambience starts its sounds.
    class Cloning : public LowLevelChannel {
    public:
        using LowLevelChannel::LowLevelChannel;
        bool Start(float position) override {
            // The flag is set before registering, so a later Start of this channel makes no second
            // clone and the final count stays at two.
            if (!mbCloned) {
                mbCloned = true;
                const int32_t id = mpContext->NextChannelId();
                // Counted before and after the registration, within the same update. Both must be
                // 1; a 2 in the second would mean that the clone had joined too early.
                mSeenDuringUpdate = mpContext->GetChannelCount();
                mpContext->RegisterChannel(Clone(id), id, -1);
                mSeenAfterRegister = mpContext->GetChannelCount();
                mbFoundByInternalId = mpContext->FindChannelByInternalId(id) != nullptr;
            }
            return LowLevelChannel::Start(position);
        }
        bool mbCloned = false;
        size_t mSeenDuringUpdate = 0, mSeenAfterRegister = 0;
        bool mbFoundByInternalId = false;
    };
    AudioBench bench;
    bench.Ready("wind");
    AudioContext& context = bench.Context();
    const int32_t id = context.NextChannelId();
    // The test's own Ptr keeps the channel alive, so the values it noted during the frame can
    // still be read afterwards.
    Ptr<Cloning> channel = new Cloning(&context, id, SoundChannelRecord(0), Symbol("wind"), Symbol("folder"), false, false);
    context.RegisterChannel(channel.Get(), id, 1);
    bench.Frame();
    EXPECT_EQ(channel->mSeenDuringUpdate, 1u);
    EXPECT_EQ(channel->mSeenAfterRegister, 1u);
    EXPECT_TRUE(channel->mbFoundByInternalId);
    EXPECT_EQ(context.GetChannelCount(), 2u);
}

// A length query is answered when the sound has opened or has failed, and a failure answers 0. A
// sound still loading leaves its query pending.
TEST(AudioChannels, LengthsAreAnsweredOnceTheSoundOpensOrFails) {
    AudioBench bench;
    bench.Ready("theme", 2500);
    // These three are scripted on the mixer directly since Ready can only script success.
    // "refused" fails at the open call itself, "broken" opens and then reports an error.
    bench.mpBackend->ScriptOpenState(bench.Name("slow"), AudioOpenState::eLoading);
    bench.mpBackend->ScriptRefusedOpen(bench.Name("refused"));
    bench.mpBackend->ScriptOpenState(bench.Name("broken"), AudioOpenState::eError);
    struct Case {
        const char* resource;
        float seconds; // -1: no answer yet
    };
    const Case cases[] = {{"theme", 2.5f}, {"refused", 0.0f}, {"broken", 0.0f}, {"slow", -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        SoundReplyRecord* reply = SoundReplyRecord::Create();
        SoundPayload::SoundLength ask;
        ask.mpReply = reply;
        ask.mResource = Symbol(c.resource);
        ask.mLocation = Symbol("folder");
        bench.Send(SoundMessageKinds::Get().SoundLength, ask);
        bench.Frame();
        // For "slow" the expected -1 does two jobs: it says that no answer may be there, and it
        // equals the untouched start value compared below.
        EXPECT_EQ(reply->IsAnswered(), c.seconds >= 0.0f);
        float seconds = -1.0f;
        if (reply->IsAnswered()) reply->CopyAnswer(&seconds, sizeof(seconds));
        EXPECT_FLOAT_EQ(seconds, c.seconds);
        // Gives up the test's hold only. For "slow" the query is still pending at this point, and
        // its reply is answered later, at teardown.
        reply->Release();
    }
    EXPECT_EQ(bench.Context().GetPendingLengthQueryCount(), 1u); // the slow one; teardown answers it
    // A length past 2^31 ms is still a length.
    EXPECT_NEAR(SoundLengthSeconds(3000000000u), 3000000.0f, 1.0f);
}

// Three things can decide a voice's pan: the record's pan, the surround panner's direction, or
// neither for a 3D sound. A later pan change is stored in the record in all three cases.
TEST(AudioChannels, PanFollowsThePannerSwitchAndThreeDSoundsOnlyStoreIt) {
    struct Case {
        const char* what;
        bool threeD;
        bool panner;
        float direction;
        // The record's pan is 0.5 in each case, so 1 can only come from the direction of 90 and 0
        // means that the pan was not passed on to the voice.
        float expectPan;
    };
    const Case cases[] = {
        {"flat, panner off: the pan", false, false, 0.0f, 0.5f},
        {"flat, panner on: the panner's direction", false, true, 90.0f, 1.0f},
        {"3D: stored only", true, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioBench bench;
        bench.Ready("bell");
        SoundChannelRecord record(0);
        record.mb3d = c.threeD;
        record.mPan = 0.5f;
        record.mbSurroundPanner = c.panner;
        record.mSurroundDirection = c.direction;
        bench.Play(1, "bell", record);
        bench.Frame();
        LowLevelChannel* channel = bench.Find(1);
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(channel->GetState(), Channel::ePlaying);
        EXPECT_NEAR(VoicePan(channel), c.expectPan, 1e-5f);
        bench.Parameter(1, 5, -0.25f);
        // The condition groups as (3D or panner) ? old pan : -0.25. Only the flat sound without a
        // panner hears the change.
        EXPECT_NEAR(VoicePan(channel), c.threeD || c.panner ? c.expectPan : -0.25f, 1e-5f);
        EXPECT_FLOAT_EQ(channel->GetRecord().mPan, -0.25f);
    }
}

// Minimum and maximum distance arrive as separate messages but are set on the voice as a pair, so
// changing one must carry the other along: 2 and 40 become 5 and 40, then 5 and 60.
TEST(AudioChannels, DistancesKeepTheOtherEndAndFiltersComeAndGo) {
    AudioBench bench;
    bench.Ready("crackle");
    SoundChannelRecord record(0);
    record.mb3d = 1;
    record.mMinDistance = 2.0f;
    record.mMaxDistance = 40.0f;
    bench.Play(1, "crackle", record);
    bench.Frame();
    LowLevelChannel* channel = bench.Find(1);
    ASSERT_NE(channel, nullptr);
    bench.Parameter(1, 10, 5.0f);
    float minimum = 0.0f, maximum = 0.0f;
    channel->GetVoice().Get3DDistances(&minimum, &maximum);
    EXPECT_FLOAT_EQ(minimum, 5.0f);
    EXPECT_FLOAT_EQ(maximum, 40.0f);
    bench.Parameter(1, 11, 60.0f);
    channel->GetVoice().Get3DDistances(&minimum, &maximum);
    EXPECT_FLOAT_EQ(minimum, 5.0f);
    EXPECT_FLOAT_EQ(maximum, 60.0f);

    const Symbol effect = SoundMessageKinds::Get().ChangeChannelEffectEnabled;
    // The payload is channel, effect, on or off. Effect 1 is the low-pass; it is switched on
    // before its cutoff is sent, so there is a filter to take the 800.
    bench.Send(effect, SoundPayload::ChangeChannelEffectEnabled{1, 1, 1});
    bench.Parameter(1, 12, 800.0f);
    ASSERT_NE(channel->GetLowPass(), nullptr);
    EXPECT_FLOAT_EQ(channel->GetLowPass()->GetCutoff(), 800.0f);
    int filters = 0;
    channel->GetVoice().GetFilterCount(&filters);
    EXPECT_EQ(filters, 1);
    bench.Send(effect, SoundPayload::ChangeChannelEffectEnabled{1, 1, 0});
    channel->GetVoice().GetFilterCount(&filters);
    EXPECT_EQ(filters, 0);
    // Switching off removes the filter from the voice and also clears the channel's pointer, so a
    // pointer from GetLowPass must not be kept across such a message.
    EXPECT_EQ(channel->GetLowPass(), nullptr);
    bench.Send(effect, SoundPayload::ChangeChannelEffectEnabled{1, 7, 1}); // no such effect
    channel->GetVoice().GetFilterCount(&filters);
    EXPECT_EQ(filters, 0);
}

// The bus is chosen in three steps: the one named in the record, else the one the holder assigns
// to the sound, else "sfx".
TEST(AudioChannels, AChannelWithoutBusPlaysOnTheAssignedBusElseOnSfx) {
    auto holder = std::make_shared<SoundBusSystem::BusHolder>();
    // Indexing creates the child bus. The holder is filled before the bench is built, because the
    // bench keeps it as const and creates its audio system in the constructor.
    holder->masterBus.children["music"];
    holder->masterBus.children["sfx"];
    holder->masterBus.children["ambient"];
    holder->assetMap[Symbol("wind")] = Symbol("ambient");
    AudioBench bench(holder);
    bench.Ready("wind");
    bench.Ready("bell");
    bench.Play(1, "wind");
    bench.Play(2, "bell");
    SoundChannelRecord record(0);
    record.mBus = Symbol("music");
    bench.Play(3, "bell", record);
    bench.Frame();
    struct Case {
        int32_t id;
        const char* bus;
    };
    for (const Case& c : {Case{1, "ambient"}, Case{2, "sfx"}, Case{3, "music"}}) {
        SCOPED_TRACE(c.bus);
        LowLevelChannel* channel = bench.Find(c.id);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->GetCurrentBus(), Symbol(c.bus));
        AudioGroup* group = nullptr;
        channel->GetVoice().GetGroup(&group);
        // The bus name on the channel alone would not prove the routing, so the voice's own group
        // is compared with the bus's group too.
        EXPECT_EQ(group, bench.Context().mBuses.Find(Symbol(c.bus))->GetChannelGroup());
    }
    // No frame runs between the message and the check: the handler itself moves the channel.
    bench.Send(SoundMessageKinds::Get().ChangeChannelBus, SoundPayload::ChangeChannelBus{2, Symbol("music")});
    EXPECT_EQ(bench.Find(2)->GetCurrentBus(), Symbol("music"));
}

// A playing, unlooped sound with little left is allowed to finish after a stop instead of being
// cut. For the same reason a volume of 0 sent near the end is not passed on to the voice.
TEST(AudioChannels, AStopNearTheEndLetsTheSoundEndAndVolumeZeroThereIsIgnored) {
    struct Case {
        const char* what;
        bool looped;
        bool paused;
        float played; // seconds into a 1 s sound
        // Whether the voice is gone as soon as the stop is sent, before a frame runs.
        bool cutAtOnce;
        // Whether the volume of 0 reaches the voice. The pause comes later, so the paused case
        // expects the same as the playing one.
        bool silencedByZero;
    };
    const Case cases[] = {
        {"near the end: plays out", false, false, 0.7f, false, false},
        {"paused near the end: at once", false, true, 0.7f, true, false},
        {"far from the end: at once", false, false, 0.1f, true, true},
        {"looped: at once", true, false, 0.7f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioBench bench;
        bench.Ready("bell", 1000);
        SoundChannelRecord record(0);
        record.mbLooped = c.looped;
        bench.Play(1, "bell", record);
        bench.Frame();
        LowLevelChannel* channel = bench.Find(1);
        ASSERT_NE(channel, nullptr);
        // 0.7 is 700 ms into a 1000 ms sound: 300 ms left counts as near the end, 900 ms does not.
        // A loop has no end to wait for, so it is cut at 0.7 as well.
        channel->GetVoice().SetPosition(uint32_t(c.played * 1000.0f));
        bench.Parameter(1, 2, 0.0f);
        float volume = -1.0f;
        channel->GetVoice().GetVolume(&volume);
        EXPECT_EQ(volume == 0.0f, c.silencedByZero);
        if (c.paused) bench.Send(SoundMessageKinds::Get().PauseChannel, SoundPayload::ChannelFlag{1, 1});
        bench.Send(SoundMessageKinds::Get().StopChannel, SoundPayload::ChannelId{1});
        EXPECT_EQ(!channel->GetVoice().IsValid(), c.cutAtOnce);
        // Holds in all cases: the channel knows that it is stopping even while its voice plays
        // out.
        EXPECT_TRUE(channel->IsStopRequested());
    }
}

// A temporary shutdown destroys the mixer and the voices but keeps the channels. Each channel is
// suspended with its position and gets a new voice after the restart.
TEST(AudioChannels, ChannelsLiveThroughATemporaryShutdownAndPlayOnWhereTheyWere) {
    struct Case {
        const char* what;
        bool looped;
        float played; // seconds into a 2 s sound at the shutdown
        // Where playback is expected to go on. An unlooped sound that had barely begun starts
        // over: 0.05 s in goes back to 0.
        float resumedNear;
    };
    const Case cases[] = {
        {"past the resume threshold: where it was", false, 1.2f, 1.2f},
        {"looped: where it was", true, 0.9f, 0.9f},
        {"at its start: from the start", false, 0.05f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioBench bench;
        bench.Ready("bell");
        SoundChannelRecord record(0);
        record.mbLooped = c.looped;
        bench.Play(1, "bell", record);
        bench.Frame();
        ASSERT_NE(bench.Find(1), nullptr);
        ASSERT_EQ(bench.Find(1)->GetState(), Channel::ePlaying);
        // Moves the voice by hand, so the position does not depend on how far the mixer got in the
        // first frame.
        bench.Find(1)->GetVoice().SetPosition(uint32_t(c.played * 1000.0f));

        SoundReplyRecord* down = SoundReplyRecord::Create();
        bench.Send(SoundMessageKinds::Get().ShutdownTemporarily, SoundPayload::ReplyOnly{down});
        EXPECT_TRUE(down->IsAnswered());
        down->Release();
        // A frame without an audio layer: the channel has no voice here, and the update must not
        // take that for a finished sound and drop it.
        bench.Frame();
        ASSERT_NE(bench.Find(1), nullptr) << "the channel outlives the audio layer";
        EXPECT_EQ(bench.Find(1)->GetState(), Channel::eSuspended);
        EXPECT_FALSE(bench.Find(1)->GetVoice().IsValid());

        SoundReplyRecord* up = SoundReplyRecord::Create();
        // The restart runs the bench's factory again, which replays mReady. Without that the new
        // mixer would not have "bell" scripted as ready.
        bench.Send(SoundMessageKinds::Get().RestartFromTemporaryShutdown, SoundPayload::ReplyOnly{up});
        EXPECT_TRUE(up->IsAnswered());
        up->Release();
        // The sound has to open again, which may take some frames. Five at most, or 0.1 s on the
        // clock; the checks on Find keep a lost channel from being used as null.
        for (int i = 0; i < 5 && bench.Find(1) && bench.Find(1)->GetState() != Channel::ePlaying; ++i) bench.Frame();
        ASSERT_NE(bench.Find(1), nullptr);
        EXPECT_EQ(bench.Find(1)->GetState(), Channel::ePlaying);
        EXPECT_TRUE(bench.Find(1)->GetVoice().IsValid());
        // The scripted mixer has moved on by the frames since the restart (under 0.3 s).
        const float position = bench.AskPosition(1);
        EXPECT_GE(position, c.resumedNear - 0.01f);
        EXPECT_LT(position, c.resumedNear + 0.3f);
    }
}

namespace {

using SoundSystemInternal::AudioThread::BusSnapshotBlock;
using SoundSystemInternal::AudioThread::LowLevelBus;

// Returns a block with the returned Ptr as its one holder, so the reference counts in the test
// below start from 1. The volume is in dB.
Ptr<BusSnapshotBlock> MusicSnapshot(float musicDb, float fadeTime) {
    Ptr<BusSnapshotBlock> block(new BusSnapshotBlock);
    block->mBusVolumes[Symbol("music")] = musicDb;
    block->mFadeTime = fadeTime;
    return block;
}

} // namespace

// Follows a snapshot block's reference count from the sender through the message to the channel's
// contribution and back. The count must be 1 again whenever the test is the last holder.
TEST(AudioChannels, AChannelsSnapshotIsAContributionWhileTheChannelLivesAndTheBlockGoesWithItsLastHolder) {
    auto holder = std::make_shared<SoundBusSystem::BusHolder>();
    holder->masterBus.children["music"];
    holder->masterBus.children["sfx"];
    AudioBench bench(holder);
    bench.Ready("bell");
    bench.Play(1, "bell");
    bench.Play(2, "bell");
    bench.Frame();
    AudioContext& context = bench.Context();
    auto& snapshots = context.GetSnapshotContributions();
    // The buses are handed out by their base type, and the contribution shown by the bus is a
    // member of LowLevelBus.
    auto* music = dynamic_cast<LowLevelBus*>(context.mBuses.Find(Symbol("music")));
    ASSERT_NE(music, nullptr);
    // What the main thread sends, handed straight to the audio thread's handlers.
    const auto post = [&](const Symbol& kind, const void* payload, uint32_t size) {
        EXPECT_TRUE(context.mFrameHandlers.Dispatch(kind, static_cast<const uint8_t*>(payload), size));
        return true;
    };
    using SoundSystemInternal::MainThread::Context;

    Ptr<BusSnapshotBlock> quiet = MusicSnapshot(-12.0f, 0.25f);
    Context::PostSnapshot(1, quiet, 0.5f, post);
    const int32_t first = bench.Find(1)->GetSnapshotContribution();
    ASSERT_GE(first, 0);
    EXPECT_EQ(snapshots.Find(first)->mpBlock.Get(), quiet.Get());
    // A count of 3 would mean that the message's reference leaked, a count of 1 that the
    // contribution does not hold its block.
    EXPECT_EQ(quiet->mRefCount.load(), 2) << "the test and the contribution; the message's own is gone";
    bench.Parameter(1, 14, 0.75f);
    EXPECT_FLOAT_EQ(snapshots.Find(first)->mIntensity, 0.75f);
    // The channel has its contribution as soon as the message is handled, but the bus picks it up
    // in a frame.
    bench.Frame();
    EXPECT_EQ(music->mSnapshotContribution, first);

    // A second snapshot on the same channel takes the place of the first.
    Ptr<BusSnapshotBlock> louder = MusicSnapshot(-3.0f, 0.0f);
    Context::PostSnapshot(1, louder, 1.0f, post);
    ASSERT_NE(bench.Find(1), nullptr);
    const int32_t second = bench.Find(1)->GetSnapshotContribution();
    // The replacement gets an id of its own, so the old id cannot stand for the new snapshot.
    EXPECT_NE(second, first);
    bench.Frame();
    EXPECT_EQ(snapshots.GetCount(), 1u);
    EXPECT_EQ(quiet->mRefCount.load(), 1) << "only the test holds the replaced block";
    EXPECT_EQ(music->mSnapshotContribution, second);

    // Nobody takes a block sent to a channel that is not there: it goes with the message.
    Ptr<BusSnapshotBlock> stray = MusicSnapshot(-40.0f, 1.0f);
    Context::PostSnapshot(77, stray, 1.0f, post);
    // Checked without a frame in between: the reference is given back while the message is being
    // handled, not by a later clean-up.
    EXPECT_EQ(stray->mRefCount.load(), 1);
    bench.Parameter(77, 14, 0.1f); // ignored

    // A null block clears the channel's snapshot: the bus fades back to 0 dB.
    Context::PostSnapshot(1, nullptr, 1.0f, post);
    ASSERT_NE(bench.Find(1), nullptr);
    EXPECT_EQ(bench.Find(1)->GetSnapshotContribution(), -1);
    bench.Frame();
    EXPECT_EQ(music->mSnapshotContribution, -1);
    EXPECT_EQ(snapshots.GetCount(), 0u);
    EXPECT_EQ(louder->mRefCount.load(), 1);

    // A channel's end ends its contribution.
    Context::PostSnapshot(2, quiet, 1.0f, post);
    EXPECT_EQ(snapshots.GetCount(), 1u);
    bench.Send(SoundMessageKinds::Get().StopChannel, SoundPayload::ChannelId{2});
    // Frames run until the id no longer finds the channel; the one after the loop leaves time for
    // its removal to finish before the counts are compared.
    for (int i = 0; i < 5 && context.FindChannel(2); ++i) bench.Frame();
    bench.Frame();
    EXPECT_EQ(context.GetChannelCount(), 1u);
    EXPECT_EQ(snapshots.GetCount(), 0u);
    EXPECT_EQ(quiet->mRefCount.load(), 1);
}
