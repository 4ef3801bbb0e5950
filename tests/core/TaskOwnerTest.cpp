/*
 * Checks that an object can be described, streamed, cast and deleted through the TaskOwner
 * description alone. One test compares the description with its expected layout, the next sends an
 * ID through copying, writing and reading, and the last starts from a base pointer inside a larger
 * object and must end at the whole object. That last test publishes the node's runtime type first,
 * because the virtual call answers with it.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/core/TaskOwner.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "support/DescriptionExpect.h"

#include <gtest/gtest.h>

using namespace metatest;

namespace taskownertest {

// A dialog-like object with the task owner as its second base: asked through the base, it answers for
// the whole object.
struct Other {
    virtual ~Other() = default;
    int32_t mOther = 0;
};
// Other comes first and has both a virtual table and a field, so the TaskOwner part lies at an
// offset and a pointer to it differs from the node's address.
struct Node : Other, TaskOwner {
    MetaClassDescription* GetMetaClassDescription() const override { return sNodeType; }
    void* GetObjectPointer() override { return this; }
    static inline MetaClassDescription* sNodeType = nullptr;
};

class TaskOwnerTest : public MetaRegistered {};

TEST_F(TaskOwnerTest, DescriptionMatchesItsStoredForm) {
    const testsupport::RefLayout layout{"TaskOwner", false, {{"mTaskID", &testsupport::kRefUInt32}}};
    testsupport::ExpectDescription({TypeDescriptionOf<TaskOwner>(), &layout, nullptr, 0, {{"mTaskID", "uint32", 0x20}},
                                    {4, 74}});
}

TEST_F(TaskOwnerTest, TheTaskIdStreamsThroughTheBaseAndCopies) {
    TaskOwner owner;
    EXPECT_EQ(owner.mTaskID, 0u);
    EXPECT_FALSE(owner.HasRunningTask());
    owner.mTaskID = 0x01020304;
    TaskOwner copy(owner);
    EXPECT_EQ(copy.mTaskID, 0x01020304u);
    TaskOwner assigned;
    assigned = owner;
    EXPECT_EQ(assigned.mTaskID, 0x01020304u);

    MetaClassDescription* type = TypeDescriptionOf<TaskOwner>();
    const Bytes file = WriteObject(&owner, type);
    // The section must hold the four bytes of the ID and nothing else.
    EXPECT_EQ(DefaultSectionOf(file), LE32(0x01020304));
    TaskOwner read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(read.mTaskID, 0x01020304u);
    EXPECT_EQ(MetaPerformOperation(&owner, type, nullptr, 4, nullptr), eMetaOp_Succeed);
}

TEST_F(TaskOwnerTest, ABaseFoundThroughItsDescriptionCastsToTheWholeObject) {
    Node::sNodeType = MetaClassDescription::NewRuntime("TaskOwnerTestNode", sizeof(Node));
    Node::sNodeType->Publish();
    MetaClassDescription* type = TypeDescriptionOf<TaskOwner>();

    Node* node = EngineNew<Node>();
    ASSERT_NE(node, nullptr);
    TaskOwner* base = node;
    ASSERT_NE(static_cast<void*>(base), static_cast<void*>(node)) << "the base is not at the object's start";
    void* object = base;
    MetaClassDescription* described = type;
    EXPECT_EQ(type->CastToConcrete(&object, &described), Node::sNodeType);
    EXPECT_EQ(object, static_cast<void*>(node));
    EXPECT_EQ(described, Node::sNodeType);

    // Deleting through the base's description frees the whole object (the sanitizer build checks the block).
    type->Delete(base);

    // A TaskOwner that is not part of a larger object answers with its own description, and a null
    // described type on entry is accepted.
    TaskOwner plain;
    object = &plain;
    described = nullptr;
    EXPECT_EQ(type->CastToConcrete(&object, &described), type);
}

} // namespace taskownertest
