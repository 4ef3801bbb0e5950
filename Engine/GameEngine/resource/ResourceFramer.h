#pragma once

// The resource framer: the list of configured resource locations, assembled into the resource system
// (their ".symmap" files and location scripts) at start-up.
//
// Not built yet: no framer is made and no location is added by it.
class ResourceFramer {
public:
    static void Create() {}
    static void Destroy() {}
    static void InjectLocation() {}
};
