#include "Host/audio/AudioEventSystem.h"
#include "SoundBankBuild/SoundBankBuild.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A folder holding a short mono 16-bit WAV tone, removed with the test.
struct ToneFolder {
    ToneFolder() {
        char pattern[] = "/tmp/event-instance-XXXXXX";
        mFolder = mkdtemp(pattern);
        Write("tone.wav", 4800); // 0.1 s at 48 kHz
        Write("other.wav", 9600);
    }
    ~ToneFolder() { std::filesystem::remove_all(mFolder); }

    void Write(const std::string& name, uint32_t frames) {
        std::vector<uint8_t> wav;
        auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(uint8_t(v >> (8 * i))); };
        auto u16 = [&](uint16_t v) { wav.push_back(uint8_t(v)); wav.push_back(uint8_t(v >> 8)); };
        auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
        tag("RIFF"); u32(36 + frames * 2); tag("WAVE");
        tag("fmt "); u32(16); u16(1); u16(1); u32(48000); u32(96000); u16(2); u16(16);
        tag("data"); u32(frames * 2);
        for (uint32_t i = 0; i < frames; ++i) u16(uint16_t(int16_t((i % 48) < 24 ? 8000 : -8000)));
        FILE* file = std::fopen((mFolder + "/" + name).c_str(), "wb");
        std::fwrite(wav.data(), 1, wav.size(), file);
        std::fclose(file);
    }

    std::string mFolder;
};

// An event system over a scripted mixer with one bank built from the text.
struct Studio {
    explicit Studio(const std::string& json) : audio(std::make_unique<ScriptedAudioBackend>()), events(&audio) {
        AudioBankData data;
        std::string error;
        EXPECT_TRUE(BuildSoundBankFromText(json, tones.mFolder, data, error)) << error;
        std::vector<uint8_t> bytes = data.Write();
        EXPECT_EQ(events.LoadBankMemory("bank", bytes.data(), bytes.size(), &bank, &error), eAudioOk) << error;
    }
    AudioEventInstance* Make(const char* path) {
        AudioEventInstance* instance = nullptr;
        EXPECT_EQ(events.CreateInstance(SoundBankGuidFromPath(path), &instance), eAudioOk) << path;
        return instance;
    }
    void Step(float seconds = 0.01f) {
        float mix[960];
        audio.Update();
        audio.Render(mix, 480);
        events.Update(seconds);
    }
    bool StepUntil(AudioEventInstance* instance, AudioPlaybackState state) {
        return WaitUntil([&] {
            Step();
            return instance->GetPlaybackState() == state;
        });
    }

    ToneFolder tones;
    AudioSystem audio;
    AudioEventSystem events;
    AudioBank* bank = nullptr;
};

const char* kBank = R"({
  "snapshots": [{"path": "snapshot:/Cellar", "buses": {"bus:/Music": -12}, "reverb": "Cave"}],
  "buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"}],
  "events": [
    {"path": "event:/Loop", "oneShot": false, "stopTrigger": true,
     "parameters": [{"name": "Wind", "min": 0, "max": 2}],
     "entries": [{"sample": "tone.wav", "loop": true, "volume": -6, "parameter": "Wind"}]},
    {"path": "event:/Cued", "oneShot": false, "cue": 0.05, "entries": [{"sample": "tone.wav", "loop": true}]},
    {"path": "event:/Plain", "oneShot": false, "entries": [{"sample": "tone.wav", "loop": true}]},
    {"path": "event:/Pick", "entries": [{"sample": "tone.wav", "weight": 1}, {"sample": "other.wav", "weight": 3}]},
    {"path": "event:/Slot", "entries": [{"programmer": true}]}],
  "samples": {"tone.wav": "tone.wav", "other.wav": "other.wav"}})";

} // namespace

TEST(AudioEventInstanceTest, StopsEndTheVoiceOrLetTheEventPlayItsEnding) {
    // How a looping event leaves after each kind of stop: whether the voice keeps playing on to its end.
    struct Case {
        const char* path;
        const char* how; // "trigger": "Stop Trigger" to 1, "cue", "fade" or "now"
        bool endingPlays; // the voice plays on without its loop
    };
    const Case cases[] = {
        {"event:/Loop", "trigger", true},
        {"event:/Cued", "cue", true},
        {"event:/Plain", "fade", false},
        {"event:/Plain", "now", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.how);
        Studio studio(kBank);
        AudioEventInstance* instance = studio.Make(c.path);
        ASSERT_EQ(instance->Start(), eAudioOk);
        ASSERT_TRUE(studio.StepUntil(instance, AudioPlaybackState::ePlaying));
        AudioVoice voice = instance->GetVoice();
        ASSERT_TRUE(voice.IsValid());
        bool looped = false;
        voice.IsLooped(&looped);
        EXPECT_TRUE(looped);
        const std::string how = c.how;
        if (how == "trigger") {
            instance->SetParameterValue(instance->FindParameter("Stop Trigger"), 1.0f);
        } else if (how == "cue") {
            EXPECT_TRUE(instance->HasCue());
            instance->TriggerCue();
        } else {
            instance->Stop(how == "now" ? AudioStopMode::eImmediate : AudioStopMode::eAllowFadeOut);
        }
        if (c.endingPlays) {
            voice.IsLooped(&looped);
            EXPECT_FALSE(looped);
            EXPECT_EQ(instance->GetPlaybackState(), AudioPlaybackState::ePlaying);
        } else if (how == "fade") {
            EXPECT_EQ(instance->GetPlaybackState(), AudioPlaybackState::eStopping);
            // Half the fade: the voice is quieter but still there.
            studio.events.Update(AudioEventInstance::kFadeOutSeconds / 2);
            float gain = 0.0f;
            ASSERT_EQ(voice.GetVolume(&gain), eAudioOk);
            EXPECT_NEAR(gain, 0.5f, 0.01f);
        } else {
            EXPECT_EQ(instance->GetPlaybackState(), AudioPlaybackState::eStopped);
            EXPECT_FALSE(voice.IsValid());
        }
        // Every kind of stop ends in stopped, with the voice gone.
        ASSERT_TRUE(studio.StepUntil(instance, AudioPlaybackState::eStopped));
        EXPECT_FALSE(voice.IsValid());
    }
}

TEST(AudioEventInstanceTest, ParametersVolumeAndEntriesShapeTheVoice) {
    Studio studio(kBank);
    AudioEventInstance* instance = studio.Make("event:/Loop");
    const int wind = instance->FindParameter("Wind");
    ASSERT_GE(wind, 0);
    EXPECT_EQ(instance->FindParameter("Rain"), -1);
    // Set before the start: the start uses it. Values are clamped to the range.
    instance->SetParameterValue(wind, 5.0f);
    EXPECT_FLOAT_EQ(instance->GetParameterValue(wind), 2.0f);
    instance->SetParameterValue(wind, 1.0f);
    instance->SetVolume(0.5f);
    instance->Start();
    ASSERT_TRUE(studio.StepUntil(instance, AudioPlaybackState::ePlaying));
    float gain = 0.0f;
    ASSERT_EQ(instance->GetVoice().GetVolume(&gain), eAudioOk);
    // -6 dB × Wind at half its range × volume 0.5.
    EXPECT_NEAR(gain, 0.5012f * 0.5f * 0.5f, 1e-3f);
    instance->SetParameterValue(wind, 2.0f);
    instance->GetVoice().GetVolume(&gain);
    EXPECT_NEAR(gain, 0.5012f * 0.5f, 1e-3f);
    EXPECT_EQ(instance->SetParameterValue(7, 1.0f), eAudioInvalidParam);

    // Weighted entries: a draw below a quarter picks the first, any other the second.
    Studio picks(kBank);
    const struct {
        float draw;
        uint32_t lengthMs;
    } draws[] = {{0.1f, 100}, {0.3f, 200}, {0.9f, 200}};
    for (const auto& d : draws) {
        picks.events.SetRandom([&] { return d.draw; });
        AudioEventInstance* pick = picks.Make("event:/Pick");
        pick->Start();
        ASSERT_TRUE(picks.StepUntil(pick, AudioPlaybackState::ePlaying));
        uint32_t length = 0;
        ASSERT_NE(pick->GetVoice().GetSound(), nullptr);
        pick->GetVoice().GetSound()->GetLength(&length);
        EXPECT_EQ(length, d.lengthMs) << d.draw;
        pick->Stop(AudioStopMode::eImmediate);
        pick->Release();
    }
    picks.Step();
}

namespace {

AudioSound* gSlotSound = nullptr;
std::vector<AudioEventCallbackType> gSlotCalls;

AudioResult FillSlot(AudioEventCallbackType type, AudioEventInstance*, AudioProgrammerSound* sound) {
    gSlotCalls.push_back(type);
    if (type == AudioEventCallbackType::eCreateProgrammerSound) sound->mpSound = gSlotSound;
    return eAudioOk;
}

} // namespace

TEST(AudioEventInstanceTest, AProgrammerSlotWaitsForItsSoundAndGivesItBack) {
    Studio studio(kBank);
    auto* backend = static_cast<ScriptedAudioBackend*>(&studio.audio.GetBackend());
    backend->ScriptOpenState("line", AudioOpenState::eLoading);
    studio.audio.OpenSound("line", 0, &gSlotSound);
    gSlotCalls.clear();
    AudioEventInstance* instance = studio.Make("event:/Slot");
    instance->SetCallback(FillSlot);
    instance->Start();
    // The line is not ready: the instance waits in starting, asking for the sound once.
    for (int i = 0; i < 3; ++i) studio.Step();
    EXPECT_EQ(instance->GetPlaybackState(), AudioPlaybackState::eStarting);
    backend->ScriptOpenState("line", AudioOpenState::eReady);
    AudioSound* ready = nullptr;
    studio.audio.OpenSound("line", 0, &ready);
    gSlotSound = ready;
    instance->Stop(AudioStopMode::eImmediate);
    EXPECT_EQ(instance->GetPlaybackState(), AudioPlaybackState::eStopped);
    instance->Start();
    EXPECT_EQ(instance->GetPlaybackState(), AudioPlaybackState::ePlaying);
    EXPECT_EQ(instance->GetVoice().GetSound(), ready);
    instance->Stop(AudioStopMode::eImmediate);
    const std::vector<AudioEventCallbackType> expected = {
        AudioEventCallbackType::eCreateProgrammerSound, AudioEventCallbackType::eDestroyProgrammerSound,
        AudioEventCallbackType::eCreateProgrammerSound, AudioEventCallbackType::eDestroyProgrammerSound};
    EXPECT_EQ(gSlotCalls, expected);
    gSlotSound = nullptr;
}

TEST(AudioEventInstanceTest, SnapshotsShapeBusesByIntensityAndBankUnloadsStopInstances) {
    Studio studio(kBank);
    const AudioGuid music = SoundBankGuidFromPath("bus:/Music");
    AudioEventInstance* cellar = studio.Make("snapshot:/Cellar");
    ASSERT_TRUE(cellar->IsSnapshot());
    const int intensity = cellar->FindParameter("Intensity");
    ASSERT_GE(intensity, 0);
    EXPECT_FLOAT_EQ(studio.events.GetSnapshotBusDb(music), 0.0f);
    cellar->Start();
    EXPECT_FLOAT_EQ(studio.events.GetSnapshotBusDb(music), -12.0f);
    cellar->SetParameterValue(intensity, 50.0f);
    EXPECT_FLOAT_EQ(studio.events.GetSnapshotBusDb(music), -6.0f);
    float level = 0.0f;
    const AudioBankSnapshot* reverb = studio.events.GetSnapshotReverb(&level);
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->mReverbPreset, "Cave");
    EXPECT_FLOAT_EQ(level, 0.5f);

    AudioEventInstance* loop = studio.Make("event:/Plain");
    loop->Start();
    ASSERT_TRUE(studio.StepUntil(loop, AudioPlaybackState::ePlaying));
    AudioVoice voice = loop->GetVoice();
    // The bank goes: its instances stop and answer invalid, its sounds are released.
    ASSERT_EQ(studio.events.UnloadBank(studio.bank), eAudioOk);
    EXPECT_FALSE(loop->IsValid());
    EXPECT_FALSE(cellar->IsValid());
    EXPECT_FALSE(voice.IsValid());
    EXPECT_EQ(loop->Start(), eAudioInvalidHandle);
    EXPECT_FLOAT_EQ(studio.events.GetSnapshotBusDb(music), 0.0f);
    EXPECT_EQ(studio.events.GetSnapshotReverb(nullptr), nullptr);
    // Released instances go at the next update.
    loop->Release();
    studio.events.Update(0.0f);
    EXPECT_FALSE(studio.events.IsInstanceLive(loop));
    EXPECT_TRUE(studio.events.IsInstanceLive(cellar));
}
