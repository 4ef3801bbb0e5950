/*
 * Tests BitSet, mainly on a 59-flag set: where a flag lands in the 32-bit words, how the type is
 * described, and how it is streamed. The first test fixes the bit layout, and the streaming test
 * relies on it when it compares bytes. The fixture frees the type descriptions and registers them
 * again before each test.
 */
#include "GameEngine/containers/BitSet.h"
#include "GameEngine/containers/ContainerMeta.h"

#include "meta/MetaStreamTestSupport.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace metatest;
using testsupport::ReferenceNameHash;

namespace {

// The fixed underlying type lets Flag() make values such as -1 or 1000, which name no enumerator,
// without undefined behaviour.
enum ContainerTestFlag : int32_t {};

ContainerTestFlag Flag(int32_t n) { return static_cast<ContainerTestFlag>(n); }

using Flags59 = BitSet<ContainerTestFlag, 59>;

class BitSetTest : public MetaRegistered {
protected:
    void SetUp() override {
        // Descriptions left by earlier tests go first, so that the base class registers its types
        // afresh.
        MetaFreeAllDescriptions();
        MetaRegistered::SetUp();
    }
};

} // namespace

// Has to come before the first TypeDescriptionOf on the set, whose type name contains this one.
template <>
struct MetaTypeName<ContainerTestFlag> {
    static constexpr auto kName = MetaName("ContainerTestFlag");
};

// The count is N/32 rounded up: 32 flags fill one word, 33 need a second, 65 a third.
static_assert(BitSet<ContainerTestFlag, 1>::kWordCount == 1);
static_assert(BitSet<ContainerTestFlag, 32>::kWordCount == 1);
static_assert(BitSet<ContainerTestFlag, 33>::kWordCount == 2);
static_assert(Flags59::kWordCount == 2);
static_assert(BitSet<ContainerTestFlag, 64>::kWordCount == 2);
static_assert(BitSet<ContainerTestFlag, 65>::kWordCount == 3);

TEST_F(BitSetTest, FlagNKeepsBitNModulo32OfWordNOver32) {
    Flags59 flags;
    EXPECT_FALSE(flags.Any());
    EXPECT_EQ(flags.mWords[0], 0u);
    EXPECT_EQ(flags.mWords[1], 0u);

    struct Case {
        int32_t flag;
        int32_t word;
        uint32_t bit;
    } cases[] = {{0, 0, 0x1}, {5, 0, 0x20}, {31, 0, 0x80000000u}, {32, 1, 0x1}, {40, 1, 0x100}, {58, 1, 0x4000000}};
    // Flag 40, for example, goes to word 40/32 = 1 and bit 40%32 = 8, hence 0x100.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        Flags59 one;
        one.Set(Flag(c.flag));
        EXPECT_TRUE(one.Test(Flag(c.flag)));
        EXPECT_EQ(one.mWords[c.word], c.bit);
        EXPECT_EQ(one.mWords[1 - c.word], 0u);
        EXPECT_EQ(one.Count(), 1);
        one.Clear(Flag(c.flag));
        EXPECT_FALSE(one.Any());
        flags.Set(Flag(c.flag));
    }
    EXPECT_EQ(flags.Count(), 6);

    // Numbers outside the enumeration's N values name no flag.
    for (int32_t outside : {-1, 59, 63, 64, 1000}) {
        // 59 and 63 would still fit in the second word's bits, so the limit tested is N, not the
        // storage.
        Flags59 copy = flags;
        copy.Set(Flag(outside));
        EXPECT_EQ(copy, flags) << outside;
        EXPECT_FALSE(copy.Test(Flag(outside))) << outside;
        copy.Clear(Flag(outside));
        EXPECT_EQ(copy, flags) << outside;
    }
    flags.ClearAll();
    EXPECT_EQ(flags, Flags59());
}

TEST_F(BitSetTest, DescribedAsItsWordsAlone) {
    MetaClassDescription* d = TypeDescriptionOf<Flags59>();
    EXPECT_EQ(std::string(d->GetTypeName().c_str()), "BitSet<ContainerTestFlag,59>");
    EXPECT_EQ(d->mHash, ReferenceNameHash("BitSet<ContainerTestFlag,59>"));
    EXPECT_EQ(d->mSize, sizeof(Flags59));
    EXPECT_EQ(d->mFlags.load(), MetaFlag_Initialized);
    for (int32_t id = 0; id < 80; ++id) EXPECT_EQ(d->GetOperation(id), nullptr) << id;
    ASSERT_NE(d->mpFirstMember, nullptr);
    EXPECT_STREQ(d->mpFirstMember->mName, "mWords");
    EXPECT_EQ(d->mpFirstMember->mOffset, 0);
    EXPECT_EQ(d->mpFirstMember->mpType, (TypeDescriptionOf<SArray<unsigned int, 2>>()));
    EXPECT_EQ(std::string(d->mpFirstMember->mpType->GetTypeName().c_str()), "SArray<unsignedint,2>");
    EXPECT_EQ(d->mpFirstMember->mpNextMember, nullptr);

    // A new object has every flag clear; a copy keeps the words.
    alignas(Flags59) unsigned char made[sizeof(Flags59)];
    // Filled with ones so that the constructor has to clear the words itself.
    std::memset(made, 0xFF, sizeof(made));
    d->mpLifetime->mConstruct(made);
    EXPECT_FALSE(reinterpret_cast<Flags59*>(made)->Any());
    Flags59 source;
    source.Set(Flag(3));
    source.Set(Flag(57));
    d->mpLifetime->mCopyConstruct(made, &source);
    EXPECT_EQ(*reinterpret_cast<Flags59*>(made), source);
}

TEST_F(BitSetTest, StreamsAsItsTwoWordsAndReadsBack) {
    Flags59 flags;
    for (int32_t n : {0, 33, 58}) flags.Set(Flag(n));
    const Bytes file = WriteObject(&flags, TypeDescriptionOf<Flags59>());
    // The words member in its block: the block's size word, then word 0 and word 1.
    EXPECT_EQ(DefaultSectionOf(file), LE32(12) + LE32(0x1) + LE32(0x4000002));

    Flags59 read;
    read.Set(Flag(7)); // overwritten, not added to
    EXPECT_EQ(ReadObject(file, &read, TypeDescriptionOf<Flags59>()), eMetaOp_Succeed);
    EXPECT_EQ(read, flags);

    // Cut short inside the second word: the read fails and keeps what the set held.
    Bytes cut = DefaultSectionOf(file);
    // Leaves 10 of 12 bytes: word 0 is whole, word 1 is half there. Flag 9 must survive even
    // though a new word 0 could be read.
    cut.resize(cut.size() - 2);
    Flags59 kept;
    kept.Set(Flag(9));
    const Flags59 before = kept;
    EXPECT_NE(ReadObject(FileOf(cut, TableOf(file)), &kept, TypeDescriptionOf<Flags59>()), eMetaOp_Succeed);
    EXPECT_EQ(kept, before);
}
