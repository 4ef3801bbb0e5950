// The sample's synthesized sounds, played by a running audio thread on the loopback device.

#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/EventChannel.h"
#include "GameEngine/sound/audiothread/EventGuidTables.h"
#include "SoundBankBuild/SoundBankBuild.h"
#include "program/ProgramPaths.h"
#include "resource/TestFolder.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using SoundSystemInternal::AudioThread::AudioContext;

namespace {

// Both tests mount the built sample as the location "<Sample>/", run an AudioContext on a clock
// they move by hand, and then measure the wav file it wrote. The first starts the audio thread and
// talks to it only through message queues. The second never starts it but runs each frame's work
// itself, so a mute falls on an exact frame. In both, the context is gone before the location is
// let go and the resource system shut down, and the mix is read last.
std::string BuiltSample() {
    // With a null second argument realpath allocates the result, which has to be freed. If it
    // fails, the path is used as given, and freeing null does nothing.
    char* resolved = ::realpath(SAMPLE_DATA_DIR, nullptr);
    std::string path = resolved ? resolved : SAMPLE_DATA_DIR;
    std::free(resolved);
    // realpath returns a folder without a closing slash, so one is added.
    return path + "/";
}

} // namespace

TEST(SampleSound, TheBellRingsForItsLengthOnTheLoopbackDeviceAndThenItsChannelStops) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(ResourceSystem::Initialize());
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Sample>/"), String(BuiltSample().c_str()), false);
    ASSERT_TRUE(location);

    // The audio thread's clock is moved by this test, so the mix covers exactly the time the test lets pass.
    std::atomic<double> now{1.0};
    SoundStartSettings settings;
    settings.mbHeadless = true;
    settings.mPoolBytes = 8 << 20;
    // The audio thread reads the clock while the test moves it, hence the atomic. It is captured
    // by reference, so it has to outlive the context, as the queue of notices does.
    settings.mClock = [&now] { return now.load(); };
    settings.mWavPath = folder.Join("mix.wav");
    SoundMessageQueue notices;
    notices.Build(65536);
    {
        AudioContext context(settings);
        ASSERT_TRUE(context.Start(&notices));
        const SoundMessageKinds& kinds = SoundMessageKinds::Get();
        SoundPayload::PlaySoundData play;
        play.mRecord.mChannelId = 3;
        play.mRecord.mbReportPlayed = 1;
        play.mResource = Symbol("bell.ogg");
        play.mLocation = Symbol("<Sample>/");
        // The message is only posted here; it goes out with the first heartbeat, at the Publish in
        // the loop.
        context.mFrameQueue.Post(kinds.PlaySoundData, &play, sizeof(play));
        bool started = false, stopped = false, failed = false;
        int steps = 0;
        EXPECT_TRUE(WaitUntil([&] {
            // A frame's worth of time and a heartbeat, handed over once the last batch was taken.
            if (context.mFrameQueue.IsTaken()) {
                // Each step is 0.02 seconds, so the limit of 1000 steps lets about 20 seconds of
                // mix pass, ten times the length of the bell.
                now = now.load() + 0.02;
                ++steps;
                context.mFrameQueue.Post(kinds.Heartbeat, nullptr, 0);
                context.mFrameQueue.Publish();
                // The thread is woken after the batch is published, so that it finds the batch
                // when it looks.
                context.mWakeEvent.Set();
            }
            if (const SoundMessageBuffer* batch = notices.Take()) {
                const uint8_t* cursor = nullptr;
                Symbol kind;
                uint32_t size = 0;
                // The null cursor starts at the first message, and one batch can hold several, so
                // it is read to its end.
                while (SoundMessageQueue::Next(*batch, cursor, kind, size)) {
                    if (kind == kinds.ChannelPlayed) {
                        auto played = ReadSoundPayload<SoundPayload::ChannelPlayed>(cursor, size);
                        // The flags keep their value once set, because the notice of the start and
                        // that of the stop can come in different batches.
                        started = started || (played.mChannelId == 3 && played.mbStarted);
                        failed = failed || (played.mChannelId == 3 && !played.mbStarted);
                    }
                    if (kind == kinds.ChannelStopped)
                        stopped = stopped || ReadSoundPayload<SoundPayload::ChannelStopped>(cursor, size).mChannelId == 3;
                }
            }
            // A failed start ends the wait at once, and the checks after the loop then tell it
            // apart from a normal end.
            return stopped || failed || steps > 1000;
        }));
        EXPECT_TRUE(started);
        EXPECT_TRUE(stopped);
        context.Stop();
    }
    // The last reference held here is dropped before the resource system goes down.
    location = nullptr;
    ResourceSystem::Shutdown();

    // The mix holds the bell from its first sound to its last: its two seconds.
    SF_INFO info{};
    SNDFILE* mix = sf_open(folder.Join("mix.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(mix, nullptr);
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(mix, samples.data(), info.frames);
    sf_close(mix);
    int64_t first = -1, last = -1;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 1e-3f) {
            // Samples of all channels are interleaved, so dividing by the channel count gives the
            // frame: in stereo, sample 7 belongs to frame 3.
            if (first < 0) first = int64_t(i) / info.channels;
            last = int64_t(i) / info.channels;
        }
    }
    ASSERT_GE(first, 0);
    // Silence before and after the bell does not count. At 48000 frames a second, a first sound at
    // frame 960 and a last at 96960 make 2.0 seconds.
    EXPECT_NEAR(double(last - first) / info.samplerate, 2.0, 0.15);
}

namespace {

// The RMS of each thirtieth of a second of a mix file (all channels).
std::vector<double> LoudnessByFrame(const std::string& path) {
    SF_INFO info{};
    SNDFILE* mix = sf_open(path.c_str(), SFM_READ, &info);
    // An empty result fails the caller's size check before any entry is read.
    if (!mix) return {};
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(mix, samples.data(), info.frames);
    sf_close(mix);
    // At 48000 Hz in stereo this is 1600 times 2, or 3200 samples. A shorter rest at the end of
    // the file is left out.
    const size_t perFrame = size_t(info.samplerate / 30) * size_t(info.channels);
    std::vector<double> loudness;
    for (size_t start = 0; start + perFrame <= samples.size(); start += perFrame) {
        double sum = 0.0;
        for (size_t i = start; i < start + perFrame; ++i) sum += double(samples[i]) * samples[i];
        loudness.push_back(std::sqrt(sum / double(perFrame)));
    }
    return loudness;
}

} // namespace

// The hill's wind plays on the sample's ambience bus, which is the player's ambience control: muted by the
// player (user-control slot 3), the mix holds none of it; let go, the wind is heard again.
TEST(SampleSound, TheWindIsSilentWhileThePlayerMutesTheAmbience) {
    using SoundSystemInternal::AudioThread::EventChannel;
    using SoundSystemInternal::AudioThread::GuidKey;
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(ResourceSystem::Initialize());
    const Symbol locationName("<Sample>/");
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::FindOrCreate(locationName, String(BuiltSample().c_str()), false);
    ASSERT_TRUE(location);

    std::atomic<double> now{1.0};
    SoundStartSettings settings;
    settings.mbHeadless = true;
    settings.mClock = [&now] { return now.load(); };
    settings.mWavPath = folder.Join("wind.wav");
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    {
        AudioContext context(settings);
        SoundMessageQueue notices;
        notices.Build(65536);
        // Start is not called in this test, so the queue it would have been given is set by hand.
        context.mpNotificationQueue = &notices;
        ASSERT_TRUE(context.LoadMasterBanks(locationName, locationName));
        ASSERT_TRUE(context.CreateAudioSystem());
        const Symbol bank[3] = {Symbol("hill.bank"), locationName, Symbol("Scene")};
        // The handler takes raw bytes: the bank's file, its location and "Scene" as three symbols
        // in a row.
        context.mImmediateHandlers.Dispatch(kinds.LoadEventBank, reinterpret_cast<const uint8_t*>(bank), sizeof(bank));
        context.RunFrameWork();
        auto mute = [&](bool on) {
            SoundPayload::OverrideMuteUserControlBus message{3, uint8_t(on ? 1 : 0)};
            context.mFrameHandlers.Dispatch(kinds.OverrideMuteUserControlBus, reinterpret_cast<const uint8_t*>(&message),
                                            sizeof(message));
        };
        // The mute is in place before the wind starts, so not even its first frame can be heard.
        mute(true);
        Ptr<EventChannel> wind = new EventChannel(&context, 1, EventChannel::eEvent, SoundChannelRecord(0),
                                                  GuidKey(SoundBankGuidFromPath("event:/Ambience/Wind")));
        ASSERT_FALSE(wind->HasFailed()) << "the hill's bank holds the wind";
        wind->Start(0.0f);
        // The clock stands still while the wind's sound opens: nothing is mixed meanwhile.
        ASSERT_TRUE(WaitUntil([&] {
            context.RunFrameWork();
            return wind->GetInstance() && wind->GetInstance()->GetVoice().IsValid();
        }));
        for (int frame = 1; frame <= 60; ++frame) {
            // The mute is lifted just before frame 31 is mixed, so frames 1 to 30 are the muted
            // second.
            if (frame == 31) mute(false);
            // The time is worked out from the frame number, not added up, so rounding errors do
            // not gather; frame 60 ends at 3.0.
            now = 1.0 + frame / 30.0;
            context.RunFrameWork();
        }
        // The channel gives up its voice while the audio system it belongs to still exists.
        wind->ReleaseVoice();
        context.TearDownAudio();
    }
    location = nullptr;
    ResourceSystem::Shutdown();

    const std::vector<double> loudness = LoudnessByFrame(folder.Join("wind.wav"));
    ASSERT_GE(loudness.size(), 60u);
    double muted = 0.0, heard = 0.0;
    for (size_t i = 0; i < 30; ++i) muted = std::max(muted, loudness[i]);
    // Entry i holds frame i + 1, so the muted frames are entries 0 to 29. Entry 30, the frame in
    // which the mute is let go, belongs to neither group.
    for (size_t i = 31; i < 60; ++i) heard = std::max(heard, loudness[i]);
    EXPECT_LT(muted, 1e-5) << "the wind while the ambience is muted";
    EXPECT_GT(heard, 0.005) << "the wind once the ambience is let go";
}
