#pragma once

// The module property sets that give agents their modules.
//
// Not built yet: no set is loaded.
class AgentModules {
public:
    static void LoadModuleSets() {}
    static void ClearModuleSets() {}
};
