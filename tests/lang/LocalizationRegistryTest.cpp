/*
 * Tests how LocalizationRegistry hands out flag indexes from 0 to 23 and keeps them in two maps,
 * name to index and index to name. The allocation tests fill, free and refill the range through
 * the public calls, then use ExpectConsistent to check that the maps still mirror each other. The
 * stream test breaks that mirror on purpose and checks that writing and reading preserve the
 * mismatch. The last test builds the handle table first, because the master handle is looked up
 * through it, and tears it down at the end.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/lang/LocalizationRegistry.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/HandleTableSupport.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <string>

using namespace metatest;

namespace locregtest {

// Gives distinct names such as "flag0" and "flag24". The number is part of the name and does not
// have to match the index the registry assigns.
Symbol FlagName(int i) { return Symbol(("flag" + std::to_string(i)).c_str()); }

// Both maps name the same pairs.
void ExpectConsistent(const LocalizationRegistry& registry) {
    // Equal sizes plus a matching reverse entry for each name are enough: two names cannot share
    // an index, since FlagName returns one name per index, so no room is left for a stray reverse
    // entry.
    EXPECT_EQ(registry.mFlagIndexMap.size(), registry.mFlagIndexMapReverse.size());
    for (const auto& [name, index] : registry.mFlagIndexMap) {
        EXPECT_GE(index, 0);
        EXPECT_LE(index, 23);
        EXPECT_EQ(registry.FlagName(index), name) << index;
    }
}

TEST(LocalizationRegistry, FlagsTakeTheLowestFreeIndexUntilAll24AreTaken) {
    LocalizationRegistry registry;
    for (int i = 0; i < 24; ++i) EXPECT_EQ(registry.AllocateFlag(FlagName(i)), i);
    // A full registry answers -1 and must leave no trace of the refused name in either map, hence
    // the size and consistency checks that follow.
    EXPECT_EQ(registry.AllocateFlag(FlagName(24)), -1) << "the 25th name";
    EXPECT_FALSE(registry.HasFlag(FlagName(24)));
    EXPECT_EQ(registry.mFlagIndexMap.size(), 24u);
    ExpectConsistent(registry);

    registry.RemoveFlag(3);
    EXPECT_FALSE(registry.HasFlag(FlagName(3)));
    EXPECT_EQ(registry.FlagName(3), Symbol::EmptySymbol);
    // Index 3 is the one hole among 24, so the name refused above now fits.
    EXPECT_EQ(registry.AllocateFlag(FlagName(24)), 3) << "a freed index is reused";
    registry.RemoveFlag(0);
    registry.RemoveFlag(17);
    // With 0 and 17 both free, the lower one goes first, whatever order they were freed in.
    EXPECT_EQ(registry.AllocateFlag(Symbol("late")), 0);
    EXPECT_EQ(registry.AllocateFlag(Symbol("later")), 17);
    ExpectConsistent(registry);

    registry.ClearFlags();
    EXPECT_TRUE(registry.mFlagIndexMap.empty());
    EXPECT_TRUE(registry.mFlagIndexMapReverse.empty());
    // Numbering restarts at 0 after a clear, even for a name that held index 5 before.
    EXPECT_EQ(registry.AllocateFlag(FlagName(5)), 0);
}

TEST(LocalizationRegistry, LookupsOfUnknownNamesAndIndexes) {
    LocalizationRegistry registry;
    ASSERT_EQ(registry.AllocateFlag(Symbol("Formal")), 0);
    EXPECT_EQ(registry.FlagIndex(Symbol("Formal")), 0);
    EXPECT_EQ(registry.FlagIndex(Symbol("formal")), 0) << "names are Symbols: letter case does not matter";
    EXPECT_EQ(registry.FlagIndex(Symbol("Casual")), -1);
    // An unused index inside the range and a negative one get the same answer, the empty Symbol,
    // so callers need no range check before asking.
    EXPECT_EQ(registry.FlagName(1), Symbol::EmptySymbol);
    EXPECT_EQ(registry.FlagName(-1), Symbol::EmptySymbol);
    EXPECT_TRUE(registry.HasFlag(Symbol("Formal")));
    EXPECT_FALSE(registry.HasFlag(Symbol("Casual")));
    registry.RemoveFlag(7); // an index no name has
    EXPECT_EQ(registry.FlagIndex(Symbol("Formal")), 0);
}

TEST(LocalizationRegistry, AllocatingANameTwiceKeepsItsIndex) {
    LocalizationRegistry registry;
    ASSERT_EQ(registry.AllocateFlag(Symbol("a")), 0);
    ASSERT_EQ(registry.AllocateFlag(Symbol("b")), 1);
    EXPECT_EQ(registry.AllocateFlag(Symbol("a")), 0);
    // Indexes 0 and 1 are still held, so the next new name must get 2. A second entry for "a"
    // would have shown up here or in the map sizes.
    EXPECT_EQ(registry.AllocateFlag(Symbol("c")), 2) << "index 0 was not freed behind the name's back";
    ExpectConsistent(registry);
}

TEST(LocalizationRegistry, EnsureFlagsAllocatesWhatIsMissingAndReportsExhaustion) {
    LocalizationRegistry registry;
    registry.AllocateFlag(Symbol("b"));
    Set<Symbol> names;
    for (const char* n : {"a", "b", "c"}) names.insert(Symbol(n));
    bool added = false;
    EXPECT_TRUE(registry.EnsureFlags(names, added));
    EXPECT_TRUE(added);
    // The existing name keeps index 0; "a" and "c" share out 1 and 2, and the test leaves open
    // which gets which.
    EXPECT_EQ(registry.FlagIndex(Symbol("b")), 0);
    EXPECT_EQ(registry.mFlagIndexMap.size(), 3u);

    added = false;
    EXPECT_TRUE(registry.EnsureFlags(names, added));
    EXPECT_FALSE(added) << "nothing was missing";

    // Three names are present already, so 21 more bring the total to exactly 24.
    for (int i = 0; i < 21; ++i) registry.AllocateFlag(FlagName(i));
    Set<Symbol> more;
    more.insert(Symbol("x"));
    more.insert(Symbol("y"));
    added = false;
    EXPECT_FALSE(registry.EnsureFlags(more, added)) << "24 indexes are taken";
    // The flag reports a real change to the registry, so it stays false when no name could be
    // added.
    EXPECT_FALSE(added);
    ExpectConsistent(registry);
}

class LocalizationRegistryStreamTest : public MetaRegistered {};

TEST_F(LocalizationRegistryStreamTest, BothMapsStreamAsTheyAreEvenWhenTheyDisagree) {
    MetaClassDescription* type = TypeDescriptionOf<LocalizationRegistry>();
    EXPECT_STREQ(type->mExtension, "locreg");
    EXPECT_EQ(type->mHash, testsupport::ReferenceNameHash("LocalizationRegistry"));
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_STREQ(type->mpFirstMember->mName, "mFlagIndexMap");
    EXPECT_EQ(type->mpFirstMember->mpType->mHash, testsupport::ReferenceNameHash("Map<Symbol,int,less<Symbol>>"));
    ASSERT_NE(type->mpFirstMember->mpNextMember, nullptr);
    EXPECT_STREQ(type->mpFirstMember->mpNextMember->mName, "mFlagIndexMapReverse");
    EXPECT_EQ(type->mpFirstMember->mpNextMember->mpType->mHash,
              testsupport::ReferenceNameHash("Map<int,Symbol,less<int>>"));

    LocalizationRegistry registry;
    registry.AllocateFlag(Symbol("Formal"));
    registry.AllocateFlag(Symbol("Casual"));
    registry.mFlagIndexMapReverse[9] = Symbol("Orphan"); // as a hand-edited file could hold it
    const Bytes file = WriteObject(&registry, type);

    LocalizationRegistry read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(read.FlagIndex(Symbol("Casual")), 1);
    EXPECT_EQ(read.FlagName(9), Symbol("Orphan"));
    // The two lookups read different maps: index 9 finds "Orphan" in the reverse map, while the
    // name has no entry in the forward one. Loading does not repair this.
    EXPECT_EQ(read.FlagIndex(Symbol("Orphan")), -1);
    EXPECT_EQ(read.mFlagIndexMap.size(), 2u);
    EXPECT_EQ(read.mFlagIndexMapReverse.size(), 3u);
}

TEST(LocalizationRegistry, TheMasterHandleNamesTheMasterRegistry) {
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    {
        // The inner block ends the handle's life before the table it refers to is destroyed below.
        const Handle<LocalizationRegistry> master = LocalizationRegistry::MasterHandle();
        ASSERT_FALSE(master.IsEmpty());
        EXPECT_EQ(master.GetObjectName(), Symbol("MasterLocalizationRegistry.locreg"));
        EXPECT_EQ(master.GetTypeDescription(), TypeDescriptionOf<LocalizationRegistry>());
        EXPECT_EQ(LocalizationRegistry::MasterHandle().GetHandleObjectInfo(), master.GetHandleObjectInfo())
            << "one record for the name";
    }
    testsupport::DeleteObjectsAndDestroyHandleTable();
}

} // namespace locregtest
