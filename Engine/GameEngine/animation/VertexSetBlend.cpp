/*
 * Blends blocks of per-vertex floats between animation keys, either straight between two keys or
 * along a spline through four. Spline takes the cubic path when all four keys have the same layout
 * and otherwise falls back to Lerp. Both write into a block of their own, so that a key's samples
 * are never changed in place. Lerp may still return one of its inputs, and Spline copies such a
 * result before handing it on or renormalising it.
 */
#include "GameEngine/animation/ValueInterpolation.h"

#include <algorithm>
#include <cmath>

namespace {

using Block = RxVertexSampleDataBase;

// The stride is counted in floats: a vertex of 12 bytes gives 3. A size of zero or less gives 0,
// which callers take as nothing to process.
int32_t FloatsPerVertex(const Block* block) { return block->mVertSize > 0 ? block->mVertSize / 4 : 0; }

// A private copy of the block (a new empty one for none); null when memory runs out.
Ptr<Block> PrivateCopy(const Ptr<Block>& source) {
    Ptr<Block> copy = source;
    // With the source still holding it, a block is shared and MakeUnique copies it.
    if (!RxVertexSampleData::MakeUnique(copy)) return nullptr;
    // Getting the source block back counts as a failure, since writing to it would change the key
    // itself.
    if (copy.Get() == source.Get()) return nullptr;
    return copy;
}

void Renormalise(Block* block) {
    const int32_t stride = FloatsPerVertex(block);
    // Fewer than three floats hold no vector. With a wider vertex the first three are scaled and
    // the rest are stepped over untouched.
    if (stride < 3) return;
    float* f = block->GetFloats();
    for (int32_t i = 0; i < block->mNumVerts; ++i, f += stride) {
        const float m = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
        // Vectors shorter than about 1e-10 have no usable direction and stay as they are, which
        // also avoids dividing by zero.
        if (m < 1e-20f) continue;
        const float inv = 1.0f / std::sqrt(m);
        f[0] *= inv;
        f[1] *= inv;
        f[2] *= inv;
    }
}

} // namespace

Ptr<RxVertexSampleDataBase> VertexSetBlend::Lerp(const Ptr<Block>& a, const Ptr<Block>& b, float t) {
    // With no first key and a weight of practically one, the second key's block is returned
    // shared, without a copy.
    if (t > 0.999999f && !a) return b;
    Ptr<Block> result = a ? PrivateCopy(a) : Ptr<Block>(Block::Create(&RxHeapAllocator::sInstance, b ? b->mVertSize : 12));
    if (!result) return a;
    if (!b || b->mNumVerts == 0) return result;
    // An empty result takes over the layout of b before the strides are computed, so both sides
    // step alike.
    if (result->mNumVerts == 0) result->mVertSize = b->mVertSize;
    const int32_t ra = FloatsPerVertex(result.Get());
    const int32_t rb = FloatsPerVertex(b.Get());
    const int32_t components = std::min(ra, rb);
    // Vertices of no floats leave nothing to blend (nor to grow for), however many a block claims.
    if (components == 0) return result;
    // The result grows to b's count; when that fails the caller gets a itself, not a copy. If a is
    // the longer one, its extra vertices keep their values.
    if (result->mNumVerts < b->mNumVerts && !result->Resize(b->mNumVerts)) return a;
    float* out = result->GetFloats();
    const float* to = static_cast<const float*>(b->mpSamples);
    for (int32_t i = 0; i < b->mNumVerts; ++i)
        for (int32_t c = 0; c < components; ++c) {
            float& r = out[i * ra + c];
            // The weight is not clamped here: from 2 to 6 a weight of 0.25 gives 3, and 1.5 gives
            // 8.
            r = r + (to[i * rb + c] - r) * t;
        }
    return result;
}

Ptr<RxVertexSampleDataBase> VertexSetBlend::Spline(const Ptr<Block>& p0, const Ptr<Block>& p1, const Ptr<Block>& p2,
                                                   const Ptr<Block>& p3, float u, bool normals) {
    // The cubic reads all four blocks with one running index, so counts and vertex sizes must
    // agree exactly.
    const bool matching = p0 && p1 && p2 && p3 && p0->mNumVerts == p1->mNumVerts &&
                          p1->mNumVerts == p2->mNumVerts && p2->mNumVerts == p3->mNumVerts &&
                          p0->mVertSize == p1->mVertSize && p1->mVertSize == p2->mVertSize &&
                          p2->mVertSize == p3->mVertSize;
    Ptr<Block> result;
    if (matching) {
        result = Block::Create(&RxHeapAllocator::sInstance, p1->mVertSize);
        if (result && result->Resize(p1->mNumVerts)) {
            // The samples are treated as one flat array: 100 vertices of 12 bytes make 300
            // independent curves.
            const int32_t floats = p1->mNumVerts * FloatsPerVertex(p1.Get());
            const float* f0 = static_cast<const float*>(p0->mpSamples);
            const float* f1 = static_cast<const float*>(p1->mpSamples);
            const float* f2 = static_cast<const float*>(p2->mpSamples);
            const float* f3 = static_cast<const float*>(p3->mpSamples);
            const float s = ValueInterpolationDetail::ClampSplineParam(u);
            float* out = result->GetFloats();
            for (int32_t i = 0; i < floats; ++i) {
                float c[4];
                ValueInterpolationDetail::CatmullRomCoefficients(f0[i], f1[i], f2[i], f3[i], c);
                out[i] = ValueInterpolationDetail::Horner(c, s);
            }
        } else {
            result = nullptr;
        }
    }
    if (!result) {
        result = Lerp(p1, p2, ValueInterpolationDetail::ClampSplineParam(u));
        // The blend may hand back a key's own block: the value must be private.
        if (result && (result.Get() == p1.Get() || result.Get() == p2.Get())) result = PrivateCopy(result);
    }
    // Blending each component separately shortens unit vectors: halfway between (1,0,0) and
    // (0,1,0) a straight blend gives a length of about 0.71.
    if (result && normals) Renormalise(result.Get());
    return result;
}
