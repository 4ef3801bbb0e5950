// The blocks a triangle set keeps between draws: its material, texture and outline constants as shared blocks
// (identical ones are one block for every object) and the textures of its slots, in one parameter group that
// each frame copies. They are made again only when the set's change bits, or a texture that loaded or went,
// say so. Without the pool (no device made one) the set keeps the blocks' values itself on the same rules.

#include "GameEngine/render/RenderObjectInterface.h"

#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderList.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/StaticRenderResources.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

namespace {

// The frame copy of a set's kept values made last (in the heap of the view with the serial), for the next
// set with the same values to take.
struct LastSetCopy {
    uint64_t frameView = 0;
    const LinearHeap* pHeap = nullptr;
    RxEffectParameterGroup* pGroup = nullptr;
    uint64_t sourceSerial = 0; // the serial of the kept values copied
};

// Kept values are named by serials never given twice, so a serial stays the name of the values it was given to.
uint64_t NextParametersSerial() {
    static std::atomic<uint64_t> sNext{0};
    return sNext.fetch_add(1, std::memory_order_relaxed) + 1;
}

LastSetCopy& LastFrameSetCopy() {
    thread_local LastSetCopy sLast;
    return sLast;
}

} // namespace

RenderObject_Mesh::TriangleSetInstance::TriangleSetInstance() = default;

RenderObject_Mesh::TriangleSetInstance::TriangleSetInstance(TriangleSetInstance&& other) noexcept {
    *this = std::move(other);
}

RenderObject_Mesh::TriangleSetInstance&
RenderObject_Mesh::TriangleSetInstance::operator=(TriangleSetInstance&& other) noexcept {
    if (this == &other) return *this;
    ReleaseBlocks();
    lightGroupIndex = other.lightGroupIndex;
    changeFlags = other.changeFlags;
    for (int32_t kind = 0; kind < kEffectKinds; ++kind) effectHandles[kind] = std::move(other.effectHandles[kind]);
    featureMask = other.featureMask;
    specularFit = other.specularFit;
    specularFitReady = other.specularFitReady;
    materialBlock = std::exchange(other.materialBlock, SharedBlockHandle());
    textureBlock = std::exchange(other.textureBlock, SharedBlockHandle());
    outlineBlock = std::exchange(other.outlineBlock, SharedBlockHandle());
    parameters = std::move(other.parameters);
    blockSource = std::exchange(other.blockSource, nullptr);
    allowedVariance = other.allowedVariance;
    std::copy(std::begin(other.boundTextures), std::end(other.boundTextures), boundTextures);
    boundGamma = other.boundGamma;
    boundMesh = other.boundMesh;
    boundConstantAlpha = other.boundConstantAlpha;
    boundAlphaRef = other.boundAlphaRef;
    boundGlowIntensity = other.boundGlowIntensity;
    parametersSerial = std::exchange(other.parametersSerial, 0);
    sameValuesSerial = std::exchange(other.sameValuesSerial, 0);
    renderState = other.renderState;
    blendVariance = other.blendVariance;
    stateTextureLoaded = other.stateTextureLoaded;
    stateTextureAlphaMode = other.stateTextureAlphaMode;
    return *this;
}

RenderObject_Mesh::TriangleSetInstance::~TriangleSetInstance() { ReleaseBlocks(); }

void RenderObject_Mesh::TriangleSetInstance::ReleaseBlocks() {
    // Handles of a pool that has since gone (the graphics were shut down) are only forgotten.
    if (SharedParameterBlocks* blocks = SharedParameterBlocks::Get(); blocks && blocks == blockSource) {
        blocks->ReleaseMaterialBlock(materialBlock);
        blocks->ReleaseTextureBlock(textureBlock);
        blocks->ReleaseOutlineBlock(outlineBlock);
    }
    materialBlock = textureBlock = outlineBlock = SharedBlockHandle();
    parameters.reset();
    parametersSerial = sameValuesSerial = 0;
    blockSource = nullptr;
    boundMesh = nullptr;
    std::fill(std::begin(boundTextures), std::end(boundTextures), nullptr);
}

RxEffectParameterGroup* RenderObject_Mesh::RefreshTriangleSetBlocks(LinearHeap& heap, uint64_t heapView,
                                                                    MeshInstance& instance, int32_t set,
                                                                    const TriangleSetDrawState& state) {
    using TS = D3DMesh::TriangleSet;
    SharedParameterBlocks* blocks = SharedParameterBlocks::Get();
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!mesh || set < 0 || set >= mesh->mTriangleSets.GetSize() || size_t(set) >= instance.mTriangleSets.size())
        return nullptr;
    if (!blocks) return RefreshTriangleSetOwnBlocks(heap, heapView, instance, set, state);
    const TS& s = mesh->mTriangleSets[set];
    TriangleSetInstance& target = *instance.mTriangleSets[size_t(set)];
    const uint32_t flags = s.mFlags.Bits();
    const bool outline = (flags & TS::eFlagNewToonOutline) && (flags & TS::eFlagHasToonOutline);

    SetTextures gathered;
    GatherSetTextures(instance, s, gathered);
    const auto& textures = gathered.textures;
    const auto& samplers = gathered.samplers;
    RxEffectParameterTypeSet types;
    types.Set(eEffectParameter_BufferMaterial);
    types.Set(eEffectParameter_BufferTexture);
    if (outline) types.Set(eEffectParameter_BufferOutline);
    // The kept group has a place for every slot the set uses, so a texture that loads later finds it.
    for (int32_t slot = 0; slot < kTextureSlots; ++slot)
        if (samplers[slot] >= 0 && gathered.used[slot]) types.Set(RxEffectParameterType(samplers[slot]));

    if (target.blockSource != blocks) target.ReleaseBlocks();
    if (!target.parameters) {
        auto group = std::unique_ptr<RxEffectParameterGroup>(new (std::nothrow) RxEffectParameterGroup());
        if (!group || !group->Init(nullptr, types)) return nullptr;
        target.parameters = std::move(group);
        target.blockSource = blocks;
        target.changeFlags |= eMeshChange_Material | eMeshChange_Textures;
    }
    const bool gamma = RenderDevice::RenderPrefs::Get().mbGammaCorrect;
    if (gamma != target.boundGamma) target.changeFlags |= eMeshChange_Material;
    // A texture that loaded or went changes what both blocks read of it (sizes, regions, light-map scale).
    if (!std::equal(std::begin(textures), std::end(textures), std::begin(target.boundTextures)))
        target.changeFlags |= eMeshChange_Material | eMeshChange_Textures;

    RenderResourceUpdateQueue* queue = RenderFrameManager::CurrentUpdateQueue();
    RxEffectParameterGroup& group = *target.parameters;
    if (target.changeFlags & eMeshChange_Material) {
        RxMaterialDesc material;
        BuildTriangleSetMaterial(instance, set, state, material, target.allowedVariance);
        bool bound = blocks->GetMaterialBlock(target.materialBlock, &group, queue, material) >= 0;
        if (outline && bound) {
            const float values[11] = {s.mToonOutlineColor.r,       s.mToonOutlineColor.g,       s.mToonOutlineColor.b,
                                      s.mToonOutlineColor.a,       s.mToonOutlineInvertColor.r, s.mToonOutlineInvertColor.g,
                                      s.mToonOutlineInvertColor.b, s.mToonOutlineInvertColor.a, s.mToonMinZConstOutlineSize,
                                      s.mToonMaxZConstOutlineSize, s.mToonOutlineSize * 0.5f};
            bound = blocks->GetOutlineBlock(target.outlineBlock, &group, queue, values) >= 0;
        }
        // Without room the group would still name the slot just given up: drop it all and try again next draw.
        if (!bound) {
            target.ReleaseBlocks();
            return nullptr;
        }
        target.boundGamma = gamma;
    }
    if (target.changeFlags & eMeshChange_Textures) {
        TriangleSetTextureBlock description;
        BuildTriangleSetTextureBlock(instance, set, description);
        float block[TriangleSetTextureBlock::kFloatCount];
        WriteTriangleSetTextureBlock(block, description);
        if (blocks->GetTextureBlock(target.textureBlock, &group, queue, block) < 0) {
            target.ReleaseBlocks();
            return nullptr;
        }
        for (int32_t slot = 0; slot < kTextureSlots; ++slot)
            if (samplers[slot] >= 0) group.SetTexture(samplers[slot], textures[slot]);
        std::copy(std::begin(textures), std::end(textures), target.boundTextures);
    }
    target.changeFlags &= ~uint32_t(eMeshChange_Material | eMeshChange_Textures);

    // The render thread reads this frame's copy while the next frame may change the set's own.
    auto* frame = RxEffectParameterGroup::NewInHeap(heap);
    if (!frame || !frame->Copy(&heap, group)) return nullptr;
    return frame;
}

RxEffectParameterGroup* RenderObject_Mesh::RefreshTriangleSetOwnBlocks(LinearHeap& heap, uint64_t heapView,
                                                                       MeshInstance& instance, int32_t set,
                                                                       const TriangleSetDrawState& state) {
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!mesh || set < 0 || set >= mesh->mTriangleSets.GetSize() || size_t(set) >= instance.mTriangleSets.size())
        return nullptr;
    TriangleSetInstance& target = *instance.mTriangleSets[size_t(set)];
    // Blocks of a pool that has gone are forgotten.
    if (target.blockSource) target.ReleaseBlocks();
    SetTextures gathered;
    GatherSetTextures(instance, mesh->mTriangleSets[set], gathered);
    const bool gamma = RenderDevice::RenderPrefs::Get().mbGammaCorrect;
    const bool kept = target.parameters && target.boundMesh == mesh &&
                      !(target.changeFlags & (eMeshChange_Material | eMeshChange_Textures)) && gamma == target.boundGamma &&
                      std::equal(std::begin(gathered.textures), std::end(gathered.textures), std::begin(target.boundTextures)) &&
                      state.mConstantAlpha == target.boundConstantAlpha && state.mAlphaRef == target.boundAlphaRef &&
                      state.mGlowIntensity == target.boundGlowIntensity;
    if (kept) {
        // Objects of one look keep equal values: the frame's draws then share one copy, which the render thread
        // binds once for all of them, instead of a copy each that it reads and compares again at every draw.
        // Values once found equal to the copied ones stay equal while neither was made again (their serials
        // then still name them), so only a pair not met before is compared.
        LastSetCopy& last = LastFrameSetCopy();
        if (last.frameView == heapView && last.pHeap == &heap && last.pGroup) {
            if (last.sourceSerial == target.parametersSerial || last.sourceSerial == target.sameValuesSerial)
                return last.pGroup;
            if (last.pGroup->SameValues(*target.parameters)) {
                target.sameValuesSerial = last.sourceSerial;
                return last.pGroup;
            }
        }
        auto* frame = RxEffectParameterGroup::NewInHeap(heap);
        if (!frame || !frame->CopyWithData(&heap, *target.parameters)) return nullptr;
        last.frameView = heapView;
        last.pHeap = &heap;
        last.pGroup = frame;
        last.sourceSerial = target.parametersSerial;
        return frame;
    }
    RxEffectParameterGroup* made = BuildTriangleSetGroup(heap, instance, set, state, target.allowedVariance);
    if (!made) return nullptr;
    auto own = std::unique_ptr<RxEffectParameterGroup>(new (std::nothrow) RxEffectParameterGroup());
    if (own && own->CopyWithData(nullptr, *made)) {
        target.parameters = std::move(own);
        target.parametersSerial = NextParametersSerial();
        target.sameValuesSerial = 0;
        target.boundMesh = mesh;
        std::copy(std::begin(gathered.textures), std::end(gathered.textures), target.boundTextures);
        target.boundGamma = gamma;
        target.boundConstantAlpha = state.mConstantAlpha;
        target.boundAlphaRef = state.mAlphaRef;
        target.boundGlowIntensity = state.mGlowIntensity;
        target.changeFlags &= ~uint32_t(eMeshChange_Material | eMeshChange_Textures);
    } else {
        // Without room to keep them the next draw makes them again.
        target.parameters.reset();
        target.parametersSerial = target.sameValuesSerial = 0;
    }
    return made;
}
