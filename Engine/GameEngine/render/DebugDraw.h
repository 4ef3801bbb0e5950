#pragma once

// The render resources of debug drawing.
//
// Not built yet: there are none to release.
class DebugDraw {
public:
    static void ReleaseResources() {}
};
