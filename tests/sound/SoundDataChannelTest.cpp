// What a sound-data channel takes from its sound's properties and its controller: pitch, volume, bus and the
// scene's reverb send.
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/sound/mainthread/SoundDataChannel.h"

#include <gtest/gtest.h>

using namespace SoundSystemInternal::MainThread;

TEST(SoundDataChannelTest, CentsVolumeAndTheLowPassAmountBecomeFactorsAndCutoffs) {
    struct Case {
        int32_t cents;
        float pitch;
    } pitches[] = {{1200, 2.0f}, {-1200, 0.5f}, {0, 1.0f}, {700, 1.4983071f}};
    for (const Case& c : pitches) EXPECT_NEAR(SoundDataPitchFactor(c.cents), c.pitch, 1e-4f) << c.cents;

    PropertySet props;
    EXPECT_FLOAT_EQ(SoundDataVolumeFactor(&props), 1.0f) << "no key: unchanged";
    EXPECT_FLOAT_EQ(SoundDataPitchFactor(&props), 1.0f);
    props.SetKeyValue<float>(Symbol("Sound Data: Volume dB"), -20.0f, true);
    props.SetKeyValue<int32_t>(Symbol("Sound Data: Pitch Cents"), -1200, true);
    EXPECT_NEAR(SoundDataVolumeFactor(&props), 0.1f, 1e-6f);
    EXPECT_NEAR(SoundDataPitchFactor(&props), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(SoundDataVolumeFactor(nullptr), 1.0f);

    EXPECT_FLOAT_EQ(LowPassCutoff(800.0f, 0.0f), 22000.0f) << "the slot at 0 opens the filter";
    EXPECT_FLOAT_EQ(LowPassCutoff(800.0f, 1.0f), 800.0f);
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
        controller.mFlags |= c.flags;
        EXPECT_EQ(DefaultBus(controller.mFlags), Symbol(c.bus)) << c.bus;
        EXPECT_FLOAT_EQ(SceneReverbScale(&controller), c.reverb) << c.bus << " flags " << c.flags;
    }
}
