// The camera script functions over a scene with agents that carry cameras: the camera stack of the
// scene's bottom layer, the calls to the scene's camera-change functions, field of view, screen positions
// and the navigation keys; and the scene key that names cameras by layer and agent.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/resource/ScriptAgentLink.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/Scene.h"

#include <memory>
#include <string>
#include <utility>

using scripttest::ScriptTest;

namespace {

// Gives the script layer the engine's own agent type and lookup, but an empty properties handle,
// so these tests do not reach agent properties through the link.
class SceneAgentLink final : public ScriptAgentLink {
public:
    MetaClassDescription* GetAgentType() override { return TypeDescriptionOf<Agent>(); }
    void* FindAgent(const Symbol& name) override { return Agent::FindAgent(name); }
    HandleBase GetAgentProperties(void*) override { return HandleBase(); }
};

// The scene holds two agents with cameras and one, the chair, without. That third agent lets the
// tests tell a missing camera from a missing agent.
class LuaCameraTest : public ScriptTest {
protected:
    // The scene is not opened here. Its agents are created one by one from their records, because
    // the cameras attached below need living agents.
    void SetUp() override {
        ScriptTest::SetUp();
        // The link is installed by address and mLink is a member, so TearDown has to uninstall it
        // before the fixture is destroyed.
        ScriptAgentLink::Install(&mLink);
        // The skip count belongs to the engine and not to the scene. Starting at 0 lets a test
        // tell how far a single call raised it.
        GameEngine::SetRenderSkipCount(0);
        // The cursor test depends on this size: a device position of 320, 360 is a quarter across
        // and half down.
        SetWindowResolution(1280, 720);
        mpScene = std::make_unique<Scene>();
        mpScene->mName = "room";
        // The first layer pushed is the bottom one, on which the camera script functions work. Its
        // name matters in the test of the scene key.
        mpScene->PushCameraLayer("room", 0);
        for (const char* name : {"cam_a", "cam_b", "chair"}) {
            Scene::AgentInfo* info = mpScene->AddAgentInfo(name, Handle<PropertySet>());
            ASSERT_NE(info, nullptr);
            ASSERT_TRUE(mpScene->CreateAgentFromInfo(info));
        }
        // Both cameras get the same lens. The near clip of 0.5 is the depth to which smaller
        // requests are raised in the placing tests.
        for (const char* name : {"cam_a", "cam_b"}) {
            Camera* camera = Camera::AttachToAgent(Agent::FindAgent(Symbol(name)));
            ASSERT_NE(camera, nullptr);
            camera->SetFieldOfView(60.0f);
            camera->SetNearClip(0.5f);
            camera->SetFarClip(100.0f);
        }
        // Noted appends the name it receives, so the table keeps the order of the calls and not
        // just their number. The helper near accepts an error below 1e-4 on each axis, which
        // allows for rounding in the projections.
        ASSERT_TRUE(Run("changes = {} function Noted(name) changes[#changes + 1] = name end"
                        " function near(v, x, y, z) return math.abs(v.x - x) < 1e-4 and math.abs(v.y - y) < 1e-4"
                        " and math.abs(v.z - z) < 1e-4 end"));
        // The script above defines Noted and nothing called NoSuchFunction. The tests expect
        // Noted's record to be complete although the list also names a function that cannot be
        // called.
        mpScene->mCameraChangeCallbacks = {"", "Noted", "NoSuchFunction"};
    }
    // The scene goes first, while the agent link is still in place. The engine-wide skip count and
    // display state are then put back, as they outlive the fixture and would reach the next test.
    void TearDown() override {
        mpScene.reset();
        ScriptAgentLink::Install(nullptr);
        GameEngine::SetRenderSkipCount(0);
        DisplayState::Reset();
        ScriptTest::TearDown();
    }
    // Looks the agent up anew at each call and answers the camera attached to it.
    static Camera* CameraOf(const char* name) { return Camera::GetAgentCamera(Agent::FindAgent(Symbol(name))); }
    Camera* Active() { return mpScene->GetActiveCamera(); }

    SceneAgentLink mLink;
    std::unique_ptr<Scene> mpScene;
};

} // namespace

// Follows one camera stack through pushes, pops and activations. The later expectations build on
// the stack and the count of changes left by the earlier steps, so the order of the steps matters.
TEST_F(LuaCameraTest, PushPopAndActivateTellTheScripts) {
    ASSERT_TRUE(Run("CameraPush('cam_a') CameraPush('cam_b')"));
    EXPECT_EQ(Active(), CameraOf("cam_b"));
    EXPECT_EQ(Eval("table.concat(changes, ',')"), "cam_a,cam_b");

    // Pushing the top again changes nothing and calls nobody.
    ASSERT_TRUE(Run("CameraPush('cam_b')"));
    // The count stays at 2 because cam_b was already on top, so the active camera did not change.
    EXPECT_EQ(Eval("#changes"), "2");
    // Popping a camera that is not on top takes its entry without a change.
    ASSERT_TRUE(Run("CameraPop('cam_a')"));
    EXPECT_EQ(Eval("#changes"), "2");
    EXPECT_EQ(Active(), CameraOf("cam_b"));
    // The push makes cam_a active and the pop brings back cam_b. That is two changes, and the
    // callback is told the camera that becomes active in both.
    ASSERT_TRUE(Run("CameraPush('cam_a') CameraPop('cam_a')"));
    EXPECT_EQ(Eval("table.concat(changes, ',')"), "cam_a,cam_b,cam_a,cam_b");

    // Activating the only camera again changes nothing but still skips a frame.
    ASSERT_TRUE(Run("CameraActivate('cam_b')"));
    // The earlier pops took both entries of cam_a, so cam_b is alone on the stack and activating
    // it adds no second entry.
    EXPECT_EQ(mpScene->GetBottomCameraLayer()->mCameras.size(), 1u);
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 1);
    EXPECT_EQ(Eval("#changes"), "4");
    // Activation makes sure that at least one frame is skipped. A larger count already set must
    // stay at 3: it is neither lowered to 1 nor raised to 4.
    GameEngine::SetRenderSkipCount(3);
    ASSERT_TRUE(Run("CameraActivate('cam_a')"));
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 3);
    EXPECT_EQ(Active(), CameraOf("cam_a"));
    // The active flag must move with the change, on for the new camera and off for the one it
    // replaced.
    EXPECT_TRUE(CameraOf("cam_a")->IsActive());
    EXPECT_FALSE(CameraOf("cam_b")->IsActive());
}

// Each row gives a call, its answer and whether a script error that names the chair is logged. The
// projections answer the zero vector without such an error, and CameraGetSettled answers true even
// for an unknown agent.
TEST_F(LuaCameraTest, MissingAgentsAndCameras) {
    struct Case {
        const char* call;
        const char* answer;
        bool reported;
    } cases[] = {
        {"CameraGetFOV('nobody')", "0", false},
        {"CameraGetFOV('chair')", "0", true},
        {"CameraPush('chair')", "nil", true},
        {"CameraPop('chair')", "nil", true},
        {"CameraActivate('chair')", "nil", true},
        {"CameraSetFOV('chair', 10)", "nil", true},
        {"CameraGetScreenPosFromWorldPos('chair', Vector(0, 0, 1))", "nil", true},
        {"near(CameraGetLogicalScreenPos('chair', Vector(0, 0, 1)), 0, 0, 0)", "true", false},
        {"near(CameraGetWorldPosFromLogicalScreenPos('chair', {x = 0.5, y = 0.5}, 3), 0, 0, 0)", "true", false},
        {"CameraGetSettled('cam_a')", "true", false},
        {"CameraGetSettled('nobody')", "true", false},
    };
    for (const Case& c : cases) {
        // Forgets the lines of the row before, whose error would otherwise count for this one.
        mLines.clear();
        EXPECT_EQ(Eval(c.call), c.answer) << c.call;
        EXPECT_EQ(Logged("ScriptError", "chair"), c.reported) << c.call;
    }
    // The refused push and activation must leave no trace: no camera on the stack and no skipped
    // frame.
    EXPECT_EQ(Active(), nullptr);
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 0);
}

// The getter multiplies the stored angle by the camera's scale, while the setter stores the angle
// as given. With 90 stored and a scale of 0.5, scripts read 45.
TEST_F(LuaCameraTest, FieldOfViewAndScreenPositions) {
    EXPECT_EQ(Eval("CameraGetFOV('cam_a')"), "60");
    ASSERT_TRUE(Run("CameraSetFOV('cam_a', 90)"));
    EXPECT_EQ(CameraOf("cam_a")->mHFOV, 90.0f);
    CameraOf("cam_a")->mHFOVScale = 0.5f;
    EXPECT_EQ(Eval("CameraGetFOV('cam_a')"), "45");
    // The scale and the angle of 60 are put back before the projections below.
    CameraOf("cam_a")->mHFOVScale = 1.0f;
    ASSERT_TRUE(Run("CameraSetFOV('cam_a', 60)"));

    // The camera follows its agent's node: two units back, looking along +z.
    Agent::FindAgent(Symbol("cam_a"))->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(0, 0, -2)));
    // The camera stands at z = -2 and the point at z = 3, straight ahead. It lands in the middle
    // of the screen, 0.5 by 0.5, and the third component is the depth of 5.
    EXPECT_EQ(Eval("near(CameraGetScreenPosFromWorldPos('cam_a', Vector(0, 0, 3)), 0.5, 0.5, 5)"), "true");
    EXPECT_EQ(Eval("near(CameraGetLogicalScreenPos('cam_a', Vector(0, 0, 3)), 0.5, 0.5, 5)"), "true");
    // A point seen on the screen comes back at the asked depth; a depth below the near plane is raised.
    EXPECT_EQ(Eval("(function() local s = CameraGetLogicalScreenPos('cam_a', Vector(1, -0.5, 8))"
                   " return near(CameraGetWorldPosFromLogicalScreenPos('cam_a', s, s.z), 1, -0.5, 8) end)()"),
              "true");
    // The asked depth of 0 is raised to the near clip of 0.5, so the answer lies at z = -2 + 0.5 =
    // -1.5.
    EXPECT_EQ(Eval("near(CameraGetWorldPosFromLogicalScreenPos('cam_a', {x = 0.5, y = 0.5}, 0), 0, 0, -1.5)"),
              "true");
}

TEST_F(LuaCameraTest, NavigationKeysLandInTheCameraAgentsSet) {
    // The order matters here: the second target names an unknown agent after a good one was set,
    // and must not replace it. The nil chore must still store its key.
    ASSERT_TRUE(Run("CameraSetNavTarget('cam_a', 'chair') CameraSetNavTargetOffset('cam_a', 1, 2, 3)"
                    " CameraSetNavHome('cam_a', 4, 5, 6) CameraSetNavResetOnActivate('cam_a', true)"
                    " CameraSetNavTarget('cam_a', 'nobody') CameraSetNavChore('cam_a', nil)"
                    " CameraSetNavMode('cam_a', 'eOrbit') CameraSettle('cam_a')"));
    PropertySet* props = Agent::FindAgent(Symbol("cam_a"))->GetAgentProps();
    ASSERT_NE(props, nullptr);
    String target;
    Vector3 offset, home;
    // Starts as the opposite of what the script sets, so the check below cannot pass on the
    // initial value.
    bool reset = false;
    AnimOrChore chore;
    EXPECT_TRUE(props->GetKeyValue(Symbol("NavCam - Target Agent"), target, PropertySet::eWithParents));
    EXPECT_TRUE(props->GetKeyValue(Symbol("NavCam - Target Offset"), offset, PropertySet::eWithParents));
    EXPECT_TRUE(props->GetKeyValue(Symbol("NavCam - Home Position"), home, PropertySet::eWithParents));
    EXPECT_TRUE(props->GetKeyValue(Symbol("NavCam - Reset on Activate"), reset, PropertySet::eWithParents));
    // The lookup must succeed although the chore is empty: the key exists and holds a value
    // without a name.
    EXPECT_TRUE(props->GetKeyValue(Symbol("NavCam - Animation"), chore, PropertySet::eWithParents));
    EXPECT_EQ(target, "chair");
    EXPECT_TRUE(offset.Equals(Vector3(1, 2, 3)));
    EXPECT_TRUE(home.Equals(Vector3(4, 5, 6)));
    EXPECT_TRUE(reset);
    EXPECT_TRUE(chore.GetName().IsEmpty());
}

// The rows share one agent, so a refused name shows the mode of the row before and the rows cannot
// be reordered freely. Names match exactly: a different case or a trailing space is refused, and
// eScenePosition is refused too.
TEST_F(LuaCameraTest, TheNavigationModeIsSetOnlyByTheNamesScriptsMayUse) {
    // Each case: the name, then the stored mode (the one before when the name is refused).
    const struct {
        const char* mName;
        int32_t mMode;
    } cases[] = {
        {"eOrbit", 3},          {"eNone", 1},       {"eAnimation_Pos_ProceduralLookAt", 6},
        {"eScenePosition", 6},  {"eorbit", 6},      {"eAnimation_Time", 5},
        {"eLookAt ", 5},        {"eLookAt", 2},
    };
    PropertySet* props = Agent::FindAgent(Symbol("cam_a"))->GetAgentProps();
    ASSERT_NE(props, nullptr);
    for (const auto& c : cases) {
        ASSERT_TRUE(Run((std::string("CameraSetNavMode('cam_a', '") + c.mName + "')").c_str()));
        // Reads the stored value afresh after each call, so no pointer is kept across a change to
        // the property set.
        const auto* mode = props->GetKeyValuePtr<NavCam::EnumMode>(Symbol("NavCam - Mode"), true);
        ASSERT_NE(mode, nullptr) << c.mName;
        EXPECT_EQ(mode->mVal, c.mMode) << c.mName;
    }
}

// A key has the form layer:agent. Without a colon the one name serves as both, which is why the
// first layer pushed here shares its name with an agent.
TEST_F(LuaCameraTest, ActiveCameraKeyNamesLayersAndAgents) {
    CameraLayer* named = mpScene->PushCameraLayer("cam_a", 3);
    CameraLayer* main = mpScene->PushCameraLayer("main_layer", 4);
    struct Case {
        const char* value;
        CameraLayer* layer;
        Camera* expected;
    } cases[] = {
        {"cam_a", named, CameraOf("cam_a")},
        {"main_layer:cam_b", main, CameraOf("cam_b")},
        {"main_layer:chair", main, nullptr},  // an agent without a camera empties the layer
        {"main_layer:cam_a", main, CameraOf("cam_a")},
        {"main_layer:nobody", main, nullptr}, // no record of that name empties it too
    };
    // The rows build on each other. The layer is filled again between the chair and the unknown
    // agent, so both null results show a layer being emptied and not one that was empty before.
    for (const Case& c : cases) {
        mpScene->OnActiveCameraKey(c.value);
        EXPECT_EQ(c.layer->GetCamera(), c.expected) << c.value;
    }
    // The last row emptied main_layer and nothing has been added to the bottom layer, so the
    // active camera comes from the layer named cam_a.
    EXPECT_EQ(Active(), CameraOf("cam_a"));

    // The bottom layer is only named with an agent part.
    mpScene->AddCamera(CameraOf("cam_b"));
    // Neither half of a key is enough for the bottom layer: with the agent or the layer name left
    // out, cam_b stays.
    mpScene->OnActiveCameraKey("room:");
    EXPECT_EQ(mpScene->GetBottomCameraLayer()->GetCamera(), CameraOf("cam_b"));
    mpScene->OnActiveCameraKey(":cam_a");
    EXPECT_EQ(mpScene->GetBottomCameraLayer()->GetCamera(), CameraOf("cam_b"));
    mpScene->OnActiveCameraKey("room:cam_a");
    EXPECT_EQ(mpScene->GetBottomCameraLayer()->GetCamera(), CameraOf("cam_a"));
    // The named camera replaces the layer's content and is not stacked on top of it.
    EXPECT_EQ(mpScene->GetBottomCameraLayer()->mCameras.size(), 1u);
}

namespace {

// Agents placed through the screen, seen through cam_a two units back from the origin.
class LuaAgentScreenTest : public LuaCameraTest {
protected:
    // The chair ends up 5 units in front of cam_a and 3 in front of cam_b, which is left at the
    // origin. These two depths tell in the tests which camera was used.
    void SetUp() override {
        LuaCameraTest::SetUp();
        Agent::FindAgent(Symbol("cam_a"))->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(0, 0, -2)));
        Agent::FindAgent(Symbol("chair"))->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(0, 0, 3)));
    }
    // Reads the position in world space, so it holds for a chair that hangs on another node as
    // well.
    static Vector3 ChairAt() { return Agent::FindAgent(Symbol("chair"))->GetWorldPosition(); }
};

} // namespace

TEST_F(LuaAgentScreenTest, ProjectionsOfAnAgent) {
    // With no camera pushed, the projections answer the zero vector and the world positions answer
    // nil. Naming cam_b needs no active camera, but naming the chair gives zero, as it carries
    // none.
    const std::pair<const char*, const char*> withoutCamera[] = {
        {"AgentGetScreenPos('nobody')", "nil"},
        {"near(AgentGetScreenPos('chair'), 0, 0, 0)", "true"},
        {"near(AgentGetLogicalScreenPos('chair'), 0, 0, 0)", "true"},
        {"near(AgentGetLogicalScreenPos('chair', 'cam_b'), 0.5, 0.5, 3)", "true"},
        {"near(AgentGetLogicalScreenPos('chair', 'chair'), 0, 0, 0)", "true"},
        {"near(AgentGetSelectionScreenPos('chair'), 0, 0, 0)", "true"},
        {"AgentGetWorldPosFromScreenPos('chair', {x = 0.5, y = 0.5})", "nil"},
        {"AgentGetWorldPosFromCursorPos('chair')", "nil"},
    };
    for (const auto& [call, answer] : withoutCamera) EXPECT_EQ(Eval(call), answer) << call;

    ASSERT_TRUE(Run("CameraPush('cam_a')"));
    const std::pair<const char*, const char*> withCamera[] = {
        {"near(AgentGetLogicalScreenPos('chair'), 0.5, 0.5, 5)", "true"},
        // Without a game window the screen forms answer the zero vector.
        {"near(AgentGetScreenPos('chair'), 0, 0, 0)", "true"},
        {"near(AgentGetSelectionScreenPos('chair'), 0, 0, 0)", "true"},
    };
    for (const auto& [call, answer] : withCamera) EXPECT_EQ(Eval(call), answer) << call;
    EXPECT_TRUE(ChairAt().Equals(Vector3(0, 0, 3))) << "nothing moved";
}

// Depth decides how far away the agent lands. Left out or as tiny as 0.0005, it keeps the agent's
// present distance; 0.1 is raised to the near clip of 0.5; 7 is taken as given.
TEST_F(LuaAgentScreenTest, PlacingUnderScreenPositions) {
    ASSERT_TRUE(Run("CameraPush('cam_a')"));
    struct Case {
        const char* call;
        float depth; // in front of the camera afterwards
        float x;     // screen x afterwards
    } cases[] = {
        {"AgentSetWorldPosFromScreenPos('chair', {x = 0.25, y = 0.5})", 5.0f, 0.25f},
        {"AgentSetWorldPosFromScreenPos('chair', {x = 0.5, y = 0.5}, 0.0005)", 5.0f, 0.5f},
        {"AgentSetWorldPosFromScreenPos('chair', {x = 0.75, y = 0.5}, 0.1)", 0.5f, 0.75f}, // raised to near
        {"AgentSetWorldPosFromScreenPos('chair', {x = 0.5, y = 0.5}, 7)", 7.0f, 0.5f},
        {"AgentSetWorldPosFromLogicalScreenPos('chair', {x = 0.5, y = 0.25}, 4, 'cam_b')", 4.0f, 0.5f},
    };
    // The chair stays where a row puts it, so the second row's depth of 5 is the one kept by the
    // first.
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(c.call)) << c.call;
        // Projects the new place back through the active camera, which tests the result without
        // repeating the placing arithmetic.
        const Vector3 s = mpScene->GetActiveCamera()->WorldToScreen(ChairAt());
        if (std::string(c.call).find("cam_b") == std::string::npos) {
            EXPECT_NEAR(s.z, c.depth, 1e-4f) << c.call;
            EXPECT_NEAR(s.x, c.x, 1e-5f) << c.call;
            EXPECT_NEAR(s.y, 0.5f, 1e-5f) << c.call;
        } else {
            // cam_b stands at the origin looking along +z.
            const Vector3 b = CameraOf("cam_b")->WorldToScreen(ChairAt());
            EXPECT_NEAR(b.z, c.depth, 1e-4f);
            EXPECT_NEAR(b.y, 0.25f, 1e-5f);
        }
    }

    // The point comes back in the parent's frame when the agent hangs on another node.
    Node* chair = Agent::FindAgent(Symbol("chair"))->GetNode();
    // The node of cam_b serves as the parent. It is moved ten units aside so that local and world
    // coordinates differ.
    Node* holder = Agent::FindAgent(Symbol("cam_b"))->GetNode();
    holder->SetLocalTransform(Transform(Quaternion(), Vector3(10, 0, 0)));
    ASSERT_TRUE(chair->AttachTo(holder));
    // Despite its name this call also moves the chair. Depth 6 from z = -2 gives z = 4, which is
    // both the answer and the chair's new world position.
    EXPECT_EQ(Eval("near(AgentGetWorldPosFromScreenPos('chair', {x = 0.5, y = 0.5}, 6), 0, 0, 4)"), "true");
    EXPECT_TRUE(ChairAt().Equals(Vector3(0, 0, 4)));
    // The parent stands at x = 10, so reaching x = 0 in the world takes a local x of -10. Storing
    // the world point unconverted would put the chair at x = 10.
    EXPECT_TRUE(chair->mLocalXform.mTrans.Equals(Vector3(-10, 0, 4)));
}

TEST_F(LuaAgentScreenTest, PlacingUnderTheCursor) {
    // The cursor has to exist before CursorGet(0) is used below.
    CursorEnsureOne();
    ASSERT_TRUE(Run("CameraPush('cam_a')"));
    CursorGet(0)->SetDevicePosition(320, 360); // a quarter across, half down
    // A point a quarter across cannot be the chair's own place, so the comparison with 0, 0, 3
    // must fail. It also shows that a position came back, since near cannot index nil.
    EXPECT_EQ(Eval("near(AgentGetWorldPosFromCursorPos('chair'), 0, 0, 3) == false"), "true");
    EXPECT_TRUE(ChairAt().Equals(Vector3(0, 0, 3))) << "the getter moves nothing";
    ASSERT_TRUE(Run("AgentSetWorldPosFromCursorPos('chair')"));
    const Vector3 s = mpScene->GetActiveCamera()->WorldToScreen(ChairAt());
    EXPECT_NEAR(s.x, 0.25f, 1e-5f);
    EXPECT_NEAR(s.y, 0.5f, 1e-5f);
    // No depth is passed, so the chair keeps its 5 units from the camera while it moves sideways.
    EXPECT_NEAR(s.z, 5.0f, 1e-4f);
    // TearDown does not remove cursors, so the test does it here to keep them out of later tests.
    CursorDestroyAll();
}
