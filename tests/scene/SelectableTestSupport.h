/*
 * Builds the engine state that picking needs, without module files on disk, and takes it down
 * again. Tests first describe agents as records with Add, then call Open, which adds the camera's
 * record, creates the agents and attaches the camera. Records added after that become agents
 * through OpenMore. Live agents are then changed through their keys or nodes, and picks come back
 * as agent names, empty for no hit. PlainSegmentBox computes hits independently of the engine, for
 * comparison.
 */
#pragma once

// A scene whose agents inherit the selectable module, seen by a camera at (0, 0, -10) looking along +z over
// a 1280 x 720 window; helpers to add agents, change their keys and pick.

#include "WalkBoxesTestSupport.h"

#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "support/HandleTableSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace scenetest {

// A point in whole window pixels, unlike the logical positions, where 0.5 is the middle.
struct WindowCentre {
    int32_t x;
    int32_t y;
};

class SelectableSceneTest : public MetaTest {
protected:
    static constexpr int32_t kWidth = 1280;
    static constexpr int32_t kHeight = 720;

    // The order matters: the handle table must exist before the module sets are registered in it,
    // and they must be registered before LoadModuleSets looks for them.
    void SetUp() override {
        MetaTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            // Every module file name gets a set in memory; all but the selectable one stay empty.
            // This class does not delete the sets but leaves them to the handle table's teardown.
            auto* set = new PropertySet();
            const char* name = AgentModules::GetModuleFileName(file);
            if (std::string(name) == "module_selectable.prop") Selectable::AddModuleDefaults(*set);
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name));
        }
        AgentModules::LoadModuleSets();
        SetWindowResolution(kWidth, kHeight);
        mpScene = MakeScene("room");
    }
    // Takes things down in reverse: scenes close while their objects still exist, and agents and
    // selectables must be gone before the module sets they inherit from are released.
    void TearDown() override {
        Scene::RemoveAllScenes();
        mScenes.clear();
        EXPECT_TRUE(Agent::AgentList().IsEmpty());
        EXPECT_EQ(Selectable::GetCount(), 0);
        AgentModules::ClearModuleSets();
        DisplayState::Reset();
        DeleteObjectsAndDestroyHandleTable();
        MetaTest::TearDown();
    }

    Scene* MakeScene(const char* name) {
        // Held by pointer, so mpScene stays valid when a second scene makes the vector grow.
        mScenes.push_back(std::make_unique<Scene>());
        Scene* scene = mScenes.back().get();
        scene->mName = name;
        scene->PushCameraLayer(name, 0);
        return scene;
    }

    static Handle<PropertySet> SelectableModule() { return Handle<PropertySet>(String("module_selectable.prop")); }

    // A record inheriting the selectable module, at a start position, with optional keys of its own.
    Scene::AgentInfo* Add(const char* name, const Vector3& position, bool selectable = true,
                          const Vector3* min = nullptr, const Vector3* max = nullptr, Scene* scene = nullptr) {
        // Null stands for the main scene, since a default argument cannot name a member.
        scene = scene ? scene : mpScene;
        Scene::AgentInfo* info = scene->AddAgentInfo(name, Handle<PropertySet>());
        EXPECT_NE(info, nullptr);
        if (!info) return nullptr;
        info->mAgentSceneProps.AddParent(SelectableModule(), true, true, false, false);
        info->mAgentSceneProps.SetKeyValue<Vector3>(AgentSceneKeys::StartPosition(), position, true);
        // Only false is written, as the module's default is already true; the record's own key
        // overrides the inherited one.
        if (!selectable) info->mAgentSceneProps.SetKeyValue<bool>(Symbol("Game Selectable"), false, true);
        if (min) info->mAgentSceneProps.SetKeyValue<Vector3>(Symbol("Extents Min"), *min, true);
        if (max) info->mAgentSceneProps.SetKeyValue<Vector3>(Symbol("Extents Max"), *max, true);
        mPending.push_back({scene, info});
        return info;
    }
    // Takes references so that tests can pass temporaries; their addresses are used only during
    // the call.
    Scene::AgentInfo* Add(const char* name, const Vector3& position, bool selectable, const Vector3& min,
                          const Vector3& max) {
        return Add(name, position, selectable, &min, &max);
    }
    void AddPlain(const char* name) {
        Scene::AgentInfo* info = mpScene->AddAgentInfo(name, Handle<PropertySet>());
        ASSERT_NE(info, nullptr);
        mPending.push_back({mpScene, info});
    }
    // Changes records, not agents, so it must come before Open, which empties the pending list. A
    // name that is not pending changes nothing.
    void SetStartRotation(const char* name, const Quaternion& rotation) {
        for (auto& [scene, info] : mPending)
            if (info->mAgentName == name)
                info->mAgentSceneProps.SetKeyValue<Quaternion>(AgentSceneKeys::StartRotation(), rotation, true);
    }

    // Opens the scene with its camera agent (selectable when asked, with the default box around it).
    void Open() {
        Scene::AgentInfo* info = mpScene->AddAgentInfo("camera", Handle<PropertySet>());
        ASSERT_NE(info, nullptr);
        info->mAgentSceneProps.SetKeyValue<Vector3>(AgentSceneKeys::StartPosition(), Vector3(0, 0, -10), true);
        if (mbCameraSelectable) info->mAgentSceneProps.AddParent(SelectableModule(), true, true, false, false);
        // Open creates agents for all the scene's records itself; entries left here would be
        // created a second time by OpenMore.
        mPending.clear();
        mpScene->Open();
        AttachCamera(mpScene, "camera");
    }
    // Creates and sets up the agents of the records added since.
    void OpenMore() {
        for (auto& [scene, info] : mPending) EXPECT_TRUE(scene->CreateAgentFromInfo(info));
        mPending.clear();
        Agent::SetupPendingAgents();
    }
    // A second open scene with its own camera at the same place.
    Scene* OpenSecondScene(const std::vector<std::pair<const char*, Vector3>>& agents) {
        Scene* scene = MakeScene("annex");
        for (const auto& [name, position] : agents) Add(name, position, true, nullptr, nullptr, scene);
        Scene::AgentInfo* info = scene->AddAgentInfo("annex camera", Handle<PropertySet>());
        EXPECT_NE(info, nullptr);
        info->mAgentSceneProps.SetKeyValue<Vector3>(AgentSceneKeys::StartPosition(), Vector3(0, 0, -10), true);
        // This also forgets records still pending for the main scene, so OpenMore has to come
        // before a second scene is opened.
        mPending.clear();
        scene->Open();
        AttachCamera(scene, "annex camera");
        return scene;
    }
    static void AttachCamera(Scene* scene, const char* name) {
        Agent* agent = AgentNamed(name);
        ASSERT_NE(agent, nullptr);
        Camera* camera = Camera::AttachToAgent(agent);
        ASSERT_NE(camera, nullptr);
        camera->SetFieldOfView(60.0f);
        camera->SetNearClip(0.1f);
        camera->SetFarClip(1000.0f);
        scene->AddCamera(camera);
        // Picking goes through the scene's active camera, so a camera that is merely added would
        // not be enough.
        ASSERT_EQ(scene->GetActiveCamera(), camera);
    }

    static Agent* AgentNamed(const char* name) { return Agent::FindAgent(Symbol(name)); }
    static void MoveAgent(const char* name, const Vector3& position) {
        Node* node = AgentNamed(name)->GetNode();
        node->mLocalXform.mTrans = position;
        // The local transform was written directly, so the node must be told that what it derived
        // from the old one is stale.
        node->Invalidate();
    }
    static void SetSelectable(const char* name, bool selectable) {
        AgentNamed(name)->GetAgentProps()->SetKeyValue<bool>(Symbol("Game Selectable"), selectable, true);
        // Key callbacks are deferred; without the flush the selectable would not yet have changed
        // its place on the list when the test reads it.
        PropertySet::FlushPendingCallbacks();
    }
    static std::vector<std::string> ListNames() {
        std::vector<std::string> names;
        for (Selectable* s = Selectable::GetHead(); s; s = s->GetNext())
            names.push_back(s->GetAgent() ? s->GetAgent()->mName.c_str() : "");
        return names;
    }
    static std::string NameOf(Selectable* s) { return s && s->GetAgent() ? s->GetAgent()->mName.c_str() : ""; }
    static std::string PickLogical(float x, float y, bool only = true, Scene* filter = nullptr) {
        return NameOf(Selectable::FindAtLogicalScreenPos(x, y, only, filter));
    }
    static WindowCentre Centre() { return {kWidth / 2, kHeight / 2}; }
    static std::string PickPixelAtCentre() {
        return NameOf(Selectable::FindAtScreenPos(kWidth / 2, kHeight / 2, true, nullptr));
    }
    // Moves the frame clock alone: no scene is stepped and no agent set up.
    static void AdvanceFrame() { GameEngine::GetFrameClock().UpdateFrameTime(false); }

    // The parameter along o-e where the segment first meets the placed box (slabs, in double precision):
    // 0 when o is inside, 3 when it misses.
    static double PlainSegmentBox(const BoundingBox& box, const Transform& placed, const Vector3& worldO,
                                  const Vector3& worldE) {
        // The conjugate undoes the rotation for a unit quaternion. Moving the segment into the
        // box's space makes the box axis-aligned and leaves the parameter along the segment
        // unchanged.
        const Quaternion inverse = placed.mRot.Conjugate();
        const Vector3 o = inverse.Rotate(worldO - placed.mTrans);
        const Vector3 e = inverse.Rotate(worldE - placed.mTrans);
        const double from[3] = {o.x, o.y, o.z}, to[3] = {e.x, e.y, e.z};
        const double lo[3] = {box.mMin.x, box.mMin.y, box.mMin.z}, hi[3] = {box.mMax.x, box.mMax.y, box.mMax.z};
        // Starting from 0 to 1 limits the search to the segment and makes an origin inside the box
        // return 0.
        double enter = 0.0, leave = 1.0;
        for (int axis = 0; axis < 3; ++axis) {
            const double d = to[axis] - from[axis];
            // The segment runs parallel to this slab: dividing would fail, and it either misses
            // outright or is not limited by this axis.
            if (d == 0.0) {
                if (from[axis] < lo[axis] || from[axis] > hi[axis]) return 3.0;
                continue;
            }
            // From z = -3 to 3 against a box from -1 to 1, d is 6, t0 is 2/6 and t1 is 4/6, so the
            // box is entered at 1/3. A negative d gives the two in reverse, hence the swap.
            double t0 = (lo[axis] - from[axis]) / d, t1 = (hi[axis] - from[axis]) / d;
            if (t0 > t1) std::swap(t0, t1);
            enter = std::max(enter, t0);
            leave = std::min(leave, t1);
            // Equality still counts as a hit, so a segment that just touches an edge meets the
            // box.
            if (enter > leave) return 3.0;
        }
        return enter;
    }

    std::vector<std::unique_ptr<Scene>> mScenes;
    // Borrowed pointers to records owned by their scenes, kept until the records are turned into
    // agents.
    std::vector<std::pair<Scene*, Scene::AgentInfo*>> mPending;
    Scene* mpScene = nullptr;
    // Read by Open, so a test must set it before that call.
    bool mbCameraSelectable = false;
};

} // namespace scenetest
