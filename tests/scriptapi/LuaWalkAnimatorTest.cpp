// The walk-animator script functions and the look-at target, on a hill whose walker inherits the walk
// animator's module set through its class; and a walk animator whose companion's set-up destroys its owner.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/SingleValue.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/scene/AgentModules.h"
#include "support/MathExpect.h"

using scripttest::AgentSceneScriptTest;

namespace {

// "Bob" walks with a cycle of root motion 1.5 units a second; "rock" has no walk animator.
class LuaWalkAnimatorTest : public AgentSceneScriptTest {
protected:
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        WalkAnimator::AddModuleDefaults(*NewNamedSet("module_walk_animator.prop"));
        AgentModules::LoadModuleSets();
        auto* walk = static_cast<Animation*>(TypeDescriptionOf<Animation>()->New());
        walk->mLength = 1.0f;
        auto* motion = new SingleValue<Transform>(Transform(Quaternion(), Vector3(0.0f, 0.0f, 1.5f)));
        motion->mName = Symbol("relativeNode");
        walk->AddValue(motion);
        mWalk = HandleObjectInfoTable::CreateForObject(walk, TypeDescriptionOf<Animation>(), true, Symbol("walk.anm"));
        PropertySet* walker = PropertySet::LoadedSet(ClassSet("agent_walker.prop"));
        walker->AddParent(Handle<PropertySet>(String("module_walk_animator.prop")), true, true, false, false);
        AnimOrChore forward;
        forward.mhAnim = Handle<Animation>(mWalk);
        walker->SetKeyValue<AnimOrChore>(WalkAnimator::GetKeys().mForward, forward, true);
        mpHill = MakeScene("hill.scene");
        AddRecord(mpHill, "Bob", "agent_walker.prop", Vector3(1, 0, 2));
        AddRecord(mpHill, "rock", "agent_rock.prop", Vector3(0, 0, 6));
        mpHill->Open();
    }
    void TearDown() override {
        AgentSceneScriptTest::TearDown();
        AgentModules::ClearModuleSets();
    }
    std::string Vec(const std::string& expression) {
        return Eval("(function(v) if v == nil then return 'nil' end local function r(x) return math.floor(x * 1000 + 0.5) / 1000 end "
                    "return string.format('%.3f %.3f %.3f', r(v.x), r(v.y), r(v.z)) end)(" +
                    expression + ")");
    }

    Scene* mpHill = nullptr;
    HandleBase mWalk;
};

TEST_F(LuaWalkAnimatorTest, TheWalkAnimatorsPartsAnswerThroughTheAgent) {
    const struct {
        const char* mExpression;
        const char* mResult;
    } cases[] = {
        {"AgentGetForwardAnimVelocity('Bob')", "1.5"},
        {"AgentGetForwardAnimVelocity('rock')", "0"},
        {"AgentGetForwardAnimVelocity('nobody')", "0"},
        {"tostring(AgentGetWalkAnimatorForwardController('Bob') ~= nil)", "true"},
        {"tostring(AgentGetWalkAnimatorIdleController('Bob'))", "nil"},
        {"tostring(AgentGetWalkAnimatorIdleController('rock'))", "nil"},
        {"select('#', AgentGetWalkAnimatorIdleController('nobody'))", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.mExpression), c.mResult) << c.mExpression;
    ASSERT_TRUE(Run("AgentSetWalkAnimatorPrevPos('Bob', {x = 1, y = 2, z = 3})"));
    testsupport::ExpectVector(WalkAnimator::Find(Find("Bob"))->mPrevPos, Vector3(1, 2, 3));
}

TEST_F(LuaWalkAnimatorTest, TheLookAtPositionNeedsTheKeyAndMakesItsNodeOnce) {
    // Bob's module set names "LookHere" 1.5 above him; the walk animator made the node when it was attached.
    EXPECT_EQ(Vec("AgentGetLookAtPosition('Bob')"), "1.000 1.500 2.000");
    Node* bob = Find("Bob")->GetNode();
    int nodes = 0;
    for (Node* child = bob->mpFirstChild; child; child = child->mpNextSibling) ++nodes;
    // Another name makes its node on the first question only.
    Find("Bob")->GetAgentProps()->SetKeyValue<String>(WalkAnimator::GetKeys().mLookAtNodeName, String("Eyes"), true);
    EXPECT_EQ(Vec("AgentGetLookAtPosition('Bob')"), "1.000 0.000 2.000");
    EXPECT_EQ(Vec("AgentGetLookAtPosition('Bob')"), "1.000 0.000 2.000");
    int after = 0;
    for (Node* child = bob->mpFirstChild; child; child = child->mpNextSibling) ++after;
    EXPECT_EQ(after, nodes + 1);
    // The agent hanging on Bob is his child, not the look-at nodes before it.
    Find("rock")->GetNode()->AttachTo(bob);
    EXPECT_EQ(Eval("AgentGetName(AgentGetChild('Bob'))"), "rock");
    EXPECT_EQ(Eval("#AgentGetChildren('Bob')"), "1");
    Find("rock")->GetNode()->AttachTo(nullptr);
    // Without the key there is no look-at target, whatever nodes the agent has.
    Node* rock = Find("rock")->GetNode();
    Ptr<Node> lookHere;
    ASSERT_TRUE(Node::Create(lookHere));
    lookHere->mName = Symbol("LookHere");
    lookHere->AttachTo(rock);
    EXPECT_EQ(Vec("AgentGetLookAtPosition('rock')"), "nil");
    EXPECT_EQ(Vec("AgentGetLookAtPosition('nobody')"), "nil");
    lookHere->AttachTo(nullptr);
}

// Destroys Bob at once, from inside a script callback.
int DestroyBob(lua_State* L) {
    Ptr<Agent> bob(Agent::FindAgent(Symbol("Bob")));
    if (bob) Agent::Destroy(bob);
    lua_settop(L, 0);
    return 0;
}

TEST_F(LuaWalkAnimatorTest, ACompanionWhoseSetUpDestroysTheOwnerLeavesTheHandlerSafe) {
    NewNamedSet("shadow.prop");
    lua_register(L, "DestroyBob", &DestroyBob);
    ASSERT_TRUE(Run("EngineAddOnAgentSetupCallback(function(agent) "
                    "if AgentGetName(agent) == 'Bob_shadow' then DestroyBob() end end)"));
    const int32_t walkers = WalkAnimator::GetCount();
    Find("Bob")->GetAgentProps()->SetKeyValue<Handle<PropertySet>>(
        WalkAnimator::GetKeys().mShadowProperties, Handle<PropertySet>(String("shadow.prop")), true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Find("Bob"), nullptr);
    EXPECT_NE(Find("Bob_shadow"), nullptr);
    EXPECT_EQ(WalkAnimator::GetCount(), walkers - 1);
}

} // namespace
