#pragma once

// Game controllers and the table that translates platform input codes into engine input codes.
//
// Not built yet: no controller is opened and no table is built.
inline void DirectInputCreate() {}

class PlatformInputMapper {
public:
    static void BuildCodeTable() {}
    static void DeleteCodeTable() {}
};
