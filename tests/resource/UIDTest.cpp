/*
 * Exercises the counter that gives out resource ids and the owner that holds one. A generator
 * starts at 1 and moves on when GetNextId is called with true, while false only peeks at the
 * number that comes next. IsValid is judged against that counter, and an owner constructed from a
 * generator takes its next id, while a default-constructed one holds the invalid id -1.
 */
#include <gtest/gtest.h>

#include "GameEngine/meta/Meta.h"
#include "GameEngine/resource/UID.h"

TEST(UID, GeneratorsHandOutIdsInOrderAndOnlyWhenAsked) {
    UID::Generator generator;
    EXPECT_EQ(generator.GetNextId(false), 1);
    EXPECT_EQ(generator.GetNextId(false), 1);
    EXPECT_EQ(generator.GetNextId(true), 1);
    EXPECT_EQ(generator.GetNextId(true), 2);
    EXPECT_EQ(generator.GetNextId(false), 3);
    generator.Reset();
    EXPECT_EQ(generator.GetNextId(true), 1);
}

TEST(UID, IdsStartAgainBeforeTheLargest) {
    UID::Generator generator;
    // Setting the counter directly reaches the wrap without two billion calls: 2147483646 is still
    // handed out, and the id after it is 1, not 2147483647.
    generator.miNextUniqueID = 2147483646;
    EXPECT_EQ(generator.GetNextId(true), 2147483646);
    EXPECT_EQ(generator.GetNextId(false), 1);
    EXPECT_EQ(generator.GetNextId(true), 1);
    EXPECT_EQ(generator.GetNextId(true), 2);
}

TEST(UID, ValidIdsAreThoseHandedOutSinceTheLastReset) {
    UID::Generator generator;
    generator.GetNextId(true);
    generator.GetNextId(true);
    // Two ids were taken, so the counter stands at 3 and the valid ids are 1 and 2; 3 is next in
    // line but has not been handed out yet.
    struct Case {
        int32_t id;
        bool valid;
    } cases[] = {{-1, false}, {0, false}, {1, true}, {2, true}, {3, false}, {2147483647, false}};
    for (const Case& c : cases) EXPECT_EQ(generator.IsValid(c.id), c.valid) << c.id;
    generator.Reset();
    EXPECT_FALSE(generator.IsValid(1));
}

TEST(UID, OwnersTakeTheNextIdOrNone) {
    UID::Owner none;
    EXPECT_EQ(none.miUniqueID, InvalidId());
    EXPECT_EQ(InvalidId(), -1);
    UID::Generator generator;
    UID::Owner first(generator);
    UID::Owner second(generator);
    EXPECT_EQ(first.miUniqueID, 1);
    EXPECT_EQ(second.miUniqueID, 2);
    EXPECT_EQ(generator.GetNextId(false), 3);
}

TEST(UID, TypesDescribeThemselves) {
    UID::Generator generator;
    UID::Owner owner;
    MetaClassDescription* g = generator.GetMetaClassDescription();
    MetaClassDescription* o = owner.GetMetaClassDescription();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(g->mTypeName, "UID::Generator");
    EXPECT_STREQ(o->mTypeName, "UID::Owner");
    EXPECT_EQ(generator.GetObjectPointer(), &generator);
    EXPECT_EQ(owner.GetObjectPointer(), &owner);

    // The stored ids: a member each, as int32.
    const MetaMemberEntry* next = g->FindMember("miNextUniqueID");
    const MetaMemberEntry* id = o->FindMember("miUniqueID");
    ASSERT_NE(next, nullptr);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(next->mpType, TypeDescriptionOf<int32_t>());
    EXPECT_EQ(id->mpType, TypeDescriptionOf<int32_t>());
    EXPECT_EQ(id->mFlags & 0x20u, 0x20u);
}
