#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/LowLevelChannel.h"
#include "resource/TestFolder.h"
#include "support/WaitUntil.h"

#include "Host/audio/AudioSystem.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

using SoundSystemInternal::AudioThread::AudioContext;
using SoundSystemInternal::AudioThread::Channel;
using SoundSystemInternal::AudioThread::LowLevelChannel;

namespace {

constexpr int kRate = 48000;

// Sound files in a folder location, played by an audio-thread context on the loopback device that the test
// mixes block by block.
class SoundLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.Ok());
        ASSERT_TRUE(ResourceSystem::Initialize());
    }
    void TearDown() override {
        if (mpContext) mpContext->TearDownAudio();
        mpContext.reset();
        mLocation = nullptr;
        ResourceSystem::Shutdown();
    }
    // A mono 48 kHz sine; a loop region (both ends given as libsndfile takes them) and cue points when asked.
    void WriteTone(const char* name, int frames, float amplitude, int loopStart = -1, int loopEnd = -1,
                   std::vector<int> cues = {}) {
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(mFolder.Join(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        if (loopStart >= 0) {
            SF_INSTRUMENT instrument{};
            instrument.basenote = 60;
            instrument.velocity_hi = 127;
            instrument.key_hi = 127;
            instrument.loop_count = 1;
            instrument.loops[0].mode = SF_LOOP_FORWARD;
            instrument.loops[0].start = uint32_t(loopStart);
            instrument.loops[0].end = uint32_t(loopEnd);
            instrument.loops[0].count = 0;
            sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof(instrument));
        }
        if (!cues.empty()) {
            SF_CUES points{};
            points.cue_count = uint32_t(cues.size());
            for (size_t i = 0; i < cues.size(); ++i) {
                points.cue_points[i].indx = int32_t(i + 1);
                points.cue_points[i].position = uint32_t(cues[i]);
                points.cue_points[i].fcc_chunk = 0x61746164; // "data"
                points.cue_points[i].sample_offset = uint32_t(cues[i]);
            }
            sf_command(file, SFC_SET_CUE, &points, sizeof(points));
        }
        std::vector<float> samples(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            samples[size_t(i)] = amplitude * std::sin(2.0f * 3.14159265f * 440.0f * float(i) / kRate);
        sf_writef_float(file, samples.data(), frames);
        sf_close(file);
    }
    void Start() {
        mLocation = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<SoundTest>/"), String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mLocation);
        SoundStartSettings settings;
        settings.mbHeadless = true;
        settings.mClock = [this] { return mNow; };
        mpContext = std::make_unique<AudioContext>(settings);
        mNotices.Build(65536);
        mpContext->mpNotificationQueue = &mNotices;
        ASSERT_TRUE(mpContext->CreateAudioSystem());
        ASSERT_TRUE(mpContext->mpAudio->GetBackend().IsLoopback());
    }
    void Play(int32_t channelId, const char* name, bool looped) {
        SoundPayload::PlaySoundData play;
        play.mRecord.mChannelId = channelId;
        play.mRecord.mbLooped = looped;
        play.mResource = Symbol(name);
        play.mLocation = Symbol("<SoundTest>/");
        mpContext->mFrameHandlers.Dispatch(SoundMessageKinds::Get().PlaySoundData,
                                           reinterpret_cast<const uint8_t*>(&play), sizeof(play));
    }
    // One frame of channel work and frames of mix; answers the mix. The clock stands still, so that only
    // Render mixes (the layer would otherwise keep pace with the clock as well).
    std::vector<float> Step(int frames) {
        mpContext->RunFrameWork();
        std::vector<float> mix(size_t(frames) * 2);
        mpContext->mpAudio->Render(mix.data(), frames);
        return mix;
    }
    bool WaitPlaying(int32_t channelId) {
        return WaitUntil([&] {
            Step(256);
            Channel* channel = mpContext->FindChannel(channelId);
            return channel && channel->GetState() == Channel::ePlaying;
        });
    }
    static double Rms(const std::vector<float>& mix) {
        double sum = 0.0;
        for (float v : mix) sum += double(v) * double(v);
        return std::sqrt(sum / double(mix.size()));
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
    double mNow = 1.0;
    SoundMessageQueue mNotices;
    std::unique_ptr<AudioContext> mpContext;
};

} // namespace

TEST_F(SoundLoopback, ABellThroughSfxAtMinusSixDecibelsIsSixDecibelsQuieter) {
    WriteTone("bell.wav", kRate, 0.5f);
    Start();
    Play(1, "bell.wav", true);
    ASSERT_TRUE(WaitPlaying(1));
    Step(4800);
    const double loud = Rms(Step(9600));
    ASSERT_GT(loud, 0.01);
    SoundPayload::ChangeBusParameter quieter;
    quieter.mBus = Symbol("sfx");
    quieter.mParameter = 1;
    quieter.mValue = std::pow(10.0f, -6.0f / 20.0f);
    mpContext->mFrameHandlers.Dispatch(SoundMessageKinds::Get().ChangeBusParameter,
                                       reinterpret_cast<const uint8_t*>(&quieter), sizeof(quieter));
    Step(4800);
    const double quiet = Rms(Step(9600));
    EXPECT_NEAR(20.0 * std::log10(quiet / loud), -6.02, 0.1);
}

TEST_F(SoundLoopback, ALoopWithSyncPointsPlaysItsTailAfterASoftStopAndAWholeLoopStopsAtOnce) {
    // 1 s; the loop is 0.25 to 0.5 s with sync points at its start and middle; the tail is the last half.
    WriteTone("crackle.wav", kRate, 0.5f, kRate / 4, kRate / 2, {kRate / 4, kRate * 3 / 8});
    WriteTone("hum.wav", kRate, 0.5f, -1, -1, {kRate / 2});
    Start();
    Play(1, "crackle.wav", true);
    Play(2, "hum.wav", true);
    ASSERT_TRUE(WaitPlaying(1));
    ASSERT_TRUE(WaitPlaying(2));
    auto* crackle = static_cast<LowLevelChannel*>(mpContext->FindChannel(1));
    auto* hum = static_cast<LowLevelChannel*>(mpContext->FindChannel(2));
    EXPECT_TRUE(crackle->HasReleaseTail());
    EXPECT_FALSE(hum->HasReleaseTail());
    for (int i = 0; i < 20; ++i) Step(2400); // a second: it has gone round its loop
    uint32_t position = 0;
    crackle->GetVoice().GetPosition(&position);
    EXPECT_GE(position, 240u); // inside its loop region
    EXPECT_LT(position, 500u);
    crackle->Stop(false);
    hum->Stop(false);
    EXPECT_FALSE(hum->GetVoice().IsValid());
    EXPECT_TRUE(crackle->GetVoice().IsValid());
    uint32_t furthest = 0;
    int blocks = 0;
    while (crackle->GetVoice().IsValid() && blocks < 100) {
        Step(480);
        ++blocks;
        if (crackle->GetVoice().GetPosition(&position) == eAudioOk) furthest = std::max(furthest, position);
    }
    EXPECT_FALSE(crackle->GetVoice().IsValid());
    EXPECT_GT(furthest, 600u); // it went on into the tail
    EXPECT_GE(blocks, 45); // and played it: half a second or more in 10 ms blocks
}

TEST_F(SoundLoopback, AThreeDSoundIsLouderOnTheListenersSideAndTurningTheListenerSwapsTheSides) {
    WriteTone("crackle.wav", kRate, 0.5f);
    Start();
    SoundPayload::PlaySoundData play;
    play.mRecord.mChannelId = 1;
    play.mRecord.mbLooped = 1;
    play.mRecord.mb3d = 1;
    play.mRecord.mPosition[0] = 4.0f; // beside the listener, who faces +z from the origin
    play.mResource = Symbol("crackle.wav");
    play.mLocation = Symbol("<SoundTest>/");
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    mpContext->mFrameHandlers.Dispatch(kinds.PlaySoundData, reinterpret_cast<const uint8_t*>(&play), sizeof(play));
    ASSERT_TRUE(WaitPlaying(1));
    const auto sides = [&] {
        Step(4800);
        const std::vector<float> mix = Step(9600);
        double left = 0.0, right = 0.0;
        for (size_t i = 0; i + 1 < mix.size(); i += 2) {
            left += double(mix[i]) * mix[i];
            right += double(mix[i + 1]) * mix[i + 1];
        }
        return std::pair{left, right};
    };
    const auto [left, right] = sides();
    ASSERT_GT(left + right, 0.0);
    // The engine's cameras see +x on their left when they look along +z (the sample's Signpost, east of the
    // hill's camera, stands on the left of the screen): the ears agree with the eyes.
    const bool leftLouder = left > right;
    EXPECT_TRUE(leftLouder) << "left " << left << " right " << right;
    EXPECT_GT(std::fabs(10.0 * std::log10(left / right)), 3.0) << "a source beside the listener is panned";

    // The listener turns round (half a turn about +y): the source is now on its other side.
    SoundPayload::UpdateListener turned;
    turned.mListenerOrientation[1] = 1.0f;
    turned.mListenerOrientation[3] = 0.0f;
    mpContext->mFrameHandlers.Dispatch(kinds.UpdateListener, reinterpret_cast<const uint8_t*>(&turned), sizeof(turned));
    const auto [leftAfter, rightAfter] = sides();
    EXPECT_EQ(leftAfter > rightAfter, !leftLouder);
    EXPECT_GT(std::fabs(10.0 * std::log10(leftAfter / rightAfter)), 3.0);
}

TEST_F(SoundLoopback, ACaveKeepsItsEchoLongAfterABurstThatOffSilences) {
    // A tenth of a second of tone, then silence: what is left half a second later is the reverb's tail.
    WriteTone("burst.wav", kRate / 10, 0.5f);
    Start();
    const auto tailAfterBurst = [&](int32_t preset, int32_t channelId) {
        SoundPayload::ChangeReverb change{SoundReverbDefinition::FromPreset(preset)};
        mpContext->mFrameHandlers.Dispatch(SoundMessageKinds::Get().ChangeReverb,
                                           reinterpret_cast<const uint8_t*>(&change), sizeof(change));
        // The blend takes half a second of the context's clock.
        for (int i = 0; i < 12; ++i) {
            mNow += 0.05;
            Step(2400);
        }
        EXPECT_GE(mpContext->GetReverbBlend(), 1.0f);
        EXPECT_EQ(mpContext->GetCurrentReverb().mbEnabled, preset != 0);
        EXPECT_NEAR(mpContext->GetCurrentReverb().mfDecayTime, SoundReverbDefinition::FromPreset(preset).mfDecayTime, 1e-5f);
        Play(channelId, "burst.wav", false);
        EXPECT_TRUE(WaitPlaying(channelId));
        for (int i = 0; i < 10; ++i) Step(2400); // the burst and half a second after it
        double energy = 0.0;
        for (int i = 0; i < 4; ++i) {
            const std::vector<float> mix = Step(2400);
            for (float v : mix) energy += double(v) * v;
        }
        return energy;
    };
    const double off = tailAfterBurst(0, 1);
    const double cave = tailAfterBurst(9, 2);
    EXPECT_GT(10.0 * std::log10((cave + 1e-30) / (off + 1e-30)), 20.0) << "off " << off << " cave " << cave;
}

TEST_F(SoundLoopback, ASecondReverbChangeRestartsFromOffAndStepsAreClamped) {
    Start();
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    SoundPayload::ChangeReverb cave{SoundReverbDefinition::FromPreset(9)};
    mpContext->mFrameHandlers.Dispatch(kinds.ChangeReverb, reinterpret_cast<const uint8_t*>(&cave), sizeof(cave));
    mNow += 10.0; // a long pause counts as 0.05 s
    mpContext->BlendReverb();
    EXPECT_FLOAT_EQ(mpContext->GetReverbBlend(), 0.1f);
    mNow += 0.1;
    mpContext->BlendReverb();
    EXPECT_FLOAT_EQ(mpContext->GetReverbBlend(), 0.2f);
    mpContext->BlendReverb(); // no time has passed: nothing
    EXPECT_FLOAT_EQ(mpContext->GetReverbBlend(), 0.2f);
    SoundPayload::ChangeReverb hall{SoundReverbDefinition::FromPreset(8)};
    mpContext->mFrameHandlers.Dispatch(kinds.ChangeReverb, reinterpret_cast<const uint8_t*>(&hall), sizeof(hall));
    mNow += 0.05;
    mpContext->BlendReverb();
    EXPECT_FLOAT_EQ(mpContext->GetReverbBlend(), 0.1f);
    EXPECT_EQ(mpContext->GetCurrentReverb(),
              SoundReverbDefinition::Blend(SoundReverbDefinition::FromPreset(0), SoundReverbDefinition::FromPreset(8), 0.1f));
}
