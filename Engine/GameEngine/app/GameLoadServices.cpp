/*
 * Builds one table of load services on first request, starting from the sound system's and
 * replacing two members. Installation passes on the table's fixed address and removal compares it,
 * so a different installed table is left in place.
 */
#include "GameEngine/app/GameLoadServices.h"

#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/sound/SoundSystem.h"

const AsyncLoadServices& GetGameLoadServices() {
    static const AsyncLoadServices services = [] {
        AsyncLoadServices made = SoundSystem::GetPreloadServices();
        made.mpBottomScenePreloadTimer = [] {
            Scene* scene = Scene::GetBottomScene();
            return scene ? WeakPtr<PreloadTimer>(&scene->mPreloadTimer) : WeakPtr<PreloadTimer>();
        };
        made.mpCompleteTextureMips = [](void* texture) {
            // The caller must pass a pointer to an RxTexture, since a cast from void* checks no
            // type.
            if (texture) static_cast<RxTexture*>(texture)->WaitStreamRequests();
        };
        return made;
    }();
    return services;
}

void InstallGameLoadServices() { AsyncLoadServices::Install(&GetGameLoadServices()); }

void RemoveGameLoadServices() {
    if (&AsyncLoadServices::Get() == &GetGameLoadServices()) AsyncLoadServices::Install(nullptr);
}
