/*
 * Turns plain vertex and triangle lists into a filled D3DMesh, then optionally into a skinned one,
 * and turns a mesh into file bytes. BuildStaticMesh runs first, because AddMeshSkinning checks its
 * vertices against the count the mesh already holds. Both pass each vertex attribute through
 * MakeStream, which packs it into a buffer of its own, and hand the buffers to the mesh, which
 * owns them from then on. Bounds for the mesh, its triangle sets and its bones all come from the
 * same box and sphere helpers. WriteMeshBytes changes no streams and can follow either step.
 */
#include "GameEngine/render/D3DMeshBuilder.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/stream/DataStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Values outside 0 to 1 are clamped before scaling, so the cast cannot wrap; 0.5 becomes 127.5 and
// rounds to 128.
uint8_t ToByte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The first point replaces whatever the box held, so its default corners never count as a point.
void Grow(BoundingBox& box, const Vector3& p, bool first) {
    if (first) {
        box.mMin = box.mMax = p;
        return;
    }
    box.mMin = Vector3(std::min(box.mMin.x, p.x), std::min(box.mMin.y, p.y), std::min(box.mMin.z, p.z));
    box.mMax = Vector3(std::max(box.mMax.x, p.x), std::max(box.mMax.y, p.y), std::max(box.mMax.z, p.z));
}

// The centre is the box's middle, but the radius reaches only to the farthest point, not to the
// box corner. Points (0,1,0), (2,1,0), (1,0,0) and (1,2,0) give centre (1,1,0) and radius 1, where
// the corner lies about 1.41 away. Without points the radius is 0.
Sphere SphereAround(const BoundingBox& box, std::span<const Vector3> points) {
    Sphere sphere;
    sphere.mCenter = Vector3((box.mMin.x + box.mMax.x) * 0.5f, (box.mMin.y + box.mMax.y) * 0.5f,
                             (box.mMin.z + box.mMax.z) * 0.5f);
    float radius = 0.0f;
    for (const Vector3& p : points) {
        const float dx = p.x - sphere.mCenter.x, dy = p.y - sphere.mCenter.y, dz = p.z - sphere.mCenter.z;
        radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    sphere.mRadius = radius;
    return sphere;
}

// Makes a buffer with a single component at offset 0 and lets fill write the size bytes of each
// vertex in turn. Returns null on failure; otherwise it is unlocked and the caller's to hand on.
template <class Fill>
RxVertexBuffer* MakeStream(int32_t count, int32_t size, int32_t slot, uint32_t elements, int32_t type, Fill fill) {
    auto* buffer = EngineNew<RxVertexBuffer>();
    if (!buffer) return nullptr;
    buffer->mNumVerts = count;
    buffer->mVertSize = size;
    buffer->SetComponent(slot, 0, elements, type);
    if (!buffer->AllocateKeptData(count, size) || !buffer->Lock(false)) {
        RxRenderResource::Release(buffer);
        return nullptr;
    }
    for (int32_t v = 0; v < count; ++v) fill(buffer->GetLockedData() + size_t(v) * size_t(size), v);
    buffer->Unlock();
    return buffer;
}

} // namespace

bool BuildStaticMesh(D3DMesh& mesh, const String& name, std::span<const MeshSourceVertex> vertices,
                     std::span<const MeshSourceMaterial> materials, String& error) {
    // The upper limit keeps the vertex count and the byte size of the widest stream here, 12 bytes
    // a vertex, within int32_t.
    if (vertices.empty() || vertices.size() > size_t(INT32_MAX / 48)) {
        error = "a mesh needs 1 to many vertices";
        return false;
    }
    size_t indexCount = 0;
    // Every material is checked before the mesh is touched, so refused input leaves the mesh as it
    // was.
    for (const MeshSourceMaterial& material : materials) {
        if (material.mIndices.size() % 3 != 0) {
            error = "a triangle list is not whole";
            return false;
        }
        if (material.mAlphaMode < 0 || material.mAlphaMode > 10) {
            error = "an alpha mode is not 0 to 10";
            return false;
        }
        // The loops below use these indices on the points unchecked, so they rely on this test.
        for (uint32_t index : material.mIndices)
            if (index >= vertices.size()) {
                error = "an index names no vertex";
                return false;
            }
        indexCount += material.mIndices.size();
    }
    // Four bytes is the widest index, so the buffer's byte size still fits int32_t.
    if (indexCount > size_t(INT32_MAX / 4)) {
        error = "too many indices";
        return false;
    }
    const int32_t count = int32_t(vertices.size());
    mesh.mName = name;
    RxVertexBuffer* positions = MakeStream(count, 12, 0, 3, eVTypeFloat, [&](uint8_t* out, int32_t v) {
        std::memcpy(out, &vertices[size_t(v)].mPosition, 12);
    });
    RxVertexBuffer* normals = MakeStream(count, 12, 2, 3, eVTypeFloat, [&](uint8_t* out, int32_t v) {
        std::memcpy(out, &vertices[size_t(v)].mNormal, 12);
    });
    RxVertexBuffer* uvs = MakeStream(count, 8, 1, 2, eVTypeFloat, [&](uint8_t* out, int32_t v) {
        std::memcpy(out, &vertices[size_t(v)].mUV, 8);
    });
    // The colour as the device reads it: blue, green, red, alpha.
    RxVertexBuffer* colours = MakeStream(count, 4, 5, 4, eVTypeU8N, [&](uint8_t* out, int32_t v) {
        const Color& c = vertices[size_t(v)].mColor;
        out[0] = ToByte(c.b);
        out[1] = ToByte(c.g);
        out[2] = ToByte(c.r);
        out[3] = ToByte(c.a);
    });
    // The mesh takes the streams before they are tested for null, so the early return below has
    // nothing to release.
    mesh.SetVertexStream(D3DMesh::eStreamPosition, positions);
    mesh.SetVertexStream(D3DMesh::eStreamNormal, normals);
    mesh.SetVertexStream(D3DMesh::eStreamUV1, uvs);
    mesh.SetVertexStream(D3DMesh::eStreamColor, colours);
    auto* indices = EngineNew<RxIndexBuffer>();
    // With 65535 vertices the highest index is 65534, so a 16-bit buffer never holds 65535; one
    // vertex more switches to 32 bits.
    const int32_t format = count > 65535 ? RxIndexBuffer::eFormat_Index32 : RxIndexBuffer::eFormat_Index16;
    mesh.SetIndexBuffer(indices);
    // The index buffer stays locked from here until the sets are built, so each later return has
    // to unlock it first.
    if (!positions || !normals || !uvs || !colours || !indices ||
        !indices->AllocateKeptData(int32_t(indexCount), format) || !indices->Lock(false)) {
        error = "no memory for the mesh's buffers";
        return false;
    }
    std::vector<Vector3> points;
    points.reserve(vertices.size());
    for (const MeshSourceVertex& v : vertices) points.push_back(v.mPosition);
    for (size_t i = 0; i < points.size(); ++i) Grow(mesh.mBoundingBox, points[i], i == 0);
    mesh.mBoundingSphere = SphereAround(mesh.mBoundingBox, points);

    // Runs on across materials, as all sets share one index buffer: lists of 6 and 3 indices give
    // starts 0 and 6, with 2 and 1 primitives.
    int32_t at = 0;
    for (const MeshSourceMaterial& material : materials) {
        D3DMesh::TriangleSet set;
        set.mStartIndex = at;
        set.mNumPrimitives = int32_t(material.mIndices.size() / 3);
        set.mNumTotalIndices = int32_t(material.mIndices.size());
        set.mAlphaMode = material.mAlphaMode;
        set.mSpecularPower = material.mSpecularPower;
        set.mDiffuseColor = material.mDiffuseColor;
        if (material.mbDoubleSided) set.mFlags = Flags(set.mFlags.Bits() | D3DMesh::TriangleSet::eFlagDoubleSided);
        // The range counts in the mesh's whole vertex buffer: indices 4, 7, 5 give 4 to 7. An
        // empty list gives 0 to 0 instead of leaving UINT32_MAX in low.
        uint32_t low = material.mIndices.empty() ? 0 : UINT32_MAX, high = 0;
        std::vector<Vector3> used;
        for (uint32_t index : material.mIndices) {
            indices->SetIndex(at++, index);
            low = std::min(low, index);
            high = std::max(high, index);
            // Has to come before the push, since an empty list is what marks the first point.
            Grow(set.mBoundingBox, points[index], used.empty());
            used.push_back(points[index]);
        }
        set.mMinVertIndex = int32_t(low);
        set.mMaxVertIndex = int32_t(high);
        set.mBoundingSphere = SphereAround(set.mBoundingBox, used);
        if (!material.mDiffuseTexture.empty()) {
            DCArray<D3DMesh::Texture>& diffuse = mesh.mTextures[eTextureSlot_Diffuse];
            const Symbol texture(material.mDiffuseTexture);
            int32_t slot = -1;
            // Sets that name the same texture share one entry: textures A, B, A give indices 0, 1,
            // 0.
            for (int32_t t = 0; t < diffuse.GetSize(); ++t)
                if (diffuse[t].mNameSymbol == texture) slot = t;
            if (slot < 0) {
                D3DMesh::Texture entry;
                entry.mName = Handle<RxTexture>(texture);
                entry.mFlags = Flags(D3DMesh::Texture::eFlagHasNonLightmap);
                entry.mNameSymbol = texture;
                entry.mBoundingBox = set.mBoundingBox;
                entry.mBoundingSphere = set.mBoundingSphere;
                slot = diffuse.GetSize();
                if (!diffuse.Push(entry)) {
                    indices->Unlock();
                    error = "no memory for the mesh's textures";
                    return false;
                }
            }
            set.mTxIndex[eTextureSlot_Diffuse] = slot;
        }
        if (!mesh.mTriangleSets.Push(set)) {
            indices->Unlock();
            error = "no memory for the mesh's triangle sets";
            return false;
        }
    }
    indices->Unlock();
    return true;
}

bool AddMeshSkinning(D3DMesh& mesh, std::span<const MeshSourceVertex> vertices, std::span<const Symbol> boneNames,
                     String& error) {
    if (boneNames.empty() || boneNames.size() > size_t(kMaxMeshSkinningBones)) {
        error = "a skinned mesh needs 1 to 64 bones";
        return false;
    }
    if (vertices.empty() || int32_t(vertices.size()) != mesh.GetVertexCount()) {
        error = "the skinned vertices are not the mesh's";
        return false;
    }
    // Only influences with weight are checked; the index stream below writes bone 0 for the
    // others, so it never holds an index beyond the list.
    for (const MeshSourceVertex& v : vertices)
        for (int32_t k = 0; k < 4; ++k)
            if (v.mWeights[k] > 0.0f && v.mBones[k] >= boneNames.size()) {
                error = "a vertex names a bone beyond the list";
                return false;
            }
    const int32_t count = int32_t(vertices.size());
    RxVertexBuffer* weights = MakeStream(count, 4, 3, 4, eVTypeU8N, [&](uint8_t* out, int32_t v) {
        for (int32_t k = 0; k < 4; ++k) out[k] = ToByte(vertices[size_t(v)].mWeights[k]);
    });
    RxVertexBuffer* bones = MakeStream(count, 4, 4, 4, eVTypeU8, [&](uint8_t* out, int32_t v) {
        for (int32_t k = 0; k < 4; ++k) out[k] = vertices[size_t(v)].mWeights[k] > 0.0f ? vertices[size_t(v)].mBones[k] : 0;
    });
    mesh.SetVertexStream(D3DMesh::eStreamBlendWeight, weights);
    mesh.SetVertexStream(D3DMesh::eStreamBlendIndex, bones);
    if (!weights || !bones) {
        error = "no memory for the mesh's bone streams";
        return false;
    }
    // Each entry bounds the vertices it moves most, so the posed spheres bound the posed mesh.
    DCArray<D3DMesh::PaletteEntry> palette;
    // Palette order is bone order, because the blend indices count into it. A bone that moves no
    // vertex still gets an entry, with a count of 0, or the later ones would shift.
    for (size_t b = 0; b < boneNames.size(); ++b) {
        D3DMesh::PaletteEntry entry;
        entry.mBoneName = boneNames[b];
        std::vector<Vector3> moved;
        for (const MeshSourceVertex& v : vertices) {
            // A tie goes to the lower slot, so weights 0.5 and 0.5 pick slot 0. Each vertex is
            // counted for one bone at most, and for none when it has no weight.
            int32_t strongest = 0;
            for (int32_t k = 1; k < 4; ++k)
                if (v.mWeights[k] > v.mWeights[strongest]) strongest = k;
            if (v.mBones[strongest] != b || v.mWeights[strongest] <= 0.0f) continue;
            Grow(entry.mBoundingBox, v.mPosition, moved.empty());
            moved.push_back(v.mPosition);
        }
        entry.mNumVerts = int32_t(moved.size());
        if (!moved.empty()) entry.mBoundingSphere = SphereAround(entry.mBoundingBox, moved);
        if (!palette.Push(entry)) {
            error = "no memory for the mesh's bone palette";
            return false;
        }
    }
    if (!mesh.mBonePalettes.Push(palette)) {
        error = "no memory for the mesh's bone palette";
        return false;
    }
    // Index 0 is the palette just pushed, provided the mesh had none before.
    for (int32_t s = 0; s < mesh.mTriangleSets.GetSize(); ++s) mesh.mTriangleSets[s].mBonePaletteIndex = 0;
    mesh.mFlags = Flags(mesh.mFlags.Bits() | D3DMesh::eDeformable);
    return true;
}

std::vector<uint8_t> WriteMeshBytes(D3DMesh& mesh) {
    std::vector<uint8_t> bytes;
    MetaStream writer;
    if (!writer.OpenForWrite(ResourceAddress(Symbol(mesh.mName.empty() ? String("mesh.d3dmesh") : mesh.mName)), nullptr))
        return bytes;
    const int32_t written =
        MetaPerformOperation(&mesh, TypeDescriptionOf<D3DMesh>(), nullptr, MetaOperation_StreamMembers, &writer);
    Ptr<DataStream> stored;
    // Closed before the result is looked at, so the writer is finished on failure too.
    writer.CloseToStream(&stored);
    // The read below takes a 32-bit size, so anything larger is refused.
    if (written != eMetaOp_Succeed || !stored || stored->GetSize() == 0 || stored->GetSize() > UINT32_MAX) return bytes;
    bytes.resize(size_t(stored->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    // A short read gives an empty result, never a truncated file.
    if (!stored->Read(op) || op.mTransferred != bytes.size()) bytes.clear();
    return bytes;
}
