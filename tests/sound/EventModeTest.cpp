/*
 * Runs event mode on a headless AudioContext, from bank files in a test folder to the state of the
 * event system, the mixer groups and, in one test, the mixed WAV file. The usual path is to write
 * tones and banks, mount the folder, load the master banks, create the audio system, and then send
 * messages or make channels. The EventMode fixture owns the folder, the mounted locations, the
 * notice queue and the context that the tests share. Time moves only as far as a test moves it, by
 * stepping the clock or by passing seconds to Update, which lets fades and frames be checked with
 * exact numbers.
 */
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/EventChannel.h"
#include "GameEngine/sound/audiothread/EventDialogChannel.h"
#include "SoundBankBuild/SoundBankBuild.h"
#include "resource/TestFolder.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>

using SoundSystemInternal::AudioThread::AudioContext;
using SoundSystemInternal::AudioThread::GuidKey;

namespace {

// Banks in a folder location, loaded by an audio-thread context on the loopback device.
class EventMode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.Ok());
        ASSERT_TRUE(ResourceSystem::Initialize());
        SoundStartSettings settings;
        settings.mbHeadless = true;
        // The clock stands still, so a frame run by a test sees no time pass.
        settings.mClock = [] { return 1.0; };
        mpContext = std::make_unique<AudioContext>(settings);
        mNotices.Build(65536);
        // The context gets only the queue's address. mNotices is declared before mpContext, so it
        // also outlives it when the fixture is destroyed.
        mpContext->mpNotificationQueue = &mNotices;
    }
    void TearDown() override {
        // gtest calls TearDown even when an ASSERT in SetUp has failed, and then there may be no
        // context. The order runs from user to used: audio, context, locations, and the resource
        // system last. The preload test has already taken its audio down by now, so a second
        // TearDownAudio call has to be allowed.
        if (mpContext) mpContext->TearDownAudio();
        mpContext.reset();
        mLocations.clear();
        ResourceSystem::Shutdown();
    }
    // Folders are listed when mounted: mount after writing.
    void Mount() {
        mLocations.push_back(ResourceConcreteLocation_Directory::FindOrCreate(
            mLocationName, String(mFolder.Path().c_str()), false));
        ASSERT_TRUE(mLocations.back());
    }
    // The ASSERT leaves only this helper: bad JSON records a failure and writes no file, and the
    // test goes on. The folder is also where the build looks for the sample files named in the
    // JSON, so tones have to be written before the bank that uses them.
    void WriteBank(const char* name, const char* json) {
        AudioBankData bank;
        std::string error;
        ASSERT_TRUE(BuildSoundBankFromText(json, mFolder.Path(), bank, error)) << error;
        WriteBytes(name, bank.Write());
    }
    void WriteBytes(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(mFolder.Join(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A mono 16-bit tone at 48 kHz.
    void WriteTone(const char* name, uint32_t frames) {
        std::vector<uint8_t> wav;
        // WAV numbers are little-endian, so the lowest byte goes first: 48000, which is 0xBB80, is
        // written as 80 BB 00 00.
        auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(uint8_t(v >> (8 * i))); };
        auto u16 = [&](uint16_t v) { wav.push_back(uint8_t(v)); wav.push_back(uint8_t(v >> 8)); };
        auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
        // The sizes follow from two bytes per frame. 24000 frames make 48000 bytes of data and a
        // RIFF size of 48036, which leaves out the first eight bytes of the file. The byte rate is
        // 48000 * 2 = 96000.
        tag("RIFF"); u32(36 + frames * 2); tag("WAVE");
        tag("fmt "); u32(16); u16(1); u16(1); u32(48000); u32(96000); u16(2); u16(16);
        tag("data"); u32(frames * 2);
        // A square wave: 24 frames up and 24 down make 48 frames a cycle, so 1000 Hz at this rate.
        // The level is 8000 / 32768, about 0.24 of full scale.
        for (uint32_t i = 0; i < frames; ++i) u16(uint16_t(int16_t((i % 48) < 24 ? 8000 : -8000)));
        WriteBytes(name, wav);
    }
    // Sends a bank message straight to its handler, in the order bank, location, owner. The
    // Symbols are passed as raw bytes, so this order has to match what the handler reads. A null
    // bank leaves both bank and location empty, which an unload takes to mean whatever the owner
    // holds.
    void Bank(const Symbol& kind, const char* bank, const char* owner) {
        Symbol payload[3] = {bank ? Symbol(bank) : Symbol(), bank ? mLocationName : Symbol(), Symbol(owner)};
        mpContext->mImmediateHandlers.Dispatch(kind, reinterpret_cast<const uint8_t*>(payload), sizeof(payload));
    }

    TestFolder mFolder;
    // Mount and Bank both read this name; the test of damaged master banks changes it for each
    // case.
    Symbol mLocationName{"<EventTest>/"};
    // Keeps the mounted locations alive until TearDown, after the context that reads from them is
    // gone.
    std::vector<Ptr<ResourceConcreteLocation>> mLocations;
    SoundMessageQueue mNotices;
    std::unique_ptr<AudioContext> mpContext;
};

// Holds no events, so an event found in the tables must have come from another bank.
const char* kMaster = R"({"buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"}],
                          "snapshots": [{"path": "snapshot:/Cellar", "buses": {"bus:/Music": -12}}]})";

} // namespace

TEST_F(EventMode, MasterBanksStartEventModeAndOwnedBanksJoinTheTables) {
    WriteBank("Master Bank.bank", kMaster);
    // An empty strings bank is enough, but the file has to exist: without it LoadMasterBanks
    // fails, as the next test shows.
    WriteBank("Master Bank.strings.bank", "{}");
    WriteBank("hill.bank", R"({"events": [{"path": "event:/SFX/Chimes", "length": 2}]})");
    Mount();
    ASSERT_TRUE(mpContext->LoadMasterBanks(mLocationName, mLocationName));
    EXPECT_TRUE(mpContext->mbBanksLoaded);
    ASSERT_TRUE(mpContext->CreateAudioSystem());
    const Symbol chimes = GuidKey(SoundBankGuidFromPath("event:/SFX/Chimes"));
    EXPECT_NE(mpContext->FindEventGuid(GuidKey(SoundBankGuidFromPath("snapshot:/Cellar"))), nullptr);
    EXPECT_EQ(mpContext->FindKeyByPath(Symbol("/Music")), GuidKey(SoundBankGuidFromPath("bus:/Music")));
    // The hill bank lies in the mounted folder but has no owner yet, and mounting alone loads
    // nothing.
    EXPECT_EQ(mpContext->FindEventGuid(chimes), nullptr);

    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    // Both owners ask before the frame runs, and the bank is still loaded once: the three banks
    // counted below are the master, the strings and the hill bank.
    Bank(kinds.LoadEventBank, "hill.bank", "Scene");
    Bank(kinds.LoadEventBank, "hill.bank", "Script");
    mpContext->RunFrameWork();
    EXPECT_NE(mpContext->FindEventGuid(chimes), nullptr);
    EXPECT_EQ(mpContext->mpEvents->GetBanks().size(), 3u);

    Bank(kinds.UnloadEventBank, nullptr, "Scene");
    mpContext->RunFrameWork();
    EXPECT_NE(mpContext->FindEventGuid(chimes), nullptr) << "still held by the script";
    Bank(kinds.UnloadEventBank, "hill.bank", "Script");
    mpContext->RunFrameWork();
    EXPECT_EQ(mpContext->FindEventGuid(chimes), nullptr);
    // The master and strings banks have no owner in this sense and stay loaded.
    EXPECT_EQ(mpContext->mpEvents->GetBanks().size(), 2u);
}

TEST_F(EventMode, AMissingOrDamagedMasterBankLeavesLowLevelMode) {
    struct Case {
        const char* name;
        bool writeStrings;
        std::vector<uint8_t> master;
    };
    AudioBankData master;
    std::string error;
    ASSERT_TRUE(BuildSoundBankFromText(kMaster, ".", master, error));
    std::vector<uint8_t> good = master.Write();
    const Case cases[] = {
        {"no strings bank", false, good},
        {"cut master bank", true, std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"empty master bank", true, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder is listed once, when it is mounted, so each case gets a subfolder and a
        // location name of its own: the first writes to "0/" and mounts it as "<EventTest0/>/".
        mFolder.MakeFolder(std::to_string(n));
        const std::string sub = std::to_string(n) + "/";
        WriteBytes((sub + "Master Bank.bank").c_str(), c.master);
        if (c.writeStrings) WriteBank((sub + "Master Bank.strings.bank").c_str(), "{}");
        mLocationName = Symbol(("<EventTest" + sub + ">/").c_str());
        mLocations.push_back(ResourceConcreteLocation_Directory::FindOrCreate(
            mLocationName, String(mFolder.Join(sub).c_str()), false));
        ++n;
        // One context goes through all the cases, so a failed load must leave nothing behind: no
        // event system, no flag set, and a path lookup that gives the empty Symbol.
        EXPECT_FALSE(mpContext->LoadMasterBanks(mLocationName, mLocationName)) << c.name;
        EXPECT_FALSE(mpContext->mbBanksLoaded) << c.name;
        EXPECT_EQ(mpContext->mpEvents, nullptr) << c.name;
        EXPECT_EQ(mpContext->FindKeyByPath(Symbol("/Music")), Symbol()) << c.name;
    }
}

TEST_F(EventMode, StudioBusesTakeThePlayerVolumesOfMasterAndMusicAndKeepThemOverARestart) {
    // Leaves "bus:/SFX" out on purpose, for the check of the effects control below. "bus:/Props"
    // is the one path here that no user control stands for.
    WriteBank("Master Bank.bank", R"({"buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"},
                                                {"path": "bus:/Voice", "parent": "bus:/"},
                                                {"path": "bus:/Props", "parent": "bus:/"}]})");
    WriteBank("Master Bank.strings.bank", "{}");
    Mount();
    ASSERT_TRUE(mpContext->LoadMasterBanks(mLocationName, mLocationName));
    ASSERT_TRUE(mpContext->CreateAudioSystem());
    using SoundSystemInternal::AudioThread::Bus;
    using SoundSystemInternal::AudioThread::EventSystemBus;
    AudioEventSystem& events = *mpContext->mpEvents;
    // Asks the event system itself for the bus, not the game's bus list, so the checks see what
    // really reached the studio side.
    auto studio = [&](const char* path) { return events.GetBusByID(SoundBankGuidFromPath(path)); };
    auto& buses = mpContext->mBuses;
    ASSERT_EQ(buses.GetBuses().size(), 4u);
    // Keyed by the GUID text; the user-control paths are locked, the others not.
    ASSERT_NE(buses.Find(GuidKey(SoundBankGuidFromPath("bus:/Props"))), nullptr);
    EXPECT_EQ(buses.Find(GuidKey(SoundBankGuidFromPath("bus:/Props")))->GetUserControl(), Bus::eNone);
    const struct {
        const char* path;
        bool locked;
    } locks[] = {{"bus:/", true}, {"bus:/Music", true}, {"bus:/Voice", true}, {"bus:/Props", false}};
    for (const auto& l : locks) EXPECT_EQ(studio(l.path)->IsChannelGroupLocked(), l.locked) << l.path;
    // Without "/SFX" the master stands for the effects.
    EXPECT_EQ(buses.GetUserBus(Bus::eEffects), buses.GetUserBus(Bus::eMaster));

    // The player's volumes: only master and music answer in event mode; bus parameters change nothing.
    for (int32_t index = Bus::eMaster; index <= Bus::eEffects; ++index)
        buses.AdjustUserControlVolume(index, 0.25f + 0.1f * float(index), true);
    buses.ChangeBusParameter(GuidKey(SoundBankGuidFromPath("bus:/Music")), 1, 0.0f, true);
    // The loop gave each control its own value, 0.25 for index 0 and 0.35 for index 1, so a volume
    // landing on the wrong bus would show. The effects control resolves to the master here and was
    // set last, yet the master keeps 0.25.
    EXPECT_FLOAT_EQ(studio("bus:/")->GetFaderLevel(), 0.25f);
    EXPECT_FLOAT_EQ(studio("bus:/Music")->GetFaderLevel(), 0.35f);
    EXPECT_FLOAT_EQ(studio("bus:/Voice")->GetFaderLevel(), 1.0f);
    buses.OverrideMute(Bus::eMusic, true);
    EXPECT_TRUE(studio("bus:/Music")->IsMuted());

    // The event system and its banks live through the shutdown, since the buses are still found
    // right after it. The locks on the channel groups are let go and have to be taken again by the
    // restore.
    mpContext->ShutdownTemporarily();
    for (const auto& l : locks) EXPECT_FALSE(studio(l.path)->IsChannelGroupLocked()) << l.path;
    mpContext->RestoreAfterShutdown();
    for (const auto& l : locks) EXPECT_EQ(studio(l.path)->IsChannelGroupLocked(), l.locked) << l.path;
    EXPECT_FLOAT_EQ(studio("bus:/Music")->GetFaderLevel(), 0.35f);
    EXPECT_TRUE(studio("bus:/Music")->IsMuted());
    // In event mode the user buses are EventSystemBus objects, which keep the player's volume
    // themselves, apart from the studio fader.
    auto* music = dynamic_cast<EventSystemBus*>(buses.GetUserBus(Bus::eMusic));
    ASSERT_NE(music, nullptr);
    EXPECT_FLOAT_EQ(music->GetUserVolume(), 0.35f);
}

TEST_F(EventMode, EventChannelsStopThroughTheirTriggerKeepParametersAndMapSnapshotVolumeToIntensity) {
    // One event for each way of ending: Wind has the stop trigger, Cued has a cue, and Plain has
    // neither. Wind also carries two parameters that differ only in whether the game may set them.
    WriteBank("Master Bank.bank", R"({"buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"}],
        "snapshots": [{"path": "snapshot:/Cellar", "buses": {"bus:/Music": -12}}],
        "events": [{"path": "event:/Wind", "oneShot": false, "stopTrigger": true,
                    "parameters": [{"name": "Gust", "min": 0, "max": 4},
                                   {"name": "Fixed", "min": 0, "max": 4, "gameControlled": false}]},
                   {"path": "event:/Cued", "oneShot": false, "cue": 0.5},
                   {"path": "event:/Plain", "oneShot": false}]})");
    WriteBank("Master Bank.strings.bank", "{}");
    Mount();
    ASSERT_TRUE(mpContext->LoadMasterBanks(mLocationName, mLocationName));
    ASSERT_TRUE(mpContext->CreateAudioSystem());
    using SoundSystemInternal::AudioThread::Channel;
    using SoundSystemInternal::AudioThread::EventChannel;
    // The paused flag goes into the record before the channel is built, because the record is how
    // a new channel learns its starting state.
    auto make = [&](const char* path, int32_t kind, bool paused = false) {
        SoundChannelRecord record(0);
        record.mbPaused = paused ? 1 : 0;
        Ptr<EventChannel> channel = new EventChannel(mpContext.get(), 1, kind, record,
                                                     GuidKey(SoundBankGuidFromPath(path)));
        return channel;
    };

    // A soft stop asks the event to end the way it knows: the trigger, else the cue, else a fade; a paused
    // channel stops at once.
    const struct {
        const char* path;
        bool paused;
        AudioPlaybackState after;
    } stops[] = {{"event:/Wind", false, AudioPlaybackState::ePlaying},
                 {"event:/Cued", false, AudioPlaybackState::ePlaying},
                 {"event:/Wind", true, AudioPlaybackState::eStopped},
                 {"event:/Plain", false, AudioPlaybackState::eStopped}};
    for (const auto& c : stops) {
        Ptr<EventChannel> channel = make(c.path, Channel::eEvent, c.paused);
        ASSERT_FALSE(channel->HasFailed()) << c.path;
        ASSERT_TRUE(channel->Start(0.0f));
        AudioEventInstance* instance = channel->GetInstance();
        ASSERT_NE(instance, nullptr);
        // The state is read with no update in between. An event told to end by trigger or cue
        // therefore still reads as playing, while the fade of Plain and the stop of a paused
        // channel already read as stopped.
        channel->Stop(false);
        EXPECT_EQ(instance->GetPlaybackState(), c.after) << c.path << " paused " << c.paused;
        // "stopTrigger" in the JSON gives the event a parameter of this name, and FindParameter is
        // negative for events without it. A soft stop sets it to 1; the paused channel stops
        // without touching it, so it stays 0.
        const int trigger = instance->FindParameter("Stop Trigger");
        if (trigger >= 0) {
            EXPECT_FLOAT_EQ(instance->GetParameterValue(trigger), c.paused ? 0.0f : 1.0f);
        }
        // Comes last because instance is a plain pointer into the channel and is read until here.
        channel->ReleaseVoice();
    }

    // Parameters set before the start apply at the start and again after a suspend; only game-controlled ones.
    Ptr<EventChannel> wind = make("event:/Wind", Channel::eEvent);
    // There is no instance yet, so the channel has to remember these values itself.
    wind->SetParameter(Symbol("Gust"), 3.0f);
    wind->SetParameter(Symbol("Fixed"), 3.0f);
    // The first round checks the values set before any start. The suspend then drops the instance,
    // and nothing sets the parameters again, so the second round passes only if the channel
    // applies its own copy to the new instance.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(wind->Start(0.0f));
        AudioEventInstance* instance = wind->GetInstance();
        EXPECT_FLOAT_EQ(instance->GetParameterValue(instance->FindParameter("Gust")), 3.0f) << round;
        // The call for a parameter the game does not control is ignored without failing the
        // channel, and the value stays at 0.
        EXPECT_FLOAT_EQ(instance->GetParameterValue(instance->FindParameter("Fixed")), 0.0f) << round;
        wind->Suspend();
        EXPECT_EQ(wind->GetInstance(), nullptr);
        wind->Unsuspend();
        EXPECT_FALSE(wind->HasFailed());
    }

    // A snapshot's volume is its intensity: 0.5 sets it halfway.
    Ptr<EventChannel> cellar = make("snapshot:/Cellar", Channel::eEventSnapshot);
    ASSERT_FALSE(cellar->HasFailed());
    cellar->Start(0.0f);
    const AudioGuid music = SoundBankGuidFromPath("bus:/Music");
    // This snapshot names no fade, so its full depth is there right after the start.
    EXPECT_FLOAT_EQ(mpContext->mpEvents->GetSnapshotBusDb(music), -12.0f);
    cellar->ApplyVolume(0.5f);
    // Intensity runs from 0 to 100 and is the snapshot's first parameter, so a volume of 0.5
    // becomes 50. The depth scales in decibels: half of -12 is -6.
    EXPECT_FLOAT_EQ(cellar->GetInstance()->GetParameterValue(0), 50.0f);
    EXPECT_FLOAT_EQ(mpContext->mpEvents->GetSnapshotBusDb(music), -6.0f);
    EXPECT_TRUE(cellar->IsLooping());
    EXPECT_FALSE(cellar->CanResume());
    cellar->ReleaseVoice();

    // An event no bank has fails.
    EXPECT_TRUE(make("event:/Nothing", Channel::eEvent)->HasFailed());
}

TEST_F(EventMode, DialogChannelsFeedTheLineFromTheWaveMapsBankToTheProgrammerSlotOnceItHasOpened) {
    // 24000 frames at 48 kHz last 0.5 s, the same length that the wave map and the request state.
    WriteTone("greeting.wav", 24000);
    // The event's only entry is a programmer slot with no sample of its own. The tone is in the
    // bank's sample list but belongs to no event, so it is heard only if the channel hands it
    // over.
    WriteBank("Master Bank.bank", R"({"buses": [{"path": "bus:/"}],
        "samples": {"greeting.wav": "greeting.wav"},
        "events": [{"path": "event:/Dialog", "entries": [{"programmer": true}]}]})");
    WriteBank("Master Bank.strings.bank", "{}");
    Mount();
    ASSERT_TRUE(mpContext->LoadMasterBanks(mLocationName, mLocationName));
    ASSERT_TRUE(mpContext->CreateAudioSystem());
    SoundWaveMapsByOwner waveMaps;
    auto map = std::make_shared<SoundBankWaveMap>();
    map->mWaveMap[Symbol("greeting")] = {0.5f, String("greeting.wav")};
    // Listed in the wave map, but no bank holds the file: the line gets past the first lookup and
    // fails at the second.
    map->mWaveMap[Symbol("unbanked")] = {0.5f, String("missing.wav")};
    // Wave maps are grouped by owner, and this owner has to match mOwnerKey in the request. No
    // "dialog.bank" is ever written here; the sound comes from the master bank.
    waveMaps[Symbol("Bearer")].emplace(map, Symbol("dialog.bank"));
    // The context only borrows the maps, which are local to this test.
    mpContext->mpWaveMaps = &waveMaps;

    using SoundSystemInternal::AudioThread::Channel;
    using SoundSystemInternal::AudioThread::EventDialogChannel;
    auto request = [&](const char* line) {
        SoundPayload::PlaySoundEventData r;
        r.mChannelId = 4;
        r.mEventSource = 2;
        r.mEventKey = GuidKey(SoundBankGuidFromPath("event:/Dialog"));
        r.mOwnerKey = Symbol("Bearer");
        r.mLineKey = Symbol(line);
        r.mLineLength = 0.5f;
        return r;
    };
    // A line no wave map lists and no loose file names, or whose file no loaded bank holds, fails.
    for (const char* line : {"unknown", "unbanked"}) {
        // A line that cannot be played still gives a channel, with the failure marked on it.
        // Callers have to ask HasFailed and cannot go by null.
        Ptr<Channel> failed = mpContext->CreateEventChannel(request(line));
        ASSERT_NE(failed, nullptr) << line;
        EXPECT_EQ(failed->GetKind(), Channel::eEventDialog) << line;
        EXPECT_TRUE(failed->HasFailed()) << line;
    }

    Ptr<Channel> made = mpContext->CreateEventChannel(request("greeting"));
    auto* line = dynamic_cast<EventDialogChannel*>(made.Get());
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->HasFailed());
    // The key is the wave file's name taken from the map, not the line's key "greeting".
    EXPECT_EQ(line->GetSoundTableKey(), "greeting.wav");
    EXPECT_FLOAT_EQ(line->GetLength(), 0.5f);
    ASSERT_NE(line->GetDialogSound(), nullptr);
    // The line waits while its sound opens.
    EXPECT_FALSE(line->IsReady());
    // The sound opens in its own time, so the audio system is updated until the channel says it is
    // ready. Starting comes only after that.
    ASSERT_TRUE(WaitUntil([&] {
        mpContext->mpAudio->Update();
        return line->IsReady();
    }));
    ASSERT_TRUE(line->Start(0.0f));
    AudioEventInstance* instance = line->GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetVoice().GetSound(), line->GetDialogSound()) << "the programmer slot plays the line";
    EXPECT_TRUE(line->IsPlaying());
    // The position lies within the half-second line; the tolerance of 0.01 s is 480 frames.
    line->SetPosition(0.25f);
    EXPECT_NEAR(line->GetPosition(), 0.25f, 0.01f);

    // A suspend lets the voice and the sound go; the restart opens the line again.
    line->Suspend();
    EXPECT_EQ(line->GetInstance(), nullptr);
    EXPECT_EQ(line->GetDialogSound(), nullptr);
    // Reopens the sound but does not start it: the channel has to be started again to get an
    // instance.
    line->Unsuspend();
    EXPECT_FALSE(line->HasFailed());
    EXPECT_NE(line->GetDialogSound(), nullptr);
    Ptr<Channel> copy = line->Clone(99);
    EXPECT_EQ(copy->GetKind(), Channel::eEventDialog);
    EXPECT_FALSE(copy->HasFailed());
    // Both channels are let go first, and then the context forgets the wave maps. The maps end
    // with this test body, while the context lives on until TearDown.
    copy = nullptr;
    made = nullptr;
    mpContext->mpWaveMaps = nullptr;
}

namespace {

// What the mixer makes of a voice: its gain through its groups up to the master (0 when one is muted) and
// whether one of them pauses it.
struct GroupedVoice {
    // The defaults describe silence, which is also the answer for a voice that is not valid.
    float mGain = 0.0f;
    bool mbPaused = false;
};

// Multiplies the voice's own volume by that of each group on the way up: a voice at 1.0 in a group
// at 0.5 under a master at 0.25 is heard at 0.125. One muted group makes the product zero, but the
// walk goes on, so a pause further up is still noticed.
GroupedVoice ThroughGroups(const AudioVoice& voice) {
    GroupedVoice heard;
    if (!voice.IsValid()) return heard;
    voice.GetVolume(&heard.mGain);
    AudioGroup* group = nullptr;
    voice.GetGroup(&group);
    // Ends at the group that has no parent; the limit of 64 keeps the walk finite whatever the
    // groups look like.
    for (int depth = 0; group && depth < 64; group = group->GetParent(), ++depth) {
        heard.mGain *= group->IsMuted() ? 0.0f : group->GetVolume();
        heard.mbPaused = heard.mbPaused || group->IsPaused();
    }
    return heard;
}

} // namespace

TEST_F(EventMode, EventChannelsPlayThroughTheirBusesSoPlayerVolumesMutesPausesAndSnapshotsReachThem) {
    WriteTone("tone.wav", 48000);
    // Theme plays through the music bus. Bell names no bus and serves as the comparison: settings
    // on music must leave it alone, and settings on the master must reach it.
    WriteBank("Master Bank.bank", R"({"buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"},
                                                {"path": "bus:/SFX", "parent": "bus:/"}],
        "snapshots": [{"path": "snapshot:/Cellar", "buses": {"bus:/Music": -12}, "fade": 1}],
        "events": [{"path": "event:/Theme", "oneShot": false, "bus": "bus:/Music",
                    "entries": [{"sample": "tone.wav", "loop": true}]},
                   {"path": "event:/Bell", "oneShot": false, "entries": [{"sample": "tone.wav", "loop": true}]}],
        "samples": {"tone.wav": "tone.wav"}})");
    WriteBank("Master Bank.strings.bank", "{}");
    Mount();
    ASSERT_TRUE(mpContext->LoadMasterBanks(mLocationName, mLocationName));
    ASSERT_TRUE(mpContext->CreateAudioSystem());
    using SoundSystemInternal::AudioThread::Bus;
    using SoundSystemInternal::AudioThread::Channel;
    using SoundSystemInternal::AudioThread::EventChannel;
    auto make = [&](const char* path, int32_t kind) {
        Ptr<EventChannel> channel = new EventChannel(mpContext.get(), 1, kind, SoundChannelRecord(0),
                                                     GuidKey(SoundBankGuidFromPath(path)));
        EXPECT_FALSE(channel->HasFailed()) << path;
        channel->Start(0.0f);
        return channel;
    };
    Ptr<EventChannel> theme = make("event:/Theme", Channel::eEvent);
    Ptr<EventChannel> bell = make("event:/Bell", Channel::eEvent);
    AudioEventSystem& events = *mpContext->mpEvents;
    // An instance has no valid voice until its sound has opened. The audio update lets the opens
    // complete, and the event update then makes the voices; its zero seconds keep event time from
    // moving on.
    ASSERT_TRUE(WaitUntil([&] {
        mpContext->mpAudio->Update();
        events.Update(0.0f);
        return theme->GetInstance()->GetVoice().IsValid() && bell->GetInstance()->GetVoice().IsValid();
    }));
    const AudioVoice themeVoice = theme->GetInstance()->GetVoice();
    const AudioVoice bellVoice = bell->GetInstance()->GetVoice();
    // All later checks are relative to these gains, so they do not depend on the level the events
    // start with. A gain of zero would make the comparisons, and the division further down,
    // meaningless, hence the fatal checks.
    const float themeGain = ThroughGroups(themeVoice).mGain, bellGain = ThroughGroups(bellVoice).mGain;
    ASSERT_GT(themeGain, 0.0f);
    ASSERT_GT(bellGain, 0.0f);

    // The player's and the system's settings through the bus tree, each undone after.
    auto& buses = mpContext->mBuses;
    // theme and bell are factors on the first gains: a master volume of 0.25 scales both, music at
    // 0.5 only the theme. A pause keeps both factors at 1 because it does not go through the
    // volume.
    const struct {
        const char* what;
        std::function<void(bool)> set; // true sets, false undoes
        float theme, bell; // gain factors
        bool paused;
    } cases[] = {
        {"music volume", [&](bool on) { buses.AdjustUserControlVolume(Bus::eMusic, on ? 0.5f : 1.0f, true); }, 0.5f, 1.0f, false},
        {"music mute", [&](bool on) { buses.OverrideMute(Bus::eMusic, on); }, 0.0f, 1.0f, false},
        {"master volume", [&](bool on) { buses.AdjustUserControlVolume(Bus::eMaster, on ? 0.25f : 1.0f, true); }, 0.25f, 0.25f, false},
        {"system mute", [&](bool on) { buses.MuteSystem(on); }, 0.0f, 0.0f, false},
        {"system pause", [&](bool on) { buses.PauseSystem(on); }, 1.0f, 1.0f, true},
    };
    for (const auto& c : cases) {
        c.set(true);
        EXPECT_NEAR(ThroughGroups(themeVoice).mGain, themeGain * c.theme, 1e-5f) << c.what;
        EXPECT_NEAR(ThroughGroups(bellVoice).mGain, bellGain * c.bell, 1e-5f) << c.what;
        EXPECT_EQ(ThroughGroups(themeVoice).mbPaused, c.paused) << c.what;
        EXPECT_EQ(ThroughGroups(bellVoice).mbPaused, c.paused) << c.what;
        // Each setting is undone and the return to the first gain checked, so the next case starts
        // clean and its factor is not mixed with this one.
        c.set(false);
        EXPECT_NEAR(ThroughGroups(themeVoice).mGain, themeGain, 1e-5f) << c.what;
        EXPECT_FALSE(ThroughGroups(bellVoice).mbPaused) << c.what;
    }

    // The cellar's snapshot takes the music 12 dB down once it has faded in, and leaves the bell.
    Ptr<EventChannel> cellar = make("snapshot:/Cellar", Channel::eEventSnapshot);
    // Eleven steps of 0.1 s make 1.1 s, a little more than the fade of 1 s, so rounding in the sum
    // cannot leave the fade short. -12 dB is then a factor of 10^(-12/20), about 0.251.
    for (int i = 0; i < 11; ++i) events.Update(0.1f);
    EXPECT_NEAR(ThroughGroups(themeVoice).mGain / themeGain, std::pow(10.0f, -12.0f / 20.0f), 1e-4f);
    EXPECT_NEAR(ThroughGroups(bellVoice).mGain, bellGain, 1e-5f);
    cellar->ReleaseVoice();
    // An update of zero seconds is enough to bring the music back, so releasing the snapshot ends
    // it at once and not over the fade.
    events.Update(0.0f);
    EXPECT_NEAR(ThroughGroups(themeVoice).mGain, themeGain, 1e-5f);
    theme->ReleaseVoice();
    bell->ReleaseVoice();
}

// A preloaded event is heard from the frame it is started in; one that was not preloaded waits for its sound to
// open, and its first frame is silent. The preload is the cache's: an event key joins its LRU list, and eviction
// unloads the event's samples again. An event no loaded bank knows is not preloaded.
TEST_F(EventMode, APreloadedEventIsHeardOnTheFrameItStartsAndEvictionUnloadsItAgain) {
    TestFolder out;
    ASSERT_TRUE(out.Ok());
    // The clock reads this variable by reference, so the test moves time by storing to it.
    std::atomic<double> now{1.0};
    SoundStartSettings settings;
    settings.mbHeadless = true;
    settings.mClock = [&now] { return now.load(); };
    settings.mWavPath = out.Join("mix.wav");
    // Takes the place of the fixture's context, because the clock and the WAV path are handed over
    // at construction. The notice queue has to be attached again to the new one.
    mpContext = std::make_unique<AudioContext>(settings);
    mpContext->mpNotificationQueue = &mNotices;
    // 12000 frames are 0.25 s, or 7.5 frames of 1/30 s. The step started in frame 3 has therefore
    // ended during frame 10, well before the knock in frame 20.
    WriteTone("step.wav", 12000);
    WriteTone("knock.wav", 12000);
    WriteBank("Master Bank.bank", R"({"buses": [{"path": "bus:/"}],
        "events": [{"path": "event:/Step", "entries": [{"sample": "step.wav"}]},
                   {"path": "event:/Knock", "entries": [{"sample": "knock.wav"}]}],
        "samples": {"step.wav": "step.wav", "knock.wav": "knock.wav"}})");
    WriteBank("Master Bank.strings.bank", "{}");
    Mount();
    ASSERT_TRUE(mpContext->LoadMasterBanks(mLocationName, mLocationName));
    ASSERT_TRUE(mpContext->CreateAudioSystem());
    const AudioGuid stepGuid = SoundBankGuidFromPath("event:/Step");
    const Symbol step = GuidKey(stepGuid), knock = GuidKey(SoundBankGuidFromPath("event:/Knock"));
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    // Preloads are sent for an event the bank has and for one it lacks; both are accepted as
    // messages, and only the first may reach the cache.
    for (const Symbol& event : {step, Symbol("{no such event}")}) {
        SoundPayload::QueueSoundEventDataForPreload preload;
        preload.mEvent = event;
        ASSERT_TRUE(mpContext->mFrameHandlers.Dispatch(kinds.QueueSoundEventDataForPreload,
                                                       reinterpret_cast<const uint8_t*>(&preload), sizeof(preload)));
    }
    // The clock stands still: the preload's open finishes before anything is mixed.
    mpContext->RunFrameWork();
    mpContext->mpAudio->FinishOpens();
    using Key = SoundSystemInternal::AudioThread::SampleDataCache::Key;
    // A reference to the cache's own list, so the check after the eviction sees its state at that
    // time.
    const std::deque<Key>& lru = mpContext->mpCache->GetLruList();
    ASSERT_EQ(lru.size(), 1u) << "the unknown event is not preloaded";
    EXPECT_TRUE(lru.front().mbIsEvent);
    EXPECT_EQ(lru.front().mResource, step);
    EXPECT_TRUE(mpContext->mpEvents->IsSampleDataLoaded(stepGuid));

    using SoundSystemInternal::AudioThread::EventChannel;
    std::vector<Ptr<EventChannel>> channels;
    const struct {
        int frame;
        Symbol event;
    } starts[] = {{3, step}, {20, knock}};
    for (int frame = 0; frame < 40; ++frame) {
        // Channels are started before the frame's work, so a sound that is ready falls into the
        // mix of that same frame.
        for (const auto& start : starts) {
            if (start.frame != frame) continue;
            channels.push_back(new EventChannel(mpContext.get(), frame, EventChannel::eEvent, SoundChannelRecord(0),
                                                start.event));
            channels.back()->Start(0.0f);
        }
        // However fast the loader runs, the knock's sound has opened by its second frame.
        if (frame == 21) mpContext->mpAudio->FinishOpens();
        // The clock moves to the end of the frame before the work runs: frame 3 is mixed with the
        // clock at 1 + 4/30 and covers the time from 3/30 to 4/30 s in the file.
        now = 1.0 + (frame + 1) / 30.0;
        mpContext->RunFrameWork();
    }
    // The voices are let go before the eviction, so no channel is holding the samples when they
    // are unloaded.
    for (auto& channel : channels) channel->ReleaseVoice();

    // Evicted once the memory is over its budget: the event's samples go, and its key leaves the list.
    mpContext->mpCache->SetMemoryBudget(0);
    mpContext->RunFrameWork();
    EXPECT_TRUE(std::none_of(lru.begin(), lru.end(), [](const Key& key) { return key.mbIsEvent; }));
    EXPECT_FALSE(mpContext->mpEvents->IsSampleDataLoaded(stepGuid));
    // The audio is taken down before the file is opened for reading, so that the writer has
    // finished with it.
    mpContext->TearDownAudio();

    SF_INFO info{};
    SNDFILE* mix = sf_open(out.Join("mix.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(mix, nullptr);
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(mix, samples.data(), info.frames);
    sf_close(mix);
    // Root mean square over one thirtieth of a second with all channels together; at 48 kHz that
    // is 1600 sample frames. Anything past the end of the file counts as silence, since the sum
    // stops there while the divisor stays the same.
    auto loudness = [&](int frame) {
        const size_t perFrame = size_t(info.samplerate / 30) * size_t(info.channels);
        double sum = 0.0;
        for (size_t i = size_t(frame) * perFrame; i < size_t(frame + 1) * perFrame && i < samples.size(); ++i)
            sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / double(perFrame));
    };
    EXPECT_LT(loudness(2), 1e-4) << "nothing before the step";
    // A square wave has a root mean square equal to its level, here about 0.24 before any gain, so
    // 0.05 is clear of silence and leaves room for the mix to lower it.
    EXPECT_GT(loudness(3), 0.05) << "the preloaded step on the frame it starts";
    EXPECT_LT(loudness(19), 1e-4) << "nothing between";
    EXPECT_LT(loudness(20), 1e-4) << "the knock, not preloaded, waits for its sound";
    EXPECT_GT(loudness(21), 0.05) << "and is heard once it has opened";
}

// Mounted content may bring master banks of its own: both are unloaded and loaded again from where they are served
// now, and the owned banks stay. A run in low-level mode stays in it.
TEST_F(EventMode, MasterBanksLoadAgainFromTheLocationThatServesThemNow) {
    WriteBank("Master Bank.bank", kMaster);
    WriteBank("Master Bank.strings.bank", "{}");
    WriteBank("hill.bank", R"({"events": [{"path": "event:/SFX/Chimes", "length": 2}]})");
    Mount();
    ASSERT_TRUE(mpContext->LoadMasterBanks(mLocationName, mLocationName));
    ASSERT_TRUE(mpContext->CreateAudioSystem());
    Bank(SoundMessageKinds::Get().LoadEventBank, "hill.bank", "Scene");
    mpContext->RunFrameWork();
    const Symbol chimes = GuidKey(SoundBankGuidFromPath("event:/SFX/Chimes"));
    const Symbol cellar = GuidKey(SoundBankGuidFromPath("snapshot:/Cellar"));
    const Symbol attic = GuidKey(SoundBankGuidFromPath("snapshot:/Attic"));
    ASSERT_NE(mpContext->FindEventGuid(cellar), nullptr);

    // A second folder whose master bank has the Attic snapshot in place of Cellar, so the tables
    // show which of the two banks is loaded.
    TestFolder content;
    ASSERT_TRUE(content.Ok());
    AudioBankData bank;
    std::string error;
    ASSERT_TRUE(BuildSoundBankFromText(R"({"buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"}],
                                           "snapshots": [{"path": "snapshot:/Attic", "buses": {"bus:/Music": -6}}]})",
                                       content.Path(), bank, error))
        << error;
    const Symbol contentName("<Content>/");
    {
        // The block closes the stream, so the whole file is on disk before the folder is mounted
        // below.
        std::ofstream out(content.Join("Master Bank.bank"), std::ios::binary);
        const std::vector<uint8_t> bytes = bank.Write();
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(BuildSoundBankFromText("{}", content.Path(), bank, error)) << error;
    {
        std::ofstream out(content.Join("Master Bank.strings.bank"), std::ios::binary);
        const std::vector<uint8_t> bytes = bank.Write();
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    mLocations.push_back(
        ResourceConcreteLocation_Directory::FindOrCreate(contentName, String(content.Path().c_str()), false));
    ASSERT_TRUE(mLocations.back());
    // The tables already reflect the new banks when this returns; no frame has to run first.
    ASSERT_TRUE(mpContext->ReloadMasterBanks(contentName, contentName));
    EXPECT_NE(mpContext->FindEventGuid(attic), nullptr) << "the content's master bank";
    EXPECT_EQ(mpContext->FindEventGuid(cellar), nullptr) << "the first master bank is gone";
    EXPECT_NE(mpContext->FindEventGuid(chimes), nullptr) << "the scene's bank stays";
    // The new master and strings banks have replaced the old ones and not been added to them; the
    // third is the hill bank.
    EXPECT_EQ(mpContext->mpEvents->GetBanks().size(), 3u);

    // Low-level mode: nothing to load again.
    SoundStartSettings settings;
    settings.mbHeadless = true;
    settings.mClock = [] { return 1.0; };
    // This context never loaded master banks. Although the content location has good ones, a
    // reload must not switch event mode on, so it answers false and makes no event system.
    AudioContext lowLevel(settings);
    EXPECT_FALSE(lowLevel.ReloadMasterBanks(contentName, contentName));
    EXPECT_FALSE(lowLevel.mpEvents);
}
