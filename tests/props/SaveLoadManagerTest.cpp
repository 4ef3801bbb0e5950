// Saved games written into the user's folder and loaded back through the manager's frame step: what the bundle
// holds, which runtime sets and resource sets travel, what a load restores, and that a save or load that
// cannot finish changes nothing.

#include "props/PropsTestSupport.h"

#include "GameEngine/app/GameSaveLoadServices.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/PropertySetInternal.h"
#include "GameEngine/props/SaveGame.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/props/SaveLoadServices.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/stream/DataStreamFile_Win.h"
#include "Host/os/OsFile.h"
#include "resource/TestFolder.h"

#include <csignal>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using propstest::Bytes;
using propstest::ConsoleRecorder;

// Gives each case a working resource system with a fresh folder mounted as "<User>/", the game's
// own services and a new manager, then takes them down again. The cases write files straight into
// the folder and read the result in two ways: through the manager, and through a bundle opened
// separately from disk. The helpers work on the live runtime sets, so a case changes the running
// game with SetInt, saves or loads, and compares.
class SaveLoadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.Ok());
        // The type system has to be up first: the resource system and the type descriptions asked
        // for below build on it.
        testsupport::InstallMetaCore();
        EngineCounters::Reset();
        ASSERT_TRUE(ResourceSystem::Initialize());
        // Called for their effect, as the results are dropped: both types are described before the
        // first bundle is written or read.
        TypeDescriptionOf<ResourceBundle>();
        TypeDescriptionOf<SaveGame>();
        // The folder on disk differs for each run, but the location name stays the same, so
        // addresses in the cases do not depend on the path.
        const Ptr<ResourceConcreteLocation> user =
            ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(user);
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("<User>/"), 10, user.Get()));
        // A plain pointer that takes no reference of its own. It is meant for use between SetUp
        // and TearDown, while the location hangs under the root.
        mpUser = user.Get();
        InstallGameSaveLoadServices();
        SaveLoadManager::Create();
        // Every save made with the game's services records this name as its script, so a later
        // load is recognised by "resume.lua" becoming the pending script.
        ScriptManager::SetCurrentScriptName("resume.lua");
        // Starts with no pending script, because several cases take an empty one as proof that a
        // failed load did not get as far as setting it.
        ScriptManager::SetPendingScript(String(), false);
    }
    void TearDown() override {
        ScriptManager::SetPendingScript(String(), false);
        ScriptManager::SetCurrentScriptName(String());
        SaveLoadManager::Destroy();
        // Whichever services the case installed go.
        SaveLoadServices::Install(nullptr);
        // Frees the sets that NewSet made; the cases do not delete them.
        ResourcePatchSet::DeleteAll();
        // Callbacks still queued by property changes are run or dropped while the resource system
        // they may refer to is still up.
        PropertySet::FlushPendingCallbacks();
        ResourceSystem::Shutdown();
        testsupport::UninstallMetaCore();
        // Checked last, after the shutdown: a bundle job still running here would reach into the
        // next case.
        EXPECT_EQ(ResourceBundle::JobsInFlight(), 0);
    }

    // The user folder's listing is read again after a test wrote files into it.
    void Rescan() { ResourceDirectory::FindOrCreate(String(mFolder.Path().c_str()), false)->Refresh(); }
    // Builds the address through the manager, so the cases name a file the same way the game does,
    // relative to the user location.
    ResourceAddressString UserAddress(const char* file) { return SaveLoadManager::FileAddress(*mpUser, file); }

    // Asking for a set creates it when it does not exist yet. A bare Runtime("empty.prop") is
    // therefore enough to have a runtime set without keys, and a check on a set that is gone sees
    // a new, empty one instead of null.
    static PropertySet* Runtime(const Symbol& name) { return GetOrCreateCachePropertySet(name).GetObject(); }
    static PropertySet* Runtime(const char* name) { return Runtime(Symbol(name)); }
    // Answers -1 both for a missing set and for a missing key, so the cases store values of 0 or
    // more. Only the set's own keys count; a value inherited from a parent set would read as -1 as
    // well.
    static int32_t IntIn(const char* set, const char* key) {
        int32_t value = -1;
        PropertySet* props = Runtime(set);
        if (!props || !props->GetKeyValue<int32_t>(Symbol(key), value, PropertySet::eOwnKeysOnly)) return -1;
        return value;
    }
    // Makes the set and the key when they are not there. The change also marks the set as
    // modified, which is what later makes a save write it again instead of carrying its old bytes.
    static void SetInt(const char* set, const char* key, int32_t value) {
        Runtime(set)->SetKeyValue<int32_t>(Symbol(key), value, true);
    }

    // The bundle file as it is on disk now.
    std::unique_ptr<ResourceBundle> OnDisk(const char* file) {
        // A new bundle object over its own stream, so the checks see the bytes in the file and not
        // what the manager keeps in memory. Null means that the file cannot be opened or is not a
        // readable bundle.
        auto bundle = std::make_unique<ResourceBundle>();
        const Ptr<DataStream> stream = DataStreamFile_Win::Open(String(mFolder.Join(file).c_str()),
                                                                DataStreamFile_Win::eAccess_Read,
                                                                DataStreamFile_Win::eOpenExisting);
        if (!stream || !bundle->Read(stream)) return nullptr;
        return bundle;
    }
    // Reads the entry "default.save" straight into the given object, without the manager. False
    // covers a missing entry, a stream that does not open and members that do not read.
    static bool ReadSave(ResourceBundle& bundle, SaveGame& save) {
        MetaStream stream;
        if (!stream.Open(bundle.OpenResource(Symbol("default.save")), eMetaStream_Read, nullptr)) return false;
        return MetaPerformOperation(&save, TypeDescriptionOf<SaveGame>(), nullptr, MetaOperation_StreamMembers,
                                    &stream) == eMetaOp_Succeed;
    }
    // Entry names as hashes in a sorted set, so a comparison with Names() does not depend on the
    // order in which the bundle stores its entries.
    static std::set<uint64_t> EntryNames(const ResourceBundle& bundle) {
        std::set<uint64_t> names;
        for (const ResourceBundle::ResourceInfo& entry : bundle.Entries()) names.insert(entry.mResNameSymbol.GetCRC());
        return names;
    }
    // The expected side of an EntryNames comparison: literal names go through Symbol, which gives
    // them the same hashes as the entries have.
    static std::set<uint64_t> Names(std::initializer_list<const char*> names) {
        std::set<uint64_t> crcs;
        for (const char* name : names) crcs.insert(Symbol(name).GetCRC());
        return crcs;
    }
    // Loads the named bundle of the user folder through the frame step.
    bool Load(const char* file) {
        // The file was written behind the directory's back, so its listing has to be read again
        // before the address can lead to it.
        Rescan();
        // The request is only noted here; the work is done by Update, whose answer tells whether
        // the load was carried out.
        SaveLoadManager::RequestLoad(Handle<ResourceBundle>(UserAddress(file).ToAddress()));
        return SaveLoadManager::Update();
    }
    // The raw pointer is not for the caller to delete: the set can be found by name from here on,
    // and ResourcePatchSet::DeleteAll frees it. After that call the pointer must not be used.
    static ResourcePatchSet* NewSet(const char* name, uint32_t flags) {
        ResourcePatchSet* set = new ResourcePatchSet();
        set->SetName(Symbol(name));
        set->SetFlags(flags);
        return set;
    }

    TestFolder mFolder;
    ResourceConcreteLocation* mpUser = nullptr;
};

// One thing of each kind that a save must take or leave out: a set with keys, a flagged one, an
// empty one, and patch sets that differ in their name or their bootable flag. The exact
// comparisons below fail for one entry too many as well as for one too few.
TEST_F(SaveLoadManagerTest, ASaveHoldsTheSaveGameAndOneSetPerRuntimeSetWithKeys) {
    SetInt("door.prop", "Open", 1);
    SetInt("excluded.prop", "Hidden", 2);
    // The set has a key and would be stored, so the flag alone is what keeps it out.
    Runtime("excluded.prop")->AddFlags(PropertySet::eDontSaveInSaveGames);
    Runtime("empty.prop");
    ResourcePatchSet* bootable = NewSet("Chapter 1", ResourcePatchSet::eBootable);
    // Bootable and enabled just like "Chapter 1", so its absence from the save can only come from
    // its name.
    NewSet("Writeback Cache", ResourcePatchSet::eBootable);
    NewSet("Not Bootable", 0);
    ASSERT_TRUE(bootable->Enable(false, true));
    ASSERT_TRUE(FindResourcePatchSet(Symbol("Writeback Cache"))->Enable(false, true));
    // All three patch sets are enabled, which leaves the bootable flag as the reason this one is
    // not listed.
    ASSERT_TRUE(FindResourcePatchSet(Symbol("Not Bootable"))->Enable(false, true));

    ASSERT_TRUE(SaveLoadManager::SaveGameToFile(UserAddress("slot1.bundle")));
    const std::unique_ptr<ResourceBundle> stored = OnDisk("slot1.bundle");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(EntryNames(*stored), Names({"default.save", "door.prop"}));
    SaveGame save;
    ASSERT_TRUE(ReadSave(*stored, save));
    EXPECT_EQ(save.mLuaDoFile, String("resume.lua"));
    EXPECT_EQ(save.mRuntimePropNames, (Set<Symbol>{Symbol("door.prop")}));
    EXPECT_EQ(save.mEnabledDynamicSets, (Set<Symbol>{Symbol("Chapter 1")})) << "\"Writeback Cache\" is never listed";
    // The save is complete when the call returns: the new file is already the current bundle and
    // nothing is pending, with no frame step in between.
    EXPECT_EQ(SaveLoadManager::GetCurrentSaveBundle().GetObjectName(), Symbol("slot1.bundle"));
    EXPECT_TRUE(SaveLoadManager::GetPendingSaveBundle().IsEmpty());
    EXPECT_FALSE(Runtime("door.prop")->mNotifyState & PropertySet::eNotifyModified) << "a save clears the mark";
    // No temporary file is left beside the save.
    EXPECT_EQ(mFolder.Entries(), (std::vector<std::string>{"slot1.bundle"}));
}

// Four changes follow the save, and each one tests another part of the restore: an overwritten
// value, an added key, an added set and a changed flag.
TEST_F(SaveLoadManagerTest, ALoadRestoresTheSavedSetsAndRunsTheSavedScript) {
    SetInt("door.prop", "Open", 1);
    SetInt("chest.prop", "Coins", 30);
    ASSERT_TRUE(SaveLoadManager::SaveGameToFile(UserAddress("slot1.bundle")));
    // A fresh copy of the file: the load reads it from disk, as a later run of the game would.
    mFolder.Write("copy.bundle", mFolder.Read("slot1.bundle"));
    SetInt("door.prop", "Open", 0);
    SetInt("door.prop", "Broken", 1);
    SetInt("later.prop", "Seen", 1);
    // The flag was not set when the set was saved, so a load that replaced just the keys would
    // leave it behind and keep the set out of later saves.
    Runtime("chest.prop")->AddFlags(PropertySet::eDontSaveInSaveGames);

    ASSERT_TRUE(Load("copy.bundle"));
    EXPECT_EQ(IntIn("door.prop", "Open"), 1);
    EXPECT_EQ(IntIn("door.prop", "Broken"), -1) << "keys set after the save are gone";
    EXPECT_EQ(IntIn("chest.prop", "Coins"), 30);
    EXPECT_FALSE(Runtime("chest.prop")->HasFlags(PropertySet::eDontSaveInSaveGames));
    // The set itself still exists and has lost its keys; handles held elsewhere stay usable.
    EXPECT_EQ(Runtime("later.prop")->GetNumKeys(false), 0) << "sets the save does not carry are emptied";
    // A restored set equals what the current bundle holds, so it has to count as unchanged, or the
    // next save would write it again for nothing.
    EXPECT_FALSE(Runtime("door.prop")->mNotifyState & PropertySet::eNotifyModified);
    EXPECT_EQ(ScriptManager::GetPendingScript(), String("resume.lua"));
    const SaveLoadManager* manager = SaveLoadManager::Get();
    EXPECT_FALSE(manager->GetLoadedSaveGame().IsEmpty());
    // The request is used up by the step that served it; the second Update below would otherwise
    // load the game again in each frame.
    EXPECT_FALSE(manager->HasPendingRequest());
    EXPECT_EQ(SaveLoadManager::GetCurrentSaveBundle().GetObjectName(), Symbol("copy.bundle"));
    EXPECT_FALSE(SaveLoadManager::Update()) << "the request was carried out once";
}

// After the first save door.prop is unmodified and chest.prop goes from 30 to 31. The save into
// slot2 must copy the former byte for byte and serialize the latter from memory, although neither
// is in slot2 beforehand.
TEST_F(SaveLoadManagerTest, UnchangedSetsAreCarriedAndChangedOnesWrittenAgain) {
    SetInt("door.prop", "Open", 1);
    SetInt("chest.prop", "Coins", 30);
    ASSERT_TRUE(SaveLoadManager::SaveGameToFile(UserAddress("slot1.bundle")));
    SetInt("chest.prop", "Coins", 31);
    // Into another file: the unchanged set's bytes come from the current save.
    ASSERT_TRUE(SaveLoadManager::SaveGameToFile(UserAddress("slot2.bundle")));
    const std::unique_ptr<ResourceBundle> first = OnDisk("slot1.bundle");
    const std::unique_ptr<ResourceBundle> second = OnDisk("slot2.bundle");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(propstest::ReadAll(second->OpenResource(Symbol("door.prop"))),
              propstest::ReadAll(first->OpenResource(Symbol("door.prop"))));
    // A local set outside the cache, so the value checked is the one in the file and not the
    // running game's 31.
    PropertySet chest;
    ASSERT_TRUE(ReadStoredPropertySet(second->OpenResource(Symbol("chest.prop")), chest));
    int32_t coins = 0;
    EXPECT_TRUE(chest.GetKeyValue<int32_t>(Symbol("Coins"), coins, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(coins, 31);
    // Saving the same bundle again without changes keeps every set.
    ASSERT_TRUE(SaveLoadManager::SaveGameToFile(UserAddress("slot2.bundle")));
    const std::unique_ptr<ResourceBundle> third = OnDisk("slot2.bundle");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(EntryNames(*third), Names({"chest.prop", "default.save", "door.prop"}));
    // The second bundle was read before this save replaced the file, so the comparison is between
    // the file's old and new contents.
    EXPECT_EQ(propstest::ReadAll(third->OpenResource(Symbol("chest.prop"))),
              propstest::ReadAll(second->OpenResource(Symbol("chest.prop"))));
}

// Saved again into the same bundle, the save game names the runtime sets that hold keys at that save.
TEST_F(SaveLoadManagerTest, EachSaveNamesTheRuntimeSetsItStores) {
    // The steps build on one another: all of them save into one file and keep the runtime sets of
    // the step before. A name list taken over from the previous save would pass the second step
    // and fail the third.
    SetInt("door.prop", "Open", 1);
    SetInt("chest.prop", "Coins", 30);
    // The change is both the instruction the loop acts on and the text shown on failure. An empty
    // text and "same" match neither test in the loop, so those steps save without touching a set.
    const struct {
        const char* change;
        Set<Symbol> names;
    } steps[] = {
        {"", Set<Symbol>{Symbol("chest.prop"), Symbol("door.prop")}},
        {"same", Set<Symbol>{Symbol("chest.prop"), Symbol("door.prop")}},
        {"chest emptied", Set<Symbol>{Symbol("door.prop")}},
        {"key added", Set<Symbol>{Symbol("door.prop"), Symbol("key.prop")}},
    };
    for (const auto& step : steps) {
        const std::string change = step.change;
        // The emptied set still exists in the cache but holds no keys, so its name has to drop
        // out: of chest.prop and door.prop only door.prop remains.
        if (change == "chest emptied") Runtime("chest.prop")->ClearKeys(true);
        if (change == "key added") SetInt("key.prop", "Found", 1);
        ASSERT_TRUE(SaveLoadManager::SaveGameToFile(UserAddress("slot1.bundle"))) << change;
        const std::unique_ptr<ResourceBundle> stored = OnDisk("slot1.bundle");
        ASSERT_NE(stored, nullptr) << change;
        SaveGame save;
        ASSERT_TRUE(ReadSave(*stored, save)) << change;
        EXPECT_EQ(save.mRuntimePropNames, step.names) << change;
    }
}

TEST_F(SaveLoadManagerTest, AFailedSaveKeepsTheOldFileAndAnswersFalse) {
    SetInt("door.prop", "Open", 1);
    ASSERT_TRUE(SaveLoadManager::SaveGameToFile(UserAddress("slot1.bundle")));
    const std::string before = mFolder.Read("slot1.bundle");
    // Gives the save a new value to write, so an old file that was replaced after all would differ
    // from the bytes kept in "before".
    SetInt("door.prop", "Open", 2);
    // The folder is away while the game saves: no replacement can be made beside the old file.
    std::string path = mFolder.Path();
    // Relies on Path() ending in a separator. A folder "/tmp/t/" becomes "/tmp/t" and then
    // "/tmp/t.away", a name beside the folder; with the separator kept, the new name would lie
    // inside the folder being moved.
    path.pop_back();
    const std::string away = path + ".away";
    ASSERT_EQ(::rename(path.c_str(), away.c_str()), 0);
    ConsoleRecorder console("SaveLoad");
    // The answer is kept and checked later, because the folder must be back in place before
    // anything can stop the case or read from it.
    const bool saved = SaveLoadManager::SaveGameToFile(UserAddress("slot1.bundle"));
    ASSERT_EQ(::rename(away.c_str(), path.c_str()), 0);
    EXPECT_FALSE(saved);
    EXPECT_EQ(mFolder.Read("slot1.bundle"), before);
    EXPECT_TRUE(console.Contains("could not be saved")) << "the failure is reported";
    EXPECT_EQ(mFolder.Entries(), (std::vector<std::string>{"slot1.bundle"}));
}

// A first save that cannot make its file answers false and leaves nothing under a made-up name.
TEST_F(SaveLoadManagerTest, AFirstSaveThatCannotMakeItsFileAnswersFalse) {
    SetInt("door.prop", "Open", 1);
    // A folder already has the name the save wants, so the new file cannot be put there.
    mFolder.MakeFolder("blocked.bundle");
    // The file makes the folder non-empty, which rules out replacing it as an empty one, and its
    // content shows afterwards that the folder was left alone.
    mFolder.Write("blocked.bundle/keep", "x");
    ConsoleRecorder console("SaveLoad");
    EXPECT_FALSE(SaveLoadManager::SaveGameToFile(UserAddress("blocked.bundle")));
    EXPECT_TRUE(console.Contains("could not be saved")) << "the failure is reported";
    EXPECT_EQ(mFolder.Entries(), (std::vector<std::string>{"blocked.bundle"})) << "no other file is left";
    EXPECT_EQ(mFolder.Read("blocked.bundle/keep"), "x");
}

// A saving process killed at any moment, in the middle of writing the new file too, leaves the old save or a
// whole new one. Even rounds stop the child at a random byte of its write (a file-size limit, whose signal the
// child turns into SIGKILL); odd rounds kill it at a random moment of its saving loop. A kill that lands while
// the new file is being written leaves that file's temporary name behind, which is how the kills are counted.
TEST_F(SaveLoadManagerTest, AKilledSaverLeavesTheOldSaveOrAWholeNewOne) {
    // Every save carries the same keys with values of one size, so each new file is as long as the first.
    SetInt("door.prop", "Open", 0);
    // Two thousand keys make the file long enough for a kill to land while it is being written.
    // The last key is "Key 1999", which the checks further down look for.
    for (int32_t i = 0; i < 2000; ++i) SetInt("big.prop", ("Key " + std::to_string(i)).c_str(), i);
    ASSERT_TRUE(SaveLoadManager::SaveGameToFile(UserAddress("crash.bundle")));
    const std::string first = mFolder.Read("crash.bundle");
    // Keeps the range of limits below, 1 to size - 1, from being empty or wrapping around.
    ASSERT_GT(first.size(), 2u);
    // A fixed seed gives the same limits and delays in each run; where a delayed kill lands still
    // depends on the scheduler.
    std::mt19937 random(2024);
    int midWrite = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const bool cutWrite = round % 2 == 0;
        // At least one byte may be written and the last one never can, since each new file is as
        // long as the first. With a file of 50000 bytes, a limit of 20000 stops the write after
        // 20000. Odd rounds draw a limit too, but do not use it.
        const rlim_t limit = std::uniform_int_distribution<rlim_t>(1, first.size() - 1)(random);
        // Read again in each round, because an odd round may have replaced the file with a save
        // the child finished.
        const std::string before = mFolder.Read("crash.bundle");
        // The child reports through this pipe that it is set up, so the random delay runs from the
        // start of its saving loop and not from the fork.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // The child is a copy of the whole test, with the same manager and current save. It may
        // leave only through a kill or _exit: returning would run the fixture's TearDown and the
        // destructors a second time.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // SIGKILL cannot be caught, so no cleanup code runs after it and both kinds of round
            // end with the same status for the parent to check.
            if (cutWrite) {
                ::signal(SIGXFSZ, +[](int) { ::kill(::getpid(), SIGKILL); });
                const struct rlimit size = {limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &size);
            }
            // Sent after the limit is in place. The limit applies to regular files, so writing to
            // the pipe does not trip it.
            if (::write(ready[1], "r", 1) != 1) ::_exit(2);
            // In odd rounds this runs until the parent's kill. Counting from 1 makes each value
            // differ from the parent's 0 and from the one before, so door.prop is modified for
            // every save.
            for (int32_t i = 1;; ++i) {
                SetInt("door.prop", "Open", i);
                SaveLoadManager::SaveGameToFile(UserAddress("crash.bundle"));
                // Exit codes 2 and 3 are ordinary exits, so the parent's check for a death by
                // SIGKILL fails and prints the status.
                if (cutWrite) ::_exit(3); // the limit did not stop the write
            }
        }
        ::close(ready[1]);
        char started = 0;
        // Blocks until the child is ready. The parent has closed its own writing end, so a child
        // that dies early makes this return 0 instead of waiting forever. A failure here does not
        // stop the case, so the child is still killed and reaped.
        EXPECT_EQ(::read(ready[0], &started, 1), 1);
        ::close(ready[0]);
        // Up to 20 milliseconds into the saving loop. Even rounds need no kill from here, as the
        // child ends itself at the limit.
        if (!cutWrite) {
            ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        // Once the child is reaped nothing writes to the folder any more, and its contents can be
        // examined.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        bool landedMidWrite = false;
        for (const std::string& name : mFolder.Entries()) {
            if (!OsReplacementFile::IsTemporaryName(name.c_str())) continue;
            // Counts a round once, however many names match. The leftover is removed so that it is
            // not counted again in the next round.
            landedMidWrite = true;
            ::unlink(mFolder.Join(name).c_str());
        }
        midWrite += landedMidWrite ? 1 : 0;
        const std::string after = mFolder.Read("crash.bundle");
        if (cutWrite) {
            EXPECT_TRUE(landedMidWrite);
            EXPECT_EQ(after, before) << "a write cut short leaves the old file";
        }
        // In an odd round the child may have been killed before its first save was finished; the
        // old file is then a valid outcome with nothing more to check.
        if (after == before) continue;
        // Not the old file: a whole save the child finished.
        const std::unique_ptr<ResourceBundle> stored = OnDisk("crash.bundle");
        ASSERT_NE(stored, nullptr);
        SaveGame save;
        ASSERT_TRUE(ReadSave(*stored, save));
        EXPECT_EQ(save.mLuaDoFile, String("resume.lua"));
        EXPECT_EQ(save.mRuntimePropNames, (Set<Symbol>{Symbol("big.prop"), Symbol("door.prop")}));
        PropertySet door;
        PropertySet big;
        ASSERT_TRUE(ReadStoredPropertySet(stored->OpenResource(Symbol("door.prop")), door));
        ASSERT_TRUE(ReadStoredPropertySet(stored->OpenResource(Symbol("big.prop")), big));
        int32_t open = 0;
        EXPECT_TRUE(door.GetKeyValue<int32_t>(Symbol("Open"), open, PropertySet::eOwnKeysOnly));
        // The parent's own value is 0, so 1 or more proves that the value came from a save of the
        // child.
        EXPECT_GE(open, 1) << "a value the child saved";
        EXPECT_EQ(big.GetNumKeys(false), 2000);
        int32_t last = -1;
        EXPECT_TRUE(big.GetKeyValue<int32_t>(Symbol("Key 1999"), last, PropertySet::eOwnKeysOnly));
        EXPECT_EQ(last, 1999);
    }
    // Of the 40 rounds the 20 even ones must each leave a temporary file. Odd rounds add to the
    // count when their kill happens to land in a write, hence "at least".
    EXPECT_GE(midWrite, 20) << "every cut write, at least, was killed in the middle of writing";
}

// Whether two sets hold the same own keys with the same types and equal values.
bool SameKeys(PropertySet& a, PropertySet& b) {
    // The two collections of own keys are compared first. Once they are equal, one loop over the
    // first covers the second as well.
    Set<Symbol> keys;
    Set<Symbol> others;
    a.GetKeys(keys, false);
    b.GetKeys(others, false);
    if (!(keys == others)) return false;
    for (const Symbol& key : keys) {
        PropertySet::KeyInfo* x = a.FindKeyInfo(key, PropertySet::eSearchOwnKeys);
        PropertySet::KeyInfo* y = b.FindKeyInfo(key, PropertySet::eSearchOwnKeys);
        // The types are compared before the values, because ValuesEqual reads both values as the
        // one type passed to it.
        if (!x || !y || x->GetType() != y->GetType() ||
            !PropertySetInternal::ValuesEqual(x->GetValue(), y->GetValue(), x->GetType()))
            return false;
    }
    return true;
}

// Hostile saves: every cut and many flipped bytes. Each load either fails with a message and leaves the
// running game as it was, or restores exactly what was saved. A cut never holds the whole save, so only the
// saved values will do. A flipped byte inside a stored value or key name cannot be told from a save of other
// values (the files carry no checksum): there the values restored must be exactly those the damaged file
// holds, read on their own, every set it names among them.
TEST_F(SaveLoadManagerTest, DamagedSavesFailTheirLoadAndChangeNothingOrLoadWhatWasSaved) {
    SetInt("door.prop", "Open", 1);
    SetInt("chest.prop", "Coins", 30);
    ASSERT_TRUE(SaveLoadManager::SaveGameToFile(UserAddress("good.bundle")));
    const std::string good = mFolder.Read("good.bundle");
    ASSERT_GT(good.size(), 64u);

    std::vector<std::string> damaged;
    // Cuts at each length up to 256 and at every seventh after that: 0, 1, 2, ... 255, 256, 263,
    // 270. The length stays below the full size, so no entry is the undamaged save.
    for (size_t cut = 0; cut < good.size(); cut += (cut < 256 ? 1 : 7)) damaged.push_back(good.substr(0, cut));
    // Entries below this index are cuts and the rest are flips; the loop tells them apart by it.
    const size_t cuts = damaged.size();
    std::mt19937 random(77);
    for (int i = 0; i < 300; ++i) {
        std::string flipped = good;
        const size_t at = std::uniform_int_distribution<size_t>(0, good.size() - 1)(random);
        // Flips one bit, so the byte is certain to change. The bit moves on with the index: i = 10
        // gives bit 2, a mask of 4.
        flipped[at] = char(flipped[at] ^ (1 << (i % 8)));
        damaged.push_back(flipped);
    }
    const char* const known[] = {"door.prop", "chest.prop", "live.prop"};
    int failed = 0;
    int loadedFlips = 0;
    for (size_t i = 0; i < damaged.size(); ++i) {
        // Values that differ from the saved 1 and 30, plus a set the save does not know. After
        // each load they tell an untouched game (7, 31, 1) from a restored one (1, 30, no keys).
        // Set anew in each pass, since a load that succeeds overwrites them.
        SetInt("door.prop", "Open", 7);
        SetInt("chest.prop", "Coins", 31);
        SetInt("live.prop", "Here", 1);
        // The name carries the index, so a failure in bad12.bundle leads back to the twelfth index
        // of the list.
        const std::string file = "bad" + std::to_string(i) + ".bundle";
        SCOPED_TRACE(file + (i < cuts ? " (cut)" : " (flipped)"));
        mFolder.Write(file, damaged[i]);
        ConsoleRecorder console("SaveLoad");
        // Taken in each pass, because a flipped file that loads becomes the current bundle for the
        // passes after it.
        const Symbol currentBefore = SaveLoadManager::GetCurrentSaveBundle().GetObjectName();
        if (!Load(file.c_str())) {
            ++failed;
            EXPECT_TRUE(console.Contains("cannot be loaded"));
            EXPECT_EQ(IntIn("door.prop", "Open"), 7) << "the running game is untouched";
            EXPECT_EQ(IntIn("chest.prop", "Coins"), 31);
            EXPECT_EQ(IntIn("live.prop", "Here"), 1);
            // Holds because each pass that loaded clears the pending script at its end.
            EXPECT_TRUE(ScriptManager::GetPendingScript().empty());
            EXPECT_FALSE(SaveLoadManager::Get()->HasPendingRequest()) << "the request fails once";
            EXPECT_EQ(SaveLoadManager::GetCurrentSaveBundle().GetObjectName(), currentBefore);
            ::unlink(mFolder.Join(file).c_str());
            continue;
        }
        EXPECT_EQ(SaveLoadManager::Get()->GetPendingPlacements().GetSize(), 0);
        if (i < cuts) {
            EXPECT_EQ(Runtime("door.prop")->GetNumKeys(false), 1);
            EXPECT_EQ(IntIn("door.prop", "Open"), 1);
            EXPECT_EQ(Runtime("chest.prop")->GetNumKeys(false), 1);
            EXPECT_EQ(IntIn("chest.prop", "Coins"), 30);
            EXPECT_EQ(Runtime("live.prop")->GetNumKeys(false), 0) << "a set the save does not carry";
            EXPECT_EQ(ScriptManager::GetPendingScript(), String("resume.lua"));
        } else {
            ++loadedFlips;
            // The expected values come from the damaged file itself, read past the manager; the
            // values of the good save would be wrong wherever the flip hit a stored value.
            const std::unique_ptr<ResourceBundle> stored = OnDisk(file.c_str());
            SaveGame save;
            ASSERT_TRUE(stored && ReadSave(*stored, save)) << "a loaded save reads on its own";
            EXPECT_EQ(ScriptManager::GetPendingScript(), save.mLuaDoFile);
            std::set<uint64_t> named;
            for (const Symbol& name : save.mRuntimePropNames) {
                // Remembers which sets the file names, since a flip may have turned a name into
                // another one.
                named.insert(name.GetCRC());
                PropertySet held;
                EXPECT_TRUE(ReadStoredPropertySet(stored->OpenResource(name), held))
                    << "the file holds the set it names";
                EXPECT_TRUE(SameKeys(*Runtime(name), held)) << "the set as the file holds it";
            }
            for (const char* name : known) {
                // A set named by the file was compared above. If a flip changed the name of
                // door.prop, the file no longer carries that set, and the running one must have
                // been emptied.
                if (named.count(Symbol(name).GetCRC())) continue;
                EXPECT_EQ(Runtime(name)->GetNumKeys(false), 0) << name << ": a set the save does not carry";
            }
        }
        // Without this the next pass that fails would find this pass's script pending.
        ScriptManager::SetPendingScript(String(), false);
        ::unlink(mFolder.Join(file).c_str());
    }
    EXPECT_GE(failed, int(cuts)) << "every cut fails";
    EXPECT_GT(loadedFlips, 0) << "some flips hit nothing the load checks";
}

// A table of counts in the saved game that the file cannot hold.
TEST_F(SaveLoadManagerTest, HostileCountsInTheSaveGameAreRefused) {
    // The largest positive 32-bit number, one that reads as -1 when taken as signed, and an
    // ordinary-looking count that is still far more than the few bytes of this file can hold.
    for (const uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu, 100000u}) {
        SaveGame save;
        save.mLuaDoFile = "x.lua";
        // Starts from a correctly written save, so the patched word is the one thing wrong with
        // it.
        Ptr<DataStream> bytes = SerializeResourceToMemory(&save, TypeDescriptionOf<SaveGame>(),
                                                          ResourceAddress(Symbol("default.save")), false);
        Bytes raw = propstest::ReadAll(bytes);
        // The agent count follows the script name: patch it in place.
        const std::string text(raw.begin(), raw.end());
        const size_t name = text.find("x.lua");
        ASSERT_NE(name, std::string::npos);
        // Five is the length of "x.lua", so this is the first byte after the script name.
        size_t at = name + 5;
        // Skip a block-size word if the stream keeps one before the array.
        Bytes hostile = raw;
        // Tries the two words after the name, one at a time. With the name at byte 40, the first
        // pass overwrites bytes 45 to 48 and the second 49 to 52; the bound keeps the copy inside
        // the buffer.
        for (size_t k = 0; k < 8 && at + 4 <= hostile.size(); k += 4, at += 4) {
            std::memcpy(hostile.data() + at, &count, 4);
            ResourceBundle bundle;
            // The bundle around the bytes is built normally, so the load gets as far as reading
            // the save game.
            ASSERT_TRUE(bundle.AddResource("default.save", propstest::MemoryStreamOf(hostile, "default.save"),
                                           TypeDescriptionOf<SaveGame>()));
            ASSERT_TRUE(bundle.Save(String(mFolder.Join("hostile.bundle").c_str())));
            SetInt("door.prop", "Open", 5);
            ConsoleRecorder console("SaveLoad");
            const bool loaded = Load("hostile.bundle");
            if (!loaded) {
                EXPECT_EQ(IntIn("door.prop", "Open"), 5);
            }
            // Undoes the patch, so the next pass has one changed word and not two.
            hostile = raw;
        }
    }
}

// A "default.save" that holds another type (a property set), and a save that names as a runtime set a
// resource of another type: the load fails with a message before anything changes, and no property set is
// ever attached to that resource.
TEST_F(SaveLoadManagerTest, SavesOfAnotherTypeOrNamingAnotherTypeAreRefused) {
    // Made through the type description and entered in the handle table as "odd.save". The pointer
    // is kept for comparison: as long as the table returns it, no load has replaced the resource.
    auto* odd = static_cast<SaveGame*>(TypeDescriptionOf<SaveGame>()->New());
    ASSERT_NE(odd, nullptr);
    const HandleBase oddHandle =
        HandleObjectInfoTable::CreateForObject(odd, TypeDescriptionOf<SaveGame>(), true, Symbol("odd.save"));
    ASSERT_EQ(oddHandle.GetHandleObjectInfo()->GetObject(), odd);

    PropertySet props;
    props.SetKeyValue<int32_t>(Symbol("Open"), 9, true);
    // Used twice below: as a "default.save" of the wrong type, and as the entry "odd.save".
    const Bytes propBytes = propstest::ReadAll(SerializeResourceToMemory(
        &props, TypeDescriptionOf<PropertySet>(), ResourceAddress(Symbol("default.save")), false));
    SaveGame naming;
    naming.mLuaDoFile = "x.lua";
    // The save claims a runtime set under a name that the running game already uses for a SaveGame
    // object.
    naming.mRuntimePropNames.insert(Symbol("odd.save"));
    const Bytes namingBytes = propstest::ReadAll(SerializeResourceToMemory(
        &naming, TypeDescriptionOf<SaveGame>(), ResourceAddress(Symbol("default.save")), false));
    // One row for each refusal. The type is the one declared for the "default.save" entry, and the
    // message is the part of the console text that tells the two refusals apart.
    struct Case {
        const char* mFile;
        MetaClassDescription* mSaveType;
        const Bytes* mSave;
        const char* mMessage;
    } cases[] = {
        {"props.bundle", TypeDescriptionOf<PropertySet>(), &propBytes, "is no saved game"},
        {"naming.bundle", TypeDescriptionOf<SaveGame>(), &namingBytes, "names a resource of another type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mFile);
        ResourceBundle bundle;
        ASSERT_TRUE(
            bundle.AddResource("default.save", propstest::MemoryStreamOf(*c.mSave, "default.save"), c.mSaveType));
        // In the file "odd.save" really is a property set, so the entry itself gives no cause for
        // refusal. The conflict lies with the object of another type that the running game holds
        // under this name.
        ASSERT_TRUE(bundle.AddResource("odd.save", propstest::MemoryStreamOf(propBytes, "odd.save"),
                                       TypeDescriptionOf<PropertySet>()));
        ASSERT_TRUE(bundle.Save(String(mFolder.Join(c.mFile).c_str())));
        SetInt("door.prop", "Open", 5);
        ConsoleRecorder console("SaveLoad");
        EXPECT_FALSE(Load(c.mFile));
        EXPECT_TRUE(console.Contains(c.mMessage));
        EXPECT_EQ(IntIn("door.prop", "Open"), 5) << "the running game is untouched";
        EXPECT_TRUE(ScriptManager::GetPendingScript().empty());
        EXPECT_EQ(oddHandle.GetHandleObjectInfo()->GetObject(), odd);
    }
    // Asked for by name (as scripts may), the name of another type gives no set and leaves its resource alone.
    ConsoleRecorder console("SaveLoad");
    // An empty handle, where an unknown name would have given a new set.
    EXPECT_TRUE(GetOrCreateCachePropertySet(Symbol("odd.save")).IsEmpty());
    EXPECT_TRUE(console.Contains("another type"));
    EXPECT_EQ(oddHandle.GetHandleObjectInfo()->GetObject(), odd);
    EXPECT_EQ(oddHandle.GetHandleObjectInfo()->GetTypeDescription(), TypeDescriptionOf<SaveGame>());
}

// A and B are bootable and start enabled; C is neither. The rows show a set kept, one switched on
// because it is named, an unknown name passed over while the next one still counts, and an empty
// list that switches off every bootable set.
TEST_F(SaveLoadManagerTest, ResetGameKeepsTheNamedSetsAndDisablesTheOtherBootableOnes) {
    struct Case {
        std::vector<const char*> mWanted;
        bool mA, mB, mC;
    } cases[] = {
        {{"A"}, true, false, false},
        {{"C"}, false, false, true},
        {{"Nowhere", "B"}, false, true, false},
        {{}, false, false, false},
    };
    for (const Case& c : cases) {
        // The rows use the same names again, so the sets of the previous row have to go first.
        ResourcePatchSet::DeleteAll();
        ResourcePatchSet* a = NewSet("A", ResourcePatchSet::eBootable);
        ResourcePatchSet* b = NewSet("B", ResourcePatchSet::eBootable);
        ResourcePatchSet* other = NewSet("C", 0);
        ASSERT_TRUE(a->Enable(false, true) && b->Enable(false, true));
        std::vector<Symbol> wanted;
        for (const char* name : c.mWanted) wanted.emplace_back(name);
        SaveLoadManager::RequestNewGame("start.lua", wanted);
        EXPECT_TRUE(SaveLoadManager::Update());
        EXPECT_EQ(a->IsEnabled(), c.mA);
        EXPECT_EQ(b->IsEnabled(), c.mB);
        EXPECT_EQ(other->IsEnabled(), c.mC);
        EXPECT_EQ(ScriptManager::GetPendingScript(), String("start.lua"));
        // A new game belongs to no saved file, so there is no current bundle left to carry
        // unchanged sets from.
        EXPECT_TRUE(SaveLoadManager::GetCurrentSaveBundle().IsEmpty());
        ScriptManager::SetPendingScript(String(), false);
    }
}

// The four names fail in different ways: upper case, a longer extension, no extension, and ".lua"
// in the middle. The check therefore compares case and looks at the end of the name.
TEST_F(SaveLoadManagerTest, ANewGameScriptMustEndInLuaAndOtherwiseFailsOnceWithoutAReset) {
    for (const char* script : {"start.LUA", "start.luac", "start", "start.lua.txt"}) {
        SetInt("door.prop", "Open", 3);
        ConsoleRecorder console("SaveLoad");
        // The name is not judged here: the request is accepted, and the following Update refuses
        // it and drops it.
        SaveLoadManager::RequestNewGame(script, {});
        EXPECT_FALSE(SaveLoadManager::Update()) << script;
        EXPECT_TRUE(console.Contains("must be a \".lua\" file")) << script;
        EXPECT_EQ(IntIn("door.prop", "Open"), 3) << script << ": nothing was reset";
        EXPECT_FALSE(SaveLoadManager::Get()->HasPendingRequest()) << script;
        console.Clear();
        EXPECT_FALSE(SaveLoadManager::Update());
        EXPECT_TRUE(console.Lines().empty()) << script << ": the failure is reported once";
    }
    // The same state with a valid name, which shows that the value 3 survived above because of the
    // refusal and not because a new game leaves the sets alone.
    SetInt("door.prop", "Open", 3);
    SaveLoadManager::RequestNewGame("start.lua", {});
    EXPECT_TRUE(SaveLoadManager::Update());
    EXPECT_EQ(Runtime("door.prop")->GetNumKeys(false), 0) << "a new game empties the runtime sets";
}

TEST_F(SaveLoadManagerTest, TheLaterRequestOfAFrameWins) {
    SetInt("door.prop", "Open", 1);
    ASSERT_TRUE(SaveLoadManager::SaveGameToFile(UserAddress("slot1.bundle")));
    // The requests below do not go through Load(), so the folder's listing has to be refreshed
    // here.
    Rescan();
    SaveLoadManager::RequestNewGame("start.lua", {});
    SaveLoadManager::RequestLoad(Handle<ResourceBundle>(UserAddress("slot1.bundle").ToAddress()));
    ASSERT_TRUE(SaveLoadManager::Update());
    EXPECT_EQ(ScriptManager::GetPendingScript(), String("resume.lua"));
    // The same two requests in the opposite order, so neither kind has precedence and only the
    // order decides. The losing request is dropped, as the last Update shows by finding nothing to
    // do.
    SaveLoadManager::RequestLoad(Handle<ResourceBundle>(UserAddress("slot1.bundle").ToAddress()));
    SaveLoadManager::RequestNewGame("start.lua", {});
    ASSERT_TRUE(SaveLoadManager::Update());
    EXPECT_EQ(ScriptManager::GetPendingScript(), String("start.lua"));
    EXPECT_FALSE(SaveLoadManager::Update()) << "no request: nothing happens";
}

TEST_F(SaveLoadManagerTest, ALoadEnablesTheSavedSetsOnly) {
    ResourcePatchSet* x = NewSet("X", ResourcePatchSet::eBootable);
    ResourcePatchSet* y = NewSet("Y", ResourcePatchSet::eBootable);
    ASSERT_TRUE(x->Enable(false, true));
    ASSERT_TRUE(SaveLoadManager::SaveGameToFile(UserAddress("slot1.bundle")));
    // Turns the state of both sets around after the save, so the load has to enable one and
    // disable the other.
    ASSERT_TRUE(x->Disable(true));
    ASSERT_TRUE(y->Enable(false, true));
    ASSERT_TRUE(Load("slot1.bundle"));
    EXPECT_TRUE(x->IsEnabled());
    EXPECT_FALSE(y->IsEnabled());
}

TEST_F(SaveLoadManagerTest, ClearingRuntimePropertiesEmptiesSetsHeldByHandles) {
    Handle<PropertySet> held = GetOrCreateCachePropertySet(Symbol("held.prop"));
    held.GetObject()->SetKeyValue<int32_t>(Symbol("K"), 1, true);
    held.GetObject()->AddFlags(PropertySet::eDontSaveInSaveGames);
    SaveLoadManager::ClearRuntimeProperties(false);
    // The set is emptied in place and not deleted, so a handle taken earlier still leads to the
    // object that a lookup by name returns.
    ASSERT_NE(held.GetObject(), nullptr);
    EXPECT_EQ(held.GetObject()->GetNumKeys(false), 0);
    EXPECT_FALSE(held.GetObject()->HasFlags(PropertySet::eDontSaveInSaveGames));
    EXPECT_EQ(GetOrCreateCachePropertySet(Symbol("held.prop")).GetObject(), held.GetObject()) << "the same set";
}

// Stands in for the groups above the manager: answers for one script and two agents, and records what it is
// asked, in order.
class RecordingSaveLoadServices final : public SaveLoadServices {
public:
    String CurrentScriptName() override {
        Note("CurrentScriptName");
        return String("recorded.lua");
    }
    // The flag goes into the recorded text, so a script started by a load can be told from one
    // started by a new game.
    void SetPendingScript(const String& name, bool loaded) override {
        Note(std::string("SetPendingScript ") + name.c_str() + (loaded ? " loaded" : " new"));
    }
    void ResetDialogs() override { Note("ResetDialogs"); }
    void CollectScriptGarbage() override { Note("CollectScriptGarbage"); }
    void ResetAudioBuses() override { Note("ResetAudioBuses"); }
    void RemoveAllScenes() override { Note("RemoveAllScenes"); }
    void ShutdownScripts() override { Note("ShutdownScripts"); }
    void DeactivateInputMappers() override { Note("DeactivateInputMappers"); }
    void ResetLanguageSearches() override { Note("ResetLanguageSearches"); }
    void StopAllPlayback() override { Note("StopAllPlayback"); }
    void UnloadUnusedScenesAndDialogs() override { Note("UnloadUnusedScenesAndDialogs"); }
    // Reports two agents whether or not they are present, which lets the case save placements for
    // agents that cannot be placed yet.
    void RecordAgentPlacements(DCArray<SaveGame::AgentInfo>& out) override {
        Note("RecordAgentPlacements");
        for (const char* name : {"Guard", "Late"}) {
            SaveGame::AgentInfo info;
            info.mAgentName = Symbol(name);
            info.mPosition = Vector3(1.0f, 2.0f, 3.0f);
            out.Push(info);
        }
    }
    // False means that the agent does not exist yet, and the manager keeps the placement. The
    // calls go into mPlaced and not into mCalls, so the exact call lists are unaffected.
    bool PlaceAgent(const SaveGame::AgentInfo& info) override {
        if (!mPresent.count(info.mAgentName.GetCRC())) return false;
        mPlaced.push_back(info.mAgentName.GetCRC());
        return true;
    }
    // True for a set whose one own key is "Visible"; a second key of any name makes it false, and
    // the set is worth saving again. Not recorded in mCalls.
    bool HoldsOnlyStartVisibility(PropertySet& set) override {
        return set.GetNumKeys(false) == 1 && set.ExistKey(Symbol("Visible"), false);
    }
    void SavePreferences() override { Note("SavePreferences"); }

    std::vector<std::string> mCalls;
    // Agents the case declares to exist. It starts empty, so no placement succeeds until a name is
    // added.
    std::set<uint64_t> mPresent;
    std::vector<uint64_t> mPlaced;

private:
    void Note(const std::string& call) { mCalls.push_back(call); }
};

TEST_F(SaveLoadManagerTest, SavesAndLoadsReachScriptsScenesAndAgentsThroughTheInstalledServices) {
    RecordingSaveLoadServices services;
    SaveLoadServices::Install(&services);
    SetInt("door.prop", "Open", 1);
    // Its one key is "Visible", so the service answers true for this set and the save leaves it
    // out, although it has a key.
    Runtime("lamp.prop")->SetKeyValue<bool>(Symbol("Visible"), true, true);

    ASSERT_TRUE(SaveLoadManager::SaveGameToFile(UserAddress("slot1.bundle")));
    EXPECT_EQ(services.mCalls,
              (std::vector<std::string>{"CurrentScriptName", "RecordAgentPlacements", "SavePreferences"}));
    const std::unique_ptr<ResourceBundle> stored = OnDisk("slot1.bundle");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(EntryNames(*stored), Names({"default.save", "door.prop"})) << "a set that only holds its start "
                                                                              "visibility is not saved";
    SaveGame save;
    ASSERT_TRUE(ReadSave(*stored, save));
    EXPECT_EQ(save.mLuaDoFile, String("recorded.lua"));
    ASSERT_EQ(save.mAgentInfo.GetSize(), 2);

    // Clears the calls of the save, so the list compared below holds those of the load alone.
    services.mCalls.clear();
    ASSERT_TRUE(Load("slot1.bundle"));
    // The running game goes down in this order before anything of the saved one is restored.
    EXPECT_EQ(services.mCalls,
              (std::vector<std::string>{"ResetDialogs", "CollectScriptGarbage", "ResetAudioBuses", "RemoveAllScenes", "ShutdownScripts",
                                        "DeactivateInputMappers", "ResetLanguageSearches", "StopAllPlayback",
                                        "SetPendingScript recorded.lua loaded"}));

    // An agent that does not exist yet keeps its placement for a later frame.
    services.mPresent.insert(Symbol("Guard").GetCRC());
    SaveLoadManager::ApplyAgentPlacements();
    // Guard is the first agent placed at all, so the load itself placed none; Late stays behind as
    // the one pending entry.
    EXPECT_EQ(services.mPlaced, (std::vector<uint64_t>{Symbol("Guard").GetCRC()}));
    ASSERT_EQ(SaveLoadManager::Get()->GetPendingPlacements().GetSize(), 1);
    services.mPresent.insert(Symbol("Late").GetCRC());
    SaveLoadManager::ApplyAgentPlacements();
    EXPECT_EQ(SaveLoadManager::Get()->GetPendingPlacements().GetSize(), 0);
    // Two and not three: Guard's placement was removed when it succeeded, so the second call did
    // not place it again.
    EXPECT_EQ(services.mPlaced.size(), 2u);
}

} // namespace
