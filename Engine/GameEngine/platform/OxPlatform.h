#pragma once

#include <cstdint>

// The platform object: the one object through which the engine asks the host system for what differs
// between platforms. Every operation has a default, and a platform overrides what it supports.
//
// Not built yet: no platform object is ever made, Get answers null, and the engine's calls that need one
// are skipped. Only the operations the engine shell calls are declared, with their defaults.
class OxPlatform {
public:
    virtual ~OxPlatform() = default;

    // The platform object, or null while there is none.
    static OxPlatform* Get() { return spPlatform; }
    // Late in engine shutdown: destroys the platform object.
    static void Shutdown() {}
    // Empties the reset texture handle.
    static void ClearResetTexture() {}

    // Engine start-up, after the resource framer exists: reads "platform.prop".
    void LoadPlatformProperties() {}

    virtual void OnEngineStartup() {}
    virtual void OnShutdown() {}
    virtual void OnFrame() {}
    virtual void OnLoadingTick() {}
    virtual void RequestRestart() {}
    virtual void ShowFatalError(int32_t) {}
    virtual bool IsSystemPaused() { return false; }
    virtual bool VerifyParentalAccess() { return true; }

protected:
    static inline OxPlatform* spPlatform = nullptr;
};
