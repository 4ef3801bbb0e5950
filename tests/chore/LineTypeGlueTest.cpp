/*
 * Checks the small pieces that spoken lines depend on: type descriptions, empty computed values,
 * copies of subtitles and lip-sync records, arrays of ranges and bound callbacks. Copies are built
 * and ended through a type's description, on memory from the engine's own allocator. Ownership is
 * tested by counting: reference and lock counts are read before a copy is made, must rise by one
 * with it, and must fall back when it ends. The handle table is set up before each test and taken
 * down before the base fixture cleans up.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/animation/LipSync.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/LipSync2.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Subtitle.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace metatest;
using namespace testsupport;

namespace linetypeglue {

class LineTypeGlueTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        // The table comes first because the empty record lives in it, and both are needed before a
        // test makes a handle from a name.
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        // Undoes set-up in reverse: the table and its objects go while the base fixture's type
        // registrations are still in place.
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }

    // A copy made the way containers and property sets make one: through the description.
    template <class T>
    static T* CopyThroughDescription(const T& source) {
        MetaClassDescription* type = TypeDescriptionOf<T>();
        // Memory and construction are separate steps here, so the counterpart below has to undo
        // both. A plain delete would not match memory taken from the engine's allocator.
        void* block = EngineOperatorNew(sizeof(T));
        // Null means that no memory was given and nothing was built; the tests assert on it before
        // using the copy.
        if (!block) return nullptr;
        type->CopyConstruct(block, &source);
        return static_cast<T*>(block);
    }
    template <class T>
    static void DestroyThroughDescription(T* object) {
        // The object has to be ended before its memory is handed back, since that is when it gives
        // up its references and locks.
        TypeDescriptionOf<T>()->Destroy(object);
        EngineOperatorDelete(object);
    }
};

TEST_F(LineTypeGlueTest, DescriptionsCarryTheirNamesAndMembers) {
    struct Case {
        MetaClassDescription* type;
        const char* name;
        // Pairs of member name and type name, in list order. An empty list claims that the type
        // has no members.
        std::vector<std::pair<const char*, const char*>> members;
    };
    // Smart pointers to different classes share one described type, so a controller pointer and an
    // agent pointer both read as "Ptr<PtrBase>". The names of maps include their comparison type.
    const Case cases[] = {
        {TypeDescriptionOf<Subtitle>(),
         "Subtitle",
         {{"mpController", "Ptr<PtrBase>"},
          {"mhLanguageResource", "HandleLock<LanguageResource>"},
          {"mhLanguageRes", "HandleLock<LanguageRes>"}}},
        {TypeDescriptionOf<LipSync2>(), "LipSync2", {{"mpAgent", "Ptr<PtrBase>"}, {"mhPhonemeTable", "Handle<PhonemeTable>"}}},
        {TypeDescriptionOf<LipSync2::PhonemeAnimationData>(), "LipSync2::PhonemeAnimationData", {}},
        {TypeDescriptionOf<PlaybackController*>(), "PlaybackController*", {}},
        {TypeDescriptionOf<Range>(), "Range", {{"min", "int32"}, {"max", "int32"}}},
        {TypeDescriptionOf<DCArray<Range>>(), "DCArray<Range>", {{"Baseclass_ContainerInterface", "ContainerInterface"}}},
        {TypeDescriptionOf<Map<PlaybackController*, LipSync2::PhonemeAnimationData>>(),
         "Map<PlaybackController*,LipSync2::PhonemeAnimationData,less<PlaybackController*>>",
         {{"Baseclass_ContainerInterface", "ContainerInterface"}}},
        {TypeDescriptionOf<Map<Handle<PhonemeTable>, Ptr<PlaybackController>>>(),
         "Map<Handle<PhonemeTable>,Ptr<PlaybackController>,less<Handle<PhonemeTable>>>",
         {{"Baseclass_ContainerInterface", "ContainerInterface"}}},
        {TypeDescriptionOf<Handle<LanguageRes>>(), "Handle<LanguageRes>", {{"Baseclass_HandleBase", "HandleBase"}}},
        {TypeDescriptionOf<Handle<LanguageResource>>(), "Handle<LanguageResource>", {{"Baseclass_HandleBase", "HandleBase"}}},
        {TypeDescriptionOf<Handle<PhonemeTable>>(), "Handle<PhonemeTable>", {{"Baseclass_HandleBase", "HandleBase"}}},
        {TypeDescriptionOf<HandleLock<LanguageRes>>(), "HandleLock<LanguageRes>", {}},
        {TypeDescriptionOf<HandleLock<LanguageResource>>(), "HandleLock<LanguageResource>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.type, nullptr);
        EXPECT_STREQ(c.type->mTypeName, c.name);
        // The lookup has to give back this very object, which fails if the type was not registered
        // or if another one answers to the same hash.
        EXPECT_EQ(MetaClassDescription::FindByHash(c.type->mHash), c.type);
        const MetaMemberEntry* member = c.type->mpFirstMember;
        for (const auto& [name, typeName] : c.members) {
            // Fatal, because the lines after it read through the pointer.
            ASSERT_NE(member, nullptr) << "missing " << name;
            EXPECT_STREQ(member->mName, name);
            ASSERT_NE(member->mpType, nullptr) << name;
            EXPECT_STREQ(member->mpType->mTypeName, typeName) << name;
            member = member->mpNextMember;
        }
        // Containers go on with their own fields.
        if (c.members.empty() || std::string(c.members[0].first) != "Baseclass_ContainerInterface") {
            // After the loop the cursor stands just past the last listed member, so null means
            // that nothing was left out. In a row without members it has not moved from the first
            // one. The condition tests for an empty list first, because it then reads element 0.
            EXPECT_EQ(member, nullptr) << "more members than listed";
        }
        // Every one of them can be made and copied by description (the engine's pools and containers do).
        EXPECT_NE(c.type->mpLifetime, nullptr);
    }
}

// Has the description build a computed value in a buffer and checks that it holds no handle. A
// fatal failure returns from this helper alone, so the caller still goes on to the next handle
// type.
template <class T>
void ExpectEmptyComputedHandle() {
    MetaClassDescription* type = TypeDescriptionOf<Handle<T>>();
    SCOPED_TRACE(type->mTypeName);
    // The value is meant to be built right here; the address check below shows that the buffer was
    // used and nothing was allocated in its place.
    alignas(16) unsigned char buffer[256];
    NewComputedValueParams data;
    data.mpBuffer = buffer;
    data.mBufferSize = sizeof buffer;
    ASSERT_EQ(MetaPerformOperation(nullptr, type, nullptr, MetaOperation_NewComputedValue, &data), eMetaOp_Succeed);
    ASSERT_EQ(static_cast<void*>(data.mpResult), static_cast<void*>(buffer));
    const auto* value = static_cast<const ComputedValueDerived<Handle<T>>*>(data.mpResult);
    EXPECT_TRUE(value->mValue.IsEmpty());
    EXPECT_TRUE(value->mAdditiveValue.IsEmpty());
    EXPECT_EQ(value->mAdditiveMix, 1.0f);
    // The value sits in a local buffer, so its destructor is called by hand and no memory is
    // freed.
    data.mpResult->~ComputedValueBase();
}

TEST_F(LineTypeGlueTest, LineHandlesBuildEmptyComputedValuesOfWeightOne) {
    ExpectEmptyComputedHandle<LanguageRes>();
    ExpectEmptyComputedHandle<LanguageResource>();
    ExpectEmptyComputedHandle<PhonemeTable>();
}

TEST_F(LineTypeGlueTest, ACopiedSubtitleIsASubtitleOfItsOwnOnTheSameLine) {
    Ptr<PlaybackController> controller(new PlaybackController());
    const Handle<LanguageRes> line(Symbol("greeting.langres"));
    // The test creates no resource under this name. The record behind the handle is enough, as
    // only its locks are counted.
    HandleObjectInfo* record = line.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);

    auto* original = new Subtitle();
    original->DisplayLine(controller.Get(), line);
    original->mChoreName = "greeting.chore";
    original->mFlags = Subtitle::eBeginsSequence;
    original->mDialogInstanceID = 7;
    // The counts are read once the original holds its controller and its line, so any later
    // difference comes from the copy.
    const int32_t controllerCount = controller->GetRefCount();
    const int32_t locks = record->GetLockCount();
    const int32_t subtitles = Subtitle::GetCount();

    Subtitle* copy = CopyThroughDescription(*original);
    ASSERT_NE(copy, nullptr);
    // A member-by-member copy would not do: the new subtitle needs an id of its own and has to be
    // entered where lookups and the count will find it.
    EXPECT_NE(copy->GetID(), original->GetID()) << "two subtitles never share an id";
    EXPECT_EQ(Subtitle::FindByID(copy->GetID()), copy);
    EXPECT_EQ(Subtitle::FindByID(original->GetID()), original);
    EXPECT_EQ(Subtitle::GetCount(), subtitles + 1);
    EXPECT_EQ(copy->GetController().Get(), controller.Get());
    EXPECT_EQ(controller->GetRefCount(), controllerCount + 1);
    EXPECT_EQ(record->GetLockCount(), locks + 1);
    uint32_t id = 0;
    EXPECT_EQ(copy->GetLangResID(id), original->GetLangResID(id));
    EXPECT_EQ(copy->mChoreName, String("greeting.chore"));
    EXPECT_EQ(copy->mFlags, uint32_t(Subtitle::eBeginsSequence));
    EXPECT_EQ(copy->mDialogInstanceID, 7);

    // The copy hears the controller stop by itself, and its end gives back only its own lock.
    controller->Finish();
    EXPECT_EQ(copy->GetController().Get(), nullptr);
    // The copy ends first and brings the lock count back to what it was with the original alone.
    // Deleting the original then gives up the lock that was already in that number, hence locks -
    // 1.
    DestroyThroughDescription(copy);
    EXPECT_EQ(record->GetLockCount(), locks);
    delete original;
    EXPECT_EQ(record->GetLockCount(), locks - 1);
    EXPECT_EQ(Subtitle::GetCount(), subtitles - 1);
}

TEST_F(LineTypeGlueTest, ACopiedLineRecordCountsItsControllersAndGivesThemBack) {
    Ptr<PlaybackController> line(new PlaybackController());
    Ptr<PlaybackController> mouth(new PlaybackController());
    const Handle<PhonemeTable> table(Symbol("mouth.ptable"));
    const Handle<Animation> animation(Symbol("greeting.anm"));

    LipSync2 module;
    module.mhPhonemeTable = table;
    // Indexing the map creates the record in place. The reference stays good to the end of the
    // test, because nothing is added to or removed from this map later on.
    LipSync2::PhonemeAnimationData& record = module.mPhonemeAnimations[line.Get()];
    record.Init(nullptr, line.Get(), animation);
    // The mouth's controller is filed under its phoneme table, which is the key that
    // FindTableController is asked for further down.
    record.mTableControllers[table] = mouth;
    const int32_t lineCount = line->GetRefCount();
    const int32_t mouthCount = mouth->GetRefCount();

    LipSync2* copy = CopyThroughDescription(module);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->mhPhonemeTable == table);
    ASSERT_EQ(copy->mPhonemeAnimations.size(), 1u);
    LipSync2::PhonemeAnimationData& copied = copy->mPhonemeAnimations.begin()->second;
    EXPECT_EQ(copied.mpLineController.Get(), line.Get());
    EXPECT_TRUE(copied.mhAnimation == animation);
    EXPECT_EQ(copied.FindTableController(table), mouth.Get());
    // The copied record holds one reference to the line and one to the mouth, so each count goes
    // up by exactly one. The map's key is a bare pointer and adds nothing.
    EXPECT_EQ(line->GetRefCount(), lineCount + 1);
    EXPECT_EQ(mouth->GetRefCount(), mouthCount + 1);

    // The map's key is named by its controller.
    line->SetName(Symbol("greeting line"));
    auto& lines = copy->mPhonemeAnimations;
    // The name was given after the copy was made and is still found through it, because the key is
    // the same controller and not a stored name.
    EXPECT_EQ(lines.GetElementName(0), Symbol("greeting line").AsString());
    // Without this, the comparison above would also pass if both sides came out empty.
    EXPECT_NE(lines.GetElementName(0), String());

    DestroyThroughDescription(copy);
    EXPECT_EQ(line->GetRefCount(), lineCount);
    EXPECT_EQ(mouth->GetRefCount(), mouthCount);

    // The original still hears its line stop: the copy's end took only its own callback.
    line->Finish();
    EXPECT_EQ(record.mpLineController.Get(), nullptr);
    // When its line stops, the record also lets go of its table controllers. That reference was
    // already part of mouthCount, so the count ends one below it.
    EXPECT_EQ(mouth->GetRefCount(), mouthCount - 1);
}

TEST_F(LineTypeGlueTest, RangeArraysGrowAndResetTheirElements) {
    DCArray<Range> ranges;
    // The interface knows nothing of the element type, so values are handed over by address.
    ContainerInterface& container = ranges;
    const Range first{3, 9};
    EXPECT_TRUE(container.InsertElement(0, nullptr, &first, nullptr));
    // The first insertion makes room for at least four elements. Five more bring the count to six,
    // so the array has to grow again, to eight or more.
    EXPECT_GE(ranges.GetCapacity(), 4);
    // Inserting at index 0 pushes the earlier elements up each time. They are all equal, so their
    // order does not matter to the checks.
    for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(container.InsertElement(0, nullptr, &first, nullptr));
    EXPECT_EQ(ranges.GetNumElements(), 6);
    EXPECT_GE(ranges.GetCapacity(), 8);
    // A null value resets the element to its default, here {0, 0}. The neighbour at index 3 still
    // reads {3, 9}, which shows that just the one element was written.
    EXPECT_TRUE(container.SetElement(2, nullptr, nullptr, nullptr));
    EXPECT_EQ(ranges[2].min, 0);
    EXPECT_EQ(ranges[2].max, 0);
    EXPECT_EQ(ranges[3].min, 3);
    EXPECT_EQ(ranges[3].max, 9);
}

TEST_F(LineTypeGlueTest, BoundLipSyncCallbacksAreEqualOnlyForTheSameObjectMethodAndKind) {
    LipSync a;
    LipSync b;
    LipSync2 c;
    MethodOptimizedImpl<LipSync, const PhonemeKey&> keyOnA(&a, &LipSync::OnPhonemeKey);
    MethodOptimizedImpl<LipSync, const PhonemeKey&> keyOnA2(&a, &LipSync::OnPhonemeKey);
    MethodOptimizedImpl<LipSync, const PhonemeKey&> keyOnB(&b, &LipSync::OnPhonemeKey);
    // This callback takes another argument type than the ones above. The next line keeps the
    // object and argument type but changes the method, and the one after that binds an object of
    // another class.
    MethodOptimizedImpl<LipSync, const Handle<PhonemeTable>&> tableOnA(&a, &LipSync::OnPhonemeTableChanged);
    MethodOptimizedImpl<LipSync, const Handle<PhonemeTable>&> setTableOnA(&a, &LipSync::SetTable);
    MethodOptimizedImpl<LipSync2, const Handle<PhonemeTable>&> tableOnC(&c, &LipSync2::OnPhonemeTableChanged);
    struct Case {
        const char* what;
        // References to the common base let callbacks of different template types share one table.
        // They refer to the locals above, which outlive it.
        const FunctionBase& left;
        const FunctionBase& right;
        bool equal;
    } cases[] = {
        {"same object and method", keyOnA, keyOnA2, true},
        {"another object", keyOnA, keyOnB, false},
        {"another kind", keyOnA, tableOnA, false},
        {"another method", tableOnA, setTableOnA, false},
        {"another class", tableOnA, tableOnC, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left.Equals(c.right), c.equal) << c.what;
        // Compared in the other direction too, because equality has to be symmetric even when the
        // two sides have different types.
        EXPECT_EQ(c.right.Equals(c.left), c.equal) << c.what;
    }
}

} // namespace linetypeglue
