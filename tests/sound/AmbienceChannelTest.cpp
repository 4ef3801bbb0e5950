#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/AmbienceChannel.h"
#include "GameEngine/sound/audiothread/EventChannel.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"
#include "SoundBankBuild/SoundBankBuild.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

using SoundSystemInternal::AudioThread::AmbienceChannel;
using SoundSystemInternal::AudioThread::AudioContext;
using SoundSystemInternal::AudioThread::Channel;
using SoundSystemInternal::AudioThread::EventChannel;
using SoundSystemInternal::AudioThread::GuidKey;

namespace {

// An event-mode context over one master bank with a wind event, and ambiences of that event built on it.
class Ambience : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.Ok());
        ASSERT_TRUE(ResourceSystem::Initialize());
        SoundStartSettings settings;
        settings.mbHeadless = true;
        settings.mClock = [] { return 1.0; };
        mpContext = std::make_unique<AudioContext>(settings);
        mNotices.Build(65536);
        mpContext->mpNotificationQueue = &mNotices;
        AudioBankData bank;
        std::string error;
        ASSERT_TRUE(BuildSoundBankFromText(R"({"buses": [{"path": "bus:/"}],
            "events": [{"path": "event:/Wind", "oneShot": false, "stopTrigger": true,
                        "parameters": [{"name": "Gust", "min": 1, "max": 4},
                                       {"name": "Fixed", "min": 0, "max": 4, "gameControlled": false}]}]})",
                                           ".", bank, error))
            << error;
        Write("Master Bank.bank", bank.Write());
        ASSERT_TRUE(BuildSoundBankFromText("{}", ".", bank, error)) << error;
        Write("Master Bank.strings.bank", bank.Write());
        mLocation = ResourceConcreteLocation_Directory::FindOrCreate(mLocationName, String(mFolder.Path().c_str()),
                                                                     false);
        ASSERT_TRUE(mpContext->LoadMasterBanks(mLocationName, mLocationName));
        ASSERT_TRUE(mpContext->CreateAudioSystem());
    }
    void TearDown() override {
        if (mpContext) mpContext->TearDownAudio();
        mpContext.reset();
        mLocation = nullptr;
        ResourceSystem::Shutdown();
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(mFolder.Join(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static SoundAmbience::EventContext Wind(float chance, TRange<float> silent, TRange<float> play) {
        SoundAmbience::EventContext context;
        context.mEventname = SoundEventName<0>(GuidKey(SoundBankGuidFromPath("event:/Wind")));
        context.mPlayChance = chance;
        context.mSilentTimeRange = silent;
        context.mPlayTimeRange = play;
        return context;
    }
    // An ambience on the context's channel table (channel id 7) over an audio-thread copy of the contexts.
    Ptr<AmbienceChannel> Play(std::initializer_list<SoundAmbience::EventContext> contexts) {
        SoundAmbience::AmbienceDefinition definition;
        for (const auto& c : contexts) definition.mEvents.Push(c);
        SoundPayload::PlayAmbience play;
        play.mChannelId = 7;
        play.mpDefinition = SoundSystemInternal::MainThread::Context::CopyAmbience(definition);
        Ptr<Channel> channel = mpContext->CreateAmbienceChannel(play);
        if (!channel) {
            SoundSystemInternal::MainThread::Context::ReleaseAmbienceCopy(play.mpDefinition);
            return nullptr;
        }
        mpContext->RegisterChannel(channel, channel->GetInternalId(), play.mChannelId);
        return static_cast<AmbienceChannel*>(channel.Get());
    }
    EventChannel* Child(const AmbienceChannel& ambience, size_t entry = 0) {
        const int32_t id = ambience.GetEntries().at(entry).mChildId;
        Channel* child = id >= 0 ? mpContext->FindChannelByInternalId(id) : nullptr;
        return child && child->GetKind() == Channel::eEvent ? static_cast<EventChannel*>(child) : nullptr;
    }

    TestFolder mFolder;
    Symbol mLocationName{"<AmbienceTest>/"};
    Ptr<ResourceConcreteLocation> mLocation;
    SoundMessageQueue mNotices;
    std::unique_ptr<AudioContext> mpContext;
};

constexpr TRange<float> kNone{0.0f, 0.0f};
constexpr TRange<float> kLong{10.0f, 15.0f};

} // namespace

TEST(AmbienceDescription, EventContextsStartAtTheirDefaultsAndACopiedDefinitionStartsUncounted) {
    SoundAmbience::EventContext context;
    EXPECT_FLOAT_EQ(context.mPlayChance, 100.0f);
    const struct {
        const char* name;
        TRange<float> value;
        float min, max;
    } ranges[] = {{"silent", context.mSilentTimeRange, 10, 15},
                  {"play", context.mPlayTimeRange, 10, 15},
                  {"volume", context.mVolumeRangedB, 0, 0},
                  {"fade", context.mVolumeFadeTimeRange, 0, 0}};
    for (const auto& r : ranges) {
        EXPECT_FLOAT_EQ(r.value.min, r.min) << r.name;
        EXPECT_FLOAT_EQ(r.value.max, r.max) << r.name;
    }
    // A context a reader adds to the array starts at the same defaults.
    MetaClassDescription* type = TypeDescriptionOf<SoundAmbience::EventContext>();
    ASSERT_NE(type, nullptr);
    alignas(SoundAmbience::EventContext) unsigned char raw[sizeof(SoundAmbience::EventContext)];
    std::memset(raw, 0xCD, sizeof(raw));
    ASSERT_TRUE(type->Construct(raw));
    auto* built = reinterpret_cast<SoundAmbience::EventContext*>(raw);
    EXPECT_FLOAT_EQ(built->mPlayChance, 100.0f);
    EXPECT_FLOAT_EQ(built->mSilentTimeRange.max, 15.0f);
    type->Destroy(raw);

    SoundAmbience::AmbienceDefinition definition;
    definition.mEvents.Push(context);
    definition.mEvents[0].mPlayChance = 40.0f;
    definition.mRefCount = 3;
    SoundAmbience::AmbienceDefinition* copy = SoundSystemInternal::MainThread::Context::CopyAmbience(definition);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mRefCount.load(), 0);
    ASSERT_EQ(copy->mEvents.GetSize(), 1);
    EXPECT_FLOAT_EQ(copy->mEvents[0].mPlayChance, 40.0f);
    SoundSystemInternal::MainThread::Context::ReleaseAmbienceCopy(copy);
    EXPECT_EQ(MetaClassDescription::FindByExtension("ambience"), TypeDescriptionOf<SoundAmbience::AmbienceDefinition>());
}

TEST_F(Ambience, ThePlayChanceDecidesEachRollAndChildrenStayHiddenFromTheMainThread) {
    // Seeded (0, 1, 1, 0) the generator first draws exactly 0: the only draw a chance of 0 plays on.
    const struct {
        const char* name;
        float chance;
        uint32_t seed[4];
        bool plays;
    } cases[] = {{"always, any draw", 100.0f, {7, 11, 13, 17}, true},
                 {"never, a zero draw", 0.0f, {0, 1, 1, 0}, true},
                 {"never, any other draw", 0.0f, {7, 11, 13, 17}, false},
                 {"half, a zero draw", 50.0f, {0, 1, 1, 0}, true}};
    for (const auto& c : cases) {
        mpContext->mRandom.Seed(c.seed[0], c.seed[1], c.seed[2], c.seed[3]);
        Ptr<AmbienceChannel> ambience = Play({Wind(c.chance, kLong, kLong)});
        ASSERT_TRUE(ambience) << c.name;
        EXPECT_EQ(ambience->GetKind(), Channel::eAmbience);
        EXPECT_TRUE(ambience->GetRecord().mbLooped) << "a temporary shutdown suspends it";
        mpContext->UpdateChannels(); // starts: entries only
        ASSERT_EQ(ambience->GetEntries().size(), 1u);
        EXPECT_EQ(ambience->GetEntries()[0].mChildId, -1);
        mpContext->UpdateChannels(); // the first update rolls every entry
        EventChannel* child = Child(*ambience);
        EXPECT_EQ(child != nullptr, c.plays) << c.name;
        const float timer = ambience->GetTimer(0);
        EXPECT_GE(timer, 10.0f) << c.name;
        EXPECT_LE(timer, 15.0f) << c.name;
        if (child) {
            EXPECT_EQ(child->GetChannelId(), -1) << c.name;
            EXPECT_EQ(child->GetRecord().mbReportPlayed, 0) << c.name;
            mpContext->UpdateChannels(); // the child starts
            ASSERT_NE(child->GetInstance(), nullptr) << c.name;
            EXPECT_EQ(child->GetState(), Channel::ePlaying) << c.name;
        }
        EXPECT_EQ(mpContext->FindChannel(7), ambience.Get());
        EXPECT_EQ(mpContext->FindChannel(-1), nullptr);
        ambience->RequestStop();
        ambience->Stop(true);
        for (int i = 0; i < 4; ++i) mpContext->UpdateChannels();
        EXPECT_EQ(mpContext->GetChannelCount(), 0u) << c.name;
    }
}

TEST_F(Ambience, AChildGetsRandomGameParametersAndASuccessfulRollMovesItsLevelWithoutRestartingIt) {
    mpContext->mRandom.Seed(3, 5, 7, 9);
    SoundAmbience::EventContext wind = Wind(100.0f, kNone, kNone);
    wind.mVolumeRangedB = {-12.0f, -6.0f};
    Ptr<AmbienceChannel> ambience = Play({wind});
    mpContext->UpdateChannels();
    mpContext->UpdateChannels();
    EventChannel* child = Child(*ambience);
    ASSERT_NE(child, nullptr);
    const int32_t first = ambience->GetEntries()[0].mChildId;
    const int32_t fade = ambience->GetEntries()[0].mFadeId;
    const float level = ambience->GetEntries()[0].mLevel;
    EXPECT_GE(level, -12.0f);
    EXPECT_LE(level, -6.0f);
    const auto& parameters = child->GetParameters();
    ASSERT_EQ(parameters.count(Symbol("Gust")), 1u);
    EXPECT_GE(parameters.at(Symbol("Gust")), 1.0f);
    EXPECT_LE(parameters.at(Symbol("Gust")), 4.0f);
    EXPECT_EQ(parameters.count(Symbol("Fixed")), 0u) << "not game-controlled";
    EXPECT_EQ(parameters.count(Symbol("Stop Trigger")), 0u) << "reserved";
    mpContext->UpdateChannels();
    EXPECT_EQ(ambience->GetEntries()[0].mChildId, first);
    EXPECT_NE(ambience->GetEntries()[0].mLevel, level) << "a new level each roll";
    EXPECT_EQ(ambience->GetEntries()[0].mFadeId, fade) << "the same fade moves";
}

TEST_F(Ambience, PausedTimersStandStillAndEmptyRangesRollEveryUpdate) {
    // A failed roll draws twice (the roll and the silence): the generator tells how often the entry rolled.
    const struct {
        const char* name;
        TRange<float> silent;
        bool paused;
        int rolls; // over five updates of one second after the first roll
    } cases[] = {{"empty silence", kNone, false, 5},
                 {"long silence", kLong, false, 0},
                 {"paused, empty silence", kNone, true, 0},
                 {"short silence", {2.5f, 2.5f}, false, 1}};
    for (const auto& c : cases) {
        mpContext->mRandom.Seed(7, 11, 13, 17);
        Ptr<AmbienceChannel> ambience = Play({Wind(0.0f, c.silent, kLong)});
        mpContext->UpdateChannels();
        ambience->Update(0.0f);
        ASSERT_EQ(Child(*ambience), nullptr) << c.name;
        const float timer = ambience->GetTimer(0);
        Random expected = mpContext->mRandom;
        if (c.paused) ambience->SetPaused(true);
        for (int i = 0; i < 5; ++i) ambience->Update(1.0f);
        for (int i = 0; i < 2 * c.rolls; ++i) expected.Next();
        EXPECT_EQ(mpContext->mRandom.Next(), expected.Next()) << c.name;
        if (c.paused) {
            EXPECT_FLOAT_EQ(ambience->GetTimer(0), timer) << c.name;
        }
        ambience->RequestStop();
        ambience->Stop(true);
        for (int i = 0; i < 3; ++i) mpContext->UpdateChannels();
    }
}

// The timers run down in passes of 32; only those that ran out roll, in entry order, whichever pass they sit in,
// and the padding after the last entry never rolls, even when dt is not a number. The expected timers are
// replayed from a copy of the generator: a roll that fails draws the chance, then the silence.
TEST_F(Ambience, TimersThatRunOutRollInEntryOrderAcrossPasses) {
    constexpr int kEntries = 37; // two passes, the second not a whole multiple of four
    std::vector<TRange<float>> silences;
    SoundAmbience::AmbienceDefinition definition;
    for (int i = 0; i < kEntries; ++i) {
        silences.push_back({0.02f + 0.05f * float(i % 7), 0.3f + 0.05f * float(i % 7)});
        definition.mEvents.Push(Wind(-1.0f, silences.back(), kLong)); // never plays
    }
    SoundPayload::PlayAmbience play;
    play.mChannelId = 7;
    play.mpDefinition = SoundSystemInternal::MainThread::Context::CopyAmbience(definition);
    Ptr<Channel> channel = mpContext->CreateAmbienceChannel(play);
    ASSERT_NE(channel, nullptr);
    mpContext->RegisterChannel(channel, channel->GetInternalId(), play.mChannelId);
    auto* ambience = static_cast<AmbienceChannel*>(channel.Get());
    mpContext->UpdateChannels(); // starts: every timer at 0
    mpContext->mRandom.Seed(3, 5, 7, 9);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first update rolls every entry; later ones some in one pass, some in the other, some in both.
    const float steps[] = {0.0f, 0.1f, 0.05f, 0.2f, 0.01f, 0.3f, 0.15f, 0.25f, nan, 0.1f};
    int rolledInFirstPass = 0, rolledInSecondPass = 0;
    for (const float dt : steps) {
        Random expected = mpContext->mRandom;
        std::vector<float> timers;
        for (int i = 0; i < kEntries; ++i) {
            const float left = ambience->GetTimer(size_t(i)) - dt;
            if (left > 0.0f) {
                timers.push_back(left);
                continue;
            }
            (i < 32 ? rolledInFirstPass : rolledInSecondPass) += 1;
            expected.Next(); // the chance
            const TRange<float>& silence = silences[size_t(i)];
            timers.push_back(silence.min + float(expected.Next()) * (1.0f / 4294967296.0f) * (silence.max - silence.min));
        }
        ambience->Update(dt);
        for (int i = 0; i < kEntries; ++i) EXPECT_EQ(ambience->GetTimer(size_t(i)), timers[size_t(i)]) << dt << " " << i;
        EXPECT_EQ(mpContext->mRandom.Next(), expected.Next()) << "draws in update of " << dt;
    }
    EXPECT_GT(rolledInFirstPass, kEntries);
    EXPECT_GT(rolledInSecondPass, 5);
    EXPECT_EQ(mpContext->GetChannelCount(), 1u); // no roll made a child
    ambience->RequestStop();
    ambience->Stop(true);
    for (int i = 0; i < 3; ++i) mpContext->UpdateChannels();
}

TEST_F(Ambience, AStoppedAmbienceLetsItsChildrenFadeAndStartsNoNewOnes) {
    mpContext->mRandom.Seed(7, 11, 13, 17);
    Ptr<AmbienceChannel> ambience = Play({Wind(100.0f, kNone, kLong), Wind(100.0f, kNone, kLong)});
    mpContext->UpdateChannels();
    // Only the first entry rolls before the stop.
    ambience->Update(0.0f);
    EventChannel* child = Child(*ambience, 0);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(Child(*ambience, 1), nullptr);
    mpContext->UpdateChannels(); // children start
    AudioEventInstance* instance = child->GetInstance();
    ASSERT_NE(instance, nullptr);

    // A child that went is not replaced while the ambience stops.
    Channel* second = Child(*ambience, 1);
    second->RequestStop();
    second->Stop(true);
    mpContext->UpdateChannels();
    mpContext->UpdateChannels();
    ASSERT_EQ(Child(*ambience, 1), nullptr);
    const size_t channels = mpContext->GetChannelCount();

    ambience->RequestStop();
    ambience->Stop(false);
    // The soft stop lets the event end its own way: its trigger is raised, it still plays.
    EXPECT_EQ(instance->GetPlaybackState(), AudioPlaybackState::ePlaying);
    EXPECT_FLOAT_EQ(instance->GetParameterValue(instance->FindParameter("Stop Trigger")), 1.0f);
    ambience->Update(20.0f); // both timers run out
    EXPECT_EQ(Child(*ambience, 1), nullptr);
    EXPECT_EQ(mpContext->GetChannelCount(), channels);
    EXPECT_TRUE(ambience->IsPlaying());
}

TEST_F(Ambience, AChildStoppedBeforeItsFirstFrameNeverPlays) {
    // Empty ranges roll every frame: a zero draw plays in one frame, and the next draw silences the layer in the
    // next, where the ambience ticks before the child it made (a greater id) has started. Seeded (0, 1, 2, 0) the
    // generator draws 0 (plays), then the level, "Gust" and the time, then a draw above 0 (falls silent).
    mpContext->mRandom.Seed(0, 1, 2, 0);
    Ptr<AmbienceChannel> ambience = Play({Wind(0.0f, kNone, kNone)});
    mpContext->UpdateChannels(); // starts: entries only
    mpContext->UpdateChannels(); // rolls: a child joins after the update
    const int32_t childId = ambience->GetEntries()[0].mChildId;
    ASSERT_GE(childId, 0);
    Ptr<Channel> child = mpContext->FindChannelByInternalId(childId);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->GetState(), Channel::eNew);
    mpContext->UpdateChannels(); // the roll fails before the child's first tick
    EXPECT_EQ(ambience->GetEntries()[0].mChildId, -1);
    EXPECT_NE(child->GetState(), Channel::ePlaying);
    for (int i = 0; i < 3; ++i) mpContext->UpdateChannels();
    EXPECT_TRUE(child->IsDone()) << "left playing with nobody to stop it";
    EXPECT_EQ(mpContext->FindChannelByInternalId(childId), nullptr);
    EXPECT_EQ(static_cast<EventChannel*>(child.Get())->GetInstance(), nullptr);
    EXPECT_EQ(mpContext->GetChannelCount(), 1u);
    ambience->RequestStop();
    ambience->Stop(false);
    for (int i = 0; i < 3; ++i) mpContext->UpdateChannels();
    EXPECT_EQ(mpContext->GetChannelCount(), 0u);
}
