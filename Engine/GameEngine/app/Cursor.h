#pragma once

#include "GameEngine/core/Vector.h"

#include <cstdint>

// The engine-drawn cursors.
//
// Not built yet: there is no cursor, so no position can be given.
inline void CursorEnsureOne() {}
inline void CursorDeleteAll() {}
// The cursor's position normalised to the window (0..1 inside it); false when the cursor does not exist.
inline bool CursorGetPos(int32_t, Vector2&) { return false; }
