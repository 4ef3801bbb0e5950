// Effect types, feature reduction, binary names, quality levels, the table stamp, the effect manager and
// the specular power fit.

#include "props/PropsTestSupport.h"

#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/SpecularPowerFit.h"
#include "GameEngine/resource/Handle.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

class EffectTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RxRenderStateBlock::InitLayout();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        ASSERT_TRUE(InitEffectManager());
        SetEffectQualityLevel(0);
    }
    void TearDown() override {
        ShutdownEffects();
        testsupport::DeleteObjectsAndDestroyHandleTable();
    }

    // The file a request names: the reduction of the handle path, then the name rule.
    static std::string FileOf(RxEffectType type, uint32_t features, int32_t quality) {
        uint32_t variance = 0x7f;
        ReduceEffectFeatures(type, quality, features, variance);
        return EffectBinaryFileName(type, features, quality);
    }
};

} // namespace

TEST_F(EffectTypesTest, RequestsReduceToTheNamedFilesAndTheHandleCarriesTheirSymbol) {
    const struct {
        RxEffectType type;
        uint32_t features;
        int32_t quality;
        const char* file;
    } kCases[] = {
        {0, 0x5, 0, "Mesh_SKN_BMP_VCOL_QHi.rxfxb"},
        {0, 0x0, 0, "Mesh_VCOL_QHi.rxfxb"},
        {0, 0x0, 1, "Mesh_VCOL_QLo.rxfxb"},
        {1, 0x7, 0, "Movie_1SKN_QHi.rxfxb"},
        {0, 0x4005, 0, "Mesh_SKN_TENV_VCOL_QHi.rxfxb"},
        // Name order follows the table, not bit order.
        {0, 0x24, 0, "Mesh_BMP_ENV_VCOL_QHi.rxfxb"},
        // "_1SKN" is dropped without "_SKN".
        {0, 0x2, 0, "Mesh_VCOL_QHi.rxfxb"},
        // Gloss drops the environment map; without gloss AO and cube go.
        {0, 0x80024 | 0x100000, 0, "Mesh_BMP_VCOL_GLOSS_AO_QHi.rxfxb"},
        {0, 0x4 | 0x500000, 0, "Mesh_BMP_VCOL_QHi.rxfxb"},
        // The brush bit stays only at level 1.
        {0, 0x200000, 1, "Mesh_VCOL_BRUSH_QLo.rxfxb"},
        {0, 0x200000, 0, "Mesh_VCOL_QHi.rxfxb"},
        {3, 0x403, 0, "SceneSimple_1SKN_VCOL_QHi.rxfxb"},
        {4, 0x80, 1, "SceneSimple_Texture_QLo.rxfxb"},
        {26, 0x400000 | 0x8000000 | 0x10000000, 0, "FX_PostColor_TONE_DOF1_QHi.rxfxb"},
        {26, 0x1400000 | 0x2000000, 0, "FX_PostColor_FILM_TDOF_QHi.rxfxb"},
        {26, 0x800000 | 0x1000000 | 0x2000000 | 0x100000, 1, "FX_PostColor_LVL_QLo.rxfxb"},
        {2, 0xf10000, 0, "Particle_CC_FACE_SMOOTH_SOFTZ_VTEX_QHi.rxfxb"},
        {44, 0x700000, 0, "FX_BrushOutline_OUTLINE_DOF_VIGN_QHi.rxfxb"},
        {46, 0x300000, 0, "FX_BrushOffsetApply_AA0_AA1_QHi.rxfxb"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(FileOf(c.type, c.features, c.quality), c.file);
        Handle<RxEffectBinary> handle;
        ResolveEffectBinaryHandle(handle, c.type, c.features, c.quality);
        ASSERT_FALSE(handle.IsEmpty());
        EXPECT_EQ(handle.GetObjectName(), Symbol(Lower(c.file).c_str()));
        EXPECT_EQ(handle.GetObjectName(), Symbol(c.file));
    }
}

// Binary name CRCs are kept once made: whatever was asked before, in any order, a request's symbol is the
// CRC of its file name, for every type, quality and a spread of features that share and collide in slots.
TEST_F(EffectTypesTest, BinarySymbolsAnswerTheFileNameHoweverOftenAndInWhateverOrderAsked) {
    struct Request {
        RxEffectType type;
        uint32_t features;
        int32_t quality;
    };
    std::vector<Request> requests;
    const uint32_t kFeatures[] = {0x0, 0x1, 0x3, 0x5, 0x24, 0x400, 0x4005, 0x80024 | 0x100000, 0x200000,
                                  0x700000, 0xf10000, 0x1400000 | 0x2000000, 0x400000 | 0x8000000 | 0x10000000};
    for (RxEffectType type = 0; type < eEffectType_Count; ++type)
        for (uint32_t features : kFeatures)
            for (int32_t quality : {0, 1, 2}) requests.push_back({type, features, quality});
    auto askAll = [&](const char* pass) {
        SCOPED_TRACE(pass);
        for (const Request& r : requests) {
            const Symbol expected(EffectBinaryFileName(r.type, r.features, r.quality).c_str());
            EXPECT_EQ(EffectBinaryFileSymbol(r.type, r.features, r.quality), expected)
                << r.type << " " << r.features << " " << r.quality;
        }
    };
    askAll("first");
    askAll("again");
    std::reverse(requests.begin(), requests.end());
    askAll("reversed");
    // One request between every other keeps answering its own name.
    const Symbol kept("SceneSimple_Texture_VCOL_QHi.rxfxb");
    for (const Request& r : requests) {
        EffectBinaryFileSymbol(r.type, r.features, r.quality);
        ASSERT_EQ(EffectBinaryFileSymbol(4, 0x400, 0), kept);
    }
    EXPECT_EQ(EffectBinaryFileSymbol(eEffectType_Count, 0, 0), Symbol()) << "no type, no name";
}

TEST_F(EffectTypesTest, LevelZeroOnlyTypesGiveAnEmptyHandleAtLevelOne) {
    Handle<RxEffectBinary> handle;
    ResolveEffectBinaryHandle(handle, eEffectType_SceneGBuffer, 0, 1);
    EXPECT_TRUE(handle.IsEmpty());
    ResolveEffectBinaryHandle(handle, eEffectType_SceneGBuffer, 0, 0);
    EXPECT_FALSE(handle.IsEmpty());
    // A type outside the table names nothing.
    ResolveEffectBinaryHandle(handle, 58, 0, 0);
    EXPECT_TRUE(handle.IsEmpty());
    ResolveEffectBinaryHandle(handle, -1, 0, 0);
    EXPECT_TRUE(handle.IsEmpty());
}

TEST_F(EffectTypesTest, VarianceReducesByTheRuleChain) {
    const struct {
        RxEffectType type;
        int32_t quality;
        uint32_t features, variance;
        uint32_t wantFeatures, wantVariance;
    } kCases[] = {
        // "_TENV" clears diffuse, specular and rim; fog is added for meshes.
        {0, 0, 0x4005, 0x13, 0x4401, 0x40},
        // Specular brings diffuse along; without gloss the rim goes.
        {0, 0, 0x4, 0x12, 0x404, 0x43},
        // Level 1 drops the shadow variance and specular without a bump map.
        {0, 1, 0x0, 0xb, 0x400, 0x41},
        // Lightmap specular needs bump, light and gloss.
        {0, 0, 0x80014, 0x20, 0x80414, 0x60},
        {0, 0, 0x14, 0x20, 0x414, 0x40},
        // Types without variance keep none.
        {1, 0, 0x3, 0xffffffff, 0x3, 0x0},
        {3, 0, 0x0, 0x1080 | 0x1, 0x0, 0x1080},
    };
    for (const auto& c : kCases) {
        uint32_t f = c.features;
        uint32_t v = c.variance;
        const uint32_t answered = ReduceEffectFeatures(c.type, c.quality, f, v);
        EXPECT_EQ(f, c.wantFeatures) << c.type << " " << std::hex << c.features << " " << c.variance;
        EXPECT_EQ(v, c.wantVariance) << c.type << " " << std::hex << c.features << " " << c.variance;
        EXPECT_EQ(answered, v);
    }
}

TEST_F(EffectTypesTest, SuffixTextsAndSymbolsAgreeAndTechniquesAreNamed) {
    Symbol variance("Mesh");
    AppendEffectVarianceSuffixes(variance, 0x3fff);
    EXPECT_EQ(EffectVarianceSuffixText(0x3fff), "_DIFF_SPEC_SH_RIM_LMSPEC_FOG_A_ATST_CLP_FETCH_PCF_DEPTH_SHARP_SHDW");
    EXPECT_EQ(variance, Symbol(("Mesh" + EffectVarianceSuffixText(0x3fff)).c_str()));
    EXPECT_EQ(BuildEffectBinaryName(Symbol("Movie"), 1, 0x3, 1), Symbol("movie_1skn_qlo"));
    EXPECT_EQ(EffectBinaryFileSymbol(4, 0x400, 0), Symbol("SceneSimple_Texture_VCOL_QHi.rxfxb"));
    EXPECT_STREQ(GetEffectTechniqueName(0), "DefaultTechnique");
    EXPECT_STREQ(GetEffectTechniqueName(1), "DefaultTechnique_Medium2");
    EXPECT_STREQ(GetEffectTechniqueName(2), "Unknown");
    EXPECT_STREQ(EffectQualitySuffix(5), "");
}

TEST_F(EffectTypesTest, QualityLevelFollowsTheRenderLevelOnlyWhenItChanges) {
    // The level chosen at start-up stays through a first request of 9.
    SetEffectQualityLevel(1);
    SetCurQualityLevel(9);
    EXPECT_EQ(GetEffectQualityLevel(), 1);
    // Without the shader-model-3 capability every level is low.
    const bool capable = RenderDevice::HasCapability(6);
    SetCurQualityLevel(8);
    EXPECT_EQ(GetEffectQualityLevel(), capable ? 0 : 1);
    SetCurQualityLevel(3);
    EXPECT_EQ(GetEffectQualityLevel(), 1);
    SetEffectQualityLevel(0);
    SetCurQualityLevel(3);
    EXPECT_EQ(GetEffectQualityLevel(), 0) << "a repeat does nothing";
}

TEST_F(EffectTypesTest, TheStampCoversTheTableAndTheStateLayout) {
    const uint32_t stamp = GetEffectTableStamp();
    EXPECT_EQ(ComputeEffectTableStamp(), stamp);
    // By hand: FNV-1 from the seed over every row, then the layout's widths.
    uint32_t hash = 0x811C9DC5u;
    for (int32_t type = 0; type < eEffectType_Count; ++type) {
        const RxEffectTypeInfo* info = GetEffectTypeInfo(type);
        ASSERT_NE(info, nullptr);
        for (const char* c = info->mSourceFile; *c; ++c) {
            hash *= 16777619u;
            hash ^= uint32_t(int32_t(static_cast<signed char>(*c)));
        }
        FoldHashWord(hash, info->mAllowedFeatures);
        FoldHashWord(hash, info->mAllowedVariance);
        FoldHashWord(hash, info->mLevels);
    }
    RxRenderStateBlock::HashLayout(hash);
    EXPECT_EQ(stamp, hash);
    EXPECT_EQ(GetEffectTypeInfo(11)->mLevels, 0);
    EXPECT_EQ(GetEffectTypeInfo(26)->mLevels, 1);
    EXPECT_STREQ(GetEffectTypeInfo(57)->mName, "BakeTangentNormals_Tool");
    EXPECT_EQ(GetEffectTypeInfo(58), nullptr);
}

TEST_F(EffectTypesTest, TheManagerIsMadeOnceAndGoesWithShutdown) {
    RxEffectManagerImpl* manager = GetEffectManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(InitEffectManager());
    EXPECT_EQ(GetEffectManager(), manager);
    EXPECT_EQ(manager->CreateEffect(0, 0, 0, 0), nullptr);
    ShutdownEffects();
    EXPECT_EQ(GetEffectManager(), nullptr);
    ShutdownEffects();
    Handle<RxEffectBinary> handle;
    GetEffectBinaryHandle(handle, 0, 0);
    EXPECT_TRUE(handle.IsEmpty()) << "no manager, no binary";
    EXPECT_TRUE(InitEffectManager());
}

// A binary that cannot be had is told once, by the file, effect, features and quality it was asked for: its
// name is looked up by CRC alone, which says nothing to a reader.
TEST_F(EffectTypesTest, AMissingBinaryIsToldOnceByItsEffectAndFeatures) {
    propstest::ConsoleRecorder console("Render");
    const struct {
        RxEffectType type;
        uint32_t features;
        int32_t quality;
        const char* file;
        const char* what;
    } kCases[] = {
        {34, 0, 0, "FX_CreateLinearDepth_QHi.rxfxb", "the effect FX_CreateLinearDepth with features \"\" at quality 0"},
        {eEffectType_FX_PostColor, 0x1400000 | 0x4000000, 0, "FX_PostColor_FILM_VIGN_QHi.rxfxb",
         "the effect FX_PostColor with features \"FILM VIGN\" at quality 0"},
        {0, 0x5, 1, "Mesh_SKN_BMP_VCOL_QLo.rxfxb", "the effect Mesh with features \"SKN BMP VCOL\" at quality 1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        console.Clear();
        Handle<RxEffectBinary> handle;
        ResolveEffectBinaryHandle(handle, c.type, c.features, c.quality);
        ASSERT_FALSE(handle.IsEmpty());
        EXPECT_EQ(handle.GetObject(), nullptr);
        EXPECT_TRUE(ReportMissingEffectBinary(handle.GetObjectName()));
        EXPECT_FALSE(ReportMissingEffectBinary(handle.GetObjectName())) << "told once";
        ASSERT_EQ(console.Lines().size(), 1u);
        const std::string expected = std::string("No effect binary ") + c.file + " (#" +
                                     std::to_string(handle.GetObjectName().GetCRC()) + "): " + c.what;
        EXPECT_EQ(console.Lines()[0], expected);
    }

    // The draw path tells it for what it asked.
    console.Clear();
    EXPECT_EQ(DebugDraw::GetEffectForDraw(41, 0, 0, 0), nullptr);
    EXPECT_EQ(DebugDraw::GetEffectForDraw(41, 0, 0, 0), nullptr);
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_NE(console.Lines()[0].find("the effect FX_CompositeQuarter with features \"\" at quality 0"), std::string::npos)
        << console.Lines()[0];
    // A name the manager never handed out is told by its CRC.
    console.Clear();
    EXPECT_TRUE(ReportMissingEffectBinary(Symbol(uint64_t(12345))));
    EXPECT_TRUE(console.Contains("No effect binary #12345"));
}

TEST(SpecularPowerFitTest, FitsMeetTheirEdgeValues) {
    const struct {
        float x;
        float a, b, threshold;
        float tolerance;
    } kCases[] = {
        {0.0f, 1.0f, 0.0f, 0.0f, 0.0f},
        {4.0f, 1.0f, 0.0f, 0.5f, 1e-6f},
        {7.9f, 1.0f, 0.0f, std::pow(0.5f, 1.0f / 1.975f), 1e-5f},
        // n = 2 = b: the first pass meets x^2 exactly.
        {8.0f, 1.0f, 0.0f, std::sqrt(0.5f), 1e-5f},
    };
    for (const auto& c : kCases) {
        const SpecularFit fit = FitSpecularPower(c.x);
        EXPECT_NEAR(fit.mA, c.a, 1e-5f) << c.x;
        EXPECT_NEAR(fit.mB, c.b, 1e-5f) << c.x;
        EXPECT_NEAR(fit.mThreshold, c.threshold, c.tolerance + 1e-7f) << c.x;
    }
    EXPECT_NEAR(FitSpecularPower(16.0f).mThreshold, 0.8409f, 1e-4f);

    int passes = 0;
    float a = 0, b = 0;
    FitPowerCurve(2.0f, 2.0f, a, b, &passes);
    EXPECT_EQ(passes, 1);
    // A steep power: the line crosses zero inside [0, 1] and stays close to x^n at both sides.
    FitPowerCurve(32.0f, 2.0f, a, b, &passes);
    EXPECT_GT(passes, 1);
    EXPECT_LE(passes, 100);
    EXPECT_GT(-(b / a), 0.0f);
    float e1 = 0, e2 = 0;
    PowerCurveErrors(32.0f, 2.0f, a, b, 0.9f, e1, e2);
    EXPECT_LT(std::max(e1, e2), 0.2f);
    // Inputs that never settle still end.
    for (float n : {1e30f, 3.0f, 1e-3f + 2.0f, std::nanf("")}) {
        FitPowerCurve(n, 2.0f, a, b, &passes);
        EXPECT_LE(passes, 100) << n;
    }
}
