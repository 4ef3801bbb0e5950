#pragma once

// The per-frame step of every NavCam agent module.
//
// Not built yet: there are none.
class NavCam {
public:
    static void UpdateAll() {}
};
