#pragma once

// Calls deferred to the end of the frame.
//
// Not built yet: nothing is ever pending, and the end-of-frame step does nothing.
class PendingSystemMessages {
public:
    static void Update() {}
};
