// Lights as agent modules of a scene: what a light takes from its keys, where it stands, which groups it is
// in; how a group ranks its lights for an object and how an object's selection spreads them over its slots
// and entries; and key callbacks that destroy agents, lights or groups on the way.

#include "SelectableTestSupport.h"

#include "GameEngine/core/Callbacks.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderPreferences.h"
#include "support/MathExpect.h"

#include <algorithm>
#include <functional>
#include <bit>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using scenetest::SelectableSceneTest;
using testsupport::ExpectVector;

namespace {

// The group a light stands in as long as its "Light Groups" key is left alone. The selection
// fixture further down draws its candidates from this same group.
const Symbol kDefault("default");

// Fixture for lights of two sorts. AddLight makes scene records that turn into agents with a light
// when the scene opens, and SetKey then changes them through their properties. BareLight makes
// lights without an agent whose fields are written directly, so code that asks for an agent or its
// name can't be used on those.
class LightsTest : public SelectableSceneTest {
protected:
    void SetUp() override {
        SelectableSceneTest::SetUp();
        // The base set-up has to run first, since the module's property set is expected to be
        // loaded by now. If it isn't, the fatal assertion ends the set-up before the dereference
        // below, and the test body is skipped.
        PropertySet* module = PropertySet::LoadedSet(LightModule());
        ASSERT_NE(module, nullptr);
        // The light records inherit this set as a parent, so the defaults must be in it before a
        // scene opens and its lights read their keys.
        LightInstance::AddModuleDefaults(*module);
    }
    void TearDown() override {
        // The preferences are one shared object that outlives the test. Resetting them here, and
        // not at the end of a test body, also covers a body that a failed ASSERT left early.
        RenderDevice::RenderPrefs::Get().mbGammaCorrect = false;
        RenderDevice::RenderPrefs::Get().mbLegacyLightLimits = false;
        SelectableSceneTest::TearDown();
    }

    static Handle<PropertySet> LightModule() { return Handle<PropertySet>(String(LightInstance::kModuleFile)); }

    // A record inheriting the light module at a position, added before Open (or created by OpenMore).
    Scene::AgentInfo* AddLight(const char* name, const Vector3& position = Vector3(0, 0, 0)) {
        Scene::AgentInfo* info = mpScene->AddAgentInfo(name, Handle<PropertySet>());
        EXPECT_NE(info, nullptr);
        // An ASSERT can't be used in a function that returns a value, so a failed creation is
        // recorded by the EXPECT and handed to the caller as null.
        if (!info) return nullptr;
        info->mAgentSceneProps.AddParent(LightModule(), true, true, false, false);
        info->mAgentSceneProps.SetKeyValue<Vector3>(AgentSceneKeys::StartPosition(), position, true);
        mPending.push_back({mpScene, info});
        return info;
    }
    // A point light at the origin whose score for an object at the origin of radius 0 is `score`: with
    // specular -1, wrap 0 and the object inside the minimum distance, the score is the brightness, which is the
    // intensity for a white light at dimmer 1.
    Scene::AgentInfo* AddScoredLight(const char* name, float score) {
        Scene::AgentInfo* info = AddLight(name);
        info->mAgentSceneProps.SetKeyValue<float>(Symbol("Light Intensity"), score, true);
        info->mAgentSceneProps.SetKeyValue<float>(Symbol("Light Intensity Specular"), -1.0f, true);
        info->mAgentSceneProps.SetKeyValue<float>(Symbol("Light Min Distance"), 1.0f, true);
        info->mAgentSceneProps.SetKeyValue<float>(Symbol("Light Max Distance"), 10.0f, true);
        return info;
    }
    // Gives null for an agent that doesn't inherit the light module, which the first test checks
    // with "Rock".
    static LightInstance* Light(const char* name) { return LightInstance::GetAgentLight(AgentNamed(name)); }
    template <class T>
    static void SetKey(const char* agent, const char* key, const T& value) {
        // A changed key reaches the light through a callback that may still be pending when
        // SetKeyValue returns. The flush delivers it, so a caller can check the light's fields
        // straight after SetKey. Setting a key to the value it already has tells the light
        // nothing.
        AgentNamed(agent)->GetAgentProps()->SetKeyValue<T>(Symbol(key), value, true);
        PropertySet::FlushPendingCallbacks();
    }
    // The false means look up without creating, so null says that no light or other caller has
    // made the group yet. Tests that want a new group pass true to the scene themselves.
    LightGroup* Group(const char* name) { return mpScene->GetLightGroup(Symbol(name), false); }

    // A light of the scene alone (no agent) with its fields set by hand, at a place.
    LightInstance* BareLight(int32_t type, const Vector3& at, float intensity = 1.0f) {
        mBare.push_back(std::make_unique<LightInstance>(mpScene));
        LightInstance* light = mBare.back().get();
        light->mLightType.mLightType = type;
        light->mColor = Color(1, 1, 1, 1);
        light->mDimmer = 1.0f;
        light->mIntensity = intensity;
        light->minDistance = 0.01f;
        light->cachedWorldTransform.mTrans = at;
        // GetPosition recomputes a stale transform. Marking the cache fresh keeps the place
        // written on the line before, as this light has no agent whose node could supply one.
        light->transformStale = false;
        // The effective colour is derived from the fields set above. They were written without
        // keys, so no callback refreshes it, and this call has to come after them. A test that
        // changes such a field later must call it again.
        light->UpdateEffectiveColor();
        return light;
    }

    // Gives one name for each slot in slot order, with "-" for an empty slot, so the length and
    // the places of the gaps are compared too. The lights must belong to agents.
    static std::vector<std::string> SlotNames(const LightGroupInstance& selection) {
        std::vector<std::string> names;
        for (const LightSlot& slot : selection.slots)
            names.push_back(slot.light ? slot.light->GetAgent()->mName.c_str() : "-");
        return names;
    }
    // Unlike a slot, an entry is taken to hold a light, so there is no placeholder here. The list
    // order is kept because the tests check the ranking through it.
    static std::vector<std::string> EntryNames(const DCArray<LightGroupInstance::SHLightEntry>& entries) {
        std::vector<std::string> names;
        for (const auto& entry : entries) names.push_back(entry.light->GetAgent()->mName.c_str());
        return names;
    }

    // Owns the bare lights. Groups and tests hold plain pointers to them, which stay valid while
    // the vector grows because each light is its own allocation. They are destroyed with the
    // fixture, after TearDown has run.
    std::vector<std::unique_ptr<LightInstance>> mBare;
};

// Apart from its position, no key of the lamp is set, so the values checked here are the ones
// inherited from the module.
TEST_F(LightsTest, ANewLightTakesTheModuleDefaultsAndJoinsTheDefaultGroup) {
    AddLight("Lamp", Vector3(1, 2, 3));
    AddPlain("Rock");
    Open();
    LightInstance* light = Light("Lamp");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(Light("Rock"), nullptr);
    EXPECT_EQ(light->mLightType.mLightType, LightType::ePoint);
    EXPECT_STREQ(LightType::DisplayName(light->mLightType.mLightType), "Point Light");
    EXPECT_EQ(light->mColor.r, 1.0f);
    EXPECT_EQ(light->mColor.a, 1.0f);
    EXPECT_EQ(light->mIntensity, 1.0f);
    EXPECT_EQ(light->mDimmer, 1.0f);
    EXPECT_EQ(light->mMaxDistance, 2.0f);
    EXPECT_EQ(light->minDistance, 0.01f);
    EXPECT_EQ(light->shadowCascades, 1);
    EXPECT_TRUE(light->turnedOn);
    // The light is in exactly this one group, and the group's list holds exactly this light.
    // Membership is recorded on both sides and the two have to agree.
    EXPECT_EQ(light->mGroups, (Set<Symbol>{kDefault}));
    LightGroup* group = Group("default");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->lights, (std::vector<LightInstance*>{light}));
    EXPECT_EQ(mpScene->mLightInstances.GetHead(), light);
    ExpectVector(light->GetPosition(), Vector3(1, 2, 3));

    // Destroying the agent takes the light out of its group and the scene's list.
    Ptr<Agent> lamp = AgentNamed("Lamp");
    Agent::Destroy(lamp);
    PropertySet::FlushPendingCallbacks();
    // The group pointer taken earlier is still used here: a group stays in the scene when its last
    // light leaves.
    EXPECT_TRUE(group->lights.empty());
    EXPECT_TRUE(mpScene->mLightInstances.IsEmpty());
}

// The expected colour is the dark colour blended towards the light colour by the dimmer, then
// multiplied by the intensity. At dimmer 0.5 red is (0.1 + 0.5) / 2 * 2 = 0.6 and blue is (0.3 +
// 1.0) / 2 * 2 = 1.3. Alpha takes no part in this and carries the colour correction, 0.75.
TEST_F(LightsTest, EffectiveColourFollowsDimmerIntensityAndGamma) {
    AddLight("Lamp");
    Open();
    SetKey<Color>("Lamp", "Light Color", Color(0.5f, 0.25f, 1.0f, 1.0f));
    SetKey<Color>("Lamp", "Light Color Dark", Color(0.1f, 0.2f, 0.3f, 1.0f));
    SetKey<float>("Lamp", "Light Intensity", 2.0f);
    SetKey<float>("Lamp", "Light Color Correction", 0.75f);
    // In the gamma case the power 2.2 is applied to the colour before the intensity: red is 2 *
    // 0.5^2.2, about 0.435, and not (2 * 0.5)^2.2, which would be 1. Blue is 1.0, which the power
    // leaves alone, so it stays at 2.
    struct Case {
        float dimmer;
        bool gamma;
        Color expected;
    } cases[] = {
        {0.0f, false, Color(0.2f, 0.4f, 0.6f, 0.75f)},
        {1.0f, false, Color(1.0f, 0.5f, 2.0f, 0.75f)},
        {0.5f, false, Color(0.6f, 0.45f, 1.3f, 0.75f)},
        {1.0f, true, Color(2.0f * std::pow(0.5f, 2.2f), 2.0f * std::pow(0.25f, 2.2f), 2.0f, 0.75f)},
    };
    LightInstance* light = Light("Lamp");
    for (const Case& c : cases) {
        // The preference isn't a key and changing it tells no light. It is set before the dimmer
        // and the notification so that the colour read below was worked out under this case's
        // gamma mode.
        RenderDevice::RenderPrefs::Get().mbGammaCorrect = c.gamma;
        SetKey<float>("Lamp", "Light Dimmer", c.dimmer);
        light->NotifyGroups(3);
        EXPECT_NEAR(light->effectiveColor.r, c.expected.r, 1e-5f) << c.dimmer << " " << c.gamma;
        EXPECT_NEAR(light->effectiveColor.g, c.expected.g, 1e-5f) << c.dimmer << " " << c.gamma;
        EXPECT_NEAR(light->effectiveColor.b, c.expected.b, 1e-5f) << c.dimmer << " " << c.gamma;
        EXPECT_EQ(light->effectiveColor.a, c.expected.a);
    }
}

TEST_F(LightsTest, CascadesAndWrapAreClamped) {
    AddLight("Lamp");
    Open();
    LightInstance* light = Light("Lamp");
    // The count is held within 1 to 10, with both ends allowed: 0 and -3 become 1, 25 becomes 10,
    // and 10 itself passes.
    for (const auto& [value, stored] : std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {-3, 1}, {4, 4}, {10, 10}, {25, 10}}) {
        SetKey<int32_t>("Lamp", "Light Shadow Cascades", value);
        EXPECT_EQ(light->shadowCascades, stored) << value;
    }
    // The lower bound lies just above -1: the bit pattern is about -0.999999, so 1 + wrap stays
    // greater than zero even for a key of -1 or -5. The values are compared as bits because a
    // tolerance would not tell this bound from -1.
    for (const auto& [value, bits] : std::vector<std::pair<float, uint32_t>>{
             {-5.0f, 0xBF7FFFEFu}, {-1.0f, 0xBF7FFFEFu}, {-0.5f, std::bit_cast<uint32_t>(-0.5f)}, {0.25f, std::bit_cast<uint32_t>(0.25f)}}) {
        SetKey<float>("Lamp", "Light Wrap Around", value);
        EXPECT_EQ(std::bit_cast<uint32_t>(light->wrapAround), bits) << value;
    }
}

TEST_F(LightsTest, PositionByKindAndAfterTheNodeMoves) {
    AddLight("Sun");
    AddLight("Lamp", Vector3(4, 5, 6));
    Open();
    // The type is changed after the scene has opened, so the light has to answer for its new kind
    // without being made again.
    SetKey<LightType>("Sun", "Light Type", LightType(LightType::eDirectional));
    LightInstance* sun = Light("Sun");
    LightInstance* lamp = Light("Lamp");
    ExpectVector(sun->GetPosition(), Vector3(0, 0, -1000));
    ExpectVector(lamp->GetPosition(), Vector3(4, 5, 6));
    // The directional kinds that cast shadows are placed like the plain one. For an unturned light
    // at the origin that is 1000 units along negative z, not the place of its node.
    for (int32_t type : {3, 9}) {
        SetKey<LightType>("Sun", "Light Type", LightType(type));
        ExpectVector(sun->GetPosition(), Vector3(0, 0, -1000));
    }
    // For a kind without a position the origin is returned, although the lamp's node still stands
    // at (4, 5, 6).
    for (int32_t type : {6, 11, -1}) {
        SetKey<LightType>("Lamp", "Light Type", LightType(type));
        ExpectVector(lamp->GetPosition(), Vector3(0, 0, 0));
    }
    // The last type tried was -1, which reports the origin wherever the node is. The lamp has to
    // be a point light again before the move can show.
    SetKey<LightType>("Lamp", "Light Type", LightType(LightType::ePoint));
    MoveAgent("Lamp", Vector3(-1, 0, 2));
    // Moving the node only marks the cached transform. The next GetPosition recomputes it and
    // clears the mark, so the flag must be checked before the position is asked for.
    EXPECT_TRUE(lamp->transformStale);
    ExpectVector(lamp->GetPosition(), Vector3(-1, 0, 2));
    EXPECT_FALSE(lamp->transformStale);
}

// The whole text must match a display name, with case ignored and nothing trimmed: "Point Light "
// fails on its trailing space, and "Point shadows" fails although it resembles "Point casting
// shadows".
TEST(LightTypeText, ParsesDisplayNamesIgnoringCase) {
    struct Case {
        const char* text;
        int32_t value; // -100: fails
    } cases[] = {
        {"gObO ShAdOwS", 5}, {"Directional", 0}, {"point light", 1}, {"Directional casting shadows", 3},
        {"DIRECTIONAL SCENE SHADOWS", 9}, {"Point casting shadows", 4}, {"Point Light Simple", 7},
        {"Local Ambient Falloff", 8}, {"Lightmap Specular", 10}, {"Local Ambient Light", 2},
        {"Directional shadows", -100}, {"Point shadows", -100}, {"", -100}, {"Point Light ", -100},
    };
    for (const Case& c : cases) {
        // 42 is not a value that any of the names gives, so finding it afterwards proves that a
        // failed parse leaves the type untouched.
        LightType type(42);
        const bool parsed = type.ParseText(String(c.text));
        EXPECT_EQ(parsed, c.value != -100) << c.text;
        EXPECT_EQ(type.mLightType, parsed ? c.value : 42) << c.text;
    }
    // Its name, as scripts print it, is the display name; a kind without one has the name of any object.
    for (const auto& [value, name] : std::vector<std::pair<int32_t, const char*>>{
             {1, "Point Light"}, {0, "Directional"}, {9, "Directional scene shadows"}, {6, "Rx Object"}}) {
        LightType type(value);
        String text;
        // The name is asked for through the type's description, the route open to code that
        // doesn't know the type. The answer is written into the string passed last.
        MetaPerformOperation(&type, TypeDescriptionOf<LightType>(), nullptr, MetaOperation_QueryName, &text);
        EXPECT_EQ(std::string(text.c_str()), name) << value;
    }
}

TEST_F(LightsTest, ChangingTheGroupsMovesTheLightAndKeepsTheOldGroup) {
    AddLight("Lamp");
    Open();
    Set<Symbol> groups{Symbol("Lantern"), Symbol("Hill")};
    // The new set replaces the old one: the light leaves "default", which isn't in it, and joins
    // the two named groups. Neither existed before, and Group doesn't create, so finding them
    // below shows that the light made them.
    SetKey<Set<Symbol>>("Lamp", "Light Groups", groups);
    LightInstance* lamp = Light("Lamp");
    ASSERT_NE(Group("default"), nullptr);
    EXPECT_TRUE(Group("default")->lights.empty());
    ASSERT_NE(Group("Lantern"), nullptr);
    ASSERT_NE(Group("Hill"), nullptr);
    EXPECT_TRUE(Group("Lantern")->HasLight(lamp));
    EXPECT_TRUE(Group("Hill")->HasLight(lamp));
}

// A key callback that runs before the light's own may destroy the light's group, the light's agent, or
// another light: the light looks its groups up by name each time and the callbacks of a destroyed light go.
TEST_F(LightsTest, KeyCallbacksThatDestroyGroupsAndAgents) {
    AddLight("Lamp");
    AddLight("Other");
    Open();
    LightInstance* lamp = Light("Lamp");
    // The callback below is a lambda turned into a plain function pointer by the unary plus. Such
    // a lambda can't capture, so the name of its victim reaches it through a static.
    static Scene* sScene;
    static const char* sVictim;
    sScene = mpScene;

    // The group goes: a later change of the light skips it.
    LightGroup* group = Group("default");
    ASSERT_NE(group, nullptr);
    // The selection is attached before the groups are deleted, so that the deletion has a
    // selection to detach. Without that its group pointer would be left dangling.
    LightGroupInstance selection;
    selection.SetGroup(group);
    mpScene->DeleteAllLightGroups();
    EXPECT_EQ(selection.group, nullptr) << "a destroyed group leaves its selections without it";
    // The light still names "default" in its set although the group is gone. The change must pass
    // over the missing group and still store the new intensity.
    SetKey<float>("Lamp", "Light Intensity", 3.0f);
    EXPECT_EQ(lamp->mIntensity, 3.0f);
    // Selecting from no group is allowed and leaves the slots empty.
    selection.SelectLights(nullptr, Transform(), 1.0f);
    EXPECT_EQ(selection.slots[0].light, nullptr);

    // A callback destroys the agents (and so the lights) whose key changed, before the light hears of it.
    for (const char* victim : {"Other", "Lamp"}) {
        // "Other" goes first, so that the lamp survives the first round and can show that its own
        // callback still ran. In the second round the lamp is destroyed while its own key change
        // is being delivered.
        sVictim = victim;
        PropertySet* props = AgentNamed("Lamp")->GetAgentProps();
        props->AddKeyCallback(Symbol("Light Dimmer"), NewFunction(+[](float) {
                                  Ptr<Agent> agent = Agent::FindAgent(Symbol(sVictim));
                                  if (agent) Agent::Destroy(agent);
                              }));
        // The two rounds write different values, 0.5 and then 0.25, because an unchanged key would
        // call nothing.
        props->SetKeyValue<float>(Symbol("Light Dimmer"), victim[0] == 'O' ? 0.5f : 0.25f, true);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(Agent::FindAgent(Symbol(victim)), nullptr) << victim;
        // The properties belong to the lamp's agent, so they may be touched after the flush only
        // in the round that destroys the other agent. Clearing the callbacks there keeps the first
        // round's callback from running again beside the second one.
        if (victim[0] == 'O') {
            props->RemoveAllKeyCallbacks(nullptr);
            EXPECT_EQ(Light("Lamp")->mDimmer, 0.5f);
        }
    }
    EXPECT_TRUE(sScene->mLightInstances.IsEmpty());
}

// ---- Groups ---------------------------------------------------------------------------------------------------

TEST_F(LightsTest, LightKindsAndTheNeedForShadows) {
    Open();
    LightGroup* g = mpScene->GetLightGroup(Symbol("g"), true);
    LightInstance* shadow = BareLight(LightType::eDirectionalShadows, Vector3());
    // A shadow light that is switched off still sets the shadow kind, but it doesn't make the
    // group need shadows. This group has no meshes either.
    shadow->turnedOn = false;
    g->AddLight(shadow);
    g->UpdateLightKinds();
    EXPECT_EQ(g->lightKinds, uint32_t(LightGroup::eKindShadow));
    EXPECT_FALSE(g->NeedsShadows());

    LightGroup* h = mpScene->GetLightGroup(Symbol("h"), true);
    h->AddLight(BareLight(LightType::eDirectionalSceneShadows, Vector3()));
    RenderObject_Mesh lit(nullptr, 0);
    // A lit mesh that refuses shadows gives the group no reason to make them, even with a scene
    // shadow light that is on.
    lit.mbReceiveShadowsNew = false;
    h->AddMesh(LightGroup::eMembershipLit, &lit);
    EXPECT_FALSE(h->NeedsShadows());
    RenderObject_Mesh receiver(nullptr, 0);
    h->AddMesh(LightGroup::eMembershipReceiver, &receiver);
    EXPECT_TRUE(h->NeedsShadows());
    // The result is the number of meshes removed, so repeating the call gives 0 and does no harm.
    // With the receiver gone, the next NeedsShadows can be true only through the lit mesh.
    EXPECT_EQ(h->RemoveMesh(LightGroup::eMembershipReceiver, &receiver), 1);
    EXPECT_EQ(h->RemoveMesh(LightGroup::eMembershipReceiver, &receiver), 0);
    // The flag is changed while the mesh is already in the group. The group must read it when
    // asked, not remember it from AddMesh.
    lit.mbReceiveShadowsNew = true;
    EXPECT_TRUE(h->NeedsShadows());
    // The mesh is a local variable and the group lives on in the scene, so its pointer is taken
    // out before the mesh goes.
    h->RemoveMesh(LightGroup::eMembershipLit, &lit);

    // Every kind's bit; 6 and the unknown set none.
    LightGroup* k = mpScene->GetLightGroup(Symbol("k"), true);
    // The bits add up from single flags: the value 48 of the shadow casting kinds is 32 + 16, and
    // HasPointLights tests the bit of value 2. That bit is also set by the simple point light, the
    // local ambient falloff and the lightmap specular kinds, 7, 8 and 10.
    struct Case {
        int32_t type;
        uint32_t bits;
    } cases[] = {{0, 4}, {1, 2}, {2, 8}, {3, 48}, {4, 48}, {5, 48}, {6, 0}, {7, 2}, {8, 2}, {9, 48}, {10, 2}, {11, 0}};
    for (const Case& c : cases) {
        LightInstance* light = BareLight(c.type, Vector3());
        k->AddLight(light);
        k->UpdateLightKinds();
        EXPECT_EQ(k->lightKinds, c.bits) << c.type;
        EXPECT_EQ(k->HasPointLights(), (c.bits & 2) != 0) << c.type;
        // The group must hold one light at a time. The exact comparison in the next round also
        // shows that UpdateLightKinds starts afresh and keeps no bits of the light that left.
        k->RemoveLight(light);
    }
}

TEST(LightCandidateSetTest, SortsByTheRankingRuleWithTiesInArrivalOrder) {
    // Against a stable sort by the ranking rule: ties, key lights, zero of either sign, negative and huge scores.
    const float scores[] = {-2.0f, -0.0f, 0.0f, 0.5f, 1.0f, 3.0f, 1e30f, -1e-30f, 1.0f};
    // The seed is fixed, so a failure comes back with the same candidates on the next run.
    std::mt19937 rng(11);
    LightCandidateSet set;
    // Nine scores, one of them listed twice, give ties in any larger set. The two zeros compare
    // equal and have to keep their arrival order, which a sort by the bare bits of the float would
    // break. Counts 0 and 1 cover the sets with nothing to sort.
    for (size_t count : {0u, 1u, 2u, 5u, 17u, 64u, 70u}) {
        for (int round = 0; round < 20; ++round) {
            set.Clear();
            std::vector<LightCandidate> expected;
            for (size_t i = 0; i < count; ++i) {
                // The index tells the candidates apart.
                LightCandidate candidate{nullptr, scores[rng() % std::size(scores)], rng() % 5 == 0, 0, int32_t(i)};
                set.Insert(candidate);
                expected.push_back(candidate);
            }
            // The library's stable sort under the same rule is the reference: higher score first,
            // key lights before the rest, equal candidates as they arrived.
            std::stable_sort(expected.begin(), expected.end(), &LightCandidateSet::RanksBefore);
            set.Sort();
            ASSERT_EQ(set.Size(), count);
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(set[i].index, expected[i].index) << count << " candidates, round " << round << ", place " << i;
        }
    }
}

TEST(LightCandidateSetTest, DistinctScoresAndScoresBeyondNumbersSortAsAStableSortDoes) {
    // Mostly distinct scores (each counted once), a few repeated or not numbers, key lights mixed in; up to
    // and past 64 of a kind.
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> spread(-5.0f, 50.0f);
    LightCandidateSet set;
    // The sizes 63, 64 and 65 lie on both sides of a block of 64, and 130 goes past two blocks.
    for (size_t count : {2u, 3u, 4u, 7u, 31u, 63u, 64u, 65u, 130u}) {
        for (int round = 0; round < 20; ++round) {
            set.Clear();
            std::vector<LightCandidate> expected;
            for (size_t i = 0; i < count; ++i) {
                float score = spread(rng);
                // The rounds take turns. One in four puts a score that isn't a number at places 4,
                // 13, 22 and so on, and one in four copies the preceding score at places 3, 10, 17
                // and so on. A set of four or fewer gets no such non-number.
                if (round % 4 == 1 && i % 9 == 4) score = std::nanf("");
                if (round % 4 == 2 && i % 7 == 3 && i > 0) score = expected[i - 1].score;
                // Key lights are mixed into the odd rounds, about one in three. Every other round
                // is therefore ranked by score alone.
                LightCandidate candidate{nullptr, score, round % 2 == 1 && rng() % 3 == 0, 0, int32_t(i)};
                set.Insert(candidate);
                expected.push_back(candidate);
            }
            // Not a number ranks after every number (and equal to another such score).
            auto before = [](const LightCandidate& a, const LightCandidate& b) {
                if (a.keyLight != b.keyLight) return a.keyLight;
                // A plain "greater than" isn't a valid order here. A score that isn't a number
                // would count as equal to both 5 and 3 while 5 still ranks before 3, and
                // std::stable_sort may not be given such a rule.
                if (std::isnan(a.score) || std::isnan(b.score)) return !std::isnan(a.score) && std::isnan(b.score);
                return a.score > b.score;
            };
            std::stable_sort(expected.begin(), expected.end(), before);
            set.Sort();
            ASSERT_EQ(set.Size(), count);
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(set[i].index, expected[i].index) << count << " candidates, round " << round << ", place " << i;
        }
    }
}

TEST_F(LightsTest, AGroupOfManyLightsRanksItsNearOnesInGroupOrder) {
    // More lights than one block of the distance cut: every near point or simple light in the group's order,
    // scored as PointScore gives, the far ones left out, other kinds where they go.
    Open();
    LightGroup* g = mpScene->GetLightGroup(Symbol("many"), true);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> place(-30.0f, 30.0f);
    std::vector<LightInstance*> lights;
    for (int i = 0; i < 200; ++i) {
        // Of the 200 lights, 9 are simple ones (places 5, 28, 51 and so on) and 7 are directional
        // (places 7, 38, 69 and so on), which leaves 184 points. The other kinds are scattered
        // through the list, so a point's index in the group differs from its rank among the
        // points.
        const int32_t type = i % 23 == 5 ? LightType::ePointSimple : i % 31 == 7 ? LightType::eDirectional : LightType::ePoint;
        // The intensity runs through 0.5, 1.5, 2.5, 3.5 and 4.5, so the nearest light is not
        // simply the best one. The heights differ from the centre's by 1, so the distance has to
        // take in all three axes.
        LightInstance* light = BareLight(type, Vector3(place(rng), 0.0f, place(rng)), 0.5f + float(i % 5));
        light->mMaxDistance = 20.0f;
        g->AddLight(light);
        lights.push_back(light);
    }
    const Vector3 centre(3.0f, 1.0f, -2.0f);
    const float radius = 1.5f;
    LightCandidateSet points, directionals, simples;
    LightInstance* ambient = nullptr;
    LightInstance* specular = nullptr;
    // The preferred light at place 10 is an ordinary point light, so its tenfold score can change
    // the ranking of the points.
    g->SelectLights(centre, radius, lights[10], points, directionals, simples, ambient, specular);

    std::vector<LightCandidate> expectedPoints, expectedSimples;
    size_t expectedDirectionals = 0;
    for (size_t i = 0; i < lights.size(); ++i) {
        LightInstance* light = lights[i];
        // Directional lights are counted without a distance test: they are candidates however far
        // away they were placed.
        if (light->mLightType.mLightType == LightType::eDirectional) {
            ++expectedDirectionals;
            continue;
        }
        const float d = (light->cachedWorldTransform.mTrans - centre).Length();
        // The distance is measured from the edge of the object's sphere: with radius 1.5 and a
        // maximum of 20, a light is in range up to 21.5 from the centre. A light exactly at the
        // limit is kept.
        if (d - radius > light->mMaxDistance) continue;
        const Color& c = light->mColor;
        // The weights 0.3, 0.59 and 0.11 add up to 1, so the brightness of these white lights at
        // dimmer 1 is just their intensity.
        const float brightness = (0.3f * c.r + 0.59f * c.g + 0.11f * c.b) * light->mIntensity * light->mDimmer;
        if (light->mLightType.mLightType == LightType::ePointSimple) {
            // A simple light is cut by distance like a point, but its score is the brightness
            // alone and doesn't fall off within the range.
            expectedSimples.push_back({light, brightness, false, 0, int32_t(i)});
            continue;
        }
        float score = LightGroup::PointScore(*light, d, radius, brightness);
        if (light == lights[10]) score *= 10.0f;
        // The index is the light's place in the group's list. It equals i because the group
        // started empty and was filled in this order.
        expectedPoints.push_back({light, score, false, 0, int32_t(i)});
    }
    ASSERT_GT(expectedPoints.size(), 64u);
    ASSERT_LT(expectedPoints.size(), 190u);
    std::stable_sort(expectedPoints.begin(), expectedPoints.end(), &LightCandidateSet::RanksBefore);
    std::stable_sort(expectedSimples.begin(), expectedSimples.end(), &LightCandidateSet::RanksBefore);
    ASSERT_EQ(points.Size(), expectedPoints.size());
    for (size_t i = 0; i < expectedPoints.size(); ++i) {
        EXPECT_EQ(points[i].index, expectedPoints[i].index) << i;
        // The scores are compared exactly, without a tolerance, so SelectLights must arrive at the
        // same float as PointScore does for one light.
        EXPECT_EQ(points[i].score, expectedPoints[i].score) << i;
    }
    ASSERT_EQ(simples.Size(), expectedSimples.size());
    for (size_t i = 0; i < expectedSimples.size(); ++i) EXPECT_EQ(simples[i].index, expectedSimples[i].index) << i;
    EXPECT_EQ(directionals.Size(), expectedDirectionals);
    for (LightInstance* light : lights) g->RemoveLight(light);
}

TEST_F(LightsTest, RankingTheCandidatesOfOneObject) {
    Open();
    LightGroup* g = mpScene->GetLightGroup(Symbol("g"), true);
    LightCandidateSet points, directionals, simples;
    LightInstance* ambient = nullptr;
    LightInstance* specular = nullptr;
    // Runs one selection from empty sets, so that the sizes checked afterwards come from that call
    // alone and not from an earlier one.
    auto select = [&](const Vector3& c, float r, LightInstance* preferred) {
        points.Clear();
        directionals.Clear();
        simples.Clear();
        g->SelectLights(c, r, preferred, points, directionals, simples, ambient, specular);
    };

    // Range: distance 5, radius 2: skipped at maximum 2.9, kept at 3.
    LightInstance* far = BareLight(LightType::ePoint, Vector3(5, 0, 0));
    g->AddLight(far);
    for (const auto& [max, kept] : std::vector<std::pair<float, bool>>{{2.9f, false}, {3.0f, true}}) {
        // The check is strict: 5 - 2 = 3 is greater than 2.9 but not greater than 3.
        far->mMaxDistance = max;
        select(Vector3(), 2.0f, nullptr);
        EXPECT_EQ(points.Size(), kept ? 1u : 0u) << max;
    }
    g->RemoveLight(far);

    // The score: min 1, max 1.005, at distance 0 from a point: 2, and 20 as the preferred light.
    LightInstance* near = BareLight(LightType::ePoint, Vector3());
    near->minDistance = 1.0f;
    near->mMaxDistance = 1.005f;
    g->AddLight(near);
    select(Vector3(), 0.0f, nullptr);
    ASSERT_EQ(points.Size(), 1u);
    EXPECT_FLOAT_EQ(points[0].score, 2.0f);
    select(Vector3(), 0.0f, near);
    EXPECT_FLOAT_EQ(points[0].score, 20.0f);

    // A key light ranks first whatever its score.
    LightInstance* key = BareLight(LightType::ePoint, Vector3(), 0.01f);
    key->keyLight = true;
    g->AddLight(key);
    select(Vector3(), 0.0f, nullptr);
    ASSERT_EQ(points.Size(), 2u);
    EXPECT_EQ(points[0].light, key);
    EXPECT_EQ(points[1].light, near);
    g->RemoveLight(key);
    g->RemoveLight(near);

    // Legacy limits: 4, 3, 2, 2, 1 keeps 4 and 3; one directional; no simples.
    for (float score : {2.0f, 4.0f, 1.0f, 3.0f, 2.0f}) {
        // The scores are added out of order, so the two kept under the legacy limits must be the
        // best two and not the first two.
        LightInstance* light = BareLight(LightType::ePoint, Vector3(), score);
        light->mSpecularIntensity = -1.0f;
        light->minDistance = 1.0f;
        light->mMaxDistance = 10.0f;
        g->AddLight(light);
    }
    g->AddLight(BareLight(LightType::eDirectional, Vector3(), 1.0f));
    g->AddLight(BareLight(LightType::eDirectional, Vector3(), 2.0f));
    g->AddLight(BareLight(LightType::ePointSimple, Vector3(), 1.0f));
    select(Vector3(), 0.0f, nullptr);
    // Without the legacy limits nothing is cut, and all five points, both directionals and the
    // simple light remain candidates.
    EXPECT_EQ(points.Size(), 5u);
    EXPECT_EQ(directionals.Size(), 2u);
    EXPECT_EQ(simples.Size(), 1u);
    EXPECT_FLOAT_EQ(directionals[0].score, 2.0f);
    RenderDevice::RenderPrefs::Get().mbLegacyLightLimits = true;
    select(Vector3(), 0.0f, nullptr);
    ASSERT_EQ(points.Size(), 2u);
    EXPECT_FLOAT_EQ(points[0].score, 4.0f);
    EXPECT_FLOAT_EQ(points[1].score, 3.0f);
    EXPECT_EQ(directionals.Size(), 1u);
    EXPECT_FLOAT_EQ(directionals[0].score, 2.0f);
    EXPECT_EQ(simples.Size(), 0u);
    RenderDevice::RenderPrefs::Get().mbLegacyLightLimits = false;

    // The nearest ambient: of two equally near, the earlier; a light of intensity 0 is never a candidate.
    LightInstance* first = BareLight(LightType::eLocalAmbient, Vector3(2, 0, 0));
    LightInstance* second = BareLight(LightType::eLocalAmbient, Vector3(-2, 0, 0));
    LightInstance* dark = BareLight(LightType::eLocalAmbient, Vector3(1, 0, 0), 0.0f);
    // This kind is handed back through an output of its own, like the ambient light.
    LightInstance* lightmapSpecular = BareLight(LightType::eLightmapSpecular, Vector3(9, 0, 0));
    g->AddLight(first);
    g->AddLight(second);
    g->AddLight(dark);
    g->AddLight(lightmapSpecular);
    select(Vector3(), 0.0f, nullptr);
    EXPECT_EQ(ambient, first);
    EXPECT_EQ(specular, lightmapSpecular);
    dark->mIntensity = 1.0f;
    // The intensity was written without a key, so the derived colour has to be refreshed by hand
    // before the light can count as shining.
    dark->UpdateEffectiveColor();
    select(Vector3(), 0.0f, nullptr);
    EXPECT_EQ(ambient, dark);
    // Switching a light off removes it as a candidate just as intensity 0 did, and the choice
    // falls back to the first of the two equal ones.
    dark->turnedOn = false;
    select(Vector3(), 0.0f, nullptr);
    EXPECT_EQ(ambient, first);
}

// ---- Selection ----------------------------------------------------------------------------------------------

class LightSelectionTest : public LightsTest {
protected:
    // Lights "L<score>" in the default group; an object at the origin of radius 0 selects from it.
    void OpenWithScores(const std::vector<float>& scores) {
        // The scores go to the names in turn, so {3, 6} makes Ash 3 and Birch 6. There are seven
        // names, so a test can pass up to seven scores.
        for (size_t i = 0; i < scores.size(); ++i)
            AddScoredLight(Name(i), scores[i]);
        Open();
        mSelection.groupName = kDefault;
        // The group is made when the first light joins it, so the selection can be attached only
        // after Open.
        mSelection.SetGroup(Group("default"));
    }
    static const char* Name(size_t i) {
        static const char* const names[] = {"Ash", "Birch", "Cedar", "Damson", "Elm", "Fir", "Gum"};
        return names[i];
    }
    void Select() {
        mSelection.SelectLights(mSelection.group, Transform(), 1.0f);
        // The flag is cleared by hand after selecting. Finding it set later then shows that a
        // change of a light reached this selection.
        mSelection.needsSelection = false;
    }
    // Slots 1 to n-1 ordered by agent name symbol, as the selection orders them.
    static std::vector<std::string> ByName(std::vector<std::string> names) {
        // The first slot is left where it is, as it belongs to the best ranked light. The others
        // follow the symbols' hash values, which is not the alphabetical order, so the expected
        // names are put through the same rule.
        std::stable_sort(names.begin() + 1, names.end(), [](const std::string& a, const std::string& b) {
            return Symbol(a.c_str()).GetCRC() < Symbol(b.c_str()).GetCRC();
        });
        return names;
    }
    void TearDown() override {
        // The selection lives in the fixture and outlasts the scene. It leaves its group here,
        // before the base class takes the scene down.
        mSelection.SetGroup(nullptr);
        LightsTest::TearDown();
    }

    LightGroupInstance mSelection;
};

// Ranked by score the lights are Birch 6, Damson 5, Fir 4, Ash 3, Elm 2 and Cedar 1. The first
// four take the slots and the other two go to the entries, still in ranking order.
TEST_F(LightSelectionTest, SixLightsFillFourSlotsAndTwoEntries) {
    OpenWithScores({3, 6, 1, 5, 2, 4});
    Select();
    EXPECT_EQ(SlotNames(mSelection), ByName({"Birch", "Damson", "Fir", "Ash"}));
    for (int i = 0; i < 4; ++i) {
        const LightSlot& slot = mSelection.slots[i];
        // The light that ranked fourth holds its slot at half weight here, while the three above
        // it have full weight. It is looked up by light because the order by symbol can put it in
        // any slot but the first.
        const float expected = slot.light == Light("Ash") ? 0.5f : 1.0f;
        EXPECT_FLOAT_EQ(slot.weight, expected) << i;
        // A freshly selected light starts with a count of 2, and a change of the light raises it
        // to 5. The later tests tell the two states apart by these numbers.
        EXPECT_EQ(slot.changeCount, 2.0f) << i;
    }
    EXPECT_EQ(EntryNames(mSelection.pointShEntries), (std::vector<std::string>{"Elm", "Cedar"}));
    EXPECT_EQ(mSelection.pointShEntries[0].changeCount, 2.0f);
    EXPECT_TRUE(mSelection.directionalShEntries.IsEmpty());
    // Even with no directional light the list has room set aside for at least one entry.
    EXPECT_GE(mSelection.directionalShEntries.GetCapacity(), 1);
}

TEST_F(LightSelectionTest, ATieAtTheFourthSlotGoesToTheEntries) {
    // Damson and Elm both score 3 and compete for the last slot. Elm gets it, and Damson, although
    // it comes earlier in the group, goes to the entries ahead of Fir.
    OpenWithScores({6, 5, 4, 3, 3, 1});
    Select();
    std::vector<std::string> slots = SlotNames(mSelection);
    // The order by symbol is of no interest here, so the slots after the first are sorted
    // alphabetically to compare them with a plain list.
    std::sort(slots.begin() + 1, slots.end());
    EXPECT_EQ(slots, (std::vector<std::string>{"Ash", "Birch", "Cedar", "Elm"}));
    for (const LightSlot& slot : mSelection.slots) EXPECT_FLOAT_EQ(slot.weight, 1.0f);
    EXPECT_EQ(EntryNames(mSelection.pointShEntries), (std::vector<std::string>{"Damson", "Fir"}));
}

TEST_F(LightSelectionTest, ChangesMarkTheirLightAndBakedLightsPushedOutGoStale) {
    OpenWithScores({6, 5, 4, 3, 2, 1});
    Select();
    LightInstance* cedar = Light("Cedar");
    // Which slot Cedar got depends on the symbol order, so it is searched for. The pointer is good
    // for checking the change, but after another selection the slot may hold a different light.
    LightSlot* cedarSlot = nullptr;
    for (LightSlot& slot : mSelection.slots)
        if (slot.light == cedar) cedarSlot = &slot;
    ASSERT_NE(cedarSlot, nullptr);
    // Halving red lowers the brightness from 1 to 0.15 + 0.59 + 0.11 = 0.85, and so the score from
    // 4 to 3.4. That is still above Damson's 3, so Cedar keeps a slot in the next selection.
    SetKey<Color>("Cedar", "Light Color", Color(0.5f, 1, 1, 1));
    EXPECT_EQ(cedarSlot->changeCount, 5.0f);
    EXPECT_TRUE(mSelection.needsSelection);
    Select();
    for (const LightSlot& slot : mSelection.slots)
        if (slot.light == cedar) {
            EXPECT_EQ(slot.changeCount, 5.0f) << "kept while it stays in the slots";
        }

    // Damson (score 3, slot 3) is baked; Elm rises above it and Damson drops into the entries.
    for (LightSlot& slot : mSelection.slots)
        if (slot.light == Light("Damson")) slot.baked = true;
    EXPECT_TRUE(mSelection.HasBakedEntries());
    // With Elm at 10, the ranking is Elm, Ash, Birch, Cedar, and Damson falls to fifth place.
    SetKey<float>("Elm", "Light Intensity", 10.0f);
    Select();
    // Damson's baked mark doesn't follow it into the entries. The loss is recorded in bakeStale
    // instead, and the entry starts again with the count of a new light.
    EXPECT_TRUE(mSelection.bakeStale);
    EXPECT_FALSE(mSelection.HasBakedEntries());
    ASSERT_EQ(mSelection.pointShEntries.GetSize(), 2);
    EXPECT_EQ(mSelection.pointShEntries[0].light, Light("Damson"));
    EXPECT_EQ(mSelection.pointShEntries[0].changeCount, 2.0f);
}

TEST_F(LightSelectionTest, AChangeFindsItsLightWhereverTheGroupsListMovedIt) {
    OpenWithScores({6, 5, 4, 3, 2, 1});
    Select();
    // Finds the count by the light itself, in the slots or the entries, so the answer doesn't rely
    // on any stored place. The value -1 means that the selection doesn't hold the light.
    auto countOf = [&](const char* name) {
        for (const LightSlot& slot : mSelection.slots)
            if (slot.light == Light(name)) return slot.changeCount;
        for (const auto& entry : mSelection.pointShEntries)
            if (entry.light == Light(name)) return entry.changeCount;
        return -1.0f;
    };
    // Each step changes the group's list (or not), then one light, without selecting again.
    struct Step {
        const char* what;
        const char* leaves; // a light that leaves the group first, moving the places of those after it
        const char* changed;
    } steps[] = {
        {"a slot", nullptr, "Birch"},
        {"an entry", nullptr, "Fir"},
        {"an entry after an earlier light left", "Ash", "Elm"},
        {"a slot after an earlier light left", "Cedar", "Damson"},
    };
    for (const Step& step : steps) {
        // When Ash leaves, Elm moves from place 4 to 3 in the group's list, while the selection
        // was made with the old places. The change must still find Elm's entry.
        if (step.leaves) SetKey<Set<Symbol>>(step.leaves, "Light Groups", Set<Symbol>{Symbol("elsewhere")});
        const float before = countOf(step.changed);
        // Each step changes a light that no earlier step touched, so its count must still be the 2
        // it got when selected.
        ASSERT_EQ(before, 2.0f) << step.what;
        SetKey<float>(step.changed, "Light Dimmer", 0.9f);
        EXPECT_EQ(countOf(step.changed), 5.0f) << step.what;
        EXPECT_TRUE(mSelection.needsSelection) << step.what;
    }
    // After a new selection the places are current again.
    Select();
    SetKey<float>("Ash", "Light Dimmer", 0.9f);
    EXPECT_EQ(countOf("Ash"), -1.0f) << "a light that left is no longer held";
    // Birch was already set to 0.9 by the first step, so another value is needed for the key to
    // count as changed.
    SetKey<float>("Birch", "Light Dimmer", 0.8f);
    EXPECT_EQ(countOf("Birch"), 5.0f);
}

// A change told twice walks the selections once; whatever lets a selection move on between (selecting again,
// a selection joining) has the next change told to every selection again.
TEST_F(LightSelectionTest, AChangeToldAgainReachesSelectionsThatMovedOn) {
    OpenWithScores({6, 5, 4, 3, 2, 1});
    Select();
    LightInstance* birch = Light("Birch");
    // The return type is spelled out because the two returns, a slot pointer and nullptr, would
    // otherwise give the lambda conflicting types.
    auto birchSlot = [&](LightGroupInstance& selection) -> LightSlot* {
        for (LightSlot& slot : selection.slots)
            if (slot.light == birch) return &slot;
        return nullptr;
    };
    LightGroupInstance joiner;
    joiner.groupName = kDefault;
    struct Step {
        const char* what;
        bool selectAgain; // the selection selects again and its Birch slot is baked
        bool join;        // a selection made from the group alone joins it
    } steps[] = {
        {"told for the first time", false, false},
        {"told again with nothing between", false, false},
        {"after the selection selected again", true, false},
        {"told again after that", false, false},
        {"after a selection joined the group", false, true},
    };
    // Birch starts with a score of 5 and loses 0.25 per step. At the last selection, made by the
    // joiner, its dimmer is 0.8 and its score about 4, still above Damson's 3, so it keeps a slot
    // throughout.
    float dimmer = 1.0f;
    for (const Step& step : steps) {
        if (step.selectAgain) {
            Select();
            ASSERT_NE(birchSlot(mSelection), nullptr) << step.what;
            // Baking is imitated by setting the mark, and the stale flag is cleared so that
            // finding it set below must come from this step's change.
            birchSlot(mSelection)->baked = true;
            mSelection.bakeStale = false;
        }
        if (step.join) {
            // The joiner picks its lights and clears its flag before it joins the group, so it
            // arrives with nothing pending and has to be told of the next change like the older
            // selection.
            joiner.SelectLights(mSelection.group, Transform(), 1.0f);
            joiner.needsSelection = false;
            joiner.SetGroup(mSelection.group);
        }
        dimmer -= 0.05f; // a new value each time: an unchanged key tells nothing
        SetKey<float>("Birch", "Light Dimmer", dimmer);
        EXPECT_TRUE(mSelection.needsSelection) << step.what;
        ASSERT_NE(birchSlot(mSelection), nullptr) << step.what;
        EXPECT_EQ(birchSlot(mSelection)->changeCount, 5.0f) << step.what;
        EXPECT_FALSE(birchSlot(mSelection)->baked) << step.what;
        if (step.selectAgain) {
            EXPECT_TRUE(mSelection.bakeStale) << step.what;
        }
        if (step.join) {
            EXPECT_TRUE(joiner.needsSelection) << step.what;
            ASSERT_NE(birchSlot(joiner), nullptr) << step.what;
            EXPECT_EQ(birchSlot(joiner)->changeCount, 5.0f) << step.what;
        }
    }
    // The joiner is a local variable, so it leaves the group before it is destroyed.
    joiner.SetGroup(nullptr);
}

TEST_F(LightSelectionTest, DirectionalsNeverTakeASlotAndAGroupThatGoesEmptiesTheSelection) {
    OpenWithScores({2});
    AddLight("Moon");
    // The moon is added when the scene is already open, so it takes a second opening step to
    // become an agent that SetKey can reach.
    OpenMore();
    SetKey<LightType>("Moon", "Light Type", LightType(LightType::eDirectional));
    Select();
    // Three slots stay empty although the moon is a candidate: a directional light goes to its own
    // list of entries and doesn't fill up free slots.
    EXPECT_EQ(SlotNames(mSelection), (std::vector<std::string>{"Ash", "-", "-", "-"}));
    EXPECT_EQ(EntryNames(mSelection.directionalShEntries), (std::vector<std::string>{"Moon"}));

    mpScene->DeleteAllLightGroups();
    // Deleting the group clears the slots and entries as well as the pointer, so the selection
    // keeps no light it would no longer be told about. It is also marked so that it will select
    // again.
    EXPECT_EQ(mSelection.group, nullptr);
    EXPECT_TRUE(mSelection.needsSelection);
    EXPECT_EQ(SlotNames(mSelection), (std::vector<std::string>{"-", "-", "-", "-"}));
    EXPECT_TRUE(mSelection.directionalShEntries.IsEmpty());
}

TEST_F(LightSelectionTest, ToonPrioritySortsTheSlots) {
    OpenWithScores({3, 2});
    SetKey<float>("Birch", "Light Toon Priority", 5.0f);
    Select();
    EXPECT_EQ(SlotNames(mSelection), (std::vector<std::string>{"Ash", "Birch", "-", "-"}));
    // The flag is a plain field and nothing happens until the next selection. Birch's priority of
    // 5 then puts it in the first slot, which otherwise goes to the higher score.
    mSelection.sortByToonPriority = true;
    Select();
    EXPECT_EQ(SlotNames(mSelection), (std::vector<std::string>{"Birch", "Ash", "-", "-"}));
}

} // namespace

// ---- The mesh module ----------------------------------------------------------------------------------------

namespace {

// Adds the mesh module's defaults on top of the light module's, so that one scene can hold meshes
// and the lights that light them.
class MeshModuleTest : public LightsTest {
protected:
    void SetUp() override {
        LightsTest::SetUp();
        PropertySet* module = PropertySet::LoadedSet(MeshModule());
        ASSERT_NE(module, nullptr);
        RenderObject_Mesh::AddModuleDefaults(*module);
    }
    static Handle<PropertySet> MeshModule() { return Handle<PropertySet>(String(RenderObject_Mesh::kModuleFile)); }
    Scene::AgentInfo* AddMesh(const char* name, const Vector3& at = Vector3(0, 0, 0)) {
        Scene::AgentInfo* info = mpScene->AddAgentInfo(name, Handle<PropertySet>());
        info->mAgentSceneProps.AddParent(MeshModule(), true, true, false, false);
        info->mAgentSceneProps.SetKeyValue<Vector3>(AgentSceneKeys::StartPosition(), at, true);
        mPending.push_back({mpScene, info});
        return info;
    }
    static RenderObject_Mesh* Mesh(const char* name) { return RenderObject_Mesh::GetAgentMesh(AgentNamed(name)); }
};

TEST_F(MeshModuleTest, KeysReachTheObjectWithTheirChangeBits) {
    AddMesh("Hill");
    Open();
    RenderObject_Mesh* mesh = Mesh("Hill");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->fogNear, 1.0f) << "the keys' defaults replace the constructed 10 and 100";
    EXPECT_EQ(mesh->fogFar, 20.0f);
    EXPECT_EQ(mesh->lightEnvNodeName, Symbol("Head"));
    EXPECT_EQ(mesh->mZFunc.mZTestType, 4);
    EXPECT_EQ(mesh->maskWrite.mVal, 1);
    EXPECT_FALSE(mesh->mbConstantAlpha);

    // The cases build on one another and their order matters. A negative alpha is stored as -1,
    // meaning no constant alpha: the first -5 changes nothing and sets no bits, but after alpha 0
    // the same -5 is a real change and sets 0x12.
    struct Case {
        const char* what;
        std::function<void()> change;
        uint32_t bits;
        // Checks the stored value, because the bits alone don't tell the whole story. An axis
        // scale that is off by 0.00005 is dropped and stays 1, while 0.001 is stored. The
        // emission's alpha holds the colour correction, so the 0.9 of the colour key must not
        // replace the 0.5.
        std::function<bool()> holds;
    } cases[] = {
        {"global scale to its value", [] { SetKey<float>("Hill", "Render Global Scale", 1.0f); }, 0, [] { return true; }},
        {"global scale 2", [] { SetKey<float>("Hill", "Render Global Scale", 2.0f); }, 0x12,
         [=] { return mesh->maxScale == 2.0f && mesh->scaledUp; }},
        {"constant alpha -5", [] { SetKey<float>("Hill", "Render Constant Alpha", -5.0f); }, 0,
         [=] { return mesh->mAlphaStreamValue == -1.0f && !mesh->mbConstantAlpha; }},
        {"constant alpha 0", [] { SetKey<float>("Hill", "Render Constant Alpha", 0.0f); }, 0x12,
         [=] { return mesh->mAlphaStreamValue == 0.0f && mesh->mbConstantAlpha; }},
        {"constant alpha -5 again", [] { SetKey<float>("Hill", "Render Constant Alpha", -5.0f); }, 0x12,
         [=] { return mesh->mAlphaStreamValue == -1.0f && !mesh->mbConstantAlpha; }},
        {"axis scale +0.00005", [] { SetKey<Vector3>("Hill", "Render Axis Scale", Vector3(1.00005f, 1, 1)); }, 0,
         [=] { return mesh->mAxisScale.x == 1.0f; }},
        {"axis scale +0.001", [] { SetKey<Vector3>("Hill", "Render Axis Scale", Vector3(1.001f, 1, 1)); }, 0x12,
         [=] { return mesh->mAxisScale.x == 1.001f; }},
        {"colour correction", [] { SetKey<float>("Hill", "Render Color Correction", 0.5f); }, 0x2,
         [=] { return mesh->mConstantEmission.a == 0.5f; }},
        {"emission keeps the alpha", [] { SetKey<Color>("Hill", "Render Emission Color", Color(0.1f, 0.2f, 0.3f, 0.9f)); },
         0x2, [=] { return mesh->mConstantEmission.r == 0.1f && mesh->mConstantEmission.a == 0.5f; }},
        {"fog colour", [] { SetKey<Color>("Hill", "Fog Mesh Color", Color(0, 0, 1, 1)); }, 0x2,
         [=] { return mesh->fogColor.b == 1.0f && mesh->fogColor.r == 0.0f; }},
        {"depth test", [] { SetKey<bool>("Hill", "Render Depth Test", false); }, 0x10, [=] { return !mesh->mbZTest; }},
        {"light env", [] { SetKey<bool>("Hill", "Render LightEnv Enable", true); }, 0x88, [=] { return mesh->lightEnvEnabled; }},
        {"receive shadows", [] { SetKey<bool>("Hill", "Receive Shadows", false); }, 0x8,
         [=] { return !mesh->mbReceiveShadowsNew; }},
        {"render layer", [] { SetKey<int32_t>("Hill", "Render Layer", 3); }, 0, [=] { return mesh->mRenderLayer == 3; }},
        {"static", [] { SetKey<bool>("Hill", "Render Static", true); }, 0,
         [=] { return (mesh->mRenderCategory & RenderObjectInterface::eCategoryStatic) != 0; }},
    };
    for (const Case& c : cases) {
        // The flags pile up until they are cleared, so without this a case would also show the
        // bits of the cases before it.
        mesh->ClearChangeFlags();
        c.change();
        EXPECT_EQ(mesh->GetChangeFlags(), c.bits) << c.what;
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

TEST_F(MeshModuleTest, AMeshSelectsTheLightsOfTheGroupItsLightingMapVotesFor) {
    AddMesh("Hill");
    AddScoredLight("Lamp", 3.0f);
    AddScoredLight("Torch", 2.0f);
    Open();
    // Torch leaves "default" for "Lantern", so each group holds exactly one light and the name in
    // the first slot tells which group was used.
    SetKey<Set<Symbol>>("Torch", "Light Groups", Set<Symbol>{Symbol("Lantern")});
    Map<Symbol, Symbol> map;
    // Two of the three entries name "Lantern" and one names "default", so the majority picks
    // "Lantern" for the whole object.
    map[Symbol("grass")] = Symbol("Lantern");
    map[Symbol("rock")] = Symbol("Lantern");
    map[Symbol("moss")] = Symbol("default");
    SetKey<Map<Symbol, Symbol>>("Hill", "Render Lighting Groups", map);
    RenderObject_Mesh* mesh = Mesh("Hill");
    EXPECT_FALSE(mesh->mbPreparedToDraw);
    mesh->SelectLights();
    ASSERT_EQ(mesh->GetLightGroupInstances().size(), 1u);
    const LightGroupInstance& selection = *mesh->GetLightGroupInstances()[0];
    EXPECT_EQ(selection.groupName, Symbol("Lantern"));
    EXPECT_EQ(SlotNames(selection), (std::vector<std::string>{"Torch", "-", "-", "-"}));
    // The mesh is entered in the group's lit members too, which is where the group looks when it
    // decides whether it needs shadows.
    EXPECT_EQ(Group("Lantern")->meshes[LightGroup::eMembershipLit].count(mesh), 1u);

    // Without a map the object lights from "default"; the shadow groups are looked up, never made.
    SetKey<Map<Symbol, Symbol>>("Hill", "Render Lighting Groups", Map<Symbol, Symbol>());
    SetKey<Symbol>("Hill", "Render Shadow Receive Group", Symbol("Nowhere"));
    mesh->SelectLights();
    // The map is empty now, and the mesh has to change over completely: Lamp is selected from
    // "default", and the mesh is taken out of the lit members of "Lantern".
    EXPECT_EQ(SlotNames(*mesh->GetLightGroupInstances()[0]), (std::vector<std::string>{"Lamp", "-", "-", "-"}));
    EXPECT_EQ(Group("Lantern")->meshes[LightGroup::eMembershipLit].count(mesh), 0u);
    EXPECT_EQ(Group("Nowhere"), nullptr);
    // A receive group that doesn't exist contains no lights, so the mesh takes shadows from none.
    // The cast group was not set, and the mesh still casts shadows from the lamp.
    EXPECT_FALSE(mesh->ReceivesShadowsFromLight(Light("Lamp")));
    EXPECT_TRUE(mesh->CastsShadowsFromLight(Light("Lamp")));

    // The lamp changes: the selection is marked and picks it again.
    SetKey<float>("Lamp", "Light Dimmer", 0.5f);
    EXPECT_TRUE(mesh->GetLightGroupInstances()[0]->needsSelection);
    // The mesh's own SelectLights clears the mark itself, unlike the bare selection in the earlier
    // tests, where the caller does it.
    mesh->SelectLights();
    EXPECT_FALSE(mesh->GetLightGroupInstances()[0]->needsSelection);
}

} // namespace
