#include "GameEngine/render/ObjectLightingBlock.h"

#include "GameEngine/render/LightGroupInstance.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/LightProbeData.h"
#include "GameEngine/render/ParticlePropertySamples.h"
#include "GameEngine/render/SphericalHarmonics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kTiny = 1e-6f;

// Unit length, or unchanged when too short to tell a direction: a light standing on the object's centre
// gives no direction rather than a division by zero.
Vector3 SafeNormalize(const Vector3& v) {
    const float s = v.LengthSquared();
    return s < 1e-20f ? v : v / std::sqrt(s);
}

bool MayLight(const LightInstance& light, const LightFillSettings& settings) {
    return !settings.lightmapped || light.mbDynamicOnLightMap;
}

// The divider is what a block waits on: quotients that do not depend on each other are taken lane by lane in
// one vector division, each lane the same IEEE quotient as alone.
using F4 = float __attribute__((vector_size(16)));

// Rows cleared by whole-row stores: a memset of known size is inlined as a string store, whose start-up costs
// more than the block's every other store.
void ClearRows(float (*rows)[4], int32_t count) {
    const F4 zero = {};
#pragma GCC unroll 64
    for (int32_t i = 0; i < count; ++i) std::memcpy(rows[i], &zero, sizeof(zero));
}

// The share of the reach of a light at `position` that covers an object of `radius` at `centre` (0 when it
// does not reach), and the unit direction from the centre to the light, safe-normalised: one square root for
// both.
float Reach(const LightInstance& light, const Vector3& position, const Vector3& centre, float radius, Vector3& toLight) {
    const Vector3 offset = position - centre;
    const float squared = offset.LengthSquared();
    const float d = std::sqrt(squared);
    const float range = std::max(light.mMaxDistance - light.minDistance, 0.01f);
    const F4 numerators = {std::max(d - radius - light.minDistance, 0.0f), std::max(d + radius - light.minDistance, 0.0f),
                           offset.x, offset.y};
    const F4 quotients = numerators / F4{range, range, d, d};
    const float z = offset.z / d;
    toLight = squared < 1e-20f ? offset : Vector3(quotients[2], quotients[3], z);
    const float nearShare = std::max(1.0f - quotients[0], 0.0f);
    const float farShare = std::max(1.0f - quotients[1], 0.0f);
    return (nearShare * nearShare + farShare * farShare) * 0.5f;
}

Color Scaled(const Color& c, float f) { return Color(c.r * f, c.g * f, c.b * f, c.a * f); }

bool IsPointKind(int32_t type) { return type == LightType::ePoint || type == LightType::ePointSimple; }

// The light's shading position; a point light whose transform is fresh answers its cached place without the
// call (every other kind asks the light).
Vector3 PositionOf(LightInstance& light) {
    if (!light.transformStale && IsPointKind(light.mLightType.mLightType)) return light.cachedWorldTransform.mTrans;
    return light.GetPosition();
}

} // namespace

ObjectLightingBlock::ObjectLightingBlock() {
    std::memset(mRegisters, 0, sizeof(mRegisters));
    for (int32_t r = eSHParam0; r < eSHParam0 + 9; ++r) mRegisters[r][3] = 1.0f;
    mRegisters[eLight0Color][3] = 1.0f;
    mRegisters[eLight0SpecularColor][3] = 1.0f;
}

float ReflectionMipExponent(int32_t mipCount) {
    // No reflection texture: nothing to read, and a block without lights stays all zero.
    if (mipCount <= 0) return 0.0f;
    int32_t e = 1;
    while (e < 31 && (int64_t(1) << e) < int64_t(mipCount)) ++e;
    return float(e);
}

int32_t MipCountOfWidth(int32_t width) {
    int32_t count = 0;
    while (width > 0) {
        ++count;
        width >>= 1;
    }
    return count;
}

void ClearObjectLightingBlock(ObjectLightingBlock& block, const float rgba[4]) {
    std::memset(block.mRegisters, 0, sizeof(block.mRegisters));
    for (int32_t c = 0; c < 4; ++c) block.mRegisters[ObjectLightingBlock::eSHParam0][c] = rgba[c];
}

void BuildObjectLightingBlock(ObjectLightingBlock& block, uint32_t& flags, const LightGroupInstance& group,
                              const LightFillSettings& settings) {
    using B = ObjectLightingBlock;
    ClearRows(block.mRegisters, B::eRegisterCount);
    auto& r = block.mRegisters;
    ShAccumulator sh;
    uint32_t filled = 0;
    const Vector3 centre = settings.worldMatrix.TransformPoint(group.boundingSphere.mCenter);
    const float radius = group.boundingSphere.mRadius;

    int32_t primaryRim = -1;
    float primaryRank = 0.0f;
    Color rimColors[LightGroupInstance::kSlotCount];
    Vector3 positions[LightGroupInstance::kSlotCount];
    for (int32_t s = 0; s < LightGroupInstance::kSlotCount; ++s) {
        const LightSlot& slot = group.slots[s];
        LightInstance* light = slot.light;
        if (!light || slot.baked) continue;
        const int32_t k = B::SlotComponent(s);
        const float w = slot.weight;
        const Color color = Scaled(light->effectiveColor, w);

        const float maxDistance = light->mMaxDistance;
        const float span = std::max(maxDistance - light->minDistance, 0.0f);
        const float wrap = light->wrapAround;
        // min / span, -1 / span, 1 / (wrap + 1) and wrap / (wrap + 1) in one division.
        const F4 quotients = F4{light->minDistance, -1.0f, 1.0f, wrap} / F4{span, span, wrap + 1.0f, wrap + 1.0f};
        if (maxDistance <= 0.01f) {
            r[B::eLightMinDistance][k] = 0.0f;
            r[B::eLightInvDeltaDistance][k] = 0.0f;
        } else if (span <= 0.01f) {
            r[B::eLightMinDistance][k] = 256.0f;
            r[B::eLightInvDeltaDistance][k] = -256.0f / maxDistance;
        } else {
            r[B::eLightMinDistance][k] = quotients[0] + 1.0f;
            r[B::eLightInvDeltaDistance][k] = quotients[1];
        }

        const bool mayLight = MayLight(*light, settings);
        Color diffuse(0.0f, 0.0f, 0.0f, 0.0f), specular(0.0f, 0.0f, 0.0f, 0.0f), rim(0.0f, 0.0f, 0.0f, 0.0f);
        if (mayLight && (light->mDiffuseIntensity > kTiny || light->effectiveColor.a > kTiny)) {
            diffuse = Scaled(color, light->mDiffuseIntensity);
            filled |= eObjectLighting_Diffuse;
        }
        if (light->mSpecularIntensity > kTiny) {
            specular = Scaled(color, light->mSpecularIntensity);
            filled |= eObjectLighting_Specular;
        }
        if (light->rimIntensity > kTiny) {
            rim = Scaled(color, light->rimIntensity);
            filled |= eObjectLighting_Rim;
            const float rank = (light->keyLight ? 1000.0f : 0.0f) + light->rimIntensity;
            if (primaryRim < 0 || rank > primaryRank) {
                primaryRim = s;
                primaryRank = rank;
            }
        }
        rimColors[s] = rim;

        const Vector3 position = PositionOf(*light);
        r[B::eLightPositionX][k] = position.x;
        r[B::eLightPositionY][k] = position.y;
        r[B::eLightPositionZ][k] = position.z;
        r[B::eLightWrapAroundA][k] = quotients[2];
        r[B::eLightWrapAroundB][k] = quotients[3];
        r[B::eLightToonOpacity][k] = light->toonOpacity;
        r[B::eLightAmbientOcclusion][k] = light->lightAmbientOcclusion;
        r[B::eLightColorCorrection][k] = diffuse.a;
        r[B::eLightColorR][k] = diffuse.r;
        r[B::eLightColorG][k] = diffuse.g;
        r[B::eLightColorB][k] = diffuse.b;
        r[B::eLightSpecularColorR][k] = specular.r;
        r[B::eLightSpecularColorG][k] = specular.g;
        r[B::eLightSpecularColorB][k] = specular.b;
        r[B::eLightRimColorR][k] = rim.r;
        r[B::eLightRimColorG][k] = rim.g;
        r[B::eLightRimColorB][k] = rim.b;
        r[B::eLightRimWrapAround][k] = light->rimWrapAround + 1.0f;
        r[B::eLightRimOcclusion][k] = std::clamp(light->rimOcclusion + 1.0f, 1.0f, 2.0f);
        if (s == 0) {
            const float d[4] = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
            const float sp[4] = {specular.r, specular.g, specular.b, specular.a};
            std::memcpy(r[B::eLight0Color], d, sizeof(d));
            std::memcpy(r[B::eLight0SpecularColor], sp, sizeof(sp));
        }

        // The share of the light the slot does not take goes to the harmonics.
        Vector3 toLight;
        if (w < 1.0f && mayLight && light->mDiffuseIntensity > kTiny && Reach(*light, position, centre, radius, toLight) > 0.0f) {
            SH::AddLight(sh, toLight, Scaled(color, (1.0f - w) * light->mDiffuseIntensity), wrap);
            filled |= eObjectLighting_Harmonics;
        }
        positions[s] = position;
    }

    if (primaryRim >= 0) {
        LightInstance* light = group.slots[primaryRim].light;
        const Vector3 toLight = SafeNormalize(positions[primaryRim] - centre);
        const Color& rim = rimColors[primaryRim];
        const float direction[4] = {toLight.x, toLight.y, toLight.z, light->rimWrapAround + 1.0f};
        const float color[4] = {rim.r, rim.g, rim.b, std::clamp(light->rimOcclusion + 1.0f, 1.0f, 2.0f)};
        std::memcpy(r[B::eLightPrimaryRimDirection], direction, sizeof(direction));
        std::memcpy(r[B::eLightPrimaryRimColor], color, sizeof(color));
    }

    for (int32_t i = 0; i < group.pointShEntries.GetSize(); ++i) {
        const LightGroupInstance::SHLightEntry& entry = group.pointShEntries[i];
        LightInstance* light = entry.light;
        if (!light || entry.baked || light->mDiffuseIntensity <= kTiny || !MayLight(*light, settings)) continue;
        Vector3 toLight;
        const float reach = Reach(*light, PositionOf(*light), centre, radius, toLight);
        if (!(reach > 0.0f)) continue;
        const Color color = Scaled(light->effectiveColor, reach * light->mDiffuseIntensity);
        if (IsPointKind(light->mLightType.mLightType)) {
            SH::AddLight(sh, toLight, color, light->wrapAround);
            filled |= eObjectLighting_Harmonics;
        } else {
            float* c0 = sh.mCoefficients[0];
            c0[0] += color.r;
            c0[1] += color.g;
            c0[2] += color.b;
            c0[3] += color.a;
        }
    }

    for (int32_t i = 0; i < group.directionalShEntries.GetSize(); ++i) {
        const LightGroupInstance::SHLightEntry& entry = group.directionalShEntries[i];
        LightInstance* light = entry.light;
        if (!light || entry.baked || light->mDiffuseIntensity <= kTiny || !MayLight(*light, settings)) continue;
        SH::AddLight(sh, light->GetDirection(), Scaled(light->effectiveColor, light->mDiffuseIntensity),
                     light->wrapAround);
        filled |= eObjectLighting_Harmonics;
    }

    if (const LightProbeSample* probe = settings.lightProbeSample) {
        const float intensity = settings.envIntensity;
        const float tint[3] = {settings.envTint.r * intensity, settings.envTint.g * intensity,
                               settings.envTint.b * intensity};
        for (int32_t k = 0; k < 9; ++k) {
            const float* p = probe->mCoefficients[k];
            const float luminance = 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2];
            for (int32_t c = 0; c < 3; ++c)
                sh.mCoefficients[k][c] += ((p[c] - luminance) * settings.envSaturation + luminance) * tint[c];
            sh.mCoefficients[k][3] += p[3];
            if (k < 4) r[B::eLightReflectionSHParams][k] = luminance * intensity;
        }
        filled |= eObjectLighting_Harmonics;
    }

    if (LightInstance* light = group.nearestLightmapSpecular) {
        const Vector3 position = PositionOf(*light);
        const float value[4] = {position.x, position.y, position.z, light->mSpecularIntensity * light->mIntensity};
        std::memcpy(r[B::eLightmapSpecularPosition], value, sizeof(value));
        filled |= eObjectLighting_LightmapSpecular;
    }

    Color ambient = settings.ambientColor;
    if (LightInstance* light = group.nearestAmbient; light && MayLight(*light, settings)) {
        const Color& e = light->effectiveColor;
        ambient = Color(ambient.r + e.r, ambient.g + e.g, ambient.b + e.b, ambient.a + e.a);
    }
    sh.mCoefficients[0][0] += ambient.r;
    sh.mCoefficients[0][1] += ambient.g;
    sh.mCoefficients[0][2] += ambient.b;
    sh.mCoefficients[0][3] += ambient.a;

    std::memcpy(&r[B::eSHParam0], sh.mCoefficients, sizeof(sh.mCoefficients));

    const float scale = settings.reflectionScale;
    const float intensity = settings.reflectionIntensity;
    const Color& tint = settings.reflectionTint;
    r[B::eLightReflectionColor][0] = std::sqrt(std::max(tint.r * intensity, 0.0f)) * scale;
    r[B::eLightReflectionColor][1] = std::sqrt(std::max(tint.g * intensity, 0.0f)) * scale;
    r[B::eLightReflectionColor][2] = std::sqrt(std::max(tint.b * intensity, 0.0f)) * scale;
    r[B::eLightReflectionColor][3] = ReflectionMipExponent(MipCountOfWidth(settings.reflectionTextureWidth));

    flags = filled;
}
