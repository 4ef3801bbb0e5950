#pragma once

// Acting palette registrations.
//
// Not built yet: nothing is registered.
class ActingPaletteClass {
public:
    static void ClearRegistrations() {}
};
