#pragma once

#include <cstdint>
#include <string>

#include "GameEngine/core/Symbol.h"

class RxEffectBinary;
template <class T>
class Handle;

// The 58 shader effect types, their static options (features), the options chosen per draw inside one binary
// (variance) and the two quality levels. A binary file is named by its type, its reduced features and the
// quality level; only the CRC-64 of that name is ever formed at run time.
using RxEffectType = int32_t;
constexpr RxEffectType eEffectType_Count = 58;
// The "no effect" value of tables that name a type per row.
constexpr RxEffectType eEffectType_None = 58;

constexpr RxEffectType eEffectType_Mesh = 0;
constexpr RxEffectType eEffectType_Movie = 1;
constexpr RxEffectType eEffectType_Particle = 2;
constexpr RxEffectType eEffectType_SceneSimple = 3;
constexpr RxEffectType eEffectType_SceneSimple_Texture = 4;
constexpr RxEffectType eEffectType_SceneGBuffer = 11;
constexpr RxEffectType eEffectType_FX_PostColor = 26;

// Feature bits shared by every type.
enum : uint32_t {
    eEffectFeature_SKN = 0x1,
    eEffectFeature_1SKN = 0x2,
    eEffectFeature_BMP = 0x4,
    eEffectFeature_SCM = 0x8,
    eEffectFeature_LGT = 0x10,
    eEffectFeature_ENV = 0x20,
    eEffectFeature_SSS = 0x40,
    eEffectFeature_DTL = 0x80,
    eEffectFeature_DBMP = 0x100,
    eEffectFeature_OUT = 0x200,
    eEffectFeature_VCOL = 0x400,
    eEffectFeature_SDW = 0x800,
    eEffectFeature_TDTL = 0x1000,
    eEffectFeature_TOON = 0x2000,
    eEffectFeature_TENV = 0x4000,
    eEffectFeature_SSUV = 0x8000,
    eEffectFeature_CC = 0x10000,
    eEffectFeature_SDTL = 0x20000,
    eEffectFeature_EMIS = 0x40000,
    eEffectFeature_GLOSS = 0x80000,
    // The mesh types' own bits.
    eEffectFeature_AO = 0x100000,
    eEffectFeature_BRUSH = 0x200000,
    eEffectFeature_CUBE = 0x400000,
    eEffectFeature_GLOW = 0x800000,
    // The post-colour type's own bits.
    eEffectFeature_LVL = 0x100000,
    eEffectFeature_RAD = 0x200000,
    eEffectFeature_TONE = 0x400000,
    eEffectFeature_TINT = 0x800000,
    eEffectFeature_FILM = 0x1000000,
    eEffectFeature_TDOF = 0x2000000,
    eEffectFeature_VIGN = 0x4000000,
    eEffectFeature_DOF1 = 0x8000000,
    eEffectFeature_DOF2 = 0x10000000,
    eEffectFeature_DOF3 = 0x20000000,
};

enum : uint32_t {
    eEffectVariance_DIFF = 0x1,
    eEffectVariance_SPEC = 0x2,
    eEffectVariance_SH = 0x4,
    eEffectVariance_SHDW = 0x8,
    eEffectVariance_RIM = 0x10,
    eEffectVariance_LMSPEC = 0x20,
    eEffectVariance_FOG = 0x40,
    eEffectVariance_A = 0x80,
    eEffectVariance_ATST = 0x100,
    eEffectVariance_PCF = 0x200,
    eEffectVariance_DEPTH = 0x400,
    eEffectVariance_SHARP = 0x800,
    eEffectVariance_CLP = 0x1000,
    eEffectVariance_FETCH = 0x2000,
};

struct RxEffectTypeInfo {
    const char* mName = nullptr;
    const char* mSourceFile = nullptr;
    // Data only: which code path of a shared source file the type takes.
    const char* mDefine = nullptr;
    uint32_t mAllowedFeatures = 0;
    uint32_t mAllowedVariance = 0;
    // 1: binaries at both levels; 0: at level 0 only.
    int32_t mLevels = 1;
};

// Clears and writes the 58 rows; the effect manager's start-up.
void InitEffectTypeTable();
bool IsValidEffectType(int32_t type);
// Null for a type outside 0..57.
const RxEffectTypeInfo* GetEffectTypeInfo(int32_t type);
bool EffectTypeHasLevel(int32_t type, int32_t quality);

// The rule chain that brings a request down to what the type supports; answers the reduced variance.
uint32_t ReduceEffectFeatures(RxEffectType type, int32_t quality, uint32_t& features, uint32_t& variance);

Symbol& AppendEffectFeatureSuffixes(Symbol& symbol, RxEffectType type, uint32_t features);
Symbol& AppendEffectVarianceSuffixes(Symbol& symbol, uint32_t variance);
Symbol& AppendEffectQualitySuffix(Symbol& symbol, int32_t quality);
Symbol BuildEffectBinaryName(Symbol base, RxEffectType type, uint32_t features, int32_t quality);
// The same texts, for tools that write the files: suffixes in table order, no reduction applied.
std::string EffectFeatureSuffixText(RxEffectType type, uint32_t features);
std::string EffectVarianceSuffixText(uint32_t variance);
const char* EffectQualitySuffix(int32_t quality);
// "<Name><features><quality>.rxfxb" of already reduced features.
std::string EffectBinaryFileName(RxEffectType type, uint32_t features, int32_t quality);
// The CRC-64 of that name, built without forming the text.
Symbol EffectBinaryFileSymbol(RxEffectType type, uint32_t features, int32_t quality);

const char* GetEffectTechniqueName(int32_t quality);

// The global effect quality level (0 high, 1 low).
int32_t GetEffectQualityLevel();
void SetEffectQualityLevel(int32_t quality);
// Start-up: 0 on a device with shader model 3 and four targets, else 1.
int32_t ChooseEffectQualityLevel();
// From a render quality level; a repeat of the last one does nothing.
void SetCurQualityLevel(int32_t level);
// The render quality level last set (9 from start-up).
int32_t GetCurQualityLevel();
// Start-up forgets the last render quality level (it starts at 9 again).
void ResetCurQualityLevel();
// The post-effect pass table for a quality level (PostEffects.cpp).
void BuildPostEffectTable(int32_t quality);

// The hash of the type table and the render-state layout that every written binary carries.
uint32_t ComputeEffectTableStamp();
uint32_t GetEffectTableStamp();

// Binds out to the binary of (type, features) at a quality level: empty for a level the type lacks.
Handle<RxEffectBinary>& ResolveEffectBinaryHandle(Handle<RxEffectBinary>& out, RxEffectType type, uint32_t features,
                                                  int32_t quality);
Handle<RxEffectBinary>& GetEffectBinaryHandle(Handle<RxEffectBinary>& out, RxEffectType type, uint32_t features);
