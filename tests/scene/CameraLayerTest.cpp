#include "GameEngine/app/GameEngine.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CameraLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameEngine::SetRenderSkipCount(0);
        mScene.mName = "room";
        ASSERT_NE(mScene.PushCameraLayer("room", 0), nullptr);
        for (auto& camera : mCameras) camera.SetScene(&mScene);
    }
    void TearDown() override { GameEngine::SetRenderSkipCount(0); }

    Scene mScene;
    Camera mCameras[3];
    Camera& A() { return mCameras[0]; }
    Camera& B() { return mCameras[1]; }
    Camera& C() { return mCameras[2]; }
};

TEST_F(CameraLayerTest, BottomLayerPushAndPop) {
    EXPECT_EQ(mScene.GetActiveCamera(), nullptr);
    mScene.AddCamera(&A());
    EXPECT_EQ(mScene.GetActiveCamera(), &A());
    EXPECT_TRUE(A().IsActive());
    mScene.AddCamera(&B());
    EXPECT_EQ(mScene.GetActiveCamera(), &B());
    EXPECT_FALSE(A().IsActive());
    EXPECT_TRUE(B().IsActive());

    // Taking B off brings A back; taking A off while B is active changes nothing.
    mScene.RemoveCamera(&B());
    EXPECT_EQ(mScene.GetActiveCamera(), &A());
    EXPECT_TRUE(A().IsActive());
    mScene.AddCamera(&B());
    mScene.RemoveCamera(&A());
    EXPECT_EQ(mScene.GetActiveCamera(), &B());
    EXPECT_EQ(mScene.GetBottomCameraLayer()->mCameras.size(), 1u);

    // Adding the current camera again adds nothing; a deeper camera gets a second entry on top.
    mScene.AddCamera(&A());
    mScene.AddCamera(&A());
    EXPECT_EQ(mScene.GetBottomCameraLayer()->mCameras.size(), 2u);
    mScene.AddCamera(&B());
    mScene.AddCamera(&A());
    EXPECT_EQ(mScene.GetBottomCameraLayer()->mCameras.size(), 4u);
    EXPECT_EQ(mScene.GetActiveCamera(), &A());

    // Set makes the camera the layer's only one; null empties the layer.
    mScene.SetCamera(&C());
    EXPECT_EQ(mScene.GetBottomCameraLayer()->mCameras.size(), 1u);
    EXPECT_EQ(mScene.GetActiveCamera(), &C());
    mScene.SetCamera(nullptr);
    EXPECT_EQ(mScene.GetActiveCamera(), nullptr);
    EXPECT_FALSE(C().IsActive());
}

TEST_F(CameraLayerTest, PushedLayersAndThePop) {
    mScene.AddCamera(&A());
    CameraLayer* chore = mScene.PushCameraLayer("chore", 7);
    ASSERT_NE(chore, nullptr);
    // A new layer has no camera: the answer stays.
    EXPECT_EQ(mScene.GetActiveCamera(), &A());
    chore->AddCamera(&B());
    EXPECT_EQ(mScene.GetActiveCamera(), &B());

    // Same name, another id: popped on its own.
    CameraLayer* other = mScene.PushCameraLayer("chore", 8);
    other->AddCamera(&C());
    EXPECT_EQ(mScene.GetActiveCamera(), &C());
    mScene.PopCameraLayer("chore", 7);
    EXPECT_EQ(mScene.GetActiveCamera(), &C());
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 1);
    mScene.PopCameraLayer("chore", 8);
    EXPECT_EQ(mScene.GetActiveCamera(), &A());
    EXPECT_TRUE(A().IsActive());
    EXPECT_FALSE(C().IsActive());

    // A pop that finds nothing does nothing, not even the frame skip; a larger skip count stays.
    GameEngine::SetRenderSkipCount(0);
    mScene.PopCameraLayer("chore", 8);
    mScene.PopCameraLayer("Chore", 0);
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 0);
    GameEngine::SetRenderSkipCount(5);
    mScene.PushCameraLayer("x", 1);
    mScene.PopCameraLayer("x", 1);
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 5);
    EXPECT_EQ(mScene.mCameraLayers.GetCount(), 1);
}

TEST_F(CameraLayerTest, DeadCamerasAreSkipped) {
    auto doomed = std::make_unique<Camera>();
    mScene.AddCamera(&A());
    CameraLayer* chore = mScene.PushCameraLayer("chore", 1);
    chore->AddCamera(doomed.get());
    EXPECT_EQ(mScene.GetActiveCamera(), doomed.get());
    // A camera that was not pushed through its key dies without telling the scene.
    doomed.reset();
    EXPECT_EQ(mScene.GetActiveCamera(), &A());
    EXPECT_TRUE(chore->mCameras.empty());
}

TEST_F(CameraLayerTest, PushedCameraLeavesTheBottomLayerWhenDestroyed) {
    auto pushed = std::make_unique<Camera>();
    pushed->SetScene(&mScene);
    mScene.AddCamera(&A());
    pushed->SetPushed(true);
    pushed->SetPushed(true);
    EXPECT_EQ(mScene.GetBottomCameraLayer()->mCameras.size(), 2u);
    EXPECT_EQ(mScene.GetActiveCamera(), pushed.get());
    pushed.reset();
    EXPECT_EQ(mScene.GetBottomCameraLayer()->mCameras.size(), 1u);
    EXPECT_EQ(mScene.GetActiveCamera(), &A());
    EXPECT_TRUE(A().IsActive());

    // Unpushing takes the camera off again.
    B().SetPushed(true);
    EXPECT_EQ(mScene.GetActiveCamera(), &B());
    B().SetPushed(false);
    EXPECT_EQ(mScene.GetActiveCamera(), &A());
}

TEST_F(CameraLayerTest, ChangesMarkTheRenderObjects) {
    RenderObjectInterface first(&mScene, 0), second(&mScene, 2);
    first.ClearChangeFlags();
    second.ClearChangeFlags();
    mScene.AddCamera(&A());
    EXPECT_EQ(first.GetChangeFlags(), 0xAu);
    EXPECT_EQ(second.GetChangeFlags(), 0xAu);
    EXPECT_EQ(mScene.mRenderChangeFlags & 0xAu, 0xAu);

    // While both bits are pending the objects are not walked again.
    first.ClearChangeFlags();
    mScene.AddCamera(&B());
    EXPECT_EQ(first.GetChangeFlags(), 0u);
    RenderSceneContext context;
    mScene.BeginFrameRender(context);
    mScene.AddCamera(&C());
    EXPECT_EQ(first.GetChangeFlags(), 0xAu);
}

TEST_F(CameraLayerTest, SceneWithoutLayersIgnoresCameras) {
    Scene bare;
    bare.AddCamera(&A());
    bare.SetCamera(&A());
    bare.RemoveCamera(&A());
    EXPECT_EQ(bare.GetActiveCamera(), nullptr);
    bare.OnActiveCameraKey("cam");
    EXPECT_EQ(bare.GetActiveCamera(), nullptr);
}

} // namespace
