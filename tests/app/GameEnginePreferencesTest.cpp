// The road of the preferences: a user home of the test's own, the desktop platform making the user's
// folder, a project folder mounted as "<Project>", the user's "prefs.prop" and the project's files written
// by the engine's own writer, loaded, layered, changed and saved back in the background.

#include "GameEngine/animation/AnimationDefaultWeights.h"
#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/platform/Platform_PC.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/resource/UserSpaceLocations.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "Host/os/OsFile.h"
#include "resource/TestFolder.h"
#include "support/MetaRegistration.h"
#include "support/EngineTestEnvironment.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// The language hook is a plain function pointer and cannot carry the fixture, so what it reports
// is collected at namespace scope. SetUp empties the list, or one test would see the names of the
// one before.
std::vector<std::string> gLanguageDatabases;
void OnLanguageDatabase(const String& database) { gLanguageDatabases.emplace_back(database.c_str()); }

// Each test runs the engine in the same order: write files to disk, StartEngine, LoadAll, change
// or check the live preferences, StopEngine, then read the files back. The folders belong to the
// fixture and not to a run, so a second StartEngine within one test behaves like the next launch
// on the same machine.
class GameEnginePreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mUser.Ok());
        ASSERT_TRUE(mProject.Ok());
        mCore.SetUp();
        mProject.MakeFolder("Properties");
        testsupport::InstallMetaCore();
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &GameEnginePreferencesTest::OnLine));
        mpPreviousConsole = ConsoleBase::Instance();
        // Engine messages go to the fixture's own console from here on, which is how Logged can
        // find them. The previous console is put back in TearDown because mConsole dies with the
        // fixture.
        ConsoleBase::SetInstance(&mConsole);
        PropertySet::SetCallbacksForUnchangedKeySets(false);
        // The user's folder takes its last part from the folder of this path:
        // "/opt/games/Tale/tale.bin" gives "Tale", which UserFolder() spells out by hand. Change
        // one and the other must follow.
        GameEngine::SetExecutablePath("/opt/games/Tale/tale.bin");
        gLanguageDatabases.clear();
    }
    void TearDown() override {
        // Does nothing when the test has stopped the engine itself. It serves the tests that end
        // with the engine running, and those left early by a failed ASSERT. It comes first because
        // stopping still needs the core and the console.
        StopEngine();
        GameEngine::SetExecutablePath("");
        // The hooks outlive the fixture, so a hook set by one test would still be called during
        // the next.
        GameEngine::GetPreferenceHooks() = GameEngine::PreferenceHooks();
        ConsoleBase::SetInstance(mpPreviousConsole);
        testsupport::UninstallMetaCore();
        mCore.TearDown();
    }

    // What engine start-up does up to the preference steps, with or without the background writer.
    void StartEngine(bool withStreamManager = true) {
        ASSERT_TRUE(ResourceSystem::Initialize());
        if (withStreamManager) {
            ASSERT_TRUE(AsyncStreamManager::Create());
        }
        // StopEngine has to know whether there is a stream manager to destroy.
        mbStreamManager = withStreamManager;
        Platform_PC::Create();
        MountProject();
        // The test allocates the set and files it under the name "prefs.prop", so that the engine
        // reaches it through a handle while the fixture keeps the plain pointer. The fixture also
        // deletes it, in StopEngine.
        mpPreferences = new PropertySet();
        const HandleBase made = HandleObjectInfoTable::FindOrCreateWithObject(
            ResourceAddress("oxcache:prefs.prop"), mpPreferences, TypeDescriptionOf<PropertySet>());
        // FindOrCreate may meet a record of that name that already exists. The check makes sure
        // the handle leads to the new set and not to one left from an earlier run.
        ASSERT_EQ(made.GetObject(), mpPreferences);
        // mpPreferences is a plain pointer that holds no claim on the set, so the resource system
        // must not purge the object behind it.
        made.GetHandleObjectInfo()->SetNonPurgable(true);
        *GameEngine::GetPreferences() = Handle<PropertySet>(made);
        // Set last, so StopEngine may rely on all the steps above having been done.
        mbStarted = true;
    }
    // The order matters. The user's location must exist before "prefs.prop" can be read from it,
    // and the user's values must be in place before the project's arrive, or they could not win.
    // The callbacks come last, so loaded values do not reach the mirrors: a stored "Volume Voice"
    // of 0.25 leaves its mirror at 1.0.
    void LoadAll() {
        GameEngine::SetupUserLocation();
        GameEngine::SetupTempLocations();
        GameEngine::LoadPreferenceFiles();
        GameEngine::LoadProjectFiles();
        GameEngine::SetupPrefsCallbacks();
        PropertySet::FlushPendingCallbacks();
    }
    // What shutdown does from the usage keys to the end of the resource system.
    void StopEngine(bool save = false) {
        // Makes a second call harmless: tests stop the engine to read its files, and TearDown then
        // calls this again.
        if (!mbStarted) return;
        if (save) {
            // A fixed running time keeps the totals exact: 2.5 after the first run and 5.0 after
            // the second. The usage keys must be written before the save, or the file would miss
            // them.
            GameEngine::RecordUsage(*mpPreferences, 2.5f);
            GameEngine::SavePreferences();
        }
        // Saves finish in the background. They must be over before the locations they write to go
        // away, and before a test opens the saved file.
        GameEngine::WaitForPendingSaves();
        // Drops the engine's own handle while the set is still alive, since the set is deleted a
        // few steps below.
        GameEngine::GetPreferences()->Clear();
        UserSpaceLocations::Destroy();
        OxPlatform::Shutdown();
        // Callbacks still queued are delivered now, while the preferences they may concern still
        // exist.
        PropertySet::FlushPendingCallbacks();
        // The handle record outlives the set until the resource system shuts down. Its pointer is
        // cleared first, so that nothing reaches or frees the deleted set through the record.
        if (HandleObjectInfo* record = mpPreferences->GetHandleObjectInfo()) record->mpObject.store(nullptr);
        delete mpPreferences;
        mpPreferences = nullptr;
        ResourceSystem::Shutdown();
        // Goes after the resource system, and only when StartEngine made one.
        if (mbStreamManager) AsyncStreamManager::Destroy();
        mbStarted = false;
    }

    // "<Project>": the project folder and its "Properties" folder, below the root.
    void MountProject() {
        ResourceLogicalLocation* project = ResourceLogicalLocation::New<ResourceLogicalLocation>(Symbol("<Project>"));
        ASSERT_NE(project, nullptr);
        const Ptr<ResourceConcreteLocation> data =
            ResourceConcreteLocation_Directory::FindOrCreate(Symbol("ProjectData"), String(mProject.Path().c_str()), false);
        // "Properties" is a location of its own, so "project.prop" inside it is found by its bare
        // name, just like the "project_*.prop" files that lie directly in the project folder.
        const Ptr<ResourceConcreteLocation> properties = ResourceConcreteLocation_Directory::FindOrCreate(
            Symbol("<Project>/Properties/"), String(mProject.Join("Properties/").c_str()), false);
        ASSERT_TRUE(data && properties);
        ASSERT_TRUE(project->AddChild(Symbol("ProjectData"), 10, data.Get()));
        ASSERT_TRUE(project->AddChild(Symbol("Properties"), 5, properties.Get()));
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("<Project>"), 10, project));
    }

    // Home() is joined without a separator, so it has to end in one. Some tests read the same file
    // as raw bytes through mUser.Folder(), with a path that begins with "home/".
    std::string UserFolder() const { return mUser.Home() + "Documents/Oakhollow Games/Tale/"; }
    void StoreProject(const char* name, PropertySet& set) {
        ASSERT_TRUE(set.SaveToFile(String(mProject.Join(name).c_str())));
    }
    void StoreUserPrefs(PropertySet& set) {
        // The engine makes this folder when it loads, but a test that stores preferences
        // beforehand runs earlier than that.
        std::filesystem::create_directories(UserFolder());
        ASSERT_TRUE(set.SaveToFile(String((UserFolder() + "prefs.prop").c_str())));
    }
    // The user's file as the engine reads it; null when it cannot be read.
    PropertySet* ReadUserPrefs() { return PropertySet::LoadFromFile(String((UserFolder() + "prefs.prop").c_str())); }

    void OnLine(const ConsoleLineBuffer::Line& line) { mLines.emplace_back(line.Text()); }
    bool Logged(const std::string& text) const {
        return std::any_of(mLines.begin(), mLines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // The result of the lookup is ignored, so a key that is missing or has another type shows up
    // as the fallback. Pass a fallback that differs from the expected value, or the check proves
    // nothing. Parents are searched too unless the mode says otherwise.
    template <class T>
    T Pref(const char* key, T fallback, int32_t mode = PropertySet::eWithParents) {
        T value = fallback;
        mpPreferences->GetKeyValue<T>(Symbol(key), value, mode);
        return value;
    }

    EngineTestEnvironment mCore{EngineTestEnvironment::eWithStreams};
    testsupport::ScopedUserFolders mUser;
    TestFolder mProject;
    ConsoleBase mConsole;
    ConsoleBase* mpPreviousConsole = nullptr;
    std::vector<std::string> mLines;
    // Valid between StartEngine and StopEngine only, and null outside a run.
    PropertySet* mpPreferences = nullptr;
    bool mbStarted = false;
    bool mbStreamManager = false;
};

TEST_F(GameEnginePreferencesTest, FirstStartCreatesPrefsAndTheFirstQuitFillsThem) {
    StartEngine();
    LoadAll();
    ASSERT_TRUE(std::filesystem::exists(UserFolder() + "prefs.prop")) << "an empty file is made at once";
    EXPECT_TRUE(std::filesystem::is_directory(UserFolder() + "Temp"));
    PropertySet* first = ReadUserPrefs();
    ASSERT_NE(first, nullptr);
    // The launch count is already 1 in memory at this point, as checked below. The file stays
    // empty because usage reaches it only with a save.
    EXPECT_EQ(first->GetNumKeys(false), 0);
    delete first;

    EXPECT_EQ(Pref<int32_t>("Usage Launch Count", 0), 1);
    EXPECT_EQ(Pref<String>("Usage Device Type", String()), "PC");
    EXPECT_EQ(Pref<String>("System Language", String()), "english");
    mpPreferences->SetKeyValue<float>(Symbol("Volume Music"), 0.5f, true);
    // Callbacks are queued and not called from within SetKeyValue, so the mirror may be read only
    // after a flush.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(GameEngine::GetPreferenceMirrors().mVolumeMusic, 0.5f) << "the callback keeps the engine value";
    // The int32_t 3 does replace the float in the set; only the mirror refuses it and stays at
    // 0.5.
    mpPreferences->SetKeyValue<int32_t>(Symbol("Volume Music"), 3, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(GameEngine::GetPreferenceMirrors().mVolumeMusic, 0.5f) << "a value of another type is not read as a float";
    // Puts the float back, since the saved file is later read for a float under this key and the
    // int32_t would not be found as one.
    mpPreferences->SetKeyValue<float>(Symbol("Volume Music"), 0.5f, true);
    StopEngine(true);

    PropertySet* saved = ReadUserPrefs();
    ASSERT_NE(saved, nullptr);
    int32_t launches = 0, shutdowns = 0;
    float music = 0, total = 0;
    EXPECT_TRUE(saved->GetKeyValue<int32_t>("Usage Launch Count", launches, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(saved->GetKeyValue<int32_t>("Usage Shutdown Count", shutdowns, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(saved->GetKeyValue<float>("Volume Music", music, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(saved->GetKeyValue<float>("Usage Total Execution Time", total, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(music, 0.5f);
    EXPECT_EQ(total, 2.5f);
    delete saved;

    // The second run counts on.
    mLines.clear();
    // The preferences are a new set here, so whatever the checks find from the first run came
    // through the file: the stored launch count of 1 becomes 2.
    StartEngine();
    LoadAll();
    EXPECT_EQ(Pref<int32_t>("Usage Launch Count", 0), 2);
    EXPECT_EQ(Pref<float>("Volume Music", 0), 0.5f);
    // The first run left this mirror at 0.5 in the same process, so 1.0 also shows that it was
    // reset in between and that loading the stored 0.5 did not touch it.
    EXPECT_EQ(GameEngine::GetPreferenceMirrors().mVolumeMusic, 1.0f) << "mirrors start from their defaults";
    StopEngine(true);
    saved = ReadUserPrefs();
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->GetKeyValue<float>("Usage Total Execution Time", total, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(total, 5.0f);
    delete saved;
}

TEST_F(GameEnginePreferencesTest, ProjectFilesLayerUnderTheUsersPrefs) {
    {
        PropertySet user;
        user.SetKeyValue("Shared", "user", true);
        user.SetKeyValue<float>("Volume Voice", 0.25f, true);
        user.SetKeyValue("Game Language Database", "english.langdb", true);
        // Written by an older build: a secret in the user's file is dropped when read.
        user.SetKeyValue("SSH Tunnel Password", "old secret", true);
        StoreUserPrefs(user);
    }
    {
        PropertySet project;
        project.SetKeyValue("Shared", "project", true);
        project.SetKeyValue("Project Name", "Tale", true);
        project.SetKeyValue<int32_t>("Project Only", 7, true);
        project.SetKeyValue("SQL Password", "hunter2", true);
        // Paired with the password above to show where the line is drawn: the server name is
        // imported into the user's preferences like an ordinary key, while the password stays
        // behind in the project's set.
        project.SetKeyValue("SQL Server Name", "db.local", true);
        ASSERT_TRUE(project.SaveToFile(String(mProject.Join("Properties/project.prop").c_str())));
    }
    // Parents are ordered by their names' 64-bit CRC, not by their names.
    const std::vector<std::string> extraNames = {"project_audio.prop", "project_general.prop", "project_gamewindow.prop",
                                                 "project_zeta.prop"};
    for (const std::string& name : extraNames) {
        PropertySet extra;
        extra.SetKeyValue("From", name.c_str(), true);
        // A size below what start-up accepts: the file says 640 x 480, and the loaded set is
        // expected to hold 1024 x 768. "Enable Subtitles" is likewise stored as true and expected
        // to be false after loading.
        if (name == "project_gamewindow.prop") extra.SetKeyValue<Vector2>("Fullscreen Size", Vector2(640, 480), true);
        if (name == "project_general.prop") extra.SetKeyValue<bool>("Enable Subtitles", true, true);
        StoreProject(name.c_str(), extra);
    }
    // Must be set before LoadAll, because the stored language database is reported during loading.
    GameEngine::GetPreferenceHooks().mOnGameLanguageDatabaseChanged = &OnLanguageDatabase;

    StartEngine();
    LoadAll();
    // Own keys only, so the value cannot come from a parent. The same mode in the next check
    // proves that "Project Only" was really moved into the preferences and is not just visible
    // through "project.prop".
    EXPECT_EQ(Pref<String>("Shared", String(), PropertySet::eOwnKeysOnly), "user") << "the user's value wins";
    EXPECT_EQ(Pref<int32_t>("Project Only", 0, PropertySet::eOwnKeysOnly), 7) << "imported from project.prop";
    EXPECT_EQ(Pref<float>("Volume Voice", 0), 0.25f);
    EXPECT_EQ(GameEngine::GetPreferenceMirrors().mVolumeVoice, 1.0f) << "mirrors change with later changes only";
    String projectName;
    EXPECT_TRUE(GameEngine::GetProjectName(projectName));
    EXPECT_EQ(projectName, "Tale");
    EXPECT_EQ(gLanguageDatabases, (std::vector<std::string>{"english.langdb"})) << "applied before the scripts run";

    // project.prop is the last parent, keyless but for the secrets, with the project_*.prop sets as parents.
    const List<Handle<PropertySet>>& parents = mpPreferences->GetParentList();
    ASSERT_FALSE(parents.empty());
    PropertySet* project = PropertySet::LoadedSet(parents.back());
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(parents.back().GetObjectName(), Symbol("project.prop"));
    EXPECT_FALSE(project->ExistKey("Shared", false));
    EXPECT_FALSE(project->ExistKey("Project Only", false));
    std::vector<Symbol> expectedOrder;
    for (const std::string& name : extraNames) expectedOrder.push_back(Symbol(name.c_str()));
    // Symbols compare by their hash, so the expected order is computed with the same comparison. A
    // list written out by hand in alphabetical order would be wrong.
    std::sort(expectedOrder.begin(), expectedOrder.end());
    std::vector<Symbol> order;
    for (const Handle<PropertySet>& parent : project->GetParentList()) order.push_back(parent.GetObjectName());
    EXPECT_EQ(order, expectedOrder);

    // The secrets: readable through the project file, never the user's own.
    EXPECT_EQ(Pref<String>("SQL Password", String()), "hunter2");
    // With false, ExistKey looks at the set's own keys only. The password is thus readable above
    // only through the project parent. The next check passes true, as the old tunnel password must
    // be gone from the parents as well.
    EXPECT_FALSE(mpPreferences->ExistKey("SQL Password", false));
    EXPECT_FALSE(mpPreferences->ExistKey("SSH Tunnel Password", true));
    EXPECT_EQ(Pref<String>("SQL Server Name", String(), PropertySet::eOwnKeysOnly), "db.local");

    // Start-up adjustments of the project files.
    Vector2 size;
    PropertySet* window = Handle<PropertySet>("project_gamewindow.prop").GetObject();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->GetKeyValue<Vector2>("Fullscreen Size", size, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(size.x, 1024.0f);
    EXPECT_EQ(size.y, 768.0f);
    bool subtitles = true;
    EXPECT_TRUE(Handle<PropertySet>("project_general.prop").GetObject()->GetKeyValue<bool>("Enable Subtitles", subtitles,
                                                                                          PropertySet::eOwnKeysOnly));
    EXPECT_FALSE(subtitles);
    // The preferences keep reading the secrets through this parent, so it must not be purged while
    // the engine runs.
    EXPECT_TRUE(Handle<PropertySet>("project.prop").GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));

    // A script stores a secret into the preferences: the saved file still does not hold it.
    mpPreferences->SetKeyValue("SSH Tunnel Password", "typed in", true);
    StopEngine(true);
    // The file is searched as raw bytes, so a secret would be noticed under whatever key it was
    // stored. "old secret" was on disk before the start, so its absence also shows that the file
    // was written anew.
    const std::string bytes = mUser.Folder().Read("home/Documents/Oakhollow Games/Tale/prefs.prop");
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
    EXPECT_EQ(bytes.find("typed in"), std::string::npos);
    EXPECT_EQ(bytes.find("old secret"), std::string::npos);
    PropertySet* saved = ReadUserPrefs();
    ASSERT_NE(saved, nullptr);
    EXPECT_FALSE(saved->ExistKey("SQL Password", false));
    EXPECT_FALSE(saved->ExistKey("SSH Tunnel Password", false));
    String shared;
    EXPECT_TRUE(saved->GetKeyValue<String>("Shared", shared, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(shared, "user");
    delete saved;
}

// Saved preferences name project.prop among their parents; a key the project gained since the user's file
// was written must still reach the preferences, not vanish when the project set gives its keys away.
TEST_F(GameEnginePreferencesTest, AProjectKeyNewerThanTheUsersPrefsIsKept) {
    {
        PropertySet project;
        project.SetKeyValue("Shared", "project", true);
        ASSERT_TRUE(project.SaveToFile(String(mProject.Join("Properties/project.prop").c_str())));
    }
    StartEngine();
    LoadAll();
    // Makes the user's value differ from the project's, so that the second run can tell which of
    // the two won.
    mpPreferences->SetKeyValue("Shared", "user", true);
    StopEngine(true);

    // The game's next version adds a key to its project file.
    {
        PropertySet project;
        project.SetKeyValue("Shared", "project", true);
        project.SetKeyValue("Agent Map", "hill.amap", true);
        ASSERT_TRUE(project.SaveToFile(String(mProject.Join("Properties/project.prop").c_str())));
    }
    StartEngine();
    // Loaded before the user's file, as the game's start-up does.
    ASSERT_NE(Handle<PropertySet>("project.prop").GetObject(), nullptr);
    LoadAll();
    EXPECT_EQ(Pref<String>("Agent Map", String()), "hill.amap");
    EXPECT_EQ(Pref<String>("Shared", String()), "user") << "the user's value still wins";
    int projectParents = 0;
    for (const Handle<PropertySet>& parent : mpPreferences->GetParentList())
        projectParents += parent.GetObjectName() == Symbol("project.prop");
    // The saved file already names "project.prop" as a parent, and loading the project files
    // attaches it again. The two must end up as one entry.
    EXPECT_EQ(projectParents, 1);
}

TEST_F(GameEnginePreferencesTest, MissingProjectFileIsCreatedInProperties) {
    StartEngine();
    LoadAll();
    EXPECT_TRUE(mProject.Has("Properties/project.prop"));
    ASSERT_FALSE(mpPreferences->GetParentList().empty());
    EXPECT_EQ(mpPreferences->GetParentList().back().GetObjectName(), Symbol("project.prop"));
    String name;
    EXPECT_FALSE(GameEngine::GetProjectName(name));
    // A project without a name gives false from one call and an empty text from the other, not a
    // null pointer.
    EXPECT_STREQ(GameEngine::GetProjectNameCString(), "");
    EXPECT_TRUE(std::filesystem::is_directory(UserFolder())) << "the folder is named after the program's folder";
}

TEST_F(GameEnginePreferencesTest, AutorunNeverWritesPrefs) {
    StartEngine();
    LoadAll();
    // The launch count in memory already differs from the empty file, so any save would change
    // these bytes.
    const std::string before = mUser.Folder().Read("home/Documents/Oakhollow Games/Tale/prefs.prop");
    // Changed only after loading, so the user's folder keeps its name and the program name matters
    // just for the save. The backslashes check that a Windows path is split correctly on any host.
    GameEngine::SetExecutablePath("C:\\Games\\Tale\\autorun.exe");
    StopEngine(true);
    EXPECT_EQ(mUser.Folder().Read("home/Documents/Oakhollow Games/Tale/prefs.prop"), before);
}

TEST_F(GameEnginePreferencesTest, CorruptPrefsAreNotImportedAndNothingBreaks) {
    std::filesystem::create_directories(UserFolder());
    // The length is given by hand: two control bytes and the seven letters of "garbage" make 9.
    // The second escape ends at the "g", which is not a hex digit.
    mUser.Folder().Write("home/Documents/Oakhollow Games/Tale/prefs.prop", std::string("\x01\x02garbage", 9));
    StartEngine();
    LoadAll();
    EXPECT_TRUE(Logged("could not be read"));
    EXPECT_EQ(Pref<int32_t>("Usage Launch Count", 0), 1);
    StopEngine(true);
    PropertySet* saved = ReadUserPrefs();
    ASSERT_NE(saved, nullptr) << "the next save writes a whole file";
    delete saved;
}

// A platform that has no folder for the user (the defaults of the platform object).
class NoFolderPlatform final : public OxPlatform {
public:
    static void Install() { SetInstance(new NoFolderPlatform()); }
};

TEST_F(GameEnginePreferencesTest, WithoutAUserFolderNothingIsReadOrSaved) {
    StartEngine();
    // The desktop platform made by StartEngine has to go before LoadAll asks the platform for the
    // user's folder.
    OxPlatform::Shutdown();
    NoFolderPlatform::Install();
    LoadAll();
    EXPECT_TRUE(Logged("No user folder"));
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<User>/")));
    EXPECT_EQ(Pref<int32_t>("Usage Launch Count", 0), 1) << "the engine runs on without them";
    // The save is refused at once with false and not queued. StopEngine(true) below then tries a
    // save as well, which must end without making the folder.
    EXPECT_FALSE(GameEngine::SavePropertySetAsync(Symbol("prefs.prop"), *GameEngine::GetPreferences()));
    StopEngine(true);
    EXPECT_FALSE(std::filesystem::exists(UserFolder()));
}

TEST_F(GameEnginePreferencesTest, ProjectNameIsCutToItsBuffer) {
    {
        PropertySet project;
        // Each character takes two bytes in UTF-8, so the name grows to 600 bytes, or 300
        // characters. A cut inside a character would therefore leave an odd length: room for 255
        // bytes, say, must give 254.
        std::string name;
        while (name.size() < 600) name += "\xc3\xa9";
        project.SetKeyValue("Project Name", name.c_str(), true);
        ASSERT_TRUE(project.SaveToFile(String(mProject.Join("Properties/project.prop").c_str())));
    }
    StartEngine();
    LoadAll();
    const char* name = GameEngine::GetProjectNameCString();
    const size_t length = std::strlen(name);
    // Strictly less, because the closing zero needs a place in the buffer too.
    EXPECT_LT(length, size_t(GameEngine::kProjectNameBufferSize));
    EXPECT_EQ(length % 2, 0u) << "never half a character";
    // Compares the addresses and not the texts: a second call must return the same buffer.
    EXPECT_EQ(GameEngine::GetProjectNameCString(), name) << "copied once";
}

TEST_F(GameEnginePreferencesTest, SavingIntoALocationMergesIntoAnExistingFile) {
    {
        PropertySet stored;
        stored.SetKeyValue<int32_t>("Kept", 1, true);
        stored.SetKeyValue<int32_t>("Changed", 1, true);
        StoreProject("tool_settings.prop", stored);
    }
    StartEngine();
    ResourceConcreteLocation* location = ResourceConcreteLocation::FindByName(Symbol("ProjectData")).Get();
    PropertySet update;
    update.SetKeyValue<int32_t>("Changed", 2, true);
    update.SetKeyValue<int32_t>("Added", 3, true);
    // The two saves cover both cases. "tool_settings.prop" exists and must end as Kept 1, Changed
    // 2, Added 3; "fresh.prop" does not, and must hold just Changed 2 and Added 3.
    EXPECT_TRUE(SavePropertySetToLocation(location, "tool_settings.prop", update));
    EXPECT_TRUE(SavePropertySetToLocation(location, "fresh.prop", update));
    GameEngine::WaitForPendingSaves();
    StopEngine();
    for (const char* name : {"tool_settings.prop", "fresh.prop"}) {
        PropertySet* read = PropertySet::LoadFromFile(String(mProject.Join(name).c_str()));
        ASSERT_NE(read, nullptr) << name;
        int32_t changed = 0, added = 0, kept = 0;
        EXPECT_TRUE(read->GetKeyValue<int32_t>("Changed", changed, PropertySet::eOwnKeysOnly));
        EXPECT_TRUE(read->GetKeyValue<int32_t>("Added", added, PropertySet::eOwnKeysOnly));
        EXPECT_EQ(changed, 2);
        EXPECT_EQ(added, 3);
        // "Kept" must be found in the merged file and must be missing from the new one, so the
        // expected result depends on the name.
        EXPECT_EQ(read->GetKeyValue<int32_t>("Kept", kept, PropertySet::eOwnKeysOnly),
                  std::string(name) == "tool_settings.prop");
        delete read;
    }
}

// A process killed at any moment of a preference save leaves the old "prefs.prop" or the new one.
TEST_F(GameEnginePreferencesTest, KilledSaveLeavesTheOldOrTheNewFile) {
    // No stream manager in the parent: fork copies only the calling thread, so a background writer
    // started here would have no thread in the child. Each child creates its own.
    StartEngine(false);
    LoadAll();
    const std::string path = UserFolder() + "prefs.prop";
    std::mt19937 random(20261213);
    // No child writes -1, so the first round always counts as a change.
    int32_t lastGeneration = -1;
    int changes = 0;
    for (int round = 0; round < 30; ++round) {
        // The child sends one byte through this pipe once its first save is done. Killing it
        // sooner could leave nothing of this round to check.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes through a background writer of its own, generation after generation, and says
            // when its first file is down, so that the kills land among the saves that follow.
            ::close(ready[0]);
            AsyncStreamManager::Create();
            // The loop has no end; only the kill stops it. Each round has its own range of
            // numbers, so round 3 starts at 300001, and dividing a generation by 100000 gives back
            // its round.
            for (int32_t generation = round * 100000 + 1;; ++generation) {
                mpPreferences->SetKeyValue<int32_t>(Symbol("Generation"), generation, true);
                // The length follows from the generation, so a file mixed from two saves gives
                // itself away. Generation 300001 leaves 2 when divided by 7, which makes 2000 +
                // 600 = 2600 characters.
                mpPreferences->SetKeyValue(Symbol("Padding"), std::string(size_t(2000 + generation % 7 * 300), 'p').c_str(),
                                           true);
                GameEngine::SavePreferences();
                GameEngine::WaitForPendingSaves();
                if (ready[1] >= 0) {
                    const char byte = 1;
                    // Leaves without running exit handlers or destructors, which belong to the
                    // parent's test run.
                    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
                    ::close(ready[1]);
                    // Marks the byte as sent, so later generations neither write to nor close the
                    // pipe again.
                    ready[1] = -1;
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own writing end, so a child that dies before its first save
        // ends the read with 0 bytes and the test does not hang.
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        EXPECT_TRUE(started) << "round " << round;
        ::usleep(std::uniform_int_distribution<int>(0, 20000)(random));
        ::kill(child, SIGKILL);
        // The child must be gone before the file is read; until it has been waited for, a save
        // could still be under way.
        int status = 0;
        ::waitpid(child, &status, 0);
        PropertySet* read = PropertySet::LoadFromFile(String(path.c_str()));
        ASSERT_NE(read, nullptr) << "round " << round << ": the file is whole";
        int32_t generation = 0;
        String padding;
        EXPECT_TRUE(read->GetKeyValue<int32_t>("Generation", generation, PropertySet::eOwnKeysOnly));
        EXPECT_TRUE(read->GetKeyValue<String>("Padding", padding, PropertySet::eOwnKeysOnly));
        EXPECT_EQ(padding.size(), size_t(2000 + generation % 7 * 300)) << "a file of one generation";
        // A smaller result would mean the file still comes from an earlier round, although the
        // child had reported its first save.
        EXPECT_GE(generation / 100000, round) << "at least the child's first save is there";
        if (generation != lastGeneration) ++changes;
        lastGeneration = generation;
        delete read;
    }
    // Rounds never share a generation number, so 30 rounds must give 30 changes.
    EXPECT_EQ(changes, 30) << "every round's child wrote";
    // Killed writers leave only their temporary files beside it, which no listing shows.
    for (const auto& entry : std::filesystem::directory_iterator(UserFolder())) {
        const std::string name = entry.path().filename().string();
        if (name == "prefs.prop" || name == "Temp") continue;
        EXPECT_TRUE(OsReplacementFile::IsTemporaryName(name.c_str())) << name;
    }
}

} // namespace

TEST_F(GameEnginePreferencesTest, ModuleFilesAreWrittenWithTheirDefaultsAndKeepWhatAGameChanged) {
    {
        PropertySet stored;
        // The file exists before the engine writes its defaults, so finding this key afterwards
        // shows that they were merged in and did not replace the file.
        stored.SetKeyValue<int32_t>("Game Own Key", 7, true);
        StoreProject("module_animation.prop", stored);
    }
    StartEngine();
    ResourceConcreteLocation* location = ResourceConcreteLocation::FindByName(Symbol("ProjectData")).Get();
    EXPECT_TRUE(AnimationModuleCreateProperties(location));
    EXPECT_TRUE(CursorCreateModuleProperties(location));
    EXPECT_TRUE(Selectable::CreateModuleProps(location));
    // A missing location is reported as false and does not crash.
    EXPECT_FALSE(AnimationModuleCreateProperties(nullptr));
    GameEngine::WaitForPendingSaves();
    StopEngine();

    PropertySet* animation = PropertySet::LoadFromFile(String(mProject.Join("module_animation.prop").c_str()));
    ASSERT_NE(animation, nullptr);
    int32_t own = 0;
    EXPECT_TRUE(animation->GetKeyValue<int32_t>("Game Own Key", own, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(own, 7);
    delete animation;

    PropertySet* cursor = PropertySet::LoadFromFile(String(mProject.Join("module_cursor.prop").c_str()));
    ASSERT_NE(cursor, nullptr);
    Color colour;
    EXPECT_TRUE(cursor->GetKeyValue<Color>(Symbol("Cursor Color"), colour, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(colour.r, 1.0f);
    EXPECT_EQ(colour.a, 1.0f);
    delete cursor;

    PropertySet* selectable = PropertySet::LoadFromFile(String(mProject.Join("module_selectable.prop").c_str()));
    ASSERT_NE(selectable, nullptr);
    Vector3 max;
    EXPECT_TRUE(selectable->GetKeyValue<Vector3>(Symbol("Extents Max"), max, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(max.x, 0.5f);
    bool gameSelectable = false;
    EXPECT_TRUE(selectable->GetKeyValue<bool>(Symbol("Game Selectable"), gameSelectable, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(gameSelectable);
    delete selectable;
}

TEST_F(GameEnginePreferencesTest, SessionLogNamesCarryTheStartTimeOfTheRun) {
    StartEngine();
    const int64_t start = GameEngine::GetStartTime();
    EXPECT_EQ(std::string(EventLogSessionName("session").c_str()), "session_" + std::to_string(start));
    // The underscore stays even when the name before it is empty.
    EXPECT_EQ(std::string(EventLogSessionName("").c_str()), "_" + std::to_string(start));
    StopEngine();
}
