// The eighteen node kinds: their registry and factories, the criteria that pick them, what each holds and
// how it is stored, the jump's target, and the exchange's entries, lines and notes.

#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/model/Note.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "dlg/DlgTestKinds.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace metatest;

namespace dlgnodekindstest {

// A node made by its kind's factory, deleted through its node part.
struct NodeDeleter {
    // The deleter is handed the DlgNode part whatever the concrete kind is, so EngineDelete has to
    // reach the whole object from there. A unique_ptr never calls its deleter on null, so an empty
    // NodePtr needs no check here.
    void operator()(DlgNode* node) const { EngineDelete(node); }
};
using NodePtr = std::unique_ptr<DlgNode, NodeDeleter>;

// The factory answers through an out parameter, and the Ptr serves just to receive it. The raw
// pointer is then wrapped in a NodePtr, which becomes the one that deletes the node, so callers
// must not delete it themselves.
NodePtr Make(DlgNodeFactory* factory) {
    Ptr<DlgNode> made;
    factory->Create(made);
    return NodePtr(made.Get());
}

// Gives the node under its concrete type, so a test can reach members without casting. The deleter
// still works because Kind converts to its DlgNode base.
template <class Kind>
std::unique_ptr<Kind, NodeDeleter> MakeKind() {
    // The release hands ownership from the NodePtr to the new pointer; with get() instead, both
    // would delete the same node. The static_cast is unchecked, so it relies on Kind::GetFactory()
    // making exactly a Kind.
    return std::unique_ptr<Kind, NodeDeleter>(static_cast<Kind*>(Make(Kind::GetFactory()).release()));
}

// Ids are derived from readable names, so the same name gives the same id each time. Tests can
// therefore write a link to a node before that node exists, as the jump test does with its
// previous links.
DlgObjID Id(const char* name) { return DlgObjID(Symbol(name)); }

// The model's descriptions as start-up publishes them, a handle table for dialogs and sets, and the kinds
// registered as the dialog system's start-up does.
class DlgNodeKindsTest : public MetaRegistered {
protected:
    // The handle table and its empty record come before the descriptions and the dialog system.
    // The creating calls are ASSERTs, so a failure there ends the set-up at once instead of
    // letting later steps run without a table.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        TypeDescriptionOf<Rule>();
        TypeDescriptionOf<PropertySet>();
        RegisterDlgModelTypes();
        InitDlgSystem();
        // The agent remap and the blocking default are static state that outlives a test. They are
        // reset here as well as in TearDown, so a test starts from the same values whatever ran
        // before it in the process.
        DlgNodeExchange::ClearChoreAgentRemap();
        SetDlgScriptNodeBlockingDefault(false);
    }
    void TearDown() override {
        // Tear-down goes backwards through the set-up: the manager first, then the static
        // settings, then the table with the objects it owns, and the base fixture last.
        DlgManager::Destroy();
        DlgNodeExchange::ClearChoreAgentRemap();
        SetDlgScriptNodeBlockingDefault(false);
        testsupport::DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }

    // An in-memory dialog the table deletes at the end.
    static Handle<Dlg> MakeDlg(const char* name, Dlg** dlg) {
        *dlg = EngineNew<Dlg>();
        // The handle is what dialog code takes, while the raw pointer in *dlg lets a test add
        // nodes directly. That pointer is good until TearDown deletes the table's objects, and a
        // test must not delete it.
        return Handle<Dlg>(HandleObjectInfoTable::CreateForObject(*dlg, TypeDescriptionOf<Dlg>(), true, Symbol(name)));
    }
};

// ---- Registry and factories ---------------------------------------------------------------------------------

struct KindRow {
    // The name the kind is registered under, spaces included. It is not the C++ type name: "Cancel
    // Choices" belongs to the type DlgNodeCancelChoices.
    const char* mName;
    // The id a node returns from GetType() and the key FindByID looks up.
    int32_t mID;
    // The kind's class flags as raw bits, compared with the registry record and with what the
    // nodes themselves answer.
    uint32_t mFlags;
};

// The rows stand in registration order, which is not id order: 15 comes first and 14 sits between
// 8 and 17. The registry test compares by position, so a new kind must be put at the place where
// start-up registers it.
const KindRow kNodeKinds[] = {
    {"Cancel Choices", 15, 0x01}, {"Choices", 1, 0x61},   {"Conditional", 2, 0x62}, {"Chore", 3, 0x01},
    {"Exchange", 4, 0x51},        {"Exit", 5, 0x01},      {"Idle", 6, 0x01},        {"Jump", 7, 0x02},
    {"Logic", 8, 0x01},           {"Notes", 14, 0x48},    {"Marker", 17, 0x01},     {"Script", 9, 0x01},
    {"Sequence", 10, 0x62},       {"Parallel", 16, 0x62}, {"Start", 11, 0x42},      {"Text", 12, 0x54},
    {"Wait", 13, 0x01},           {"StoryBoard", 18, 0x08},
};

// One kind of child, such as a choice or a case, together with the node kind it belongs under.
struct ChildRow {
    const char* mName;
    int32_t mID;
    // The id of the node kind that holds these children, as listed in kNodeKinds: 1 is Choices, 2
    // Conditional, 10 Sequence and 16 Parallel.
    int32_t mParent;
    // The text GetDisplayPrefix() must return, colon included. It does not identify a kind, since
    // Element and PElement share "Element:".
    const char* mPrefix;
};

// Again in registration order, with 104 before 103. Child ids start at 100 and so stay apart from
// the node ids, which end at 18.
const ChildRow kChildKinds[] = {
    {"Choice", 100, 1, "Choice:"}, {"Pre-Choice", 101, 1, "Pre Choice:"}, {"Post-Choice", 102, 1, "Post Choice:"},
    {"Case", 104, 2, "Case:"},     {"Element", 103, 10, "Element:"},      {"PElement", 106, 16, "Element:"},
};

// The sizes are asserted before each loop, so indexing the expected rows by the registry's
// position cannot run past their end. An ASSERT in this helper leaves only the helper; the calling
// test goes on afterwards with the failure recorded.
void ExpectRegistriesInOrder() {
    ASSERT_EQ(DlgNodeClassInfo::msClasses.GetSize(), int32_t(std::size(kNodeKinds)));
    for (int32_t i = 0; i < DlgNodeClassInfo::msClasses.GetSize(); ++i) {
        const KindRow& row = kNodeKinds[i];
        SCOPED_TRACE(row.mName);
        DlgNodeClassInfo* info = DlgNodeClassInfo::msClasses[i].Get();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mName, Symbol(row.mName));
        EXPECT_EQ(info->mID, row.mID);
        EXPECT_EQ(info->mClassFlags.Bits(), row.mFlags);
        ASSERT_NE(info->mpPrototype, nullptr);
        EXPECT_EQ(info->mpPrototype->GetType(), row.mID);
        // This closes the circle from record to prototype and back. Comparing addresses, not
        // contents, shows that nodes answer with the registered record itself and not with an
        // equal copy.
        EXPECT_EQ(info->mpPrototype->GetClassInfo(), info) << "a node answers its kind's record";
        EXPECT_EQ(DlgNodeClassInfo::FindByID(row.mID).Get(), info);
        EXPECT_EQ(DlgNodeClassInfo::FindByName(Symbol(row.mName)).Get(), info);
    }
    ASSERT_EQ(DlgChildClassInfo::msClasses.GetSize(), int32_t(std::size(kChildKinds)));
    for (int32_t i = 0; i < DlgChildClassInfo::msClasses.GetSize(); ++i) {
        const ChildRow& row = kChildKinds[i];
        SCOPED_TRACE(row.mName);
        DlgChildClassInfo* info = DlgChildClassInfo::msClasses[i].Get();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mName, Symbol(row.mName));
        EXPECT_EQ(info->mID, row.mID);
        EXPECT_EQ(info->mParentNodeType, row.mParent);
        ASSERT_NE(info->mpPrototype, nullptr);
        EXPECT_EQ(info->mpPrototype->GetType(), row.mID);
        EXPECT_EQ(info->mpPrototype->GetClassInfo(), info);
        EXPECT_EQ(info->mpPrototype->GetDisplayPrefix(), String(row.mPrefix));
        EXPECT_EQ(DlgChildClassInfo::FindByID(row.mID).Get(), info);
    }
    // 105 lies inside the range of registered child ids, between 104 and 106, so this checks a gap
    // in the numbering and not merely an id beyond the end.
    EXPECT_EQ(DlgChildClassInfo::FindByID(105).Get(), nullptr) << "folder children are not registered";
    // 19 is one past the highest node id, 18.
    EXPECT_EQ(DlgNodeClassInfo::FindByID(19).Get(), nullptr);
    EXPECT_EQ(DlgNodeClassInfo::FindByName(Symbol("Folder Child")).Get(), nullptr);
}

TEST_F(DlgNodeKindsTest, StartUpRegistersEveryKindInOrderAndShutdownEmptiesTheRegistries) {
    ExpectRegistriesInOrder();

    // A look-up remembered before shutdown must not answer afterwards.
    ASSERT_NE(DlgNodeClassInfo::FindByID(7).Get(), nullptr);
    // The test shuts the system down by hand in the middle of its run. TearDown calls Destroy
    // again later, by which time the restarts below have registered everything anew.
    DlgManager::Destroy();
    EXPECT_EQ(DlgNodeClassInfo::msClasses.GetSize(), 0);
    EXPECT_EQ(DlgChildClassInfo::msClasses.GetSize(), 0);
    EXPECT_EQ(DlgNodeClassInfo::FindByID(7).Get(), nullptr);
    EXPECT_EQ(DlgNodeClassInfo::FindByName(Symbol("Jump")).Get(), nullptr);

    // Started again (and once more without a shutdown, as a restart may): the same records, never doubled.
    InitDlgSystem();
    ExpectRegistriesInOrder();
    // A second registration that appended would leave 36 node records and 12 child records, and
    // the size checks, which expect 18 and 6, would fail first.
    InitDlgSystem();
    ExpectRegistriesInOrder();
}

TEST_F(DlgNodeKindsTest, FactoriesMakeNodesWithTheirChainTypeResolvedFromTheClassFlags) {
    for (const KindRow& row : kNodeKinds) {
        SCOPED_TRACE(row.mName);
        DlgNodeClassInfo* info = DlgNodeClassInfo::FindByID(row.mID).Get();
        ASSERT_NE(info, nullptr);
        NodePtr node = Make(info->mpFactory);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetType(), row.mID);
        EXPECT_EQ(node->GetClassFlags().Bits(), row.mFlags);
        // Bit 0x01 is tested before the id. Exchange (0x51) has it and gets the action type; Text
        // (0x54) lacks it and gets the data type through its id 12; Conditional (0x62) lacks it
        // too and stays unspecified.
        const int32_t expected = (row.mFlags & 0x01) ? eDlgCCAction : row.mID == 12 ? eDlgCCData : eDlgCCUnspecified;
        EXPECT_EQ(node->mChainContextTypeID, expected);
        // Both links of a new node must ask for the same chain type as the node itself, so the
        // type has to be settled by the time the factory hands the node over.
        EXPECT_EQ(node->mPrev.mRequiredCCType, expected);
        EXPECT_EQ(node->mNext.mRequiredCCType, expected);
        // Every part of the node answers for the whole kind.
        MetaClassDescription* own = node->GetMetaClassDescription();
        // The type name is "DlgNode" followed by the registry name, as in DlgNodeJump. Id 15 is
        // spelled out because its registry name holds a space that a type name cannot have.
        EXPECT_STREQ(own->mTypeName, (std::string("DlgNode") + (row.mID == 15 ? "CancelChoices" : row.mName)).c_str());
        EXPECT_EQ(static_cast<TaskOwner*>(node.get())->GetMetaClassDescription(), own);
        EXPECT_EQ(static_cast<DlgObjIDOwner*>(node.get())->GetMetaClassDescription(), own);
        // The TaskOwner part may lie at another address than the node. GetObjectPointer() must
        // still lead back to the node's own address, or code holding just that part could not find
        // the whole object.
        EXPECT_EQ(static_cast<TaskOwner*>(node.get())->GetObjectPointer(), static_cast<void*>(node.get()));
    }
}

TEST_F(DlgNodeKindsTest, NodesAreMadeCopiedAndDeletedThroughTheirDescriptionsAndAnyBase) {
    for (const KindRow& row : kNodeKinds) {
        SCOPED_TRACE(row.mName);
        MetaClassDescription* type = DlgNodeClassInfo::FindByID(row.mID)->mpPrototype->GetMetaClassDescription();
        // New() both allocates and constructs, so its counterpart is Delete() at the end of the
        // loop body.
        void* made = type->New();
        ASSERT_NE(made, nullptr);
        // The dynamic-type entry reaches the kind from its node part.
        void* object = made;
        MetaClassDescription* asked = TypeDescriptionOf<DlgNode>();
        ASSERT_NE(type->mpLifetime->mCastToConcrete, nullptr);
        // The pointer and the type are both passed by address, so the cast is able to change them.
        // Asked from the DlgNode part it must name the concrete kind, and the check after it
        // requires the object's address to be unchanged.
        EXPECT_EQ(type->mpLifetime->mCastToConcrete(&object, &asked), type);
        EXPECT_EQ(object, made);
        // The copy is built in raw memory taken by hand. It must therefore be ended in two steps,
        // Destroy() for the object and Free() for the memory, and not with Delete() as the node
        // from New() is.
        void* copy = EngineHeap::Alloc(type->mSize, 16);
        ASSERT_NE(copy, nullptr);
        type->CopyConstruct(copy, made);
        // Made by the description, copied, or made by the factory: the node keeps its kind's id and flags.
        Ptr<DlgNode> fromFactory;
        DlgNodeClassInfo::FindByID(row.mID)->mpFactory->Create(fromFactory);
        for (void* node : {made, copy, static_cast<void*>(fromFactory.Get())}) {
            // The description deals in untyped pointers to the concrete kind, so those go through
            // CastToBase to reach the node part. The factory's pointer was a DlgNode pointer
            // before it became void and can be cast straight back.
            auto* base = static_cast<DlgNode*>(node == fromFactory.Get() ? node : type->CastToBase(node, TypeDescriptionOf<DlgNode>()));
            ASSERT_NE(base, nullptr);
            EXPECT_EQ(base->KindClassID(), row.mID);
            EXPECT_EQ(base->KindClassFlags(), row.mFlags);
        }
        type->Destroy(copy);
        EngineHeap::Free(copy);
        type->Delete(made);
    }
    // Through the task owner part, the id owner part, and the Wait node's condition part.
    EngineDelete(static_cast<TaskOwner*>(EngineNew<DlgNodeChoices>()));
    EngineDelete(static_cast<DlgObjIDOwner*>(EngineNew<DlgNodeExchange>()));
    auto* wait = EngineNew<DlgNodeWait>();
    wait->AddCondition(EngineNew<DlgConditionTime>());
    // Seen through its condition part, the Wait node still has to describe itself as DlgNodeWait
    // and not as a plain condition set.
    EXPECT_EQ(static_cast<DlgConditionSet*>(wait)->GetMetaClassDescription(), TypeDescriptionOf<DlgNodeWait>());
    EngineDelete(static_cast<DlgConditionSet*>(wait));
}

TEST_F(DlgNodeKindsTest, ScriptKindNamesGiveTheirTypeCodesIgnoringCase) {
    // A name that matches nothing falls back to 20, the code of "choice". The empty name does so,
    // and so does "text " because the trailing space is not trimmed. Codes 20 to 23 lie beyond the
    // registered node ids.
    const std::pair<const char*, int32_t> cases[] = {
        {"Cancel Choices", 15}, {"ALL", 21},     {"choice", 20},      {"choices child", 22}, {"storyboard", 18},
        {"Conditional Child", 23}, {"choices", 1}, {"", 20},          {"text ", 20},         {"PARALLEL", 16},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(DlgNodeTypeFromName(String(name)), code) << name;
}

// ---- Criteria -----------------------------------------------------------------------------------------------

TEST_F(DlgNodeKindsTest, CriteriaPassTheNodesTheirClassesAndFlagsSelect) {
    // One node of each kind is made once and shared by all the cases. That works because testing
    // criteria leaves a node unchanged; the results depend on the criteria alone.
    std::vector<NodePtr> nodes;
    for (const KindRow& row : kNodeKinds) nodes.push_back(Make(DlgNodeClassInfo::FindByID(row.mID)->mpFactory));

    struct Case {
        const char* mWhat;
        // Changes a freshly made criteria object, so whatever a case does not set keeps its
        // default.
        std::function<void(DlgNodeCriteria&)> mSetUp;
        std::vector<int32_t> mPassing; // node class ids, ascending
    };
    std::vector<int32_t> all;
    for (const KindRow& row : kNodeKinds) all.push_back(row.mID);
    std::sort(all.begin(), all.end());
    std::vector<int32_t> allButJump = all;
    // Ids equal to 7 are taken out once, relying on Jump being in kNodeKinds. If it were not, find
    // would return the end and erasing there would be undefined.
    allButJump.erase(std::find(allButJump.begin(), allButJump.end(), 7));

    // With flags 0x21 and the default threshold one shared bit is enough: Conditional (0x62)
    // passes on 0x20 and Idle (0x01) on 0x01. Start (0x42) and Text (0x54) share no bit with 0x21
    // and are refused.
    const Case cases[] = {
        {"defaults", [](DlgNodeCriteria&) {}, {}},
        {"flags 0x21, any",
         [](DlgNodeCriteria& c) { c.mClassFlags = Flags(0x21); },
         {1, 2, 3, 4, 5, 6, 8, 9, 10, 13, 15, 16, 17}},
        {"flags 0x21, all",
         [](DlgNodeCriteria& c) {
             // With the threshold at all, both bits of 0x21 must be held. Choices (0x61) has them;
             // Exchange (0x51) has just 0x01 and Conditional (0x62) just 0x20, so they fail.
             c.mClassFlags = Flags(0x21);
             c.mFlagsThreshold.mVal = DlgNodeCriteria::eAll;
         },
         {1}},
        {"forbidden Jump, default pass",
         [](DlgNodeCriteria& c) {
             // Forbidden turns the criteria round: a node that meets them is refused. Jump meets
             // the class criterion, and the rest are let through by the default.
             c.mTestType.mVal = DlgNodeCriteria::eForbidden;
             c.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToPass;
             c.AddClass(7);
         },
         allButJump},
        {"Choices and 0x10, all",
         [](DlgNodeCriteria& c) {
             // Two criteria must both hold here. Choices has the class, but its flags 0x61 lack
             // 0x10; Exchange and Text have 0x10 but not the class. No kind satisfies both.
             c.AddClass(1);
             c.mClassFlags = Flags(0x10);
             c.mCriteriaThreshold.mVal = DlgNodeCriteria::eAll;
         },
         {}},
        {"Choices or 0x10",
         [](DlgNodeCriteria& c) {
             // The same two criteria under the default threshold: one is enough. Choices passes by
             // its id, and Exchange (0x51) and Text (0x54) pass by the flag.
             c.AddClass(1);
             c.mClassFlags = Flags(0x10);
         },
         {1, 4, 12}},
        {"every kind", [](DlgNodeCriteria& c) { c.AddClass(kDlgNodeTypeAll); }, all},
        {"Text only", [](DlgNodeCriteria& c) { c.AddClass(12); }, {12}},
        {"default pass without criteria",
         [](DlgNodeCriteria& c) { c.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToPass; },
         all},
        {"forbidden Text, default not pass: only nodes that fail the criteria",
         [](DlgNodeCriteria& c) {
             // Although the default is to refuse, failing the criteria counts as a clear answer
             // under a forbidden test. So the kinds other than Text pass, and Text, which meets
             // them, does not.
             c.mTestType.mVal = DlgNodeCriteria::eForbidden;
             c.AddClass(12);
         },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18}},
        {"unknown threshold: the default alone",
         [](DlgNodeCriteria& c) {
             // A threshold of 9 means neither any nor all, so the criteria are neither met nor
             // failed. Jump or Text alike, the verdict comes from the default, which is set to
             // pass here.
             c.AddClass(12);
             c.mCriteriaThreshold.mVal = 9;
             c.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToPass;
         },
         all},
        {"unknown test type", [](DlgNodeCriteria& c) {
             // The criteria are met by all kinds, yet nothing passes: a test type that is neither
             // required nor forbidden refuses outright.
             c.AddClass(kDlgNodeTypeAll);
             c.mTestType.mVal = 0;
         },
         {}},
        {"every kind among other codes",
         [](DlgNodeCriteria& c) {
             // The code for every kind wins wherever it stands in the list, even beside ids that
             // name no kind, such as 70 and -3.
             for (int32_t id : {4, 70, kDlgNodeTypeAll, -3}) c.AddClass(id);
         },
         all},
        {"codes that name no kind", [](DlgNodeCriteria& c) {
             // These ids lie just outside the kinds or far from them, including negatives and
             // zero. They must be accepted without matching anything, and since a class criterion
             // then exists but fails, no node passes.
             for (int32_t id : {-1, 0, 22, 63, 64, 1000}) c.AddClass(id);
         },
         {}},
        {"many codes, some naming no kind",
         [](DlgNodeCriteria& c) {
             // Of the eleven codes, -5 names nothing and 100 is a child kind, not a node kind. The
             // nine others are node ids, and exactly those nine pass.
             for (int32_t id : {-5, 100, 2, 3, 5, 6, 8, 9, 10, 11, 13}) c.AddClass(id);
         },
         {2, 3, 5, 6, 8, 9, 10, 11, 13}},
        {"many codes with every kind",
         [](DlgNodeCriteria& c) {
             for (int32_t id : {-5, 100, 2, 3, 5, 6, 8, 9, 10, kDlgNodeTypeAll}) c.AddClass(id);
         },
         all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        // Each case starts from new criteria, so no ids or settings leak from the case before.
        DlgNodeCriteria criteria;
        c.mSetUp(criteria);
        std::vector<int32_t> passing;
        for (const NodePtr& node : nodes)
            if (criteria.Test(node.get())) passing.push_back(node->GetType());
        std::sort(passing.begin(), passing.end());
        EXPECT_EQ(passing, c.mPassing);
        // A null node is refused under every case, including those whose default is to pass.
        EXPECT_FALSE(criteria.Test(nullptr));
    }
}

TEST_F(DlgNodeKindsTest, CriteriaThatDefaultUnlessTransparentRefuseATransparentJump) {
    DlgNodeCriteria criteria;
    criteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPassUnlessTransparent;
    criteria.AddClass(7);
    auto jump = MakeKind<DlgNodeJump>();
    // The jump matches the class, so it passes while it is not transparent. Setting
    // mChoiceTransparency on the very same node is the one thing that changes before the refusal
    // below.
    EXPECT_TRUE(criteria.Test(jump.get()));
    jump->mChoiceTransparency = 1;
    EXPECT_FALSE(criteria.Test(jump.get()));
    criteria.mTestType.mVal = DlgNodeCriteria::eForbidden;
    jump->mChoiceTransparency = 0;
    // The transparency default has no meaning under a forbidden test: the combination refuses even
    // a jump that is not transparent.
    EXPECT_FALSE(criteria.Test(jump.get()));

    // Adding an id twice keeps one; clearing keeps the test type.
    criteria.AddClass(7);
    EXPECT_EQ(criteria.ClassIDs().size(), 1u);
    criteria.mClassFlags = Flags(0x2);
    // Clearing the classes drops the class flags along with the ids, so a caller that wants to
    // keep the flags has to set them again afterwards. The test type is left as it was.
    criteria.ClearClasses();
    EXPECT_TRUE(criteria.ClassIDs().empty());
    EXPECT_EQ(criteria.mClassFlags.Bits(), 0u);
    EXPECT_EQ(criteria.mTestType.mVal, DlgNodeCriteria::eForbidden);
}

// The verdict a test gives, worked out case by case from the criteria's members and the node's calls.
bool ReferenceVerdict(const DlgNodeCriteria& c, const std::set<int>& ids, const DlgNode& node) {
    // The verdict is counted out: how many criteria are in force, and how many of them the node
    // matches. Ids form one criterion however many there are, and flags form another, so both
    // counts stay between 0 and 2.
    int criteria = 0;
    int matches = 0;
    if (!ids.empty()) {
        ++criteria;
        matches += (ids.count(node.GetType()) != 0 || ids.count(kDlgNodeTypeAll) != 0) ? 1 : 0;
    }
    const uint32_t wanted = c.mClassFlags.Bits();
    // Wanted flags of zero are no criterion at all, as opposed to a criterion that nothing can
    // match.
    if (wanted != 0) {
        ++criteria;
        const uint32_t held = node.GetClassFlags().Bits() & wanted;
        // An unknown flags threshold matches neither of these lines. The flags still count as a
        // criterion, but as one the node never meets.
        if (c.mFlagsThreshold.mVal == DlgNodeCriteria::eAny) matches += held != 0 ? 1 : 0;
        if (c.mFlagsThreshold.mVal == DlgNodeCriteria::eAll) matches += held == wanted ? 1 : 0;
    }
    // These two are not opposites: both stay false when the criteria threshold is unknown. For
    // Text against class 1 and flags 0x10 there are two criteria and one match, so any gives met
    // and all gives failed.
    bool met = false;
    bool failed = false;
    if (c.mCriteriaThreshold.mVal == DlgNodeCriteria::eAny) {
        met = matches >= 1;
        failed = !met;
    } else if (c.mCriteriaThreshold.mVal == DlgNodeCriteria::eAll) {
        // At least one criterion is required, because otherwise zero matches out of zero would
        // count as all of them met.
        met = criteria >= 1 && matches == criteria;
        failed = !met;
    }
    // With no criteria the any and all branches set failed, although nothing was asked. This flag
    // keeps such an empty failure from counting, so a required test that defaults to pass lets the
    // node through.
    const bool decided = criteria >= 1;
    // Transparency belongs to jumps alone, so any other kind of node counts as not transparent.
    const auto* jump = dynamic_cast<const DlgNodeJump*>(&node);
    const bool transparent = jump && jump->mChoiceTransparency != 0;
    if (c.mTestType.mVal == DlgNodeCriteria::eRequired) {
        if (c.mDefaultResult.mVal == DlgNodeCriteria::eDefaultToPass) return !(decided && failed);
        if (c.mDefaultResult.mVal == DlgNodeCriteria::eDefaultToNotPass) return met;
        if (c.mDefaultResult.mVal == DlgNodeCriteria::eDefaultToNotPassUnlessTransparent) return met && !transparent;
    } else if (c.mTestType.mVal == DlgNodeCriteria::eForbidden) {
        // A node is refused only for meeting the criteria when the default is to pass. When it is
        // not to pass, the node must have failed criteria that really exist. The third default is
        // absent here and falls through to the refusal at the end.
        if (c.mDefaultResult.mVal == DlgNodeCriteria::eDefaultToPass) return !met;
        if (c.mDefaultResult.mVal == DlgNodeCriteria::eDefaultToNotPass) return decided && failed;
    }
    return false;
}

// A kind whose mark names a kind's id with other flags: the node keeps no mark and answers through its calls.
class OddlyMarkedNode : public DlgNode {
public:
    // The mark goes to the base, which may discard it, and is also kept here, so the virtual calls
    // can go on answering with it.
    explicit OddlyMarkedNode(DlgNodeKindMark mark) : DlgNode(mark), mMark(mark) {}
    MetaClassDescription* GetMetaClassDescription() const override { return nullptr; }
    void* GetObjectPointer() override { return this; }
    Flags GetClassFlags() const override { return Flags(mMark.mClassFlags); }
    int32_t GetType() const override { return mMark.mClassID; }
    DlgNodeClassInfo* GetClassInfo() const override { return nullptr; }

    // The node's own copy of the mark, which GetType() and GetClassFlags() read. It must not
    // depend on what the base kept, since the tests compare the two.
    DlgNodeKindMark mMark;
};

TEST_F(DlgNodeKindsTest, EveryKindsMarkIsKeptAndOnlyMarksTheKindsTableListsAre) {
    for (const KindRow& row : kNodeKinds) {
        const NodePtr node = Make(DlgNodeClassInfo::FindByID(row.mID)->mpFactory);
        // For real kinds three sources have to agree: the mark kept in the node, the virtual
        // calls, and the table behind DlgMarkedKindFlags.
        EXPECT_EQ(node->MarkedClassID(), row.mID);
        EXPECT_EQ(node->MarkedClassFlags(), node->GetClassFlags().Bits());
        EXPECT_EQ(DlgMarkedKindFlags(row.mID), node->GetClassFlags().Bits()) << row.mID;
    }
    // The first two marks use real ids with wrong flags: Text is 0x54 and not 0x01, Jump is 0x02
    // and not 0x61. The last two use ids that name no kind.
    for (DlgNodeKindMark mark : {DlgNodeKindMark{12, 0x01}, DlgNodeKindMark{7, 0x61}, DlgNodeKindMark{30, 0x10},
                                 DlgNodeKindMark{-4, 0}}) {
        const OddlyMarkedNode node(mark);
        // A rejected mark reads as class 0. KindClassID() and KindClassFlags() must then give the
        // values from the virtual calls, so callers get the right answer with or without a mark.
        EXPECT_EQ(node.MarkedClassID(), 0) << mark.mClassID;
        EXPECT_EQ(node.KindClassID(), mark.mClassID);
        EXPECT_EQ(node.KindClassFlags(), mark.mClassFlags);
    }
}

// Every combination of settings (known values and others), class ids and class flags, on every kind, a
// transparent jump, kinds without a mark (ids the mask has a bit of and ids it has none of) and kinds whose
// mark disagrees with the kinds' table.
TEST_F(DlgNodeKindsTest, CriteriaTestsAgreeWithTheCaseByCaseVerdictForEverySetting) {
    // Each setting is tried against 26 nodes: the 18 kinds, a transparent jump, three odd marks
    // and four unmarked kinds.
    std::vector<NodePtr> nodes;
    for (const KindRow& row : kNodeKinds) nodes.push_back(Make(DlgNodeClassInfo::FindByID(row.mID)->mpFactory));
    auto transparent = MakeKind<DlgNodeJump>();
    transparent->mChoiceTransparency = 1;
    struct Unmarked {
        int32_t mType;
        uint32_t mFlags;
    };
    // The type and flags given to the one shared TestNode in turn. The first borrows the Text id
    // with other flags, so an answer taken from the kinds' table instead of from the node would
    // show.
    const Unmarked unmarked[] = {{12, eDlgNodeClassAction}, {40, eDlgNodeClassFlow | eDlgNodeClassHasChildren},
                                 {-2, 0x10}, {0, 0}};

    const std::vector<std::vector<int32_t>> idSets = {
        {}, {12}, {7}, {1, 4, 12}, {kDlgNodeTypeAll}, {40}, {70, -3}, {40, 12, kDlgNodeTypeAll}, {0, 30, 31}};
    const OddlyMarkedNode oddlyMarked[] = {OddlyMarkedNode({12, 0x01}), OddlyMarkedNode({7, 0x61}),
                                           OddlyMarkedNode({4, 0x00})};
    // The edges are here on purpose: 0 means no flag criterion, 0x80 is a bit no row of kNodeKinds
    // has, and of 0x104 Text holds just 0x04, which meets any but not all.
    const uint32_t flagSets[] = {0, 0x10, 0x21, 0x3, 0x2, 0xFFFFFFFF, 0x40, 0x48, 0x61, 0x80, 0x104};
    // 1 and 2 are known values for all four settings, and 3 is known for the default result alone.
    // 0 and -1 are known to none, so the unknown paths are covered as well.
    const int32_t settings[] = {0, 1, 2, 3, -1};
    // TestNode takes its type and flags from static members shared with other tests, so they are
    // saved here and put back at the end. An ASSERT between the two points would return early and
    // leave them changed.
    const uint32_t savedFlags = dlgtest::TestNode::sClassFlags;
    const int32_t savedType = dlgtest::TestNode::sType;
    int tested = 0;
    int differing = 0;
    dlgtest::TestNode unmarkedNode;
    for (const std::vector<int32_t>& ids : idSets)
        for (uint32_t flags : flagSets) {
            DlgNodeCriteria c;
            for (int32_t id : ids) c.AddClass(id);
            c.mClassFlags = Flags(flags);
            const std::set<int> idSet(ids.begin(), ids.end());
            for (int32_t test : settings)
                for (int32_t flagsThreshold : settings)
                    for (int32_t criteriaThreshold : settings)
                        for (int32_t defaultResult : settings) {
                            c.mTestType.mVal = test;
                            c.mFlagsThreshold.mVal = flagsThreshold;
                            c.mCriteriaThreshold.mVal = criteriaThreshold;
                            c.mDefaultResult.mVal = defaultResult;
                            // Both verdicts are worked out for the same node and settings. A
                            // difference is counted each time but described once, since one
                            // mistake could otherwise print a great many messages.
                            auto check = [&](const DlgNode& node) {
                                ++tested;
                                if (c.Test(&node) == ReferenceVerdict(c, idSet, node)) return;
                                if (++differing == 1)
                                    ADD_FAILURE() << "first differing: node " << node.GetType() << " flags "
                                                  << node.GetClassFlags().Bits() << ", " << ids.size()
                                                  << " ids, wanted " << flags << ", settings " << test << ","
                                                  << flagsThreshold << "," << criteriaThreshold << ","
                                                  << defaultResult;
                            };
                            for (const NodePtr& node : nodes) check(*node);
                            check(*transparent);
                            for (const OddlyMarkedNode& node : oddlyMarked) check(node);
                            for (const Unmarked& kind : unmarked) {
                                // The statics have to be set before each check, because the same
                                // node object stands for all four unmarked kinds.
                                dlgtest::TestNode::sType = kind.mType;
                                dlgtest::TestNode::sClassFlags = kind.mFlags;
                                check(unmarkedNode);
                            }
                        }
        }
    dlgtest::TestNode::sClassFlags = savedFlags;
    dlgtest::TestNode::sType = savedType;
    EXPECT_EQ(differing, 0);
    // Guards against loops that compare nothing. As the lists stand there are 9 id sets, 11 flag
    // sets, 625 settings and 26 nodes, which makes 1,608,750 checks.
    EXPECT_GT(tested, 500000);
}

// The kinds whose nodes pass the criteria, ascending.
std::vector<int32_t> PassingKinds(const DlgNodeCriteria& criteria, const std::vector<NodePtr>& nodes) {
    // The nodes come in registration order, so the result is sorted before it can be compared with
    // a list of ascending ids.
    std::vector<int32_t> passing;
    for (const NodePtr& node : nodes)
        if (criteria.Test(node.get())) passing.push_back(node->GetType());
    std::sort(passing.begin(), passing.end());
    return passing;
}

TEST_F(DlgNodeKindsTest, CriteriaReadFromAStreamPassTheKindsOfTheIdsRead) {
    std::vector<NodePtr> nodes;
    for (const KindRow& row : kNodeKinds) nodes.push_back(Make(DlgNodeClassInfo::FindByID(row.mID)->mpFactory));

    // 70 names no kind but is stored all the same. It must come back in the id set and still
    // select nothing, which is why three ids are read and two kinds pass.
    DlgNodeCriteria stored;
    for (int32_t id : {12, 4, 70}) stored.AddClass(id);
    const Bytes file = WriteObject(&stored, TypeDescriptionOf<DlgNodeCriteria>());

    DlgNodeCriteria read;
    // The test never calls AddClass on the criteria being read. Their ids arrive through the
    // stream alone, and Test() has to follow them just as if they had been added one by one.
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<DlgNodeCriteria>()), eMetaOp_Succeed);
    EXPECT_EQ(read.ClassIDs(), stored.ClassIDs());
    EXPECT_EQ(PassingKinds(read, nodes), (std::vector<int32_t>{4, 12}));

    // A sequence's element criteria come back with their ids as well.
    auto sequence = MakeKind<DlgNodeSequence>();
    sequence->mElemUseCriteria.ClearClasses();
    sequence->mElemUseCriteria.AddClass(kDlgNodeTypeAll);
    const Bytes sequenceFile = WriteObject(sequence.get(), TypeDescriptionOf<DlgNodeSequence>());
    auto readSequence = MakeKind<DlgNodeSequence>();
    // The node being read into is cleared first, so the ids that pass afterwards can come only
    // from the file and not from what a new sequence starts with.
    readSequence->mElemUseCriteria.ClearClasses();
    ASSERT_EQ(ReadObject(sequenceFile, readSequence.get(), TypeDescriptionOf<DlgNodeSequence>()), eMetaOp_Succeed);
    EXPECT_EQ(PassingKinds(readSequence->mElemUseCriteria, nodes).size(), nodes.size());
}

TEST_F(DlgNodeKindsTest, CriteriaCopiedOrMovedFromPassWhatTheirIdsSay) {
    std::vector<NodePtr> nodes;
    for (const KindRow& row : kNodeKinds) nodes.push_back(Make(DlgNodeClassInfo::FindByID(row.mID)->mpFactory));

    DlgNodeCriteria source;
    for (int32_t id : {1, 7}) source.AddClass(id);
    const DlgNodeCriteria copy = source;
    EXPECT_EQ(PassingKinds(copy, nodes), (std::vector<int32_t>{1, 7}));

    DlgNodeCriteria moved = std::move(source);
    EXPECT_EQ(PassingKinds(moved, nodes), (std::vector<int32_t>{1, 7}));
    // What a moved-from container holds is not fixed, so the test does not assume it is empty. It
    // asks that the verdicts agree with whatever ids the source still lists.
    std::vector<int32_t> listed(source.ClassIDs().begin(), source.ClassIDs().end());
    EXPECT_EQ(PassingKinds(source, nodes), listed);

    DlgNodeCriteria assigned;
    assigned.AddClass(12);
    // The 12 entered beforehand must be gone: assignment replaces the ids, so Text no longer
    // passes.
    assigned = copy;
    EXPECT_EQ(PassingKinds(assigned, nodes), (std::vector<int32_t>{1, 7}));
}

// ---- Children -----------------------------------------------------------------------------------------------

TEST_F(DlgNodeKindsTest, KindsWithChildrenAppendTheirSetsAndCopiesKeepTheirOwn) {
    auto choices = MakeKind<DlgNodeChoices>();
    DCArray<Ptr<DlgChildSet>> sets;
    DlgChildSetChoice other1, other2;
    sets.Push(Ptr<DlgChildSet>(&other1));
    sets.Push(Ptr<DlgChildSet>(&other2));
    // Two sets were in the array already and Choices adds three, so the answer is 5. A caller that
    // wants the number added must subtract the size it had before.
    EXPECT_EQ(choices->GetChildSets(sets), 5) << "the array's size, not the number appended";
    // The order is fixed: pre-choices, then choices, then post-choices, all placed after what the
    // array already held.
    EXPECT_EQ(sets[2].Get(), &choices->mPreChoice);
    EXPECT_EQ(sets[3].Get(), &choices->mChoices);
    EXPECT_EQ(sets[4].Get(), &choices->mPostChoice);
    EXPECT_EQ(choices->GetMainChildSet().Get(), &choices->mChoices);
    EXPECT_EQ(choices->GetPreChoiceChild().Get(), nullptr);

    DCArray<Ptr<DlgChildSet>> one;
    EXPECT_EQ(MakeKind<DlgNodeConditional>()->GetChildSets(one), 1);
    // The same array is used again and still holds the one set from the line before, so a kind
    // that appends nothing returns 1.
    EXPECT_EQ(MakeKind<DlgNodeExchange>()->GetChildSets(one), 1) << "content kinds append nothing";
    EXPECT_EQ(MakeKind<DlgNodeJump>()->GetMainChildSet().Get(), nullptr);

    // A copy registers its own sets and owns copies of the children.
    auto* choice = EngineNew<DlgChoice>();
    choice->mName = Symbol("ask");
    choice->AddCondition(EngineNew<DlgConditionInput>());
    ASSERT_TRUE(choices->mChoices.AddChild(choice));
    ASSERT_TRUE(choices->mPreChoice.AddChild(EngineNew<DlgChoicesChildPre>()));
    EXPECT_EQ(choices->GetPreChoiceChild().Get(), choices->mPreChoice.mChildren[0].Get());
    // New() is used to get memory of the right size and place. The object in it is then destroyed
    // and the copy is built in the same memory, so that Delete() can end both at once further
    // down.
    auto* copy = static_cast<DlgNodeChoices*>(TypeDescriptionOf<DlgNodeChoices>()->New());
    ASSERT_NE(copy, nullptr);
    TypeDescriptionOf<DlgNodeChoices>()->Destroy(copy);
    TypeDescriptionOf<DlgNodeChoices>()->CopyConstruct(copy, choices.get());
    // The map holds pointers to the node's own members. Copied as it stands it would point into
    // the original, so the copy has to register its own three sets, and the checks below compare
    // addresses to prove it.
    ASSERT_EQ(copy->mChildSetsByName.size(), 3u);
    EXPECT_EQ(copy->mChildSetsByName[Symbol("choices")].Get(), &copy->mChoices);
    EXPECT_EQ(copy->mChildSetsByName[Symbol("pre-choices")].Get(), &copy->mPreChoice);
    EXPECT_EQ(copy->mChildSetsByName[Symbol("post-choices")].Get(), &copy->mPostChoice);
    ASSERT_EQ(copy->mChoices.GetNumChildren(), 1);
    auto* copiedChoice = static_cast<DlgChoice*>(copy->mChoices.GetChild(0).Get());
    // The child must be another object with the same name and the same number of conditions. If it
    // were shared, both nodes would delete it.
    EXPECT_NE(copiedChoice, choice);
    EXPECT_EQ(copiedChoice->mName, Symbol("ask"));
    EXPECT_EQ(copiedChoice->GetNumConditions(), 1);
    EXPECT_EQ(copy->FindChildByName(Symbol("ask")).Get(), copiedChoice);
    TypeDescriptionOf<DlgNodeChoices>()->Delete(copy);

    // These nodes are held by raw pointers, so the loop deletes each one itself at the end. For
    // kinds with a single set, the entry in the map and the main child set must be the same
    // object.
    for (auto [node, key] : {std::pair<DlgNode*, const char*>{EngineNew<DlgNodeSequence>(), "elements"},
                             {EngineNew<DlgNodeParallel>(), "pelements"},
                             {EngineNew<DlgNodeConditional>(), "cases"}}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(node->mChildSetsByName.size(), 1u);
        EXPECT_EQ(node->mChildSetsByName.begin()->first, Symbol(key));
        EXPECT_EQ(node->mChildSetsByName.begin()->second.Get(), node->GetMainChildSet().Get());
        EngineDelete(node);
    }
}

TEST_F(DlgNodeKindsTest, ChildSetsAnswerTheKindOfTheirChildren) {
    // The sets are temporaries, and just the pointers to descriptions are kept. The last row asks
    // the Parallel set for its own type, not for that of its children, to show that the two
    // answers differ.
    const std::pair<MetaClassDescription*, const char*> cases[] = {
        {DlgChildSetChoice().GetChildTypeDescription(), "DlgChoice"},
        {DlgChildSetChoicesChildPre().GetChildTypeDescription(), "DlgChoicesChildPre"},
        {DlgChildSetChoicesChildPost().GetChildTypeDescription(), "DlgChoicesChildPost"},
        {DlgChildSetConditionalCase().GetChildTypeDescription(), "DlgConditionalCase"},
        {DlgNodeSequence::DlgChildSetElement().GetChildTypeDescription(), "DlgNodeSequence::Element"},
        {DlgNodeParallel::DlgChildSetElement().GetChildTypeDescription(), "DlgNodeParallel::PElement"},
        {DlgNodeParallel::DlgChildSetElement().GetMetaClassDescription(), "DlgNodeParallel::DlgChildSetElement"},
    };
    for (const auto& [type, name] : cases) {
        ASSERT_NE(type, nullptr) << name;
        EXPECT_STREQ(type->mTypeName, name);
    }
}

// ---- Defaults and descriptions ------------------------------------------------------------------------------

TEST_F(DlgNodeKindsTest, NewNodesHoldTheirKindsDefaults) {
    auto exchange = MakeKind<DlgNodeExchange>();
    EXPECT_EQ(exchange->mPriority, 9900.0f);
    EXPECT_FALSE(exchange->HasLines() || exchange->HasNotes());
    // The two low bits tell which collections the exchange holds, 0x1 for notes and 0x2 for lines.
    // Both are clear in a new exchange, which has neither.
    EXPECT_EQ(exchange->mFlags.Bits() & 0x3u, 0u);
    auto chore = MakeKind<DlgNodeChore>();
    EXPECT_EQ(chore->mPriority, 100);
    EXPECT_FALSE(chore->mLooping);
    auto idle = MakeKind<DlgNodeIdle>();
    EXPECT_EQ(idle->mTransitionTimeOverride, 0.25f);
    EXPECT_EQ(idle->mTransitionStyleOverride, 4);
    EXPECT_EQ(idle->mIdleSlot, 1);
    EXPECT_EQ(idle->mOverrideOptionTime, DlgNodeIdle::eUseDefaults);
    EXPECT_EQ(idle->mOverrideOptionStyle, DlgNodeIdle::eUseDefaults);
    auto sequence = MakeKind<DlgNodeSequence>();
    EXPECT_EQ(sequence->mPlaybackMode, DlgNodeSequence::eSequential);
    EXPECT_EQ(sequence->mLifetimeMode, DlgNodeSequence::eSingleSequenceRepeatFinal);
    EXPECT_EQ(sequence->mElements.GetNumChildren(), 0);
    EXPECT_EQ(sequence->mElemUseCriteria.mDefaultResult.mVal, DlgNodeCriteria::eDefaultToNotPass);
    DlgNodeSequence::Element element;
    EXPECT_EQ(element.mRepeat, DlgNodeSequence::Element::eOne);
    EXPECT_EQ(element.mPlayPosition, DlgNodeSequence::Element::eUnspecified);
    auto jump = MakeKind<DlgNodeJump>();
    EXPECT_EQ(jump->mJumpTargetClass, DlgNodeJump::eToName);
    EXPECT_EQ(jump->mJumpBehavior, DlgNodeJump::eJumpAndExecute);
    EXPECT_EQ(jump->mVisibilityBehavior, DlgNodeJump::eIgnoreVisibility);
    EXPECT_EQ(jump->mChoiceTransparency, 0);
    EXPECT_EQ(jump->mJumpToLink.mDlgObjID, DlgObjID::NoID);
    EXPECT_EQ(MakeKind<DlgNodeCancelChoices>()->mCancelGroup, 1);

    // A DlgCondition alone cannot be made; its kinds can.
    EXPECT_EQ(TypeDescriptionOf<DlgCondition>()->New(), nullptr);
    void* rule = TypeDescriptionOf<DlgConditionRule>()->New();
    ASSERT_NE(rule, nullptr);
    TypeDescriptionOf<DlgConditionRule>()->Delete(rule);
}

TEST_F(DlgNodeKindsTest, ScriptNodesTakeTheBlockingDefaultOfTheMomentTheyAreMade) {
    auto before = MakeKind<DlgNodeScript>();
    SetDlgScriptNodeBlockingDefault(true);
    auto after = MakeKind<DlgNodeScript>();
    // The default is read when a node is made. Changing it later leaves existing nodes alone, so a
    // node made before the switch stays non-blocking.
    EXPECT_FALSE(before->mbBlocking);
    EXPECT_TRUE(after->mbBlocking);
    SetDlgScriptNodeBlockingDefault(false);
    DlgNodeScript copy(*after);
    EXPECT_TRUE(copy.mbBlocking) << "a copy keeps the original's";
}

// The names of a member's values, in the order of its list, with each record's value and flags.
struct NamedValue {
    // One named value of an enumerated member, copied out of the description's linked list so that
    // whole lists can be compared at once.
    std::string mName;
    int32_t mValue;
    uint32_t mFlags;
    // Lets the vectors of values be compared with ==, and so the order of the list counts as well
    // as its contents.
    bool operator==(const NamedValue&) const = default;
};

// Walks the members to the one with the given name and then that member's values. An unknown
// member name gives an empty list, which fails against the lists expected here. The run-time flag
// is masked out, since it says nothing about the description itself.
std::vector<NamedValue> ValuesOf(MetaClassDescription* type, const char* memberName) {
    std::vector<NamedValue> values;
    for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember)
        if (std::string(m->mName) == memberName)
            for (auto* v = static_cast<MetaEnumValueEntry*>(m->mpNamedValues); v; v = v->mpNext)
                values.push_back({v->mName, v->mValue, v->mFlags & ~MetaFlag_RuntimeAllocated});
    return values;
}

TEST_F(DlgNodeKindsTest, DescriptionsListTheNamedValuesInTheirStoredOrder) {
    using V = std::vector<NamedValue>;
    // The order is that of the stored list and often not that of the numbers: eIndefinitely is 1
    // but comes after eSix, which is 7. Only eMaxPlusOne, the bound past the last repeat count,
    // carries a flag of its own.
    const struct {
        MetaClassDescription* mType;
        const char* mMember;
        V mValues;
    } cases[] = {
        {TypeDescriptionOf<DlgNodeIdle>(), "mOverrideOptionTime", V{{"eOverride", 2, 0}, {"eUseDefaults", 1, 0}}},
        {TypeDescriptionOf<DlgNodeIdle>(), "mOverrideOptionStyle", V{{"eOverride", 2, 0}, {"eUseDefaults", 1, 0}}},
        {TypeDescriptionOf<DlgNodeJump>(), "mJumpTargetClass", V{{"eToParent", 2, 0}, {"eToName", 1, 0}}},
        {TypeDescriptionOf<DlgNodeJump>(), "mJumpBehavior",
         V{{"eReturn", 3, 0}, {"eJumpExecuteAndReturn", 2, 0}, {"eJumpAndExecute", 1, 0}}},
        {TypeDescriptionOf<DlgNodeJump>(), "mVisibilityBehavior",
         V{{"eReturn", 3, 0}, {"eObeyVisibility", 2, 0}, {"eIgnoreVisibility", 1, 0}}},
        {TypeDescriptionOf<DlgNodeSequence>(), "mPlaybackMode", V{{"eSequential", 1, 0}, {"eShuffle", 2, 0}}},
        {TypeDescriptionOf<DlgNodeSequence>(), "mLifetimeMode",
         V{{"eLooping", 1, 0}, {"eSingleSequence", 2, 0}, {"eSingleSequenceRepeatFinal", 3, 0}}},
        {TypeDescriptionOf<DlgNodeSequence::Element>(), "mRepeat",
         V{{"eOne", 2, 0},
           {"eTwo", 3, 0},
           {"eThree", 4, 0},
           {"eFour", 5, 0},
           {"eFive", 6, 0},
           {"eSix", 7, 0},
           {"eIndefinitely", 1, 0},
           {"eMaxPlusOne", 8, 0x20}}},
        {TypeDescriptionOf<DlgNodeSequence::Element>(), "mPlayPosition",
         V{{"eUnspecified", 1, 0}, {"eFirst", 2, 0}, {"eLast", 3, 0}}},
        {TypeDescriptionOf<DlgNodeCriteria::EnumTestT>(), "mVal", V{{"eForbidden", 2, 0}, {"eRequired", 1, 0}}},
        {TypeDescriptionOf<DlgNodeCriteria::EnumThresholdT>(), "mVal", V{{"eAll", 2, 0}, {"eAny", 1, 0}}},
        {TypeDescriptionOf<DlgNodeCriteria::EnumDefaultResultT>(), "mVal",
         V{{"eDefaultToNotPassUnlessTransparent", 3, 0}, {"eDefaultToNotPass", 2, 0}, {"eDefaultToPass", 1, 0}}},
        {TypeDescriptionOf<DialogItem::EnumPlaybackMode>(), "mVal",
         V{{"first_then_shuffle_repeat_remaining", 6, 0},
           {"shuffle_die_off", 5, 0},
           {"shuffle_repeat_final", 4, 0},
           {"shuffle_repeat_all", 3, 0},
           {"sequential_die_off", 2, 0},
           {"sequential_repeat_final", 1, 0},
           {"sequential_looping", 0, 0}}},
        {TypeDescriptionOf<DlgConditionTime>(), "mDurationClass", V{{"eIndefinitely", 2, 0}, {"eTimed", 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mType->mTypeName) + "::" + c.mMember);
        EXPECT_EQ(ValuesOf(c.mType, c.mMember), c.mValues);
    }
}

// The member names of a description in its order, base classes included.
std::vector<std::string> MembersOf(MetaClassDescription* type) {
    // Name and flags are joined into one string, so a mismatch prints in readable form. The flags
    // are in decimal: a base class entry has 16, and DlgLine's id owner has 48, which is 16 and 32
    // together.
    std::vector<std::string> names;
    for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember)
        names.push_back(std::string(m->mName) + "/" + std::to_string(m->mFlags & ~MetaFlag_RuntimeAllocated));
    return names;
}

TEST_F(DlgNodeKindsTest, DescriptionsListTheMembersOfEachKindInStreamOrderWithTheirFlags) {
    using N = std::vector<std::string>;
    // The order matters because members are written in it. Chore and Exchange list members before
    // their node part while Idle and Jump start with it, so moving an entry would change how
    // stored data is laid out.
    const struct {
        MetaClassDescription* mType;
        N mMembers;
    } cases[] = {
        {TypeDescriptionOf<DlgNodeChore>(), N{"mChore/0", "mPriority/0", "mLooping/0", "Baseclass_DlgNode/16"}},
        {TypeDescriptionOf<DlgNodeExchange>(),
         N{"mPriority/0", "mhChore/0", "Baseclass_DlgNode/16", "mEntries/32"}},
        {TypeDescriptionOf<DlgNodeIdle>(),
         N{"Baseclass_DlgNode/16", "mhIdle/0", "mOverrideOptionTime/64", "mOverrideOptionStyle/64",
           "mTransitionTimeOverride/0", "mTransitionStyleOverride/32", "mIdleSlot/32"}},
        {TypeDescriptionOf<DlgNodeJump>(),
         N{"Baseclass_DlgNode/16", "mJumpToLink/32", "mJumpToName/0", "mJumpTargetClass/64", "mJumpBehavior/64",
           "mChoiceTransparency/0", "mVisibilityBehavior/64", "mhJumpToDlg/0"}},
        {TypeDescriptionOf<DlgNodeWait>(), N{"Baseclass_DlgNode/16", "Baseclass_DlgConditionSet/16"}},
        {TypeDescriptionOf<DlgNodeExit>(), N{"Baseclass_DlgNode/16"}},
        {TypeDescriptionOf<DlgNodeSequence>(),
         N{"Baseclass_DlgNode/16", "mElements/32", "mPlaybackMode/64", "mLifetimeMode/64", "mElemUseCriteria/32"}},
        {TypeDescriptionOf<DlgChoice>(), N{"Baseclass_DlgChild/16", "Baseclass_DlgConditionSet/16"}},
        {TypeDescriptionOf<DlgNodeSequence::DlgChildSetElement>(), N{"Baseclass_DlgChildSet/16"}},
        {TypeDescriptionOf<DlgNodeCriteria>(),
         N{"mTestType/0", "mFlagsThreshold/0", "mCriteriaThreshold/0", "mDefaultResult/0", "mClassFlags/0",
           "mClassIDs/0"}},
        {TypeDescriptionOf<DlgLine>(), N{"Baseclass_UID::Owner/16", "Baseclass_DlgObjIDOwner/48", "mLangResProxy/0"}},
        {TypeDescriptionOf<LanguageResProxy>(), N{"mID/0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mType->mTypeName);
        EXPECT_EQ(MembersOf(c.mType), c.mMembers);
    }
    EXPECT_STREQ(TypeDescriptionOf<DlgNodeExchange::Entry>()->mTypeName, "DlgNodeExchange::Entry");
    EXPECT_STREQ(TypeDescriptionOf<LanguageResProxy>()->mpFirstMember->mpType->mTypeName, "uint32");
}

// ---- Jumps and start nodes ----------------------------------------------------------------------------------

TEST_F(DlgNodeKindsTest, JumpsResolveToTheNamedNodeOrTheOwnerOfTheirChain) {
    // A Choices node "owner" whose choice heads a chain first -> second -> jump.
    Dlg* dlg = nullptr;
    // Seen from the jump, the climb goes to "second", then to "first", whose previous link names
    // the choice and not a node. From the choice it goes to the node that holds it, "owner".
    Handle<Dlg> home = MakeDlg("home.dlog", &dlg);
    auto* owner = EngineNew<DlgNodeChoices>();
    owner->mDlgObjID = Id("owner");
    auto* choice = EngineNew<DlgChoice>();
    choice->mDlgObjID = Id("choice");
    ASSERT_TRUE(owner->mChoices.AddChild(choice));
    auto* first = EngineNew<DlgNodeExit>();
    first->mDlgObjID = Id("first");
    first->mName = Symbol("First");
    first->mPrev.mDlgObjID = Id("choice");
    // This flag marks the head of a chain, whose previous link leads to a child such as a choice.
    // Without it the climb would take the choice's id for that of another node.
    first->mFlags.Set(eDlgNodeChainFirst);
    auto* second = EngineNew<DlgNodeExit>();
    second->mDlgObjID = Id("second");
    second->mName = Symbol("Second");
    second->mPrev.mDlgObjID = Id("first");
    auto* jump = EngineNew<DlgNodeJump>();
    jump->mDlgObjID = Id("jump");
    jump->mPrev.mDlgObjID = Id("second");
    // A damaged pair whose previous links loop.
    auto* loopA = EngineNew<DlgNodeJump>();
    loopA->mDlgObjID = Id("loopA");
    // Neither node of this pair is marked as the head of a chain, so following the previous links
    // would go round for ever. The climb has to notice this and give no id.
    loopA->mPrev.mDlgObjID = Id("loopB");
    auto* loopB = EngineNew<DlgNodeExit>();
    loopB->mDlgObjID = Id("loopB");
    loopB->mPrev.mDlgObjID = Id("loopA");
    for (DlgNode* node : std::initializer_list<DlgNode*>{owner, first, second, jump, loopA, loopB})
        ASSERT_TRUE(dlg->AddNode(node));

    // Another dialog with a node named "Second" of its own.
    Dlg* away = nullptr;
    Handle<Dlg> awayHandle = MakeDlg("away.dlog", &away);
    auto* elsewhere = EngineNew<DlgNodeExit>();
    elsewhere->mDlgObjID = Id("elsewhere");
    // The name is the same as in the home dialog but the id differs, so the id that comes back
    // tells which dialog was searched.
    elsewhere->mName = Symbol("Second");
    ASSERT_TRUE(away->AddNode(elsewhere));

    struct Case {
        const char* mWhat;
        DlgNodeJump* mJump;
        int32_t mTargetClass;
        const char* mName;
        // Whether the jump itself names the second dialog as its target.
        bool mAway;
        DlgObjID mExpected;
        // The dialog that must be reported beside the id. It is set even when no target is found,
        // so a caller cannot take a chosen dialog as a sign of success.
        const Dlg* mChosen;
    };
    // The other dialog counts for names alone. A jump to its parent that also names another dialog
    // still climbs its own chain and reports the home dialog.
    const Case cases[] = {
        {"to a name", jump, DlgNodeJump::eToName, "First", false, Id("first"), dlg},
        {"to a missing name", jump, DlgNodeJump::eToName, "Nobody", false, DlgObjID::NoID, dlg},
        {"to no name", jump, DlgNodeJump::eToName, "", false, DlgObjID::NoID, dlg},
        {"to a name in the dialog the jump names", jump, DlgNodeJump::eToName, "Second", true, Id("elsewhere"), away},
        {"to the parent, up the chain", jump, DlgNodeJump::eToParent, "", false, Id("owner"), dlg},
        {"to the parent, naming another dialog", jump, DlgNodeJump::eToParent, "", true, Id("owner"), dlg},
        {"to the parent round a loop", loopA, DlgNodeJump::eToParent, "", false, DlgObjID::NoID, dlg},
        {"to no known class", jump, 7, "First", false, DlgObjID::NoID, dlg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        // The rows share two jump nodes, so all three settings are written for each row. One left
        // out would carry over from the row before.
        c.mJump->mJumpTargetClass = c.mTargetClass;
        c.mJump->mJumpToName = Symbol(c.mName);
        c.mJump->mhJumpToDlg = c.mAway ? awayHandle : Handle<Dlg>();
        Handle<Dlg> chosen;
        EXPECT_EQ(c.mJump->ResolveTarget(home, &chosen), c.mExpected);
        EXPECT_EQ(chosen.GetObject(), c.mChosen);
    }

    // The first node of a chain leads straight to its owner.
    auto* direct = EngineNew<DlgNodeJump>();
    // This jump is itself the head of its chain, so the climb takes no step over other nodes. It
    // also leaves out the second argument, which shows that asking for the chosen dialog is
    // optional.
    direct->mDlgObjID = Id("direct");
    direct->mPrev.mDlgObjID = Id("choice");
    direct->mFlags.Set(eDlgNodeChainFirst);
    direct->mJumpTargetClass = DlgNodeJump::eToParent;
    ASSERT_TRUE(dlg->AddNode(direct));
    EXPECT_EQ(direct->ResolveTarget(home), Id("owner"));
    // A jump whose dialog does not hold it has no chain to climb.
    EXPECT_EQ(direct->ResolveTarget(awayHandle), DlgObjID::NoID);
    // An empty handle is accepted and gives no id, the same answer as for a dialog that does not
    // hold the jump.
    EXPECT_EQ(direct->ResolveTarget(Handle<Dlg>()), DlgObjID::NoID);
}

TEST_F(DlgNodeKindsTest, StartNodesAnswerTheOutputIndexOfTheirProductionSet) {
    auto start = MakeKind<DlgNodeStart>();
    // 10000 is the answer when no production set supplies an index.
    EXPECT_EQ(start->GetOutputIndex(), 10000);
    ASSERT_NE(start->mDlgObjectProps.GetProps(eDlgPropsProduction), nullptr);
    EXPECT_EQ(start->GetOutputIndex(), 10000) << "a production set without the key";

    auto* parent = new PropertySet();
    // The key is put in a parent and not in the production set itself, so the answer of 3 shows
    // that the look-up goes through parents.
    parent->SetKeyValue<int32_t>(Symbol("Output Index"), 3, true);
    Handle<PropertySet> parentHandle(
        HandleObjectInfoTable::CreateForObject(parent, TypeDescriptionOf<PropertySet>(), true, Symbol("output.prop")));
    ASSERT_TRUE(start->mDlgObjectProps.GetProps(eDlgPropsProduction)->AddParent(parentHandle, false, false, false, false));
    EXPECT_EQ(start->GetOutputIndex(), 3);
    start->mDlgObjectProps.GetProps(eDlgPropsProduction)->ClearParents();
}

// ---- Exchanges ----------------------------------------------------------------------------------------------

DlgNodeExchange::Entry MakeEntry(int32_t type, int32_t id) {
    // Pairs a type with an id. The id means something only together with its type: a line and a
    // note may both have the number 1.
    DlgNodeExchange::Entry entry;
    entry.mType = type;
    entry.mID = id;
    return entry;
}

// An exchange with three lines (text ids 501 to 503) and a note, and entries for them.
std::unique_ptr<DlgNodeExchange, NodeDeleter> MakeExchange() {
    auto exchange = MakeKind<DlgNodeExchange>();
    for (uint32_t text : {501u, 502u, 503u}) {
        // Asking for the lines makes the collection if there is none yet; HasLines() is the way to
        // ask without making one. Lines get the ids 1, 2 and 3 in turn, and the entries refer to
        // those and not to the text ids.
        DlgLine* line = exchange->GetLines()->AddLine();
        line->mLangResProxy.mID = text;
        exchange->mEntries.Push(MakeEntry(DlgNodeExchange::Entry::eLine, line->miUniqueID));
    }
    Note* note = nullptr;
    // The note's id is returned while the note itself comes through the pointer, since both are
    // needed: one for the entry and one to fill in the name.
    const int32_t noteID = exchange->GetNotes()->AddNote(&note);
    note->mName = "director";
    exchange->mEntries.Push(MakeEntry(DlgNodeExchange::Entry::eNote, noteID));
    return exchange;
}

TEST_F(DlgNodeKindsTest, ExchangesFindTheirEntriesAndLanguageLines) {
    auto exchange = MakeKind<DlgNodeExchange>();
    exchange->mEntries.Push(MakeEntry(DlgNodeExchange::Entry::eLine, 5));
    exchange->mEntries.Push(MakeEntry(DlgNodeExchange::Entry::eNote, 2));
    exchange->mEntries.Push(MakeEntry(DlgNodeExchange::Entry::eLine, 7));
    DCArray<int> ids;
    ids.Push(99);
    // The answer is the number of entries found, 2, although the array now holds 3. This differs
    // from GetChildSets, which returns the size of the whole array.
    EXPECT_EQ(exchange->GetEntriesOfType(DlgNodeExchange::Entry::eLine, ids), 2);
    ASSERT_EQ(ids.GetSize(), 3);
    EXPECT_EQ(ids[0], 99);
    EXPECT_EQ(ids[1], 5);
    EXPECT_EQ(ids[2], 7);
    Set<int> none;
    EXPECT_EQ(exchange->CollectLangResIDs(none), 0) << "no line collection";
    EXPECT_FALSE(exchange->HasLines()) << "asking for the ids makes no collection";

    auto full = MakeExchange();
    Set<int> textIDs;
    EXPECT_EQ(full->CollectLangResIDs(textIDs), 3);
    EXPECT_EQ(textIDs, (Set<int>{501, 502, 503}));
    // Lines are looked up by unique id, counted from 1: id 2 is the line with text 502, and id 4,
    // past the last of the three, gives null.
    EXPECT_EQ(full->GetLine(2)->mLangResProxy.mID, 502u);
    EXPECT_EQ(full->GetLine(4), nullptr);
    EXPECT_EQ(full->mFlags.Bits() & 0x3u, 0x3u);

    auto text = MakeKind<DlgNodeText>();
    text->mLangResProxy.mID = 77;
    Set<int> one;
    // A text node has a single text of its own, so it adds its one id without any line collection.
    EXPECT_EQ(text->CollectLangResIDs(one), 1);
    EXPECT_EQ(one, (Set<int>{77}));
}

TEST_F(DlgNodeKindsTest, CopiedExchangesOwnCopiesOfTheirLinesAndNotes) {
    auto original = MakeExchange();
    {
        DlgNodeExchange copy(*original);
        ASSERT_TRUE(copy.HasLines() && copy.HasNotes());
        EXPECT_NE(copy.mpLines, original->mpLines);
        EXPECT_NE(copy.mpNotes, original->mpNotes);
        EXPECT_EQ(copy.GetLine(3)->mLangResProxy.mID, 503u);
        EXPECT_EQ(copy.mEntries.GetSize(), 4);
        copy.GetLine(3)->mLangResProxy.mID = 1;
    }
    // The copy is gone: the original's collections are whole and its own.
    EXPECT_EQ(original->GetLine(3)->mLangResProxy.mID, 503u);
    EXPECT_EQ(original->GetNotes()->FindEntry(1)->mName, String("director"));
}

TEST_F(DlgNodeKindsTest, PruningKeepsEntriesThatPointSomewhere) {
    auto exchange = MakeExchange();
    // Type 3 is neither a line nor a note, so nothing can tell whether its id leads anywhere.
    // Pruning keeps such an entry.
    exchange->mEntries.Push(MakeEntry(3, 40));
    exchange->mEntries.Push(MakeEntry(DlgNodeExchange::Entry::eLine, 9)); // no such line
    exchange->mEntries.Push(MakeEntry(DlgNodeExchange::Entry::eNote, 9)); // no such note
    exchange->PruneEntries();
    std::vector<std::pair<int32_t, int32_t>> kept;
    for (const auto& entry : exchange->mEntries) kept.emplace_back(entry.mType, entry.mID);
    // Of seven entries the two with id 9 go and five stay, in their old order. The pairs are type
    // and id, with 1 for lines and 2 for notes.
    EXPECT_EQ(kept, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {3, 40}}));

    // Storing drops the empty collections with their entries before anything is written.
    exchange->GetLines()->Clear();
    // Writing changes the exchange in memory: the emptied line collection is dropped along with
    // its flag and its three entries. Code that keeps pointers into the collections must not hold
    // them across a write.
    const Bytes file = WriteObject(exchange.get(), TypeDescriptionOf<DlgNodeExchange>());
    EXPECT_FALSE(exchange->HasLines());
    // 0x1 alone is left, the bit for notes; 0x2, the bit for lines, is cleared together with the
    // collection.
    EXPECT_EQ(exchange->mFlags.Bits() & 0x3u, 0x1u);
    kept.clear();
    for (const auto& entry : exchange->mEntries) kept.emplace_back(entry.mType, entry.mID);
    EXPECT_EQ(kept, (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {3, 40}}));

    auto read = MakeKind<DlgNodeExchange>();
    ASSERT_EQ(ReadObject(file, read.get(), TypeDescriptionOf<DlgNodeExchange>()), eMetaOp_Succeed);
    EXPECT_FALSE(read->HasLines());
    ASSERT_TRUE(read->HasNotes());
    EXPECT_EQ(read->GetNotes()->FindEntry(1)->mName, String("director"));
    EXPECT_EQ(read->mEntries.GetSize(), 2);
}

// Where a stored value first appears in a file's default section, or npos.
size_t Find(const Bytes& section, const Bytes& value) {
    // Gives the first place the bytes occur, wherever they came from. A caller has to look for
    // values unlikely to turn up by chance, or the position says nothing about the member.
    auto at = std::search(section.begin(), section.end(), value.begin(), value.end());
    return at == section.end() ? std::string::npos : size_t(at - section.begin());
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    // Copying the bytes gives the float's stored pattern; reading it through a pointer of another
    // type would be undefined.
    std::memcpy(&bits, &value, 4);
    return bits;
}

TEST_F(DlgNodeKindsTest, ChoreAndExchangeNodesStoreTheirOwnMembersAroundTheirNodePart) {
    // The name's hash marks where the node part lies in the file, because the name is a member of
    // that part and can be found as eight known bytes.
    const Symbol nodeName("the node part's name");
    auto chore = MakeKind<DlgNodeChore>();
    chore->mPriority = 0x5A5A1234;
    chore->mName = nodeName;
    const Bytes choreSection = DefaultSectionOf(WriteObject(chore.get(), TypeDescriptionOf<DlgNodeChore>()));
    const size_t priority = Find(choreSection, LE32(0x5A5A1234));
    const size_t choreBase = Find(choreSection, LE64(nodeName.GetCRC()));
    ASSERT_NE(priority, std::string::npos);
    ASSERT_NE(choreBase, std::string::npos);
    EXPECT_LT(priority, choreBase) << "the chore's members come before its node part";

    auto exchange = MakeExchange();
    exchange->mPriority = 1234.5f;
    exchange->mName = nodeName;
    exchange->mEntries[0].mID = 1; // stays a line entry
    const Bytes file = WriteObject(exchange.get(), TypeDescriptionOf<DlgNodeExchange>());
    const Bytes section = DefaultSectionOf(file);
    const size_t exchangePriority = Find(section, LE32(FloatBits(1234.5f)));
    const size_t base = Find(section, LE64(nodeName.GetCRC()));
    // Four numbers in a row are searched for, since a lone 1 or 2 would be found almost anywhere.
    // They also fix the layout of an entry: the id comes first and the type after it.
    const size_t entries = Find(section, LE32(1) + LE32(1) + LE32(2) + LE32(1)); // (1, line), (2, line)
    const size_t lines = Find(section, LE32(501));
    ASSERT_NE(exchangePriority, std::string::npos);
    ASSERT_NE(base, std::string::npos);
    ASSERT_NE(entries, std::string::npos);
    ASSERT_NE(lines, std::string::npos);
    EXPECT_LT(exchangePriority, base);
    EXPECT_LT(base, entries);
    EXPECT_LT(entries, lines) << "the collections follow the members";

    // Read back: the same entries, lines and note.
    auto read = MakeKind<DlgNodeExchange>();
    ASSERT_EQ(ReadObject(file, read.get(), TypeDescriptionOf<DlgNodeExchange>()), eMetaOp_Succeed);
    EXPECT_EQ(read->mPriority, 1234.5f);
    ASSERT_EQ(read->mEntries.GetSize(), 4);
    Set<int> textIDs;
    EXPECT_EQ(read->CollectLangResIDs(textIDs), 3);
    EXPECT_EQ(textIDs, (Set<int>{501, 502, 503}));
    EXPECT_EQ(read->GetNotes()->FindEntry(1)->mName, String("director"));

    // A file cut short fails the read and loses nothing already held.
    for (size_t cut : {size_t(8), file.size() / 2, file.size() - 3}) {
        // The cuts fall near the start, in the middle and just before the end, the last one losing
        // three bytes. Each goes into a new exchange, which must still be fit to be destroyed
        // after the failed read.
        SCOPED_TRACE(cut);
        auto partial = MakeKind<DlgNodeExchange>();
        EXPECT_NE(ReadObject(Bytes(file.begin(), file.begin() + cut), partial.get(),
                             TypeDescriptionOf<DlgNodeExchange>()),
                  eMetaOp_Succeed);
    }
}

TEST_F(DlgNodeKindsTest, TheChoreAgentRemapIsReplacedWholeAndCleared) {
    Map<String, String> remap;
    remap[String("Lamplighter")] = String("Lantern Bearer");
    DlgNodeExchange::SetChoreAgentRemap(remap);
    // The caller's map grows to two entries after it was handed over, while the held one must
    // still have one.
    remap[String("Crow")] = String("Raven");
    EXPECT_EQ(DlgNodeExchange::GetChoreAgentRemap().size(), 1u) << "a copy, not the caller's map";
    // The held map is passed back to its own setter. Emptying the old contents before copying the
    // new would lose the entry that is checked next.
    DlgNodeExchange::SetChoreAgentRemap(DlgNodeExchange::GetChoreAgentRemap());
    EXPECT_EQ(DlgNodeExchange::GetChoreAgentRemap()[String("Lamplighter")], String("Lantern Bearer"));
    DlgNodeExchange::ClearChoreAgentRemap();
    EXPECT_TRUE(DlgNodeExchange::GetChoreAgentRemap().empty());
}

TEST_F(DlgNodeKindsTest, ClearingTheRuntimeStateEmptiesTheDialogStateSet) {
    DlgManager::ClearRuntimeState(); // nothing held yet: nothing happens
    auto* state = new PropertySet();
    state->SetKeyValue<int32_t>(Symbol("id_execution_count_map"), 4, true);
    // The set is entered under the address by which the manager looks for its state, so
    // ClearRuntimeState() finds this object and not one it loaded itself.
    HandleBase handle =
        HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(Symbol("all_dlg_state.prop"), eResourceScheme_OxCache),
                                                      state, TypeDescriptionOf<PropertySet>());
    // The call may answer with a record that already existed. This makes sure the handle really
    // holds the test's own set, without which the checks below would prove nothing.
    ASSERT_EQ(handle.GetHandleObjectInfo()->GetObject(), state);
    DlgManager::ClearRuntimeState();
    int32_t count = 0;
    // The look-up includes parents, so the key must be gone from the set and not be supplied from
    // elsewhere either.
    EXPECT_FALSE(state->GetKeyValue(Symbol("id_execution_count_map"), count, PropertySet::eWithParents));
    EXPECT_NE(DlgManager::Instance(), nullptr) << "clearing the state keeps the manager";
}

} // namespace dlgnodekindstest
