/*
 * Turns each physical mouse's raw reports into input events for a cursor of its own.
 * RawMouseUpdate drains the source and passes each report to RawMouseInput, which finds or creates
 * the device's record, moves it, queues its buttons and decides whether the system pointer is
 * held. Once the reports are handled, RawMouseUpdate queues one move event per record whose place
 * changed. The records, the source and the capture flag live in one shared state. A record's
 * position in the list is the device index the RawMouse getters take.
 */
#include "GameEngine/app/RawInput.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/core/Console.h"
#include "Host/input/RawMice.h"

#include <algorithm>
#include <vector>

namespace {

// One mouse: its place in the client area, the place last sent as a move event, and its cursor. A
// difference between the two places is what makes RawMouseUpdate queue a move.
struct DeviceRecord {
    uint64_t mDevice = 0;
    float mX = 0, mY = 0;
    float mReportedX = 0, mReportedY = 0;
    int32_t mCursorIndex = 0;
};

struct RawInputState {
    std::unique_ptr<RawMice> mpSource;
    // Set when the source came from RawInputInstallSource; such a source survives
    // RawInputShutdown.
    bool mbInstalled = false;
    // One flag for all devices: any device that leaves the window ends the capture for every one.
    bool mbCaptured = false;
    std::vector<DeviceRecord> mRecords;
};

RawInputState& SharedRawInputState() {
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed.
    static RawInputState* const sState = new RawInputState();
    return *sState;
}

// The edges count as inside, so a place that ClampToRect has put on the border does not read as
// having left.
bool Outside(const WindowRect& r, float x, float y) {
    return x < float(r.mLeft) || y < float(r.mTop) || x > float(r.mRight) || y > float(r.mBottom);
}

void ClampToRect(DeviceRecord& record, const WindowRect& r) {
    record.mX = std::min(std::max(record.mX, float(r.mLeft)), float(r.mRight));
    record.mY = std::min(std::max(record.mY, float(r.mTop)), float(r.mBottom));
}

// The reference is into a vector: it holds only until another device is added or the records are
// cleared.
DeviceRecord& FindDevice(uint64_t device) {
    RawInputState& s = SharedRawInputState();
    for (DeviceRecord& record : s.mRecords)
        if (record.mDevice == device) return record;
    DeviceRecord record;
    record.mDevice = device;
    if (GameWindow* window = GameWindow::Get()) {
        const WindowRect r = window->GetClientRect();
        // Both places start at the centre, so creating a record does not queue a move by itself.
        record.mX = record.mReportedX = float((r.mLeft + r.mRight) / 2);
        record.mY = record.mReportedY = float((r.mTop + r.mBottom) / 2);
    }
    const int32_t known = int32_t(s.mRecords.size());
    // Existing cursors are used before new ones are made: with two cursors, the first two devices
    // take cursors 0 and 1 and the third creates one.
    Cursor* cursor = known < CursorGetCount() ? CursorGet(known) : CursorCreate();
    record.mCursorIndex = cursor->GetIndex();
    s.mRecords.push_back(record);
    return s.mRecords.back();
}

// Events carry the record's place as it stands, so the caller must have applied the report's
// movement first. Type 0 goes with a press and 1 with a release; the wheel queues type 1 alone.
void QueueButtons(const DeviceRecord& record, const RawMouseReport& report, bool swapped) {
    const int32_t x = int32_t(record.mX);
    const int32_t y = int32_t(record.mY);
    const Vector2 position = GameWindow::PointToNormalized(x, y);
    Agent* agent = GameWindow::AgentAtScreenPos(x, y, true, nullptr);
    const int32_t left = swapped ? InputMapper::eInputCode_MouseRightButton : InputMapper::eInputCode_MouseLeftButton;
    const int32_t right = swapped ? InputMapper::eInputCode_MouseLeftButton : InputMapper::eInputCode_MouseRightButton;
    auto queue = [&](int32_t code, int32_t type) {
        InputMapper::QueueEvent(code, type, position.x, position.y, agent, record.mCursorIndex, nullptr);
    };
    const uint16_t f = report.mButtonFlags;
    if (f & RawMouseReport::eLeftDown) queue(left, 0);
    if (f & RawMouseReport::eLeftUp) queue(left, 1);
    if (f & RawMouseReport::eMiddleDown) queue(InputMapper::eInputCode_MouseMiddleButton, 0);
    if (f & RawMouseReport::eMiddleUp) queue(InputMapper::eInputCode_MouseMiddleButton, 1);
    if (f & RawMouseReport::eRightDown) queue(right, 0);
    if (f & RawMouseReport::eRightUp) queue(right, 1);
    // Buttons 4 and 5 share one code, so both going down in one report give a single event.
    if (f & (RawMouseReport::eButton4Down | RawMouseReport::eButton5Down)) queue(InputMapper::eInputCode_MouseXButton, 0);
    if (f & (RawMouseReport::eButton4Up | RawMouseReport::eButton5Up)) queue(InputMapper::eInputCode_MouseXButton, 1);
    // The wheel's data is a signed step held as an unsigned word: 120 is below 0x7FFF and means
    // up, while -120 reads as 65416 and means down.
    if (f & RawMouseReport::eWheel)
        queue(report.mButtonData < 0x7FFF ? InputMapper::eInputCode_MouseWheelUp : InputMapper::eInputCode_MouseWheelDown, 1);
}

} // namespace

void RawInputInstallSource(std::unique_ptr<RawMice> source) {
    RawInputState& s = SharedRawInputState();
    s.mpSource = std::move(source);
    s.mbInstalled = s.mpSource != nullptr;
}

RawMice* RawInputGetSource() { return SharedRawInputState().mpSource.get(); }

void RawInputRegister() {
    RawInputState& s = SharedRawInputState();
    ConsoleMessage(2, nullptr, "Registering the mice for several cursors");
    // A source that is already there, installed or left from an earlier call, is kept.
    if (!s.mpSource) s.mpSource = RawMice::Create(RawMice::ChooseBackend(GameEngine::GetHostOptions().mbHeadless));
    if (!s.mpSource || !s.mpSource->IsAvailable())
        ConsoleMessage(0, nullptr, "No mouse can be read on its own: several cursors will not move");
    s.mbCaptured = false;
}

void RawInputShutdown() {
    RawInputState& s = SharedRawInputState();
    s.mRecords.clear();
    s.mbCaptured = false;
    if (!s.mbInstalled) s.mpSource.reset();
}

void RawMouseInput(const RawMouseReport& report) {
    RawInputState& s = SharedRawInputState();
    GameWindow* gameWindow = GameWindow::Get();
    if (!gameWindow) return;
    Window* window = gameWindow->GetHandle();
    if (!window) return;
    const WindowRect rect = gameWindow->GetClientRect();
    int32_t pointerX = 0, pointerY = 0;
    window->GetCursorPosition(pointerX, pointerY);
    // The game's window is the only one that can hold the pointer's capture here.
    if (!s.mbCaptured && (Outside(rect, float(pointerX), float(pointerY)) || !gameWindow->IsActive())) return;

    DeviceRecord& record = FindDevice(report.mDevice);
    // The first report starts the capture: the record takes the system pointer's place and the
    // report's own deltas are not added. Later reports move the record by their deltas alone,
    // since the pointer is then parked.
    if (!s.mbCaptured) {
        gameWindow->SetShowSystemCursor(false);
        Application::SetCursorShown(false);
        record.mX = float(pointerX);
        record.mY = float(pointerY);
        s.mbCaptured = true;
    } else {
        record.mX += float(report.mDeltaX);
        record.mY += float(report.mDeltaY);
    }

    // With a right edge of 800, a device at 790 moving by 30 reaches 820: the pointer is put at
    // 820 and released, and the clamp below then leaves the record at 800.
    if (Outside(rect, record.mX, record.mY)) {
        // Leaving the window lets the pointer go where the device left; its buttons are not the game's.
        window->SetCursorPosition(int32_t(record.mX), int32_t(record.mY));
        s.mbCaptured = false;
        gameWindow->SetShowSystemCursor(true);
        Application::SetCursorShown(true);
    } else {
        // Parked again on every report, so that the system pointer cannot drift out of the window
        // while devices move.
        window->SetCursorPosition((rect.mLeft + rect.mRight) / 2, (rect.mTop + rect.mBottom) / 2);
        QueueButtons(record, report, s.mpSource && s.mpSource->AreButtonsSwapped());
    }
    ClampToRect(record, rect);
}

void RawMouseUpdate() {
    RawInputState& s = SharedRawInputState();
    if (!CursorIsMultipleEnabled() || !GameWindow::Get()) return;
    if (s.mpSource) {
        std::vector<RawMouseReport> reports;
        s.mpSource->TakeReports(reports);
        for (const RawMouseReport& report : reports) RawMouseInput(report);
    }
    // Moves are compared after all reports, so several reports of one device give one event,
    // queued behind their button events. A place set through RawMouseSetPosition is sent here too.
    for (DeviceRecord& record : s.mRecords) {
        if (record.mX == record.mReportedX && record.mY == record.mReportedY) continue;
        const Vector2 position = GameWindow::PointToNormalized(int32_t(record.mX), int32_t(record.mY));
        InputMapper::QueueEvent(InputMapper::eInputCode_MouseMove, 0, position.x, position.y, nullptr,
                                record.mCursorIndex, nullptr);
        record.mReportedX = record.mX;
        record.mReportedY = record.mY;
    }
}

int32_t RawMouseGetDeviceCount() { return int32_t(SharedRawInputState().mRecords.size()); }

int32_t RawMouseGetCursorIndex(int32_t i) {
    const auto& records = SharedRawInputState().mRecords;
    return i >= 0 && size_t(i) < records.size() ? records[size_t(i)].mCursorIndex : -1;
}

void RawMouseGetPosition(int32_t i, float& x, float& y) {
    const auto& records = SharedRawInputState().mRecords;
    x = y = 0.0f;
    if (i < 0 || size_t(i) >= records.size()) return;
    x = records[size_t(i)].mX;
    y = records[size_t(i)].mY;
}

void RawMouseSetPosition(int32_t i, float x, float y) {
    auto& records = SharedRawInputState().mRecords;
    if (i < 0 || size_t(i) >= records.size()) return;
    DeviceRecord& record = records[size_t(i)];
    record.mX = x;
    record.mY = y;
    if (GameWindow* window = GameWindow::Get()) ClampToRect(record, window->GetClientRect());
}

bool RawMouseIsCaptured() { return SharedRawInputState().mbCaptured; }
