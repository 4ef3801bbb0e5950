/*
 * Checks that a counted pointer type has a description yet adds no bytes to a stream. The test
 * inspects the shared description of Ptr<PtrBase>, then builds a run-time description for a record
 * with such a pointer between two integers, publishes it, writes a record and reads it back. The
 * integers must survive and the pointer must come back empty.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaPointer.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

using namespace metatest;

namespace metapointertest {

struct Holder {
    int32_t mBefore = 0;
    Ptr<PtrBase> mpTarget;
    int32_t mAfter = 0;
};

class MetaPointerTest : public MetaRegistered {};

TEST_F(MetaPointerTest, CountedPointersShareOneUnstoredDescription) {
    MetaClassDescription* type = MetaPointerDescription();
    ASSERT_EQ(type, TypeDescriptionOf<Ptr<PtrBase>>());
    EXPECT_STREQ(type->mTypeName, "Ptr<PtrBase>");
    EXPECT_EQ(type->mHash, testsupport::ReferenceNameHash("Ptr<PtrBase>"));
    // The initialized bit is masked out, so the comparison holds whether or not it is set.
    EXPECT_EQ(type->mFlags.load() & ~MetaFlag_Initialized, MetaFlag_NotSerialized);
    EXPECT_EQ(type->mpFirstMember, nullptr);
    EXPECT_EQ(type->mpFirstOperation.load(), nullptr);
    EXPECT_EQ(type->mSize, sizeof(void*));

    // A record with a pointer member streams the members around it and nothing for the pointer.
    MetaClassDescription* holder = MetaClassDescription::NewRuntime("MetaPointerTestHolder", sizeof(Holder));
    ASSERT_NE(holder, nullptr);
    {
        MetaDescriptionBuilder b(*holder);
        b.Member("mBefore", MetaFieldOffset(&Holder::mBefore), TypeDescriptionOf<int32_t>());
        b.Member("mpTarget", MetaFieldOffset(&Holder::mpTarget), type);
        b.Member("mAfter", MetaFieldOffset(&Holder::mAfter), TypeDescriptionOf<int32_t>());
    }
    holder->Publish();
    // Declared before value, so the target outlives the pointer that refers to it.
    PtrBase target;
    Holder value;
    value.mBefore = 5;
    value.mpTarget = &target;
    value.mAfter = 6;
    const Bytes file = WriteObject(&value, holder);
    EXPECT_EQ(DefaultSectionOf(file), LE32(5) + LE32(6));
    Holder read;
    ASSERT_EQ(ReadObject(file, &read, holder), eMetaOp_Succeed);
    EXPECT_EQ(read.mBefore, 5);
    EXPECT_FALSE(read.mpTarget);
    EXPECT_EQ(read.mAfter, 6);
}

} // namespace metapointertest
