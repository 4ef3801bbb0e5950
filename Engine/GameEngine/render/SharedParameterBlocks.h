#pragma once

// The reference-counted constant blocks shared by draws.
//
// Not built yet: there are no blocks to make or free.
class SharedParameterBlocks {
public:
    static void Create() {}
    static void Destroy() {}
};
