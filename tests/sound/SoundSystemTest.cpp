#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/sound/audiothread/SampleDataCache.h"
#include "GameEngine/stream/ResourceAddress.h"

#include "resource/TestFolder.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <thread>
#include <vector>

using SoundSystemInternal::AudioThread::AudioContext;
using SoundSystemInternal::AudioThread::IsHeartbeatStalled;
using SoundSystemInternal::AudioThread::SampleDataCache;

namespace {

// Starts the sound system with these settings and shuts it down with the test.
struct ScopedSound {
    explicit ScopedSound(SoundStartSettings settings) {
        SoundSystem::SetStartSettings(settings);
        SoundSystem::Initialize();
    }
    ~ScopedSound() {
        SoundSystem::Shutdown();
        SoundSystem::SetStartSettings(SoundStartSettings());
    }
    SoundSystem& operator*() { return *GetSoundSystem(); }
    SoundSystem* operator->() { return GetSoundSystem(); }
};

SoundStartSettings Scripted() {
    SoundStartSettings settings;
    settings.mBackendFactory = [] { return std::make_unique<ScriptedAudioBackend>(); };
    settings.mPoolBytes = 4 << 20;
    return settings;
}

} // namespace

TEST(SoundSystem, StartsInLowLevelModeOnTheLoopbackDeviceOnce) {
    SoundSystem::Shutdown(); // without a system: nothing
    EXPECT_FALSE(SoundSystem::IsCreated());
    SoundStartSettings settings;
    settings.mbHeadless = true;
    settings.mPoolBytes = 4 << 20;
    ScopedSound sound(settings);
    SoundSystem* first = GetSoundSystem();
    SoundSystem::Initialize();
    EXPECT_EQ(GetSoundSystem(), first);
    ASSERT_FALSE(sound->IsDisabled());
    EXPECT_FALSE(sound->HasMasterBanks());
    EXPECT_TRUE(sound->ModulesMayPlay());
    EXPECT_EQ(sound->DescribeOutput(), "low-level mode on the loopback device, 48000 Hz");
}

TEST(SoundSystem, AFailedStartDisablesSoundFreesItsMemoryAndAnswersWithoutPosting) {
    std::atomic<bool> release{false};
    struct Case {
        const char* what;
        SoundStartSettings settings;
    };
    std::vector<Case> cases;
    cases.push_back({"no thread", Scripted()});
    cases.back().settings.mbFailThreadCreation = true;
    cases.push_back({"no output", Scripted()});
    cases.back().settings.mBackendFactory = [] { return std::unique_ptr<AudioBackend>(); };
    cases.push_back({"silent thread", Scripted()});
    cases.back().settings.mStartLimitMs = 100;
    cases.back().settings.mAudioThreadStartHook = [&release] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (Case& c : cases) {
        const int64_t before = EngineHeap::BytesInUse();
        release.store(false);
        {
            ScopedSound sound(c.settings);
            ASSERT_TRUE(sound->IsDisabled()) << c.what;
            EXPECT_EQ(sound->DescribeOutput(), "") << c.what;
            if (!sound->GetAudioContext().IsRunning()) {
                // Pool (megabytes) and start record are gone already; the queues stay with the system.
                EXPECT_LT(EngineHeap::BytesInUse() - before, 1 << 20) << c.what;
            }
            EXPECT_EQ(sound->QueryChannelTimelinePosition(3), 0.0f);
            EXPECT_EQ(sound->QuerySoundLength(Symbol("a"), Symbol("b"), 0), 0.0f);
            EXPECT_TRUE(sound->QuerySoundEventGuid(Symbol("Display")).IsEmpty());
            EXPECT_FALSE(sound->ShutdownAudioTemporarily());
            sound->PostMuteSystem(true);
            sound->Update();
            SoundData data;
            bool pending = true;
            EXPECT_EQ(sound->QueryAsyncSoundDataLength(data, Symbol("a"), Symbol("b"), false, &pending), 0.0f);
            EXPECT_FALSE(pending);
            EXPECT_EQ(sound->GetAudioContext().mImmediateQueue.GetWriteLength(), 0u) << c.what;
            EXPECT_EQ(sound->GetAudioContext().mFrameQueue.GetWriteLength(), 0u) << c.what;
            release.store(true);
        }
        EXPECT_EQ(EngineHeap::BytesInUse(), before) << c.what;
    }
}

TEST(SoundSystem, BlockingCallsAndTheRendezvousReachTheAudioThread) {
    ScopedSound sound(Scripted());
    ASSERT_FALSE(sound->IsDisabled());
    EXPECT_EQ(sound->QueryChannelTimelinePosition(12), 0.0f);
    EXPECT_EQ(sound->QuerySoundEventLength(Symbol("{guid}")), 0.0f);
    sound->PostMuteSystem(true);
    sound->PostPauseSystem(true);
    sound->SetAudioThreadPauseThreshold(2.5f);
    bool muted = false, paused = false;
    double threshold = 0.0;
    ASSERT_TRUE(sound->SynchronizeAudioThread([&](AudioContext& context) {
        muted = context.mpAudio->GetMasterGroup()->IsMuted();
        paused = context.mpAudio->GetMasterGroup()->IsPaused();
        threshold = context.mHeartbeatThreshold;
    }));
    EXPECT_TRUE(muted);
    EXPECT_TRUE(paused);
    EXPECT_EQ(threshold, 2.5);
    EXPECT_TRUE(sound->ShutdownAudioTemporarily());
    bool present = true;
    sound->SynchronizeAudioThread([&](AudioContext& context) { present = context.mpAudio != nullptr; });
    EXPECT_FALSE(present);
    EXPECT_TRUE(sound->RestartAudio());
    sound->SynchronizeAudioThread([&](AudioContext& context) { present = context.mpAudio != nullptr; });
    EXPECT_TRUE(present);
}

TEST(SoundSystem, AKnownLengthPostsNothingAndAnUnknownOneIsAThousandSecondsForNow) {
    ScopedSound sound(Scripted());
    SoundData known;
    known.mLength = 2.5f;
    SoundData unknown;
    struct Case {
        SoundData* data;
        float answer;
        bool pending;
        bool posts;
    };
    for (Case c : {Case{&known, 2.5f, false, false}, Case{&unknown, 1000.0f, true, true}}) {
        const uint32_t before = sound->GetAudioContext().mFrameQueue.GetWriteLength();
        bool pending = !c.pending;
        EXPECT_EQ(sound->QueryAsyncSoundDataLength(*c.data, Symbol("voice.wav"), Symbol("Folder"), false, &pending),
                  c.answer);
        EXPECT_EQ(pending, c.pending);
        EXPECT_EQ(sound->GetAudioContext().mFrameQueue.GetWriteLength() > before, c.posts);
    }
}

// A sound's record asks the audio thread for its length when it does not know it or is forced, and has its file
// loaded into the sample cache as a stream or as a sample.
TEST(SoundSystem, ASoundMeasuresWhatItDoesNotKnowAndPreloadsInTheModeAsked) {
    ScopedSound sound(Scripted());
    ASSERT_FALSE(sound->IsDisabled());
    SoundData known;
    known.mName = Symbol("known.wav");
    known.SetLength(2.5f);
    SoundData unknown;
    unknown.mName = Symbol("missing.wav");
    EXPECT_EQ(known.GetLength(false), 2.5f);
    EXPECT_EQ(unknown.GetLength(false), 0.0f) << "the thread cannot open it";
    EXPECT_EQ(unknown.GetLengthCached(), 0.0f);
    EXPECT_EQ(known.GetLength(true), 0.0f) << "forced: measured again";

    for (bool stream : {true, false}) {
        SoundData data;
        data.mName = Symbol(stream ? "streamed.wav" : "sampled.wav");
        data.Preload(stream);
        int32_t found = -1;
        bool streamed = !stream;
        // The frame hands the batch over; the thread drains the frame queue after answering a rendezvous: the
        // second one has seen the preload.
        sound->Update();
        sound->SynchronizeAudioThread(nullptr);
        sound->SynchronizeAudioThread([&](AudioContext& context) {
            const SampleDataCache::Entry* entry =
                context.mpCache ? context.mpCache->FindEntry({data.mName, Symbol(), false}) : nullptr;
            found = entry ? 1 : 0;
            if (entry) streamed = entry->mbStream;
        });
        EXPECT_EQ(found, 1) << data.mName.ToNameText();
        EXPECT_EQ(streamed, stream) << data.mName.ToNameText();
        const uint32_t before = sound->GetAudioContext().mFrameQueue.GetWriteLength();
        data.Unload();
        EXPECT_GT(sound->GetAudioContext().mFrameQueue.GetWriteLength(), before) << "the unload is posted";
    }
}

// A preload of the resource loader (a scene's or a dialog's package, a script's) that lists event data asks the
// sound system to preload the event's samples: the request is posted for the audio thread, and nothing is queued
// for loading as a resource. Without a sound system the same preload does nothing.
TEST(SoundSystem, TheResourceLoadersPreloadOfEventDataQueuesItsSamples) {
    ASSERT_TRUE(AsyncLoadManager::Create());
    AsyncLoadServices::Install(&SoundSystem::GetPreloadServices());
    MetaClassDescription* type = TypeDescriptionOf<SoundEventData>();
    const ResourceAddress address(Symbol("{e1}"));
    {
        ScopedSound sound(Scripted());
        ASSERT_FALSE(sound->IsDisabled());
        const uint32_t before = sound->GetAudioContext().mFrameQueue.GetWriteLength();
        PreloadRequestList list;
        AsyncLoadManager::Get()->Preload(list, address, type, 0.5f, 0, false, -1.0f);
        EXPECT_EQ(list.mEntries.GetSize(), 0) << "event data is not read as a resource";
        EXPECT_GT(sound->GetAudioContext().mFrameQueue.GetWriteLength(), before) << "the preload is posted";
    }
    PreloadRequestList list;
    AsyncLoadManager::Get()->Preload(list, address, type, 0.5f, 0, false, -1.0f);
    EXPECT_EQ(list.mEntries.GetSize(), 0);
    AsyncLoadServices::Install(nullptr);
    AsyncLoadManager::Destroy();
}

TEST(SoundSystem, NoHeartbeatForMoreThanTheThresholdSetsTheStall) {
    std::atomic<double> now{100.0};
    SoundStartSettings settings = Scripted();
    settings.mClock = [&now] { return now.load(); };
    ScopedSound sound(settings);
    sound->Update();
    now.store(100.9);
    // The thread drains the frame queue after answering a rendezvous: the second one has seen the heartbeat
    // handled (at 100.9 at the latest).
    sound->SynchronizeAudioThread(nullptr);
    sound->SynchronizeAudioThread(nullptr);
    EXPECT_FALSE(IsHeartbeatStalled());
    now.store(102.0); // over a second since the heartbeat, whenever the thread handled it
    ASSERT_TRUE(WaitUntil([] { return IsHeartbeatStalled(); }));
    sound->Update();
    ASSERT_TRUE(WaitUntil([] { return !IsHeartbeatStalled(); }));
}

// Paced by its frames, the loopback mix covers exactly the time the frames stamped, however the two threads
// are scheduled: the clock running on past the last frame adds nothing, and the last frame is mixed before the
// system shuts down. The channels' time estimates read the same clock.
TEST(SoundSystem, FramesPaceTheLoopbackMixAndTheChannelsEstimates) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    std::atomic<double> now{1.0};
    SoundStartSettings settings;
    settings.mbHeadless = true;
    settings.mPoolBytes = 4 << 20;
    settings.mClock = [&now] { return now.load(); };
    settings.mbPacedByFrames = true;
    settings.mWavPath = folder.Join("mix.wav");
    {
        ScopedSound sound(settings);
        ASSERT_FALSE(sound->IsDisabled());
        ASSERT_EQ(sound->DescribeOutput(), "low-level mode on the loopback device, 48000 Hz");
        EXPECT_EQ(SoundChannelRecord::Counter(), int64_t(1e9));
        for (int frame = 1; frame <= 45; ++frame) {
            now.store(1.0 + frame / 30.0);
            sound->Update();
            if (frame % 15 == 0) {
                // The clock runs on while the thread is free to mix: nothing is mixed past the frames' stamps.
                now.store(now.load() + 0.5);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                now.store(1.0 + frame / 30.0);
            }
        }
        EXPECT_EQ(SoundChannelRecord::Counter(), int64_t((1.0 + 45 / 30.0) * 1e9));
    }
    EXPECT_NE(SoundChannelRecord::Counter(), int64_t((1.0 + 45 / 30.0) * 1e9)) << "the monotonic clock again";
    SF_INFO info{};
    SNDFILE* mix = sf_open(folder.Join("mix.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(mix, nullptr);
    sf_close(mix);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_NEAR(double(info.frames), 1.5 * 48000, 1.0) << "45 frames of 1/30 s";
}

TEST(SoundSystemStress, AHundredStartsAndShutdowns) {
    for (int i = 0; i < 100; ++i) {
        ScopedSound sound(Scripted());
        ASSERT_FALSE(sound->IsDisabled()) << i;
        sound->Update();
        if (i % 10 == 0) {
            EXPECT_EQ(sound->QueryChannelTimelinePosition(i), 0.0f);
            sound->PostPauseSystem(i % 20 == 0);
        }
    }
}

TEST(SoundFiles, NamesNotTwoHexNumbersAroundOneSlashAreNotFound) {
    AudioFileCallbacks files = SoundSystemInternal::AudioThread::GetSoundFileCallbacks();
    EXPECT_EQ(SoundSystemInternal::AudioThread::SoundFileName(Symbol(uint64_t(0x1f)), Symbol(uint64_t(0xABC))),
              "1f/abc");
    for (const char* name : {"", "1f", "1f/", "/2a", "1f/2a/3b", "xyz/2a", "1f/2a ", " 1f/2a", "-1/2a",
                             "11111111111111111/2a", "1f/0x2a", "ffffffffffffffff/ffffffffffffffff"}) {
        uint64_t size = 0;
        void* handle = nullptr;
        EXPECT_EQ(files.mOpen(name, &size, &handle, files.mpUser), eAudioFileNotFound) << '"' << name << '"';
        EXPECT_EQ(handle, nullptr);
    }
}

// Rendezvous, blocking calls and frame batches, back to back: every call is answered and the audio thread's
// state read while it is parked is what the last rendezvous wrote.
TEST(SoundSystemStress, RendezvousBetweenFrames) {
    ScopedSound sound(Scripted());
    ASSERT_FALSE(sound->IsDisabled());
    for (int i = 0; i < 300; ++i) {
        sound->Update();
        const double threshold = 1.0 + i;
        ASSERT_TRUE(sound->SynchronizeAudioThread([&](AudioContext& context) { context.mHeartbeatThreshold = threshold; }));
        double seen = 0.0;
        ASSERT_TRUE(sound->SynchronizeAudioThread([&](AudioContext& context) { seen = context.mHeartbeatThreshold; }));
        ASSERT_EQ(seen, threshold);
        if (i % 3 == 0) sound->PostMuteSystem(i % 2 == 0);
    }
}

// The first frame runs; a loading call skips every frame while set and exactly two more after it ends.
TEST(SoundFrameSkip, ALoadingCallSkipsWhileSetAndTwoFramesAfter) {
    struct Case {
        const char* what;
        std::vector<bool> loadingCalls;
        std::vector<bool> skips;
    };
    const Case cases[] = {
        {"no loading call", {false, false, false}, {false, false, false}},
        {"one frame with a call", {true, false, false, false, false}, {true, true, true, false, false}},
        {"a long call", {true, true, true, false, false, false}, {true, true, true, true, true, false}},
        {"a call again while the two skip", {true, false, true, false, false, false}, {true, true, true, true, true, false}},
        {"later frames first", {false, true, false, false, false}, {false, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFrameSkip skip;
        std::vector<bool> skips;
        for (bool call : c.loadingCalls) skips.push_back(skip.Next(call));
        EXPECT_EQ(skips, c.skips);
    }
}
