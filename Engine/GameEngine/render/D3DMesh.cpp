/*
 * Reads, checks, writes and describes mesh resources. The descriptions at the end route the meta
 * system's operations here: MetaOperation_Serialize streams the plain members, then StreamBuffers
 * the index and vertex buffers that mFlags announces. After a read the triangle sets and then the
 * index values are checked, and only then are the property set, the base samples and the lighting
 * vertices made from the mesh. MetaOperation_StreamFinish hands the buffers to the frame's update
 * queue. The mesh owns its buffers, and users of them are told through destroyCallbacks before one
 * is released.
 */
#include "GameEngine/render/D3DMesh.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr const char* kRenderChannel = "Render";

// Entry s is the flag of vertexStreams[s]. StreamBuffers walks the table from front to back, so
// its order is also the order of the vertex buffers in a stored mesh; a moved entry would pair a
// flag with another stream's buffer.
constexpr uint32_t kStreamFlags[D3DMesh::kVertexStreamCount] = {
    D3DMesh::eHasPosStream,         D3DMesh::eHasNormStream,         D3DMesh::eHasBlendWeightStream,
    D3DMesh::eHasBlendIdxStream,    D3DMesh::eHasUV1Stream,          D3DMesh::eHasUV2Stream,
    D3DMesh::eHasUV3Stream,         D3DMesh::eHasUV4Stream,          D3DMesh::eHasTangentStream,
    D3DMesh::eHasColorStream,       D3DMesh::eHasSmoothNormStream,   D3DMesh::eHasColor2Stream,
    D3DMesh::eHasUV5Stream,         D3DMesh::eHasInterleavedStream,  D3DMesh::eHasInterleavedStream2,
    D3DMesh::eHasSoftwareSkinningStream,
};

// Component slot -> its per-attribute stream.
constexpr int32_t kComponentStreams[kVertexComponentCount] = {
    D3DMesh::eStreamPosition, D3DMesh::eStreamUV1,          D3DMesh::eStreamNormal,  D3DMesh::eStreamBlendWeight,
    D3DMesh::eStreamBlendIndex, D3DMesh::eStreamColor,      D3DMesh::eStreamColor2,  D3DMesh::eStreamTangent,
    D3DMesh::eStreamSmoothNormal, D3DMesh::eStreamUV2,      D3DMesh::eStreamUV3,     D3DMesh::eStreamUV4,
    D3DMesh::eStreamUV5,
};

// The streams that carry several components, searched before the per-attribute ones.
constexpr int32_t kSharedStreams[] = {D3DMesh::eStreamInterleaved, D3DMesh::eStreamInterleaved2,
                                      D3DMesh::eStreamSoftwareSkinning};

// The single component of each stream of a file older than version 10.
struct LegacyComponent {
    // mSlot is an index into a buffer's mVertexComponents and numbers the components as
    // kComponentStreams does: 0 is the position, 2 the normal, 5 the colour.
    int32_t mStream, mSlot;
    uint32_t mCount;
    int32_t mType;
};
// There is no offset in a row because each of these streams holds its one component at byte 0.
// Streams without a row, such as the interleaved ones, are left as they were read.
constexpr LegacyComponent kLegacyComponents[] = {
    {D3DMesh::eStreamPosition, 0, 3, eVTypeFloat},      {D3DMesh::eStreamNormal, 2, 3, eVTypeFloat},
    {D3DMesh::eStreamSmoothNormal, 8, 3, eVTypeFloat},  {D3DMesh::eStreamTangent, 7, 3, eVTypeFloat},
    {D3DMesh::eStreamBlendWeight, 3, 3, eVTypeFloat},   {D3DMesh::eStreamBlendIndex, 4, 4, eVTypeU8},
    {D3DMesh::eStreamUV1, 1, 2, eVTypeFloat},           {D3DMesh::eStreamUV2, 9, 2, eVTypeFloat},
    {D3DMesh::eStreamUV3, 10, 2, eVTypeFloat},          {D3DMesh::eStreamUV4, 11, 2, eVTypeFloat},
    {D3DMesh::eStreamColor, 5, 4, eVTypeU8N},
};

// Indexed by texture slot. A -1 marks a slot with no sampler parameter, which is also what
// TextureSlotToSamplerParameter answers for a slot outside the table.
constexpr int32_t kSamplerParameters[eTextureSlot_Count] = {14, 21, 16, 20, 15, 17, 18, -1, 23, -1, 22, 19, -1, 27};

// Extends a copy, so one prefix can serve for many keys: the prefix "Mesh crate" and the text
// "Visible" give "Mesh crate - Visible".
Symbol MakeKeySymbol(const Symbol& prefix, const char* text) {
    Symbol key = prefix;
    key.Concat(" - ");
    key.Concat(text);
    return key;
}

// Takes the pointer by reference and nulls it, so the field never keeps a released buffer and a
// second call does nothing.
template <class T>
void Release(T*& buffer) {
    if (buffer) RxRenderResource::Release(buffer);
    buffer = nullptr;
}

// Reads component `slot` of the first `count` vertices as three floats each (fewer elements leave zeros).
void ReadSamples(RxVertexBuffer& buffer, int32_t slot, int32_t count, RxVertexSampleDataBase& samples) {
    const RxVertexComponent& component = buffer.mVertexComponents[slot];
    // A sample of less than 12 bytes cannot hold three floats. The lock is asked for last, so none
    // of the refusals leaves the buffer locked.
    if (component.mType == eVTypeNone || samples.mVertSize < 12 || !buffer.Lock(true)) return;
    if (const uint8_t* data = buffer.GetLockedData()) {
        // The smallest of the three counts keeps the loop inside both buffers: with 100 vertices
        // asked for, 80 in the buffer and 100 samples, 80 are written and the last 20 stay as they
        // were.
        const int32_t n = std::min({count, buffer.mNumVerts, samples.mNumVerts});
        uint8_t* out = static_cast<uint8_t*>(samples.mpSamples);
        for (int32_t v = 0; v < n; ++v) {
            float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            ReadVertexComponent(values, data + size_t(v) * size_t(buffer.mVertSize) + component.mOffset, component, 0);
            // Only the first 12 bytes of a sample are written; a larger sample keeps the rest of
            // its bytes.
            std::memcpy(out + size_t(v) * size_t(samples.mVertSize), values, 12);
        }
    }
    buffer.Unlock();
}

// The first three elements of a component of `count` vertices (fewer elements leave zeros). Three or four
// floats are copied as they lie: a mesh read makes these for every static mesh.
void ReadVector3s(const uint8_t* data, int32_t stride, const RxVertexComponent& component, int32_t count,
                  std::vector<Vector3>& out) {
    // The block copies below write straight over Vector3 objects, which holds only while one is
    // exactly three packed floats.
    static_assert(sizeof(Vector3) == 12 && std::is_trivially_copyable_v<Vector3>);
    const uint8_t* at = data + component.mOffset;
    const bool floats = component.mType == eVTypeFloat && component.mCount >= 3;
    if (floats && stride == 12 && component.mOffset == 0) {
        // One block copy, with no zeroing first.
        const auto* first = reinterpret_cast<const Vector3*>(at);
        out.assign(first, first + count);
        return;
    }
    out.resize(size_t(count));
    if (floats) {
        // Stepping by the stride passes over whatever else an interleaved vertex holds, a fourth
        // float included. memcpy asks for no alignment of the source.
        for (int32_t v = 0; v < count; ++v, at += stride) std::memcpy(static_cast<void*>(&out[size_t(v)]), at, 12);
        return;
    }
    // Normals a device converted at the read are signed shorts: their elements divided as the element reader
    // divides them, with the type known outside the loop.
    if (component.mType == eVTypeS16N) {
        // A component of one or two elements leaves the remaining coordinates zero; a fourth
        // element is not used.
        const uint32_t elements = std::min(component.mCount, 3u);
#if defined(__SSE2__)
        // Four elements a vertex read at once and divided together (the same division, lane by lane); the
        // fourth lane spills into the next vertex's place, which is written after it.
        if (elements == 3 && count > 0 && component.mOffset + 8 <= uint32_t(stride)) {
            const __m128 divisor = _mm_set1_ps(32767.0f);
            auto convert = [&divisor](const uint8_t* element) {
                const __m128i shorts = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(element));
                // Sign extension without SSE4.1: pairing each short with itself puts it into the
                // upper half of a 32-bit lane, and the arithmetic shift brings it down with its
                // sign. The short 0x8001 becomes 0x80018001, then 0xFFFF8001, which is -32767 and
                // divides to -1.0.
                const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(shorts, shorts), 16);
                return _mm_div_ps(_mm_cvtepi32_ps(wide), divisor);
            };
            float* target = reinterpret_cast<float*>(out.data());
            // Every store writes four floats where a vertex has three. That is harmless while
            // another vertex follows, but for the last one it would write past the end of the
            // vector, so the loop stops one short and the last vertex goes through a local array.
            // The loop leaves `at` on that vertex; the test for count > 0 above makes sure there
            // is one.
            for (int32_t v = 0; v + 1 < count; ++v, at += stride) _mm_storeu_ps(target + size_t(v) * 3, convert(at));
            float last[4];
            _mm_storeu_ps(last, convert(at));
            std::memcpy(target + size_t(count - 1) * 3, last, 12);
            return;
        }
#endif
        for (int32_t v = 0; v < count; ++v, at += stride) {
            float values[3] = {0.0f, 0.0f, 0.0f};
            for (uint32_t i = 0; i < elements; ++i) {
                int16_t element;
                std::memcpy(&element, at + i * 2, 2);
                values[i] = float(element) / 32767.0f;
            }
            out[size_t(v)] = Vector3(values[0], values[1], values[2]);
        }
        return;
    }
    // Every other element type goes through the general element reader, which gets room for four
    // values because a component may have four.
    for (int32_t v = 0; v < count; ++v, at += stride) {
        float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        ReadVertexComponent(values, at, component, 0);
        out[size_t(v)] = Vector3(values[0], values[1], values[2]);
    }
}

// Whether any index of [first, end) lies outside [base, base + span]: one unsigned comparison an index (below
// the base wraps round past the span), or-ed together so that the loop widens to vectors.
template <class Index>
[[gnu::always_inline]] inline bool AnyIndexOutside(const uint8_t* data, int32_t first, int32_t end, Index base,
                                                   Index span) {
    Index outside = 0;
    for (int32_t at = first; at < end; ++at) {
        Index index;
        std::memcpy(&index, data + size_t(at) * sizeof(Index), sizeof(Index));
        // For 16-bit indices the subtraction is done in int, so the inner cast is what makes it
        // wrap. With base 10 and span 5, index 15 gives 5 and is inside, while index 9 gives -1,
        // becomes 65535 and is outside.
        outside |= Index(Index(index - base) > span);
    }
    return outside != 0;
}

// Every mesh read checks all its indices: the wider vectors pay where the processor has them.
#if defined(__x86_64__) || defined(__i386__)
template <class Index>
__attribute__((target("avx2"))) bool AnyIndexOutsideAvx2(const uint8_t* data, int32_t first, int32_t end, Index base,
                                                          Index span) {
    // The shared loop is forced inline, so it is compiled once more here with AVX2 allowed; as an
    // ordinary call it would run the baseline code. The caller must have asked the processor
    // first, since these instructions fault where they are not supported.
    return AnyIndexOutside<Index>(data, first, end, base, span);
}
#endif

template <class Index>
bool TypedIndicesWithin(const uint8_t* data, int32_t first, int32_t end, int64_t lowest, int64_t highest) {
    // The bounds are cut to what the index type can hold before they are narrowed to it. For
    // 16-bit indices 0..70000 becomes 0..65535, which every index meets; 70000..80000 leaves
    // nothing, and the answer is false because no 16-bit index can reach it.
    lowest = std::max<int64_t>(lowest, 0);
    highest = std::min<int64_t>(highest, std::numeric_limits<Index>::max());
    if (lowest > highest) return false;
    const Index base = Index(lowest), span = Index(highest - lowest);
#if defined(__x86_64__) || defined(__i386__)
    // The processor is asked once, at the first call for each index type; later calls read the
    // stored answer.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return !AnyIndexOutsideAvx2<Index>(data, first, end, base, span);
#endif
    return !AnyIndexOutside<Index>(data, first, end, base, span);
}

// Whether the locked indices [first, end) all lie in [lowest, highest], in one pass the compiler can widen;
// false also when this cannot tell (the index-by-index check then finds the one at fault).
bool IndicesWithin(const RxIndexBuffer& buffer, int32_t first, int32_t end, int64_t lowest, int64_t highest) {
    const uint8_t* data = buffer.GetLockedData();
    // An empty range has nothing outside the bounds, so it passes before the data pointer is
    // looked at.
    if (first >= end) return true;
    if (!data || first < 0) return false;
    if (buffer.GetIndexSize() == 2) return TypedIndicesWithin<uint16_t>(data, first, end, lowest, highest);
    if (buffer.GetIndexSize() == 4) return TypedIndicesWithin<uint32_t>(data, first, end, lowest, highest);
    return false;
}

} // namespace

int32_t TextureSlotToSamplerParameter(int32_t slot) {
    return slot >= 0 && slot < eTextureSlot_Count ? kSamplerParameters[slot] : -1;
}

// A stream number outside the table gives 0, which has no flag bit set.
uint32_t D3DMesh::StreamFlag(int32_t stream) {
    return stream >= 0 && stream < kVertexStreamCount ? kStreamFlags[stream] : 0;
}

// Names the stream set aside for the component, whether or not the mesh has it. The component may
// lie in a shared stream instead; GetVertexBufferForComponent finds the buffer that really holds
// it.
int32_t D3DMesh::StreamOfComponent(int32_t slot) {
    return slot >= 0 && slot < kVertexComponentCount ? kComponentStreams[slot] : -1;
}

D3DMesh::TriangleSet::TriangleSet() {
    // -1 means no texture in the slot. A zero would name the first texture of that slot's array,
    // and CheckTriangleSets would refuse the set if the array were empty.
    for (int& index : mTxIndex) index = -1;
}

// ---- Life ---------------------------------------------------------------------------------------------------

D3DMesh::D3DMesh() = default;

// Copies the description of a mesh, not its buffers: the destructor releases those, so a copied
// pointer would be released by both meshes. The shared arrays, callbacks, base samples,
// property-set handle and lighting vertices are left out too. mFlags comes over with its stream
// bits, so in a copy such a bit does not prove that the buffer is there; a write works the bits
// out again from the pointers. A new member that a copy needs must be added to this list.
D3DMesh::D3DMesh(const D3DMesh& other)
    : mName(other.mName), mVersion(other.mVersion), mFlags(other.mFlags), mBoundingBox(other.mBoundingBox),
      mBoundingSphere(other.mBoundingSphere), mTriangleSets(other.mTriangleSets),
      mVertexAnimations(other.mVertexAnimations), mBonePalettes(other.mBonePalettes),
      mSkinningData(other.mSkinningData), mBoneData(other.mBoneData),
      mLocalTransformPalettes(other.mLocalTransformPalettes), mTriangleStripState(other.mTriangleStripState),
      mAnimatedVertexCount(other.mAnimatedVertexCount), mTextures(other.mTextures),
      mDiffuseScale(other.mDiffuseScale), mLightMapScale(other.mLightMapScale),
      mShadowMapScale(other.mShadowMapScale), mDetailScale(other.mDetailScale), mScaledUVScale(other.mScaledUVScale),
      mToolAnimatedVertexEntries(other.mToolAnimatedVertexEntries),
      mToolAnimatedVertexGroupEntries(other.mToolAnimatedVertexGroupEntries), mToolProps(other.mToolProps),
      meshKeyPrefix(other.meshKeyPrefix) {}

D3DMesh::~D3DMesh() { ReleaseBuffers(); }

// Both setters and ReleaseBuffers call this before they let a buffer go, so the arrays never
// outlast a change of buffers. Each id is cleared together with its pointer.
void D3DMesh::ReleaseSharedArrays() {
    for (int32_t i = 0; i < 2; ++i) {
        RxRenderResource::Release(sharedArrays[i]);
        sharedArrays[i] = nullptr;
        sharedArrayIds[i] = 0;
    }
}

void D3DMesh::ReleaseBuffers() {
    // The callbacks run first, while all the buffers are still in place for whoever has to unbind
    // them. Clearing the list keeps them from running again when the destructor comes here after a
    // failed read; the setters call the list without clearing it, because there the mesh lives on.
    destroyCallbacks.Call(this, TypeDescriptionOf<D3DMesh>());
    destroyCallbacks.Clear();
    ReleaseSharedArrays();
    Release(indexBuffer);
    for (RxVertexBuffer*& stream : vertexStreams) Release(stream);
}

void D3DMesh::SetIndexBuffer(RxIndexBuffer* buffer) {
    // Setting the buffer the mesh already holds must do nothing: going on would release it and
    // then store the released pointer. Any other buffer becomes the mesh's own, and null just
    // drops the old one.
    if (buffer == indexBuffer) return;
    // Whoever binds the old buffer lets it go before it is released.
    destroyCallbacks.Call(this, TypeDescriptionOf<D3DMesh>());
    ReleaseSharedArrays();
    Release(indexBuffer);
    indexBuffer = buffer;
}

void D3DMesh::SetVertexStream(int32_t stream, RxVertexBuffer* buffer) {
    // With a stream number outside the range nothing is stored, so the mesh does not take over the
    // buffer. The steps after this keep the order of SetIndexBuffer: callbacks, shared arrays, old
    // buffer, new pointer.
    if (stream < 0 || stream >= kVertexStreamCount || vertexStreams[stream] == buffer) return;
    destroyCallbacks.Call(this, TypeDescriptionOf<D3DMesh>());
    ReleaseSharedArrays();
    Release(vertexStreams[stream]);
    vertexStreams[stream] = buffer;
}

// ---- Queries ------------------------------------------------------------------------------------------------

int32_t D3DMesh::GetVertexCount() const {
    // The interleaved stream decides when there is one, then the position stream; no other stream
    // is asked. The other streams may be shorter, and GetBoundVertexCount gives the number that
    // all the bound ones can serve.
    if (const RxVertexBuffer* interleaved = vertexStreams[eStreamInterleaved]) return interleaved->mNumVerts;
    if (const RxVertexBuffer* positions = vertexStreams[eStreamPosition]) return positions->mNumVerts;
    return 0;
}

float D3DMesh::GetAverageVertexAlpha() const {
    // Looks only at the per-attribute colour stream, not at a colour in a shared stream. No
    // colours, no vertices or a refused lock give 0, the same answer as wholly transparent
    // colours. Three vertices with alphas 1, 0.5 and 0 give 0.5.
    RxVertexBuffer* colours = vertexStreams[eStreamColor];
    if (!colours || colours->mNumVerts <= 0) return 0.0f;
    // Slot 5 is the colour in the numbering of kComponentStreams.
    const RxVertexComponent& component = colours->mVertexComponents[5];
    if (component.mType == eVTypeNone || !colours->Lock(true)) return 0.0f;
    // Summed in double, because a float sum over many vertices would lose the small terms.
    double sum = 0.0;
    if (const uint8_t* data = colours->GetLockedData()) {
        for (int32_t v = 0; v < colours->mNumVerts; ++v) {
            float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            ReadVertexComponent(values, data + size_t(v) * size_t(colours->mVertSize) + component.mOffset, component, 0);
            // A colour without an alpha element is opaque.
            sum += component.mCount >= 4 ? values[3] : 1.0f;
        }
    }
    colours->Unlock();
    return float(sum / double(colours->mNumVerts));
}

RxVertexBuffer* D3DMesh::GetVertexBufferForComponent(int32_t slot) const {
    if (slot < 0 || slot >= kVertexComponentCount) return nullptr;
    for (int32_t stream : kSharedStreams)
        if (RxVertexBuffer* buffer = vertexStreams[stream])
            if (buffer->mVertexComponents[slot].mType != eVTypeNone) return buffer;
    // A buffer counts only when its component table describes the slot; being there is not enough.
    // That is why the components of old files are filled in before anything asks for positions or
    // normals.
    RxVertexBuffer* own = vertexStreams[kComponentStreams[slot]];
    return own && own->mVertexComponents[slot].mType != eVTypeNone ? own : nullptr;
}

bool D3DMesh::HasVertexComponent(int32_t slot) const { return GetVertexBufferForComponent(slot) != nullptr; }

// The first animation of the name wins if there are several. The pointer goes into
// mVertexAnimations and holds only until that array changes.
const D3DMesh::VertexAnimation* D3DMesh::FindVertexAnimation(const Symbol& name) const {
    for (const VertexAnimation& animation : mVertexAnimations)
        if (animation.mName == name) return &animation;
    return nullptr;
}

void D3DMesh::SetLastUsedFrame(uint64_t frame) {
    RxRenderResource::SetLastUsedFrame(indexBuffer, frame);
    for (RxVertexBuffer* stream : vertexStreams) RxRenderResource::SetLastUsedFrame(stream, frame);
}

Symbol D3DMesh::MakePropertyKey(const char* text) const { return MakeKeySymbol(meshKeyPrefix, text); }

uint64_t D3DMesh::GetVideoMemorySize() const {
    uint64_t bytes = indexBuffer ? indexBuffer->GetSize() : 0;
    // The software-skinning stream is not counted as video memory; MetaOperation_OnAttachToHandle
    // adds its bytes to the size of the mesh's handle instead.
    for (int32_t s = 0; s < kVertexStreamCount; ++s)
        if (s != eStreamSoftwareSkinning && vertexStreams[s]) bytes += vertexStreams[s]->GetSize();
    return bytes;
}

// ---- Property set and base samples -----------------------------------------------------------------------------

void D3DMesh::Texture::AddProperties(int32_t slot, PropertySet& set) const {
    // The keys depend on the slot. Every slot but the light map gets "Texture"; diffuse and detail
    // add the alpha and the texture-coordinate keys, the normal maps add the bump scale, and the
    // diffuse slot alone reaches the last group. So a normal map ends with two keys and a detail
    // texture with fifteen.
    if (slot == eTextureSlot_LightMap) return;
    const Symbol& p = mNameSymbol;
    // Keys begin with the texture's own symbol and not with the mesh's prefix, so textures of the
    // same symbol in one mesh share their keys.
    set.SetKeyValue(MakeKeySymbol(p, "Texture"), Handle<RxTexture>(), true);
    if (slot == eTextureSlot_Diffuse || slot == eTextureSlot_Detail) {
        set.SetKeyValue(MakeKeySymbol(p, "Alpha"), 1.0f, true);
        set.SetKeyValue(MakeKeySymbol(p, "Move U"), 0.0f, true);
        set.SetKeyValue(MakeKeySymbol(p, "Move V"), 0.0f, true);
        // Scales start at 1 and moves, shears and rotation at 0, so a set nobody has touched
        // leaves the texture coordinates as they are.
        set.SetKeyValue(MakeKeySymbol(p, "Scale U"), 1.0f, true);
        set.SetKeyValue(MakeKeySymbol(p, "Scale V"), 1.0f, true);
        for (const char* key : {"Scale Origin U", "Scale Origin V", "Shear U", "Shear V", "Shear Origin U",
                                "Shear Origin V", "Rotate Origin U", "Rotate Origin V", "Rotate"})
            set.SetKeyValue(MakeKeySymbol(p, key), 0.0f, true);
    }
    if (slot == eTextureSlot_NormalMap || slot == eTextureSlot_DetailNormalMap)
        set.SetKeyValue(MakeKeySymbol(p, "Bump Scale"), 1.0f, true);
    if (slot == eTextureSlot_Emissive) {
        set.SetKeyValue(MakeKeySymbol(p, "Light Intensity Emissive"), 1.0f, true);
        return;
    }
    if (slot != eTextureSlot_Diffuse) return;
    set.SetKeyValue(MakeKeySymbol(p, "Alpha Mode"), BlendMode(BlendMode::eDefault), true);
    set.SetKeyValue(MakeKeySymbol(p, "Alpha Ref"), -1.0f, true);
    set.SetKeyValue(MakeKeySymbol(p, "Glow Intensity"), -1.0f, true);
    for (const char* key : {"Light Intensity", "Light Intensity Diffuse", "Light Intensity Specular"})
        set.SetKeyValue(MakeKeySymbol(p, key), 1.0f, true);
    set.SetKeyValue(MakeKeySymbol(p, "Light Color Diffuse"), Color(1.0f, 1.0f, 1.0f, 1.0f), true);
    set.SetKeyValue(MakeKeySymbol(p, "Light Color Specular"), Color(1.0f, 1.0f, 1.0f, 1.0f), true);
    set.SetKeyValue(MakeKeySymbol(p, "Visible"), true, true);
    set.SetKeyValue(MakeKeySymbol(p, "Render Scene"), Symbol(), true);
    set.SetKeyValue(MakeKeySymbol(p, "Render Camera"), Symbol(), true);
    set.SetKeyValue(MakeKeySymbol(p, "Render Size"), int32_t(512), true);
    set.SetKeyValue(MakeKeySymbol(p, "Render Clear Color"), Color(0.0f, 0.0f, 0.0f, 1.0f), true);
    set.SetKeyValue(MakeKeySymbol(p, "Gloss"), 1.0f, true);
    set.SetKeyValue(MakeKeySymbol(p, "Light Enable Rim"), true, true);
}

void D3DMesh::BuildMeshProperties() {
    // The key prefix drops the extension, while the address of the set keeps the whole name:
    // "crate.d3dmesh" gives keys such as "Mesh crate - Visible" in a set named "\"crate.d3dmesh\"
    // Mesh Properties". The prefix is made before any return below, so MakePropertyKey works even
    // when the set already exists or cannot be cached.
    String stem = mName;
    stem.RemoveExtension();
    meshKeyPrefix = Symbol(String("Mesh ") + stem);
    const ResourceAddress address(Symbol(String("\"") + mName + "\" Mesh Properties"), eResourceScheme_OxCache);
    const HandleBase found = HandleObjectInfoTable::Find(address);
    HandleObjectInfo* record = found.GetHandleObjectInfo();
    if (!record) return; // no handle table: nothing to cache the set in
    // The empty record stands for nothing found; only then is a set made here.
    if (record != HandleObjectInfo::EmptyRecord()) {
        // An earlier load of this name made the set; it is used as it is now. A record of another type under
        // the name is no set of ours.
        if (record->GetTypeDescription() == TypeDescriptionOf<PropertySet>()) meshProperties = found;
        return;
    }
    PropertySet* set = new PropertySet();
    if (!set) return;
    set->AddFlags(0x10000);
    set->SetKeyValue(MakePropertyKey("Visible"), true, true);
    for (int32_t slot = 0; slot < eTextureSlot_Count; ++slot)
        for (const Texture& texture : mTextures[slot]) texture.AddProperties(slot, *set);
    const HandleBase made = HandleObjectInfoTable::FindOrCreateWithObject(address, set, TypeDescriptionOf<PropertySet>());
    record = made.GetHandleObjectInfo();
    // The record has taken the set over only if it points at it; otherwise the set is still owned
    // here and has to be freed. When another load's set is in the record, the code goes on and the
    // mesh shares that one.
    if (!record || record->GetObjectPointerIfPresent() != set) delete set; // another load registered one first
    if (!record || record == HandleObjectInfo::EmptyRecord()) return;
    meshProperties = made;
    // The set was built in memory and not read from a file, so its record is marked as loaded
    // here.
    record->AddFlags(HandleObjectInfo::eLoaded);
}

void D3DMesh::BuildBaseVertexSamples() {
    // Needs the count that CheckTriangleSets has passed: a count that is negative or above the
    // vertex count has been put to 0 by then and ends here.
    if (mAnimatedVertexCount <= 0) return;
    RxVertexSampleDataBase* positions = RxVertexSampleData::MakeUnique(basePositions);
    RxVertexSampleDataBase* normals = RxVertexSampleData::MakeUnique(baseNormals);
    // Both arrays must have their size before either is filled. A failure is reported but does not
    // fail the read of the mesh.
    if (!positions || !normals || !positions->Resize(mAnimatedVertexCount) || !normals->Resize(mAnimatedVertexCount)) {
        ConsoleMessage(0, kRenderChannel, "No memory for the base samples of mesh %s", mName.c_str());
        return;
    }
    // The two components are looked up separately because they may lie in different buffers, or
    // both in an interleaved one. A component the mesh lacks leaves its samples unfilled.
    if (RxVertexBuffer* buffer = GetVertexBufferForComponent(0)) ReadSamples(*buffer, 0, mAnimatedVertexCount, *positions);
    if (RxVertexBuffer* buffer = GetVertexBufferForComponent(2)) ReadSamples(*buffer, 2, mAnimatedVertexCount, *normals);
}

bool D3DMesh::BuildLightingVertices() {
    if (mFlags.Test(eDeformable)) return false;
    RxVertexBuffer* positions = GetVertexBufferForComponent(0);
    RxVertexBuffer* normals = GetVertexBufferForComponent(2);
    const int32_t count = GetVertexCount();
    // Only copies in main memory are read: the device's buffers belong to the thread that draws.
    if (!positions || !normals || count <= 0 || !positions->HasKeptData() || !normals->HasKeptData()) return false;
    auto vertices = std::make_unique<LightingVertices>();
    const auto read = [count](RxVertexBuffer& buffer, int32_t slot, std::vector<Vector3>& out) {
        // Unlike ReadSamples, this refuses a buffer shorter than the vertex count instead of
        // reading part of it, so both lists come out with one entry for every vertex. The lock
        // comes last, so a refused buffer is never left locked.
        if (buffer.mNumVerts < count || !buffer.Lock(true)) return false;
        const uint8_t* data = buffer.GetLockedData();
        if (data) ReadVector3s(data, buffer.mVertSize, buffer.mVertexComponents[slot], count, out);
        // Given back whether or not there was data; the answer follows from the pointer alone.
        buffer.Unlock();
        return data != nullptr;
    };
    if (!read(*positions, 0, vertices->positions) || !read(*normals, 2, vertices->normals)) return false;
    // Stored only after both reads have succeeded, so lightingVertices holds positions and normals
    // together or stays as it was.
    lightingVertices = std::move(vertices);
    return true;
}

const D3DMesh::LightingVertices* D3DMesh::GetLightingVertices() {
    // Builds at the first request if the read could not. A failure is not remembered, so the next
    // call tries again. The answer may be null, and the mesh keeps ownership of it.
    if (!lightingVertices) BuildLightingVertices();
    return lightingVertices.get();
}

// ---- Reading and writing -------------------------------------------------------------------------------------

bool D3DMesh::CheckIndexDescription(MetaStream& stream, const RxIndexBuffer& buffer) const {
    if (buffer.mFormat != RxIndexBuffer::eFormat_Index16 && buffer.mFormat != RxIndexBuffer::eFormat_Index32) {
        stream.ReadError("Mesh %s: index format %" PRId32 " is neither 16- nor 32-bit", mName.c_str(), buffer.mFormat);
        return false;
    }
    // Counted in 64 bits, since the largest count times 4 bytes is more than 32 bits can hold. The
    // sign is tested before the cast. 1000 indices of 32 bits need 4000 bytes still to be read in
    // the stream.
    const uint64_t size = buffer.mFormat == RxIndexBuffer::eFormat_Index16 ? 2 : 4;
    if (buffer.mNumIndicies < 0 || uint64_t(buffer.mNumIndicies) * size > RxStreamBytesAvailable(stream)) {
        stream.ReadError("Mesh %s: %" PRId32 " indices do not fit the file", mName.c_str(), buffer.mNumIndicies);
        return false;
    }
    return true;
}

bool D3DMesh::CheckVertexDescription(MetaStream& stream, const RxVertexBuffer& buffer, int32_t entry) const {
    // The usage must be one of the known values, and the description must be valid for the bytes
    // left in the stream. In the message `entry` counts as StreamBuffers does, where 0 is the
    // index buffer and 1 the first vertex stream.
    if (buffer.mUsage < RxVertexBuffer::eUsage_Static || buffer.mUsage > RxVertexBuffer::eUsage_System ||
        !buffer.IsDescriptionValid(RxStreamBytesAvailable(stream))) {
        stream.ReadError("Mesh %s: vertex stream %" PRId32 " (%" PRId32 " x %" PRId32 " bytes) has a bad description",
                         mName.c_str(), entry, buffer.mNumVerts, buffer.mVertSize);
        return false;
    }
    return true;
}

int32_t D3DMesh::StreamBuffers(MetaStream& stream, RxIndexBuffer::ReadRange& indicesRead) {
    indicesRead = RxIndexBuffer::ReadRange();
    const bool reading = stream.mMode != eMetaStream_Write;
    // Entry 0 is the index buffer and entry s + 1 is vertex stream s. Each has its own flag, and
    // the flags must be settled before this runs: by the member read when reading, by
    // MetaOperation_Serialize when writing.
    for (int32_t entry = 0; entry <= kVertexStreamCount; ++entry) {
        const uint32_t bit = entry == 0 ? uint32_t(eHasIndexBuffer) : kStreamFlags[entry - 1];
        // Every entry is entered and left, also when its flag is off and nothing lies inside, so a
        // stored mesh has the same sequence of objects whichever buffers it holds.
        const int32_t id = stream.EnterAnonObject(this);
        int32_t result = eMetaOp_Succeed;
        if (mFlags.Test(bit)) {
            if (entry == 0) {
                if (reading && !indexBuffer) indexBuffer = EngineNew<RxIndexBuffer>();
                if (!indexBuffer) {
                    result = 3;
                } else {
                    result = MetaPerformOperation(indexBuffer, TypeDescriptionOf<RxIndexBuffer>(), nullptr,
                                                  MetaOperation_StreamMembers, &stream);
                    // The order matters: the members bring the format and the count, the check
                    // measures them against the stream, and only then does StreamData go by them.
                    if (result == eMetaOp_Succeed && reading && !CheckIndexDescription(stream, *indexBuffer)) result = 3;
                    // The range of index values is gathered only on a read; CheckIndexValues uses
                    // it to pass over most of its work.
                    if (result == eMetaOp_Succeed) result = indexBuffer->StreamData(stream, reading ? &indicesRead : nullptr);
                }
            } else {
                RxVertexBuffer*& buffer = vertexStreams[entry - 1];
                // A buffer the mesh already has is read into again; a new one is made only for an
                // empty place. Either way it is stored in the mesh at once, so after a failure
                // ReleaseBuffers finds it.
                if (reading && !buffer) buffer = EngineNew<RxVertexBuffer>();
                if (!buffer) {
                    result = 3;
                } else {
                    result = MetaPerformOperation(buffer, TypeDescriptionOf<RxVertexBuffer>(), nullptr,
                                                  MetaOperation_StreamMembers, &stream);
                    if (result == eMetaOp_Succeed && reading && !CheckVertexDescription(stream, *buffer, entry)) result = 3;
                    if (result == eMetaOp_Succeed) result = buffer->StreamData(stream);
                }
            }
        }
        // The result is looked at only after this, so a failed entry is also left and each enter
        // has its leave.
        stream.LeaveAnonObject(id);
        if (result != eMetaOp_Succeed) return result;
    }
    return eMetaOp_Succeed;
}

void D3DMesh::ApplyLegacyComponents() {
    // Gives each stream of an old file the component description that GetVertexBufferForComponent
    // looks for.
    for (const LegacyComponent& legacy : kLegacyComponents)
        if (RxVertexBuffer* buffer = vertexStreams[legacy.mStream]) {
            // The vertex size stays as read; a component it cannot hold is left out rather than read past.
            if (VertexComponentSize(legacy.mType, legacy.mCount) > uint32_t(std::max(buffer->mVertSize, 0))) {
                ConsoleMessage(0, kRenderChannel, "Mesh %s: stream %" PRId32 " of %" PRId32 "-byte vertices is too small",
                               mName.c_str(), legacy.mStream, buffer->mVertSize);
                continue;
            }
            // A normal stream of 12-byte vertices gets three floats at offset 0 in slot 2. The
            // same stream with 8-byte vertices was passed over above, because three floats would
            // reach into the next vertex.
            buffer->SetComponent(legacy.mSlot, 0, legacy.mCount, legacy.mType);
        }
}

int64_t D3DMesh::GetBoundVertexCount() const {
    // The smallest count wins: 100 positions with 80 texture coordinates give 80. A mesh with
    // neither an interleaved nor a position stream gives 0, whatever else it has.
    int64_t count = GetVertexCount();
    for (int32_t s = 0; s < kVertexStreamCount; ++s)
        if (vertexStreams[s] && s != eStreamSoftwareSkinning) count = std::min<int64_t>(count, vertexStreams[s]->mNumVerts);
    return std::max<int64_t>(count, 0);
}

void D3DMesh::CheckTriangleSets() {
    // A triangle set that does not fit is only marked as not drawable and the rest of the mesh
    // stays usable, while a wrong index value later fails the whole read. For each set the first
    // fault found ends its checks and is the one reported.
    const int64_t indexCount = indexBuffer ? indexBuffer->mNumIndicies : 0;
    const int64_t vertexCount = GetVertexCount();
    // Every stream but the software-skinning one is bound for the draw: an index must fit the shortest.
    const int64_t boundCount = GetBoundVertexCount();
    // BuildBaseVertexSamples sizes its arrays by this count, so it must lie within 0..vertexCount
    // from here on.
    if (mAnimatedVertexCount < 0 || mAnimatedVertexCount > vertexCount) {
        ConsoleMessage(0, kRenderChannel, "Mesh %s: %" PRId32 " animated vertices of %" PRId64 "; none are animated",
                       mName.c_str(), mAnimatedVertexCount, vertexCount);
        mAnimatedVertexCount = 0;
    }
    for (int32_t i = 0; i < mTriangleSets.GetSize(); ++i) {
        TriangleSet& set = mTriangleSets[i];
        const char* fault = nullptr;
        // Held in 64 bits so that the end of the range cannot overflow: a start of 2000000000 with
        // 100000000 triangles ends at 2300000000, more than an int32_t holds.
        const int64_t start = set.mStartIndex, primitives = set.mNumPrimitives;
        if (start < 0 || primitives < 0 || start + primitives * 3 > indexCount) fault = "its index range";
        else if ((primitives > 0 || set.mTriStrips.GetSize() > 1) &&
                 (set.mMinVertIndex < 0 || set.mMinVertIndex > set.mMaxVertIndex || set.mMaxVertIndex >= boundCount))
            fault = "its vertex range";
        // The entries are boundaries: a strip runs from entry s to entry s + 1, so n entries make
        // n - 1 strips and a single entry makes none. Every boundary must lie within the index
        // buffer and at least 2 past the one before it: 0, 10, 12 passes and 0, 10, 11 does not.
        for (int32_t s = 0; !fault && s < set.mTriStrips.GetSize(); ++s) {
            const int64_t at = set.mTriStrips[s];
            if (at > indexCount || (s > 0 && at - int64_t(set.mTriStrips[s - 1]) < 2)) fault = "a strip";
        }
        for (int32_t slot = 0; !fault && slot < eTextureSlot_Count; ++slot)
            if (set.mTxIndex[slot] < -1 || set.mTxIndex[slot] >= mTextures[slot].GetSize()) fault = "a texture index";
        // As with the textures, -1 is allowed and stands for none.
        if (!fault && (set.mBonePaletteIndex < -1 || set.mBonePaletteIndex >= mBonePalettes.GetSize()))
            fault = "its bone palette";
        if (!fault) {
            const int32_t palette = set.mLocalTransformPaletteIndex, entry = set.mLocalTransformIndex;
            // An entry needs a palette, but a palette may be named without an entry. With four
            // transforms in palette 0, entry 3 fits and entry 4 does not; entry 0 with palette -1
            // is a fault.
            if (palette < -1 || palette >= mLocalTransformPalettes.GetSize() || entry < -1 ||
                (entry >= 0 && (palette < 0 || entry >= mLocalTransformPalettes[palette].GetSize())))
                fault = "its local transform";
        }
        // Written for every set, so the mark follows from the present state of the mesh and not
        // from an earlier check.
        set.mbDrawable = fault == nullptr;
        if (fault)
            ConsoleMessage(0, kRenderChannel, "Mesh %s: triangle set %" PRId32 " is not drawn: %s does not fit the mesh",
                           mName.c_str(), i, fault);
    }
}

bool D3DMesh::CheckIndexValues(MetaStream& stream, const RxIndexBuffer::ReadRange& indicesRead) {
    if (!indexBuffer || !indexBuffer->Lock(true)) return true;
    bool fits = true;
    // The loop ends at the first wrong index, since one is enough to refuse the mesh.
    for (int32_t i = 0; fits && i < mTriangleSets.GetSize(); ++i) {
        const TriangleSet& set = mTriangleSets[i];
        // Must run after CheckTriangleSets: the index range of a set it refused may lie outside
        // the buffer and must not be read.
        if (!set.mbDrawable) continue;
        // A shortcut that reads no index: if the lowest and highest values of the read lie within
        // the set's vertices, so do all of its indices. With 0..99 read, a set of vertices 0..120
        // passes here, while a set of 0..49 has its own indices looked at. A range whose lowest
        // lies above its highest tells nothing, and the indices are looked at then too.
        if (indicesRead.mLowest <= indicesRead.mHighest && int64_t(indicesRead.mLowest) >= set.mMinVertIndex &&
            int64_t(indicesRead.mHighest) <= set.mMaxVertIndex)
            continue;
        // The list, then the strips: the ranges CheckTriangleSets found inside the buffer.
        auto check = [&](int32_t first, int32_t end) {
            if (IndicesWithin(*indexBuffer, first, end, set.mMinVertIndex, set.mMaxVertIndex)) return;
            // Reached only when the quick test did not pass; goes index by index so that the
            // message can name the one at fault.
            for (int32_t at = first; fits && at < end; ++at) {
                const uint32_t index = indexBuffer->GetIndex(at);
                // Compared in 64 bits, where the 32-bit index 0xFFFFFFFF stays 4294967295 and does
                // not turn into -1.
                if (int64_t(index) < set.mMinVertIndex || int64_t(index) > set.mMaxVertIndex) {
                    stream.ReadError("Mesh %s: triangle set %" PRId32 " uses vertex %" PRIu32 " (index %" PRId32
                                     "), outside its vertices %" PRId32 "..%" PRId32,
                                     mName.c_str(), i, index, at, set.mMinVertIndex, set.mMaxVertIndex);
                    fits = false;
                }
            }
        };
        // This sum cannot overflow: CheckTriangleSets has found the end to be no greater than the
        // number of indices, itself an int32_t.
        check(set.mStartIndex, set.mStartIndex + set.mNumPrimitives * 3);
        for (int32_t s = 0; fits && s + 1 < set.mTriStrips.GetSize(); ++s) check(set.mTriStrips[s], set.mTriStrips[s + 1]);
    }
    // The one unlock for every outcome: a wrong index clears `fits` and lets the loops run out,
    // with no return in between.
    indexBuffer->Unlock();
    return fits;
}

int32_t D3DMesh::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                         void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    D3DMesh& mesh = *static_cast<D3DMesh*>(object);
    const bool reading = stream->mMode != eMetaStream_Write;
    if (!reading) {
        // Always the present version, also for a mesh read from an older file: its components were
        // filled into the buffers' tables at the read and are stored there now.
        mesh.mVersion = kFileVersion;
        // The presence bits are worked out again from the pointers, since a buffer may have been
        // set or dropped after the read. The other bits stay. StreamBuffers fails on a bit whose
        // buffer is missing, and passes over a buffer whose bit is off.
        uint32_t bits = mesh.mFlags.Bits();
        bits = mesh.indexBuffer ? bits | eHasIndexBuffer : bits & ~uint32_t(eHasIndexBuffer);
        for (int32_t s = 0; s < kVertexStreamCount; ++s)
            bits = mesh.vertexStreams[s] ? bits | kStreamFlags[s] : bits & ~kStreamFlags[s];
        mesh.mFlags = Flags(bits);
    }
    // The members come first because the rest depends on them: mFlags says which buffers follow,
    // mVersion whether components must be filled in, and the triangle sets which indices are
    // checked.
    int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) return result;
    // The buffers' temporary memory is the thread's scratch stack, given back whatever happens.
    const bool scratch = ScratchStack::HasStack();
    // The mark is taken before the buffers are streamed and rewound before the result is looked
    // at, so a failure gives the memory back as well. A thread without a scratch stack skips both.
    const uint32_t mark = scratch ? ScratchStack::Mark() : 0;
    RxIndexBuffer::ReadRange indicesRead;
    result = mesh.StreamBuffers(*stream, indicesRead);
    if (scratch) ScratchStack::Rewind(mark);
    if (!reading) return result;
    if (result != eMetaOp_Succeed) {
        // Nothing half-read stays behind to be drawn.
        mesh.ReleaseBuffers();
        return result;
    }
    // The order from here on is fixed: components before anything looks up positions, triangle
    // sets before the index values that rely on their ranges, and both checks before data is
    // derived from the mesh.
    if (mesh.mVersion < 10) mesh.ApplyLegacyComponents();
    mesh.CheckTriangleSets();
    // An index past the vertices would send the device reading outside its buffers.
    if (!mesh.CheckIndexValues(*stream, indicesRead)) {
        mesh.ReleaseBuffers();
        return eMetaOp_Fail;
    }
    // These three cannot fail the read. When one of them does not succeed, the mesh goes without
    // that data, and GetLightingVertices tries its part again later.
    mesh.BuildMeshProperties();
    mesh.BuildBaseVertexSamples();
    mesh.BuildLightingVertices();
    return eMetaOp_Succeed;
}

int32_t D3DMesh::MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData) {
    // The default's result is kept until the end: the steps for the buffers run whatever it is,
    // and anything but success is then answered as a plain failure.
    const int32_t result = MetaDefaultStreamFinish(object, type, member, userData);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    if (stream->mMode != eMetaStream_Write) {
        D3DMesh& mesh = *static_cast<D3DMesh*>(object);
        // The frame's queue belongs to the game thread; buffers read elsewhere keep their copies until drawn.
        RenderResourceUpdateQueue* queue =
            ThreadContext::Index() == ThreadContext::kMainIndex ? RenderFrameManager::CurrentUpdateQueue() : nullptr;
        // Vertex animations start from the mesh's own positions and normals, read on the game thread.
        if (mesh.mVertexAnimations.GetSize() > 0)
            for (int32_t slot : {0, 2})
                if (RxVertexBuffer* buffer = mesh.GetVertexBufferForComponent(slot)) buffer->KeepDataAfterUpload();
        // Comes after KeepDataAfterUpload, so the buffers that vertex animations start from are
        // marked before the queue gets them. On another thread there is no queue here and nothing
        // is added.
        if (queue) {
            queue->AddIndexBufferCreate(mesh.indexBuffer);
            for (RxVertexBuffer* buffer : mesh.vertexStreams) queue->AddVertexBufferCreate(buffer);
        }
    }
    return result == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t D3DMesh::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData) {
    // Here userData is the record of the handle, not a stream as in the two operations above.
    const int32_t result = MetaDefaultAttachToHandle(object, type, member, userData);
    if (result != eMetaOp_Succeed || !object || !userData) return result;
    const D3DMesh& mesh = *static_cast<const D3DMesh*>(object);
    // The handle's size covers the mesh object, its triangle sets and vertex animations, and the
    // software-skinning stream, which is the one stream GetVideoMemorySize leaves out. The other
    // buffers appear only in the video memory figure.
    uint64_t bytes = sizeof(D3DMesh) + uint64_t(mesh.mTriangleSets.GetSize()) * sizeof(TriangleSet) +
                     uint64_t(mesh.mVertexAnimations.GetSize()) * sizeof(VertexAnimation);
    if (const RxVertexBuffer* skinning = mesh.vertexStreams[eStreamSoftwareSkinning])
        bytes += uint64_t(std::max(skinning->mNumVerts, 0)) * uint64_t(std::max(skinning->mVertSize, 0));
    static_cast<HandleObjectInfo*>(userData)->SetSizeKB(uint32_t(std::min<uint64_t>(bytes, UINT32_MAX)));
    return result;
}

// The texture handles are the mesh's only handles, and visiting them asks nothing of them.
int32_t D3DMesh::MetaOperation_VisitHandles(void*, MetaClassDescription*, MetaMemberEntry*, void*) {
    return eMetaOp_Succeed;
}

int32_t D3DMesh::MetaOperation_QueryVideoMemory(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    // The caller passes a uint32_t through userData for the answer. The total is capped at the
    // largest value instead of wrapping: 5 GiB reads as 4294967295 and not as 1 GiB.
    const uint64_t bytes = static_cast<const D3DMesh*>(object)->GetVideoMemorySize();
    *static_cast<uint32_t*>(userData) = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
    return eMetaOp_Succeed;
}

// ---- Descriptions ---------------------------------------------------------------------------------------------

namespace {

// A refusal here travels up through StreamBuffers, so writing a mesh that holds a dynamic vertex
// buffer fails as a whole.
int32_t VertexBufferStreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    // A dynamic buffer is rebuilt every frame: it has nothing to store.
    if (stream->mMode == eMetaStream_Write && static_cast<RxVertexBuffer*>(object)->mUsage == RxVertexBuffer::eUsage_Dynamic)
        return eMetaOp_Fail;
    return MetaDefaultStreamMembers(object, type, member, userData);
}

// Answers success whatever the default returns; on a read StreamBuffers goes by
// CheckIndexDescription, which looks at the format and count that came in.
int32_t IndexBufferStreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    MetaDefaultStreamMembers(object, type, member, userData);
    return eMetaOp_Succeed;
}

int32_t RecordStreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    return MetaDefaultStreamMembers(object, type, member, userData);
}

// RxVertexBuffer is a render resource (polymorphic, not copyable): the description builds and frees one, never
// copies one.
constexpr MetaLifetimeTable kVertexBufferLifetime{
    &MetaLifetime<RxVertexBuffer>::New, &MetaLifetime<RxVertexBuffer>::Delete, nullptr, nullptr, nullptr, nullptr};
// As for the vertex buffer, only the making and freeing functions are filled in.
constexpr MetaLifetimeTable kIndexBufferLifetime{
    &MetaLifetime<RxIndexBuffer>::New, &MetaLifetime<RxIndexBuffer>::Delete, nullptr, nullptr, nullptr, nullptr};

// The description of RxVertexBuffer presents its component table as this SArray, so the two must
// have the same size, or streaming the table would touch the wrong bytes.
static_assert(sizeof(SArray<RxVertexComponent, kVertexComponentCount>) == sizeof(RxVertexComponentTable));

} // namespace

void MetaTypeSetUp<RxVertexComponent>::Describe(MetaTypeBuilder<RxVertexComponent>& b) {
    b.Member("mOffset", &RxVertexComponent::mOffset);
    b.Member("mCount", &RxVertexComponent::mCount);
    b.Member("mType", &RxVertexComponent::mType, MetaMemberFlag_EnumValue)
        .EnumValue("eVTypeNone", 0)
        .EnumValue("eVTypeFloat", 1)
        .EnumValue("eVTypeS8N", 2)
        .EnumValue("eVTypeU8N", 3)
        .EnumValue("eVTypeS16N", 4)
        .EnumValue("eVTypeU16N", 5);
}

void MetaTypeSetUp<RxVertexBuffer>::Describe(MetaTypeBuilder<RxVertexBuffer>& b) {
    b.Lifetime(&kVertexBufferLifetime);
    b.Member("mNumVerts", &RxVertexBuffer::mNumVerts);
    b.Member("mVertSize", &RxVertexBuffer::mVertSize);
    b.Member("mFlags", &RxVertexBuffer::mFlags);
    b.Member("mUsage", &RxVertexBuffer::mUsage);
    // Given by offset and type because the field is declared as RxVertexComponentTable and
    // described as an array of components.
    b.Member("mVertexComponents", MetaFieldOffset(&RxVertexBuffer::mVertexComponents),
             TypeDescriptionOf<SArray<RxVertexComponent, kVertexComponentCount>>());
    b.Operation(MetaOperation_StreamMembers, &VertexBufferStreamMembers);
}

void MetaTypeSetUp<RxIndexBuffer>::Describe(MetaTypeBuilder<RxIndexBuffer>& b) {
    b.Lifetime(&kIndexBufferLifetime);
    b.Member("mFormat", &RxIndexBuffer::mFormat);
    b.Member("mNumIndicies", &RxIndexBuffer::mNumIndicies);
    b.Member("mFlags", &RxIndexBuffer::mFlags);
    b.Member("mUsage", &RxIndexBuffer::mUsage);
    b.Operation(MetaOperation_StreamMembers, &IndexBufferStreamMembers);
}

// mbDrawable has no entry here: it is not stored, and CheckTriangleSets decides it again after
// every read.
void MetaTypeSetUp<D3DMesh::TriangleSet>::Describe(MetaTypeBuilder<D3DMesh::TriangleSet>& b) {
    using T = D3DMesh::TriangleSet;
    b.Operation(MetaOperation_StreamMembers, &RecordStreamMembers);
    b.Member("mFlags", &T::mFlags)
        .FlagValue("eFlagSelected", T::eFlagSelected)
        .FlagValue("eFlagToonRendering", T::eFlagToonRendering)
        .FlagValue("eFlagToonEnvLighting", T::eFlagToonEnvLighting)
        .FlagValue("eFlagVertexAnimation", T::eFlagVertexAnimation)
        .FlagValue("eFlagDoubleSided", T::eFlagDoubleSided)
        .FlagValue("eFlagBumpAsNormalMap", T::eFlagBumpAsNormalMap)
        .FlagValue("eFlagDetailBumpAsNormalMap", T::eFlagDetailBumpAsNormalMap)
        .FlagValue("eFlagReceiveShadows", T::eFlagReceiveShadows)
        .FlagValue("eFlagCastShadows", T::eFlagCastShadows)
        .FlagValue("eFlagSelfIlluminated", T::eFlagSelfIlluminated)
        .FlagValue("eFlagVertexAlpha", T::eFlagVertexAlpha)
        .FlagValue("eFlagOverride3DAlpha", T::eFlagOverride3DAlpha)
        .FlagValue("eFlagUVScreenSpaceZoom", T::eFlagUVScreenSpaceZoom)
        .FlagValue("eFlagTriangleStrips", T::eFlagTriangleStrips)
        .FlagValue("eFlagVertexColor", T::eFlagVertexColor)
        .FlagValue("eFlagDistanceFieldLightmap", T::eFlagDistanceFieldLightmap)
        .FlagValue("eFlagShadowInvertDetailmap", T::eFlagShadowInvertDetailmap)
        .FlagValue("eFlagNewToonOutline", T::eFlagNewToonOutline)
        .FlagValue("eFlagHasToonOutline", T::eFlagHasToonOutline)
        .FlagValue("eFlagViewDependentDetailMap", T::eFlagViewDependentDetailMap)
        .FlagValue("eFlagSharpDetailMap", T::eFlagSharpDetailMap)
        .FlagValue("eFlagSingleMatrixSkinning", T::eFlagSingleMatrixSkinning)
        .FlagValue("eFlagSpecularGloss", T::eFlagSpecularGloss)
        .FlagValue("eFlagVertexColorSubtract", T::eFlagVertexColorSubtract);
    b.Member("mBonePaletteIndex", &T::mBonePaletteIndex);
    b.Member("mLocalTransformPaletteIndex", &T::mLocalTransformPaletteIndex);
    b.Member("mLocalTransformIndex", &T::mLocalTransformIndex);
    // Both ends belong to the range, so 0..3 means four vertices. Every index the set uses must
    // lie within it.
    b.Member("mMinVertIndex", &T::mMinVertIndex);
    b.Member("mMaxVertIndex", &T::mMaxVertIndex);
    // The start counts single indices and mNumPrimitives counts triangles: start 30 with 4
    // primitives covers the indices 30 to 41.
    b.Member("mStartIndex", &T::mStartIndex);
    b.Member("mNumPrimitives", &T::mNumPrimitives);
    b.Member("mBoundingBox", &T::mBoundingBox);
    b.Member("mBoundingSphere", &T::mBoundingSphere);
    // One index for each texture slot, into that slot's own array in mTextures.
    b.Member("mTxIndex", &T::mTxIndex);
    // Boundaries in the index buffer and not lengths; CheckTriangleSets and CheckIndexValues both
    // read neighbouring entries as the start and end of a strip.
    b.Member("mTriStrips", &T::mTriStrips);
    b.Member("mNumTotalIndices", &T::mNumTotalIndices);
    b.Member("mfBumpHeight", &T::mfBumpHeight);
    b.Member("mfDetailBumpHeight", &T::mfDetailBumpHeight);
    b.Member("mSpecularPower", &T::mSpecularPower);
    b.Member("mSpecularColor", &T::mSpecularColor);
    b.Member("mAmbientColor", &T::mAmbientColor);
    b.Member("mToonOutlineColor", &T::mToonOutlineColor);
    b.Member("mToonOutlineInvertColor", &T::mToonOutlineInvertColor);
    b.Member("mToonOutlineSize", &T::mToonOutlineSize);
    b.Member("mToonMaxZConstOutlineSize", &T::mToonMaxZConstOutlineSize);
    b.Member("mToonMinZConstOutlineSize", &T::mToonMinZConstOutlineSize);
    b.Member("mGlowIntensity", &T::mGlowIntensity);
    b.Member("mReceiveShadowIntensity", &T::mReceiveShadowIntensity);
    // The names cover 0 to 10 only. BlendMode has further values, -1 and 11 to 14, that have no
    // name in this list.
    b.Member("mAlphaMode", &T::mAlphaMode, MetaMemberFlag_EnumValue)
        .EnumValue("eBlendModeNormal", 0)
        .EnumValue("eBlendModeAlpha", 1)
        .EnumValue("eBlendModeAlphaAlphaTest", 2)
        .EnumValue("eBlendModeAlphaTest", 3)
        .EnumValue("eBlendModeInvAlphaTest", 4)
        .EnumValue("eBlendModeAdd", 5)
        .EnumValue("eBlendModeMultiply", 6)
        .EnumValue("eBlendModeInvMultiply", 7)
        .EnumValue("eBlendModeAlphaAdd", 8)
        .EnumValue("eBlendModeAlphaSubtract", 9)
        .EnumValue("eBlendModeAlphaInvAlphaTest", 10);
    b.Member("mfReflectivity", &T::mfReflectivity);
    b.Member("mToonShades", &T::mToonShades);
    b.Member("mUVGenMode", &T::mUVGenMode, MetaMemberFlag_EnumValue)
        .EnumValue("TriangleSet::eUVGENDefault", 0)
        .EnumValue("TriangleSet::eUVGENPositionCameraSpace", 1);
    b.Member("mUVScreenSpaceScaling", &T::mUVScreenSpaceScaling);
    b.Member("mSpecularOnAlpha", &T::mSpecularOnAlpha);
    b.Member("mSubsurfaceScateringRadius", &T::mSubsurfaceScateringRadius);
    b.Member("mDiffuseColor", &T::mDiffuseColor);
}

void MetaTypeSetUp<D3DMesh::Texture>::Describe(MetaTypeBuilder<D3DMesh::Texture>& b) {
    using T = D3DMesh::Texture;
    b.Operation(MetaOperation_StreamMembers, &RecordStreamMembers);
    b.Member("mName", &T::mName);
    b.Member("mFlags", &T::mFlags)
        .FlagValue("eFlagHasLightmap", T::eFlagHasLightmap)
        .FlagValue("eFlagHasNonLightmap", T::eFlagHasNonLightmap)
        .FlagValue("eFlagHasSpecular", T::eFlagHasSpecular);
    // The prefix of the texture's property keys. It is a member of its own and is not worked out
    // from mName here, so changing one does not change the other.
    b.Member("mNameSymbol", &T::mNameSymbol);
    b.Member("mBoundingBox", &T::mBoundingBox);
    b.Member("mBoundingSphere", &T::mBoundingSphere);
    b.Member("mMaxObjAreaPerUVArea", &T::mMaxObjAreaPerUVArea);
    b.Member("mAverageObjAreaPerUVArea", &T::mAverageObjAreaPerUVArea);
}

void MetaTypeSetUp<D3DMesh::BoneEntry>::Describe(MetaTypeBuilder<D3DMesh::BoneEntry>& b) {
    b.Member("mBoneName", &D3DMesh::BoneEntry::mBoneName);
    b.Member("mTextureIndex", &D3DMesh::BoneEntry::mTextureIndex);
}

void MetaTypeSetUp<D3DMesh::PaletteEntry>::Describe(MetaTypeBuilder<D3DMesh::PaletteEntry>& b) {
    b.Member("mBoneName", &D3DMesh::PaletteEntry::mBoneName);
    b.Member("mBoundingBox", &D3DMesh::PaletteEntry::mBoundingBox);
    b.Member("mBoundingSphere", &D3DMesh::PaletteEntry::mBoundingSphere);
    b.Member("mNumVerts", &D3DMesh::PaletteEntry::mNumVerts);
}

void MetaTypeSetUp<D3DMesh::SkinningEntry>::Describe(MetaTypeBuilder<D3DMesh::SkinningEntry>& b) {
    b.Member("mNumVerts", &D3DMesh::SkinningEntry::mNumVerts);
    b.Member("mBoneCount", &D3DMesh::SkinningEntry::mBoneCount);
    b.Member("mTextureIndex", &D3DMesh::SkinningEntry::mTextureIndex);
    b.Member("mBoneIndex", &D3DMesh::SkinningEntry::mBoneIndex);
}

void MetaTypeSetUp<D3DMesh::LocalTransformEntry>::Describe(MetaTypeBuilder<D3DMesh::LocalTransformEntry>& b) {
    b.Member("mTransform", &D3DMesh::LocalTransformEntry::mTransform);
    b.Member("mCameraFacingType", &D3DMesh::LocalTransformEntry::mCameraFacingType);
}

void MetaTypeSetUp<D3DMesh::VertexAnimation>::Describe(MetaTypeBuilder<D3DMesh::VertexAnimation>& b) {
    // What FindVertexAnimation compares; names should differ within a mesh, since only the first
    // match is found.
    b.Member("mName", &D3DMesh::VertexAnimation::mName);
    b.Member("mResourceGroupMembership", &D3DMesh::VertexAnimation::mResourceGroupMembership);
    b.Member("mStartIndex", &D3DMesh::VertexAnimation::mStartIndex);
    b.Member("mNumVertices", &D3DMesh::VertexAnimation::mNumVertices);
}

void MetaTypeSetUp<D3DMesh::AnimatedVertexEntry>::Describe(MetaTypeBuilder<D3DMesh::AnimatedVertexEntry>& b) {
    b.Member("mGroupName", &D3DMesh::AnimatedVertexEntry::mGroupName);
    b.Member("mSubGroupName", &D3DMesh::AnimatedVertexEntry::mSubGroupName);
    b.Member("mBufferIndices", &D3DMesh::AnimatedVertexEntry::mBufferIndices);
    b.Member("mResourceGroupMembership", &D3DMesh::AnimatedVertexEntry::mResourceGroupMembership);
    b.Member("mBufferOffset", &D3DMesh::AnimatedVertexEntry::mBufferOffset);
}

void MetaTypeSetUp<D3DMesh::AnimatedVertexSubGroupEntry>::Describe(
    MetaTypeBuilder<D3DMesh::AnimatedVertexSubGroupEntry>& b) {
    b.Member("mName", &D3DMesh::AnimatedVertexSubGroupEntry::mName);
    b.Member("mResourceGroupMembership", &D3DMesh::AnimatedVertexSubGroupEntry::mResourceGroupMembership);
    b.Member("mVertexIndices", &D3DMesh::AnimatedVertexSubGroupEntry::mVertexIndices);
    b.Member("mVertexOffset", &D3DMesh::AnimatedVertexSubGroupEntry::mVertexOffset);
    b.Member("mNumVertices", &D3DMesh::AnimatedVertexSubGroupEntry::mNumVertices);
}

void MetaTypeSetUp<D3DMesh::AnimatedVertexGroupEntry>::Describe(MetaTypeBuilder<D3DMesh::AnimatedVertexGroupEntry>& b) {
    b.Member("mName", &D3DMesh::AnimatedVertexGroupEntry::mName);
    b.Member("mSubEntries", &D3DMesh::AnimatedVertexGroupEntry::mSubEntries);
    b.Member("mVertexOffset", &D3DMesh::AnimatedVertexGroupEntry::mVertexOffset);
}

void MetaTypeSetUp<D3DMesh>::Describe(MetaTypeBuilder<D3DMesh>& b) {
    b.AddFlags(0x200000);
    b.Extension("d3dmesh");
    b.Operation(MetaOperation_OnAttachToHandle, &D3DMesh::MetaOperation_OnAttachToHandle);
    // The handler calls the default itself for the members listed below and then adds the buffers,
    // which have no entry here. The base samples, property-set handle and lighting vertices have
    // none either, because each read makes them again.
    b.Operation(MetaOperation_StreamMembers, &D3DMesh::MetaOperation_Serialize);
    b.Operation(MetaOperation_StreamFinish, &D3DMesh::MetaOperation_StreamFinish);
    b.Operation(MetaOperation_VisitHandles, &D3DMesh::MetaOperation_VisitHandles);
    b.Operation(MetaOperation_QueryVideoMemory, &D3DMesh::MetaOperation_QueryVideoMemory);
    b.Member("mName", &D3DMesh::mName);
    // Files below version 10 get their vertex components from kLegacyComponents after the read.
    b.Member("mVersion", &D3DMesh::mVersion);
    b.Member("mFlags", &D3DMesh::mFlags)
        .FlagValue("eHasIndexBuffer", D3DMesh::eHasIndexBuffer)
        .FlagValue("eHasPosStream", D3DMesh::eHasPosStream)
        .FlagValue("eHasNormStream", D3DMesh::eHasNormStream)
        .FlagValue("eHasSmoothNormStream", D3DMesh::eHasSmoothNormStream)
        .FlagValue("eHasBlendWeightStream", D3DMesh::eHasBlendWeightStream)
        .FlagValue("eHasBlendIdxStream", D3DMesh::eHasBlendIdxStream)
        .FlagValue("eHasUV1Stream", D3DMesh::eHasUV1Stream)
        .FlagValue("eHasUV2Stream", D3DMesh::eHasUV2Stream)
        .FlagValue("eHasUV3Stream", D3DMesh::eHasUV3Stream)
        .FlagValue("eHasUV4Stream", D3DMesh::eHasUV4Stream)
        .FlagValue("eHasTangentStream", D3DMesh::eHasTangentStream)
        .FlagValue("eHasColorStream", D3DMesh::eHasColorStream)
        .FlagValue("eHasVertexAnimation", D3DMesh::eHasVertexAnimation)
        .FlagValue("eTriangleSetsFixedUp", D3DMesh::eTriangleSetsFixedUp)
        .FlagValue("eHasZeroVertexAlpha", D3DMesh::eHasZeroVertexAlpha)
        .FlagValue("eIsManualSort", D3DMesh::eIsManualSort)
        .FlagValue("eHasInterleavedStream", D3DMesh::eHasInterleavedStream)
        .FlagValue("eHasSoftwareSkinningStream", D3DMesh::eHasSoftwareSkinningStream)
        .FlagValue("eDeformable", D3DMesh::eDeformable);
    b.Member("mBoundingBox", &D3DMesh::mBoundingBox);
    b.Member("mBoundingSphere", &D3DMesh::mBoundingSphere);
    b.Member("mTriangleSets", &D3DMesh::mTriangleSets);
    b.Member("mVertexAnimations", &D3DMesh::mVertexAnimations);
    b.Member("mBonePalettes", &D3DMesh::mBonePalettes);
    b.Member("mSkinningData", &D3DMesh::mSkinningData);
    b.Member("mBoneData", &D3DMesh::mBoneData);
    b.Member("mLocalTransformPalettes", &D3DMesh::mLocalTransformPalettes);
    b.Member("mTriangleStripState", &D3DMesh::mTriangleStripState);
    // Counts from the front of the vertex buffers: the base samples are taken from the first
    // vertices, up to this number.
    b.Member("mAnimatedVertexCount", &D3DMesh::mAnimatedVertexCount);
    b.Member("mTextures", &D3DMesh::mTextures);
    b.Member("mDiffuseScale", &D3DMesh::mDiffuseScale);
    b.Member("mLightMapScale", &D3DMesh::mLightMapScale);
    b.Member("mShadowMapScale", &D3DMesh::mShadowMapScale);
    b.Member("mDetailScale", &D3DMesh::mDetailScale);
    b.Member("mScaledUVScale", &D3DMesh::mScaledUVScale);
    // The tool members are described and copied with the mesh, but none of the checks or build
    // steps above reads them.
    b.Member("mToolAnimatedVertexEntries", &D3DMesh::mToolAnimatedVertexEntries);
    b.Member("mToolAnimatedVertexGroupEntries", &D3DMesh::mToolAnimatedVertexGroupEntries);
    b.Member("mToolProps", &D3DMesh::mToolProps, 0x20);
}
