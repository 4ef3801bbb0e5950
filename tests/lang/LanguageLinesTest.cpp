// Language words and the language table, the game language, line databases with their lookups by id and
// alias, line entries and lengths, the ".landb" reader, and the older line records.

#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageResProxy.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/lang/LocalizationRegistry.h"
#include "GameEngine/lang/LocalizeInfo.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "resource/TestFolder.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace metatest;
using namespace testsupport;

namespace languagelinestest {

class LanguageLinesTest : public MetaRegistered {
protected:
    // The handle table has to exist before a test makes handles by name or registers objects, and
    // the empty record is created in it, so this order is fixed. ASSERT_TRUE stops the setup at
    // the first step that fails.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    // Takes things down from user to provider. The databases go first, while the handle table that
    // their lines' handles refer to still exists; the preferences handle is cleared before the
    // objects are deleted; the base class comes last.
    void TearDown() override {
        mDatabases.clear();
        EnginePreferences().Clear();
        ResourcePatchSet::DeleteAll();
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }
    // Made on first use, so a test that does not call this runs without preferences and sees the
    // built-in defaults. The set is registered under a name and then reached through a handle of
    // that name, the way the engine looks it up.
    PropertySet& Preferences() {
        if (!mpPreferences) {
            mpPreferences = new PropertySet();
            HandleObjectInfoTable::CreateForObject(mpPreferences, TypeDescriptionOf<PropertySet>(), true,
                                                   Symbol("prefs.prop"));
            EnginePreferences() = Handle<PropertySet>(Symbol("prefs.prop"));
        }
        return *mpPreferences;
    }
    // A listed database with the given id and project.
    LanguageDB& Database(int32_t id, uint32_t project = 0) {
        // The vector holds pointers, so the databases stay where they are when it grows. Both the
        // global list and the references handed to the tests rely on that.
        mDatabases.push_back(std::make_unique<LanguageDB>());
        LanguageDB& db = *mDatabases.back();
        db.miUniqueID = id;
        db.mProjectID = project;
        db.AddToList();
        return db;
    }
    // Creates the line if the id is new. Called again for a known id it sets the id and alias
    // anew, so leaving out the alias clears it, while texts and handles stay.
    static LanguageRes& Line(LanguageDB& db, uint32_t id, uint32_t alias = 0) {
        LanguageRes& line = db.mLanguageResources[id];
        line.mID = id;
        line.mIDAlias = alias;
        return line;
    }
    // Front to back, the order in which lookups meet the databases. New databases join at the end;
    // a lookup that hands back its database moves that one to the front.
    static std::vector<LanguageDB*> ListOrder() {
        std::vector<LanguageDB*> order;
        LanguageDB::GetList().ForEach([&](LanguageDB* db) { order.push_back(db); });
        return order;
    }

    PropertySet* mpPreferences = nullptr;
    std::vector<std::unique_ptr<LanguageDB>> mDatabases;
};

// Builds the word from a language index and flag indexes, not bit masks: Word(2, {4}) is German
// with flag number 4.
LocalizeInfo Word(int32_t language, std::initializer_list<int32_t> flags = {}) {
    LocalizeInfo word;
    word.SetLanguage(language);
    for (int32_t flag : flags) word.SetFlag(flag, true);
    return word;
}

TEST(LanguageTable, NamesAndIndexesInAnyLetterCase) {
    // Known names map to 1 through 15, and 0 stands for an unknown or empty name. Going the other
    // way, 0 and 16 both lie outside the table and give an empty name.
    const struct {
        const char* name;
        int32_t index;
    } cases[] = {{"english", 1}, {"German", 2}, {"TRADITIONAL CHINESE", 15}, {"Traditional Chinese", 15},
                 {"simple chinese", 14}, {"klingon", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(LanguageTable::IndexOfName(Symbol(c.name)), c.index) << c.name;
    EXPECT_EQ(LanguageTable::NameOfIndex(2), "german");
    EXPECT_TRUE(LanguageTable::NameOfIndex(0).empty());
    EXPECT_TRUE(LanguageTable::NameOfIndex(16).empty());
    EXPECT_TRUE(IsLanguageName(String("Hungarian")));
    EXPECT_FALSE(IsLanguageName(String("hungarian!")));
    Set<Symbol> names;
    LanguageTable::CollectNames(names);
    EXPECT_EQ(names.size(), 15u);
}

TEST(LocalizeInfoWord, MatchScoresCountTheCandidatesFlagsWhenOneIsShared) {
    // The candidate has language 2 and flags 1 and 4. The same language is worth 100, and one
    // shared flag adds the number of the candidate's flags: {2, flag 4} gives 100 + 2, {3, flag 4}
    // gives 0 + 2, and {2, flag 7} shares no flag and stays at 100.
    const struct {
        LocalizeInfo wanted;
        int32_t score;
    } cases[] = {{Word(2, {4}), 102}, {Word(3, {4}), 2}, {Word(2), 100}, {Word(3), 0}, {Word(2, {7}), 100}};
    const LocalizeInfo candidate = Word(2, {1, 4});
    for (const auto& c : cases) EXPECT_EQ(candidate.MatchScore(c.wanted), c.score) << std::hex << c.wanted.GetWord();
    EXPECT_EQ(Word(0).MatchScore(Word(0)), 100) << "no language on both sides is the same language";
}

TEST(LocalizeInfoWord, ParseTextCountsOnlyTokensFollowedByTheSeparator) {
    LocalizationRegistry registry;
    ASSERT_EQ(registry.AllocateFlag(Symbol("formal")), 0);
    const LocalizeInfo start = Word(1);
    // A token counts once its separator is reached, so "german" alone succeeds and changes
    // nothing. The single letter x is passed over, while the unknown name bogus fails the whole
    // text and leaves the word as it was, German included.
    const struct {
        const char* text;
        bool ok;
        uint32_t word;
    } cases[] = {
        {"german|", true, Word(2).GetWord()},
        {"german|x|", true, Word(2).GetWord()},
        {" German |formal|", true, Word(2, {0}).GetWord()},
        {"german|bogus|", false, start.GetWord()},
        {"german", true, start.GetWord()},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, so that an untouched word can be recognised by its starting
        // language, 1.
        LocalizeInfo word = start;
        EXPECT_EQ(word.ParseText(registry, String(c.text), '|'), c.ok) << c.text;
        EXPECT_EQ(word.GetWord(), c.word) << c.text;
    }
}

TEST(LocalizeInfoWord, NamesRemapAndTextForms) {
    LocalizationRegistry source;
    LocalizationRegistry target;
    LocalizeInfo word;
    ASSERT_TRUE(word.AddName(source, String("french"), false));
    EXPECT_FALSE(word.AddName(source, String("whisper"), false)) << "no flag is added unless asked";
    ASSERT_TRUE(word.AddName(source, String("whisper"), true));
    EXPECT_EQ(word.GetWord(), Word(3, {0}).GetWord());

    // Flag indexes belong to a registry, so a word moved to another one has to be translated by
    // name. Remapping works in place, hence the copies of the original word.
    LocalizeInfo moved = word;
    EXPECT_FALSE(moved.RemapFlags(source, target, false));
    EXPECT_EQ(moved.GetWord(), Word(3).GetWord()) << "the missing flag is dropped, the language kept";
    // Takes index 0 in the target, so whisper, which is 0 in the source, must become 1 there.
    // Copying the bits unchanged would turn whisper into loud.
    ASSERT_EQ(target.AllocateFlag(Symbol("loud")), 0);
    moved = word;
    EXPECT_TRUE(moved.RemapFlags(source, target, true));
    EXPECT_EQ(moved.GetWord(), Word(3, {1}).GetWord());

    String text;
    word.ToText(source, text, ',');
    // The text form puts a space after the separator, although a bare comma was passed.
    EXPECT_EQ(text, "french, whisper");
    DCArray<String> names;
    names.Push(String("german"));
    names.Push(String("whisper"));
    EXPECT_TRUE(LocalizeInfo::NamesAreKnown(source, names));
    names.Push(String("shout"));
    EXPECT_FALSE(LocalizeInfo::NamesAreKnown(source, names));
    EXPECT_EQ(source.FlagIndex(Symbol("shout")), -1) << "asking adds nothing";
}

TEST(LocalizationRegistryFlags, AllocateTakesTheLowestFreeIndex) {
    LocalizationRegistry registry;
    // The maps are filled by hand to leave a gap at 2, and both directions are set because a flag
    // is kept in the two of them. Allocation must fill the gap instead of going on with 4.
    for (int32_t index : {0, 1, 3}) {
        registry.mFlagIndexMap[Symbol(String::Format("f%d", index))] = index;
        registry.mFlagIndexMapReverse[index] = Symbol(String::Format("f%d", index));
    }
    EXPECT_EQ(registry.AllocateFlag(Symbol("new")), 2);
    LocalizationRegistry full;
    // A registry holds 24 flags, with indexes 0 to 23. The next request answers -1 and must not
    // leave a half-added name behind, which the size check confirms.
    for (int32_t i = 0; i < 24; ++i) ASSERT_EQ(full.AllocateFlag(Symbol(String::Format("g%d", i))), i);
    EXPECT_EQ(full.AllocateFlag(Symbol("one more")), -1);
    EXPECT_EQ(full.mFlagIndexMap.size(), 24u);
}

// A proxy's state is the id of the line it names: its own operation folds the id alone.
TEST_F(LanguageLinesTest, AProxysStateChecksumIsItsLineId) {
    MetaClassDescription* type = TypeDescriptionOf<LanguageResProxy>();
    EXPECT_NE(type->GetOperation(MetaOperation_StateChecksum), nullptr);
    LanguageResProxy seven, other, eight;
    seven.mID = 7;
    other.mID = 7;
    eight.mID = 8;
    // A bare number of the same value serves as the reference: the proxy's checksum must equal
    // that of a plain 32-bit 7, so nothing but the id may go into it.
    uint32_t id = 7;
    const uint32_t crc = MetaComputeStateChecksum(&seven, type);
    EXPECT_EQ(crc, MetaComputeStateChecksum(&id, TypeDescriptionOf<uint32_t>()));
    EXPECT_EQ(crc, MetaComputeStateChecksum(&other, type));
    EXPECT_NE(crc, MetaComputeStateChecksum(&eight, type));
}

TEST_F(LanguageLinesTest, TheGameLanguageNeedsAResourceSetOfItsName) {
    Preferences();
    // Without a resource set of that name the request is refused and the language stays english.
    // The same call succeeds once the set exists, and the name is kept in lower case.
    SetGameLanguage(String("GERMAN"));
    EXPECT_EQ(GetGameLanguage(), "english") << "no set named german";
    // Not deleted here: ResourcePatchSet::DeleteAll in TearDown disposes of it.
    auto* set = new ResourcePatchSet();
    set->SetName(Symbol("german"));
    SetGameLanguage(String("GERMAN"));
    EXPECT_EQ(GetGameLanguage(), "german");
    LocalizeInfo word;
    EXPECT_EQ(word.SetToGameLanguage(LocalizationRegistry()), 2);
}

TEST_F(LanguageLinesTest, LineIdsAndDatabaseFileNames) {
    // The record takes the low 12 bits, the database starts at bit 12 and the project at bit 21: 1
    // << 21 is 0x200000, 2 << 12 is 0x2000, and together with record 3 that makes 0x202003.
    EXPECT_EQ(MakeLanguageResID(1, 2, 3), 0x00202003u);
    const LanguageResIDParts parts = SplitLanguageResID(0x00202003u);
    EXPECT_EQ(parts.mProject, 1u);
    EXPECT_EQ(parts.mDatabase, 2u);
    EXPECT_EQ(parts.mRecord, 3u);
    // The dialog's extension is dropped, the language is joined on with an underscore, and the
    // whole name becomes lower case.
    EXPECT_EQ(LanguageDB::DatabaseFileName(String("Intro.dlog"), String("German")), "intro_german.landb");
}

TEST_F(LanguageLinesTest, TheDatabaseOfTheIdsOwnPairIsAskedFirst) {
    const uint32_t id = MakeLanguageResID(1, 5, 9);
    // Listed first and holding the very same id, so a plain walk through the list would answer
    // with this line. Its number is 7 while the id names database 5.
    LanguageDB& other = Database(7, 1);
    Line(other, id).mResName = Symbol("other");
    LanguageDB& own = Database(5, 1);
    Line(own, id).mResName = Symbol("own");
    LanguageRes* found = LanguageDB::FindLanguageRes(id, nullptr, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mResName, Symbol("own"));
}

TEST_F(LanguageLinesTest, TwoDatabasesOfOnePairPhaseOneTriesOnlyTheFirst) {
    const uint32_t id = MakeLanguageResID(1, 5, 9);
    LanguageDB& first = Database(5, 1);
    // Gives the first database a neighbouring record, 10 instead of 9, so it matches the id's pair
    // but has no such line.
    Line(first, MakeLanguageResID(1, 5, 10));
    LanguageDB& second = Database(5, 1);
    Line(second, id);
    LanguageDB* found = nullptr;
    EXPECT_EQ(LanguageDB::FindLanguageRes(id, &found, false), second.FindByID(id)) << "phase 3 finds it";
    EXPECT_EQ(found, &second);
    EXPECT_EQ(ListOrder().front(), &second) << "the database handed back moves to the front";
}

// A: the id's own pair without the line; B: a range that holds the id, with the line; C: the own pair again,
// with the line. Phase 1 asks only A; phase 2 finds the line in B before phase 3 could reach C.
TEST_F(LanguageLinesTest, ADatabaseWhoseRangeHoldsTheIdAnswersBeforeALaterOneOfItsOwnPair) {
    const uint32_t id = MakeLanguageResID(1, 5, 9);
    LanguageDB& a = Database(5, 1);
    Line(a, MakeLanguageResID(1, 5, 10)).mResName = Symbol("a");
    LanguageDB& b = Database(8, 1);
    // The pair (1, 5) makes this database, whose own number is 8, cover the records of database 5
    // as well, record 9 among them.
    ProjectDatabaseIDPair range;
    range.mProjectID = 1;
    range.mDBID = 5;
    b.mExpandedIDRanges.Push(range);
    Line(b, id).mResName = Symbol("b");
    LanguageDB& c = Database(5, 1);
    Line(c, id).mResName = Symbol("c");
    LanguageDB* found = nullptr;
    LanguageRes* line = LanguageDB::FindLanguageRes(id, &found, false);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mResName, Symbol("b"));
    EXPECT_EQ(found, &b);
}

TEST_F(LanguageLinesTest, OnlyALookupThatHandsBackItsDatabaseReorders) {
    LanguageDB& a = Database(1);
    LanguageDB& b = Database(2);
    Line(b, 42);
    // Id 42 splits into project 0, database 0, record 42, so neither database 1 nor 2 is its own
    // pair and the line turns up in the walk through the list. With no place to return the
    // database, the order must not change.
    EXPECT_NE(LanguageDB::FindLanguageRes(42, nullptr, false), nullptr);
    EXPECT_EQ(ListOrder(), (std::vector<LanguageDB*>{&a, &b}));
    b.mFlags.Set(LanguageDB::kExcluded);
    EXPECT_EQ(LanguageDB::FindLanguageRes(42, nullptr, false), nullptr) << "an excluded database is invisible";
}

TEST_F(LanguageLinesTest, AliasesAreFollowedOneStepOrToTheEndOfTheChain) {
    LanguageDB& db = Database(1);
    Line(db, 1, 2);
    Line(db, 2, 3);
    Line(db, 3);
    Line(db, 10, 99);
    // Rings of two and three.
    Line(db, 20, 21);
    Line(db, 21, 20);
    Line(db, 30, 31);
    Line(db, 31, 32);
    Line(db, 32, 30);
    const struct {
        bool endless;
        uint32_t id;
        LanguageRes* expected;
    } cases[] = {
        {false, 1, db.FindByID(2)}, {true, 1, db.FindByID(3)},  {false, 10, nullptr},
        {true, 10, nullptr},        {true, 20, nullptr},        {true, 30, nullptr},
        {false, 20, db.FindByID(21)}, {false, 3, db.FindByID(3)},
    };
    // The flag is the dialog manager's (a script sets it); without a manager chains stop after one step.
    EXPECT_EQ(LanguageDB::FindLanguageRes(1, nullptr, true), db.FindByID(2)) << "no manager";
    // Making the manager is enough for lookups to find it, which is why the check without one has
    // to come before this line.
    DlgManager manager;
    for (const auto& c : cases) {
        manager.mBehaviorFlags = c.endless ? uint32_t(DlgManager::eAllowEndlessLangAliasChain) : 0u;
        // Starts out pointing at the database, so a null afterwards proves that a failed lookup
        // cleared it.
        LanguageDB* found = &db;
        EXPECT_EQ(LanguageDB::FindLanguageRes(c.id, &found, true), c.expected) << c.id << " endless " << c.endless;
        EXPECT_EQ(found, c.expected ? &db : nullptr) << c.id;
    }
}

// A line that stands for a line of another database answers that one: the target's database is handed back and
// moves to the front of the list.
TEST_F(LanguageLinesTest, AnAliasAcrossDatabasesHandsBackTheTargetsDatabaseAtTheFront) {
    LanguageDB& target = Database(1);
    LanguageDB& aliases = Database(2);
    Line(target, 40);
    Line(aliases, 50, 40);
    LanguageDB* found = nullptr;
    // Without following the alias, the line itself and its own database are the answer. This also
    // moves the aliases database to the front, so the next lookup has a visible change to make.
    ASSERT_EQ(LanguageDB::FindLanguageRes(50, &found, false), aliases.FindByID(50));
    ASSERT_EQ(LanguageDB::GetList().GetHead(), &aliases);
    EXPECT_EQ(LanguageDB::FindLanguageRes(50, &found, true), target.FindByID(40));
    EXPECT_EQ(found, &target);
    EXPECT_EQ(LanguageDB::GetList().GetHead(), &target);
}

TEST_F(LanguageLinesTest, TheBestEntryScoresHighestAndTiesKeepTheEarlierOne) {
    LanguageRes line;
    // Replaces the entries of the one line under test. Pointers into mLocalData from an earlier
    // round no longer count, so each check takes the address anew.
    auto entries = [&](std::initializer_list<LocalizeInfo> words) {
        line.mLocalData.Clear();
        for (const LocalizeInfo& word : words) {
            LanguageResLocal entry;
            entry.mLocalInfo = word;
            entry.mText = String::Format("%x", word.GetWord());
            line.mLocalData.Push(entry);
        }
    };
    const LocalizeInfo german = Word(2);
    entries({Word(3), Word(4), Word(5)});
    EXPECT_EQ(line.FindLocalDataBest(german), &line.mLocalData[0]) << "scores 0, 0, 0";
    entries({Word(3), Word(2), Word(2)});
    EXPECT_EQ(line.FindLocalDataBest(german), &line.mLocalData[1]) << "scores 0, 100, 100";
    EXPECT_EQ(line.FindLocalDataExact(Word(4)), nullptr);
    // With true the text comes from an exact match alone. The best match would have given "3", the
    // text of the first entry.
    EXPECT_EQ(line.GetText(Word(4), true), "");

    // Flags score only where the wanted word has one of them: the count of the entry's own flags.
    constexpr uint32_t kA = 0x100, kB = 0x200, kC = 0x400;
    // Language sits in the low bits and flags start at 0x100. For a wanted 2 | kA, the entry 3 |
    // kA | kB | kC has another language but shares kA and scores 3 for its three flags, still far
    // below the 100 of 2 | kB. An empty list has no best entry.
    const struct {
        uint32_t wanted;
        std::vector<uint32_t> words;
        int best; // -1: none
    } cases[] = {
        {2, {2 | kA, 2}, 0},                 // 100, 100: wanted has no flag
        {2, {3 | kA, 4, 2 | kB, 2}, 2},      // 0, 0, 100, 100
        {2, {3, 4}, 0},                      // 0, 0
        {0, {1, 0}, 1},                      // no language is a language of its own
        {2 | kA, {2, 2 | kA, 3 | kA | kB}, 1},   // 100, 101, 2
        {2 | kA, {3 | kA | kB, 2}, 1},           // 2, 100
        {2 | kA, {3 | kA | kB | kC, 3, 2 | kB}, 2}, // 3, 0, 100
        {2 | kA, {}, -1},
        {2, {}, -1},
    };
    for (const auto& c : cases) {
        line.mLocalData.Clear();
        for (uint32_t word : c.words) {
            LanguageResLocal entry;
            entry.mLocalInfo.SetWord(word);
            line.mLocalData.Push(entry);
        }
        LocalizeInfo wanted;
        wanted.SetWord(c.wanted);
        EXPECT_EQ(line.FindLocalDataBest(wanted), c.best < 0 ? nullptr : &line.mLocalData[c.best])
            << std::hex << c.wanted << " of " << c.words.size();
    }

    // The last row left mLocalData empty, so the text below can come only from the resolved entry.
    // It answers a request for german although its own word is language 1; the exact search is
    // stricter.
    line.mFlags.Set(LanguageRes::eResolved);
    line.mResolvedLocalData.mLocalInfo = Word(1);
    line.mResolvedLocalData.mText = String("resolved");
    EXPECT_EQ(line.GetText(german, false), "resolved");
    EXPECT_EQ(line.FindLocalDataExact(german), nullptr) << "a resolved line answers only its own word exactly";
    EXPECT_EQ(line.FindLocalDataExact(Word(1)), &line.mResolvedLocalData);
}

TEST_F(LanguageLinesTest, TheEstimateCountsBytesNotLetters) {
    // The figures fit 0.075 seconds a byte with a minimum of 1: ten bytes would take 0.75 and are
    // raised to 1.0, twenty take 1.5. The ten two-byte letters therefore count as twenty.
    const struct {
        const char* text;
        float seconds;
    } cases[] = {{"", 1.0f}, {"0123456789", 1.0f}, {"01234567890123456789", 1.5f},
                 // Ten letters of two bytes each.
                 {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", 1.5f}};
    for (const auto& c : cases) {
        LanguageRes line;
        LanguageResLocal entry;
        entry.mText = String(c.text);
        line.mLocalData.Push(entry);
        EXPECT_FLOAT_EQ(line.GetLengthSeconds(Word(1)), c.seconds) << c.text;
        EXPECT_FLOAT_EQ(line.GetLength(Word(1)), c.seconds) << c.text;
    }
    // The first use of the preferences in this test; the rows above ran on the default minimum.
    // With 0.5 as the lower limit the ten bytes show their own 0.75.
    Preferences().SetKeyValue<float>(Symbol("Timed Text Min Seconds"), 0.5f, true);
    LanguageRes line;
    LanguageResLocal entry;
    entry.mText = String("0123456789");
    line.mLocalData.Push(entry);
    EXPECT_FLOAT_EQ(line.GetLengthSeconds(Word(1)), 0.75f) << "the preferences set the minimum";
}

TEST_F(LanguageLinesTest, VoiceAndAnimationAreNamedAfterTheAliasOrTheId) {
    // A non-zero alias gives the name, otherwise the id does, even when it is 0. Numbers are
    // printed unsigned: 4000000000 does not fit a signed 32-bit value and would come out negative.
    const struct {
        uint32_t id, alias;
        const char* voice;
        const char* animation;
    } cases[] = {{9, 7, "7.wav", "7.anm"}, {9, 9, "9.wav", "9.anm"}, {9, 0, "9.wav", "9.anm"},
                 {4000000000u, 0, "4000000000.wav", "4000000000.anm"}, {0, 0, "0.wav", "0.anm"},
                 {10, 0, "10.wav", "10.anm"}, {1, 4294967295u, "4294967295.wav", "4294967295.anm"}};
    for (const auto& c : cases) {
        LanguageRes line;
        line.mID = c.id;
        line.mIDAlias = c.alias;
        EXPECT_EQ(line.GetVoiceDataHandle(false).GetObjectName(), Symbol(c.voice)) << c.voice;
        EXPECT_EQ(line.GetAnimationHandle().GetObjectName(), Symbol(c.animation)) << c.animation;
        // With true the voice has to be loadable, and no such file exists here; with false the
        // handle merely carries the name.
        EXPECT_TRUE(line.GetVoiceDataHandle(true).IsEmpty()) << "no such voice loads";
        // The flag suppresses the animation even though a name could still be formed from the id.
        line.mFlags.Set(LanguageRes::eNoAnim);
        EXPECT_TRUE(line.GetAnimationHandle().IsEmpty());
    }
}

// A database file: its lines, registry, flags, project and ranges come back, and the database read whole
// joins the list once.
TEST_F(LanguageLinesTest, ADatabaseReadWholeJoinsTheListOnce) {
    MetaClassDescription* type = TypeDescriptionOf<LanguageDB>();
    LanguageDB written;
    written.miUniqueID = 3;
    written.miNextUniqueID = 8;
    written.mProjectID = 2;
    ASSERT_EQ(written.mRegistry.AllocateFlag(Symbol("formal")), 0);
    LanguageRes& line = Line(written, MakeLanguageResID(2, 3, 1), 0);
    LanguageResLocal entry;
    entry.mText = String("Hello");
    entry.mLocalInfo = Word(1, {0});
    line.mLocalData.Push(entry);
    // A range for database 4 of project 2, while the database itself is number 3, so the
    // ContainsID checks below can succeed only through the stored range.
    ProjectDatabaseIDPair pair;
    pair.mProjectID = 2;
    pair.mDBID = 4;
    written.mExpandedIDRanges.Push(pair);
    const Bytes file = WriteObject(&written, type);
    EXPECT_TRUE(ListOrder().empty()) << "writing lists nothing";

    LanguageDB read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(read.miUniqueID, 3);
    EXPECT_EQ(read.miNextUniqueID, 8);
    EXPECT_EQ(read.mProjectID, 2u);
    EXPECT_EQ(read.mRegistry.FlagIndex(Symbol("formal")), 0);
    ASSERT_NE(read.FindByID(MakeLanguageResID(2, 3, 1)), nullptr);
    EXPECT_EQ(read.FindByID(MakeLanguageResID(2, 3, 1))->GetText(Word(1), false), "Hello");
    EXPECT_TRUE(read.ContainsID(MakeLanguageResID(2, 4, 1)));
    // 4095 is the highest number that fits the 12 bits of a record, so a pair's range runs from 1
    // to 4095.
    EXPECT_TRUE(read.ContainsID(MakeLanguageResID(2, 4, 4095)));
    EXPECT_FALSE(read.ContainsID(MakeLanguageResID(2, 4, 0))) << "no record 0 in a pair's range";
    EXPECT_FALSE(read.ContainsID(MakeLanguageResID(2, 5, 1)));
    EXPECT_EQ(ListOrder(), std::vector<LanguageDB*>{&read});
    // Reading into an object that is already listed must not add it again, since a second entry
    // would make the list visit it twice.
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(ListOrder(), std::vector<LanguageDB*>{&read}) << "read twice, listed once";
}

// Every cut of a database file fails to read, and none of the cut reads joins the list.
TEST_F(LanguageLinesTest, ACutDatabaseFileFailsAndLeavesTheListAsItWas) {
    MetaClassDescription* type = TypeDescriptionOf<LanguageDB>();
    // A bystander in the list: after each failed read the list must hold this database and nothing
    // else.
    LanguageDB& listed = Database(1);
    LanguageDB written;
    written.miUniqueID = 3;
    for (uint32_t record = 1; record <= 3; ++record) {
        LanguageRes& line = Line(written, record);
        LanguageResLocal entry;
        entry.mText = String::Format("line %u", record);
        line.mLocalData.Push(entry);
    }
    const Bytes file = WriteObject(&written, type);
    // Starts with an empty file and stops one byte short of the whole, so every boundary inside
    // the file is tried.
    for (size_t size = 0; size < file.size(); ++size) {
        const Bytes cut(file.begin(), file.begin() + size);
        auto* read = static_cast<LanguageDB*>(type->New());
        ASSERT_NE(read, nullptr);
        EXPECT_NE(ReadObject(cut, read, type), eMetaOp_Succeed) << size;
        // Checked before the object is deleted, because destruction could take it off the list and
        // hide a wrong entry.
        EXPECT_FALSE(read->IsInList()) << size;
        type->Delete(read);
        EXPECT_EQ(ListOrder(), std::vector<LanguageDB*>{&listed}) << size;
    }
    // A line count larger than the bytes left is refused before anything is made.
    Bytes huge = file;
    // The line count, 3, is directly followed by the first key, 1. Searching for the two together
    // finds the place to patch without fixed offsets, which would shift with the header.
    const Bytes countAndFirstKey = LE32(3) + LE32(1);
    auto at = std::search(huge.begin(), huge.end(), countAndFirstKey.begin(), countAndFirstKey.end());
    ASSERT_NE(at, huge.end());
    // The largest positive signed value, so a mere test for negative counts would let it through;
    // it has to be compared with the bytes that are left.
    const Bytes patched = LE32(0x7FFFFFFF);
    std::copy(patched.begin(), patched.end(), at);
    LanguageDB read;
    EXPECT_NE(ReadObject(huge, &read, type), eMetaOp_Succeed);
    EXPECT_FALSE(read.IsInList());
    EXPECT_EQ(read.mLanguageResources.size(), 0u);
}

TEST_F(LanguageLinesTest, OlderLinesNameThemselvesBySignedIdAndNormaliseTheirText) {
    LanguageResource line;
    // Older ids are signed, so -5 keeps its minus sign in the names derived from it, unlike the
    // unsigned ids of the newer lines.
    line.SetId(-5);
    EXPECT_EQ(line.GetResName(), Symbol("-5.langres"));
    EXPECT_EQ(line.GetAnimationHandle().GetObjectName(), Symbol("-5.anm"));
    EXPECT_TRUE(line.IsModified());
    line.SetText(String("a\r\nb\r"));
    // The line ending in the middle becomes a plain newline and the one at the end is dropped.
    // Dropping is SetText's doing: NormalizeLineEndings alone keeps both breaks of "\r\r\n", a
    // lone return and a pair.
    EXPECT_EQ(line.mText, "a\nb");
    line.SetPrefix(String("  GUARD \t"));
    EXPECT_EQ(line.mPrefix, "GUARD");
    EXPECT_EQ(NormalizeLineEndings(String("\r\r\n")), "\n\n");
    line.SetModified(false);
    EXPECT_FALSE(line.IsModified());

    LanguageResource source;
    source.SetFlags(LanguageResource::eIsVoiced);
    source.SetShared(true);
    source.SetAllowSharing(false);
    source.SetText(String("copied?"));
    LanguageResource target;
    // The mask chooses the fields: 0x30 brings over the flags and the shared mark. Sharing
    // permission and text are set on the source as well, to show that they stay behind.
    LanguageResource::CopyFields(source, target, 0x30);
    EXPECT_EQ(target.mFlags.Bits(), uint32_t(LanguageResource::eIsVoiced));
    EXPECT_TRUE(target.mShared);
    EXPECT_TRUE(target.mAllowSharing) << "0x40 was not asked for";
    EXPECT_TRUE(target.mText.empty());
    EXPECT_TRUE(target.IsModified());

    target.ComputeChecksum();
    const uint32_t before = target.GetChecksum();
    target.SetVoiceData(Handle<SoundData>(Symbol("other.wav")));
    // The checksum is a stored value, so it has to be computed again after a change before
    // GetChecksum can show it.
    target.ComputeChecksum();
    EXPECT_NE(target.GetChecksum(), before) << "the voice's name counts";
    LanguageResource copy = target;
    EXPECT_TRUE(copy == target);
}

TEST_F(LanguageLinesTest, OlderDatabasesFindLinesByNameAndChooseTheirLocale) {
    // The extension and letter case do not matter. Hungarian is a known language but has no table
    // of its own, so it falls back to english, as an empty name does.
    const struct {
        const char* database;
        const char* table;
    } cases[] = {{"Hungarian.langdb", "english"}, {"GERMAN.langdb", "german"}, {"french", "french"},
                 {"spanish.langdb", "spanish"}, {"", "english"}};
    for (const auto& c : cases) EXPECT_STREQ(LanguageDatabase::LocaleTableNameOf(String(c.database)), c.table);
    EXPECT_STREQ(LanguageDatabase::InstalledLocaleOf(String("german")), "de_DE.UTF-8");
    EXPECT_STREQ(LanguageDatabase::InstalledLocaleOf(String("english")), "C.UTF-8");

    LanguageDatabase database;
    LanguageResource& first = database.mLanguageResources[1];
    first.SetId(1);
    first.SetAnimation(Handle<Animation>(Symbol("42")));
    LanguageResource& answer = database.mLanguageResources[42];
    answer.SetId(42);
    LanguageResource& voiced = database.mLanguageResources[1234];
    voiced.SetId(1234);
    voiced.SetVoiceData(Handle<SoundData>(Symbol("hello.wav")));
    EXPECT_EQ(database.FindResourceByName(String("42")), &first) << "an earlier line's animation named 42 wins";
    EXPECT_EQ(database.FindResourceByName(String("1234")), &voiced);
    EXPECT_EQ(database.FindResourceByName(String("hello.wav")), &voiced);
    EXPECT_EQ(database.FindResourceByName(String("0")), nullptr);
    EXPECT_EQ(database.FindResourceByResName(Symbol("42.langres")), &answer);
    // A negative id is refused with null instead of adding a line.
    EXPECT_EQ(database.NewResource(-1), nullptr);
}

TEST_F(LanguageLinesTest, AnOlderDatabaseRoundTripsAndACutOneFails) {
    MetaClassDescription* type = TypeDescriptionOf<LanguageDatabase>();
    LanguageDatabase written;
    written.mName = String("english.langdb");
    LanguageResource& line = written.mLanguageResources[7];
    line.SetId(7);
    line.SetText(String("Seven"));
    const Bytes file = WriteObject(&written, type);
    LanguageDatabase read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(read.mName, "english.langdb");
    ASSERT_NE(read.FindResource(7), nullptr);
    EXPECT_EQ(read.FindResource(7)->mText, "Seven");
    // The name is derived from the id, so its return shows that the id was restored inside the
    // line and not merely as the map's key.
    EXPECT_EQ(read.FindResource(7)->GetResName(), Symbol("7.langres"));
    // Each shorter length is read into a new database, so nothing left from one attempt can help
    // the next.
    for (size_t size = 0; size < file.size(); ++size) {
        LanguageDatabase cut;
        EXPECT_NE(ReadObject(Bytes(file.begin(), file.begin() + size), &cut, type), eMetaOp_Succeed) << size;
    }
}

} // namespace languagelinestest

namespace languagelinestest {

// A line is no file of its own: a load by name finds the record in the listed databases, which keep it.
TEST_F(LanguageLinesTest, ALineLoadsByItsNameFromTheListedDatabases) {
    MetaClassDescription* type = TypeDescriptionOf<LanguageRes>();
    LanguageDB& db = Database(4);
    LanguageRes& line = Line(db, 12);
    line.mResName = Symbol("greeting.lang");
    Line(db, 13, 12).mResName = Symbol("again.lang");
    ResourceLoadRequest request;
    request.mKind = ResourceLoadRequest::eLoad;
    request.mName = Symbol("greeting.lang");
    // There is no object yet, so the operation is asked of the type with a null object, and the
    // answer comes back in the request.
    EXPECT_EQ(MetaPerformOperation(nullptr, type, nullptr, MetaOperation_LoadResource, &request), eMetaOp_Succeed);
    // The very record inside the database is handed out, not a copy, so it is valid for as long as
    // the database keeps it.
    EXPECT_EQ(request.mpObject, &line);
    EXPECT_TRUE(request.mbExists);

    ResourceLoadRequest missing;
    missing.mKind = ResourceLoadRequest::eLoad;
    missing.mName = Symbol("nobody.lang");
    EXPECT_NE(MetaPerformOperation(nullptr, type, nullptr, MetaOperation_LoadResource, &missing), eMetaOp_Succeed);
    EXPECT_EQ(missing.mpObject, nullptr);

    LanguageDB* found = nullptr;
    EXPECT_EQ(LanguageDB::FindLanguageResByResName(Symbol("again.lang"), &found, true), &line) << "its alias";
    EXPECT_EQ(found, &db);
    EXPECT_EQ(LanguageDB::FindLanguageResByResName(Symbol(), &found, true), nullptr);
}

} // namespace languagelinestest

namespace languagelinestest {

// A search by name looks in the listed databases first, then opens every dialog of the game and looks in the
// database the dialog reads its lines from, unless that database is left out of lookups.
TEST_F(LanguageLinesTest, ASearchByNameOpensTheGamesDialogsAndLooksInTheirDatabases) {
    // The results are ignored: the calls are made for the descriptions they set up before dialogs
    // are written and read.
    TypeDescriptionOf<Rule>();
    TypeDescriptionOf<PropertySet>();
    RegisterDlgModelTypes();
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    // Three dialogs, each with a database of one line. The second database is excluded, and the
    // third has number 3, the same as the listed database made below.
    struct Stored {
        const char* mName;
        int32_t mDatabaseID;
        uint32_t mLine;
        bool mbExcluded;
    } stored[] = {{"watch.dlog", 21, 77, false}, {"quiet.dlog", 22, 78, true}, {"again.dlog", 3, 79, false}};
    for (const Stored& one : stored) {
        Dlg dialog;
        dialog.mName = one.mName;
        dialog.mLangDB.miUniqueID = one.mDatabaseID;
        Line(dialog.mLangDB, one.mLine).mhVoiceData = Handle<SoundData>(Symbol(std::to_string(one.mLine) + ".wav"));
        if (one.mbExcluded) dialog.mLangDB.mFlags.Set(LanguageDB::kExcluded);
        const Bytes file = WriteObject(&dialog, TypeDescriptionOf<Dlg>());
        folder.Write(one.mName, std::string(file.begin(), file.end()));
    }
    ASSERT_TRUE(ResourceSystem::Initialize());
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<LangData>/"), String(folder.Path().c_str()), false);
    ASSERT_TRUE(location);
    // Hanging the folder under the root makes the dialogs in it visible to the search; a location
    // that is merely created is not yet part of the lookup order.
    ResourceLocations::GetRoot()->AddChild(Symbol("Project"), 0, location.Get());
    LanguageDB& listed = Database(3);
    Line(listed, 5).mhVoiceData = Handle<SoundData>(Symbol("5.wav"));

    // The order of the rows matters. 5.wav is found in the list, the search for 77.wav goes on to
    // the dialogs, and 79.wav relies on the earlier searches having opened again.dlog.
    struct Case {
        const char* mName;
        uint32_t mLine; // 0: not found
        const char* mDialog; // whose database holds it; null: the listed one
    } cases[] = {
        {"5.wav", 5, nullptr},
        {"77.wav", 77, "watch.dlog"},
        {"78.wav", 0, nullptr},      // its dialog's database is left out
        // Opened by the search before (and passed over, its id searched already): its database is listed now.
        {"79.wav", 79, "again.dlog"},
        {"80.wav", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        LanguageDB* found = nullptr;
        LanguageRes* line = LanguageDB::FindLanguageResByName(String(c.mName), &found, false);
        if (c.mLine == 0) {
            EXPECT_EQ(line, nullptr);
            continue;
        }
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->mID, c.mLine);
        // Fetches the dialog by name to compare its database with the one found: same address, not
        // just equal contents.
        Dlg* dialog = c.mDialog ? Handle<Dlg>(String(c.mDialog)).GetObject() : nullptr;
        EXPECT_EQ(found, dialog ? dialog->GetLangDB() : &listed);
        EXPECT_EQ(LanguageDB::GetList().GetHead(), found) << "the database found moves to the front";
    }
    EXPECT_EQ(LanguageDB::FindLanguageResByName(String(), nullptr, false), nullptr);
    // Lets go of what the searches kept loaded while the resource system is still running; the
    // folder's location is released next, and only then does the system shut down.
    LanguageDB::ReleaseSearchedResources();
    location = nullptr;
    ResourceSystem::Shutdown();
}

} // namespace languagelinestest

namespace languagelinestest {

TEST_F(LanguageLinesTest, AnOlderLineKeepsOneModificationRecordOfItsOwn) {
    LanguageResource line;
    line.SetText(String("original"));
    // A reference, not a copy, so the change made through it must show up in the next call and the
    // address can be compared.
    LanguageResourceProxy::ModRes& first = line.GetModRes(false);
    ASSERT_NE(first.mpResource, nullptr);
    EXPECT_TRUE(first.mpResource->mText.empty()) << "a new record holds an empty line";
    first.mpResource->SetText(String("changed"));
    EXPECT_EQ(&line.GetModRes(false), &first);
    EXPECT_EQ(line.GetModRes(false).mpResource->mText, "changed");
    // With true the record is emptied before it is returned, which discards the text set above.
    EXPECT_TRUE(line.GetModRes(true).mpResource->mText.empty()) << "reset starts again";
    // The modification record does not travel with the line. Sharing it would let an edit of the
    // copy alter the original's record.
    LanguageResource copy = line;
    EXPECT_TRUE(copy.GetModRes(false).mpResource->mText.empty()) << "a copy makes a record of its own";
}

} // namespace languagelinestest

namespace languagelinestest {

// A handle that holds a line is told when the line is cleared: it holds nothing and loads the line by name
// on next use.
TEST_F(LanguageLinesTest, AClearedLineLetsItsHandleGo) {
    LanguageDB& db = Database(5);
    LanguageRes& line = Line(db, 21);
    line.mResName = Symbol("held.lang");
    // Ties the two together in both directions: the record points to the line, and the line
    // remembers the record. The next checks confirm both links before they are cut.
    HandleBase handle = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(Symbol("held.lang")), &line,
                                                                      TypeDescriptionOf<LanguageRes>());
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetObject(), &line);
    EXPECT_EQ(line.mpHandleObjectInfo.Get(), record);
    // Has to undo both links. If the record kept its pointer, handles would go on answering with a
    // line that has been emptied.
    line.Clear();
    EXPECT_FALSE(line.mpHandleObjectInfo);
    EXPECT_FALSE(record->HasFlags(LanguageRes::kRecordHoldsLine));
    EXPECT_EQ(record->mpObject.load(), nullptr);
}

} // namespace languagelinestest

namespace languagelinestest {

// The same setup under another suite name, so the proxy tests are reported and can be run
// separately.
class LanguageProxyTest : public LanguageLinesTest {};

TEST_F(LanguageProxyTest, AProxyReadsItsLineOrAnswersEmpty) {
    LanguageDB& db = Database(1);
    LanguageRes& spoken = Line(db, 7);
    // The entry is made for the current language set, since the proxy takes no language and has to
    // pick one itself. The pointer is used at once, before the line's entries can change.
    LanguageResLocal* local = spoken.FindOrAddLocalData(db.GetCurrentLanguageSet(), true);
    ASSERT_NE(local, nullptr);
    local->mPrefix = "Watchman";
    local->mText = "Evening, lamplighter.";
    spoken.mFlags = Flags(0x5);
    Line(db, 8, 7); // an alias of line 7
    struct Case {
        uint32_t id;
        const char* text;
        const char* prefix;
        uint32_t flags;
    };
    for (const Case& c : {Case{7, "Evening, lamplighter.", "Watchman", 0x5}, Case{8, "Evening, lamplighter.", "Watchman", 0x5},
                          Case{0, "", "", 0}, Case{99, "", "", 0}}) {
        SCOPED_TRACE(c.id);
        const LanguageResProxy proxy{c.id};
        EXPECT_EQ(proxy.GetText(), c.text);
        EXPECT_EQ(proxy.GetPrefix(), c.prefix);
        EXPECT_EQ(proxy.GetFlags(), c.flags);
        // Starts with a text of its own, so the rows without a line show that formatting replaces
        // it with an empty string instead of leaving it.
        String formatted("unchanged");
        EXPECT_EQ(MetaPerformOperation(const_cast<LanguageResProxy*>(&proxy), TypeDescriptionOf<LanguageResProxy>(),
                                       nullptr, MetaOperation_FormatText, &formatted),
                  eMetaOp_Succeed);
        EXPECT_EQ(formatted, c.text) << "its text form is its line's text";
        // Zero flags mark the rows that have no line; those must also give an animation handle
        // that refers to nothing.
        if (c.flags == 0) {
            EXPECT_EQ(proxy.GetAnimation().GetHandleObjectInfo(), nullptr);
        }
    }
}

} // namespace languagelinestest
