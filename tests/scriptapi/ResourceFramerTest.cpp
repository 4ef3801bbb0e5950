// The location configuration: folders with "_res" scripts become mount points, their scripts run in file
// name order after the assembly prologue, and what they register becomes locations and resource sets.

#include "script/ScriptTestSupport.h"

#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "GameEngine/resource/ResourcePatchSet.h"

#include <filesystem>

using scripttest::ScriptTest;

namespace {

// Records the script's own file name and folder in the global list "runLog".
constexpr const char* kLogRun = R"lua(
local log = rawget(_G, "runLog") or {}
log[#log + 1] = _currentFile .. "@" .. _currentDirectory
rawset(_G, "runLog", log)
)lua";

// The tests queue folders with Pending, put scripts and property files into them, and call
// InjectLocation, which does the work in one go. The outcome is then read from three sides: the
// global runLog that the scripts fill, the locations and sets known to the engine, and the logged
// lines. Each test begins with a new framer, since the pending folders, the mount numbering and
// the registered descriptions are kept there between injections.
class ResourceFramerTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // A new framer starts its mount numbers at 0, which the names expected by the tests depend
        // on.
        ResourceFramer::Destroy();
        ResourceFramer::Create();
    }
    void TearDown() override {
        // The framer goes first and the base fixture last, the reverse of SetUp.
        ResourceFramer::Destroy();
        ScriptTest::TearDown();
    }

    // A folder below the test folder, handed to the framer.
    ResourceDirectory* Pending(const std::string& folder) {
        // The folder must be on disk before it is queued, but its files may follow later: the
        // tests write their scripts after this call, and these are looked for only when
        // InjectLocation runs.
        std::filesystem::create_directories(mFolder.Join(folder));
        ResourceDirectory* store = ResourceDirectory::FindOrCreate(String(mFolder.Join(folder + "/").c_str()), false);
        EXPECT_NE(store, nullptr) << folder;
        ResourceFramer::AddPendingDirectory(store);
        return store;
    }
    void Script(const std::string& folder, const std::string& name, const std::string& source) {
        WriteScript(folder + "/" + name, source);
    }
    std::vector<std::string> RunLog() {
        std::vector<std::string> entries;
        lua_getglobal(L, "runLog");
        // If no script has logged anything, runLog is no table and the result is an empty list.
        if (lua_istable(L, -1))
            for (int i = 1; i <= int(lua_rawlen(L, -1)); ++i) {
                lua_rawgeti(L, -1, i);
                // The text is copied into the vector before the pop, because Lua guarantees the
                // pointer only while the value is on the stack.
                entries.emplace_back(lua_tostring(L, -1));
                lua_pop(L, 1);
            }
        lua_settop(L, 0);
        return entries;
    }
    static std::string Lower(std::string text) {
        // The cast matters for bytes above 127: a negative char passed to tolower is undefined
        // behaviour. Scripts see their folder in lower case, so the expected paths go through here
        // too.
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    void WriteProp(const std::string& path, const char* key, const char* value) {
        PropertySet set;
        set.SetKeyValue(Symbol(key), value, true);
        ASSERT_TRUE(set.SaveToFile(String(mFolder.Join(path).c_str())));
    }
    // Gives the name of the concrete location that a resource is found in at this moment, or an
    // empty string when there is none. This tells which of several files with the same name wins.
    std::string LocatedIn(const char* name) {
        const Ptr<ResourceConcreteLocation> found = ResourceLogicalLocation::LocateConcrete(Symbol(name));
        return found ? found->GetName().AsString().c_str() : "";
    }
};

TEST_F(ResourceFramerTest, ScriptsRunInNameOrderAcrossFoldersAndOnlyLowerCaseLuaRuns) {
    Pending("Alpha");
    Pending("Beta");
    Pending("Quiet");
    Pending("Notes");
    Script("Alpha", "_resdesc_2_a.lua", kLogRun);
    Script("Alpha", "_RESDESC_1.LUA", kLogRun);
    Script("Beta", "_resdesc_10_b.lua", kLogRun);
    Script("Beta", "_Resdesc_0.lua", kLogRun);
    mFolder.Write("Quiet/_readme.txt", "not a configuration");
    mFolder.Write("Notes/_res.txt", "matches, runs nothing");

    ResourceFramer::InjectLocation();
    // Alpha was queued first, yet both scripts of Beta run before its own: the names are sorted
    // over all folders together, not folder by folder.
    const std::string alpha = Lower(mFolder.Join("Alpha/")), beta = Lower(mFolder.Join("Beta/"));
    EXPECT_EQ(RunLog(), (std::vector<std::string>{"_Resdesc_0.lua@" + beta, "_resdesc_10_b.lua@" + beta,
                                                  "_resdesc_2_a.lua@" + alpha}))
        << "byte order of the names: upper case first, \"10\" before \"2\"; the upper-case extension is not run";
    // Alpha, Beta and Notes take the numbers 0 to 2. Quiet has no file that begins with "_res" and
    // uses up no number, so 3 stays free.
    EXPECT_TRUE(ResourceConcreteLocation::FindByName(Symbol("<GameDataMountPoint0>/")));
    EXPECT_TRUE(ResourceConcreteLocation::FindByName(Symbol("<GameDataMountPoint1>/")));
    EXPECT_TRUE(ResourceConcreteLocation::FindByName(Symbol("<GameDataMountPoint2>/"))) << "_res.txt mounts its folder";
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<GameDataMountPoint3>/"))) << "_readme.txt does not";
    // Quiet leaves the list as well, although it was not mounted.
    EXPECT_TRUE(ResourceFramer::GetPendingDirectories().empty());

    // A later injection goes on counting; with nothing pending it still assembles.
    Pending("Gamma");
    Script("Gamma", "_resdesc_x.lua", kLogRun);
    ResourceFramer::InjectLocation();
    EXPECT_TRUE(ResourceConcreteLocation::FindByName(Symbol("<GameDataMountPoint3>/")));
    // The counter holds the next free number: Gamma took 3, so it stands at 4, and an injection
    // without folders leaves it there.
    EXPECT_EQ(ResourceFramer::GetMountCounter(), 4);
    ResourceFramer::InjectLocation();
    EXPECT_EQ(ResourceFramer::GetMountCounter(), 4);
    EXPECT_FALSE(Logged("ScriptError"));
}

// The folder and the file reach the script as values: quotes, brackets and line ends in a folder's name are
// text, never code.
TEST_F(ResourceFramerTest, FolderNamesReachTheScriptsAsValuesNeverAsCode) {
    // Each name would end a different kind of Lua quoting if it were pasted into source text: a
    // double-quoted string, a string cut by a line end, a long bracket and a single-quoted string
    // with a format mark. The code after it would then set the global pwned.
    const char* hostile[] = {
        "q\"; rawset(_G, 'pwned', true) --",
        "nl\"\nrawset(_G, 'pwned', true)\n--",
        "br]] rawset(_G, 'pwned', true) --[[",
        "pc%s'; rawset(_G, 'pwned', true) --",
    };
    std::vector<std::string> expected;
    for (const char* folder : hostile) {
        Pending(folder);
        // The number in the file name is the count of entries so far, 0 to 3, so the run order is
        // the order of the array and can be compared directly.
        Script(folder, std::string("_resdesc_") + std::to_string(expected.size()) + ".lua", kLogRun);
        std::string directory = Lower(mFolder.Join(std::string(folder) + "/"));
        // Scripts are given the folder with forward slashes, so the expected path is brought to
        // that form.
        for (char& c : directory)
            if (c == '\\') c = '/';
        expected.push_back("_resdesc_" + std::to_string(expected.size()) + ".lua@" + directory);
    }
    ResourceFramer::InjectLocation();
    EXPECT_EQ(RunLog(), expected);
    // rawget reads the table itself, so a metamethod on the globals cannot affect the answer for a
    // name that was never set.
    EXPECT_EQ(Eval("tostring(rawget(_G, 'pwned'))"), "nil");
    EXPECT_EQ(Eval("tostring(rawget(_G, '_registerCollections'))"), "true");
}

TEST_F(ResourceFramerTest, DescriptionsBecomeLocationsAndEnabledSets) {
    Pending("Game");
    Pending("Game/Patch");
    Pending("Game/_dev");
    // lamp.prop lies in all three folders, so the location it is found in shows which set is in
    // front. only.prop lies in Patch alone.
    WriteProp("Game/lamp.prop", "Value", "base");
    WriteProp("Game/Patch/lamp.prop", "Value", "patched");
    WriteProp("Game/_dev/lamp.prop", "Value", "dev");
    WriteProp("Game/Patch/only.prop", "Value", "patch only");
    Script("Game", "_resdesc_50_game.lua", R"lua(
local set = CreateResourceLocationConfiguration("Game")
set.logicalDestination = "<>"
set.enableMode = "constant"
RegisterResourceLocationConfiguration(set)
)lua");
    // This description leaves enableMode unset, and the checks after the injection show that it is
    // then treated as "bootable".
    Script("Game/Patch", "_resdesc_60_patch.lua", R"lua(
local set = CreateResourceLocationConfiguration("Patch")
set.logicalDestination = "<>"
set.priority = 20
set.gameDataPriority = 5
RegisterResourceLocationConfiguration(set)
)lua");
    // Its folder is named "_dev": the default exclusion keeps it out.
    Script("Game/_dev", "_resdesc_70_tools.lua", R"lua(
local set = CreateResourceLocationConfiguration("Tools")
set.logicalDestination = "<>"
set.enableMode = "constant"
set.priority = 99
RegisterResourceLocationConfiguration(set)
)lua");
    ResourceFramer::InjectLocation();

    // "constant": both sets made without flags and enabled.
    EXPECT_TRUE(True("ResourceSetEnabled('Game')"));
    EXPECT_TRUE(True("ResourceSetEnabled('Game Game Data')"));
    EXPECT_FALSE(True("ResourceSetIsDynamic('Game')"));
    // "bootable": the main set is dynamic and bootable and waits for the game; its game-data set is enabled.
    EXPECT_FALSE(True("ResourceSetEnabled('Patch')"));
    EXPECT_TRUE(True("ResourceSetIsDynamic('Patch') and ResourceSetIsBootable('Patch')"));
    EXPECT_TRUE(True("ResourceSetEnabled('Patch Game Data')"));
    EXPECT_FALSE(True("ResourceSetIsDynamic('Patch Game Data')"));

    // The base folder is the concrete location "<Name>/", even though its path holds '-' and '.'.
    EXPECT_TRUE(ResourceConcreteLocation::FindByName(Symbol("<Game>/")));
    EXPECT_TRUE(ResourceConcreteLocation::FindByName(Symbol("<Patch>/")));
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<Tools>/")));
    // The expected name passes through Symbol and AsString just as in LocatedIn, so both sides
    // have the same form. Patch Game Data is already enabled here, and still lamp.prop comes from
    // Game.
    EXPECT_EQ(LocatedIn("lamp.prop"), Symbol("<Game>/").AsString().c_str());

    // Enabling the patch's main set places it ahead of the game.
    EXPECT_TRUE(Run("ResourceSetEnable('Patch')"));
    EXPECT_EQ(LocatedIn("lamp.prop"), Symbol("<Patch>/").AsString().c_str());
    EXPECT_EQ(LocatedIn("only.prop"), Symbol("<Patch>/").AsString().c_str());
    // The excluded Tools is the third: exclusion keeps a description from becoming a location but
    // not from being handed to the engine.
    EXPECT_EQ(ResourceFramer::GetConfigurations().size(), 3u) << "every assembled description reaches the engine";
    EXPECT_FALSE(Logged("ScriptError"));
}

TEST_F(ResourceFramerTest, TheFirstOfTwoEqualDescriptionsStaysAndTheSecondIsReported) {
    Pending("One");
    Pending("Two");
    // Name and both priorities are equal in the two scripts, so only the order decides, and
    // _resdesc_1.lua runs before _resdesc_2.lua.
    const char* kSource = R"lua(
local set = CreateResourceLocationConfiguration("Shared")
set.priority = 7
set.descriptionPriority = 3
RegisterResourceLocationConfiguration(set)
)lua";
    Script("One", "_resdesc_1.lua", kSource);
    Script("Two", "_resdesc_2.lua", kSource);
    ResourceFramer::InjectLocation();
    const std::string one = Lower(mFolder.Join("One/")), two = Lower(mFolder.Join("Two/"));
    EXPECT_TRUE(Logged("-", "Cannot apply set Shared from " + two + "_resdesc_2.lua at priority 7"));
    EXPECT_TRUE(Logged("-", "The existing resource set from " + one + " is applied at higher priority 7"));
    // Unlike an excluded description, the refused one does not reach the engine at all.
    ASSERT_EQ(ResourceFramer::GetConfigurations().size(), 1u);
    EXPECT_EQ(std::string(ResourceFramer::GetConfigurations()[0].localDir.c_str()), one);
}

TEST_F(ResourceFramerTest, AFailingScriptStopsOnlyItself) {
    Pending("Mixed");
    // This script runs and raises an error, and the one after it must still log its entry.
    Script("Mixed", "_resdesc_1.lua", "error('broken')");
    Script("Mixed", "_resdesc_2.lua", kLogRun);
    // Written directly and not through Script, this file holds plain source text, which is
    // refused. It sorts first, so the refusal must not stop the two scripts behind it.
    mFolder.Write("Mixed/_resdesc_0.lua", "print('not compiled')");
    ResourceFramer::InjectLocation();
    EXPECT_EQ(RunLog().size(), 1u);
    EXPECT_TRUE(Logged("-", "did not run"));
}

TEST_F(ResourceFramerTest, DescriptionTablesAreReadByExactKeys) {
    // The tables go straight to the engine function, with no folder and no injection. Priority
    // differs from priority only in case and must not replace the 5.
    ASSERT_TRUE(Run(R"lua(
RegisterResourceDescriptionWithEngine({ priority = 5, Priority = 9, other = "x", name = "N",
    localDirExclude = { "a", "a", "b" }, localDirIncludeBase = true, gameDataArchives = "not a table" })
RegisterResourceDescriptionWithEngine(12)
)lua"));
    const auto configurations = ResourceFramer::GetConfigurations();
    ASSERT_EQ(configurations.size(), 2u);
    EXPECT_EQ(configurations[0].priority, 5);
    EXPECT_EQ(std::string(configurations[0].name.c_str()), "N");
    // The repeated "a" is kept once, so three entries become two.
    EXPECT_EQ(configurations[0].localDirExclude.size(), 2u);
    EXPECT_TRUE(configurations[0].localDirIncludeBase);
    // A string where a table belongs leaves the list empty, and the rest of the description is
    // still read.
    EXPECT_TRUE(configurations[0].gameDataArchives.empty());
    // Even the number 12 adds an entry, one with an empty name, which is why the size above is 2.
    EXPECT_TRUE(configurations[1].name.empty());
}

TEST_F(ResourceFramerTest, AnInjectionRetriesTheDeferredSets) {
    ResourcePatchSet* set = new ResourcePatchSet();
    set->SetName(Symbol("Waiting"));
    set->AddMapping(Symbol("<Arrives>"), Symbol("<>"));
    // The logical location <Arrives> does not exist yet, so the set cannot be enabled and stays
    // deferred until an injection tries it again.
    EXPECT_FALSE(set->Enable(true, true));
    // The second call meets a location that already exists and must not raise an error.
    ASSERT_TRUE(Run("ResourceCreateLogicalLocation('<Arrives>') ResourceCreateLogicalLocation('<Arrives>')"));
    ResourceFramer::InjectLocation();
    EXPECT_TRUE(set->IsEnabled()) << "retried with nothing pending";
    EXPECT_TRUE(True("ResourceExistsLogicalLocation('<Arrives>')"));

    // A script removed the assembly: it is reported and the deferred sets are still retried.
    ResourcePatchSet* later = new ResourcePatchSet();
    later->SetName(Symbol("Later"));
    later->AddMapping(Symbol("<Arrives2>"), Symbol("<>"));
    EXPECT_FALSE(later->Enable(true, true));
    ASSERT_TRUE(Run("ResourceCreateLogicalLocation('<Arrives2>')"));
    Pending("Remover");
    // The script puts a number in place of the function that is called once the scripts have run,
    // so that call fails. The retry of the deferred sets must not depend on its success.
    Script("Remover", "_resdesc_1.lua", "rawset(_G, 'AssembleResources', 5)");
    ResourceFramer::InjectLocation();
    EXPECT_TRUE(Logged("ScriptError", "AssembleResources"));
    EXPECT_TRUE(later->IsEnabled());
}

TEST_F(ResourceFramerTest, ScriptsMakeLocationsAndInjectFolders) {
    std::filesystem::create_directories(mFolder.Join("Existing"));
    EXPECT_TRUE(True("ResourceCreateConcreteDirectoryLocation('<Made>/', '" + mFolder.Join("Existing/") + "')"));
    // The folder differs from the first call, so a location that was replaced or made a second
    // time would be a change; the existing one must win.
    EXPECT_TRUE(True("ResourceCreateConcreteDirectoryLocation('<Made>/', '" + mFolder.Join("Other/") + "')"))
        << "an existing name answers true and stays as it was";
    // A location can be made for a folder that does not exist.
    EXPECT_TRUE(True("ResourceCreateConcreteDirectoryLocation('<Ghost>/', '" + mFolder.Join("Ghost/") + "')"));
    EXPECT_FALSE(std::filesystem::exists(mFolder.Join("Ghost"))) << "no folder is made";
    EXPECT_FALSE(std::filesystem::exists(mFolder.Join("Other")));
    EXPECT_TRUE(True("ResourceExistsLogicalLocation('<Made>/')")) << "a concrete location is a logical one too";
    EXPECT_FALSE(True("ResourceExistsLogicalLocation('<Nowhere>')"));

    // The four backslashes are two in the Lua source and one in the string, so the script passes
    // the name with a backslash at its end. It must still find the location whose name ends in a
    // slash.
    ASSERT_TRUE(Run("ResourceSetDefaultLocation('<Made>\\\\')"));
    EXPECT_EQ(ResourceLocations::GetDefaultLocation(), ResourceConcreteLocation::FindByName(Symbol("<Made>/")).Get());
    // An unknown name leaves the default where it was and does not clear it.
    ASSERT_TRUE(Run("ResourceSetDefaultLocation('<Nowhere>/')"));
    EXPECT_EQ(ResourceLocations::GetDefaultLocation(), ResourceConcreteLocation::FindByName(Symbol("<Made>/")).Get());

    // Neither New nor Deep exists yet. In contrast to ResourceCreateConcreteDirectoryLocation,
    // this function makes missing folders.
    const std::string injected = mFolder.Join("New/Deep/");
    EXPECT_TRUE(True("ResourceLocationInjectIntoResourceSystem('" + injected + "')"));
    EXPECT_TRUE(std::filesystem::is_directory(injected)) << "the folder and its parents are made";
    // Without a framer the call must answer false before it touches the disk, so the folder Never
    // may not appear. TearDown destroys the framer once more, so Destroy has to accept that none
    // is left.
    ResourceFramer::Destroy();
    EXPECT_FALSE(True("ResourceLocationInjectIntoResourceSystem('" + mFolder.Join("Never/") + "')"));
    EXPECT_FALSE(std::filesystem::exists(mFolder.Join("Never")));
}

} // namespace
