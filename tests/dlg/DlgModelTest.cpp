/*
 * Checks the dialog model through its public calls and its stored bytes: ids and their 64-bit
 * ordering, links, nodes, child sets, conditions, visibility and one shared default. The fixture
 * publishes the type descriptions first, because writing, reading, cloning and clearing all work
 * through a description. Most storage tests write an object, compare or rearrange the bytes, read
 * them into a fresh object and check what arrived. Tests that change static or process-wide values
 * save them first and put them back at the end.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/dlg/Key64Map.h"
#include "GameEngine/dlg/model/DlgConditions.h"
#include "GameEngine/dlg/runtime/DlgConditionInstances.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/dlg/model/DlgNodeLink.h"
#include "GameEngine/dlg/model/DlgPolymorphic.h"
#include "GameEngine/dlg/model/DlgStructs.h"
#include "GameEngine/dlg/model/DlgSystem.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/Rule.h"
#include "dlg/DlgTestKinds.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace metatest;
using namespace dlgtest;

namespace dlgmodeltest {

// The model's descriptions published as start-up registration does, and the test kinds beside them.
class DlgModelTest : public MetaRegistered {
protected:
    // The base set-up runs before the rest. The descriptions that TypeDescriptionOf returns are
    // dropped here; the calls are made for their effect, so that the classes are known before a
    // test reads children or conditions that the stream names only by class hash.
    void SetUp() override {
        MetaRegistered::SetUp();
        TypeDescriptionOf<Rule>();
        RegisterDlgModelTypes();
        TypeDescriptionOf<TestChild>();
        TypeDescriptionOf<TestCase>();
        TypeDescriptionOf<TestChildSet>();
        TypeDescriptionOf<TestNode>();
    }
};

// Ids are hashes of their text, so two calls with the same name give equal ids and the tests can
// compare against Id("x") without keeping the object.
DlgObjID Id(const char* name) { return DlgObjID(Symbol(name)); }

// Reads stored bytes (a default section) with one operation of a type.
int32_t ReadSection(const Bytes& section, void* object, MetaClassDescription* type, uint32_t* errors = nullptr) {
    // FileOf puts the bare section into a whole file, so a test can compose only the bytes it
    // cares about. A null errors pointer means the caller does not want the error count.
    return ReadObject(FileOf(section), object, type, errors);
}

// Each pair is checked both ways, since a comparison that looked at one word only, or compared
// signed, would still pass some of them. As signed numbers 0x8000000000000000 is the smallest
// value there is and would sort before 0x7FFFFFFF00000000.
TEST_F(DlgModelTest, SixtyFourBitKeysOrderAsUnsignedNumbersAndHashByTheirLowWord) {
    struct Case {
        uint64_t mLess;
        uint64_t mMore;
    } cases[] = {
        {0x00000000FFFFFFFFull, 0x0000000100000000ull}, // the high word decides first
        {0x000000007FFFFFFFull, 0x0000000080000000ull}, // low words compare unsigned
        {0x7FFFFFFF00000000ull, 0x8000000000000000ull}, // so do high words
        {0, DlgObjID::kNoIDCrc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mLess << " < " << c.mMore);
        EXPECT_TRUE(Key64Less(c.mLess, c.mMore));
        EXPECT_FALSE(Key64Less(c.mMore, c.mLess));
        // Ordered containers need this: they take two keys as equal when neither is less than the
        // other, so a key less than itself could not be found again.
        EXPECT_FALSE(Key64Less(c.mMore, c.mMore)) << "equal keys are not less";
        EXPECT_TRUE(Key64NotEqual(c.mLess, c.mMore));
        EXPECT_FALSE(Key64NotEqual(c.mLess, c.mLess));
    }
    // The none id is the CRC of its text, never the blank id; a new head with an id asks for the blank one.
    EXPECT_NE(DlgObjID::NoID.mID.GetCRC(), 0u);
    EXPECT_EQ(DlgObjID::NoID.mID, Symbol("_*_**_TheEnd_**_*_"));
    DlgChainHead head(true);
    EXPECT_EQ(head.mDlgObjID.mID.GetCRC(), 0u);
    EXPECT_EQ(head.mLink.mDlgObjID, DlgObjID::NoID);
    EXPECT_EQ(head.mLink.mRequiredCCType, eDlgCCUnspecified);
    EXPECT_EQ(DlgChainHead().mDlgObjID, DlgObjID::NoID);
    EXPECT_EQ(DlgStructs::DlgObjIDAndDlg().mID, DlgObjID::NoID);
    EXPECT_EQ(DlgNodeAndDlg().mpNode, nullptr);
    EXPECT_EQ(DlgNodeLink().mDlgObjID, DlgObjID::NoID);

    // Ordered id sets follow the same order; an id array's element set without a value is the none id.
    Set<DlgObjID, DlgObjIDLess> ordered;
    // Inserted with the largest key first, so insertion order cannot be mistaken for sorted order.
    for (uint64_t key : {0x8000000000000000ull, 0x00000000FFFFFFFFull, 0x0000000100000000ull})
        ordered.insert(DlgObjID(Symbol(key)));
    std::vector<uint64_t> keys;
    for (const DlgObjID& id : ordered) keys.push_back(id.mID.GetCRC());
    EXPECT_EQ(keys, (std::vector<uint64_t>{0x00000000FFFFFFFFull, 0x0000000100000000ull, 0x8000000000000000ull}));
    DCArray<DlgObjID> ids;
    // The element gets a real id first; otherwise the none id read back below could be just what
    // it started with.
    ids.Push(DlgObjID(Symbol("a")));
    ASSERT_TRUE(ids.SetElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(ids[0], DlgObjID::NoID);

    // Ids that share their low word land in one bucket and stay apart.
    DlgObjIDHashMap<int> map;
    // Both keys have the low word 7 and so the same hash, which leaves the full 64-bit comparison
    // to tell them apart. The absent key 0x0000000300000007 below reaches the same bucket too and
    // must still count 0.
    map[DlgObjID(Symbol(0x0000000100000007ull))] = 1;
    map[DlgObjID(Symbol(0x0000000200000007ull))] = 2;
    EXPECT_EQ(Key64LowWordHash()(DlgObjID(Symbol(0x0000000100000007ull))), 7u);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(DlgObjID(Symbol(0x0000000200000007ull))), 2);
    EXPECT_EQ(map.count(DlgObjID(Symbol(0x0000000300000007ull))), 0u);
}

// One look-up serves every map ordered by 64-bit key: an id map of the dialog runtime and a Symbol map of the
// chore layer. Keys around the word boundaries find exactly their own entry; absent keys answer null.
TEST_F(DlgModelTest, KeyedMapLookUpFindsOnlyTheKeysPresent) {
    const uint64_t keys[] = {0x00000000FFFFFFFFull, 0x0000000100000000ull, 0x000000007FFFFFFFull,
                             0x8000000000000000ull};
    std::map<DlgObjID, int, DlgObjIDLess> ids;
    Map<Symbol, float> names;
    // Values are the key's index plus one, which keeps 0 free to mean absent in the table below.
    for (int i = 0; i < 4; ++i) {
        ids[DlgObjID(Symbol(keys[i]))] = i + 1;
        names[Symbol(keys[i])] = float(i + 1);
    }
    // The sorted keys hold the values 3, 1, 2, 4. The absent ones probe the gaps: 0 lies before
    // the first, 0x80000000 falls between 3 and 1, and 0x00000001FFFFFFFF between 2 and 4 while
    // sharing its high word with one key and its low word with another. A search that stops at the
    // first key not less than the wanted one must still compare for equality, and must check for
    // the end before it does.
    struct Case {
        uint64_t mKey;
        int mExpected; // 0: absent
    } cases[] = {
        {0x00000000FFFFFFFFull, 1}, {0x0000000100000000ull, 2}, {0x000000007FFFFFFFull, 3},
        {0x8000000000000000ull, 4}, {0, 0},                     {0x0000000080000000ull, 0},
        {0x00000001FFFFFFFFull, 0}, {0xFFFFFFFFFFFFFFFFull, 0}, // greater than every key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mKey);
        int* id = Key64Map::FindValue(ids, DlgObjID(Symbol(c.mKey)));
        // Looking up through a const reference covers the const form, which answers a pointer to
        // const; the id map above covers the writable one.
        const Map<Symbol, float>& constNames = names;
        const float* name = Key64Map::FindValue(constNames, Symbol(c.mKey));
        if (c.mExpected == 0) {
            EXPECT_EQ(id, nullptr);
            EXPECT_EQ(name, nullptr);
        } else {
            // ASSERT rather than EXPECT, because the pointers are dereferenced next and a null
            // must end the test here.
            ASSERT_NE(id, nullptr);
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(*id, c.mExpected);
            EXPECT_EQ(*name, float(c.mExpected));
        }
    }
    // The answer is the entry itself, not a copy.
    *Key64Map::FindValue(ids, DlgObjID(Symbol(keys[0]))) = 10;
    EXPECT_EQ(ids[DlgObjID(Symbol(keys[0]))], 10);
    // An empty map has no entry to compare with, so even the blank id and the none id answer null.
    std::map<DlgObjID, int, DlgObjIDLess> empty;
    EXPECT_EQ(Key64Map::FindValue(empty, DlgObjID::NoID), nullptr);
    EXPECT_EQ(Key64Map::FindValue(empty, DlgObjID(Symbol(uint64_t(0)))), nullptr);
}

TEST_F(DlgModelTest, ALinkStoresItsBaseBlockThenABareRequiredType) {
    DlgNodeLink link(Id("target"), eDlgCCData);
    const Bytes stored = DefaultSectionOf(WriteObject(&link, TypeDescriptionOf<DlgNodeLink>()));
    // The base's block holds the id's block; the int32 follows without one.
    EXPECT_EQ(stored, LE32(16) + LE32(12) + LE64(Symbol("target").GetCRC()) + LE32(3));
    DlgNodeLink read;
    ASSERT_EQ(ReadSection(stored, &read, TypeDescriptionOf<DlgNodeLink>()), eMetaOp_Succeed);
    EXPECT_EQ(read.mDlgObjID, Id("target"));
    EXPECT_EQ(read.mRequiredCCType, eDlgCCData);
}

// Link targets get distinct names so that a wrongly cleared one shows up by itself. The child
// pointer stays usable after AddChild because the set inside the node holds the child.
TEST_F(DlgModelTest, ClearingIdsZeroesANodesOwnIdsButNeverItsLinkTargets) {
    TestNode node;
    node.mDlgObjID = Id("node");
    node.mPrev = DlgNodeLink(Id("prev"), 2);
    node.mNext = DlgNodeLink(Id("next"), 2);
    auto* child = EngineNew<TestChild>();
    child->mDlgObjID = Id("child");
    child->mLink = DlgNodeLink(Id("below"), 1);
    child->mParent = DlgNodeLink(Id("node"), 1);
    ASSERT_TRUE(node.mChoices.AddChild(child));

    MetaClassDescription* type = TypeDescriptionOf<TestNode>();
    // The operation is started on the node alone, through its description; the child's id can only
    // become zero if the operation travels down through the node's members into the choice set.
    EXPECT_EQ(MetaPerformOperation(&node, type, nullptr, MetaOperation_ClearDlgObjIDs, nullptr), eMetaOp_Succeed);
    EXPECT_EQ(node.mDlgObjID.mID.GetCRC(), 0u);
    EXPECT_EQ(child->mDlgObjID.mID.GetCRC(), 0u) << "the set passes the operation to its children";
    EXPECT_EQ(node.mPrev.mDlgObjID, Id("prev"));
    EXPECT_EQ(node.mNext.mDlgObjID, Id("next"));
    EXPECT_EQ(child->mLink.mDlgObjID, Id("below"));
    EXPECT_EQ(child->mParent.mDlgObjID, Id("node"));
}

TEST_F(DlgModelTest, NodesResolveTheirChainContextFromTheirClassFlags) {
    // With both the action and the data flag set, action wins. Flags that hold neither give the
    // unspecified type, whatever other bits are present, as the 0x40 beside the flow flag shows.
    struct Case {
        uint32_t mClassFlags;
        int32_t mType;
    } cases[] = {
        {eDlgNodeClassAction, eDlgCCAction},
        {eDlgNodeClassData, eDlgCCData},
        {eDlgNodeClassAction | eDlgNodeClassData, eDlgCCAction},
        {eDlgNodeClassFlow | 0x40, eDlgCCUnspecified},
        {eDlgNodeClassAnnotation, eDlgCCUnspecified},
    };
    // The class flags are static and shared by all TestNode objects, so they are restored after
    // the loop. The loop uses EXPECT only, which does not leave the function on failure, so the
    // restoring line is still reached.
    const uint32_t saved = TestNode::sClassFlags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mClassFlags);
        TestNode::sClassFlags = c.mClassFlags;
        TestNode node;
        // A kind that hands DlgNode no mark answers through its calls.
        EXPECT_EQ(node.KindClassFlags(), c.mClassFlags);
        EXPECT_EQ(node.KindClassID(), TestNode::sType);
        // A new node does not know its type yet, even though its class flags are already set.
        // ResolveDefaults works it out and copies it into both chain links as their required type.
        EXPECT_EQ(node.mChainContextTypeID, eDlgCCUnspecified);
        node.ResolveDefaults();
        EXPECT_EQ(node.mChainContextTypeID, c.mType);
        EXPECT_EQ(node.mPrev.mRequiredCCType, c.mType);
        EXPECT_EQ(node.mNext.mRequiredCCType, c.mType);
    }
    TestNode::sClassFlags = saved;
}

TEST_F(DlgModelTest, ANodesLookupsWalkItsSetsAndChildrenInOrder) {
    TestNode node;
    node.mDlgObjID = Id("node");
    // The first node of a chain names the child above it; any other node answers the none id.
    node.mPrev = DlgNodeLink(Id("choice"), 1);
    // The previous link is already filled in here, so the answer depends on the chain-first flag
    // alone: the same link gives the none id before the flag is set and its target afterwards.
    EXPECT_EQ(node.GetPrevLinkID(), DlgObjID::NoID);
    node.mFlags.Set(eDlgNodeChainFirst);
    EXPECT_EQ(node.GetPrevLinkID(), Id("choice"));

    DCArray<DlgObjID> ids;
    EXPECT_EQ(node.CollectLinkedIDs(ids), 0) << "no links, no next";
    for (const char* name : {"a", "b", "c"}) {
        auto* child = EngineNew<TestChild>();
        child->mDlgObjID = Id(name);
        child->mName = Symbol(name);
        // Child b keeps its default link, the none id, so collecting links must skip it: three
        // children and the next link give three ids, not four.
        if (name[0] != 'b') child->mLink = DlgNodeLink(Id(name[0] == 'a' ? "below-a" : "below-c"), 1);
        ASSERT_TRUE(node.mChoices.AddChild(child));
    }
    node.mNext = DlgNodeLink(Id("next"), 1);
    EXPECT_EQ(node.CollectLinkedIDs(ids), 3);
    EXPECT_EQ(ids[0], Id("below-a"));
    EXPECT_EQ(ids[1], Id("below-c"));
    EXPECT_EQ(ids[2], Id("next"));
    // Emptied so that the indexes below refer to this call's ids only. With true passed, the
    // node's own id comes first and the three children follow in set order, four in all.
    ids.Clear();
    EXPECT_EQ(node.CollectIDs(ids, true), 4);
    EXPECT_EQ(ids[0], Id("node"));
    EXPECT_EQ(ids[3], Id("c"));

    Symbol key;
    int32_t index = 0;
    EXPECT_EQ(node.FindChildAndSet(Id("b"), &key, &index)->mName, Symbol("b"));
    EXPECT_EQ(key, Symbol("choices"));
    EXPECT_EQ(index, 1);
    // The same variables are passed again while they still hold "choices" and 1 from the hit
    // above. A failed search must overwrite them with the blank key and -1, so a caller cannot
    // take an old position for a result.
    EXPECT_FALSE(node.FindChildAndSet(Id("z"), &key, &index));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(key.GetCRC(), 0u);
    EXPECT_EQ(node.FindChildByName(Symbol("c"))->mDlgObjID, Id("c"));
    // This search goes by where a child's link points, not by the child's own id: "below-c" is the
    // target of c.
    EXPECT_EQ(node.mChoices.FindChildByLink(Id("below-c"))->mName, Symbol("c"));
}

// A set of three children of two kinds, as the engine writes it.
void FillSet(TestChildSet& set) {
    // Children 0 and 2 are TestChild with weights 10 and 12, child 1 is a TestCase. Mixing the
    // kinds means that a reader which gave all elements one class would be noticed. A failing
    // ASSERT leaves only this helper, not the test that called it.
    for (int32_t i = 0; i < 3; ++i) {
        DlgChild* child;
        if (i == 1) {
            child = EngineNew<TestCase>();
        } else {
            auto* choice = EngineNew<TestChild>();
            choice->mWeight = 10 + i;
            child = choice;
        }
        child->mDlgObjID = DlgObjID(Symbol(String("child") + String(i)));
        child->mLink = DlgNodeLink(DlgObjID(Symbol(String("node") + String(i))), 2);
        child->mParent = DlgNodeLink(Id("owner"), 1);
        child->mVisCond.mScriptVisCond = "return true";
        ASSERT_TRUE(set.AddChild(child));
    }
    set.mParent = DlgNodeLink(Id("owner"), 2);
}

TEST_F(DlgModelTest, AChildSetKeepsItsChildrensClassesAndOrderButNotItsParent) {
    TestChildSet set;
    FillSet(set);
    MetaClassDescription* setType = TypeDescriptionOf<DlgChildSet>();
    // The set is written through the description of its base, so the pointer is converted to that
    // base first: pointer and description have to name the same type.
    const Bytes file = WriteObject(static_cast<DlgChildSet*>(&set), setType);

    TestChildSet read;
    ASSERT_EQ(ReadObject(file, static_cast<DlgChildSet*>(&read), setType), eMetaOp_Succeed);
    ASSERT_EQ(read.GetNumChildren(), 3);
    EXPECT_EQ(read.mChildren.GetCapacity(), 3) << "one reservation for the stored count";
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Ptr<DlgChild> child = read.GetChild(i);
        // Descriptions are compared by address, which shows that each child came back as its own
        // class and not as a plain DlgChild.
        EXPECT_EQ(child->GetMetaClassDescription(), set.GetChild(i)->GetMetaClassDescription());
        EXPECT_EQ(child->mDlgObjID, set.GetChild(i)->mDlgObjID);
        EXPECT_EQ(child->mLink.mDlgObjID, set.GetChild(i)->mLink.mDlgObjID);
        EXPECT_EQ(child->mLink.mRequiredCCType, 2);
        EXPECT_EQ(child->mParent.mDlgObjID, Id("owner"));
        EXPECT_EQ(child->mVisCond.mScriptVisCond, String("return true"));
    }
    // The weight belongs to the derived class, so 10 + 2 = 12 shows that a child's own members are
    // stored along with those of its base.
    EXPECT_EQ(static_cast<TestChild*>(read.GetChild(2).Get())->mWeight, 12);
    EXPECT_EQ(read.mParent.mDlgObjID, DlgObjID::NoID) << "the set's own link is not stored";
    // The writing set had 2 here, so a 1 cannot have come from the stream.
    EXPECT_EQ(read.mParent.mRequiredCCType, 1);

    // A copy through the description owns clones: both sets are destroyed on their own.
    MetaClassDescription* type = TypeDescriptionOf<TestChildSet>();
    auto* copy = static_cast<TestChildSet*>(DlgCloneObject(&set, type, type));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetNumChildren(), 3);
    EXPECT_NE(copy->GetChild(0).Get(), set.GetChild(0).Get());
    EXPECT_EQ(copy->GetChild(1)->GetMetaClassDescription(), TypeDescriptionOf<TestCase>());
    // The clone is released through the description that made it, while the source set lives on
    // until the end of the test.
    type->Delete(copy);
}

TEST_F(DlgModelTest, StoredChildrenOfAnUnknownOrForeignClassOrTooManyFailTheSet) {
    // Drops the leading four-byte count and keeps one complete stored child, its class hash
    // followed by its data. The cases can then put any count they like in front of it.
    const Bytes child0 = [] {
        TestChildSet one;
        auto* child = EngineNew<TestChild>();
        child->mDlgObjID = Id("kept");
        one.AddChild(child);
        const Bytes section =
            DefaultSectionOf(WriteObject(static_cast<DlgChildSet*>(&one), TypeDescriptionOf<DlgChildSet>()));
        return Bytes(section.begin() + 4, section.end()); // the child without the count
    }();
    // A well-formed element, class hash and then data, whose class is registered but does not
    // derive from the child base. Only the check of the class can turn it down.
    const Bytes timeCondition = [] {
        DlgConditionTime condition;
        return LE64(Symbol("DlgConditionTime").GetCRC()) +
               DefaultSectionOf(WriteObject(&condition, TypeDescriptionOf<DlgConditionTime>()));
    }();
    // mChildren is how many children remain after the failed read. Children read before the bad
    // element stay, while an impossible count keeps none, although a good child follows it.
    // 0x80000001 would look like 1 if its top bit were ignored. A count of 2 with one child behind
    // it gets past the count check and fails only at the second element, hence 1.
    struct Case {
        const char* mWhat;
        Bytes mStored;
        int32_t mChildren;
    } cases[] = {
        {"unknown class after a good child", LE32(2) + child0 + LE64(0x0123456789ABCDEFull), 1},
        {"a condition is no child", LE32(1) + timeCondition, 0},
        {"the set's own abstract base", LE32(1) + LE64(Symbol("DlgChild").GetCRC()), 0},
        {"a count beyond the bytes left", LE32(0x7FFFFFFF) + child0, 0},
        {"a count with the sign bit", LE32(0x80000001u) + child0, 0},
        {"a count one above what follows", LE32(2) + child0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        TestChildSet set;
        uint32_t errors = 0;
        EXPECT_NE(ReadSection(c.mStored, static_cast<DlgChildSet*>(&set), TypeDescriptionOf<DlgChildSet>(), &errors),
                  eMetaOp_Succeed);
        ASSERT_EQ(set.GetNumChildren(), c.mChildren);
        for (const Ptr<DlgChild>& child : set.mChildren) {
            EXPECT_EQ(child->GetMetaClassDescription(), TypeDescriptionOf<TestChild>());
            EXPECT_EQ(child->mDlgObjID, Id("kept"));
        }
        // The largest believable count in the table is 2. A reservation made from 0x7FFFFFFF
        // before checking it would show up here as a far larger capacity.
        EXPECT_LE(set.mChildren.GetCapacity(), 2) << "nothing reserved for a count the stream cannot hold";
    }
}

TEST_F(DlgModelTest, ConditionsAndVisibilityStartFromTheirDefaults) {
    DlgConditionTime time;
    EXPECT_EQ(time.mSeconds, 1.0f);
    EXPECT_EQ(time.mDurationClass, DlgConditionTime::eTimed);
    EXPECT_EQ(time.mDlgObjID, DlgObjID::NoID);
    // A timer's run-time instance starts inactive until its set makes it active.
    std::unique_ptr<DlgConditionInstance> instance(time.CreateInstance());
    auto* timer = dynamic_cast<DlgConditionInstanceTime*>(instance.get());
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->mbActive);
    DlgVisibilityConditions visibility;
    EXPECT_EQ(visibility.mDownstreamVisCond.mNodeTypeFlags.Bits(), 0u);
    EXPECT_EQ(visibility.mDownstreamVisCond.mMaxNumNodeEvals, -999);
    EXPECT_FALSE(visibility.mbDiesOff);
    // Has to come before GetRule, which makes the rule on its first call. After that
    // HasRule(false) sees that a rule exists, while HasRule(true) also wants it to have content.
    EXPECT_FALSE(visibility.HasRule(false));
    Rule* rule = visibility.GetRule();
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(visibility.HasRule(false));
    EXPECT_FALSE(visibility.HasRule(true)) << "the rule is empty";
    EXPECT_FALSE(rule->mFlags.Test(0x2));
    EXPECT_TRUE(rule->mFlags.Test(0x4));
    EXPECT_EQ(visibility.GetRule(), rule) << "made once";

    // Index k from 1 to 18 maps to bit k - 1, so 1 gives 1 and 18 gives 0x20000; index 0 and
    // indexes 19 to 31 give no bit. The index is added to the message because all 32 checks share
    // one line.
    for (int32_t k = 0; k < 32; ++k) EXPECT_EQ(gDlgNodeClassBits[k], k >= 1 && k <= 18 ? 1u << (k - 1) : 0u) << k;
}

TEST_F(DlgModelTest, AnEmptyVisibilityRuleIsNeverStoredAndTheWriteChangesNothing) {
    DlgVisibilityConditions written;
    Rule* rule = written.GetRule();
    written.mbDiesOff = true;
    written.mScriptVisCond = "return gate";
    // Index 12 gives bit 11, the value 1u << 11 expected after the read.
    written.mDownstreamVisCond.mNodeTypeFlags = Flags(gDlgNodeClassBits[12]);
    MetaClassDescription* type = TypeDescriptionOf<DlgVisibilityConditions>();
    const Bytes file = WriteObject(&written, type);
    // The stored form leaves the empty rule out, yet the object written keeps both its rule
    // pointer and its eHasRule flag. The read object below has neither, so the omission happens in
    // the stream and not in the source.
    EXPECT_EQ(written.mpRule, rule);
    EXPECT_TRUE(written.mFlags.Test(DlgVisibilityConditions::eHasRule));

    DlgVisibilityConditions read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_FALSE(read.mFlags.Test(DlgVisibilityConditions::eHasRule));
    EXPECT_EQ(read.mpRule, nullptr);
    EXPECT_TRUE(read.mbDiesOff);
    EXPECT_EQ(read.mScriptVisCond, String("return gate"));
    EXPECT_EQ(read.mDownstreamVisCond.mNodeTypeFlags.Bits(), 1u << 11);
    EXPECT_EQ(read.mDownstreamVisCond.mMaxNumNodeEvals, -999);

    // Copies own their own rule.
    rule->mName = "gate";
    DlgVisibilityConditions copy(written);
    EXPECT_NE(copy.mpRule, written.mpRule);
    EXPECT_EQ(copy.mpRule->mName, String("gate"));
}

TEST_F(DlgModelTest, ConditionSetsStoreTheirKindsAndFailOnAnyUnknownElement) {
    DlgConditionSet set;
    // An empty set is stored as its count alone, four zero bytes.
    EXPECT_EQ(DefaultSectionOf(WriteObject(&set, TypeDescriptionOf<DlgConditionSet>())), LE32(0));

    auto* time = EngineNew<DlgConditionTime>();
    // Both values differ from the defaults of 1.0 seconds and eTimed, so finding them after the
    // read proves they were stored.
    time->mSeconds = 2.5f;
    time->mDurationClass = DlgConditionTime::eIndefinitely;
    time->mDlgObjID = Id("time");
    ASSERT_TRUE(set.AddCondition(time));
    ASSERT_TRUE(set.AddCondition(EngineNew<DlgConditionInput>()));
    ASSERT_TRUE(set.AddCondition(EngineNew<DlgConditionRule>()));
    const Bytes stored = DefaultSectionOf(WriteObject(&set, TypeDescriptionOf<DlgConditionSet>()));

    DlgConditionSet read;
    // With this condition already in place, a read that appended would end with four conditions
    // instead of three.
    read.AddCondition(EngineNew<DlgConditionInput>()); // replaced by the read
    ASSERT_EQ(ReadSection(stored, &read, TypeDescriptionOf<DlgConditionSet>()), eMetaOp_Succeed);
    ASSERT_EQ(read.GetNumConditions(), 3);
    auto* readTime = dynamic_cast<DlgConditionTime*>(read.GetCondition(0));
    ASSERT_NE(readTime, nullptr);
    EXPECT_EQ(readTime->mSeconds, 2.5f);
    EXPECT_EQ(readTime->mDurationClass, DlgConditionTime::eIndefinitely);
    EXPECT_EQ(readTime->mDlgObjID, Id("time"));
    EXPECT_NE(dynamic_cast<DlgConditionInput*>(read.GetCondition(1)), nullptr);
    EXPECT_NE(dynamic_cast<DlgConditionRule*>(read.GetCondition(2)), nullptr);

    // The first element written, then garbage in place of the second: the set answers 0 and keeps the first.
    DlgConditionSet timeOnly;
    timeOnly.AddCondition(EngineNew<DlgConditionTime>());
    const Bytes timeStored = DefaultSectionOf(WriteObject(&timeOnly, TypeDescriptionOf<DlgConditionSet>()));
    const Bytes firstOnly(timeStored.begin() + 4, timeStored.end());
    // Three ways to fail: a hash that names no class after one good element, a known class that is
    // no condition, and a count of 1000 with a single element behind it.
    struct Case {
        const char* mWhat;
        Bytes mStored;
    } cases[] = {
        {"unknown class", LE32(2) + firstOnly + LE64(42)},
        {"a child class", LE32(1) + LE64(Symbol("DlgTestChild").GetCRC()) + LE32(0)},
        {"a count beyond the bytes left", LE32(1000) + firstOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        DlgConditionSet bad;
        EXPECT_EQ(ReadSection(c.mStored, &bad, TypeDescriptionOf<DlgConditionSet>()), eMetaOp_Fail);
        // The number kept is left open, so the loop may run zero times; whatever was kept must be
        // the good time condition and not a half-read element.
        for (int32_t i = 0; i < bad.GetNumConditions(); ++i)
            EXPECT_NE(dynamic_cast<DlgConditionTime*>(bad.GetCondition(i)), nullptr);
    }

    // Copies clone the conditions.
    DlgConditionSet copy(set);
    ASSERT_EQ(copy.GetNumConditions(), 3);
    EXPECT_NE(copy.GetCondition(0), set.GetCondition(0));
    EXPECT_EQ(static_cast<DlgConditionTime*>(copy.GetCondition(0))->mSeconds, 2.5f);
}

TEST_F(DlgModelTest, TheScriptNodeBlockingDefaultIsSharedWithLoaderThreads) {
    const bool saved = GetDlgScriptNodeBlockingDefault();
    std::vector<std::thread> readers;
    // Atomic because four threads add to it at the same time.
    std::atomic<int32_t> seenOn{0};
    // Switched on before the threads start, so no reader can see an earlier value. The loop below
    // keeps storing the same value while they read, which is why 4 threads times 1000 reads must
    // give exactly 4000.
    SetDlgScriptNodeBlockingDefault(true);
    for (int32_t t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int32_t i = 0; i < 1000; ++i)
                if (GetDlgScriptNodeBlockingDefault()) seenOn.fetch_add(1);
        });
    for (int32_t i = 0; i < 1000; ++i) SetDlgScriptNodeBlockingDefault(true);
    // Joining comes before the count is read and before the default is switched off: a reader
    // still running could see false and spoil the total, and the lambdas refer to locals of this
    // function.
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(seenOn.load(), 4000);
    SetDlgScriptNodeBlockingDefault(false);
    EXPECT_FALSE(GetDlgScriptNodeBlockingDefault());
    // The default outlives this test, so later tests in the same process get back the value they
    // would have seen.
    SetDlgScriptNodeBlockingDefault(saved);
}

} // namespace dlgmodeltest
