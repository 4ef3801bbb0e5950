#pragma once

#include <cstdint>

// The legacy dialog manager, its instances and its property sets.
//
// Not built yet: no legacy dialog runs; every step does nothing.
class DialogManager {
public:
    static void Update() {}
    static void DeleteAllInstances() {}
    static void ReleaseProperties() {}
    // Deletes the legacy dialog property set.
    static void DeletePropertySet() {}
    // The id of the legacy dialog being run, -1 when none.
    static int32_t GetAddressedDialogId() { return -1; }
};

class DialogUI {
public:
    static void Reset() {}
};
