#include "GameEngine/render/RxVertexSampleData.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaStream_JSON.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <utility>

namespace {

MemoryPool& HeaderPool() {
    static PersistentMemoryPool pool(TypePoolSettings("RxVertexSampleDataBase", sizeof(RxVertexSampleDataBase)));
    return pool.Get();
}

uint64_t SampleBytes(int32_t count, int32_t size) {
    return count > 0 && size > 0 ? uint64_t(count) * uint64_t(size) : 0;
}

} // namespace

uint64_t RxStreamBytesAvailable(MetaStream& stream) {
    if (stream.StreamKind() == 1) {
        const JSONNode* node = static_cast<MetaStream_JSON&>(stream).Document().mpCurrent;
        const JSONValue* value = node ? node->mpFirstValue : nullptr;
        if (!value) return 0;
        return value->mKind == eJSONValue_String ? value->Text().size() / 4 * 3 : value->mLength;
    }
    MetaStream::Section* section = stream.CurrentSection();
    if (!section) return 0;
    uint64_t end = section->mSize;
    if (!section->mBlockMarks.empty() && section->mBlockMarks.back() < end) end = section->mBlockMarks.back();
    const uint64_t position = stream.StreamPosition();
    return end > position ? end - position : 0;
}

RxVertexSampleDataBase* RxVertexSampleDataBase::Create(const IRxAllocator* allocator, int32_t vertSize) {
    void* place = HeaderPool().Alloc(uint32_t(sizeof(RxVertexSampleDataBase)), "RxVertexSampleDataBase");
    return place ? ::new (place) RxVertexSampleDataBase(allocator ? allocator : &RxHeapAllocator::sInstance,
                                                       vertSize)
                 : nullptr;
}

void RxVertexSampleDataBase::FreeSamples() {
    if (mpSamples) mpAllocator->Free(mpSamples);
    mpSamples = nullptr;
}

namespace {

// The plain float runs are walked on the widest vectors the machine has (AVX-512, else AVX2). FMA is never
// asked for: a fused a + b·w would round differently from the plain loop, and every road gives its floats.
#if defined(__x86_64__) || defined(__i386__)
#define RX_SAMPLES_X86 1
bool HasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
bool HasAvx512() {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512;
}
#endif

// a[i] = fn(a[i], b[i]) for n floats in index order. Blocks that overlap other than exactly (a block walked
// against itself from a later start) are walked one float at a time, as the plain loop reads them.
template <class Fn>
void RunFloats(float* a, const float* b, size_t n, Fn fn) {
    for (size_t i = 0; i < n; ++i) a[i] = fn(a[i], b[i]);
}

#if RX_SAMPLES_X86
template <class Fn>
__attribute__((target("avx2"))) void RunFloatsAvx2(float* a, const float* b, size_t n, Fn fn) {
    for (size_t i = 0; i < n; ++i) a[i] = fn(a[i], b[i]);
}
template <class Fn>
__attribute__((target("avx512f"))) void RunFloatsAvx512(float* a, const float* b, size_t n, Fn fn) {
#pragma GCC unroll 4
    for (size_t i = 0; i < n; ++i) a[i] = fn(a[i], b[i]);
}
#endif

template <class Fn>
void WalkFloats(float* a, const float* b, size_t n, Fn fn) {
#if RX_SAMPLES_X86
    const bool apart = a == b || a + n <= b || b + n <= a;
    if (apart && HasAvx512()) {
        RunFloatsAvx512(a, b, n, fn);
        return;
    }
    if (apart && HasAvx2()) {
        RunFloatsAvx2(a, b, n, fn);
        return;
    }
#endif
    RunFloats(a, b, n, fn);
}

// The walk shared by the sample operations: fn(a, b) on the first three floats of sample start + i of
// `to` and sample i of `from`, for every sample of `from`, after growing `to`. Blocks of plain three-float
// samples are walked as one run of floats.
template <class Fn>
bool ForEachPair(RxVertexSampleDataBase& to, const RxVertexSampleDataBase& from, int32_t start, Fn fn) {
    const int32_t n = from.mNumVerts;
    if (start < 0 || to.mVertSize < 12 || from.mVertSize < 12 || n < 0) return false;
    if (n == 0) return true;
    if (to.mNumVerts < start + n && !to.Resize(start + n)) return false;
    const auto* b = static_cast<const float*>(from.mpSamples);
    if (to.mVertSize == 12 && from.mVertSize == 12) {
        WalkFloats(static_cast<float*>(to.mpSamples) + size_t(start) * 3u, b, size_t(n) * 3u, fn);
        return true;
    }
    const size_t toStride = size_t(to.mVertSize) / 4u;
    const size_t fromStride = size_t(from.mVertSize) / 4u;
    float* a = static_cast<float*>(to.mpSamples) + size_t(start) * toStride;
    for (int32_t i = 0; i < n; ++i, a += toStride, b += fromStride)
        for (int c = 0; c < 3; ++c) a[c] = fn(a[c], b[c]);
    return true;
}

// Samples of squared length below 1e-20 are scaled by 1, which leaves them as they are.
void NormalizeOne(float* f) {
    const float m = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
    if (m < 1e-20f) return;
    const float inv = 1.0f / std::sqrt(m);
    f[0] *= inv;
    f[1] *= inv;
    f[2] *= inv;
}

#if RX_SAMPLES_X86
// Eight three-float samples: blocks of four floats B0..B5 held as (B0 B3), (B1 B4), (B2 B5), so that each
// 128-bit half holds four whole samples as (x0 y0 z0 x1) (y1 z1 x2 y2) (z2 x3 y3 z3), with their squared
// lengths in the order of the samples.
struct PackedEight {
    __m256 a, b, c, lengths;
};

// Overlapping loads and blends build the halves, which keeps the shuffles across halves off the pipe that
// also takes the root and the division.
__attribute__((target("avx2"), always_inline)) inline PackedEight LoadPackedEight(const float* f) {
    PackedEight g;
    g.a = _mm256_blend_ps(_mm256_loadu_ps(f), _mm256_loadu_ps(f + 8), 0xF0);
    g.b = _mm256_blend_ps(_mm256_loadu_ps(f + 4), _mm256_loadu_ps(f + 12), 0xF0);
    g.c = _mm256_blend_ps(_mm256_loadu_ps(f + 8), _mm256_loadu_ps(f + 16), 0xF0);
    const __m256 sa = _mm256_mul_ps(g.a, g.a), sb = _mm256_mul_ps(g.b, g.b), sc = _mm256_mul_ps(g.c, g.c);
    const __m256 xy = _mm256_shuffle_ps(sb, sc, _MM_SHUFFLE(2, 1, 3, 2));
    const __m256 yz = _mm256_shuffle_ps(sa, sb, _MM_SHUFFLE(1, 0, 2, 1));
    const __m256 xx = _mm256_shuffle_ps(sa, xy, _MM_SHUFFLE(2, 0, 3, 0));
    const __m256 yy = _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256 zz = _mm256_shuffle_ps(yz, sc, _MM_SHUFFLE(3, 0, 3, 1));
    g.lengths = _mm256_add_ps(_mm256_add_ps(xx, yy), zz);
    return g;
}

// Scales the eight samples by their lengths' factors, each spread over its own sample's floats inside the
// halves, and stores them back in their order.
__attribute__((target("avx2"), always_inline)) inline void StorePackedEight(float* f, const PackedEight& g) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 tiny = _mm256_cmp_ps(g.lengths, _mm256_set1_ps(1e-20f), _CMP_LT_OQ);
    const __m256 inv = _mm256_blendv_ps(_mm256_div_ps(one, _mm256_sqrt_ps(g.lengths)), one, tiny);
    const __m256 ra = _mm256_mul_ps(g.a, _mm256_permute_ps(inv, _MM_SHUFFLE(1, 0, 0, 0)));
    const __m256 rb = _mm256_mul_ps(g.b, _mm256_permute_ps(inv, _MM_SHUFFLE(2, 2, 1, 1)));
    const __m256 rc = _mm256_mul_ps(g.c, _mm256_permute_ps(inv, _MM_SHUFFLE(3, 3, 3, 2)));
    _mm_storeu_ps(f, _mm256_castps256_ps128(ra));
    _mm_storeu_ps(f + 4, _mm256_castps256_ps128(rb));
    _mm256_storeu_ps(f + 8, _mm256_blend_ps(rc, ra, 0xF0));
    _mm256_storeu_ps(f + 16, _mm256_permute2f128_ps(rb, rc, 0x31));
}

// Eight samples at a time, the same operations in the same order as NormalizeOne (the square root and the
// division are exactly rounded on every road). The lengths of the next eight are summed before the root of
// these is taken: the root and the division, on one slow unit, then always have their input at hand instead
// of waiting on the loads and sums in front of them. Answers the samples done.
__attribute__((target("avx2"))) int32_t NormalizePackedAvx2(float* f, int32_t count) {
    const int32_t groups = count / 8;
    if (groups == 0) return 0;
    PackedEight current = LoadPackedEight(f);
    for (int32_t k = 1; k < groups; ++k, f += 24) {
        const PackedEight next = LoadPackedEight(f + 24);
        StorePackedEight(f, current);
        current = next;
    }
    StorePackedEight(f, current);
    return groups * 8;
}
#endif

#if RX_SAMPLES_X86
// The lanes that gather component c of sixteen samples from two blocks of sixteen floats (first pass: from
// the first two blocks, into lanes 0 up; second pass: the rest from the third block) and that scatter them
// back.
struct Avx512Lanes {
    int32_t gather[3][2][16];
    int32_t scatter[3][2][16];
};
constexpr Avx512Lanes MakeAvx512Lanes() {
    Avx512Lanes l{};
    for (int c = 0; c < 3; ++c)
        for (int32_t v = 0; v < 16; ++v) {
            const int32_t at = 3 * v + c;
            l.gather[c][0][v] = at < 32 ? at : 0;
            l.gather[c][1][v] = at < 32 ? v : 16 + at - 32;
        }
    // Output block b, float j is component (16b + j) % 3 of sample (16b + j) / 3: first from x and y, then z.
    for (int b = 0; b < 3; ++b)
        for (int32_t j = 0; j < 16; ++j) {
            const int32_t at = 16 * b + j, v = at / 3, c = at % 3;
            l.scatter[b][0][j] = c == 0 ? v : c == 1 ? 16 + v : 0;
            l.scatter[b][1][j] = c == 2 ? 16 + v : j;
        }
    return l;
}
constexpr Avx512Lanes kAvx512Lanes = MakeAvx512Lanes();

__attribute__((target("avx512f"))) int32_t NormalizePackedAvx512(float* f, int32_t count) {
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 tinyLength = _mm512_set1_ps(1e-20f);
    __m512i gather[3][2], scatter[3][2];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 2; ++k) {
            gather[c][k] = _mm512_loadu_si512(kAvx512Lanes.gather[c][k]);
            scatter[c][k] = _mm512_loadu_si512(kAvx512Lanes.scatter[c][k]);
        }
    int32_t i = 0;
    for (; i + 16 <= count; i += 16, f += 48) {
        const __m512 v0 = _mm512_loadu_ps(f), v1 = _mm512_loadu_ps(f + 16), v2 = _mm512_loadu_ps(f + 32);
        __m512 x = _mm512_permutex2var_ps(_mm512_permutex2var_ps(v0, gather[0][0], v1), gather[0][1], v2);
        __m512 y = _mm512_permutex2var_ps(_mm512_permutex2var_ps(v0, gather[1][0], v1), gather[1][1], v2);
        __m512 z = _mm512_permutex2var_ps(_mm512_permutex2var_ps(v0, gather[2][0], v1), gather[2][1], v2);
        const __m512 m = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, x), _mm512_mul_ps(y, y)), _mm512_mul_ps(z, z));
        const __mmask16 tiny = _mm512_cmp_ps_mask(m, tinyLength, _CMP_LT_OQ);
        const __m512 inv = _mm512_mask_blend_ps(tiny, _mm512_div_ps(one, _mm512_maskz_sqrt_ps(__mmask16(0xFFFF), m)), one);
        x = _mm512_mul_ps(x, inv);
        y = _mm512_mul_ps(y, inv);
        z = _mm512_mul_ps(z, inv);
        for (int b = 0; b < 3; ++b)
            _mm512_storeu_ps(f + 16 * b, _mm512_permutex2var_ps(_mm512_permutex2var_ps(x, scatter[b][0], y), scatter[b][1], z));
    }
    return i;
}
#endif

} // namespace

bool RxVertexSampleDataBase::Lerp(const RxVertexSampleDataBase& other, float t, int32_t start) {
    return ForEachPair(*this, other, start, [t](float a, float b) { return a + (b - a) * t; });
}

bool RxVertexSampleDataBase::Add(const RxVertexSampleDataBase& other, int32_t start) {
    return ForEachPair(*this, other, start, [](float a, float b) { return a + b; });
}

bool RxVertexSampleDataBase::AddScaled(const RxVertexSampleDataBase& other, float w, int32_t start) {
    return ForEachPair(*this, other, start, [w](float a, float b) { return a + b * w; });
}

void RxVertexSampleDataBase::Normalize() {
    if (mVertSize < 12 || !mpSamples) return;
    const size_t stride = size_t(mVertSize) / 4u;
    float* f = static_cast<float*>(mpSamples);
    int32_t i = 0;
#if RX_SAMPLES_X86
    if (stride == 3 && HasAvx512()) {
        i = NormalizePackedAvx512(f, mNumVerts);
        f += size_t(i) * 3u;
    }
    if (stride == 3 && HasAvx2()) {
        const int32_t done = NormalizePackedAvx2(f, mNumVerts - i);
        i += done;
        f += size_t(done) * 3u;
    }
#endif
    for (; i < mNumVerts; ++i, f += stride) NormalizeOne(f);
}

bool RxVertexSampleDataBase::Equals(const RxVertexSampleDataBase& other) const {
    if (mNumVerts != other.mNumVerts || mVertSize != other.mVertSize) return false;
    const uint64_t bytes = SampleBytes(mNumVerts, mVertSize);
    return bytes == 0 || std::memcmp(mpSamples, other.mpSamples, bytes) == 0;
}

int32_t RxVertexSampleDataBase::ModifyRefCount(int32_t delta) {
    const int32_t count = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    if (count == 0) {
        FreeSamples();
        this->~RxVertexSampleDataBase();
        HeaderPool().Free(this);
    }
    return count;
}

bool RxVertexSampleDataBase::Resize(int32_t count) {
    if (count == mNumVerts) return true;
    const uint64_t bytes = SampleBytes(count, mVertSize);
    if (count < 0 || bytes > UINT32_MAX) return false;
    void* samples = nullptr;
    if (bytes > 0) {
        samples = mpAllocator->Alloc(uint32_t(bytes));
        if (!samples) return false;
        const uint64_t kept = std::min(bytes, SampleBytes(mNumVerts, mVertSize));
        if (kept) std::memcpy(samples, mpSamples, kept);
        std::memset(static_cast<uint8_t*>(samples) + kept, 0, bytes - kept);
    }
    FreeSamples();
    mpSamples = samples;
    mNumVerts = count;
    return true;
}

int32_t RxVertexSampleDataBase::MetaOperation_StreamMembers(void* object, MetaClassDescription* type,
                                                            MetaMemberEntry* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    RxVertexSampleDataBase& data = *static_cast<RxVertexSampleDataBase*>(object);
    const bool reading = stream->mMode != eMetaStream_Write;
    // Reading replaces the samples whatever happens: a count read without its samples would be evaluated
    // through a block that is not there.
    if (reading) data.FreeSamples();
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) {
        if (reading) data.mNumVerts = 0;
        return result;
    }
    const uint64_t bytes = SampleBytes(data.mNumVerts, data.mVertSize);
    if (!reading) {
        if (bytes == 0) return eMetaOp_Succeed;
        return stream->RawBytes(data.mpSamples, uint32_t(bytes)) ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    if (data.mNumVerts < 0 || data.mVertSize < 0 || bytes > UINT32_MAX || bytes > RxStreamBytesAvailable(*stream)) {
        stream->AddError(0, String::Format("Vertex samples of %" PRId32 " x %" PRId32 " bytes do not fit the stream",
                                           data.mNumVerts, data.mVertSize));
        data.mNumVerts = 0;
        return eMetaOp_Fail;
    }
    if (bytes == 0) return eMetaOp_Succeed;
    data.mpSamples = data.mpAllocator->Alloc(uint32_t(bytes));
    if (!data.mpSamples) {
        stream->AddError(0, String::Format("No memory for %" PRIu64 " bytes of vertex samples", bytes));
        data.mNumVerts = 0;
        return eMetaOp_Fail;
    }
    if (!stream->RawBytes(data.mpSamples, uint32_t(bytes))) {
        data.FreeSamples();
        data.mNumVerts = 0;
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

namespace {

// The slot's block, first made when empty, from the allocator.
RxVertexSampleDataBase* GetOrCreateFrom(Ptr<RxVertexSampleDataBase>& slot, const IRxAllocator* allocator) {
    if (!slot) slot = RxVertexSampleDataBase::Create(allocator);
    return slot.Get();
}

// The slot's block made private: a shared one is copied into a new block of the allocator.
RxVertexSampleDataBase* MakeUniqueFrom(Ptr<RxVertexSampleDataBase>& slot, const IRxAllocator* allocator) {
    RxVertexSampleDataBase* data = slot.Get();
    if (!data) return GetOrCreateFrom(slot, allocator);
    if (data->GetRefCount() < 2) return data;
    Ptr<RxVertexSampleDataBase> copy(RxVertexSampleDataBase::Create(allocator, data->mVertSize));
    if (!copy || !copy->Resize(data->mNumVerts)) return nullptr;
    const uint64_t bytes = SampleBytes(data->mNumVerts, data->mVertSize);
    if (bytes) std::memcpy(copy->mpSamples, data->mpSamples, bytes);
    slot = std::move(copy);
    return slot.Get();
}

} // namespace

RxVertexSampleDataBase* RxVertexSampleData::MakeUnique(Ptr<RxVertexSampleDataBase>& slot) {
    return MakeUniqueFrom(slot, &RxHeapAllocator::sInstance);
}

bool RxVertexSampleData::CopySamples(Ptr<RxVertexSampleDataBase>& slot, const RxVertexSampleDataBase* source) {
    if (source == slot.Get() && source) return true;
    RxVertexSampleDataBase* data = MakeUnique(slot);
    if (!data) return false;
    const int32_t count = source ? source->mNumVerts : 0;
    if (source && source->mVertSize != data->mVertSize) {
        if (!data->Resize(0)) return false;
        data->mVertSize = source->mVertSize;
    }
    if (!data->Resize(count)) return false;
    const uint64_t bytes = source ? SampleBytes(count, source->mVertSize) : 0;
    if (bytes) std::memcpy(data->mpSamples, source->mpSamples, bytes);
    return true;
}

RxVertexSampleDataBase* RxVertexSampleData::GetOrCreate(Ptr<RxVertexSampleDataBase>& slot) {
    return GetOrCreateFrom(slot, &RxHeapAllocator::sInstance);
}

bool RxVertexSampleData::Create(Ptr<RxVertexSampleDataBase>& slot, const IRxAllocator* allocator) {
    slot = RxVertexSampleDataBase::Create(allocator);
    return bool(slot);
}

RxVertexSampleDataBase* RxVertexSampleData::MakeUniqueScratch(Ptr<RxVertexSampleDataBase>& slot) {
    return MakeUniqueFrom(slot, &RxFastTempAllocator::sInstance);
}

RxVertexSampleDataBase* RxVertexSampleData::GetOrCreateScratch(Ptr<RxVertexSampleDataBase>& slot) {
    return GetOrCreateFrom(slot, &RxFastTempAllocator::sInstance);
}

bool RxVertexSampleData::CopyFrom(Ptr<RxVertexSampleDataBase>& slot, Ptr<RxVertexSampleDataBase>& other) {
    RxVertexSampleDataBase* source = GetOrCreate(other);
    RxVertexSampleDataBase* data = MakeUniqueScratch(slot);
    if (!source || !data || !data->Resize(source->mNumVerts)) return false;
    // Only whole samples of both sizes are copied: a block of another sample size is not overrun.
    const uint64_t bytes = SampleBytes(data->mNumVerts, std::min(data->mVertSize, source->mVertSize));
    if (bytes && data != source) {
        if (data->mVertSize == source->mVertSize) {
            std::memcpy(data->mpSamples, source->mpSamples, bytes);
        } else {
            const uint32_t each = uint32_t(std::min(data->mVertSize, source->mVertSize));
            for (int32_t i = 0; i < data->mNumVerts; ++i)
                std::memcpy(static_cast<uint8_t*>(data->mpSamples) + size_t(i) * size_t(data->mVertSize),
                            static_cast<const uint8_t*>(source->mpSamples) + size_t(i) * size_t(source->mVertSize), each);
        }
    }
    return true;
}

int32_t RxVertexSampleStreamSlot(Ptr<RxVertexSampleDataBase>& slot, void* userData) {
    RxVertexSampleDataBase* data = RxVertexSampleData::MakeUnique(slot);
    if (!data) return eMetaOp_Fail;
    MetaClassDescription* type = TypeDescriptionOf<RxVertexSampleDataBase>();
    MetaOperationFn op = type->GetOperation(MetaOperation_StreamMembers);
    if (!op) op = &MetaDefaultStreamMembers;
    return op(data, type, nullptr, userData) == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

namespace {

// Headers are never made through the description: they come from their pool.
constexpr MetaLifetimeTable kHeaderLifetime{};

} // namespace

void MetaTypeSetUp<RxVertexSampleDataBase>::Describe(MetaTypeBuilder<RxVertexSampleDataBase>& b) {
    b.Lifetime(&kHeaderLifetime);
    b.Member("mNumVerts", &RxVertexSampleDataBase::mNumVerts);
    b.Member("mVertSize", &RxVertexSampleDataBase::mVertSize);
    b.Operation(MetaOperation_StreamMembers, &RxVertexSampleDataBase::MetaOperation_StreamMembers);
}
