// The effect parameter tables, parameter buffers, the material block and the render-target id table.

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/RxEffectParameters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the tables that describe effect parameters by type number, and the code that relies on
// them: buffer allocation and writes, the packing of a material into floats, and the render-target
// table. Buffer types come first and carry a float count and default floats; texture types follow
// with a count of 0 and a texture as default. The tables are filled by an init call before each
// test, since lookups read shared state. The sRGB switch and the render-target table are shared
// too, so the tests that change them set them back at the end.
class EffectParametersTest : public ::testing::Test {
protected:
    void SetUp() override { InitEffectParameterTables(); }
};

TEST_F(EffectParametersTest, BuffersHaveTheirFloatCountsAndTexturesNone) {
    const struct {
        int32_t type;
        const char* name;
        int32_t floats;
    } kCases[] = {{0, "BufferCamera", 108}, {1, "BufferScene", 16},     {2, "BufferObject", 32},
                  {3, "BufferLights", 148}, {5, "BufferMaterial", 36},  {6, "BufferSkinning", 768},
                  {12, "BufferPost", 72},   {14, "Sampler_sDiffuseMap", 0}, {58, "Sampler_sParticleColorMap", 0}};
    // The lookup is checked both ways: the number gives the name and size, and the name gives the
    // number back.
    for (const auto& c : kCases) {
        const RxEffectParameterDesc& desc = ParameterTypes::Get(c.type);
        EXPECT_STREQ(desc.name, c.name);
        EXPECT_EQ(desc.floatCount, c.floats) << c.name;
        EXPECT_EQ(ParameterTypes::FindByName(c.name), c.type);
    }
    // A type name is found inside a longer text, with a prefix and a suffix around it. A shortened
    // name such as BufferCam matches nothing and gives -1.
    EXPECT_EQ(ParameterTypes::FindByName("samp_Sampler_sNormalMap.x"), 16);
    EXPECT_EQ(ParameterTypes::FindByName("BufferCam"), -1);
    // Anisotropic minification only for the material textures.
    for (int32_t type = 14; type < eEffectParameter_Count; ++type)
        EXPECT_EQ(ParameterTypes::Get(type).anisotropic, (type <= 17 || type == 26) ? 1 : 0) << type;
    // Every texture type defaults to the static black texture: none here, without a device to make it (the
    // device's tests see the texture itself).
    for (int32_t type = eEffectParameter_FirstTexture; type < eEffectParameter_Count; ++type)
        EXPECT_EQ(ParameterTypes::Get(type).defaultValue, GetStaticBlackTextureObject()) << type;
}

TEST_F(EffectParametersTest, EveryFieldLiesInsideItsBufferAndDefaultsAreSet) {
    EXPECT_EQ(ParameterTypes::FieldCount(), 169);
    for (int32_t i = 0; i < ParameterTypes::FieldCount(); ++i) {
        const RxEffectParameterField& field = ParameterTypes::Field(i);
        const int32_t floats = ParameterTypes::Get(field.parameterType).floatCount;
        // Offsets count floats from the start of the field's own buffer, so a field may end
        // exactly at the buffer's size but not beyond it.
        EXPECT_LE(field.offset + field.FloatCount(), floats) << field.name;
        EXPECT_GE(field.valueType, eEffectValue_Float) << field.name;
    }
    EXPECT_EQ(ParameterTypes::FindField("sInvExposure")->offset, 107);
    // Floats 0 and 5 of type 0 are 1 and float 1 is 0, as on the diagonal of an identity matrix.
    // The zeros listed next to ones show that the defaults are not simply all 1.
    const struct {
        int32_t type;
        int32_t index;
        float value;
    } kDefaults[] = {{0, 0, 1.0f}, {0, 5, 1.0f}, {0, 1, 0.0f}, {0, 40 + 15, 1.0f}, {1, 3, 1.0f}, {1, 7, 1.0f},
                     {3, 23, 1.0f}, {3, 39, 1.0f}, {3, 55, 1.0f}, {3, 79, 1.0f}, {5, 7, 1.0f}, {12, 70, 1.0f},
                     {12, 69, 0.0f}};
    // The default pointer is untyped. Reading it as floats is right only for buffer types, because
    // for textures it is a texture object.
    for (const auto& d : kDefaults)
        EXPECT_EQ(static_cast<const float*>(ParameterTypes::Get(d.type).defaultValue)[d.index], d.value)
            << d.type << ":" << d.index;
}

TEST_F(EffectParametersTest, OffsetsFromMaskRunInTypeOrder) {
    RxEffectParameterTypeSet set;
    // Set out of order on purpose of the check: the layout follows the type numbers, so camera is
    // at 0, scene at 108 and post at 108 + 16 = 124. Type 20 is a texture and adds no floats.
    set.Set(eEffectParameter_BufferScene);
    set.Set(eEffectParameter_BufferCamera);
    set.Set(eEffectParameter_BufferPost);
    set.Set(RxEffectParameterType(20));
    int32_t offsets[kEffectBufferTypeCount];
    EXPECT_EQ(ParameterTypes::OffsetsFromMask(set, offsets), 108 + 16 + 72);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 108);
    EXPECT_EQ(offsets[12], 124);
    EXPECT_EQ(offsets[2], -1);
    // The way back finds three types, not four, since offsets have no place for the texture; the
    // -1 entries are left out.
    RxEffectParameterTypeSet buffers = ParameterTypes::MaskFromOffsets(offsets);
    EXPECT_EQ(ParameterTypes::Count(buffers), 3);
}

TEST_F(EffectParametersTest, AllocateRoundsToFourAndWriteStaysInside) {
    RxEffectParameterBuffer buffer;
    // Five floats are rounded up to eight, which makes a block of 32 bytes.
    EXPECT_TRUE(buffer.Allocate(5, 7));
    EXPECT_EQ(buffer.GetFloatCount(), 8);
    const float values[2] = {1.5f, 2.5f};
    // Offset and size are in bytes: 24 + 8 = 32 ends exactly at the block's end and fills floats 6
    // and 7. The write at 28 would end at 36.
    EXPECT_TRUE(buffer.Write(24, values, 8));
    EXPECT_EQ(buffer.mpData[7], 2.5f);
    EXPECT_FALSE(buffer.Write(28, values, 8)) << "a write past the block is refused";
    // An allocation of nothing fails and also gives up the earlier block, so a caller cannot go on
    // using the old data after a false.
    EXPECT_FALSE(buffer.Allocate(0, 0));
    EXPECT_EQ(buffer.mpData, nullptr);
    EXPECT_EQ(buffer.GetFloatCount(), 0);
    EXPECT_EQ(buffer.AllocateForType(eEffectParameter_BufferLights, 1), 148);
    EXPECT_EQ(buffer.GetCategory(), eRenderResource_EffectParameter);
}

TEST_F(EffectParametersTest, MaterialBlockScalesItsValues) {
    RxMaterialDesc desc;
    desc.mVertexColorGamma = 2.0f;
    desc.mBumpDepth = 1.0f;
    desc.mSpecularOnAlpha = 1.0f;
    desc.mEmissiveIntensity = 3.0f;
    desc.mLightMapIntensity = 0.25f;
    desc.mDiffuseColor[3] = 0.5f;
    desc.mGlossExponent = 9.0f;
    float block[36];
    // A marker value that the packing does not produce, so a float that BuildMaterialBuffer skips
    // can be told from one it sets to 0.
    for (float& f : block) f = -7.0f;
    for (bool srgb : {false, true}) {
        SetEffectSRGBReading(srgb);
        BuildMaterialBuffer(block, desc);
        // The sRGB switch changes the gamma that is divided by the vertex colour gamma: float 1 is
        // 1 / 2 = 0.5 without it and 2.2 / 2 = 1.1 with it.
        const float g = srgb ? 2.2f : 1.0f;
        EXPECT_FLOAT_EQ(block[1], g / 2.0f);
        EXPECT_FLOAT_EQ(block[15], g);
    }
    SetEffectSRGBReading(false);
    EXPECT_FLOAT_EQ(block[3], 2.6f);
    EXPECT_FLOAT_EQ(block[24], 0.33f);
    EXPECT_FLOAT_EQ(block[30], 6.0f);
    EXPECT_FLOAT_EQ(block[14], 0.25f);
    EXPECT_FLOAT_EQ(block[7], 0.5f);
    EXPECT_FLOAT_EQ(block[25], 9.0f);
    EXPECT_EQ(block[27], -7.0f) << "float 27 is left as it was";
}

TEST_F(EffectParametersTest, RenderTargetTableSizesAndQualities) {
    InitRenderTargetTable(0);
    int32_t width = 0, height = 0;
    GetRenderTargetSize(*GetRenderTargetDesc(eRenderTargetID_OutlineBlur3x), 1280, 720, 0, width, height);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 45);
    // The 80 by 45 target stops at one pixel a side here instead of shrinking to 0.
    GetRenderTargetSize(*GetRenderTargetDesc(eRenderTargetID_OutlineBlur3x), 1280, 720, 10, width, height);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(GetRenderTargetDesc(31), nullptr);
    EXPECT_EQ(GetRenderTargetDesc(10)->clearColor[3], 1.0f);
    for (int32_t quality : {0, 1}) {
        // The usage values depend on the quality, so the table has to be built again before the
        // descriptions are read.
        InitRenderTargetTable(quality);
        for (int32_t id : {7, 8, 11, 12}) EXPECT_EQ(GetRenderTargetDesc(id)->usage, quality ? 9 : 10) << id;
        EXPECT_EQ(GetRenderTargetDesc(14)->usage, quality ? 9 : 1);
        EXPECT_STREQ(GetRenderTargetDesc(30)->name, "eRenderTargetID_SMAA_Blend");
    }
    InitRenderTargetTable(0);
}

} // namespace
