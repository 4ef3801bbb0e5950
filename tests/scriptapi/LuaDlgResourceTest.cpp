// Whole dialog trees as scripts reach them: how functions name a tree and its nodes and children and hand them
// back, the agents that speak in them, their aliased lines, preloading, and the edits that change nothing.

#include "script/ScriptTestSupport.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scriptapi/DlgScriptSupport.h"

namespace luadlgresourcetest {

using scripttest::ScriptTest;

// Builds one small dialog tree, "watchman.dlog", before each test and checks what script calls and
// the C++ helpers behind them answer about it. Its three nodes are an exchange with four spoken
// lines, a choices node with two children, and a start node, with names and ids picked to collide.
// SetUp puts the tree, an actor-to-agent mapper and a preferences set behind named handles, which
// lets scripts reach them by name while the tests look at the same tree through mpDlg. Resolve and
// Expected turn lookups into comparable texts. Tests that read arguments straight from the Lua
// stack empty it again after each case.
class LuaDlgResourceTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        TypeDescriptionOf<Rule>();
        RegisterDlgModelTypes();
        InitDlgSystem();
        // Keeps the handle that was in place. The fixture swaps the whole preferences handle
        // instead of editing the set behind it, so TearDown only has to assign this one back.
        mPreviousPreferences = *GameEngine::GetPreferences();
        auto* mapper = EngineNew<ActorAgentMapper>();
        // The Lamplighter's agent differs from the actor's name, which shows that results come
        // from the mapping and are not the actor names echoed back. "Stranger" gets no entry.
        mapper->mActorAgentMap.SetKeyValue(Symbol("Lamplighter"), String("Lantern Bearer"), true);
        mapper->mActorAgentMap.SetKeyValue(Symbol("Watchman"), String("Watchman"), true);
        mMap = Hold<ActorAgentMapper>(mapper, "sample.aam");
        auto* preferences = EngineNew<PropertySet>();
        // The preferences hold the mapper's resource name, not a pointer, so this text must stay
        // equal to the name given to Hold for the mapper.
        preferences->SetKeyValue(Symbol("Actor to Agent Map"), String("sample.aam"), true);
        *GameEngine::GetPreferences() = Hold<PropertySet>(preferences, "prefs.prop");

        mpDlg = EngineNew<Dlg>();
        mpDlg->mName = "watchman.dlog";
        Ptr<DlgNode> made;
        DlgNodeExchange::GetFactory()->Create(made);
        auto* exchange = static_cast<DlgNodeExchange*>(made.Get());
        exchange->mName = Symbol("talk");
        exchange->mDlgObjID = DlgObjID(Symbol("talk"));
        const LocalizeInfo& language = mpDlg->mLangDB.GetCurrentLanguageSet();
        // Counts up before each use: the lines get the ids 501 (Watchman), 502 (Lamplighter), 503
        // (watchman) and 504 (Stranger).
        uint32_t text = 500;
        for (const char* speaker : {"Watchman", "Lamplighter", "watchman", "Stranger"}) {
            LanguageRes& res = mpDlg->mLangDB.mLanguageResources[++text];
            res.mID = text;
            // The speaker sits in the line's data for the current language, while the exchange
            // line below holds only the id that leads to it.
            res.FindOrAddLocalData(language, true)->mPrefix = speaker;
            exchange->GetLines()->AddLine()->mLangResProxy.mID = text;
        }
        mpDlg->mLangDB.mLanguageResources[501].mIDAlias = 502;
        // The one user property in the tree. Later tests count on it being the only key here and
        // on "ask" having no such key.
        exchange->mDlgObjectProps.GetProps(eDlgPropsUser)->SetKeyValue(Symbol("Mood"), String("tired"), true);
        // Added before "made" is used again for the next node, so that the tree already holds the
        // exchange by then.
        ASSERT_TRUE(mpDlg->AddNode(exchange));

        // A Choices node "ask" whose choices are named "talk" (as the exchange is) and "5", and a node whose
        // name is an id text without its blank.
        DlgNodeChoices::GetFactory()->Create(made);
        auto* choices = static_cast<DlgNodeChoices*>(made.Get());
        choices->mName = Symbol("ask");
        choices->mDlgObjID = DlgObjID(Symbol("ask"));
        for (const char* name : {"talk", "5"}) {
            auto* choice = EngineNew<DlgChoice>();
            choice->mName = Symbol(name);
            // The child's id comes from "choice talk" or "choice 5", not from its name, so a
            // lookup by name and a lookup by id cannot be mistaken for each other.
            choice->mDlgObjID = DlgObjID(Symbol((std::string("choice ") + name).c_str()));
            ASSERT_TRUE(choices->mChoices.AddChild(choice));
        }
        ASSERT_TRUE(mpDlg->AddNode(choices));
        DlgNodeStart::GetFactory()->Create(made);
        made->mName = Symbol("dlg_id:5");
        // The node is called "dlg_id:5" but its id is 0. The text 'dlg_id:5' can therefore find it
        // only as a name, and 'dlg_id: 0' only as an id.
        made->mDlgObjID = DlgObjID(Symbol(uint64_t(0)));
        ASSERT_TRUE(mpDlg->AddNode(made.Get()));
        mDlg = Hold<Dlg>(mpDlg, "watchman.dlog");
    }
    // The old preferences go back first, then the fixture's handles are dropped, and only after
    // that do the dialog manager and the script base go down.
    void TearDown() override {
        *GameEngine::GetPreferences() = mPreviousPreferences;
        mMap.Clear();
        mDlg.Clear();
        DlgManager::Destroy();
        ScriptTest::TearDown();
    }

    // Enters the object in the handle table under the given name and returns a handle to it. That
    // name is what scripts and property values must use to find the object; its type comes from T.
    template <class T>
    static Handle<T> Hold(T* object, const char* name) {
        return Handle<T>(HandleObjectInfoTable::CreateForObject(object, TypeDescriptionOf<T>(), true, Symbol(name)));
    }

    Dlg* mpDlg = nullptr;
    Handle<Dlg> mDlg;
    Handle<ActorAgentMapper> mMap;
    Handle<PropertySet> mPreviousPreferences;
};

// Four lines give two agents: "Watchman" and "watchman" count as one actor, and "Stranger" has no
// agent. "Lantern Bearer" comes first although the Watchman has the first line, which shows the
// sorting.
TEST_F(LuaDlgResourceTest, SpeakersGiveTheirAgentsOnceEachSorted) {
    for (const char* call : {"DlgGetActorAgentNames('watchman')", "DlgGetActorAgentNames('watchman.dlog', true)"}) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(Run((std::string("names = ") + call).c_str()));
        EXPECT_EQ(Eval("#names"), "2");
        EXPECT_EQ(Eval("names[1]"), "Lantern Bearer");
        EXPECT_EQ(Eval("names[2]"), "Watchman");
    }
    EXPECT_TRUE(Logged("Dlg System", "Stranger")) << "an unmapped actor is reported and left out";
    // A missing dialog gives no value at all.
    EXPECT_TRUE(Run("count = select('#', DlgGetActorAgentNames('nowhere'))"));
    // select('#', ...) counts the values returned. A function that returned nil would give 1, so 0
    // means nothing came back at all.
    EXPECT_EQ(Eval("count"), "0");
}

TEST_F(LuaDlgResourceTest, AliasesAreReportedAndPreloadingANodeWithoutDataDoesNothing) {
    EXPECT_TRUE(Run("count = select('#', DlgFindAliases('watchman'))"));
    EXPECT_EQ(Eval("count"), "0");
    // The result of the search is found in the log, not in a return value: it names 501, the line
    // that carries the alias.
    EXPECT_TRUE(Logged("Dlg System", "501"));
    // The calls pass a node name, an id, an id with too many digits and a tree that does not
    // exist, with three to seven arguments. Each must run without a script error and return no
    // values.
    for (const char* call : {"DlgPreload('watchman', 'talk', 0)", "DlgPreload('watchman', 'dlg_id: 0', 1, 2)",
                             "DlgPreload('watchman', 'dlg_id: 99999999999999999999999', 0)",
                             "DlgPreload('nowhere', 'talk', 0, 1, 2, true, true)"}) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(Run((std::string("count = select('#', ") + call + ")").c_str())) << mLastError;
        EXPECT_EQ(Eval("count"), "0");
    }
}

// What a node argument resolves to in "watchman": "node", "choice" or "nothing", with the object's name.
std::string Resolve(lua_State* L, const Handle<Dlg>& dlg) {
    // Both start as null, so if the lookup writes nothing the answer is "nothing". The argument is
    // read from the top of the stack and must be pushed right before the call.
    DlgNode* node = nullptr;
    DlgChild* child = nullptr;
    GetDlgObjectArgument(L, -1, dlg, &node, &child);
    EXPECT_FALSE(node && child) << "at most one object is named";
    // Names are compared by their CRC, which Expected computes from the readable text in the same
    // way.
    if (node) return "node " + std::to_string(node->mName.GetCRC());
    if (child) return "choice " + std::to_string(child->mName.GetCRC());
    return "nothing";
}

// "node talk" -> "node <crc of talk>", as Resolve answers.
std::string Expected(const char* resolves) {
    const std::string text = resolves;
    const size_t blank = text.find(' ');
    // Only the first blank splits the text: "node dlg_id:5" becomes "node " and the CRC of
    // "dlg_id:5". A text without a blank, such as "nothing", is returned as it is.
    if (blank == std::string::npos) return text;
    return text.substr(0, blank) + " " + std::to_string(Symbol(text.substr(blank + 1).c_str()).GetCRC());
}

TEST_F(LuaDlgResourceTest, ArgumentsNameTreesNodesAndChildren) {
    // The tree by name with or without its extension, by Symbol and by its handle object; another extension
    // names another resource.
    struct TreeCase {
        const char* argument;
        bool names;
    };
    for (const TreeCase& c : {TreeCase{"'watchman'", true}, TreeCase{"'watchman.dlog'", true},
                              TreeCase{"StringToSymbol('watchman.dlog')", true}, TreeCase{"'watchman.prop'", false},
                              TreeCase{"nil", false}}) {
        SCOPED_TRACE(c.argument);
        // The 1 keeps one result of the chunk on the Lua stack, where the lookup below reads it at
        // index -1.
        ASSERT_TRUE(Run((std::string("return ") + c.argument).c_str(), 1)) << mLastError;
        Handle<Dlg> handle = GetDlgArgument(L, -1);
        // Comparing the handles' table entries works for the refused arguments too, where there is
        // no tree object to compare.
        EXPECT_EQ(handle.GetHandleObjectInfo() == mDlg.GetHandleObjectInfo(), c.names);
        lua_settop(L, 0);
    }
    // The helper returns how many values it pushed: 1 for a real handle and 0 for an empty one,
    // with the stack left as it was.
    ASSERT_EQ(PushHandleToScript(L, mDlg), 1);
    EXPECT_EQ(GetDlgArgument(L, 1).GetObject(), mpDlg) << "a handle object names its tree";
    lua_settop(L, 0);
    EXPECT_EQ(PushHandleToScript(L, Handle<Dlg>()), 0);
    EXPECT_EQ(lua_gettop(L), 0) << "an empty handle pushes nothing";

    struct ObjectCase {
        const char* argument;
        const char* resolves;
    };
    // 18446744073709551616 is 2 to the 64th, one more than a 64-bit id can hold. If it wrapped
    // round it would become 0 and wrongly find the start node, so it has to resolve to nothing.
    // Likewise 'choice 5' is only the text behind an id, not a name, and finds nothing.
    const ObjectCase cases[] = {
        {"'talk'", "node talk"},           // a node beats a child of its name
        {"StringToSymbol('ASK')", "node ask"},     // names ignore case
        {"5", "choice 5"},                 // a number is a name
        {"'dlg_id:5'", "node dlg_id:5"},   // without the blank it is a name too
        {"'dlg_id: 0'", "node dlg_id:5"},  // id 0
        {"'dlg_id:    0'", "node dlg_id:5"},
        {"'dlg_id: 00x'", "node dlg_id:5"}, // the digits end at the first non-digit
        {"'dlg_id: 18446744073709551616'", "nothing"}, // past 64 bits
        {"'dlg_id: 99999999999999999999999'", "nothing"},
        {"'dlg_id: 7'", "nothing"},        // an id of nothing is never a name
        {"'choice 5'", "nothing"},
        {"'nobody'", "nothing"},
        {"nil", "nothing"},
        {"{}", "nothing"},
    };
    const std::string choiceID = std::to_string(Symbol("choice 5").GetCRC());
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.argument);
        ASSERT_TRUE(Run((std::string("return ") + c.argument).c_str(), 1)) << mLastError;
        EXPECT_EQ(Resolve(L, mDlg), Expected(c.resolves));
        // The argument is still on the stack, so the same value is looked up a second time, now
        // without a tree.
        EXPECT_EQ(Resolve(L, Handle<Dlg>()), "nothing") << "no tree names nothing";
        lua_settop(L, 0);
    }
    // This id is a hash worked out at run time, which is why the case is not in the table above.
    lua_pushstring(L, ("dlg_id: " + choiceID).c_str());
    EXPECT_EQ(Resolve(L, mDlg), Expected("choice 5")) << "an id names a child when no node has it";
    lua_settop(L, 0);
}

TEST_F(LuaDlgResourceTest, NodeReferencesCarryIdTextTreeAndKind) {
    // Gives scripts a way to call PushDlgNodeRef: argument 1 is the tree, argument 2 the node or
    // child. The lambda captures nothing, as it must to serve as a plain Lua C function.
    lua_pushcfunction(L, [](lua_State* state) {
        Handle<Dlg> dlg = GetDlgArgument(state, 1);
        DlgNode* node = nullptr;
        DlgChild* child = nullptr;
        GetDlgObjectArgument(state, 2, dlg, &node, &child);
        // The arguments are no longer needed once they are resolved to C++ values. Emptying the
        // stack leaves the reference as the only value on it.
        lua_settop(state, 0);
        if (!node && !child) return 0;
        PushDlgNodeRef(state, node ? node->mDlgObjID : child->mDlgObjID, dlg);
        return 1;
    });
    lua_setglobal(L, "NodeRef");
    struct RefCase {
        const char* object;
        std::string id;
        const char* kind;
    };
    const RefCase cases[] = {
        {"talk", std::to_string(Symbol("talk").GetCRC()), "Exchange"},
        {"ask", std::to_string(Symbol("ask").GetCRC()), "Choices"},
        {"5", std::to_string(Symbol("choice 5").GetCRC()), "Choice"},
        {"dlg_id: 0", "0", "Start"},
    };
    for (const RefCase& c : cases) {
        SCOPED_TRACE(c.object);
        ASSERT_TRUE(Run((std::string("ref = NodeRef('watchman', '") + c.object + "')").c_str())) << mLastError;
        // The id text is stored under two keys, 'Node ID' and NodeID, and both must agree.
        EXPECT_EQ(Eval("ref['Node ID']"), "dlg_id: " + c.id);
        EXPECT_EQ(Eval("ref.NodeID"), "dlg_id: " + c.id);
        EXPECT_EQ(Eval("SymbolStringCompare(ref.Type, '" + std::string(c.kind) + "')"), "true");
        // Feeds the reference's own fields back in, so Dlog and NodeID must stay in forms that the
        // two argument readers accept.
        EXPECT_EQ(Eval("NodeRef(ref.Dlog, ref.NodeID).NodeID"), "dlg_id: " + c.id) << "the reference leads back";
    }
}

TEST_F(LuaDlgResourceTest, UserPropertiesArePushedOnlyWhenHeld) {
    DlgNode* talk = mpDlg->FindNodeByName(Symbol("talk"));
    DlgNode* ask = mpDlg->FindNodeByName(Symbol("ask"));
    ASSERT_TRUE(talk && ask);
    // A true result goes with exactly one pushed value, a false one with none. A caller can use
    // the answer as its count of return values.
    EXPECT_TRUE(PushDlgUserPropValue(L, talk, Symbol("Mood")));
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "tired");
    lua_settop(L, 0);
    // Three ways to have no value: the key is missing on a node that has others, the node does not
    // hold it, or there is no node.
    EXPECT_FALSE(PushDlgUserPropValue(L, talk, Symbol("Hat")));
    EXPECT_FALSE(PushDlgUserPropValue(L, ask, Symbol("Mood")));
    EXPECT_FALSE(PushDlgUserPropValue(L, nullptr, Symbol("Mood")));
    EXPECT_EQ(lua_gettop(L), 0) << "nothing is pushed without a value";
}

TEST_F(LuaDlgResourceTest, EditsAnswerTheirEmptyResultAndChangeNothing) {
    struct EditCase {
        const char* call;
        const char* answer;
    };
    // The add, insert and text-node calls answer nil and the rest answer false, also for a child
    // such as '5' and for a missing tree.
    const EditCase cases[] = {
        {"DlgAddNode('watchman', 'Text', 'greet', 'talk')", "nil"},
        {"DlgAddNode('nowhere', 'Text', 'greet', 'talk')", "nil"},
        {"DlgInsertNode('watchman', 'talk')", "nil"},
        {"DlgInsertNode('watchman', 'talk', 'Text')", "nil"},
        {"DlgTextNodeSetText('watchman', 'talk', 'Hello')", "nil"},
        {"DlgSetNodeName('watchman', 'talk', 'renamed')", "false"},
        {"DlgSetNodeName('watchman', '5', 'renamed')", "false"},
        {"DlgSetScriptText('watchman', 'talk', 'x = 1')", "false"},
        {"DlgSetChore('watchman', 'talk', 'wave.chore')", "false"},
        {"DlgSetJumpData('watchman', 'talk', 'ask', 'x')", "false"},
        {"DlgAddExchangeText('watchman', 'talk', 'Watchman', 'Hi')", "false"},
        {"DlgSetSequenceNodeData('watchman', 'talk', 'a', 'b')", "false"},
        {"DlgSetBoolRuleCondition('watchman', 'talk', 'logic', 'Lit', true)", "false"},
        {"DlgNodeSetBoolRuleVisibility('watchman', 'talk', 'logic', 'Lit', true)", "false"},
        {"DlgNodeSetIntRuleVisibility('watchman', 'talk', 'logic', 'Count', 3)", "false"},
        {"DlgNodeSetFloatRuleVisibility('watchman', 'talk', 'logic', 'Dark', 0.5)", "false"},
        {"DlgSetTimeCondition('watchman', 'talk', 2.5)", "false"},
        {"DlgSetObjUserPropsValue('watchman', 'talk', 'Mood')", "false"},
        {"DlgSetObjUserPropsValue('watchman', 'talk', StringToSymbol('Mood'))", "false"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(Run((std::string("answer = ") + c.call).c_str())) << mLastError;
        // tostring keeps nil and false apart, which a plain truth test in Lua would not.
        EXPECT_EQ(Eval("tostring(answer)"), c.answer);
    }
    // The tree is checked once after all the calls. They run on the same tree, so a change made by
    // any of them would still show here.
    EXPECT_EQ(mpDlg->GetNumNodes(), 3);
    EXPECT_EQ(mpDlg->FindNodeByName(Symbol("renamed")), nullptr);
    ASSERT_NE(mpDlg->FindNodeByName(Symbol("talk")), nullptr);
    EXPECT_EQ(mpDlg->FindChildByName(Symbol("5"))->mName, Symbol("5"));
    DlgNode* talk = mpDlg->FindNodeByName(Symbol("talk"));
    PropertySet* props = talk->mDlgObjectProps.GetProps(eDlgPropsUser);
    // Still only "Mood": the DlgSetObjUserPropsValue calls above give a key without a value, and
    // that must neither remove it nor empty it.
    EXPECT_EQ(props->GetNumKeys(false), 1);
    const String* mood = props->GetKeyValuePtr<String>(Symbol("Mood"), true);
    ASSERT_NE(mood, nullptr);
    EXPECT_EQ(*mood, "tired");
    // The four lines from SetUp; DlgAddExchangeText added no fifth.
    EXPECT_EQ(static_cast<DlgNodeExchange*>(talk)->GetLines()->mLines.size(), 4u);
}

} // namespace luadlgresourcetest
