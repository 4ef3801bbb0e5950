#pragma once

// Running chore instances.
//
// Not built yet: none runs.
class ChoreInst {
public:
    static void UpdateAll() {}
};
