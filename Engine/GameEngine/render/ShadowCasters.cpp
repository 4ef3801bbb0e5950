/*
 * Two walks over a scene's render object list share one mesh filter: one gathers the meshes that
 * cast a light's shadow into an array, the other feeds the bounding spheres of those that receive
 * it to a grid. The caster walk runs twice, first to size a single scratch block and then to fill
 * it. Neither walk changes the scene's list.
 */
#include "GameEngine/render/ShadowCasters.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderObject_Mesh.h"
#include "GameEngine/render/ShadowGrid.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

#include <new>

namespace {

RenderObject_Mesh* SceneMeshOf(RenderObjectInterface* object) {
    // The object must not be null; both walks call this only with live list nodes.
    if (!(object->mRenderCategory & RenderObjectInterface::eCategoryVisible)) return nullptr;
    return dynamic_cast<RenderObject_Mesh*>(object);
}

} // namespace

bool CollectShadowCasters(Scene& scene, LightInstance& light, ShadowCasterList& out) {
    // Reset first, so a failed allocation leaves a default list rather than the caller's old one.
    out = ShadowCasterList();
    uint64_t count = 0;
    // Counts every object, not just casters, which gives an upper bound without running the
    // filters twice.
    for (RenderObjectInterface* object = scene.mRenderObjects.GetHead(); object;
         object = LinkedList<RenderObjectInterface>::Next(object))
        ++count;
    // The extra slot is for the end mark. The size stays 64-bit until it is checked, so narrowing
    // cannot wrap it.
    const uint64_t bytes = (count + 1) * sizeof(ShadowCaster);
    void* block = bytes <= UINT32_MAX ? ScratchStack::Alloc(uint32_t(bytes), alignof(ShadowCaster)) : nullptr;
    if (!block) {
        const Agent* agent = light.GetAgent();
        ConsoleMessage(0, "Render", "Shadows of light %s skipped this frame: its %llu objects do not fit the scratch stack",
                       agent ? agent->GetName().c_str() : "", static_cast<unsigned long long>(count));
        return false;
    }
    ShadowCaster* casters = static_cast<ShadowCaster*>(block);
    int32_t made = 0;
    for (RenderObjectInterface* object = scene.mRenderObjects.GetHead(); object;
         object = LinkedList<RenderObjectInterface>::Next(object)) {
        RenderObject_Mesh* mesh = SceneMeshOf(object);
        if (!mesh || !mesh->mbCastShadows || !mesh->CastsShadowsFromLight(&light)) continue;
        ShadowCaster* caster = new (casters + made) ShadowCaster();
        caster->mpObject = mesh;
        mesh->GetWorldBoxCorners(caster->mCenter, caster->mCorners);
        ++made;
    }
    // With 5 objects of which 2 cast, 6 slots are reserved, the casters fill 0 and 1, and this
    // mark goes in slot 2, outside mCount.
    new (casters + made) ShadowCaster(); // the end mark
    out.mpCasters = casters;
    out.mCount = made;
    return true;
}

void SpreadShadowReceivers(void* scene, ShadowReceiverGrid& grid, LightInstance& light) {
    if (!scene) return;
    Scene& owner = *static_cast<Scene*>(scene);
    for (RenderObjectInterface* object = owner.mRenderObjects.GetHead(); object;
         object = LinkedList<RenderObjectInterface>::Next(object)) {
        RenderObject_Mesh* mesh = SceneMeshOf(object);
        if (!mesh || !mesh->mbReceiveShadowsNew || !mesh->ReceivesShadowsFromLight(&light)) continue;
        grid.AddReceiver(mesh->GetWorldBoundingSphere());
    }
}
