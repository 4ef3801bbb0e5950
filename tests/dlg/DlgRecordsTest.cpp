/*
 * Checks the dialog system's small record types against hand-written layouts and exercises their
 * behavior through type descriptions. A table of expected names, member types, flags and nested
 * layouts is compared with the live descriptions, and the later tests then make, destroy, cast,
 * clear and store objects by way of those same descriptions. The layout constants build on one
 * another by address, from plain ids up to the whole dialog tree. The fixture's base class does
 * the type registration, so each test looks its descriptions up inside its own body.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgNames.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/dlg/NoteCategory.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "support/DescriptionExpect.h"

#include <gtest/gtest.h>

using namespace metatest;
using namespace testsupport;

namespace dlgrecordstest {

class DlgRecordsTest : public MetaRegistered {};

// A layout points at the layouts of its parts, so a part has to be declared above its user and
// stay at namespace scope to live as long. Template names are written without spaces, as in
// unsignedint; a space added here would make a different name.
const RefLayout kFlagMapRef = RefNodeContainer("Map<Symbol,int,less<Symbol>>");
const RefLayout kFlagMapReverseRef = RefNodeContainer("Map<int,Symbol,less<int>>");
const RefLayout kLinesRef = RefNodeContainer("Map<unsignedint,LanguageRes,less<unsignedint>>");
const RefLayout kPairArrayRef = RefArray("DCArray<ProjectDatabaseIDPair>");
const RefLayout kParentsRef = RefNodeContainer("List<Handle<PropertySet>>");
const RefLayout kLoaderRef{"DependencyLoader<1>", false};
const RefLayout kJiraRecordsRef = RefNodeContainer("Map<String,Ptr<JiraRecord>,less<String>>");
const RefLayout kJiraRef{"JiraRecordManager", false, {{"mRecords", &kJiraRecordsRef}}};

const RefLayout kId{"DlgObjID", false, {{"mID", &kRefSymbol}}};
const RefLayout kOwner{"DlgObjIDOwner", false, {{"mDlgObjID", &kId}}};
const RefLayout kUidOwner{"UID::Owner", false, {{"miUniqueID", &kRefInt32}}};
const RefLayout kTaskOwner{"TaskOwner", false, {{"mTaskID", &kRefUInt32}}};
const RefLayout kFlags{"Flags", true, {{"mFlags", &kRefInt32}}};
const RefLayout kUidGenerator{"UID::Generator", false, {{"miNextUniqueID", &kRefInt32}}};
const RefLayout kRegistry{"LocalizationRegistry",
                          false,
                          {{"mFlagIndexMap", &kFlagMapRef}, {"mFlagIndexMapReverse", &kFlagMapReverseRef}}};
const RefLayout kLangDB{"LanguageDB",
                        false,
                        {{"Baseclass_UID::Owner", &kUidOwner},
                         {"Baseclass_UID::Generator", &kUidGenerator},
                         {"mLanguageResources", &kLinesRef},
                         {"mRegistry", &kRegistry},
                         {"mFlags", &kFlags},
                         {"mProjectID", &kRefUInt32},
                         {"mExpandedIDRanges", &kPairArrayRef}}};
const RefLayout kProps{"PropertySet",
                       false,
                       {{"mPropVersion", &kRefInt32}, {"mPropertyFlags", &kFlags}, {"mParentList", &kParentsRef}}};
// Members are listed with the two bases first, each under a Baseclass_ name. The language
// database, flags and property set reuse the layouts above, so a change to one of those parts has
// to be made in one place and reaches each layout that points at it.
const RefLayout kTree{"Dlg",
                      false,
                      {{"Baseclass_DlgObjIDOwner", &kOwner},
                       {"Baseclass_TaskOwner", &kTaskOwner},
                       {"mName", &kRefString},
                       {"mVersion", &kRefInt32},
                       {"mDefFolderID", &kId},
                       {"mLangDB", &kLangDB},
                       {"mProjectID", &kRefUInt32},
                       {"mResourceLocationID", &kRefSymbol},
                       {"mChronology", &kRefInt32},
                       {"mFlags", &kFlags},
                       {"mDependencies", &kLoaderRef},
                       {"mProdReportProps", &kProps},
                       {"mJiraRecordManager", &kJiraRef},
                       {"mbHasToolOnlyData", &kRefBool}}};
const RefLayout kCategory{"NoteCategory",
                          false,
                          {{"Baseclass_UID::Owner", &kUidOwner}, {"mName", &kRefString}, {"mColor", &kRefColor}}};

TEST_F(DlgRecordsTest, DescriptionsMatchTheirStoredForm) {
    // A row holds the live description, its layout, the file extension (nullptr where the type has
    // none), a number, the members and a list of numbers. Base classes carry
    // MetaMemberFlag_BaseClass, the id members of the two owner types carry 0x20, and a member
    // without a third value relies on the default flags.
    const ExpectedDescription cases[] = {
        {TypeDescriptionOf<Dlg>(),
         &kTree,
         "dlog",
         8,
         {{"Baseclass_DlgObjIDOwner", "DlgObjIDOwner", MetaMemberFlag_BaseClass},
          {"Baseclass_TaskOwner", "TaskOwner", MetaMemberFlag_BaseClass},
          {"mName", "String"},
          {"mVersion", "int32"},
          {"mDefFolderID", "DlgObjID"},
          {"mLangDB", "LanguageDB"},
          {"mProjectID", "uint32"},
          {"mResourceLocationID", "Symbol"},
          {"mChronology", "int32"},
          {"mFlags", "Flags"},
          {"mDependencies", "DependencyLoader<1>"},
          {"mProdReportProps", "PropertySet"},
          {"mJiraRecordManager", "JiraRecordManager"},
          {"mbHasToolOnlyData", "bool"}},
         {74, 75, 28, 22, 15, 54, 72}},
        {TypeDescriptionOf<DlgObjID>(), &kId, nullptr, 0, {{"mID", "Symbol"}}, {}},
        {TypeDescriptionOf<DlgObjIDOwner>(), &kOwner, nullptr, 0, {{"mDlgObjID", "DlgObjID", 0x20}}, {31}},
        {TypeDescriptionOf<UID::Owner>(), &kUidOwner, nullptr, 0, {{"miUniqueID", "int32", 0x20}}, {}},
        {TypeDescriptionOf<NoteCategory>(), &kCategory, nullptr, 0,
         {{"Baseclass_UID::Owner", "UID::Owner", MetaMemberFlag_BaseClass}, {"mName", "String"}, {"mColor", "Color"}},
         {}},
    };
    for (const ExpectedDescription& c : cases) ExpectDescription(c);
}

TEST_F(DlgRecordsTest, TreesAreMadeButNeverCopiedThroughTheirDescription) {
    MetaClassDescription* type = TypeDescriptionOf<Dlg>();
    auto* made = static_cast<Dlg*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mTaskID, 0u);
    // Found as a task owner, the tree reports itself.
    void* object = static_cast<TaskOwner*>(made);
    // CastToConcrete receives both pointers by address and updates them in place. The pair goes in
    // as a TaskOwner and its description, and comes out as the start of the Dlg and the Dlg
    // description. The address differs from the TaskOwner part whenever that base does not sit at
    // offset zero.
    MetaClassDescription* described = TypeDescriptionOf<TaskOwner>();
    EXPECT_EQ(described->CastToConcrete(&object, &described), type);
    EXPECT_EQ(object, static_cast<void*>(made));

    // Raw storage has to carry the alignment of Dlg, since a byte array alone promises none.
    // CopyConstruct answers null and leaves no object there, so the same bytes can be used for
    // Construct right after.
    alignas(Dlg) unsigned char place[sizeof(Dlg)];
    EXPECT_EQ(type->CopyConstruct(place, made), nullptr) << "a copy would share the tree's contents";
    auto* built = static_cast<Dlg*>(type->Construct(place));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetMetaClassDescription(), type);
    // The two objects end differently: the one built in local storage is destroyed without freeing
    // memory, while the one from New goes to Delete, which gives its memory back as well.
    type->Destroy(built);
    type->Delete(made);
}

TEST_F(DlgRecordsTest, IdsStartAsTheNoneIdAndClearToTheBlankId) {
    // Two different ids mean nothing here. A fresh id holds the hash of a marker name and equals
    // NoID; a cleared id holds CRC 0. Code that tests for one of them does not catch the other.
    EXPECT_EQ(DlgObjID().mID.GetCRC(), testsupport::ReferenceNameHash("_*_**_TheEnd_**_*_"));
    EXPECT_EQ(DlgObjID::NoID, DlgObjID());
    DlgObjID id(Symbol("node"));
    id.Clear();
    EXPECT_EQ(id.mID.GetCRC(), 0u);

    MetaClassDescription* type = TypeDescriptionOf<DlgObjID>();
    auto* made = static_cast<DlgObjID*>(type->New());
    ASSERT_NE(made, nullptr);
    // New has to run the real constructor. Memory that was merely zeroed would give the blank id
    // with CRC 0, which is not NoID.
    EXPECT_EQ(*made, DlgObjID::NoID);
    type->Delete(made);

    // A member id is framed by its own block: the size word, then the 64-bit CRC.
    DlgObjIDOwner owner(DlgObjID(Symbol("a")));
    // The size word counts itself: 4 bytes for the word plus 8 for the CRC make 12.
    EXPECT_EQ(DefaultSectionOf(WriteObject(&owner, TypeDescriptionOf<DlgObjIDOwner>())),
              LE32(12) + LE64(Symbol("a").GetCRC()));
}

// A dialog object with ids of its own besides its base's, described at run time.
struct Folder : DlgObjIDOwner {
    // The two members differ in one level of wrapping: this is an id by itself, the next is an
    // owner holding an id. Clearing goes by owners, so this one has to keep its value.
    DlgObjID mDefaultChild{Symbol("child")};
    DlgObjIDOwner mNested{DlgObjID(Symbol("nested"))};
};

TEST_F(DlgRecordsTest, ClearingIdsReachesTheObjectAndEveryOwnerInside) {
    // The description is assembled by hand: base at offset 0, then the two members at their real
    // offsets, and Publish after the last of them. Clearing finds the nested owner through these
    // entries, so a member left out here would not be reached.
    MetaClassDescription* folderType = MetaClassDescription::NewRuntime("DlgRecordsTestFolder", sizeof(Folder));
    MetaDescriptionBuilder b(*folderType);
    b.Member("Baseclass_DlgObjIDOwner", 0, TypeDescriptionOf<DlgObjIDOwner>(), MetaMemberFlag_BaseClass);
    b.Member("mDefaultChild", MetaFieldOffset(&Folder::mDefaultChild), TypeDescriptionOf<DlgObjID>());
    b.Member("mNested", MetaFieldOffset(&Folder::mNested), TypeDescriptionOf<DlgObjIDOwner>());
    folderType->Publish();

    Folder folder;
    folder.mDlgObjID = DlgObjID(Symbol("folder"));
    // Through the owner's own operation: its id, and the owners among the members.
    EXPECT_EQ(DlgObjIDOwner::MetaOperation_ClearDlgObjIDs(&folder, folderType, nullptr, nullptr), eMetaOp_Succeed);
    EXPECT_EQ(folder.mDlgObjID.mID.GetCRC(), 0u);
    EXPECT_EQ(folder.mNested.mDlgObjID.mID.GetCRC(), 0u);
    EXPECT_EQ(folder.mDefaultChild.mID, Symbol("child")) << "a bare id is not an owner's";

    // A null object counts as success, so a caller walking optional objects needs no check of its
    // own.
    EXPECT_EQ(DlgObjIDOwner::MetaOperation_ClearDlgObjIDs(nullptr, folderType, nullptr, nullptr), eMetaOp_Succeed);
}

TEST_F(DlgRecordsTest, NoteCategoriesStartWithoutAnIdInOpaqueBlack) {
    MetaClassDescription* type = TypeDescriptionOf<NoteCategory>();
    auto* category = static_cast<NoteCategory*>(type->New());
    ASSERT_NE(category, nullptr);
    // An unassigned id is -1, not 0. Alpha starts at 1 while red is 0, which a zero-filled object
    // would not give.
    EXPECT_EQ(category->miUniqueID, -1);
    EXPECT_TRUE(category->mName.empty());
    EXPECT_EQ(category->mColor.r, 0.0f);
    EXPECT_EQ(category->mColor.a, 1.0f);
    EXPECT_EQ(category->GetMetaClassDescription(), type);
    UID::Owner* base = category;
    EXPECT_EQ(base->GetMetaClassDescription(), type) << "asked through its base it reports itself";
    type->Delete(category);

    // A map of categories inserts the default category for a missing value.
    Map<String, NoteCategory> categories;
    const String key("Bugs");
    // A null value pointer asks for a default-constructed element under the key. The -1 checked
    // next shows that the NoteCategory constructor ran for the new entry.
    ASSERT_TRUE(categories.SetElement(0, &key, nullptr, type));
    EXPECT_EQ(categories["Bugs"].miUniqueID, -1);
    EXPECT_EQ(categories.GetElementType(), type);
    EXPECT_STREQ(kDlgVisDiedOffSuffix, "vis died off");
}

} // namespace dlgrecordstest
