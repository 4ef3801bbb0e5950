#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// One report of one mouse: its device (a number the source keeps for it), its motion since the last
// report, and the buttons and wheel that changed.
struct RawMouseReport {
    enum eButtonFlag : uint16_t {
        eLeftDown = 0x0001,
        eLeftUp = 0x0002,
        eRightDown = 0x0004,
        eRightUp = 0x0008,
        eMiddleDown = 0x0010,
        eMiddleUp = 0x0020,
        eButton4Down = 0x0040,
        eButton4Up = 0x0080,
        eButton5Down = 0x0100,
        eButton5Up = 0x0200,
        eWheel = 0x0400,
    };

    uint64_t mDevice = 0;
    int32_t mDeltaX = 0;
    int32_t mDeltaY = 0;
    uint16_t mButtonFlags = 0;
    // With eWheel: the wheel's movement, positive away from the user (120 per notch), as 16 bits.
    uint16_t mButtonData = 0;
};

// The machine's mice read one by one, as reports taken without blocking.
//
// Main thread only.
class RawMice {
public:
    enum eBackend : int32_t {
        eBackend_Scripted = 0, // reports come from a test
        eBackend_Evdev = 1,    // the input event devices of the mice the user may read
    };

    virtual ~RawMice() = default;
    RawMice(const RawMice&) = delete;
    RawMice& operator=(const RawMice&) = delete;

    // The one place a backend is chosen: no real mice in a run without a screen.
    static eBackend ChooseBackend(bool headless) { return headless ? eBackend_Scripted : eBackend_Evdev; }
    static std::unique_ptr<RawMice> Create(eBackend backend);

    virtual eBackend GetBackend() const = 0;
    // Whether any mouse can be read at all.
    virtual bool IsAvailable() const = 0;
    // Appends the reports that arrived since the last call.
    virtual void TakeReports(std::vector<RawMouseReport>& reports) = 0;
    // Whether the desktop swaps the left and right buttons.
    virtual bool AreButtonsSwapped() const { return false; }

protected:
    RawMice() = default;
};

class ScriptedRawMice final : public RawMice {
public:
    void Push(const RawMouseReport& report) { mReports.push_back(report); }
    void SetButtonsSwapped(bool swapped) { mbSwapped = swapped; }

    eBackend GetBackend() const override { return eBackend_Scripted; }
    bool IsAvailable() const override { return true; }
    void TakeReports(std::vector<RawMouseReport>& reports) override {
        reports.insert(reports.end(), mReports.begin(), mReports.end());
        mReports.clear();
    }
    bool AreButtonsSwapped() const override { return mbSwapped; }

private:
    std::deque<RawMouseReport> mReports;
    bool mbSwapped = false;
};
