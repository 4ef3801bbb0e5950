// Values that scripts describe with a table, the animation functions without an animation to act on, and
// animations played on an agent.

#include "script/ScriptTestSupport.h"

#include "animation/AnimationTestValues.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/LuaAnimatedValue.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentScriptLink.h"
#include "GameEngine/scene/Scene.h"

namespace {

using scripttest::ScriptTest;

// Adds one helper to the script fixture. The tests below drive the Lua state L directly, so they
// check its stack height after the calls under test: a leaked slot would shift the indices that
// later code relies on.
class LuaAnimationTest : public ScriptTest {
protected:
    // A value made from the global table `name`.
    std::unique_ptr<LuaAnimatedValueBase> FromGlobal(const char* name) {
        // The result is a fresh object that the caller owns. It is filled from the table on top of
        // the stack, and the global may be replaced or cleared afterwards, as the destruction test
        // does.
        auto value = std::make_unique<LuaAnimatedValueBase>();
        lua_getglobal(L, name);
        const int top = lua_gettop(L);
        // Index -1 is the table just pushed. The call must leave it there, because the next line
        // compares the stack height with the one taken after the push.
        value->InitializeFromTable(L, -1);
        EXPECT_EQ(lua_gettop(L), top) << "the stack is left as found";
        // Drops the table and whatever else lies on the stack, so a caller that keeps its own
        // values there must push them after this helper.
        lua_settop(L, 0);
        return value;
    }
};

// Runs four tables through the same ComputeValue, which halves its time argument. A float type
// gives 0.5 / 2 = 0.25; the int32 type and the unknown type ignore the function and give 0.5.
TEST_F(LuaAnimationTest, ATableDescribesTheValueAndItsFunctionComputesFloatsOnly) {
    using V = AnimationValueInterfaceBase;
    // One row holds the table's fields and what the value must report. The string '5' is read as
    // kind 5, while behaviour = 3 sets neither behaviour bit and a missing type gives kind 0. An
    // unknown data_type leaves the value type null.
    struct Case {
        const char* table;
        MetaClassDescription* type;
        int kind;
        uint32_t behaviour;
        float expect;
    } cases[] = {
        {"{name = 'x', data_type = 'float', type = 4, behaviour = 2}", TypeDescriptionOf<float>(), 4,
         V::eValueBehaviour2, 0.25f},
        {"{name = 'x', data_type = 'int32', type = '5', behaviour = 1}", TypeDescriptionOf<int>(), 5, V::eValueBehaviour1,
         0.5f},
        {"{name = 7, data_type = 'float', behaviour = 3}", TypeDescriptionOf<float>(), 0, 0, 0.25f},
        {"{name = 'x', data_type = 'no such type'}", nullptr, 0, 0, 0.5f},
    };
    for (const Case& c : cases) {
        // Replaces the global in each round and then attaches ComputeValue to the new table, so no
        // field of an earlier row can carry over.
        ASSERT_TRUE(Run((std::string("entry = ") + c.table + " function entry:ComputeValue(c, t) return t / 2 end").c_str()));
        auto value = FromGlobal("entry");
        EXPECT_EQ(value->GetValueType(), c.type) << c.table;
        EXPECT_EQ(value->GetValueKind(), c.kind) << c.table;
        // Masks the two behaviour bits, so other flags that the value may hold do not disturb the
        // comparison.
        EXPECT_EQ(value->mFlags & (V::eValueBehaviour1 | V::eValueBehaviour2), c.behaviour) << c.table;
        // A marker below the call's own work. The height must be 1 again afterwards, which shows
        // that the call neither left its results behind nor popped a slot that belongs to its
        // caller.
        lua_pushinteger(L, 99);
        float out = 0.0f;
        value->ComputeScriptValue(&out, nullptr, 0.5f);
        EXPECT_EQ(out, c.expect) << c.table;
        EXPECT_EQ(lua_gettop(L), 1) << "the stack is left as found";
        lua_settop(L, 0);
    }
    // The global still holds the last row's table. Its data type is unknown, yet its name is read
    // all the same.
    EXPECT_EQ(FromGlobal("entry")->mName, Symbol("x"));

    // A function that fails or is missing leaves 0.5, and the stack as found.
    ASSERT_TRUE(Run("broken = {data_type = 'float', ComputeValue = function() local t = nil return t.x end} bare = {data_type = 'float'}"));
    // The first function indexes nil and raises an error, the second table has no function. As out
    // starts at 0, the 0.5 found afterwards was written by the call itself.
    for (const char* name : {"broken", "bare"}) {
        auto value = FromGlobal(name);
        float out = 0.0f;
        value->ComputeScriptValue(&out, nullptr, 1.0f);
        EXPECT_EQ(out, 0.5f) << name;
        EXPECT_EQ(lua_gettop(L), 0) << name;
    }
}

TEST_F(LuaAnimationTest, TheValueLetsItsTableGoWhenItIsDestroyed) {
    // The finalizer sets a global flag, which makes the moment of collection visible to the test.
    ASSERT_TRUE(Run("collected = false held = setmetatable({data_type = 'float'}, {__gc = function() collected = true end})"));
    auto value = FromGlobal("held");
    // With the global gone, the value's own reference is what keeps the table alive. A full
    // collection must therefore leave the flag false.
    ASSERT_TRUE(Run("held = nil collectgarbage() collectgarbage()"));
    EXPECT_EQ(Eval("collected"), "false") << "the value holds its table";
    // Destroying the value gives up its reference. The table becomes garbage at this point, but
    // the finalizer waits for the next collection.
    value.reset();
    ASSERT_TRUE(Run("collectgarbage() collectgarbage()"));
    EXPECT_EQ(Eval("collected"), "true");
}

// The failure answer depends on the function: false for those that make or clear something, 0 for
// a length and nil for a name.
TEST_F(LuaAnimationTest, WithoutAnAnimationNothingIsMadeOrCleared) {
    struct Case {
        const char* question;
        const char* expect;
    } cases[] = {
        {"AnimationAddLuaEntry('missing.anm', {name = 'x'})", "false"},
        {"AnimationClear('missing.anm')", "false"},
        {"AnimationGetLength('missing.anm')", "0"},
        {"AnimationGetName('missing.anm')", "nil"},
        {"AnimationCreate('any')", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.question), c.expect) << c.question;
}

// The lantern on the hill, and "flicker.anm": 2 s of "Flame Height" held at 0.75.
class LuaPlayAnimationTest : public ScriptTest {
protected:
    // Builds a scene with one agent and registers a hand-made animation under a resource name, so
    // that scripts can find it by that name without a file.
    void SetUp() override {
        ScriptTest::SetUp();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        InstallAgentScriptLink();
        mpScene = std::make_unique<Scene>();
        mpScene->mName = "hill";
        Scene::AgentInfo* lantern = mpScene->AddAgentInfo("lantern", Handle<PropertySet>());
        ASSERT_NE(lantern, nullptr);
        // The resting height is 0.5 and the animation holds 0.75, so a reading tells at once
        // whether the animation reached the agent.
        lantern->mAgentSceneProps.SetKeyValue<float>(kFlameHeight, 0.5f, true);
        mpScene->Open();
        mAnimation.mName = Symbol("flicker.anm");
        mAnimation.mLength = 2.0f;
        auto* value = new animtest::FixedValue<float>(0.75f);
        value->mName = kFlameHeight;
        value->SetValueKind(AnimationManager::kValueKindProperty);
        ASSERT_TRUE(mAnimation.AddValue(value));
        // The record points at a member of this fixture, not at a heap object of its own. TearDown
        // must therefore empty the record before the fixture goes away.
        mRecord = HandleObjectInfoTable::CreateForObject(&mAnimation, TypeDescriptionOf<Animation>(), true,
                                                         Symbol("flicker.anm"));
    }
    // Scripts stop first, since they may hold controllers and agents. The scene and the
    // controllers follow, and the animation's record is emptied once the controllers have been
    // killed and updated.
    void TearDown() override {
        ScriptManager::Shutdown();
        Scene::RemoveAllScenes();
        mpScene.reset();
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        // Takes the address of mAnimation out of the record, so the handle table keeps no pointer
        // into the fixture once it is destroyed.
        if (HandleObjectInfo* record = mRecord.GetHandleObjectInfo()) record->mpObject.store(nullptr);
        mRecord = HandleBase();
        RemoveAgentScriptLink();
        ScriptTest::TearDown();
    }
    // One step of the game: controllers advance, managers mix their values into the properties,
    // then script threads run. In this order a thread that wakes sees the state of the same frame.
    void Frame(float seconds) {
        PlaybackController::UpdateAll(seconds, seconds);
        AnimationManager::UpdateAll(0xFFFFFFFE);
        ScriptManager::Update(seconds);
    }
    // Gives -1 when the agent or its key is missing, a height that no test here expects, so a
    // failed lookup cannot pass for 0.5 or 0.75.
    static float Height() {
        float value = -1.0f;
        Agent* lantern = Agent::FindAgent(Symbol("lantern"));
        if (lantern) lantern->GetRuntimeProps()->GetKeyValue<float>(kFlameHeight, value, PropertySet::eWithParents);
        return value;
    }

    static inline const Symbol kFlameHeight{"Flame Height"};
    std::unique_ptr<Scene> mpScene;
    Animation mAnimation;
    HandleBase mRecord;
};

// The rows vary the optional arguments. Priority defaults to 0 and a fraction is cut, so 3.7 gives
// 3. Looping comes from the fourth argument or from the Looping form.
TEST_F(LuaPlayAnimationTest, PlayFunctionsHandTheAgentAControllerNamedAfterTheAnimation) {
    struct Case {
        const char* play;
        const char* priority;
        const char* looping;
    } cases[] = {
        {"PlayAnimation('lantern', 'flicker.anm')", "0", "false"},
        {"PlayAnimation('lantern', 'flicker.anm', 3.7)", "3", "false"},
        {"PlayAnimation('lantern', 'flicker.anm', -2, true)", "-2", "true"},
        {"PlayAnimationLooping('lantern', 'flicker.anm')", "0", "true"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run((std::string("c = ") + c.play).c_str())) << c.play;
        EXPECT_EQ(Eval("ControllerGetPriority(c)"), c.priority) << c.play;
        EXPECT_EQ(Eval("ControllerFind('flicker.anm') == c"), "true") << c.play;
        EXPECT_EQ(Eval("ControllerIsPlaying(c)"), "true") << c.play;
        EXPECT_EQ(Eval("ControllerGetLength(c)"), "2") << c.play;
        // The previous row killed its controller, and the new one is expected at the tail of the
        // global list.
        auto* controller = PlaybackController::List().GetTail();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->IsLooping() ? "true" : "false", std::string(c.looping)) << c.play;
        EXPECT_EQ(Eval("#AgentGetControllers('lantern')"), "1") << c.play;
        EXPECT_EQ(Eval("AgentGetControllers('lantern')[1] == c"), "true") << c.play;
        EXPECT_EQ(Eval("AgentGetPriorityOfHighestPriorityContoller('lantern')"), c.priority) << c.play;
        // The property changes when the managers mix, so one short frame has to pass before the
        // height is read.
        Frame(0.1f);
        EXPECT_FLOAT_EQ(Height(), 0.75f) << c.play;
        // The agent's controller count must drop to 0 at the kill itself, without a frame in
        // between.
        ASSERT_TRUE(Run("ControllerKill(c) c = nil"));
        EXPECT_EQ(Eval("#AgentGetControllers('lantern')"), "0") << c.play;
    }
    // The highest of several.
    ASSERT_TRUE(Run("a = PlayAnimation('lantern', 'flicker.anm', 4) b = PlayAnimation('lantern', 'flicker.anm', 9)"));
    EXPECT_EQ(Eval("AgentGetPriorityOfHighestPriorityContoller('lantern')"), "9");
    EXPECT_EQ(Eval("#AgentGetControllers('lantern')"), "2");
}

TEST_F(LuaPlayAnimationTest, WithoutAnAgentOrAnAnimationNothingPlays) {
    for (const char* play : {"PlayAnimation('nobody', 'flicker.anm')", "PlayAnimation('lantern', 'missing.anm')",
                             "PlayAnimationLooping(nil, 'flicker.anm')", "PlayAnimationAndWait('nobody', 'flicker.anm')"}) {
        EXPECT_EQ(Eval(play), "nil") << play;
        // An empty global list shows that a refused call leaves no controller behind, which the
        // nil answer alone would not prove.
        EXPECT_EQ(PlaybackController::List().GetHead(), nullptr) << play;
    }
    EXPECT_EQ(Eval("#AgentGetControllers('lantern')"), "0");
    // An unknown agent answers the smallest 32-bit integer, a value below any real priority, so a
    // script can compare it without a special case.
    EXPECT_EQ(Eval("AgentGetPriorityOfHighestPriorityContoller('nobody')"), "-2147483648");
}

TEST_F(LuaPlayAnimationTest, TheWaitingFormSleepsUntilTheAnimationEndsAndReadsAPriorityOnlyFromThreeArguments) {
    // The thread body runs at once up to the wait, so the controller exists as soon as ThreadStart
    // returns while done is still 0.
    ASSERT_TRUE(Run("done = 0 ThreadStart(function() PlayAnimationAndWait('lantern', 'flicker.anm', 5, true) "
                    "done = done + 1 end)"));
    EXPECT_EQ(Eval("done"), "0");
    EXPECT_EQ(Eval("AgentGetPriorityOfHighestPriorityContoller('lantern')"), "0") << "four arguments: priority 0";
    EXPECT_EQ(Eval("ControllerGetPriority(ControllerFind('flicker.anm'))"), "0");
    // Twenty frames of 0.25 s allow 5 s for an animation of 2 s. The bound makes the test fail
    // rather than hang if the thread does not wake.
    for (int i = 0; i < 20 && Eval("done") == "0"; ++i) Frame(0.25f);
    EXPECT_EQ(Eval("done"), "1");
    EXPECT_EQ(Eval("#AgentGetControllers('lantern')"), "0") << "the ended controller left the manager";

    ASSERT_TRUE(Run("ThreadStart(function() PlayAnimationAndWait('lantern', 'flicker.anm', 5) end)"));
    EXPECT_EQ(Eval("AgentGetPriorityOfHighestPriorityContoller('lantern')"), "5");

    // Outside a thread the animation plays, and the wait is a script error.
    mLines.clear();
    // Run succeeds and the statement after the call is executed, so the failed wait is logged and
    // does not abort the chunk.
    EXPECT_TRUE(Run("PlayAnimationAndWait('lantern', 'flicker.anm') after = true"));
    EXPECT_EQ(Eval("after"), "true");
    EXPECT_EQ(CountLines("ScriptError"), 1);
    // The thread's controller from the three-argument call is still playing next to the one just
    // started.
    EXPECT_EQ(Eval("#AgentGetControllers('lantern')"), "2");
}

} // namespace
