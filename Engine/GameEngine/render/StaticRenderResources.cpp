/*
 * Builds and owns the engine's fixed vertex data, index lists and small textures, and hands them
 * out through getters. CreateStaticRenderResources fills two pieces of shared state, the geometry
 * struct and the texture set, through helpers that skip any pointer already set. Lookup handles
 * and toon textures join that state at their first request. A table near the end ties effect
 * inputs to the lookup getters, for both the availability test and the binding.
 * DestroyStaticRenderResources empties the same state, after which creation can run again.
 */
#include "GameEngine/render/StaticRenderResources.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderList.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/render/RxVertexBuffer.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Raw pointers with no destructor behind them: what is made here stays allocated until
// DestroyStaticRenderResources deletes it.
StaticGeometry gGeometry;

struct StaticTextures {
    Ptr<RxTexture> mpWhite;
    Ptr<RxTexture> mpBlack;
    Ptr<RxTexture> mpSpotLight;
    HandleLock<RxTexture> mhWhite;
    HandleLock<RxTexture> mhBlack;
    std::map<int32_t, Ptr<RxTexture>> mToon;
    Handle<RxTexture> mhLookups[4];
};

// Function-local, so the handles and the map are constructed at the first call and not during
// static initialisation.
StaticTextures& Textures() {
    static StaticTextures textures;
    return textures;
}

// A 1 x 1 texture of the colour, registered under the name when the handle table exists.
void MakeSolid(Ptr<RxTexture>& texture, HandleLock<RxTexture>* handle, const char* name, const char* address,
               const Color& color) {
    // The helper returns nothing: a pointer still null afterwards is the sign of failure, which
    // the caller tests.
    if (texture) return;
    texture = EngineNew<RxTexture>();
    if (!texture) return;
    texture->mName = name;
    if (!texture->CreateSolidColor(color)) {
        texture = nullptr;
        return;
    }
    if (handle && HandleObjectInfoTable::Exists())
        handle->Assign(HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(address), texture.Get(),
                                                                     TypeDescriptionOf<RxTexture>()));
}

RxTexture* Lookup(int32_t index, const char* file) {
    Handle<RxTexture>& handle = Textures().mhLookups[index];
    if (!HandleObjectInfoTable::Exists()) return nullptr;
    if (handle.IsEmpty()) handle = Handle<RxTexture>(ResourceAddress(file));
    // A game need not have them: a missing one is looked for once, without an error line.
    RxTexture* texture = static_cast<RxTexture*>(handle.GetObjectIfPresent());
    if (texture) texture->MarkUsedThisFrame();
    return texture;
}

// Made with its format and filled; an existing buffer is kept.
bool MakeVertices(RxVertexBuffer*& buffer, int32_t format, int32_t count, const void* data) {
    if (buffer) return true;
    buffer = EngineNew<RxVertexBuffer>();
    if (!buffer) return false;
    // No length comes with data: it must hold count whole vertices laid out for this format.
    const int32_t size = SetDynamicVertexFormat(buffer, format);
    return buffer->Create(count, size, RxVertexBuffer::eUsage_Static, data);
}

bool MakeIndices(RxIndexBuffer*& buffer, const std::vector<uint16_t>& indices) {
    if (buffer) return true;
    buffer = EngineNew<RxIndexBuffer>();
    if (!buffer) return false;
    return buffer->Create(int32_t(indices.size()), RxIndexBuffer::eFormat_Index16, 0, indices.data());
}

bool MakeArray(RxVertexArray*& array, RxVertexBuffer* vertices, RxIndexBuffer* indices) {
    if (array) return true;
    // Buffers must be made before their arrays, as a null vertex buffer is refused; null indices
    // just leave the array without an index buffer.
    if (!vertices) return false;
    array = EngineNew<RxVertexArray>();
    if (!array) return false;
    array->SetVertexBuffer(vertices);
    if (indices) array->SetIndexBuffer(indices);
    return true;
}

template <class T>
void Delete(T*& resource) {
    // The pointer is nulled as well because the Make helpers skip one that is set.
    EngineDelete(resource);
    resource = nullptr;
}

} // namespace

const StaticGeometry& GetStaticGeometry() { return gGeometry; }

bool CreateStaticRenderResources() {
    StaticGeometry& g = gGeometry;
    // Results are gathered with &=, which does not short-circuit, so one failure does not keep the
    // remaining resources from being tried.
    bool ok = true;
    const float unitQuad[] = {0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0};
    ok &= MakeVertices(g.mpUnitQuad, 7, 4, unitQuad);
    ok &= MakeArray(g.mpUnitQuadArray, g.mpUnitQuad, nullptr);
    // Six floats a vertex: x, y, z, u, v and the corner number. v is (1 - y) / 2, so y = -1 gets v
    // = 1.
    const float screenQuad[] = {-1, -1, 0.5f, 0, 1, 0, -1, 1, 0.5f, 0, 0, 1, 1, 1, 0.5f, 1, 0, 2, 1, -1, 0.5f, 1, 1, 3};
    ok &= MakeVertices(g.mpScreenQuad, 9, 4, screenQuad);
    ok &= MakeArray(g.mpScreenQuadArray, g.mpScreenQuad, nullptr);
    StaticTextures& t = Textures();
    MakeSolid(t.mpWhite, &t.mhWhite, "Static White Texture", "oxcache:static_white_texture.d3dtx", Color(1, 1, 1, 1));
    MakeSolid(t.mpBlack, &t.mhBlack, "Static Black Texture", "oxcache:static_black_texture.d3dtx", Color(0, 0, 0, 0));
    if (!t.mpSpotLight) {
        MakeSolid(t.mpSpotLight, nullptr, "Static Spot Light White Texture", nullptr, Color(1, 1, 1, 1));
        if (t.mpSpotLight) {
            RxSamplerStateBlock& sampler = t.mpSpotLight->mSamplerState;
            sampler.SetField(RxSamplerStateBlock::eSamplerAddressU, 2);
            sampler.SetField(RxSamplerStateBlock::eSamplerAddressV, 2);
            sampler.SetField(RxSamplerStateBlock::eSamplerBorderColor, 0);
            sampler.SetField(RxSamplerStateBlock::eSamplerFiltered, 0);
        }
    }
    ok &= t.mpWhite && t.mpBlack && t.mpSpotLight;

    const std::vector<uint32_t> black(65535, 0xFF000000u);
    ok &= MakeVertices(g.mpBlackColors, 2, 65535, black.data());
    const std::vector<float> weights(65535, 1.0f);
    ok &= MakeVertices(g.mpUnitWeights, 4, 65535, weights.data());
    // 14 triangles over 12 vertices numbered in rows of 2, 4, 4 and 2: 0-1, 2-5, 6-9, 10-11. The
    // last four triangles, such as 2, 0, 3, fill the slanted corners between a short row and a
    // long one.
    ok &= MakeIndices(g.mpGrid, {0, 1, 3, 3, 1, 4, 2, 3, 6, 6, 3, 7, 7, 3, 4, 7, 4, 8, 8, 4, 5, 8, 5, 9, 7, 8, 10,
                                 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9});
    std::vector<uint16_t> quads;
    quads.reserve(0x18000);
    // Quad q owns vertices 4q to 4q + 3, so quad 1 gives 4, 5, 6, 6, 7, 4. The last quad ends at 4
    // * 16383 + 3 = 65535, the largest 16-bit index; one more would wrap to 0.
    for (uint32_t q = 0; q < 16384; ++q)
        for (uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) quads.push_back(uint16_t(4 * q + k));
    ok &= MakeIndices(g.mpQuadList, quads);

    float cube[8 * 3];
    // The bits of the corner number pick the signs: 4 for x, 2 for y, 1 for z. Corner 6 is (1, 1,
    // -1). Both index lists below depend on this numbering.
    for (int k = 0; k < 8; ++k) {
        cube[k * 3 + 0] = (k & 4) ? 1.0f : -1.0f;
        cube[k * 3 + 1] = (k & 2) ? 1.0f : -1.0f;
        cube[k * 3 + 2] = (k & 1) ? 1.0f : -1.0f;
    }
    ok &= MakeVertices(g.mpCube, 0, 8, cube);
    // Four corners at a time, going round the faces y = 1, z = -1, y = -1 and z = 1. Taken as
    // closed loops these cover all twelve edges, so the x faces need no entry.
    ok &= MakeIndices(g.mpCubeEdges, {7, 6, 2, 3, 6, 4, 0, 2, 4, 5, 1, 0, 5, 7, 3, 1});
    // Two triangles a face, in the order z = -1, z = 1, y = 1, y = -1, x = -1, x = 1. For each
    // triangle a, b, c the product (b - a) x (c - a) points into the cube; a new order must keep
    // that winding the same throughout.
    ok &= MakeIndices(g.mpCubeFaces, {6, 2, 0, 0, 4, 6, 1, 3, 7, 7, 5, 1, 2, 6, 7, 7, 3, 2,
                                      5, 4, 0, 0, 1, 5, 3, 1, 0, 0, 2, 3, 4, 5, 7, 7, 6, 4});
    const float corners[] = {-1, -1, 1, -1, 1, 1, -1, 1};
    ok &= MakeVertices(g.mpCornerQuad, 3, 4, corners);

    std::vector<float> sphere;
    sphere.reserve(231 * 3);
    // Rings run from the pole y = 1 to the pole y = -1. Point 20 of a ring repeats point 0 at a
    // full turn, so the line list can step to the next point without wrapping.
    for (int i = 0; i <= 10; ++i) {
        const float theta = float(i) * 3.1415927f * 0.1f;
        for (int j = 0; j <= 20; ++j) {
            const float phi = float(j) * 6.2831855f * 0.05f;
            sphere.insert(sphere.end(), {std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta)});
        }
    }
    ok &= MakeVertices(g.mpSphere, 0, 231, sphere.data());
    std::vector<uint16_t> lines;
    lines.reserve(800);
    for (int r = 0; r < 10; ++r)
        for (int s = 0; s < 20; ++s) {
            // Each step draws one segment along the ring and one from its end down to the next
            // ring, 21 vertices on. The largest index is 21 * 9 + 19 + 22 = 230, the last vertex.
            const uint16_t v = uint16_t(21 * r + s);
            lines.insert(lines.end(), {v, uint16_t(v + 1), uint16_t(v + 1), uint16_t(v + 22)});
        }
    ok &= MakeIndices(g.mpSphereLines, lines);

    const float h = 0.075f;
    // Two kinds of primitive share the buffer: vertices 0 and 1 are the shaft line, and the four
    // head triangles start at vertex 2, each ending at the tip (0, 0, 1).
    const float arrow[] = {0, 0, 0,    0, 0, 0.75f, -h, -h, 0.75f, -h, h, 0.75f, 0, 0, 1, h, -h, 0.75f, h, h, 0.75f,
                           0, 0, 1,    -h, h, 0.75f, h, h, 0.75f, 0, 0, 1, -h, -h, 0.75f, h, -h, 0.75f, 0, 0, 1};
    ok &= MakeVertices(g.mpArrow, 0, 14, arrow);
    struct AxisVertex {
        float mPosition[3];
        uint32_t mColor;
    };
    const AxisVertex axes[] = {{{1, 0, 0}, 0xFF0000FFu}, {{0, 0, 0}, 0xFF0000FFu}, {{0, 1, 0}, 0xFF00FF00u},
                               {{0, 0, 0}, 0xFF00FF00u}, {{0, 0, 1}, 0xFFFF0000u}, {{0, 0, 0}, 0xFFFF0000u}};
    // The structs are handed over as raw bytes, so padding would shift the vertices after the
    // first.
    static_assert(sizeof(AxisVertex) == 16);
    ok &= MakeVertices(g.mpAxes, 6, 6, axes);

    ok &= MakeArray(g.mpCubeEdgesArray, g.mpCube, g.mpCubeEdges);
    ok &= MakeArray(g.mpCubeFacesArray, g.mpCube, g.mpCubeFaces);
    ok &= MakeArray(g.mpSphereArray, g.mpSphere, g.mpSphereLines);
    ok &= MakeArray(g.mpArrowArray, g.mpArrow, nullptr);
    ok &= MakeArray(g.mpAxesArray, g.mpAxes, nullptr);
    return ok;
}

RxTexture* GetStaticWhiteTexture() {
    StaticTextures& t = Textures();
    // The object registered under the name is preferred; our own texture answers when the handle
    // is empty or gives none.
    if (!t.mhWhite.IsEmpty()) {
        t.mhWhite.Touch();
        if (RxTexture* texture = static_cast<RxTexture*>(t.mhWhite.GetObject())) return texture;
    }
    return t.mpWhite.Get();
}

RxTexture* GetStaticBlackTexture() {
    StaticTextures& t = Textures();
    if (!t.mhBlack.IsEmpty())
        if (RxTexture* texture = static_cast<RxTexture*>(t.mhBlack.GetObject())) return texture;
    return t.mpBlack.Get();
}

RxTexture* GetSpotLightWhiteTexture() { return Textures().mpSpotLight.Get(); }

RxTexture* GetToonGradientTexture(RenderResourceUpdateQueue* queue, int32_t steps) {
    if (steps == 0) return GetStaticWhiteTexture();
    StaticTextures& t = Textures();
    auto found = t.mToon.find(steps);
    // One texture is kept per step count: the first request for 3 makes ToonTexture_3, later ones
    // just mark it used. A failed allocation is not stored, so the next request tries again.
    if (found != t.mToon.end()) {
        found->second->MarkUsedThisFrame();
        return found->second.Get();
    }
    Ptr<RxTexture> texture(EngineNew<RxTexture>());
    if (!texture) return nullptr;
    texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressU, 0);
    texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressV, 0);
    texture->mName = String::Format("ToonTexture_%d", steps);
    const float from[4] = {0.7f, 0.7f, 0.7f, 1.0f}, to[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (queue) queue->AddGradientFill(texture.Get(), from, to, steps);
    texture->MarkUsedThisFrame();
    t.mToon[steps] = texture;
    return texture.Get();
}

RxTexture* GetBumpLightmapLookupTexture() { return Lookup(0, "bumplightmap_lookup.d3dtx"); }
RxTexture* GetSmaaAreaLookupTexture() { return Lookup(1, "smaa_area_lookup.d3dtx"); }
RxTexture* GetSmaaSearchLookupTexture() { return Lookup(2, "smaa_search_lookup.d3dtx"); }
RxTexture* GetRandomLookupTexture() { return Lookup(3, "random_lookup.d3dtx"); }

namespace {

// Holds the getter and not the texture, because a lookup texture is resolved at each request and
// may be absent.
struct LookupInput {
    RxEffectParameterType mType;
    RxTexture* (*mGet)();
};
const LookupInput kLookupInputs[] = {
    {eEffectParameter_SamplerBumpLightmapLookup, &GetBumpLightmapLookupTexture},
    {RxEffectParameterType(42), &GetSmaaAreaLookupTexture},
    {RxEffectParameterType(43), &GetSmaaSearchLookupTexture},
    {RxEffectParameterType(44), &GetRandomLookupTexture},
};

} // namespace

RxEffectParameterTypeSet AvailableLookupTextures(const RxEffectParameterTypeSet& mask) {
    RxEffectParameterTypeSet available;
    // The mask is tested first, so an input nobody asked for is neither looked up nor marked used.
    for (const LookupInput& input : kLookupInputs)
        if (mask.Test(input.mType) && input.mGet()) available.Set(input.mType);
    return available;
}

int32_t BindLookupTextures(RxEffectParameterGroup& group, const RxEffectParameterTypeSet& mask) {
    // Counts the stores the group accepts, so a missing texture or a refused input lowers the
    // answer.
    int32_t bound = 0;
    for (const LookupInput& input : kLookupInputs)
        if (mask.Test(input.mType))
            if (RxTexture* texture = input.mGet())
                if (group.SetTexture(input.mType, static_cast<RxRenderResource*>(texture))) ++bound;
    return bound;
}

void DestroyStaticRenderResources() {
    StaticTextures& t = Textures();
    // The parameter table must not keep the black texture past it.
    SetTextureParameterDefaults(nullptr);
    // The records keep their names; the objects they were given stay ours.
    for (HandleLock<RxTexture>* handle : {&t.mhWhite, &t.mhBlack}) {
        // The record is fetched before Clear empties the handle, and its object is detached before
        // the owning pointers below let go; otherwise the name could still lead to a destroyed
        // texture.
        HandleObjectInfo* record = handle->GetHandleObjectInfo();
        if (record && record != HandleObjectInfo::EmptyRecord()) record->SetObject(nullptr);
        handle->Clear();
    }
    for (Handle<RxTexture>& handle : t.mhLookups) handle.Clear();
    t.mpWhite = t.mpBlack = t.mpSpotLight = nullptr;
    t.mToon.clear();
    StaticGeometry& g = gGeometry;
    // Arrays go before the buffers they refer to.
    for (RxVertexArray** array : {&g.mpUnitQuadArray, &g.mpScreenQuadArray, &g.mpCubeEdgesArray, &g.mpCubeFacesArray,
                                  &g.mpSphereArray, &g.mpArrowArray, &g.mpAxesArray})
        Delete(*array);
    for (RxVertexBuffer** buffer : {&g.mpUnitQuad, &g.mpScreenQuad, &g.mpBlackColors, &g.mpUnitWeights, &g.mpCube,
                                    &g.mpCornerQuad, &g.mpSphere, &g.mpArrow, &g.mpAxes})
        Delete(*buffer);
    for (RxIndexBuffer** buffer : {&g.mpGrid, &g.mpQuadList, &g.mpCubeEdges, &g.mpCubeFaces, &g.mpSphereLines})
        Delete(*buffer);
}
