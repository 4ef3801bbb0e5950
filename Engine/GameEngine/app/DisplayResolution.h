#pragma once

// Window and render resolution, windowed and full-screen switches, and the per-frame render gate.
//
// Not built yet: no preference is hooked, the window mode is not changed, and no frame is submitted.
inline void InstallWindowPreferenceHooks() {}
inline void RemoveWindowPreferenceHooks() {}
inline void SetWindowed(bool) {}
// Submits the frame for drawing; false when nothing was submitted.
inline bool SubmitRenderFrame() { return false; }
