/*
 * Checks the type descriptions of the look-at, eyes and inverse kinematics types: their names,
 * extensions, and the operations looked up through them. Objects are made, measured and deleted
 * through the description, as generic code would handle them. The second test follows the lock
 * count of a target animation's handle record while a name is parsed into an inverse kinematics
 * object twice and the object then goes away.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/animation/InverseKinematics.h"
#include "GameEngine/chore/ProceduralEyes.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace metatest;
using namespace testsupport;

namespace {

// Gives each test an empty handle table, made after the types are registered and destroyed before
// the base class tears down.
class ProceduralDescriptionTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }
};

TEST_F(ProceduralDescriptionTest, ProceduralTypesAnswerTheirOwnDescriptionsAndPlayThroughChores) {
    struct Case {
        MetaClassDescription* type;
        const char* name;
        const char* extension; // null: none
    };
    const Case cases[] = {
        {TypeDescriptionOf<Procedural_LookAt>(), "Procedural_LookAt", "look"},
        {TypeDescriptionOf<ProceduralEyes>(), "ProceduralEyes", "eyes"},
        {TypeDescriptionOf<InverseKinematics>(), "InverseKinematics", "ik"},
        {TypeDescriptionOf<InverseKinematicsAttach>(), "InverseKinematicsAttach", nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.type, nullptr) << c.name;
        EXPECT_STREQ(c.type->mTypeName, c.name);
        if (c.extension) {
            EXPECT_STREQ(c.type->mExtension, c.extension) << c.name;
        }
        EXPECT_NE(c.type->GetOperation(MetaOperation_CollectChoreResources), nullptr) << c.name;
        float length = 0.0f;
        // New and Delete both go through the description, so the object is destroyed as the type
        // it was made as although it is held as void*.
        void* object = c.type->New();
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_EQ(c.type->GetOperation(MetaOperation_QueryDuration)(object, c.type, nullptr, &length), eMetaOp_Succeed);
        // Without a target both inverse kinematics types answer 1. The other two answer their own
        // mLength, and the cast is evaluated for those two alone.
        EXPECT_FLOAT_EQ(length, c.type == TypeDescriptionOf<InverseKinematics>() ||
                                        c.type == TypeDescriptionOf<InverseKinematicsAttach>()
                                    ? 1.0f
                                    : static_cast<Animation*>(object)->mLength)
            << c.name;
        c.type->Delete(object);
    }
    Procedural_LookAt lookAt;
    ProceduralEyes eyes;
    EXPECT_EQ(lookAt.GetMetaClassDescription(), TypeDescriptionOf<Procedural_LookAt>());
    EXPECT_EQ(eyes.GetMetaClassDescription(), TypeDescriptionOf<ProceduralEyes>());
    // The eyes' values have no description of their own.
    EXPECT_EQ(eyes.GetValue(0)->GetTypeDescription(), TypeDescriptionOf<Procedural_LookAt_Value>());
    EXPECT_EQ(lookAt.GetValue()->GetTypeDescription(), TypeDescriptionOf<Procedural_LookAt_Value>());
}

TEST_F(ProceduralDescriptionTest, ATargetAnimationParsedTwiceHoldsOneLock) {
    MetaClassDescription* type = TypeDescriptionOf<HandleLock<Animation>>();
    ASSERT_EQ(std::strcmp(type->mTypeName, "HandleLock<Animation>"), 0);
    HandleBase target = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(Symbol("wave.anm")),
                                                                      EngineNew<Animation>(), TypeDescriptionOf<Animation>());
    HandleObjectInfo* record = target.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // Taken while target already refers to the record, so the differences checked below come from
    // ik.
    const int32_t before = record->GetLockCount();
    {
        // The inner block ends ik before the last check, which expects its lock to be given back.
        InverseKinematics ik;
        const String text("wave.anm");
        MetaOperationFn parse = type->GetOperation(MetaOperation_ParseText);
        ASSERT_NE(parse, nullptr);
        EXPECT_EQ(parse(&ik.mhTargetAnimation, type, nullptr, const_cast<String*>(&text)), eMetaOp_Succeed);
        // A second lock taken without giving up the first would show as before + 2. The argument
        // travels as void*, hence the const_cast on the text.
        EXPECT_EQ(parse(&ik.mhTargetAnimation, type, nullptr, const_cast<String*>(&text)), eMetaOp_Succeed);
        EXPECT_EQ(record->GetLockCount(), before + 1);
        // Its duration is the target's length.
        static_cast<Animation*>(target.GetObject())->mLength = 2.5f;
        // A length of 2.5 can't be mistaken for the 1 that an object without a target answers.
        float length = 0.0f;
        TypeDescriptionOf<InverseKinematics>()->GetOperation(MetaOperation_QueryDuration)(
            &ik, TypeDescriptionOf<InverseKinematics>(), nullptr, &length);
        EXPECT_FLOAT_EQ(length, 2.5f);
    }
    EXPECT_EQ(record->GetLockCount(), before);
}

} // namespace
