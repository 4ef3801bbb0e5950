#pragma once

// The per-frame step of every Trigger agent module.
//
// Not built yet: there are none.
class Trigger {
public:
    static void UpdateAll() {}
};
