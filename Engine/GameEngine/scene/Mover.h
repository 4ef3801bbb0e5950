#pragma once

// The per-frame step of every Mover agent module.
//
// Not built yet: there are none.
class Mover {
public:
    static void UpdateAll(float) {}
};
