#pragma once

#include <cstdint>

// Raw mouse input for several mice driving several cursors.
//
// Not built yet: nothing is registered, there are no devices, and no cursor moves.
inline void RawInputRegister() {}
inline int32_t RawMouseGetDeviceCount() { return 0; }
// The input step's report of the cursors that raw mice moved.
inline void RawMouseReportMovedCursors() {}
