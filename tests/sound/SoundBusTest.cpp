/*
 * Exercises sound buses on both sides of the thread boundary. The first tests build the audio
 * thread's bus tree over a scripted backend, from nested descriptions or from a null holder, then
 * push slot volumes and parameter changes into it and read back groups, filters and reverb scales.
 * The later ones feed creation notices to the main thread's mirrors, which have to arrive before a
 * mirror can be found, bound or flushed. Setters on a mirror raise dirty flags, and Flush turns
 * those into calls of a post function that the tests replace with a recorder.
 */
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/mainthread/MainThreadBus.h"

#include "Host/audio/AudioSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using SoundSystemInternal::AudioThread::Bus;
using SoundSystemInternal::AudioThread::BusTree;
using SoundSystemInternal::AudioThread::LowLevelBus;
using SoundSystemInternal::MainThread::BusMirrors;

namespace {

// Members are destroyed in reverse order, so the tree goes away before the audio system it was
// built on. Keep mAudio declared first.
struct TreeBench {
    AudioSystem mAudio{std::make_unique<ScriptedAudioBackend>()};
    BusTree mTree;
    std::vector<std::string> mReports;

    void Build(const SoundBusSystem::BusHolder* holder) {
        // The report callback writes through this, so a bench has to stay at its address for as
        // long as the tree may call it.
        mTree.BuildLowLevel(mAudio, holder, 0.0, [this](const std::string& line) { mReports.push_back(line); });
    }
    // Casting a null pointer gives null again, so a caller can still test the result for a missing
    // bus.
    LowLevelBus* Find(const char* name) { return static_cast<LowLevelBus*>(mTree.Find(Symbol(name))); }
    // The value -1 marks a bus without a player group, which keeps it apart from a group whose
    // volume really is 0. The bus itself has to exist, since the result of Find is used directly.
    float PlayerVolume(const char* name) {
        AudioGroup* group = Find(name)->GetPlayerGroup();
        return group ? group->GetVolume() : -1.0f;
    }
};

// Gives the tree two levels under the master: forest sits inside ambient, so a value set on
// ambient has a child to reach. Ambient has just a low pass and forest just a high pass, which
// lets a test check that a filter that was not enabled stays null.
SoundBusSystem::BusHolder GameTree() {
    SoundBusSystem::BusHolder holder;
    auto& master = holder.masterBus;
    // Naming the key is enough: operator[] inserts a description with default values. The capitals
    // are deliberate, because the slot lookup has to match the name in another letter case.
    master.children["MUSIC"];
    master.children["voice"];
    master.children["sfx"];
    auto& ambient = master.children["ambient"];
    ambient.bEnableLowPass = true;
    ambient.fLowPassFrequencyCutoff = 4000.0f;
    auto& forest = ambient.children["forest"];
    forest.bEnableHighPass = true;
    forest.fHighPassFrequencyCutoff = 200.0f;
    forest.fReverbWetLeveldB = -6.0f;
    return holder;
}

} // namespace

TEST(SoundBuses, DescribedBusesAnswerThePlayerOnlyOnMasterAndMusic) {
    struct Case {
        const char* what;
        bool described;
        std::vector<float> expect; // player volume of master, music, voice, ambient, sfx after slots 0..4 got 0.5
    };
    const Case cases[] = {
        {"five defaults", false, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"the game's tree: found buses keep no slot", true, {0.5f, 0.5f, -1.0f, -1.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeBench bench;
        const SoundBusSystem::BusHolder holder = GameTree();
        bench.Build(c.described ? &holder : nullptr);
        const char* music = c.described ? "MUSIC" : "music";
        EXPECT_EQ(bench.mTree.GetUserBus(Bus::eMusic), bench.Find(music)); // any letter case
        // The link is checked in both directions: the tree finds the bus by its slot, and the bus
        // knows which slot it answers to.
        EXPECT_EQ(bench.Find(music)->GetUserControl(), Bus::eMusic);
        // All five slots are turned down in both cases. In the described tree only the first two
        // reach a bus, so the other three names read -1 rather than an unchanged volume.
        for (int slot = 0; slot < 5; ++slot) bench.mTree.AdjustUserControlVolume(slot, 0.5f, false);
        const char* names[] = {"master", music, "voice", "ambient", "sfx"};
        for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(bench.PlayerVolume(names[i]), c.expect[size_t(i)]) << names[i];
        EXPECT_TRUE(bench.mReports.empty());
    }
}

TEST(SoundBuses, FiltersFollowTheirAmountsAndReverbScalesMultiplyDownTheTree) {
    TreeBench bench;
    const SoundBusSystem::BusHolder holder = GameTree();
    bench.Build(&holder);
    LowLevelBus* forest = bench.Find("forest");
    LowLevelBus* ambient = bench.Find("ambient");
    ASSERT_TRUE(forest && ambient);
    ASSERT_NE(forest->GetHighPassFilter(), nullptr);
    EXPECT_EQ(forest->GetLowPassFilter(), nullptr);
    struct Amount {
        float amount, lowPass, highPass;
    };
    // The two filters treat their amount differently. The low pass scales its cutoff, so 0.5 of
    // 4000 is 2000. The high pass blends from 22000 at amount 0 down to its own 200 at amount 1,
    // so 0.5 gives (22000 + 200) / 2 = 11100.
    for (const Amount& a : {Amount{1.0f, 4000.0f, 200.0f}, Amount{0.0f, 0.0f, 22000.0f}, Amount{0.5f, 2000.0f, 11100.0f}}) {
        SCOPED_TRACE(a.amount);
        // Parameter 3 is the low pass amount and 4 the high pass amount; below, 2 is the reverb
        // scale and 1 the volume factor.
        bench.mTree.ChangeBusParameter(Symbol("ambient"), 3, a.amount, false);
        bench.mTree.ChangeBusParameter(Symbol("forest"), 4, a.amount, false);
        EXPECT_FLOAT_EQ(ambient->GetLowPassFilter()->GetCutoff(), a.lowPass);
        EXPECT_FLOAT_EQ(forest->GetHighPassFilter()->GetCutoff(), a.highPass);
    }
    // Forest keeps its own 0.5 while its parent is at 0. The product is therefore 0 at first and
    // becomes 0.5 * 0.5 = 0.25 as soon as ambient is raised, without forest being set again.
    bench.mTree.ChangeBusParameter(Symbol("forest"), 2, 0.5f, false);
    bench.mTree.ChangeBusParameter(Symbol("ambient"), 2, 0.0f, false);
    EXPECT_FLOAT_EQ(forest->GetEffectiveReverbScale(), 0.0f);
    bench.mTree.ChangeBusParameter(Symbol("ambient"), 2, 0.5f, false);
    EXPECT_FLOAT_EQ(ambient->GetEffectiveReverbScale(), 0.5f);
    EXPECT_FLOAT_EQ(forest->GetEffectiveReverbScale(), 0.25f);
    // The effective scale leaves out the bus's own wet level, and GetReverbScale multiplies it in:
    // -6 dB is a factor of about 0.501, so the result is about 0.125.
    EXPECT_NEAR(forest->GetReverbScale(), 0.25f * std::pow(10.0f, -6.0f * 0.05f), 1e-6f);
    EXPECT_TRUE(bench.mTree.TakeReverbChanged());
    // The event mode owns its buses: nothing changes.
    bench.mTree.ChangeBusParameter(Symbol("ambient"), 2, 1.0f, true);
    EXPECT_FLOAT_EQ(ambient->GetEffectiveReverbScale(), 0.5f);
    // Volume factors keep the bus's own level.
    bench.mTree.ChangeBusParameter(Symbol("ambient"), 1, 0.25f, false);
    EXPECT_FLOAT_EQ(ambient->GetVolumeFactor(), 0.25f);
}

TEST(SoundBuses, TreesTooDeepAreRefusedAndASecondBusOfANameIsLeftOut) {
    TreeBench deep;
    SoundBusSystem::BusHolder holder;
    SoundBusSystem::BusDescription* level = &holder.masterBus;
    // Every pass steps into a newly inserted child, which makes a single chain of 70 buses below
    // the master.
    for (int i = 0; i < 70; ++i) level = &level->children["level" + std::to_string(i)];
    deep.Build(&holder);
    EXPECT_FALSE(deep.mTree.IsFromDescriptions());
    // A refused description leaves no partial tree behind: the five default buses are built
    // instead, and the refusal is reported once.
    EXPECT_EQ(deep.mTree.GetBuses().size(), 5u);
    ASSERT_EQ(deep.mReports.size(), 1u);

    TreeBench twice;
    SoundBusSystem::BusHolder doubled = GameTree();
    // Now sfx exists twice, directly under the master and under voice. The tree is still accepted
    // with one report, and the bus that stays is the master's child.
    doubled.masterBus.children["voice"].children["sfx"].fVolumedB = -3.0f;
    twice.Build(&doubled);
    EXPECT_TRUE(twice.mTree.IsFromDescriptions());
    EXPECT_EQ(twice.mReports.size(), 1u);
    EXPECT_EQ(twice.Find("sfx")->GetParent(), twice.Find("master"));
}

TEST(SoundBuses, MirrorsKeyByTheBusKeyAndSendOnlyRealChanges) {
    BusMirrors mirrors;
    SoundPayload::CreateBus notice;
    const std::string longName = "a bus whose name runs past thirty-one letters";
    std::strncpy(notice.mName, longName.c_str(), sizeof(notice.mName) - 1);
    // The key is made from the whole name, while the copy in mName may be cut to fit its field.
    // Lookups by the full name therefore depend on mKey.
    notice.mKey = Symbol(longName.c_str());
    // A slot of -1 means that no user volume control belongs to this bus; music below takes slot 1
    // and can be found by it.
    notice.mUserControlSlot = -1;
    mirrors.OnCreateBus(notice);
    SoundPayload::CreateBus music;
    std::strncpy(music.mName, "music", sizeof(music.mName) - 1);
    music.mKey = Symbol("music");
    music.mUserControlSlot = 1;
    mirrors.OnCreateBus(music);
    ASSERT_NE(mirrors.Find(Symbol(longName.c_str())), nullptr);
    EXPECT_EQ(mirrors.GetUserControlBus(1), mirrors.Find(Symbol("music")));
    EXPECT_STREQ(mirrors.Find(Symbol("music"))->PropertyKeyName("Volume").c_str(), "Audio Bus: music Volume");

    struct Sent {
        Symbol bus;
        int32_t parameter;
        float value;
    };
    std::vector<Sent> sent;
    auto post = [&](const Symbol& bus, int32_t parameter, float value) { sent.push_back({bus, parameter, value}); };
    auto* bus = mirrors.Find(Symbol(longName.c_str()));
    bus->SetVolume(0.5f);
    mirrors.Flush(false, post);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bus, Symbol(longName.c_str())); // the key the audio thread knows
    sent.clear();
    // This is a different float from 0.5, but the step of 5e-7 is too small to count as a change,
    // so no flag is raised and nothing is posted.
    bus->SetVolume(0.5000005f);
    mirrors.Flush(false, post);
    EXPECT_TRUE(sent.empty());
    bus->SetVolume(0.51f);
    bus->SetHighPassCutoff(0.2f);
    bus->SetReverbWetLevel(0.7f);
    mirrors.Flush(true, post); // the event mode's mixer owns them: flags clear, nothing goes
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(bus->mDirtyFlags, 0u);
    // The flush with true dropped the earlier edits instead of holding them back for later, so new
    // setter calls are needed to raise the flags again.
    bus->SetVolume(0.6f);
    bus->SetHighPassCutoff(0.3f);
    bus->SetReverbWetLevel(0.8f);
    mirrors.Flush(false, post);
    ASSERT_EQ(sent.size(), 3u);
    // The order of sending is fixed by parameter number and not by the order of the setter calls:
    // the high pass was set before the reverb level, yet 2 goes out ahead of 4. The numbers are
    // the ones ChangeBusParameter takes on the tree.
    EXPECT_EQ(sent[0].parameter, 1);
    EXPECT_EQ(sent[1].parameter, 2);
    EXPECT_EQ(sent[2].parameter, 4);
}

TEST(SoundBuses, BindingReadsRuntimeValuesWritesMissingOnesAndHooksOnce) {
    BusMirrors mirrors;
    for (const char* name : {"music", "sfx"}) {
        SoundPayload::CreateBus notice;
        std::strncpy(notice.mName, name, sizeof(notice.mName) - 1);
        notice.mKey = Symbol(name);
        // Only sfx announces a low pass filter, which is why Bind later creates a cutoff key for
        // it and none for music.
        notice.mbLowPass = std::string(name) == "sfx";
        mirrors.OnCreateBus(notice);
    }
    PropertySet runtime, props;
    const Symbol musicVolume("Audio Bus: music Volume");
    // Stored before binding, so that an existing runtime value can be seen to win over the
    // mirror's default of 1.0.
    ASSERT_TRUE(runtime.SetKeyValue(musicVolume, 0.3f, true));
    mirrors.Bind(runtime, props);
    // Binding again must leave the stored value and the callback in place.
    mirrors.Bind(runtime, props);
    EXPECT_FLOAT_EQ(mirrors.Find(Symbol("music"))->mVolume, 0.3f);
    float value = 0.0f;
    EXPECT_TRUE(runtime.GetKeyValue(musicVolume, value, PropertySet::eOwnKeysOnly));
    EXPECT_FLOAT_EQ(value, 0.3f);
    EXPECT_TRUE(runtime.GetKeyValue(Symbol("Audio Bus: sfx Volume"), value, PropertySet::eOwnKeysOnly));
    // There was no runtime value for sfx, so Bind wrote the mirror's own 1.0 under the missing
    // key.
    EXPECT_FLOAT_EQ(value, 1.0f);
    EXPECT_TRUE(runtime.ExistKey(Symbol("Audio Bus: sfx Low Pass Cutoff"), false));
    EXPECT_FALSE(runtime.ExistKey(Symbol("Audio Bus: music Low Pass Cutoff"), false));
    // Values are kept in runtime, while the change callbacks hang on props. Passing null asks
    // whether the key has any callback at all.
    EXPECT_TRUE(props.HasKeyCallback(musicVolume, nullptr));
    SoundSystemInternal::MainThread::Bus* music = mirrors.Find(Symbol("music"));
    // The probe was never added to the set, so finding it shows that callbacks are matched by
    // object and method, not by address.
    MethodOptimizedImpl<SoundSystemInternal::MainThread::Bus, float&> probe(music,
                                                                            &SoundSystemInternal::MainThread::Bus::OnVolumeKey);
    EXPECT_TRUE(props.HasKeyCallback(musicVolume, &probe));
    EXPECT_FALSE(props.HasKeyCallback(Symbol("Audio Bus: music Low Pass Cutoff"), nullptr));
}

// "Mute Voices" reaches the voice bus once per change, and not at all without a voice bus.
TEST(SoundBuses, MutingVoicesSendsOneOverridePerChange) {
    BusMirrors mirrors;
    std::vector<std::pair<int32_t, int>> sent;
    auto post = [&](int32_t slot, uint8_t mute) {
        sent.emplace_back(slot, mute);
        return true;
    };
    // A mute that arrives before the voice bus exists is neither sent nor remembered. Had it been
    // remembered, the first false in the loop below would post an unmute.
    mirrors.UpdateVoiceMute(true, post);
    EXPECT_TRUE(sent.empty()) << "no voice bus yet";
    SoundPayload::CreateBus voice;
    std::strncpy(voice.mName, "voice", sizeof(voice.mName) - 1);
    voice.mKey = Symbol("voice");
    voice.mUserControlSlot = 2;
    mirrors.OnCreateBus(voice);
    // The mirrors start unmuted, so the first false is no change. The repeated true and the
    // repeated false are dropped too, which leaves three posts out of six calls.
    for (bool mute : {false, true, true, false, false, true}) mirrors.UpdateVoiceMute(mute, post);
    EXPECT_EQ(sent, (std::vector<std::pair<int32_t, int>>{{2, 1}, {2, 0}, {2, 1}}));
}
