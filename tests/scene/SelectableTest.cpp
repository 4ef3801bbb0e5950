// The selectable module: its place on the one ordered list, its box from the agent's keys, picking under
// screen points through the scene's camera, the screen outline and the occlusion test.

#include "SelectableTestSupport.h"

#include "GameEngine/core/MemoryPool.h"


#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace scenetest;

class SelectableTest : public SelectableSceneTest {};

TEST_F(SelectableTest, TheModuleFileHoldsItsDefaults) {
    PropertySet set;
    Selectable::AddModuleDefaults(set);
    const Vector3* min = set.GetKeyValuePtr<Vector3>(Symbol("Extents Min"), true);
    const Vector3* max = set.GetKeyValuePtr<Vector3>(Symbol("Extents Max"), true);
    const Color* color = set.GetKeyValuePtr<Color>(Symbol("Selection Color"), true);
    const bool* selectable = set.GetKeyValuePtr<bool>(Symbol("Game Selectable"), true);
    const bool* forceDraw = set.GetKeyValuePtr<bool>(Symbol("Selectable force draw"), true);
    ASSERT_TRUE(min && max && color && selectable && forceDraw);
    ExpectVector(*min, Vector3(-0.5f, -0.5f, -0.5f));
    ExpectVector(*max, Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(color->g, 1.0f);
    EXPECT_EQ(color->b, 0.0f);
    EXPECT_TRUE(*selectable);
    EXPECT_FALSE(*forceDraw);
}

TEST_F(SelectableTest, OnlyAgentsInheritingTheModuleGetOne) {
    Add("door", Vector3(0, 0, 0));
    AddPlain("rock");
    Open();
    EXPECT_NE(Selectable::GetAgentSelectable(AgentNamed("door")), nullptr);
    EXPECT_EQ(Selectable::GetAgentSelectable(AgentNamed("rock")), nullptr);
    EXPECT_EQ(Selectable::GetCount(), 1);
    EXPECT_EQ(Selectable::GetAgentSelectable(AgentNamed("door"))->GetAgent(), AgentNamed("door"));
}

// An agent's selectable, like any made through the description, is an element of the "Selectable" pool.
TEST_F(SelectableTest, SelectablesAreElementsOfTheirOwnPool) {
    MemoryPool& pool = Selectable::Pool();
    EXPECT_STREQ(pool.Name(), "Selectable");
    const uint64_t before = pool.BytesUsed();
    MetaClassDescription* type = TypeDescriptionOf<Selectable>();
    void* made = type->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(pool.BytesUsed(), before + uint64_t(pool.ElementSize()));
    type->Delete(made);
    EXPECT_EQ(pool.BytesUsed(), before);
    Add("door", Vector3(0, 0, 0));
    Open();
    ASSERT_NE(Selectable::GetAgentSelectable(AgentNamed("door")), nullptr);
    EXPECT_EQ(pool.BytesUsed(), before + uint64_t(pool.ElementSize()));
}

TEST_F(SelectableTest, TheListKeepsBlockersFirstAndNonSelectablesLast) {
    // Created in this order: A blocker, then Door and Chair (not game-selectable).
    Add("blocker A", Vector3(0, 0, 0));
    Add("Door", Vector3(0, 0, 0));
    Add("Chair", Vector3(0, 0, 0), false);
    Open();
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"blocker A", "Door", "Chair"}));

    // A new selectable goes right after the leading blockers.
    auto* fresh = new Selectable();
    EXPECT_EQ(Selectable::GetHead()->GetNext(), fresh);
    delete fresh;

    struct Step {
        const char* agent;
        bool selectable;
        std::vector<std::string> order;
    } steps[] = {
        {"Door", false, {"blocker A", "Chair", "Door"}},
        {"Door", true, {"blocker A", "Door", "Chair"}},
        // The same value again moves nothing.
        {"Door", true, {"blocker A", "Door", "Chair"}},
        // A non-selectable blocker is an ordinary non-selectable entry.
        {"blocker A", false, {"Door", "Chair", "blocker A"}},
        {"blocker A", true, {"blocker A", "Door", "Chair"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.agent) + (step.selectable ? " on" : " off"));
        SetSelectable(step.agent, step.selectable);
        EXPECT_EQ(ListNames(), step.order);
        EXPECT_EQ(Selectable::GetCount(), 3);
    }
}

TEST_F(SelectableTest, BlockerIsACaseSensitivePrefix) {
    Add("blocker 1", Vector3(0, 0, 0));
    Add("blocker 2", Vector3(0, 0, 0));
    Open();
    Add("Blocker 3", Vector3(0, 0, 0));
    Add("blocker 4", Vector3(0, 0, 0));
    OpenMore();
    // "Blocker 3" is no blocker: the fourth, made after it, goes in front of it.
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"blocker 1", "blocker 2", "blocker 4", "Blocker 3"}));
}

TEST_F(SelectableTest, TheBoxFollowsTheKeysAndIsGivenThicknessOnceAtAttach) {
    Add("flat", Vector3(0, 0, 0), true, Vector3(1, 1, 1), Vector3(0, 0, 0));
    Open();
    Selectable* s = Selectable::GetAgentSelectable(AgentNamed("flat"));
    ASSERT_NE(s, nullptr);
    ExpectVector(s->GetBoundingBox().mMin, Vector3(1, 1, 1));
    ExpectVector(s->GetBoundingBox().mMax, Vector3(1.001f, 1.001f, 1.001f));
    // Later changes are taken as they come.
    AgentNamed("flat")->GetAgentProps()->SetKeyValue<Vector3>(Symbol("Extents Max"), Vector3(0, 2, 0), true);
    PropertySet::FlushPendingCallbacks();
    ExpectVector(s->GetBoundingBox().mMax, Vector3(0, 2, 0));
}

TEST_F(SelectableTest, DestroyingTheAgentTakesItsSelectableOffTheList) {
    Add("a", Vector3(0, 0, 0));
    Add("b", Vector3(0, 0, 0));
    Open();
    Ptr<Agent> a(AgentNamed("a"));
    Agent::Destroy(a);
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Selectable::GetTail(), Selectable::GetHead());
}

TEST_F(SelectableTest, CrossBoxRegionCases) {
    const BoundingBox box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    struct Case {
        const char* name;
        Vector3 o, e;
        bool originInsideHits;
        float t;
    } cases[] = {
        {"through along z", {0, 0, -3}, {0, 0, 3}, false, 1.0f / 3.0f},
        {"through along -x", {5, 0, 0}, {-5, 0, 0}, false, 0.4f},
        {"origin inside, pixel ray", {0, 0, 0}, {0, 0, 5}, false, Selectable::kNoHit},
        {"origin inside, logical ray", {0, 0, 0}, {0, 0, 5}, true, 0.0f},
        {"end inside", {0, 0, -5}, {0, 0, 0.5f}, false, 1.0f},
        {"both on one side", {2, 0, -5}, {2, 0, 5}, false, Selectable::kNoHit},
        {"passes beside a corner", {-3, 2.5f, 0}, {3, -0.5f + 3.5f, 0}, false, Selectable::kNoHit},
        {"grazes an edge", {-3, 1, -1}, {3, 1, -1}, false, 1.0f / 3.0f},
        {"misses diagonally", {-3, 0, 0}, {0, 3, 0}, false, Selectable::kNoHit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Selectable::CrossBox(box, c.o, c.e, c.originInsideHits), c.t, 1e-6f);
    }
}

TEST_F(SelectableTest, PickingTakesPriorityThenDistanceThenListOrder) {
    // Camera at z = -10 looking along +z; the screen centre's ray runs down the z axis.
    Add("far", Vector3(0, 0, 5));
    Add("near", Vector3(0, 0, 0));
    Add("beside", Vector3(4, 0, 0));
    Open();
    EXPECT_EQ(PickLogical(0.5f, 0.5f), "near");
    EXPECT_EQ(PickPixelAtCentre(), "near");

    // Equal distance: list order decides, and blockers lead the list.
    Scene* other = OpenSecondScene({{"twin", Vector3(0, 0, 0)}, {"blocker twin", Vector3(0, 0, 0)}});
    EXPECT_EQ(PickLogical(0.5f, 0.5f, true, other), "blocker twin");

    // A scene of higher render priority wins over a nearer box.
    other->SetRenderPriority(5);
    MoveAgent("twin", Vector3(0, 0, 20));
    MoveAgent("blocker twin", Vector3(0, 0, 30));
    EXPECT_EQ(PickLogical(0.5f, 0.5f), "twin");
    other->SetRenderPriority(0);
    EXPECT_EQ(PickLogical(0.5f, 0.5f), "near");
    // The scene filter keeps the search in one scene.
    EXPECT_EQ(PickLogical(0.5f, 0.5f, true, other), "twin");
    // Below the lowest priority a scene is never picked.
    other->SetRenderPriority(-20000);
    EXPECT_EQ(PickLogical(0.5f, 0.5f, true, other), "");
}

TEST_F(SelectableTest, AgentsThatAreNeverPicked) {
    Add("near", Vector3(0, 0, 0));
    Add("far", Vector3(0, 0, 5));
    Add("off", Vector3(0, 0, -5), false);
    Open();
    EXPECT_EQ(PickLogical(0.5f, 0.5f), "near");
    // Not game-selectable: only without the game-selectable-only flag.
    EXPECT_EQ(PickLogical(0.5f, 0.5f, false), "off");
    SetSelectable("off", true);
    EXPECT_EQ(PickLogical(0.5f, 0.5f), "off");
    SetSelectable("off", false);

    AgentNamed("near")->SetHidden(true);
    EXPECT_EQ(PickLogical(0.5f, 0.5f), "far");
    AgentNamed("near")->SetHidden(false);

    mpScene->mbInputEnabled = false;
    EXPECT_EQ(PickLogical(0.5f, 0.5f), "");
    mpScene->mbInputEnabled = true;
    mpScene->mbHidden = true;
    EXPECT_EQ(PickLogical(0.5f, 0.5f), "");
    mpScene->mbHidden = false;

    // Without a camera nothing in the scene is picked.
    Camera* camera = mpScene->GetActiveCamera();
    ASSERT_NE(camera, nullptr);
    mpScene->RemoveCamera(camera);
    EXPECT_EQ(PickLogical(0.5f, 0.5f), "");
    mpScene->AddCamera(camera);
}

TEST_F(SelectableTest, TheCamerasOwnAgentIsNeverPicked) {
    // Its box holds the camera, so a logical ray would meet it at t = 0.
    mbCameraSelectable = true;
    Open();
    EXPECT_NE(Selectable::GetAgentSelectable(AgentNamed("camera")), nullptr);
    EXPECT_EQ(PickLogical(0.5f, 0.5f), "");
    std::map<float, Ptr<Agent>> all;
    Selectable::FindAllAtLogicalScreenPos(all, 0.5f, 0.5f, false, nullptr);
    EXPECT_TRUE(all.empty());
}

TEST_F(SelectableTest, ACameraInsideABox) {
    // The box holds the camera (at z = -10): a pixel ray never picks it, a logical ray picks it at t = 0.
    Add("room", Vector3(0, 0, -10));
    Add("crate", Vector3(0, 0, 0));
    Open();
    EXPECT_EQ(PickPixelAtCentre(), "crate");
    EXPECT_EQ(PickLogical(0.5f, 0.5f), "room");
    std::map<float, Ptr<Agent>> all;
    Selectable::FindAllAtLogicalScreenPos(all, 0.5f, 0.5f, true, nullptr);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.begin()->first, 0.0f);
    EXPECT_EQ(all.begin()->second->mName, "room");
    EXPECT_EQ(all.rbegin()->second->mName, "crate");
}

TEST_F(SelectableTest, CollectingListsHitsByParameterAndKeepsTheFirstOfATie) {
    Add("far", Vector3(0, 0, 5));
    Add("near", Vector3(0, 0, 0));
    Add("twin of near", Vector3(0, 0, 0));
    Add("aside", Vector3(6, 0, 0));
    Open();
    std::map<float, Ptr<Agent>> all;
    Selectable::FindAllAtLogicalScreenPos(all, 0.5f, 0.5f, true, nullptr);
    std::vector<std::string> names;
    for (auto& [t, agent] : all) names.push_back(agent->mName.c_str());
    // A newer game-selectable entry goes in front of the older ones: the twin is met first.
    EXPECT_EQ(names, (std::vector<std::string>{"twin of near", "far"}));
    Selectable::FindAllAtLogicalScreenPos(all, 0.0f, 0.0f, true, nullptr);
    EXPECT_TRUE(all.empty());
}

TEST_F(SelectableTest, SingleAgentTests) {
    Add("near", Vector3(0, 0, 0));
    Add("room", Vector3(0, 0, -10));
    Open();
    Selectable* near = Selectable::FindOnList(AgentNamed("near"));
    Selectable* room = Selectable::FindOnList(AgentNamed("room"));
    ASSERT_TRUE(near && room);
    const WindowCentre centre = Centre();
    EXPECT_TRUE(near->IsUnderScreenPos(centre.x, centre.y));
    EXPECT_FALSE(near->IsUnderScreenPos(0, 0));
    EXPECT_TRUE(near->IsAtLogicalScreenPos(0.5f, 0.5f));
    EXPECT_FALSE(near->IsAtLogicalScreenPos(0.05f, 0.05f));
    // From inside: the pixel form says no, the logical form yes.
    EXPECT_FALSE(room->IsUnderScreenPos(centre.x, centre.y));
    EXPECT_TRUE(room->IsAtLogicalScreenPos(0.5f, 0.5f));
    EXPECT_EQ(Selectable::FindOnList(nullptr), nullptr);
}

TEST_F(SelectableTest, TheScreenOutlineIsTheHullOfTheProjectedBox) {
    Add("crate", Vector3(0, 0, 0));
    Add("gone", Vector3(0, 0, -30));
    Open();
    Selectable* crate = Selectable::FindOnList(AgentNamed("crate"));
    Vector3 hull[Selectable::kHullCapacity];
    // Seen straight on, the box's near and far faces nest: the far face's corners are inside the hull.
    const int32_t count = crate->GetScreenHull(hull);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(hull[0].x, hull[count - 1].x);
    EXPECT_EQ(hull[0].y, hull[count - 1].y);
    Camera* camera = mpScene->GetActiveCamera();
    const Vector3 corner = camera->WorldToScreen(Vector3(0.5f, 0.5f, -0.5f));
    bool found = false;
    for (int32_t i = 0; i < count; ++i)
        found = found || (std::fabs(hull[i].x - corner.x) < 1e-6f && std::fabs(hull[i].y - corner.y) < 1e-6f);
    EXPECT_TRUE(found);
    EXPECT_TRUE(crate->IsOnScreen());
    // Behind the camera: not on screen.
    EXPECT_FALSE(Selectable::FindOnList(AgentNamed("gone"))->IsOnScreen());
}

TEST_F(SelectableTest, OcclusionByANearerCoveringBox) {
    Add("small", Vector3(0, 0, 5), true, Vector3(-0.2f, -0.2f, -0.2f), Vector3(0.2f, 0.2f, 0.2f));
    Add("wall", Vector3(0, 0, 0), true, Vector3(-2, -2, -0.1f), Vector3(2, 2, 0.1f));
    Add("post", Vector3(3, 0, 0));
    Open();
    EXPECT_TRUE(Selectable::IsOccluded(AgentNamed("small")));
    EXPECT_FALSE(Selectable::IsOccluded(AgentNamed("wall")));
    // A box that does not cover the whole outline does not occlude.
    EXPECT_FALSE(Selectable::IsOccluded(AgentNamed("post")));
    // A non-selectable cover is never met: the walk stops at the first non-selectable entry.
    SetSelectable("wall", false);
    AdvanceFrame();
    EXPECT_FALSE(Selectable::IsOccluded(AgentNamed("small")));
    // Hidden agents count as occluded; without a camera nothing is.
    AgentNamed("post")->SetHidden(true);
    EXPECT_TRUE(Selectable::IsOccluded(AgentNamed("post")));
    AgentNamed("post")->SetHidden(false);
    mpScene->RemoveCamera(mpScene->GetActiveCamera());
    EXPECT_FALSE(Selectable::IsOccluded(AgentNamed("small")));
    EXPECT_FALSE(Selectable::IsOccluded(nullptr));
}

TEST_F(SelectableTest, OcclusionIgnoresACoverHoldingTheSegmentsEnd) {
    // The cover is behind the small box and holds the test segment's far end (b = 1): no occlusion.
    Add("small", Vector3(0, 0, 0), true, Vector3(-0.2f, -0.2f, -0.2f), Vector3(0.2f, 0.2f, 0.2f));
    Add("backdrop", Vector3(0, 0, 10), true, Vector3(-5, -5, -0.5f), Vector3(5, 5, 0.5f));
    Open();
    EXPECT_FALSE(Selectable::IsOccluded(AgentNamed("small")));
}

TEST_F(SelectableTest, AnOffScreenBoxIsOccludedByAnyNearerBoxOnItsSegment) {
    // Far to the right, out of view: its outline is empty, so only the segment decides.
    Add("aside", Vector3(30, 0, 5));
    Add("wall", Vector3(4, 0, -5), true, Vector3(-3, -3, -3), Vector3(3, 3, 3));
    Open();
    EXPECT_FALSE(Selectable::FindOnList(AgentNamed("aside"))->IsOnScreen());
    EXPECT_TRUE(Selectable::FindOnList(AgentNamed("wall"))->IsOnScreen());
    EXPECT_TRUE(Selectable::IsOccluded(AgentNamed("aside")));
    AgentNamed("wall")->SetHidden(true);
    EXPECT_FALSE(Selectable::IsOccluded(AgentNamed("aside")));
}

// Picking against a plain segment-box test (slabs, in double precision) on random boxes, rotations and
// screen points.
TEST_F(SelectableTest, PickingAgreesWithAPlainSegmentBoxTest) {
    constexpr int kBoxes = 12;
    std::mt19937 random(1234);
    auto uniform = [&random](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    std::vector<std::string> names;
    for (int i = 0; i < kBoxes; ++i) {
        names.push_back("box " + std::to_string(i));
        const Vector3 min(uniform(-2, 0), uniform(-2, 0), uniform(-2, 0));
        const Vector3 max = min + Vector3(uniform(0.2f, 3), uniform(0.2f, 3), uniform(0.2f, 3));
        Add(names.back().c_str(), Vector3(uniform(-6, 6), uniform(-4, 4), uniform(-2, 30)), true, min, max);
        const Vector3 axis = Vector3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)) + Vector3(0.01f, 0, 0);
        SetStartRotation(names.back().c_str(), Quaternion::FromAxisAngle(axis.Normalized(), uniform(0, 6.28f)));
    }
    Open();
    Camera* camera = mpScene->GetActiveCamera();
    int hits = 0;
    for (int ray = 0; ray < 400; ++ray) {
        const float x = uniform(0, 1), y = uniform(0, 1);
        const Vector3 o = camera->GetTransform().mTrans;
        const Vector3 e = camera->ScreenToWorld(x, y, 500.0f);
        double bestT = 3.0;
        std::string expected;
        for (const std::string& name : names) {
            Agent* agent = AgentNamed(name.c_str());
            const double t = PlainSegmentBox(Selectable::GetAgentSelectable(agent)->GetBoundingBox(),
                                             agent->GetWorldTransform(), o, e);
            if (t < bestT) bestT = t, expected = name;
        }
        const std::string picked = PickLogical(x, y);
        // Skip rays that graze within float noise of a second box.
        if (picked != expected && !expected.empty() && !picked.empty()) {
            Agent* agent = AgentNamed(picked.c_str());
            const double pickedT = PlainSegmentBox(Selectable::GetAgentSelectable(agent)->GetBoundingBox(),
                                                   agent->GetWorldTransform(), o, e);
            EXPECT_NEAR(pickedT, bestT, 1e-4) << "ray " << ray;
            continue;
        }
        EXPECT_EQ(picked, expected) << "ray " << ray << " at " << x << ", " << y;
        hits += !picked.empty();
    }
    EXPECT_GT(hits, 0);
}

} // namespace
