#pragma once

#include <cstdint>

// The one table from Linux key symbols (the X11/xkb keysym numbers that X11, Wayland and SDL's raw key
// events carry) to the virtual-key numbers of the engine's key codes. A window backend hands key events
// through it, so that scripts and input maps see the codes they were written against. Letters map by
// position whatever their case; shifted symbols of a US keyboard map to their key; the modifier keys map to
// the side-less Shift, Control and Alt codes. 0 for a symbol without a virtual key.
int32_t KeySymbolToVirtualKey(uint32_t keySymbol);
