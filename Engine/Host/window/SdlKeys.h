#pragma once

#include <cstdint>

// The Linux key symbol (X11/xkb keysym) of an SDL key code: characters are their own symbols, the other
// keys are named by table. 0 for a key without one. KeySymbolToVirtualKey takes it on to the virtual key.
uint32_t SdlKeycodeToKeySymbol(int32_t keycode);

// The virtual key of an SDL key code, through the one table of key symbols; 0 for none.
int32_t SdlKeycodeToVirtualKey(int32_t keycode);
