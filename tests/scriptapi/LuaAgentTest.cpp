// The agent script functions on real scenes and agents, called from Lua: finding and creating agents, their
// copies, queued removal while scripts hold them, attachments and what hangs where, world placement under
// turned parents, rotation steps and names.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "support/MathExpect.h"

using scripttest::AgentSceneScriptTest;
using testsupport::ExpectVector;

namespace {

class LuaAgentTest : public AgentSceneScriptTest {
protected:
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        mpHill = MakeScene("hill.scene");
        AddRecord(mpHill, "bearer", "agent_bearer.prop", Vector3(1, 0, 0));
        AddRecord(mpHill, "lantern", "agent_lantern.prop", Vector3(0, 2, 0));
        AddRecord(mpHill, "post", "agent_post.prop", Vector3(5, 0, 5));
        mpHill->Open();
    }
    // The value of a Vector3 expression as "x y z", rounded to thousandths.
    std::string Vec(const std::string& expression) {
        return Eval("(function(v) if v == nil then return 'nil' end local function r(x) return math.floor(x * 1000 + 0.5) / 1000 end "
                    "return string.format('%.3f %.3f %.3f', r(v.x), r(v.y), r(v.z)) end)(" +
                    expression + ")");
    }

    Scene* mpHill = nullptr;
};

TEST_F(LuaAgentTest, AgentsAreFoundByNameAndANilNameIsAnError) {
    struct Case {
        const char* mExpression;
        const char* mResult;
        bool mReports;
    };
    const Case cases[] = {
        {"AgentExists('bearer')", "true", false},
        {"AgentExists('nobody')", "false", false},
        {"AgentExists(nil)", "false", true},
        {"AgentGetName(AgentFind('bearer'))", "bearer", false},
        {"AgentFind('nobody')", "nil", true},
        {"AgentFind(nil)", "nil", false},
        {"AgentGetName('post')", "post", false},
        {"AgentGetName('nobody')", "", false},
        {"AgentGetName(nil)", "", false},
    };
    for (const Case& c : cases) {
        mLines.clear();
        EXPECT_EQ(Eval(c.mExpression), c.mResult) << c.mExpression;
        EXPECT_EQ(Logged("ScriptError"), c.mReports) << c.mExpression;
    }
}

TEST_F(LuaAgentTest, CreatingTakesItsOptionalArgumentsOnlyUpToTheSeventh) {
    ClassSet("agent_crow.prop");
    struct Case {
        const char* mCall;
        Vector3 mPosition;
        bool mVisible;
        bool mTransient;
    };
    const Case cases[] = {
        {"AgentCreate('crow1', 'agent_crow.prop')", Vector3(0, 0, 0), true, true},
        {"AgentCreate('crow2', 'agent_crow.prop', Vector(1, 2, 3))", Vector3(1, 2, 3), true, true},
        {"AgentCreate('crow3', 'agent_crow.prop', {x = 1, y = 2, z = 3})", Vector3(0, 0, 0), true, true},
        {"AgentCreate('crow4', 'agent_crow.prop', Vector(1, 2, 3), Vector(0, 90, 0), 'hill', true, false)",
         Vector3(1, 2, 3), false, false},
        {"AgentCreate('crow5', 'agent_crow.prop', Vector(1, 2, 3), Vector(0, 90, 0), 'hill', true, false, 8)",
         Vector3(0, 0, 0), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mCall);
        mLines.clear();
        ASSERT_TRUE(Run((std::string("made = ") + c.mCall).c_str())) << mLastError;
        EXPECT_FALSE(Logged("ScriptError")) << ::testing::PrintToString(Texts("ScriptError"));
        const std::string name = Eval("AgentGetName(made)");
        Agent* agent = Find(name.c_str());
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(agent->GetScene(), mpHill);
        ExpectVector(agent->GetWorldPosition(), c.mPosition, 1e-5f);
        EXPECT_EQ(!agent->IsHidden(), c.mVisible);
        Scene::AgentInfo* info = mpHill->FindAgentInfo(Symbol(name.c_str()));
        ASSERT_NE(info, nullptr);
        bool transient = false, startVisible = true;
        info->mAgentSceneProps.GetKeyValue(AgentSceneKeys::Transient(), transient, PropertySet::eOwnKeysOnly);
        info->mAgentSceneProps.GetKeyValue(AgentSceneKeys::StartVisibility(), startVisible, PropertySet::eWithParents);
        EXPECT_EQ(transient, c.mTransient);
        EXPECT_EQ(startVisible, c.mVisible);
    }
    // The turn of crow4 is 90 degrees about y: its forward axis points along x.
    EXPECT_EQ(Vec("AgentGetForwardVec('crow4')"), "1.000 0.000 0.000");
}

TEST_F(LuaAgentTest, CreatingAnExistingNameAnswersThatAgentAndFailuresAnswerNil) {
    ClassSet("agent_crow.prop");
    EXPECT_TRUE(True("rawequal(AgentCreate('bearer', 'agent_crow.prop'), AgentFind('bearer'))"));
    const char* failures[] = {
        "AgentCreate('crow', 'missing.prop')", // a class that does not load
        "AgentCreate('crow', nil)",
    };
    for (const char* call : failures) {
        mLines.clear();
        EXPECT_EQ(Eval(call), "nil") << call;
        EXPECT_TRUE(Logged("ScriptError")) << call;
    }
    // Without an open scene there is nowhere to create it.
    Scene::RemoveAllScenes();
    mLines.clear();
    EXPECT_EQ(Eval("AgentCreate('crow', 'agent_crow.prop')"), "nil");
    EXPECT_TRUE(Logged("ScriptError"));
}

TEST_F(LuaAgentTest, CopiesTakeTheirNamesFromTheSourceAndDeepCopiesBringWhatHangsOnIt) {
    // Plain copies: nil gives the empty name.
    EXPECT_EQ(Eval("AgentGetName(AgentDuplicate(nil, 'post'))"), "");
    // Deep copies without a name count up from 1 past names in use.
    ASSERT_TRUE(Run("AgentAttach('lantern', 'bearer')")) << mLastError;
    EXPECT_EQ(Eval("AgentGetName(AgentDuplicate(nil, 'bearer', true))"), "bearer1");
    EXPECT_EQ(Eval("AgentGetName(AgentDuplicate(nil, 'bearer', true))"), "bearer2");
    // The copy stands where the source stands, and the lantern's copy hangs on it where the lantern hangs.
    ExpectVector(WorldPos("bearer1"), WorldPos("bearer"), 1e-5f);
    EXPECT_EQ(Eval("AgentGetName(AgentGetChild('bearer1'))"), "lantern1");
    ExpectVector(WorldPos("lantern1"), WorldPos("lantern"), 1e-5f);
    EXPECT_EQ(Eval("AgentGetName(AgentGetChild('bearer2'))"), "lantern2");
    EXPECT_EQ(Eval("AgentGetName(AgentGetChild('bearer'))"), "lantern") << "the source keeps its own";

    // An agent without a class cannot be copied.
    mLines.clear();
    EXPECT_EQ(Eval("AgentDuplicate('copy', 'hill.scene')"), "nil");
    EXPECT_TRUE(Logged("ScriptError"));
    mLines.clear();
    EXPECT_EQ(Eval("AgentDuplicate('copy', 'nobody')"), "nil");
    EXPECT_TRUE(Logged("ScriptError"));
}

TEST_F(LuaAgentTest, ADestroyedAgentLivesUntilTheSceneStepAndItsTablesThenNameNothing) {
    ASSERT_TRUE(Run("held = AgentFind('post') AgentDestroy(held)")) << mLastError;
    EXPECT_EQ(Eval("AgentExists('post')"), "true") << "removal waits for the scene step";
    Scene::UpdateScenes();
    EXPECT_EQ(Eval("AgentExists('post')"), "false");
    mLines.clear();
    // The table the script still holds reaches no agent, and every function answers its empty result.
    EXPECT_EQ(Eval("AgentGetName(held)"), "");
    EXPECT_EQ(Eval("AgentGetWorldRotQuat(held)"), "nil");
    ASSERT_TRUE(Run("AgentSetWorldPos(held, Vector(1, 1, 1)) AgentAttach(held, 'bearer') AgentDestroy(held)"))
        << mLastError;
    EXPECT_EQ(Eval("AgentHasChild('bearer')"), "false");
}

TEST_F(LuaAgentTest, AttachmentsFormATreeAndTheFunctionsWalkIt) {
    ClassSet("agent_crow.prop");
    ASSERT_TRUE(Run("AgentCreate('crow', 'agent_crow.prop')")) << mLastError;
    // lantern hangs on bearer, crow on lantern.
    ASSERT_TRUE(Run("AgentAttach('lantern', 'bearer') AgentAttach('crow', 'lantern')")) << mLastError;
    struct Case {
        const char* mExpression;
        const char* mResult;
    };
    const Case cases[] = {
        {"AgentGetName(AgentGetParent('lantern'))", "bearer"},
        {"AgentGetParent('bearer')", "nil"},
        {"SymbolCompare(AgentGetParentNode('lantern'), 'bearer')", "true"},
        {"AgentHasChild('bearer')", "true"},
        {"AgentHasChild('crow')", "false"},
        {"AgentGetChildren('crow')", "nil"},
        {"#AgentGetChildren('bearer')", "1"},
        {"AgentIsAncestor('crow', 'bearer')", "true"},
        {"AgentIsAncestor('bearer', 'crow')", "false"},
        {"AgentIsAncestor('bearer', 'bearer')", "false"},
        {"AgentIsAncestor('bearer', 'nobody')", "nil"},
        {"#AgentGetAttachments('bearer')", "1"},
        {"AgentGetName(AgentGetAttachments('bearer')[1])", "lantern"},
        {"#AgentGetAttachments('post')", "0"},
        {"AgentGetAttachments('nobody')", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.mExpression), c.mResult) << c.mExpression;

    // Changes that would break the tree, or name nothing, change nothing.
    ASSERT_TRUE(Run("AgentAttach('bearer', 'crow') AgentAttach('post', 'nobody') "
                    "AgentAttachToNode('post', 'bearer', 'no such node')"))
        << mLastError;
    EXPECT_EQ(Eval("AgentGetParent('bearer')"), "nil");
    EXPECT_EQ(Eval("AgentGetParent('post')"), "nil");

    // Detaching keeps the world place by default, or the local one when asked.
    const Vector3 crowWorld = WorldPos("crow");
    ASSERT_TRUE(Run("AgentDetach('crow')")) << mLastError;
    EXPECT_EQ(Eval("AgentGetParent('crow')"), "nil");
    ExpectVector(WorldPos("crow"), crowWorld, 1e-5f);
    ASSERT_TRUE(Run("AgentAttachToNode('crow', 'bearer', 'lantern', false) AgentDetach('crow', false)")) << mLastError;
    EXPECT_EQ(Eval("AgentGetParent('crow')"), "nil");
}

TEST_F(LuaAgentTest, WorldPlacementHoldsUnderATurnedAndMovedParent) {
    ASSERT_TRUE(Run("AgentAttach('lantern', 'bearer') AgentSetWorldRot('bearer', Vector(0, 90, 0)) "
                    "AgentSetWorldPos('bearer', Vector(3, 1, -2))"))
        << mLastError;
    struct Case {
        const char* mTarget;
        Vector3 mWorld;
    };
    const Case cases[] = {{"Vector(4, 5, 6)", Vector3(4, 5, 6)}, {"'1,2,3'", Vector3(1, 2, 3)},
                          {"{x = -1, y = 0, z = 2}", Vector3(-1, 0, 2)}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Run((std::string("AgentSetWorldPos('lantern', ") + c.mTarget + ")").c_str())) << mLastError;
        ExpectVector(WorldPos("lantern"), c.mWorld, 1e-4f);
    }
    // A world orientation given to the child is its world orientation, whatever the parent's turn.
    ASSERT_TRUE(Run("AgentSetWorldRotFromQuat('lantern', {x = 0, y = 0, z = 0, w = 1})")) << mLastError;
    EXPECT_EQ(Vec("AgentGetForwardVec('lantern', true)"), "0.000 0.000 1.000");
    EXPECT_EQ(Vec("AgentGetWorldRot('lantern')"), "0.000 0.000 0.000");
    ASSERT_TRUE(Run("AgentSetWorldRot('lantern', Vector(0, -90, 0))")) << mLastError;
    EXPECT_EQ(Vec("AgentGetWorldRot('lantern')"), "0.000 -90.000 0.000");
    // The local position is relative to the parent; a value that is no vector places it at the parent.
    ASSERT_TRUE(Run("AgentSetPos('lantern', Vector(0, 0, 1))")) << mLastError;
    ExpectVector(WorldPos("lantern"), Vector3(4, 1, -2), 1e-4f);
    ASSERT_TRUE(Run("AgentSetPos('lantern', true)")) << mLastError;
    ExpectVector(WorldPos("lantern"), Vector3(3, 1, -2), 1e-4f);
}

TEST_F(LuaAgentTest, RotationStepsTurnInTheAgentsOwnFrame) {
    struct Case {
        const char* mSteps;
        const char* mForward;
        const char* mRight;
    };
    const Case cases[] = {
        {"AgentIncYRot('post', 90)", "1.000 0.000 0.000", "0.000 0.000 1.000"},
        {"AgentIncYRot('post', 90) AgentIncYRot('post', 90)", "0.000 0.000 -1.000", "1.000 0.000 0.000"},
        {"AgentIncRot('post', Vector(0, 0, 0), 45)", "0.000 0.000 1.000", "-1.000 0.000 0.000"},
        {"AgentIncRot('post', Vector(0, 1, 0), -90)", "-1.000 0.000 0.000", "0.000 0.000 -1.000"},
        // The axis is not made a unit first: its length changes the angle once the step is normalised.
        {"AgentIncRot('post', Vector(0, 5, 0), -90)", "-0.385 0.000 -0.923", "0.923 0.000 -0.385"},
        // About x in the turned frame: the forward axis tips down.
        {"AgentIncYRot('post', 90) AgentIncRot('post', Vector(1, 0, 0), 90)", "0.000 -1.000 0.000",
         "0.000 0.000 1.000"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run("AgentSetWorldRotFromQuat('post', {x = 0, y = 0, z = 0, w = 1})")) << mLastError;
        ASSERT_TRUE(Run(c.mSteps)) << c.mSteps << ": " << mLastError;
        EXPECT_EQ(Vec("AgentGetForwardVec('post')"), c.mForward) << c.mSteps;
        EXPECT_EQ(Vec("AgentGetRightVec('post')"), c.mRight) << c.mSteps;
    }
    // The world flag counts only in a call of exactly two arguments.
    ASSERT_TRUE(Run("AgentSetWorldRotFromQuat('post', {x = 0, y = 0, z = 0, w = 1}) "
                    "AgentAttach('lantern', 'post', false) AgentSetWorldRotFromQuat('lantern', "
                    "{x = 0, y = 0, z = 0, w = 1}) AgentIncYRot('post', 90)"))
        << mLastError;
    EXPECT_EQ(Vec("AgentGetForwardVec('lantern')"), "0.000 0.000 1.000") << "local: unturned";
    EXPECT_EQ(Vec("AgentGetForwardVec('lantern', true, 3)"), "0.000 0.000 1.000");
    EXPECT_NE(Vec("AgentGetForwardVec('lantern', true)"), "0.000 0.000 1.000");
}

TEST_F(LuaAgentTest, RenamingCarriesTheRecordAndTheSceneAgentRenamesTheScene) {
    ASSERT_TRUE(Run("AgentSetName('post', 'signpost')")) << mLastError;
    EXPECT_EQ(Eval("AgentExists('post')"), "false");
    EXPECT_EQ(Eval("AgentExists('signpost')"), "true");
    EXPECT_NE(mpHill->FindAgentInfo(Symbol("signpost")), nullptr);
    EXPECT_EQ(mpHill->FindAgentInfo(Symbol("post")), nullptr);
    ASSERT_TRUE(Run("AgentSetName('hill.scene', 'dale.scene')")) << mLastError;
    EXPECT_STREQ(mpHill->GetName().c_str(), "dale.scene");
    mLines.clear();
    ASSERT_TRUE(Run("AgentSetName('nobody', 'x')")) << mLastError;
    EXPECT_TRUE(Logged("ScriptError"));
}

} // namespace
