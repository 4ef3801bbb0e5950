#pragma once

#include "GameEngine/core/Vector.h"

#include <cstdint>

// The engine-drawn cursors.
//
// Not built yet: there is no cursor, so no position can be given; the input code and the game window use
// the system pointer in their place. Several cursors are never enabled.
inline void CursorEnsureOne() {}
inline void CursorDeleteAll() {}
// The cursor's position normalised to the window (0..1 inside it); false when the cursor does not exist.
inline bool CursorGetPos(int32_t, Vector2&) { return false; }
// The cursor's position in window pixels; false when the cursor does not exist.
inline bool CursorGetDevicePos(int32_t, Vector2&) { return false; }
inline bool CursorIsMultipleEnabled() { return false; }
// The input step's copy of the pointing devices' positions into the cursors.
inline void CursorCopyDevicePositions() {}
