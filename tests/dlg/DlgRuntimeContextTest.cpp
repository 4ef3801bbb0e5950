// Run-time contexts of dialog trees: what the objects of one run share, requests, execution counts, state keys,
// the node-instance base and its pass-through kinds, vanished nodes, and the visitors that watch a run.

#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgContextVisitor.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace dlgruntimecontexttest {

// Builds a three-node dialog tree and a live run for each test, then checks the contexts, node
// instances and visitors that work on them. A node instance is itself a context, so tests chain
// instances from the run or from one another and look for a change made through one in the others.
// Execution counts land in the property set a run was given, while requests and the node budget
// belong to the run. An instance takes over the visitor list its owner has when it is made, so the
// order of adding visitors and making instances decides who is visited. Several tests clear the
// tree under living instances, which must notice that their node is gone.
DlgObjID Id(const char* name) { return DlgObjID(Symbol(name)); }

// A kind that stays running, counting its stops.
class StayingInstance final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    // The prologue comes first because it may settle the update by itself: after a halt request it
    // returns true with the stopped state in its argument. Setting mState to running before that
    // check would bring a stopped instance back to life.
    int32_t Update() override {
        int32_t state = 0;
        if (RunPrologue(state)) return state;
        mState = eDlgNodeRunning;
        return mState;
    }
    void OnStop() override { ++mStops; }
    int mStops = 0;
};

// Holds one tree with the nodes "start", "text" and "exit", reachable both as a raw pointer and
// through a handle, and one run in eDlgContextRun mode whose state is the fixture's own mState.
class DlgRuntimeContextTest : public metatest::MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        TypeDescriptionOf<Rule>();
        TypeDescriptionOf<PropertySet>();
        RegisterDlgModelTypes();
        InitDlgSystem();
        mpDlg = EngineNew<Dlg>();
        mpDlg->mName = "talk.dlog";
        // The id is set before AddNode because the tests find nodes again by Id(name), and the
        // same three names must be known to DlgNodeInfoFor, whose result is used here without a
        // null check.
        for (const char* name : {"start", "text", "exit"}) {
            Ptr<DlgNode> node;
            DlgNodeInfoFor(name)->mpFactory->Create(node);
            node->mDlgObjID = Id(name);
            node->mName = Symbol(name);
            ASSERT_TRUE(mpDlg->AddNode(node.Get()));
        }
        // The handle and mpDlg name the same object: tests edit the tree through the pointer while
        // contexts reach it through the handle.
        mDlg = Handle<Dlg>(HandleObjectInfoTable::CreateForObject(mpDlg, TypeDescriptionOf<Dlg>(), true,
                                                                  Symbol("talk.dlog")));
        // The run keeps a pointer to mState instead of using the shared dialog state, so its
        // execution counts can be read and altered directly in that set.
        mRun = new DlgContext(mDlg, eDlgContextRun, nullptr, &mState);
    }
    void TearDown() override {
        // The run goes first because it holds a lock on the tree, then the handle, and the handle
        // table is destroyed after both. Anything still pointing into the table at that point
        // would be left dangling.
        mRun = nullptr;
        mDlg.Clear();
        DlgManager::Destroy();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }

    // Maps a fixture name to the registered class of that kind by its class id. The names are
    // compared as strings, not as pointers, and a name outside the table gives null.
    static DlgNodeClassInfo* DlgNodeInfoFor(const char* name) {
        static const std::pair<const char*, int32_t> kinds[] = {{"start", DlgNodeStart::kClassID},
                                                                {"text", DlgNodeText::kClassID},
                                                                {"exit", DlgNodeExit::kClassID}};
        for (const auto& [kind, id] : kinds)
            if (std::string(kind) == name) return DlgNodeClassInfo::FindByID(id).Get();
        return nullptr;
    }

    // Makes the instance of a tree node with the given owner, which may be the run or another
    // instance. The owner supplies the run id, the scratch set, the requests and the current
    // visitor list.
    Ptr<DlgNodeInstance> InstanceOf(const char* node, const Ptr<DlgContext>& owner) {
        return CreateDlgNodeInstance(mpDlg->FindNode(Id(node)), owner, mDlg);
    }

    // Declared before mRun, which points to it, so that the set would outlive the run even in
    // plain member destruction.
    PropertySet mState;
    Dlg* mpDlg = nullptr;
    Handle<Dlg> mDlg;
    Ptr<DlgContext> mRun;
};

TEST_F(DlgRuntimeContextTest, TheObjectsOfARunShareItsIdScratchSetAndRequests) {
    Ptr<DlgNodeInstance> start = InstanceOf("start", mRun);
    // Here the owner is the start instance and not the run, so the checks below cover sharing over
    // two levels: run to start, start to text.
    Ptr<DlgNodeInstance> text = InstanceOf("text", Ptr<DlgContext>(start.Get()));
    ASSERT_TRUE(start && text);
    EXPECT_EQ(start->miUniqueID, mRun->miUniqueID);
    EXPECT_EQ(text->miUniqueID, mRun->miUniqueID);
    EXPECT_EQ(text->GetRuntimeProps(), start->GetRuntimeProps());

    // "node_count_remaining": unlimited until set; a budget of 2 allows two starts.
    EXPECT_EQ(text->GetNodeCountRemaining(), DlgContext::kUnlimitedNodes);
    EXPECT_EQ(text->DecrementNodeCountRemaining(), DlgContext::kUnlimitedNodes);
    start->SetNodeCountRemaining(2);
    std::vector<int32_t> answers;
    // The calls alternate between text, start and text, yet they draw on one budget: 2 becomes 1,
    // then 0, and the third call answers -1. The two answers that are not negative are the two
    // permitted starts.
    for (int i = 0; i < 3; ++i) answers.push_back((i % 2 ? start : text)->DecrementNodeCountRemaining());
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 0, -1}));

    // The count follows the run's set however it changes between asks: its value written in place, removed,
    // stored as another type, added back, the set's other keys coming and going.
    PropertySet* props = start->GetRuntimeProps();
    const Symbol countKey("node_count_remaining");
    const Symbol otherKey("other key");
    struct Step {
        const char* mWhat;
        std::function<void()> mChange;
        int32_t mAnswer;
    };
    // The steps build on each other, each starting from the set the previous one left. Adding
    // another key, for instance, must still answer the 7 written in place before it, and the float
    // stored later is not read as a count, so the answer becomes unlimited.
    const Step steps[] = {
        {"written in place", [&] { *props->GetKeyValuePtr<int32_t>(countKey, false) = 7; }, 7},
        {"another key added", [&] { props->SetKeyValue(otherKey, int32_t(1), true); }, 7},
        {"set again", [&] { props->SetKeyValue(countKey, int32_t(5), true); }, 5},
        {"removed", [&] { props->RemoveKey(countKey); }, DlgContext::kUnlimitedNodes},
        {"added back", [&] { props->SetKeyValue(countKey, int32_t(3), true); }, 3},
        {"another type", [&] { props->SetKeyValue(countKey, 2.0f, true); }, DlgContext::kUnlimitedNodes},
        {"an int again", [&] { props->SetKeyValue(countKey, int32_t(4), true); }, 4},
        {"the other key removed", [&] { props->RemoveKey(otherKey); }, 4},
    };
    for (const Step& step : steps) {
        step.mChange();
        EXPECT_EQ(text->GetNodeCountRemaining(), step.mAnswer) << step.mWhat;
        EXPECT_EQ(start->GetNodeCountRemaining(), step.mAnswer) << step.mWhat;
    }
    // The last step left 4, so a decrement through text gives 3, and start reads the same 3.
    EXPECT_EQ(text->DecrementNodeCountRemaining(), 3);
    EXPECT_EQ(start->GetNodeCountRemaining(), 3);
    // Takes the budget away again so that the rest of the test runs without a limit.
    props->RemoveKey(countKey);

    // Requests come out by priority, equal priorities in their order of arrival.
    for (int32_t priority : {500, 1000, 500, 2000}) text->AddRequest(eDlgRequestJump, priority)->mPayload.SetKeyValue(
        Symbol("order"), int32_t(mRun->GetRequests() ? mRun->GetRequests()->GetCount() : 0), true);
    std::vector<std::pair<int32_t, int32_t>> order;
    for (DlgContextRequest* r = mRun->GetRequests()->GetHead(); r; r = r->mpNext)
        order.emplace_back(r->mPriority, *r->mPayload.GetKeyValuePtr<int32_t>(Symbol("order"), false));
    // The two requests of priority 500 keep their arrival numbers 1 and 3 in that order, which a
    // sort that ignores arrival could swap.
    EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{2000, 4}, {1000, 2}, {500, 1}, {500, 3}}));
    EXPECT_FALSE(start->IsHeld());

    // A snapshot restores the list as it was; a run that had none ends with none.
    DlgContextRequestSnapshot* saved = start->SaveRequests();
    // A hold of priority 5000 goes ahead of the 2000 at the head. It is added through start and
    // seen through text, and the restore must remove it and leave the four earlier requests.
    start->AddRequest(eDlgRequestHold, 5000);
    EXPECT_TRUE(text->IsHeld());
    start->RestoreRequests(*saved);
    DlgContext::DeleteRequestSnapshot(saved);
    EXPECT_EQ(mRun->GetRequests()->GetCount(), 4);
    EXPECT_EQ(mRun->GetRequests()->GetHead()->mPriority, 2000);

    // Another run is another id with its own scratch set; a context without holders reads defaults.
    Ptr<DlgContext> other = new DlgContext(mDlg, eDlgContextRun, nullptr, &mState);
    EXPECT_NE(other->miUniqueID, mRun->miUniqueID);
    EXPECT_EQ(other->GetNodeCountRemaining(), DlgContext::kUnlimitedNodes);
    Ptr<DlgContext> bare = new DlgContext();
    // Without a run there is nowhere to keep a request or a count: AddRequest returns null, which
    // callers must expect, and a decrement answers unlimited.
    EXPECT_EQ(bare->GetRuntimeProps(), nullptr);
    EXPECT_EQ(bare->AddRequest(eDlgRequestStop, 1), nullptr);
    EXPECT_EQ(bare->DecrementNodeCountRemaining(), DlgContext::kUnlimitedNodes);
}

TEST_F(DlgRuntimeContextTest, ADerivedContextKeepsOrReplacesItsTreeAndTheParentsLock) {
    HandleObjectInfo* talk = mDlg.GetHandleObjectInfo();
    Dlg* other = EngineNew<Dlg>();
    Handle<Dlg> otherHandle(
        HandleObjectInfoTable::CreateForObject(other, TypeDescriptionOf<Dlg>(), true, Symbol("other.dlog")));
    // The fixture's own run already locks this tree, so the later checks compare with this
    // starting count and not with zero.
    const int32_t talkLocks = talk->GetLockCount();
    {
        Ptr<DlgContext> parent = new DlgContext(mDlg, eDlgContextRun, nullptr, &mState);
        EXPECT_GT(talk->GetLockCount(), talkLocks) << "a run locks its tree";
        // An empty handle means that the derived context stays on its parent's tree; a handle to
        // another tree, as for moved below, replaces it.
        Ptr<DlgContext> same = new DlgContext(*parent, Handle<Dlg>());
        EXPECT_EQ(same->GetDlg().GetObject(), mpDlg);
        Ptr<DlgContext> moved = new DlgContext(*parent, otherHandle);
        EXPECT_EQ(moved->GetDlg().GetObject(), other);
        // The exact 1 holds because moved is so far the only context on the other tree. The handle
        // in this test adds no lock by itself.
        EXPECT_EQ(otherHandle.GetHandleObjectInfo()->GetLockCount(), 1);
        EXPECT_EQ(parent->GetDlg().GetObject(), mpDlg) << "the parent keeps its tree";
        EXPECT_EQ(moved->miUniqueID, parent->miUniqueID);
        EXPECT_EQ(moved->GetRuntimeProps(), parent->GetRuntimeProps()) << "another tree, the same run";

        // Contexts of one tree share its lock: a context moved to another tree leaves the others where they are.
        Ptr<DlgContext> sibling = new DlgContext(*parent, Handle<Dlg>());
        // If the shared lock were changed in place, same and parent would move along with sibling.
        // The move has to give sibling a lock of its own and leave the shared one alone.
        sibling->SetDlg(otherHandle);
        EXPECT_EQ(sibling->GetDlg().GetObject(), other);
        EXPECT_EQ(same->GetDlg().GetObject(), mpDlg);
        EXPECT_EQ(parent->GetDlg().GetObject(), mpDlg);
        sibling = nullptr;

        // Dropping the parent must not release the tree, since same was derived from it and still
        // runs there. The count returns to its start when same goes too, although moved, also
        // derived from the parent, is still alive.
        parent = nullptr;
        EXPECT_GT(talk->GetLockCount(), talkLocks) << "the derived context still locks the tree it runs on";
        EXPECT_EQ(same->GetDlg().GetObject(), mpDlg);
        same = nullptr;
        EXPECT_EQ(talk->GetLockCount(), talkLocks) << "the last context of the tree lets it go";
        EXPECT_EQ(moved->GetDlg().GetObject(), other);
    }
    EXPECT_EQ(talk->GetLockCount(), talkLocks);
    // The block has ended and taken moved with it, so the lock on the other tree is back to zero.
    EXPECT_EQ(otherHandle.GetHandleObjectInfo()->GetLockCount(), 0);
}

TEST_F(DlgRuntimeContextTest, ARunWithoutAGivenStateUsesTheCachedDialogState) {
    // No state argument is given, so both contexts take the set that DlgManager hands out. That is
    // why a count made by the first run shows in the second, even though their ids and modes
    // differ.
    Ptr<DlgContext> first = new DlgContext(mDlg, eDlgContextRun);
    Ptr<DlgContext> second = new DlgContext(mDlg, eDlgContextEvaluate);
    ASSERT_NE(first->mpStateProps, nullptr);
    EXPECT_EQ(first->mpStateProps, second->mpStateProps);
    EXPECT_EQ(first->mpStateProps, DlgManager::GetStateProps());
    EXPECT_EQ(second->miUniqueID, first->miUniqueID + 1) << "ids come from one generator while no manager exists";
    first->IncrementExecutionCount(Id("text"));
    EXPECT_EQ(second->GetExecutionCount(Id("text")), 1);
    // The second context is not rebuilt after this, so it must cope with the cached state being
    // emptied under it and answer 0.
    DlgManager::ClearRuntimeState();
    EXPECT_EQ(second->GetExecutionCount(Id("text")), 0);
}

TEST_F(DlgRuntimeContextTest, PassThroughKindsCountTheirVisitInModesOneAndThree) {
    // Every kind makes an instance of its own class; none is left to the base's pass-through.
    const std::set<int32_t> built = {DlgNodeStart::kClassID,  DlgNodeText::kClassID, DlgNodeMarker::kClassID,
                                     DlgNodeStoryBoard::kClassID, DlgNodeWait::kClassID, DlgNodeScript::kClassID,
                                     DlgNodeConditional::kClassID, DlgNodeCancelChoices::kClassID,
                                     DlgNodeChoices::kClassID, DlgNodeExit::kClassID, DlgNodeNotes::kClassID,
                                     DlgNodeLogic::kClassID, DlgNodeJump::kClassID, DlgNodeSequence::kClassID,
                                     DlgNodeParallel::kClassID, DlgNodeChore::kClassID,
                                     DlgNodeExchange::kClassID, DlgNodeIdle::kClassID};
    for (const Ptr<DlgNodeClassInfo>& info : DlgNodeClassInfo::msClasses) {
        SCOPED_TRACE(info->mName.ToNameText());
        Ptr<DlgContext> owner = new DlgContext(mDlg, eDlgContextRun, nullptr, &mState);
        // The registered prototype serves as the node, so each kind can be tested without adding
        // one of its nodes to the tree.
        Ptr<DlgNodeInstance> instance = CreateDlgNodeInstance(info->mpPrototype, owner, mDlg);
        EXPECT_EQ(dynamic_cast<DlgNodeInstancePassThrough*>(instance.Get()) != nullptr,
                  !built.count(info->mpPrototype->GetType()));
    }
    struct ModeCase {
        int32_t mode;
        int32_t counted;
    };
    for (const ModeCase& c : {ModeCase{eDlgContextRun, 1}, ModeCase{eDlgContextEvaluate, 0},
                              ModeCase{eDlgContextEvaluateCountVisits, 1}}) {
        SCOPED_TRACE(c.mode);
        // A new set for each mode starts the counts from zero. It is declared before the run that
        // points to it, so the run is released first.
        PropertySet state;
        Ptr<DlgContext> run = new DlgContext(mDlg, c.mode, nullptr, &state);
        Ptr<DlgNodeInstance> text = InstanceOf("text", run);
        EXPECT_EQ(text->mState, eDlgNodeNotStarted);
        EXPECT_EQ(text->Update(), eDlgNodeComplete);
        // The second update finds the node complete and must not count again, so the modes that
        // count end at 1 and not at 2.
        EXPECT_EQ(text->Update(), eDlgNodeComplete);
        EXPECT_EQ(run->GetExecutionCount(Id("text")), c.counted) << "a visit counts once";
        // No instance of start was made here, so a count for it would mean that visits were booked
        // on the wrong node.
        EXPECT_EQ(run->GetExecutionCount(Id("start")), 0);
    }
}

TEST_F(DlgRuntimeContextTest, AHaltRequestStopsARunningInstanceOnce) {
    DlgNode* node = mpDlg->FindNode(Id("text"));
    Ptr<StayingInstance> instance = new StayingInstance(mRun, mDlg, WeakPtr<DlgNode>(node));
    EXPECT_EQ(instance->Update(), eDlgNodeRunning);
    // The flag is only a request; the next Update acts on it through the prologue. That update
    // stops the instance and calls OnStop, and the third update reports the same state without
    // calling it again.
    instance->mbHaltRequested = true;
    EXPECT_EQ(instance->Update(), eDlgNodeStopped);
    EXPECT_EQ(instance->Update(), eDlgNodeStopped);
    EXPECT_EQ(instance->mStops, 1);
}

TEST_F(DlgRuntimeContextTest, StateKeysAreTheObjectsOwnAndTheFirstStays) {
    DlgNode* text = mpDlg->FindNode(Id("text"));
    DlgNode* exit = mpDlg->FindNode(Id("exit"));
    text->RegisterStateKey(text->mDlgObjID, 7, "count");
    // The second registration under id 7 is ignored, so the key below is still built from "count".
    text->RegisterStateKey(text->mDlgObjID, 7, "other text");
    exit->RegisterStateKey(exit->mDlgObjID, 7, "count");
    const Symbol key = text->GetStateKey(7);
    // A key is the CRC of the object's id with the registered text joined to it. Two nodes can
    // therefore use the same text in one state set without overwriting each other.
    EXPECT_EQ(key, Symbol(Id("text").mID.GetCRC()).Concat("count"));
    EXPECT_NE(key, exit->GetStateKey(7)) << "one text gives each object its own key";
    // An id that was not registered answers the empty symbol.
    EXPECT_EQ(text->GetStateKey(8), Symbol());
    PropertySet state;
    state.SetKeyValue(key, int32_t(3), true);
    state.SetKeyValue(Symbol("kept"), int32_t(1), true);
    text->RemoveStateKeys(state);
    EXPECT_FALSE(state.ExistKey(key, false));
    EXPECT_TRUE(state.ExistKey(Symbol("kept"), false));

    // Init registers the node's "vis died off" key.
    Ptr<DlgNodeInstance> instance = InstanceOf("exit", mRun);
    // Creating the instance was enough to register this key; the test does not call Init itself.
    EXPECT_EQ(exit->GetStateKey(kDlgVisDiedOffKey), Symbol(Id("exit").mID.GetCRC()).Concat("vis died off"));
}

// Keys registered in any order, repeated ids among them: each id answers its own first key, ids between and
// beyond the registered ones answer none, and the removal reaches every key.
TEST_F(DlgRuntimeContextTest, StateKeysRegisteredInAnyOrderAnswerTheirOwnIds) {
    DlgNode* text = mpDlg->FindNode(Id("text"));
    // Ids 5 and kDlgVisDiedOffKey appear twice with different texts. "five" and "vis died off"
    // come first and stay; "again" and "late" must be dropped.
    const struct {
        int32_t id;
        const char* text;
    } registered[] = {{5, "five"}, {kDlgVisDiedOffKey, "vis died off"}, {1, "one"}, {5, "again"},
                      {3, "three"}, {kDlgVisDiedOffKey, "late"}, {300, "beyond"}, {2, "two"}};
    for (const auto& entry : registered) text->RegisterStateKey(text->mDlgObjID, entry.id, entry.text);
    // Rebuilds the expected key from the node's id and a text, independently of the registration.
    // Its parameter hides the node pointer of the same name.
    auto keyOf = [](const char* text) { return Symbol(Id("text").mID.GetCRC()).Concat(text); };
    const struct {
        int32_t id;
        const char* text; // null: no key
    } expected[] = {{1, "one"},  {2, "two"},      {3, "three"}, {4, nullptr}, {5, "five"},  {6, nullptr},
                    {0, nullptr}, {kDlgVisDiedOffKey, "vis died off"}, {257, nullptr}, {300, "beyond"}, {301, nullptr}};
    PropertySet state;
    for (const auto& entry : expected) {
        const Symbol key = text->GetStateKey(entry.id);
        EXPECT_EQ(text->HasStateKey(entry.id), entry.text != nullptr) << entry.id;
        if (!entry.text) {
            EXPECT_EQ(key, Symbol()) << entry.id;
            // Leaves before keyOf, which must not be given a null text.
            continue;
        }
        EXPECT_EQ(key, keyOf(entry.text)) << entry.id;
        // Each key is stored so that the removal below has something to delete; checking for
        // absence alone would pass on an empty set.
        state.SetKeyValue(key, entry.id, true);
    }
    // The texts of repeated ids were never keys: the removal leaves them.
    const Symbol kept[] = {Symbol("kept"), keyOf("again"), keyOf("late")};
    for (const Symbol& key : kept) state.SetKeyValue(key, int32_t(1), true);
    text->RemoveStateKeys(state);
    for (const auto& entry : expected)
        if (entry.text) { EXPECT_FALSE(state.ExistKey(keyOf(entry.text), false)) << entry.id; }
    for (const Symbol& key : kept) EXPECT_TRUE(state.ExistKey(key, false));
}

TEST_F(DlgRuntimeContextTest, ANodeOrChildRemovedUnderALivingInstanceIsAVanishedObject) {
    Ptr<DlgNode> made;
    DlgNodeChoices::GetFactory()->Create(made);
    auto* choices = static_cast<DlgNodeChoices*>(made.Get());
    choices->mDlgObjID = Id("ask");
    auto* choice = EngineNew<DlgChoice>();
    choice->mDlgObjID = Id("choice");
    ASSERT_TRUE(choices->mChoices.AddChild(choice));
    ASSERT_TRUE(mpDlg->AddNode(choices));
    Ptr<DlgNodeInstance> node = InstanceOf("ask", mRun);
    Ptr<DlgNodeInstance> text = InstanceOf("text", mRun);
    // The child instance is made by the choice itself and is given the run, the tree and the
    // parent node.
    Ptr<DlgChildInstance> child = choice->CreateInstance(mRun, mDlg, choices);
    ASSERT_TRUE(node && child && child->GetChild());
    EXPECT_EQ(child->GetChild()->mDlgObjID, Id("choice"));

    // The tree is reloaded: its nodes and children go, the instances stay.
    mpDlg->Clear(false);
    EXPECT_FALSE(node->GetNode());
    EXPECT_FALSE(text->GetNode());
    EXPECT_FALSE(child->GetChild());
    // None of these four calls can reach its node or child any more. They must return without
    // effect, which the empty count map below confirms for the execution count.
    node->Init();
    node->StartPreload();
    node->IncrementExecutionCount();
    child->RegisterVisStateKey();
    // A vanished node still completes, so a run that stands on one can move on.
    EXPECT_EQ(text->Update(), eDlgNodeComplete);
    EXPECT_EQ(mRun->GetExecutionCountMap()->size(), 0u) << "nothing is counted for a vanished node";
    EXPECT_FALSE(node->EvaluateDownstream());
}

TEST_F(DlgRuntimeContextTest, FindersRecordMatchesInOrderOrHaltAtTheFirst) {
    for (bool halt : {false, true}) {
        SCOPED_TRACE(halt);
        PropertySet state;
        Ptr<DlgContext> run = new DlgContext(mDlg, eDlgContextEvaluate, nullptr, &state);
        Ptr<DlgContextVisitor> made;
        // The factory creates the visitor and made receives it, so the cast below is valid as long
        // as this finder factory is the one passed.
        run->AddVisitor(made, DlgVisitorNodeFinderCritFactory::sInstance);
        auto* finder = static_cast<DlgVisitorNodeFinderCrit*>(made.Get());
        finder->mbHaltOnMatch = halt;
        // Adding two classes means that a node of either kind matches, so start is visited without
        // being recorded.
        finder->mCriteria.AddClass(DlgNodeText::kClassID);
        finder->mCriteria.AddClass(DlgNodeExit::kClassID);
        EXPECT_EQ(run->GetNumVisitors(), 1);
        std::vector<int32_t> states;
        for (const char* name : {"start", "text", "exit"}) {
            Ptr<DlgNodeInstance> instance = InstanceOf(name, run);
            states.push_back(instance->Update());
            // Updating an instance does not end this loop; the hold that the finder places on the
            // run does. With halt set, start and text are updated and exit is never made.
            if (run->IsHeld()) break;
        }
        if (halt) {
            ASSERT_EQ(finder->mFound.GetSize(), 1);
            // A Text node completes on its first update even when halted; the hold keeps the run there.
            EXPECT_EQ(states, (std::vector<int32_t>{eDlgNodeComplete, eDlgNodeComplete}))
                << "the first match holds the run";
        } else {
            ASSERT_EQ(finder->mFound.GetSize(), 2);
            EXPECT_EQ(finder->mFound[1].mID, Id("exit"));
            EXPECT_EQ(finder->mFound[1].mhDlg.GetObject(), mpDlg);
        }
        EXPECT_EQ(finder->mFound[0].mID, Id("text"));
        // The visit count includes nodes that did not match: 2 when the search halts at text, 3
        // when it goes through the whole list.
        EXPECT_EQ(finder->mVisitCount, int32_t(states.size()));
    }

    // A vanished node is counted, not tested; visitors see each context once.
    Ptr<DlgContextVisitor> made;
    mRun->AddVisitor(made, DlgVisitorNodeFinderCritFactory::sInstance);
    auto* finder = static_cast<DlgVisitorNodeFinderCrit*>(made.Get());
    Ptr<DlgNodeInstance> text = InstanceOf("text", mRun);
    mpDlg->Clear(false);
    text->ApplyVisitorsOnce();
    text->ApplyVisitorsOnce();
    EXPECT_EQ(finder->mVisitCount, 1);
    EXPECT_EQ(finder->mFound.GetSize(), 0);
}

// Adds a finder to every node context it visits.
class AddingVisitor final : public DlgContextVisitor {
public:
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override {
        ++mVisitCount;
        // Each visit replaces mAdded with a new finder. The earlier one then lives on through the
        // list of the context it was added to.
        instance->AddVisitor(mAdded, DlgVisitorNodeFinderCritFactory::sInstance);
    }
    Ptr<DlgContextVisitor> mAdded;
};

class AddingVisitorFactory final : public DlgContextVisitorFactory {
public:
    void Create(Ptr<DlgContextVisitor>& out) const override { out = new AddingVisitor(); }
};

TEST_F(DlgRuntimeContextTest, AVisitorAddedToAContextReachesOnlyTheContextsMadeFromItLater) {
    Ptr<DlgContextVisitor> first;
    mRun->AddVisitor(first, DlgVisitorNodeFinderCritFactory::sInstance);
    Ptr<DlgNodeInstance> earlier = InstanceOf("text", mRun);
    Ptr<DlgNodeInstance> start = InstanceOf("start", mRun);
    Ptr<DlgContextVisitor> second;
    start->AddVisitor(second, DlgVisitorNodeFinderCritFactory::sInstance);
    // Made from start after the second visitor joined, so it carries both, whereas earlier was
    // made from the run and carries one.
    Ptr<DlgNodeInstance> later = InstanceOf("text", Ptr<DlgContext>(start.Get()));
    EXPECT_EQ(mRun->GetNumVisitors(), 1);
    EXPECT_EQ(earlier->GetNumVisitors(), 1);
    EXPECT_EQ(start->GetNumVisitors(), 2);
    EXPECT_EQ(later->GetNumVisitors(), 2);
    earlier->ApplyVisitors();
    later->ApplyVisitors();
    // The first visitor saw earlier and later; the second saw later alone.
    EXPECT_EQ(first->mVisitCount, 2);
    EXPECT_EQ(second->mVisitCount, 1);

    // A visitor added by a visit joins the visited context alone and waits for the contexts made after it.
    Ptr<DlgContextVisitor> adding;
    mRun->AddVisitor(adding, AddingVisitorFactory());
    Ptr<DlgNodeInstance> sibling = InstanceOf("exit", mRun);
    Ptr<DlgNodeInstance> visited = InstanceOf("text", mRun);
    // The visited context holds the first finder and the adding visitor, and the visit gives it a
    // third. The sibling and the run keep their two, so the addition must not go into the list
    // they share.
    visited->ApplyVisitors();
    // This is a plain pointer to the finder. Visiting below replaces mAdded again, and the finder
    // stays readable after that because the visited context's list still holds it.
    auto* added = static_cast<AddingVisitor*>(adding.Get())->mAdded.Get();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->mVisitCount, 0) << "not in the pass that added it";
    EXPECT_EQ(visited->GetNumVisitors(), 3);
    EXPECT_EQ(sibling->GetNumVisitors(), 2);
    EXPECT_EQ(mRun->GetNumVisitors(), 2);
    Ptr<DlgNodeInstance> below = InstanceOf("exit", Ptr<DlgContext>(visited.Get()));
    below->ApplyVisitors();
    EXPECT_EQ(added->mVisitCount, 1);

    // The same on a context that holds its list alone: the list walked outlives the walk, the new one is the
    // context's.
    Ptr<DlgNodeInstance> alone = InstanceOf("text", new DlgContext(mDlg, eDlgContextEvaluate, nullptr, &mState));
    Ptr<DlgContextVisitor> adder;
    alone->AddVisitor(adder, AddingVisitorFactory());
    alone->ApplyVisitors();
    auto* joined = static_cast<AddingVisitor*>(adder.Get())->mAdded.Get();
    ASSERT_TRUE(joined);
    EXPECT_EQ(adder->mVisitCount, 1);
    EXPECT_EQ(joined->mVisitCount, 0) << "not in the pass that added it";
    EXPECT_EQ(alone->GetNumVisitors(), 2);
    // This context is made after the visit and takes over both visitors, so joined now gets its
    // first visit.
    InstanceOf("exit", Ptr<DlgContext>(alone.Get()))->ApplyVisitors();
    EXPECT_EQ(joined->mVisitCount, 1);
}

// Notes its tag in a shared log at every node instance it sees.
class TaggingVisitor final : public DlgContextVisitor {
public:
    // The log is held by reference and must exist whenever the visitor is applied.
    TaggingVisitor(std::vector<int>& log, int tag) : mLog(log), mTag(tag) {}
    void VisitNodeInstance(const Ptr<DlgNodeInstance>&) override { mLog.push_back(mTag); }
    std::vector<int>& mLog;
    int mTag;
};

// Makes a new tagging visitor, or hands out one already made.
class TaggingFactory final : public DlgContextVisitorFactory {
public:
    explicit TaggingFactory(std::vector<int>& log) : mLog(log) {}
    void Create(Ptr<DlgContextVisitor>& out) const override {
        // The tag advances only when a new visitor is made. Handing out a given one leaves mNext
        // alone, so the fifth new visitor gets tag 4 even after the four repeats in the test.
        out = mpGiven ? mpGiven : Ptr<DlgContextVisitor>(new TaggingVisitor(mLog, mNext++));
    }
    std::vector<int>& mLog;
    // Mutable because Create is const in the base class but has to number the visitors.
    mutable int mNext = 0;
    Ptr<DlgContextVisitor> mpGiven;
};

TEST_F(DlgRuntimeContextTest, VisitorsAreAppliedInTheOrderAddedAndEachJoinsOnce) {
    std::vector<int> log;
    TaggingFactory factory(log);
    std::vector<Ptr<DlgContextVisitor>> added(5);
    for (int i = 0; i < 4; ++i) mRun->AddVisitor(added[size_t(i)], factory);
    // A visitor already in the list, wherever it stands, is not added twice.
    for (int i : {0, 1, 2, 3}) {
        factory.mpGiven = added[size_t(i)];
        Ptr<DlgContextVisitor> again;
        mRun->AddVisitor(again, factory);
        EXPECT_EQ(again, added[size_t(i)]);
        EXPECT_EQ(mRun->GetNumVisitors(), 4) << i;
    }
    // Makes the factory produce new visitors again for the fifth one.
    factory.mpGiven = nullptr;
    InstanceOf("text", mRun)->ApplyVisitors();
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3}));

    // A context sharing the list gets a copy of its own, in the same order, when it adds one.
    Ptr<DlgNodeInstance> start = InstanceOf("start", mRun);
    start->AddVisitor(added[4], factory);
    EXPECT_EQ(start->GetNumVisitors(), 5);
    EXPECT_EQ(mRun->GetNumVisitors(), 4);
    log.clear();
    InstanceOf("text", Ptr<DlgContext>(start.Get()))->ApplyVisitors();
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4}));
    log.clear();
    // The run's own list still has four visitors, so the one added to start must not show up here.
    InstanceOf("exit", mRun)->ApplyVisitors();
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(DlgRuntimeContextTest, CollectorsMergeUserPropertiesOverTheirBase) {
    DlgNode* text = mpDlg->FindNode(Id("text"));
    DlgNode* exit = mpDlg->FindNode(Id("exit"));
    // Both nodes set "Mood", with "tired" on text and "cross" on exit. The nodes are updated in
    // the order start, text, exit, so the later value wins in the merge.
    text->mDlgObjectProps.GetProps(eDlgPropsUser)->SetKeyValue(Symbol("Mood"), String("tired"), true);
    exit->mDlgObjectProps.GetProps(eDlgPropsUser)->SetKeyValue(Symbol("Mood"), String("cross"), true);
    exit->mDlgObjectProps.GetProps(eDlgPropsUser)->SetKeyValue(Symbol("Loud"), true, true);
    for (bool withBase : {false, true}) {
        SCOPED_TRACE(withBase);
        Ptr<DlgContextVisitor> made;
        Ptr<DlgContext> run = new DlgContext(mDlg, eDlgContextEvaluate, nullptr, &mState);
        run->AddVisitor(made, DlgVisitorPropCollectorFactory::sInstance);
        auto* collector = static_cast<DlgVisitorPropCollector*>(made.Get());
        // The base has to be filled before the first update, since collecting happens during the
        // visits.
        if (withBase) collector->mBaseProps.SetKeyValue(Symbol("Icon"), String("lamp"), true);
        for (const char* name : {"start", "text", "exit"}) InstanceOf(name, run)->Update();
        EXPECT_EQ(collector->mVisitCount, 3);
        EXPECT_EQ(*collector->mCollectedProps.GetKeyValuePtr<String>(Symbol("Mood"), false), "cross");
        EXPECT_TRUE(collector->mCollectedProps.ExistKey(Symbol("Loud"), false));
        // "Icon" is set on the base alone, so finding it through the collected set shows that the
        // base was attached as a parent. The other lookups pass false and so need the merged
        // values in the collected set itself.
        EXPECT_EQ(collector->mCollectedProps.ExistKey(Symbol("Icon"), true), withBase)
            << "an empty base is no parent";
    }
}


// The runs remember where the count map lies: whatever the state set goes through between two visits, a
// visit counts in the map the set holds now.
TEST_F(DlgRuntimeContextTest, ExecutionCountsFollowTheStateSetThroughClearsRemovalsAndReplacements) {
    const Symbol mapKey("id_execution_count_map");
    const DlgObjID text = Id("text");
    PropertySet elsewhere;
    // One change made between visits: two visits come first, then the change, then one more visit,
    // and after is the count expected at the end. With no change that is 3; when the count is lost
    // it is 1.
    struct Case {
        const char* what;
        std::function<void()> change;
        int32_t after;
    };
    for (const Case& c : {
             Case{"nothing", [] {}, 3},
             Case{"state cleared", [&] { mState.Clear(); }, 1},
             Case{"map removed", [&] { mState.RemoveKey(mapKey); }, 1},
             Case{"map replaced",
                  [&] {
                      DlgExecutionCountMap counts;
                      // The new map already holds 5 for this node, so the next visit makes it 6. A
                      // run still writing to the old map would miss it.
                      counts[text] = 5;
                      mState.SetKeyValue(mapKey, counts, true);
                  },
                  6},
             Case{"map replaced by another type", [&] { mState.SetKeyValue(mapKey, int32_t(7), true); }, 1},
             Case{"count cleared", [&] { mRun->ClearExecutionCount(text); }, 1},
             Case{"another state set counted meanwhile",
                  [&] {
                      // Another run on the same tree counts the same node in a different set. That
                      // must not redirect mRun, whose own count goes on from 2 to 3.
                      Ptr<DlgContext> other = new DlgContext(mDlg, eDlgContextRun, nullptr, &elsewhere);
                      other->IncrementExecutionCount(text);
                      EXPECT_EQ(other->GetExecutionCount(text), 1);
                  },
                  3},
         }) {
        SCOPED_TRACE(c.what);
        // Each case starts with empty sets, but mRun stays the same one throughout, so whatever it
        // remembers from the previous case is put to the test as well.
        mState.Clear();
        elsewhere.Clear();
        mRun->IncrementExecutionCount(text);
        mRun->IncrementExecutionCount(text);
        c.change();
        mRun->IncrementExecutionCount(text);
        EXPECT_EQ(mRun->GetExecutionCount(text), c.after);
        // Reads the map from the set without going through the context, so a count kept anywhere
        // else would be noticed.
        const DlgExecutionCountMap* stored = mState.GetKeyValuePtr<DlgExecutionCountMap>(mapKey, false);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->at(text), c.after) << "the count lives in the set's own map";
    }
}

} // namespace dlgruntimecontexttest
