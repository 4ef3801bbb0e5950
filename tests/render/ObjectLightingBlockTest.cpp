// The lighting block of one lit draw, filled on the CPU from a hand-made light selection.

#include "GameEngine/render/LightGroupInstance.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/LightProbeData.h"
#include "GameEngine/render/ObjectLightingBlock.h"
#include "GameEngine/render/ParticlePropertySamples.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/SphericalHarmonics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using B = ObjectLightingBlock;

// A light of no scene, placed by hand, white, reaching from 1 to 10.
struct TestLight {
    // The transform is written straight into the light's cache and marked as not stale, so a test
    // moves or turns a light by assigning cachedWorldTransform directly. The alpha of 0 means a
    // default light adds nothing to the fourth channel.
    explicit TestLight(int32_t type = LightType::ePoint, Vector3 position = Vector3(0, 0, 0))
        : light(static_cast<Scene*>(nullptr)) {
        light.mLightType = LightType(type);
        light.cachedWorldTransform.mTrans = position;
        light.transformStale = false;
        light.effectiveColor = Color(1, 1, 1, 0);
        light.minDistance = 1.0f;
        light.mMaxDistance = 10.0f;
    }
    LightInstance light;
};

// mGroup and its lists hold raw pointers to lights that mLights owns. A test picks lights, places
// them in slots or lists by hand, then calls Build and reads mBlock. Nothing is sorted or weighted
// for it: the selection is used as written.
class ObjectLightingBlockTest : public ::testing::Test {
protected:
    // Each light has its own heap allocation, so the returned pointer stays valid when the vector
    // grows and lasts until the test ends.
    LightInstance* AddLight(int32_t type, Vector3 position) {
        mLights.push_back(std::make_unique<TestLight>(type, position));
        return &mLights.back()->light;
    }
    // Only the selection is reset. mSettings, the bounding sphere and the lights themselves keep
    // their values, so a test that changes those carries them into its next Build.
    void ClearSelection() {
        for (LightSlot& slot : mGroup.slots) slot = LightSlot();
        mGroup.pointShEntries.Clear();
        mGroup.directionalShEntries.Clear();
        mGroup.nearestAmbient = nullptr;
        mGroup.nearestLightmapSpecular = nullptr;
    }
    // A weight of 1 means the slot has the whole light; anything less leaves a share for the
    // harmonics. Calling this again for the same slot replaces what was there.
    void PutInSlot(int32_t slot, LightInstance* light, float weight) {
        mGroup.slots[slot].light = light;
        mGroup.slots[slot].weight = weight;
    }
    // The flag alone picks the list; it is not checked against the light's type, so the caller has
    // to pass a matching pair.
    void AddShEntry(LightInstance* light, bool directional) {
        LightGroupInstance::SHLightEntry entry;
        entry.light = light;
        (directional ? mGroup.directionalShEntries : mGroup.pointShEntries).Push(entry);
    }
    uint32_t Build() {
        // A float made of 0x7f bytes is about 3.4e38, so a register the fill skipped fails a
        // comparison with zero or with a small expected value. It also wipes the results of an
        // earlier Build in the same test.
        std::memset(mBlock.mRegisters, 0x7f, sizeof(mBlock.mRegisters)); // every register must be written
        // The start value is not zero, so a fill that merely added bits to the flags would fail
        // the tests that compare them exactly.
        uint32_t flags = 0xDEAD;
        BuildObjectLightingBlock(mBlock, flags, mGroup, mSettings);
        return flags;
    }
    // Coefficient i is one whole register, with red, green, blue and alpha in components 0 to 3.
    float Sh(int32_t coefficient, int32_t channel) const { return mBlock.mRegisters[B::eSHParam0 + coefficient][channel]; }
    // The comparison is exact and covers alpha too. A NaN also gives false, because NaN != 0.0f
    // holds.
    bool AllShZero() const {
        for (int32_t i = 0; i < 9; ++i)
            for (int32_t c = 0; c < 4; ++c)
                if (Sh(i, c) != 0.0f) return false;
        return true;
    }
    bool AllFinite() const {
        for (const auto& reg : mBlock.mRegisters)
            for (float v : reg)
                if (!std::isfinite(v)) return false;
        return true;
    }

    // Declared before mGroup, so it is destroyed after it, and the group's pointers stay valid for
    // the group's whole life.
    std::vector<std::unique_ptr<TestLight>> mLights;
    LightGroupInstance mGroup;
    LightFillSettings mSettings;
    ObjectLightingBlock mBlock;
};

} // namespace

TEST(ObjectLightingBlockLayout, RegistersMatchTheParameterTableAndItsDefault) {
    InitEffectParameterTables();
    // Field offsets count floats and the block's constants count registers of four floats, hence
    // the factor of 4 below. sSHParam45678 begins four registers after sSHParam0.
    const std::pair<const char*, int32_t> fields[] = {
        {"sLightMinDistance", B::eLightMinDistance}, {"sLightPositionZ", B::eLightPositionZ},
        {"sSHParam0", B::eSHParam0}, {"sSHParam45678", B::eSHParam0 + 4}, {"sLightWrapAroundA", B::eLightWrapAroundA},
        {"sLight0Color", B::eLight0Color}, {"sLightPrimaryRimDirection", B::eLightPrimaryRimDirection},
        {"sLightPrimaryRimColor", B::eLightPrimaryRimColor}, {"sLightColorR", B::eLightColorR},
        {"sLightRimOcclusion", B::eLightRimOcclusion}, {"sLightReflectionColor", B::eLightReflectionColor},
        {"sLightmapSpecularPosition", B::eLightmapSpecularPosition}};
    for (const auto& [name, reg] : fields) {
        const RxEffectParameterField* field = ParameterTypes::FindField(name);
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(int32_t(field->offset), reg * 4) << name;
    }
    const RxEffectParameterDesc& desc = ParameterTypes::Get(eEffectParameter_BufferLights);
    // The sizes must agree before the memcmp below, which reads a whole block through
    // defaultValue. floatCount counts floats, so it is multiplied by 4 to give bytes.
    ASSERT_EQ(desc.floatCount * 4, int32_t(sizeof(ObjectLightingBlock)));
    ASSERT_NE(desc.defaultValue, nullptr);
    const ObjectLightingBlock defaults;
    // Compares bits, so even a -0.0f in one default against 0.0f in the other would fail.
    EXPECT_EQ(std::memcmp(desc.defaultValue, defaults.mRegisters, sizeof(defaults.mRegisters)), 0);
    for (int32_t r = 0; r < B::eRegisterCount; ++r) {
        // By default the fourth component is 1 in the nine harmonic registers and in the two
        // colour registers of light 0; all other floats are 0.
        const bool one = (r >= B::eSHParam0 && r <= B::eSHParam0 + 8) || r == B::eLight0Color || r == B::eLight0SpecularColor;
        for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(defaults.mRegisters[r][c], c == 3 && one ? 1.0f : 0.0f) << r << "." << c;
    }
}

// A built block with no lights is zero throughout, unlike a default-constructed one, which holds
// ones in some fourth components.
TEST_F(ObjectLightingBlockTest, NothingToLightGivesAZeroBlock) {
    EXPECT_EQ(Build(), 0u);
    for (const auto& reg : mBlock.mRegisters)
        for (float v : reg) ASSERT_EQ(v, 0.0f);

    const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The given colour lands in the first harmonic register, alpha included, and all other
    // registers are cleared.
    ClearObjectLightingBlock(mBlock, rgba);
    for (int32_t r = 0; r < B::eRegisterCount; ++r)
        for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(mBlock.mRegisters[r][c], r == B::eSHParam0 ? rgba[c] : 0.0f);
}

// Attenuation is stored as a line, bias + slope * distance. For Max 6 and Min 1 the slope is -1/5
// and the bias 6/5, which gives 1.2 - 0.2 = 1 at distance 1 and 0 at distance 6. A hard edge uses
// bias 256 and slope -256/Max: with Max 4 the line is still 1 at distance 3.984 and reaches 0 at
// 4.
TEST_F(ObjectLightingBlockTest, AttenuationOfEachSlotInItsComponent) {
    struct Case {
        float max, min;
        float bias, slope;
    };
    const Case cases[] = {
        {0.01f, 0.0f, 0.0f, 0.0f},             // no reach at all
        {-5.0f, 0.0f, 0.0f, 0.0f},             //
        {4.0f, 3.995f, 256.0f, -64.0f},        // a hard edge at Max
        {0.02f, 0.01f, 256.0f, -12800.0f},     // a span of exactly 0.01 is still a hard edge
        {6.0f, 1.0f, 1.2f, -0.2f},             // 1 at Min, 0 at Max
        {3.0f, 5.0f, 256.0f, -256.0f / 3.0f},  // Min beyond Max
    };
    // 0.02f is exactly twice 0.01f, since doubling changes only the exponent, so the subtraction
    // does not round and the span sits right on the limit.
    ASSERT_EQ(0.02f - 0.01f, 0.01f) << "the span case needs an exact difference";
    for (const Case& c : cases) {
        for (int32_t slot = 0; slot < 4; ++slot) {
            // Without this the light of the previous slot would remain and its colour would show
            // up in the check of the other components.
            ClearSelection();
            // The x position differs per slot, so a value written for the wrong slot is noticed.
            LightInstance* light = AddLight(LightType::ePoint, Vector3(slot + 1.0f, 2, 3));
            light->mMaxDistance = c.max;
            light->minDistance = c.min;
            PutInSlot(slot, light, 1.0f);
            Build();
            // One register holds one quantity for all four slots, in reverse order: slot 0 is
            // component 3 and slot 3 is component 0.
            const int32_t k = 3 - slot;
            SCOPED_TRACE(testing::Message() << "max " << c.max << " min " << c.min << " slot " << slot);
            EXPECT_FLOAT_EQ(mBlock.mRegisters[B::eLightMinDistance][k], c.bias);
            EXPECT_FLOAT_EQ(mBlock.mRegisters[B::eLightInvDeltaDistance][k], c.slope);
            EXPECT_EQ(mBlock.mRegisters[B::eLightPositionX][k], slot + 1.0f);
            EXPECT_EQ(mBlock.mRegisters[B::eLightColorR][k], 1.0f);
            for (int32_t other = 0; other < 4; ++other) {
                if (other != k) {
                    EXPECT_EQ(mBlock.mRegisters[B::eLightColorR][other], 0.0f) << other;
                }
            }
        }
    }
}

// For a slot weight w the slot lights with w and the harmonics receive w * (1 - w). The distance
// does not scale the slot's harmonic share; it only decides whether there is one.
TEST_F(ObjectLightingBlockTest, TheSlotWeightHandsTheRestToTheHarmonics) {
    LightInstance* light = AddLight(LightType::ePoint, Vector3(0, 0, 3));
    light->effectiveColor = Color(0.8f, 0.4f, 0.2f, 0.0f);
    light->mDiffuseIntensity = 2.0f;
    mGroup.boundingSphere.mRadius = 0.5f;

    PutInSlot(0, light, 1.0f);
    EXPECT_EQ(Build(), uint32_t(eObjectLighting_Diffuse | eObjectLighting_Specular));
    EXPECT_TRUE(AllShZero()) << "a whole slot adds nothing";
    // Colour times weight times diffuse intensity: 0.8 * 1 * 2. The specular colour below leaves
    // the diffuse intensity out and stays at 0.8.
    EXPECT_FLOAT_EQ(mBlock.mRegisters[B::eLight0Color][0], 1.6f);
    EXPECT_FLOAT_EQ(mBlock.mRegisters[B::eLight0SpecularColor][0], 0.8f);

    // With w = 0.5 the slot's red is 0.8 * 0.5 * 2 = 0.8, and the harmonics take 0.5 * 0.5 = 0.25
    // of the light.
    PutInSlot(0, light, 0.5f);
    EXPECT_EQ(Build() & eObjectLighting_Harmonics, uint32_t(eObjectLighting_Harmonics));
    EXPECT_FLOAT_EQ(mBlock.mRegisters[B::eLightColorR][3], 0.8f) << "the slot keeps its half";
    // A quarter of colour x diffuse intensity, spread by the band weights (direction +z).
    EXPECT_NEAR(Sh(0, 0), 0.25f * 0.8f * 2.0f * SH::K0, 1e-6f);
    // Coefficients 1, 2 and 3 follow y, z and x. The light lies on +z, so coefficient 2 gets its
    // green, 0.25 * 0.4 * 2 = 0.2 before the band weight, and coefficient 3 gets nothing.
    EXPECT_NEAR(Sh(2, 1), 0.25f * 0.4f * 2.0f * SH::K1 * 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(Sh(3, 0), 0.0f, 1e-6f);

    // Even the near side of the bounding sphere is too far: 30 - 0.5 - 1 = 28.5 beyond Min,
    // against a range of 9. The light is still in its slot at half weight, so only the reach test
    // can empty the harmonics.
    light->cachedWorldTransform.mTrans = Vector3(0, 0, 30); // out of reach
    Build();
    EXPECT_TRUE(AllShZero());
}

// Light and object share a position, so the offset between them has length zero and normalising it
// plainly would give 0/0. The slot, the rim and the harmonic entry each meet this case in one
// build.
TEST_F(ObjectLightingBlockTest, ALightOnTheObjectsCentreKeepsTheBlockFinite) {
    mSettings.worldMatrix.SetTranslation(Vector3(5, 0, 0));
    LightInstance* slotLight = AddLight(LightType::ePoint, Vector3(5, 0, 0));
    slotLight->rimIntensity = 1.0f;
    // The half weight matters: a whole slot would send nothing to the harmonics and leave that
    // path untested here.
    PutInSlot(0, slotLight, 0.5f);
    AddShEntry(AddLight(LightType::ePointSimple, Vector3(5, 0, 0)), false);
    const uint32_t flags = Build();
    EXPECT_TRUE(flags & eObjectLighting_Harmonics);
    EXPECT_TRUE(AllFinite());
    EXPECT_GT(Sh(0, 0), 0.0f) << "the light still counts, without a direction";
}

// On a lightmapped object a light without mbDynamicOnLightMap loses its diffuse part but keeps
// specular and rim. The harmonic entries and the ambient light are dropped as well, although these
// would all reach the object.
TEST_F(ObjectLightingBlockTest, ALightmappedObjectKeepsOnlyDynamicLightsForDiffuse) {
    mSettings.lightmapped = true;
    LightInstance* baked = AddLight(LightType::ePoint, Vector3(0, 1, 0));
    baked->rimIntensity = 0.5f;
    LightInstance* dynamic = AddLight(LightType::ePoint, Vector3(0, -1, 0));
    dynamic->mbDynamicOnLightMap = true;
    LightInstance* ambient = AddLight(LightType::eLocalAmbient, Vector3(0, 0, 0));
    // At half weight the specular is 1 * 0.5 = 0.5 and the rim 0.5 * 0.5 = 0.25. The half left
    // over would go to the harmonics if the object were not lightmapped.
    PutInSlot(0, baked, 0.5f);
    PutInSlot(1, dynamic, 1.0f);
    AddShEntry(AddLight(LightType::ePoint, Vector3(2, 0, 0)), false);
    AddShEntry(AddLight(LightType::eDirectional, Vector3()), true);
    mGroup.nearestAmbient = ambient;
    const uint32_t flags = Build();
    EXPECT_EQ(mBlock.mRegisters[B::eLightColorR][3], 0.0f) << "no diffuse from the baked light";
    EXPECT_EQ(mBlock.mRegisters[B::eLightSpecularColorR][3], 0.5f) << "its specular stays";
    EXPECT_EQ(mBlock.mRegisters[B::eLightRimColorR][3], 0.25f) << "and its rim";
    EXPECT_EQ(mBlock.mRegisters[B::eLightColorR][2], 1.0f) << "the dynamic light lights";
    EXPECT_TRUE(AllShZero()) << "no harmonics, no ambient";
    EXPECT_EQ(flags, uint32_t(eObjectLighting_Diffuse | eObjectLighting_Specular | eObjectLighting_Rim));

    // Same selection, only the switch differs, which shows that the zeros above came from the
    // lightmapped setting and not from the lights.
    mSettings.lightmapped = false;
    EXPECT_TRUE(Build() & eObjectLighting_Harmonics);
    EXPECT_FALSE(AllShZero());
}

// The three lights lie on different axes, so the stored direction tells which one won: (1, 0, 0)
// would be the strong light, (0, 1, 0) is keyA and (0, 0, -1) would be keyB.
TEST_F(ObjectLightingBlockTest, ThePrimaryRimLight) {
    LightInstance* strong = AddLight(LightType::ePoint, Vector3(3, 0, 0));
    strong->rimIntensity = 5.0f;
    LightInstance* keyA = AddLight(LightType::ePoint, Vector3(0, 2, 0));
    keyA->rimIntensity = 0.5f;
    keyA->keyLight = true;
    keyA->rimWrapAround = 0.25f;
    keyA->rimOcclusion = 3.0f;
    LightInstance* keyB = AddLight(LightType::ePoint, Vector3(0, 0, -2));
    keyB->rimIntensity = 0.5f;
    keyB->keyLight = true;
    PutInSlot(0, strong, 1.0f);
    PutInSlot(1, keyA, 1.0f);
    PutInSlot(2, keyB, 1.0f);
    EXPECT_TRUE(Build() & eObjectLighting_Rim);
    // Key lights outrank a stronger rim; of two equal ones the lower slot wins.
    const float* direction = mBlock.mRegisters[B::eLightPrimaryRimDirection];
    EXPECT_FLOAT_EQ(direction[0], 0.0f);
    EXPECT_FLOAT_EQ(direction[1], 1.0f);
    EXPECT_FLOAT_EQ(direction[2], 0.0f);
    // The fourth component is 1 plus the rim wrap-around: 1 + 0.25.
    EXPECT_FLOAT_EQ(direction[3], 1.25f);
    const float* color = mBlock.mRegisters[B::eLightPrimaryRimColor];
    // White times the rim intensity of 0.5 at full weight. The fourth component holds the
    // occlusion, where 3 is cut to 2.
    EXPECT_FLOAT_EQ(color[0], 0.5f);
    EXPECT_FLOAT_EQ(color[3], 2.0f) << "occlusion clamped";
}

TEST_F(ObjectLightingBlockTest, HarmonicEntriesProbeAndAmbient) {
    // A point entry lights from its side, a local ambient one only the first coefficient, a directional one
    // along its direction.
    AddShEntry(AddLight(LightType::ePoint, Vector3(2, 0, 0)), false);
    Build();
    EXPECT_GT(Sh(3, 0), 0.0f) << "x band";
    EXPECT_NEAR(Sh(2, 0), 0.0f, 1e-7f);

    ClearSelection();
    AddShEntry(AddLight(LightType::eLocalAmbient, Vector3(2, 0, 0)), false);
    // The flags can be 0 while the first coefficient is not: ambient light is written into the
    // block without raising the harmonics flag.
    EXPECT_EQ(Build(), 0u) << "an ambient entry is no harmonic light";
    EXPECT_GT(Sh(0, 0), 0.0f);
    for (int32_t i = 1; i < 9; ++i) EXPECT_EQ(Sh(i, 0), 0.0f);

    ClearSelection();
    LightInstance* sun = AddLight(LightType::eDirectional, Vector3());
    // A directional light takes its direction from its rotation, not its position. The turned +z
    // axis counts as the side the light comes from, so here the y band, coefficient 1, becomes
    // positive.
    sun->cachedWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), -1.5707964f); // +z to +y
    AddShEntry(sun, true);
    EXPECT_EQ(Build(), uint32_t(eObjectLighting_Harmonics));
    EXPECT_NEAR(Sh(1, 0), SH::K1 * 2.0f / 3.0f, 1e-5f);

    ClearSelection();
    LightProbeSample probe;
    probe.mCoefficients[0][0] = 1.0f; // pure red: luminance 0.3
    probe.mCoefficients[1][2] = 1.0f; // pure blue: luminance 0.11
    probe.mCoefficients[3][3] = 0.5f;
    // The settings keep a plain pointer to this local, so it has to stay alive for both builds
    // below.
    mSettings.lightProbeSample = &probe;
    mSettings.envTint = Color(1.0f, 0.5f, 1.0f, 1.0f);
    mSettings.envIntensity = 2.0f;
    mSettings.envSaturation = 0.0f;
    mSettings.ambientColor = Color(0.1f, 0.1f, 0.1f, 0.0f);
    EXPECT_EQ(Build(), uint32_t(eObjectLighting_Harmonics));
    // Saturation 0 replaces the colour with its luminance before tint and intensity: red 0.3 * 1 *
    // 2 + 0.1 = 0.7, green 0.3 * 0.5 * 2 + 0.1 = 0.4. The ambient goes into the first coefficient
    // only, so coefficient 1 gets just 0.11 * 2.
    EXPECT_NEAR(Sh(0, 0), 0.3f * 2.0f + 0.1f, 1e-6f) << "grey at saturation 0, plus the ambient";
    EXPECT_NEAR(Sh(0, 1), 0.3f * 1.0f + 0.1f, 1e-6f);
    EXPECT_NEAR(Sh(1, 2), 0.11f * 2.0f, 1e-6f);
    // The probe's fourth channel passes through as it is; neither the intensity of 2 nor the
    // saturation touches it.
    EXPECT_EQ(Sh(3, 3), 0.5f);
    const float* reflection = mBlock.mRegisters[B::eLightReflectionSHParams];
    // Luminance times intensity, 0.3 * 2, without the ambient that the first coefficient above
    // includes.
    EXPECT_NEAR(reflection[0], 0.6f, 1e-6f);
    EXPECT_NEAR(reflection[1], 0.22f, 1e-6f);
    EXPECT_EQ(reflection[2], 0.0f);

    mSettings.envSaturation = 1.0f;
    Build();
    // At saturation 1 the red stays pure: 1 * 1 * 2 + 0.1. Green has no probe light left and shows
    // the ambient alone.
    EXPECT_NEAR(Sh(0, 0), 2.1f, 1e-6f) << "full colour";
    EXPECT_NEAR(Sh(0, 1), 0.1f, 1e-6f);
}

// The harmonics are built several lights at a time; each coefficient must still hold, to the bit, the sum a
// light-by-light fill makes: the slot's share first, then the entries in list order, those out of reach and
// the ambient kinds (first coefficient only) among them, more lights than one pass takes.
TEST_F(ObjectLightingBlockTest, HarmonicsAddTheirLightsInListOrderToTheBit) {
    mGroup.boundingSphere.mRadius = 0.75f;
    mSettings.worldMatrix.SetTranslation(Vector3(0.5f, -0.25f, 1.0f));
    const Vector3 centre(0.5f, -0.25f, 1.0f);
    LightInstance* slotLight = AddLight(LightType::ePoint, Vector3(2, 1, 0));
    slotLight->mDiffuseIntensity = 1.5f;
    slotLight->wrapAround = 0.3f;
    slotLight->effectiveColor = Color(0.9f, 0.6f, 0.3f, 0.2f);
    PutInSlot(1, slotLight, 0.375f);
    std::vector<LightInstance*> entries;
    // Entries 3, 10 and 17 are ambient; the others alternate between the two point kinds. An odd
    // count cannot divide evenly into passes of an even width, so the last one is partly filled.
    // Entry 0 is out of reach: it is about 7.73 away, 6.98 after the radius, with a range of 3.
    for (int32_t i = 0; i < 21; ++i) {
        const float f = float(i);
        LightInstance* light = AddLight(i % 7 == 3 ? LightType::eLocalAmbient : i % 2 ? LightType::ePointSimple : LightType::ePoint,
                                        Vector3(std::sin(f) * (1.0f + 0.4f * f), std::cos(f * 1.3f) * 3.0f, 0.7f * f - 6.0f));
        light->effectiveColor = Color(0.1f + 0.03f * f, 0.7f - 0.02f * f, 0.3f + 0.01f * f, 0.05f * f);
        light->mDiffuseIntensity = 0.5f + 0.1f * f;
        light->wrapAround = 0.05f * f;
        light->minDistance = 0.25f * f;
        light->mMaxDistance = 3.0f + 0.5f * f;
        AddShEntry(light, false);
        entries.push_back(light);
    }
    // The reach share and direction of a light, as one light alone takes them.
    auto reach = [&](const LightInstance& light, Vector3& toLight) {
        const Vector3 offset = light.cachedWorldTransform.mTrans - centre;
        const float squared = offset.LengthSquared();
        const float d = std::sqrt(squared);
        const float range = std::max(light.mMaxDistance - light.minDistance, 0.01f);
        // Reach is taken at the near and the far side of the bounding sphere, and the squares are
        // averaged. At distance 3 with Min 1 and Max 10 the shares are 1 - 1.25/9 = 0.861 and 1 -
        // 2.75/9 = 0.694, which gives about 0.612.
        const float nearShare = std::max(1.0f - std::max(d - 0.75f - light.minDistance, 0.0f) / range, 0.0f);
        const float farShare = std::max(1.0f - std::max(d + 0.75f - light.minDistance, 0.0f) / range, 0.0f);
        // Each component is divided by d. Multiplying by 1/d could round differently in the last
        // bit, and the final comparison allows no difference.
        toLight = squared < 1e-20f ? offset : Vector3(offset.x / d, offset.y / d, offset.z / d);
        return (nearShare * nearShare + farShare * farShare) * 0.5f;
    };
    ShAccumulator expected;
    auto scaled = [](const Color& c, float f) { return Color(c.r * f, c.g * f, c.b * f, c.a * f); };
    Vector3 toLight;
    // The call also fills toLight, which the next line uses. The share itself is not applied to a
    // slot light, but it must be above zero or the fill would add nothing for it.
    ASSERT_GT(reach(*slotLight, toLight), 0.0f);
    // The slot goes first and the factors are grouped as written, because float sums and products
    // depend on their order.
    SH::AddLight(expected, toLight, scaled(scaled(slotLight->effectiveColor, 0.375f), (1.0f - 0.375f) * 1.5f), 0.3f);
    int32_t outOfReach = 0, ambient = 0;
    for (LightInstance* light : entries) {
        const float share = reach(*light, toLight);
        // Written as a negation so that a NaN share is skipped too.
        if (!(share > 0.0f)) {
            ++outOfReach;
            continue;
        }
        const Color color = scaled(light->effectiveColor, share * light->mDiffuseIntensity);
        if (light->mLightType.mLightType == LightType::eLocalAmbient) {
            ++ambient;
            // Indexes the colour as four floats in a row, which relies on r, g, b and a being
            // adjacent.
            for (int32_t c = 0; c < 4; ++c) expected.mCoefficients[0][c] += (&color.r)[c];
        } else {
            SH::AddLight(expected, toLight, color, light->wrapAround);
        }
    }
    // These counts guard the test itself: if the positions or ranges above are changed, it must
    // still contain both special kinds of entry.
    ASSERT_GT(outOfReach, 0) << "the case needs lights out of reach";
    ASSERT_GT(ambient, 0) << "and lights of the first coefficient only";
    EXPECT_TRUE(Build() & eObjectLighting_Harmonics);
    for (int32_t i = 0; i < ShAccumulator::kCount; ++i)
        for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(Sh(i, c), expected.mCoefficients[i][c]) << i << "." << c;
}

TEST_F(ObjectLightingBlockTest, LightmapSpecularAndReflection) {
    LightInstance* specular = AddLight(LightType::eLightmapSpecular, Vector3(1, 2, 3));
    specular->mIntensity = 2.0f;
    specular->mSpecularIntensity = 0.5f;
    mGroup.nearestLightmapSpecular = specular;
    // Each reflection channel is the square root of tint times intensity, times the scale: sqrt(4
    // * 0.25) * 6 = 6 and sqrt(1 * 0.25) * 6 = 3. The negative channel is expected as 0, where a
    // bare square root would give NaN.
    mSettings.reflectionTint = Color(4.0f, 1.0f, -1.0f, 1.0f);
    mSettings.reflectionIntensity = 0.25f;
    mSettings.reflectionScale = 6.0f;
    mSettings.reflectionTextureWidth = 128; // eight levels
    // The lightmap specular light takes no slot and raises only its own flag.
    EXPECT_EQ(Build(), uint32_t(eObjectLighting_LightmapSpecular));
    const float* position = mBlock.mRegisters[B::eLightmapSpecularPosition];
    EXPECT_EQ(position[0], 1.0f);
    EXPECT_EQ(position[2], 3.0f);
    EXPECT_EQ(position[3], 1.0f);
    const float* reflection = mBlock.mRegisters[B::eLightReflectionColor];
    EXPECT_FLOAT_EQ(reflection[0], 6.0f);
    EXPECT_FLOAT_EQ(reflection[1], 3.0f);
    EXPECT_EQ(reflection[2], 0.0f);
    // The fourth component is the mip exponent: width 128 has eight levels, and 2 to the power 3
    // is 8.
    EXPECT_EQ(reflection[3], 3.0f);
}

// The exponent is the base-2 logarithm of the level count rounded up, so 5 to 8 levels all give 3.
// One level gives 1 rather than 0, and counts of zero or less give 0.
TEST(ObjectLightingBlockReflection, MipExponent) {
    const std::pair<int32_t, float> cases[] = {{0, 0.0f}, {1, 1.0f}, {2, 1.0f}, {3, 2.0f}, {4, 2.0f},
                                               {5, 3.0f}, {8, 3.0f}, {9, 4.0f}, {-7, 0.0f}};
    for (const auto& [count, exponent] : cases) EXPECT_EQ(ReflectionMipExponent(count), exponent) << count;
    // Halving with rounding down until 1 is reached counts the levels: 200, 100, 50, 25, 12, 6, 3,
    // 1 makes 8, the same as for 128. Widths of zero or less have none.
    const std::pair<int32_t, int32_t> widths[] = {{0, 0}, {-4, 0}, {1, 1}, {2, 2}, {128, 8}, {200, 8}};
    for (const auto& [width, count] : widths) EXPECT_EQ(MipCountOfWidth(width), count) << width;
}
