// The whole road of ".prop" files: a real folder hung below the root location, handles made from bare
// names, the handle records, the folder's file streams, the binary meta stream and the set's own
// operations; parents named in the files, key callbacks, saving back through the handle, corrupt files,
// the object cache and the background load queue.

#include "props/PropsTestSupport.h"

#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "resource/TestFolder.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A value whose stored form can never be written: a set holding one cannot be saved.
struct PropRoadUnwritable {
    int32_t mValue = 0;
};

namespace {

int32_t StreamUnwritable(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    if (static_cast<MetaStream*>(userData)->mMode == eMetaStream_Write) return eMetaOp_Fail;
    return MetaDefaultStreamMembers(object, type, member, userData);
}

} // namespace

template <>
struct MetaTypeName<PropRoadUnwritable> {
    static constexpr auto kName = MetaName("PropRoadUnwritable");
};
template <>
struct MetaTypeSetUp<PropRoadUnwritable> {
    static void Describe(MetaTypeBuilder<PropRoadUnwritable>& b) {
        b.Member("mValue", &PropRoadUnwritable::mValue);
        b.Operation(MetaOperation_StreamMembers, &StreamUnwritable);
    }
};

namespace {

struct ConsoleLine {
    std::string mText;
    std::string mChannel;
    int32_t mLevel;
};

// Records the int values a key callback is called with.
struct KeyWatcher {
    std::vector<int32_t> mValues;
    void OnInt(int32_t value) { mValues.push_back(value); }
};

std::string Decimal(const char* name) { return Symbol(name).ToDecimalText(); }

int32_t IntKey(PropertySet* set, const char* key) {
    int32_t value = -1;
    EXPECT_TRUE(set->GetKeyValue<int32_t>(key, value, PropertySet::eWithParents)) << key;
    return value;
}

// Replaces every occurrence of the 8 little-endian bytes of `from` with those of `to`; false when none.
bool Patch64(std::string& bytes, uint64_t from, uint64_t to) {
    const std::string old(reinterpret_cast<const char*>(&from), 8);
    const std::string replacement(reinterpret_cast<const char*>(&to), 8);
    bool found = false;
    for (size_t at = bytes.find(old); at != std::string::npos; at = bytes.find(old, at + 8)) {
        bytes.replace(at, 8, replacement);
        found = true;
    }
    return found;
}

class PropertySetFileRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.Ok());
        testsupport::InstallMetaCore();
        EngineCounters::Reset();
        PropertySet::SetCallbacksForUnchangedKeySets(false);
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &PropertySetFileRoadTest::OnLine));
        mpPreviousConsole = ConsoleBase::Instance();
        ConsoleBase::SetInstance(&mConsole);
        ASSERT_TRUE(ResourceSystem::Initialize());
        // Saves through a handle are written by the stream manager.
        ASSERT_TRUE(AsyncStreamManager::Create());
    }

    void TearDown() override {
        StopLoadQueue();
        PropertySet::FlushPendingCallbacks();
        ResourceSystem::Shutdown();
        AsyncStreamManager::Destroy();
        ConsoleBase::SetInstance(mpPreviousConsole);
        testsupport::UninstallMetaCore();
    }

    // Workers of the load queue write to the console too.
    void OnLine(const ConsoleLineBuffer::Line& line) {
        std::lock_guard<std::mutex> lock(mLinesLock);
        mLines.push_back({line.Text(), line.mChannel ? line.mChannel : "-", line.mLevel});
    }
    bool Logged(const char* channel, int32_t maxLevel, const std::string& text = std::string()) {
        std::lock_guard<std::mutex> lock(mLinesLock);
        for (const ConsoleLine& line : mLines)
            if (line.mChannel == channel && line.mLevel <= maxLevel && line.mText.find(text) != std::string::npos)
                return true;
        return false;
    }
    void ClearLines() {
        std::lock_guard<std::mutex> lock(mLinesLock);
        mLines.clear();
    }

    // ---- Fixture files ------------------------------------------------------------------------------------

    // Written by the engine's own writer straight into the folder, before the road starts.
    void Store(const char* name, PropertySet& set) { ASSERT_TRUE(set.SaveToFile(String(mFolder.Join(name).c_str()))); }

    // root.prop <- base.prop <- child.prop, each naming its parent by its file name. The child holds an
    // embedded set under "inner".
    void WriteChain() {
        {
            PropertySet root;
            root.SetKeyValue<int32_t>("depth", 0, true);
            root.SetKeyValue<int32_t>("shared", 10, true);
            root.SetKeyValue("origin", "root", true);
            Store("root.prop", root);
        }
        {
            PropertySet base;
            // Stored by its name, whether or not it loads at this moment.
            base.mParentList.push_back(Handle<PropertySet>("root.prop"));
            base.SetKeyValue<int32_t>("depth", 1, true);
            base.SetKeyValue<float>("scale", 2.5f, true);
            Store("base.prop", base);
        }
        {
            PropertySet child;
            child.mParentList.push_back(Handle<PropertySet>("base.prop"));
            child.SetKeyValue<int32_t>("depth", 2, true);
            child.SetKeyValue<bool>("own", true, true);
            PropertySet inner;
            inner.SetKeyValue<int32_t>("x", 7, true);
            child.SetKeyValue<PropertySet>("inner", inner, true);
            Store("child.prop", child);
        }
    }

    // Starts the road afresh (no record, nothing loaded) with the folder mounted below the root.
    void StartRoad() {
        ResourceSystem::Shutdown();
        ASSERT_TRUE(ResourceSystem::Initialize());
        const Ptr<ResourceConcreteLocation> location =
            ResourceConcreteLocation_Directory::FindOrCreate(Symbol("PropFiles"), String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(location);
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("PropFiles"), 10, location.Get()));
        mpLocation = location.Get();
        ClearLines();
    }

    // The chain as a loaded child must show it.
    void ExpectChain(PropertySet* child) {
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(IntKey(child, "depth"), 2) << "the child's own key hides its parents'";
        float scale = 0;
        EXPECT_TRUE(child->GetKeyValue<float>("scale", scale, PropertySet::eWithParents));
        EXPECT_EQ(scale, 2.5f);
        EXPECT_EQ(IntKey(child, "shared"), 10) << "found two links up";
        String origin;
        EXPECT_TRUE(child->GetKeyValue<String>("origin", origin, PropertySet::eWithParents));
        EXPECT_EQ(origin, "root");
        int32_t shared = 0;
        EXPECT_FALSE(child->GetKeyValue<int32_t>("shared", shared, PropertySet::eOwnKeysOnly))
            << "inherited keys stay in the parents";
        PropertySet* inner = child->GetEmbeddedPropertySet("inner", false);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(IntKey(inner, "x"), 7);
    }

    // Saves are written in the background: the file changes once the write has completed.
    static void FinishSave(PropertySet* set) {
        ASSERT_NE(PropertySet::sWaitForPendingSave, nullptr);
        PropertySet::sWaitForPendingSave(set);
        EXPECT_EQ(set->mpSaveRequest, 0u);
    }

    // ---- Background loads ---------------------------------------------------------------------------------

    void StartLoadQueue() {
        ThreadPool::CreatePools(2);
        mbPools = true;
        ASSERT_TRUE(AsyncLoadManager::Create());
    }
    void StopLoadQueue() {
        AsyncLoadManager::Destroy();
        if (mbPools) ThreadPool::DestroyPools();
        mbPools = false;
    }

    TestFolder mFolder;
    ResourceConcreteLocation* mpLocation = nullptr;
    ConsoleBase mConsole;
    ConsoleBase* mpPreviousConsole = nullptr;
    std::mutex mLinesLock;
    std::vector<ConsoleLine> mLines;
    bool mbPools = false;
};

// ---------------------------------------------------------------------------------------------------------

TEST_F(PropertySetFileRoadTest, ABareNameLoadsTheSetAndItsNamedParentsFromTheFolder) {
    WriteChain();
    StartRoad();

    Handle<PropertySet> child("child.prop");
    PropertySet* set = child.GetObject();
    ExpectChain(set);

    // The record that loaded it is the set's own, found in the mounted folder.
    HandleObjectInfo* record = child.GetHandleObjectInfo();
    EXPECT_EQ(set->GetHandleObjectInfo(), record);
    EXPECT_TRUE(set->IsNamed());
    EXPECT_TRUE(record->IsLoaded());
    EXPECT_EQ(child.GetLocation().Get(), mpLocation);
    EXPECT_GE(record->GetSizeKB(), 1u);

    // Parents were loaded through records of their own names, and know the child.
    Handle<PropertySet> base("base.prop");
    Handle<PropertySet> root("root.prop");
    ASSERT_TRUE(base.IsLoaded() && root.IsLoaded());
    ASSERT_EQ(set->GetParentList().size(), 1u);
    EXPECT_EQ(set->GetParentList().front().GetHandleObjectInfo(), base.GetHandleObjectInfo());
    ASSERT_EQ(base.GetObject()->GetChildren().size(), 1u);
    EXPECT_EQ(base.GetObject()->GetChildren().front(), set);
    ASSERT_EQ(root.GetObject()->GetChildren().size(), 1u);
    EXPECT_EQ(root.GetObject()->GetChildren().front(), base.GetObject());
    EXPECT_GE(base.GetHandleObjectInfo()->GetLockCount(), 1) << "a parent with children stays loaded";
    EXPECT_EQ(set->GetKeyOriginHandle("origin").GetHandleObjectInfo(), root.GetHandleObjectInfo());

    // The embedded set is a resource of its own, named after its owner and key.
    const String innerName = PropertySet::GetEmbeddedName(record, Symbol("inner"));
    const Handle<PropertySet> inner{Symbol(innerName)};
    EXPECT_EQ(inner.GetObject(), set->GetEmbeddedPropertySet("inner", false));

    // Names are matched without regard to letter case, and a second handle shares the record.
    EXPECT_EQ(Handle<PropertySet>("CHILD.Prop").GetHandleObjectInfo(), record);

    // A link that would close the chain into a circle is refused, naming both sets.
    EXPECT_FALSE(root.GetObject()->AddParent(child, false, true, false, false));
    EXPECT_TRUE(Logged("PropertySet", 1, "Parent " + Decimal("child.prop") + " of set " + Decimal("root.prop")));
}

// Stored parent lists can name the file itself, or files that name each other. Such links are dropped once
// the sets are attached to their records, and lookups of missing keys end.
TEST_F(PropertySetFileRoadTest, FilesNamingThemselvesOrEachOtherAsParentsLoseThoseLinks) {
    {
        PropertySet self;
        self.mParentList.push_back(Handle<PropertySet>("self.prop"));
        self.mParentList.push_back(Handle<PropertySet>("self.prop"));
        self.SetKeyValue<int32_t>("own", 1, true);
        Store("self.prop", self);
    }
    // a -> b -> c -> a, and a also names c.
    const char* const names[] = {"a.prop", "b.prop", "c.prop"};
    for (int i = 0; i < 3; ++i) {
        PropertySet set;
        set.mParentList.push_back(Handle<PropertySet>(names[(i + 1) % 3]));
        if (i == 0) set.mParentList.push_back(Handle<PropertySet>("c.prop"));
        set.SetKeyValue<int32_t>(names[i], i, true);
        Store(names[i], set);
    }
    StartRoad();

    Handle<PropertySet> self("self.prop");
    PropertySet* set = self.GetObject();
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->GetParentList().empty()) << "a set is never its own parent";
    EXPECT_FALSE(set->ExistKey("missing", true));
    EXPECT_TRUE(Logged("PropertySet", 1, "Parent " + Decimal("self.prop") + " of set " + Decimal("self.prop")));

    Handle<PropertySet> a("a.prop");
    ASSERT_NE(a.GetObject(), nullptr);
    PropertySet* sets[3];
    for (int i = 0; i < 3; ++i) {
        Handle<PropertySet> handle(names[i]);
        sets[i] = handle.GetObject();
        ASSERT_NE(sets[i], nullptr) << names[i];
    }
    // No set reaches itself through the parent lists left.
    std::function<bool(PropertySet*, PropertySet*, int)> reaches = [&](PropertySet* from, PropertySet* to, int depth) {
        if (depth > 4) return false;
        for (const Handle<PropertySet>& parent : from->GetParentList()) {
            PropertySet* p = PropertySet::LoadedSet(parent);
            if (p == to || (p && reaches(p, to, depth + 1))) return true;
        }
        return false;
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(reaches(sets[i], sets[i], 0)) << names[i] << " inherits from itself";
        EXPECT_FALSE(sets[i]->ExistKey("missing", true));
        Set<Symbol> keys;
        sets[i]->GetKeys(keys, true);
        EXPECT_TRUE(keys.count(Symbol(names[i])));
    }
    // What is left is a chain: whichever links were dropped, every set still sees its own key.
    int32_t value = -1;
    EXPECT_TRUE(sets[2]->GetKeyValue<int32_t>("c.prop", value, PropertySet::eWithParents));
    EXPECT_EQ(value, 2);
}

TEST_F(PropertySetFileRoadTest, KeyCallbacksFireAtTheFlushForOwnAndInheritedChanges) {
    WriteChain();
    StartRoad();
    Handle<PropertySet> child("child.prop");
    PropertySet* set = child.GetObject();
    ASSERT_NE(set, nullptr);
    PropertySet* base = Handle<PropertySet>("base.prop").GetObject();
    PropertySet* root = Handle<PropertySet>("root.prop").GetObject();
    ASSERT_TRUE(base && root);

    KeyWatcher depth, shared;
    ASSERT_TRUE(set->AddKeyCallback("depth", NewMethod(&depth, &KeyWatcher::OnInt)));
    ASSERT_TRUE(set->AddKeyCallback("shared", NewMethod(&shared, &KeyWatcher::OnInt)));

    set->SetKeyValue<int32_t>("depth", 20, true);
    root->SetKeyValue<int32_t>("shared", 11, true); // reaches the child through base
    base->SetKeyValue<int32_t>("depth", 99, true);  // hidden by the child's own key
    EXPECT_TRUE(depth.mValues.empty() && shared.mValues.empty()) << "nothing is called before the flush";

    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(depth.mValues, std::vector<int32_t>{20});
    EXPECT_EQ(shared.mValues, std::vector<int32_t>{11});
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(depth.mValues.size(), 1u) << "a flush calls each change once";
}

TEST_F(PropertySetFileRoadTest, SavingThroughTheHandleReplacesTheFileWhole) {
    WriteChain();
    StartRoad();
    {
        Handle<PropertySet> child("child.prop");
        PropertySet* set = child.GetObject();
        ASSERT_NE(set, nullptr);
        set->SetKeyValue<int32_t>("depth", 42, true);
        set->SetKeyValue("note", "saved", true);
        EXPECT_TRUE(child.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable))
            << "a changed set is kept until it is written";
        ASSERT_TRUE(child.Save());
        FinishSave(set);
        EXPECT_FALSE(child.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
        EXPECT_FALSE(set->HasFlags(PropertySet::eModifiedSinceWrite));
    }
    // No temporary file is left beside the replaced one.
    EXPECT_EQ(mFolder.Entries(), (std::vector<std::string>{"base.prop", "child.prop", "root.prop"}));

    StartRoad();
    Handle<PropertySet> child("child.prop");
    PropertySet* set = child.GetObject();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(IntKey(set, "depth"), 42);
    String note;
    EXPECT_TRUE(set->GetKeyValue<String>("note", note, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(note, "saved");
    // The parent is stored by name again, so the chain still layers.
    EXPECT_EQ(IntKey(set, "shared"), 10);
    EXPECT_EQ(IntKey(set->GetEmbeddedPropertySet("inner", false), "x"), 7);
}

TEST_F(PropertySetFileRoadTest, AFailedSaveLeavesTheOldFileAndKeepsTheChangedSetLoaded) {
    WriteChain();
    StartRoad();
    const std::string before = mFolder.Read("child.prop");
    Handle<PropertySet> child("child.prop");
    PropertySet* set = child.GetObject();
    ASSERT_NE(set, nullptr);
    HandleObjectInfo* record = child.GetHandleObjectInfo();

    set->SetKeyValue<int32_t>("depth", 42, true);
    set->SetKeyValue<PropRoadUnwritable>("broken", PropRoadUnwritable{5}, true);
    EXPECT_FALSE(child.Save());
    EXPECT_TRUE(Logged("PropertySet", 1, "not saved"));
    EXPECT_EQ(mFolder.Read("child.prop"), before);
    EXPECT_EQ(mFolder.Entries(), (std::vector<std::string>{"base.prop", "child.prop", "root.prop"}));

    // The changes exist only in memory: the cache must not drop them.
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_TRUE(set->HasFlags(PropertySet::eModifiedSinceWrite));
    EXPECT_FALSE(ObjectCache::UnloadObject(child));
    EXPECT_EQ(child.GetObject(), set);

    // Once the value that cannot be stored is gone, the save goes through and the set may go.
    ASSERT_TRUE(set->RemoveKey("broken"));
    ASSERT_TRUE(child.Save());
    FinishSave(set);
    EXPECT_NE(mFolder.Read("child.prop"), before);
    EXPECT_TRUE(ObjectCache::UnloadObject(child));
    ASSERT_NE(child.GetObject(), nullptr);
    EXPECT_EQ(IntKey(child.GetObject(), "depth"), 42);
}

// ---- Saves written in the background ------------------------------------------------------------------------

TEST_F(PropertySetFileRoadTest, ASaveIsWrittenInTheBackgroundAndReplacesTheFileAtItsCompletion) {
    WriteChain();
    StartRoad();
    const std::string before = mFolder.Read("child.prop");
    Handle<PropertySet> child("child.prop");
    PropertySet* set = child.GetObject();
    ASSERT_NE(set, nullptr);
    set->SetKeyValue<int32_t>("depth", 42, true);

    ASSERT_TRUE(child.Save());
    EXPECT_NE(set->mpSaveRequest, 0u) << "the write is in flight";
    EXPECT_EQ(mFolder.Read("child.prop"), before) << "the file is replaced only when the write completes";
    // The completion runs in the main thread's step of the stream manager.
    while (set->mpSaveRequest) GetAsyncStreamManager()->Update(0);
    EXPECT_NE(mFolder.Read("child.prop"), before);
    EXPECT_EQ(mFolder.Entries(), (std::vector<std::string>{"base.prop", "child.prop", "root.prop"}));
    EXPECT_FALSE(set->HasFlags(PropertySet::eModifiedSinceWrite));
    EXPECT_FALSE(child.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_FALSE(Logged("PropertySet", 1, "not saved"));

    StartRoad();
    EXPECT_EQ(IntKey(Handle<PropertySet>("child.prop").GetObject(), "depth"), 42);
}

// A copy is read from the stored file: a save still being written reaches the file first.
TEST_F(PropertySetFileRoadTest, ACopyTakenWhileASaveIsInFlightHoldsTheSavedState) {
    WriteChain();
    StartRoad();
    Handle<PropertySet> child("child.prop");
    PropertySet* set = child.GetObject();
    ASSERT_NE(set, nullptr);
    set->SetKeyValue<int32_t>("depth", 77, true);
    ASSERT_TRUE(child.Save());
    ASSERT_NE(set->mpSaveRequest, 0u) << "the write is in flight";
    ASSERT_TRUE(ObjectCache::CopyResource(child, ResourceAddressString(String(mFolder.Join("copy.prop").c_str()))));
    while (set->mpSaveRequest) GetAsyncStreamManager()->Update(0);

    StartRoad();
    PropertySet* copy = Handle<PropertySet>("copy.prop").GetObject();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(IntKey(copy, "depth"), 77);
}

TEST_F(PropertySetFileRoadTest, ASecondSaveSupersedesTheOneInFlightAndTheNewestStateIsStored) {
    WriteChain();
    StartRoad();
    Handle<PropertySet> child("child.prop");
    PropertySet* set = child.GetObject();
    ASSERT_NE(set, nullptr);
    set->SetKeyValue<int32_t>("depth", 50, true);
    ASSERT_TRUE(child.Save());
    set->SetKeyValue<int32_t>("depth", 60, true);
    ASSERT_TRUE(child.Save());
    ASSERT_NE(set->mpSaveRequest, 0u);
    EXPECT_EQ(GetAsyncStreamManager()->RequestsAlive(), 1) << "one write of a set is in flight";
    FinishSave(set);
    EXPECT_FALSE(set->HasFlags(PropertySet::eModifiedSinceWrite));
    EXPECT_EQ(mFolder.Entries(), (std::vector<std::string>{"base.prop", "child.prop", "root.prop"}));

    StartRoad();
    EXPECT_EQ(IntKey(Handle<PropertySet>("child.prop").GetObject(), "depth"), 60);
}

// What happens to a set while its save is still being written.
struct InFlight {
    const char* mName;
    std::function<void(Handle<PropertySet>&)> mAct;
    bool mbFileKept;   // the file still exists afterwards
    bool mbNewValue;   // and holds the saved value
};

TEST_F(PropertySetFileRoadTest, ASetThatGoesAwayOrIsDeletedMeetsItsSaveInFlight) {
    const InFlight cases[] = {
        {"unloaded by the cache", [](Handle<PropertySet>& h) { EXPECT_TRUE(ObjectCache::UnloadObject(h)); }, true, true},
        {"resource system shut down", [](Handle<PropertySet>&) { ResourceSystem::Shutdown(); }, true, true},
        {"resource deleted", [](Handle<PropertySet>& h) { EXPECT_TRUE(ObjectCache::DeleteResource(h)); }, false, false},
    };
    for (const InFlight& c : cases) {
        SCOPED_TRACE(c.mName);
        WriteChain();
        StartRoad();
        {
            Handle<PropertySet> child("child.prop");
            PropertySet* set = child.GetObject();
            ASSERT_NE(set, nullptr);
            set->SetKeyValue<int32_t>("depth", 77, true);
            ASSERT_TRUE(child.Save());
            ASSERT_NE(set->mpSaveRequest, 0u);
            c.mAct(child);
        }
        // Nothing is left to complete, and nothing completes later into a set that is gone.
        GetAsyncStreamManager()->Update(0);
        EXPECT_EQ(GetAsyncStreamManager()->RequestsAlive(), 0);
        const std::vector<std::string> expected = c.mbFileKept
                                                      ? std::vector<std::string>{"base.prop", "child.prop", "root.prop"}
                                                      : std::vector<std::string>{"base.prop", "root.prop"};
        EXPECT_EQ(mFolder.Entries(), expected);
        if (c.mbFileKept) {
            StartRoad();
            EXPECT_EQ(IntKey(Handle<PropertySet>("child.prop").GetObject(), "depth"), c.mbNewValue ? 77 : 2);
        }
    }
}

TEST_F(PropertySetFileRoadTest, ASaveThatDoesNotCompleteLeavesTheOldFileAndGivesBackTheModifiedMark) {
    WriteChain();
    StartRoad();
    const std::string before = mFolder.Read("child.prop");
    Handle<PropertySet> child("child.prop");
    PropertySet* set = child.GetObject();
    ASSERT_NE(set, nullptr);
    HandleObjectInfo* record = child.GetHandleObjectInfo();
    set->SetKeyValue<int32_t>("depth", 42, true);

    ASSERT_TRUE(child.Save());
    EXPECT_FALSE(set->HasFlags(PropertySet::eModifiedSinceWrite)) << "taken by the write in flight";
    ASSERT_NE(PropertySet::sCancelPendingSave, nullptr);
    PropertySet::sCancelPendingSave(set);
    EXPECT_EQ(set->mpSaveRequest, 0u);
    GetAsyncStreamManager()->Update(0);

    EXPECT_EQ(mFolder.Read("child.prop"), before);
    EXPECT_EQ(mFolder.Entries(), (std::vector<std::string>{"base.prop", "child.prop", "root.prop"}));
    EXPECT_TRUE(set->HasFlags(PropertySet::eModifiedSinceWrite));
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_FALSE(ObjectCache::UnloadObject(child));

    // Saved again, the changes reach the file.
    ASSERT_TRUE(child.Save());
    FinishSave(set);
    StartRoad();
    EXPECT_EQ(IntKey(Handle<PropertySet>("child.prop").GetObject(), "depth"), 42);
}

// How a file is damaged, and what the console says about it besides the record's own line.
struct Damage {
    const char* mName;
    std::function<bool(std::string&)> mApply;
    const char* mChannel;
    std::string mText;
};

// Overwrites 4 bytes at the offset with a little-endian count.
bool PatchCount(std::string& bytes, size_t at, uint32_t count) {
    if (at == std::string::npos || at + 4 > bytes.size()) return false;
    bytes.replace(at, 4, std::string(reinterpret_cast<const char*>(&count), 4));
    return true;
}

std::string Bytes64(uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }

constexpr uint64_t kUnknownTypeHash = 0x0123456789ABCDEFull;

std::vector<Damage> Damages() {
    return {
        {"cut short", [](std::string& bytes) { bytes.resize(bytes.size() - 6); return true; }, "ResourceLocation",
         "Could not read child.prop"},
        {"not a meta stream", [](std::string& bytes) { bytes = "{ \"depth\": 3 }"; return true; },
         "ResourceLocation", "Could not read child.prop"},
        {"unknown value type",
         [](std::string& bytes) { return Patch64(bytes, TypeDescriptionOf<bool>()->mHash, kUnknownTypeHash); },
         "PropertySet", "names the unknown value type " + std::to_string(kUnknownTypeHash)},
        {"huge key count",
         [](std::string& bytes) {
             // The key count of the bool group follows the group's type name.
             const size_t at = bytes.rfind(Bytes64(TypeDescriptionOf<bool>()->mHash));
             return at != std::string::npos && PatchCount(bytes, at + 8, 0x7FFFFFFF);
         },
         "PropertySet", "too many keys"},
        {"huge parent count",
         [](std::string& bytes) {
             // The parent list's count comes just before the one parent name.
             const size_t at = bytes.find(Bytes64(Symbol("base.prop").GetCRC()));
             return at != std::string::npos && at >= 4 && PatchCount(bytes, at - 4, 0x7FFFFFFF);
         },
         "PropertySet", "2147483647 entries"},
    };
}

TEST_F(PropertySetFileRoadTest, ACorruptFileFailsItsLoadWithAMessageAndNoSet) {
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.mName);
        WriteChain();
        std::string bytes = mFolder.Read("child.prop");
        ASSERT_TRUE(damage.mApply(bytes));
        mFolder.Write("child.prop", bytes);
        StartRoad();

        Handle<PropertySet> child("child.prop");
        EXPECT_EQ(child.GetObject(), nullptr);
        EXPECT_TRUE(child.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoadFailed));
        EXPECT_FALSE(child.IsLoaded());
        EXPECT_TRUE(Logged("Cache", 1, "Could not load child.prop"));
        EXPECT_TRUE(Logged(damage.mChannel, 1, damage.mText));
        // A failed load is not retried by every access.
        ClearLines();
        EXPECT_EQ(child.GetObject(), nullptr);
        EXPECT_FALSE(Logged("Cache", 1));
    }
}

TEST_F(PropertySetFileRoadTest, ReloadingACorruptFileLeavesTheLoadedSetAsItWas) {
    using Reload = std::function<void(Handle<PropertySet>&)>;
    const std::vector<std::pair<const char*, Reload>> reloads = {
        {"LoadPropertySetNow", [](Handle<PropertySet>& handle) { LoadPropertySetNow(handle); }},
        {"Revert", [](Handle<PropertySet>& handle) { handle.Revert(); }},
    };
    for (const auto& [how, reload] : reloads)
        for (const Damage& damage : Damages()) {
            SCOPED_TRACE(std::string(how) + ", " + damage.mName);
            WriteChain();
            StartRoad();
            Handle<PropertySet> child("child.prop");
            PropertySet* set = child.GetObject();
            ASSERT_NE(set, nullptr);
            KeyWatcher watcher;
            ASSERT_TRUE(set->AddKeyCallback("depth", NewMethod(&watcher, &KeyWatcher::OnInt)));
            set->SetKeyValue<int32_t>("depth", 5, true); // a change not yet written

            std::string bytes = mFolder.Read("child.prop");
            ASSERT_TRUE(damage.mApply(bytes));
            mFolder.Write("child.prop", bytes);
            reload(child);

            EXPECT_TRUE(Logged("Cache", 1, "Could not load child.prop"));
            EXPECT_EQ(child.GetObject(), set) << "the loaded set stays";
            EXPECT_TRUE(child.IsLoaded());
            EXPECT_FALSE(child.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoadFailed));
            EXPECT_EQ(IntKey(set, "depth"), 5);
            EXPECT_EQ(IntKey(set, "shared"), 10);
            // Its callbacks are still there.
            PropertySet::FlushPendingCallbacks();
            set->SetKeyValue<int32_t>("depth", 6, true);
            PropertySet::FlushPendingCallbacks();
            EXPECT_EQ(watcher.mValues, (std::vector<int32_t>{5, 6}));
            EXPECT_TRUE(set->RemoveAllKeyCallbacks(&watcher));
        }
}

TEST_F(PropertySetFileRoadTest, ReloadingAGoodFileReadsItAgainAndKeepsTheChain) {
    WriteChain();
    StartRoad();
    Handle<PropertySet> child("child.prop");
    Handle<PropertySet> base("base.prop");
    Handle<PropertySet> root("root.prop");
    ASSERT_NE(child.GetObject(), nullptr);
    PropertySet* oldRoot = root.GetObject();
    {
        PropertySet changed;
        changed.mParentList.push_back(base);
        changed.SetKeyValue<int32_t>("depth", 3, true);
        PropertySet inner;
        inner.SetKeyValue<int32_t>("x", 8, true);
        changed.SetKeyValue<PropertySet>("inner", inner, true);
        Store("child.prop", changed);
        PropertySet newRoot;
        newRoot.SetKeyValue<int32_t>("shared", 30, true);
        Store("root.prop", newRoot);
    }

    // The set and, after it, every set of its chain are read again.
    LoadPropertySetNow(child);
    PropertySet* set = child.GetObject();
    ASSERT_NE(set, nullptr);
    ASSERT_NE(root.GetObject(), oldRoot);
    EXPECT_EQ(IntKey(set, "depth"), 3);
    EXPECT_EQ(IntKey(set, "shared"), 30) << "the reloaded parents are still its parents";
    EXPECT_FALSE(set->ExistKey("origin", true));
    PropertySet* inner = set->GetEmbeddedPropertySet("inner", false);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(IntKey(inner, "x"), 8);
    const String innerName = PropertySet::GetEmbeddedName(child.GetHandleObjectInfo(), Symbol("inner"));
    EXPECT_EQ(Handle<PropertySet>(Symbol(innerName)).GetObject(), inner);

    // The new parents know their children: changes reach the child's callbacks, and a parent stays locked.
    ASSERT_EQ(base.GetObject()->GetChildren().size(), 1u);
    EXPECT_EQ(base.GetObject()->GetChildren().front(), set);
    ASSERT_EQ(root.GetObject()->GetChildren().size(), 1u);
    EXPECT_EQ(root.GetObject()->GetChildren().front(), base.GetObject());
    EXPECT_EQ(base.GetHandleObjectInfo()->GetLockCount(), 1);
    EXPECT_EQ(root.GetHandleObjectInfo()->GetLockCount(), 1);
    KeyWatcher watcher;
    ASSERT_TRUE(set->AddKeyCallback("shared", NewMethod(&watcher, &KeyWatcher::OnInt)));
    root.GetObject()->SetKeyValue<int32_t>("shared", 31, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(watcher.mValues, std::vector<int32_t>{31});

    // Reverting a parent alone: its children move to the set read in its place.
    PropertySet* oldBase = base.GetObject();
    ASSERT_TRUE(base.Revert());
    ASSERT_NE(base.GetObject(), oldBase);
    ASSERT_EQ(base.GetObject()->GetChildren().size(), 1u);
    EXPECT_EQ(base.GetObject()->GetChildren().front(), set);
    ASSERT_EQ(set->GetParentList().size(), 1u);
    EXPECT_EQ(set->GetParentList().front().GetHandleObjectInfo(), base.GetHandleObjectInfo());
    EXPECT_EQ(IntKey(set, "shared"), 31);
}

TEST_F(PropertySetFileRoadTest, AParentThatDoesNotLoadIsKeptByName) {
    WriteChain();
    ASSERT_TRUE(std::filesystem::remove(mFolder.Join("base.prop")));
    StartRoad();
    {
        Handle<PropertySet> child("child.prop");
        PropertySet* set = child.GetObject();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(IntKey(set, "depth"), 2);
        EXPECT_FALSE(set->ExistKey("shared", true));
        ASSERT_EQ(set->GetParentList().size(), 1u);
        EXPECT_EQ(set->GetParentList().front().GetObjectName(), Symbol("base.prop"));
        EXPECT_TRUE(Handle<PropertySet>("base.prop").GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoadFailed));

        // Saved again, the set still names the parent, which may exist later.
        ASSERT_TRUE(child.Save());
        FinishSave(set);
    }
    const std::string saved = mFolder.Read("child.prop");
    WriteChain();
    mFolder.Write("child.prop", saved);
    StartRoad();
    ExpectChain(Handle<PropertySet>("child.prop").GetObject());
}

TEST_F(PropertySetFileRoadTest, UnloadingThroughTheCacheAndLoadingAgainGivesTheSameKeys) {
    WriteChain();
    StartRoad();
    Handle<PropertySet> child("child.prop");
    Handle<PropertySet> base("base.prop");
    Handle<PropertySet> root("root.prop");
    ASSERT_NE(child.GetObject(), nullptr);
    Set<Symbol> keysBefore;
    child.GetObject()->GetKeys(keysBefore, true);

    // A parent with a loaded child is locked; the child goes first, then the chain.
    EXPECT_FALSE(ObjectCache::UnloadObject(base));
    EXPECT_TRUE(ObjectCache::UnloadObject(child));
    EXPECT_FALSE(child.IsLoaded());
    EXPECT_EQ(ObjectCache::UnloadUnused(TypeDescriptionOf<PropertySet>()), 2u);
    EXPECT_FALSE(base.IsLoaded() || root.IsLoaded());
    EXPECT_EQ(base.GetHandleObjectInfo()->GetLockCount(), 0);

    // The next access reads the files again, parents included.
    PropertySet* set = child.GetObject();
    ExpectChain(set);
    Set<Symbol> keysAfter;
    set->GetKeys(keysAfter, true);
    EXPECT_EQ(keysAfter, keysBefore);
    EXPECT_TRUE(base.IsLoaded() && root.IsLoaded());
    const String innerName = PropertySet::GetEmbeddedName(child.GetHandleObjectInfo(), Symbol("inner"));
    EXPECT_EQ(Handle<PropertySet>(Symbol(innerName)).GetObject(), set->GetEmbeddedPropertySet("inner", false));
}

TEST_F(PropertySetFileRoadTest, AJsonDocumentInTheFolderReadsIntoASetButIsNoStoredSet) {
    WriteChain();
    mFolder.Write("doc.prop", R"({"a": 1, "b": [true, "two"], "": 2.5})");
    StartRoad();

    // The documents the engine reads as JSON are read from their stream into a set.
    PropertySet document;
    ASSERT_TRUE(document.ReadJson(mpLocation->OpenResource(Symbol("doc.prop"), eResourceAccess_Read, 0)));
    EXPECT_EQ(IntKey(&document, "a"), 1);
    PropertySet* array = document.GetEmbeddedPropertySet("b", false);
    ASSERT_NE(array, nullptr);
    bool first = false;
    EXPECT_TRUE(array->GetKeyValue<bool>("0", first, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(first);
    String second;
    EXPECT_TRUE(array->GetKeyValue<String>("1", second, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(second, "two");
    double unnamed = 0;
    EXPECT_TRUE(document.GetKeyValue<double>("Zero length JSON Key String", unnamed, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(unnamed, 2.5);

    // A ".prop" resource is a binary meta stream: a JSON text under that name is refused, cleanly.
    Handle<PropertySet> handle("doc.prop");
    EXPECT_EQ(handle.GetObject(), nullptr);
    EXPECT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoadFailed));
    EXPECT_TRUE(Logged("ResourceLocation", 0, "Could not read doc.prop"));
    // The stored sets beside it load all the same.
    ExpectChain(Handle<PropertySet>("child.prop").GetObject());
}

TEST_F(PropertySetFileRoadTest, TheBackgroundQueueLoadsTheSetAndTheParentsItNames) {
    WriteChain();
    StartRoad();
    StartLoadQueue();
    AsyncLoadManager* queue = AsyncLoadManager::Get();

    Handle<PropertySet> child("child.prop");
    HandleObjectInfo* record = child.GetHandleObjectInfo();
    ASSERT_TRUE(queue->LoadAsync(record, 0.0f));
    queue->FinishNow(record);
    EXPECT_FALSE(queue->HasPendingEntry(record));

    ASSERT_TRUE(child.IsLoaded());
    EXPECT_EQ(record->GetSizeKB(), 0u) << "finished by the queue, not by a load on this thread";
    PropertySet* set = child.GetObject();
    ExpectChain(set);
    EXPECT_EQ(set->GetHandleObjectInfo(), record);

    // The parents were queued by the worker that read the child, and finished before it.
    Handle<PropertySet> base("base.prop");
    Handle<PropertySet> root("root.prop");
    ASSERT_TRUE(base.IsLoaded() && root.IsLoaded());
    EXPECT_EQ(base.GetHandleObjectInfo()->GetSizeKB(), 0u);
    EXPECT_EQ(root.GetHandleObjectInfo()->GetSizeKB(), 0u);
    ASSERT_EQ(base.GetObject()->GetChildren().size(), 1u);
    EXPECT_EQ(base.GetObject()->GetChildren().front(), set);

    // Callbacks work on a set that came through the queue as on any other.
    KeyWatcher watcher;
    ASSERT_TRUE(set->AddKeyCallback("shared", NewMethod(&watcher, &KeyWatcher::OnInt)));
    root.GetObject()->SetKeyValue<int32_t>("shared", 12, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(watcher.mValues, std::vector<int32_t>{12});
}

TEST_F(PropertySetFileRoadTest, TheBackgroundQueueFailsACorruptFileCleanly) {
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.mName);
        WriteChain();
        std::string bytes = mFolder.Read("child.prop");
        ASSERT_TRUE(damage.mApply(bytes));
        mFolder.Write("child.prop", bytes);
        StartRoad();
        StartLoadQueue();
        AsyncLoadManager* queue = AsyncLoadManager::Get();

        Handle<PropertySet> child("child.prop");
        HandleObjectInfo* record = child.GetHandleObjectInfo();
        ASSERT_TRUE(queue->LoadAsync(record, 0.0f));
        queue->FinishNow(record);
        EXPECT_FALSE(queue->HasPendingEntry(record));
        EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eLoadFailed));
        EXPECT_EQ(child.GetObject(), nullptr);
        EXPECT_TRUE(Logged("-", 0, "Could not load child.prop in the background"));
        StopLoadQueue();
    }
}

} // namespace
