/*
 * Finds the readable mice in a folder of input event devices once, at construction, and keeps
 * their descriptors open until a read fails or the object is destroyed. Each TakeReports call
 * reads the devices in turn until nothing is waiting. Events collect in the device's own pending
 * report, which is handed out at SYN_REPORT, so a half-gathered report survives from one call to
 * the next. A mouse plugged in later is not picked up.
 */
#include "Host/input/EvdevRawMice.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool TestBit(const unsigned long* bits, int bit) {
    constexpr int kBitsPerLong = int(sizeof(unsigned long) * 8);
    return (bits[bit / kBitsPerLong] >> (bit % kBitsPerLong)) & 1ul;
}

bool IsMouse(int fd) {
    constexpr int kBitsPerLong = int(sizeof(unsigned long) * 8);
    // The division leaves room for codes 0 to the maximum itself: with 64-bit longs and a KEY_MAX
    // of 767, (767 + 64) / 64 gives 12 longs, or 768 bits.
    unsigned long relative[(REL_MAX + kBitsPerLong) / kBitsPerLong] = {};
    unsigned long keys[(KEY_MAX + kBitsPerLong) / kBitsPerLong] = {};
    if (ioctl(fd, EVIOCGBIT(EV_REL, sizeof relative), relative) < 0) return false;
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0) return false;
    return TestBit(relative, REL_X) && TestBit(relative, REL_Y) && TestBit(keys, BTN_LEFT);
}

void AddButton(RawMouseReport& report, int code, int value) {
    struct Flags {
        int mCode;
        uint16_t mDown, mUp;
    };
    static constexpr Flags kFlags[] = {
        {BTN_LEFT, RawMouseReport::eLeftDown, RawMouseReport::eLeftUp},
        {BTN_RIGHT, RawMouseReport::eRightDown, RawMouseReport::eRightUp},
        {BTN_MIDDLE, RawMouseReport::eMiddleDown, RawMouseReport::eMiddleUp},
        {BTN_SIDE, RawMouseReport::eButton4Down, RawMouseReport::eButton4Up},
        {BTN_EXTRA, RawMouseReport::eButton5Down, RawMouseReport::eButton5Up},
    };
    if (value == 2) return; // auto-repeat
    // A code outside the table changes nothing. Flags accumulate, so a left press and release
    // before one marker give 0x0001 | 0x0002 = 0x0003.
    for (const Flags& f : kFlags)
        if (f.mCode == code) report.mButtonFlags |= value ? f.mDown : f.mUp;
}

} // namespace

std::unique_ptr<RawMice> RawMice::Create(eBackend backend) {
    if (backend == eBackend_Evdev) return std::make_unique<EvdevRawMice>();
    return std::make_unique<ScriptedRawMice>();
}

EvdevRawMice::EvdevRawMice(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
        const std::string path = folder + "/" + entry->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue; // not the user's to read
        if (!IsMouse(fd)) {
            close(fd);
            continue;
        }
        Device device;
        device.mFd = fd;
        // Ids start at 1 and are set only here, so dropping a device later leaves the ids of the
        // others unchanged.
        device.mId = uint64_t(mDevices.size()) + 1;
        device.mPending.mDevice = device.mId;
        mDevices.push_back(device);
    }
    closedir(dir);
}

EvdevRawMice::~EvdevRawMice() {
    for (Device& device : mDevices) close(device.mFd);
}

void EvdevRawMice::TakeReports(std::vector<RawMouseReport>& reports) {
    for (size_t i = 0; i < mDevices.size();) {
        Device& device = mDevices[i];
        input_event events[64];
        bool failed = false;
        for (;;) {
            const ssize_t got = read(device.mFd, events, sizeof events);
            if (got < 0) {
                // EAGAIN means only that the queue is empty, and EINTR leaves the rest for the
                // next call; other errors drop the device.
                failed = errno != EAGAIN && errno != EINTR;
                break;
            }
            if (got == 0) {
                failed = true;
                break;
            }
            const size_t count = size_t(got) / sizeof(input_event);
            for (size_t e = 0; e < count; ++e) {
                const input_event& event = events[e];
                RawMouseReport& pending = device.mPending;
                if (event.type == EV_REL && event.code == REL_X) pending.mDeltaX += event.value;
                else if (event.type == EV_REL && event.code == REL_Y) pending.mDeltaY += event.value;
                else if (event.type == EV_REL && event.code == REL_WHEEL) {
                    pending.mButtonFlags |= RawMouseReport::eWheel;
                    // One notch towards the user, -1, becomes -120, stored as the 16-bit pattern
                    // 65416.
                    pending.mButtonData = uint16_t(int16_t(event.value * 120));
                } else if (event.type == EV_KEY) {
                    AddButton(pending, event.code, event.value);
                } else if (event.type == EV_SYN && event.code == SYN_REPORT) {
                    // A marker that closes nothing but ignored events, such as auto-repeat, yields
                    // no report.
                    if (pending.mDeltaX || pending.mDeltaY || pending.mButtonFlags) reports.push_back(pending);
                    pending = RawMouseReport();
                    pending.mDevice = device.mId;
                }
            }
        }
        if (failed) {
            close(device.mFd);
            mDevices.erase(mDevices.begin() + std::ptrdiff_t(i));
            // The erase moves the next device into slot i, so advancing here would skip it.
            continue;
        }
        ++i;
    }
}
