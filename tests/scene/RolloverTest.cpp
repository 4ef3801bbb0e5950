// The rollover attachment as agents carry it: attached under the empty name, copied and destroyed through
// its type description, each copy holding its own lock on the cursor property set.

#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/ObjOwner.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Rollover.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own handle table with the empty record in it, since the handles used below
// are resolved through that table. TearDown deletes the objects left in it, so the property set
// made with new is not deleted by the test.
class RolloverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override { testsupport::DeleteObjectsAndDestroyHandleTable(); }
};

} // namespace

TEST_F(RolloverTest, CopiesLockTheCursorPropertiesAndTheOwnerReleasesThem) {
    PropertySet* set = new PropertySet();
    const HandleBase made = HandleObjectInfoTable::FindOrCreateWithObject(
        ResourceAddress("rollover_test_cursor.prop"), set, TypeDescriptionOf<PropertySet>());
    HandleObjectInfo* record = made.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    record->SetNonPurgable(true);
    // Later checks are relative to this count, so whatever lock `made` itself contributes does not
    // matter.
    const int32_t baseLocks = record->GetLockCount();

    MetaClassDescription* type = TypeDescriptionOf<Rollover>();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mTypeName, "Rollover");
    // Declared outside the inner block, so the agent outlives both attachments that point at it.
    Agent agent("Door");
    {
        ObjOwner owner;
        auto* original = static_cast<Rollover*>(type->New());
        ASSERT_NE(original, nullptr);
        original->mpAgent = &agent;
        original->mCursorProps = made;
        EXPECT_EQ(record->GetLockCount(), baseLocks + 1);
        EXPECT_EQ(owner.AddObjData(Symbol::EmptySymbol, original), original);
        EXPECT_EQ(owner.FindObjData<Rollover>(Symbol::EmptySymbol), original);
        EXPECT_EQ(owner.FindObjData<Rollover>(Symbol("named")), nullptr);

        // The copy is built in raw stack storage, aligned and sized for the type. It must
        // therefore end with Destroy, which runs the destructor alone; Delete would also try to
        // free stack memory.
        alignas(Rollover) unsigned char place[sizeof(Rollover)];
        auto* copy = static_cast<Rollover*>(type->CopyConstruct(place, original));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->mpAgent.Get(), &agent);
        EXPECT_EQ(copy->mCursorProps.GetObject(), set);
        EXPECT_EQ(record->GetLockCount(), baseLocks + 2) << "the copy holds a lock of its own";
        // Only the copy's lock goes: the count falls from base + 2 to base + 1, the one the
        // original still holds.
        type->Destroy(copy);
        EXPECT_EQ(record->GetLockCount(), baseLocks + 1);
    }
    EXPECT_EQ(record->GetLockCount(), baseLocks) << "the owner destroyed its attachment";
}
