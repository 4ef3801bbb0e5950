#pragma once

#include <cstdint>

class LightGroupInstance;
struct LightFillSettings;

// The "BufferLights" block of one lit draw: 37 registers of four floats. Registers that hold one value per
// light keep the four selected lights in the components w, z, y, x for slots 0, 1, 2, 3.
struct ObjectLightingBlock {
    enum Register : int32_t {
        eLightMinDistance = 0,
        eLightInvDeltaDistance = 1,
        eLightPositionX = 2,
        eLightPositionY = 3,
        eLightPositionZ = 4,
        eSHParam0 = 5, // nine coefficients, 5 to 13
        eLightWrapAroundA = 14,
        eLightWrapAroundB = 15,
        eLightToonOpacity = 16,
        eLightAmbientOcclusion = 17,
        eLightColorCorrection = 18,
        eLight0Color = 19,
        eLight0SpecularColor = 20,
        eLightPrimaryRimDirection = 21,
        eLightPrimaryRimColor = 22,
        eLightColorR = 23,
        eLightColorG = 24,
        eLightColorB = 25,
        eLightSpecularColorR = 26,
        eLightSpecularColorG = 27,
        eLightSpecularColorB = 28,
        eLightRimColorR = 29,
        eLightRimColorG = 30,
        eLightRimColorB = 31,
        eLightRimWrapAround = 32,
        eLightRimOcclusion = 33,
        eLightReflectionSHParams = 34,
        eLightReflectionColor = 35,
        eLightmapSpecularPosition = 36,
        eRegisterCount = 37,
    };

    // The block a draw without its own lights reads: zero but for the fourth float of the harmonics and of
    // the first light's colours.
    ObjectLightingBlock();

    // The component of a register that holds selection slot `slot`.
    static constexpr int32_t SlotComponent(int32_t slot) { return 3 - slot; }

    float mRegisters[eRegisterCount][4];
};
static_assert(sizeof(ObjectLightingBlock) == 592, "the shaders read 592 bytes");

// What a filled block holds, for the choice of shader features.
enum ObjectLightingFlags : uint32_t {
    eObjectLighting_Diffuse = 0x1,
    eObjectLighting_Specular = 0x2,
    eObjectLighting_Harmonics = 0x4,
    eObjectLighting_Rim = 0x10,
    eObjectLighting_LightmapSpecular = 0x20,
};

// Fills the block for one object from its light selection: the four slots one by one, every other light, the
// probe sample and the ambient folded into the harmonics. Writes the ObjectLightingFlags it filled.
void BuildObjectLightingBlock(ObjectLightingBlock& block, uint32_t& flags, const LightGroupInstance& group,
                              const LightFillSettings& settings);
// Zero but for `rgba` in the first harmonic coefficient: the block of an unlit draw.
void ClearObjectLightingBlock(ObjectLightingBlock& block, const float rgba[4]);

// The mip exponent the shader reads for a reflection texture of `mipCount` levels: the smallest e >= 1 with
// 2^e >= mipCount; 0 without a texture (no levels).
float ReflectionMipExponent(int32_t mipCount);
// The levels of a full mip chain of a texture `width` wide (0 for none).
int32_t MipCountOfWidth(int32_t width);
