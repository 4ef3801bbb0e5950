#pragma once

// The user-space location manager ("<User>/" and its queued location operations).
//
// Not built yet: no manager is made; its step does nothing.
class UserSpaceLocations {
public:
    static void Create() {}
    static void Update() {}
    static void Destroy() {}
};
