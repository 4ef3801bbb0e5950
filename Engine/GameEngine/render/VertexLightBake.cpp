#include "GameEngine/render/VertexLightBake.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/render/RxVertexBuffer.h"
#include "GameEngine/scene/Agent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kColor0Slot = 5;
constexpr int32_t kColor1Slot = 6;

bool IsPointKind(int32_t type) { return type == LightType::ePoint || type == LightType::ePointSimple; }

// Calls fn(light, baked mark) for every light of the selection that has a mark: the slots and the point
// entries (directional lights are exact in the harmonics already).
template <class Fn>
void ForEachMarkedLight(LightGroupInstance& group, Fn&& fn) {
    for (LightSlot& slot : group.slots)
        if (slot.light) fn(*slot.light, slot.baked);
    for (int32_t i = 0; i < group.pointShEntries.GetSize(); ++i)
        if (LightInstance* light = group.pointShEntries[i].light) fn(*light, group.pointShEntries[i].baked);
}

void ClearMarks(LightGroupInstance& group) {
    for (LightSlot& slot : group.slots) slot.baked = false;
    for (int32_t i = 0; i < group.pointShEntries.GetSize(); ++i) group.pointShEntries[i].baked = false;
    for (int32_t i = 0; i < group.directionalShEntries.GetSize(); ++i) group.directionalShEntries[i].baked = false;
    group.bakeStale = false;
}

// A new stream goes in whole and the old one is released: the render thread may still draw an earlier frame
// from it. The mesh instance's vertex arrays name its streams, so they are made again.
void ReplaceStream(RenderObject_Mesh::MeshInstance& instance, RxVertexBuffer* stream) {
    if (instance.bakedLightBuffer == stream) return;
    instance.ReleaseVertexArrays();
    if (instance.bakedLightBuffer) RxRenderResource::Release(instance.bakedLightBuffer);
    instance.bakedLightBuffer = stream;
}

bool DropBake(RenderObject_Mesh& object) {
    bool changed = object.bakedVertexLighting;
    for (int32_t m = 0; m < object.GetMeshInstanceCount(); ++m) {
        RenderObject_Mesh::MeshInstance& instance = object.GetMeshInstance(m);
        if (instance.bakedLightBuffer) changed = true;
        ReplaceStream(instance, nullptr);
    }
    for (const auto& group : object.GetLightGroupInstances()) ClearMarks(*group);
    object.bakedVertexLighting = false;
    return changed;
}

// The stream of one mesh: the baked light of every vertex under `world`, with white first colours when the
// mesh has none of its own (the effect multiplies by them). Null without memory.
RxVertexBuffer* BakeStream(D3DMesh& mesh, const D3DMesh::LightingVertices& vertices, const Matrix4& world,
                           LightInstance* const* lights, int32_t lightCount) {
    const int32_t count = int32_t(std::min(vertices.positions.size(), vertices.normals.size()));
    if (count <= 0) return nullptr;
    const bool ownColors = mesh.HasVertexComponent(kColor0Slot);
    const int32_t size = ownColors ? 4 : 8;
    auto* stream = EngineNew<RxVertexBuffer>();
    if (!stream) return nullptr;
    stream->mNumVerts = count;
    stream->mVertSize = size;
    stream->SetComponent(kColor1Slot, 0, 4, eVTypeU8N);
    if (!ownColors) stream->SetComponent(kColor0Slot, 4, 4, eVTypeU8N);
    if (!stream->AllocateKeptData(count, size) || !stream->Lock(false) || !stream->GetLockedData()) {
        RxRenderResource::Release(stream);
        return nullptr;
    }
    // Normals turn with the inverse transpose, so that a scaled object keeps them square to its faces.
    const Matrix4 inverse = world.Inverse();
    uint8_t* data = stream->GetLockedData();
    for (int32_t v = 0; v < count; ++v) {
        const Vector3& p = vertices.positions[size_t(v)];
        const Vector3& n = vertices.normals[size_t(v)];
        const Vector3 position = world.TransformPoint(p);
        const Vector3 normal = Vector3(inverse[0][0] * n.x + inverse[0][1] * n.y + inverse[0][2] * n.z,
                                       inverse[1][0] * n.x + inverse[1][1] * n.y + inverse[1][2] * n.z,
                                       inverse[2][0] * n.x + inverse[2][1] * n.y + inverse[2][2] * n.z)
                                   .Normalized();
        Color sum(0.0f, 0.0f, 0.0f, 0.0f);
        for (int32_t l = 0; l < lightCount; ++l) {
            const Color c = BakedPointLight(*lights[l], position, normal);
            sum = Color(sum.r + c.r, sum.g + c.g, sum.b + c.b, 0.0f);
        }
        const uint32_t word = PackBakedLight(sum);
        uint8_t* vertex = data + size_t(v) * size_t(size);
        for (int32_t b = 0; b < 4; ++b) vertex[b] = uint8_t(word >> (8 * b));
        if (!ownColors) std::fill(vertex + 4, vertex + 8, uint8_t(0xFF));
    }
    stream->Unlock();
    // The device copy is made on the thread that draws, before this frame's items.
    if (RenderResourceUpdateQueue* queue = RenderFrameManager::CurrentUpdateQueue()) queue->AddVertexBufferCreate(stream);
    return stream;
}

} // namespace

bool IsBakeableLight(const LightInstance& light) {
    return light.isStatic && light.turnedOn && IsPointKind(light.mLightType.mLightType);
}

Color BakedPointLight(LightInstance& light, const Vector3& position, const Vector3& normal) {
    const Vector3 toLight = light.GetPosition() - position;
    const float distance = toLight.Length();
    // The distance falloff of a selection slot (see the lighting block).
    const float maxDistance = light.mMaxDistance;
    const float span = std::max(maxDistance - light.minDistance, 0.0f);
    float falloff = 0.0f;
    if (maxDistance <= 0.01f)
        falloff = 0.0f;
    else if (span <= 0.01f)
        falloff = 256.0f - 256.0f / maxDistance * distance;
    else
        falloff = light.minDistance / span + 1.0f - distance / span;
    falloff = std::clamp(falloff, 0.0f, 1.0f);
    const float wrap = light.wrapAround;
    const float facing = distance > 0.0001f ? Dot(normal, toLight / distance) : 0.0f;
    const float lit = std::max(facing / (wrap + 1.0f) + wrap / (wrap + 1.0f), 0.0f) * falloff * light.mDiffuseIntensity;
    const Color& color = light.effectiveColor;
    return Color(color.r * lit, color.g * lit, color.b * lit, 0.0f);
}

uint32_t PackBakedLight(const Color& light) {
    const auto byte = [](float value) {
        return uint32_t(std::lround(std::clamp(value / kBakedLightRange, 0.0f, 1.0f) * 255.0f));
    };
    // Stored colours keep blue first.
    return byte(light.b) | (byte(light.g) << 8) | (byte(light.r) << 16) | 0xFF000000u;
}

bool WantsVertexLightBake(RenderObject_Mesh& object) {
    if (object.lightBakeDisabled || !(object.mRenderCategory & RenderObjectInterface::eCategoryStatic) ||
        object.mbCameraFacing || object.IsAnyDeformable())
        return false;
    const auto& groups = object.GetLightGroupInstances();
    return groups.size() == 1 && !groups[0]->hasLightmap;
}

bool BakeVertexLighting(RenderObject_Mesh& object) {
    LightGroupInstance* group = WantsVertexLightBake(object) ? object.GetLightGroupInstances()[0].get() : nullptr;
    // The lights to bake, and whether one of them is not baked yet.
    constexpr int32_t kMaxBaked = 64;
    LightInstance* lights[kMaxBaked];
    int32_t lightCount = 0;
    bool newcomer = false;
    if (group)
        ForEachMarkedLight(*group, [&](LightInstance& light, bool baked) {
            if (!IsBakeableLight(light) || lightCount == kMaxBaked) return;
            lights[lightCount++] = &light;
            if (!baked) newcomer = true;
        });
    if (lightCount == 0) return DropBake(object);

    const Matrix4& world = object.GetWorldMatrix();
    bool stale = group->bakeStale || newcomer || !object.bakedVertexLighting ||
                 std::memcmp(&world, &object.bakedWorldMatrix, sizeof(Matrix4)) != 0;
    for (int32_t m = 0; m < object.GetMeshInstanceCount() && !stale; ++m) {
        RenderObject_Mesh::MeshInstance& instance = object.GetMeshInstance(m);
        if (instance.built && instance.mhD3DMesh.GetObject() && !instance.bakedLightBuffer) stale = true;
    }
    if (!stale) return false;

    // Every drawn mesh gets its stream, or none does and the lights stay with the lighting block: a mesh
    // without one would lose the baked lights.
    bool any = false;
    for (int32_t m = 0; m < object.GetMeshInstanceCount(); ++m) {
        RenderObject_Mesh::MeshInstance& instance = object.GetMeshInstance(m);
        D3DMesh* mesh = instance.built ? instance.mhD3DMesh.GetObject() : nullptr;
        if (!mesh) continue;
        const D3DMesh::LightingVertices* vertices = mesh->GetLightingVertices();
        RxVertexBuffer* stream = vertices ? BakeStream(*mesh, *vertices, world, lights, lightCount) : nullptr;
        ReplaceStream(instance, stream);
        if (!stream) return DropBake(object);
        any = true;
    }
    if (!any) return DropBake(object);
    ForEachMarkedLight(*group, [](LightInstance& light, bool& baked) { baked = IsBakeableLight(light); });
    // Marks set here are undone by the next change of their light: its group must tell it again.
    if (group->group) group->group->OnSelectionChanged();
    group->bakeStale = false;
    object.bakedWorldMatrix = world;
    object.bakedVertexLighting = true;
    return true;
}
