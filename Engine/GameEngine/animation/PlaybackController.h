#pragma once

// Playback controllers: the clocks of playing animations, chores, sounds and lines.
//
// Not built yet: the global controller list is always empty, so every pass over it does nothing.
class PlaybackController {
public:
    static void UpdateAll(float, float) {}
    static void UpdateAllNoTime() {}
    static void EndAll() {}
    // Marks the root of every controller as resumed (after the game was suspended).
    static void MarkRootsResumed() {}
};
