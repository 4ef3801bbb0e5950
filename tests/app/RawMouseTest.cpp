// Several mice driving several cursors, over the scripted source in an engine started headless: taking and
// letting go of the system pointer, the records and their cursors, buttons and wheel, the per-frame movement
// reports and the clamping of positions to the client area.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/RawInput.h"
#include "GameEngine/render/RenderDevice.h"
#include "Host/input/RawMice.h"
#include "Host/window/HeadlessWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rawmousetest {

using Strings = std::vector<std::string>;

// code:type#controller, the parts of an event that differ between the mice's reports.
std::string Describe(const InputMapper::RawEvent& event) {
    return std::to_string(event.mKey) + ":" + std::to_string(event.mType) + "#" + std::to_string(event.mController);
}

// Runs each test in a headless engine whose mouse reports come from a script. A test places the
// system pointer, pushes a report, runs one raw mouse step, and then looks at the queued events,
// the device records and the pointer.
class RawMouseTest : public enginetest::EngineRunTest {
protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        auto mice = std::make_unique<ScriptedRawMice>();
        mpMice = mice.get();
        // The raw pointer has to be fetched before this move, which leaves the unique_ptr empty.
        // From here on mpMice only borrows the source, so it must not be used once TearDown has
        // installed nullptr in its place.
        RawInputInstallSource(std::move(mice));
        EngineHostOptions options;
        options.mbHeadless = true;
        GameEngine::SetHostOptions(options);
        ASSERT_TRUE(GameEngine::Initialize(nullptr));
        ASSERT_TRUE(Application::Initialize());
        // The reset is requested and carried out at once, so it is over before the client
        // rectangle is read further down.
        DisplayState::Get().mbDeviceResetPending = true;
        RenderDevice::ResetIfRequested();
        mpGameWindow = GameEngine::GetGameWindow();
        mpGameWindow->Show(1);
        Application::PumpMessages();
        Application::ClearQuit();
        InputMapper::Update();
        // Raw reports are taken only while several cursors are enabled; with this off they create
        // no device record.
        CursorSetMultipleEnabled(true);
        mRect = mpGameWindow->GetClientRect();
        // The tests place the pointer up to 40 pixels in from an edge and still count on being
        // inside, so a tiny client area would make their expectations meaningless.
        ASSERT_GT(mRect.mRight - mRect.mLeft, 100);
        ASSERT_GT(mRect.mBottom - mRect.mTop, 100);
        mCentreX = (mRect.mLeft + mRect.mRight) / 2;
        mCentreY = (mRect.mTop + mRect.mBottom) / 2;
    }
    // The cursor mode is switched back while the engine is still running, and the scripted source
    // is replaced only after Shutdown, so it stays installed for as long as the engine may ask for
    // reports.
    void TearDown() override {
        CursorSetMultipleEnabled(false);
        Application::ClearQuit();
        GameEngine::Shutdown();
        RawInputInstallSource(nullptr);
        EngineRunTest::TearDown();
    }

    // The downcast holds because SetUp starts the engine with mbHeadless set.
    HeadlessWindow* Window() { return static_cast<HeadlessWindow*>(mpGameWindow->GetWindow()); }

    static RawMouseReport Report(uint64_t device, int32_t dx, int32_t dy, uint16_t flags = 0, uint16_t data = 0) {
        RawMouseReport report;
        report.mDevice = device;
        report.mDeltaX = dx;
        report.mDeltaY = dy;
        report.mButtonFlags = flags;
        report.mButtonData = data;
        return report;
    }

    // One input step of the raw mice; answers the events it queued.
    Strings Step() {
        // The queue may still hold events of earlier steps, so only those beyond the old count are
        // collected.
        const int32_t before = InputMapper::GetQueuedEventCount();
        RawMouseUpdate();
        Strings queued;
        for (int32_t i = before; i < InputMapper::GetQueuedEventCount(); ++i)
            queued.push_back(Describe(*InputMapper::GetQueuedEvent(i)));
        return queued;
    }

    // Each call is one report and one step, so the answer holds just the events that this report
    // caused.
    Strings Send(const RawMouseReport& report) {
        mpMice->Push(report);
        return Step();
    }

    void Position(int32_t i, float& x, float& y) { RawMouseGetPosition(i, x, y); }

    // Uses output parameters because a gtest ASSERT needs a function returning void. A failed
    // ASSERT leaves only this helper, and the caller then sees -1, which matches no expected
    // position.
    void PointerAt(int32_t& x, int32_t& y) {
        x = y = -1;
        ASSERT_TRUE(Window()->GetCursorPosition(x, y));
    }

    ScriptedRawMice* mpMice = nullptr;
    GameWindow* mpGameWindow = nullptr;
    WindowRect mRect{};
    int32_t mCentreX = 0;
    int32_t mCentreY = 0;
};

constexpr int32_t kMove = InputMapper::eInputCode_MouseMove;
// Must build the same text as Describe, since expected and queued events are compared as strings.
// In these tests type 0 stands for a press or a move, and type 1 for a release or a wheel step.
std::string Ev(int32_t code, int32_t type, int32_t controller) {
    return std::to_string(code) + ":" + std::to_string(type) + "#" + std::to_string(controller);
}


TEST_F(RawMouseTest, TheFirstReportTakesThePointerParksItAtTheCentreAndLaterMotionMovesOnlyTheDevice) {
    const int32_t startX = mRect.mLeft + 40, startY = mRect.mTop + 30;
    // The start lies away from the centre, so the device position (left + 40, top + 30) and the
    // parked system pointer can be told apart.
    Window()->SetCursorPosition(startX, startY);

    EXPECT_EQ(Send(Report(7, 0, 0)), Strings{Ev(kMove, 0, 0)})
        << "the record made at the centre jumps to where the pointer was";
    ASSERT_EQ(RawMouseGetDeviceCount(), 1);
    EXPECT_TRUE(RawMouseIsCaptured());
    EXPECT_FALSE(mpGameWindow->GetShowSystemCursor());
    EXPECT_FALSE(Application::IsCursorShown());
    float x = 0, y = 0;
    Position(0, x, y);
    EXPECT_EQ(x, float(startX));
    EXPECT_EQ(y, float(startY));
    int32_t px = 0, py = 0;
    PointerAt(px, py);
    EXPECT_EQ(px, mCentreX);
    EXPECT_EQ(py, mCentreY);

    // The motion is added to the device's own position: from (left + 40, top + 30) a delta of (5,
    // -3) gives (left + 45, top + 27). The system pointer has no part in this.
    EXPECT_EQ(Send(Report(7, 5, -3)), Strings{Ev(kMove, 0, RawMouseGetCursorIndex(0))});
    Position(0, x, y);
    EXPECT_EQ(x, float(startX + 5));
    EXPECT_EQ(y, float(startY - 3));
    PointerAt(px, py);
    EXPECT_EQ(px, mCentreX) << "the system pointer stays parked";
    EXPECT_EQ(py, mCentreY);
    EXPECT_EQ(Step(), Strings{}) << "a device that did not move is not reported again";
}

TEST_F(RawMouseTest, NothingIsTakenWhileThePointerIsOutsideOrTheWindowInactive) {
    // Five pixels past the right edge is outside, so the report is dropped whole: neither its
    // motion nor its press leaves an event, and no device record is made.
    Window()->SetCursorPosition(mRect.mRight + 5, mCentreY);
    EXPECT_EQ(Send(Report(1, 3, 3, RawMouseReport::eLeftDown)), Strings{});
    EXPECT_EQ(RawMouseGetDeviceCount(), 0);
    EXPECT_FALSE(RawMouseIsCaptured());

    // The edges count as inside.
    Window()->SetCursorPosition(mRect.mRight, mRect.mBottom);
    Send(Report(1, 0, 0));
    EXPECT_EQ(RawMouseGetDeviceCount(), 1);
    EXPECT_TRUE(RawMouseIsCaptured());
}

TEST_F(RawMouseTest, LeavingPastAnEdgeLetsThePointerGoThereWithoutItsButtonsAndClampsTheDevice) {
    Window()->SetCursorPosition(mRect.mRight - 10, mCentreY);
    Send(Report(1, 0, 0));
    ASSERT_TRUE(RawMouseIsCaptured());

    // The device stands at right - 10, so moving by 25 takes it to right + 15. The system pointer
    // is released at that spot, while the device's own position is clamped to right. That is still
    // a change from right - 10, which is why a move event remains although the press is discarded.
    const Strings queued = Send(Report(1, 25, 0, RawMouseReport::eLeftDown));
    EXPECT_FALSE(RawMouseIsCaptured());
    EXPECT_TRUE(mpGameWindow->GetShowSystemCursor());
    EXPECT_TRUE(Application::IsCursorShown());
    int32_t px = 0, py = 0;
    PointerAt(px, py);
    EXPECT_EQ(px, mRect.mRight + 15) << "the pointer is let go where the device left";
    EXPECT_EQ(py, mCentreY);
    float x = 0, y = 0;
    Position(0, x, y);
    EXPECT_EQ(x, float(mRect.mRight));
    EXPECT_EQ(queued, Strings{Ev(kMove, 0, RawMouseGetCursorIndex(0))}) << "the press outside is not the game's";

    // Outside again, the next report changes nothing.
    EXPECT_EQ(Send(Report(1, -3, 0, RawMouseReport::eLeftDown)), Strings{});
    EXPECT_FALSE(RawMouseIsCaptured());
}

TEST_F(RawMouseTest, ButtonsAndWheelBecomeEventsOfTheDevicesCursor) {
    struct Case {
        const char* mName;
        uint16_t mFlags;
        uint16_t mData;
        bool mbSwapped;
        Strings mExpected;
    };
    const int32_t left = InputMapper::eInputCode_MouseLeftButton, right = InputMapper::eInputCode_MouseRightButton;
    const int32_t middle = InputMapper::eInputCode_MouseMiddleButton, extra = InputMapper::eInputCode_MouseXButton;
    // None of these reports carries motion, so a move event in the result would fail the
    // comparison. The combined case names its flags in a different order from the expected events,
    // which come as left, middle, right, extra. Wheel data is a signed step held in 16 unsigned
    // bits: -120 is stored as 65416 and has to be read back as negative.
    const Case cases[] = {
        {"left press and release", RawMouseReport::eLeftDown | RawMouseReport::eLeftUp, 0, false,
         {Ev(left, 0, 0), Ev(left, 1, 0)}},
        {"swapped left is the right button", RawMouseReport::eLeftDown, 0, true, {Ev(right, 0, 0)}},
        {"swapped right is the left button", RawMouseReport::eRightUp, 0, true, {Ev(left, 1, 0)}},
        {"everything in the fixed order",
         RawMouseReport::eRightDown | RawMouseReport::eMiddleUp | RawMouseReport::eLeftDown |
             RawMouseReport::eButton5Up,
         0, false, {Ev(left, 0, 0), Ev(middle, 1, 0), Ev(right, 0, 0), Ev(extra, 1, 0)}},
        {"fourth and fifth down together are one event", RawMouseReport::eButton4Down | RawMouseReport::eButton5Down,
         0, false, {Ev(extra, 0, 0)}},
        {"wheel away from the user", RawMouseReport::eWheel, 120, false,
         {Ev(InputMapper::eInputCode_MouseWheelUp, 1, 0)}},
        {"wheel towards the user", RawMouseReport::eWheel, uint16_t(-120), false,
         {Ev(InputMapper::eInputCode_MouseWheelDown, 1, 0)}},
    };
    // The first report captures the pointer and creates the record. Doing it ahead of the loop
    // keeps its own move event out of the first case.
    Window()->SetCursorPosition(mCentreX, mCentreY);
    Send(Report(3, 0, 0));
    ASSERT_EQ(RawMouseGetCursorIndex(0), 0) << "the first mouse drives cursor 0";
    for (const Case& c : cases) {
        // The swap setting is given for each case, so a swapped case cannot affect the ones after
        // it.
        mpMice->SetButtonsSwapped(c.mbSwapped);
        EXPECT_EQ(Send(Report(3, 0, 0, c.mFlags, c.mData)), c.mExpected) << c.mName;
    }
}

TEST_F(RawMouseTest, TwoMiceHaveTwoRecordsDrivingTwoCursors) {
    ASSERT_EQ(CursorGetCount(), 1);
    Window()->SetCursorPosition(mCentreX, mCentreY);
    // This report captures the pointer and parks it at the centre, which is where the second
    // mouse's record will begin.
    Send(Report(100, 0, 0));
    const Strings queued = Send(Report(200, 4, 0, RawMouseReport::eLeftDown));
    ASSERT_EQ(RawMouseGetDeviceCount(), 2);
    EXPECT_EQ(RawMouseGetCursorIndex(0), 0);
    EXPECT_EQ(RawMouseGetCursorIndex(1), 1);
    EXPECT_EQ(CursorGetCount(), 2) << "the second mouse made a cursor of its own";
    float x = 0, y = 0;
    Position(1, x, y);
    EXPECT_EQ(x, float(mCentreX + 4)) << "a new record starts at the centre, where the pointer is parked";
    EXPECT_EQ(y, float(mCentreY));
    const int32_t left = InputMapper::eInputCode_MouseLeftButton;
    // Within one step the button event comes before the move event, and both carry controller 1,
    // the cursor of the second mouse.
    EXPECT_EQ(queued, (Strings{Ev(left, 0, 1), Ev(kMove, 0, 1)}));

    EXPECT_EQ(Send(Report(100, 0, 0, RawMouseReport::eLeftUp)), Strings{Ev(left, 1, 0)});
    EXPECT_EQ(RawMouseGetDeviceCount(), 2) << "a known device keeps its record";
}

TEST_F(RawMouseTest, PositionsAreReadAndSetInsideTheClientAreaOnly) {
    Window()->SetCursorPosition(mCentreX, mCentreY);
    Send(Report(9, 0, 0));

    struct Case {
        float mX, mY;
        float mExpectedX, mExpectedY;
    };
    const float l = float(mRect.mLeft), t = float(mRect.mTop), r = float(mRect.mRight), b = float(mRect.mBottom);
    // The edges belong to the area and each axis is clamped by itself: (left - 50, top - 1)
    // becomes (left, top), while (right, bottom) stays as it is.
    const Case cases[] = {
        {l + 12.5f, t + 7.25f, l + 12.5f, t + 7.25f},
        {l - 50, t - 1, l, t},
        {r + 1, b + 300, r, b},
        {r, b, r, b},
    };
    for (const Case& c : cases) {
        RawMouseSetPosition(0, c.mX, c.mY);
        float x = 0, y = 0;
        Position(0, x, y);
        EXPECT_EQ(x, c.mExpectedX) << c.mX << "," << c.mY;
        EXPECT_EQ(y, c.mExpectedY) << c.mX << "," << c.mY;
    }

    // With one device only index 0 is valid, so 1 already lies just past the end. The coordinates
    // start at 1 so that reading 0 proves the getter writes its outputs even for a bad index.
    for (const int32_t outside : {-1, 1, 1000}) {
        RawMouseSetPosition(outside, 3, 3);
        float x = 1, y = 1;
        Position(outside, x, y);
        EXPECT_EQ(x, 0.0f) << outside;
        EXPECT_EQ(y, 0.0f) << outside;
        EXPECT_EQ(RawMouseGetCursorIndex(outside), -1) << outside;
    }
}

TEST_F(RawMouseTest, WithOneCursorTheReportsWaitAndNothingMoves) {
    // Switched off before the first report, so no record from an earlier capture can exist when
    // the device count is checked.
    CursorSetMultipleEnabled(false);
    Window()->SetCursorPosition(mCentreX, mCentreY);
    EXPECT_EQ(Send(Report(5, 3, 3, RawMouseReport::eLeftDown)), Strings{});
    EXPECT_EQ(RawMouseGetDeviceCount(), 0);
}

} // namespace rawmousetest
