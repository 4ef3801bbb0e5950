/*
 * Holds the static tables that describe shader inputs and render targets, and the helpers that
 * size, fill and look up blocks of shader constants. InitEffectParameterTables joins the constant
 * tables and the default blocks into gEffectParameterDescs, which the ParameterTypes lookups read;
 * until it has run, those rows are empty. RxEffectParameterBuffer takes its size from the same
 * rows, and the material and texture builders write floats at the offsets listed in kEffectFields.
 * Render targets have a table of their own, written by InitRenderTargetTable or on the first
 * lookup.
 */
#include "GameEngine/render/RxEffectParameters.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/StaticRenderResources.h"

#include <atomic>
#include <cstring>

namespace {

// These aliases fill the value type column of kEffectFields; FloatCount later uses them as an
// index into kEffectValueSizes.
constexpr int32_t kParamF1 = eEffectValue_Float;
constexpr int32_t kParamF2 = eEffectValue_Float2;
constexpr int32_t kParamF3 = eEffectValue_Float3;
constexpr int32_t kParamF4 = eEffectValue_Float4;
constexpr int32_t kParamM4 = eEffectValue_Float4x4;

// One constant buffer type. The size counts floats, not bytes, and so do the field offsets in
// kEffectFields.
struct EffectBufferRow {
    const char* name;
    int32_t floatCount;
};

// The position in this list is the type number, so the order must follow the enum from
// BufferCamera to BufferBrush. Each size is a multiple of 4, which keeps blocks laid end to end by
// OffsetsFromMask on float4 boundaries. 768 is the largest and equals the row length of
// gEffectDefaultBlocks; a bigger buffer type needs that length raised too.
constexpr EffectBufferRow kEffectBufferRows[kEffectBufferTypeCount] = {
    {"BufferCamera", 108},  {"BufferScene", 16},        {"BufferObject", 32},   {"BufferLights", 148},
    {"BufferTexture", 24},  {"BufferMaterial", 36},     {"BufferSkinning", 768}, {"BufferSkinning_Low", 336},
    {"BufferOutline", 12},  {"BufferShadow", 52},       {"BufferParticle", 4},  {"BufferSimple", 12},
    {"BufferPost", 72},     {"BufferBrush", 20},
};

// Entry i names parameter type 14 + i, so inserting a name in the middle renumbers all that
// follow. Entry 14, for instance, is Sampler_sBrushNearMap and must stay type 28, the number the
// enum gives it.
constexpr const char* kEffectTextureNames[kEffectTextureTypeCount] = {
    "Sampler_sDiffuseMap", "Sampler_sDetailMap", "Sampler_sNormalMap", "Sampler_sDetailNormalMap",
    "Sampler_sSpecularMap", "Sampler_sEmissiveTextureMap", "Sampler_sReflectionMap", "Sampler_sLightMap",
    "Sampler_sStaticShadowMap", "Sampler_sCartoonLightingMap", "Sampler_sShadowMap", "Sampler_sProjectedMap",
    "Sampler_sBrushNormalMap", "Sampler_sAmbientOcclusionMap", "Sampler_sBrushNearMap", "Sampler_sBrushFarMap",
    "Sampler_sEnvironmentMap", "Sampler_sBumpLightmapLookup", "Sampler_sRenderTargetMap",
    "Sampler_sRenderTargetHDRMap", "Sampler_sDepthBufferMap", "Sampler_sLinearDepthMap", "Sampler_sGBuffer0Map",
    "Sampler_sGBuffer1Map", "Sampler_sOcclusionMap", "Sampler_sDofBlur1xMap", "Sampler_sDofBlur2xMap",
    "Sampler_sDofBlur3xMap", "Sampler_sSMAAAreaLookup", "Sampler_sSMAASearchLookup", "Sampler_sRandomLookup",
    "Sampler_sDebugMipUsageMap", "Sampler_sFxaaConsole360TexExpBiasNegOne",
    "Sampler_sFxaaConsole360TexExpBiasNegTwo", "Sampler_sPostInput0", "Sampler_sPostInput1",
    "Sampler_sPostInput2", "Sampler_sPostInput3", "Sampler_sPostInput4", "Sampler_sPostInput5",
    "Sampler_sPostInput6", "Sampler_sPostInput7", "Sampler_sParticlePositionMap",
    "Sampler_sParticleOrientationMap", "Sampler_sParticleColorMap",
};

// name, buffer type, value type, stage code, array count, offset.
constexpr RxEffectParameterField kEffectFields[] = {
    {"sViewProjectionMatrix", 0, kParamM4, 2, 0, 0}, {"sTransposeViewZ", 0, kParamF4, 2, 0, 16},
    {"sCameraParams", 0, kParamF4, 2, 0, 20}, {"sCameraPosition", 0, kParamF3, 2, 0, 24},
    {"sSharpDetailFilter", 0, kParamF1, 1, 0, 27}, {"sViewport", 0, kParamF4, 2, 0, 28},
    {"sBackbufferParams", 0, kParamF4, 2, 0, 32}, {"sInvGameSize", 0, kParamF2, 2, 0, 36},
    {"sCameraFilterSize", 0, kParamF2, 2, 0, 38}, {"sProjectionMatrix", 0, kParamM4, 2, 0, 40},
    {"sViewMatrix", 0, kParamM4, 2, 0, 56}, {"sInvViewMatrix", 0, kParamM4, 2, 0, 72},
    {"sPrevViewProjectionMatrix", 0, kParamM4, 2, 0, 88}, {"sUnprojectDepthParam", 0, kParamF2, 2, 0, 104},
    {"sExposure", 0, kParamF1, 1, 0, 106}, {"sInvExposure", 0, kParamF1, 1, 0, 107},

    {"sColorPlaneColor", 1, kParamF4, 1, 0, 0}, {"sFogColor", 1, kParamF4, 1, 0, 4}, {"sShadowColor", 1, kParamF3, 1, 0, 8},
    {"sBrushMipBias", 1, kParamF1, 1, 0, 11}, {"sFogParams", 1, kParamF2, 1, 0, 12}, {"sHDRRange", 1, kParamF1, 1, 0, 14},

    {"sWorldMatrix", 2, kParamF4, 2, 3, 0}, {"sPrevWorldMatrix", 2, kParamF4, 2, 3, 12},
    {"sObjectBrushNearDetailBias", 2, kParamF1, 1, 0, 24}, {"sObjectBrushFarDetailBias", 2, kParamF1, 1, 0, 25},
    {"sObjectBrushScale", 2, kParamF1, 1, 0, 26}, {"sObjectBrushScaleByVertex", 2, kParamF1, 1, 0, 27},
    {"sRecieveShadowsDoublesided", 2, kParamF1, 1, 0, 28},

    {"sLightMinDistance", 3, kParamF4, 1, 0, 0}, {"sLightInvDeltaDistance", 3, kParamF4, 1, 0, 4},
    {"sLightPositionX", 3, kParamF4, 2, 0, 8}, {"sLightPositionY", 3, kParamF4, 2, 0, 12},
    {"sLightPositionZ", 3, kParamF4, 2, 0, 16}, {"sSHParam0", 3, kParamF4, 1, 0, 20},
    {"sSHParam123", 3, kParamF4, 1, 3, 24}, {"sSHParam45678", 3, kParamF4, 1, 5, 36},
    {"sLightWrapAroundA", 3, kParamF4, 0, 0, 56}, {"sLightWrapAroundB", 3, kParamF4, 0, 0, 60},
    {"sLightToonOpacity", 3, kParamF4, 1, 0, 64}, {"sLightAmbientOcclusion", 3, kParamF4, 1, 0, 68},
    {"sLightColorCorrection", 3, kParamF4, 0, 0, 72}, {"sLight0Color", 3, kParamF4, 0, 0, 76},
    {"sLight0SpecularColor", 3, kParamF4, 1, 0, 80}, {"sLightPrimaryRimDirection", 3, kParamF3, 1, 0, 84},
    {"sLightPrimaryRimWrapAround", 3, kParamF1, 1, 0, 87}, {"sLightPrimaryRimColor", 3, kParamF3, 1, 0, 88},
    {"sLightPrimaryRimOcclusion", 3, kParamF1, 1, 0, 91}, {"sLightColorR", 3, kParamF4, 0, 0, 92},
    {"sLightColorG", 3, kParamF4, 0, 0, 96}, {"sLightColorB", 3, kParamF4, 0, 0, 100},
    {"sLightSpecularColorR", 3, kParamF4, 1, 0, 104}, {"sLightSpecularColorG", 3, kParamF4, 1, 0, 108},
    {"sLightSpecularColorB", 3, kParamF4, 1, 0, 112}, {"sLightRimColorR", 3, kParamF4, 1, 0, 116},
    {"sLightRimColorG", 3, kParamF4, 1, 0, 120}, {"sLightRimColorB", 3, kParamF4, 1, 0, 124},
    {"sLightRimWrapAround", 3, kParamF4, 1, 0, 128}, {"sLightRimOcclusion", 3, kParamF4, 1, 0, 132},
    {"sLightReflectionSHParams", 3, kParamF4, 1, 0, 136}, {"sLightReflectionColor", 3, kParamF3, 1, 0, 140},
    {"sLightReflectionMipCount", 3, kParamF1, 1, 0, 143}, {"sLightmapSpecularPosition", 3, kParamF3, 1, 0, 144},
    {"sLightmapSpecularIntensity", 3, kParamF1, 1, 0, 147},

    {"sTextureMatrix0", 4, kParamF4, 2, 0, 0}, {"sTextureMatrix1", 4, kParamF4, 2, 0, 4}, {"sTextureMatrix2", 4, kParamF4, 2, 0, 8},
    {"sLightmapMatrix", 4, kParamF4, 2, 0, 12}, {"sShadowmapMatrix", 4, kParamF4, 2, 0, 16},
    {"sScaledUVMatrix", 4, kParamF2, 2, 0, 20}, {"sTextureSize0", 4, kParamF2, 2, 0, 22},

    {"sVertexColorScale", 5, kParamF1, 1, 0, 0}, {"sVertexColorGamma", 5, kParamF1, 1, 0, 1}, {"sVertexAlpha", 5, kParamF1, 1, 0, 2},
    {"sMaterialBumpDepth", 5, kParamF1, 0, 0, 3}, {"sMaterialDiffuseColor", 5, kParamF4, 0, 0, 4},
    {"sMaterialAmbientColor", 5, kParamF4, 0, 0, 8}, {"sLightMapColor", 5, kParamF3, 1, 0, 12},
    {"sLightMapGamma", 5, kParamF1, 1, 0, 15}, {"sMaterialSpecularColor", 5, kParamF3, 1, 0, 16},
    {"sMaterialSpecularIntensity", 5, kParamF1, 1, 0, 19}, {"sMaterialSpecularFactorA", 5, kParamF1, 1, 0, 20},
    {"sMaterialSpecularFactorB", 5, kParamF1, 1, 0, 21}, {"sMaterialSpecularToonThreshold", 5, kParamF1, 1, 0, 22},
    {"sMaterialSpecularGloss", 5, kParamF1, 1, 0, 23}, {"sMaterialSpecularOnAlpha", 5, kParamF1, 1, 0, 24},
    {"sMaterialGlossExponent", 5, kParamF1, 1, 0, 25}, {"sMaterialToonGradientCutoff", 5, kParamF1, 1, 0, 26},
    {"sGlowIntensity", 5, kParamF1, 1, 0, 28}, {"sMaterialRimBumpScale", 5, kParamF1, 1, 0, 29},
    {"sMaterialEmissiveIntensity", 5, kParamF1, 1, 0, 30}, {"sAlphaRef", 5, kParamF1, 0, 0, 31},
    {"sDetailAlpha", 5, kParamF1, 1, 0, 32}, {"sMaterialShadowIntensity", 5, kParamF1, 1, 0, 33},
    {"sMaterialAOIntensity", 5, kParamF1, 1, 0, 34}, {"sMaterialAOFalloff", 5, kParamF1, 1, 0, 35},

    {"sSkinningMatrices", 6, kParamF4, 2, 192, 0}, {"sSkinningMatrices", 7, kParamF4, 2, 84, 0},

    {"sMaterialSilhouetteColor", 8, kParamF4, 1, 0, 0}, {"sMaterialSilhouetteInvertColor", 8, kParamF4, 1, 0, 4},
    {"sMaterialSilhouetteParams", 8, kParamF4, 1, 0, 8},

    {"sShadowDirection", 9, kParamF4, 1, 0, 0}, {"sShadowLightParams", 9, kParamF4, 1, 0, 4},
    {"sShadowMatrixRow0", 9, kParamF4, 2, 0, 8}, {"sShadowMatrixRow1", 9, kParamF4, 2, 0, 12},
    {"sShadowMatrixRow2", 9, kParamF4, 2, 0, 16}, {"sShadowMatrixRow3", 9, kParamF4, 2, 0, 20},
    {"sShadowPCFKernel", 9, kParamF4, 1, 4, 24}, {"sShadowTextureMatrix0", 9, kParamF4, 1, 0, 40},
    {"sShadowTextureMatrix1", 9, kParamF2, 1, 0, 44}, {"sShadowMapOffset", 9, kParamF2, 2, 0, 46},
    {"sShadowMapSize", 9, kParamF2, 2, 0, 48},

    {"sTextureSheetParams", 10, kParamF2, 1, 0, 0},

    {"sSimpleColor", 11, kParamF4, 1, 0, 0}, {"sClipPlane", 11, kParamF4, 2, 0, 4}, {"sTextSmoothness", 11, kParamF1, 1, 0, 8},
    {"sMipLevel", 11, kParamF1, 1, 0, 9},

    {"sFxaaConsoleRcpFrameOpt", 12, kParamF4, 1, 0, 0}, {"sFxaaConsoleRcpFrameOpt2", 12, kParamF4, 1, 0, 4},
    {"sFxaaConsole360RcpFrameOpt2", 12, kParamF4, 1, 0, 8}, {"sFxaaConsole360ConstDir", 12, kParamF4, 1, 0, 12},
    {"sTonemapParams", 12, kParamF4, 1, 0, 16}, {"sTonemapToeCoeff", 12, kParamF4, 1, 0, 20},
    {"sTonemapShoulderCoeff", 12, kParamF4, 1, 0, 24}, {"sTonemapFarToeCoeff", 12, kParamF4, 1, 0, 28},
    {"sTonemapFarShoulderCoeff", 12, kParamF4, 1, 0, 32}, {"sTonemapCutoff", 12, kParamF1, 1, 0, 36},
    {"sTonemapFarCutoff", 12, kParamF1, 1, 0, 37}, {"sBloomThreshold", 12, kParamF1, 1, 0, 38},
    {"sBloomIntensity", 12, kParamF1, 1, 0, 39}, {"sLevelScalar", 12, kParamF1, 1, 0, 40}, {"sLevelAdder", 12, kParamF1, 1, 0, 41},
    {"sLevelIntensity", 12, kParamF1, 1, 0, 42}, {"sScreenSpaceDepthOffset", 12, kParamF1, 2, 0, 43},
    {"sDepthOfFieldNear", 12, kParamF1, 1, 0, 44}, {"sDepthOfFieldFar", 12, kParamF1, 1, 0, 45},
    {"sDepthOfFieldNearRamp", 12, kParamF1, 1, 0, 46}, {"sDepthOfFieldFarRamp", 12, kParamF1, 1, 0, 47},
    {"sDepthOfFieldNearMax", 12, kParamF1, 1, 0, 48}, {"sDepthOfFieldFarMax", 12, kParamF1, 1, 0, 49},
    {"sDepthOfFieldVignetteMax", 12, kParamF1, 1, 0, 50}, {"sVignetteTint", 12, kParamF4, 1, 0, 52},
    {"sVignetteStart", 12, kParamF1, 1, 0, 56}, {"sVignetteRange", 12, kParamF1, 1, 0, 57},
    {"sVignetteFalloff", 12, kParamF1, 1, 0, 58}, {"sRadialBlurTint", 12, kParamF4, 1, 0, 60},
    {"sRadialBlurInRadius", 12, kParamF1, 1, 0, 64}, {"sRadialBlurInvDeltaRadius", 12, kParamF1, 1, 0, 65},
    {"sRadialBlurIntensity", 12, kParamF1, 1, 0, 66}, {"sRadialBlurScale", 12, kParamF1, 1, 0, 67},
    {"sMotionBlurScale", 12, kParamF1, 1, 0, 68}, {"sMotionBlurIntensity", 12, kParamF1, 1, 0, 69},
    {"sScreenSpaceDepthScale", 12, kParamF1, 2, 0, 70},

    {"sBrushNearDetail", 13, kParamF1, 1, 0, 0}, {"sBrushFarDetail", 13, kParamF1, 1, 0, 1}, {"sBrushFar", 13, kParamF1, 1, 0, 2},
    {"sBrushInvFar", 13, kParamF1, 1, 0, 3}, {"sBrushOutlineThreshold", 13, kParamF1, 2, 0, 4},
    {"sBrushOutlineColorThreshold", 13, kParamF1, 2, 0, 5}, {"sBrushOutlineFalloff", 13, kParamF1, 2, 0, 6},
    {"sBrushOutlineScale", 13, kParamF1, 1, 0, 7}, {"sBrushNearScale", 13, kParamF1, 1, 0, 8},
    {"sBrushFarScale", 13, kParamF1, 1, 0, 9}, {"sBrushFarRamp", 13, kParamF1, 1, 0, 10},
    {"sBrushFarMaxScale", 13, kParamF1, 1, 0, 11}, {"sBrushFilterSize", 13, kParamF2, 1, 0, 12},
    {"sBrushFilterMax", 13, kParamF2, 1, 0, 14}, {"sBrushOutlineSize", 13, kParamF1, 1, 0, 16},
    {"sBrushFarScaleBoost", 13, kParamF1, 1, 0, 17},
};
// Fields need not cover their buffer completely: in type 9 the last field starts at 48 and takes 2
// floats, ending at 50 of 52.
constexpr int32_t kEffectFieldCount = int32_t(sizeof(kEffectFields) / sizeof(kEffectFields[0]));

// Buffer and texture references hold 64-bit pointers: one word more than a 32-bit build needed.
constexpr RxEffectValueSize kEffectValueSizes[eEffectValue_Count] = {{3, 1}, {2, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {16, 1}};

// Indexed by parameter type, buffers first and textures from 14 on. Names are null before
// InitEffectParameterTables, which is why FindByName tests them.
RxEffectParameterDesc gEffectParameterDescs[eEffectParameter_Count];
// Default blocks of the buffer types, one after the other.
float gEffectDefaultBlocks[kEffectBufferTypeCount][768];
// Relaxed access is enough because the flag stands alone: no other data is published through it.
std::atomic<bool> gbSRGBReading{false};

// Writes one float of a buffer's default block, found through the field table so that callers need
// no raw offsets. Type 3, "sSHParam123" and component 7 give 24 + 7, so float 31 of the lights
// block. A name that matches no row of that type changes nothing and reports nothing, so a renamed
// field must be renamed in BuildDefaultBlocks as well. The component must lie inside the field,
// since it is added to the offset as it is.
void SetDefaultFieldValue(int32_t type, const char* name, int32_t component, float value) {
    for (const RxEffectParameterField& field : kEffectFields)
        if (field.parameterType == type && std::strcmp(field.name, name) == 0) {
            // The type was part of the match because a name alone can be ambiguous:
            // sSkinningMatrices exists in both types 6 and 7.
            gEffectDefaultBlocks[type][field.offset + component] = value;
            return;
        }
}

// Sets the diagonal of a 4x4 matrix, components 0, 5, 10 and 15, and relies on the other twelve
// being zero already. For sViewMatrix, at offset 56, these are floats 56, 61, 66 and 71.
void SetDefaultIdentity(int32_t type, const char* name) {
    for (int32_t i = 0; i < 4; ++i) SetDefaultFieldValue(type, name, i * 5, 1.0f);
}

// Leaves every default at zero except the ones named below.
void BuildDefaultBlocks() {
    // Must come first: the calls after it write only the ones, and a second initialisation has to
    // start from the same zeros.
    std::memset(gEffectDefaultBlocks, 0, sizeof(gEffectDefaultBlocks));
    for (const char* name :
         {"sViewProjectionMatrix", "sProjectionMatrix", "sViewMatrix", "sInvViewMatrix", "sPrevViewProjectionMatrix"})
        SetDefaultIdentity(eEffectParameter_BufferCamera, name);
    // Component 3 is the fourth float of a float4, so sColorPlaneColor becomes 0, 0, 0, 1. The
    // same holds for the other colours set this way.
    SetDefaultFieldValue(eEffectParameter_BufferScene, "sColorPlaneColor", 3, 1.0f);
    SetDefaultFieldValue(eEffectParameter_BufferScene, "sFogColor", 3, 1.0f);
    SetDefaultFieldValue(eEffectParameter_BufferLights, "sSHParam0", 3, 1.0f);
    // An array field is addressed as one run of floats: i * 4 + 3 is the last component of each
    // float4, here floats 27, 31 and 35 of the block.
    for (int32_t i = 0; i < 3; ++i) SetDefaultFieldValue(eEffectParameter_BufferLights, "sSHParam123", i * 4 + 3, 1.0f);
    // Five elements starting at 36, so the ones land on floats 39, 43, 47, 51 and 55.
    for (int32_t i = 0; i < 5; ++i) SetDefaultFieldValue(eEffectParameter_BufferLights, "sSHParam45678", i * 4 + 3, 1.0f);
    SetDefaultFieldValue(eEffectParameter_BufferLights, "sLight0Color", 3, 1.0f);
    SetDefaultFieldValue(eEffectParameter_BufferLights, "sLight0SpecularColor", 3, 1.0f);
    SetDefaultFieldValue(eEffectParameter_BufferMaterial, "sMaterialDiffuseColor", 3, 1.0f);
    SetDefaultFieldValue(eEffectParameter_BufferMaterial, "sMaterialAmbientColor", 3, 1.0f);
    SetDefaultFieldValue(eEffectParameter_BufferOutline, "sMaterialSilhouetteColor", 3, 1.0f);
    SetDefaultFieldValue(eEffectParameter_BufferOutline, "sMaterialSilhouetteInvertColor", 3, 1.0f);
    SetDefaultFieldValue(eEffectParameter_BufferSimple, "sSimpleColor", 3, 1.0f);
    SetDefaultFieldValue(eEffectParameter_BufferPost, "sVignetteTint", 3, 1.0f);
    SetDefaultFieldValue(eEffectParameter_BufferPost, "sRadialBlurTint", 3, 1.0f);
    // A single float, hence component 0; as a scale it starts at one rather than zero.
    SetDefaultFieldValue(eEffectParameter_BufferPost, "sScreenSpaceDepthScale", 0, 1.0f);
}

// A null name in row 0 marks the table as not yet built; GetRenderTargetDesc tests exactly that.
RxRenderTargetDesc gRenderTargetRows[eRenderTargetID_Count];

} // namespace

// An array counts whole float4 elements whatever its value type says: sSHParam45678 has 5
// elements, so 20 floats, and from offset 36 it ends at 56, where sLightWrapAroundA begins. A
// field without an array takes its size from its value type, and an unknown value type gives 0.
int32_t RxEffectParameterField::FloatCount() const {
    if (arrayCount > 0) return arrayCount * 4;
    return valueType >= 0 && valueType < eEffectValue_Count ? kEffectValueSizes[valueType].words : 0;
}

// May run again, as each step overwrites what the last run left. Buffer rows keep pointers into
// gEffectDefaultBlocks, which is static, so those pointers stay valid across refills.
void InitEffectParameterTables() {
    BuildDefaultBlocks();
    for (int32_t type = 0; type < kEffectBufferTypeCount; ++type)
        gEffectParameterDescs[type] = {kEffectBufferRows[type].name, eEffectValue_Buffer, -1, kEffectBufferRows[type].floatCount,
                        gEffectDefaultBlocks[type]};
    for (int32_t i = 0; i < kEffectTextureTypeCount; ++i) {
        const int32_t type = eEffectParameter_FirstTexture + i;
        // True for the first four texture types, 14 to 17 (diffuse, detail, normal and detail
        // normal maps), and for 26, the brush normal map. These are type numbers, so reordering
        // kEffectTextureNames would move the setting to other textures.
        const bool anisotropic = type <= 17 || type == 26;
        gEffectParameterDescs[type] = {kEffectTextureNames[i], eEffectValue_Texture, anisotropic ? 1 : 0, 0, nullptr};
    }
    // Has to follow the loop, which has just reset every texture default to null.
    SetTextureParameterDefaults(GetStaticBlackTextureObject());
}

// Gives all texture types the same default, replacing whatever they had. Only the pointer is
// stored, so whoever destroys that texture must first set another one or null here.
void SetTextureParameterDefaults(RxTexture* texture) {
    for (int32_t type = eEffectParameter_FirstTexture; type < eEffectParameter_Count; ++type)
        gEffectParameterDescs[type].defaultValue = texture;
}

// Never fails: a number outside the table gets a shared empty row. Tell it by its null name or
// zero float count, not by its value type, because 0 there is also eEffectValue_Buffer. The
// reference points into the live table, so a later refill or change of texture defaults shows
// through it.
const RxEffectParameterDesc& ParameterTypes::Get(int32_t type) {
    static const RxEffectParameterDesc kNone{};
    return type >= 0 && type < eEffectParameter_Count ? gEffectParameterDescs[type] : kNone;
}

// An unknown value type takes no words and has alignment 1, so a caller that adds up sizes is not
// thrown off by it.
RxEffectValueSize ParameterTypes::SizeAndAlignment(int32_t valueType) {
    return valueType >= 0 && valueType < eEffectValue_Count ? kEffectValueSizes[valueType] : RxEffectValueSize{0, 1};
}

// Searches buffers and textures alike. "samp_Sampler_sDiffuseMap.x" loses its first 5 characters,
// is measured up to the '.' as 19 characters, and yields type 14. An empty name matches nothing,
// as does any name before the tables are filled.
int32_t ParameterTypes::FindByName(const char* name) {
    if (!name) return -1;
    if (std::strncmp(name, "samp_", 5) == 0) name += 5;
    size_t length = 0;
    while (name[length] && name[length] != '.') ++length;
    for (int32_t type = 0; type < eEffectParameter_Count; ++type) {
        const char* candidate = gEffectParameterDescs[type].name;
        // Comparing lengths first makes the match exact. Without it "BufferSkinning" would also
        // accept "BufferSkinning_Low", since strncmp looks only at the first 14 characters.
        if (candidate && std::strlen(candidate) == length && std::strncmp(candidate, name, length) == 0) return type;
    }
    return -1;
}

// Exact match only, with none of the prefix or '.' handling of FindByName. The first row wins, so
// "sSkinningMatrices" yields the type 6 field with 192 elements and never the type 7 one with 84;
// code that needs the latter has to walk the rows with Field and check parameterType.
const RxEffectParameterField* ParameterTypes::FindField(const char* name) {
    if (!name) return nullptr;
    for (const RxEffectParameterField& field : kEffectFields)
        if (std::strcmp(field.name, name) == 0) return &field;
    return nullptr;
}

int32_t ParameterTypes::FieldCount() { return kEffectFieldCount; }

// The index is not checked: it must be from 0 to FieldCount() - 1.
const RxEffectParameterField& ParameterTypes::Field(int32_t index) { return kEffectFields[index]; }

// Packs the chosen buffers in type order without gaps. With types 0, 1 and 5 set, the offsets are
// 0, 108 and 124 and the total is 160 floats. Texture types in the set are ignored because the
// loop ends at 13, and an empty set gives 0 with all offsets -1.
int32_t ParameterTypes::OffsetsFromMask(const RxEffectParameterTypeSet& set, int32_t offsets[kEffectBufferTypeCount]) {
    int32_t total = 0;
    for (int32_t type = 0; type < kEffectBufferTypeCount; ++type) {
        if (set.Test(RxEffectParameterType(type))) {
            offsets[type] = total;
            total += kEffectBufferRows[type].floatCount;
        } else {
            offsets[type] = -1;
        }
    }
    return total;
}

// Reverses OffsetsFromMask for the buffer types; textures that were in the original set do not
// come back.
RxEffectParameterTypeSet ParameterTypes::MaskFromOffsets(const int32_t offsets[kEffectBufferTypeCount]) {
    RxEffectParameterTypeSet set;
    for (int32_t type = 0; type < kEffectBufferTypeCount; ++type)
        if (offsets[type] >= 0) set.Set(RxEffectParameterType(type));
    return set;
}

int32_t ParameterTypes::Count(const RxEffectParameterTypeSet& set) { return set.Count(); }

RxEffectParameterBuffer::RxEffectParameterBuffer() { SetCategory(eRenderResource_EffectParameter); }

// The buffer owns its block, so a copy of mpData kept elsewhere is dead after this, and equally
// after the next Allocate.
RxEffectParameterBuffer::~RxEffectParameterBuffer() { EngineHeap::Free(mpData); }

// Replaces the block rather than growing it: old contents are gone even when the new allocation
// fails. In that case mTag keeps its earlier value, so a tag alone does not show that a block
// exists.
bool RxEffectParameterBuffer::Allocate(int32_t floatCount, uint32_t tag) {
    EngineHeap::Free(mpData);
    // Pointer and size are cleared before the early returns, so a failure leaves an empty buffer
    // that Write refuses and the destructor does not free twice.
    mpData = nullptr;
    mFloatCount = 0;
    if (floatCount <= 0) return false;
    // Rounds up to whole float4s: 13 becomes 16, and 16 stays 16. GetFloatCount then answers the
    // rounded number.
    const int32_t rounded = (floatCount + 3) & ~3;
    float* block = static_cast<float*>(EngineHeap::Alloc(uint32_t(rounded) * 4u, 32));
    // No size without a block: Write copies into it.
    if (!block) return false;
    // Clears the rounded size, so the padding floats are zero as well and no field is read before
    // it has a value.
    std::memset(block, 0, size_t(rounded) * 4u);
    mpData = block;
    mFloatCount = rounded;
    mTag = tag;
    return true;
}

// Answers the size the type wants, even if the heap refused the block, so check mpData or
// GetFloatCount for success. A texture or unknown type has count 0 and leaves an existing block
// untouched.
int32_t RxEffectParameterBuffer::AllocateForType(int32_t type, uint32_t tag) {
    const int32_t count = ParameterTypes::Get(type).floatCount;
    if (count > 0) Allocate(count, tag);
    return count;
}

bool RxEffectParameterBuffer::Write(uint32_t byteOffset, const void* source, uint32_t byteCount) {
    // Added in 64 bits because a 32-bit sum could wrap: offset 0xFFFFFFF0 plus 0x20 bytes would
    // come out as 0x10 and pass the range test.
    const uint64_t end = uint64_t(byteOffset) + byteCount;
    // The size is in floats and the range in bytes, hence the factor 4. In a block of 16 floats,
    // 16 bytes at offset 48 end at 64 and fit, while 20 bytes do not.
    if (!mpData || !source || end > uint64_t(mFloatCount) * 4u) return false;
    std::memcpy(reinterpret_cast<unsigned char*>(mpData) + byteOffset, source, byteCount);
    return true;
}

// Affects only material blocks built afterwards. BuildMaterialBuffer reads the flag while it runs,
// so blocks built earlier keep their old gammas until they are built again.
void SetEffectSRGBReading(bool on) { gbSRGBReading.store(on, std::memory_order_relaxed); }
bool IsEffectSRGBReading() { return gbSRGBReading.load(std::memory_order_relaxed); }

// Writes a type 5 block, so out needs room for 36 floats. Each index is the offset of the matching
// row in kEffectFields, and a change to one side must be made on the other. Float 27 belongs to no
// field and is not written: clear the block beforehand if its bytes are compared or hashed.
void BuildMaterialBuffer(float* out, const RxMaterialDesc& d) {
    // Base for both gammas in the block. With sRGB reading on, a vertex colour gamma of 2.2 gives
    // 2.2 / 2.2 = 1; with it off, the same material gives 1 / 2.2, about 0.45.
    const float g = IsEffectSRGBReading() ? 2.2f : 1.0f;
    out[0] = d.mVertexColorScale;
    // A material without a vertex-colour gamma (zero) reads its colours as they are, not to an infinite power.
    out[1] = d.mVertexColorGamma != 0.0f ? g / d.mVertexColorGamma : g;
    out[2] = d.mVertexAlpha;
    // Stored scaled, so a depth of 0.5 reaches the shader as 1.3; code that reads the block back
    // must divide again.
    out[3] = d.mBumpDepth * 2.6f;
    for (int32_t i = 0; i < 4; ++i) {
        out[4 + i] = d.mDiffuseColor[i];
        out[8 + i] = d.mAmbientColor[i];
    }
    // One intensity fills all three components of sLightMapColor, which makes it a grey.
    out[12] = out[13] = out[14] = d.mLightMapIntensity;
    out[15] = g;
    // Three components only: float 19 belongs to sMaterialSpecularIntensity, so the fourth value
    // of mSpecularColor is never used here.
    for (int32_t i = 0; i < 3; ++i) out[16 + i] = d.mSpecularColor[i];
    out[19] = d.mSpecularIntensity;
    out[20] = d.mSpecularFactorA;
    out[21] = d.mSpecularFactorB;
    out[22] = d.mSpecularToonThreshold;
    out[23] = d.mGloss;
    out[24] = d.mSpecularOnAlpha * 0.33f;
    out[25] = d.mGlossExponent;
    out[26] = d.mToonGradientCutoff;
    // Skips from 26 to 28, because sGlowIntensity starts at 28 in the field table.
    out[28] = d.mGlowIntensity;
    out[29] = d.mRimBumpScale;
    // Doubled on the way in: an intensity of 0.75 is stored as 1.5.
    out[30] = d.mEmissiveIntensity * 2.0f;
    out[31] = d.mAlphaRef;
    out[32] = d.mDetailAlpha;
    out[33] = d.mShadowIntensity;
    out[34] = d.mAOIntensity;
    out[35] = d.mAOFalloff;
}

// Fills the 24 floats of a type 4 block. These starting values are separate from the table's
// default block for that type, which BuildDefaultBlocks leaves all zero, so the two are not
// interchangeable. sTextureMatrix0 and sTextureMatrix2 start as 1, 0, 0, 1, sTextureMatrix1 as
// zeros, and sScaledUVMatrix as 1, 1.
void InitTextureBufferDefaults(float* out) {
    static constexpr float kDefaults[24] = {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0};
    std::memcpy(out, kDefaults, sizeof(kDefaults));
}

// Copies the whole type 4 block of 24 floats; memcpy requires that the two blocks do not overlap.
void CopyTextureBufferBlock(float* out, const float* in) { std::memcpy(out, in, 24 * sizeof(float)); }

// Copies 11 of the 12 floats of a type 8 block. The last component of sMaterialSilhouetteParams,
// float 11, keeps what out already held.
void CopyOutlineBufferBlock(float* out, const float* in) { std::memcpy(out, in, 11 * sizeof(float)); }

void ClearTextureParameterValues(uint32_t values[kEffectTextureTypeCount][2]) {
    // The size is spelled out because an array parameter is really a pointer, so sizeof(values)
    // would give the size of a pointer instead of the 360 bytes.
    std::memset(values, 0, sizeof(uint32_t) * 2 * kEffectTextureTypeCount);
}

RxTexture* GetStaticBlackTextureObject() { return GetStaticBlackTexture(); }

// Rewrites every row, so it can be called again when the quality changes; pointers handed out by
// GetRenderTargetDesc stay valid and see the new values.
void InitRenderTargetTable(int32_t quality) {
    // Quality changes only usages, never sizes: the four rows that use this value, and
    // eRenderTargetID_OutlineSrcQuarter, which has its own choice below. Any level other than 1 is
    // treated like 0.
    const int32_t depth = quality == 1 ? 9 : 10;
    // Just the columns that differ between targets; alpha goes to clearColor[3] and scale to both
    // axes.
    struct Row {
        const char* name;
        int32_t usage;
        bool persistent;
        float alpha;
        float scale;
    };
    // The row position is the target id, so rows must stay in enum order: Occlusion is row 9 and
    // OutlineBlur3x row 18. A row left out would still compile and leave a null name at the end.
    // Scales apply per axis, so a "Quarter" target at 0.5 has a quarter of the pixels.
    const Row rows[eRenderTargetID_Count] = {
        {"eRenderTargetID_BackBuffer", 1, true, 0, 1},
        {"eRenderTargetID_BackBufferHDR", 4, true, 0, 1},
        {"eRenderTargetID_BackBufferRGBM", 1, true, 0, 1},
        {"eRenderTargetID_DepthBuffer", 14, true, 0, 1},
        {"eRenderTargetID_GBuffer0", 1, true, 0, 1},
        {"eRenderTargetID_GBuffer1", 1, true, 0, 1},
        {"eRenderTargetID_Velocity", 1, true, 0, 1},
        {"eRenderTargetID_LinearDepth", depth, true, 0, 1},
        {"eRenderTargetID_LinearDepthExtruded", depth, false, 0, 1},
        {"eRenderTargetID_Occlusion", 1, true, 0, 1},
        {"eRenderTargetID_BackBufferQuarter", 1, true, 1, 0.5f},
        {"eRenderTargetID_DepthBufferQuarter", depth, true, 0, 0.5f},
        {"eRenderTargetID_LinearDepthQuarter", depth, true, 0, 0.5f},
        {"eRenderTargetID_OutlineSrc", 1, false, 0, 1},
        {"eRenderTargetID_OutlineSrcQuarter", quality == 1 ? 9 : 1, false, 0, 0.5f},
        {"eRenderTargetID_Outline", 1, false, 0, 0.5f},
        {"eRenderTargetID_OutlineBlur1x", 1, false, 0, 0.25f},
        {"eRenderTargetID_OutlineBlur2x", 1, false, 0, 0.125f},
        {"eRenderTargetID_OutlineBlur3x", 1, false, 0, 0.0625f},
        {"eRenderTargetID_BrushOffset", 7, false, 0, 1},
        {"eRenderTargetID_GlowBlur1x", 1, false, 0, 0.5f},
        {"eRenderTargetID_GlowBlur2x", 4, false, 0, 0.25f},
        {"eRenderTargetID_GlowBlur3x", 4, false, 0, 0.125f},
        {"eRenderTargetID_GlowBlur4x", 4, false, 0, 0.0625f},
        {"eRenderTargetID_DepthOfField", 1, false, 0, 1},
        {"eRenderTargetID_DofBlur1x", 1, false, 0, 0.5f},
        {"eRenderTargetID_DofBlur2x", 1, false, 0, 0.25f},
        {"eRenderTargetID_DofBlur3x", 1, false, 0, 0.125f},
        {"eRenderTargetID_RadialBlur", 1, false, 0, 0.5f},
        {"eRenderTargetID_SMAA_Edges", 1, false, 0, 1},
        {"eRenderTargetID_SMAA_Blend", 1, false, 0, 1},
    };
    for (int32_t id = 0; id < eRenderTargetID_Count; ++id) {
        RxRenderTargetDesc& desc = gRenderTargetRows[id];
        // Resets the row first, so the columns not listed above, such as clearDepth 1 and
        // clearStencil 0, come from the struct's own defaults.
        desc = RxRenderTargetDesc();
        desc.name = rows[id].name;
        desc.usage = rows[id].usage;
        desc.persistent = rows[id].persistent;
        desc.clearColor[3] = rows[id].alpha;
        desc.widthScale = desc.heightScale = rows[id].scale;
    }
}

const RxRenderTargetDesc* GetRenderTargetDesc(int32_t id) {
    if (id < 0 || id >= eRenderTargetID_Count) return nullptr;
    // A lookup before the table was built sees the quality-0 table rather than empty rows.
    if (!gRenderTargetRows[0].name) InitRenderTargetTable(0);
    // Points into the static table, so the caller must not free it.
    return &gRenderTargetRows[id];
}

// Scales first, then halves once per mip level, dropping fractions at each step. For 1920x1080 at
// scale 0.25 the base is 480x270, level 1 is 240x135 and level 2 is 120x67. A mip level of zero or
// less leaves the scaled size.
void GetRenderTargetSize(const RxRenderTargetDesc& desc, int32_t width, int32_t height, int32_t mipLevel,
                         int32_t& outWidth, int32_t& outHeight) {
    int32_t w = int32_t(float(width) * desc.widthScale);
    int32_t h = int32_t(float(height) * desc.heightScale);
    for (int32_t level = 0; level < mipLevel; ++level) {
        w /= 2;
        h /= 2;
    }
    // Small windows and deep mip levels can reach 0, as a width of 8 at scale 0.0625 does; each
    // side is held at 1 or more, since a texture cannot have an empty side.
    outWidth = w < 1 ? 1 : w;
    outHeight = h < 1 ? 1 : h;
}
