#pragma once

// The save/load manager.
//
// Not built yet: no manager is made; its step does nothing.
class SaveLoadManager {
public:
    static void Create() {}
    static void Destroy() {}
    static void Update() {}
};
