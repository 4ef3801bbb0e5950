#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>

// Engine key codes. Keyboard keys use the virtual-key numbers that scripts and input-map data were written
// against; the three mouse buttons have codes above the keyboard range.
enum EngineMouseKey : int32_t {
    eEngineKey_LeftMouse = 768,
    eEngineKey_RightMouse = 769,
    eEngineKey_MiddleMouse = 770,
};

// A virtual key's engine code; 0 for a key without one. The two system keys and the menu key (91-93) map
// to themselves but have no way back; 223 shares 192's code.
int32_t VirtualKeyToEngineKey(int32_t virtualKey);
// The virtual key of an engine code; 0 for a code without one.
int32_t EngineKeyToVirtualKey(int32_t engineKey);

// The system's text for an error number (0: the calling thread's last error), in a buffer of the calling
// thread that its next call overwrites; at most 511 bytes, cut between characters.
const char* LastErrorText(int error);
// LastErrorText of the calling thread's last error, written to the console.
void LogLastError();

// The three description texts the platform reports, each cut between characters to fit the given size in
// bytes (terminator included); false, with an empty buffer, when nothing could be read.
bool BuildOSDescription(char* buffer, int size);
bool ReadProcessorName(char* buffer, int size);
bool ReadDisplayAdapterText(char* buffer, int size);
