/*
 * Drives agent moves in an open scene on a hand-turned clock and checks where the node stands,
 * what the move's state holds and which finished or stopped moves are reported. A step advances
 * the clock and runs one Periodic pass; the done callback then adds the agent's name to a shared
 * list and may run an action the test supplies. The expected numbers come from the closed formulas
 * for constant acceleration, with gravity at 9.8. The later tests remove states, destroy agents
 * and close scenes while moves are in progress, to check that the moving list stays consistent.
 */
#include "WalkBoxesTestSupport.h"

#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/PhysicsMove.h"
#include "GameEngine/scene/Scene.h"
#include "support/HandleTableSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace scenetest;

// The only time the moves see during a test, since SetUp installs TestNow as the time source. It
// changes in Step alone, so results do not depend on how fast the test runs.
float gNow = 0.0f;
float TestNow() { return gNow; }

std::vector<std::string> gDone;
std::function<void(const std::string&)> gOnDone;

void OnDone(const String& name) {
    // The name goes in before the action runs. When an action stops another agent with callbacks,
    // this function is entered again, and the list still shows the outer agent first.
    gDone.push_back(name.c_str());
    // A copy: the action may replace itself.
    if (std::function<void(const std::string&)> action = gOnDone) action(name.c_str());
}

// NaN fails every ordered comparison, so a check written as time <= 0 would let it through. That
// is why it has cases of its own beside zero and negative values.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Agents of one open scene, moved on a clock the test turns.
class PhysicsMoveTest : public MetaTest {
protected:
    // The handle table and its empty record come first because the scene and its agents are built
    // on handles. The callback is added once for each test, which relies on TearDown clearing the
    // list.
    void SetUp() override {
        MetaTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        gNow = 0.0f;
        gDone.clear();
        gOnDone = nullptr;
        Physics::SetTimeSource(&TestNow);
        Physics::DoneMovingCallbacks().Add(NewFunction(&OnDone));
        mpScene = std::make_unique<Scene>();
        mpScene->mName = "yard";
    }
    void TearDown() override {
        // Scenes close while the clock and the callbacks are still installed, so moves left
        // running by a test end here and the count can be checked before anything else is taken
        // down.
        Scene::RemoveAllScenes();
        EXPECT_EQ(Physics::GetMovingAgentCount(), 0) << "closing the scenes ends every move";
        gOnDone = nullptr;
        // The callback list outlives the fixture. If it were not cleared, the next SetUp would add
        // OnDone a second time and each finished move would be listed twice.
        Physics::DoneMovingCallbacks().Clear();
        Physics::SetTimeSource(nullptr);
        // The scene is released before the handle table is destroyed, because its agent records
        // were made with handles.
        mpScene.reset();
        DeleteObjectsAndDestroyHandleTable();
        MetaTest::TearDown();
    }

    // Opens the scene with agents at these places; answers them in order.
    std::vector<Agent*> Open(const std::vector<std::pair<const char*, Vector3>>& agents) {
        // Start positions are written to the records before the scene opens, and the agents are
        // looked up by name afterwards. An entry in the result is null if no agent of that name is
        // found, so callers check it before use.
        for (const auto& [name, position] : agents) {
            Scene::AgentInfo* info = mpScene->AddAgentInfo(name, Handle<PropertySet>());
            if (info) info->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartPosition(), position, true);
        }
        mpScene->Open();
        std::vector<Agent*> out;
        for (const auto& [name, position] : agents) out.push_back(Agent::FindAgent(Symbol(name)));
        return out;
    }
    Agent* OpenOne(const Vector3& position) { return Open({{"hero", position}})[0]; }

    // The clock moves before the pass, so the moves see the new time in this same step. Step(0)
    // runs a pass in which no time goes by, as in a paused game.
    static void Step(float seconds) {
        gNow += seconds;
        Periodic::UpdateAll();
    }
    static Vector3 NodePos(Agent* agent) { return agent->GetNode()->mLocalXform.mTrans; }

    std::unique_ptr<Scene> mpScene;
};

// A tolerance of 0 asks for exact equality on each axis. The tests use it where one value should
// be a plain copy of another or should not have changed at all.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

TEST_F(PhysicsMoveTest, RefusedArgumentsLeaveTheMoveInProgressAlone) {
    Agent* hero = OpenOne(Vector3(0, 0, 0));
    ASSERT_NE(hero, nullptr);
    const Vector3 far(0, 0, 5);
    struct Case {
        const char* what;
        std::function<bool()> start;
    } cases[] = {
        {"zero time", [&] { return Physics::MoveAgentToByTime(hero, far, 0.0f, true, false); }},
        {"negative time", [&] { return Physics::MoveAgentToByTime(hero, far, -1.0f, true, false); }},
        {"NaN time", [&] { return Physics::MoveAgentThroughByTime(hero, far, kNaN, true, false, 0, false, 0.5f); }},
        {"infinite time", [&] { return Physics::MoveAgentToByTime(hero, far, kInf, true, true); }},
        {"zero speed", [&] { return Physics::MoveAgentToBySpeed(hero, far, 0.0f, true, false); }},
        {"negative speed", [&] { return Physics::MoveAgentThroughBySpeed(hero, far, -2.0f, true, false, 1, false, 0.5f); }},
        {"NaN speed", [&] { return Physics::MoveAgentToBySpeed(hero, far, kNaN, true, false); }},
        {"NaN target", [&] { return Physics::MoveAgentToByTime(hero, Vector3(kNaN, 0, 0), 1.0f, true, false); }},
        {"infinite velocity",
         [&] { return Physics::MoveAgent(hero, Vector3(kInf, 0, 0), Vector3(), true, 1, 0.0f, false, 0.5f); }},
        {"NaN acceleration",
         [&] { return Physics::MoveAgent(hero, Vector3(1, 0, 0), Vector3(0, kNaN, 0), true, 1, 0.0f, false, 0.5f); }},
        {"zero duration by time",
         [&] { return Physics::MoveAgent(hero, Vector3(1, 0, 0), Vector3(), true, 0, 0.0f, false, 0.5f); }},
        {"NaN bounce factor", [&] { return Physics::MoveAgentThroughByTime(hero, far, 1.0f, true, true, 1, true, kNaN); }},
        {"unknown stop mode", [&] { return Physics::MoveAgent(hero, Vector3(1, 0, 0), Vector3(), true, 7, 1.0f, false, 0.5f); }},
    };
    // Four units in four seconds gives a velocity of (1, 0, 0), and one second later the node is
    // at x = 1. Each refused call below must leave both values as they are; the clock does not
    // move in between.
    ASSERT_TRUE(Physics::MoveAgentToByTime(hero, Vector3(4, 0, 0), 4.0f, true, false));
    Step(1.0f);
    for (const Case& c : cases) {
        // A recorder for each case, so the count is that of one refused call: exactly one line.
        ConsoleRecorder console("Physics");
        EXPECT_FALSE(c.start()) << c.what;
        EXPECT_EQ(console.Lines().size(), 1u) << c.what;
        const Physics::State* state = Physics::GetState(hero);
        ASSERT_NE(state, nullptr) << c.what;
        ExpectNear(state->mVelocity, Vector3(1, 0, 0), 1e-6f, c.what);
        ExpectNear(NodePos(hero), Vector3(1, 0, 0), 1e-5f, c.what);
    }
    EXPECT_TRUE(gDone.empty());
}

TEST_F(PhysicsMoveTest, AByTimeMoveEndsExactlyAtItsTargetAndReportsOnce) {
    struct Case {
        const char* what;
        bool gravity;
        // With 0.3 the frames fall at 0.3, 0.6, 0.9 and 1.2, so the last one passes the end by 0.2
        // and the node must still be put on the target. With 5.0 the first frame already passes
        // it.
        float frame; // does not divide the move time
    } cases[] = {{"straight", false, 0.3f}, {"under gravity", true, 0.3f}, {"one long frame", true, 5.0f}};
    for (const Case& c : cases) {
        Agent* hero = OpenOne(Vector3(1, 2, 3));
        ASSERT_NE(hero, nullptr) << c.what;
        gDone.clear();
        const Vector3 target(4, 2, -1);
        ASSERT_TRUE(Physics::MoveAgentToByTime(hero, target, 1.0f, true, c.gravity)) << c.what;
        // Ten frames run well past the one second move, so a second report or a drift after the
        // end would show.
        for (int i = 0; i < 10; ++i) Step(c.frame);
        ExpectNear(NodePos(hero), target, 1e-4f, c.what);
        EXPECT_EQ(gDone, std::vector<std::string>{"hero"}) << c.what;
        EXPECT_FALSE(Physics::IsMoving(hero)) << c.what;
        EXPECT_EQ(Physics::GetMovingAgentCount(), 0) << c.what;
        // Ends the case with no open scene, so the next one opens it again and gets a new agent at
        // the start position.
        Scene::RemoveAllScenes();
    }
}

TEST_F(PhysicsMoveTest, AGravityMoveToTheSameHeightRisesToAQuarterOfGTimesTheSquaredTime) {
    Agent* hero = OpenOne(Vector3(0, 0, 0));
    const float time = 2.0f;
    ASSERT_TRUE(Physics::MoveAgentToByTime(hero, Vector3(2, 0, 0), time, true, true));
    // To be back at the same height after T seconds the start speed must be g * T / 2, here 4.9 *
    // 2 = 9.8.
    EXPECT_NEAR(Physics::GetState(hero)->mVelocity.y, 4.9f * time, 1e-4f);
    float highest = 0.0f;
    // 400 steps of 0.01 make four seconds, twice the move's time, so both the peak and the landing
    // are covered.
    for (int i = 0; i < 400; ++i) {
        Step(0.01f);
        highest = std::max(highest, NodePos(hero).y);
    }
    // The peak is v * v / (2 * g) = 9.8 * 9.8 / 19.6 = 4.9, reached after one second; 1.225 * 2 *
    // 2 gives the same.
    EXPECT_NEAR(highest, 1.225f * time * time, 1e-3f);
    ExpectNear(NodePos(hero), Vector3(2, 0, 0), 1e-4f, "lands on the target");
}

TEST_F(PhysicsMoveTest, ABouncingDropTouchesGroundAndComesBackAtHalfSpeed) {
    Agent* hero = OpenOne(Vector3(0, 1, 0));
    ASSERT_TRUE(Physics::MoveAgent(hero, Vector3(), Vector3(0, -Physics::kGravity, 0), true, Physics::eStopAtRest, 0,
                                   true, Physics::kDefaultBounceFactor));
    const Physics::State* state = Physics::GetState(hero);
    ASSERT_NE(state, nullptr);
    // A fall of 1 from rest takes sqrt(2 * 1 / 9.8) = 0.45175 seconds.
    EXPECT_NEAR(state->mTimeToGround, 0.4518f, 1e-4f);
    const float impactSpeed = Physics::kGravity * 0.45175395f;
    // The two steps end at 0.25 and 0.5, one on each side of the contact at 0.4518. The impact
    // speed is 9.8 * 0.45175 = 4.427.
    Step(0.25f);
    EXPECT_GT(NodePos(hero).y, 0.0f);
    Step(0.25f); // past the contact
    EXPECT_NEAR(state->mStartPosition.y, 0.0f, 1e-6f);
    // mVelocity is the speed at the start of the current arc, not at this moment: half of 4.427 is
    // 2.214. By now, 0.048 seconds after the contact, gravity has slowed the agent to about 1.74.
    EXPECT_NEAR(state->mVelocity.y, 0.5f * impactSpeed, 1e-3f);
    EXPECT_GT(NodePos(hero).y, 0.0f);
    EXPECT_TRUE(gDone.empty());
}

// A sideways throw: every frame the node stands where the move is, and each contact starts the next arc at
// the point on the ground where the last one ended.
TEST_F(PhysicsMoveTest, ASidewaysBounceWritesTheNodeWhereTheMoveIsAndRestartsAtTheContact) {
    Agent* hero = OpenOne(Vector3(0, 1, 0));
    const Vector3 velocity(0.5f, 2.0f, -0.25f);
    ASSERT_TRUE(Physics::MoveAgent(hero, velocity, Vector3(0, -Physics::kGravity, 0), true, Physics::eStopAtTime,
                                   100.0f, true, 0.5f));
    const Physics::State* state = Physics::GetState(hero);
    ASSERT_NE(state, nullptr);
    // First contact: 1 + 2t - 4.9t^2 = 0.
    const float contact = (2.0f + std::sqrt(4.0f + 4.0f * 4.9f)) / 9.8f;
    // The contact time above is 6.858 / 9.8 = 0.6998 seconds, so the first contact is expected at
    // x = 0.35, z = -0.175.
    int contacts = 0;
    float elapsed = 0.0f;
    for (int frame = 0; frame < 120; ++frame) {
        // Read before the step, so the frame in which the arc's start drops from y = 1 to the
        // ground can be told apart. Later arcs start at 0 already and are not counted, which is
        // why the total is 1 although the two seconds hold several contacts.
        const float startY = state->mStartPosition.y;
        Step(1.0f / 60.0f);
        elapsed += 1.0f / 60.0f;
        ExpectNear(NodePos(hero), state->mPosition, 0.0f, "the node is where the move is");
        ExpectNear(Physics::GetMovingAgentPos(hero), state->mPosition, 0.0f, "the move's position is the state's");
        // Sideways the throw keeps its speed from the start, through every contact.
        EXPECT_NEAR(NodePos(hero).x, velocity.x * elapsed, 1e-4f) << "frame " << frame;
        EXPECT_NEAR(NodePos(hero).z, velocity.z * elapsed, 1e-4f) << "frame " << frame;
        if (startY != 0.0f && state->mStartPosition.y == 0.0f) {
            ++contacts;
            ExpectNear(state->mStartPosition, Vector3(velocity.x * contact, 0.0f, velocity.z * contact), 1e-4f,
                       "the first contact is on the ground below the arc's end");
        }
        // The frame that passes a contact must already show the new arc. Carrying the old one on
        // would put the node below the ground.
        EXPECT_GE(NodePos(hero).y, -1e-4f) << "frame " << frame;
    }
    EXPECT_EQ(contacts, 1) << "the first contact restarts the arc on the ground";
    EXPECT_TRUE(gDone.empty());
}

TEST_F(PhysicsMoveTest, BouncesCloserThanATenthOfASecondKeepTheirHeight) {
    struct Case {
        const char* what;
        float height;
        float factor;
    } cases[] = {{"long fall keeps its factor", 1.0f, 0.5f}, {"short fall bounces fully", 0.01f, 1.0f}};
    // The falls take 0.45 seconds from a height of 1 and 0.045 from 0.01. Only the second is
    // shorter than a tenth of a second, so it starts with a factor of 1 in place of the 0.5 passed
    // in.
    for (const Case& c : cases) {
        Agent* hero = OpenOne(Vector3(0, c.height, 0));
        ASSERT_TRUE(Physics::MoveAgent(hero, Vector3(), Vector3(0, -Physics::kGravity, 0), true, Physics::eStopAtTime,
                                       100.0f, true, 0.5f));
        EXPECT_FLOAT_EQ(Physics::GetState(hero)->mBounceFactor, c.factor) << c.what;
        Scene::RemoveAllScenes();
    }
    // A long bouncing run: once contacts come close together the factor is 1 and the bounces stop shrinking.
    Agent* hero = OpenOne(Vector3(0, 1, 0));
    ASSERT_TRUE(Physics::MoveAgent(hero, Vector3(), Vector3(0, -Physics::kGravity, 0), true, Physics::eStopAtTime,
                                   100.0f, true, 0.5f));
    const Physics::State* state = Physics::GetState(hero);
    // At half speed each time, the flights last about 0.45, 0.45, 0.23, 0.11 and 0.06 seconds. The
    // last is under a tenth and begins after 1.24 seconds, well within the two seconds this loop
    // allows.
    for (int i = 0; i < 400 && state->mBounceFactor < 1.0f; ++i) Step(0.005f);
    ASSERT_FLOAT_EQ(state->mBounceFactor, 1.0f);
    EXPECT_TRUE(state->mbBouncing);
    // Taken once the factor has reached 1. Two more seconds hold many contacts, and a factor of
    // 0.5 at any of them would take the speed far outside the five percent allowed below.
    const float speed = std::fabs(state->mVelocity.y);
    for (int i = 0; i < 400; ++i) Step(0.005f);
    EXPECT_NEAR(std::fabs(state->mVelocity.y), speed, 0.05f * speed);
}

TEST_F(PhysicsMoveTest, AStopAtRestMoveEndsInTheFirstFrameThatMovesItAHundredthOrLess) {
    Agent* hero = OpenOne(Vector3(0, 0, 0));
    // Slowing down: frame k of 0.1 s covers 0.1 * (1.05 - 0.1 k); the tenth covers 0.005, the ninth 0.015.
    ASSERT_TRUE(Physics::MoveAgent(hero, Vector3(1, 0, 0), Vector3(-1, 0, 0), true, Physics::eStopAtRest, 0, false,
                                   0.5f));
    // Frames in which no time passes (a paused game) move nothing and do not end the move.
    Step(0.0f);
    Step(0.0f);
    EXPECT_TRUE(gDone.empty());
    EXPECT_TRUE(Physics::IsMoving(hero));
    // Nine frames bring the move to its 0.015 step, still above the limit. The next frame covers
    // 0.005 and ends it.
    for (int frame = 1; frame <= 9; ++frame) Step(0.1f);
    EXPECT_TRUE(gDone.empty());
    Step(0.1f);
    EXPECT_EQ(gDone, std::vector<std::string>{"hero"});
    // Further frames after the end must neither report the move again nor leave the agent moving.
    for (int frame = 0; frame < 3; ++frame) Step(0.1f);
    EXPECT_EQ(gDone.size(), 1u);
    EXPECT_FALSE(Physics::IsMoving(hero));
}

TEST_F(PhysicsMoveTest, StartingAndStoppingMoves) {
    std::vector<Agent*> agents = Open({{"a", Vector3(0, 0, 0)}, {"b", Vector3(0, 0, 0)}, {"c", Vector3(0, 0, 0)}});
    Agent *a = agents[0], *b = agents[1], *c = agents[2];

    // A still agent has no moving position; a computed move leaves the node alone.
    ExpectNear(Physics::GetMovingAgentPos(a), Vector3(0, 0, 0), 0.0f, "still");
    ASSERT_TRUE(Physics::MoveAgent(a, Vector3(1, 0, 0), Vector3(), false, Physics::eStopAtTime, 10.0f, false, 0.5f));
    // The move was started with its fourth argument false, so the position is worked out in the
    // state but not written to the node. The agent therefore still stands at the origin for the
    // calls below.
    Step(2.0f);
    ExpectNear(Physics::GetMovingAgentPos(a), Vector3(2, 0, 0), 1e-5f, "computed");
    ExpectNear(NodePos(a), Vector3(0, 0, 0), 0.0f, "node stays");

    // A new move replaces the old quietly; one to where the agent stands only ends the old one.
    ASSERT_TRUE(Physics::MoveAgentToByTime(a, Vector3(0, 0, 3), 1.0f, true, false));
    EXPECT_EQ(Physics::GetMovingAgentCount(), 1);
    // False here does not mean that nothing happened: the earlier move is gone, and without a
    // report, as the empty list below shows. The node is at the origin, so this target is zero
    // distance away.
    EXPECT_FALSE(Physics::MoveAgentToByTime(a, Vector3(0, 0, 0), 1.0f, true, false));
    EXPECT_FALSE(Physics::IsMoving(a));
    // By speed to where it stands: the move in progress goes on.
    ASSERT_TRUE(Physics::MoveAgentToByTime(a, Vector3(0, 0, 3), 1.0f, true, false));
    // The same zero distance given by speed is refused before the move in progress is touched,
    // unlike the call by time above.
    EXPECT_FALSE(Physics::MoveAgentToBySpeed(a, Vector3(0, 0, 0), 1.0f, true, false));
    EXPECT_TRUE(Physics::IsMoving(a));
    EXPECT_TRUE(gDone.empty());

    // Stopping one: with callbacks it is heard of once; an agent that is not moving is left alone.
    Physics::StopMovingAgent(a, true);
    // The second stop finds a no longer moving and b never started, so neither adds a name.
    Physics::StopMovingAgent(a, true);
    Physics::StopMovingAgent(b, true);
    EXPECT_EQ(gDone, std::vector<std::string>{"a"});

    // Stopping all: each moving agent is heard of once, last started first; a finished one is not again.
    gDone.clear();
    for (Agent* agent : {a, b, c})
        ASSERT_TRUE(Physics::MoveAgent(agent, Vector3(1, 0, 0), Vector3(), true, Physics::eStopAtTime,
                                       agent == b ? 0.5f : 10.0f, false, 0.5f));
    Step(1.0f); // b finishes
    EXPECT_EQ(gDone, std::vector<std::string>{"b"});
    Physics::StopAllMovingAgents(true);
    // b finished earlier and is not reported again; c was started after a and so comes first.
    EXPECT_EQ(gDone, (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(Physics::GetMovingAgentCount(), 0);
    for (Agent* agent : {a, b, c}) EXPECT_EQ(Physics::GetState(agent), nullptr);
}

TEST_F(PhysicsMoveTest, AStateTakenOffItsNodeTakesItsAgentOffTheMovingList) {
    std::vector<Agent*> agents = Open({{"a", Vector3(0, 0, 0)}, {"b", Vector3(1, 0, 0)}, {"c", Vector3(2, 0, 0)}});
    Agent *a = agents[0], *b = agents[1], *c = agents[2];
    for (Agent* agent : agents)
        ASSERT_TRUE(Physics::MoveAgent(agent, Vector3(0, 0, 1), Vector3(), true, Physics::eStopAtTime,
                                       agent == b ? 1.5f : 10.0f, false, 0.5f));
    // Running: a's state leaves its node.
    ASSERT_NE(Physics::GetState(a), nullptr);
    // Taking the state off the node ends the move without a report: a is missing from the done
    // list checked further down.
    ASSERT_TRUE(a->GetNode()->RemoveObjData(Physics::GetState(a)));
    EXPECT_FALSE(Physics::IsMoving(a));
    EXPECT_EQ(Physics::GetMovingAgentCount(), 2);
    Step(1.0f);
    ExpectNear(NodePos(a), Vector3(0, 0, 0), 0.0f, "a stays");
    ExpectNear(NodePos(b), Vector3(1, 0, 1), 1e-5f, "b moves on");
    // Finished: b's state leaves its node from its done callback, before the manager's sweep.
    gOnDone = [b](const std::string&) { EXPECT_TRUE(b->GetNode()->RemoveObjData(Physics::GetState(b))); };
    Step(1.0f);
    // Cleared because a finishes a move later in this test, and the action would then run again
    // for b, whose state is gone.
    gOnDone = nullptr;
    EXPECT_EQ(gDone, std::vector<std::string>{"b"});
    EXPECT_EQ(Physics::GetMovingAgentCount(), 1);
    Step(1.0f);
    EXPECT_TRUE(Physics::IsMoving(c));
    ExpectNear(NodePos(c), Vector3(2, 0, 3), 1e-5f, "c moves on");
    // A new move on a node that lost its state gets a new one, and ends and is swept as any other.
    ASSERT_TRUE(Physics::MoveAgent(a, Vector3(1, 0, 0), Vector3(), true, Physics::eStopAtTime, 0.5f, false, 0.5f));
    EXPECT_EQ(Physics::GetMovingAgentCount(), 2);
    // The first step finishes the half second move; the second gives the sweep another frame
    // before the state is checked.
    Step(1.0f);
    Step(1.0f);
    EXPECT_FALSE(Physics::IsMoving(a));
    EXPECT_EQ(Physics::GetState(a), nullptr);
    EXPECT_EQ(Physics::GetMovingAgentCount(), 1);
}

TEST_F(PhysicsMoveTest, ADoneCallbackMayChangeMovesAgentsAndScenes) {
    struct Case {
        const char* what;
        std::function<void(const std::string&, std::vector<Agent*>&)> action;
        // Counts d, whose 50 second move outlasts the test, and any move the action started, which
        // lasts 5 seconds. It is 0 where the action stops d as well or closes its scene.
        int movingAfter; // moves left once the frame after is done
    } cases[] = {
        {"stops the next agent", [](const std::string& name, std::vector<Agent*>& agents) {
             if (name == "a") Physics::StopMovingAgent(agents[1], true);
         }, 1},
        {"starts a new move for itself", [](const std::string& name, std::vector<Agent*>& agents) {
             if (name == "b") Physics::MoveAgent(agents[1], Vector3(0, 1, 0), Vector3(), true, 0, 5.0f, false, 0.5f);
         }, 2},
        {"starts one for an agent already done", [](const std::string& name, std::vector<Agent*>& agents) {
             if (name == "c") Physics::MoveAgent(agents[0], Vector3(0, 1, 0), Vector3(), true, 0, 5.0f, false, 0.5f);
         }, 2},
        {"destroys itself", [](const std::string& name, std::vector<Agent*>& agents) {
             // Destroy may leave the raw pointer in the list invalid. Only b's own callback uses
             // it, so it is not read again in this case.
             if (name != "b") return;
             Ptr<Agent> doomed(agents[1]);
             Agent::Destroy(doomed);
         }, 1},
        {"destroys the agent after it", [](const std::string& name, std::vector<Agent*>& agents) {
             if (name != "a") return;
             Ptr<Agent> doomed(agents[1]);
             Agent::Destroy(doomed);
         }, 1},
        {"stops everything", [](const std::string& name, std::vector<Agent*>&) {
             // Stopping with callbacks enters this action again for the other agents. The test on
             // the name keeps it from calling itself without end.
             if (name == "a") Physics::StopAllMovingAgents(true);
         }, 0},
        {"closes the scenes", [](const std::string& name, std::vector<Agent*>&) {
             if (name == "b") Scene::RemoveAllScenes();
         }, 0},
    };
    for (const Case& c : cases) {
        std::vector<Agent*> agents =
            Open({{"a", Vector3(0, 0, 0)}, {"b", Vector3(1, 0, 0)}, {"c", Vector3(2, 0, 0)}, {"d", Vector3(3, 0, 0)}});
        gDone.clear();
        // a, b and c finish in the same frame; d moves on.
        for (Agent* agent : agents)
            ASSERT_TRUE(Physics::MoveAgent(agent, Vector3(0, 0, 1), Vector3(), true, 0,
                                           agent == agents[3] ? 50.0f : 0.5f, false, 0.5f))
                << c.what;
        // Holds references to this round's case and agents, so it must be cleared before either
        // goes away.
        gOnDone = [&](const std::string& name) { c.action(name, agents); };
        Step(1.0f);
        gOnDone = nullptr;
        // Two more seconds let finished moves be swept, while a 5 second move started by an action
        // is still running when the count is taken.
        Step(1.0f);
        Step(1.0f);
        EXPECT_EQ(Physics::GetMovingAgentCount(), c.movingAfter) << c.what;
        // Every finished or stopped agent was heard of once at most.
        for (const char* name : {"a", "b", "c", "d"})
            EXPECT_LE(std::count(gDone.begin(), gDone.end(), name), 1) << c.what << " " << name;
        Scene::RemoveAllScenes();
        // Some actions destroy agents or close the scene, so each case gets a new Scene object
        // instead of opening the used one again.
        mpScene = std::make_unique<Scene>();
        mpScene->mName = "yard";
    }
}

} // namespace
