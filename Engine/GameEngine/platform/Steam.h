#pragma once

// The per-frame step of the store client (its callbacks, pending statistics).
//
// Not built yet: there is no store client, and the step does nothing.
inline void SteamUpdate() {}
