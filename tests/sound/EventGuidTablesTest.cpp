/*
 * Builds banks from JSON in memory, loads them into a real AudioEventSystem, and checks the GUID
 * tables and the map of bank owners against it. Each JSON text becomes bytes through
 * BuildSoundBankFromText and Write, and BuildPathTables then sorts the paths of the loaded banks
 * into tables keyed by GUID. Unloading a bank leaves the tables as they were until BuildPathTables
 * runs again. The last test leaves the tables out and drives EventBankMap: adding and removing
 * owners only records who holds a bank, and UpdateBanks does the loading and unloading.
 */
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/audiothread/EventBankMap.h"
#include "GameEngine/sound/audiothread/EventGuidTables.h"
#include "Host/audio/AudioEventSystem.h"
#include "SoundBankBuild/SoundBankBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

using SoundSystemInternal::AudioThread::EventGuidTables;
using SoundSystemInternal::AudioThread::GuidKey;
using SoundSystemInternal::AudioThread::GuidTable;

namespace {

// EXPECT is used because gtest's ASSERT macros cannot return from a function with a result. A
// failed build or load is therefore recorded while the test runs on.
AudioBank* Load(AudioEventSystem& system, const std::string& name, const std::string& json) {
    AudioBankData bank;
    std::string error;
    EXPECT_TRUE(BuildSoundBankFromText(json, ".", bank, error)) << error;
    std::vector<uint8_t> bytes = bank.Write();
    AudioBank* loaded = nullptr;
    EXPECT_EQ(system.LoadBankMemory(name, bytes.data(), bytes.size(), &loaded, &error), eAudioOk) << error;
    return loaded;
}

// Tables are keyed by GUID rather than by path, so a test has to turn a path into its key before
// it can look anything up.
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

    // rest is the path without its "event:", "snapshot:" or "bus:" start, which is the form
    // FindKeyByPath takes.
    struct Case {
        const char* path;
        const GuidTable* table;
        const char* rest;
    };
    // The dialog table takes the events whose rest begins with "/Langs", compared as plain text
    // and by case: "/Langsfoo/Line" goes there although its folder is another one, and
    // "/LANGS/Upper" stays with the ordinary events.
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
        // This has to be fatal, since the next line dereferences the result.
        ASSERT_NE(c.table->Find(key), nullptr) << c.path;
        EXPECT_TRUE(*c.table->Find(key) == SoundBankGuidFromPath(c.path)) << c.path;
        EXPECT_EQ(tables.FindKeyByPath(Symbol(c.rest)), key) << c.path;
        // The table's address tells the kind. FindEventGuid answers for events, dialog events and
        // snapshots alike and gives null for a bus; FindBusGuid is the reverse.
        const bool isBus = c.table == &tables.GetBuses();
        EXPECT_EQ(tables.FindEventGuid(key) != nullptr, !isBus) << c.path;
        EXPECT_EQ(tables.FindBusGuid(key) != nullptr, isBus) << c.path;
    }
    // The event both banks list keeps one entry, written by the later bank.
    EXPECT_EQ(tables.GetEvents().Size(), 2u);
    EXPECT_FLOAT_EQ(tables.EventLength(KeyOf("event:/SFX/Bell"), system), 3.0f);
    // An unknown path gives the empty Symbol, so callers can compare with Symbol() to see that
    // nothing was found.
    EXPECT_EQ(tables.FindKeyByPath(Symbol("/Nothing")), Symbol());
}

TEST(EventGuidTablesTest, LengthsOfEventsNoLongerLoadedAreZeroAndDamagedBanksChangeNothing) {
    AudioEventSystem system;
    AudioBank* bank = Load(system, "hill", R"({"events": [{"path": "event:/SFX/Chimes", "length": 2}]})");
    EventGuidTables tables;
    tables.BuildPathTables(system);
    const Symbol chimes = KeyOf("event:/SFX/Chimes");
    EXPECT_FLOAT_EQ(tables.EventLength(chimes, system), 2.0f);

    // These bytes start like a bank but cannot be read as one. The load has to answer
    // eAudioFormat, add no bank, and leave the event of the bank already loaded valid.
    const uint8_t damaged[] = {'S', 'B', 'N', 'K', 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
    std::string error;
    EXPECT_EQ(system.LoadBankMemory("bad", damaged, sizeof damaged, nullptr, &error), eAudioFormat);
    EXPECT_EQ(system.GetBanks().size(), 1u);
    EXPECT_TRUE(system.GetEventByID(SoundBankGuidFromPath("event:/SFX/Chimes")).IsValid());

    // The tables still name the event, but its description went with its bank.
    ASSERT_EQ(system.UnloadBank(bank), eAudioOk);
    EXPECT_NE(tables.FindEventGuid(chimes), nullptr);
    EXPECT_FLOAT_EQ(tables.EventLength(chimes, system), 0.0f);
    // A key in no table gives zero too, so a length of zero does not tell an unknown event from an
    // unloaded one.
    EXPECT_FLOAT_EQ(tables.EventLength(Symbol("{nothing}"), system), 0.0f);
    // A rebuild drops keys whose bank has gone; it does not merely add to what the tables held.
    tables.BuildPathTables(system);
    EXPECT_EQ(tables.FindEventGuid(chimes), nullptr);
}

namespace {

// Bank files served from memory under the names the audio thread asks for.
struct MemoryBankFiles {
    // The handle given out by mOpen points at a vector in this map. A std::map leaves its elements
    // in place when others are added, so an open handle stays good.
    std::map<std::string, std::vector<uint8_t>> mFiles;
    // Counts successful opens only, because a missing name returns before the increment.
    int mOpens = 0;

    AudioFileCallbacks Callbacks() {
        AudioFileCallbacks files;
        // The callbacks carry a pointer to this object, so it has to outlive their use.
        files.mpUser = this;
        files.mOpen = [](const char* name, uint64_t* size, void** handle, void* user) {
            auto& self = *static_cast<MemoryBankFiles*>(user);
            auto found = self.mFiles.find(name);
            if (found == self.mFiles.end()) return eAudioFileNotFound;
            ++self.mOpens;
            *size = found->second.size();
            *handle = &found->second;
            return eAudioOk;
        };
        // Nothing to free: the map owns the bytes behind the handle.
        files.mClose = [](void*, void*) {};
        files.mRead = [](void* handle, uint64_t offset, void* buffer, uint32_t bytes, uint32_t* read, void*) {
            auto& data = *static_cast<std::vector<uint8_t>*>(handle);
            // A read that runs past the end is cut short and reported: 10 bytes asked at offset 90
            // of 96 give 6 and eAudioFileEnd. The offset itself must lie within the data.
            uint64_t n = std::min<uint64_t>(bytes, data.size() - offset);
            std::memcpy(buffer, data.data() + offset, n);
            *read = static_cast<uint32_t>(n);
            return n == bytes ? eAudioOk : eAudioFileEnd;
        };
        return files;
    }
};

} // namespace

TEST(EventGuidTablesTest, ABankHeldByTwoOwnersLoadsOnceAndGoesAfterBoth) {
    using SoundSystemInternal::AudioThread::EventBankMap;
    using SoundSystemInternal::AudioThread::SampleDataCache;
    AudioBankData hill;
    std::string error;
    ASSERT_TRUE(BuildSoundBankFromText(R"({"events": [{"path": "event:/SFX/Chimes"}]})", ".", hill, error));
    const Symbol bank("hill.bank"), location("data"), broken("broken.bank");
    MemoryBankFiles files;
    files.mFiles[SoundSystemInternal::AudioThread::SoundFileName(location, bank)] = hill.Write();
    // This file can be opened but not loaded, which sets it apart from a name that is not found.
    files.mFiles[SoundSystemInternal::AudioThread::SoundFileName(location, broken)] = {'S', 'B', 'N', 'K'};
    AudioEventSystem system;
    EventBankMap banks;
    const SampleDataCache::Key key{bank, location, false};

    banks.AddBankOwner(key, Symbol("Scene"));
    banks.AddBankOwner(key, Symbol("Script"));
    banks.AddBankOwner({broken, location, false}, Symbol("Scene"));
    // The result tells whether the set of loaded banks changed: true here for the load, false
    // below while the script still holds the bank, and true again when its last owner goes.
    EXPECT_TRUE(banks.UpdateBanks(system, files.Callbacks()));
    EXPECT_EQ(system.GetBanks().size(), 1u) << "the damaged bank loads nothing";
    // One open for the hill bank in spite of its two owners, and one for the broken bank.
    EXPECT_EQ(files.mOpens, 2);
    EXPECT_TRUE(system.GetEventByID(SoundBankGuidFromPath("event:/SFX/Chimes")).IsValid());

    banks.RemoveBankOwner(key, Symbol("Scene"));
    // Removing an owner that holds nothing is allowed and changes nothing.
    banks.RemoveOwnerFromAllBanks(Symbol("Nobody"));
    EXPECT_FALSE(banks.UpdateBanks(system, files.Callbacks()));
    EXPECT_EQ(system.GetBanks().size(), 1u);
    banks.RemoveBankOwnerByName(bank, Symbol("Script"));
    EXPECT_TRUE(banks.UpdateBanks(system, files.Callbacks()));
    EXPECT_TRUE(system.GetBanks().empty());
    EXPECT_EQ(banks.GetElements().size(), 1u) << "the broken bank keeps its owner";
    // The map still lists the broken bank, so it is cleared while the system is there to unload
    // from.
    banks.Clear(&system);
}
