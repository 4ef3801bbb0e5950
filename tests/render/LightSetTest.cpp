// Light sets against light groups: which lights count, when a set matches a group, and what adding and
// removing do.

#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/LightSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The fixture owns what a test makes. Its destructor body destroys the groups first, and only then
// do the member vectors go, so a group is gone before the lights that were added to it.
class LightSetTest : public ::testing::Test {
protected:
    ~LightSetTest() override {
        for (LightGroup* group : mGroups) LightGroup::Destroy(group);
    }
    // Builds the light without a scene and sets type and switch directly. The returned pointer
    // stays good while mLights grows, because the vector moves its unique_ptrs and not the lights
    // themselves.
    LightInstance* Light(int32_t type, bool on = true) {
        mLights.push_back(std::make_unique<LightInstance>(static_cast<Scene*>(nullptr)));
        mLights.back()->mLightType.mLightType = type;
        mLights.back()->turnedOn = on;
        return mLights.back().get();
    }
    // Passes each listed light to AddLight in order, repeats included, so {sun, lamp, sun} makes
    // three calls.
    LightGroup* Group(std::initializer_list<LightInstance*> lights) {
        mGroups.push_back(LightGroup::Create(nullptr, Symbol("group")));
        for (LightInstance* light : lights) mGroups.back()->AddLight(light);
        return mGroups.back();
    }
    static LightSet SetOf(std::initializer_list<LightInstance*> lights) {
        LightSet set;
        for (LightInstance* light : lights) set.insert(light);
        return set;
    }

    std::vector<std::unique_ptr<LightInstance>> mLights;
    std::vector<LightGroup*> mGroups;
};

TEST_F(LightSetTest, OnlySwitchedOnShadowLightsCountAndASetMatchesExactlyThem) {
    LightInstance* sun = Light(LightType::eDirectionalShadows);
    LightInstance* lamp = Light(LightType::ePointShadows);
    LightInstance* gobo = Light(LightType::eGoboShadows);
    LightInstance* sceneSun = Light(LightType::eDirectionalSceneShadows);
    LightInstance* offLamp = Light(LightType::ePointShadows, false);
    LightInstance* plain = Light(LightType::ePoint);
    LightInstance* ambient = Light(LightType::eLocalAmbient);

    LightGroup* none = Group({plain, offLamp, ambient});
    // Only sun and lamp count here: plain casts no shadows and offLamp is switched off.
    LightGroup* two = Group({plain, sun, lamp, offLamp});
    LightGroup* twice = Group({sun, lamp, sun}); // a light listed under two of its names
    LightGroup* all = Group({sun, lamp, gobo, sceneSun});

    // A match has to hold in both directions. For the group two, which counts {sun, lamp}, a set
    // that also has gobo fails and a set without lamp fails as well.
    const struct {
        const char* what;
        const LightGroup* group;
        LightSet set;
        bool matches;
    } kCases[] = {
        {"no shadow light, empty set", none, SetOf({}), true},
        {"no shadow light, a set with one", none, SetOf({sun}), false},
        {"the same two", two, SetOf({sun, lamp}), true},
        {"a proper subset of the set", two, SetOf({sun, lamp, gobo}), false},
        {"one light more than the set", two, SetOf({sun}), false},
        {"the switched-off light is not wanted", two, SetOf({sun, lamp, offLamp}), false},
        {"a light listed twice counts once", twice, SetOf({sun, lamp}), true},
        {"every shadow kind", all, SetOf({sun, lamp, gobo, sceneSun}), true},
    };
    for (const auto& c : kCases) EXPECT_EQ(LightSetMatchesGroup(c.set, *c.group), c.matches) << c.what;

    LightSet set;
    LightSetAddGroup(set, *none);
    EXPECT_TRUE(set.empty()) << "a group without shadow lights adds nothing";
    // Both groups count the same two lights, so the second call finds them held already and the
    // set stays at two.
    LightSetAddGroup(set, *two);
    LightSetAddGroup(set, *twice);
    EXPECT_EQ(set, SetOf({sun, lamp}));
    EXPECT_TRUE(LightSetMatchesGroup(set, *two));

    LightSetRemove(set, plain); // not held: no change
    LightSetRemove(set, gobo);
    EXPECT_EQ(set, SetOf({sun, lamp}));
    // Lamp still counts in the group two, so the remaining {sun} is one light short and no longer
    // matches.
    LightSetRemove(set, lamp);
    EXPECT_EQ(set, SetOf({sun}));
    EXPECT_FALSE(LightSetMatchesGroup(set, *two));
}

} // namespace
