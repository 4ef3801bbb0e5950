// The path-agent script functions that turn and place agents and answer their path settings, on real scenes
// whose agents inherit the path module's set through their classes.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/scene/PathMover.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"
#include "scene/WalkBoxesTestSupport.h"
#include "support/MathExpect.h"

#include <cmath>

using scripttest::AgentSceneScriptTest;

namespace {

// Takes the half angle, as quaternions do. AboutY(1.5707964f) gives y = w = 0.7071, which turns +z
// onto +x; a full turn would need radians of 2 pi.
Quaternion AboutY(float radians) { return Quaternion(0.0f, std::sin(radians / 2), 0.0f, std::cos(radians / 2)); }

// "walker" and "chair" inherit the path module through their classes, "rock" and "cam" do not; "chair" stands
// at (4, 0, 0) turned a quarter turn about y, so its forward axis is +x.
class LuaPathAgentTest : public AgentSceneScriptTest {
protected:
    // The order matters: the module sets are named before LoadModuleSets() runs, and the class
    // sets get their module parents before Open(), so the agents made from them inherit the module
    // keys. The "rock" class gets no such parent, which makes it the counterexample in the tests
    // below.
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        PathTo::AddModuleDefaults(*NewNamedSet("module_path_to.prop"));
        NewNamedSet("module_camera.prop");
        AgentModules::LoadModuleSets();
        PropertySet::LoadedSet(ClassSet("agent_walker.prop"))
            ->AddParent(Handle<PropertySet>(String("module_path_to.prop")), true, true, false, false);
        PropertySet::LoadedSet(ClassSet("agent_cam.prop"))
            ->AddParent(Handle<PropertySet>(String("module_camera.prop")), true, true, false, false);
        mpHill = MakeScene("hill.scene");
        AddRecord(mpHill, "walker", "agent_walker.prop", Vector3(0, 0, 0));
        Scene::AgentInfo* chair = AddRecord(mpHill, "chair", "agent_walker.prop", Vector3(4, 0, 0));
        // The turn is written to the scene record before Open(), so the chair begins with it and
        // no test has to rotate the node first.
        chair->mAgentSceneProps.SetKeyValue<Quaternion>(AgentSceneKeys::StartRotation(), AboutY(1.5707964f), true);
        AddRecord(mpHill, "rock", "agent_rock.prop", Vector3(0, 0, 6));
        AddRecord(mpHill, "cam", "agent_cam.prop", Vector3(-3, 2, 0));
        mpHill->Open();
    }
    // Undoes SetUp in reverse: the scene support goes first, the module sets it was built on last.
    void TearDown() override {
        AgentSceneScriptTest::TearDown();
        AgentModules::ClearModuleSets();
    }
    // The value of a Vector3 expression as "x y z", rounded to thousandths.
    std::string Vec(const std::string& expression) {
        // Rounding with floor also removes a negative zero: -0.00001 becomes floor(0.49) = 0 and
        // prints as 0.000, where the format alone would print -0.000. A nil result is returned as
        // the text 'nil' instead of raising an error on v.x.
        return Eval("(function(v) if v == nil then return 'nil' end local function r(x) return math.floor(x * 1000 + 0.5) / 1000 end "
                    "return string.format('%.3f %.3f %.3f', r(v.x), r(v.y), r(v.z)) end)(" +
                    expression + ")");
    }
    // The key's type is deduced from the argument, so a float key needs 2.0f and not 2. The flush
    // delivers the pending key callbacks before returning, so a module that follows the key has
    // its new value by the next script call.
    static void SetKey(const char* agent, const Symbol& key, const auto& value) {
        Find(agent)->GetAgentProps()->SetKeyValue(key, value, true);
        PropertySet::FlushPendingCallbacks();
    }
    // An agent looks along its local +z. The result has unit length, so its components can be
    // compared directly with a direction.
    static Vector3 Forward(const char* agent) {
        return Find(agent)->GetWorldRotation().Rotate(Vector3(0.0f, 0.0f, 1.0f));
    }

    Scene* mpHill = nullptr;
};

TEST_F(LuaPathAgentTest, TheUsePositionLiesAtBothRadiiInTheUsedAgentsUseDirection) {
    // The expected numbers rest on this: the walker brings a radius of its own, the rock brings
    // none.
    ASSERT_NE(PathTo::Find(Find("walker")), nullptr);
    ASSERT_EQ(PathTo::Find(Find("rock")), nullptr);
    // The length of 2 is deliberate: the key counts only as a direction. Used unscaled it would
    // put the first case at 4 + 2 * 1 = 6 instead of 5.
    SetKey("chair", PathTo::UseDirectionKey(), Vector3(0, 0, 2));
    // Both default radii are 0.5. The chair stands at x = 4 and its z axis points along +x, so the
    // walker gets 4 + 0.5 + 0.5 = 5 and the rock only the chair's 4 + 0.5. An unknown or nil agent
    // gives the zero vector, not nil.
    const struct {
        const char* mCall;
        const char* mResult;
    } cases[] = {
        {"PathAgentGetUsePosition('walker', 'chair')", "5.000 0.000 0.000"}, // 0.5 + 0.5 along the turned z
        {"PathAgentGetUsePosition('rock', 'chair')", "4.500 0.000 0.000"},   // the user has no module
        {"PathAgentGetUsePosition('walker', 'rock')", "0.000 0.000 6.500"},  // the used agent's z, one radius
        {"PathAgentGetUsePosition('rock', 'cam')", "-3.000 2.000 0.000"},    // no radius at all
        {"PathAgentGetUsePosition('walker', 'nobody')", "0.000 0.000 0.000"},
        {"PathAgentGetUsePosition(nil, 'chair')", "0.000 0.000 0.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(Vec(c.mCall), c.mResult) << c.mCall;

    // A use direction too short to have one adds nothing.
    SetKey("chair", PathTo::UseDirectionKey(), Vector3(0, 0, 0));
    // With no direction to go along, both radii drop out and the chair's own place is left.
    EXPECT_EQ(Vec("PathAgentGetUsePosition('walker', 'chair')"), "4.000 0.000 0.000");
    SetKey("walker", PathTo::WalkRadiusKey(), 2.0f);
    SetKey("chair", PathTo::UseDirectionKey(), Vector3(0, 0, -1));
    // The local -z of the turned chair is -x in the world, so the result is 4 - (2 + 0.5) = 1.5,
    // with the walker's new radius and the chair's default one.
    EXPECT_EQ(Vec("PathAgentGetUsePosition('walker', 'chair')"), "1.500 0.000 0.000");
}

TEST_F(LuaPathAgentTest, FacingTurnsOnlyAboutTheVerticalAxis) {
    // The x and z parts of a unit vector halfway between the two axes, about 0.7071.
    const float h = std::sqrt(0.5f);
    // The rows run in this order on the same agents and build on each other. The rows for 'nobody'
    // and for the point straight above expect (0, 0, 1) because the 'rock' row before them left
    // the walker facing that way, so moving a row changes what it proves.
    const struct {
        const char* mCall;
        const char* mAgent;
        Vector3 mForward;
    } cases[] = {
        {"PathAgentFacePos('walker', Vector(3, 7, 3))", "walker", Vector3(h, 0, h)}, // the height is ignored
        {"PathAgentFaceAgent('walker', 'chair')", "walker", Vector3(1, 0, 0)},
        {"PathAgentFaceAgent('walker', 'rock')", "walker", Vector3(0, 0, 1)},
        {"PathAgentFaceAgent('walker', 'nobody')", "walker", Vector3(0, 0, 1)},     // nothing changes
        {"PathAgentFacePos('walker', Vector(0, 5, 0))", "walker", Vector3(0, 0, 1)}, // straight above: no direction
        {"PathAgentFacePos('chair', Vector(4, 0, -9))", "chair", Vector3(0, 0, -1)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run(c.mCall)) << c.mCall << ": " << mLastError;
        const Vector3 forward = Forward(c.mAgent);
        EXPECT_NEAR(forward.x, c.mForward.x, 1e-4f) << c.mCall;
        EXPECT_NEAR(forward.y, c.mForward.y, 1e-4f) << c.mCall;
        EXPECT_NEAR(forward.z, c.mForward.z, 1e-4f) << c.mCall;
    }

    // Facing the camera needs an active camera in the agent's scene.
    ASSERT_TRUE(Run("PathAgentFaceAgent('walker', 'rock')"));
    ASSERT_TRUE(Run("PathAgentFaceCamera('walker')"));
    EXPECT_NEAR(Forward("walker").z, 1.0f, 1e-4f);
    // Pushing the camera is what gives the scene an active camera; the same script call then has
    // an effect.
    SetKey("cam", Symbol("Camera Push"), true);
    ASSERT_NE(mpHill->GetActiveCamera(), nullptr);
    ASSERT_TRUE(Run("PathAgentFaceCamera('walker')"));
    // From the walker at the origin the camera lies at (-3, 2, 0). Its height of 2 is dropped,
    // which leaves (-1, 0, 0) as the heading.
    EXPECT_NEAR(Forward("walker").x, -1.0f, 1e-4f);
    EXPECT_NEAR(Forward("walker").y, 0.0f, 1e-4f);
}

TEST_F(LuaPathAgentTest, MatchingGivesTheWorldPlaceOfTheOtherAgentUnderAnyParent) {
    // The walker hangs on the rock, which is turned and lifted: the match must undo the rock's place.
    Find("rock")->GetNode()->mLocalXform.mRot = AboutY(0.6f);
    Find("rock")->GetNode()->mLocalXform.mTrans = Vector3(0, 1, 6);
    // The local transform was written field by field, so the node has to be told before anyone
    // reads its world transform.
    Find("rock")->GetNode()->Invalidate();
    ASSERT_TRUE(Find("walker")->GetNode()->AttachTo(Find("rock")->GetNode()));
    // One agent that hangs on a parent and one that was given none here; the match has to hold in
    // world space for both.
    for (const char* call : {"PathAgentMatchAgent('walker', 'chair')", "PathAgentMatchAgent('cam', 'chair')"}) {
        ASSERT_TRUE(Run(call)) << call;
        const char* who = std::string(call).find("'cam'") != std::string::npos ? "cam" : "walker";
        const Transform& mine = Find(who)->GetWorldTransform();
        const Transform& theirs = Find("chair")->GetWorldTransform();
        EXPECT_NEAR((mine.mTrans - theirs.mTrans).Length(), 0.0f, 1e-4f) << call;
        // A quaternion and its negative are the same rotation, so only the size of the dot product
        // counts. It is the cosine of half the angle between the two, so a tolerance of 1e-5
        // allows about 0.009 radians.
        const float dot = mine.mRot.x * theirs.mRot.x + mine.mRot.y * theirs.mRot.y + mine.mRot.z * theirs.mRot.z +
                          mine.mRot.w * theirs.mRot.w;
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << call;
    }
    // The walker now stands where the chair does; a match with an unknown agent has to leave it
    // there.
    const Vector3 before = WorldPos("walker");
    ASSERT_TRUE(Run("PathAgentMatchAgent('walker', 'nobody')"));
    EXPECT_NEAR((WorldPos("walker") - before).Length(), 0.0f, 1e-6f);
}

TEST_F(LuaPathAgentTest, TheLongestPathIsWrittenToTheAgentsOwnSet) {
    // Fetched once and read again after each script call, so the new length is seen in the module
    // already living on the agent and not in a freshly made one.
    PathTo* path = PathTo::Find(Find("walker"));
    ASSERT_NE(path, nullptr);
    EXPECT_FLOAT_EQ(path->mMaxPathLength, 1000.0f);
    ASSERT_TRUE(Run("PathAgentSetMaxPathLength('walker', 25)"));
    // The module takes the key over through a callback, and callbacks wait for the flush; the
    // field is compared only after it.
    PropertySet::FlushPendingCallbacks();
    EXPECT_FLOAT_EQ(path->mMaxPathLength, 25.0f);
    float stored = 0.0f;
    // The agent's set writes into its runtime set, which it sees through.
    EXPECT_TRUE(Find("walker")->GetAgentProps()->GetKeyValue(PathTo::MaxPathLengthKey(), stored, PropertySet::eWithParents));
    EXPECT_FLOAT_EQ(stored, 25.0f);
    // An agent without the module gets the key all the same; a length that is no number is refused.
    ASSERT_TRUE(Run("PathAgentSetMaxPathLength('rock', 3)"));
    EXPECT_TRUE(Find("rock")->GetAgentProps()->ExistKey(PathTo::MaxPathLengthKey(), true));
    // In Lua 0/0 is a NaN. The call raises no script error and the 25 set before stays in force.
    ASSERT_TRUE(Run("PathAgentSetMaxPathLength('walker', 0/0)"));
    PropertySet::FlushPendingCallbacks();
    EXPECT_FLOAT_EQ(path->mMaxPathLength, 25.0f);
}

TEST_F(LuaPathAgentTest, TheWalkBoxesAreTheAgentsOwnOrElseItsScenes) {
    EXPECT_EQ(Eval("tostring(PathAgentGetWalkBoxes('walker'))"), "nil") << "the scene has none";
    EXPECT_EQ(Eval("tostring(PathAgentGetWalkBoxes('nobody'))"), "nil");

    // These live on the stack and are entered in the handle table under resource names, so handles
    // made from those names resolve to them without a file being loaded.
    WalkBoxes floor, ledge;
    const HandleBase floorHandle =
        HandleObjectInfoTable::CreateForObject(&floor, TypeDescriptionOf<WalkBoxes>(), true, Symbol("floor.wbox"));
    const HandleBase ledgeHandle =
        HandleObjectInfoTable::CreateForObject(&ledge, TypeDescriptionOf<WalkBoxes>(), true, Symbol("ledge.wbox"));
    mpHill->SetWalkBoxes(Handle<WalkBoxes>(floorHandle));
    SetKey("chair", Symbol("Walk Animator - Walk Boxes"), Handle<WalkBoxes>(ledgeHandle));
    // The rock has a setting of its own, but the name leads to no object. Such a setting counts as
    // none, so the scene's boxes are expected for it.
    SetKey("rock", Symbol("Walk Animator - Walk Boxes"), Handle<WalkBoxes>(String("missing.wbox")));
    const struct {
        const char* mAgent;
        const char* mWalkBoxes;
    } cases[] = {{"walker", "floor.wbox"}, {"chair", "ledge.wbox"}, {"rock", "floor.wbox"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Run((std::string("boxes = PathAgentGetWalkBoxes('") + c.mAgent + "')").c_str()));
        EXPECT_EQ(Eval("tostring(boxes ~= nil)"), "true") << c.mAgent;
        // Eval() hands back only text, so the value travels through a global and is read from the
        // Lua stack as a handle. The pop keeps the stack balanced for the next round.
        lua_getglobal(L, "boxes");
        const Handle<WalkBoxes> got = ScriptManager::GetHandleArgument<WalkBoxes>(L, -1);
        lua_pop(L, 1);
        EXPECT_EQ(got.GetObjectName(), Symbol(c.mWalkBoxes)) << c.mAgent;
    }
    // The script and the scene let go of the boxes before the records are emptied below.
    ASSERT_TRUE(Run("boxes = nil"));
    mpHill->SetWalkBoxes(Handle<WalkBoxes>());
    // The records outlive the test's walk boxes.
    floorHandle.GetHandleObjectInfo()->mpObject.store(nullptr);
    ledgeHandle.GetHandleObjectInfo()->mpObject.store(nullptr);
}

// A 10 x 10 floor from the origin, as the game loads it; the walker stands on it at (0, 0, 0).
class LuaPathAgentWalkTest : public LuaPathAgentTest {
protected:
    // Runs after the base SetUp because it needs the open scene and its walker. The floor used is
    // the reloaded copy, not mAuthored, so a test that changes triangles has to change mpFloor.
    void SetUp() override {
        LuaPathAgentTest::SetUp();
        scenetest::Grid(mAuthored, 10, 10);
        mpFloor = scenetest::Reloaded(mAuthored);
        ASSERT_TRUE(mpFloor);
        mFloorHandle = HandleObjectInfoTable::CreateForObject(mpFloor.get(), TypeDescriptionOf<WalkBoxes>(), true,
                                                              Symbol("hill.wbox"));
        mpHill->SetWalkBoxes(Handle<WalkBoxes>(mFloorHandle));
        // The walker is put at (1.5, 0, 1.5), well inside the floor. The distances and sample
        // points in the tests are measured from here.
        Find("walker")->GetNode()->mLocalXform.mTrans = Vector3(1.5f, 0.0f, 1.5f);
        Find("walker")->GetNode()->Invalidate();
    }
    // The path is dropped first, while the floor it runs over still exists. Then the scene lets go
    // of the floor, the record is emptied, and only then does the base take the scene down.
    void TearDown() override {
        if (Agent* walker = Find("walker"))
            if (PathMover* mover = PathMover::GetOrCreate(walker)) mover->SetPath(nullptr);
        mpHill->SetWalkBoxes(Handle<WalkBoxes>());
        mFloorHandle.GetHandleObjectInfo()->mpObject.store(nullptr);
        LuaPathAgentTest::TearDown();
    }

    WalkBoxes mAuthored;
    // Owns the floor. The handle table holds a bare pointer to it, which is why TearDown empties
    // the record before this member is destroyed.
    std::unique_ptr<WalkBoxes> mpFloor;
    HandleBase mFloorHandle;
};

TEST_F(LuaPathAgentWalkTest, AWalkIsAskedAboutAndStoppedThroughItsMover) {
    // Asking about an agent that never walked gives it a mover, once.
    const int32_t before = Find("walker")->GetNode()->ObjDataCount();
    EXPECT_EQ(Eval("tostring(PathAgentIsPathing('walker'))"), "false");
    EXPECT_EQ(Eval("tostring(PathAgentIsPathing('walker'))"), "false");
    // Counted after two questions: had the second one made another mover, the count would be
    // higher than before + 2.
    EXPECT_EQ(Find("walker")->GetNode()->ObjDataCount(), before + 2) << "the mover and the animation manager";
    EXPECT_EQ(Eval("tostring(PathAgentTo('walker', {x = 1.5, y = 0, z = 1.5}))"), "nil") << "its own place";
    EXPECT_EQ(Eval("tostring(PathAgentTo('nobody', {x = 4.5, y = 0, z = 1.5}))"), "nil");
    // Kept in a global so that the result stays referenced while the mover is questioned; it is
    // set to nil at the end of the test.
    ASSERT_TRUE(Run("walk = PathAgentTo('walker', {x = 4.5, y = 0, z = 1.5})"));
    EXPECT_EQ(Eval("tostring(walk ~= nil)"), "true");
    EXPECT_EQ(Eval("tostring(PathAgentIsPathing('walker'))"), "true");
    EXPECT_EQ(Eval("tostring(PathAgentDoesPathReachDestination('walker'))"), "true");
    EXPECT_EQ(Eval("tostring(PathAgentIsBlocked('walker'))"), "false");
    // A straight line from x = 1.5 to x = 4.5. No frame is run in this test, so the walker has not
    // moved and the full length is left.
    EXPECT_EQ(Eval("PathAgentGetPathDistanceRemaining('walker')"), "3");
    // One unit along the path from its start: 1.5 + 1 = 2.5.
    EXPECT_EQ(Vec("PathAgentSamplePath('walker', 1)"), "2.500 0.000 1.500");
    // A triangle the path crosses, disabled by a script, blocks it.
    PathMover* mover = PathMover::GetOrCreate(Find("walker"));
    // The path's first triangle is certain to be one it crosses, whatever way the floor is cut up.
    const int tri = *mover->GetPath()->TrianglesBegin();
    mpFloor->mTris[tri].mFlags.mFlags |= int32_t(WalkBoxes::eWalkTriDisabled);
    EXPECT_EQ(Eval("tostring(PathAgentIsBlocked('walker'))"), "true");
    mpFloor->mTris[tri].mFlags.mFlags &= ~int32_t(WalkBoxes::eWalkTriDisabled);
    ASSERT_TRUE(Run("PathAgentStop('walker')"));
    EXPECT_EQ(Eval("tostring(PathAgentIsPathing('walker'))"), "false");
    EXPECT_EQ(Eval("PathAgentGetPathDistanceRemaining('walker')"), "0");
    // Without a path there is nothing to sample, and the answer is the zero vector, not nil.
    EXPECT_EQ(Vec("PathAgentSamplePath('walker', 1)"), "0.000 0.000 0.000");
    ASSERT_TRUE(Run("walk = nil"));
}

TEST_F(LuaPathAgentWalkTest, TheSpeedScaleRefusesZeroAndWhatIsNoNumber) {
    // Each case: the call, then the scale read back and whether a script error was told.
    const struct {
        const char* mCall;
        const char* mScale;
        bool mError;
    } cases[] = {
        {"PathAgentSetSpeedScale('walker', 2)", "2", false},
        {"PathAgentSetSpeedScale('walker', 0)", "2", false},
        {"PathAgentSetSpeedScale('walker', 0/0)", "2", true},
        {"PathAgentSetSpeedScale('walker', 1/0)", "2", true},
        {"PathAgentSetSpeedScale('walker', -0.5)", "-0.5", false},
    };
    for (const auto& c : cases) {
        // Logged() searches the collected lines, so an error from an earlier row would count for
        // this one if they were kept.
        mLines.clear();
        ASSERT_TRUE(Run(c.mCall));
        EXPECT_EQ(Eval("PathAgentGetSpeedScale('walker')"), c.mScale) << c.mCall;
        EXPECT_EQ(Logged("ScriptError"), c.mError) << c.mCall;
    }
    EXPECT_EQ(Eval("PathAgentGetSpeedScale('nobody')"), "0");
}

TEST_F(LuaPathAgentWalkTest, WaitingForAWalkThatCannotBePlannedReturnsAtOnce) {
    // The waiting call needs a coroutine it could suspend. The target (40, 0, 40) is far off the
    // 10 x 10 floor, so no walk can be planned. Counting with select('#') tells no results at all,
    // 0, from a single nil, 1.
    ASSERT_TRUE(Run("co = coroutine.create(function() local n = select('#', PathAgentToAndWait('walker', "
                    "{x = 40, y = 0, z = 40})) return 'back', n end)"));
    // A single resume has to reach the end of the function. Had the call yielded, the second value
    // would not be 'back'.
    EXPECT_EQ(Eval("(function() local ok, what, n = coroutine.resume(co) return tostring(ok) .. ' ' .. "
                   "tostring(what) .. ' ' .. tostring(n) end)()"),
              "true back 0");
    ASSERT_TRUE(Run("co = nil"));
}

} // namespace
