// The per-frame scene step over real ".scene" files: open, add and remove requests carried out inside the
// step, the scripts' notifications, agents created, set up and destroyed while scripts hold them, and
// damaged files that open nothing.

#include "script/ScriptTestSupport.h"
#include "WalkBoxesTestSupport.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;
using namespace scenetest;

// One agent record to be written into a scene file. The last member has a default, so {"fox", {1,
// 0, 0}} makes a record that is not transient.
struct RecordSpec {
    const char* name;
    Vector3 position;
    bool transient = false;
};

class SceneStepTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        WriteScene("forest.scene", "forest", {{"forest", {}}, {"fox", {1, 0, 0}}, {"spark", {0, 0, 0}, true}});
        WriteScene("cave.scene", "cave", {{"bat", {0, 3, 0}}});
        WriteScene("meadow.scene", "meadow", {{"bee", {2, 2, 2}}});
        mFolder.Write("broken.scene", CutScene());
        MountFolder();
        // The handlers log the type of their argument, so "opened:table" proves that a script got
        // the scene as a table and not nil.
        ASSERT_TRUE(Run("log = {} "
                        "function note(text) table.insert(log, text) end "
                        "function EngineOnSceneOpenFinished(scene) note('opened:' .. type(scene)) end "
                        "function EngineOnSceneAddFinished(scene) note('added:' .. type(scene)) end"));
    }
    // The request queues are static and outlive a test, so they are emptied here; a request left
    // behind would be carried out by the next test's first step. The agent list is checked after
    // the scenes are gone and before the script side is torn down.
    void TearDown() override {
        Scene::RemoveAllScenes();
        Scene::ClearPendingOpen();
        Scene::PendingSceneAdds().Clear();
        Scene::PendingSceneRemovals().Clear();
        EXPECT_TRUE(Agent::AgentList().IsEmpty());
        ScriptTest::TearDown();
    }

    void WriteScene(const char* file, const char* name, const std::vector<RecordSpec>& records) {
        Scene scene;
        scene.mName = name;
        for (const RecordSpec& r : records) {
            Scene::AgentInfo* info = scene.AddAgentInfo(r.name, Handle<PropertySet>());
            ASSERT_NE(info, nullptr);
            info->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartPosition(), r.position, true);
            // Written for every record, false included, so the records in a file differ by the
            // key's value and not by its presence.
            info->mAgentSceneProps.SetKeyValue(AgentSceneKeys::Transient(), r.transient, true);
        }
        const Bytes bytes = ReadAll(Store(scene, file));
        // Built from a range, the string keeps zero bytes that a C string would end at.
        mFolder.Write(file, std::string(bytes.begin(), bytes.end()));
    }
    // A scene file cut inside its records.
    std::string CutScene() {
        Scene scene;
        scene.mName = "broken";
        for (const char* name : {"a", "b", "c"}) scene.AddAgentInfo(name, Handle<PropertySet>());
        const Bytes bytes = ReadAll(Store(scene, "broken.scene"));
        // Keeps the first three quarters, rounded down: of 401 bytes, 300 stay.
        return std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * 3 / 4));
    }

    // One frame's scene steps, in the frame's order.
    static void Step() {
        // Requests are carried out first, so agents created by an open or add can be set up within
        // the same step.
        Scene::UpdateScenes();
        Agent::SetupPendingAgents();
    }
    // Joins the entries with commas and starts a new log, so each call returns what was noted
    // since the last one, or an empty string. note() looks up the global at every call and so
    // writes to the new table.
    std::string TakeLog() {
        const std::string text = Eval("table.concat(log, ',')");
        Run("log = {}");
        return text;
    }
    static std::vector<std::string> OpenNames() {
        std::vector<std::string> names;
        Scene::OpenSceneList().ForEach([&](Scene* scene) { names.push_back(scene->GetName().c_str()); });
        return names;
    }
    static bool Alive(const char* agent) { return Agent::FindAgent(Symbol(agent)) != nullptr; }
};

TEST_F(SceneStepTest, RequestsWaitForTheStepAndOpenReplacesEveryScene) {
    Scene::RequestOpen(ResourceAddress("forest.scene"), "note('text')");
    EXPECT_TRUE(OpenNames().empty()) << "a request only queues";
    Step();
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"forest"}));
    // The request's own text runs before the general notification.
    EXPECT_EQ(TakeLog(), "text,opened:table");
    EXPECT_TRUE(Alive("fox"));
    EXPECT_TRUE(Alive("forest"));
    EXPECT_FALSE(Alive("spark")) << "transient records are dropped when the file is read";
    // This pointer is read again after the cave has replaced the forest: closing a scene does not
    // destroy the Scene object.
    Scene* forest = Scene::FindScene(Symbol("forest"));
    ASSERT_NE(forest, nullptr);
    // The record bearing the scene's own name supplies the scene agent.
    EXPECT_EQ(forest->mpSceneAgent.Get(), Agent::FindAgent(Symbol("forest")));
    EXPECT_FLOAT_EQ(Agent::FindAgent(Symbol("fox"))->GetWorldPosition().x, 1.0f);
    EXPECT_TRUE(Agent::PendingAgentList().IsEmpty());
    EXPECT_FALSE(Scene::GetPendingOpen(nullptr, nullptr));

    // An empty name is no open: nothing closes.
    Scene::RequestOpen(ResourceAddress(), String());
    Step();
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"forest"}));

    Scene::RequestOpen(ResourceAddress("cave.scene"), String());
    Step();
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"cave"}));
    EXPECT_FALSE(Alive("fox"));
    EXPECT_TRUE(Alive("bat"));
    EXPECT_NE(forest->FindAgentInfo(Symbol("fox")), nullptr) << "closing keeps the kept records";
}

TEST_F(SceneStepTest, AnOpenAndAnAddInOneFrameNotifyInThatOrder) {
    // The add is requested first but carried out second. In the order of the requests, the open
    // would have closed the meadow again and left "forest" alone on the list.
    Scene::RequestAdd(ResourceAddress("meadow.scene"), "note('meadow text')");
    Scene::RequestOpen(ResourceAddress("forest.scene"), String());
    Step();
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"forest", "meadow"}));
    EXPECT_EQ(TakeLog(), "opened:table,meadow text,added:table");
    EXPECT_TRUE(Alive("bee") && Alive("fox"));

    // Adding an open scene runs its text and notification again, without opening it twice.
    Agent* bee = Agent::FindAgent(Symbol("bee"));
    Scene::RequestAdd(ResourceAddress("meadow.scene"), "note('again')");
    // A second request for the same scene in one frame is dropped together with its text: the log
    // shows "again" and a single notification.
    Scene::RequestAdd(ResourceAddress("meadow.scene"), "note('twice')");
    Step();
    EXPECT_EQ(TakeLog(), "again,added:table");
    // The same pointer as before the step: the repeated add kept the meadow's agents instead of
    // creating them anew.
    EXPECT_EQ(Agent::FindAgent(Symbol("bee")), bee);

    // Removals close by name; a name no open scene carries is dropped.
    Scene::RequestRemove(Symbol("meadow"));
    Scene::RequestRemove(Symbol("nowhere"));
    Step();
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"forest"}));
    EXPECT_FALSE(Alive("bee"));
    // The unknown name has left the queue too, so it does not wait for a later scene that might
    // carry it.
    EXPECT_EQ(Scene::PendingSceneRemovals().GetSize(), 0);
}

TEST_F(SceneStepTest, ADamagedSceneOpensNothing) {
    Scene::RequestOpen(ResourceAddress("forest.scene"), String());
    Step();
    // Discards what opening the forest left behind, so the checks below see the effects of the two
    // failing requests alone.
    TakeLog();
    mLines.clear();
    Scene::RequestOpen(ResourceAddress("broken.scene"), "note('never')");
    Scene::RequestAdd(ResourceAddress("missing.scene"), "note('never either')");
    Step();
    EXPECT_TRUE(OpenNames().empty()) << "the open closed every scene first";
    EXPECT_EQ(TakeLog(), "") << "no text, no notification";
    // The reader says what failed; the scene step says what it did not open.
    EXPECT_TRUE(Logged("ResourceLocation", "broken.scene"));
    EXPECT_TRUE(Logged("Scene", "broken.scene could not be opened"));
    EXPECT_TRUE(Logged("Scene", "could not be added"));
    EXPECT_TRUE(Agent::AgentList().IsEmpty());
}

TEST_F(SceneStepTest, ScriptsSetAgentsUpAndHoldThemPastTheirEnd) {
    // The failing callback is registered first on purpose; behind the collecting one it would not
    // show that later callbacks still run.
    ASSERT_TRUE(Run("held = {} "
                    "EngineAddOnAgentSetupCallback(function(agent) error('a failing callback stops nothing') end) "
                    "EngineAddOnAgentSetupCallback(function(agent) table.insert(held, agent) end)"));
    Scene::RequestOpen(ResourceAddress("forest.scene"), String());
    Step();
    // The two are "forest" and "fox"; "spark" is transient and did not survive the reading of the
    // file.
    EXPECT_EQ(Eval("#held"), "2") << "each agent set up once, after the failing callback";
    EXPECT_EQ(Eval("type(held[1])"), "table");

    Scene* forest = Scene::FindScene(Symbol("forest"));
    ASSERT_NE(forest, nullptr);
    // A weak pointer shows when the agent goes without keeping it alive itself.
    WeakPtr<Agent> fox(Agent::FindAgent(Symbol("fox")));
    forest->QueueAgentForDeletion(fox.Get());
    EXPECT_TRUE(fox) << "deletion waits for the step";
    Step();
    EXPECT_FALSE(fox);
    // Deleting an agent takes its record out of the scene as well, unlike closing the scene, which
    // leaves the records in place.
    EXPECT_EQ(forest->FindAgentInfo(Symbol("fox")), nullptr);
    // The scripts still hold the tables of the dead agent: reading them reaches nothing.
    EXPECT_EQ(Eval("type(held[1]) .. type(held[2])"), "tabletable");
    Run("held = nil collectgarbage()");

    // An agent created by a script-like call while the scene is open is set up at once.
    Ptr<Agent> lamp = forest->CreateAgent("lamp", Handle<PropertySet>(), Vector3(0, 1, 0), Quaternion(0, 0, 0, 1), false);
    ASSERT_TRUE(lamp);
    // No Step comes between the creation and this check, so the setup cannot have come from the
    // frame's own pass over pending agents.
    EXPECT_FALSE(Agent::PendingAgentList().GetHead() == lamp.Get());
}

TEST_F(SceneStepTest, ScriptsHearOfAnOpenBeforeItHappens) {
    ASSERT_TRUE(Run("function EngineOnScenePreOpen(name) note('pre:' .. name) end"));
    Scene::NotifyPreOpen("forest");
    EXPECT_EQ(TakeLog(), "pre:forest");
    // SetUp defines no such handler, and this returns to that state: a notification without a
    // handler passes silently.
    ASSERT_TRUE(Run("EngineOnScenePreOpen = nil"));
    Scene::NotifyPreOpen("forest");
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(SceneStepTest, OpenScenesStandByPriorityWhateverTheirOrderOfOpening) {
    struct Entry {
        const char* file;
        int32_t priority;
    };
    // Opened with priorities 5, -1, 5, the scenes stand as cave (-1), forest (5), meadow (5):
    // lowest first, and equal priorities in order of opening.
    const Entry entries[] = {{"forest.scene", 5}, {"cave.scene", -1}, {"meadow.scene", 5}};
    std::vector<Handle<Scene>> handles;
    for (const Entry& e : entries) {
        handles.emplace_back(ResourceAddress(e.file));
        Scene* scene = handles.back().GetObject();
        ASSERT_NE(scene, nullptr) << e.file;
        // Set before Open, so the value is there when the scene takes its place on the list.
        scene->mRenderPriority = e.priority;
        scene->Open();
    }
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"cave", "forest", "meadow"}));
    // Open scenes hold their resources: a lock each while open, none after.
    HandleObjectInfo* record = handles[0].GetHandleObjectInfo();
    // The one lock comes from the open scene and not from the handle: handles[0] still exists
    // below, when the count is 0.
    EXPECT_EQ(record->GetLockCount(), 1);
    Scene::RemoveAllScenes();
    EXPECT_EQ(record->GetLockCount(), 0);
    EXPECT_TRUE(OpenNames().empty());
}

// State of the fake clock, a global because the time source is a plain function pointer and can
// capture nothing. Readings give 50, 100, 150 and so on, whatever the real time.
uint32_t gClockMs = 0;
uint32_t FiftyMillisecondsPerReading() { return gClockMs += 50; }

TEST_F(SceneStepTest, EachSceneClockRunsAtItsOwnScale) {
    Scene::RequestOpen(ResourceAddress("forest.scene"), String());
    Scene::RequestAdd(ResourceAddress("cave.scene"), String());
    Step();
    Scene* forest = Scene::FindScene(Symbol("forest"));
    Scene* cave = Scene::FindScene(Symbol("cave"));
    ASSERT_TRUE(forest && cave);
    forest->mTimeScale = 2.0f;
    cave->mTimeScale = 0.0f;
    // The step above may already have moved the timers, so the test compares differences and not
    // absolute times.
    const float forestBefore = forest->mPreloadTimer.mTime;
    const float caveBefore = cave->mPreloadTimer.mTime;

    FrameClock& clock = GameEngine::GetFrameClock();
    clock.SetTimeSource(&FiftyMillisecondsPerReading);
    // Stamped after the source is swapped, so the frame does not begin on the real clock and end
    // on the fake one.
    clock.Stamp();
    clock.UpdateFrameTime(false);
    // Read back instead of assumed. For a frame time of 0.05 the forest must gain 0.1 and the cave
    // nothing.
    const float frameTime = clock.GetFrameTime();
    Step();
    // The frame clock is shared with other tests, so its source is put back before the assertion
    // below, which can leave the test early.
    clock.SetTimeSource(nullptr);
    ASSERT_GT(frameTime, 0.0f);
    EXPECT_FLOAT_EQ(forest->mPreloadTimer.mTime - forestBefore, 2.0f * frameTime);
    EXPECT_EQ(cave->mPreloadTimer.mTime, caveBefore) << "a scene of time scale 0 stands still";
}

} // namespace
