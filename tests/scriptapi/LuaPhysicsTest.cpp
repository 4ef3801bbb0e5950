/*
 * Runs the physics script functions from Lua on two bare agents and checks where they end up, what
 * state Physics keeps and which done callbacks were called. Time is turned by hand: Physics reads
 * gNow through TestNow(), and Step() advances it and updates the periodics, so a move gets on only
 * when a test steps. Ended moves call the Lua function onDone, which fills the table that Heard()
 * reads back. Moves, callbacks and the time source belong to Physics and not to the fixture, so
 * TearDown() has to remove them before the agents are destroyed.
 */
#include "script/ScriptTestSupport.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/PhysicsMove.h"

#include <cmath>
#include <string>

namespace {

using scripttest::ScriptTest;

// A global because the time source is a plain function that cannot carry a fixture along. SetUp
// puts it back to 0 for each test.
float gNow = 0.0f;
float TestNow() { return gNow; }

// Two agents, "crate" at the origin and "barrel" at (5, 0, 0), outside any scene; the scripts hear of ended
// moves through onDone, which collects the names in `heard`.
class LuaPhysicsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        gNow = 0.0f;
        Physics::SetTimeSource(&TestNow);
        ASSERT_TRUE(Agent::Create(mCrate, "crate", nullptr));
        ASSERT_TRUE(Agent::Create(mBarrel, "barrel", nullptr));
        mBarrel->GetNode()->mLocalXform.mTrans = Vector3(5, 0, 0);
        ASSERT_TRUE(Run("heard = {}"
                        " function onDone(name) heard[#heard + 1] = name end"
                        " function near(v, x, y, z) return math.abs(v.x - x) < 1e-4 and math.abs(v.y - y) < 1e-4"
                        " and math.abs(v.z - z) < 1e-4 end"
                        " PhysicsSetDoneMovingCallback('onDone')"));
    }
    // The moves are stopped with false, so no done callback runs into Lua during the teardown, and
    // they stop while their agents still exist.
    void TearDown() override {
        Physics::StopAllMovingAgents(false);
        Physics::DoneMovingCallbacks().Clear();
        Physics::SetTimeSource(nullptr);
        Agent::Destroy(mCrate);
        Agent::Destroy(mBarrel);
        ScriptTest::TearDown();
    }
    // The clock moves before the update, so a frame already sees its own end time: Step(0.3f, 5)
    // updates at 0.3, 0.6, 0.9, 1.2 and 1.5 s.
    static void Step(float seconds, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            gNow += seconds;
            Periodic::UpdateAll();
        }
    }
    std::string Heard() { return Eval("table.concat(heard, ',')"); }

    Ptr<Agent> mCrate;
    Ptr<Agent> mBarrel;
};

TEST_F(LuaPhysicsTest, ThroughMovesEndByTheirModeText) {
    // The mode text is matched without regard to case. An unknown text or none at all acts like
    // 'stopped': the move goes on past its target. By speed the time follows from the distance, 2
    // units at 2 per second, so it is 1 s in that row too.
    const struct {
        const char* call;
        bool endsAtTime;
    } cases[] = {
        {"PhysicsMoveAgentThroughByTime('crate', Vector(0, 0, 2), 1, true, false, 'time')", true},
        {"PhysicsMoveAgentThroughByTime('crate', Vector(0, 0, 2), 1, true, false, 'TIME')", true},
        {"PhysicsMoveAgentThroughBySpeed('crate', Vector(0, 0, 2), 2, true, false, 'Time')", true},
        {"PhysicsMoveAgentThroughByTime('crate', Vector(0, 0, 2), 1, true, false, 'stopped')", false},
        {"PhysicsMoveAgentThroughByTime('crate', Vector(0, 0, 2), 1, true, false, 'later')", false},
        {"PhysicsMoveAgentThroughByTime('crate', Vector(0, 0, 2), 1, true, false)", false},
    };
    for (const auto& c : cases) {
        mCrate->GetNode()->mLocalXform.mTrans = Vector3();
        ASSERT_TRUE(Run("heard = {}"));
        ASSERT_TRUE(Run(c.call)) << c.call << ": " << mLastError;
        // Runs to 1.5 s, past the end at 1 s. No frame falls on 1 s exactly, so a move ended by
        // time has to be set on its target and not left where the 1.2 s frame would carry it.
        Step(0.3f, 5);
        EXPECT_EQ(Heard(), c.endsAtTime ? "crate" : "") << c.call;
        const Vector3 at = mCrate->GetNode()->mLocalXform.mTrans;
        EXPECT_EQ(std::fabs(at.z - 2.0f) < 1e-4f, c.endsAtTime) << c.call << " ends at " << at.z;
        EXPECT_EQ(Physics::IsMoving(mCrate.Get()), !c.endsAtTime) << c.call;
        Physics::StopAllMovingAgents(false);
    }
}

TEST_F(LuaPhysicsTest, FreeMovesTakeTheDefaultBounceFactorUnlessGiven) {
    mCrate->GetNode()->mLocalXform.mTrans = Vector3(0, 1, 0);
    // The factor in the third row is not compared, since that move does not bounce.
    const struct {
        const char* call;
        bool bouncing;
        float factor;
    } cases[] = {
        {"PhysicsMoveAgent('crate', Vector(0, 0, 0), Vector(0, -9.8, 0), true, 'stopped', 0, true)", true, 0.5f},
        {"PhysicsMoveAgent('crate', Vector(0, 0, 0), Vector(0, -9.8, 0), true, 'stopped', 0, true, 0.8)", true, 0.8f},
        {"PhysicsMoveAgent('crate', Vector(0, 0, 0), Vector(0, -9.8, 0), true)", false, 0.5f},
        {"PhysicsMoveAgentThroughByTime('crate', Vector(1, 0, 0), 1, true, true, 'time', 0, true)", true, 0.5f},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run(c.call)) << c.call;
        const Physics::State* state = Physics::GetState(mCrate.Get());
        ASSERT_NE(state, nullptr) << c.call;
        EXPECT_EQ(state->mbBouncing, c.bouncing) << c.call;
        if (c.bouncing) {
            EXPECT_FLOAT_EQ(state->mBounceFactor, c.factor) << c.call;
        }
    }
    // A drop from 1 lands after about 0.4518 s and comes back up.
    ASSERT_TRUE(Run("PhysicsMoveAgent('crate', Vector(0, 0, 0), Vector(0, -9.8, 0), true, 'stopped', 0, true)"));
    // Nine frames make 0.45 s, just before the landing: the height is 1 - 4.9 * 0.45 * 0.45, about
    // 0.008.
    Step(0.05f, 9);
    EXPECT_GT(mCrate->GetNode()->mLocalXform.mTrans.y, 0.0f);
    // The state keeps the velocity its present arc began with, not the momentary one, which would
    // be about -4.4 by now. It changes only at the bounce, in the frame at 0.5 s.
    EXPECT_EQ(Physics::GetState(mCrate.Get())->mVelocity.y, 0.0f) << "not yet bounced";
    Step(0.05f, 1);
    EXPECT_GT(Physics::GetState(mCrate.Get())->mVelocity.y, 0.0f);
}

TEST_F(LuaPhysicsTest, StillAndMissingAgentsAndZeroDistances) {
    EXPECT_TRUE(True("near(PhysicsGetMovingAgentPos('crate'), 0, 0, 0)"));
    EXPECT_TRUE(Logged("Physics", "crate"));
    EXPECT_TRUE(True("near(PhysicsGetMovingAgentPos('nobody'), 0, 0, 0)"));
    // Missing and nil agents are passed over: the script goes on and no move is counted.
    for (const char* call : {"PhysicsMoveAgentToByTime('nobody', Vector(1, 0, 0), 1, true, false)",
                             "PhysicsStopMovingAgent('nobody', true)", "PhysicsMoveAgent(nil, Vector(1, 0, 0))"})
        EXPECT_TRUE(Run(call)) << call;
    EXPECT_EQ(Physics::GetMovingAgentCount(), 0);

    // To its own place by time: the move in progress ends quietly and none starts.
    ASSERT_TRUE(Run("PhysicsMoveAgentToByTime('crate', Vector(0, 0, 4), 2, true, false)"));
    // After 0.5 of 2 seconds on the way to z = 4 the crate is at z = 1, which is the "own place"
    // the next two calls aim at.
    Step(0.5f);
    ASSERT_TRUE(Run("PhysicsMoveAgentToBySpeed('crate', Vector(0, 0, 1), 3, true, false)"));
    EXPECT_TRUE(Physics::IsMoving(mCrate.Get())) << "by speed to its own place leaves the move alone";
    ASSERT_TRUE(Run("PhysicsMoveAgentToByTime('crate', Vector(0, 0, 1), 1, true, false)"));
    EXPECT_FALSE(Physics::IsMoving(mCrate.Get()));
    EXPECT_EQ(Heard(), "");

    // Unusable times and speeds start nothing and raise no Lua error.
    mLines.clear();
    // A zero time, a negative speed, a text that is no number and a NaN. The four log lines
    // counted below are one for each call.
    for (const char* call : {"PhysicsMoveAgentToByTime('crate', Vector(1, 0, 0), 0, true, false)",
                             "PhysicsMoveAgentToBySpeed('crate', Vector(1, 0, 0), -1, true, false)",
                             "PhysicsMoveAgentThroughByTime('crate', Vector(1, 0, 0), 'soon', true, false)",
                             "PhysicsMoveAgent('crate', Vector(1, 0, 0), Vector(), true, 'time', 0/0)"}) {
        EXPECT_TRUE(Run(call)) << call;
        EXPECT_FALSE(Physics::IsMoving(mCrate.Get())) << call;
    }
    EXPECT_EQ(CountLines("Physics"), 4);
}

TEST_F(LuaPhysicsTest, StoppingCallsTheScriptsOncePerAgentWhenAsked) {
    ASSERT_TRUE(Run("PhysicsMoveAgentToByTime('crate', Vector(0, 0, 4), 2, true, false)"
                    " PhysicsMoveAgentToByTime('barrel', Vector(0, 0, 4), 2, true, false)"
                    " PhysicsStopAllMovingAgents(true)"));
    // The move started last is reported first.
    EXPECT_EQ(Heard(), "barrel,crate");
    // Stopping without the second argument is silent, and the stop for all that follows finds
    // nothing left to report.
    ASSERT_TRUE(Run("heard = {} PhysicsMoveAgentToByTime('crate', Vector(0, 0, 8), 2, false, false)"
                    " PhysicsStopMovingAgent('crate') PhysicsStopAllMovingAgents()"));
    EXPECT_EQ(Heard(), "");
    // The second stop finds no move in progress, so the callback is not called again.
    ASSERT_TRUE(Run("PhysicsMoveAgentToByTime('crate', Vector(0, 0, 8), 2, false, false)"
                    " PhysicsStopMovingAgent('crate', true) PhysicsStopMovingAgent('crate', true)"));
    EXPECT_EQ(Heard(), "crate");
}

TEST_F(LuaPhysicsTest, ADoneCallbackMayStartTheNextMove) {
    // Called after onDone, which has counted the move by then.
    ASSERT_TRUE(Run("function thenBack(name)"
                    "  if #heard == 1 then PhysicsMoveAgentToByTime(name, Vector(0, 0, 0), 1, true, false) end"
                    " end"
                    " PhysicsSetDoneMovingCallback('thenBack')"
                    " PhysicsMoveAgentToByTime('barrel', Vector(5, 2, 0), 1, true, true)"));
    // The first move ends in the fourth frame, at 1 s, and its callback starts the way back within
    // that same update. Four more frames bring that one to its end at 2 s.
    Step(0.25f, 4);
    EXPECT_EQ(Heard(), "barrel");
    EXPECT_TRUE(Physics::IsMoving(mBarrel.Get()));
    Step(0.25f, 4);
    EXPECT_EQ(Heard(), "barrel,barrel");
    const Vector3 at = mBarrel->GetNode()->mLocalXform.mTrans;
    EXPECT_NEAR(at.x, 0.0f, 1e-4f);
    EXPECT_NEAR(at.y, 0.0f, 1e-4f);
}

} // namespace
