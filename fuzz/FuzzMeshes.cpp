// Target of the mesh reader (".d3dmesh"): the members, then the index buffer and vertex streams named by the
// flags, each description checked against the bytes left; a mesh that reads is asked what drawing asks
// (counts, alpha, components, the indices of every drawable triangle set, base samples) and written again.
// An index a drawable set would hand the device outside its vertices is a fault.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/D3DMeshBuilder.h"

#include <cstring>
#include <memory>

// Reads one input into a D3DMesh and tests what a draw relies on, trapping at the first broken
// rule so that the fuzzer records a crash. The order matters: a mesh is finished, queried, walked
// and written only if its members streamed, and its index buffer stays locked just for the index
// walk. FuzzMeshSeeds goes the other way: it builds up to four small meshes with BuildStaticMesh,
// changes some of them by hand, and returns their written bytes under names as starting inputs.
int FuzzMesh(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    MetaStream stream;
    if (stream.Open(FuzzStreamOf(data, size, "fuzz.d3dmesh"), eMetaStream_Read, nullptr)) {
        auto mesh = std::make_unique<D3DMesh>();
        MetaClassDescription* type = TypeDescriptionOf<D3DMesh>();
        if (MetaPerformOperation(mesh.get(), type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed) {
            // The result is not tested, so everything below must also hold for a mesh whose finish
            // step failed.
            MetaPerformOperation(mesh.get(), type, nullptr, MetaOperation_StreamFinish, &stream);
            const int32_t vertices = mesh->GetVertexCount();
            // Volatile keeps the store, so the compiler cannot treat the computed average as
            // unused.
            volatile float alpha = mesh->GetAverageVertexAlpha();
            (void)alpha;
            for (int32_t slot = -1; slot <= 13; ++slot) mesh->HasVertexComponent(slot);
            // Lock(true) is the form used for reading; the seeds use Lock(false) before they fill
            // a buffer. Without a buffer or a lock the walk is skipped, Unlock included.
            if (RxIndexBuffer* indices = mesh->GetIndexBuffer(); indices && indices->Lock(true)) {
                // What a drawable set hands the device: every index, of its list and of its strips, must name a
                // vertex of its range, and that range must fit every stream bound for the draw.
                const int64_t bound = mesh->GetBoundVertexCount();
                for (const D3DMesh::TriangleSet& set : mesh->mTriangleSets) {
                    if (!set.mbDrawable) continue;
                    // Takes the half-open range from first to end and tests it against the buffer
                    // before any GetIndex. With 6 indices, a list of 2 primitives starting at 3
                    // ends at 9 and traps. An empty range passes if its ends fit.
                    auto check = [&](int32_t first, int32_t end) {
                        if (first < 0 || end > indices->mNumIndicies) __builtin_trap();
                        for (int32_t at = first; at < end; ++at) {
                            const int64_t index = indices->GetIndex(at);
                            // Both limits count: a set claiming vertices 0 to 5 over streams of 4
                            // still traps at index 4.
                            if (index < set.mMinVertIndex || index > set.mMaxVertIndex || index >= bound) __builtin_trap();
                        }
                    };
                    check(set.mStartIndex, set.mStartIndex + set.mNumPrimitives * 3);
                    // Neighbouring entries bound one strip, so {3, 6} is a single strip of indices
                    // 3, 4 and 5. Fewer than two entries mean no strip.
                    for (int32_t s = 0; s + 1 < set.mTriStrips.GetSize(); ++s) check(set.mTriStrips[s], set.mTriStrips[s + 1]);
                    // A negative index means the set has no texture in that slot; for the others
                    // the array lookup is the point, and the name is dropped.
                    for (int32_t slot = 0; slot < eTextureSlot_Count; ++slot)
                        if (set.mTxIndex[slot] >= 0) (void)mesh->mTextures[slot][set.mTxIndex[slot]].mNameSymbol;
                }
                indices->Unlock();
            }
            if (mesh->BasePositions() && mesh->BasePositions()->mNumVerts > vertices) __builtin_trap();
            // One dynamic stream is enough to leave out the write; absent streams do not count.
            bool dynamic = false;
            for (int32_t s = 0; s < D3DMesh::kVertexStreamCount; ++s)
                if (RxVertexBuffer* buffer = mesh->GetVertexStream(s)) dynamic |= buffer->mUsage == RxVertexBuffer::eUsage_Dynamic;
            if (!dynamic) WriteMeshBytes(*mesh);
        }
    }
    stream.Close();
    return 0;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzMeshSeeds() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    // A mesh that writes no bytes is left out, so the result can hold fewer seeds than there are
    // blocks below.
    auto add = [&](const char* name, D3DMesh& mesh) {
        std::vector<uint8_t> bytes = WriteMeshBytes(mesh);
        if (!bytes.empty()) seeds.emplace_back(name, std::move(bytes));
    };
    // A unit square, whose corners also serve as texture coordinates. Triangles 0, 1, 2 and 0, 2,
    // 3 split it along one diagonal. Alpha rises from 0 to 0.75, so the vertices average 0.375.
    std::vector<MeshSourceVertex> quad(4);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int v = 0; v < 4; ++v) {
        quad[size_t(v)].mPosition = Vector3(corners[v][0], corners[v][1], 0.0f);
        quad[size_t(v)].mNormal = Vector3(0.0f, 0.0f, 1.0f);
        quad[size_t(v)].mUV = Vector2(corners[v][0], corners[v][1]);
        quad[size_t(v)].mColor = Color(1.0f, 0.5f, 0.25f, v * 0.25f);
    }
    String error;
    {
        D3DMesh mesh;
        MeshSourceMaterial plain;
        plain.mIndices = {0, 1, 2};
        // Only the first three vertices are passed, which is all that indices 0 to 2 need.
        if (BuildStaticMesh(mesh, "triangle.d3dmesh", std::span(quad).first(3), std::span(&plain, 1), error))
            add("triangle", mesh);
    }
    {
        D3DMesh mesh;
        MeshSourceMaterial materials[2];
        materials[0].mIndices = {0, 1, 2};
        materials[0].mDiffuseTexture = "grass.d3dtx";
        materials[1].mIndices = {0, 2, 3};
        materials[1].mDiffuseTexture = "flame.d3dtx";
        materials[1].mAlphaMode = 1;
        materials[1].mbDoubleSided = true;
        if (BuildStaticMesh(mesh, "quad.d3dmesh", quad, materials, error)) {
            D3DMesh::Texture light;
            light.mNameSymbol = Symbol("light");
            // Added after the build, straight into the slot arrays; the sets' own texture indices
            // are not touched here.
            mesh.mTextures[eTextureSlot_LightMap].Push(light);
            mesh.mTextures[eTextureSlot_Emissive].Push(light);
            add("quad-textured", mesh);
        }
    }
    {
        // Animated vertices whose samples come from an interleaved stream, and palettes the sets name.
        D3DMesh mesh;
        MeshSourceMaterial plain;
        plain.mIndices = {0, 1, 2, 0, 2, 3};
        if (BuildStaticMesh(mesh, "animated.d3dmesh", quad, std::span(&plain, 1), error)) {
            auto* interleaved = EngineNew<RxVertexBuffer>();
            interleaved->mNumVerts = 4;
            // 16 bytes a vertex: three floats of position at offset 0 take 12, and four signed
            // bytes of normal follow at offset 12. Both SetComponent calls and the copies below
            // must agree with this layout.
            interleaved->mVertSize = 16;
            interleaved->SetComponent(0, 0, 3, eVTypeFloat);
            interleaved->SetComponent(2, 12, 4, eVTypeS8N);
            if (interleaved->AllocateKeptData(4, 16) && interleaved->Lock(false)) {
                uint8_t* out = interleaved->GetLockedData();
                for (int v = 0; v < 4; ++v, out += 16) {
                    std::memcpy(out, &quad[size_t(v)].mPosition, 12);
                    // 127 stands for 1.0 in the signed byte format, so this is the quad's normal
                    // (0, 0, 1).
                    const int8_t normal[4] = {0, 0, 127, 0};
                    std::memcpy(out + 12, normal, 4);
                }
                interleaved->Unlock();
                // The mesh takes the buffer over here; on the other branch it has no owner and
                // must be released.
                mesh.SetVertexStream(D3DMesh::eStreamInterleaved, interleaved);
            } else {
                RxRenderResource::Release(interleaved);
            }
            mesh.mAnimatedVertexCount = 2;
            DCArray<D3DMesh::LocalTransformEntry> palette;
            // One default entry is enough, since the first set names palette 0 and transform 0
            // just below.
            palette.Push(D3DMesh::LocalTransformEntry());
            mesh.mLocalTransformPalettes.Push(palette);
            mesh.mTriangleSets[0].mLocalTransformPaletteIndex = 0;
            mesh.mTriangleSets[0].mLocalTransformIndex = 0;
            D3DMesh::VertexAnimation animation;
            animation.mName = Symbol("wave");
            // Matches mAnimatedVertexCount: the animation covers two of the four vertices.
            animation.mNumVertices = 2;
            mesh.mVertexAnimations.Push(animation);
            add("animated-interleaved", mesh);
        }
    }
    {
        // 32-bit indices, the second set drawn as a strip.
        D3DMesh mesh;
        MeshSourceMaterial materials[2];
        materials[0].mIndices = {0, 1, 2};
        materials[1].mIndices = {0, 2, 3};
        if (BuildStaticMesh(mesh, "strips.d3dmesh", quad, materials, error)) {
            auto* indices = EngineNew<RxIndexBuffer>();
            // The two materials' lists end to end: 0 to 2 for the first set, 3 to 5 for the
            // second.
            const uint32_t values[6] = {0, 1, 2, 0, 2, 3};
            if (indices && indices->AllocateKeptData(6, RxIndexBuffer::eFormat_Index32) && indices->Lock(false)) {
                for (int32_t i = 0; i < 6; ++i) indices->SetIndex(i, values[i]);
                indices->Unlock();
                mesh.SetIndexBuffer(indices);
                // With no list primitives left, the second set draws its indices only through the
                // strip bounded by 3 and 6, and FuzzMesh sees an empty list range for it.
                mesh.mTriangleSets[1].mNumPrimitives = 0;
                mesh.mTriangleSets[1].mTriStrips.Push(3);
                mesh.mTriangleSets[1].mTriStrips.Push(6);
                add("wide-strips", mesh);
            } else {
                RxRenderResource::Release(indices);
            }
        }
    }
    return seeds;
}
