// An agent's property sets, placement and state as scripts reach them by the agent's name.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentScriptLink.h"
#include "GameEngine/scene/Mover.h"
#include "GameEngine/scene/Scene.h"

#include <cmath>
#include <memory>

namespace {

using scripttest::ScriptTest;

// Runs the agent functions from Lua on a small open scene and compares the answers as text. SetUp
// describes a hero and a rock in scene records, gives the hero two class sets as parents, and
// opens the scene. A property is then looked for in the agent's runtime set, next in its scene
// record, and last in the class sets, so the tests give one key different values at different
// levels to see which one answers. The time below is moved by hand, for the test that needs a
// frame of known length.
uint32_t gNowMs = 0;
// Handed to the frame clock as its time source; it reads the global so that a test can move time
// between two clock calls.
uint32_t TestMilliseconds() { return gNowMs; }

// The hill with a hero of two classes and a plain rock; the hero's classes hold keys the record does not.
class LuaAgentPropertiesTest : public ScriptTest {
protected:
    // The records and their parents are complete before Open, and the hero can be looked up only
    // after it. The script link is installed before the agents exist and, in TearDown, removed
    // after they are gone.
    void SetUp() override {
        ScriptTest::SetUp();
        InstallAgentScriptLink();
        mpWalker = NewNamedSet("class_walker.prop");
        mpWalker->SetKeyValue<float>(Symbol("Walk Speed"), 1.5f, true);
        mpWalker->SetKeyValue<int32_t>(Symbol("Legs"), 2, true);
        mpTalker = NewNamedSet("class_talker.prop");
        mpTalker->SetKeyValue<String>(Symbol("Voice"), String("low"), true);
        mpScene = std::make_unique<Scene>();
        mpScene->mName = "hill";
        Scene::AgentInfo* hero = mpScene->AddAgentInfo("hero", Handle<PropertySet>());
        ASSERT_NE(hero, nullptr);
        hero->mAgentSceneProps.AddParent(mpWalker->GetHandleToSelf(), true, true, false, false);
        hero->mAgentSceneProps.AddParent(mpTalker->GetHandleToSelf(), true, true, false, false);
        // This hides the walker class's 1.5, so an answer of 2.5 shows that the record is asked
        // before its parents.
        hero->mAgentSceneProps.SetKeyValue<float>(Symbol("Walk Speed"), 2.5f, true);
        ASSERT_NE(mpScene->AddAgentInfo("rock", Handle<PropertySet>()), nullptr);
        mpScene->Open();
        mpHero = Agent::FindAgent(Symbol("hero"));
        ASSERT_NE(mpHero, nullptr);
    }
    // The scenes are removed while the Scene object still exists, and only then is it freed. The
    // time source is dropped here, not in the turning test, so that it also goes when an assertion
    // ends that test early.
    void TearDown() override {
        Scene::RemoveAllScenes();
        mpScene.reset();
        RemoveAgentScriptLink();
        GameEngine::GetFrameClock().SetTimeSource(nullptr);
        ScriptTest::TearDown();
    }

    std::unique_ptr<Scene> mpScene;
    // Not owned: the agent goes with the scene, so this pointer must not be used after
    // RemoveAllScenes.
    Agent* mpHero = nullptr;
    PropertySet* mpWalker = nullptr;
    PropertySet* mpTalker = nullptr;
};

TEST_F(LuaAgentPropertiesTest, PropertiesReadThroughTheChainAndWriteIntoTheRuntimeSet) {
    EXPECT_EQ(Eval("AgentGetProperty('hero', 'Legs')"), "2");
    EXPECT_EQ(Eval("AgentGetProperty('hero', 'Walk Speed')"), "2.5");
    ASSERT_TRUE(Run("AgentSetProperty('hero', 'Walk Speed', 4)"));
    EXPECT_EQ(Eval("AgentGetProperty('hero', 'Walk Speed')"), "4");
    // The record keeps the scene's value; the change went to the runtime set.
    EXPECT_EQ(Eval("PropertyGet(AgentGetSceneProperties('hero'), 'Walk Speed')"), "2.5");
    EXPECT_EQ(Eval("PropertyGet(AgentGetRuntimeProperties('hero'), 'Walk Speed')"), "4");
    EXPECT_EQ(Eval("AgentHasProperty('hero', 'Voice')"), "true");
    EXPECT_EQ(Eval("AgentHasProperty('hero', 'Wings')"), "false");
    EXPECT_EQ(Eval("AgentHasProperty('nobody', 'Voice')"), "false");
    // The record changes to 3, yet the agent still answers 4, because the runtime set covers the
    // record.
    ASSERT_TRUE(Run("AgentSetSceneProperty('hero', 'Walk Speed', 3)"));
    EXPECT_EQ(Eval("PropertyGet(AgentGetSceneProperties('hero'), 'Walk Speed')"), "3");
    EXPECT_EQ(Eval("AgentGetProperty('hero', 'Walk Speed')"), "4");
    EXPECT_EQ(Eval("AgentIsParentProperty('hero', 'class_talker.prop')"), "true");
    EXPECT_EQ(Eval("AgentIsParentProperty('rock', 'class_talker.prop')"), "false");
}

// Passing false as the third argument silences the report; without it the missing key adds one
// line. An unknown agent also gives nil but adds no such line, so the count stays at 1.
TEST_F(LuaAgentPropertiesTest, AMissingKeyIsReportedOnlyWhenAsked) {
    mLines.clear();
    EXPECT_EQ(Eval("AgentGetProperty('hero', 'Wings', false)"), "nil");
    EXPECT_EQ(CountLines("ScriptOutput"), 0);
    EXPECT_EQ(Eval("AgentGetProperty('hero', 'Wings')"), "nil");
    EXPECT_EQ(CountLines("ScriptOutput"), 1);
    EXPECT_EQ(Eval("AgentGetProperty('nobody', 'Wings')"), "nil");
    EXPECT_EQ(CountLines("ScriptOutput"), 1);
}

// select('#') counts the results themselves: the rock gives none at all, which a plain comparison
// could not tell from a single nil.
TEST_F(LuaAgentPropertiesTest, ClassSetsComeAsSeveralResults) {
    EXPECT_EQ(Eval("select('#', AgentGetClassProperties('hero'))"), "2");
    EXPECT_EQ(Eval("select('#', AgentGetClassProperties('rock'))"), "0");
    EXPECT_EQ(Eval("AgentGetClassProperties('nobody')"), "nil");
    // Either order of the two sets is accepted; what matters is that one holds Voice and the other
    // Legs.
    ASSERT_TRUE(Run("local a, b = AgentGetClassProperties('hero') "
                    "found = (PropertyExists(a, 'Voice') and PropertyExists(b, 'Legs')) or "
                    "(PropertyExists(b, 'Voice') and PropertyExists(a, 'Legs'))"));
    EXPECT_EQ(Eval("found"), "true");
}

TEST_F(LuaAgentPropertiesTest, ImportsAndRemovalsGuardTheAgentsOwnSet) {
    PropertySet* source = NewNamedSet("gift.prop");
    source->SetKeyValue<int32_t>(Symbol("Legs"), 6, true);
    source->SetKeyValue<String>(Symbol("Mood"), String("glad"), true);
    ASSERT_TRUE(Run("AgentImportPropertyKeyValues('hero', 'gift.prop')"));
    // The imported 6 covers the walker class's 2 without changing the class.
    EXPECT_EQ(Eval("AgentGetProperty('hero', 'Legs')"), "6");
    EXPECT_EQ(Eval("AgentGetProperty('hero', 'Mood')"), "glad");
    // A fourth argument drops the third: the source names the keys.
    ASSERT_TRUE(Run("AgentRemovePropertyKeyValues('hero', 'gift.prop', 'class_talker.prop', 1)"));
    // With the agent's own 6 removed, the class's 2 shows through again. Mood had no value but the
    // imported one, so nothing is left.
    EXPECT_EQ(Eval("AgentGetProperty('hero', 'Legs')"), "2");
    EXPECT_EQ(Eval("AgentGetProperty('hero', 'Mood', false)"), "nil");
    // An unrelated key set is reported and still used.
    ASSERT_TRUE(Run("AgentImportPropertyKeyValues('hero', 'gift.prop')"));
    mLines.clear();
    ASSERT_TRUE(Run("AgentRemovePropertyKeyValues('hero', 'gift.prop', 'class_walker.prop')"));
    EXPECT_EQ(CountLines("ScriptError"), 1);
    // The walker set names the keys Walk Speed and Legs, so the imported Legs goes and Mood, which
    // is not among them, stays.
    EXPECT_EQ(Eval("AgentGetProperty('hero', 'Legs')"), "2");
    EXPECT_EQ(Eval("AgentGetProperty('hero', 'Mood')"), "glad");
    // The agent's own set as the source imports nothing.
    mLines.clear();
    ASSERT_TRUE(Run("AgentImportPropertyKeyValues('hero', AgentGetProperties('hero'))"));
    EXPECT_EQ(CountLines("ScriptError"), 1);
    // Another agent's values, by the keys of a set.
    ASSERT_TRUE(Run("AgentImportAgentPropertyKeyValues('rock', 'hero', 'class_walker.prop')"));
    // The value is what the hero itself answers, 2.5 from its record, not the 1.5 in the set that
    // names the keys. Voice is not a key of that set and is not copied.
    EXPECT_EQ(Eval("AgentGetProperty('rock', 'Walk Speed')"), "2.5");
    EXPECT_EQ(Eval("AgentGetProperty('rock', 'Voice', false)"), "nil");
}

TEST_F(LuaAgentPropertiesTest, HidingFollowsTheRuntimeVisibleKey) {
    EXPECT_EQ(Eval("AgentIsHidden('hero')"), "false");
    ASSERT_TRUE(Run("AgentHide('hero', true)"));
    EXPECT_EQ(Eval("AgentIsHidden('hero')"), "true");
    EXPECT_EQ(Eval("PropertyGet(AgentGetRuntimeProperties('hero'), 'Runtime: Visible')"), "false");
    ASSERT_TRUE(Run("AgentHide('hero', false)"));
    // Showing the agent again leaves the key in place, so its presence alone does not mean that
    // the agent is hidden.
    EXPECT_TRUE(mpHero->GetRuntimeProps()->ExistKey(Symbol("Runtime: Visible"), false));
    EXPECT_EQ(Eval("AgentIsHidden('hero')"), "false");
    EXPECT_EQ(Eval("AgentIsValid('hero')"), "true");
    // For an unknown name this answers nil, not false; AgentHasProperty, by contrast, answers
    // false for one.
    EXPECT_EQ(Eval("AgentIsValid('nobody')"), "nil");
    EXPECT_EQ(Eval("AgentIsReferenced('hero')"), "false");
    EXPECT_EQ(Eval("AgentIsHidden('nobody')"), "nil");
}

TEST_F(LuaAgentPropertiesTest, RotationsAndPositionsOfTheAgentsNode) {
    ASSERT_TRUE(Run("AgentSetRot('hero', Vector(0, 90, 0))"));
    // Rounded, because turning degrees into a quaternion and back may give a value just beside 90.
    EXPECT_EQ(Eval("math.floor(AgentGetRot('hero').y + 0.5)"), "90");
    ASSERT_TRUE(Run("AgentSetRotFromQuat('hero', {x = 0, y = 0, z = 0, w = 1})"));
    EXPECT_EQ(Eval("AgentGetQuat('hero').w"), "1");
    EXPECT_EQ(Eval("AgentGetWorldPos('hero').x"), "0");
    // Named nodes are skeleton nodes: an agent without a skeleton has none.
    mLines.clear();
    // A missing node is answered in three ways: no position is nil, the quaternion call returns no
    // result at all, and the rotation call returns a vector of zeros. Each of them logs one script
    // error, hence the count of 3.
    EXPECT_EQ(Eval("AgentGetPos('hero', 'head')"), "nil");
    EXPECT_EQ(Eval("select('#', AgentGetQuat('hero', 'head'))"), "0");
    EXPECT_EQ(Eval("AgentGetRot('hero', 'head').x"), "0");
    EXPECT_EQ(CountLines("ScriptError"), 3);
    EXPECT_EQ(Eval("AgentHasNode('hero', 'head')"), "false");
}

TEST_F(LuaAgentPropertiesTest, SkeletonNodesAnswerByNameAndTheAgentFacesPoints) {
    // A neck at (0, 2, 0) over the agent, a head 1 above the neck.
    Skeleton skeleton;
    for (const char* name : {"neck", "head"}) skeleton.mEntries.AddElement()->mJointName = Symbol(name);
    skeleton.mEntries[0].mLocalPos = Vector3(0, 2, 0);
    // Makes the head a child of entry 0, the neck, so its offset adds up: 2 + 1 gives the height 3
    // asked for below.
    skeleton.mEntries[1].mParentIndex = 0;
    skeleton.mEntries[1].mLocalPos = Vector3(0, 1, 0);
    skeleton.ComputeBindData();
    ASSERT_NE(skeleton.CreateInstance(mpHero, mpHero->GetNode(), nullptr), nullptr);
    EXPECT_EQ(Eval("AgentHasNode('hero', 'head')"), "true");
    EXPECT_EQ(Eval("AgentHasNode('hero', 'tail')"), "false");
    EXPECT_EQ(Eval("AgentGetWorldPos('hero', 'head').y"), "3");
    mLines.clear();
    ASSERT_TRUE(Run("AgentFacePos('hero', Vector(5, 0, 0))"));
    // A turn of 0 looks along +z, so a point on +x needs 90 degrees.
    EXPECT_EQ(Eval("math.floor(AgentGetRot('hero').y + 0.5)"), "90");
    // The agent is still turned by 90 degrees here, with a w of about 0.707. An answer of 1
    // therefore shows that the rotation was reset, not left alone.
    ASSERT_TRUE(Run("AgentFacePos('hero', AgentGetWorldPos('hero'))"));
    EXPECT_EQ(Eval("AgentGetQuat('hero').w"), "1") << "its own place leaves no direction: the identity";
    ASSERT_TRUE(Run("AgentResetSkeletonHomogenousInfo('hero', nil)")) << "no skeleton to reset from: nothing happens";
    // The skeleton goes with the agent's node; this one lives on the stack.
    Node* node = mpHero->GetNode();
    auto* instance = node->FindObjData<SkeletonInstance>(Symbol());
    ASSERT_NE(instance, nullptr);
    // Must happen before the test returns: the skeleton dies with this scope, while the agent's
    // node lives on until TearDown.
    EXPECT_TRUE(node->RemoveObjData(instance));
}

TEST_F(LuaAgentPropertiesTest, TurningTowardsATargetIsLimitedByTheRate) {
    // One frame of 0.1 s.
    FrameClock& clock = GameEngine::GetFrameClock();
    // The source is set before Stamp so that both readings come from it: 1000 at the stamp and
    // 1100 at the update make a frame of 0.1 s.
    clock.SetTimeSource(&TestMilliseconds);
    gNowMs = 1000;
    clock.Stamp();
    gNowMs = 1100;
    clock.UpdateFrameTime(false);
    ASSERT_FLOAT_EQ(clock.GetFrameTime(), 0.1f);
    // At 90 degrees a second one frame allows 9 degrees. A target at 90 degrees leaves the agent
    // at 9 and answers false; one at 5 degrees is reached and answers true. A rate of 0 turns
    // nothing, and an unknown agent leaves the hero as it was.
    const struct {
        const char* mCall;
        const char* mAnswer;
        float mYawDegrees;
    } cases[] = {
        {"AgentTurnTowards('hero', 90, Vector(10, 0, 0))", "false", 9.0f},
        {"AgentTurnTowards('hero', 90, Vector(math.sin(math.rad(5)), 0, math.cos(math.rad(5))))", "true", 5.0f},
        {"AgentTurnTowards('hero', 90, Vector(0, 0, 10))", "true", 0.0f},
        {"AgentTurnTowards('hero', 0, Vector(10, 0, 0))", "false", 0.0f},
        {"AgentTurnTowards('nobody', 90, Vector(10, 0, 0))", "false", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCall);
        // Every row starts from no rotation, so the yaw read below is that row's turn alone.
        ASSERT_TRUE(Run("AgentSetRotFromQuat('hero', {x = 0, y = 0, z = 0, w = 1})"));
        EXPECT_EQ(Eval(c.mCall), c.mAnswer);
        const Quaternion& q = mpHero->GetNode()->mLocalXform.mRot;
        // For a turn about y alone, y and w are the sine and cosine of half the angle, so the
        // arctangent is doubled; the factor turns radians into degrees.
        const float yaw = 2.0f * std::atan2(q.y, q.w) * 57.295776f;
        EXPECT_NEAR(yaw, c.mYawDegrees, 0.01f);
    }
}

TEST_F(LuaAgentPropertiesTest, MoversAndDestroyCallbacks) {
    ASSERT_TRUE(Run("AgentEnableMover('hero', false)"));
    // The mover is there although the script only asked to disable it: the call creates one when
    // the agent has none.
    Mover* mover = mpHero->GetNode()->FindObjData<Mover>(Symbol());
    ASSERT_NE(mover, nullptr);
    EXPECT_FALSE(mover->IsEnabled());
    EXPECT_EQ(mover->mpAgent.Get(), mpHero);
    ASSERT_TRUE(Run("AgentEnableMover('hero', true)"));
    EXPECT_EQ(mpHero->GetNode()->FindObjData<Mover>(Symbol()), mover) << "one mover per agent";
    EXPECT_TRUE(mover->IsEnabled());
    mLines.clear();
    ASSERT_TRUE(Run("AgentEnableMover('nobody', true)"));
    EXPECT_EQ(CountLines("ScriptError"), 1);

    mLines.clear();
    // Something that is not a function is refused with one error, and the hero is still there to
    // take the real callback that follows.
    ASSERT_TRUE(Run("AgentAddOnDestroyCallback('hero', 'not a function')"));
    EXPECT_EQ(CountLines("ScriptError"), 1);
    ASSERT_TRUE(Run("gone = 0 AgentAddOnDestroyCallback('hero', function() gone = gone + 1 end)"));
    // Destroys the hero, which runs the callback exactly once. From here on mpHero and mover point
    // at nothing, so the last checks go by name.
    Scene::RemoveAllScenes();
    EXPECT_EQ(Eval("gone"), "1");
    EXPECT_EQ(Eval("AgentIsValid('hero')"), "nil");
}

// The controllers come as an empty table, as # would raise an error on nil. With no controller to
// compare, the highest priority is the smallest 32-bit integer.
TEST_F(LuaAgentPropertiesTest, ModulesThatNoAgentCarriesYetAnswerEmpty) {
    EXPECT_EQ(Eval("#AgentGetControllers('hero')"), "0");
    EXPECT_EQ(Eval("AgentGetPriorityOfHighestPriorityContoller('hero')"), "-2147483648");
    EXPECT_EQ(Eval("AgentHasAlphaBlendedTexture('hero')"), "false");
    EXPECT_EQ(Eval("AgentGetCamera('hero')"), "nil");
}

} // namespace
