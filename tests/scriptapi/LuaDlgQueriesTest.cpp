// A dialog tree read by scripts without running it: stepping along chains and into children, where jumps lead,
// the heads of the folders' chains, and one node's data (lines, speakers, user properties, visibility).

#include "script/ScriptTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

namespace luadlgqueriestest {

using scripttest::ScriptTest;

// An object's ID is derived from its name, so a link can name a node or child that has not been
// built yet; "stay" can point at "first" this way. It also means that names must differ within the
// dialog.
DlgObjID Id(const char* name) { return DlgObjID(Symbol(name)); }

// The form in which an ID reaches a script: a prefix and the symbol's CRC in decimal. It serves as
// the expected value of NodeID and, in the visibility test, as an argument that stands in for a
// name.
std::string IdText(const char* name) { return "dlg_id: " + std::to_string(Symbol(name).GetCRC()); }

// Builds a child for a node or a folder, not yet attached to either; the caller passes it to
// AddChild. A null firstNode gives a child with an empty chain. A null parent leaves the parent
// link as constructed, which is how the folder children here are made.
template <class Kind>
Kind* MakeChild(const char* id, const char* firstNode, const char* parent) {
    auto* child = EngineNew<Kind>();
    child->mDlgObjID = Id(id);
    child->mName = Symbol(id);
    // NoID marks the empty chain. Id() can't be used for it, since it would build a Symbol from a
    // null name.
    child->mLink.mDlgObjID = firstNode ? Id(firstNode) : DlgObjID::NoID;
    if (parent) child->mParent.mDlgObjID = Id(parent);
    return child;
}

// Creates a node through its kind's own factory, which hands it back as the base type. The
// downcast is unchecked and relies on the factory making exactly that Kind.
template <class Kind>
Kind* MakeNode(const char* id) {
    Ptr<DlgNode> made;
    Kind::GetFactory()->Create(made);
    made->mName = Symbol(id);
    made->mDlgObjID = Id(id);
    return static_cast<Kind*>(made.Get());
}

// Line flags.
constexpr uint32_t kVoiced = 8;
// A separate bit from kVoiced, so a line can carry both: "(sigh)" has 8 | 16 = 24.
constexpr uint32_t kSilent = 16;

// Fixture that builds one dialog, "inn.dlog", afresh for every test. Its folders, nodes and lines
// are chosen so that each query meets both a hit and a miss, so a change to the tree usually
// changes expected counts in several tests.
class LuaDlgQueriesTest : public ScriptTest {
protected:
    // The types and the dialog system are set up before the first node is made, because nodes come
    // from factories and property sets need their type. The handle to the finished dialog is
    // created last.
    void SetUp() override {
        ScriptTest::SetUp();
        TypeDescriptionOf<Rule>();
        RegisterDlgModelTypes();
        InitDlgSystem();

        mpDlg = EngineNew<Dlg>();
        mpDlg->mName = "inn.dlog";
        // "ask" offers "stay" (which leads to "first", then "back", a jump to the chain's owner), "hidden" and
        // "go", with a pre-choice and a post-choice child.
        auto* ask = MakeNode<DlgNodeChoices>("ask");
        ASSERT_TRUE(ask->mPreChoice.AddChild(MakeChild<DlgChoicesChildPre>("pre", nullptr, "ask")));
        ASSERT_TRUE(ask->mChoices.AddChild(MakeChild<DlgChoice>("stay", "first", "ask")));
        auto* hidden = MakeChild<DlgChoice>("hidden", nullptr, "ask");
        // A condition that is false whatever the script state, so "hidden" stays hidden without
        // any further setup.
        hidden->mVisCond.mScriptVisCond = "1 > 2";
        ASSERT_TRUE(ask->mChoices.AddChild(hidden));
        ASSERT_TRUE(ask->mChoices.AddChild(MakeChild<DlgChoice>("go", nullptr, "ask")));
        ASSERT_TRUE(ask->mPostChoice.AddChild(MakeChild<DlgChoicesChildPost>("post", nullptr, "ask")));
        ASSERT_TRUE(mpDlg->AddNode(ask));

        auto* first = MakeNode<DlgNodeText>("first");
        // The previous link of a chain's first node holds the ID of the child that owns the chain,
        // not of another node. Walking back from "first" therefore ends at "stay", which is of
        // type Choice.
        first->mPrev.mDlgObjID = Id("stay");
        first->mFlags.Set(eDlgNodeChainFirst);
        first->mNext.mDlgObjID = Id("back");
        // The text node shares resource 601 with the first line of "talk", so its text is
        // "Evening." once the loop below has filled that resource in.
        first->mLangResProxy.mID = 601;
        ASSERT_TRUE(mpDlg->AddNode(first));
        auto* back = MakeNode<DlgNodeJump>("back");
        back->mPrev.mDlgObjID = Id("first");
        // No target name is set: the target comes from the chain itself. From "back" the links run
        // to "first", then to "stay", whose parent is "ask".
        back->mJumpTargetClass = DlgNodeJump::eToParent;
        back->mJumpBehavior = DlgNodeJump::eReturn;
        ASSERT_TRUE(mpDlg->AddNode(back));
        auto* toFirst = MakeNode<DlgNodeJump>("toFirst");
        toFirst->mJumpToName = Symbol("first");
        toFirst->mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
        ASSERT_TRUE(mpDlg->AddNode(toFirst));
        auto* lost = MakeNode<DlgNodeJump>("lost");
        lost->mJumpToName = Symbol("nowhere");
        // A value that has no behavior name, so the script gets nil for it; the target name fails
        // separately.
        lost->mJumpBehavior = 99;
        ASSERT_TRUE(mpDlg->AddNode(lost));
        ASSERT_TRUE(mpDlg->AddNode(MakeNode<DlgNodeStart>("start")));

        // "talk": a voiced line, a voiced silent one, an unvoiced one and a voiced one of a second speaker,
        // whose names sort before the first's.
        auto* talk = MakeNode<DlgNodeExchange>("talk");
        const LocalizeInfo& language = mpDlg->mLangDB.GetCurrentLanguageSet();
        struct LineSource {
            uint32_t id;
            const char* speaker;
            const char* text;
            uint32_t flags;
        };
        const LineSource lines[] = {{601, "Watchman", "Evening.", kVoiced},
                                    {602, "Watchman", "(sigh)", kVoiced | kSilent},
                                    {603, "Lamplighter", "Hm.", 0},
                                    {604, "Lamplighter", "Hello.", kVoiced}};
        // Each line is reached in steps: the node's entry holds the line's unique ID, the line
        // holds the resource ID, and the resource holds prefix and text per language. The entries
        // are pushed in table order, and the tests on line order depend on that.
        for (const LineSource& source : lines) {
            LanguageRes& res = mpDlg->mLangDB.mLanguageResources[source.id];
            res.mID = source.id;
            res.mFlags = Flags(source.flags);
            // The text is stored under the database's current language set.
            LanguageResLocal* local = res.FindOrAddLocalData(language, true);
            local->mPrefix = source.speaker;
            local->mText = source.text;
            DlgLine* line = talk->GetLines()->AddLine();
            line->mLangResProxy.mID = source.id;
            talk->mEntries.Push(DlgNodeExchangeEntry{line->miUniqueID, DlgNodeExchangeEntry::eLine});
        }
        // Lines are looked up across the listed databases, as a loaded dialog's is.
        mpDlg->mLangDB.AddToList();
        // A line entry whose line is gone.
        talk->mEntries.Push(DlgNodeExchangeEntry{77, DlgNodeExchangeEntry::eLine});
        // "Hat" lives only in the parent set and "Mood" only in the node's own, so one lookup can
        // tell an inherited value from a local one.
        auto* parentSet = EngineNew<PropertySet>();
        parentSet->SetKeyValue(Symbol("Hat"), String("cap"), true);
        mParentProps = Hold<PropertySet>(parentSet, "talk_parent.prop");
        PropertySet* user = talk->mDlgObjectProps.GetProps(eDlgPropsUser);
        user->SetKeyValue(Symbol("Mood"), String("tired"), true);
        ASSERT_TRUE(user->AddParent(mParentProps, false, false, false, false));
        ASSERT_TRUE(mpDlg->AddNode(talk));

        Ptr<DlgFolder> main = mpDlg->AddFolder(Symbol("main"), Id("main"), false);
        ASSERT_TRUE(main);
        ASSERT_TRUE(main->AddChild(MakeChild<DlgFolderChild>("c1", "start", nullptr)));
        // A folder child without a chain, placed between two that have one, to show that it leaves
        // no gap in the list of chain heads.
        ASSERT_TRUE(main->AddChild(MakeChild<DlgFolderChild>("c2", nullptr, nullptr)));
        ASSERT_TRUE(main->AddChild(MakeChild<DlgFolderChild>("c3", "ask", nullptr)));
        Ptr<DlgFolder> side = mpDlg->AddFolder(Symbol("side"), Id("side"), false);
        ASSERT_TRUE(side->AddChild(MakeChild<DlgFolderChild>("c4", "talk", nullptr)));
        Ptr<DlgFolder> cut = mpDlg->AddFolder(Symbol("cut"), Id("cut"), false);
        ASSERT_TRUE(cut->AddChild(MakeChild<DlgFolderChild>("c5", "lost", nullptr)));
        // Runs after the last node and folder child have been added, so that the index covers them
        // all.
        mpDlg->RebuildOwnerIndex();
        mDlg = Hold<Dlg>(mpDlg, "inn.dlog");
    }
    // The language database leaves the list through the raw pointer, so this comes before the
    // handle to the dialog is cleared. Both handles are released before the dialog manager and the
    // script environment go.
    void TearDown() override {
        if (mpDlg) mpDlg->mLangDB.RemoveFromList();
        mDlg.Clear();
        mParentProps.Clear();
        DlgManager::Destroy();
        ScriptTest::TearDown();
    }

    // Registers an already built object under a resource name and returns a handle to it. Scripts
    // can then find the dialog by name; they pass 'inn' for "inn.dlog".
    template <class T>
    static Handle<T> Hold(T* object, const char* name) {
        return Handle<T>(HandleObjectInfoTable::CreateForObject(object, TypeDescriptionOf<T>(), true, Symbol(name)));
    }

    // Direct access to the same dialog that mDlg refers to, so a test can alter it and have
    // scripts see the change.
    Dlg* mpDlg = nullptr;
    Handle<Dlg> mDlg;
    // Kept as a member so that the parent set is held for as long as the test runs.
    Handle<PropertySet> mParentProps;
};

// A script expression and the text Eval should give for it. Numbers, booleans and nil are compared
// as text as well, so a missing result is written "nil" and an empty string "".
struct Case {
    std::string call;
    std::string answer;
};

TEST_F(LuaDlgQueriesTest, NavigationStepsAlongChainsAndIntoOwners) {
    // Lookup by name finds nodes and children alike, as "talk" and "go" show. The long dlg_id has
    // 23 digits, more than 64 bits can hold, and must find nothing rather than wrap round to some
    // other ID. A child such as "stay" has a parent but no previous node.
    const Case cases[] = {
        {"DlgFindNode('inn', 'talk').NodeID", IdText("talk")},
        {"DlgFindNode('inn', 'go').NodeID", IdText("go")},
        {"DlgFindNode('inn', 'nothing')", "nil"},
        {"DlgFindNode('inn', 'dlg_id: 99999999999999999999999')", "nil"},
        {"DlgFindNode('nowhere', 'talk')", "nil"},
        // A choice leads to the first node of its chain, which goes back to the choice, whose owner is "ask".
        {"DlgNodeGetNextNode('inn', 'stay').NodeID", IdText("first")},
        {"DlgNodeGetNextNode('inn', 'first').NodeID", IdText("back")},
        {"DlgNodeGetNextNode('inn', 'back')", "nil"},
        {"DlgNodeGetNextNode('inn', 'go')", "nil"},
        {"DlgNodeGetPrevNode('inn', 'first').NodeID", IdText("stay")},
        {"SymbolStringCompare(DlgNodeGetPrevNode('inn', 'first').Type, 'Choice')", "true"},
        {"DlgNodeGetPrevNode('inn', 'back').NodeID", IdText("first")},
        {"DlgNodeGetPrevNode('inn', 'ask')", "nil"},
        {"DlgNodeGetPrevNode('inn', 'stay')", "nil"},
        {"DlgNodeGetParentNode('inn', 'stay').NodeID", IdText("ask")},
        {"SymbolStringCompare(DlgNodeGetParentNode('inn', 'stay').Type, 'Choices')", "true"},
        {"DlgNodeGetParentNode('inn', 'ask')", "nil"},
        // Jumps: to the chain's owner, by name, to a name that is nowhere, and a node that is no jump.
        {"DlgNodeGetJumpTarget('inn', 'back').NodeID", IdText("ask")},
        {"DlgNodeGetJumpTarget('inn', 'toFirst').NodeID", IdText("first")},
        {"DlgNodeGetJumpTarget('inn', 'lost')", "nil"},
        {"DlgNodeGetJumpTarget('inn', 'talk')", "nil"},
    };
    // EXPECT lets the loop go on after a mismatch, and the trace names the expression that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.answer) << mLastError;
    }
    // A jump that only names a node stays within its own dialog, so both results carry an equal
    // Dlog.
    EXPECT_EQ(Eval("DlgNodeGetJumpTarget('inn', 'toFirst').Dlog == DlgFindNode('inn', 'ask').Dlog"), "true");
}

TEST_F(LuaDlgQueriesTest, ChildrenAreNumberedWithoutGapsAndSidesNamed) {
    // Results are kept in script globals, so the expressions below can index the same table
    // several times.
    ASSERT_TRUE(Run("all = DlgNodeGetChildNodes('inn', 'ask')")) << mLastError;
    ASSERT_TRUE(Run("shown = DlgNodeGetChildNodes('inn', 'ask', true)")) << mLastError;
    // A third argument read only as the third of three: here the hidden choice stays.
    ASSERT_TRUE(Run("extra = DlgNodeGetChildNodes('inn', 'ask', true, 1)")) << mLastError;
    // The pre-choice and post-choice children sit under named keys, which the length operator
    // doesn't count: "ask" has five children but #all is 3. With the hidden choice dropped, "go"
    // moves from index 3 to 2. Nodes of another kind, children and unknown dialogs give nil, not
    // an empty table.
    const Case cases[] = {
        {"#all", "3"},
        {"all[1].NodeID", IdText("stay")},
        {"all[2].NodeID", IdText("hidden")},
        {"all[3].NodeID", IdText("go")},
        {"all.PreChoice.NodeID", IdText("pre")},
        {"all.PostChoice.NodeID", IdText("post")},
        {"#shown", "2"},
        {"shown[1].NodeID", IdText("stay")},
        {"shown[2].NodeID", IdText("go")},
        {"#extra", "3"},
        {"DlgNodeGetChildNodes('inn', 'talk')", "nil"},
        {"DlgNodeGetChildNodes('inn', 'stay')", "nil"},
        {"DlgNodeGetChildNodes('nowhere', 'ask')", "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.answer) << mLastError;
    }
}

TEST_F(LuaDlgQueriesTest, ChainHeadsSkipTheCutFolderAndEmptyChains) {
    ASSERT_TRUE(Run("all = DlgGetChainHeadNodes('inn')")) << mLastError;
    // Folder "main" gives "start" and "ask", and "side" gives "talk", in that order; the elements
    // are the IDs themselves, not tables with a NodeID. "cut" gives nothing even when asked for by
    // name, though its child leads to "lost". An explicit nil folder acts like an omitted one. For
    // an unknown dialog the call returns no value at all, which select('#') tells apart from one
    // nil.
    const Case cases[] = {
        {"#all", "3"},
        {"all[1]", IdText("start")},
        {"all[2]", IdText("ask")},
        {"all[3]", IdText("talk")},
        {"#DlgGetChainHeadNodes('inn', 'side')", "1"},
        {"#DlgGetChainHeadNodes('inn', 'cut')", "0"},
        {"#DlgGetChainHeadNodes('inn', nil)", "3"},
        {"select('#', DlgGetChainHeadNodes('nowhere'))", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.answer) << mLastError;
    }
}

TEST_F(LuaDlgQueriesTest, NodeDataAnswersEachKindAndEmptyResultsOtherwise) {
    // The answer for a wrong kind or a missing object differs by function: text is an empty
    // string, the output index is -1, a local check is false, and the rest give nil. The name
    // query answers the same for a node, a child and an unknown name.
    const Case cases[] = {
        {"DlgGetNodeName('inn', 'talk')", "?anonymous?"},
        {"DlgGetNodeName('inn', 'go')", "?anonymous?"},
        {"DlgGetNodeName('inn', 'nothing')", "?anonymous?"},
        {"DlgGetTextNodeText('inn', 'first')", "Evening."},
        {"DlgGetTextNodeText('inn', 'talk')", ""},
        {"DlgGetTextNodeText('inn', 'stay')", ""},
        {"DlgGetJumpBehavior('inn', 'back')", "Return"},
        {"DlgGetJumpBehavior('inn', 'toFirst')", "JumpAndReturn"},
        {"DlgGetJumpBehavior('inn', 'lost')", "nil"},
        {"DlgGetJumpBehavior('inn', 'talk')", "nil"},
        {"DlgStartGetOutputIndex('inn', 'start')", "10000"},
        {"DlgStartGetOutputIndex('inn', 'first')", "-1"},
        {"DlgStartGetOutputIndex('nowhere', 'start')", "-1"},
        {"DlgExchangeGetChore('inn', 'talk')", "nil"},
        {"DlgExchangeGetChore('inn', 'start')", "nil"},
        // User properties: own, a parent's (not local), absent, an empty key, a child without a set.
        {"DlgGetObjUserPropsValue('inn', 'talk', 'Mood')", "tired"},
        {"DlgUserPropIsLocal('inn', 'talk', 'Mood')", "true"},
        {"DlgGetObjUserPropsValue('inn', 'talk', 'Hat')", "cap"},
        {"DlgUserPropIsLocal('inn', 'talk', 'Hat')", "false"},
        {"DlgGetObjUserPropsValue('inn', 'talk', 'Scarf')", "nil"},
        {"DlgGetObjUserPropsValue('inn', 'talk', '')", "nil"},
        {"DlgUserPropIsLocal('inn', 'talk', '')", "false"},
        {"DlgGetObjUserPropsValue('inn', 'nothing', 'Mood')", "nil"},
        {"DlgUserPropIsLocal('inn', 'go', 'Mood')", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.answer) << mLastError;
    }
}

TEST_F(LuaDlgQueriesTest, LineTablesKeepVoicedLinesInEntryOrder) {
    // Of the five entries, 603 is unvoiced and 77 has no line, so neither gets in. Without the
    // third argument 602 is left out too, which leaves 601 and 604; with true, 602 takes index 2.
    ASSERT_TRUE(Run("texts = DlgGetExchangeNodeText('inn', 'talk')")) << mLastError;
    ASSERT_TRUE(Run("withSilent = DlgGetExchangeNodeText('inn', 'talk', true)")) << mLastError;
    ASSERT_TRUE(Run("ids = DlgGetExchangeNodeTextIDs('inn', 'talk', true)")) << mLastError;
    ASSERT_TRUE(Run("speakers = DlgGetExchangeNodeSpeakers('inn', 'talk', true)")) << mLastError;
    ASSERT_TRUE(Run("names = DlgGetExchangeNodeSpeakerNames('inn', 'talk')")) << mLastError;
    // Speakers follow the entries, one per line kept: 601 gives Watchman, 604 Lamplighter. Speaker
    // names are listed once each and sorted, which reverses that order. On a wrong node or dialog
    // the names query still gives a table, an empty one, where the others give nil.
    const Case cases[] = {
        {"#texts", "2"},
        {"texts[1]", "Evening."},
        {"texts[2]", "Hello."},
        {"#withSilent", "3"},
        {"withSilent[2]", "(sigh)"},
        {"ids[1] .. ' ' .. ids[2] .. ' ' .. ids[3]", "601 602 604"},
        // Speakers never take the silent line, whatever the third argument says.
        {"#speakers", "2"},
        {"speakers[1] .. ' ' .. speakers[2]", "Watchman Lamplighter"},
        {"#names", "2"},
        {"names[1] .. ' ' .. names[2]", "Lamplighter Watchman"},
        {"DlgGetExchangeNodeText('inn', 'first')", "nil"},
        {"DlgGetExchangeNodeSpeakers('inn', 'nothing')", "nil"},
        {"#DlgGetExchangeNodeSpeakerNames('inn', 'first')", "0"},
        {"#DlgGetExchangeNodeSpeakerNames('nowhere', 'talk')", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.answer) << mLastError;
    }
}

TEST_F(LuaDlgQueriesTest, UnvoicedLinesGiveNoLineTablesButSpeakerNames) {
    auto* talk = static_cast<DlgNodeExchange*>(mpDlg->FindNodeByName(Symbol("talk")));
    for (uint32_t id : {601u, 602u, 604u}) mpDlg->mLangDB.mLanguageResources[id].mFlags = Flags(0);
    ASSERT_TRUE(talk);
    for (const char* call : {"DlgGetExchangeNodeText('inn', 'talk', true)", "DlgGetExchangeNodeTextIDs('inn', 'talk')",
                             "DlgGetExchangeNodeSpeakers('inn', 'talk')"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Eval(call), "nil");
    }
    // Speaker names don't depend on the voiced flag, so both speakers are still there.
    EXPECT_EQ(Eval("#DlgGetExchangeNodeSpeakerNames('inn', 'talk')"), "2");
}

TEST_F(LuaDlgQueriesTest, VisibilityIsAskedOfNodesAndChildrenInARunOfTheirOwn) {
    auto* go = mpDlg->FindChildByName(Symbol("go")).Get();
    ASSERT_TRUE(go);
    // Raises a script error when the condition is evaluated, unlike "1 > 2", which runs and yields
    // false.
    go->mVisCond.mScriptVisCond = "error('broken')";
    // "talk" and "stay" have no condition set and count as visible, while an object that can't be
    // found counts as not visible.
    const Case cases[] = {
        {"DlgIsObjVisible('inn', 'talk')", "true"},
        {"DlgIsObjVisible('inn', 'stay')", "true"},
        {"DlgIsObjVisible('inn', 'hidden')", "false"},
        // A failing script counts as visible.
        {"DlgIsObjVisible('inn', 'go')", "true"},
        {"DlgIsObjVisible('inn', 'nothing')", "false"},
        {"DlgIsObjVisible('nowhere', 'talk')", "false"},
        // A folder's child has no owning node.
        {"DlgIsObjVisible('inn', '" + IdText("c1") + "')", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.answer) << mLastError;
    }
}

} // namespace luadlgqueriestest
