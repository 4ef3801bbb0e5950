// What the program installs for the background load queue: the sound system's preloads, the bottom scene's
// preload timer and the textures' outstanding mip loads.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/GameLoadServices.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>

using enginetest::EngineRunTest;

TEST_F(EngineRunTest, TheLoadQueueFindsTheBottomScenesTimerAndTheTexturesMipsWhileTheEngineRuns) {
    EngineHostOptions options;
    options.mbHeadless = true;
    GameEngine::SetHostOptions(options);
    ASSERT_TRUE(GameEngine::Initialize(nullptr));
    const AsyncLoadServices& services = AsyncLoadServices::Get();
    EXPECT_EQ(&services, &GetGameLoadServices());
    EXPECT_NE(services.mpQueueSoundDataPreload, nullptr) << "sound's members stay";
    ASSERT_NE(services.mpBottomScenePreloadTimer, nullptr);
    ASSERT_NE(services.mpCompleteTextureMips, nullptr);

    EXPECT_EQ(services.mpBottomScenePreloadTimer().Get(), nullptr) << "no scene is open";
    {
        auto scene = std::make_unique<Scene>();
        scene->mName = "bottom";
        scene->mbActive = true;
        Scene::PlaceInOpenSceneList(scene.get());
        EXPECT_EQ(services.mpBottomScenePreloadTimer().Get(), &scene->mPreloadTimer);
        scene->SetHidden(true);
        EXPECT_EQ(services.mpBottomScenePreloadTimer().Get(), nullptr) << "a hidden scene is no bottom scene";
        Scene::RemoveFromOpenSceneList(scene.get());
    }
    // A texture without a pending batch has nothing to complete.
    RxTexture texture;
    services.mpCompleteTextureMips(&texture);
    EXPECT_EQ(texture.GetPendingStreamRequest(), 0u);

    GameEngine::Shutdown();
    EXPECT_EQ(AsyncLoadServices::Get().mpBottomScenePreloadTimer, nullptr) << "taken away at shutdown";
}
