// The scene script functions, called from Lua: the requests they queue (and the callback texts), a scene
// opened from its file by the next scene step, the records they read and write, and the scene questions.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/stream/DataStream.h"
#include "support/MathExpect.h"

#include <set>
#include <string>

using scripttest::AgentSceneScriptTest;
using testsupport::ExpectVector;

namespace {

class LuaSceneTest : public AgentSceneScriptTest {
protected:
    std::string PendingOpenText() {
        String text;
        ResourceAddress address;
        if (!Scene::GetPendingOpen(&address, &text)) return "<none>";
        return std::string(address.GetName().ToDecimalText()) + "|" + text.c_str();
    }
    // The scene file as the engine writes it, in the test folder.
    void WriteSceneFile(Scene& scene, const char* name) {
        const Ptr<DataStream> stored = SerializeResourceToMemory(
            &scene, TypeDescriptionOf<Scene>(), ResourceAddress(Symbol(name), eResourceScheme_Memory), false);
        ASSERT_TRUE(stored);
        std::string bytes(size_t(stored->GetSize()), '\0');
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(bytes.size());
        op.mOffset = 0;
        ASSERT_TRUE(stored->Read(op));
        mFolder.Write(name, bytes);
    }
};

TEST_F(LuaSceneTest, OpenAndAddQueueTheSceneWithItsCallbackText) {
    struct Case {
        const char* mCall;
        const char* mQueued;
    };
    const Case cases[] = {
        {"SceneOpen('forest')", "forest.scene|forest()"},
        {"SceneOpen('forest.txt')", "forest.scene|forest()"},
        {"SceneOpen('forest', 'Enter')", "forest.scene|Enter()"},
        {"SceneOpen('forest', 'Enter(1)')", "forest.scene|Enter(1)"},
        {"SceneOpen('forest', 'Enter', 'gate')", "forest.scene|Enter(\"gate\")"},
        {"SceneOpen('forest', 'Enter', {})", "forest.scene|Enter()"},
        {"SceneOpen('forest', 7)", "forest.scene|7()"},
        {"SceneOpen('forest', {})", "forest.scene|"},
        {"SceneOpen('forest', nil)", "forest.scene|"},
        // A later request replaces the earlier one.
        {"SceneOpen('forest') SceneOpen('cave')", "cave.scene|cave()"},
    };
    for (const Case& c : cases) {
        Scene::ClearPendingOpen();
        ASSERT_TRUE(Run(c.mCall)) << c.mCall << ": " << mLastError;
        const std::string queued = c.mQueued;
        const size_t bar = queued.find('|');
        EXPECT_EQ(PendingOpenText(),
                  std::string(Symbol(queued.substr(0, bar).c_str()).ToDecimalText()) + queued.substr(bar))
            << c.mCall;
    }
    // Adding leaves the text empty without a callback, and queues an address once.
    ASSERT_TRUE(Run("SceneAdd('forest') SceneAdd('forest.scene', 'Again') SceneAdd('cave', 'Enter', 'x')"));
    DCArray<Scene::AddSceneInfo>& adds = Scene::PendingSceneAdds();
    ASSERT_EQ(adds.GetSize(), 2);
    EXPECT_EQ(adds[0].mSceneAddress.GetName(), Symbol("forest.scene"));
    EXPECT_STREQ(adds[0].mName.c_str(), "");
    EXPECT_STREQ(adds[1].mName.c_str(), "Enter(\"x\")");
    // Removal is queued by name; nothing closes yet.
    ASSERT_TRUE(Run("SceneRemove('forest')"));
    ASSERT_EQ(Scene::PendingSceneRemovals().GetSize(), 1);
    EXPECT_EQ(Scene::PendingSceneRemovals()[0], Symbol("forest.scene"));
    // Without a name nothing is queued, and the script hears of it.
    Scene::ClearPendingOpen();
    mLines.clear();
    ASSERT_TRUE(Run("SceneOpen(nil) SceneOpen({})"));
    EXPECT_EQ(PendingOpenText(), "<none>");
    EXPECT_TRUE(Logged("ScriptError"));
}

TEST_F(LuaSceneTest, TheNextSceneStepOpensTheSceneFromItsFileAndRunsTheCallbacks) {
    {
        Scene file;
        file.mName = "meadow.scene";
        file.CreateAgentInfo("meadow.scene");
        Scene::AgentInfo* goat = file.CreateAgentInfo("goat");
        ASSERT_NE(goat, nullptr);
        goat->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartPosition(), Vector3(2, 0, 1), true);
        Scene::AgentInfo* bell = file.CreateAgentInfo("bell");
        bell->mAgentSceneProps.SetKeyValue(AgentSceneKeys::Attached(), true, true);
        bell->mAgentSceneProps.SetKeyValue(AgentSceneKeys::AttachAgent(), String("goat"), true);
        bell->mAgentSceneProps.SetKeyValue(AgentSceneKeys::AttachNode(), Symbol("goat"), true);
        bell->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartPosition(), Vector3(0, 1, 0), true);
        WriteSceneFile(file, "meadow.scene");
    }
    MountFolder();
    ASSERT_TRUE(Run("heard = {} "
                    "function EngineOnScenePreOpen(name) heard[#heard + 1] = 'pre ' .. name end "
                    "function meadow() heard[#heard + 1] = 'meadow() ' .. tostring(AgentExists('goat')) end "
                    "function EngineOnSceneOpenFinished(scene) heard[#heard + 1] = 'finished ' .. "
                    "tostring(SceneIsActive(scene)) end "
                    "SceneOpen('meadow')"))
        << mLastError;
    EXPECT_EQ(Eval("table.concat(heard, ', ')"), "pre meadow.scene");
    EXPECT_EQ(Eval("AgentExists('goat')"), "false") << "the open waits for the scene step";
    Scene::UpdateScenes();
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Eval("table.concat(heard, ', ')"), "pre meadow.scene, meadow() true, finished true");
    EXPECT_EQ(Eval("SceneIsActiveByName('MEADOW.SCENE')"), "true");
    EXPECT_EQ(Eval("SceneGetActiveSceneNames(true)[1]"), "meadow.scene");
    EXPECT_EQ(Eval("SceneGetActiveSceneNames()[1]"), "meadow");
    // The bell started hanging on the goat.
    EXPECT_EQ(Eval("AgentGetName(AgentGetParent('bell'))"), "goat");
    ExpectVector(WorldPos("bell"), Vector3(2, 1, 1), 1e-5f);
    EXPECT_EQ(Eval("AgentGetName(SceneGetSceneAgent('meadow'))"), "meadow.scene");
    // Removal closes it at the next step, and its agents go.
    ASSERT_TRUE(Run("SceneRemove('meadow')"));
    Scene::UpdateScenes();
    EXPECT_EQ(Eval("SceneIsActiveByName('meadow.scene')"), "false");
    EXPECT_EQ(Eval("AgentExists('goat')"), "false");
}

// AgentRestore puts an agent back as its record says: without a mode its placement and visibility, with a
// mode of 1 or less its placement, of 2 or more its visibility.
TEST_F(LuaSceneTest, AgentRestorePutsAnAgentBackAsItsRecordSays) {
    Scene* hill = MakeScene("hill.scene");
    AddRecord(hill, "stone", nullptr, Vector3(1, 0, 0));
    hill->Open();
    Agent* stone = Find("stone");
    ASSERT_NE(stone, nullptr);
    const struct {
        const char* call;
        bool placed;
        bool shown;
    } cases[] = {
        {"AgentRestore('stone')", true, true},      {"AgentRestore('stone', 0)", true, false},
        {"AgentRestore('stone', 1.9)", true, false}, {"AgentRestore('stone', 2)", false, true},
        {"AgentRestore('stone', 5)", false, true},   {"AgentRestore('nobody')", false, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run("AgentSetPos('stone', Vector(7, 0, 0))")) << mLastError;
        stone->GetRuntimeProps()->SetKeyValue(AgentSceneKeys::RuntimeVisible(), false, true);
        PropertySet::FlushPendingCallbacks();
        ASSERT_TRUE(stone->IsHidden());
        ASSERT_TRUE(Run(c.call)) << c.call << ": " << mLastError;
        PropertySet::FlushPendingCallbacks();
        ExpectVector(stone->GetNode()->mLocalXform.mTrans, c.placed ? Vector3(1, 0, 0) : Vector3(7, 0, 0));
        EXPECT_EQ(!stone->IsHidden(), c.shown) << c.call;
    }
}

TEST_F(LuaSceneTest, RecordsAreReadAndWrittenThroughTheScene) {
    Scene* hill = MakeScene("hill.scene");
    AddRecord(hill, "bearer", "agent_bearer.prop", Vector3(1, 0, 0));
    AddRecord(hill, "stone", nullptr);
    hill->Open();

    ASSERT_TRUE(Run("SceneSetAgentStartPosition('hill', 'stone', 4, 5, 6) "
                    "SceneSetAgentStartQuaternion('hill', 'stone', 0, 1, 0, 0) "
                    "SceneSetAgentStartPosition('hill', 'nobody', 1, 1, 1)"))
        << mLastError;
    Vector3 start(0, 0, 0);
    EXPECT_TRUE(hill->FindAgentInfo(Symbol("stone"))
                    ->mAgentSceneProps.GetKeyValue(AgentSceneKeys::StartPosition(), start, PropertySet::eOwnKeysOnly));
    ExpectVector(start, Vector3(4, 5, 6));
    EXPECT_EQ(hill->FindAgentInfo(Symbol("nobody")), nullptr);

    // The record's set is the one scripts get; its classes come back as decimal names, one result each.
    EXPECT_EQ(Eval("SceneGetAgentSceneProps('hill', 'stone')['Scene: Start Position'].x"), "4");
    EXPECT_EQ(Eval("select('#', SceneGetAgentScenePropNames('hill', 'stone'))"), "0");
    EXPECT_EQ(Eval("SceneGetAgentScenePropNames('hill', AgentFind('bearer'))"),
              Symbol("agent_bearer.prop").ToDecimalText());
    EXPECT_EQ(Eval("SceneGetAgentSceneProps('hill', 'nobody')"), "nil");

    // Capturing: flags 1 and 2 stay, anything else captures everything.
    ASSERT_TRUE(Run("AgentSetPos('bearer', Vector(7, 0, 0)) AgentHide = nil")) << mLastError;
    Agent* bearer = Find("bearer");
    ASSERT_NE(bearer, nullptr);
    bearer->SetVisible(false);
    struct Case {
        const char* mFlags;
        bool mPosition;
        bool mVisibility;
    };
    const Case cases[] = {{"1", true, false}, {"2", false, true}, {"3", true, true}, {"nil", true, true}};
    for (const Case& c : cases) {
        Scene::AgentInfo* info = hill->FindAgentInfo(Symbol("bearer"));
        info->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartPosition(), Vector3(1, 0, 0), true);
        info->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartVisibility(), true, true);
        const std::string call = std::string("SceneCaptureAgentInfo('hill', 'bearer'") +
                                 (std::string(c.mFlags) == "nil" ? "" : std::string(", ") + c.mFlags) + ")";
        ASSERT_TRUE(Run(call.c_str())) << mLastError;
        Vector3 position(0, 0, 0);
        bool visible = true;
        info->mAgentSceneProps.GetKeyValue(AgentSceneKeys::StartPosition(), position, PropertySet::eOwnKeysOnly);
        info->mAgentSceneProps.GetKeyValue(AgentSceneKeys::StartVisibility(), visible, PropertySet::eOwnKeysOnly);
        EXPECT_EQ(position.x, c.mPosition ? 7.0f : 1.0f) << call;
        EXPECT_EQ(visible, !c.mVisibility) << call;
    }
    // Restoring puts the agent back where its record starts it.
    ASSERT_TRUE(Run("AgentSetPos('bearer', Vector(9, 9, 9)) SceneRestoreAllAgents('hill')")) << mLastError;
    ExpectVector(WorldPos("bearer"), Vector3(7, 0, 0), 1e-5f);

    // Deleting takes the agent and its record at once, even while a script holds the agent.
    ASSERT_TRUE(Run("held = AgentFind('stone') SceneDeleteAgent('hill', 'stone') SceneDeleteAgent('hill', 'nobody')"))
        << mLastError;
    EXPECT_EQ(Eval("AgentExists('stone')"), "false");
    EXPECT_EQ(hill->FindAgentInfo(Symbol("stone")), nullptr);
    EXPECT_EQ(Eval("AgentGetName(held)"), "");

    // Adding a record to an open scene brings its agent at once.
    ClassSet("agent_crow.prop");
    ASSERT_TRUE(Run("SceneAddAgent('hill', 'crow', 'agent_crow.prop') SceneAddAgent('hill', 'owl', 'missing.prop')"))
        << mLastError;
    EXPECT_EQ(Eval("AgentExists('crow')"), "true");
    EXPECT_EQ(hill->FindAgentInfo(Symbol("owl")), nullptr);
    EXPECT_EQ(Eval("table.concat(SceneGetAgentNames('hill'), ',')"), "bearer,crow,hill.scene");
    EXPECT_EQ(Eval("#SceneGetAgents('hill')"), "3");
    EXPECT_EQ(Eval("#SceneGetAgents('nowhere')"), "0");
    EXPECT_EQ(Eval("select('#', SceneGetAgentNames('nowhere'))"), "0");
}

// Destroy callbacks that delete records (the next one, their own) or close every scene while the engine is
// destroying agents (a close, a deletion, the deletion queue): every agent is destroyed once, the records
// asked for go, and nothing reads a freed record or recurses.
TEST_F(LuaSceneTest, DestroyCallbacksMayDeleteRecordsAndCloseScenesMeanwhile) {
    Scene* hill = MakeScene("hill.scene");
    struct Case {
        const char* mName;
        const char* mCallbacks; // bodies[name] runs when that agent is destroyed
        const char* mTrigger;
        const char* mRecordsLeft; // after every scene closed, in name order
    };
    const Case cases[] = {
        {"closing, the first deletes the next", "bodies.a = function() SceneDeleteAgent('hill', 'b') end",
         "SceneRemoveAll()", "a,c,hill.scene"},
        {"closing, each deletes its own",
         "for _, n in ipairs({'a', 'b', 'c'}) do bodies[n] = function() SceneDeleteAgent('hill', n) end end",
         "SceneRemoveAll()", "hill.scene"},
        {"closing, the first closes every scene again", "bodies.a = SceneRemoveAll", "SceneRemoveAll()",
         "a,b,c,hill.scene"},
        {"closing, the last deletes the first and the second",
         "bodies.c = function() SceneDeleteAgent('hill', 'a') SceneDeleteAgent('hill', 'b') end",
         "SceneRemoveAll()", "c,hill.scene"},
        {"deleting, its own again", "bodies.a = function() SceneDeleteAgent('hill', 'a') end",
         "SceneDeleteAgent('hill', 'a')", "b,c,hill.scene"},
        {"deleting, the next, then every scene closes",
         "bodies.a = function() SceneDeleteAgent('hill', 'b') SceneRemoveAll() end", "SceneDeleteAgent('hill', 'a')",
         "c,hill.scene"},
        {"queued, its own again and every scene closes",
         "bodies.a = function() SceneDeleteAgent('hill', 'a') SceneRemoveAll() end", "AgentDestroy('a')",
         "b,c,hill.scene"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Scene::RemoveAllScenes();
        for (const char* name : {"a", "b", "c"}) AddRecord(hill, name, nullptr);
        hill->Open();
        ASSERT_TRUE(Run("destroyed, bodies = {}, {} "
                        "for _, n in ipairs({'a', 'b', 'c'}) do AgentAddOnDestroyCallback(n, function(agent) "
                        "  destroyed[#destroyed + 1] = n if bodies[n] then bodies[n]() end end) end"))
            << mLastError;
        ASSERT_TRUE(Run(c.mCallbacks)) << mLastError;
        ASSERT_TRUE(Run(c.mTrigger)) << mLastError;
        hill->DeleteQueuedAgents();
        Scene::RemoveAllScenes();
        EXPECT_TRUE(Agent::AgentList().IsEmpty());
        // One destroy per agent: its callback ran once.
        ASSERT_TRUE(Run("table.sort(destroyed)")) << mLastError;
        EXPECT_EQ(Eval("table.concat(destroyed, ',')"), "a,b,c");
        std::set<std::string> names;
        for (Scene::AgentInfo* info = hill->mAgentList.GetHead(); info;
             info = LinkedList<Scene::AgentInfo, 0>::Next(info))
            names.insert(info->mAgentName.c_str());
        std::string left;
        for (const std::string& name : names) left += (left.empty() ? "" : ",") + name;
        EXPECT_EQ(left, c.mRecordsLeft);
        for (const char* name : {"a", "b", "c"}) {
            Scene::AgentInfo* info = hill->FindAgentInfo(Symbol(name));
            EXPECT_EQ(info != nullptr, names.count(name) == 1) << name << ": the index and the list agree";
        }
    }
}

TEST_F(LuaSceneTest, SceneQuestionsAndSettings) {
    Scene* hill = MakeScene("hill.scene");
    Scene* cellar = MakeScene("cellar.scene");
    Scene* cave = MakeScene("cave.scene");
    ASSERT_NE(cellar->mReferencedScenes.Emplace(Handle<Scene>(String("cave.scene"))), nullptr);
    AddRecord(hill, "bearer", "agent_bearer.prop");
    AddRecord(cellar, "crate", "agent_crate.prop", Vector3(2, 0, 0));
    hill->Open();
    const int32_t caveLocks = cave->mpHandleObjectInfo->GetLockCount();
    ASSERT_TRUE(Run("SceneAddReference('hill', 'cellar') SceneAddReference('hill', 'cellar') "
                    "SceneAddReference('hill', 'hill') SceneAddReference('hill', 'nowhere')"))
        << mLastError;
    ASSERT_EQ(hill->mReferencedScenes.GetSize(), 1);
    // The referenced scene's agents come into the open one.
    ASSERT_NE(Find("crate"), nullptr);
    EXPECT_EQ(Find("crate")->GetScene(), hill);
    ExpectVector(WorldPos("crate"), Vector3(2, 0, 0), 1e-5f);
    ASSERT_NE(hill->FindAgentInfo(Symbol("crate")), nullptr);
    EXPECT_EQ(hill->FindAgentInfo(Symbol("crate"))->mhSourceScene.GetObject(), cellar);
    EXPECT_EQ(cellar->FindAgentInfo(Symbol("crate"))->mpAgent.Get(), nullptr) << "the closed scene's record stays bare";
    // Locked down the chain like an open would lock it, so that the close gives back just as much.
    EXPECT_EQ(cave->mpHandleObjectInfo->GetLockCount(), caveLocks + 1);
    struct Case {
        const char* mExpression;
        const char* mResult;
    };
    const Case cases[] = {
        {"SceneIsActive('hill')", "true"},
        {"SceneIsActive('cellar')", "false"},
        {"SceneIsActive(nil)", "false"},
        {"SceneIsActiveByName('HILL.SCENE')", "true"},
        {"SceneIsActiveByName('hill')", "false"},
        {"SceneIsHidden('hill')", "false"},
        {"SceneIsHidden('nowhere')", "nil"},
        {"SceneIsActive(SceneFind('hill'))", "true"},
        {"SceneIsActive(SceneGetBottomScene())", "true"},
        {"SceneIsActive(AgentFind('bearer'))", "true"},
        {"TypeName(SceneFind('hill'))", "Handle<Scene>"},
        {"SceneFind('nowhere')", "nil"},
        {"SceneIsActive(SceneGetReferencedScene('hill'))", "false"},
        {"SceneGetReferencedScene('hill', 0) ~= nil", "true"},
        {"SceneGetReferencedScene('hill', 1)", "nil"},
        {"SceneGetReferencedScene('hill', -1)", "nil"},
        {"SceneGetReferencedScene('cave')", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.mExpression), c.mResult) << c.mExpression;

    // The camera questions answer with the agent carrying the scene's active camera.
    EXPECT_EQ(Eval("SceneGetCamera('hill')"), "nil");
    Camera* camera = Camera::AttachToAgent(Find("bearer"));
    ASSERT_NE(camera, nullptr);
    hill->AddCamera(camera);
    EXPECT_EQ(Eval("AgentGetName(SceneGetCamera('hill'))"), "bearer");
    EXPECT_EQ(Eval("AgentGetName(AgentGetCamera('crate'))"), "bearer");
    EXPECT_EQ(Eval("SceneGetCamera('cellar')"), "nil");
    EXPECT_EQ(Eval("SceneGetCamera('nowhere')"), "nil");

    ASSERT_TRUE(Run("SceneHide('hill', true) ScenePrepareToRender('hill') "
                    "SceneAddOnCameraChangeCallback('hill', 'OnCamera') SceneSetRenderPriority('hill', 3.7)"))
        << mLastError;
    EXPECT_TRUE(hill->mbHidden);
    EXPECT_EQ(Eval("SceneGetBottomScene()"), "nil") << "a hidden scene is no bottom scene";
    EXPECT_EQ(hill->mCameraChangeCallbacks, std::vector<String>{String("OnCamera")});
    int32_t priority = 0;
    ASSERT_NE(hill->GetSceneAgent(), nullptr);
    EXPECT_TRUE(hill->GetSceneAgent()->GetAgentProps()->GetKeyValue(Symbol("Scene Render Priority"), priority,
                                                                    PropertySet::eWithParents));
    EXPECT_EQ(priority, 3);

    // A wrong object in place of a scene is a script error; a scene name that loads nothing is silent.
    mLines.clear();
    EXPECT_EQ(Eval("SceneIsHidden('nowhere')"), "nil");
    EXPECT_FALSE(Logged("ScriptError"));
    EXPECT_EQ(Eval("SceneIsHidden({})"), "nil");
    EXPECT_TRUE(Logged("ScriptError"));

    hill->Close();
    EXPECT_EQ(cave->mpHandleObjectInfo->GetLockCount(), caveLocks);
}

} // namespace

namespace {

// Every agent and scene function, with a live agent or scene first and every kind of wrong value after it,
// while a scene with agents hanging on each other is open: nothing raises and nothing crashes. (The engine-wide
// battery calls them with no scene open.)
TEST_F(LuaSceneTest, EveryAgentAndSceneFunctionSurvivesWrongValuesNextToLiveObjects) {
    Scene* hill = MakeScene("hill.scene");
    const char* firsts[] = {"AgentFind('bearer')", "SceneFind('hill')"};
    const char* wrongs[] = {"nil",  "0/0",            "'x'",           "{}", "true", "Vector(1, 2, 3)",
                            "print", "AgentFind('lantern')", "SceneFind('hill')"};
    int calls = 0;
    for (const ScriptFunctionList* list : {&gAgentScriptFunctions, &gSceneScriptFunctions}) {
        for (const ScriptFunctionEntry& entry : list->mEntries) {
            const int arity = int(std::string(entry.mArguments).size()) + 1;
            for (const char* first : firsts) {
                for (const char* wrong : wrongs) {
                    // A fresh open scene for each call: some functions close scenes, delete records or make
                    // agents.
                    Scene::RemoveAllScenes();
                    AddRecord(hill, "bearer", "agent_bearer.prop", Vector3(1, 0, 0));
                    AddRecord(hill, "lantern", "agent_lantern.prop", Vector3(0, 1, 0));
                    hill->Open();
                    ASSERT_TRUE(Run("AgentAttach('lantern', 'bearer')")) << mLastError;
                    std::string call = std::string("return ") + entry.mName + "(" + first;
                    for (int i = 1; i < arity; ++i) call += std::string(", ") + wrong;
                    call += ")";
                    EXPECT_TRUE(Run(call.c_str())) << call << ": " << mLastError;
                    ++calls;
                    Scene::UpdateScenes();
                    ScriptManager::ReapDeadThreads();
                    lua_settop(L, 0);
                }
            }
        }
    }
    EXPECT_GT(calls, 0);
}

} // namespace
