#include "GameEngine/particles/ParticleManager.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/LightProbe.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A render object that records its render calls and the change mask it had at each.
class ProbeObject : public RenderObjectInterface {
public:
    ProbeObject(Scene* scene, int32_t mode, std::string name, std::vector<std::string>* log)
        : RenderObjectInterface(scene, mode), mName(std::move(name)), mpLog(log) {}
    void Render(RenderSceneContext&) override {
        if (mpLog) mpLog->push_back(mName + ":" + std::to_string(GetChangeFlags()));
    }
    std::string mName;
    std::vector<std::string>* mpLog;
};

std::vector<std::string> Order(const Scene& scene) {
    std::vector<std::string> names;
    scene.mRenderObjects.ForEach(
        [&](RenderObjectInterface* object) { names.push_back(static_cast<ProbeObject*>(object)->mName); });
    return names;
}

using Names = std::vector<std::string>;

TEST(SceneRenderRegistries, RenderObjectsStandInThreeZones) {
    Scene scene;
    std::vector<std::unique_ptr<ProbeObject>> objects;
    auto add = [&](const char* name, int32_t mode) {
        objects.push_back(std::make_unique<ProbeObject>(&scene, mode, name, nullptr));
        return objects.back().get();
    };
    ProbeObject* a = add("A", 0);
    add("B", 1);
    add("C", 2);
    add("D", 1);
    ProbeObject* e = add("E", 0);
    EXPECT_EQ(Order(scene), (Names{"C", "B", "D", "A", "E"}));
    EXPECT_EQ(scene.mpFirstAppendedRenderObject, a);
    EXPECT_TRUE(a->mRenderCategory & RenderObjectInterface::eRegisteredWithScene);

    // Removing the first appended object hands the zone start to its successor.
    objects.erase(objects.begin());
    EXPECT_EQ(scene.mpFirstAppendedRenderObject, e);
    add("F", 1);
    EXPECT_EQ(Order(scene), (Names{"C", "B", "D", "F", "E"}));

    // With no appended object left, a middle object goes to the end.
    objects.erase(objects.end() - 2); // E
    EXPECT_EQ(scene.mpFirstAppendedRenderObject, nullptr);
    add("G", 1);
    add("H", 2);
    EXPECT_EQ(Order(scene), (Names{"H", "C", "B", "D", "F", "G"}));
    EXPECT_EQ(scene.mRenderObjects.GetCount(), 6);
}

TEST(SceneRenderRegistries, ObjectsOutlivingTheirSceneAreLetGo) {
    auto scene = std::make_unique<Scene>();
    ProbeObject object(scene.get(), 0, "A", nullptr);
    LightInstance light(scene.get());
    RenderTexture entry(scene.get());
    RenderObject_Viewport viewport(scene.get(), nullptr);
    scene.reset();
    EXPECT_EQ(object.mpScene, nullptr);
    EXPECT_EQ(light.mpScene, nullptr);
    EXPECT_EQ(entry.mpScene, nullptr);
    EXPECT_EQ(viewport.mpScene, nullptr);
}

TEST(SceneRenderRegistries, LightsAndGroups) {
    Scene scene;
    scene.mbRenderListsChanged = false;
    EXPECT_EQ(scene.GetLightGroup(Symbol("key"), false), nullptr);
    EXPECT_EQ(scene.mLightGroups.GetCount(), 0);

    LightGroup* key = scene.GetLightGroup(Symbol("key"), true);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(scene.GetLightGroup(Symbol("key"), false), key);
    EXPECT_EQ(key->mShadowLayerIndex, -1);

    {
        LightInstance light(&scene);
        EXPECT_TRUE(scene.mbRenderListsChanged);
        EXPECT_EQ(scene.mLightInstances.GetHead(), &light);
        light.mGroups = {Symbol("key"), Symbol("rim")};
        key->AddLight(&light);
        scene.mbRenderListsChanged = false;
    }
    // The light left its group; the group it named that does not exist is skipped, not made.
    EXPECT_TRUE(scene.mbRenderListsChanged);
    EXPECT_TRUE(scene.mLightInstances.IsEmpty());
    EXPECT_TRUE(key->lights.empty());
    EXPECT_EQ(scene.GetLightGroup(Symbol("rim"), false), nullptr);
    EXPECT_EQ(scene.mLightGroups.GetCount(), 1);
}

TEST(SceneRenderRegistries, FrameRenderClearsPendingChanges) {
    for (const bool hidden : {false, true}) {
        Scene scene;
        scene.mbHidden = hidden;
        std::vector<std::string> log;
        ProbeObject a(&scene, 0, "A", &log), b(&scene, 2, "B", &log);
        // New objects start with everything pending; this frame only A's own change is.
        a.ClearChangeFlags();
        b.ClearChangeFlags();
        a.AddChangeFlags(0x4);
        ParticleManager* particles = scene.GetParticleManager();
        ASSERT_NE(particles, nullptr);
        EXPECT_EQ(scene.GetParticleManager(), particles);
        scene.mRenderChangeFlags = 0xA;

        RenderSceneContext context;
        scene.BeginFrameRender(context);
        EXPECT_EQ(log, (Names{"B:0", "A:4"})) << hidden;
        EXPECT_EQ(a.GetChangeFlags(), 0u);
        EXPECT_EQ(scene.mRenderChangeFlags, 0u);
        EXPECT_EQ(particles->mUpdateCount, hidden ? 0 : 1);
    }
}

TEST(SceneRenderRegistries, PerSceneObjectsAndEntries) {
    Scene scene;
    LightProbeList* probes = scene.GetLightProbeList();
    ASSERT_NE(probes, nullptr);
    EXPECT_EQ(probes->mpScene, &scene);
    EXPECT_EQ(scene.GetLightProbeList(), probes);

    struct CountingEntry : RenderTexture {
        using RenderTexture::RenderTexture;
        void Update() override { ++mUpdates; }
        int mUpdates = 0;
    };
    CountingEntry first(&scene), second(&scene);
    Camera camera;
    camera.SetTransform(Transform(Quaternion(), Vector3(1, 2, 3)));
    scene.PushCameraLayer("main", 0);
    scene.AddCamera(&camera);
    scene.UpdateCameraDrivenObjects();
    EXPECT_EQ(first.mUpdates, 1);
    EXPECT_EQ(second.mUpdates, 1);
    EXPECT_TRUE(camera.GetPreviousTransform().mTrans.Equals(Vector3(1, 2, 3)));

    RenderObject_Viewport v1(&scene, nullptr), v2(&scene, nullptr);
    EXPECT_EQ(scene.CountVisibleViewports(), 2);
}

// Ending a rendered frame keeps where the active camera and a render texture's own camera stood as their
// previous transforms, so that the next frame's previous view is this frame's and not an older one.
TEST(SceneRenderRegistries, EndingAFrameKeepsEachCamerasViewAsThePreviousOne) {
    Scene scene;
    scene.PushCameraLayer("main", 0);
    Camera active, texturesOwn;
    scene.AddCamera(&active);
    RenderTexture texture(&scene);
    texture.mpResolvedScene = &scene;
    texture.mpResolvedCamera = &texturesOwn;
    for (float x : {1.0f, 5.0f}) {
        SCOPED_TRACE(x);
        active.SetTransform(Transform(Quaternion(), Vector3(x, 0, 0)));
        texturesOwn.SetTransform(Transform(Quaternion(), Vector3(0, x, 0)));
        scene.EndRenderFrame();
        EXPECT_TRUE(active.GetPreviousTransform().mTrans.Equals(Vector3(x, 0, 0)));
        EXPECT_TRUE(texturesOwn.GetPreviousTransform().mTrans.Equals(Vector3(0, x, 0)));
    }
    texture.mpResolvedCamera = nullptr;
}

TEST(SceneRenderRegistries, DepthRangeOfTheVisibleMeshes) {
    Scene scene;
    Camera camera;
    camera.SetFieldOfView(60.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    camera.SetAspectRatioSetting(1.0f);

    float nearDepth = 0.0f, farDepth = 0.0f;
    scene.ComputeDepthRange(camera, &nearDepth, &farDepth);
    EXPECT_EQ(nearDepth, 100.0f);
    EXPECT_EQ(farDepth, -1.0f);

    struct Case {
        Vector3 centre;
        float radius;
    } meshes[] = {
        {Vector3(0, 0, 10), 1.0f},    // ahead: 9 .. 11
        {Vector3(0.5f, 0, 30), 2.0f}, // ahead: 28 .. 32
        {Vector3(0, 0, -20), 1.0f},   // behind
        {Vector3(500, 0, 40), 1.0f},  // far off to the side
        {Vector3(0, 0, 150), 5.0f},   // beyond the far plane
    };
    std::vector<std::unique_ptr<RenderObject_Mesh>> objects;
    for (const Case& c : meshes) {
        objects.push_back(std::make_unique<RenderObject_Mesh>(&scene, 0));
        objects.back()->mWorldBoundingSphere = Sphere{c.centre, c.radius};
        scene.SetMeshRenderObjectRegistered(objects.back().get(), true);
    }
    scene.ComputeDepthRange(camera, &nearDepth, nullptr);
    scene.ComputeDepthRange(camera, nullptr, &farDepth);
    EXPECT_NEAR(nearDepth, 9.0f, 1e-4f);
    EXPECT_NEAR(farDepth, 32.0f, 1e-4f);

    // A camera moved and turned sees the same meshes at the same depths.
    Quaternion q;
    q.SetEuler(0.0f, 3.14159265f, 0.0f);
    camera.SetTransform(Transform(q, Vector3(0, 0, 40)));
    scene.ComputeDepthRange(camera, &nearDepth, &farDepth);
    EXPECT_NEAR(nearDepth, 8.0f, 1e-3f);  // the second mesh, 10 away
    EXPECT_NEAR(farDepth, 61.0f, 1e-3f);  // the mesh that was behind, 60 away

    // Unregistered meshes no longer count; a destroyed mesh unregisters itself.
    objects.clear();
    EXPECT_TRUE(scene.mMeshRenderObjects.empty());
}

// "Render Auto Focus Enable" puts a mesh in the scene's focus set: the focus range is the depth range of the
// focused meshes alone, empty with none in view; a mesh let go of or destroyed leaves the set.
TEST(SceneRenderRegistries, AutoFocusRangeOfTheFocusedMeshes) {
    Scene scene;
    Camera camera;
    camera.SetFieldOfView(60.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    camera.SetAspectRatioSetting(1.0f);
    const struct {
        Vector3 centre;
        float radius;
        bool focused;
    } meshes[] = {
        {Vector3(0, 0, 10), 1.0f, false}, // nearest, but not focused on
        {Vector3(0, 0, 20), 2.0f, true},  // 18 .. 22
        {Vector3(0, 0, 40), 1.0f, true},  // 39 .. 41
        {Vector3(0, 0, -20), 1.0f, true}, // behind
    };
    std::vector<std::unique_ptr<RenderObject_Mesh>> objects;
    for (const auto& m : meshes) {
        objects.push_back(std::make_unique<RenderObject_Mesh>(&scene, 0));
        objects.back()->mWorldBoundingSphere = Sphere{m.centre, m.radius};
        scene.SetMeshRenderObjectRegistered(objects.back().get(), true);
        objects.back()->SetAutoFocus(m.focused);
    }
    float nearDepth = 0.0f, farDepth = 0.0f;
    scene.ComputeAutoFocusRange(camera, &nearDepth, &farDepth);
    EXPECT_NEAR(nearDepth, 18.0f, 1e-4f);
    EXPECT_NEAR(farDepth, 41.0f, 1e-4f);
    objects[2]->SetAutoFocus(false);
    scene.ComputeAutoFocusRange(camera, &nearDepth, &farDepth);
    EXPECT_NEAR(farDepth, 22.0f, 1e-4f);
    objects.erase(objects.begin() + 1);
    scene.ComputeAutoFocusRange(camera, &nearDepth, &farDepth);
    EXPECT_FALSE(farDepth > nearDepth) << "only the mesh behind the camera is focused on";
    objects.clear();
    EXPECT_TRUE(scene.mAutoFocusObjects.empty());
}

} // namespace
