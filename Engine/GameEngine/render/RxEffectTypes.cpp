/*
 * Holds the fixed table of effect types and turns a request of type, features and quality into the
 * name of one effect binary. InitEffectTypeTable fills the runtime table first; until then lookups
 * find no type. ReduceEffectFeatures cuts a request down to a combination the type allows, and the
 * suffix walkers spell the result as text, as a symbol or directly as a CRC, in one shared order.
 * The current effect quality is global state that SetCurQualityLevel derives from the render
 * quality level. A stamp hashed over the table and the render state layout changes when those
 * inputs do.
 */
#include "GameEngine/render/RxEffectTypes.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/stream/ResourceAddress.h"

namespace {

// Entries have a null mName until InitEffectTypeTable runs, and GetEffectTypeInfo treats that as
// an unknown type.
RxEffectTypeInfo gEffectTypes[eEffectType_Count];
// The CRC of each type's name, from which EffectBinaryFileSymbol continues instead of hashing the
// name again.
uint64_t gEffectTypeNameCrcs[eEffectType_Count] = {};

// One type's fixed data. Types may share a source file and differ only in the define, as SceneGlow
// and SceneGlowAlphaTest do. The two masks limit what ReduceEffectFeatures lets through, and
// bothLevels false means the type exists at quality 0 only.
struct TypeRow {
    const char* name;
    const char* source;
    const char* define;
    uint32_t features;
    uint32_t variance;
    bool bothLevels;
};

// A row's position is its type number: Mesh is 0, Particle 2, FX_PostColor 26. The switch in
// ForEachFeatureSuffix uses these numbers, so a row inserted in the middle would give later types
// the wrong suffixes.
const TypeRow kTypeRows[eEffectType_Count] = {
    {"Mesh", "NormalMap3Lights.fx", nullptr, 0x7fffff, 0x1ff, true},
    {"Movie", "NormalMap3Lights.fx", "MOVIE_TEXTURE", 0x3, 0x0, true},
    {"Particle", "Particle.fx", nullptr, 0xf10000, 0x2141, true},
    {"SceneSimple", "SceneSimple.fx", nullptr, 0x403, 0x1080, true},
    {"SceneSimple_Texture", "SceneSimple.fx", "DIFFUSE_TEXTURE", 0x403, 0x1080, true},
    {"ScenePreZ", "ScenePreZ.fx", nullptr, 0x3, 0x180, true},
    {"SceneGlowAlphaBlend", "SceneGlow.fx", "GLOW_ALPHABLEND", 0x40003, 0x0, true},
    {"SceneGlowAlphaTest", "SceneGlow.fx", "GLOW_ALPHATEST", 0x40003, 0x0, true},
    {"SceneGlow", "SceneGlow.fx", nullptr, 0x40003, 0x0, true},
    {"SceneShadowMap", "SceneShadowMap.fx", nullptr, 0x203, 0x0, true},
    {"SceneShadowMapAlpha", "SceneShadowMap.fx", "SHADOWMAP_ALPHATEST", 0x203, 0x0, true},
    {"SceneGBuffer", "SceneGBuffer.fx", nullptr, 0xa00203, 0x400, false},
    {"SceneGBufferAlphaTest", "SceneGBuffer.fx", "GBUFFER_ALPHATEST", 0xa00203, 0x400, false},
    {"SceneToonOutline", "SceneToonOutline.fx", nullptr, 0x10003, 0x1c0, true},
    {"SceneToonOutline2", "SceneToonOutline2.fx", nullptr, 0x10003, 0x1c8, true},
    {"SceneToonOutline2_GBuffer", "SceneGBuffer.fx", "CARTOON_OUTLINE2", 0x200003, 0x0, false},
    {"SceneVelocity", "SceneVelocity.fx", nullptr, 0x3, 0x0, false},
    {"SceneVelocityAlpha", "SceneVelocity.fx", "VELOCITY_ALPHABLEND", 0x3, 0x0, false},
    {"FX_GlowPrepare", "ScreenSpaceFX\\FullScreenGlowPrepare.fx", nullptr, 0x0, 0x0, true},
    {"FX_Glow", "ScreenSpaceFX\\FullScreenGlow.fx", nullptr, 0x0, 0x0, true},
    {"FX_DepthOfFieldPrepare", "ScreenSpaceFX\\FullScreenDepthOfFieldPrepare.fx", nullptr, 0x0, 0x0, true},
    {"FX_GaussianBlur", "ScreenSpaceFX\\FullScreenGaussianBlur.fx", nullptr, 0x0, 0x0, true},
    {"FX_GaussianBlur_Glow", "ScreenSpaceFX\\FullScreenGaussianBlur.fx", "BLUR_SCALE_ALPHA", 0x0, 0x0, true},
    {"FX_GaussianBlur_Outline", "ScreenSpaceFX\\FullScreenGaussianBlur.fx", "BLUR_OUTLINE", 0x0, 0x0, true},
    {"FX_BlurUp", "ScreenSpaceFX\\FullScreenBlurUp.fx", nullptr, 0x0, 0x0, true},
    {"FX_MotionBlur", "ScreenSpaceFX\\FullScreenMotionBlur.fx", nullptr, 0x0, 0x0, false},
    {"FX_PostColor", "ScreenSpaceFX\\FullScreenPostColor.fx", nullptr, 0x3ff00000, 0x2000, true},
    {"DynamicLightMap", "NormalMap3Lights.fx", "DIFFUSE_LIGHT_ONLY", 0x407, 0x8, false},
    {"FX_RadialBlur", "ScreenSpaceFX\\FullScreenRadialBlur.fx", nullptr, 0x0, 0x0, true},
    {"FX_FXAA", "ScreenSpaceFX\\FullScreenFXAA.fx", nullptr, 0x0, 0x0, true},
    {"FX_SMAA_EdgeDetect", "ScreenSpaceFX\\FullScreenSMAA.fx", "SMAA_EDGE_DETECT", 0x0, 0x0, false},
    {"FX_SMAA_BlendWeight", "ScreenSpaceFX\\FullScreenSMAA.fx", "SMAA_BLEND_WEIGHT", 0x0, 0x0, false},
    {"FX_SMAA_Final", "ScreenSpaceFX\\FullScreenSMAA.fx", "SMAA_NEIGHBORHOOD_BLENDING", 0x0, 0x0, false},
    {"FX_CreateBufferRGBM", "ScreenSpaceFX\\FullScreenCreateBufferRGBM.fx", nullptr, 0x0, 0x0, true},
    {"FX_CreateLinearDepth", "ScreenSpaceFX\\FullScreenCreateLinearDepth.fx", nullptr, 0x0, 0x0, true},
    {"FX_LinearDownSampleDepth", "ScreenSpaceFX\\FullScreenDownSampleDepth.fx", "LINEAR_DEPTH", 0x0, 0x0, true},
    {"FX_DownSampleDepth", "ScreenSpaceFX\\FullScreenDownSampleDepth.fx", nullptr, 0x0, 0x0, true},
    {"FX_OcclusionFilter", "ScreenSpaceFX\\FullScreenOcclusionFilter.fx", nullptr, 0x0, 0x800, false},
    {"FX_Null", "ScreenSpaceFX\\FullScreenNull.fx", nullptr, 0x0, 0x0, true},
    {"FX_Copy", "ScreenSpaceFX\\FullScreenCopy.fx", nullptr, 0x0, 0x0, true},
    {"FX_CompositeAlpha", "ScreenSpaceFX\\FullScreenCompositeAlpha.fx", nullptr, 0x0, 0x0, true},
    {"FX_CompositeQuarter", "ScreenSpaceFX\\FullScreenCompositeQuarter.fx", nullptr, 0x0, 0x0, true},
    {"FX_CreateOutlineSrc", "ScreenSpaceFX\\FullScreenCreateOutlineSrc.fx", nullptr, 0x0, 0x0, false},
    {"FX_CreateOutline", "ScreenSpaceFX\\FullScreenCreateOutline.fx", nullptr, 0x0, 0x0, true},
    {"FX_BrushOutline", "ScreenSpaceFX\\FullScreenBrushOutline.fx", nullptr, 0x700000, 0x0, false},
    {"FX_BrushOutline_Simple", "ScreenSpaceFX\\FullScreenBrushOutline.fx", "BRUSH_SIMPLE", 0x700000, 0x0, true},
    {"FX_BrushOffsetApply", "ScreenSpaceFX\\FullScreenBrushOffsetApply.fx", nullptr, 0x300000, 0x0, false},
    {"FX_BrushOutlineBlurPrepare", "ScreenSpaceFX\\FullScreenBrushOutlineBlurPrepare.fx", nullptr, 0x0, 0x0, true},
    {"FX_BrushOutlineBlur", "ScreenSpaceFX\\FullScreenBrushOutlineBlur.fx", nullptr, 0x0, 0x0, true},
    {"SceneText", "SceneText.fx", "DIFFUSE_TEXTURE", 0x403, 0x1080, true},
    {"SceneSimple_Texture_AlphaOnly", "SceneSimple_Texture_AlphaOnly.fx", "DIFFUSE_TEXTURE", 0x403, 0x1080, true},
    {"DirectionalLightShadow", "DirectionalLightShadow.fx", nullptr, 0x0, 0x2a00, true},
    {"DirectionalLightShadow_High", "DirectionalLightShadow.fx", "SHADOW_QUALITY_HIGH", 0x0, 0x2a00, true},
    {"ProjectedTextureShadow", "DirectionalLightShadow.fx", "PROJECTED_TEXTURE", 0x0, 0x2800, true},
    {"FX_CreateOutlineSrcQuarter", "ScreenSpaceFX\\FullScreenCreateOutlineSrcQuarter.fx", nullptr, 0x0, 0x0, true},
    {"DebugMipUsage_Tool", "DebugMipUsage_Tool.fx", nullptr, 0x3, 0x0, false},
    {"BakeObjectNormals_Tool", "BakeObjectNormals_Tool.fx", nullptr, 0x4, 0x0, false},
    {"BakeTangentNormals_Tool", "BakeTangentNormals_Tool.fx", nullptr, 0x0, 0x0, false},
};

// Pairs a flag bit with the text it adds to a name. The order of entries in the lists below is the
// order in the name, so moving one changes file names and their CRCs.
struct Suffix {
    uint32_t bit;
    const char* text;
};

// Common feature suffixes in name order ("_1SKN" and "_SKN" are handled before these).
const Suffix kFeatureSuffixes[] = {
    {eEffectFeature_BMP, "_BMP"},   {eEffectFeature_ENV, "_ENV"},   {eEffectFeature_SCM, "_SCM"},
    {eEffectFeature_LGT, "_LGT"},   {eEffectFeature_SDW, "_SDW"},   {eEffectFeature_SSS, "_SSS"},
    {eEffectFeature_DTL, "_DTL"},   {eEffectFeature_TDTL, "_TDTL"}, {eEffectFeature_TOON, "_TOON"},
    {eEffectFeature_TENV, "_TENV"}, {eEffectFeature_DBMP, "_DBMP"}, {eEffectFeature_OUT, "_OUT"},
    {eEffectFeature_VCOL, "_VCOL"}, {eEffectFeature_SSUV, "_SSUV"}, {eEffectFeature_CC, "_CC"},
    {eEffectFeature_SDTL, "_SDTL"}, {eEffectFeature_EMIS, "_EMIS"}, {eEffectFeature_GLOSS, "_GLOSS"},
};
// The upper feature bits are reused from type to type, which is why these lists are separate:
// 0x100000 is "_AO" here, "_FACE" for particles, "_LVL" for post color, "_VIGN" for the brush
// outline and "_AA0" for the brush offset.
const Suffix kMeshSuffixes[] = {{0x200000, "_BRUSH"}, {0x800000, "_GLOW"}, {0x100000, "_AO"}, {0x400000, "_CUBE"}};
const Suffix kParticleSuffixes[] = {{0x100000, "_FACE"}, {0x200000, "_SMOOTH"}, {0x400000, "_SOFTZ"}, {0x800000, "_VTEX"}};
// These come between the tone suffix and the depth-of-field suffix, which are chosen one at a time
// in ForEachFeatureSuffix.
const Suffix kPostColorMiddle[] = {{0x2000000, "_TDOF"}, {0x100000, "_LVL"}, {0x200000, "_RAD"}, {0x4000000, "_VIGN"}};
const Suffix kBrushOutlineSuffixes[] = {{0x200000, "_OUTLINE"}, {0x400000, "_DOF"}, {0x100000, "_VIGN"}};
const Suffix kBrushOffsetSuffixes[] = {{0x100000, "_AA0"}, {0x200000, "_AA1"}};

const Suffix kVarianceSuffixes[] = {
    {eEffectVariance_DIFF, "_DIFF"},   {eEffectVariance_SPEC, "_SPEC"}, {eEffectVariance_SH, "_SH"},
    {eEffectVariance_RIM, "_RIM"},     {eEffectVariance_LMSPEC, "_LMSPEC"}, {eEffectVariance_FOG, "_FOG"},
    {eEffectVariance_A, "_A"},         {eEffectVariance_ATST, "_ATST"}, {eEffectVariance_CLP, "_CLP"},
    {eEffectVariance_FETCH, "_FETCH"}, {eEffectVariance_PCF, "_PCF"},   {eEffectVariance_DEPTH, "_DEPTH"},
    {eEffectVariance_SHARP, "_SHARP"}, {eEffectVariance_SHDW, "_SHDW"},
};

// Calls emit(text) for each feature suffix of (type, features), in name order.
template <class Emit>
void ForEachFeatureSuffix(RxEffectType type, uint32_t features, Emit&& emit) {
    // After the reduction 1SKN occurs only together with SKN, so it is tested first and the name
    // shows "_1SKN" alone.
    if (features & eEffectFeature_1SKN)
        emit("_1SKN");
    else if (features & eEffectFeature_SKN)
        emit("_SKN");
    for (const Suffix& s : kFeatureSuffixes)
        if (features & s.bit) emit(s.text);
    auto list = [&](const Suffix* begin, const Suffix* end) {
        for (const Suffix* s = begin; s != end; ++s)
            if (features & s->bit) emit(s->text);
    };
    // The cases are row positions in kTypeRows. A type without a case gets the common suffixes
    // only.
    switch (type) {
    case 0: case 6: case 7: case 8: case 11: case 12:
        list(std::begin(kMeshSuffixes), std::end(kMeshSuffixes));
        break;
    case 2:
        list(std::begin(kParticleSuffixes), std::end(kParticleSuffixes));
        break;
    case 26:
        // The reduction keeps FILM and TINT only when TONE is set as well, so the more specific
        // ones are tested first: TONE with TINT gives "_TINT", TONE alone "_TONE".
        if (features & eEffectFeature_FILM)
            emit("_FILM");
        else if (features & eEffectFeature_TINT)
            emit("_TINT");
        else if (features & eEffectFeature_TONE)
            emit("_TONE");
        list(std::begin(kPostColorMiddle), std::end(kPostColorMiddle));
        if (features & eEffectFeature_DOF1)
            emit("_DOF1");
        else if (features & eEffectFeature_DOF2)
            emit("_DOF2");
        else if (features & eEffectFeature_DOF3)
            emit("_DOF3");
        break;
    case 44: case 45:
        list(std::begin(kBrushOutlineSuffixes), std::end(kBrushOutlineSuffixes));
        break;
    case 46:
        list(std::begin(kBrushOffsetSuffixes), std::end(kBrushOffsetSuffixes));
        break;
    default:
        break;
    }
}

// The variance counterpart of ForEachFeatureSuffix; these bits mean the same for every type, so no
// type is needed.
template <class Emit>
void ForEachVarianceSuffix(uint32_t variance, Emit&& emit) {
    for (const Suffix& s : kVarianceSuffixes)
        if (variance & s.bit) emit(s.text);
}

// Effect quality as the names use it: 0 gives "_QHi" and 1 gives "_QLo".
int32_t gEffectQualityLevel = 0;
// The render quality level last applied, on a different scale from the effect quality.
// SetCurQualityLevel compares against it to skip repeated calls.
int32_t gLastRenderQualityLevel = 9;
// Zero means not computed yet; GetEffectTableStamp then computes it on demand.
uint32_t gEffectTableStamp = 0;

constexpr uint32_t kStampSeed = 0x811C9DC5u;

// The byte is sign-extended before the xor, so a character of 0x80 or more also flips the upper 24
// bits: 0xE9 is folded as 0xFFFFFFE9. The explicit signed char gives the same stamp where plain
// char is unsigned.
void FoldSignedByte(uint32_t& hash, char c) {
    hash *= 16777619u;
    hash ^= uint32_t(int32_t(static_cast<signed char>(c)));
}

} // namespace

// Must run before any type lookup. Running it again rebuilds the same contents, since the rows are
// constant.
void InitEffectTypeTable() {
    for (RxEffectTypeInfo& info : gEffectTypes) info = RxEffectTypeInfo{};
    for (int32_t type = 0; type < eEffectType_Count; ++type) {
        const TypeRow& row = kTypeRows[type];
        gEffectTypes[type] = {row.name, row.source, row.define, row.features, row.variance, row.bothLevels ? 1 : 0};
        gEffectTypeNameCrcs[type] = Symbol(row.name).GetCRC();
    }
}

bool IsValidEffectType(int32_t type) { return type >= 0 && type < eEffectType_Count; }

// Null for a number out of range and also for any type while the table is unfilled, so callers
// need one check for both.
const RxEffectTypeInfo* GetEffectTypeInfo(int32_t type) {
    return IsValidEffectType(type) && gEffectTypes[type].mName ? &gEffectTypes[type] : nullptr;
}

bool EffectTypeHasLevel(int32_t type, int32_t quality) {
    const RxEffectTypeInfo* info = GetEffectTypeInfo(type);
    if (!info) return false;
    // Each known type has quality 0. SceneVelocity, with bothLevels false, gives false for quality
    // 1, while Mesh gives true.
    return quality == 0 || info->mLevels != 0;
}

// Changes features and variance in place and returns the variance too. The rules run in a fixed
// order and later ones see what earlier ones removed or added, so moving one can change which
// binary a request names. For an unknown type both masks are 0 and both results come out 0.
uint32_t ReduceEffectFeatures(RxEffectType type, int32_t quality, uint32_t& features, uint32_t& variance) {
    const RxEffectTypeInfo* info = GetEffectTypeInfo(type);
    const uint32_t allowedF = info ? info->mAllowedFeatures : 0;
    const uint32_t allowedV = info ? info->mAllowedVariance : 0;
    // Saved before masking, because several rules below replace the whole feature set and put only
    // the skinning bits back. The final mask still removes them from a type that does not allow
    // them.
    const uint32_t skin = features & (eEffectFeature_SKN | eEffectFeature_1SKN);
    uint32_t f = features & allowedF;
    uint32_t v = variance & allowedV;
    const bool mesh = type == eEffectType_Mesh;
    const uint32_t aoCube = eEffectFeature_AO | eEffectFeature_CUBE;

    // TENV replaces everything except skinning. It is tested before SSUV, so with both set SSUV is
    // already gone at the next test and TENV wins.
    if (f & eEffectFeature_TENV) {
        f = skin | eEffectFeature_TENV;
        v &= ~(eEffectVariance_DIFF | eEffectVariance_SPEC | eEffectVariance_RIM);
    }
    if (f & eEffectFeature_SSUV) {
        f = skin | eEffectFeature_SSUV;
        v |= eEffectVariance_DIFF | eEffectVariance_SPEC | eEffectVariance_RIM;
    }
    // TOON needs DIFF as it stands here. With TOON and BMP requested and no variance, TOON goes
    // now, and the DIFF that BMP brings in further down does not restore it.
    if (!(v & eEffectVariance_DIFF)) f &= ~eEffectFeature_TOON;
    if (!(f & (eEffectFeature_TOON | eEffectFeature_TENV))) f &= ~eEffectFeature_OUT;
    if (f & (eEffectFeature_TOON | eEffectFeature_OUT)) {
        f &= ~(eEffectFeature_SSS | eEffectFeature_EMIS | eEffectFeature_GLOSS);
        if (mesh) f &= ~aoCube;
        // An outline leaves nothing but skinning, TOON and OUT, whatever else was asked for.
        if (f & eEffectFeature_OUT) f = skin | eEffectFeature_TOON | eEffectFeature_OUT;
        v &= ~eEffectVariance_RIM;
    }
    if (!(f & eEffectFeature_BMP)) f &= ~(eEffectFeature_SSS | eEffectFeature_GLOSS);
    // RIM without GLOSS is removed before the next test, so that a RIM that does not survive
    // cannot force DIFF on.
    if (!(f & eEffectFeature_GLOSS)) v &= ~eEffectVariance_RIM;
    // SPEC and RIM bring DIFF with them, and so does BMP when LGT is not set.
    if ((v & (eEffectVariance_SPEC | eEffectVariance_RIM)) ||
        ((f & eEffectFeature_BMP) && !(f & eEffectFeature_LGT)))
        v |= eEffectVariance_DIFF;
    if (!(v & (eEffectVariance_SPEC | eEffectVariance_RIM))) f &= ~eEffectFeature_SCM;
    // DBMP needs both BMP and DTL, and gives way to SDTL when both are requested.
    if (!(f & eEffectFeature_BMP) || !(f & eEffectFeature_DTL) || (f & eEffectFeature_SDTL)) f &= ~eEffectFeature_DBMP;
    // Quality 0 lets SH alone keep SSS; other qualities insist on DIFF and drop further
    // combinations to get by with fewer variants of a feature set.
    if (quality == 0) {
        if (!(v & (eEffectVariance_DIFF | eEffectVariance_SH))) f &= ~eEffectFeature_SSS;
    } else {
        if ((f & eEffectFeature_DBMP) && (f & eEffectFeature_ENV)) f &= ~eEffectFeature_ENV;
        if (!(v & eEffectVariance_DIFF)) f &= ~eEffectFeature_SSS;
        if ((f & eEffectFeature_SDW) && (f & eEffectFeature_ENV)) f &= ~eEffectFeature_ENV;
        if (f & eEffectFeature_TOON) v &= ~eEffectVariance_SPEC;
        // DIFF was settled above and stays when SPEC goes here: SPEC alone without BMP at quality
        // 1 ends as DIFF alone.
        if (!(f & eEffectFeature_BMP)) v &= ~(eEffectVariance_SPEC | eEffectVariance_RIM);
        v &= ~eEffectVariance_SHDW;
    }
    // SSS pushes out the features it is not combined with. Dropping LGT here also costs SDW its
    // place at the next test, which is why that test follows.
    if (f & eEffectFeature_SSS) {
        f &= ~(eEffectFeature_LGT | eEffectFeature_ENV | eEffectFeature_DBMP | eEffectFeature_EMIS);
        if (mesh) f &= ~aoCube;
    }
    if (!(f & eEffectFeature_LGT)) f &= ~eEffectFeature_SDW;
    const uint32_t bmpLgtGloss = eEffectFeature_BMP | eEffectFeature_LGT | eEffectFeature_GLOSS;
    if ((f & bmpLgtGloss) != bmpLgtGloss) v &= ~eEffectVariance_LMSPEC;
    // TDTL needs DTL plus some shadow, either SDW or SHDW. At qualities other than 0 SHDW has been
    // cleared by now, so only SDW counts.
    if (!(f & eEffectFeature_DTL) || (!(f & eEffectFeature_SDW) && !(v & eEffectVariance_SHDW)))
        f &= ~eEffectFeature_TDTL;
    if (!(f & eEffectFeature_DTL)) f &= ~eEffectFeature_SDTL;
    if (!(f & eEffectFeature_SKN)) f &= ~eEffectFeature_1SKN;
    // A mesh gets VCOL and FOG whether requested or not. ENV and the AO and CUBE pair exclude each
    // other, with GLOSS deciding which side may stay.
    if (mesh) {
        f |= eEffectFeature_VCOL;
        v |= eEffectVariance_FOG;
        if (quality == 0 || (v & eEffectVariance_A)) f &= ~eEffectFeature_BRUSH;
        if (f & eEffectFeature_GLOSS)
            f &= ~eEffectFeature_ENV;
        else
            f &= ~aoCube;
    } else if (type == eEffectType_FX_PostColor) {
        // TINT, FILM and TDOF need TONE. Of the three DOF bits the lowest-numbered one wins, so
        // DOF1 with DOF3 becomes DOF1.
        if (!(f & eEffectFeature_TONE)) f &= ~(eEffectFeature_TINT | eEffectFeature_FILM | eEffectFeature_TDOF);
        if (f & eEffectFeature_DOF1)
            f &= ~(eEffectFeature_DOF2 | eEffectFeature_DOF3);
        else if (f & eEffectFeature_DOF2)
            f &= ~eEffectFeature_DOF3;
    }
    // Masked a second time because the rules above also set bits. Movie allows variance 0x0, for
    // example, so a DIFF added on the way is dropped here.
    features = f & allowedF;
    variance = v & allowedV;
    return variance;
}

// Spells the features as given, without reducing them, so a caller that wants the name of a real
// binary reduces first. The symbol is changed in place and returned for chaining.
Symbol& AppendEffectFeatureSuffixes(Symbol& symbol, RxEffectType type, uint32_t features) {
    ForEachFeatureSuffix(type, features, [&](const char* text) { symbol.Concat(text); });
    return symbol;
}

Symbol& AppendEffectVarianceSuffixes(Symbol& symbol, uint32_t variance) {
    ForEachVarianceSuffix(variance, [&](const char* text) { symbol.Concat(text); });
    return symbol;
}

// A quality other than 0 or 1 gives an empty text rather than null, so the result can be appended
// without a check.
const char* EffectQualitySuffix(int32_t quality) {
    if (quality == 0) return "_QHi";
    if (quality == 1) return "_QLo";
    return "";
}

Symbol& AppendEffectQualitySuffix(Symbol& symbol, int32_t quality) {
    const char* suffix = EffectQualitySuffix(quality);
    if (*suffix) symbol.Concat(suffix);
    return symbol;
}

// The base is taken by value, so the caller's symbol keeps its name. No ".rxfxb" is added, unlike
// in EffectBinaryFileName.
Symbol BuildEffectBinaryName(Symbol base, RxEffectType type, uint32_t features, int32_t quality) {
    AppendEffectFeatureSuffixes(base, type, features);
    AppendEffectQualitySuffix(base, quality);
    return base;
}

std::string EffectFeatureSuffixText(RxEffectType type, uint32_t features) {
    std::string text;
    ForEachFeatureSuffix(type, features, [&](const char* suffix) { text += suffix; });
    return text;
}

std::string EffectVarianceSuffixText(uint32_t variance) {
    std::string text;
    ForEachVarianceSuffix(variance, [&](const char* suffix) { text += suffix; });
    return text;
}

// Joins type name, feature suffixes, quality and extension: Mesh with only VCOL at quality 0 gives
// "Mesh_VCOL_QHi.rxfxb". An unknown type gives an empty string.
std::string EffectBinaryFileName(RxEffectType type, uint32_t features, int32_t quality) {
    const RxEffectTypeInfo* info = GetEffectTypeInfo(type);
    if (!info) return std::string();
    return std::string(info->mName) + EffectFeatureSuffixText(type, features) + EffectQualitySuffix(quality) +
           ".rxfxb";
}

namespace {

// A name CRC made for one request; the type's slot is -1 while the entry holds none.
struct FileSymbolMemo {
    // No valid request has type -1, because EffectBinaryFileSymbol turns negative types away
    // before it looks here; an unused slot can therefore never match.
    int32_t mType = -1;
    int32_t mQuality = 0;
    uint32_t mFeatures = 0;
    uint64_t mCrc = 0;
};
// Draws ask for the same few binaries every frame: their names' CRCs are kept, per thread so that no lock
// is taken, in a small table indexed by a hash of the request (a request that misses is computed again).
constexpr int32_t kFileSymbolMemoBits = 6;
// 64 slots in each thread.
thread_local FileSymbolMemo tFileSymbolMemo[1 << kFileSymbolMemoBits];

} // namespace

Symbol EffectBinaryFileSymbol(RxEffectType type, uint32_t features, int32_t quality) {
    const RxEffectTypeInfo* info = GetEffectTypeInfo(type);
    if (!info) return Symbol();
    // The products wrap in 32 bits, and the shift by 26 keeps the top 6 bits, an index from 0 to
    // 63. Different requests can share a slot, so the whole request is compared before the CRC is
    // used.
    FileSymbolMemo& memo = tFileSymbolMemo[(uint32_t(type) * 0x9E3779B1u ^ features * 0x85EBCA77u ^
                                            uint32_t(quality) * 0xC2B2AE3Du) >>
                                           (32 - kFileSymbolMemoBits)];
    if (memo.mType == type && memo.mFeatures == features && memo.mQuality == quality) return Symbol(memo.mCrc);
    // The CRC is continued directly, without the name table the texts of Concat go through (the type names
    // were entered there when the table was filled).
    uint64_t crc = gEffectTypeNameCrcs[type];
    // The pieces must follow in the same order as in EffectBinaryFileName, or this CRC would no
    // longer belong to that file name.
    ForEachFeatureSuffix(type, features, [&](const char* text) { crc = CRC64StringNoCase(crc, text); });
    crc = CRC64StringNoCase(crc, EffectQualitySuffix(quality));
    crc = CRC64StringNoCase(crc, ".rxfxb");
    // Overwrites whatever request held the slot.
    memo = FileSymbolMemo{type, quality, features, crc};
    return Symbol(crc);
}

const char* GetEffectTechniqueName(int32_t quality) {
    if (quality == 0) return "DefaultTechnique";
    if (quality == 1) return "DefaultTechnique_Medium2";
    return "Unknown";
}

int32_t GetEffectQualityLevel() { return gEffectQualityLevel; }
void SetEffectQualityLevel(int32_t quality) { gEffectQualityLevel = quality; }

// Only gives the choice and stores nothing; the caller passes it on if it is to take effect.
int32_t ChooseEffectQualityLevel() { return RenderDevice::HasCapability(6) ? 0 : 1; }

void SetCurQualityLevel(int32_t level) {
    if (level == gLastRenderQualityLevel) return;
    // Quality 0 needs both a render level of 7 to 9 and the device capability. Level 8 gives 0
    // with the capability and 1 without it; level 5 gives 1 either way.
    const bool high = (level == 7 || level == 8 || level == 9) && RenderDevice::HasCapability(6);
    gEffectQualityLevel = high ? 0 : 1;
    // Rebuilt on each change of render level, even when the effect quality comes out the same as
    // before.
    BuildPostEffectTable(gEffectQualityLevel);
    gLastRenderQualityLevel = level;
}

// Resets only the remembered level; the effect quality and the post-effect table stay as they are.
void ResetCurQualityLevel() { gLastRenderQualityLevel = 9; }

int32_t GetCurQualityLevel() { return gLastRenderQualityLevel; }

// Folds each type's source file name, masks and level flag in table order, then the render state
// layout. Changing a mask or swapping two differing rows is meant to show up as a different stamp;
// type names and defines are not part of it.
uint32_t ComputeEffectTableStamp() {
    uint32_t hash = kStampSeed;
    for (int32_t type = 0; type < eEffectType_Count; ++type) {
        const RxEffectTypeInfo& info = gEffectTypes[type];
        if (info.mSourceFile)
            for (const char* c = info.mSourceFile; *c; ++c) FoldSignedByte(hash, *c);
        FoldHashWord(hash, info.mAllowedFeatures);
        FoldHashWord(hash, info.mAllowedVariance);
        FoldHashWord(hash, info.mLevels ? 1u : 0u);
    }
    RxRenderStateBlock::HashLayout(hash);
    gEffectTableStamp = hash;
    return hash;
}

uint32_t GetEffectTableStamp() {
    // Tools write binaries without starting the effect manager.
    if (!gEffectTableStamp) {
        // The first type's name tells whether the table is filled. It must be, because the stamp
        // is computed from the runtime table and not from kTypeRows.
        if (!gEffectTypes[0].mName) InitEffectTypeTable();
        ComputeEffectTableStamp();
    }
    return gEffectTableStamp;
}

// Leaves out cleared when the type lacks the quality level or no effect manager exists, so callers
// test the handle and not a return code.
Handle<RxEffectBinary>& ResolveEffectBinaryHandle(Handle<RxEffectBinary>& out, RxEffectType type, uint32_t features,
                                                  int32_t quality) {
    if (!EffectTypeHasLevel(type, quality)) {
        out.Clear();
        return out;
    }
    // A fixed start value makes the choice of binary independent of the variance a draw wants; the
    // reduced variance is not used afterwards.
    uint32_t variance = 0x7f;
    ReduceEffectFeatures(type, quality, features, variance);
    RxEffectManagerImpl* manager = GetEffectManager();
    if (!manager) {
        out.Clear();
        return out;
    }
    manager->GetEffectBinaryHandle(out, type, features, quality);
    return out;
}

// Uses the effect quality in force at the time of the call, so a handle obtained earlier does not
// follow a later quality change.
Handle<RxEffectBinary>& GetEffectBinaryHandle(Handle<RxEffectBinary>& out, RxEffectType type, uint32_t features) {
    return ResolveEffectBinaryHandle(out, type, features, gEffectQualityLevel);
}
