#pragma once

// Raw mouse input for several mice driving several cursors.
//
// Not built yet: nothing is registered.
inline void RawInputRegister() {}
