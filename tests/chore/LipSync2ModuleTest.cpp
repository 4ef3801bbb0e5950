/*
 * Attaches the lip-sync 2 module to agents and offers it lines to play, to show who gets the
 * module and when it takes a line. The attach step is found by name in the agent module table and
 * called directly, once for an agent that inherits the module's properties and once for one that
 * does not. Installation and the preference behind the switch are global state, so they are put in
 * place test by test. A line is taken only when the switch is on, the agent has the module and the
 * animation exists.
 */
#include "chore/ActingSceneTestSupport.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/LipSync2.h"
#include "GameEngine/meta/ObjOwner.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/AgentModules.h"

#include <cstring>

namespace {

using actingtest::ActingSceneTest;

// Bob inherits "module_lipsync.prop", Cat does not; agent set-up runs the module table's "LipSync2" row.
class LipSync2ModuleTest : public ActingSceneTest {
public:
    void SetUp() override {
        ActingSceneTest::SetUp();
        for (const char* name : {"Bob", "Cat"}) ASSERT_NE(Add(name, Vector3(0, 0, 0), false), nullptr);
        Open();
        // Registered below as "line.anm", so that name leads to a real animation, while
        // "missing.anm" is never created.
        auto* line = static_cast<Animation*>(TypeDescriptionOf<Animation>()->New());
        line->mLength = 2.0f;
        HandleObjectInfoTable::CreateForObject(line, TypeDescriptionOf<Animation>(), true, Symbol("line.anm"));
        mModule = Handle<PropertySet>(String("module_lipsync.prop"));
        Find("Bob")->GetAgentProps()->AddParent(mModule, true, true, false, false);
    }
    void TearDown() override {
        // Runs even when the test has already uninstalled the module, so that no installation
        // carries over into the next test.
        UninstallLipSync2();
        Scene::RemoveAllScenes();
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        // Members are destroyed only after tear-down, so the handle is let go here, before the
        // base fixture takes down what it refers to.
        mModule.Clear();
        ActingSceneTest::TearDown();
    }

    static Agent* Find(const char* name) { return Agent::FindAgent(Symbol(name)); }
    static LipSync2* ModuleOf(const char* name) { return Find(name)->GetNode()->FindObjData<LipSync2>(Symbol()); }
    // What agent set-up does for the lip-sync 2 row.
    void SetUpAgent(const char* name) {
        // The row is found by name, so its place in the table does not matter. A row without an
        // attach function is passed over.
        const AgentModules::Step* steps = AgentModules::GetSteps();
        for (int32_t i = 0; i < AgentModules::kStepCount; ++i)
            if (std::strcmp(steps[i].mModule, "LipSync2") == 0 && steps[i].mAttach) steps[i].mAttach(*Find(name), mModule);
    }
    void SetSwitch(bool on) {
        mpPreferences->SetKeyValue<bool>(Symbol("Enable LipSync 2.0"), on, true);
        // A changed preference reaches its listeners through pending callbacks, so the flush is
        // needed before the switch is read.
        PropertySet::FlushPendingCallbacks();
    }

    Handle<PropertySet> mModule; // made once the handle table exists
};

TEST_F(LipSync2ModuleTest, SetUpGivesInheritingAgentsTheModuleOnceInstalled) {
    SetUpAgent("Bob");
    EXPECT_EQ(ModuleOf("Bob"), nullptr) << "nothing attaches before start-up installs the module";
    InstallLipSync2();
    SetUpAgent("Bob");
    SetUpAgent("Cat");
    LipSync2* module = ModuleOf("Bob");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->mpAgent.Get(), Find("Bob"));
    EXPECT_EQ(ModuleOf("Cat"), nullptr);
    UninstallLipSync2();
    SetUpAgent("Cat");
    // The agent now inherits the properties as well, so the uninstalled module is the one thing
    // left that keeps it from getting one.
    Find("Cat")->GetAgentProps()->AddParent(mModule, true, true, false, false);
    SetUpAgent("Cat");
    EXPECT_EQ(ModuleOf("Cat"), nullptr);
    // The module goes with its agent (the node deletes it through its description).
    Scene::RemoveAllScenes();
}

TEST_F(LipSync2ModuleTest, TheSwitchFollowsThePreferenceAndDecidesWhoMouthsALine) {
    // Turned on before installing, to show that the preference alone enables nothing.
    SetSwitch(true);
    EXPECT_FALSE(IsLipSync2Enabled());
    InstallLipSync2();
    EXPECT_TRUE(IsLipSync2Enabled()) << "the value held at start-up counts";
    InstallLipSync2(); // a restart registers once more
    SetUpAgent("Bob");
    ASSERT_NE(ModuleOf("Bob"), nullptr);

    const Handle<Animation> line(String("line.anm"));
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(2.0f);
    struct Case {
        const char* what;
        bool on;
        const char* agent;
        bool animation;
        bool taken;
    };
    // Each of the first three rows lacks one condition, and the last has them all. It has to come
    // last, because a line once taken stays in Bob's module and would upset the zero counts
    // expected before it.
    const Case cases[] = {
        {"switched off", false, "Bob", true, false},
        {"no module", true, "Cat", true, false},
        {"no animation", true, "Bob", false, false},
        {"switched on with a module", true, "Bob", true, true},
    };
    for (const Case& c : cases) {
        SetSwitch(c.on);
        EXPECT_EQ(IsLipSync2Enabled(), c.on) << c.what;
        const Handle<Animation> played = c.animation ? line : Handle<Animation>(String("missing.anm"));
        EXPECT_EQ(PlayLipSync2Line(Find(c.agent), played, controller.Get()), c.taken) << c.what;
        // Looks at Bob's module even in Cat's row, so a line that went to the wrong agent would
        // show.
        EXPECT_EQ(ModuleOf("Bob")->mPhonemeAnimations.count(controller.Get()), c.taken ? 1u : 0u) << c.what;
    }
    EXPECT_FALSE(PlayLipSync2Line(nullptr, line, controller.Get()));
    EXPECT_FALSE(PlayLipSync2Line(Find("Bob"), line, nullptr));
    // Once uninstalled, the switch is off and no longer follows the key.
    UninstallLipSync2();
    EXPECT_FALSE(IsLipSync2Enabled());
    // Going off and then on makes sure that the value really changes, so a listener left behind
    // would have been called.
    SetSwitch(false);
    SetSwitch(true);
    EXPECT_FALSE(IsLipSync2Enabled());
}

} // namespace
