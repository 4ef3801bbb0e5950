/*
 * Checks the type descriptions of the language classes against hand-written reference layouts,
 * then uses those descriptions to make, copy, cast and destroy objects. The layouts build on one
 * another, from single fields up to the whole line database, and one table pairs them with the
 * properties each description must report. The remaining tests go through untyped pointers, so
 * construction, default values and ownership are exercised the way generic code meets them.
 * Objects from New end with Delete, those built in local storage with Destroy.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/lang/JiraRecordManager.h"
#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageRegister.h"
#include "GameEngine/lang/LanguageResourceProxy.h"
#include "GameEngine/lang/LocalizationRegistry.h"
#include "GameEngine/lang/ProjectDatabaseIDPair.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "support/DescriptionExpect.h"

#include <gtest/gtest.h>

using namespace metatest;
using namespace testsupport;

namespace langdesctest {

class LangDescriptionTest : public MetaRegistered {};

// Layouts refer to one another by address, so a nested one has to be declared before the layout
// that contains it: kFlagMap comes before kRegistry, which comes before kDatabase.
const RefLayout kPair{"ProjectDatabaseIDPair", false, {{"mProjectID", &kRefUInt32}, {"mDBID", &kRefInt32}}};
const RefLayout kPairArray = RefArray("DCArray<ProjectDatabaseIDPair>");
const RefLayout kFlagMap = RefNodeContainer("Map<Symbol,int,less<Symbol>>");
const RefLayout kFlagMapReverse = RefNodeContainer("Map<int,Symbol,less<int>>");
const RefLayout kRegistry{"LocalizationRegistry",
                          false,
                          {{"mFlagIndexMap", &kFlagMap}, {"mFlagIndexMapReverse", &kFlagMapReverse}}};
const RefLayout kJiraRecords = RefNodeContainer("Map<String,Ptr<JiraRecord>,less<String>>");
const RefLayout kJira{"JiraRecordManager", false, {{"mRecords", &kJiraRecords}}};
// Described without members, although the record has mpResource and mWord. Code that walks the
// members sees nothing of them, so a copy depends on the type's own copy constructor, which the
// last test checks.
const RefLayout kModRes{"LanguageResourceProxy::ModRes", false};
const RefLayout kUidOwner{"UID::Owner", false, {{"miUniqueID", &kRefInt32}}};
const RefLayout kUidGenerator{"UID::Generator", false, {{"miNextUniqueID", &kRefInt32}}};
const RefLayout kRegister{"LanguageRegister", false, {{"Baseclass_UID::Generator", &kUidGenerator}}};
// The name runs together without spaces, unsignedint included, the same spelling that the member
// lists below expect.
const RefLayout kLines = RefNodeContainer("Map<unsignedint,LanguageRes,less<unsignedint>>");
const RefLayout kDatabaseFlags{"Flags", true, {{"mFlags", &kRefInt32}}};
// Base classes count as members and stand ahead of the fields. The order here is repeated in the
// table below, so a new field has to be added in both places.
const RefLayout kDatabase{"LanguageDB",
                          false,
                          {{"Baseclass_UID::Owner", &kUidOwner},
                           {"Baseclass_UID::Generator", &kUidGenerator},
                           {"mLanguageResources", &kLines},
                           {"mRegistry", &kRegistry},
                           {"mFlags", &kDatabaseFlags},
                           {"mProjectID", &kRefUInt32},
                           {"mExpandedIDRanges", &kPairArray}}};

TEST_F(LangDescriptionTest, DescriptionsMatchTheirStoredForm) {
    // A row holds the description under test, its reference layout and the expected properties.
    // The array row lists mSize and mCapacity after its base class, while the map row lists the
    // base class alone, so a map's size cannot be found through its members.
    const ExpectedDescription cases[] = {
        {TypeDescriptionOf<ProjectDatabaseIDPair>(), &kPair, nullptr, 0,
         {{"mProjectID", "uint32"}, {"mDBID", "int32"}}, {}},
        {TypeDescriptionOf<DCArray<ProjectDatabaseIDPair>>(), &kPairArray, nullptr, MetaFlag_Container,
         {{"Baseclass_ContainerInterface", "ContainerInterface", MetaMemberFlag_BaseClass},
          {"mSize", "int32"},
          {"mCapacity", "int32"}},
         {74, 75, 15, 9, 10, 23, 54}},
        {TypeDescriptionOf<LocalizationRegistry>(), &kRegistry, "locreg", 0,
         {{"mFlagIndexMap", "Map<Symbol,int,less<Symbol>>"}, {"mFlagIndexMapReverse", "Map<int,Symbol,less<int>>"}},
         {}},
        {TypeDescriptionOf<JiraRecordManager>(), &kJira, nullptr, 0,
         {{"mRecords", "Map<String,Ptr<JiraRecord>,less<String>>"}}, {74}},
        {TypeDescriptionOf<Map<String, Ptr<JiraRecord>>>(), &kJiraRecords, nullptr, MetaFlag_Container,
         {{"Baseclass_ContainerInterface", "ContainerInterface", MetaMemberFlag_BaseClass}}, {74, 75, 15, 9}},
        {TypeDescriptionOf<LanguageResourceProxy::ModRes>(), &kModRes, nullptr, 0, {}, {}},
        {TypeDescriptionOf<LanguageDB>(),
         &kDatabase,
         "landb",
         0,
         {{"Baseclass_UID::Owner", "UID::Owner", MetaMemberFlag_BaseClass},
          {"Baseclass_UID::Generator", "UID::Generator", MetaMemberFlag_BaseClass},
          {"mLanguageResources", "Map<unsignedint,LanguageRes,less<unsignedint>>"},
          {"mRegistry", "LocalizationRegistry"},
          {"mFlags", "Flags"},
          {"mProjectID", "uint32"},
          {"mExpandedIDRanges", "DCArray<ProjectDatabaseIDPair>"}},
         {75}},
        {TypeDescriptionOf<LanguageRegister>(),
         &kRegister,
         "lanreg",
         0,
         {{"Baseclass_UID::Generator", "UID::Generator", MetaMemberFlag_BaseClass}},
         {}},
    };
    for (const ExpectedDescription& c : cases) ExpectDescription(c);
}

TEST_F(LangDescriptionTest, ProjectDatabasePairsDefaultToNoDatabase) {
    MetaClassDescription* type = TypeDescriptionOf<ProjectDatabaseIDPair>();
    ProjectDatabaseIDPair pair;
    // The two 32-bit values follow member order: project 0, then database -1, whose bits are
    // 0xFFFFFFFF.
    EXPECT_EQ(DefaultSectionOf(WriteObject(&pair, type)), LE32(0) + LE32(0xFFFFFFFF));

    auto* made = static_cast<ProjectDatabaseIDPair*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(*made, (ProjectDatabaseIDPair{0, -1}));
    made->mProjectID = 7;
    made->mDBID = 3;
    ProjectDatabaseIDPair copy;
    type->CopyConstruct(&copy, made);
    EXPECT_EQ(copy, (ProjectDatabaseIDPair{7, 3}));
    type->Delete(made);

    // An element added to the array without a value is the default pair.
    DCArray<ProjectDatabaseIDPair> array;
    // No value is supplied, so the element type's default has to fill the new slot. Memory merely
    // set to zero would give database 0 instead of -1.
    ASSERT_TRUE(array.InsertElement(0, nullptr, nullptr, type));
    ASSERT_EQ(array.GetSize(), 1);
    EXPECT_EQ(array[0], (ProjectDatabaseIDPair{0, -1}));
    array.Push({1, 2});
    const Bytes file = WriteObject(&array, TypeDescriptionOf<DCArray<ProjectDatabaseIDPair>>());
    DCArray<ProjectDatabaseIDPair> read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<DCArray<ProjectDatabaseIDPair>>()), eMetaOp_Succeed);
    // The array being read starts empty and must grow to the stored count, with the default pair
    // first and the pushed {1, 2} at index 1.
    ASSERT_EQ(read.GetSize(), 2);
    EXPECT_EQ(read[1], (ProjectDatabaseIDPair{1, 2}));
}

TEST_F(LangDescriptionTest, AManagerMadeThroughItsDescriptionReportsItself) {
    MetaClassDescription* type = TypeDescriptionOf<JiraRecordManager>();
    auto* manager = static_cast<JiraRecordManager*>(type->New());
    ASSERT_NE(manager, nullptr);
    manager->mRecords["A-1"] = EngineNew<JiraRecord>();
    // The cast takes the address of the pointer and may change it, so it works on a separate
    // variable. A manager is its own concrete type, hence the pointer must come back unchanged.
    void* object = manager;
    MetaClassDescription* described = nullptr;
    EXPECT_EQ(type->CastToConcrete(&object, &described), type);
    EXPECT_EQ(object, manager);

    // Raw storage with the right size and alignment. The copy is constructed in place, so it is
    // ended by Destroy, which must not free the memory; the manager from New goes through Delete.
    alignas(JiraRecordManager) unsigned char place[sizeof(JiraRecordManager)];
    auto* copy = static_cast<JiraRecordManager*>(type->CopyConstruct(place, manager));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mRecords.size(), 1u);
    type->Delete(manager);
    // The source manager is gone by now, so the record lives through the reference held in the
    // copy's map.
    EXPECT_TRUE(copy->mRecords["A-1"]) << "the copy keeps the record alive";
    type->Destroy(copy);
}

// A database embedded in another object, as dialog trees hold theirs.
struct Holder {
    // Puts the database at a non-zero offset in the holder, so a cast that answered the start of
    // the holder instead of the database would be noticed.
    int32_t mBefore = 0;
    LanguageDB mDatabase;
};

TEST_F(LangDescriptionTest, DatabasesAreMadeCopiedAndFoundThroughTheirDescription) {
    MetaClassDescription* type = TypeDescriptionOf<LanguageDB>();
    auto* made = static_cast<LanguageDB*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetMetaClassDescription(), type);
    alignas(LanguageDB) unsigned char place[sizeof(LanguageDB)];
    auto* copy = static_cast<LanguageDB*>(type->CopyConstruct(place, made));
    ASSERT_NE(copy, nullptr);
    // The copy was built in raw memory, so it can name its type here only if copy construction
    // made it a complete object.
    EXPECT_EQ(copy->GetMetaClassDescription(), type);
    type->Destroy(copy);
    type->Delete(made);

    Holder holder;
    void* object = &holder.mDatabase;
    MetaClassDescription* described = nullptr;
    EXPECT_EQ(type->CastToConcrete(&object, &described), type);
    EXPECT_EQ(object, static_cast<void*>(&holder.mDatabase));
}

TEST_F(LangDescriptionTest, ModifiedLinesAreMadeEmptyAndCopiedWhole) {
    MetaClassDescription* type = TypeDescriptionOf<LanguageResourceProxy::ModRes>();
    auto* modified = static_cast<LanguageResourceProxy::ModRes*>(type->New());
    ASSERT_NE(modified, nullptr);
    // A new record already owns an empty resource, which is why the setters below can go straight
    // through mpResource.
    ASSERT_NE(modified->mpResource, nullptr);
    EXPECT_TRUE(modified->mpResource->mPrefix.empty() && modified->mpResource->mText.empty());
    modified->mpResource->SetPrefix(String("GUIDE:"));
    modified->mpResource->SetText(String("This way."));
    modified->mWord = 7;
    alignas(LanguageResourceProxy::ModRes) unsigned char place[sizeof(LanguageResourceProxy::ModRes)];
    auto* copy = static_cast<LanguageResourceProxy::ModRes*>(type->CopyConstruct(place, modified));
    ASSERT_NE(copy, nullptr);
    // The original goes before the copy is looked at. If both held one resource through a bare
    // pointer, the checks below would read it after its release.
    type->Delete(modified);
    EXPECT_EQ(copy->mpResource->mPrefix, "GUIDE:");
    EXPECT_EQ(copy->mpResource->mText, "This way.");
    EXPECT_EQ(copy->mWord, 7u);
    // After Reset the pointer still leads to a line, now an empty one, so it can be read without
    // making a resource first.
    copy->Reset();
    EXPECT_TRUE(copy->mpResource->mText.empty());
    type->Destroy(copy);
}

} // namespace langdesctest
