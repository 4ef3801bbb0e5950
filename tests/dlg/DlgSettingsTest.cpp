/*
 * Runs the dialog system's settings code against a real temporary folder: sets and serialized
 * objects are written there as files, and a rescan lets the resource system find them by name. The
 * base fixture starts and stops that system and clears the process-wide state, namely the
 * remembered system version and the note category registry. A derived fixture adds five property
 * sets and a settings object whose groups point at them, so tests can follow defaults from a
 * group's category to the parents of an object's user set. A file written after a scan needs
 * another scan before code under test can look it up. The remaining tests cover notes and the
 * property files made for a project.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/NoteCategory.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/model/DlgObjectProps.h"
#include "GameEngine/dlg/model/DlgSystem.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/dlg/model/Note.h"
#include "GameEngine/lang/LanguageResProxy.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Rect.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "dlg/DlgTestKinds.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace metatest;
using namespace dlgtest;

namespace dlgsettingstest {

// The resource system over a real folder that the game's data would be: files written there are found by
// name once the folder is scanned.
class DlgSettingsTest : public MetaRegistered {
protected:
    // Types are registered before the first scan, because reading any stored object needs their
    // descriptions. The remembered version and the categories outlive a single test, so they are
    // dropped here as well as in TearDown.
    void SetUp() override {
        MetaRegistered::SetUp();
        TypeDescriptionOf<Rule>();
        RegisterDlgModelTypes();
        TypeDescriptionOf<TestChild>();
        TypeDescriptionOf<TestNode>();
        ASSERT_TRUE(mFolder.Ok());
        Scan();
        ForgetDlgSystemVersion();
        NoteCategory::ClearRegistry();
    }
    void TearDown() override {
        ForgetDlgSystemVersion();
        NoteCategory::ClearRegistry();
        // The location is released before the resource system it belongs to shuts down, the same
        // order that Scan uses.
        mLocation = nullptr;
        ResourceSystem::Shutdown();
        MetaRegistered::TearDown();
    }
    // A location made before the files were written beside it would not know them.
    void Scan() {
        // On the first call there is no location yet, so nothing is shut down. On later calls the
        // whole resource system is restarted, which makes the next lookup by name start from the
        // files now in the folder.
        if (mLocation) {
            mLocation = nullptr;
            ResourceSystem::Shutdown();
        }
        ASSERT_TRUE(ResourceSystem::Initialize());
        mLocation = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<DlgData>/"), String(mFolder.Path().c_str()),
                                                                     false);
        ASSERT_TRUE(mLocation);
        ResourceLocations::GetRoot()->AddChild(Symbol("Project"), 0, mLocation.Get());
    }
    // Writes straight to the path on disk, past the resource system, so a test must call Scan
    // before it expects the set to be found by name.
    void StoreSet(const char* name, PropertySet& set) { ASSERT_TRUE(set.SaveToFile(String(mFolder.Join(name).c_str()))); }
    void StoreVersion(const char* name, int32_t version) {
        PropertySet info;
        info.SetKeyValue(Symbol(kDlgSystemVersionKey), version, true);
        StoreSet(name, info);
    }
    // The object arrives as a bare pointer, so the type passed with it must be the description of
    // exactly that object; nothing here can check the pair.
    void StoreObject(const char* name, void* object, MetaClassDescription* type) {
        const Bytes file = WriteObject(object, type);
        mFolder.Write(name, std::string(file.begin(), file.end()));
    }
    // Loads from disk at every call and not through a handle, so a test sees what the file holds
    // now. The caller owns the returned set.
    std::unique_ptr<PropertySet> Stored(const char* name) {
        return std::unique_ptr<PropertySet>(PropertySet::LoadFromFile(String(mFolder.Join(name).c_str())));
    }

    // Declared before the location, so it is destroyed after it.
    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
};

// Only version 2 turns the system on; a missing file, an older version and a newer one all leave
// it off. Each case then asks a second time with a contradicting file in place.
TEST_F(DlgSettingsTest, TheProjectsVersionFileChoosesTheSystemOnce) {
    struct Case {
        const char* mWhat;
        int32_t mVersion; // 0: no file
        bool mbEnabled;
    } cases[] = {
        {"no file", 0, false}, {"version 2", 2, true}, {"version 1", 1, false}, {"version 3", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        // Without this the answer remembered from the previous case would be given again and the
        // new file would not be looked at.
        ForgetDlgSystemVersion();
        std::filesystem::remove(mFolder.Join(kDlgSystemInfoFile));
        if (c.mVersion) StoreVersion(kDlgSystemInfoFile, c.mVersion);
        Scan();
        EXPECT_EQ(IsDlg20SystemEnabled(), c.mbEnabled);
        // Later questions never read the project again, whatever it holds by then.
        std::filesystem::remove(mFolder.Join(kDlgSystemInfoFile));
        // The opposite answer is stored on purpose. After the version 2 case the file says 1 and
        // the system must stay on; after the case without a file it says 2 and the system must
        // stay off, so a missing file is remembered too.
        StoreVersion(kDlgSystemInfoFile, c.mbEnabled ? 1 : 2);
        Scan();
        EXPECT_EQ(IsDlg20SystemEnabled(), c.mbEnabled);
    }
}

// The steps build on each other: switching off a system that is off changes nothing, switching on
// works without a new scan or a changed version file, and the last call must then have no effect.
TEST_F(DlgSettingsTest, TheSwitchTurnsALegacyProjectOnAtOnceAndNeverOff) {
    StoreVersion(kDlgSystemInfoFile, 1);
    Scan();
    DlgEnable20System(false);
    EXPECT_FALSE(IsDlg20SystemEnabled());
    DlgEnable20System(true);
    EXPECT_TRUE(IsDlg20SystemEnabled());
    DlgEnable20System(false);
    EXPECT_TRUE(IsDlg20SystemEnabled()) << "disabling a running system is refused";
}

// Defaults named by the project's settings, for nodes, children and folders.
class DlgDefaultsTest : public DlgSettingsTest {
protected:
    void SetUp() override {
        DlgSettingsTest::SetUp();
        // Every set holds its own file name under the same key, so a value found through a parent
        // shows that inheritance works.
        for (const char* name : {"all.prop", "nodes.prop", "children.prop", "folders.prop", "text.prop"}) {
            PropertySet set;
            set.SetKeyValue(Symbol("From"), String(name), true);
            StoreSet(name, set);
        }
        // The files were written after the base fixture's scan; the handles made below need them
        // to be known by name.
        Scan();
        // Categories 1000 to 1003 stand for all objects, all nodes, all children and all folders.
        // A small number such as 12 is matched with a node's own type.
        struct Group {
            int32_t mCat;
            const char* mName;
        } groups[] = {{1000, "all.prop"}, {1001, "nodes.prop"}, {1002, "children.prop"}, {1003, "folders.prop"},
                      {12, "text.prop"}};
        for (const Group& g : groups) {
            DlgObjectPropsMap::GroupDefinition* group = mSettings.mPropsMapUser.AddGroup();
            group->mGroupCat = g.mCat;
            group->mhProps = Handle<PropertySet>(g.mName);
        }
    }
    // Keeps the order of the handles, so comparing two results checks the order as well as the
    // content.
    static std::vector<Symbol> Names(const DCArray<Handle<PropertySet>>& handles) {
        std::vector<Symbol> names;
        for (const Handle<PropertySet>& h : handles) names.push_back(h.GetObjectName());
        return names;
    }
    static std::vector<Symbol> Names(std::initializer_list<const char*> texts) {
        std::vector<Symbol> names;
        for (const char* t : texts) names.push_back(Symbol(t));
        return names;
    }

    // Constructed with the fixture, before SetUp starts the resource system. The tests rely on it
    // holding just the five groups added in SetUp, whereas settings constructed inside a test body
    // begin with one group already.
    DlgSystemSettings mSettings;
};

// A node of type 12 matches categories 1000, 1001 and 12 and so collects three sets; type 1 has no
// group of its own and gets two. The names are expected in the order in which the groups were
// added.
TEST_F(DlgDefaultsTest, GroupsApplyByTheirCategory) {
    // The type is a static shared by every TestNode, so it has to be put back for the tests that
    // run later in the same process.
    const int32_t savedType = TestNode::sType;
    struct Case {
        const char* mWhat;
        int32_t mNodeType; // 0: a child; -1: a folder
        std::vector<Symbol> mNames;
    } cases[] = {
        {"a Text node", 12, Names({"all.prop", "nodes.prop", "text.prop"})},
        {"a Choices node", 1, Names({"all.prop", "nodes.prop"})},
        {"a child", 0, Names({"all.prop", "children.prop"})},
        {"a folder", -1, Names({"all.prop", "folders.prop"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        DCArray<Handle<PropertySet>> out;
        TestNode node;
        TestChild child;
        // Set before collecting, since GetType reads the static at the time of the call. The
        // folder case passes the same node object, and the method called decides that it is
        // treated as a folder.
        TestNode::sType = c.mNodeType;
        if (c.mNodeType > 0)
            EXPECT_TRUE(mSettings.mPropsMapUser.CollectForNode(node, out));
        else if (c.mNodeType == 0)
            EXPECT_TRUE(mSettings.mPropsMapUser.CollectForChild(child, out));
        else
            EXPECT_TRUE(mSettings.mPropsMapUser.CollectForFolder(node, out));
        EXPECT_EQ(Names(out), c.mNames);
    }
    TestNode::sType = savedType;
    // There is no map for the auxiliary kind, so callers have to expect null; for the production
    // kind the result points into the settings object itself.
    EXPECT_EQ(mSettings.GetPropsMap(eDlgPropsAux), nullptr);
    EXPECT_EQ(mSettings.GetPropsMap(eDlgPropsProduction), &mSettings.mPropsMapProduction);
}

TEST_F(DlgDefaultsTest, AUserSetOfInheritedKeysIsNotStoredAndComesBackWithTheDefaults) {
    // The settings are stored under the name by which the sync looks them up, so the child needs
    // no pointer to them.
    StoreObject(kDlgSystemSettingsFile, &mSettings, TypeDescriptionOf<DlgSystemSettings>());
    Scan();
    TestChild child;
    child.SyncDefaultProps(eDlgPropsUser);
    ASSERT_TRUE(child.mDlgObjectProps.HasProps(eDlgPropsUser));
    PropertySet* user = child.mDlgObjectProps.GetProps(eDlgPropsUser);
    // The stored settings list their groups in the order of the sets' names.
    std::vector<Symbol> parents;
    for (const Handle<PropertySet>& p : user->GetParentList()) parents.push_back(p.GetObjectName());
    std::vector<Symbol> expected = Names({"all.prop", "children.prop"});
    // The expected names are sorted as symbols, not as text, to match the order in which the
    // stored groups come back.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(parents, expected);
    String from;
    // The user set has no such key of its own, so the lookup succeeds only because it goes on to
    // the parents.
    EXPECT_TRUE(user->GetKeyValue(Symbol("From"), from, PropertySet::eWithParents));
    // A parent that is no default goes; the defaults already there stay in their order.
    user->AddParent(Handle<PropertySet>("text.prop"), false, false, false, false);
    // Syncing again removes the foreign parent and adds no duplicates: three parents become the
    // two defaults.
    child.SyncDefaultProps(eDlgPropsUser);
    EXPECT_EQ(user->GetParentList().size(), 2u);
    EXPECT_FALSE(user->HasParent(Handle<PropertySet>("text.prop"), false));

    MetaClassDescription* type = TypeDescriptionOf<TestChild>();
    const Bytes file = WriteObject(&child, type);
    EXPECT_EQ(child.mDlgObjectProps.GetProps(eDlgPropsUser), user) << "writing leaves the object as it was";
    TestChild read;
    {
        // The two passes are run by hand to look at the object between them. After the member pass
        // the user set is absent, which proves it was not in the file; the finishing pass then
        // makes it from the defaults.
        MetaStream stream;
        ASSERT_TRUE(stream.Open(StreamOf(file), eMetaStream_Read, nullptr));
        ASSERT_EQ(MetaPerformOperation(&read, type, nullptr, MetaOperation_StreamMembers, &stream), eMetaOp_Succeed);
        EXPECT_FALSE(read.mDlgObjectProps.HasProps(eDlgPropsUser)) << "a set without keys of its own is not stored";
        ASSERT_EQ(MetaPerformOperation(&read, type, nullptr, MetaOperation_StreamFinish, &stream), eMetaOp_Succeed);
    }
    ASSERT_TRUE(read.mDlgObjectProps.HasProps(eDlgPropsUser));
    EXPECT_EQ(read.mDlgObjectProps.GetProps(eDlgPropsUser)->GetParentList().size(), 2u);

    // A set with a key of its own is stored with it; a copy owns another set.
    read.mDlgObjectProps.GetProps(eDlgPropsProduction)->SetKeyValue(Symbol("Output Index"), int32_t(7), true);
    TestChild again;
    ASSERT_EQ(ReadObject(WriteObject(&read, type), &again, type), eMetaOp_Succeed);
    int32_t index = 0;
    ASSERT_TRUE(again.mDlgObjectProps.HasProps(eDlgPropsProduction));
    // Only own keys are asked for, so a value inherited from some default could not make this
    // pass.
    EXPECT_TRUE(again.mDlgObjectProps.GetProps(eDlgPropsProduction)->GetKeyValue(Symbol("Output Index"), index,
                                                                                 PropertySet::eOwnKeysOnly));
    EXPECT_EQ(index, 7);
    TestChild copy(again);
    EXPECT_NE(copy.mDlgObjectProps.GetProps(eDlgPropsProduction), again.mDlgObjectProps.GetProps(eDlgPropsProduction));
}

// Four groups go in and three come out, because text.prop is named twice. The id -1 marks a group
// without a number; reading gives such groups 1, 2 and 3, and the next group added gets 4.
TEST_F(DlgDefaultsTest, MapsStoreEachSetOnceInNameOrderAndNumberGroupsStoredWithoutIds) {
    DlgObjectPropsMap map;
    for (const char* name : {"text.prop", "all.prop", "text.prop", "missing.prop"}) {
        DlgObjectPropsMap::GroupDefinition* group = map.AddGroup();
        group->mhProps = Handle<PropertySet>(name);
        group->miUniqueID = -1;
    }
    MetaClassDescription* type = TypeDescriptionOf<DlgObjectPropsMap>();
    const Bytes file = WriteObject(&map, type);
    DlgObjectPropsMap read;
    read.AddGroup(); // replaced
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    ASSERT_EQ(read.GetNumGroups(), 3) << "a set that no location holds still names its group";
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(read.GetGroup(i)->miUniqueID, i + 1);
    // Name order means ascending CRC of the names, not alphabetical order.
    for (int32_t i = 1; i < 3; ++i)
        EXPECT_LT(read.GetGroup(i - 1)->mhProps.GetObjectName().GetCRC(),
                  read.GetGroup(i)->mhProps.GetObjectName().GetCRC());
    EXPECT_EQ(read.AddGroup()->miUniqueID, 4);

    // A new settings object names the choice presentation for every child; a stored one replaces it.
    DlgSystemSettings fresh;
    ASSERT_EQ(fresh.mPropsMapUser.GetNumGroups(), 1);
    EXPECT_EQ(fresh.mPropsMapUser.GetGroup(0)->mGroupCat, DlgObjectPropsMap::eGroupCatAllChildren);
    EXPECT_TRUE(fresh.mPropsMapUser.GetGroup(0)->mhProps == Handle<PropertySet>(kDlgChoicePresentationFile));
    EXPECT_TRUE(fresh.mPropsMapUser.GetGroup(0)->mhProps.GetHandleObjectInfo());
    EXPECT_EQ(fresh.mPropsMapProduction.GetNumGroups(), 0);
    // Reading replaces the group the new object started with: the result is 5 groups, not 6.
    ASSERT_EQ(ReadObject(WriteObject(&mSettings, TypeDescriptionOf<DlgSystemSettings>()), &fresh,
                         TypeDescriptionOf<DlgSystemSettings>()),
              eMetaOp_Succeed);
    EXPECT_EQ(fresh.mPropsMapUser.GetNumGroups(), 5);

    // A stored group count beyond the bytes left fails before anything is made.
    DlgObjectPropsMap bad;
    // The data claims 100000 groups and ends there, so the count itself has to be rejected.
    EXPECT_EQ(ReadObject(FileOf(LE32(100000)), &bad, type), eMetaOp_Fail);
    EXPECT_EQ(bad.GetNumGroups(), 0);
}

// A tree's second pass asks for the settings once for all its objects: every node, child and folder still
// gets the defaults of its own category, and the next read asks again.
TEST_F(DlgDefaultsTest, EveryObjectOfAReadTreeGetsItsDefaultsAndEachReadAsksAgain) {
    StoreObject(kDlgSystemSettingsFile, &mSettings, TypeDescriptionOf<DlgSystemSettings>());
    Scan();
    const auto id = [](const char* name) { return DlgObjID(Symbol(name)); };
    Dlg dlg;
    Ptr<DlgFolder> folder = dlg.AddFolder(Symbol("Evening"), id("evening"), false);
    ASSERT_TRUE(folder);
    // The folder gets one child and the Choices node one choice, so that objects nested below the
    // top level are covered by the second pass too.
    auto* head = EngineNew<DlgFolderChild>();
    head->mDlgObjID = id("head");
    ASSERT_TRUE(folder->AddChild(head));
    for (const char* name : {"ask", "say"}) {
        Ptr<DlgNode> node;
        if (name[0] == 'a')
            DlgNodeChoices::GetFactory()->Create(node);
        else
            DlgNodeText::GetFactory()->Create(node);
        // The ids are what FindNode uses after reading, so every node needs a distinct one.
        node->mDlgObjID = id(name);
        if (name[0] == 'a') {
            auto* choice = EngineNew<DlgChoice>();
            choice->mDlgObjID = id("choice");
            ASSERT_TRUE(static_cast<DlgNodeChoices*>(node.Get())->mChoices.AddChild(choice));
        }
        ASSERT_TRUE(dlg.AddNode(node.Get()));
    }
    // The same bytes are read twice below, so a difference between the two results can come only
    // from the settings.
    const Bytes file = WriteObject(&dlg, TypeDescriptionOf<Dlg>());

    // Gives an empty list when the object has no user set, and sorts the names so that the
    // comparisons do not depend on parent order.
    const auto parents = [](DlgObjectPropsOwner& owner) {
        std::vector<Symbol> names;
        if (PropertySet* user = owner.mDlgObjectProps.GetProps(eDlgPropsUser))
            for (const Handle<PropertySet>& p : user->GetParentList()) names.push_back(p.GetObjectName());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto sorted = [](std::vector<Symbol> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    Dlg read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<Dlg>()), eMetaOp_Succeed);
    EXPECT_EQ(DlgDefaultPropsScope::Current(), nullptr) << "the read's scope ends with it";
    ASSERT_EQ(read.GetNumNodes(), 2);
    ASSERT_EQ(read.GetNumFolders(), 1);
    EXPECT_EQ(parents(*read.GetFolder(0)), sorted(Names({"all.prop", "folders.prop"})));
    EXPECT_EQ(parents(*read.GetFolder(0)->GetChild(0)), sorted(Names({"all.prop", "children.prop"})));
    DlgNode* ask = read.FindNode(id("ask"));
    ASSERT_TRUE(ask);
    EXPECT_EQ(parents(*ask), sorted(Names({"all.prop", "nodes.prop"})));
    ASSERT_EQ(static_cast<DlgNodeChoices*>(ask)->mChoices.GetNumChildren(), 1);
    EXPECT_EQ(parents(*static_cast<DlgNodeChoices*>(ask)->mChoices.GetChild(0)),
              sorted(Names({"all.prop", "children.prop"})));
    ASSERT_TRUE(read.FindNode(id("say")));
    EXPECT_EQ(parents(*read.FindNode(id("say"))), sorted(Names({"all.prop", "nodes.prop", "text.prop"})));

    // Settings that change between two reads: the second read has the new ones.
    mSettings.mPropsMapUser.Clear();
    DlgObjectPropsMap::GroupDefinition* only = mSettings.mPropsMapUser.AddGroup();
    only->mGroupCat = 1000;
    only->mhProps = Handle<PropertySet>("all.prop");
    StoreObject(kDlgSystemSettingsFile, &mSettings, TypeDescriptionOf<DlgSystemSettings>());
    // Restarting the resource system drops the settings loaded for the first read; the file just
    // overwritten is then found afresh.
    Scan();
    Dlg again;
    ASSERT_EQ(ReadObject(file, &again, TypeDescriptionOf<Dlg>()), eMetaOp_Succeed);
    ASSERT_TRUE(again.FindNode(id("say")));
    // The sets with inherited keys only were not written with the tree, so no parent from the
    // earlier settings can linger here.
    EXPECT_EQ(parents(*again.FindNode(id("say"))), Names({"all.prop"}));
    EXPECT_EQ(parents(*again.GetFolder(0)), Names({"all.prop"}));
}

// "Bugs" takes id 1 and "Category 0" id 2, so "Category 48" takes id 50 and fills the registry;
// "Category 49" and those after it are refused.
TEST_F(DlgSettingsTest, NoteCategoriesAreUniqueIgnoringCaseAndAtMostFifty) {
    EXPECT_TRUE(NoteCategory::Add(String("Bugs"), Color(1, 0, 0, 1)));
    EXPECT_FALSE(NoteCategory::Add(String("BUGS"), Color(0, 1, 0, 1)));
    ASSERT_NE(NoteCategory::FindByName(String("bugs")), nullptr);
    // Still red: the refused second Add did not overwrite the color of the first.
    EXPECT_EQ(NoteCategory::FindByName(String("bugs"))->mColor.r, 1.0f);
    EXPECT_EQ(NoteCategory::FindByName(String("bugs"))->miUniqueID, 1);
    for (int32_t i = 0; i < 60; ++i) NoteCategory::Add(String("Category ") + String(i), Color(0, 0, 0, 1));
    EXPECT_EQ(NoteCategory::GetCount(), NoteCategory::kMaxCategories);
    EXPECT_NE(NoteCategory::FindByName(String("Category 48")), nullptr);
    EXPECT_EQ(NoteCategory::FindByName(String("Category 49")), nullptr);
    EXPECT_EQ(NoteCategory::FindByID(50)->mName, String("Category 48"));
    EXPECT_EQ(NoteCategory::FindByID(51), nullptr);
}

TEST_F(DlgSettingsTest, NotesKeepTheirEntriesAndCollectionsTheirIds) {
    NoteCollection notes;
    Note* first = nullptr;
    EXPECT_EQ(notes.AddNote(&first), 1);
    EXPECT_EQ(notes.AddNote(), 2);
    ASSERT_NE(first, nullptr);
    first->mName = "Lines to check";
    for (const char* text : {"one", "two", "three"}) {
        Note::Entry* entry = first->AddEntry();
        entry->mText = text;
        entry->mCategory = "Bugs";
        entry->mAuthor = "Ada";
    }
    // Removing an id that no entry has is harmless and leaves the three entries in place.
    first->RemoveEntry(99);
    EXPECT_EQ(first->mEntries.GetSize(), 3);
    // The category is matched by its text without regard to case; it is not in the registry, which
    // SetUp emptied.
    EXPECT_TRUE(notes.HasEntryInCategory(String("BUGS")));
    EXPECT_FALSE(notes.HasEntryInCategory(String("Ideas")));

    MetaClassDescription* type = TypeDescriptionOf<NoteCollection>();
    const Bytes file = WriteObject(&notes, type);
    NoteCollection read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    ASSERT_NE(read.FindEntry(1), nullptr);
    const Note& note = *read.FindEntry(1);
    EXPECT_EQ(note.mName, String("Lines to check"));
    ASSERT_EQ(note.mEntries.GetSize(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(note.mEntries[i]->miUniqueID, first->mEntries[i]->miUniqueID);
        EXPECT_EQ(note.mEntries[i]->mText, first->mEntries[i]->mText);
        EXPECT_EQ(note.mEntries[i]->mStamp.mYear, first->mEntries[i]->mStamp.mYear);
        EXPECT_EQ(note.mEntries[i]->mDlgObjID.mID.GetCRC(), 0u);
    }
    EXPECT_EQ(read.FindEntry(1)->AddEntry()->miUniqueID, 4) << "the note's ids go on from the stored next id";
    EXPECT_EQ(read.AddNote(), 3);
    Set<int> ids;
    // The 7 is there beforehand to tell the two modes apart: with false the ids are added to the
    // set, with true the set is emptied first.
    ids.insert(7);
    read.GetNoteIDs(ids, false);
    EXPECT_EQ(ids, (Set<int>{1, 2, 3, 7}));
    read.GetNoteIDs(ids, true);
    EXPECT_EQ(ids, (Set<int>{1, 2, 3}));

    // A copy keeps the next id; a note read under an id already held replaces the old one.
    NoteCollection copy(notes);
    EXPECT_EQ(copy.AddNote(), 3);
    // The copy has notes of its own, so editing one collection cannot change the other.
    EXPECT_NE(copy.FindEntry(1), notes.FindEntry(1));
    for (int32_t i = 0; i < 2; ++i) { // the first reads build what every later read shares (pool pages)
        NoteCollection warm;
        ASSERT_EQ(ReadObject(file, &warm, type), eMetaOp_Succeed);
        ASSERT_EQ(ReadObject(file, &warm, type), eMetaOp_Succeed);
    }
    // Measured only after the warm-up reads, since memory that stays allocated for sharing would
    // otherwise look like a leak.
    const int64_t before = EngineHeap::BytesInUse();
    {
        NoteCollection twice;
        ASSERT_EQ(ReadObject(file, &twice, type), eMetaOp_Succeed);
        // The second read brings ids 1 and 2 again, so the collection still holds 2 notes and not
        // 4.
        ASSERT_EQ(ReadObject(file, &twice, type), eMetaOp_Succeed);
        EXPECT_EQ(twice.mNotes.size(), 2u);
    }
    EXPECT_EQ(EngineHeap::BytesInUse(), before) << "the notes read first were deleted when replaced";

    EXPECT_FALSE(notes.RemoveNote(5));
    EXPECT_TRUE(notes.RemoveNote(2));
    // Clearing also starts the numbering over, so the next note gets id 1 although 1 and 2 were
    // used before.
    notes.Clear();
    EXPECT_EQ(notes.AddNote(), 1);

    // Stored counts are bounded by the bytes left.
    const Bytes section = DefaultSectionOf(file);
    Bytes huge = section;
    const size_t countAt = 8; // after the generator's block
    // The four bytes, lowest first, make a count of 0x0FFFFFFF, or 268435455 notes, far more than
    // the section could hold.
    huge[countAt] = 0xFF;
    huge[countAt + 1] = 0xFF;
    huge[countAt + 2] = 0xFF;
    huge[countAt + 3] = 0x0F;
    NoteCollection bad;
    EXPECT_EQ(ReadObject(FileOf(huge), &bad, type), eMetaOp_Fail);
    EXPECT_TRUE(bad.mNotes.empty());
}

TEST_F(DlgSettingsTest, ModuleAndToolFilesAreWrittenWhereMissing) {
    PropertySet existing;
    existing.SetKeyValue(Symbol("Output Index"), int32_t(5), true);
    // This file exists before the pass with a value of its own, to show that the pass fills in
    // missing files and does not overwrite.
    StoreSet(kDlgOutputIndexFile, existing);
    Scan();
    ASSERT_TRUE(CreateDlgModulePropFiles(mLocation.Get()));
    for (const char* name : gDlgModulePropFiles) {
        SCOPED_TRACE(name);
        std::unique_ptr<PropertySet> set = Stored(name);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetNumKeys(false), 0);
    }
    bool on = false;
    ASSERT_NE(Stored(kDlgScriptOutputFile), nullptr);
    EXPECT_TRUE(Stored(kDlgScriptOutputFile)->GetKeyValue(Symbol("Include In Script Output"), on, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(on);
    int32_t index = 0;
    EXPECT_TRUE(Stored(kDlgOutputIndexFile)->GetKeyValue(Symbol("Output Index"), index, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(index, 5) << "a value the project chose stays";
    EXPECT_EQ(Stored(kDlgOutdatedChoreFile)->GetNumKeys(false), 2);
    // The total covers every file in the folder, including the one stored above, so it changes
    // whenever the pass makes one file more or less.
    EXPECT_EQ(mFolder.Entries().size(), 31u) << "nothing half-written beside the files";

    // The choice presentation's defaults come with the pass; the project's dialog file on request.
    ASSERT_TRUE(CreateDlgChoicePresentationPropFile(mLocation.Get()));
    ASSERT_NE(Stored(kDlgChoicePresentationFile), nullptr);
    EXPECT_TRUE(Stored(kDlgChoicePresentationFile)->ExistKey(Symbol(kDlgChoiceIconKey), false));
    LanguageResProxy displayText;
    // Starts at a value other than the expected 0, so the check below shows that the key was
    // really read.
    displayText.mID = 7;
    EXPECT_TRUE(Stored(kDlgChoicePresentationFile)
                    ->GetKeyValue(Symbol(kDlgChoiceDisplayTextKey), displayText, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(displayText.mID, 0u) << "the choice's display text is an empty line by default";
    ASSERT_TRUE(CreateDlgProjectPropFile(mLocation.Get()));
    ASSERT_NE(Stored(kDlgProjectFile), nullptr);
    EXPECT_EQ(Stored(kDlgProjectFile)->GetNumKeys(false), 4);

    // Asking for the preferences is enough to create their file; the default window spans 500 by
    // 350 units from the point 100, 100.
    ASSERT_TRUE(GetNoteToolPrefs(mLocation.Get()));
    Rect position;
    ASSERT_NE(Stored(kNoteToolPrefsFile), nullptr);
    EXPECT_TRUE(Stored(kNoteToolPrefsFile)->GetKeyValue(Symbol("Note Editor Position"), position, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(position.left, 100);
    EXPECT_EQ(position.top, 100);
    EXPECT_EQ(position.right, 600);
    EXPECT_EQ(position.bottom, 450);
}

} // namespace dlgsettingstest
