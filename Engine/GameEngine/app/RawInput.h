#pragma once

#include <cstdint>
#include <memory>

class RawMice;
struct RawMouseReport;

// Several mice, one cursor each. While the scripts enable several cursors, the window's own pointer
// messages are left alone and every physical mouse is read directly: each gets a record with its own place
// in the client area and its own cursor, and its buttons and wheel become input events whose controller is
// that cursor's index. The system pointer is held in the window (hidden, parked at the centre) while a
// device's place stays inside, and let go where a device leaves.
//
// Records are made on a device's first report, in that order, and kept until the program ends.
// Main thread only.

// Starts the raw mouse source (the one chosen for the run unless one was installed); engine start-up.
void RawInputRegister();
// Lets the source and the records go (engine shutdown).
void RawInputShutdown();
// Installs the source RawInputRegister uses (tests); null lets it choose again.
void RawInputInstallSource(std::unique_ptr<RawMice> source);
RawMice* RawInputGetSource();

// Handles one report of a device.
void RawMouseInput(const RawMouseReport& report);
// The input step's second step: takes the source's reports (while several cursors are enabled), then
// reports every record that moved as a "Mouse Move" of its cursor.
void RawMouseUpdate();

int32_t RawMouseGetDeviceCount();
// The record of i's cursor index; -1 outside the list.
int32_t RawMouseGetCursorIndex(int32_t i);
// (0, 0) outside the list.
void RawMouseGetPosition(int32_t i, float& x, float& y);
// Nothing outside the list; kept inside the client rectangle while the game window exists.
void RawMouseSetPosition(int32_t i, float x, float y);
bool RawMouseIsCaptured();
