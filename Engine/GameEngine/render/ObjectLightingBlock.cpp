#include "GameEngine/render/ObjectLightingBlock.h"

#include "GameEngine/render/LightGroupInstance.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/LightProbeData.h"
#include "GameEngine/render/ParticlePropertySamples.h"
#include "GameEngine/render/SphericalHarmonics.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

// The block is built four lanes at a time: the four slots side by side (slot s in lane 3 - s, the component
// the shaders read it from), and the lights of the harmonics four by four. Each lane takes the same IEEE
// operations, in the same order, as one light alone would, and every coefficient sums its lights in the
// order of the lists, so the block keeps its bits.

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

bool IsPointKind(int32_t type) { return type == LightType::ePoint || type == LightType::ePointSimple; }

// The light's shading position; a point light whose transform is fresh answers its cached place without the
// call (every other kind asks the light).
Vector3 PositionOf(LightInstance& light) {
    if (!light.transformStale && IsPointKind(light.mLightType.mLightType)) return light.cachedWorldTransform.mTrans;
    return light.GetPosition();
}

using V = __m128;

V Splat(float f) { return _mm_set1_ps(f); }
// std::max(a, b) lane by lane, NaN and signed zero included: maxps answers its second operand unless the
// first is greater, std::max its first unless it is less than the second.
V Max(V a, V b) { return _mm_max_ps(b, a); }
// std::clamp(v, lo, hi) for lo <= hi, NaN included.
V Clamp(V v, V lo, V hi) { return _mm_max_ps(lo, _mm_min_ps(hi, v)); }
V Select(V mask, V a, V b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
// Lane 3 - s set for each slot s whose bit is set.
V SlotMask(uint32_t bits) {
    const __m128i bit = _mm_set_epi32(1, 2, 4, 8);
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(int32_t(bits)), bit), bit));
}
// Lane j set for each bit j of the low four.
V LaneMask(uint32_t bits) {
    const __m128i bit = _mm_set_epi32(8, 4, 2, 1);
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(int32_t(bits)), bit), bit));
}
void StoreRow(float* row, V v) { _mm_storeu_ps(row, v); }
// Lane L of a vector in memory, in every lane: one shuffle with its load folded in.
template <int L>
V LaneOf(const float (&v)[4]) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(v)), L * 0x55));
}

// The constants of the block, four lanes each.
struct LightingConstants {
    V one, two, tiny, span, edgeBias, edgeSlope, minusOne, lengthFloor, half, quarter, three, six, twoThirds;
    V k0, k1, k2, k3, k4, red, green, blue;
};
#define ENGINE_LANES(f) {f, f, f, f}
alignas(16) const LightingConstants kLightingConstants = {
    ENGINE_LANES(1.0f),      ENGINE_LANES(2.0f),      ENGINE_LANES(kTiny),  ENGINE_LANES(0.01f), ENGINE_LANES(256.0f),
    ENGINE_LANES(-256.0f),   ENGINE_LANES(-1.0f),     ENGINE_LANES(1e-20f), ENGINE_LANES(0.5f),  ENGINE_LANES(0.25f),
    ENGINE_LANES(3.0f),      ENGINE_LANES(6.0f),      ENGINE_LANES(2.0f / 3.0f),
    ENGINE_LANES(SH::K0),    ENGINE_LANES(SH::K1),    ENGINE_LANES(SH::K2), ENGINE_LANES(SH::K3), ENGINE_LANES(SH::K4),
    ENGINE_LANES(0.3f),      ENGINE_LANES(0.59f),     ENGINE_LANES(0.11f),
};
#undef ENGINE_LANES

// Read through a pointer the compiler cannot see through: it would load each constant as one float and
// broadcast it with a shuffle, where a whole load folds into the instruction that uses it.
const LightingConstants& Constants() {
    const LightingConstants* c = &kLightingConstants;
    __asm__("" : "+r"(c));
    return *c;
}

// The nine rgba coefficients of the harmonics.
struct ShRows {
    V row[ShAccumulator::kCount];
};

// Lights waiting for the harmonics: two vectors each, transposed four lights at a time into lanes. Written
// and read whole: a vector load of floats stored one by one cannot take them from the store buffer and waits
// until every instruction before the stores has retired.
struct ShLights {
    static constexpr int32_t kCapacity = 16;
    static constexpr int32_t kGroups = kCapacity / 4;
    alignas(16) float place[kCapacity][4]; // x, y, z, the colour's factor (times the reach where marked)
    alignas(16) float reach[kCapacity][4]; // min distance, max distance, wrap, 0
    alignas(16) float color[kCapacity][4];

    void Put(int32_t l, const Vector3& position, const LightInstance& light, V base, float factor) {
        _mm_store_ps(place[l], _mm_setr_ps(position.x, position.y, position.z, factor));
        _mm_store_ps(reach[l], _mm_setr_ps(light.minDistance, light.mMaxDistance, light.wrapAround, 0.0f));
        _mm_store_ps(color[l], base);
    }
    // The lanes after the last light of its four are computed too, from zeros, and dropped.
    void Pad(int32_t n) {
        for (int32_t l = n; l & 3; ++l) {
            _mm_store_ps(place[l], _mm_setzero_ps());
            _mm_store_ps(reach[l], _mm_setzero_ps());
        }
    }
};

// Matrix4::TransformPoint, the three columns side by side.
Vector3 CentreOf(const Matrix4& m, const Vector3& p) {
    const V t = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat(p.x), _mm_loadu_ps(m[0])), _mm_mul_ps(Splat(p.y), _mm_loadu_ps(m[1]))),
                                      _mm_mul_ps(Splat(p.z), _mm_loadu_ps(m[2]))),
                           _mm_loadu_ps(m[3]));
    alignas(16) float out[4];
    _mm_store_ps(out, t);
    return Vector3(out[0], out[1], out[2]);
}

// A position as a vector: x, y, z, 0.
V Lanes(const Vector3& v) { return _mm_setr_ps(v.x, v.y, v.z, 0.0f); }

// The basis weights of the lights and their colours' factors, four lanes a group.
struct ShWeights {
    alignas(16) float w[ShLights::kGroups][ShAccumulator::kCount][4];
    alignas(16) float scale[ShLights::kGroups][4];
};

// For each light of the first n: the share of its reach that covers the object (centre, radius), the unit
// direction to it (safe-normalised) and its basis weights (SH::BasisWeights). Answers the lights that reach
// the object, a bit each.
uint32_t WeighLights(const ShLights& b, int32_t n, uint32_t byReach, const Vector3& centre, float radius, ShWeights& out) {
    const LightingConstants& c = Constants();
    const V zero = _mm_setzero_ps();
    const V cx = Splat(centre.x), cy = Splat(centre.y), cz = Splat(centre.z), r = Splat(radius);
    uint32_t live = 0;
    for (int32_t g = 0; 4 * g < n; ++g) {
        const int32_t l = 4 * g;
        V x = _mm_load_ps(b.place[l]), y = _mm_load_ps(b.place[l + 1]), z = _mm_load_ps(b.place[l + 2]),
          given = _mm_load_ps(b.place[l + 3]);
        _MM_TRANSPOSE4_PS(x, y, z, given);
        V minDistance = _mm_load_ps(b.reach[l]), maxDistance = _mm_load_ps(b.reach[l + 1]),
          wrap = _mm_load_ps(b.reach[l + 2]), unused = _mm_load_ps(b.reach[l + 3]);
        _MM_TRANSPOSE4_PS(minDistance, maxDistance, wrap, unused);
        const V ox = _mm_sub_ps(x, cx);
        const V oy = _mm_sub_ps(y, cy);
        const V oz = _mm_sub_ps(z, cz);
        const V squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ox, ox), _mm_mul_ps(oy, oy)), _mm_mul_ps(oz, oz));
        const V d = _mm_sqrt_ps(squared);
        const V range = Max(_mm_sub_ps(maxDistance, minDistance), c.span);
        const V nearSide = Max(_mm_sub_ps(_mm_sub_ps(d, r), minDistance), zero);
        const V farSide = Max(_mm_sub_ps(_mm_add_ps(d, r), minDistance), zero);
        const V nearShare = Max(_mm_sub_ps(c.one, _mm_div_ps(nearSide, range)), zero);
        const V farShare = Max(_mm_sub_ps(c.one, _mm_div_ps(farSide, range)), zero);
        const V reach = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(nearShare, nearShare), _mm_mul_ps(farShare, farShare)), c.half);
        const V tooShort = _mm_cmplt_ps(squared, c.lengthFloor);
        const V dx = Select(tooShort, ox, _mm_div_ps(ox, d));
        const V dy = Select(tooShort, oy, _mm_div_ps(oy, d));
        const V dz = Select(tooShort, oz, _mm_div_ps(oz, d));

        const V band1 = _mm_mul_ps(c.k1, _mm_sub_ps(c.twoThirds, _mm_div_ps(wrap, c.six)));
        const V u = _mm_sub_ps(c.quarter, _mm_mul_ps(c.quarter, wrap));
        const V k2u = _mm_mul_ps(c.k2, u);
        float(&w)[ShAccumulator::kCount][4] = out.w[g];
        _mm_store_ps(w[0], _mm_mul_ps(c.k0, _mm_add_ps(_mm_mul_ps(wrap, c.half), c.one)));
        _mm_store_ps(w[1], _mm_mul_ps(band1, dy));
        _mm_store_ps(w[2], _mm_mul_ps(band1, dz));
        _mm_store_ps(w[3], _mm_mul_ps(band1, dx));
        _mm_store_ps(w[4], _mm_mul_ps(_mm_mul_ps(k2u, dx), dy));
        _mm_store_ps(w[5], _mm_mul_ps(_mm_mul_ps(k2u, dy), dz));
        _mm_store_ps(w[6], _mm_mul_ps(_mm_mul_ps(c.k3, u), _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(c.three, dz), dz), c.one)));
        _mm_store_ps(w[7], _mm_mul_ps(_mm_mul_ps(k2u, dx), dz));
        _mm_store_ps(w[8], _mm_mul_ps(_mm_mul_ps(c.k4, u), _mm_sub_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy))));
        _mm_store_ps(out.scale[g], Select(LaneMask(byReach >> l), _mm_mul_ps(reach, given), given));
        live |= uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(reach, zero))) << l;
    }
    return live & ((2u << (n - 1)) - 1);
}

// Light L of group g adds: its colour to the first coefficient only, or spread by its weights.
template <int L>
void AddLane(ShRows& acc, const ShLights& b, const ShWeights& w, int32_t g, bool firstOnly) {
    const V color = _mm_mul_ps(_mm_load_ps(b.color[4 * g + L]), LaneOf<L>(w.scale[g]));
    if (firstOnly) {
        acc.row[0] = _mm_add_ps(acc.row[0], color);
        return;
    }
    for (int32_t i = 0; i < ShAccumulator::kCount; ++i) acc.row[i] = _mm_add_ps(acc.row[i], _mm_mul_ps(color, LaneOf<L>(w.w[g][i])));
}

// The first n lights added in order, those that reach the object only. Answers eObjectLighting_Harmonics
// when one added with a direction.
uint32_t AddLights(ShRows& sh, const ShLights& b, int32_t n, uint32_t byReach, uint32_t firstOnly,
                   const Vector3& centre, float radius) {
    ShWeights w;
    const uint32_t live = WeighLights(b, n, byReach, centre, radius, w);
    // The coefficients stay in registers through the loop.
    ShRows acc = sh;
    for (int32_t g = 0; 4 * g < n; ++g) {
        const uint32_t lights = live >> (4 * g), first = firstOnly >> (4 * g);
        if (lights & 1) AddLane<0>(acc, b, w, g, first & 1);
        if (lights & 2) AddLane<1>(acc, b, w, g, first & 2);
        if (lights & 4) AddLane<2>(acc, b, w, g, first & 4);
        if (lights & 8) AddLane<3>(acc, b, w, g, first & 8);
    }
    sh = acc;
    return (live & ~firstOnly) ? eObjectLighting_Harmonics : 0u;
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
    auto& r = block.mRegisters;
    const LightingConstants& c = Constants();
    const V zero = _mm_setzero_ps();
    uint32_t filled = 0;
    const Vector3 centre = CentreOf(settings.worldMatrix, group.boundingSphere.mCenter);
    const float radius = group.boundingSphere.mRadius;
    ShRows sh = {{zero, zero, zero, zero, zero, zero, zero, zero, zero}};
    ShLights waiting;
    int32_t count = 0;
    uint32_t firstOnly = 0;

    // The slots: which hold a light, where each stands, and the share each hands to the harmonics.
    LightInstance* lights[LightGroupInstance::kSlotCount] = {};
    alignas(16) float positions[LightGroupInstance::kSlotCount][4];
    uint32_t present = 0, mayLight = 0;
    for (int32_t s = 0; s < LightGroupInstance::kSlotCount; ++s) {
        const LightSlot& slot = group.slots[s];
        LightInstance* light = slot.light;
        if (!light || slot.baked) {
            _mm_store_ps(positions[s], _mm_setzero_ps());
            continue;
        }
        lights[s] = light;
        present |= 1u << s;
        const Vector3 position = PositionOf(*light);
        _mm_store_ps(positions[s], Lanes(position));
        const float w = slot.weight;
        if (MayLight(*light, settings)) {
            mayLight |= 1u << s;
            if (w < 1.0f && light->mDiffuseIntensity > kTiny) {
                const Color& e = light->effectiveColor;
                waiting.Put(count++, position, *light, _mm_setr_ps(e.r * w, e.g * w, e.b * w, e.a * w),
                            (1.0f - w) * light->mDiffuseIntensity);
            }
        }
    }

    // Every other light; lights that are no point lights add to the first coefficient only. The slots'
    // shares, first in the list, are the only ones whose colour factor is not taken with the reach.
    const bool lightmapped = settings.lightmapped;
    int32_t fixed = count;
    for (const LightGroupInstance::SHLightEntry& entry : group.pointShEntries) {
        LightInstance* light = entry.light;
        if (!light || entry.baked || light->mDiffuseIntensity <= kTiny || (lightmapped && !light->mbDynamicOnLightMap))
            continue;
        if (count == ShLights::kCapacity) {
            filled |= AddLights(sh, waiting, count, ((1u << count) - 1) & ~((1u << fixed) - 1), firstOnly, centre, radius);
            count = fixed = 0;
            firstOnly = 0;
        }
        const bool point = IsPointKind(light->mLightType.mLightType);
        if (!point) firstOnly |= 1u << count;
        const Color& e = light->effectiveColor;
        waiting.Put(count++, point && !light->transformStale ? light->cachedWorldTransform.mTrans : light->GetPosition(),
                    *light, _mm_setr_ps(e.r, e.g, e.b, e.a), light->mDiffuseIntensity);
    }
    waiting.Pad(count);

    if (present == 0) {
        for (int32_t row : {B::eLightMinDistance, B::eLightInvDeltaDistance, B::eLightPositionX, B::eLightPositionY,
                            B::eLightPositionZ})
            StoreRow(r[row], zero);
        for (int32_t row = B::eLightWrapAroundA; row <= B::eLightPrimaryRimColor; ++row) StoreRow(r[row], zero);
        for (int32_t row = B::eLightColorR; row <= B::eLightRimOcclusion; ++row) StoreRow(r[row], zero);
    } else {
        // An empty slot reads another slot's light; its lane is cleared before it is stored.
        const LightInstance* first = lights[__builtin_ctz(present)];
        const LightInstance* l[LightGroupInstance::kSlotCount];
        for (int32_t s = 0; s < LightGroupInstance::kSlotCount; ++s) l[s] = lights[s] ? lights[s] : first;
#define ENGINE_SLOT_LANES(field) _mm_set_ps(l[0]->field, l[1]->field, l[2]->field, l[3]->field)
        const V w = _mm_set_ps(group.slots[0].weight, group.slots[1].weight, group.slots[2].weight, group.slots[3].weight);
        const V colorR = _mm_mul_ps(ENGINE_SLOT_LANES(effectiveColor.r), w);
        const V colorG = _mm_mul_ps(ENGINE_SLOT_LANES(effectiveColor.g), w);
        const V colorB = _mm_mul_ps(ENGINE_SLOT_LANES(effectiveColor.b), w);
        const V alpha = ENGINE_SLOT_LANES(effectiveColor.a);
        const V colorA = _mm_mul_ps(alpha, w);
        const V maxDistance = ENGINE_SLOT_LANES(mMaxDistance);
        const V minDistance = ENGINE_SLOT_LANES(minDistance);
        const V wrap = ENGINE_SLOT_LANES(wrapAround);
        const V diffuseIntensity = ENGINE_SLOT_LANES(mDiffuseIntensity);
        const V specularIntensity = ENGINE_SLOT_LANES(mSpecularIntensity);
        const V rimIntensity = ENGINE_SLOT_LANES(rimIntensity);
        const V toonOpacity = ENGINE_SLOT_LANES(toonOpacity);
        const V occlusion = ENGINE_SLOT_LANES(lightAmbientOcclusion);
        const V rimWrap = ENGINE_SLOT_LANES(rimWrapAround);
        const V rimOcclusion = ENGINE_SLOT_LANES(rimOcclusion);
#undef ENGINE_SLOT_LANES
        const V inSlot = SlotMask(present);

        // Attenuation: none without reach, a hard edge at Max for a span of at most 0.01, else linear from
        // Min to Max.
        const V span = Max(_mm_sub_ps(maxDistance, minDistance), zero);
        const V noReach = _mm_cmple_ps(maxDistance, c.span);
        const V hardEdge = _mm_cmple_ps(span, c.span);
        const V bias = Select(hardEdge, c.edgeBias, _mm_add_ps(_mm_div_ps(minDistance, span), c.one));
        const V slope = Select(hardEdge, _mm_div_ps(c.edgeSlope, maxDistance), _mm_div_ps(c.minusOne, span));
        StoreRow(r[B::eLightMinDistance], _mm_andnot_ps(noReach, _mm_and_ps(inSlot, bias)));
        StoreRow(r[B::eLightInvDeltaDistance], _mm_andnot_ps(noReach, _mm_and_ps(inSlot, slope)));
        V positionX = _mm_load_ps(positions[3]), positionY = _mm_load_ps(positions[2]),
          positionZ = _mm_load_ps(positions[1]), unused = _mm_load_ps(positions[0]);
        _MM_TRANSPOSE4_PS(positionX, positionY, positionZ, unused);
        StoreRow(r[B::eLightPositionX], positionX);
        StoreRow(r[B::eLightPositionY], positionY);
        StoreRow(r[B::eLightPositionZ], positionZ);
        const V wrapSum = _mm_add_ps(wrap, c.one);
        StoreRow(r[B::eLightWrapAroundA], _mm_and_ps(inSlot, _mm_div_ps(c.one, wrapSum)));
        StoreRow(r[B::eLightWrapAroundB], _mm_and_ps(inSlot, _mm_div_ps(wrap, wrapSum)));
        StoreRow(r[B::eLightToonOpacity], _mm_and_ps(inSlot, toonOpacity));
        StoreRow(r[B::eLightAmbientOcclusion], _mm_and_ps(inSlot, occlusion));

        const V diffuseOn = _mm_and_ps(SlotMask(present & mayLight), _mm_or_ps(_mm_cmpgt_ps(diffuseIntensity, c.tiny),
                                                                               _mm_cmpgt_ps(alpha, c.tiny)));
        const V specularOn = _mm_and_ps(inSlot, _mm_cmpgt_ps(specularIntensity, c.tiny));
        const V rimOn = _mm_and_ps(inSlot, _mm_cmpgt_ps(rimIntensity, c.tiny));
        const V diffuseR = _mm_and_ps(diffuseOn, _mm_mul_ps(colorR, diffuseIntensity));
        const V diffuseG = _mm_and_ps(diffuseOn, _mm_mul_ps(colorG, diffuseIntensity));
        const V diffuseB = _mm_and_ps(diffuseOn, _mm_mul_ps(colorB, diffuseIntensity));
        const V diffuseA = _mm_and_ps(diffuseOn, _mm_mul_ps(colorA, diffuseIntensity));
        const V specularR = _mm_and_ps(specularOn, _mm_mul_ps(colorR, specularIntensity));
        const V specularG = _mm_and_ps(specularOn, _mm_mul_ps(colorG, specularIntensity));
        const V specularB = _mm_and_ps(specularOn, _mm_mul_ps(colorB, specularIntensity));
        const V specularA = _mm_and_ps(specularOn, _mm_mul_ps(colorA, specularIntensity));
        const V rimR = _mm_and_ps(rimOn, _mm_mul_ps(colorR, rimIntensity));
        const V rimG = _mm_and_ps(rimOn, _mm_mul_ps(colorG, rimIntensity));
        const V rimB = _mm_and_ps(rimOn, _mm_mul_ps(colorB, rimIntensity));
        StoreRow(r[B::eLightColorCorrection], diffuseA);
        StoreRow(r[B::eLightColorR], diffuseR);
        StoreRow(r[B::eLightColorG], diffuseG);
        StoreRow(r[B::eLightColorB], diffuseB);
        StoreRow(r[B::eLightSpecularColorR], specularR);
        StoreRow(r[B::eLightSpecularColorG], specularG);
        StoreRow(r[B::eLightSpecularColorB], specularB);
        StoreRow(r[B::eLightRimColorR], rimR);
        StoreRow(r[B::eLightRimColorG], rimG);
        StoreRow(r[B::eLightRimColorB], rimB);
        const V rimWrapRow = _mm_and_ps(inSlot, _mm_add_ps(rimWrap, c.one));
        const V rimOcclusionRow = _mm_and_ps(inSlot, Clamp(_mm_add_ps(rimOcclusion, c.one), c.one, c.two));
        StoreRow(r[B::eLightRimWrapAround], rimWrapRow);
        StoreRow(r[B::eLightRimOcclusion], rimOcclusionRow);
        // Slot 0's colours whole, from lane 3 of each channel.
        StoreRow(r[B::eLight0Color], _mm_shuffle_ps(_mm_unpackhi_ps(diffuseR, diffuseG), _mm_unpackhi_ps(diffuseB, diffuseA),
                                                    _MM_SHUFFLE(3, 2, 3, 2)));
        StoreRow(r[B::eLight0SpecularColor], _mm_shuffle_ps(_mm_unpackhi_ps(specularR, specularG),
                                                            _mm_unpackhi_ps(specularB, specularA), _MM_SHUFFLE(3, 2, 3, 2)));
        if (_mm_movemask_ps(diffuseOn)) filled |= eObjectLighting_Diffuse;
        if (_mm_movemask_ps(specularOn)) filled |= eObjectLighting_Specular;

        // The primary rim light: key lights first, then the strongest rim; the lower slot of equals.
        const int32_t rimBits = _mm_movemask_ps(rimOn);
        int32_t primary = -1;
        float primaryRank = 0.0f;
        for (int32_t s = 0; s < LightGroupInstance::kSlotCount; ++s) {
            if (!(rimBits & (8 >> s))) continue;
            const float rank = (lights[s]->keyLight ? 1000.0f : 0.0f) + lights[s]->rimIntensity;
            if (primary < 0 || rank > primaryRank) {
                primary = s;
                primaryRank = rank;
            }
        }
        if (primary >= 0) {
            filled |= eObjectLighting_Rim;
            const float* at = positions[primary];
            const Vector3 toLight = SafeNormalize(Vector3(at[0], at[1], at[2]) - centre);
            alignas(16) float rim[3][4], wraps[4], occlusions[4];
            _mm_store_ps(rim[0], rimR);
            _mm_store_ps(rim[1], rimG);
            _mm_store_ps(rim[2], rimB);
            _mm_store_ps(wraps, rimWrapRow);
            _mm_store_ps(occlusions, rimOcclusionRow);
            const int32_t k = B::SlotComponent(primary);
            StoreRow(r[B::eLightPrimaryRimDirection], _mm_setr_ps(toLight.x, toLight.y, toLight.z, wraps[k]));
            StoreRow(r[B::eLightPrimaryRimColor], _mm_setr_ps(rim[0][k], rim[1][k], rim[2][k], occlusions[k]));
        } else {
            StoreRow(r[B::eLightPrimaryRimDirection], zero);
            StoreRow(r[B::eLightPrimaryRimColor], zero);
        }
    }

    if (count > 0)
        filled |= AddLights(sh, waiting, count, ((1u << count) - 1) & ~((1u << fixed) - 1), firstOnly, centre, radius);

    for (int32_t i = 0; i < group.directionalShEntries.GetSize(); ++i) {
        const LightGroupInstance::SHLightEntry& entry = group.directionalShEntries[i];
        LightInstance* light = entry.light;
        if (!light || entry.baked || light->mDiffuseIntensity <= kTiny || !MayLight(*light, settings)) continue;
        float weights[ShAccumulator::kCount];
        SH::BasisWeights(light->GetDirection(), light->wrapAround, weights);
        const Color& e = light->effectiveColor;
        const V color = _mm_mul_ps(_mm_setr_ps(e.r, e.g, e.b, e.a), Splat(light->mDiffuseIntensity));
        for (int32_t k = 0; k < ShAccumulator::kCount; ++k)
            sh.row[k] = _mm_add_ps(sh.row[k], _mm_mul_ps(color, Splat(weights[k])));
        filled |= eObjectLighting_Harmonics;
    }

    if (const LightProbeSample* probe = settings.lightProbeSample) {
        // Each channel moved towards the coefficient's luminance by the saturation, then tinted; alpha as it is.
        // Four coefficients at a time, channel by channel.
        const float intensity = settings.envIntensity;
        const V tintR = Splat(settings.envTint.r * intensity), tintG = Splat(settings.envTint.g * intensity),
                tintB = Splat(settings.envTint.b * intensity);
        const V saturation = Splat(settings.envSaturation);
        for (int32_t k = 0; k < 8; k += 4) {
            V p0 = _mm_loadu_ps(probe->mCoefficients[k]), p1 = _mm_loadu_ps(probe->mCoefficients[k + 1]),
              p2 = _mm_loadu_ps(probe->mCoefficients[k + 2]), p3 = _mm_loadu_ps(probe->mCoefficients[k + 3]);
            _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
            const V luminance = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c.red, p0), _mm_mul_ps(c.green, p1)), _mm_mul_ps(c.blue, p2));
            V t0 = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(p0, luminance), saturation), luminance), tintR);
            V t1 = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(p1, luminance), saturation), luminance), tintG);
            V t2 = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(p2, luminance), saturation), luminance), tintB);
            _MM_TRANSPOSE4_PS(t0, t1, t2, p3);
            sh.row[k] = _mm_add_ps(sh.row[k], t0);
            sh.row[k + 1] = _mm_add_ps(sh.row[k + 1], t1);
            sh.row[k + 2] = _mm_add_ps(sh.row[k + 2], t2);
            sh.row[k + 3] = _mm_add_ps(sh.row[k + 3], p3);
            if (k == 0) StoreRow(r[B::eLightReflectionSHParams], _mm_mul_ps(luminance, Splat(intensity)));
        }
        const float* p = probe->mCoefficients[8];
        const V lum = Splat(0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2]);
        const V coefficient = _mm_loadu_ps(p);
        const V tinted = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(coefficient, lum), saturation), lum),
                                    _mm_setr_ps(settings.envTint.r * intensity, settings.envTint.g * intensity,
                                                settings.envTint.b * intensity, 0.0f));
        sh.row[8] = _mm_add_ps(sh.row[8], _mm_shuffle_ps(tinted, _mm_unpackhi_ps(tinted, coefficient), _MM_SHUFFLE(3, 0, 1, 0)));
        filled |= eObjectLighting_Harmonics;
    } else {
        StoreRow(r[B::eLightReflectionSHParams], zero);
    }

    if (LightInstance* light = group.nearestLightmapSpecular) {
        const Vector3 position = PositionOf(*light);
        StoreRow(r[B::eLightmapSpecularPosition],
                 _mm_setr_ps(position.x, position.y, position.z, light->mSpecularIntensity * light->mIntensity));
        filled |= eObjectLighting_LightmapSpecular;
    } else {
        StoreRow(r[B::eLightmapSpecularPosition], zero);
    }

    const Color& a = settings.ambientColor;
    V ambient = _mm_setr_ps(a.r, a.g, a.b, a.a);
    if (LightInstance* light = group.nearestAmbient; light && MayLight(*light, settings)) {
        const Color& e = light->effectiveColor;
        ambient = _mm_add_ps(ambient, _mm_setr_ps(e.r, e.g, e.b, e.a));
    }
    sh.row[0] = _mm_add_ps(sh.row[0], ambient);
    for (int32_t k = 0; k < ShAccumulator::kCount; ++k) StoreRow(r[B::eSHParam0 + k], sh.row[k]);

    const Color& tint = settings.reflectionTint;
    const V reflection = _mm_mul_ps(
        _mm_sqrt_ps(Max(_mm_mul_ps(_mm_setr_ps(tint.r, tint.g, tint.b, 0.0f), Splat(settings.reflectionIntensity)), zero)),
        Splat(settings.reflectionScale));
    StoreRow(r[B::eLightReflectionColor], reflection);
    r[B::eLightReflectionColor][3] = ReflectionMipExponent(MipCountOfWidth(settings.reflectionTextureWidth));

    flags = filled;
}
