#pragma once

#include <cstdint>

#include "GameEngine/render/RxEffectPreloadManager.h"
#include "GameEngine/render/RxEffectTypes.h"

class RxEffect;

// Turns an effect request (type, reduced features, quality) into a handle on an effect binary, and may make
// programs a binary lacks.
class RxEffectManagerImpl {
public:
    virtual ~RxEffectManagerImpl() = default;
    virtual bool Initialize() { return true; }
    virtual void GetEffectBinaryHandle(Handle<RxEffectBinary>& out, RxEffectType type, uint32_t features,
                                       int32_t quality) = 0;
    virtual RxEffect* CreateEffect(RxEffectType, int32_t, uint32_t, uint32_t) { return nullptr; }
    // Once per scene frame build.
    virtual void Update() {}
};

// The manager over precompiled ".rxfxb" files: every program comes from a file, so it makes none.
class RxEffectManagerFXBImpl final : public RxEffectManagerImpl {
public:
    void GetEffectBinaryHandle(Handle<RxEffectBinary>& out, RxEffectType type, uint32_t features,
                               int32_t quality) override;
};

// Null before InitEffectManager and after ShutdownEffects.
RxEffectManagerImpl* GetEffectManager();

// Fills the effect tables, makes the manager and chooses the quality level; true when the manager exists.
bool InitEffectManager();
// Tells once per binary name, on the console, which effect, features and quality a binary that could not be
// had was asked for; false when it was told before.
bool ReportMissingEffectBinary(const Symbol& name);
// Tears the effect layer down: unused binaries are unloaded, locked ones stay.
void ShutdownEffects();
