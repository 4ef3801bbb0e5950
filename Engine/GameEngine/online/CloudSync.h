#pragma once

// The cloud locations table.
//
// Not built yet: no table is made.
class CloudSync {
public:
    static void CreateLocations() {}
    static void DestroyLocations() {}
};
