// The sample's synthesized sounds, played by a running audio thread on the loopback device.

#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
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

std::string BuiltSample() {
    char* resolved = ::realpath(SAMPLE_DATA_DIR, nullptr);
    std::string path = resolved ? resolved : SAMPLE_DATA_DIR;
    std::free(resolved);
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
        context.mFrameQueue.Post(kinds.PlaySoundData, &play, sizeof(play));
        bool started = false, stopped = false, failed = false;
        int steps = 0;
        EXPECT_TRUE(WaitUntil([&] {
            // A frame's worth of time and a heartbeat, handed over once the last batch was taken.
            if (context.mFrameQueue.IsTaken()) {
                now = now.load() + 0.02;
                ++steps;
                context.mFrameQueue.Post(kinds.Heartbeat, nullptr, 0);
                context.mFrameQueue.Publish();
                context.mWakeEvent.Set();
            }
            if (const SoundMessageBuffer* batch = notices.Take()) {
                const uint8_t* cursor = nullptr;
                Symbol kind;
                uint32_t size = 0;
                while (SoundMessageQueue::Next(*batch, cursor, kind, size)) {
                    if (kind == kinds.ChannelPlayed) {
                        auto played = ReadSoundPayload<SoundPayload::ChannelPlayed>(cursor, size);
                        started = started || (played.mChannelId == 3 && played.mbStarted);
                        failed = failed || (played.mChannelId == 3 && !played.mbStarted);
                    }
                    if (kind == kinds.ChannelStopped)
                        stopped = stopped || ReadSoundPayload<SoundPayload::ChannelStopped>(cursor, size).mChannelId == 3;
                }
            }
            return stopped || failed || steps > 1000;
        }));
        EXPECT_TRUE(started);
        EXPECT_TRUE(stopped);
        context.Stop();
    }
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
            if (first < 0) first = int64_t(i) / info.channels;
            last = int64_t(i) / info.channels;
        }
    }
    ASSERT_GE(first, 0);
    EXPECT_NEAR(double(last - first) / info.samplerate, 2.0, 0.15);
}
