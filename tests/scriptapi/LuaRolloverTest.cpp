// The rollover module and what uses it, on real scenes and agents: the cursor property set it keeps
// locked, the cursors' reactions as they roll onto and off agents, and the rollover script functions.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Rollover.h"
#include "GameEngine/scene/Selectable.h"
#include "Host/window/Window.h"

#include <memory>
#include <string>

using scripttest::AgentSceneScriptTest;

namespace {

// Every module file as an in-memory set (the rollover and selectable ones with their defaults); the scene
// "porch.scene" with "sign" (class "class_sign.prop", a selectable rollover agent whose scene stores a "Text
// Color") and "post" (no rollover), both at the origin, and "cam" at (0, 0, -10) looking along +z; two cursor
// property sets of sizes 10 ("cursor_base.prop") and 50 ("cursor_hover.prop").
class LuaRolloverTest : public AgentSceneScriptTest {
protected:
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        // The sets are made first, since AddModuleDefaults below looks two of them up as loaded
        // sets. LoadModuleSets comes last, when the files exist and carry their defaults.
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file)
            NewNamedSet(AgentModules::GetModuleFileName(file));
        Rollover::AddModuleDefaults(*PropertySet::LoadedSet(Handle<PropertySet>(String(Rollover::kModuleFile))));
        Selectable::AddModuleDefaults(*PropertySet::LoadedSet(Handle<PropertySet>(String("module_selectable.prop"))));
        AgentModules::LoadModuleSets();
        // The two sizes differ so that Cursor::GetSize tells which set is in force: 10 is the
        // cursor's own look, 50 the look of "sign".
        NewNamedSet("cursor_base.prop")->SetKeyValue<float>(Symbol("Cursor Size"), 10.0f, true);
        NewNamedSet("cursor_hover.prop")->SetKeyValue<float>(Symbol("Cursor Size"), 50.0f, true);
        PropertySet* sign = PropertySet::LoadedSet(ClassSet("class_sign.prop"));
        // Having the module set as a parent is what gives an agent of this class a Rollover.
        // "class_post.prop" gets no such parent, and the tests use "post" as the agent without
        // one.
        sign->AddParent(Handle<PropertySet>(String(Rollover::kModuleFile)), true, true, false, false);
        sign->AddParent(Handle<PropertySet>(String("module_selectable.prop")), true, true, false, false);
        sign->SetKeyValue<Color>(Symbol("Rollover Text Color"), Color(1, 0, 0, 1), true);
        sign->SetKeyValue<String>(Symbol("Rollover Text"), String("Read me"), true);
        sign->SetKeyValue<Handle<PropertySet>>(Symbol("Rollover Cursor Props"), Set("cursor_hover.prop"), true);

        mpPorch = MakeScene("porch.scene");
        Scene::AgentInfo* info = AddRecord(mpPorch, "sign", "class_sign.prop");
        ASSERT_NE(info, nullptr);
        // Written into the properties the scene stores for the agent, before Open, so this is the
        // scene's own value, to which the text color returns when the rollover look ends.
        info->mAgentSceneProps.SetKeyValue<Color>(Symbol("Text Color"), Color(0.25f, 0.5f, 0.75f, 1), true);
        AddRecord(mpPorch, "post", "class_post.prop");
        AddRecord(mpPorch, "cam", nullptr, Vector3(0, 0, -10));
        mpPorch->PushCameraLayer("porch", 0);
        mpPorch->Open();
        // A cursor has to exist before CursorGet(0) can be given its base look.
        CursorEnsureOne();
        CursorGet(0)->SetProperties(Set("cursor_base.prop"));
        // The cursors take their functions by global name, so onIn and onOut are Lua globals. Each
        // is a closure made by hear that appends its word and the agent's name to heard: rolling
        // onto "sign" adds "on:sign".
        ASSERT_TRUE(Run("heard = {} function hear(what) return function(agent) heard[#heard + 1] = what .. ':' .."
                        " AgentGetName(agent) end end onIn = hear('on') onOut = hear('off')"));
    }
    // The window goes first and the base fixture last. The scenes are removed before the module
    // sets are cleared, so no agent of the porch outlives the sets its modules came from. In a
    // test that never called ShowPorch the window pointer is null and reset does nothing.
    void TearDown() override {
        mpGameWindow.reset();
        DisplayState::Reset();
        CursorDestroyAll();
        InputMapper::Shutdown();
        Scene::RemoveAllScenes();
        AgentModules::ClearModuleSets();
        AgentSceneScriptTest::TearDown();
    }

    static Handle<PropertySet> Set(const char* name) { return Handle<PropertySet>(String(name)); }
    // The name must be that of a known set, as the object info is used unchecked. Tests compare
    // counts with an earlier reading, not with fixed numbers, because other holders may have locks
    // too.
    static int32_t Locks(const char* name) { return Set(name).GetHandleObjectInfo()->GetLockCount(); }
    // Returns what the callbacks noted since the last call, joined by commas, and empties the
    // list. Calling it for the side effect alone drops earlier entries, so that a later check sees
    // only new ones.
    std::string Heard() {
        const std::string text = Eval("table.concat(heard, ',')");
        Run("heard = {}");
        return text;
    }
    // The color starts at -1 in each channel, which no test writes, so a missing key cannot pass
    // for a real color. Parents are searched as well.
    Color TextColor(const char* agent) {
        Color color(-1, -1, -1, -1);
        Find(agent)->GetAgentProps()->GetKeyValue<Color>(Symbol("Text Color"), color, PropertySet::eWithParents);
        return color;
    }

    // An active headless game window of 800 x 450 pixels, the porch seen through "cam".
    void ShowPorch() {
        // Call this after SetUp has opened the scene: the camera is attached to the agent "cam",
        // which must be found.
        Window::Settings settings;
        mpGameWindow = std::make_unique<GameWindow>(Window::Create(Window::eBackend_Headless, settings));
        mpGameWindow->Show(1);
        WindowEvent event;
        // The empty body is enough, because polling itself drains the queue. Only then is the
        // window checked to be active.
        while (mpGameWindow->GetWindow()->PollEvent(event)) {
        }
        ASSERT_TRUE(mpGameWindow->IsActive());
        // The lock is released before the size is set, so that the size is exactly 800 x 450 and
        // its middle is (400, 225), the point the picking test uses.
        SetAspectRatioLock(false);
        SetWindowResolution(800, 450);
        Camera* camera = Camera::AttachToAgent(Find("cam"));
        ASSERT_NE(camera, nullptr);
        camera->SetFieldOfView(60.0f);
        // The agents stand 10 units from the camera, well between the clip planes at 0.1 and 1000.
        camera->SetNearClip(0.1f);
        camera->SetFarClip(1000.0f);
        mpPorch->AddCamera(camera);
    }

    // The fixture never deletes the scene itself; RemoveAllScenes ends it, and the pointer must
    // not be used after that.
    Scene* mpPorch = nullptr;
    std::unique_ptr<GameWindow> mpGameWindow;
};

// Exact comparison is right here: the colors are stored and read back without arithmetic, so no
// tolerance is needed.
bool Same(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

} // namespace

TEST_F(LuaRolloverTest, TheModuleKeepsTheNamedCursorSetLockedAndMovesTheLockWithTheKey) {
    // This pointer belongs to the agent's rollover and is valid only while "sign" lives, hence it
    // is not touched after RemoveAllScenes below.
    Rollover* rollover = Rollover::GetAgentRollover(Find("sign"));
    ASSERT_NE(rollover, nullptr);
    EXPECT_EQ(Rollover::GetAgentRollover(Find("post")), nullptr) << "no rollover without the module set";
    EXPECT_EQ(rollover->mpAgent.Get(), Find("sign"));
    EXPECT_EQ(rollover->GetCursorProps(), Set("cursor_hover.prop"));
    // Read while the rollover already holds its lock on the hover set. That count therefore
    // includes the rollover's own lock, while the base count does not.
    const int32_t hoverLocks = Locks("cursor_hover.prop");
    const int32_t baseLocks = Locks("cursor_base.prop");

    Find("sign")->GetAgentProps()->SetKeyValue<Handle<PropertySet>>(Symbol("Rollover Cursor Props"),
                                                                      Set("cursor_base.prop"), true);
    // The rollover learns of the changed key through a property callback, which waits until it is
    // flushed. Without the flush the checks below could still see the old set.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(rollover->GetCursorProps(), Set("cursor_base.prop"));
    EXPECT_EQ(Locks("cursor_hover.prop"), hoverLocks - 1);
    EXPECT_EQ(Locks("cursor_base.prop"), baseLocks + 1);

    // An agent whose key is empty holds nothing; the agent's end gives the lock back.
    Find("sign")->GetAgentProps()->SetKeyValue<Handle<PropertySet>>(Symbol("Rollover Cursor Props"),
                                                                      Handle<PropertySet>(), true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(rollover->GetCursorProps().IsEmpty());
    EXPECT_EQ(Locks("cursor_base.prop"), baseLocks);
    Find("sign")->GetAgentProps()->SetKeyValue<Handle<PropertySet>>(Symbol("Rollover Cursor Props"),
                                                                      Set("cursor_hover.prop"), true);
    PropertySet::FlushPendingCallbacks();
    // Back at the first reading, so the drop by one after the scenes are removed can only be the
    // lock of the ended rollover.
    EXPECT_EQ(Locks("cursor_hover.prop"), hoverLocks);
    Scene::RemoveAllScenes();
    EXPECT_EQ(Locks("cursor_hover.prop"), hoverLocks - 1);
}

TEST_F(LuaRolloverTest, ACursorTakesTheRolloverLookOrCallsItsFunctionsAndReturns) {
    Cursor* cursor = CursorGet(0);
    EXPECT_EQ(cursor->GetSize(), 10.0f);

    cursor->RolloverOn(Find("post"));
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr) << "an agent without a rollover is no rollover agent";
    // No function is set yet, so the cursor takes the set named by "Rollover Cursor Props" and its
    // size goes from 10 to 50.
    cursor->RolloverOn(Find("sign"));
    EXPECT_EQ(cursor->GetRolloverAgent(), Find("sign"));
    EXPECT_EQ(cursor->GetSize(), 50.0f);
    cursor->RolloverOff();
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
    EXPECT_EQ(cursor->GetSize(), 10.0f);

    // The first call leaves out the cursor index and the second gives 0; both reach cursor 0.
    ASSERT_TRUE(Run("RolloverSetRolledOnCallback('onIn') RolloverSetRolledOffCallback('onOut', 0)"));
    cursor->RolloverOn(Find("sign"));
    EXPECT_EQ(Heard(), "on:sign");
    EXPECT_EQ(cursor->GetSize(), 10.0f) << "a called function leaves the look alone";
    cursor->RolloverOff();
    EXPECT_EQ(Heard(), "off:sign");
    // The first RolloverOff has already cleared the agent, so this one finds nothing to leave and
    // calls no function.
    cursor->RolloverOff();
    EXPECT_EQ(Heard(), "") << "nothing to leave";

    // Forgetting calls nobody.
    cursor->RolloverOn(Find("sign"));
    // Drops the "on:sign" of the entry above, so that the next check shows whether the reset
    // itself called anything.
    Heard();
    // The reset must clear both places that remember an agent, the cursor and the InputMapper,
    // without running the rolled-off function that is still set.
    ASSERT_TRUE(Run("RolloverResetStatus()"));
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
    EXPECT_EQ(InputMapper::GetRolloverAgent(), nullptr);
    EXPECT_EQ(Heard(), "");
    ASSERT_TRUE(Run("RolloverSetRolledOnCallback('')"));
    cursor->RolloverOn(Find("sign"));
    EXPECT_EQ(Heard(), "") << "an empty name switches the call off";
    // With no rolled-on function left, the cursor falls back to taking the agent's look, so the
    // size is 50 again.
    EXPECT_EQ(cursor->GetSize(), 50.0f);
}

TEST_F(LuaRolloverTest, ACursorOverAnAgentThatDiesGoesBackToItsOwnLook) {
    Cursor* cursor = CursorGet(0);
    cursor->RolloverOn(Find("sign"));
    EXPECT_EQ(cursor->GetSize(), 50.0f);
    // Set only after the cursor is on the agent, so the look was taken and the function would run
    // on leaving, if there were an agent to pass to it.
    ASSERT_TRUE(Run("RolloverSetRolledOffCallback('onOut')"));
    Scene::AgentInfo* info = mpPorch->FindAgentInfo(Symbol("sign"));
    ASSERT_NE(info, nullptr);
    // The cursor is still on "sign" at this point. RolloverOff then has to restore size 10 without
    // the agent.
    Agent::Destroy(info->mpAgent);
    cursor->RolloverOff();
    EXPECT_EQ(Heard(), "") << "nobody is left to name";
    EXPECT_EQ(cursor->GetSize(), 10.0f);
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
}

TEST_F(LuaRolloverTest, CallbackSettersNameTheirCursorAndReportOneThatDoesNotExist) {
    // Makes cursor 1 exist next to cursor 0; the indices 5 and -1 used below stay invalid.
    ASSERT_TRUE(Run("CursorEnableMultiple(true, 2)"));
    // After the call, mOn0 is the rolled-on function of cursor 0, mOff1 the rolled-off function of
    // cursor 1, and mReports tells whether a script error was logged.
    struct Case {
        const char* mCall;
        const char* mOn0;
        const char* mOff1;
        bool mReports;
    };
    // The rows build on each other, so their order matters: 'leave' set in the first row stays
    // expected until 'other' replaces it. A number in place of a name clears the function, as 7
    // does to 'enter'. An index is cut to a whole number, so 1.9 means cursor 1. An index with no
    // cursor changes nothing and reports an error.
    const Case cases[] = {
        {"RolloverSetRolledOffCallback('leave', 1)", "", "leave", false},
        {"RolloverSetRolledOnCallback('enter')", "enter", "leave", false},
        {"RolloverSetRolledOnCallback(7, 0)", "", "leave", false},
        {"RolloverSetRolledOffCallback('other', 5)", "", "leave", true},
        {"RolloverSetRolledOffCallback('other', 1.9)", "", "other", false},
        {"RolloverSetRolledOnCallback('late', -1)", "", "other", true},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so that a script error logged by an earlier row is not counted
        // again.
        mLines.clear();
        ASSERT_TRUE(Run(c.mCall)) << c.mCall;
        EXPECT_EQ(std::string(CursorGet(0)->GetRolloverOnFunction().c_str()), c.mOn0) << c.mCall;
        EXPECT_EQ(std::string(CursorGet(1)->GetRolloverOffFunction().c_str()), c.mOff1) << c.mCall;
        EXPECT_EQ(Logged("ScriptError"), c.mReports) << c.mCall;
    }
}

TEST_F(LuaRolloverTest, TheRolloverLookReplacesTheNormalOneAndTheScenesValueComesBack) {
    // The same value that SetUp stored in the scene for "sign".
    const Color scene(0.25f, 0.5f, 0.75f, 1);
    const Color red(1, 0, 0, 1);
    EXPECT_TRUE(Same(TextColor("sign"), scene));
    ASSERT_TRUE(Run("RolloverEnableTextColor('sign', true)"));
    EXPECT_TRUE(Same(TextColor("sign"), red));
    // A script's own change in between is undone too: the normal look is the scene's.
    Find("sign")->GetAgentProps()->SetKeyValue<Color>(Symbol("Text Color"), Color(0, 1, 0, 1), true);
    ASSERT_TRUE(Run("RolloverEnableTextColor('sign', false)"));
    EXPECT_TRUE(Same(TextColor("sign"), scene));

    // Without the rollover key in its chain nothing changes.
    Find("post")->GetAgentProps()->SetKeyValue<Color>(Symbol("Text Color"), Color(0, 0, 1, 1), true);
    ASSERT_TRUE(Run("RolloverEnableTextColor('post', true) RolloverEnableTextBackgroundColor('post', true)"));
    // Still the blue just written, and the background call has not created a key either.
    EXPECT_TRUE(Same(TextColor("post"), Color(0, 0, 1, 1)));
    EXPECT_FALSE(Find("post")->GetAgentProps()->ExistKey(Symbol("Text Background Color"), true));

    // A rollover mesh key of another type is no mesh.
    PropertySet* props = Find("sign")->GetAgentProps();
    props->SetKeyValue<String>(Symbol("Rollover Mesh"), String("not a mesh"), true);
    ASSERT_TRUE(Run("RolloverEnableRolloverMesh('sign', true)"));
    // The string under "Rollover Mesh" is passed over, so no "D3D Mesh" key appears. The same key
    // is then given a mesh handle, and the call copies it.
    EXPECT_FALSE(props->ExistKey(Symbol("D3D Mesh"), true));
    const Handle<D3DMesh> mesh(String("sign_glow.d3dmesh"));
    props->SetKeyValue<Handle<D3DMesh>>(Symbol("Rollover Mesh"), mesh, true);
    ASSERT_TRUE(Run("RolloverEnableRolloverMesh('sign', true)"));
    // Only handles are compared, so the test does not depend on the mesh being loaded.
    Handle<D3DMesh> shown;
    EXPECT_TRUE(props->GetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), shown, PropertySet::eWithParents));
    EXPECT_EQ(shown, mesh);

    EXPECT_EQ(Eval("RolloverGetText('sign')"), "Read me");
    // An agent without the text and a name that no agent has give the same answer, nil.
    EXPECT_EQ(Eval("RolloverGetText('post')"), "nil");
    EXPECT_EQ(Eval("RolloverGetText('nobody')"), "nil");
}

TEST_F(LuaRolloverTest, EachFrameAVisibleCursorRollsOntoTheAgentPickedUnderItAndOffWhenItLeaves) {
    ShowPorch();
    // "post" stands in the same place but carries no selectable: "sign" is the one picked.
    Cursor* cursor = CursorGet(0);
    // The middle of the 800 x 450 window. The camera looks along +z from (0, 0, -10), straight at
    // the origin where "sign" stands.
    cursor->TakeDevicePosition(400, 225);
    CursorUpdateRollovers();
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr) << "a hidden cursor notices nothing";

    cursor->SetVisible(true);
    CursorUpdateRollovers();
    EXPECT_EQ(cursor->GetRolloverAgent(), Find("sign"));
    EXPECT_EQ(cursor->GetSize(), 50.0f);
    // Near a corner of the window, away from the sign, so nothing is picked and the cursor gets
    // its own look back.
    cursor->TakeDevicePosition(10, 10);
    CursorUpdateRollovers();
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
    EXPECT_EQ(cursor->GetSize(), 10.0f);

    // With the functions set, entering calls once however long the cursor stays.
    ASSERT_TRUE(Run("RolloverSetRolledOnCallback('onIn') RolloverSetRolledOffCallback('onOut')"));
    cursor->TakeDevicePosition(400, 225);
    // Three frames on the sign and then two away from it must give exactly one entry for each
    // change, not one for each frame.
    for (int frame = 0; frame < 3; ++frame) CursorUpdateRollovers();
    cursor->TakeDevicePosition(10, 10);
    CursorUpdateRollovers();
    CursorUpdateRollovers();
    EXPECT_EQ(Heard(), "on:sign,off:sign");

    // A rolled-off function that destroys the agent it is told of leaves nothing behind.
    ASSERT_TRUE(Run("function onOut(agent) heard[#heard + 1] = 'gone:' .. AgentGetName(agent) "
                    "SceneDeleteAgent('porch.scene', AgentGetName(agent)) end"));
    cursor->TakeDevicePosition(400, 225);
    CursorUpdateRollovers();
    cursor->TakeDevicePosition(10, 10);
    CursorUpdateRollovers();
    // One more frame after the deletion: the cursor must neither call the function again nor still
    // refer to the deleted agent.
    CursorUpdateRollovers();
    EXPECT_EQ(Heard(), "on:sign,gone:sign");
    EXPECT_EQ(Find("sign"), nullptr);
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
}
