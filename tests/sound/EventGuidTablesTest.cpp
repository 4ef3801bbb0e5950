#include "GameEngine/sound/audiothread/EventGuidTables.h"
#include "Host/audio/AudioEventSystem.h"
#include "SoundBankBuild/SoundBankBuild.h"

#include <gtest/gtest.h>

using SoundSystemInternal::AudioThread::EventGuidTables;
using SoundSystemInternal::AudioThread::GuidKey;
using SoundSystemInternal::AudioThread::GuidTable;

namespace {

AudioBank* Load(AudioEventSystem& system, const std::string& name, const std::string& json) {
    AudioBankData bank;
    std::string error;
    EXPECT_TRUE(BuildSoundBankFromText(json, ".", bank, error)) << error;
    std::vector<uint8_t> bytes = bank.Write();
    AudioBank* loaded = nullptr;
    EXPECT_EQ(system.LoadBankMemory(name, bytes.data(), bytes.size(), &loaded, &error), eAudioOk) << error;
    return loaded;
}

Symbol KeyOf(const char* path) { return GuidKey(SoundBankGuidFromPath(path)); }

} // namespace

TEST(EventGuidTablesTest, EachPathLandsInItsTableAndLookupsAnswerInTableOrder) {
    AudioEventSystem system;
    Load(system, "master", R"({"buses": [{"path": "bus:/"}, {"path": "bus:/Music", "parent": "bus:/"}],
        "events": [{"path": "event:/SFX/Bell", "length": 1.5}, {"path": "event:/Langs"},
                   {"path": "event:/Langsfoo/Line"}, {"path": "event:/LANGS/Upper"}],
        "snapshots": [{"path": "snapshot:/Cellar"}]})");
    Load(system, "later", R"({"events": [{"path": "event:/SFX/Bell", "length": 3.0}]})");
    EventGuidTables tables;
    tables.BuildPathTables(system);

    struct Case {
        const char* path;
        const GuidTable* table;
        const char* rest;
    };
    const Case cases[] = {
        {"event:/SFX/Bell", &tables.GetEvents(), "/SFX/Bell"},
        {"event:/Langs", &tables.GetDialogEvents(), "/Langs"},
        {"event:/Langsfoo/Line", &tables.GetDialogEvents(), "/Langsfoo/Line"},
        {"event:/LANGS/Upper", &tables.GetEvents(), "/LANGS/Upper"},
        {"snapshot:/Cellar", &tables.GetSnapshots(), "/Cellar"},
        {"bus:/Music", &tables.GetBuses(), "/Music"},
    };
    for (const Case& c : cases) {
        Symbol key = KeyOf(c.path);
        EXPECT_EQ(AudioGuidText(SoundBankGuidFromPath(c.path)).size(), 38u);
        ASSERT_NE(c.table->Find(key), nullptr) << c.path;
        EXPECT_TRUE(*c.table->Find(key) == SoundBankGuidFromPath(c.path)) << c.path;
        EXPECT_EQ(tables.FindKeyByPath(Symbol(c.rest)), key) << c.path;
        const bool isBus = c.table == &tables.GetBuses();
        EXPECT_EQ(tables.FindEventGuid(key) != nullptr, !isBus) << c.path;
        EXPECT_EQ(tables.FindBusGuid(key) != nullptr, isBus) << c.path;
    }
    // The event both banks list keeps one entry, written by the later bank.
    EXPECT_EQ(tables.GetEvents().Size(), 2u);
    EXPECT_FLOAT_EQ(tables.EventLength(KeyOf("event:/SFX/Bell"), system), 3.0f);
    EXPECT_EQ(tables.FindKeyByPath(Symbol("/Nothing")), Symbol());
}

TEST(EventGuidTablesTest, LengthsOfEventsNoLongerLoadedAreZeroAndDamagedBanksChangeNothing) {
    AudioEventSystem system;
    AudioBank* bank = Load(system, "hill", R"({"events": [{"path": "event:/SFX/Chimes", "length": 2}]})");
    EventGuidTables tables;
    tables.BuildPathTables(system);
    const Symbol chimes = KeyOf("event:/SFX/Chimes");
    EXPECT_FLOAT_EQ(tables.EventLength(chimes, system), 2.0f);

    const uint8_t damaged[] = {'S', 'B', 'N', 'K', 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
    std::string error;
    EXPECT_EQ(system.LoadBankMemory("bad", damaged, sizeof damaged, nullptr, &error), eAudioFormat);
    EXPECT_EQ(system.GetBanks().size(), 1u);
    EXPECT_TRUE(system.GetEventByID(SoundBankGuidFromPath("event:/SFX/Chimes")).IsValid());

    // The tables still name the event, but its description went with its bank.
    ASSERT_EQ(system.UnloadBank(bank), eAudioOk);
    EXPECT_NE(tables.FindEventGuid(chimes), nullptr);
    EXPECT_FLOAT_EQ(tables.EventLength(chimes, system), 0.0f);
    EXPECT_FLOAT_EQ(tables.EventLength(Symbol("{nothing}"), system), 0.0f);
    tables.BuildPathTables(system);
    EXPECT_EQ(tables.FindEventGuid(chimes), nullptr);
}
