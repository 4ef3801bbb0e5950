#pragma once

// The render resources of debug drawing, and the debug-draw passes.
//
// Not built yet: there are no resources to release, and the pass that draws the software cursors
// ("DrawCursors") draws nothing.
class DebugDraw {
public:
    static void ReleaseResources() {}
};

// The "DrawCursors" pass with the renderer's context.
inline void RenderCursors(void*) {}
