// The engine's cursors in an engine started headless in this process: their look from property sets, the
// list, positions across a change of letterboxing, and the input step that moves them from the pointer.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "Host/window/HeadlessWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CursorTest : public enginetest::EngineRunTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the engine's whole life lies
        // inside it.
        EngineRunTest::SetUp();
        EngineHostOptions options;
        options.mbHeadless = true;
        // The host options are set before Initialize, so that the window it makes is the headless
        // one that Window() casts to.
        GameEngine::SetHostOptions(options);
        ASSERT_TRUE(GameEngine::Initialize(nullptr));
        ASSERT_TRUE(Application::Initialize());
        // The reset is asked for and carried out at once, so the tests do not meet it later in
        // their own steps.
        DisplayState::Get().mbDeviceResetPending = true;
        RenderDevice::ResetIfRequested();
        mpGameWindow = GameEngine::GetGameWindow();
        mpGameWindow->Show(1);
        Application::PumpMessages();
        // Quit requests are cleared here and again in TearDown, so none passes from one test to
        // the next.
        Application::ClearQuit();
        InputMapper::Update();
    }
    void TearDown() override {
        Application::ClearQuit();
        GameEngine::Shutdown();
        EngineRunTest::TearDown();
    }

    // The cast is unchecked; it holds because SetUp asks for a headless host.
    HeadlessWindow* Window() { return static_cast<HeadlessWindow*>(mpGameWindow->GetWindow()); }

    // A property set of the object cache, loaded, under a name of its own.
    Handle<PropertySet> MakeSet(const char* name, PropertySet*& set) {
        // The new set is handed to the handle table under the given name, and the caller gets the
        // raw pointer through set to write keys with. Nothing here deletes it.
        set = new PropertySet();
        const HandleBase made =
            HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(name), set, TypeDescriptionOf<PropertySet>());
        // Fails if the name already had a record with another object, so names must be unique
        // within the test.
        EXPECT_EQ(made.GetObject(), set);
        // Keeps the set from being purged, so the raw pointer the test goes on writing through
        // stays valid.
        made.GetHandleObjectInfo()->SetNonPurgable(true);
        return Handle<PropertySet>(made);
    }

    // Puts the whole look into one string, so a single comparison covers size, offset, colour and
    // texture, and a failure prints them together. %g drops trailing zeros: 24.0f appears as "24".
    static std::string Look(const Cursor& cursor) {
        float x = 0, y = 0;
        cursor.GetOffset(x, y);
        const Color& c = cursor.GetColor();
        char text[128];
        std::snprintf(text, sizeof text, "size %g offset %g,%g colour %g,%g,%g,%g texture %s", double(cursor.GetSize()),
                      double(x), double(y), double(c.r), double(c.g), double(c.b), double(c.a),
                      cursor.GetTexture().IsEmpty() ? "empty" : cursor.GetTexture().GetObjectName() == Symbol("pointer.d3dtx") ? "pointer" : "other");
        return text;
    }

    GameWindow* mpGameWindow = nullptr;
};

} // namespace

TEST_F(CursorTest, TheListHoldsCursorZeroFromStartUpAndAnswersNoneOutsideIt) {
    ASSERT_EQ(CursorGetCount(), 1);
    Cursor* first = CursorGetFirst();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetIndex(), 0);
    // A new cursor is enabled but not visible; the two states are separate.
    EXPECT_FALSE(first->IsVisible());
    EXPECT_TRUE(first->IsEnabled());
    CursorEnsureOne();
    EXPECT_EQ(CursorGetCount(), 1) << "a list that has cursor 0 gets no second one";
    Cursor* second = CursorCreate();
    // The new cursor's index is the count before it was added, here 1.
    EXPECT_EQ(second->GetIndex(), 1);
    EXPECT_EQ(CursorGet(1), second);
    // With cursors 0 and 1 in the list, these are one below the range, the first index past it,
    // and one far outside.
    for (int32_t index : {-1, 2, 100}) {
        EXPECT_EQ(CursorGet(index), nullptr) << index;
        // Starts at 7 so that the zero expected below shows the failed call writing its output,
        // not leaving it alone.
        Vector2 position(7, 7);
        EXPECT_FALSE(CursorGetPos(index, position)) << index;
        EXPECT_EQ(position.x, 0.0f);
        EXPECT_FALSE(CursorGetDevicePos(index, position)) << index;
    }
}

TEST_F(CursorTest, TheLookComesFromThePropertiesAndOnlyFromKeysOfTheRightType) {
    Cursor& cursor = *CursorGetFirst();
    EXPECT_EQ(Look(cursor), "size 24 offset 1,1 colour 1,1,1,1 texture empty");

    PropertySet* module = nullptr;
    Handle<PropertySet> moduleHandle = MakeSet("cursortest_module.prop", module);
    CursorAddModuleDefaults(*module);
    // Grey is set by hand so that the white expected next can only come from the property set, not
    // from the cursor's starting colour.
    cursor.SetColor(Color(0.5f, 0.5f, 0.5f, 1.0f));
    cursor.SetProperties(moduleHandle);
    EXPECT_EQ(Look(cursor), "size 32 offset 0,0 colour 1,1,1,1 texture empty");

    // A child set: its own size, a colour of the wrong type, the rest from its parent.
    PropertySet* child = nullptr;
    Handle<PropertySet> childHandle = MakeSet("cursortest_child.prop", child);
    // The parent has to be in place for the offset: the child never sets one, and the 0,0 expected
    // below is the module set's.
    ASSERT_TRUE(child->AddParent(moduleHandle, false, true, false, false));
    child->SetKeyValue<float>(Symbol("Cursor Size"), 40.0f, true);
    // The child's float hides the parent's colour. The lookup finds a key of the wrong type and
    // leaves the cursor as it was, so the grey set by hand stays and the parent's white is not
    // used.
    child->SetKeyValue<float>(Symbol("Cursor Color"), 0.25f, true);
    child->SetKeyValue<Handle<RxTexture>>(Symbol("Cursor Texture"), Handle<RxTexture>("pointer.d3dtx"), true);
    cursor.SetColor(Color(0.5f, 0.5f, 0.5f, 1.0f));
    cursor.SetProperties(childHandle);
    EXPECT_EQ(Look(cursor), "size 40 offset 0,0 colour 0.5,0.5,0.5,1 texture pointer");

    // A texture key of another type empties the texture.
    child->SetKeyValue<float>(Symbol("Cursor Texture"), 1.0f, true);
    // Reads the set the cursor already has once more; SetProperties is not needed after a key
    // changes. A wrong type is handled differently here: the colour was kept, but the texture is
    // dropped.
    cursor.ApplyProperties();
    EXPECT_EQ(Look(cursor), "size 40 offset 0,0 colour 0.5,0.5,0.5,1 texture empty");

    // A set that does not load changes nothing.
    cursor.SetSize(12.0f);
    // Size 12 is in neither set, so seeing it afterwards shows that no values were applied again,
    // neither the child's 40 nor the module's 32.
    cursor.SetProperties(Handle<PropertySet>("cursortest_missing.prop"));
    EXPECT_EQ(Look(cursor), "size 12 offset 0,0 colour 0.5,0.5,0.5,1 texture empty");

    // Drops both the assigned handle and the current one, so the cursor no longer refers to the
    // sets made here.
    CursorReleaseAllHandles();
    EXPECT_TRUE(cursor.GetProperties().IsEmpty());
    EXPECT_TRUE(cursor.GetCurrentProperties().IsEmpty());
}

TEST_F(CursorTest, TheStoredPlaceKeepsTheRenderOffsetOfItsTime) {
    SetAspectRatioLock(true);
    // 450 lines at 16:9 are 800 wide, so 820 leaves 20 over and the render area starts 10 from the
    // left.
    SetWindowResolution(820, 450);
    int32_t offsetX = -1, offsetY = -1;
    RenderViewportOffsetGet(offsetX, offsetY);
    ASSERT_EQ(offsetX, 10);
    ASSERT_EQ(offsetY, 0);

    Cursor& cursor = *CursorGetFirst();
    // The offset is added when the place is stored, 100 + 10 = 110, and taken off again when it is
    // read, so both calls agree while the offset stays the same.
    cursor.SetDevicePosition(100, 50);
    int32_t x = 0, y = 0;
    cursor.GetDevicePosition(x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    int32_t pointerX = 0, pointerY = 0;
    ASSERT_TRUE(Window()->GetCursorPosition(pointerX, pointerY));
    EXPECT_EQ(pointerX, 100) << "the pointing device is moved to the device position";
    EXPECT_EQ(pointerY, 50);

    // 800 x 450 is exactly 16:9, so the offset becomes 0. The stored 110 is not converted, and the
    // device position read back moves from 100 to 110.
    SetWindowResolution(800, 450);
    cursor.GetDevicePosition(x, y);
    EXPECT_EQ(x, 110) << "the stored place is (110, 50)";
    EXPECT_EQ(y, 50);
    Vector2 normalized;
    ASSERT_TRUE(CursorGetPos(0, normalized));
    // The normalized position is the stored place divided by 800 x 450, not the device position
    // given at the start.
    EXPECT_FLOAT_EQ(normalized.x, 110.0f / 800.0f);
    EXPECT_FLOAT_EQ(normalized.y, 50.0f / 450.0f);
}

TEST_F(CursorTest, TheInputStepMovesEnabledCursorsToTheirPointer) {
    WindowEvent move;
    move.mKind = WindowEvent::eMouseMove;
    move.mX = 200;
    move.mY = 90;
    // The order matters: the event waits in the window's queue until PumpMessages takes it, and
    // the cursor follows at InputMapper's update.
    Window()->PushEvent(move);
    Application::PumpMessages();
    InputMapper::Update();
    Vector2 device;
    ASSERT_TRUE(CursorGetDevicePos(0, device));
    EXPECT_EQ(device.x, 200.0f);
    EXPECT_EQ(device.y, 90.0f);

    CursorGetFirst()->SetEnabled(false);
    // Only x changes. The event goes through the same steps as before, so the cursor staying at
    // 200 is due to its being disabled.
    move.mX = 20;
    Window()->PushEvent(move);
    Application::PumpMessages();
    InputMapper::Update();
    ASSERT_TRUE(CursorGetDevicePos(0, device));
    EXPECT_EQ(device.x, 200.0f) << "a disabled cursor stays where it is";
}
