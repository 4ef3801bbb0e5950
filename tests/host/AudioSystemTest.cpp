/*
 * Checks the audio system at three levels: the sound it really mixes, the source settings it
 * computes, and its playing through a device. The loopback tests write tones or noise to a
 * temporary folder, open them blocking, pull the mix with Render or a hand-moved clock, and
 * measure its level or length. The tests on the scripted backend need no real mixing: they look at
 * open states, results, memory counts and the parameters a source was given after Update. A
 * setting reaches the source or the mix with the next Update or Render, so each test changes its
 * settings first and measures afterwards. The OpenAL configuration has to be in the environment
 * before the first call that opens a backend.
 */
#include "Host/audio/AudioOpenAL.h"
#include "Host/audio/AudioSystem.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;
// Rate of the fixture files and, in all the frame arithmetic here, of the mix as well. The first
// loopback test checks that the system's output really has it.
constexpr int kRate = 48000;

// OpenAL Soft reads its settings once, at its first call in the process.
void UseTestConfiguration() { setenv("ALSOFT_CONF", "host/audio-test.conf", 1); }

// A folder of fixture files, removed with the test.
struct Fixtures {
    // mkdtemp writes the folder's final name over the six X characters, so the pattern has to be a
    // writable array and not a pointer to a literal. The string member takes a copy before the
    // array goes out of scope.
    Fixtures() {
        char pattern[] = "/tmp/audio-test-XXXXXX";
        mFolder = mkdtemp(pattern);
    }
    // Tests that have both declare the fixtures before the audio system, so the system is
    // destroyed first and the folder stays as long as the system may read or write in it.
    ~Fixtures() { std::filesystem::remove_all(mFolder); }

    // A tone of the frequency (0: white noise), amplitude 0.5, written through libsndfile.
    std::string Tone(const std::string& name, float hertz, float seconds, int channels = 1,
                     int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
        std::string path = mFolder + "/" + name;
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = channels;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        // The count is cut to whole frames: 0.75 seconds give 36000. The sample vector needs that
        // many for each channel, as the channels are interleaved.
        int frames = int(seconds * kRate);
        std::vector<float> samples(size_t(frames) * size_t(channels));
        // A fixed start makes each noise file of the same length hold the same samples, which the
        // tests that compare or repeat renders rely on.
        unsigned noise = 12345;
        for (int i = 0; i < frames; ++i) {
            float value = 0.0f;
            if (hertz > 0.0f) {
                value = 0.5f * std::sin(2.0f * kPi * hertz * float(i) / kRate);
            } else {
                noise = noise * 1103515245u + 12345u;
                // Takes 16 bits from the middle of the generator's state, so 0 maps to -0.5 and
                // 65535 to 0.5: the same peak as the tone's.
                value = (float((noise >> 8) & 0xFFFF) / 65535.0f - 0.5f);
            }
            // All channels of a frame get the same value, so a stereo fixture carries the same
            // signal left and right.
            for (int c = 0; c < channels; ++c) samples[size_t(i) * size_t(channels) + size_t(c)] = value;
        }
        // This call counts frames, not single samples; the channel count comes from the info the
        // file was opened with.
        sf_writef_float(file, samples.data(), frames);
        // Closing completes the header and flushes the data, so the path is returned only once the
        // file can be opened by the system.
        sf_close(file);
        return path;
    }
    // Writes the content as it is, without any audio header of its own, for files that should be
    // refused or that a test's own decoder reads.
    std::string Bytes(const std::string& name, const std::string& bytes) {
        std::string path = mFolder + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }

    std::string mFolder;
};

// RMS of one channel (0 left, 1 right) of stereo frames [from, to).
double Rms(const std::vector<float>& mix, int channel, size_t from, size_t to) {
    // Sums in double so that tens of thousands of small squares keep their precision. The range
    // must not be empty, since the sum is divided by its length, and both ends count frames, not
    // floats.
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(mix[i * 2 + size_t(channel)]) * mix[i * 2 + size_t(channel)];
    return std::sqrt(sum / double(to - from));
}
// For amplitude ratios: 0.5 gives about -6.02 and 0.1 gives -20. A ratio of 0 gives minus
// infinity, which still passes an upper limit, but a zero divisor has to be kept out by the
// caller.
double Db(double ratio) { return 20.0 * std::log10(ratio); }

std::unique_ptr<AudioSystem> MakeLoopbackSystem() {
    UseTestConfiguration();
    std::string reason;
    auto backend = OpenALAudioBackend::OpenLoopback(&reason);
    // The fatal assertions of GoogleTest return without a value, so they cannot be used in a
    // function that returns one. The failure is recorded here and null tells the caller to stop.
    EXPECT_NE(backend, nullptr) << reason;
    if (!backend) return nullptr;
    return std::make_unique<AudioSystem>(std::move(backend));
}

// Mixes the next stretch and returns it as interleaved stereo. Half a second is 24000 frames in
// 48000 floats, and Render is given the frames. Successive calls go on where the last one stopped,
// so a discarded call is a way to let time pass.
std::vector<float> RenderSeconds(AudioSystem& system, float seconds) {
    std::vector<float> mix(size_t(seconds * kRate) * 2);
    EXPECT_EQ(system.Render(mix.data(), int(mix.size() / 2)), eAudioOk);
    return mix;
}

// With the blocking flag the open has finished when the call returns, so the state can be checked
// at once without an Update. A failed open is recorded as a test failure, but the sound is still
// returned.
AudioSound* OpenNow(AudioSystem& system, const std::string& path) {
    AudioSound* sound = nullptr;
    EXPECT_EQ(system.OpenSound(path.c_str(), AudioSystem::kOpenBlocking, &sound), eAudioOk);
    AudioOpenState state;
    sound->GetOpenState(&state);
    EXPECT_EQ(state, AudioOpenState::eReady) << path;
    return sound;
}

// The level after the mixer's gain smoothing has settled (skips the first tenth of a second).
double SettledRms(const std::vector<float>& mix, int channel) { return Rms(mix, channel, kRate / 10, mix.size() / 2); }

} // namespace

TEST(AudioLoopback, ChooseBackendHeadlessIsTheLoopbackDeviceAt48kHzStereo) {
    // This test builds its backend without the helper, so it has to set the configuration itself
    // before OpenAL is first called.
    UseTestConfiguration();
    std::string note;
    auto backend = AudioSystem::ChooseBackend(true, &note);
    ASSERT_NE(backend, nullptr) << note;
    EXPECT_TRUE(backend->IsLoopback());
    EXPECT_EQ(backend->GetName(), "loopback device");
    AudioSystem system(std::move(backend));
    int rate = 0, channels = 0;
    // Both values start at 0, so a call that left them untouched would fail the checks below.
    system.GetOutputFormat(&rate, &channels);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);
}

TEST(AudioLoopback, GroupGainScalesTheRms) {
    Fixtures files;
    std::string tone = files.Tone("tone.wav", 1000.0f, 1.0f);
    struct Case {
        float gain;
        double expectedDb;
    };
    // The expected levels are 20 log10 of the gain: 0.5 gives -6.02 dB and 0.25 gives -12.04 dB.
    // Each gain gets a new system, so no gain is left over from the case before.
    for (Case c : {Case{0.5f, -6.02}, Case{0.25f, -12.04}}) {
        auto system = MakeLoopbackSystem();
        ASSERT_NE(system, nullptr);
        AudioSound* sound = OpenNow(*system, tone);
        AudioGroup* group = nullptr;
        ASSERT_EQ(system->CreateGroup("music", &group), eAudioOk);
        AudioVoice voice;
        ASSERT_EQ(system->PlaySound(sound, group, false, &voice), eAudioOk);
        // The renders below add up to 1.5 seconds and the tone lasts one. Without the loop the
        // voice would end on the way, and the silence expected from the mute would come by itself.
        voice.SetLooped(true);
        double full = SettledRms(RenderSeconds(*system, 0.5f), 0);
        group->SetVolume(c.gain);
        // This stretch is thrown away so that the change of gain is over before the level is
        // measured.
        RenderSeconds(*system, 0.1f);
        double reduced = SettledRms(RenderSeconds(*system, 0.5f), 0);
        // The undamped level has to be clearly there, or the ratio below would compare silence
        // with silence. A sine of amplitude 0.5 has an RMS of about 0.35.
        ASSERT_GT(full, 0.01);
        EXPECT_NEAR(Db(reduced / full), c.expectedDb, 0.1) << "gain " << c.gain;
        // Mute and pause of a parent group silence the voice as well.
        system->GetMasterGroup()->SetMute(true);
        RenderSeconds(*system, 0.1f);
        // The limit is 120 dB below full scale. The mute is set on the master group and not on the
        // voice's own, so this also shows that it passes down.
        EXPECT_LT(SettledRms(RenderSeconds(*system, 0.3f), 0), 1e-6);
    }
}

TEST(AudioLoopback, ThreeDVoicesArePlacedAroundTheIdentityListenerAndRollOff) {
    Fixtures files;
    std::string tone = files.Tone("tone.wav", 1000.0f, 1.0f);
    struct Case {
        AudioVector position;
        int louder; // channel that must be at least 6 dB above the other; -1 for silence
    };
    // The identity listener faces +z with +y up, right-handed: +x is on its left.
    for (Case c : {Case{{2, 0, 0}, 0}, Case{{-2, 0, 0}, 1}, Case{{20, 0, 0}, -1}}) {
        auto system = MakeLoopbackSystem();
        ASSERT_NE(system, nullptr);
        system->SetListener({0, 0, 0}, AudioQuaternion{});
        AudioSound* sound = OpenNow(*system, tone);
        AudioVoice voice;
        ASSERT_EQ(system->PlaySound(sound, nullptr, false, &voice), eAudioOk);
        voice.SetLooped(true);
        voice.Set3D(true);
        // The voice is already playing, but nothing is mixed until the render below, so no frame
        // is heard at the default position or distances.
        voice.Set3DPosition(c.position);
        ASSERT_EQ(voice.Set3DDistances(1.0f, 10.0f), eAudioOk);
        std::vector<float> mix = RenderSeconds(*system, 0.5f);
        double left = SettledRms(mix, 0), right = SettledRms(mix, 1);
        // At 20 units the voice is past the far distance of 10, where the roll-off has reached
        // zero, so both channels have to be silent and there is no side to compare.
        if (c.louder < 0) {
            EXPECT_LT(left + right, 1e-6) << "past the far distance";
        } else {
            double louder = c.louder == 0 ? left : right, other = c.louder == 0 ? right : left;
            ASSERT_GT(louder, 0.001);
            // The quieter channel may be exactly silent. The floor of 1e-9 keeps the division
            // finite: a louder side of 0.001 then counts as 120 dB above it.
            EXPECT_GE(Db(louder / std::max(other, 1e-9)), 6.0) << "x " << c.position.x;
        }
    }
}

TEST(AudioLoopback, LowPassOfVoiceOrGroupCutsFiveKilohertz) {
    Fixtures files;
    std::string tone = files.Tone("high.wav", 5000.0f, 1.0f);
    for (bool onGroup : {false, true}) {
        double level[2] = {0, 0};
        // Two runs on new systems, without and with the filter, so the second level is compared
        // with an unfiltered one made in the same way. The filter is created in both runs but
        // attached only in the second.
        for (int filtered = 0; filtered < 2; ++filtered) {
            auto system = MakeLoopbackSystem();
            ASSERT_NE(system, nullptr);
            AudioSound* sound = OpenNow(*system, tone);
            AudioGroup* group = nullptr;
            system->CreateGroup("sfx", &group);
            AudioFilter* lowPass = nullptr;
            ASSERT_EQ(system->CreateFilter(AudioFilterType::eLowPass, &lowPass), eAudioOk);
            // The tone at 5000 Hz lies more than three octaves above this cutoff, far enough for
            // the 20 dB asked for below, which is a tenth of the amplitude.
            lowPass->SetCutoff(500.0f);
            AudioVoice voice;
            ASSERT_EQ(system->PlaySound(sound, group, false, &voice), eAudioOk);
            voice.SetLooped(true);
            if (filtered) {
                if (onGroup) {
                    group->AddFilter(lowPass);
                } else {
                    voice.AddFilter(lowPass);
                }
            }
            level[filtered] = SettledRms(RenderSeconds(*system, 0.5f), 0);
        }
        ASSERT_GT(level[0], 0.01);
        EXPECT_LE(Db(level[1] / level[0]), -20.0) << (onGroup ? "group filter" : "voice filter");
    }
}

TEST(AudioLoopback, LongDecayReverbLeavesATailAfterABurst) {
    Fixtures files;
    std::string burst = files.Tone("burst.wav", 0.0f, 0.1f);
    double tail[2] = {0, 0};
    // The first run has the reverb off and the second has it on; the other properties are the
    // same, so the switch alone accounts for the difference between the tails.
    for (int withReverb = 0; withReverb < 2; ++withReverb) {
        auto system = MakeLoopbackSystem();
        ASSERT_NE(system, nullptr);
        AudioReverbProperties reverb;
        reverb.mbEnabled = withReverb == 1;
        reverb.mRoomEffectLevel = 0.0f;
        reverb.mDecayTime = 10.0f;
        reverb.mReverbLevel = 1000.0f;
        system->SetReverb(reverb);
        AudioSound* sound = OpenNow(*system, burst);
        AudioVoice voice;
        ASSERT_EQ(system->PlaySound(sound, nullptr, false, &voice), eAudioOk);
        // The burst ends after 0.1 seconds and is not looped. The render covers the window
        // measured below, frames 28800 to 33600, with some to spare.
        std::vector<float> mix = RenderSeconds(*system, 0.8f);
        // 0.5 s after the burst's end.
        tail[withReverb] = Rms(mix, 0, size_t(0.6f * kRate), size_t(0.7f * kRate));
    }
    // The dry run must be silent in the window. This proves that the level found in the second run
    // is reverb and not the rest of the burst.
    EXPECT_LT(tail[0], 1e-6);
    EXPECT_GT(tail[1], 1e-4);
}

TEST(AudioLoopback, TwoRendersOfTheSameCallsAreBitIdentical) {
    Fixtures files;
    std::string tone = files.Tone("tone.wav", 440.0f, 0.5f, 2);
    std::string noise = files.Tone("noise.wav", 0.0f, 0.3f);
    // Each call builds a new system, so nothing carries over. The calls take in a stereo voice
    // with pitch and pan, and a mono one placed in 3D and moved between two renders, so a result
    // that depended on timing would show in many places.
    auto render = [&] {
        auto system = MakeLoopbackSystem();
        AudioSound* a = OpenNow(*system, tone);
        AudioSound* b = OpenNow(*system, noise);
        AudioVoice first, second;
        system->PlaySound(a, nullptr, false, &first);
        first.SetPitch(1.3f);
        first.SetPan(-0.4f);
        system->PlaySound(b, nullptr, false, &second);
        second.Set3D(true);
        second.Set3DPosition({1, 0, 3});
        std::vector<float> mix = RenderSeconds(*system, 0.3f);
        second.Set3DPosition({-3, 0, 1});
        std::vector<float> more = RenderSeconds(*system, 0.4f);
        mix.insert(mix.end(), more.begin(), more.end());
        return mix;
    };
    std::vector<float> one = render(), two = render();
    // The sizes have to agree first, because the comparison below reads as many bytes from the
    // second mix as the first one has.
    ASSERT_EQ(one.size(), two.size());
    EXPECT_EQ(std::memcmp(one.data(), two.data(), one.size() * sizeof(float)), 0);
    // Two silent mixes would be identical as well, so the mix has to contain sound for the
    // comparison to mean anything.
    EXPECT_GT(Rms(one, 0, 0, one.size() / 2), 0.01);
}

TEST(AudioLoopback, WavOutputAppearsOnlyWhenClosed) {
    Fixtures files;
    std::string tone = files.Tone("tone.wav", 1000.0f, 0.2f);
    std::string out = files.mFolder + "/render.wav";
    auto system = MakeLoopbackSystem();
    ASSERT_TRUE(system->SetWavOutput(out));
    AudioVoice voice;
    system->PlaySound(OpenNow(*system, tone), nullptr, false, &voice);
    // This is longer than the tone, which ends after 9600 frames. The file still has to hold
    // 12000, since its length follows what was rendered and not what was playing.
    RenderSeconds(*system, 0.25f);
    EXPECT_FALSE(std::filesystem::exists(out));
    // The file gets its final name only here, so a reader never finds a half-written one under
    // that name. The last check of the test makes sure the temporary name is gone too.
    ASSERT_TRUE(system->CloseWavOutput());
    SF_INFO info{};
    SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.frames, sf_count_t(0.25f * kRate));
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, kRate);
    sf_close(file);
    EXPECT_FALSE(std::filesystem::exists(out + ".~tmp"));
}

TEST(AudioLoopback, ClockPacesTheMixInUpdate) {
    UseTestConfiguration();
    Fixtures files;
    std::string out = files.mFolder + "/paced.wav";
    double now = 0.0;
    AudioSystemSettings settings;
    // The clock reads a local variable, so the test decides how much time passes. The variable is
    // declared before the system and so outlives it.
    settings.mClock = [&now] { return now; };
    AudioSystem system(OpenALAudioBackend::OpenLoopback(nullptr), settings);
    ASSERT_TRUE(system.SetWavOutput(out));
    // The first update happens at clock 0 and gives the later ones their starting point.
    system.Update();
    for (int frame = 0; frame < 30; ++frame) {
        // Thirty steps of a sixtieth of a second make half a second: 800 frames a step, 24000 in
        // all. Nobody calls Render, so what reaches the file was mixed by Update. The tolerance of
        // 2 frames leaves room for rounding the clock.
        now += 1.0 / 60.0;
        system.Update();
    }
    ASSERT_TRUE(system.CloseWavOutput());
    SF_INFO info{};
    SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_NEAR(double(info.frames), 0.5 * kRate, 2.0);
    sf_close(file);
}

// Mixes of lengths that are no multiple of four while the room changes: both ways the loopback is mixed (Render
// by the caller, Update after a clock that moves by uneven steps, as when a load holds the audio thread up).
TEST(AudioLoopback, RoomChangesBetweenMixesOfAnyLengthKeepTheMixWhole) {
    UseTestConfiguration();
    Fixtures files;
    std::string noise = files.Tone("noise.wav", 0.0f, 2.0f);
    // In pairs after each change of room: a short mix that stops a cross-fade part-way, then a longer one.
    const int lengths[] = {1, 1601, 5, 130, 3, 257, 2, 63, 7, 6};
    AudioReverbProperties rooms[2];
    rooms[0].mbEnabled = rooms[1].mbEnabled = true;
    rooms[0].mDecayTime = 0.4f;
    rooms[0].mDensity = 20.0f;
    rooms[1].mDecayTime = 7.0f;
    rooms[1].mDensity = 100.0f;
    rooms[1].mReflectionsDelay = 0.1f;
    for (int byClock = 0; byClock < 2; ++byClock) {
        SCOPED_TRACE(byClock ? "Update after the clock" : "Render");
        double now = 0.0;
        AudioSystemSettings settings;
        // Without a clock here, the other pass leaves the amount of mixing to its Render calls.
        if (byClock) settings.mClock = [&now] { return now; };
        std::string out = files.mFolder + "/rooms.wav";
        AudioSystem system(OpenALAudioBackend::OpenLoopback(nullptr), settings);
        ASSERT_TRUE(system.SetWavOutput(out));
        AudioVoice voice;
        ASSERT_EQ(system.PlaySound(OpenNow(system, noise), nullptr, false, &voice), eAudioOk);
        voice.SetLooped(true);
        system.Update();
        int64_t asked = 0;
        std::vector<float> mix;
        // The room is picked by round / 2 % 2: round 0 sets the first, round 2 the second, round 4
        // the first again, so each change is to the other room.
        for (int round = 0; round < 80; ++round) {
            // The room changes before every other mix, so that the next mix meets a cross-fade left part-way.
            if (round % 2 == 0) system.SetReverb(rooms[round / 2 % 2]);
            const int frames = lengths[round % std::size(lengths)];
            if (byClock) {
                // Moves the clock by the time these frames last, so Update has to work out the
                // same number from the elapsed time: 1601 frames are about 33.4 milliseconds.
                now += double(frames) / kRate;
                system.Update();
            } else {
                mix.assign(size_t(frames) * 2, 0.0f);
                ASSERT_EQ(system.Render(mix.data(), frames), eAudioOk);
            }
            // Counts both ways alike, so the length of the file can be compared with one sum
            // whichever way the mix was driven.
            asked += frames;
        }
        ASSERT_TRUE(system.CloseWavOutput());
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        // Each mix gives exactly the frames asked for (the clock's may lag a frame behind its rounding).
        EXPECT_NEAR(double(info.frames), double(asked), byClock ? 2.0 : 0.0);
        sf_close(file);
    }
}

// The audio thread's first mixes after the start, as the engine program makes them: a short one (the thread
// woke soon after its first update), then a longer one, while the new reverb still cross-fades in.
TEST(AudioLoopback, AFreshDeviceTakesAShortFirstMixThenALongOne) {
    UseTestConfiguration();
    double now = 0.0;
    AudioSystemSettings settings;
    settings.mClock = [&now] { return now; };
    AudioSystem system(OpenALAudioBackend::OpenLoopback(nullptr), settings);
    system.Update();
    // The lengths add up to 1374 frames, under 29 milliseconds, so the later mixes still fall
    // close to the device's start. Only the results are checked, not the sound.
    for (int frames : {118, 256, 1000}) {
        now += double(frames) / kRate;
        EXPECT_EQ(system.Update(), eAudioOk);
    }
}

// Frames the device mixed ahead for a short mix are handed out first by the next: chunks join up to the same
// sound as one long mix.
TEST(AudioLoopback, MixesInUnevenChunksJoinLikeOneMix) {
    Fixtures files;
    std::string tone = files.Tone("tone.wav", 440.0f, 0.5f);
    auto render = [&](const std::vector<int>& chunks) {
        auto system = MakeLoopbackSystem();
        AudioVoice voice;
        system->PlaySound(OpenNow(*system, tone), nullptr, false, &voice);
        std::vector<float> mix;
        for (int frames : chunks) {
            std::vector<float> chunk(size_t(frames) * 2);
            EXPECT_EQ(system->Render(chunk.data(), frames), eAudioOk);
            mix.insert(mix.end(), chunk.begin(), chunk.end());
        }
        return mix;
    };
    std::vector<int> chunks;
    int total = 0;
    // The chunk lengths run 1, 5, 9, 2 and so on, between 1 and 11 frames. The loop ends at the
    // first total of 12000 or more, and the single mix is given that same total, so both have
    // equal length.
    for (int i = 0; total < kRate / 4; ++i) {
        chunks.push_back(1 + (i * 37) % 11);
        total += chunks.back();
    }
    // The braces make a list with one chunk of that length, not a vector of that many elements.
    std::vector<float> whole = render({total}), chunked = render(chunks);
    ASSERT_EQ(whole.size(), chunked.size());
    double worst = 0.0;
    // Compares by the largest difference of a single sample and not bit by bit, so a small numeric
    // difference between the two ways is allowed, but a dropped or repeated frame in the tone is
    // not.
    for (size_t i = 0; i < whole.size(); ++i) worst = std::max(worst, double(std::fabs(whole[i] - chunked[i])));
    EXPECT_LT(worst, 1e-4);
    // Two silent mixes would agree too. The tone lasts half a second, so it is still playing
    // through the whole quarter second measured.
    EXPECT_GT(SettledRms(chunked, 0), 0.1);
}

// ---------------------------------------------------------------------------------------------------------------

TEST(AudioSounds, OpensCompleteInUpdateAndFailuresSayWhy) {
    Fixtures files;
    struct Case {
        std::string path;
        AudioOpenState state;
        AudioResult result;
        uint32_t lengthMs;
    };
    // A case holds the state and reason expected from a file, and its length in milliseconds, 0
    // where the open fails. The bad files differ in how far they resemble a sound.
    std::vector<Case> cases = {
        {files.Tone("tone.wav", 1000.0f, 0.75f), AudioOpenState::eReady, eAudioOk, 750},
        {files.Tone("tone.ogg", 1000.0f, 0.5f, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS), AudioOpenState::eReady, eAudioOk,
         500},
        {files.mFolder + "/missing.wav", AudioOpenState::eError, eAudioFileNotFound, 0},
        {files.Bytes("junk.wav", "RIFF\x10\0\0\0WAVEjunkjunkjunk"), AudioOpenState::eError, eAudioFormat, 0},
        {files.Bytes("cut.ogg", "OggS\0\2\0\0\0\0"), AudioOpenState::eError, eAudioFormat, 0},
        {files.Bytes("text.txt", "not a sound at all"), AudioOpenState::eError, eAudioFormat, 0},
    };
    AudioSystem system(std::make_unique<ScriptedAudioBackend>());
    std::vector<AudioSound*> sounds;
    for (const Case& c : cases) {
        AudioSound* sound = nullptr;
        // Even for a missing or broken file the call itself succeeds and gives a sound; the
        // failure shows later in the sound's state.
        ASSERT_EQ(system.OpenSound(c.path.c_str(), 0, &sound), eAudioOk);
        sounds.push_back(sound);
    }
    // The condition calls Update itself, because opens are completed there. Waiting without it
    // would leave the sounds in the loading state.
    ASSERT_TRUE(WaitUntil([&] {
        system.Update();
        for (AudioSound* sound : sounds) {
            AudioOpenState state;
            sound->GetOpenState(&state);
            if (state == AudioOpenState::eLoading) return false;
        }
        return true;
    }));
    for (size_t i = 0; i < cases.size(); ++i) {
        AudioOpenState state;
        AudioResult result;
        sounds[i]->GetOpenState(&state, &result);
        EXPECT_EQ(state, cases[i].state) << cases[i].path;
        EXPECT_EQ(result, cases[i].result) << cases[i].path;
        uint32_t length = 0;
        if (cases[i].state == AudioOpenState::eReady) {
            ASSERT_EQ(sounds[i]->GetLength(&length), eAudioOk);
            EXPECT_EQ(length, cases[i].lengthMs) << cases[i].path;
        } else {
            AudioVoice voice;
            // Playing a failed sound gives the same result whatever the reason was: the missing
            // file also reports a format error here, while its own state says that it was not
            // found.
            EXPECT_EQ(system.PlaySound(sounds[i], nullptr, false, &voice), eAudioFormat);
        }
    }
    // The same bytes held in memory (a bank's samples) open the same way; the name only names them.
    std::vector<AudioSound*> held;
    // Runs parallel to the held sounds, since the missing file is left out and the indices no
    // longer match those of the cases. The pointers stay good because the cases are not changed
    // any more.
    std::vector<const Case*> heldCases;
    for (const Case& c : cases) {
        if (!std::filesystem::exists(c.path)) continue;
        std::ifstream in(c.path, std::ios::binary);
        // The local share of these bytes ends with each pass of the loop while the open may still
        // be loading, so the sound has to keep a share of its own.
        auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                            std::istreambuf_iterator<char>());
        AudioSound* sound = nullptr;
        ASSERT_EQ(system.OpenSoundMemory("held", bytes, 0, &sound), eAudioOk);
        held.push_back(sound);
        heldCases.push_back(&c);
    }
    // Exactly one case, the missing file, has no bytes to hold in memory.
    ASSERT_EQ(held.size(), cases.size() - 1);
    ASSERT_TRUE(WaitUntil([&] {
        system.Update();
        for (AudioSound* sound : held) {
            AudioOpenState state;
            sound->GetOpenState(&state);
            if (state == AudioOpenState::eLoading) return false;
        }
        return true;
    }));
    for (size_t i = 0; i < held.size(); ++i) {
        AudioOpenState state;
        AudioResult result;
        held[i]->GetOpenState(&state, &result);
        EXPECT_EQ(state, heldCases[i]->state) << heldCases[i]->path;
        EXPECT_EQ(result, heldCases[i]->result) << heldCases[i]->path;
        uint32_t length = 0;
        // Only a ready sound is asked for its length. A failed one keeps the 0 that its case
        // expects.
        if (state == AudioOpenState::eReady) held[i]->GetLength(&length);
        EXPECT_EQ(length, heldCases[i]->lengthMs) << heldCases[i]->path;
    }
}

TEST(AudioSounds, MemoryComesFromTheCallbacksAndIsCounted) {
    Fixtures files;
    std::string tone = files.Tone("tone.wav", 1000.0f, 0.5f);
    struct Budget {
        size_t left;
        int live = 0;
    };
    // One run has ample memory, the other a limit of 1000 bytes, too little for the decoded tone.
    for (size_t budget : {size_t(1) << 30, size_t(1000)}) {
        Budget state{budget};
        AudioSystemSettings settings;
        settings.mMemory.mpUser = &state;
        settings.mMemory.mAlloc = [](size_t bytes, void* user) -> void* {
            Budget& b = *static_cast<Budget*>(user);
            // The limit is held against each request by itself and is not used up by earlier ones,
            // so small blocks still succeed when the one for the samples is refused.
            if (bytes > b.left) return nullptr;
            ++b.live;
            return std::malloc(bytes);
        };
        settings.mMemory.mFree = [](void* block, void* user) {
            --static_cast<Budget*>(user)->live;
            std::free(block);
        };
        {
            // The system lives in an inner scope, while the counter it reports to lives outside.
            // Blocks freed by the destructor are therefore counted before the check that none is
            // left.
            AudioSystem system(std::make_unique<ScriptedAudioBackend>(), settings);
            AudioSound* sound = nullptr;
            system.OpenSound(tone.c_str(), AudioSystem::kOpenBlocking, &sound);
            AudioOpenState openState;
            AudioResult result;
            sound->GetOpenState(&openState, &result);
            AudioMemoryStats stats = system.GetMemoryStats();
            if (budget > 1000) {
                EXPECT_EQ(openState, AudioOpenState::eReady);
                // The samples are kept as floats, although the file holds 16-bit ones: 24000
                // samples take at least 96000 bytes.
                EXPECT_GE(stats.mCurrentBytes, size_t(0.5f * kRate) * sizeof(float));
                EXPECT_FALSE(stats.mbFailed);
            } else {
                EXPECT_EQ(result, eAudioMemory);
                EXPECT_TRUE(stats.mbFailed);
            }
            system.ReleaseSound(sound);
            // Releasing the sound gives its memory back at once, without an Update. The peak
            // stays, and so must be no lower than the use measured before.
            EXPECT_EQ(system.GetMemoryStats().mCurrentBytes, 0u);
            EXPECT_GE(system.GetMemoryStats().mPeakBytes, stats.mCurrentBytes);
        }
        EXPECT_EQ(state.live, 0);
    }
}

TEST(AudioSounds, RegisteredDecoderReadsThroughTheEngineFileCallbacks) {
    // Files named "%llx/%llx" live in a table; the decoder reads one byte per sample.
    struct Table {
        std::map<std::string, std::string> files;
    } table;
    // Four bytes of signature and 100 sample bytes. A byte of 64 is decoded as 64 / 128 = 0.5.
    table.files["1f/2a"] = std::string("TONE") + std::string(100, char(64));
    struct ByteDecoder : AudioDecoder {
        bool Accepts(const uint8_t* head, size_t bytes) const override {
            // The size is checked first, since a file may have fewer than four bytes to compare.
            return bytes >= 4 && std::memcmp(head, "TONE", 4) == 0;
        }
        AudioResult Decode(AudioFileReader& file, AudioSampleBuffer& output) const override {
            std::vector<uint8_t> bytes(file.GetSize());
            if (file.Read(0, bytes.data(), uint32_t(bytes.size())) != int64_t(bytes.size())) return eAudioFileBad;
            output.SetFormat(1, 8000);
            // The samples go straight into the buffer's own memory. Null means the memory was
            // refused, which has to be reported as such and not written to. The four signature
            // bytes are not counted.
            float* room = output.Append(int64_t(bytes.size() - 4));
            if (!room) return eAudioMemory;
            for (size_t i = 4; i < bytes.size(); ++i) room[i - 4] = float(bytes[i]) / 128.0f;
            return eAudioOk;
        }
    };
    AudioSystemSettings settings;
    settings.mFiles.mpUser = &table;
    // The handle points at the string inside the map. Map elements stay where they are and the
    // table is not changed after this, so the handle holds until the close, which has nothing to
    // free.
    settings.mFiles.mOpen = [](const char* name, uint64_t* size, void** handle, void* user) {
        auto& files = static_cast<Table*>(user)->files;
        auto found = files.find(name);
        if (found == files.end()) return eAudioFileNotFound;
        *size = found->second.size();
        *handle = &found->second;
        return eAudioOk;
    };
    settings.mFiles.mClose = [](void*, void*) {};
    // Gives what is there and reports a short read through both the count and the result: asked
    // for 200 bytes at offset 0 of the 104, it copies 104 and returns the end-of-file result.
    settings.mFiles.mRead = [](void* handle, uint64_t offset, void* buffer, uint32_t bytes, uint32_t* read, void*) {
        const std::string& file = *static_cast<std::string*>(handle);
        *read = offset >= file.size() ? 0 : uint32_t(std::min<uint64_t>(bytes, file.size() - offset));
        std::memcpy(buffer, file.data() + offset, *read);
        return *read < bytes ? eAudioFileEnd : eAudioOk;
    };
    AudioSystem system(std::make_unique<ScriptedAudioBackend>(), settings);
    // The decoder is registered before the open, so the loader can find it when it looks at the
    // first bytes.
    system.RegisterDecoder(std::make_unique<ByteDecoder>());
    AudioSound* sound = nullptr;
    system.OpenSound("1f/2a", 0, &sound);
    AudioOpenState state = AudioOpenState::eLoading;
    ASSERT_TRUE(WaitUntil([&] {
        system.Update();
        sound->GetOpenState(&state);
        return state != AudioOpenState::eLoading;
    }));
    EXPECT_EQ(state, AudioOpenState::eReady);
    int channels = 0, rate = 0;
    EXPECT_EQ(sound->GetFormat(&channels, &rate), eAudioOk);
    EXPECT_EQ(rate, 8000);
    AudioSound* missing = nullptr;
    // This name differs in one character and is not in the table. The reason returned by the open
    // callback has to arrive unchanged in the sound's state.
    system.OpenSound("1f/2b", AudioSystem::kOpenBlocking, &missing);
    AudioResult result = eAudioOk;
    missing->GetOpenState(&state, &result);
    EXPECT_EQ(result, eAudioFileNotFound);
}

// A run paced by its frames finishes the opens at once: however slow the loader, each open that was not
// released is complete after one call, and a released one does not hold it up.
TEST(AudioSounds, FinishOpensWaitsForTheLoaderThenCompletesEveryOpen) {
    struct SlowDecoder : AudioDecoder {
        bool Accepts(const uint8_t* head, size_t bytes) const override {
            return bytes >= 4 && std::memcmp(head, "SLOW", 4) == 0;
        }
        AudioResult Decode(AudioFileReader&, AudioSampleBuffer& output) const override {
            // Long enough that the opens are very likely still under way when the test releases
            // one and calls FinishOpens.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            output.SetFormat(1, 8000);
            float* room = output.Append(800);
            if (!room) return eAudioMemory;
            std::fill(room, room + 800, 0.25f);
            return eAudioOk;
        }
    };
    Fixtures files;
    AudioSystem system(std::make_unique<ScriptedAudioBackend>());
    system.RegisterDecoder(std::make_unique<SlowDecoder>());
    std::vector<AudioSound*> sounds;
    for (const char* name : {"a.slow", "b.slow", "released.slow", "c.slow"}) {
        AudioSound* sound = nullptr;
        ASSERT_EQ(system.OpenSound(files.Bytes(name, "SLOW....").c_str(), 0, &sound), eAudioOk);
        sounds.push_back(sound);
    }
    // The released sound stands before the last one, so the system has to get past it to finish
    // the rest. Its pointer is then dropped from the list, as it must not be used after the
    // release.
    ASSERT_EQ(system.ReleaseSound(sounds[2]), eAudioOk);
    sounds.erase(sounds.begin() + 2);
    // No Update comes before the checks, so this one call has to wait for the loader and complete
    // the opens too.
    system.FinishOpens();
    for (AudioSound* sound : sounds) {
        AudioOpenState state = AudioOpenState::eLoading;
        sound->GetOpenState(&state);
        EXPECT_EQ(state, AudioOpenState::eReady) << sound->GetName();
    }
    AudioVoice voice;
    EXPECT_EQ(system.PlaySound(sounds.back(), nullptr, false, &voice), eAudioOk);
    // With nothing left to load it returns at once.
    system.FinishOpens();
}

// ---------------------------------------------------------------------------------------------------------------

TEST(AudioScripted, OpenStatesAreScriptedAndCallsRecorded) {
    auto owned = std::make_unique<ScriptedAudioBackend>();
    // The system takes ownership of the backend, so the test keeps a reference to script it and
    // read its records. It is good only as long as the system lives.
    ScriptedAudioBackend& backend = *owned;
    // The states are scripted before the sounds are opened. The names are no files; the script
    // alone decides how each open ends.
    backend.ScriptOpenState("slow", AudioOpenState::eLoading);
    backend.ScriptOpenState("broken", AudioOpenState::eError);
    backend.ScriptOpenState("ready", AudioOpenState::eReady);
    AudioSystem system(std::move(owned));
    AudioSound *slow = nullptr, *broken = nullptr, *ready = nullptr;
    system.OpenSound("slow", 0, &slow);
    system.OpenSound("broken", 0, &broken);
    system.OpenSound("ready", 0, &ready);
    system.Update();
    AudioVoice voice;
    uint32_t length = 0;
    EXPECT_EQ(slow->GetLength(&length), eAudioNotReady);
    EXPECT_EQ(system.PlaySound(slow, nullptr, false, &voice), eAudioNotReady);
    // A sound that failed and one still loading are refused with different results, so a caller
    // can tell whether trying again later makes sense.
    EXPECT_EQ(system.PlaySound(broken, nullptr, false, &voice), eAudioFormat);
    ASSERT_EQ(system.PlaySound(ready, nullptr, false, &voice), eAudioOk);
    system.Update();
    std::vector<std::string> log = backend.TakeLog();
    ASSERT_GE(log.size(), 2u);
    // The log starts with the source of the ready sound, so the two refused plays before it
    // created none. Its first samples are then queued to that same source.
    EXPECT_EQ(log[0], "CreateSource -> 1");
    EXPECT_EQ(log[1], "QueueBuffer 1 1024x2 @48000");
}

TEST(AudioScripted, VoicesEndAndStaleHandlesAreRefused) {
    auto owned = std::make_unique<ScriptedAudioBackend>();
    ScriptedAudioBackend& backend = *owned;
    backend.ScriptOpenState("ready", AudioOpenState::eReady);
    AudioSystemSettings settings;
    // Room for two voices makes the third play below fail without starting many.
    settings.mMaxVoices = 2;
    AudioSystem system(std::move(owned), settings);
    AudioSound* sound = nullptr;
    system.OpenSound("ready", 0, &sound);
    AudioVoice a, b, c;
    ASSERT_EQ(system.PlaySound(sound, nullptr, false, &a), eAudioOk);
    ASSERT_EQ(system.PlaySound(sound, nullptr, false, &b), eAudioOk);
    EXPECT_EQ(system.PlaySound(sound, nullptr, false, &c), eAudioNoVoice);
    EXPECT_EQ(a.Stop(), eAudioOk);
    // The handle is refused right after the stop, with no Update in between.
    EXPECT_EQ(a.SetVolume(0.5f), eAudioInvalidHandle);
    // The freed slot serves a new voice; the old handle stays stale.
    ASSERT_EQ(system.PlaySound(sound, nullptr, false, &c), eAudioOk);
    EXPECT_FALSE(a.IsValid());
    EXPECT_TRUE(c.IsValid());
    // A voice plays out: one second of samples, mixed until nothing is queued.
    float mix[512];
    ASSERT_TRUE(WaitUntil([&] {
        system.Update();
        // Each round draws 256 stereo frames, which fill the 512 floats, so the voices end by
        // being mixed and not by waiting in real time.
        system.Render(mix, 256);
        return !b.IsValid() && !c.IsValid();
    }));
    EXPECT_EQ(system.GetPlayingVoiceCount(), 0);
}

TEST(AudioScripted, GroupChainDecidesGainAndPause) {
    auto owned = std::make_unique<ScriptedAudioBackend>();
    ScriptedAudioBackend& backend = *owned;
    backend.ScriptOpenState("ready", AudioOpenState::eReady);
    AudioSystem system(std::move(owned));
    AudioSound* sound = nullptr;
    system.OpenSound("ready", 0, &sound);
    AudioGroup *music = nullptr, *score = nullptr;
    system.CreateGroup("music", &music);
    system.CreateGroup("score", &score);
    ASSERT_EQ(score->SetParent(music), eAudioOk);
    // The music group is already the parent of the score group, so this would close a ring in
    // which following the parents never ends. It is refused and the first link stays.
    EXPECT_EQ(music->SetParent(score), eAudioInvalidParam);
    AudioVoice voice;
    system.PlaySound(sound, score, false, &voice);
    voice.SetVolume(0.5f);
    music->SetVolume(0.5f);
    system.Update();
    // The voice is the first one started, so its source has number 1. The pointer is read again
    // after the next Update, to see the changed values in the same place.
    const AudioSourceParams* params = backend.FindSourceParams(1);
    ASSERT_NE(params, nullptr);
    // The voice's 0.5 times the music group's 0.5; the score group between them was left at its
    // default and changes nothing.
    EXPECT_FLOAT_EQ(params->mGain, 0.25f);
    EXPECT_FALSE(params->mbPaused);
    // Pause and mute are set on two different groups above the voice, and both have to reach its
    // source.
    system.GetMasterGroup()->SetPaused(true);
    music->SetMute(true);
    system.Update();
    EXPECT_TRUE(params->mbPaused);
    EXPECT_EQ(params->mGain, 0.0f);
}

TEST(AudioScripted, ThreeDRollOffIsLinearSquareBetweenTheDistances) {
    auto owned = std::make_unique<ScriptedAudioBackend>();
    ScriptedAudioBackend& backend = *owned;
    backend.ScriptOpenState("ready", AudioOpenState::eReady);
    AudioSystem system(std::move(owned));
    system.SetListener({0, 1, 0}, AudioQuaternion{});
    AudioSound* sound = nullptr;
    system.OpenSound("ready", 0, &sound);
    AudioVoice voice;
    ASSERT_EQ(system.PlaySound(sound, nullptr, false, &voice), eAudioOk);
    voice.Set3D(true);
    ASSERT_EQ(voice.Set3DDistances(1.0f, 10.0f), eAudioOk);
    // A far distance below the near one is refused, and the pair 1 and 10 set before has to stay
    // in force, as the cases below are computed from it.
    EXPECT_EQ(voice.Set3DDistances(5.0f, 2.0f), eAudioInvalidParam);
    // Up to the near distance the gain is 1, from the far one on it is 0. Halfway, at 5.5, it is
    // (1 - 4.5 / 9) squared, which is 0.25.
    struct Case {
        float distance, gain;
    };
    // Distance 3 of 1 to 10: (1 - 2/9) squared.
    for (Case c : {Case{0.5f, 1.0f}, Case{1.0f, 1.0f}, Case{3.0f, (7.0f / 9.0f) * (7.0f / 9.0f)}, Case{5.5f, 0.25f},
                   Case{10.0f, 0.0f}, Case{20.0f, 0.0f}}) {
        // The listener stands at height 1 and so does the voice, so the distance is the z value
        // alone.
        voice.Set3DPosition({0, 1, c.distance});
        system.Update();
        const AudioSourceParams* params = backend.FindSourceParams(1);
        ASSERT_NE(params, nullptr);
        EXPECT_NEAR(params->mGain, c.gain, 1e-6) << "distance " << c.distance;
    }
}

// The device path, on OpenAL Soft's wave file writer (the test configuration names it): the device mixes on
// its own thread in real time.
TEST(AudioDevice, ChooseBackendWithAScreenOpensTheDeviceAndItPlays) {
    UseTestConfiguration();
    const std::string wave = "/tmp/engine-audio-test-device.wav";
    // Takes away what an earlier run may have left, so its size cannot be mistaken for sound
    // written by this one.
    std::filesystem::remove(wave);
    Fixtures files;
    std::string tone = files.Tone("tone.wav", 1000.0f, 1.0f);
    std::string note;
    auto backend = AudioSystem::ChooseBackend(false, &note);
    ASSERT_NE(backend, nullptr) << note;
    EXPECT_FALSE(backend->IsLoopback());
    // The name shows that the configuration took effect and the file writer was chosen instead of
    // the machine's sound card.
    EXPECT_NE(backend->GetName().find("Wave"), std::string::npos) << backend->GetName();
    {
        // The inner scope ends the system, and with it the backend it owns, before the wave file
        // is removed.
        AudioSystem system(std::move(backend));
        AudioVoice voice;
        ASSERT_EQ(system.PlaySound(OpenNow(system, tone), nullptr, false, &voice), eAudioOk);
        // The wait below may take longer than the one second the tone lasts, so the voice has to
        // go on.
        voice.SetLooped(true);
        float mix[2];
        EXPECT_EQ(system.Render(mix, 1), eAudioInvalidHandle) << "a device mixes by itself";
        // Some of the tone reaches the file: more than its header.
        EXPECT_TRUE(WaitUntil([&] {
            system.Update();
            std::error_code error;
            return std::filesystem::file_size(wave, error) > 48000;
        }));
    }
    std::filesystem::remove(wave);
}
