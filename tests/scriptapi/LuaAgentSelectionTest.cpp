// The picking, selection-box, agent geometry and walk-box area script functions, called from Lua on a
// scene whose agents inherit the selectable module, seen by a camera at (0, 0, -10) looking along +z
// through an active headless game window.

#include "AgentSceneScriptSupport.h"

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "Host/window/Window.h"

#include <limits>
#include <memory>
#include <string>

using scripttest::AgentSceneScriptTest;

namespace {

class LuaAgentSelectionTest : public AgentSceneScriptTest {
protected:
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            PropertySet* set = NewNamedSet(AgentModules::GetModuleFileName(file));
            if (std::string(AgentModules::GetModuleFileName(file)) == "module_selectable.prop")
                Selectable::AddModuleDefaults(*set);
        }
        AgentModules::LoadModuleSets();
        CursorEnsureOne();
        Window::Settings settings;
        mpGameWindow = std::make_unique<GameWindow>(Window::Create(Window::eBackend_Headless, settings));
        mpGameWindow->Show(1);
        WindowEvent event;
        while (mpGameWindow->GetWindow()->PollEvent(event)) {
        }
        ASSERT_TRUE(mpGameWindow->IsActive());
        SetAspectRatioLock(false);
        SetWindowResolution(800, 450);
        mpScene = MakeScene("room.scene");
        mpScene->PushCameraLayer("room", 0);
        ASSERT_TRUE(Run("function near(v, x, y, z) return math.abs(v.x - x) < 1e-3 and math.abs(v.y - y) < 1e-3"
                        " and math.abs(v.z - z) < 1e-3 end"));
    }
    void TearDown() override {
        mpGameWindow.reset();
        DisplayState::Reset();
        CursorDestroyAll();
        AgentSceneScriptTest::TearDown();
        AgentModules::ClearModuleSets();
    }

    // A selectable agent with an optional box of its own.
    void AddSelectable(const char* name, const Vector3& position, const Vector3* min = nullptr,
                       const Vector3* max = nullptr) {
        Scene::AgentInfo* info = AddRecord(mpScene, name, nullptr, position);
        ASSERT_NE(info, nullptr);
        info->mAgentSceneProps.AddParent(Handle<PropertySet>(String("module_selectable.prop")), true, true, false,
                                         false);
        if (min) info->mAgentSceneProps.SetKeyValue<Vector3>(Symbol("Extents Min"), *min, true);
        if (max) info->mAgentSceneProps.SetKeyValue<Vector3>(Symbol("Extents Max"), *max, true);
    }
    void Open() {
        ASSERT_NE(AddRecord(mpScene, "cam", nullptr, Vector3(0, 0, -10)), nullptr);
        mpScene->Open();
        Camera* camera = Camera::AttachToAgent(Find("cam"));
        ASSERT_NE(camera, nullptr);
        camera->SetFieldOfView(60.0f);
        camera->SetNearClip(0.1f);
        camera->SetFarClip(1000.0f);
        mpScene->AddCamera(camera);
        ASSERT_EQ(mpScene->GetActiveCamera(), camera);
    }
    // Puts cursor 0 on a render-area pixel.
    static void PointAt(int32_t x, int32_t y) { CursorGet(0)->TakeDevicePosition(x, y); }
    std::string NameOf(const std::string& expression) {
        return Eval("(function() local a = " + expression + " return a and AgentGetName(a) or 'nil' end)()");
    }

    std::unique_ptr<GameWindow> mpGameWindow;
    Scene* mpScene = nullptr;
};

TEST_F(LuaAgentSelectionTest, PickingFunctions) {
    AddSelectable("near", Vector3(0, 0, 0));
    AddSelectable("far", Vector3(0, 0, 5));
    AddSelectable("aside", Vector3(3, 0, 0));
    Open();
    PointAt(400, 225);
    struct Case {
        const char* expression;
        const char* name;
    } cases[] = {
        {"AgentAtCursorPos()", "near"},
        {"CursorGetAgent(0)", "near"},
        {"CursorGetAgent(5)", "nil"},
        {"AgentAtScreenPos({x = 0.5, y = 0.5})", "near"},
        {"AgentAtScreenPos({x = 0.05, y = 0.05})", "nil"},
        {"AgentAtLogicalScreenPos({x = 0.5, y = 0.5})", "near"},
        {"AgentAtLogicalScreenPos({x = 0.5, y = 0.5}, true, 'room.scene')", "near"},
        {"AgentsAtLogicalScreenPos({x = 0.5, y = 0.5})[1]", "near"},
        {"AgentsAtLogicalScreenPos({x = 0.5, y = 0.5})[2]", "far"},
    };
    for (const Case& c : cases) EXPECT_EQ(NameOf(c.expression), c.name) << c.expression;
    EXPECT_EQ(Eval("#AgentsAtLogicalScreenPos({x = 0.5, y = 0.5})"), "2");
    EXPECT_EQ(Eval("AgentsAtLogicalScreenPos({x = 0.02, y = 0.02})"), "nil") << "nothing hit is nil, not a table";
    EXPECT_EQ(Eval("AgentIsUnderCursor('near')"), "true");
    EXPECT_EQ(Eval("AgentIsUnderCursor('aside')"), "false");
    EXPECT_EQ(Eval("IsAgentAtLogicalScreenPos('far', {x = 0.5, y = 0.5})"), "true");
    EXPECT_EQ(Eval("IsAgentAtLogicalScreenPos('cam', {x = 0.5, y = 0.5})"), "false");

    // Not game-selectable: only found without the flag.
    Find("near")->GetAgentProps()->SetKeyValue<bool>(Symbol("Game Selectable"), false, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(NameOf("AgentAtScreenPos({x = 0.5, y = 0.5})"), "far");
    EXPECT_EQ(NameOf("AgentAtScreenPos({x = 0.5, y = 0.5}, false)"), "near");

    // Without an active window nothing is picked at a window pixel.
    mpGameWindow->GetWindow()->Hide();
    WindowEvent event;
    while (mpGameWindow->GetWindow()->PollEvent(event)) {
    }
    EXPECT_EQ(NameOf("AgentAtScreenPos({x = 0.5, y = 0.5}, false)"), "nil");
}

// A position or a box that is not finite fails every comparison of the box test, which must not read as
// inside: nothing is picked, and an agent whose extents are NaN is never hit.
TEST_F(LuaAgentSelectionTest, NonFinitePositionsAndBoxesPickNothing) {
    AddSelectable("near", Vector3(0, 0, 0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector3 nanMin(nan, nan, nan), max(0.1f, 0.1f, 0.1f);
    AddSelectable("broken", Vector3(3, 0, 0), &nanMin, &max);
    Open();
    PropertySet::FlushPendingCallbacks();
    ASSERT_EQ(NameOf("AgentAtLogicalScreenPos({x = 0.5, y = 0.5})"), "near") << "the finite agent is picked";
    const char* positions[] = {"{x = 0/0, y = 0/0}", "{x = 1/0, y = 0.5}", "{x = -1/0, y = 1/0}",
                               "{x = 0.5, y = 0/0}"};
    for (const char* position : positions) {
        const std::string p(position);
        EXPECT_EQ(NameOf("AgentAtLogicalScreenPos(" + p + ")"), "nil") << p;
        EXPECT_EQ(NameOf("AgentAtLogicalScreenPos(" + p + ", false)"), "nil") << p;
        EXPECT_EQ(Eval("AgentsAtLogicalScreenPos(" + p + ")"), "nil") << p;
        EXPECT_EQ(Eval("IsAgentAtLogicalScreenPos('near', " + p + ")"), "false") << p;
    }
    // Where no box is, the NaN box takes no pick either; nor where the finite one is.
    const char* empty[] = {"{x = 0.02, y = 0.02}", "{x = 0.98, y = 0.5}"};
    for (const char* position : empty) {
        EXPECT_EQ(NameOf(std::string("AgentAtLogicalScreenPos(") + position + ", false)"), "nil") << position;
        EXPECT_EQ(Eval(std::string("IsAgentAtLogicalScreenPos('broken', ") + position + ")"), "false") << position;
    }
    EXPECT_EQ(Eval("#AgentsAtLogicalScreenPos({x = 0.5, y = 0.5})"), "1");
    EXPECT_EQ(Eval("AgentIsUnderCursor('broken')"), "false");
}

// The cursor's rays start at the active camera of the bottom scene (or the scene given) and pass through
// cursor 0 or a screen position; a scene without a camera answers (0, 0, 0) with a script error.
TEST_F(LuaAgentSelectionTest, CursorRaysStartAtTheSceneCamera) {
    Open();
    PointAt(400, 225);
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"near(CursorGet3DOrigin(), 0, 0, -10)", "true"},
        {"near(CursorGet3DOrigin('room.scene'), 0, 0, -10)", "true"},
        {"near(CursorGet3DDirection(), 0, 0, 1)", "true"},
        {"near(ScreenPosToWorldDir({x = 0.5, y = 0.5}), 0, 0, 1)", "true"},
        {"near(ScreenPosToWorldDir({x = 0.5, y = 0.5}, 'room.scene'), 0, 0, 1)", "true"},
        {"near(ScreenPosToWorldDir({x = 1.5, y = 0.5}), ScreenPosToWorldDir({x = 1, y = 0.5}).x, 0, "
         "ScreenPosToWorldDir({x = 1, y = 0.5}).z)", "true"},
        {"math.abs(ScreenPosToWorldDir({x = 1, y = 0.5}).x) > 0.5", "true"},
        {"math.abs(ScreenPosToWorldDir({x = 0.5, y = 0}).y) > 0.2", "true"},
        {"(function() local v = ScreenPosToWorldDir({x = 0.9, y = 0.1}) "
         "return math.abs(math.sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - 1) < 1e-3 end)()", "true"},
    };
    mLines.clear();
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    EXPECT_FALSE(Logged("ScriptError"));
    PointAt(800, 225);
    EXPECT_EQ(Eval("near(CursorGet3DDirection(), ScreenPosToWorldDir({x = 1, y = 0.5}).x, 0, "
                   "ScreenPosToWorldDir({x = 1, y = 0.5}).z)"), "true") << "cursor 0 at the right edge";

    Scene* bare = MakeScene("bare.scene");
    bare->Open();
    EXPECT_EQ(Eval("near(CursorGet3DOrigin('bare.scene'), 0, 0, 0)"), "true");
    EXPECT_EQ(Eval("near(ScreenPosToWorldDir({x = 0.5, y = 0.5}, 'bare.scene'), 0, 0, 0)"), "true");
    EXPECT_TRUE(Logged("ScriptError")) << "a scene without a camera";
}

// A queued input event's agent is named as any agent argument is: by its name or its script object.
TEST_F(LuaAgentSelectionTest, AQueuedInputEventTakesItsAgentByNameOrObject) {
    AddSelectable("near", Vector3(0, 0, 0));
    Open();
    const std::pair<const char*, const char*> cases[] = {
        {"InputMapperQueueEvent(65, 0, 'near')", "near"},
        {"InputMapperQueueEvent(65, 0, AgentFind('near'))", "near"},
        {"InputMapperQueueEvent(65, 0, 'nobody')", nullptr},
        {"InputMapperQueueEvent(65, 0)", nullptr},
    };
    for (const auto& [call, agent] : cases) {
        InputMapper::Update();
        ASSERT_TRUE(Run(call)) << call;
        ASSERT_EQ(InputMapper::GetQueuedEventCount(), 1) << call;
        EXPECT_EQ(InputMapper::GetQueuedEvent(0)->mAgent.Get(), agent ? Find(agent) : nullptr) << call;
    }
    InputMapper::Update();
}

TEST_F(LuaAgentSelectionTest, ScreenPositionsAreFractionsOfTheLetterboxedRenderArea) {
    // A box off the window's centre but on the render area's centre would not tell them apart, so the
    // box sits where the window's centre pixel meets nothing: the render area is 800 x 450 inside 800 x 600.
    SetTargetAspectRatio(DisplayState::kReferenceAspectRatio);
    SetAspectRatioLock(true);
    SetWindowResolution(800, 600);
    int32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    RenderResolutionGet(width, height);
    RenderViewportOffsetGet(offsetX, offsetY);
    ASSERT_EQ(height, 450);
    ASSERT_EQ(offsetY, 75);
    const Vector3 min(-0.1f, -0.1f, -0.1f), max(0.1f, 0.1f, 0.1f);
    AddSelectable("dot", Vector3(0, 0, 0), &min, &max);
    Open();
    EXPECT_EQ(NameOf("AgentAtScreenPos({x = 0.5, y = 0.5})"), "dot");
    // Cursor 0 at the render area's centre (its device position is in render-area pixels).
    PointAt(400, 225);
    EXPECT_EQ(NameOf("AgentAtCursorPos()"), "dot");
    EXPECT_EQ(Eval("AgentIsUnderCursor('dot')"), "true");
    PointAt(400, 300);
    EXPECT_EQ(NameOf("AgentAtCursorPos()"), "nil");
}

TEST_F(LuaAgentSelectionTest, PointOnAgentCollisionAndOcclusion) {
    AddSelectable("crate", Vector3(0, 0, 0));
    const Vector3 roomMin(-20, -20, -20), roomMax(20, 20, 20);
    AddSelectable("room", Vector3(0, 0, 0), &roomMin, &roomMax);
    const Vector3 lidMin(-0.2f, 0.4f, -0.2f), lidMax(0.2f, 0.6f, 0.2f);
    AddSelectable("lid", Vector3(0, 0, 0), &lidMin, &lidMax);
    Open();
    PointAt(400, 225);
    // The ray enters the crate at its near face.
    EXPECT_EQ(Eval("near(CursorGetPointOnAgent('crate'), 0, 0, -0.5)"), "true");
    // The camera inside the box: the camera's position.
    EXPECT_EQ(Eval("near(CursorGetPointOnAgent('room'), 0, 0, -10)"), "true");
    EXPECT_EQ(Eval("near(CursorGetPointOnAgent('cam'), 0, 0, 0)"), "true");
    EXPECT_EQ(Eval("near(CursorGetPointOnAgent('nobody'), 0, 0, 0)"), "true");
    PointAt(0, 0);
    EXPECT_EQ(Eval("near(CursorGetPointOnAgent('crate'), 0, 0, 0)"), "true");

    struct Case {
        const char* expression;
        const char* answer;
    } cases[] = {
        {"AgentCollide('crate', 'lid')", "true"},
        {"AgentCollide('crate', 'cam')", "false"},
        {"AgentContaining('room', 'crate')", "true"},
        {"AgentContaining('crate', 'room')", "false"},
        {"AgentContaining('crate', 'lid')", "false"},
        {"AgentSelectionIsOccluded('nobody')", "false"},
        {"AgentSelectionIsOccluded('cam')", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.answer) << c.expression;
}

TEST_F(LuaAgentSelectionTest, CursorPointOnAgentWhenTheRayEndsInsideTheBox) {
    // A box far along the view whose far end holds the ray's end: the entry point, not the end.
    const Vector3 min(-1, -1, -1), max(1, 1, 20000);
    AddSelectable("tunnel", Vector3(0, 0, 100), &min, &max);
    Open();
    PointAt(400, 225);
    EXPECT_EQ(Eval("near(CursorGetPointOnAgent('tunnel'), 0, 0, 99)"), "true");
}

TEST_F(LuaAgentSelectionTest, GeometryQueries) {
    const Vector3 min(-1, -2, -3), max(1, 2, 3);
    AddSelectable("box", Vector3(0, 0, 0), &min, &max);
    AddSelectable("other", Vector3(3, 4, 0));
    AddRecord(mpScene, "plain", nullptr, Vector3(0, 0, 0));
    Open();
    struct Case {
        const char* expression;
        const char* answer;
    } cases[] = {
        {"near(AgentGetCorner('box', 7), -1, -2, -3)", "true"},
        {"near(AgentGetCorner('box', 0), 1, 2, 3)", "true"},
        {"near(AgentGetCorner('box', 7.9), -1, -2, -3)", "true"},
        {"near(AgentGetCorner('box', 5), -1, 2, -3)", "true"},
        {"near(AgentGetCorner('plain', 7), 0, 0, 0)", "true"},
        {"near(AgentGetSelectionCenter('other', true), 3, 4, 0)", "true"},
        {"near(AgentGetSelectionCenter('other', true, 1), 0, 0, 0)", "true"},
        {"AgentGetSelectionCenter('plain')", "nil"},
        {"AgentDistanceToAgent('box', 'other')", "5"},
        {"AgentDistanceToAgent('box', 'nobody')", "0"},
        {"select(1, AgentGetAnglesTo('box', Vector(0, 10, 0)))", "0"},
        {"select(2, AgentGetAnglesTo('box', Vector(0, 10, 0)))", "-90"},
        {"select(2, AgentGetAnglesTo('box', Vector(0, 0, 10))) == 0", "true"},
        {"select(1, AgentGetAnglesTo('box', Vector(10, 0, 0)))", "90"},
        {"select(2, AgentGetAnglesTo('box', Vector(0, 10, 0), Vector(0, 20, 0)))", "90"},
        {"AgentDistanceToScreenPos('box', Vector(0.5, 0.5, 0))", "0"},
        {"AgentDistanceToScreenPos('plain', Vector(0.5, 0.5, 0))", "inf"},
        {"AgentDistanceToScreenPos('box', Vector(0.9, 0.5, 0)) > 0", "true"},
        {"AgentIsOnScreen('box')", "true"},
        {"AgentIsOnScreen('plain')", "false"},
        {"near(AgentWorldToLocal('other', AgentLocalToWorld('other', Vector(1, 2, 3))), 1, 2, 3)", "true"},
        {"near(AgentLocalToWorld('other', Vector(1, 0, 0)), 4, 4, 0)", "true"},
        {"near(AgentRotateToWorld('other', Vector(1, 0, 0)), 1, 0, 0)", "true"},
        {"AgentLocalToWorld('nobody', Vector(1, 0, 0))", "nil"},
        {"AgentGetPixelScale('nobody')", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.answer) << c.expression;
}

TEST_F(LuaAgentSelectionTest, ScreenDistanceIsMeasuredToTheOutline) {
    AddSelectable("box", Vector3(0, 0, 0));
    Open();
    Camera* camera = mpScene->GetActiveCamera();
    // The box's right-hand outline edge on screen is the projection of its near face's side.
    const Vector3 edge = camera->WorldToScreen(Vector3(-0.5f, 0.0f, -0.5f));
    const float beside = edge.x + 0.1f;
    const std::string distance =
        Eval("AgentDistanceToScreenPos('box', Vector(" + std::to_string(beside) + ", " + std::to_string(edge.y) +
             ", 0))");
    EXPECT_NEAR(std::stof(distance), 0.1f, 1e-3f);
}

TEST_F(LuaAgentSelectionTest, WalkBoxAreasAroundAgentsAndTheClickPoint) {
    // A 4 x 4 floor of unit squares on the ground at y = -1, x and z from -2 to 2.
    auto floor = std::make_unique<WalkBoxes>();
    for (int x = -2; x < 2; ++x)
        for (int z = -2; z < 2; ++z) {
            const float x0 = float(x), x1 = float(x + 1), z0 = float(z), z1 = float(z + 1);
            floor->AddTri(Vector3(x0, -1, z0), Vector3(x0, -1, z1), Vector3(x1, -1, z0), false);
            floor->AddTri(Vector3(x1, -1, z0), Vector3(x0, -1, z1), Vector3(x1, -1, z1), false);
        }
    ASSERT_TRUE(floor->UpdateDerivedData());
    HandleBase handle =
        HandleObjectInfoTable::CreateForObject(floor.get(), TypeDescriptionOf<WalkBoxes>(), true, Symbol("floor.wbox"));
    const Vector3 min(-0.4f, -1.5f, -0.4f), max(0.4f, 1.0f, 0.4f);
    AddSelectable("crate", Vector3(0.5f, 0, 0.5f), &min, &max);
    AddRecord(mpScene, "plain", nullptr, Vector3(0, 0, 0));
    Open();
    auto disabled = [&floor]() {
        int count = 0;
        for (int i = 0; i < floor->mTris.GetSize(); ++i)
            count += floor->mTris[i].mFlags.Test(WalkBoxes::eWalkTriDisabled) ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(Run("WalkBoxesDisableAreaAroundAgent('floor.wbox', 'plain')"));
    EXPECT_EQ(disabled(), 0) << "an agent without a selectable changes nothing";
    // The crate's box covers x and z 0.1 to 0.9: the two triangles of one square.
    ASSERT_TRUE(Run("WalkBoxesDisableAreaAroundAgent('floor.wbox', 'crate')"));
    EXPECT_EQ(disabled(), 2);
    // A margin of 0.2 reaches the neighbouring squares' triangles too.
    ASSERT_TRUE(Run("WalkBoxesDisableAreaAroundAgent('floor.wbox', 'crate', 0.2)"));
    const int grown = disabled();
    EXPECT_GT(grown, 2);
    ASSERT_TRUE(Run("WalkBoxesEnableAreaAroundAgent('floor.wbox', 'crate')"));
    EXPECT_EQ(disabled(), grown - 2);
    ASSERT_TRUE(Run("WalkBoxesEnableAll('floor.wbox')"));
    // A margin given per axis: only x grows, reaching the squares left and right.
    ASSERT_TRUE(Run("WalkBoxesDisableAreaAroundAgent('floor.wbox', 'crate', Vector(0.2, 0, 0))"));
    EXPECT_GT(disabled(), 2);
    EXPECT_LT(disabled(), grown);
    ASSERT_TRUE(Run("WalkBoxesEnableAll('floor.wbox')"));

    // The click point: the cursor at the render area's centre looks along +z, parallel to the floor, so aim
    // at a lower pixel: the ray through it meets the floor in front of the camera.
    Camera* camera = mpScene->GetActiveCamera();
    const Vector3 target(0.5f, -1.0f, 1.5f);
    const Vector3 screen = camera->WorldToScreen(target);
    const int32_t px = int32_t(screen.x * 800.0f), py = int32_t(screen.y * 450.0f);
    PointAt(px, py);
    // Where the ray through that pixel meets the floor's plane.
    const Vector3 origin = camera->GetTransform().mTrans;
    const Vector3 direction = camera->PixelToWorldDirection(float(px), float(py));
    const Vector3 expected = origin + direction * ((-1.0f - origin.y) / direction.y);
    ASSERT_TRUE(Run("click = WalkBoxesGetClickPos('floor.wbox')"));
    EXPECT_NEAR(std::stof(Eval("click.x")), expected.x, 1e-3f);
    EXPECT_NEAR(std::stof(Eval("click.y")), -1.0f, 1e-3f);
    EXPECT_NEAR(std::stof(Eval("click.z")), expected.z, 1e-3f);
    EXPECT_NEAR(expected.z, 1.5f, 0.5f);
    // The same through the scene argument, with the scene's own walk boxes.
    mpScene->mhWalkBoxes = HandleLock<WalkBoxes>(handle);
    ASSERT_TRUE(Run("click = WalkBoxesGetClickPos(nil, 'room.scene')"));
    EXPECT_NEAR(std::stof(Eval("click.z")), expected.z, 1e-3f);
    mpScene->mhWalkBoxes = HandleLock<WalkBoxes>();
    // Without walk boxes: nil and a script error.
    mLines.clear();
    EXPECT_EQ(Eval("WalkBoxesGetClickPos()"), "nil");
    EXPECT_GE(CountLines("ScriptError"), 1);
    if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->mpObject.store(nullptr);
}

} // namespace

TEST_F(LuaAgentSelectionTest, SceneSelectableAgentsAndThoseInTheCameraView) {
    AddSelectable("near", Vector3(0, 0, 0));
    AddSelectable("behind", Vector3(0, 0, -20)); // behind the camera
    AddSelectable("hidden", Vector3(1, 0, 0));
    AddSelectable("plain", Vector3(2, 0, 0));
    Open();
    Find("hidden")->SetVisible(false);
    Find("plain")->GetAgentProps()->SetKeyValue<bool>(Symbol("Game Selectable"), false, true);
    PropertySet::FlushPendingCallbacks();
    ASSERT_TRUE(Run("function names(list) local t = {} for i, a in ipairs(list) do t[i] = AgentGetName(a) end"
                    " table.sort(t) return table.concat(t, ',') end"));
    const struct {
        const char* expression;
        const char* names;
    } cases[] = {
        {"SceneGetSelectableAgents('room.scene')", "behind,hidden,near"},
        {"SceneGetSelectableAgents('nowhere')", ""},
        {"SceneGetSelectableAgentsInCamera('room.scene', 'cam')", "near"},
        {"SceneGetSelectableAgentsInCamera('room.scene', 'near')", ""}, // no camera on that agent
        {"SceneGetSelectableAgentsInCamera('nowhere', 'cam')", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval("names(" + std::string(c.expression) + ")"), c.names) << c.expression;
}
