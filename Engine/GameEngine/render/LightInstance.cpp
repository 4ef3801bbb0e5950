#include "GameEngine/render/LightInstance.h"

#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <new>

namespace {

MemoryPool& LightGroupPool() {
    static PersistentMemoryPool pool(TypePoolSettings("LightGroup", sizeof(LightGroup)));
    return pool.Get();
}

} // namespace

LightInstance::LightInstance(Scene* scene) : mpScene(scene) {
    if (mpScene) mpScene->AddLightInstance(this);
}

LightInstance::~LightInstance() {
    if (mpScene) mpScene->RemoveLightInstance(this);
}

LightGroup* LightGroup::Create(Scene* scene, const Symbol& name) {
    void* block = LightGroupPool().Alloc(sizeof(LightGroup), "LightGroup");
    if (!block) return nullptr;
    auto* group = new (block) LightGroup();
    group->mpScene = scene;
    group->mName = name;
    return group;
}

void LightGroup::Destroy(LightGroup* group) {
    if (!group) return;
    group->~LightGroup();
    LightGroupPool().Free(group);
}

void LightGroup::AddLight(LightInstance* light) {
    if (!light || HasLight(light)) return;
    try {
        mLights.push_back(light);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (mpScene) mpScene->MarkRenderListsChanged();
}

void LightGroup::RemoveLight(LightInstance* light) {
    const auto found = std::find(mLights.begin(), mLights.end(), light);
    if (found == mLights.end()) return;
    mLights.erase(found);
    if (mpScene) mpScene->MarkRenderListsChanged();
}

bool LightGroup::HasLight(const LightInstance* light) const {
    return std::find(mLights.begin(), mLights.end(), light) != mLights.end();
}

void LightGroup::GetShadowCasters(std::vector<LightInstance*>& out) const {
    for (LightInstance* light : mLights)
        if (light->CastsShadows()) out.push_back(light);
}
