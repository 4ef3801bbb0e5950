// The language script functions: the game language, lines of the language databases by id, lines of the
// older databases by id and by file, the current older database with its locale, and open localizations.

#include "script/ScriptTestSupport.h"
#include "support/StreamBytes.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/lang/LanguageRegister.h"
#include "GameEngine/lang/LocalizeInfo.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/scene/Subtitle.h"

#include <memory>
#include <vector>

using scripttest::ScriptTest;

namespace {

// Engine state is built in C++ and the script functions are then called as Lua text, with their
// answers compared as strings. Two kinds of database are used: newer ones are objects filled in
// memory and added to a list, older ones are files written to the test's folder, which the engine
// finds after the folder is mounted or refreshed. The preferences set ties the tests together,
// since the game language, the older database's name, comment stripping and open localizations are
// all set or checked through it. The current database, the locale and the resource sets outlive a
// single call, so TearDown resets them.
class LuaLanguageTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The engine's preferences handle is pointed at this same set by name, so a key written
        // through mpPreferences is what the script functions see.
        mpPreferences = NewNamedSet("prefs.prop");
        *GameEngine::GetPreferences() = Handle<PropertySet>(Symbol("prefs.prop"));
    }
    void TearDown() override {
        // LanguageSetDatabase changes both the current database and the locale; undoing them here
        // keeps one test's choice out of the next.
        LanguageDatabase::ReleaseCurrent();
        LanguageDatabase::RestoreLocale();
        mDatabases.clear();
        GameEngine::GetPreferences()->Clear();
        // Frees the sets that tests create with a bare new and never delete themselves.
        ResourcePatchSet::DeleteAll();
        ScriptTest::TearDown();
    }
    // An older database file written by the engine's writer into the test's folder.
    void WriteOlderDatabase(const char* name, std::initializer_list<std::pair<int32_t, const char*>> lines) {
        LanguageDatabase database;
        database.mName = String(name);
        for (const auto& [id, text] : lines) {
            // The id is both the map key and the line's own field. Every line gets the prefix
            // BEARER, which the prefix lookup by file expects.
            LanguageResource& line = database.mLanguageResources[id];
            line.SetId(id);
            line.SetPrefix(String("BEARER"));
            line.SetText(String(text));
        }
        const Ptr<DataStream> stream = SerializeResourceToMemory(&database, TypeDescriptionOf<LanguageDatabase>(),
                                                                 ResourceAddress(Symbol(name)), false);
        // A fatal assertion leaves only this helper: the calling test is marked failed but runs on
        // without the file.
        ASSERT_TRUE(stream);
        const testsupport::Bytes bytes = testsupport::ReadAll(stream);
        mFolder.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    LanguageDB& NewerDatabase() {
        // Held by pointer so that a database keeps its address when the vector grows; the returned
        // reference is good until TearDown clears the vector.
        mDatabases.push_back(std::make_unique<LanguageDB>());
        mDatabases.back()->AddToList();
        return *mDatabases.back();
    }
    static void AddEntry(LanguageRes& line, int32_t language, const char* prefix, const char* text) {
        LanguageResLocal entry;
        entry.mLocalInfo.SetLanguage(language);
        entry.mPrefix = String(prefix);
        entry.mText = String(text);
        line.mLocalData.Push(entry);
    }

    PropertySet* mpPreferences = nullptr;
    std::vector<std::unique_ptr<LanguageDB>> mDatabases;
};

TEST_F(LuaLanguageTest, TheGameLanguageNeedsAResourceSetOfItsName) {
    // The call itself succeeds without a matching set, but the language stays english.
    ASSERT_TRUE(Run("LangSetCurLanguage('French')"));
    EXPECT_EQ(Eval("LangGetCurLanguage()"), "english");
    auto* set = new ResourcePatchSet();
    set->SetName(Symbol("French"));
    ASSERT_TRUE(Run("LangSetCurLanguage('French')"));
    // The set and the request say 'French' while the answer is lower case.
    EXPECT_EQ(Eval("LangGetCurLanguage()"), "french");
    EXPECT_EQ(GetGameLanguage(), "french");
}

TEST_F(LuaLanguageTest, NewerLinesByIdInTheCurrentLanguage) {
    LanguageDB& db = NewerDatabase();
    LanguageRes& line = db.mLanguageResources[1234];
    line.mID = 1234;
    AddEntry(line, 1, "BEARER", "Hello [softly] there");
    AddEntry(line, 2, "TRAEGER", "Hallo {leise} du");
    // The alias line has no text of its own: asking for 77 follows mIDAlias to 1234 and gives that
    // line's text.
    LanguageRes& alias = db.mLanguageResources[77];
    alias.mID = 77;
    alias.mIDAlias = 1234;
    // Writing the key directly selects the language without a resource set of that name, which
    // LangSetCurLanguage would need.
    mpPreferences->SetKeyValue<String>(kGameLanguageKey, String("english"), true);
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"LangGetTextFromID('1234')", "Hello there"},
        {"LangGetTextFromID(1234)", "Hello there"},
        {"LangGetTextFromID('1234', false)", "Hello [softly] there"},
        {"LangGetPrefixFromID('1234')", "BEARER"},
        {"LangGetTextFromID('77')", "Hello there"},
        {"LangGetTextFromID('99')", ""},
        {"LangGetTextFromID('12x')", ""},
        {"LangGetTextFromID('-5')", ""},
        {"LangGetTextFromID(1.5)", ""},
        {"LangGetTextFromID('99999999999')", ""},
    };
    // Stripping takes a neighbouring space along with the brackets, so "Hello [softly] there"
    // becomes "Hello there" with one space. An unknown id and a malformed one both answer with
    // empty text; 99999999999 is malformed by size, being more than 32 bits hold.
    for (const auto& c : cases) EXPECT_EQ(Eval(c.call), c.answer) << c.call;
    // The loop above has already logged errors for its bad ids; clearing the lines makes the count
    // belong to the next call alone.
    mLines.clear();
    EXPECT_EQ(Eval("LangGetTextFromID('12x')"), "");
    EXPECT_GE(CountLines("ScriptError"), 1) << "an id that is no unsigned decimal is a script error";

    // This preference decides only when the call leaves the flag out: the first call now keeps the
    // brackets, while the later one passing true still strips, and curly braces go as square ones
    // do.
    mpPreferences->SetKeyValue<bool>(Symbol("Strip director's comments"), false, true);
    EXPECT_EQ(Eval("LangGetTextFromID('1234')"), "Hello [softly] there");
    mpPreferences->SetKeyValue<String>(kGameLanguageKey, String("german"), true);
    EXPECT_EQ(Eval("LangGetTextFromID('1234', true)"), "Hallo du");
    EXPECT_EQ(Eval("LangGetPrefixFromID('1234')"), "TRAEGER");
}

TEST_F(LuaLanguageTest, OlderLinesByIdAndByFile) {
    WriteOlderDatabase("english.langdb", {{1234, "The hill [dark] waits."}, {7, "Seven"}});
    MountFolder();
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"LanguageGetTextFromID('english', 1234)", "The hill waits."},
        {"LanguageGetTextFromID('english.langdb', 1234, false)", "The hill [dark] waits."},
        {"LanguageGetTextFromID('english', 8)", ""},
        {"LanguageGetTextFromID('missing', 7)", ""},
        {"LanguageGetIDFromFile('english', '1234')", "1234"},
        {"LanguageGetIDFromFile('english', '0')", "0"},
        {"LanguageGetIDFromFile('english', 'nothing.wav')", "0"},
        {"LanguageGetTextFromFile('english', '7')", "Seven"},
        {"LanguageGetPrefixFromFile('english', '7')", "BEARER"},
        {"LanguageGetRecordLipSyncIgnoreText('english', 7)", "false"},
        {"tostring(LanguageGetResource('english', 9))", "nil"},
    };
    // The database may be named with or without its extension. A missing line and a missing
    // database both give empty text, and a file name that matches no line gives id 0.
    for (const auto& c : cases) EXPECT_EQ(Eval(c.call), c.answer) << c.call;

    // The change is made to the loaded database, so the handle below sees it without the file
    // being written again.
    ASSERT_TRUE(Run("LanguageSetAnimationFile('english', 7, 'seven_talk.anm')"));
    ASSERT_TRUE(Run("LanguageDatabaseAdd('english', 'new', 'a.anm', 'b.wav')"));
    Handle<LanguageDatabase> handle(String("english.langdb"));
    LanguageDatabase* database = handle.GetObject();
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->FindResource(7)->mhAnimation.GetObjectName(), Symbol("seven_talk.anm"));
    EXPECT_EQ(database->mLanguageResources.size(), 2u) << "adding a line changes nothing";
    EXPECT_EQ(Eval("LanguageGetTextFromFile('english', 'seven_talk.anm')"), "Seven");
}

TEST_F(LuaLanguageTest, TheCurrentOlderDatabaseSetsTheLocaleAndTheLanguage) {
    WriteOlderDatabase("german.langdb", {{1, "Eins"}});
    WriteOlderDatabase("hungarian.langdb", {{1, "Egy"}});
    MountFolder();
    // Only german gets a resource set, so the game language can follow the database to german but
    // not to hungarian.
    auto* set = new ResourcePatchSet();
    set->SetName(Symbol("german"));
    EXPECT_EQ(Eval("LanguageGetCurLanguage()"), "");
    EXPECT_EQ(Eval("tostring(LanguageGetDatabase())"), "nil");
    ASSERT_TRUE(Run("LanguageSetDatabase('german')"));
    EXPECT_EQ(Eval("LanguageGetCurLanguage()"), "german");
    EXPECT_EQ(Eval("LangGetCurLanguage()"), "german");
    EXPECT_EQ(LanguageDatabase::GetLocaleName(), "german");
    String stored;
    ASSERT_TRUE(mpPreferences->GetKeyValue<String>(kGameLanguageDatabaseKey, stored, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(stored, "german.langdb");
    EXPECT_EQ(Eval("LanguageGetTextFromID(LanguageGetDatabase(), 1)"), "Eins");
    char buffer[16];
    // A German numeric locale would print "2,5" here, so this shows that the locale change leaves
    // number formatting alone.
    std::snprintf(buffer, sizeof(buffer), "%.1f", 2.5);
    EXPECT_STREQ(buffer, "2.5") << "numbers stay in the C locale";

    ASSERT_TRUE(Run("LanguageSetDatabase('hungarian')"));
    // The hungarian database does load and become current; it is the locale and the game language
    // that fall back to english.
    EXPECT_EQ(LanguageDatabase::GetLocaleName(), "english");
    EXPECT_EQ(Eval("LangGetCurLanguage()"), "english") << "no resource set named hungarian";
    ASSERT_TRUE(Run("LanguageSetDatabase('missing')"));
    EXPECT_EQ(Eval("LanguageGetCurLanguage()"), "hungarian") << "a database that does not load changes nothing";
}

TEST_F(LuaLanguageTest, OpenLocalizationsAreFoundByTheirLowerCaseName) {
    EXPECT_EQ(Eval("LocalizationGetEnabled('Formal')"), "false");
    Set<String> open;
    // The stored name is lower case, so finding it as 'FORMAL' depends on the query being lowered
    // first.
    open.insert(String("formal"));
    mpPreferences->SetKeyValue<Set<String>>(Symbol("Open Localizations"), open, true);
    EXPECT_EQ(Eval("LocalizationGetEnabled('FORMAL')"), "true");
    EXPECT_EQ(Eval("LocalizationGetEnabled('casual')"), "false");
    EXPECT_EQ(Eval("type(LocalizationGetAll())"), "table");
    // The table is empty even though "formal" is open.
    EXPECT_EQ(Eval("next(LocalizationGetAll())"), "nil");
    // These calls must run without error, yet clearing leaves "formal" open, as the next check
    // shows.
    ASSERT_TRUE(Run("LocalizationSetEnabled('casual', true) LocalizationClearAll() LangAdvanceCurrentLine()"));
    EXPECT_EQ(Eval("LocalizationGetEnabled('FORMAL')"), "true");
}

} // namespace

namespace {

TEST_F(LuaLanguageTest, ProjectDefaultsNameTheRegisterAndTheEnglishDatabase) {
    WriteOlderDatabase("english.langdb", {{1, "One"}});
    MountFolder();
    EXPECT_EQ(LanguageDatabase::GetGameLanguageDatabaseName(), "english.langdb") << "set when missing";
    EXPECT_FALSE(LanguageDatabase::OtherDatabasesAvailable());
    WriteOlderDatabase("German.langdb", {{1, "Eins"}});
    // The folder is already mounted, so the new file has to be picked up by a refresh before it
    // can count as another database.
    RefreshFolder();
    EXPECT_TRUE(LanguageDatabase::OtherDatabasesAvailable());

    ASSERT_TRUE(LanguageRegister::WriteProjectDefaults(mpLocation));
    ASSERT_TRUE(LanguageDatabase::WriteProjectDefaults(mpLocation));
    // Read back from the file on disk, so the check covers what was written and not a set in
    // memory; the unique_ptr owns the loaded set.
    std::unique_ptr<PropertySet> lang(PropertySet::LoadFromFile(String(mFolder.Join("project_lang.prop").c_str())));
    ASSERT_NE(lang, nullptr);
    String value;
    EXPECT_TRUE(lang->GetKeyValue<String>(Symbol("Language Register Name"), value, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(value, "register.lanreg");
    std::unique_ptr<PropertySet> language(
        PropertySet::LoadFromFile(String(mFolder.Join("project_language.prop").c_str())));
    ASSERT_NE(language, nullptr);
    EXPECT_TRUE(language->GetKeyValue<String>(kGameLanguageDatabaseKey, value, PropertySet::eOwnKeysOnly));
    // The written default has a capital E, unlike the "english.langdb" returned above.
    EXPECT_EQ(value, "English.langdb");

    mpPreferences->SetKeyValue<String>(Symbol("Language Register Name"), String("register.lanreg"), true);
    Handle<LanguageRegister> handle;
    LanguageRegister::GetRegisterHandle(handle);
    EXPECT_EQ(handle.GetObjectName(), Symbol("register.lanreg"));
    EXPECT_EQ(TypeDescriptionOf<LanguageRegister>()->mExtension, std::string("lanreg"));
}

// Three shown lines: 3 s left (dialog 4), 1 s left (dialog 5), 0.5 s left but not shown (dialog 5).
TEST_F(LuaLanguageTest, LangAdvanceCurrentLinePicksTheShownLineThatEndsSoonestOrTheMarkedOne) {
    struct Case {
        const char* call;
        int advanced; // index of the line asked to skip, -1 for none
    };
    const Case cases[] = {
        {"LangAdvanceCurrentLine()", 1},
        {"LangAdvanceCurrentLine(-1)", 1},
        {"LangAdvanceCurrentLine(4)", 0},
        {"LangAdvanceCurrentLine(5)", 1},
        {"LangAdvanceCurrentLine(6)", -1},
    };
    // Lines and controllers are made anew for each case, so a jump flag from one call can't be
    // mistaken for the result of the next.
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Subtitle>> lines;
        std::vector<Ptr<PlaybackController>> controllers;
        const float left[] = {3.0f, 1.0f, 0.5f};
        const int32_t dialogs[] = {4, 5, 5};
        for (int i = 0; i < 3; ++i) {
            controllers.emplace_back(new PlaybackController());
            controllers.back()->SetLength(4.0f);
            // With a length of 4 s the times are 1, 3 and 3.5, which leaves 3, 1 and 0.5 s.
            controllers.back()->mTime = 4.0f - left[i];
            // A contribution of zero is what makes the third line count as not shown.
            controllers.back()->SetActiveContribution(i < 2 ? 1.0f : 0.0f);
            lines.push_back(std::make_unique<Subtitle>());
            lines.back()->mDialogInstanceID = dialogs[i];
            lines.back()->DisplayLegacyLine(controllers.back().Get(), Handle<LanguageResource>());
        }
        ASSERT_TRUE(Run(c.call)) << c.call;
        for (int i = 0; i < 3; ++i) {
            // The flag is read after the line's update, and all three lines are checked so that a
            // second skipped line would fail too.
            lines[i]->Update();
            EXPECT_EQ((controllers[i]->mFlags & PlaybackController::eFlagTimeJumped) != 0, i == c.advanced)
                << c.call << " line " << i;
        }
        // The lines were given these controllers, so they are destroyed before the controllers are
        // killed.
        lines.clear();
        for (Ptr<PlaybackController>& controller : controllers) controller->Kill();
    }
}

} // namespace
