#pragma once

#include "Host/input/RawMice.h"

#include <string>
#include <vector>

// The mice among the input event devices (/dev/input/event*) that the user may read: devices with
// relative X and Y motion and a left button. Each is read without blocking; motion, buttons and wheel
// gathered up to the device's end-of-report marker become one report. A device whose read fails is dropped.
// Without a readable mouse the source is not available.
class EvdevRawMice final : public RawMice {
public:
    // Opens the devices of the folder (the system's one by default).
    explicit EvdevRawMice(const std::string& folder = "/dev/input");
    ~EvdevRawMice() override;

    eBackend GetBackend() const override { return eBackend_Evdev; }
    bool IsAvailable() const override { return !mDevices.empty(); }
    void TakeReports(std::vector<RawMouseReport>& reports) override;

private:
    struct Device {
        int mFd = -1;
        uint64_t mId = 0;
        RawMouseReport mPending;
    };
    std::vector<Device> mDevices;
};
