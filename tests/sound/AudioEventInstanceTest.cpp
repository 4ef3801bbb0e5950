/*
 * Tests events and snapshots built from JSON text: how instances start, stop and fade, how
 * parameters and buses shape what is heard, and how long handles and banks last. A studio writes
 * real WAV files, builds a bank from the text and loads it into an event system over a scripted
 * mixer. Tests make instances by path and step until the wanted state is reached, then read the
 * voice or the values that the mixer received. Mixer and events are stepped together, so sounds
 * get to open and fades move by known amounts.
 */
#include "Host/audio/AudioEventSystem.h"
#include "SoundBankBuild/SoundBankBuild.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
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
        // mkdtemp writes the folder's real name over the X characters, so this has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/event-instance-XXXXXX";
        mFolder = mkdtemp(pattern);
        Write("tone.wav", 4800); // 0.1 s at 48 kHz
        // Twice as long as the first tone: 200 ms against 100 ms. The test of weighted entries
        // tells the two sounds apart by length.
        Write("other.wav", 9600);
    }
    ~ToneFolder() { std::filesystem::remove_all(mFolder); }

    // Writes a minimal WAV file with a 44-byte header. Numbers are put together byte by byte,
    // lowest first, as the format wants, so the result does not depend on the machine's byte
    // order.
    void Write(const std::string& name, uint32_t frames) {
        std::vector<uint8_t> wav;
        auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(uint8_t(v >> (8 * i))); };
        auto u16 = [&](uint16_t v) { wav.push_back(uint8_t(v)); wav.push_back(uint8_t(v >> 8)); };
        auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
        // The size counts all that follows it: 4 bytes for WAVE, 24 for the format chunk and 8 for
        // the data chunk's header make 36, plus two bytes a frame.
        tag("RIFF"); u32(36 + frames * 2); tag("WAVE");
        // PCM, one channel, 48000 frames a second, 96000 bytes a second, 2 bytes a frame, 16 bits
        // a sample. Rate, frame size and bytes a second have to agree if one is changed.
        tag("fmt "); u32(16); u16(1); u16(1); u32(48000); u32(96000); u16(2); u16(16);
        tag("data"); u32(frames * 2);
        // A square wave with a period of 48 frames, which is 1 kHz at this rate.
        for (uint32_t i = 0; i < frames; ++i) u16(uint16_t(int16_t((i % 48) < 24 ? 8000 : -8000)));
        FILE* file = std::fopen((mFolder + "/" + name).c_str(), "wb");
        std::fwrite(wav.data(), 1, wav.size(), file);
        std::fclose(file);
    }

    std::string mFolder;
};

// An event system over a scripted mixer with one bank built from the text.
struct Studio {
    // Members are set up in the order of their declaration: the tones exist before the bank is
    // built from them, and the mixer before the event system that takes its address.
    explicit Studio(const std::string& json) : audio(std::make_unique<ScriptedAudioBackend>()), events(&audio) {
        AudioBankData data;
        std::string error;
        // EXPECT throughout, because ASSERT returns from the function and works neither in a
        // constructor nor in a function with a result. A bad bank text therefore shows here first,
        // and the test body still runs.
        EXPECT_TRUE(BuildSoundBankFromText(json, tones.mFolder, data, error)) << error;
        std::vector<uint8_t> bytes = data.Write();
        EXPECT_EQ(events.LoadBankMemory("bank", bytes.data(), bytes.size(), &bank, &error), eAudioOk) << error;
    }
    // Gives null if the path is unknown, after noting the failure. The instance belongs to the
    // event system; callers let go of it with Release.
    AudioEventInstance* Make(const char* path) {
        AudioEventInstance* instance = nullptr;
        EXPECT_EQ(events.CreateInstance(SoundBankGuidFromPath(path), &instance), eAudioOk) << path;
        return instance;
    }
    void Step(float seconds = 0.01f) {
        // Room for 480 frames of two channels, or 10 ms at 48 kHz, which matches the default step.
        // The mixer renders this much whatever time is given, while the events move on by the
        // seconds passed in.
        float mix[960];
        audio.Update();
        audio.Render(mix, 480);
        events.Update(seconds);
    }
    bool StepUntil(AudioEventInstance* instance, AudioPlaybackState state) {
        // Steps before it looks at the state, so time moves on by at least one step even when the
        // state is already reached.
        return WaitUntil([&] {
            Step();
            return instance->GetPlaybackState() == state;
        });
    }

    // The order matters on the way out too: events go before the mixer they use, and the folder
    // goes last.
    ToneFolder tones;
    AudioSystem audio;
    AudioEventSystem events;
    AudioBank* bank = nullptr;
};

// The sample names map to the files that ToneFolder writes. Events with "oneShot": false loop and
// need a stop to end; Pick and Slot leave it out. In Loop the entry's gain follows Wind. In Pick
// the weights are 1 and 3, so the second tone gets three draws in four.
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

// A stop trigger and a cue let the sound play to its end, a fading stop lowers it, and an
// immediate stop cuts it. All four have to end in stopped without a voice.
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
        // A handle kept by the test, so its validity can still be asked once the instance has let
        // the voice go.
        AudioVoice voice = instance->GetVoice();
        ASSERT_TRUE(voice.IsValid());
        bool looped = false;
        voice.IsLooped(&looped);
        EXPECT_TRUE(looped);
        const std::string how = c.how;
        if (how == "trigger") {
            // This parameter is not in the event's list in the bank text. It comes from
            // "stopTrigger": true and is found by name like the others.
            instance->SetParameterValue(instance->FindParameter("Stop Trigger"), 1.0f);
        } else if (how == "cue") {
            EXPECT_TRUE(instance->HasCue());
            instance->TriggerCue();
        } else {
            instance->Stop(how == "now" ? AudioStopMode::eImmediate : AudioStopMode::eAllowFadeOut);
        }
        if (c.endingPlays) {
            // The loop is taken off the playing voice at once, and the event stays in playing
            // while the rest of the tone is heard.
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

// The voice's gain is the product of the entry's volume, the scaling parameter's place in its
// range and the instance's volume. The second half checks how a random draw picks among weighted
// entries.
TEST(AudioEventInstanceTest, ParametersVolumeAndEntriesShapeTheVoice) {
    Studio studio(kBank);
    AudioEventInstance* instance = studio.Make("event:/Loop");
    const int wind = instance->FindParameter("Wind");
    ASSERT_GE(wind, 0);
    // An unknown name gives -1, which is why indexes are checked to be at least 0 before use.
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
    // Reaches the playing voice without a step in between: Wind at its maximum gives a factor of
    // 1, which doubles the gain to about 0.25.
    instance->SetParameterValue(wind, 2.0f);
    instance->GetVoice().GetVolume(&gain);
    EXPECT_NEAR(gain, 0.5012f * 0.5f, 1e-3f);
    EXPECT_EQ(instance->SetParameterValue(7, 1.0f), eAudioInvalidParam);

    // Weighted entries: a draw below a quarter picks the first, any other the second.
    Studio picks(kBank);
    // The draw is scaled by the total weight of 4: 0.1 becomes 0.4 and falls within the first
    // entry's weight of 1, while 0.3 becomes 1.2 and falls into the second's.
    const struct {
        float draw;
        uint32_t lengthMs;
    } draws[] = {{0.1f, 100}, {0.3f, 200}, {0.9f, 200}};
    for (const auto& d : draws) {
        // Replaces the random source before the start that draws from it, which makes the choice
        // the same on each run.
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
    // Released instances are dropped in an update, so one more step lets the last pick go.
    picks.Step();
}

namespace {

// Shared between the test and FillSlot, which is a free function and has no state of its own. The
// test sets both before the start and clears the pointer at the end.
AudioSound* gSlotSound = nullptr;
std::vector<AudioEventCallbackType> gSlotCalls;

// Hands over gSlotSound when the event asks for its sound. On the destroy call it only notes the
// call, since the sound is opened by the test and not by this function.
AudioResult FillSlot(AudioEventCallbackType type, AudioEventInstance*, AudioProgrammerSound* sound) {
    gSlotCalls.push_back(type);
    if (type == AudioEventCallbackType::eCreateProgrammerSound) sound->mpSound = gSlotSound;
    return eAudioOk;
}

} // namespace

// A programmer slot has no sample of its own and asks a callback for a sound at the start. Each
// create call has to be paired with a destroy call, even when the sound was not ready and never
// played.
TEST(AudioEventInstanceTest, AProgrammerSlotWaitsForItsSoundAndGivesItBack) {
    Studio studio(kBank);
    auto* backend = static_cast<ScriptedAudioBackend*>(&studio.audio.GetBackend());
    // Scripted before the sound is opened, so the slot is first given a sound that is still
    // loading.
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
    // The next start asks again and receives this sound. The first one was handed out for the
    // earlier start and is given back by the stop below.
    gSlotSound = ready;
    instance->Stop(AudioStopMode::eImmediate);
    EXPECT_EQ(instance->GetPlaybackState(), AudioPlaybackState::eStopped);
    instance->Start();
    // No step is needed here: with a sound that is ready, Start goes straight to playing.
    EXPECT_EQ(instance->GetPlaybackState(), AudioPlaybackState::ePlaying);
    EXPECT_EQ(instance->GetVoice().GetSound(), ready);
    instance->Stop(AudioStopMode::eImmediate);
    const std::vector<AudioEventCallbackType> expected = {
        AudioEventCallbackType::eCreateProgrammerSound, AudioEventCallbackType::eDestroyProgrammerSound,
        AudioEventCallbackType::eCreateProgrammerSound, AudioEventCallbackType::eDestroyProgrammerSound};
    // The exact order also proves that waiting did not repeat the request: the three steps in
    // starting added no further create call.
    EXPECT_EQ(gSlotCalls, expected);
    gSlotSound = nullptr;
}

// A snapshot changes bus levels in proportion to its intensity, without a voice. Unloading a bank
// ends its instances, but the instance objects stay until they are released.
TEST(AudioEventInstanceTest, SnapshotsShapeBusesByIntensityAndBankUnloadsStopInstances) {
    Studio studio(kBank);
    const AudioGuid music = SoundBankGuidFromPath("bus:/Music");
    AudioEventInstance* cellar = studio.Make("snapshot:/Cellar");
    ASSERT_TRUE(cellar->IsSnapshot());
    const int intensity = cellar->FindParameter("Intensity");
    ASSERT_GE(intensity, 0);
    EXPECT_FLOAT_EQ(studio.events.GetSnapshotBusDb(music), 0.0f);
    cellar->Start();
    // This snapshot has no fade in the bank text, so it is fully there on start: its intensity
    // starts at the maximum.
    EXPECT_FLOAT_EQ(studio.events.GetSnapshotBusDb(music), -12.0f);
    cellar->SetParameterValue(intensity, 50.0f);
    // Intensity counts from 0 to 100 and scales the dB value: 50 gives half of -12. The reverb
    // level below follows the same share, 0.5.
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
    // The pointer can still be called after the unload, and the start is refused by its result.
    EXPECT_EQ(loop->Start(), eAudioInvalidHandle);
    EXPECT_FLOAT_EQ(studio.events.GetSnapshotBusDb(music), 0.0f);
    EXPECT_EQ(studio.events.GetSnapshotReverb(nullptr), nullptr);
    // Released instances go at the next update.
    const AudioEventInstanceHandle looped = loop->GetHandle();
    loop->Release();
    studio.events.Update(0.0f);
    EXPECT_FALSE(studio.events.IsInstanceLive(looped));
    // Valid and live are different things: the cellar lost its bank and is invalid, but nobody
    // released it, so its handle still finds it. The released loop is gone.
    EXPECT_TRUE(studio.events.IsInstanceLive(cellar->GetHandle()));
}

namespace {

// The mix of buses of a game: music under the master, an event on it, one without a bus, a fading snapshot.
const char* kRoutedBank = R"({
  "buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"}, {"path": "bus:/SFX", "parent": "bus:/"}],
  "snapshots": [{"path": "snapshot:/Cellar", "buses": {"bus:/Music": -12}, "fade": 0.5}],
  "events": [
    {"path": "event:/Theme", "oneShot": false, "bus": "bus:/Music", "entries": [{"sample": "tone.wav", "loop": true}]},
    {"path": "event:/Bell", "oneShot": false, "entries": [{"sample": "tone.wav", "loop": true}]}],
  "samples": {"tone.wav": "tone.wav"}})";

// What the mixer is given for the only voice of a studio.
AudioSourceParams Heard(Studio& studio) {
    // A step of zero seconds passes pending bus changes on to the mixer without moving any event
    // or snapshot fade, so measuring does not disturb the timing of a test.
    studio.Step(0.0f);
    const AudioSourceParams* params =
        static_cast<ScriptedAudioBackend*>(&studio.audio.GetBackend())->FindSourceParams(1);
    return params ? *params : AudioSourceParams();
}

// Callers pass a ratio of two gains, so the result is the change in dB: 0.5 is about -6, and 1 is
// 0.
float Db(float gain) { return 20.0f * std::log10(gain); }

} // namespace

// A change on a bus must reach the events on it and on the buses below it, and no others. Each
// case measures what the mixer received before and after, instead of asking the event system.
TEST(AudioEventInstanceTest, EventsPlayIntoTheirBusSoItsVolumeMuteAndPauseReachThem) {
    struct Case {
        const char* event;
        const char* bus; // the bus changed
        const char* change; // "volume" (to a quarter), "mute" or "pause"
        // A factor and not a gain, so the cases do not depend on the starting level. A pause keeps
        // the gain and sets the paused flag instead.
        float gain; // the voice's gain after, as a factor of before
        bool paused;
    };
    const Case cases[] = {
        {"event:/Theme", "bus:/Music", "volume", 0.25f, false},
        {"event:/Theme", "bus:/Music", "mute", 0.0f, false},
        {"event:/Theme", "bus:/Music", "pause", 1.0f, true},
        {"event:/Theme", "bus:/", "volume", 0.25f, false},
        {"event:/Theme", "bus:/", "pause", 1.0f, true},
        {"event:/Theme", "bus:/SFX", "mute", 1.0f, false},
        // Without a bus of its own the event plays on the master bus.
        {"event:/Bell", "bus:/", "mute", 0.0f, false},
        {"event:/Bell", "bus:/", "volume", 0.25f, false},
        {"event:/Bell", "bus:/Music", "volume", 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + c.bus + " " + c.change);
        Studio studio(kRoutedBank);
        AudioEventInstance* instance = studio.Make(c.event);
        instance->Start();
        ASSERT_TRUE(studio.StepUntil(instance, AudioPlaybackState::ePlaying));
        const AudioSourceParams before = Heard(studio);
        ASSERT_GT(before.mGain, 0.0f);
        EXPECT_FALSE(before.mbPaused);
        AudioBus* bus = studio.events.GetBusByID(SoundBankGuidFromPath(c.bus));
        ASSERT_NE(bus, nullptr);
        const std::string change = c.change;
        if (change == "volume") bus->SetFaderLevel(0.25f);
        if (change == "mute") bus->SetMute(true);
        if (change == "pause") bus->SetPaused(true);
        const AudioSourceParams after = Heard(studio);
        EXPECT_NEAR(after.mGain, before.mGain * c.gain, 1e-5f);
        EXPECT_EQ(after.mbPaused, c.paused);
        // And back.
        bus->SetFaderLevel(1.0f);
        bus->SetMute(false);
        bus->SetPaused(false);
        EXPECT_NEAR(Heard(studio).mGain, before.mGain, 1e-5f);
        EXPECT_FALSE(Heard(studio).mbPaused);
    }
}

// The fade is linear in dB, not in gain. One event is on the lowered bus and the other on the
// master, which must not change at any point.
TEST(AudioEventInstanceTest, ASnapshotLowersOnlyItsBusesEventsOverItsFadeAndLetsThemBackOverItAgain) {
    const struct {
        const char* event;
        float db; // once the snapshot has faded in
    } cases[] = {{"event:/Theme", -12.0f}, {"event:/Bell", 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        Studio studio(kRoutedBank);
        AudioEventInstance* instance = studio.Make(c.event);
        instance->Start();
        ASSERT_TRUE(studio.StepUntil(instance, AudioPlaybackState::ePlaying));
        const float before = Heard(studio).mGain;
        AudioEventInstance* cellar = studio.Make("snapshot:/Cellar");
        cellar->Start();
        // A quarter of a second in: half the fade, half the level.
        for (int i = 0; i < 25; ++i) studio.Step(0.01f);
        EXPECT_NEAR(Db(Heard(studio).mGain / before), c.db / 2, 0.05f);
        // 25 and 30 steps make 0.55 s, a little past the fade of 0.5 s, so that the sum of many
        // small float steps is sure to have passed its end.
        for (int i = 0; i < 30; ++i) studio.Step(0.01f);
        EXPECT_NEAR(Db(Heard(studio).mGain / before), c.db, 0.05f);
        // Holds for both events: the snapshot acts on the bus, whether or not the measured event
        // plays into it.
        EXPECT_NEAR(studio.events.GetSnapshotBusDb(SoundBankGuidFromPath("bus:/Music")), -12.0f, 1e-4f);
        // A stop that fades gives the level back over the same time; the snapshot plays until it has.
        cellar->Stop(AudioStopMode::eAllowFadeOut);
        for (int i = 0; i < 25; ++i) studio.Step(0.01f);
        // 0.25 s into the release the snapshot still counts as stopping, at half its level: -6 dB
        // for the event on the music bus.
        EXPECT_EQ(cellar->GetPlaybackState(), AudioPlaybackState::eStopping);
        EXPECT_NEAR(Db(Heard(studio).mGain / before), c.db / 2, 0.05f);
        for (int i = 0; i < 30; ++i) studio.Step(0.01f);
        EXPECT_EQ(cellar->GetPlaybackState(), AudioPlaybackState::eStopped);
        EXPECT_NEAR(Heard(studio).mGain, before, 1e-5f);
    }
}

// Version 1 of the bank format has no room for an event's bus or a snapshot's fade. Loading it has
// to fall back to the master bus and to a snapshot without a fade.
TEST(AudioEventInstanceTest, AnOlderBankLoadsWithItsEventsOnTheMasterBusAndItsSnapshotsAtOnce) {
    ToneFolder tones;
    AudioBankData data;
    std::string error;
    ASSERT_TRUE(BuildSoundBankFromText(kRoutedBank, tones.mFolder, data, error)) << error;
    // The same data is written in both versions, so any difference after reading comes from the
    // format. Byte 4 holds the version number.
    const std::vector<uint8_t> old = data.Write(1);
    ASSERT_EQ(old[4], 1);
    AudioSystem audio(std::make_unique<ScriptedAudioBackend>());
    AudioEventSystem events(&audio);
    AudioBank* bank = nullptr;
    ASSERT_EQ(events.LoadBankMemory("old", old.data(), old.size(), &bank, &error), eAudioOk) << error;
    const AudioFlatEvent* theme = events.GetEventByID(SoundBankGuidFromPath("event:/Theme")).GetData();
    ASSERT_NE(theme, nullptr);
    // The missing bus stays null in the loaded event, and GetEventBus turns null into the master
    // bus, which is the one with the path "bus:/".
    EXPECT_TRUE(theme->mBus.IsNull());
    EXPECT_EQ(events.GetEventBus(*theme), events.GetBusByID(SoundBankGuidFromPath("bus:/")));
    EXPECT_EQ(events.GetEventBus(*theme), events.GetMasterBus());
    AudioEventInstance* cellar = nullptr;
    ASSERT_EQ(events.CreateInstance(SoundBankGuidFromPath("snapshot:/Cellar"), &cellar), eAudioOk);
    cellar->Start();
    // Read right after the start without an update: with the 0.5 s fade of the source text the bus
    // could not be at -12 yet.
    EXPECT_FLOAT_EQ(events.GetSnapshotBusDb(SoundBankGuidFromPath("bus:/Music")), -12.0f);
    // The current version keeps what the older one cannot hold.
    const std::vector<uint8_t> now = data.Write();
    AudioBankData read;
    ASSERT_TRUE(read.Read(now.data(), now.size(), &error)) << error;
    EXPECT_TRUE(read.mEvents[0].mBus == SoundBankGuidFromPath("bus:/Music"));
    EXPECT_FLOAT_EQ(read.mSnapshots[0].mFadeSeconds, 0.5f);
}

// A handle is a slot and a generation. The slot is used again after an instance is dropped, and
// the generation tells the old instance from the new one.
TEST(AudioEventInstanceTest, AHandleLivesUntilItsInstanceIsDroppedAndNeverNamesTheNextInTheSameSlot) {
    Studio studio(kBank);
    AudioEventInstance* first = studio.Make("event:/Plain");
    AudioEventInstance* other = studio.Make("event:/Loop");
    const AudioEventInstanceHandle stale = first->GetHandle();
    const AudioEventInstanceHandle kept = other->GetHandle();
    EXPECT_FALSE(stale.IsEmpty());
    EXPECT_NE(stale, kept);
    EXPECT_EQ(studio.events.GetInstance(stale), first);
    EXPECT_FALSE(studio.events.IsInstanceLive(AudioEventInstanceHandle()));

    // Released but still playing: it lives until it has stopped.
    first->Start();
    // Release gives up the caller's claim, not the sound. The pointer may still be used below
    // because the instance is playing, and it is dropped in the first update after it has stopped.
    first->Release();
    studio.Step();
    EXPECT_TRUE(studio.events.IsInstanceLive(stale));
    first->Stop(AudioStopMode::eImmediate);
    studio.Step();
    EXPECT_FALSE(studio.events.IsInstanceLive(stale));
    EXPECT_EQ(studio.events.GetInstance(stale), nullptr);

    // The next instance takes the freed slot (and may take the same address): the old handle stays dead.
    AudioEventInstance* next = studio.Make("event:/Plain");
    // The same slot on purpose: if the generation were ignored, the stale handle would now find
    // the new instance. Comparing addresses would not help, since memory may be used again.
    EXPECT_EQ(next->GetHandle().mSlot, stale.mSlot);
    EXPECT_FALSE(studio.events.IsInstanceLive(stale));
    EXPECT_EQ(studio.events.GetInstance(next->GetHandle()), next);
    EXPECT_EQ(studio.events.GetInstance(kept), other);
    // A slot beyond those in use gives null and must not be used as an index.
    EXPECT_EQ(studio.events.GetInstance({kept.mSlot + 100, kept.mGeneration}), nullptr);
}

// A scaling parameter scales the entry's gain by where its value lies in its range, from the range's minimum:
// min 0.2, max 1, value 0.6 is half the gain.
TEST(AudioEventInstanceTest, AScalingParameterCountsFromTheMinimumOfItsRange) {
    // The minimum is not zero here, unlike Wind's in the other bank; with a minimum of zero a
    // wrong formula would give the same result.
    Studio studio(R"({"buses": [{"path": "bus:/"}],
                      "events": [{"path": "event:/Gust", "oneShot": false,
                                  "parameters": [{"name": "Strength", "min": 0.2, "max": 1}],
                                  "entries": [{"sample": "tone.wav", "loop": true, "parameter": "Strength"}]}],
                      "samples": {"tone.wav": "tone.wav"}})");
    AudioEventInstance* instance = studio.Make("event:/Gust");
    const int strength = instance->FindParameter("Strength");
    ASSERT_GE(strength, 0);
    // 0.6 lies 0.4 above the minimum in a range 0.8 wide, so the factor is 0.5. Dividing the value
    // by the maximum would give 0.6.
    instance->SetParameterValue(strength, 0.6f);
    instance->Start();
    ASSERT_TRUE(studio.StepUntil(instance, AudioPlaybackState::ePlaying));
    float gain = 0.0f;
    ASSERT_EQ(instance->GetVoice().GetVolume(&gain), eAudioOk);
    // The entry has no volume and the instance's is untouched, so the gain is the parameter's
    // factor alone.
    EXPECT_NEAR(gain, 0.5f, 1e-5f);
}
