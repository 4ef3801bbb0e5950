// Saving, loading and starting games as scripts ask for them.

#include "script/ScriptTestSupport.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameSaveLoadServices.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "resource/TestFolder.h"

using scripttest::ScriptTest;

namespace {

// Runs the save, load and new-game script functions against a temporary folder and checks what
// they answer, write or leave pending. Saving acts within the call, while loading, resetting and
// starting a game leave a request that SaveLoadManager::Update carries out later. Tests that need
// saved files call MountUser first. The manager, the render skip count, the patch sets and the
// pending script are state shared beyond one test, so teardown or the test itself puts them back.
class LuaSaveLoadTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_TRUE(mUserFolder.Ok());
        InstallGameSaveLoadServices();
        SaveLoadManager::Create();
    }
    void TearDown() override {
        // LoadGame raises this static count, so it goes back to zero here and the next test does
        // not start with frames still to skip.
        GameEngine::SetRenderSkipCount(0);
        SaveLoadManager::Destroy();
        RemoveGameSaveLoadServices();
        // Patch sets that a test makes with new are left to this call; the test does not delete
        // them.
        ResourcePatchSet::DeleteAll();
        ScriptTest::TearDown();
    }
    // Kept out of SetUp so that a test can also run with no user location. A failed ASSERT in here
    // ends only this helper, not the test that called it.
    void MountUser() {
        const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation_Directory::FindOrCreate(
            Symbol("<User>/"), String(mUserFolder.Path().c_str()), false);
        ASSERT_TRUE(user);
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("<User>/"), 10, user.Get()));
    }

    TestFolder mUserFolder;
};

TEST_F(LuaSaveLoadTest, SaveGameWritesTheFilePartAsABundleInTheUserFolder) {
    MountUser();
    // What stands before the last slash, backslash or exclamation mark is dropped, and the
    // extension gives way to .bundle: 'archive!slot3.x' becomes slot3.bundle. A name with nothing
    // after the separator, like 'Saves/', answers nil. The four backslashes are two in the Lua
    // source and one in the string that SaveGame gets.
    struct Case {
        const char* mName;
        const char* mAnswer;
    } cases[] = {
        {"'Saves/slot1.sav'", "slot1.bundle"},
        {"'Saves\\\\slot2'", "slot2.bundle"},
        {"'archive!slot3.x'", "slot3.bundle"},
        {"'slot4.bundle'", "slot4.bundle"},
        {"''", "nil"},
        {"'Saves/'", "nil"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval("SaveGame(" + std::string(c.mName) + ")"), c.mAnswer) << c.mName;
        // Rows that expect nil pass on the first half, since there is no file to look for.
        EXPECT_EQ(std::string(c.mAnswer) == "nil" || mUserFolder.Has(c.mAnswer), true) << c.mName;
    }
    // The exact list also shows that the nil rows left no stray file behind and that no Saves
    // folder was made.
    EXPECT_EQ(mUserFolder.Entries(),
              (std::vector<std::string>{"slot1.bundle", "slot2.bundle", "slot3.bundle", "slot4.bundle"}));
    EXPECT_EQ(Eval("IsSaving()"), "false") << "the answer waits for the file";
    EXPECT_EQ(Eval("SaveGameIncremental('slot9', true)"), "");
    // The incremental call for slot9 added no file: the four from the table are still all there
    // is.
    EXPECT_EQ(mUserFolder.Entries().size(), 4u);
}

// A name that a resource of another type holds gives scripts no runtime set; the resource keeps its object.
TEST_F(LuaSaveLoadTest, RuntimePropertiesOfANameOfAnotherTypeAnswerNil) {
    auto* bundle = static_cast<ResourceBundle*>(TypeDescriptionOf<ResourceBundle>()->New());
    ASSERT_NE(bundle, nullptr);
    const HandleBase held =
        HandleObjectInfoTable::CreateForObject(bundle, TypeDescriptionOf<ResourceBundle>(), true, Symbol("odd.bundle"));
    ASSERT_EQ(held.GetHandleObjectInfo()->GetObject(), bundle);
    EXPECT_EQ(Eval("SaveLoadGetRuntimeProperties('odd.bundle')"), "nil");
    // Checked again after the call: asking for a property set under this name must not swap the
    // bundle for a new set.
    EXPECT_EQ(held.GetHandleObjectInfo()->GetObject(), bundle);
    // A name that nothing holds yet gets a set made on demand.
    EXPECT_EQ(Eval("SaveLoadGetRuntimeProperties('fresh.prop') ~= nil"), "true");
}

TEST_F(LuaSaveLoadTest, SaveGameWithoutAUserFolderAnswersNil) {
    // MountUser is not called, so the folder exists on disk but no location leads to it.
    EXPECT_EQ(Eval("SaveGame('slot1')"), "nil");
    EXPECT_TRUE(mUserFolder.Entries().empty());
}

TEST_F(LuaSaveLoadTest, RequestsWaitForTheFrameStep) {
    MountUser();
    EXPECT_EQ(Eval("SaveGame('slot1')"), "slot1.bundle");
    ResourceDirectory::FindOrCreate(String(mUserFolder.Path().c_str()), false)->Refresh();
    GameEngine::SetRenderSkipCount(0);
    Run("LoadGame('slot1')");
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 3) << "the game being replaced is not drawn";
    EXPECT_TRUE(SaveLoadManager::Get()->HasPendingRequest());
    // Five is above the three that LoadGame asks for, so the second load must leave it alone; it
    // only ever raises the count.
    GameEngine::SetRenderSkipCount(5);
    Run("LoadGame('slot1')");
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 5) << "a longer delay is kept";
    Run("ResetGame('start.lua', { 'A', 'B' })");
    EXPECT_TRUE(SaveLoadManager::Get()->HasPendingRequest()) << "the later request replaces the load";
    // A reset starts from a script, not from a save, so the load's bundle name must be gone.
    EXPECT_EQ(SaveLoadManager::GetCurrentSaveBundle().GetObjectName(), Symbol());
    // Back to zero, so that a raise by the next call would show.
    GameEngine::SetRenderSkipCount(0);
    Run("LoadGame(nil)");
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 0) << "no bundle: nothing happens";
    EXPECT_TRUE(SaveLoadManager::GetCurrentSaveBundle().IsEmpty()) << "no bundle: the new game stays asked for";
}

TEST_F(LuaSaveLoadTest, NewGameKeepsTheBootableSetsThatAreEnabled) {
    auto make = [](const char* name, uint32_t flags) {
        ResourcePatchSet* set = new ResourcePatchSet();
        set->SetName(Symbol(name));
        set->SetFlags(flags);
        return set;
    };
    ResourcePatchSet* a = make("A", ResourcePatchSet::eBootable);
    ResourcePatchSet* b = make("B", ResourcePatchSet::eBootable);
    // Bootable like the others but never enabled, so it shows that a new game does not switch on
    // every bootable set.
    ResourcePatchSet* c = make("C", ResourcePatchSet::eBootable);
    ASSERT_TRUE(a->Enable(false, true) && b->Enable(false, true));
    Run("NewGame('start.lua')");
    // The step tears the script state down: the test's own state is ended first.
    ScriptManager::Shutdown();
    EXPECT_TRUE(SaveLoadManager::Update());
    EXPECT_TRUE(a->IsEnabled());
    EXPECT_TRUE(b->IsEnabled());
    EXPECT_FALSE(c->IsEnabled());
    // The new game leaves its start script pending in static state; it is emptied so that no later
    // test picks it up.
    ScriptManager::SetPendingScript(String(), false);
}

// The old game's mappers stop listening, also one it activated in the frame of the request, which has not
// reached the active list yet.
TEST_F(LuaSaveLoadTest, ANewGameStartsWithNoMapperListening) {
    InputMapper listening;
    InputMapper pending;
    listening.SetActive(true);
    // Puts the first mapper on the active list. The second is activated after this update, so the
    // request meets one mapper in each state.
    InputMapper::Update();
    pending.SetActive(true);
    Run("NewGame('start.lua')");
    ScriptManager::Shutdown();
    EXPECT_TRUE(SaveLoadManager::Update());
    EXPECT_FALSE(listening.IsActive());
    EXPECT_FALSE(pending.IsActive());
    EXPECT_TRUE(InputMapper::GetActiveMapperNames().empty());
    ScriptManager::SetPendingScript(String(), false);
}

TEST_F(LuaSaveLoadTest, SaveGameToBundleFillsALoadedBundle) {
    ResourceBundle* bundle = new ResourceBundle();
    HandleBase record = HandleObjectInfoTable::FindOrCreateWithObject(
        ResourceAddress(Symbol("memory.bundle"), eResourceScheme_OxCache), bundle, TypeDescriptionOf<ResourceBundle>());
    ASSERT_FALSE(record.IsEmpty());
    EXPECT_EQ(Eval("SaveGameToBundle('memory.bundle')"), "true");
    EXPECT_NE(bundle->FindResourceInfo(Symbol("default.save")), nullptr);
    EXPECT_EQ(Eval("SaveGameToBundle('nosuch.bundle')"), "false");
    // The test owns the bundle, so the record lets go of it before the delete and is not left
    // pointing at freed memory.
    record.GetHandleObjectInfo()->mpObject.store(nullptr);
    delete bundle;
}

} // namespace
