#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(SceneShadowLayers, ChannelSplitByLayerCount) {
    struct Case {
        int32_t layers;
        int32_t channels;
    } cases[] = {{0, 6}, {1, 6}, {6, 6}, {7, 4}, {8, 3}, {9, 3}, {10, 3}, {11, 2}, {12, 2}, {17, 2},
                 {18, 1}, {32, 1}, {33, 0}, {62, 0}, {63, 0}, {64, 0}, {1000, 0}};
    for (const Case& c : cases) EXPECT_EQ(Scene::ShadowChannelCountFor(c.layers), c.channels) << c.layers;

    // Every layer count below 63 names each layer with distinct bits inside the low six.
    for (int32_t n = 1; n < 63; ++n) {
        const int32_t k = Scene::ShadowChannelCountFor(n);
        std::vector<uint32_t> seen;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t bits = Scene::ShadowChannelBitsFor(i, k);
            EXPECT_NE(bits, 0u) << n << " " << i;
            EXPECT_LT(bits, 64u) << n << " " << i;
            for (uint32_t other : seen) EXPECT_NE(bits, other) << n << " " << i;
            seen.push_back(bits);
        }
    }
    EXPECT_EQ(Scene::ShadowChannelBitsFor(-1, 6), 0u);
    EXPECT_EQ(Scene::ShadowChannelBitsFor(70, 0), 71u);
}

// A group needs shadows when it has a turned-on shadow light and an object that receives them; `receives`
// gives it a receiver. A casting light is a turned-on light of a shadow kind.
class ShadowLayersTest : public ::testing::Test {
protected:
    LightGroup* Group(const char* name, bool receives, std::initializer_list<LightInstance*> lights) {
        LightGroup* group = mScene.GetLightGroup(Symbol(name), true);
        if (receives) group->AddMesh(LightGroup::eMembershipReceiver, &mReceiver);
        for (LightInstance* light : lights) group->AddLight(light);
        return group;
    }
    LightInstance* Light(bool casts) {
        mLights.push_back(std::make_unique<LightInstance>(&mScene));
        mLights.back()->mLightType.mLightType = casts ? LightType::eDirectionalShadows : LightType::ePoint;
        return mLights.back().get();
    }
    std::vector<uint32_t> Bits() {
        std::vector<uint32_t> bits;
        mScene.mLightGroups.ForEach([&](LightGroup* g) { bits.push_back(g->mShadowChannelBits); });
        return bits;
    }
    // Declared first: the lights leave the scene before it goes.
    Scene mScene;
    std::vector<std::unique_ptr<LightInstance>> mLights;
    RenderObject_Mesh mReceiver{nullptr, 0};
};

TEST_F(ShadowLayersTest, NoGroupsNoLayers) {
    EXPECT_TRUE(mScene.mbRenderListsChanged);
    EXPECT_FALSE(mScene.HasShadowLayers());
    EXPECT_FALSE(mScene.mbRenderListsChanged);
    EXPECT_EQ(mScene.mShadowChannelCount, 6);
}

TEST_F(ShadowLayersTest, GroupsWithTheSameCastersShareALayer) {
    LightInstance* sun = Light(true);
    LightInstance* lamp = Light(true);
    LightInstance* fill = Light(false);
    LightGroup* a = Group("a", true, {sun, fill});
    LightGroup* b = Group("b", true, {sun});           // same casters as a: fill casts nothing
    LightGroup* c = Group("c", true, {sun, lamp});     // a superset is another layer
    LightGroup* d = Group("d", false, {sun, lamp});    // nothing receives its shadows
    LightGroup* e = Group("e", true, {fill});          // no casting light: no shadows needed
    LightGroup* f = Group("f", true, {});              // no light at all
    LightGroup* g = Group("g", true, {lamp, sun});     // same set as c in another order

    ASSERT_TRUE(mScene.HasShadowLayers());
    EXPECT_EQ(mScene.GetShadowLayerCount(), 2);
    const int32_t expected[] = {0, 0, 1, -1, -1, -1, 1};
    LightGroup* groups[] = {a, b, c, d, e, f, g};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(groups[i]->mShadowLayerIndex, expected[i]) << i;
    EXPECT_EQ(Bits(), (std::vector<uint32_t>{1, 1, 2, 0, 0, 0, 2}));

    // A turned-off light casts nothing: its group needs no layer of its own.
    lamp->turnedOn = false;
    c->OnLightChanged(3, lamp);
    g->OnLightChanged(3, lamp);
    ASSERT_TRUE(mScene.HasShadowLayers());
    EXPECT_EQ(mScene.GetShadowLayerCount(), 1);
    EXPECT_EQ(Bits(), (std::vector<uint32_t>{1, 1, 1, 0, 0, 0, 1}));
    lamp->turnedOn = true;
    c->OnLightChanged(3, lamp);
    g->OnLightChanged(3, lamp);
    ASSERT_TRUE(mScene.HasShadowLayers());
    EXPECT_EQ(Bits(), (std::vector<uint32_t>{1, 1, 2, 0, 0, 0, 2}));

    // Nothing changed: no rebuild. A change of the lists rebuilds on the next ask.
    a->mShadowChannelBits = 99;
    EXPECT_TRUE(mScene.HasShadowLayers());
    EXPECT_EQ(a->mShadowChannelBits, 99u);
    c->RemoveLight(lamp);
    EXPECT_TRUE(mScene.HasShadowLayers());
    EXPECT_EQ(mScene.GetShadowLayerCount(), 2);
    EXPECT_EQ(c->mShadowLayerIndex, 0);
    EXPECT_EQ(Bits(), (std::vector<uint32_t>{1, 1, 1, 0, 0, 0, 2}));
}

TEST_F(ShadowLayersTest, BitsForManyLayers) {
    struct Case {
        int32_t layers;
        std::vector<uint32_t> bits;
    } cases[] = {
        {6, {1, 2, 4, 8, 16, 32}},
        {7, {1, 2, 4, 8, 16, 32, 48}},
        {12, {1, 2, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40}},
    };
    for (const Case& c : cases) {
        Scene& scene = mScene;
        while (LightGroup* group = scene.mLightGroups.PopFront()) LightGroup::Destroy(group);
        scene.MarkRenderListsChanged();
        for (int32_t i = 0; i < c.layers; ++i)
            Group(("g" + std::to_string(c.layers) + "_" + std::to_string(i)).c_str(), true, {Light(true)});
        ASSERT_TRUE(scene.HasShadowLayers());
        EXPECT_EQ(scene.GetShadowLayerCount(), c.layers);
        EXPECT_EQ(Bits(), c.bits) << c.layers;
    }
    EXPECT_EQ(mScene.mShadowChannelCount, 2);

    // 63 layers or more: every layer is its number plus one.
    while (LightGroup* group = mScene.mLightGroups.PopFront()) LightGroup::Destroy(group);
    for (int32_t i = 0; i < 63; ++i) Group(("big" + std::to_string(i)).c_str(), true, {Light(true)});
    ASSERT_TRUE(mScene.HasShadowLayers());
    EXPECT_EQ(mScene.mShadowChannelCount, 0);
    const std::vector<uint32_t> bits = Bits();
    for (int32_t i = 0; i < 63; ++i) EXPECT_EQ(bits[i], uint32_t(i + 1));
}

TEST_F(ShadowLayersTest, ARemovedLightLeavesItsLayers) {
    LightInstance* sun = Light(true);
    Group("a", true, {sun});
    ASSERT_TRUE(mScene.HasShadowLayers());
    ASSERT_EQ(mScene.mShadowLayers[0].mLights.count(sun), 1u);
    mLights.clear();
    EXPECT_TRUE(mScene.mShadowLayers[0].mLights.empty());
    EXPECT_TRUE(mScene.mbRenderListsChanged);
}

} // namespace
