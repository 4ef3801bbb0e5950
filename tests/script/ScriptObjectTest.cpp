// Script objects: one table per engine object, fresh tables for types that ask for them, what happens to a
// table when its engine object dies first, agents' tables and the type names scripts see.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/ScriptAgentLink.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ThreadData.h"
#include "GameEngine/scriptapi/ScriptSceneArgument.h"

#include <memory>
#include <set>
#include <vector>

namespace {

// An engine object that notes its script references and tells the scripts when it dies. Its release
// operation checks that it is only ever called on a live object.
struct Gadget {
    Gadget() { Alive().insert(this); }
    ~Gadget() {
        Alive().erase(this);
        ScriptServices::Get().ObjectDestroyed(this);
    }
    static std::set<const void*>& Alive() {
        static std::set<const void*> sAlive;
        return sAlive;
    }
    int32_t mScriptRefs = 0;
    // How many no-time controller passes had run when a proxy last let this object go.
    uint32_t mPassesAtRelease = 0;
    static inline int sReleasesOfDeadObjects = 0;
};

// The same, of a type that gets a fresh script object for every push.
struct FreshGadget : Gadget {};

int32_t GadgetRefAdd(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    ++static_cast<Gadget*>(object)->mScriptRefs;
    return eMetaOp_Succeed;
}

int32_t GadgetRefRelease(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    if (!Gadget::Alive().count(object)) {
        ++Gadget::sReleasesOfDeadObjects;
        return eMetaOp_Fail;
    }
    --static_cast<Gadget*>(object)->mScriptRefs;
    static_cast<Gadget*>(object)->mPassesAtRelease = PlaybackController::CountNoTimeUpdates();
    return eMetaOp_Succeed;
}

} // namespace

template <>
struct MetaTypeName<Gadget> {
    static constexpr auto kName = MetaName("Gadget");
};
template <>
struct MetaTypeSetUp<Gadget> {
    static void Describe(MetaTypeBuilder<Gadget>& b) {
        b.Operation(MetaOperation_ScriptRefAdd, &GadgetRefAdd).Operation(MetaOperation_ScriptRefRelease, &GadgetRefRelease);
    }
};
template <>
struct MetaTypeName<FreshGadget> {
    static constexpr auto kName = MetaName("FreshGadget");
};
template <>
struct MetaTypeSetUp<FreshGadget> {
    static void Describe(MetaTypeBuilder<FreshGadget>& b) {
        b.AddFlags(ScriptObject::kTypeFlagFreshProxy);
        b.Operation(MetaOperation_ScriptRefAdd, &GadgetRefAdd).Operation(MetaOperation_ScriptRefRelease, &GadgetRefRelease);
    }
};

namespace {

// Agents as a test gives them: a type of their own, a name each and a property set.
struct TestAgent {
    Symbol mName;
    HandleBase mhProps;
    void* mpScene = nullptr;
};

}

template <>
struct MetaTypeName<TestAgent> {
    static constexpr auto kName = MetaName("Agent");
};
template <>
struct MetaTypeSetUp<TestAgent> {
    static void Describe(MetaTypeBuilder<TestAgent>&) {}
};

namespace scripttest {

class TestAgentLink final : public ScriptAgentLink {
public:
    MetaClassDescription* GetAgentType() override { return TypeDescriptionOf<TestAgent>(); }
    void* FindAgent(const Symbol& name) override {
        ++mLookups;
        for (TestAgent* agent : mAgents)
            if (agent->mName == name) return agent;
        return nullptr;
    }
    HandleBase GetAgentProperties(void* agent) override {
        ++mPropertyQueries;
        return static_cast<TestAgent*>(agent)->mhProps;
    }
    void* GetAgentScene(void* agent) override { return static_cast<TestAgent*>(agent)->mpScene; }
    std::vector<TestAgent*> mAgents;
    int mLookups = 0;
    int mPropertyQueries = 0;
};

} // namespace scripttest

namespace {

using scripttest::ScriptTest;

class ScriptObjectTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Gadget::sReleasesOfDeadObjects = 0;
    }
    void TearDown() override {
        ScriptAgentLink::Install(nullptr);
        ScriptTest::TearDown();
    }

    // Pushes the object's table as the engine pushes values and keeps it in a global.
    void Expose(const char* global, void* object, MetaClassDescription* type) {
        ScriptManager::PushObject(L, object, type);
        lua_setglobal(L, global);
    }
    void FullCollection() { lua_gc(L, LUA_GCCOLLECT, 0); }
};

TEST_F(ScriptObjectTest, OneObjectIsOneTableAndFreshTypesGetATableEachPush) {
    Gadget gadget;
    Expose("a", &gadget, TypeDescriptionOf<Gadget>());
    Expose("b", &gadget, TypeDescriptionOf<Gadget>());
    EXPECT_TRUE(True("rawequal(a, b)"));
    EXPECT_EQ(gadget.mScriptRefs, 1) << "one proxy";

    FreshGadget fresh;
    Expose("c", &fresh, TypeDescriptionOf<FreshGadget>());
    Expose("d", &fresh, TypeDescriptionOf<FreshGadget>());
    EXPECT_FALSE(True("rawequal(c, d)"));
    EXPECT_EQ(fresh.mScriptRefs, 2);
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 2);
    // Each table's script object goes when Lua collects that table.
    ASSERT_TRUE(Run("c = nil"));
    FullCollection();
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 1);
    EXPECT_EQ(fresh.mScriptRefs, 1);
    ASSERT_TRUE(Run("d = nil"));
    FullCollection();
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 0);
    EXPECT_EQ(fresh.mScriptRefs, 0);
}

// A rule is evaluated through whatever table a script was given last: every push is a script object of its own.
TEST_F(ScriptObjectTest, EveryPushOfARuleIsAScriptObjectOfItsOwn) {
    Rule rule;
    Expose("a", &rule, TypeDescriptionOf<Rule>());
    Expose("b", &rule, TypeDescriptionOf<Rule>());
    EXPECT_FALSE(True("rawequal(a, b)"));
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 2);
    ASSERT_TRUE(Run("a = nil; b = nil"));
    FullCollection();
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 0);
}

TEST_F(ScriptObjectTest, AnObjectThatDiesFirstLeavesTablesThatNameNothing) {
    struct Case {
        const char* name;
        bool fresh;
    };
    for (const Case& c : {Case{"attached", false}, Case{"fresh", true}}) {
        SCOPED_TRACE(c.name);
        MetaClassDescription* type = c.fresh ? TypeDescriptionOf<FreshGadget>() : TypeDescriptionOf<Gadget>();
        auto* gadget = c.fresh ? new FreshGadget() : new Gadget();
        Expose("one", gadget, type);
        Expose("two", gadget, type);
        delete gadget;
        EXPECT_EQ(ScriptObject::CountMapped(), 0);
        // Readers find a script object without an object: no engine object reaches scripts.
        lua_getglobal(L, "one");
        Ptr<ScriptObject> object = ScriptManager::GetScriptObjectArgument(L, -1, false);
        lua_pop(L, 1);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->GetObject(), nullptr);
        EXPECT_EQ(ScriptManager::GetObjectArgument(L, 1, type), nullptr);
        object = nullptr;
        // The tables go later; nothing is released on the dead object.
        ASSERT_TRUE(Run("one = nil two = nil"));
        FullCollection();
        EXPECT_EQ(ScriptObject::CountOnDetachedList(), 0);
        EXPECT_EQ(Gadget::sReleasesOfDeadObjects, 0);
    }
}

TEST_F(ScriptObjectTest, AProxyWithoutATableIsDeletedWithItsObject) {
    auto* gadget = new Gadget();
    Ptr<ScriptObject> proxy = ScriptManager::GetScriptObject(gadget, TypeDescriptionOf<Gadget>());
    ASSERT_TRUE(proxy);
    proxy = nullptr;
    const int32_t before = ScriptManager::CountScriptObjects();
    delete gadget;
    EXPECT_EQ(ScriptManager::CountScriptObjects(), before - 1);
    EXPECT_EQ(ScriptObject::CountMapped(), 0);
}

TEST_F(ScriptObjectTest, DetachingWithoutATableOnlyMovesTheObject) {
    Gadget gadget;
    Ptr<ScriptObject> proxy = ScriptManager::GetScriptObject(&gadget, TypeDescriptionOf<Gadget>());
    proxy->Detach(L, false);
    EXPECT_EQ(ScriptObject::CountMapped(), 0);
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 1);
    EXPECT_EQ(ScriptObject::CountOnProxyList(), 0);
    // The next push makes a new proxy.
    Ptr<ScriptObject> again = ScriptManager::GetScriptObject(&gadget, TypeDescriptionOf<Gadget>());
    EXPECT_NE(again.Get(), proxy.Get());
    EXPECT_EQ(gadget.mScriptRefs, 2);
}

TEST_F(ScriptObjectTest, ADestroyedControllerLeavesAPlainTable) {
    auto* controller = new PlaybackController();
    Gadget other;
    Expose("c", controller, TypeDescriptionOf<PlaybackController>());
    Expose("g", &other, TypeDescriptionOf<Gadget>());
    EXPECT_TRUE(controller->mFlags & PlaybackController::eFlagScriptReferenced);
    EXPECT_EQ(Eval("TypeName(c)"), "PlaybackController");
    EXPECT_EQ(Eval("tostring(c)"), "\"Controller\"");
    delete controller;
    ASSERT_TRUE(Run("c.note = 'still a table'"));
    EXPECT_EQ(Eval("c.note"), "still a table");
    EXPECT_EQ(Eval("TypeName(c)"), "");
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 1);
    ASSERT_TRUE(Run("c = nil"));
    FullCollection();
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 0);
    EXPECT_EQ(ScriptObject::CountMapped(), 1) << "the other object keeps its proxy";
    EXPECT_EQ(Eval("TypeName(g)"), "Gadget");
}

TEST_F(ScriptObjectTest, TypeNamesOfThreadsHandlesAndObjects) {
    PropertySet* set = NewNamedSet("names.prop");
    ScriptObject::PushForHandle(L, set->GetHandleToSelf());
    lua_setglobal(L, "props");
    EXPECT_EQ(Eval("TypeName(props)"), "Handle<PropertySet>");
    EXPECT_EQ(ScriptObject::PushForHandle(L, HandleBase()), 0) << "an empty handle pushes nothing";
    EXPECT_EQ(lua_gettop(L), 0);

    Ptr<ScriptObject> thread = ScriptManager::CreateScriptObject(nullptr, nullptr);
    thread->SetKind(ScriptObject::eKind_Thread);
    thread->GetThreadData()->mFlags = 0;
    EXPECT_EQ(thread->GetTypeName(), "") << "no state bit";
    struct Case {
        uint32_t state;
        const char* name;
    } const cases[] = {{ThreadData::eExecuting, "Executing Thread"},
                       {ThreadData::eSleeping, "Sleeping Thread"},
                       {ThreadData::eDead, "Dead Thread"}};
    for (const Case& c : cases) {
        thread->SetThreadState(c.state);
        EXPECT_EQ(thread->GetTypeName(), c.name);
    }
    ScriptObject* raw = thread.Get();
    thread = nullptr;
    ScriptObject::Release(raw);
}

TEST_F(ScriptObjectTest, AgentTablesCarryTheirPropertiesOrReadThemThroughTheirMetatable) {
    scripttest::TestAgentLink link;
    ScriptAgentLink::Install(&link);
    PropertySet* props = NewNamedSet("hero_props.prop");
    props->SetKeyValue<int32_t>(Symbol("Health"), 7, true);
    TestAgent hero{Symbol("hero"), props->GetHandleToSelf()};
    link.mAgents.push_back(&hero);

    // Without the agent metatables the table holds "mProps".
    Expose("hero", &hero, TypeDescriptionOf<TestAgent>());
    EXPECT_EQ(Eval("TypeName(hero.mProps)"), "Handle<PropertySet>");
    EXPECT_EQ(Eval("hero.mProps.Health"), "7");
    EXPECT_TRUE(True("getmetatable(hero) == nil"));
    // Rebinding the proxy takes the old agent's properties away.
    Ptr<ScriptObject> proxy = ScriptObject::FindForObject(&hero);
    proxy->SetObject(nullptr, nullptr);
    EXPECT_TRUE(True("hero.mProps == nil"));
    proxy = nullptr;
}

TEST_F(ScriptObjectTest, AgentMetatablesReadPropertiesAndKeepOtherFieldsRaw) {
    scripttest::TestAgentLink link;
    ScriptAgentLink::Install(&link);
    static PropertySet* spPreferences = nullptr;
    spPreferences = NewNamedSet("agent_prefs.prop");
    spPreferences->SetKeyValue<bool>(Symbol("Use Agent Metatables"), true, true);
    ScriptManager::SetPreferencesSource([]() { return spPreferences; });
    PropertySet* props = NewNamedSet("lamp_props.prop");
    props->SetKeyValue<int32_t>(Symbol("Wicks"), 2, true);
    TestAgent lamp{Symbol("lamp"), props->GetHandleToSelf()};
    link.mAgents.push_back(&lamp);
    Expose("lamp", &lamp, TypeDescriptionOf<TestAgent>());
    EXPECT_EQ(Eval("rawget(lamp, 'mProps')"), "nil");
    EXPECT_EQ(Eval("lamp.Wicks"), "2");

    // "mProps" is asked of the agent once, then read from the table.
    const int queries = link.mPropertyQueries;
    ASSERT_TRUE(Run("first = lamp.mProps"));
    EXPECT_EQ(link.mPropertyQueries, queries + 1);
    EXPECT_TRUE(True("rawequal(first, lamp.mProps)"));
    EXPECT_EQ(link.mPropertyQueries, queries + 1);

    // A known key goes to the agent's properties; anything else stays a field of the table.
    ASSERT_TRUE(Run("lamp.Wicks = 5 lamp.note = 'hello'"));
    int32_t wicks = 0;
    EXPECT_TRUE(props->GetKeyValue<int32_t>(Symbol("Wicks"), wicks, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(wicks, 5);
    EXPECT_FALSE(props->ExistKey(Symbol("note"), true));
    const int before = link.mPropertyQueries;
    EXPECT_EQ(Eval("lamp.note"), "hello");
    EXPECT_EQ(link.mPropertyQueries, before) << "a raw field is answered without the agent";
    ScriptManager::SetPreferencesSource(nullptr);
}

// Every reader of agents, handles and scenes answers only what was asked for: a table of another engine
// object, or a resource of another type, is an empty answer and a script error, never the object misread.
TEST_F(ScriptObjectTest, AgentHandleAndSceneReadersRefuseObjectsOfOtherTypes) {
    scripttest::TestAgentLink link;
    ScriptAgentLink::Install(&link);
    int sceneStandIn = 0;
    TestAgent hero{Symbol("hero"), HandleBase(), &sceneStandIn};
    TestAgent twelve{Symbol("12"), HandleBase()};
    link.mAgents = {&hero, &twelve};
    Gadget gadget;
    PropertySet* props = NewNamedSet("reader_props.prop");
    Expose("hero", &hero, TypeDescriptionOf<TestAgent>());
    Expose("gadget", &gadget, TypeDescriptionOf<Gadget>());
    ScriptManager::PushHandleRecord(L, props->GetHandleToSelf().GetHandleObjectInfo());
    lua_setglobal(L, "props");
    const HandleBase scene = ScriptManager::FindResourceHandle("forest.scene", TypeDescriptionOf<Scene>());
    ScriptManager::PushHandleRecord(L, scene.GetHandleObjectInfo());
    lua_setglobal(L, "forest");

    // What the argument expression gives each reader: the agent, whether the property-set handle reader
    // answers props' record, and whether each reader reported.
    struct Case {
        const char* mArgument;
        const TestAgent* mAgent;
        bool mAgentReports;
        bool mIsProps;
        bool mHandleReports;
        bool mSceneReports;
    };
    const Case cases[] = {
        {"'hero'", &hero, false, false, false, false},
        {"12", &twelve, false, false, false, false},
        {"'nobody'", nullptr, false, false, false, false},
        {"nil", nullptr, false, false, false, false},
        {"hero", &hero, false, false, true, false},
        {"gadget", nullptr, true, false, true, true},
        {"props", nullptr, true, true, false, true},
        {"forest", nullptr, true, false, true, false},
        {"{}", nullptr, true, false, true, true},
        {"true", nullptr, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mArgument);
        lua_settop(L, 0);
        ASSERT_TRUE(Run((std::string("return ") + c.mArgument).c_str(), 1)) << mLastError;
        mLines.clear();
        EXPECT_EQ(ScriptManager::GetAgentArgument(L, 1), static_cast<const void*>(c.mAgent));
        EXPECT_EQ(CountLines("ScriptError"), c.mAgentReports ? 1 : 0) << "agent reader";
        mLines.clear();
        const Handle<PropertySet> handle = ScriptManager::GetHandleArgument<PropertySet>(L, 1);
        EXPECT_EQ(handle.GetHandleObjectInfo() == props->GetHandleToSelf().GetHandleObjectInfo(), c.mIsProps);
        if (!c.mIsProps && !ScriptManager::IsStringArgument(L, 1)) {
            EXPECT_TRUE(handle.IsEmpty());
        }
        EXPECT_EQ(CountLines("ScriptError"), c.mHandleReports ? 1 : 0) << "handle reader";
        mLines.clear();
        Ptr<HandleObjectInfo> record = ScriptManager::GetHandleObjectInfoArgument(L, 1);
        if (!ScriptManager::IsStringArgument(L, 1) && !c.mIsProps && std::string(c.mArgument) != "forest") {
            EXPECT_EQ(record.Get(), nullptr);
        }
        mLines.clear();
        GetSceneArgument(L, 1);
        EXPECT_EQ(CountLines("ScriptError"), c.mSceneReports ? 1 : 0) << "scene reader";
    }
    // The agent's table gives the agent's scene; a scene handle gives its scene, none here since nothing
    // of that name can load.
    lua_settop(L, 0);
    lua_getglobal(L, "hero");
    EXPECT_EQ(GetSceneArgument(L, 1), static_cast<void*>(&sceneStandIn));
    lua_settop(L, 0);
    lua_getglobal(L, "forest");
    EXPECT_EQ(GetSceneArgument(L, 1), nullptr);
    lua_settop(L, 0);
}

TEST_F(ScriptObjectTest, HandleReadersCompleteBareNamesWithTheTypesExtension) {
    struct Case {
        const char* mArgument;
        const char* mRecordName;
    };
    const Case cases[] = {
        {"'forest'", "forest.scene"},
        {"'forest.scene'", "forest.scene"},
        {"'forest.txt'", "forest.txt"},
        {"'path/forest'", "path/forest.scene"},
    };
    for (const Case& c : cases) {
        lua_settop(L, 0);
        ASSERT_TRUE(Run((std::string("return ") + c.mArgument).c_str(), 1)) << mLastError;
        const Handle<Scene> handle = ScriptManager::GetHandleArgument<Scene>(L, 1);
        EXPECT_EQ(handle.GetObjectName(), Symbol(c.mRecordName)) << c.mArgument;
    }
    lua_settop(L, 0);
}

// The attack a script can write without the debug library: the finaliser of a killed thread's table, aimed
// at the running thread's link, would delete the running thread under its own feet. The metatables keep
// their finalisers, and a finaliser had through the debug library takes only its own kind of userdata.
TEST_F(ScriptObjectTest, TheEnginesFinalisersCannotBeTakenOrAimedAtAnotherObject) {
    const DCArray<String> results = ScriptManager::ExecuteString(
        "local d = ThreadStart(function() end) ThreadKill(d, true)"
        " local gc = getmetatable(d.__ScriptObject).__gc gc(GetCurrentThread().__ScriptObject) Yield()"
        " return 'went on'");
    EXPECT_EQ(results.GetSize(), 0) << "the script fails where it asks for the finaliser";
    ScriptManager::Update(0.1f);

    ASSERT_TRUE(Run("d = ThreadStart(function() end) ThreadKill(d, true)"
                    " gc = debug.getmetatable(d.__ScriptObject).__gc alive = false"
                    " ThreadStart(function() gc(GetCurrentThread().__ScriptObject) gc(StringToSymbol('x')) Yield()"
                    " alive = true end)"))
        << mLastError;
    EXPECT_EQ(Eval("type(getmetatable(d.__ScriptObject))"), "boolean");
    ScriptManager::Update(0.1f);
    EXPECT_EQ(Eval("alive"), "true");
    // The killed thread's own link still ends its script object when Lua collects it.
    ASSERT_TRUE(Run("d = nil gc = nil"));
    FullCollection();
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 0);
}

// A script may take the link out of an object's table and keep it. The link names nothing once its script
// object is gone, and a detached object's link still ends the object when Lua collects the link.
TEST_F(ScriptObjectTest, ALinkTakenOutOfItsTableNamesNothingOnceItsObjectIsGone) {
    Gadget gadget;
    Expose("g", &gadget, TypeDescriptionOf<Gadget>());
    ASSERT_TRUE(Run("link = rawget(g, '__ScriptObject') rawset(g, '__ScriptObject', false)"));
    EXPECT_EQ(Eval("TypeName({__ScriptObject = link})"), "Gadget");
    // As an agent's owner deletes its proxy.
    delete ScriptObject::FindAttached(&gadget);
    EXPECT_EQ(Eval("TypeName({__ScriptObject = link})"), "");

    ASSERT_TRUE(Run("t = ThreadStart(function() end) kept = rawget(t, '__ScriptObject')"
                    " rawset(t, '__ScriptObject', false)"));
    ScriptManager::Update(0.1f);
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 1) << "the dead thread was released";
    ASSERT_TRUE(Run("t = nil kept = nil"));
    FullCollection();
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 0);
}

int PushLateGadget(lua_State* L) {
    auto* gadget = static_cast<Gadget*>(lua_touserdata(L, lua_upvalueindex(1)));
    return ScriptManager::PushObject(L, gadget, TypeDescriptionOf<Gadget>());
}

// Finalisers of scripts run while the state closes, after the engine has ended every script object: what
// they kept names nothing, and what they start or push does not outlive the state.
TEST_F(ScriptObjectTest, FinalisersThatRunWhileTheStateClosesLeaveNothingBehind) {
    Gadget gadget;
    Gadget late;
    Expose("g", &gadget, TypeDescriptionOf<Gadget>());
    lua_pushlightuserdata(L, &late);
    lua_pushcclosure(L, &PushLateGadget, 1);
    lua_setglobal(L, "PushLate");
    ASSERT_TRUE(Run("local link = rawget(g, '__ScriptObject') rawset(g, '__ScriptObject', false)"
                    " keeper = setmetatable({}, {__gc = function()"
                    " TypeName({__ScriptObject = link}) ThreadStart(function() Sleep(1) end) PushLate() end})"));
    mLines.clear();
    ScriptManager::Shutdown();
    EXPECT_EQ(ScriptObject::CountOnThreadList(), 0);
    EXPECT_EQ(ScriptObject::CountOnProxyList(), 0);
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 0);
    EXPECT_EQ(ScriptObject::CountMapped(), 0);
    EXPECT_EQ(late.mScriptRefs, 0);
    EXPECT_TRUE(Logged("ScriptError", "shut down")) << "the thread was refused";
    // A new state starts clean.
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
    ASSERT_TRUE(Run("done = false ThreadStart(function() done = true end)"));
    EXPECT_EQ(Eval("done"), "true");
}

// Shutdown flushes the playback controllers after the proxies and threads are gone, and again after the
// detached objects are, so that a controller only a script object held is let go.
TEST_F(ScriptObjectTest, ShutdownFlushesTheControllersAfterTheScriptObjectsGo) {
    Gadget attached;
    FreshGadget detached;
    Expose("a", &attached, TypeDescriptionOf<Gadget>());
    Expose("d", &detached, TypeDescriptionOf<FreshGadget>());
    const uint32_t before = PlaybackController::CountNoTimeUpdates();
    ScriptManager::Shutdown();
    const uint32_t after = PlaybackController::CountNoTimeUpdates();
    EXPECT_EQ(attached.mScriptRefs, 0);
    EXPECT_EQ(detached.mScriptRefs, 0);
    EXPECT_EQ(attached.mPassesAtRelease, before) << "proxies go first";
    EXPECT_EQ(after - attached.mPassesAtRelease, 3u) << "a pass ending the threads, one after, one at the end";
    EXPECT_EQ(after - detached.mPassesAtRelease, 1u) << "a pass after the detached objects went";
}

} // namespace

namespace {
// Proxies lately pushed are found again without the map: whichever objects share a place there, each push
// answers its own object's table, and a proxy that was detached, or whose object died, is never answered again.
TEST_F(ScriptObjectTest, EveryPushAnswersItsOwnObjectsTableEvenAfterDetachingAndDeaths) {
    constexpr int32_t kCount = 300; // more objects than the recent pairs, neighbours in memory
    std::vector<std::unique_ptr<Gadget>> gadgets;
    for (int32_t i = 0; i < kCount; ++i) gadgets.push_back(std::make_unique<Gadget>());
    MetaClassDescription* type = TypeDescriptionOf<Gadget>();
    auto push = [&](int32_t i) { ScriptManager::PushObject(L, gadgets[size_t(i)].get(), type); };
    // Tables kept in a Lua array by index, for comparing later pushes with.
    lua_createtable(L, kCount, 0);
    const int32_t kept = lua_gettop(L);
    for (int32_t i = 0; i < kCount; ++i) {
        push(i);
        lua_rawseti(L, kept, i + 1);
    }
    auto sameAsKept = [&](int32_t i) {
        push(i);
        lua_rawgeti(L, kept, i + 1);
        const bool same = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        return same;
    };
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t i = 0; i < kCount; ++i) ASSERT_TRUE(sameAsKept(i)) << "pass " << pass << ", object " << i;

    // Every third proxy is detached, every third object dies and another is made in its place; each is pushed
    // just before, so that it was the last one asked for.
    for (int32_t i = 0; i < kCount; i += 3) {
        push(i);
        lua_pop(L, 1);
        ScriptObject::FindAttached(gadgets[size_t(i)].get())->Detach(L, false);
        EXPECT_EQ(ScriptObject::FindAttached(gadgets[size_t(i)].get()), nullptr) << i;
    }
    for (int32_t i = 1; i < kCount; i += 3) {
        void* place = gadgets[size_t(i)].get();
        push(i);
        lua_pop(L, 1);
        gadgets[size_t(i)].reset();
        EXPECT_EQ(ScriptObject::FindAttached(place), nullptr) << i;
        gadgets[size_t(i)] = std::make_unique<Gadget>();
    }
    for (int32_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(sameAsKept(i), i % 3 == 2) << "object " << i;
        Ptr<ScriptObject> proxy = ScriptManager::GetScriptObject(gadgets[size_t(i)].get(), type);
        EXPECT_EQ(ScriptObject::FindAttached(gadgets[size_t(i)].get()), proxy.Get()) << i;
        EXPECT_EQ(proxy->GetObject(), gadgets[size_t(i)].get()) << i;
    }
    lua_pop(L, 1);
    gadgets.clear();
    EXPECT_EQ(ScriptObject::CountMapped(), 0);
    ASSERT_TRUE(Run("collectgarbage()"));
}
} // namespace
