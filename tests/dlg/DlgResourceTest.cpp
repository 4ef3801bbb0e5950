// The dialog-tree resource: its indexes, look-ups and chain walks, its stored form, the language database it
// picks and the global list of live trees.

#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/LanguageLookupMap.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/model/DlgSystem.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/HandleTableSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace metatest;

namespace dlgresourcetest {

// Ids in these tests are hashes of short readable names, so the same text gives the same id
// wherever it is written.
DlgObjID Id(const char* name) { return DlgObjID(Symbol(name)); }

// Goes through the kind's own factory, so the node is made the way the engine makes it. The cast
// is unchecked and relies on that factory producing a Kind. Without a name the node is named after
// its id, which is why look-ups by name can use the id text.
template <class Kind>
Kind* MakeNode(const char* id, const char* name = nullptr) {
    Ptr<DlgNode> made;
    Kind::GetFactory()->Create(made);
    auto* node = static_cast<Kind*>(made.Get());
    node->mDlgObjID = Id(id);
    node->mName = Symbol(name ? name : id);
    return node;
}

// The child's link names the first node of the chain below it. A null firstNode stores NoID
// instead, a child that leads nowhere.
template <class ChildKind>
ChildKind* MakeChild(const char* id, const char* firstNode) {
    auto* child = EngineNew<ChildKind>();
    child->mDlgObjID = Id(id);
    child->mName = Symbol(id);
    child->mLink.mDlgObjID = firstNode ? Id(firstNode) : DlgObjID::NoID;
    return child;
}

// The first node of a chain names the child that heads it.
void HangBelow(DlgNode* node, const char* child) {
    // For the first node of a chain, mPrev holds the id of a child and not of a node; the flag
    // tells the two readings apart. Setting the id without the flag would send a climb looking for
    // a node under a child's id.
    node->mPrev.mDlgObjID = Id(child);
    node->mFlags.Set(eDlgNodeChainFirst);
}
// Links both directions from the ids the nodes already have, so ids must be set first. The flags
// stay as they are: a node marked as first of a chain keeps that mark even though its mPrev now
// names a node.
void Follow(DlgNode* prev, DlgNode* next) {
    prev->mNext.mDlgObjID = next->mDlgObjID;
    next->mPrev.mDlgObjID = prev->mDlgObjID;
}

// A match at from itself counts, so a caller who wants the next hit has to pass the last position
// plus one. from must not lie beyond the end of bytes.
size_t FindAfter(const Bytes& bytes, const Bytes& value, size_t from) {
    auto it = std::search(bytes.begin() + from, bytes.end(), value.begin(), value.end());
    return it == bytes.end() ? std::string::npos : size_t(it - bytes.begin());
}

// Where the default section starts in a file from the engine's writer.
size_t SectionStart(const Bytes& file) {
    // The count stands at byte 16 and is followed by entries of 12 bytes each, so with 3 entries
    // the section starts at 20 + 36 = 56. The count is copied out with memcpy because a byte
    // buffer gives no right to read it as an integer in place.
    uint32_t count;
    std::memcpy(&count, &file[16], 4);
    return 20 + size_t(count) * 12;
}

// The 64-bit type hash is what stands ahead of each stored node, so the tests use it both to find
// a node in the file and to swap its class for another.
uint64_t ClassHash(MetaClassDescription* type) { return type->GetTypeSymbol().GetCRC(); }

class DlgResourceTest : public MetaRegistered {
protected:
    // The handle table and its empty record come up first, then the types and the dialog system.
    // The console is replaced last, so the captured lines start with what the test itself does. A
    // failed ASSERT leaves this method early, with the steps below it not run.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        TypeDescriptionOf<Rule>();
        TypeDescriptionOf<PropertySet>();
        RegisterDlgModelTypes();
        InitDlgSystem();
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &DlgResourceTest::OnLine));
        // The former console is remembered before the replacement goes in; taken afterwards, it
        // would be the fixture's own console.
        mpPreviousConsole = ConsoleBase::Instance();
        ConsoleBase::SetInstance(&mConsole);
    }
    // The console is put back first because mConsole is a member and dies with the fixture, which
    // would leave the global instance dangling. The dialog manager goes before the handle table,
    // and the base class, which was set up first, is torn down last.
    void TearDown() override {
        ConsoleBase::SetInstance(mpPreviousConsole);
        DlgManager::Destroy();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }

    void OnLine(const ConsoleLineBuffer::Line& line) { mLines.emplace_back(line.Text()); }
    // Matches a part of a line, so a message with extra text around it is still found. Lines pile
    // up over the whole test; a loop that checks several cases has to clear them in between.
    bool Logged(const std::string& text) const {
        return std::any_of(mLines.begin(), mLines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // Folder "Evening" heads one chain: start -> ask (Choices) -> bye (Exit). The choice "ch1" leads to
    // t1 (Text) -> s1 (Script); the pre-choice "pre" leads to w1 (Wait).
    void BuildEvening(Dlg& dlg) {
        // The name matters beyond display: the tests derive the preload companion and the position
        // of the folder count in a file from it.
        dlg.mName = "intro.dlog";
        Ptr<DlgFolder> folder = dlg.AddFolder(Symbol("Evening"), Id("evening"), false);
        ASSERT_TRUE(folder);
        ASSERT_TRUE(folder->AddChild(MakeChild<DlgFolderChild>("c1", "start")));
        auto* start = MakeNode<DlgNodeStart>("start");
        HangBelow(start, "c1");
        auto* ask = MakeNode<DlgNodeChoices>("ask");
        ASSERT_TRUE(ask->mChoices.AddChild(MakeChild<DlgChoice>("ch1", "t1")));
        // The pre-choice set is filled after the choices here, yet walks visit it first. The order
        // comes from the node's sets and not from the order in which a test adds children.
        ASSERT_TRUE(ask->mPreChoice.AddChild(MakeChild<DlgChoicesChildPre>("pre", "w1")));
        auto* bye = MakeNode<DlgNodeExit>("bye");
        auto* t1 = MakeNode<DlgNodeText>("t1");
        HangBelow(t1, "ch1");
        auto* s1 = MakeNode<DlgNodeScript>("s1");
        auto* w1 = MakeNode<DlgNodeWait>("w1");
        HangBelow(w1, "pre");
        Follow(start, ask);
        Follow(ask, bye);
        Follow(t1, s1);
        // The order in this list is the order in the node array: start 0, ask 1, bye 2, t1 3, s1
        // 4, w1 5. Several tests count on these positions, for example when bye is taken as the
        // third stored node.
        for (DlgNode* node : std::initializer_list<DlgNode*>{start, ask, bye, t1, s1, w1})
            ASSERT_TRUE(dlg.AddNode(node));
        // Run once after the last node is in, so that the index covers the folder's child and the
        // children of the Choices node together.
        dlg.RebuildOwnerIndex();
    }

    // Turns a walk into a list of names that can be compared in one step. A node whose id is not
    // in the list is passed over silently, so a test that adds a node under a new id has to extend
    // the list; x is there for the nodes added by edits.
    std::vector<std::string> Visit(Dlg& dlg, const char* start) {
        std::vector<std::string> order;
        dlg.WalkDownstream(Id(start), [&](DlgNode* node) {
            for (const char* name : {"start", "ask", "bye", "t1", "s1", "w1", "x"})
                if (node->mDlgObjID == Id(name)) order.emplace_back(name);
        });
        return order;
    }

    ConsoleBase mConsole;
    ConsoleBase* mpPreviousConsole = nullptr;
    std::vector<std::string> mLines;
};

// ---- Look-ups and chain walks -------------------------------------------------------------------------------

TEST_F(DlgResourceTest, AnEmptyTreeAnswersEmptyEverywhere) {
    Dlg dlg;
    EXPECT_EQ(dlg.FindNode(Id("a")), nullptr);
    EXPECT_EQ(dlg.FindNodeByName(Symbol("a")), nullptr);
    EXPECT_FALSE(dlg.FindChild(Id("a")));
    EXPECT_FALSE(dlg.FindChainFirstNode(Id("a")));
    EXPECT_EQ(dlg.GetOwnerNodeID(Id("a")), DlgObjID::NoID);
    // 1 is the answer when the walk meets no node that could decide, as in a tree without nodes.
    EXPECT_EQ(dlg.ProbeChainContextType(Id("a")), 1);
    EXPECT_FALSE(dlg.GetFolder(0));
    EXPECT_TRUE(dlg.mNodesByID.empty()) << "look-ups never create entries";
    EXPECT_TRUE(mLines.empty()) << "an unknown id is no broken chain";
}

TEST_F(DlgResourceTest, OwnersAndChainHeadsAreFoundThroughTheIndexes) {
    Dlg dlg;
    BuildEvening(dlg);
    // Trace for s1: its previous node t1 is first in its chain and names the child ch1, whose
    // owner is ask. From ask the climb goes back to start, which names c1. That child belongs to a
    // folder and has no owner node, so start is the answer.
    const struct {
        const char* mID;
        const char* mOwnerNode; // null: the none id
        const char* mFirst;     // null: empty
    } cases[] = {
        {"start", nullptr, "start"}, // a folder chain's first node is itself
        {"bye", nullptr, "start"},
        {"s1", nullptr, "start"}, // inside a choice's chain: the folder chain holding the Choices node
        {"w1", nullptr, "start"},
        {"ch1", "ask", "start"},  // a node's child stands for the node
        {"pre", "ask", "start"},
        {"c1", nullptr, nullptr}, // a folder's child has no owner node and no chain to climb
        {"nowhere", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mID);
        EXPECT_EQ(dlg.GetOwnerNodeID(Id(c.mID)), c.mOwnerNode ? Id(c.mOwnerNode) : DlgObjID::NoID);
        Ptr<DlgNode> first = dlg.FindChainFirstNode(Id(c.mID));
        if (c.mFirst) {
            ASSERT_TRUE(first);
            EXPECT_EQ(first->mDlgObjID, Id(c.mFirst));
        } else {
            EXPECT_FALSE(first);
        }
    }
    // Ids without a chain, such as c1 and nowhere, give an empty result quietly. The error is kept
    // for chains that are damaged.
    EXPECT_FALSE(Logged("ended abruptly"));
    EXPECT_EQ(dlg.FindChild(Id("ch1"))->GetType(), DlgChoice::kClassID);
    EXPECT_EQ(dlg.FindChild(Id("c1"))->GetType(), DlgFolderChild::kClassID);
    EXPECT_EQ(dlg.FindChildByName(Symbol("pre"))->mDlgObjID, Id("pre"));
    EXPECT_FALSE(dlg.FindChildByName(Symbol("c1"))) << "only node children are searched by name";
    // Starting at -1 lets the check for 0 prove that the look-up wrote the index.
    int32_t index = -1;
    EXPECT_TRUE(dlg.FindFolder(Id("evening"), &index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(dlg.FindFolderByName("Evening").Get(), dlg.GetFolder(0).Get());
}

TEST_F(DlgResourceTest, BrokenOrLoopingBackwardLinksEndTheClimbWithTheMessage) {
    const char* kEnded = "Error, node chain ended abruptly when traversing backwards in Dlg::FindChainFirstNode";
    // Three ways for a climb to fail from s1: the previous id names nothing, the node claims to
    // head a chain under an unknown child, or the links run in a circle. Each has to end with an
    // empty result and the message.
    enum Fault { kDanglingPrev, kChainFirstOfNothing, kPrevLoop };
    for (Fault fault : {kDanglingPrev, kChainFirstOfNothing, kPrevLoop}) {
        SCOPED_TRACE(fault);
        // Without this the message logged for the first fault would satisfy the check for the
        // other two.
        mLines.clear();
        Dlg dlg;
        BuildEvening(dlg);
        DlgNode* s1 = dlg.FindNode(Id("s1"));
        DlgNode* t1 = dlg.FindNode(Id("t1"));
        if (fault == kDanglingPrev) s1->mPrev.mDlgObjID = Id("missing");
        if (fault == kChainFirstOfNothing) HangBelow(s1, "no child");
        if (fault == kPrevLoop) {
            // The flag has to go as well: while t1 is marked as first, its mPrev is read as a
            // child id and no circle arises. With it cleared, s1 leads to t1 and t1 back to s1.
            t1->mFlags.Clear(eDlgNodeChainFirst);
            t1->mPrev.mDlgObjID = Id("s1");
        }
        EXPECT_FALSE(dlg.FindChainFirstNode(Id("s1")));
        EXPECT_TRUE(Logged(kEnded));
    }
}

TEST_F(DlgResourceTest, TheFirstNodeIndexedUnderANameWins) {
    Dlg dlg;
    ASSERT_TRUE(dlg.AddNode(MakeNode<DlgNodeText>("one", "same")));
    ASSERT_TRUE(dlg.AddNode(MakeNode<DlgNodeExit>("two", "same")));
    EXPECT_EQ(dlg.FindNodeByName(Symbol("same"))->mDlgObjID, Id("one"));
    // Both nodes stay listed under the shared name in the order they came, and the look-up takes
    // the front one. Ids are not affected, so the second node can still be reached by its own.
    EXPECT_EQ(dlg.mNodesByName[Symbol("same")].GetSize(), 2);
    EXPECT_EQ(dlg.FindNode(Id("two"))->GetType(), DlgNodeExit::kClassID);
}

TEST_F(DlgResourceTest, DownstreamWalksAreInPreOrderAndStopOnLoops) {
    Dlg dlg;
    BuildEvening(dlg);
    // A node, its children's chains in set and child order, then the rest of its own chain.
    EXPECT_EQ(Visit(dlg, "start"), (std::vector<std::string>{"start", "ask", "w1", "t1", "s1", "bye"}));

    // The same walk through the callback interface, which hands over ids and not nodes. It starts
    // at ask, so start, which lies before it in the chain, does not appear.
    Callbacks visitor;
    std::vector<DlgObjID> seen;
    struct Recorder {
        std::vector<DlgObjID>* mpSeen;
        void Hit(DlgObjID& id) { mpSeen->push_back(id); }
    } recorder{&seen};
    ASSERT_TRUE(visitor.Add(NewMethod(&recorder, &Recorder::Hit)));
    EXPECT_TRUE(dlg.VisitDownstream(Id("ask"), visitor));
    EXPECT_EQ(seen, (std::vector<DlgObjID>{Id("ask"), Id("w1"), Id("t1"), Id("s1"), Id("bye")}));

    // A link changed after a walk is followed by the next walk: each node's kept next is checked against it.
    dlg.FindNode(Id("start"))->mNext.mDlgObjID = Id("bye");
    // Jumping over ask also loses w1, t1 and s1, since they are reached through its children and
    // through nothing else.
    EXPECT_EQ(Visit(dlg, "start"), (std::vector<std::string>{"start", "bye"}));
    dlg.FindNode(Id("start"))->mNext.mDlgObjID = Id("ask");
    EXPECT_EQ(Visit(dlg, "start"), (std::vector<std::string>{"start", "ask", "w1", "t1", "s1", "bye"}));

    // A chain whose next names no node ends there; the walk goes on with what waits above it.
    dlg.FindNode(Id("t1"))->mNext.mDlgObjID = Id("nowhere");
    EXPECT_EQ(Visit(dlg, "start"), (std::vector<std::string>{"start", "ask", "w1", "t1", "bye"}));
    dlg.FindNode(Id("t1"))->mNext.mDlgObjID = Id("s1");

    // A link cycle in a damaged tree: the walk ends instead of running forever.
    Follow(dlg.FindNode(Id("s1")), dlg.FindNode(Id("t1")));
    // False reports that the walk was cut off by the circle t1, s1, t1. The complete walk through
    // the callbacks above returned true.
    EXPECT_FALSE(dlg.WalkDownstream(Id("t1"), [](DlgNode*) {}));
    // The wanted id does not exist, so neither a hit nor a stop node can end this search. What
    // ends it is the guard against circles.
    EXPECT_FALSE(dlg.FindInChain(Id("t1"), Id("nowhere"), DlgObjID::NoID));
    DCArray<Ptr<DlgNode>> all;
    dlg.CollectNodesOfType(all, Dlg::kAnyNodeType);
    // The exact number is left open; what counts is that collecting returns at all from a tree
    // with a circle and still yields nodes.
    EXPECT_GT(all.GetSize(), 0);
}

// The walks keep, by each node's place in the array, its kind's children bit and where its next led: every
// edit of the tree after a walk is followed by the next walk, and the kept array stays entry for entry with
// the nodes.
TEST_F(DlgResourceTest, DownstreamWalksFollowEveryEditOfTheTreeAfterAWalk) {
    // The order before the edit, checked at the start of each case. It doubles as the expected
    // result of the case that changes nothing.
    const std::vector<std::string> kWhole{"start", "ask", "w1", "t1", "s1", "bye"};
    const struct {
        const char* mName;
        std::function<void(Dlg&)> mEdit;
        std::vector<std::string> mOrder;
    } cases[] = {
        {"nothing changed", [](Dlg&) {}, kWhole},
        {"a next relinked past a node",
         [](Dlg& dlg) { dlg.FindNode(Id("start"))->mNext.mDlgObjID = Id("bye"); },
         {"start", "bye"}},
        {"a next cut", [](Dlg& dlg) { dlg.FindNode(Id("ask"))->mNext.mDlgObjID = DlgObjID::NoID; },
         {"start", "ask", "w1", "t1", "s1"}},
        {"a child's chain relinked",
         [](Dlg& dlg) { dlg.FindChild(Id("ch1"))->mLink.mDlgObjID = Id("s1"); },
         {"start", "ask", "w1", "s1", "bye"}},
        {"a node added that a dangling next names",
         [](Dlg& dlg) {
             // The link comes first and names an id that does not exist yet. Adding the node
             // afterwards has to make the link good, even though no link is touched from then on.
             dlg.FindNode(Id("s1"))->mNext.mDlgObjID = Id("x");
             ASSERT_TRUE(dlg.AddNode(MakeNode<DlgNodeText>("x")));
         },
         {"start", "ask", "w1", "t1", "s1", "x", "bye"}},
        {"a node pushed into the array and indexed by hand",
         [](Dlg& dlg) {
             // This path bypasses AddNode: the node goes straight into the array and is then
             // indexed in a second step. The kept links therefore cannot rely on AddNode to learn
             // that the tree has grown. Without IndexNode, the look-up by id would not find x.
             DlgNode* x = MakeNode<DlgNodeText>("x");
             ASSERT_TRUE(dlg.mNodes.Push(Ptr<DlgNode>(x)));
             ASSERT_TRUE(dlg.IndexNode(x));
             dlg.FindNode(Id("t1"))->mNext.mDlgObjID = Id("x");
             x->mNext.mDlgObjID = Id("s1");
         },
         {"start", "ask", "w1", "t1", "x", "s1", "bye"}},
        {"the tree emptied and built again in another order",
         [](Dlg& dlg) {
             // After the rebuild the positions mean other nodes: 0 was start and is now bye, 2 was
             // bye and is now start. Links kept by position from the earlier walk would lead to
             // the wrong places if they survived.
             dlg.Clear(false);
             DlgNode* bye = MakeNode<DlgNodeExit>("bye");
             DlgNode* x = MakeNode<DlgNodeText>("x");
             DlgNode* start = MakeNode<DlgNodeStart>("start");
             Follow(start, x);
             Follow(x, bye);
             for (DlgNode* node : {bye, x, start}) ASSERT_TRUE(dlg.AddNode(node));
         },
         {"start", "x", "bye"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        Dlg dlg;
        BuildEvening(dlg);
        // This walk is what fills the kept links. Without it the edit would come before anything
        // was kept, and a stale entry could not show.
        ASSERT_EQ(Visit(dlg, "start"), kWhole);
        c.mEdit(dlg);
        EXPECT_EQ(Visit(dlg, "start"), c.mOrder);
        EXPECT_EQ(Visit(dlg, "start"), c.mOrder) << "walked again over what the first walk kept";
        // One entry per node, at the same position. This also has to hold after nodes were added
        // by hand or the tree was emptied.
        ASSERT_EQ(dlg.mDownstreamLinks.GetSize(), dlg.GetNumNodes());
        for (int32_t i = 0; i < dlg.GetNumNodes(); ++i) {
            DlgNode* node = dlg.mNodes[i].Get();
            EXPECT_EQ(dlg.mDownstreamLinks[i].mHasChildren != 0, node->ClassHasChildren()) << i;
            // A next kept for a link that still names the same id leads where a look-up does.
            const DlgDownstreamLinks::Entry& kept = dlg.mDownstreamLinks[i];
            // An entry holds a position and the CRC of the id it was found for; a negative
            // position means nothing is kept. If the node's link now has another CRC, the entry is
            // out of date and is to be ignored, so such entries are not checked here. This is how
            // a changed link is noticed without the editor reporting it.
            if (kept.mNext >= 0 && kept.mNextKey == node->mNext.mDlgObjID.mID.GetCRC()) {
                EXPECT_EQ(dlg.mNodes[kept.mNext].Get(), dlg.FindNode(node->mNext.mDlgObjID)) << i;
            }
        }
    }
}

// A second node under an id the tree holds takes the id over in the index: a walk after it goes to the new
// node, not to the one the earlier walk kept.
TEST_F(DlgResourceTest, ANodeThatTakesAnIdOverIsWhereTheNextWalkGoes) {
    Dlg dlg;
    BuildEvening(dlg);
    // The pointer is taken before the twin arrives, since a look-up by id stops returning this
    // node afterwards.
    DlgNode* old = dlg.FindNode(Id("s1"));
    auto reachedAfterT1 = [&] {
        std::vector<DlgNode*> seen;
        dlg.WalkDownstream(Id("t1"), [&](DlgNode* node) { seen.push_back(node); });
        return seen;
    };
    ASSERT_EQ(reachedAfterT1(), (std::vector<DlgNode*>{dlg.FindNode(Id("t1")), old}));
    DlgNode* twin = MakeNode<DlgNodeText>("s1");
    // The link of t1 is not changed and still names s1, so comparing the kept CRC with the link
    // cannot reveal that the target is a different node. Adding the node has to make the earlier
    // answer invalid.
    ASSERT_TRUE(dlg.AddNode(twin));
    ASSERT_EQ(dlg.FindNode(Id("s1")), twin);
    EXPECT_EQ(reachedAfterT1(), (std::vector<DlgNode*>{dlg.FindNode(Id("t1")), twin}));
}

// A tree read over one that was walked walks as the tree that was stored, and so does the read tree once its
// links are edited.
TEST_F(DlgResourceTest, AReadTreeWalksAsTheStoredOneAndFollowsEditsAfterward) {
    Dlg stored;
    BuildEvening(stored);
    // Now bye is reached twice: at the end of the choice's chain and again as the next of ask. s1
    // stays in the array but lies on no walk from start.
    stored.FindNode(Id("t1"))->mNext.mDlgObjID = Id("bye");
    const Bytes file = WriteObject(&stored, TypeDescriptionOf<Dlg>());

    Dlg read;
    // The target tree is filled, given a different link and walked before the read, so it holds
    // kept links that contradict the file. Reading into a fresh tree would not show whether those
    // are dropped.
    BuildEvening(read);
    read.FindNode(Id("start"))->mNext.mDlgObjID = Id("bye");
    ASSERT_EQ(Visit(read, "start"), (std::vector<std::string>{"start", "bye"}));
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<Dlg>()), eMetaOp_Succeed);
    EXPECT_EQ(Visit(read, "start"), Visit(stored, "start"));
    // bye stands twice because two links lead to it. This is no circle, and the walk must not take
    // a node seen before as a reason to stop.
    EXPECT_EQ(Visit(read, "start"), (std::vector<std::string>{"start", "ask", "w1", "t1", "bye", "bye"}));
    EXPECT_EQ(read.mDownstreamLinks.GetSize(), read.GetNumNodes());

    read.FindNode(Id("t1"))->mNext.mDlgObjID = Id("s1");
    EXPECT_EQ(Visit(read, "start"), (std::vector<std::string>{"start", "ask", "w1", "t1", "s1", "bye"}));
}

TEST_F(DlgResourceTest, ChainsFindTheirNodesAndKindsDownstream) {
    Dlg dlg;
    BuildEvening(dlg);
    // The start may be the id of a child as well as of a node: c1 leads to start, and the search
    // goes on along the chain from there. NoID as third argument means that there is no node to
    // stop at.
    EXPECT_EQ(dlg.FindInChain(Id("c1"), Id("bye"), DlgObjID::NoID)->mDlgObjID, Id("bye"));
    EXPECT_FALSE(dlg.FindInChain(Id("start"), Id("bye"), Id("ask"))) << "the stop comes first";
    EXPECT_FALSE(dlg.FindInChain(Id("start"), Id("t1"), DlgObjID::NoID)) << "child chains are not followed";

    DCArray<Ptr<DlgNode>> texts;
    dlg.CollectNodesOfType(texts, DlgNodeText::kClassID);
    ASSERT_EQ(texts.GetSize(), 1);
    EXPECT_EQ(texts[0]->mDlgObjID, Id("t1"));
    // The array still holds t1 from the call before. A result of 6 and not 7 shows that the
    // earlier content does not add to the new one.
    dlg.CollectNodesOfType(texts, Dlg::kAnyNodeType);
    EXPECT_EQ(texts.GetSize(), 6);
}

TEST_F(DlgResourceTest, TheProbeAnswersByTheLastNodeVisitedWithAnActionOrDataBit) {
    // From start the walk ends at bye, an action, which gives 2. From t1 it passes the text and
    // ends at s1, again 2. With the link behind t1 cut, the text is the last node and the answer
    // is 3. An unknown id visits nothing and gives 1.
    const struct {
        const char* mName;
        const char* mStart;
        bool mDropBye;
        int32_t mExpected;
    } cases[] = {
        {"the exit (action) is visited last", "start", false, 2},
        {"the script (action) ends the choice chain", "t1", false, 2},
        {"a text (data) alone", "t1", true, 3},
        {"nothing to probe", "nowhere", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        Dlg dlg;
        BuildEvening(dlg);
        // Despite its name the switch cuts the link from t1 to s1, which leaves the text alone in
        // its chain; bye stays where it is.
        if (c.mDropBye) dlg.FindNode(Id("t1"))->mNext.mDlgObjID = DlgObjID::NoID;
        EXPECT_EQ(dlg.ProbeChainContextType(Id(c.mStart)), c.mExpected);
    }
}

// ---- Stored form --------------------------------------------------------------------------------------------

TEST_F(DlgResourceTest, AnEmptyTreeStoresItsMembersThenTwoZeroCounts) {
    for (bool toolData : {false, true}) {
        SCOPED_TRACE(toolData);
        Dlg dlg;
        dlg.mbHasToolOnlyData = toolData;
        const Bytes section = DefaultSectionOf(WriteObject(&dlg, TypeDescriptionOf<Dlg>()));
        // Guards the step back from the end below: with a shorter section, end() - 9 would lie
        // before the start of the buffer.
        ASSERT_GE(section.size(), 9u);
        // The last 9 bytes are 1 for the bool and 4 for each of the two counts. The bool is stored
        // as a character, 0x30 for false and 0x31 for true, and not as 0 or 1.
        EXPECT_EQ(Bytes(section.end() - 9, section.end()), Bytes{uint8_t(toolData ? 0x31 : 0x30)} + LE32(0) + LE32(0));
    }
}

TEST_F(DlgResourceTest, WritingThenReadingKeepsFoldersNodesOrderAndIndexes) {
    Dlg dlg;
    BuildEvening(dlg);
    // A second folder, without children, is needed to see that the folders keep their order and
    // that an empty one survives.
    ASSERT_TRUE(dlg.AddFolder(Symbol("cut"), Id("cut"), false));
    const Bytes file = WriteObject(&dlg, TypeDescriptionOf<Dlg>());

    Dlg read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<Dlg>()), eMetaOp_Succeed);
    EXPECT_EQ(read.mName, String("intro.dlog"));
    ASSERT_EQ(read.GetNumFolders(), 2);
    EXPECT_EQ(read.GetFolder(0)->mName, Symbol("Evening"));
    EXPECT_EQ(read.GetFolder(1)->mDlgObjID, Id("cut"));
    ASSERT_EQ(read.GetFolder(0)->GetNumChildren(), 1);
    EXPECT_EQ(read.GetFolder(0)->GetChild(0)->GetType(), DlgFolderChild::kClassID);
    ASSERT_EQ(read.GetNumNodes(), dlg.GetNumNodes());
    for (int32_t i = 0; i < dlg.GetNumNodes(); ++i) {
        // Three things are compared at each position: the id, the exact class and the entry in the
        // id index. The last check makes sure the index points at the nodes just read.
        EXPECT_EQ(read.mNodes[i]->mDlgObjID, dlg.mNodes[i]->mDlgObjID);
        EXPECT_EQ(read.mNodes[i]->GetMetaClassDescription(), dlg.mNodes[i]->GetMetaClassDescription());
        EXPECT_EQ(read.FindNode(dlg.mNodes[i]->mDlgObjID), read.mNodes[i].Get());
    }
    // Owners are looked up by the id of a child, and the walk back from s1 depends on them as
    // well. Both answers show that the read built the owner index without a call from the test.
    EXPECT_EQ(read.GetOwnerNodeID(Id("ch1")), Id("ask"));
    EXPECT_EQ(read.FindChainFirstNode(Id("s1"))->mDlgObjID, Id("start"));
    EXPECT_EQ(read.FindChild(Id("c1"))->mLink.mDlgObjID, Id("start"));
    // The preload companion is named whether it exists or not.
    EXPECT_EQ(read.mhPreloadData.GetObjectName(), Symbol("intro.dlog.preloadpackagertd"));

    // Reading again replaces the whole content.
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<Dlg>()), eMetaOp_Succeed);
    // The counts are the same as after the first read; had the second one appended, they would
    // have doubled.
    EXPECT_EQ(read.GetNumNodes(), dlg.GetNumNodes());
    EXPECT_EQ(read.GetNumFolders(), 2);
}

// A read tree answers its id and name look-ups as the tree that was stored: a repeated id names the last node
// that has it, a repeated name the first, down to the last node read; owners come from folders and nodes alike.
TEST_F(DlgResourceTest, AReadTreeAnswersLookUpsAsTheStoredOne) {
    Dlg dlg;
    BuildEvening(dlg);
    // These three go to positions 6, 7 and 8 behind the six nodes of the basic tree. The id twin
    // then belongs to 6 and 8, the name pair to 6 and 7.
    ASSERT_TRUE(dlg.AddNode(MakeNode<DlgNodeText>("twin", "pair")));
    ASSERT_TRUE(dlg.AddNode(MakeNode<DlgNodeExit>("other", "pair")));
    ASSERT_TRUE(dlg.AddNode(MakeNode<DlgNodeWait>("twin", "last")));
    const Bytes file = WriteObject(&dlg, TypeDescriptionOf<Dlg>());
    Dlg read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<Dlg>()), eMetaOp_Succeed);

    // For a repeated id the later node wins, so twin gives the Wait at 8 and not the Text at 6.
    const struct {
        const char* mID;
        uint32_t mKind;
        int32_t mIndex; // where the node found stands in the array
    } byID[] = {{"start", DlgNodeStart::kClassID, 0}, {"w1", DlgNodeWait::kClassID, 5},
                {"twin", DlgNodeWait::kClassID, 8},   {"other", DlgNodeExit::kClassID, 7}};
    for (const auto& c : byID) {
        SCOPED_TRACE(c.mID);
        ASSERT_NE(read.FindNode(Id(c.mID)), nullptr);
        EXPECT_EQ(read.FindNode(Id(c.mID))->GetType(), c.mKind);
        EXPECT_EQ(read.FindNode(Id(c.mID)), read.mNodes[c.mIndex].Get());
    }
    // For a repeated name the earlier node wins, so pair gives position 6 with two nodes listed.
    // The node at 6 has lost its id to the one at 8 but can still be found by name.
    const struct {
        const char* mName;
        int32_t mFirst; // -1: none
        int32_t mCount;
    } byName[] = {{"pair", 6, 2}, {"last", 8, 1}, {"bye", 2, 1}, {"none", -1, 0}};
    for (const auto& c : byName) {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(read.FindNodeByName(Symbol(c.mName)), c.mFirst < 0 ? nullptr : read.mNodes[c.mFirst].Get());
        // Uses find because operator[] would insert an empty list for the unknown name, and the
        // count of 0 would then say nothing about the read.
        auto it = read.mNodesByName.find(Symbol(c.mName));
        EXPECT_EQ(it == read.mNodesByName.end() ? 0 : it->second.GetSize(), c.mCount);
    }
    EXPECT_EQ(read.GetOwnerNodeID(Id("ch1")), Id("ask"));
    EXPECT_EQ(read.GetOwnerNodeID(Id("pre")), Id("ask"));
    EXPECT_EQ(read.FindChild(Id("c1"))->mLink.mDlgObjID, Id("start"));
    EXPECT_EQ(read.mOwnerByChildID.size(), dlg.mOwnerByChildID.size());
}

// Nodes come in runs of one kind: each reads back as its own kind, and a stored class that is no node after a
// run of nodes still fails the read there.
TEST_F(DlgResourceTest, RunsOfOneKindReadBackAsTheirKindAndAForeignClassAfterARunFails) {
    Dlg dlg;
    dlg.mName = "runs.dlog";
    std::vector<MetaClassDescription*> kinds;
    // The first letter picks the kind: t for Text, e for Exit, anything else for Wait. That gives
    // runs of two, one, one and three, so the kind changes after a long run, after a single node
    // and back to one seen before.
    const char* names[] = {"t1", "t2", "e1", "t3", "w1", "w2", "w3"};
    for (const char* name : names) {
        DlgNode* node = name[0] == 't'   ? static_cast<DlgNode*>(MakeNode<DlgNodeText>(name))
                        : name[0] == 'e' ? static_cast<DlgNode*>(MakeNode<DlgNodeExit>(name))
                                         : static_cast<DlgNode*>(MakeNode<DlgNodeWait>(name));
        kinds.push_back(node->GetMetaClassDescription());
        ASSERT_TRUE(dlg.AddNode(node));
    }
    const Bytes file = WriteObject(&dlg, TypeDescriptionOf<Dlg>());
    Dlg read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<Dlg>()), eMetaOp_Succeed);
    ASSERT_EQ(read.GetNumNodes(), int32_t(kinds.size()));
    for (int32_t i = 0; i < read.GetNumNodes(); ++i) {
        EXPECT_EQ(read.mNodes[i]->GetMetaClassDescription(), kinds[i]) << names[i];
        EXPECT_EQ(read.FindNode(Id(names[i])), read.mNodes[i].Get()) << names[i];
    }

    // The third Wait's class becomes a folder's: the two Waits before it are kept.
    const Bytes waitHash = LE64(ClassHash(TypeDescriptionOf<DlgNodeWait>()));
    // Searching from the start of the section keeps bytes ahead of it from being taken for a node.
    // After a hit the search resumes one byte further, otherwise it would return the same position
    // three times.
    size_t third = SectionStart(file);
    for (int i = 0; i < 3; ++i) {
        third = FindAfter(file, waitHash, third + (i == 0 ? 0 : 1));
        ASSERT_NE(third, std::string::npos);
    }
    Bytes foreign = file;
    const Bytes folderHash = LE64(ClassHash(TypeDescriptionOf<DlgFolder>()));
    std::copy(folderHash.begin(), folderHash.end(), foreign.begin() + third);
    Dlg damaged;
    EXPECT_NE(ReadObject(foreign, &damaged, TypeDescriptionOf<Dlg>()), eMetaOp_Succeed);
    // Six of the seven nodes come before the changed one. The last one kept is w2 at position 5,
    // and it is already indexed although the read failed.
    EXPECT_EQ(damaged.GetNumNodes(), 6);
    EXPECT_EQ(damaged.FindNode(Id("w2")), damaged.mNodes[5].Get());
    EXPECT_TRUE(Logged("is no DlgNode"));
}

TEST_F(DlgResourceTest, DamagedFilesFailTheReadAndKeepWhatCameBefore) {
    Dlg dlg;
    BuildEvening(dlg);
    const Bytes file = WriteObject(&dlg, TypeDescriptionOf<Dlg>());
    const size_t section = SectionStart(file);
    const Bytes startHash = LE64(ClassHash(TypeDescriptionOf<DlgNodeStart>()));
    const Bytes exitHash = LE64(ClassHash(TypeDescriptionOf<DlgNodeExit>()));
    // The kinds chosen occur once in this tree, so the first hit on the hash is the node. bye is
    // the third node stored, which leaves two whole nodes in front of it.
    const size_t firstNode = FindAfter(file, startHash, section);
    const size_t thirdNode = FindAfter(file, exitHash, section);
    ASSERT_NE(firstNode, std::string::npos);
    ASSERT_NE(thirdNode, std::string::npos);
    // The number of nodes is a 4-byte word directly ahead of the first node's class hash.
    const size_t nodeCount = firstNode - 4;
    // The members come first and are the same as an empty tree's of that name.
    Dlg empty;
    empty.mName = dlg.mName;
    // An empty tree's section ends in two zero counts, 8 bytes together. Its length without them
    // is the length of the members, and that is where the folder count of the full tree stands.
    // The empty tree needs the same name, since a name of another length would shift the position.
    const size_t folderCount = section + DefaultSectionOf(WriteObject(&empty, TypeDescriptionOf<Dlg>())).size() - 8;
    // Confirms the computed position before bytes are changed there: the tree has one folder, so
    // the word must read 1.
    ASSERT_EQ(Bytes(file.begin() + folderCount, file.begin() + folderCount + 4), LE32(1));

    // Works on a copy, so each case has one fault and the original file stays usable for the
    // others. The length does not change; the value has to fit between at and the end.
    auto patched = [&](size_t at, const Bytes& value) {
        Bytes copy = file;
        std::copy(value.begin(), value.end(), copy.begin() + at);
        return copy;
    };
    // Nodes are kept up to the damage: a bad class in the third leaves 2, a bad count leaves none.
    // The cut at firstNode - 12 removes the node count and 8 bytes of the folder before it. The
    // cut at thirdNode - 3 takes the end of the second node, and there the number kept is left
    // open.
    const struct {
        const char* mName;
        Bytes mFile;
        int32_t mNodesKept; // -1: not checked
    } cases[] = {
        {"an unknown class", patched(thirdNode, LE64(0x0123456789ABCDEFull)), 2},
        {"a class that is no node", patched(thirdNode, LE64(ClassHash(TypeDescriptionOf<DlgFolder>()))), 2},
        {"a node count beyond the bytes left", patched(nodeCount, LE32(0x7FFFFFFF)), 0},
        {"a negative node count", patched(nodeCount, LE32(0xFFFFFFFF)), 0},
        {"a folder count beyond the bytes left", patched(folderCount, LE32(0x10000000)), 0},
        {"a folder cut short", Bytes(file.begin(), file.begin() + firstNode - 12), -1},
        {"a node cut short", Bytes(file.begin(), file.begin() + thirdNode - 3), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        Dlg read;
        EXPECT_NE(ReadObject(c.mFile, &read, TypeDescriptionOf<Dlg>()), eMetaOp_Succeed);
        if (c.mNodesKept >= 0) {
            EXPECT_EQ(read.GetNumNodes(), c.mNodesKept);
            // Nodes that were kept have to be found by id and by name, so the two indexes must
            // agree with the array even after a read that stopped halfway.
            for (int32_t i = 0; i < read.GetNumNodes(); ++i) {
                EXPECT_EQ(read.FindNode(read.mNodes[i]->mDlgObjID), read.mNodes[i].Get());
                EXPECT_EQ(read.FindNodeByName(read.mNodes[i]->mName), read.mNodes[i].Get());
            }
        }
        // The owners are entered only for a tree read whole, not even the folders' or those of the nodes kept.
        EXPECT_TRUE(read.mOwnerByChildID.empty());
        // A damaged count such as 0x7FFFFFFF must be checked against the bytes left before memory
        // is set aside. The bound of 64 leaves room for ordinary growth of the array.
        EXPECT_LE(read.mNodes.GetCapacity(), 64) << "nothing is reserved for a count the file cannot hold";
    }
    // Every cut of the file fails cleanly.
    for (size_t cut = 0; cut < file.size(); cut += 7) {
        Dlg read;
        EXPECT_NE(ReadObject(Bytes(file.begin(), file.begin() + cut), &read, TypeDescriptionOf<Dlg>()), eMetaOp_Succeed)
            << cut;
    }
}

// No writer stores a negative count: an Exchange whose line count reads -1 is refused with the lines' type named,
// rather than read as empty with the bytes after it taken for the members that follow.
TEST_F(DlgResourceTest, AnExchangeWhoseLineCountIsNegativeIsRefusedNamingTheType) {
    Dlg dlg;
    dlg.mName = "watch.dlog";
    auto* exchange = MakeNode<DlgNodeExchange>("talk");
    // A line id no other bytes hold, to find the count before it.
    exchange->GetLines()->miNextUniqueID = 0x4C494E45;
    // The new line takes its id from the counter that was just set, which puts the marker value
    // into the file.
    ASSERT_NE(exchange->GetLines()->AddLine(), nullptr);
    ASSERT_TRUE(dlg.AddNode(exchange));
    Bytes file = WriteObject(&dlg, TypeDescriptionOf<Dlg>());
    // The count of 1 followed by the marker is the pattern searched for, so the hit lies on the
    // count itself and can be overwritten directly.
    const size_t count = FindAfter(file, LE32(1) + LE32(0x4C494E45), SectionStart(file));
    ASSERT_NE(count, std::string::npos);
    {
        // The unchanged file must read well first. Otherwise the failure below could come from
        // something other than the count.
        Dlg whole;
        ASSERT_EQ(ReadObject(file, &whole, TypeDescriptionOf<Dlg>()), eMetaOp_Succeed);
    }
    const Bytes negative = LE32(0xFFFFFFFF);
    std::copy(negative.begin(), negative.end(), file.begin() + count);
    // The stream is opened here and not through ReadObject because its error list is needed after
    // the read.
    MetaStream stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), eMetaStream_Read, nullptr));
    Dlg read;
    EXPECT_NE(MetaPerformOperation(&read, TypeDescriptionOf<Dlg>(), nullptr, MetaOperation_StreamMembers, &stream),
              eMetaOp_Succeed);
    ASSERT_GT(stream.ErrorCount(), 0u);
    // Copied into a std::string to use find and to print the full text when a check fails.
    const std::string error = stream.GetError(0).mText.c_str();
    EXPECT_NE(error.find("Map<int,DlgLine,less<int>>"), std::string::npos) << error;
    EXPECT_NE(error.find("-1"), std::string::npos) << error;
}

TEST_F(DlgResourceTest, PreloadRecordsStoreTheirIdsInBlocksAndReadBack) {
    using Dialog = PreloadPackage::RuntimeDataDialog;
    // One vector with one resource and one start offset are enough to pass through each nested
    // record: id, key, times, extra scenes and offset.
    Dialog preload;
    auto* vector = preload.mDialogResourceVectors.AddElement();
    vector->mID = Id("start");
    auto* info = vector->mVector.AddElement();
    info->mResourceKey.mResourceName = Symbol("lamp.chore");
    // Times such as 0.25 and 1.5 have exact binary forms, so the comparison after reading can ask
    // for equality without a tolerance.
    info->mResourceSeenTimes.mfEarliest = 0.25f;
    info->mResourceSeenTimes.mfLatest = 3.0f;
    info->mResourceSeenTimes.mAdditionalScenes.insert(Symbol("street.scene"));
    auto* offset = preload.mStartNodeOffsets.AddElement();
    offset->mID = Id("late");
    offset->mOffset = {Id("start"), 2.0f, 1.5f};
    const Bytes file = WriteObject(&preload, TypeDescriptionOf<Dialog>());
    // An id stands in a block of its own: the size word (12) and the 64-bit id.
    const Bytes section = DefaultSectionOf(file);
    // The 12 covers the size word and the 8 bytes of the id. The one id is searched for in the
    // resource vectors and the other in the offsets, so both kinds of record are covered.
    EXPECT_NE(FindAfter(section, LE32(12) + LE64(Id("start").mID.GetCRC()), 0), std::string::npos);
    EXPECT_NE(FindAfter(section, LE32(12) + LE64(Id("late").mID.GetCRC()), 0), std::string::npos);

    Dialog read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<Dialog>()), eMetaOp_Succeed);
    ASSERT_EQ(read.mDialogResourceVectors.GetSize(), 1);
    EXPECT_EQ(read.mDialogResourceVectors[0].mID, Id("start"));
    ASSERT_EQ(read.mDialogResourceVectors[0].mVector.GetSize(), 1);
    EXPECT_EQ(read.mDialogResourceVectors[0].mVector[0].mResourceKey.mResourceName, Symbol("lamp.chore"));
    EXPECT_EQ(read.mDialogResourceVectors[0].mVector[0].mResourceSeenTimes.mAdditionalScenes.size(), 1u);
    ASSERT_EQ(read.mStartNodeOffsets.GetSize(), 1);
    EXPECT_EQ(read.mStartNodeOffsets[0].mOffset.mStartNodeChain, Id("start"));
    EXPECT_EQ(read.mStartNodeOffsets[0].mOffset.fStartTimeSeconds, 2.0f);
    EXPECT_EQ(read.mStartNodeOffsets[0].mOffset.mfMinDurationToPreload, 1.5f);

    const String name("intro.dlog.preloadpackagertd");
    // The operation takes an untyped, non-const argument, hence the cast on the name.
    EXPECT_EQ(MetaPerformOperation(&read, TypeDescriptionOf<Dialog>(), nullptr, MetaOperation_AssignName,
                                   const_cast<String*>(&name)),
              eMetaOp_Succeed);
    EXPECT_EQ(read.mName, name);
}

TEST_F(DlgResourceTest, DialogHandlesStoreTheirNameAndConvertFromAnyHandleKeepingIt) {
    Handle<Dlg> named("watchman.dlog");
    const Bytes file = WriteObject(&named, TypeDescriptionOf<Handle<Dlg>>());
    Handle<Dlg> read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<Handle<Dlg>>()), eMetaOp_Succeed);
    EXPECT_EQ(read.GetObjectName(), Symbol("watchman.dlog"));

    // An empty name leaves the handle as it was.
    Handle<Dlg> kept("kept.dlog");
    Handle<Dlg> empty;
    ASSERT_EQ(ReadObject(WriteObject(&empty, TypeDescriptionOf<Handle<Dlg>>()), &kept, TypeDescriptionOf<Handle<Dlg>>()),
              eMetaOp_Succeed);
    EXPECT_EQ(kept.GetObjectName(), Symbol("kept.dlog"));

    Handle<Chore> chore("evening.chore");
    Handle<Dlg> converted;
    // The conversion gets the source together with its type. Here a chore handle is turned into a
    // dialog handle, and the name is carried over as it is, with the chore extension.
    MetaConvertData args{&chore, TypeDescriptionOf<Handle<Chore>>()};
    EXPECT_EQ(MetaPerformOperation(&converted, TypeDescriptionOf<Handle<Dlg>>(), nullptr, MetaOperation_Convert, &args),
              eMetaOp_Succeed);
    EXPECT_EQ(converted.GetObjectName(), Symbol("evening.chore"));
    // The mask joins two bits, 0x20000 and 0x4. Comparing with the mask itself asks for both; a
    // plain test for nonzero would pass with one.
    EXPECT_EQ(TypeDescriptionOf<Handle<Dlg>>()->mFlags.load() & 0x20004u, 0x20004u);
}

TEST_F(DlgResourceTest, AttachingATreeToItsRecordMarksTheRecordAsHoldingEmbeddedResources) {
    struct Case {
        const char* name;
        MetaClassDescription* type;
        bool marked;
    };
    // The chore is the counterexample: it goes through the same call, so the mark must come from
    // the type and not from the act of attaching.
    const Case cases[] = {
        {"marked.dlog", TypeDescriptionOf<Dlg>(), true},
        {"plain.chore", TypeDescriptionOf<Chore>(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made through the description because the loop knows the type at run time only.
        void* object = c.type->New();
        ASSERT_NE(object, nullptr);
        HandleBase handle = HandleObjectInfoTable::CreateForObject(object, c.type, true, Symbol(c.name));
        HandleObjectInfo* record = handle.GetHandleObjectInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->HasAnyFlag(HandleObjectInfo::eHasEmbedded), c.marked);
    }
}

TEST_F(DlgResourceTest, LookupMapsNameTheTreeOfALineByRangeOrSingleId) {
    LanguageLookupMap map;
    auto* first = map.mIDSets.AddElement();
    first->mIDRange = {100, 199};
    first->mhDlg = Handle<Dlg>("intro.dlog");
    auto* second = map.mIDSets.AddElement();
    // 150 also lies in the range of the first set. The expected answer for it is intro.dlog, so
    // the earlier set wins when two claim a line; 7 is found by the single ids alone.
    second->mAdditionalIDs = {150, 7};
    second->mhDlg = Handle<Dlg>("watchman.dlog");
    LanguageLookupMap read;
    ASSERT_EQ(ReadObject(WriteObject(&map, TypeDescriptionOf<LanguageLookupMap>()), &read,
                         TypeDescriptionOf<LanguageLookupMap>()),
              eMetaOp_Succeed);
    EXPECT_STREQ(TypeDescriptionOf<LanguageLookupMap>()->mExtension, "llm");
    // Both ends of the range belong to it: 100 and 199 are found, 200 is not and gives an empty
    // handle. The look-ups run on the map that was read back, so they test its stored form too.
    const struct {
        uint32_t mID;
        const char* mDlg;
    } cases[] = {{100, "intro.dlog"}, {150, "intro.dlog"}, {199, "intro.dlog"}, {7, "watchman.dlog"}, {200, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mID);
        Handle<Dlg> found = read.FindDlg(c.mID);
        if (c.mDlg)
            EXPECT_EQ(found.GetObjectName(), Symbol(c.mDlg));
        else
            EXPECT_TRUE(found.IsEmpty());
    }
}

// ---- Languages ----------------------------------------------------------------------------------------------

TEST_F(DlgResourceTest, ExternalDatabasesAreNamedFromTheTreeAndTheLanguage) {
    Dlg dlg;
    dlg.mName = "Intro.dlog";
    // The extension is dropped, the language is joined on with an underscore and the result is in
    // lower case: Intro.dlog with English becomes intro_english.landb.
    EXPECT_EQ(dlg.GetExternalLangDBName("English"), String("intro_english.landb"));
    EXPECT_EQ(dlg.GetLangDB(), &dlg.mLangDB) << "without bit 4 the embedded one";
    dlg.mFlags.Set(Dlg::kUseExternalLangDB);
    // The flag alone does not switch databases. GetLangDB falls back to the embedded one while the
    // handle is empty, and also when it names something that cannot be loaded, so the caller gets
    // a usable pointer in these states.
    EXPECT_EQ(dlg.GetLangDB(), &dlg.mLangDB) << "no external database yet";
    dlg.RefreshLangDBHandle("German");
    EXPECT_EQ(dlg.mhLangDB.GetObjectName(), Symbol("intro_german.landb"));
    EXPECT_EQ(dlg.GetLangDB(), &dlg.mLangDB) << "a database that cannot be had leaves the embedded one";
}

TEST_F(DlgResourceTest, ALanguageChangeRePointsOnlyExternalTreesWhoseNameDiffers) {
    Dlg external;
    external.mName = "intro.dlog";
    external.mFlags.Set(Dlg::kUseExternalLangDB);
    Dlg embedded;
    embedded.mName = "outro.dlog";
    // A static call that is given no tree; it reaches the live ones by itself. The embedded tree
    // is alive as well and has to stay untouched.
    Dlg::OnGameLanguageChanged("French");
    EXPECT_EQ(external.mhLangDB.GetObjectName(), Symbol("intro_french.landb"));
    EXPECT_TRUE(embedded.mhLangDB.IsEmpty());
    HandleObjectInfo* record = external.mhLangDB.GetHandleObjectInfo();
    // Names are built in lower case, so FRENCH leads to the same database name as French. The
    // record pointer is compared because a handle pointed anew at the same name would not show in
    // the name.
    Dlg::OnGameLanguageChanged("FRENCH");
    EXPECT_EQ(external.mhLangDB.GetHandleObjectInfo(), record) << "the same name keeps the record";
    Dlg::OnGameLanguageChanged("German");
    EXPECT_EQ(external.mhLangDB.GetObjectName(), Symbol("intro_german.landb"));
}

TEST_F(DlgResourceTest, AnExternalTreeLeavesItsEmbeddedDatabaseOffTheGlobalList) {
    Dlg dlg;
    dlg.mName = "intro.dlog";
    dlg.mFlags.Set(Dlg::kUseExternalLangDB);
    const Bytes file = WriteObject(&dlg, TypeDescriptionOf<Dlg>());
    Dlg read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<Dlg>()), eMetaOp_Succeed);
    // An embedded database in the list could answer look-ups that belong to the external one, so
    // the read has to keep it out when the flag is set.
    EXPECT_FALSE(read.mLangDB.IsInList());
    EXPECT_EQ(read.mhLangDB.GetObjectName(), Symbol(read.GetExternalLangDBName(GetGameLanguage())));

    // The counterpart without the flag: the same steps, and here the database has to be in the
    // list and lead back to the tree that holds it.
    Dlg plain;
    Dlg plainRead;
    ASSERT_EQ(ReadObject(WriteObject(&plain, TypeDescriptionOf<Dlg>()), &plainRead, TypeDescriptionOf<Dlg>()),
              eMetaOp_Succeed);
    EXPECT_TRUE(plainRead.mLangDB.IsInList()) << "an embedded database serves look-ups";
    EXPECT_EQ(Dlg::FindByLangDB(&plainRead.mLangDB), &plainRead);
}

// ---- Actors -------------------------------------------------------------------------------------------------

class DlgActorTest : public DlgResourceTest {
protected:
    // The base class comes first because the records below need the handle table. The preferences
    // are global, so the current handle is saved before a test can replace it.
    void SetUp() override {
        DlgResourceTest::SetUp();
        mPreviousPreferences = *GameEngine::GetPreferences();
        mpMapper = EngineNew<ActorAgentMapper>();
        // Lamplighter and its agent have different names, so a look-up that merely returned the
        // actor would be noticed. Watchman plays an agent of the same name.
        mpMapper->mActorAgentMap.SetKeyValue(Symbol("Lamplighter"), String("Lantern Bearer"), true);
        mpMapper->mActorAgentMap.SetKeyValue(Symbol("Watchman"), String("Watchman"), true);
        mpMapper->mActionActors.insert("Lamp Post");
        mMap = Handle<ActorAgentMapper>(
            HandleObjectInfoTable::CreateForObject(mpMapper, TypeDescriptionOf<ActorAgentMapper>(), true, Symbol("sample.aam")));
        mpPreferences = EngineNew<PropertySet>();
        mPreferences = Handle<PropertySet>(
            HandleObjectInfoTable::CreateForObject(mpPreferences, TypeDescriptionOf<PropertySet>(), true, Symbol("prefs.prop")));
    }
    void TearDown() override {
        *GameEngine::GetPreferences() = mPreviousPreferences;
        // The handles are members and would outlive the handle table that the base class destroys
        // next. They are emptied while their records still exist, and the global preferences go
        // back first.
        mMap.Clear();
        mPreferences.Clear();
        DlgResourceTest::TearDown();
    }
    // Installs the test's preferences in both cases. With false the key is simply not written, so
    // this does not take back an earlier call with true.
    void NameTheMap(bool named) {
        if (named) mpPreferences->SetKeyValue(Symbol("Actor to Agent Map"), String("sample.aam"), true);
        *GameEngine::GetPreferences() = mPreferences;
    }

    // An exchange whose lines are spoken by the given actors (an empty name: a line without speaker).
    void AddExchange(Dlg& dlg, const char* id, std::initializer_list<const char*> speakers) {
        // The speaker is not stored in the line. The line holds a text id, the id leads to an
        // entry in the tree's language database, and the speaker is the prefix of that entry for
        // the current language.
        auto* exchange = MakeNode<DlgNodeExchange>(id);
        const LocalizeInfo& language = dlg.mLangDB.GetCurrentLanguageSet();
        for (const char* speaker : speakers) {
            // Counts up across calls in one test, beginning at 101. Two exchanges therefore never
            // share an entry, which would let the second speaker overwrite the first.
            const uint32_t text = ++mNextText;
            LanguageRes& res = dlg.mLangDB.mLanguageResources[text];
            res.mID = text;
            res.FindOrAddLocalData(language, true)->mPrefix = speaker;
            exchange->GetLines()->AddLine()->mLangResProxy.mID = text;
        }
        ASSERT_TRUE(dlg.AddNode(exchange));
    }

    ActorAgentMapper* mpMapper = nullptr;
    Handle<ActorAgentMapper> mMap;
    PropertySet* mpPreferences = nullptr;
    Handle<PropertySet> mPreferences;
    Handle<PropertySet> mPreviousPreferences;
    uint32_t mNextText = 100;
};

TEST_F(DlgActorTest, ActorsMatchInAnyCaseAndOnlyTheMapsOwnKeysCount) {
    NameTheMap(true);
    EXPECT_EQ(ActorAgentMapper::GetMapHandle().GetObjectName(), Symbol("sample.aam"));
    const struct {
        const char* mActor;
        const char* mAgent;
        bool mIsActor;
    } cases[] = {
        {"Lamplighter", "Lantern Bearer", true},
        {"LAMPLIGHTER", "Lantern Bearer", true},
        {"watchman", "Watchman", true},
        {"Stranger", "", false},
        {"Inherited", "", false}, // a parent's key is not the map's own
    };
    PropertySet* parent = EngineNew<PropertySet>();
    parent->SetKeyValue(Symbol("Inherited"), String("Ghost"), true);
    Handle<PropertySet> parentHandle(
        HandleObjectInfoTable::CreateForObject(parent, TypeDescriptionOf<PropertySet>(), true, Symbol("parent.prop")));
    // The parent is attached to the map's own property set, so an ordinary look-up there could
    // reach Inherited. The actor functions must leave such keys out.
    ASSERT_TRUE(mpMapper->mActorAgentMap.AddParent(parentHandle, false, false, false, false));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mActor);
        EXPECT_EQ(ActorAgentMapper::ActorToAgent(c.mActor), String(c.mAgent));
        EXPECT_EQ(ActorAgentMapper::IsActor(c.mActor), c.mIsActor);
    }
    // Action actors are a separate set and match in any case too. An ordinary actor is not one of
    // them.
    EXPECT_TRUE(ActorAgentMapper::IsActionActor("LAMP POST"));
    EXPECT_FALSE(ActorAgentMapper::IsActionActor("Lamplighter"));
}

// An actor's style guide comes from the older actor map: the agent the actor plays there, then its first guide
// without a dash or, for the variant, with one. Anything missing on the way leaves the handle empty.
TEST_F(DlgActorTest, AnActorsStyleGuideComesFromTheOlderActorMap) {
    // An entry ties an agent's name to the actor who plays it and to a set of style guides. The
    // map is keyed by the agent, so finding an actor means looking through the entries.
    auto entry = [](const char* name, const char* actor, std::initializer_list<const char*> guides) {
        AgentMap::AgentMapEntry made;
        made.mzName = name;
        made.mzActor = actor;
        for (const char* guide : guides) made.mazGuides.insert(String(guide));
        return made;
    };
    auto* agents = EngineNew<AgentMap>();
    // The three agents cover both guides, no guide and a dashed guide alone. Actor and agent
    // differ in the first, so a search by agent name would miss it.
    agents->maAgents[String("Lantern Bearer")] = entry("Lantern Bearer", "BEARER", {"bearer", "bearer-body"});
    agents->maAgents[String("Watchman")] = entry("Watchman", "Watchman", {});
    agents->maAgents[String("Guard")] = entry("Guard", "Guard", {"guard-only"});
    Handle<AgentMap> held(
        HandleObjectInfoTable::CreateForObject(agents, TypeDescriptionOf<AgentMap>(), true, Symbol("hill.amap")));
    NameTheMap(false);
    // The state of the older map's loading is kept outside the fixture. Resetting it here keeps an
    // earlier test from deciding what this one finds.
    ResetActorAgentMapLoad();
    const struct {
        const char* mActor;
        bool mDashed;
        const char* mGuide; // "" for an empty handle
    } cases[] = {
        {"BEARER", false, "bearer.style"},
        {"bearer", false, "bearer.style"}, // actors match in any case
        {"Bearer", true, "bearer-body.style"},
        {"Watchman", false, ""},           // an agent without guides
        {"Guard", false, ""},              // only a dashed guide
        {"Guard", true, "guard-only.style"},
        {"Lamplighter", false, ""},        // named only by the ".aam" map, not by the older one
        {"", false, ""},
        {"", true, ""},
    };
    // Without the older map nothing is found, and whatever the handle held is let go.
    Handle<StyleGuide> guide(String("stale.style"));
    GetActorStyleGuideHandle("BEARER", guide, false);
    EXPECT_TRUE(guide.IsEmpty()) << "no older map named in the preferences";
    // No reset follows the first failed look-up, yet the map is found from now on. A missing
    // preference must not be remembered as a final answer.
    mpPreferences->SetKeyValue<String>(Symbol("Agent Map"), String("hill.amap"), true);
    mpPreferences->SetKeyValue(Symbol("Actor to Agent Map"), String("sample.aam"), true);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.mActor << "\" dashed " << c.mDashed);
        // The handle is given a stale name anew for each row. An empty result then means the
        // function cleared it, not that it was empty from the start.
        guide = Handle<StyleGuide>(String("stale.style"));
        GetActorStyleGuideHandle(c.mActor, guide, c.mDashed);
        // Looks at the first character, so an empty string selects the branch that expects an
        // empty handle.
        if (*c.mGuide)
            EXPECT_EQ(guide.GetObjectName(), Symbol(c.mGuide));
        else
            EXPECT_TRUE(guide.IsEmpty());
    }
    ResetActorAgentMapLoad();
}

// The older actor map, loaded and holding entries, answers before the ".aam" map: a name only the ".aam" map
// knows plays no agent and is neither an actor nor an action actor.
TEST_F(DlgActorTest, ALoadedOlderActorMapWithEntriesAnswersBeforeTheAamMap) {
    auto* agents = EngineNew<AgentMap>();
    AgentMap::AgentMapEntry guard;
    guard.mzName = "Guard";
    guard.mzActor = "Sentry";
    agents->maAgents[String("Guard")] = guard;
    Handle<AgentMap> held(
        HandleObjectInfoTable::CreateForObject(agents, TypeDescriptionOf<AgentMap>(), true, Symbol("hill.amap")));
    // Both maps are named in the preferences at once, so the results show which takes precedence
    // and not merely which is available.
    NameTheMap(true);
    mpPreferences->SetKeyValue<String>(Symbol("Agent Map"), String("hill.amap"), true);
    ResetActorAgentMapLoad();
    EXPECT_EQ(ActorAgentMapper::ActorToAgent("Sentry"), String("Guard"));
    EXPECT_TRUE(ActorAgentMapper::IsActor("sentry"));
    // The .aam map does know Lamplighter. There is no second try in it once the older map has
    // entries, even for a name that the older map lacks.
    EXPECT_EQ(ActorAgentMapper::ActorToAgent("Lamplighter"), String());
    EXPECT_FALSE(ActorAgentMapper::IsActor("Lamplighter"));
    EXPECT_FALSE(ActorAgentMapper::IsActionActor("Lamp Post"));
    // Lets go of the map loaded here, so the tests after this one start from the .aam map again.
    ResetActorAgentMapLoad();
}

// The map object exists and is filled by SetUp, but no preference names it. Nothing may find it by
// another way, and the answers are empty values and not errors.
TEST_F(DlgActorTest, WithoutThePreferenceEveryLookUpAnswersEmpty) {
    NameTheMap(false);
    EXPECT_TRUE(ActorAgentMapper::GetMapHandle().IsEmpty());
    EXPECT_EQ(ActorAgentMapper::ActorToAgent("Lamplighter"), String());
    EXPECT_FALSE(ActorAgentMapper::IsActor("Lamplighter"));
    EXPECT_FALSE(ActorAgentMapper::IsActionActor("Lamp Post"));
}

TEST_F(DlgActorTest, SpeakersGiveTheirAgentsSortedAndUnmappedActorsAreLeftOut) {
    NameTheMap(true);
    Dlg dlg;
    // Five lines, two agents: both spellings of Watchman give one agent, the line without a
    // speaker adds nothing, and Stranger has no agent and is logged instead. The set sorts, so the
    // order of the lines plays no part.
    AddExchange(dlg, "first", {"Watchman", "Lamplighter", ""});
    AddExchange(dlg, "second", {"watchman", "Stranger"});
    Set<String> agents;
    dlg.CollectActorAgentNames(agents);
    EXPECT_EQ(agents, (Set<String>{"Lantern Bearer", "Watchman"}));
    EXPECT_TRUE(Logged("Stranger"));
}

// ---- The global list ----------------------------------------------------------------------------------------

TEST_F(DlgResourceTest, TreesBuiltOnOtherThreadsJoinAndLeaveTheListSafely) {
    // Other trees may be alive already, so the end is compared with this number and not with zero.
    const int32_t before = Dlg::GetLiveCount();
    std::atomic<bool> stop{false};
    std::atomic<int> built{0};
    std::vector<std::thread> builders;
    for (int t = 0; t < 3; ++t)
        builders.emplace_back([&] {
            // Each round adds a tree to the list and takes it out again. The threads use locals of
            // this test by reference, so they must be joined before it returns.
            while (!stop.load()) {
                Dlg* dlg = EngineNew<Dlg>();
                if (!dlg) continue;
                EngineDelete(dlg);
                built.fetch_add(1);
            }
        });
    // The main thread walks the list while the builders change it.
    int64_t walked = 0;
    // Must not be an ASSERT: leaving the test here would destroy threads that are still running,
    // which ends the whole program. On a timeout the check fails, but stop and join below still
    // run.
    EXPECT_TRUE(WaitUntil([&] {
        // Reading a member makes the visitor touch each tree, so the list has to keep a tree alive
        // while it is being visited.
        Dlg::ForEachLive([&](Dlg* dlg) { walked += dlg->mVersion; });
        return built.load() >= 600;
    }));
    // The builders leave their loop on this flag alone, so joining before it is set would wait
    // forever.
    stop.store(true);
    for (std::thread& t : builders) t.join();
    // Compared after the join, when no builder can have a tree in the list any more. A tree that
    // failed to leave would show as a higher count.
    EXPECT_EQ(Dlg::GetLiveCount(), before);
    EXPECT_GE(walked, 0);
}

} // namespace dlgresourcetest
