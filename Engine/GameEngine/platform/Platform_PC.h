#pragma once

// The platform object of this host.
//
// Not built yet: Create makes nothing, so OxPlatform::Get stays null.
class Platform_PC {
public:
    static void Create() {}
};
