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

using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

F4 Load4(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void Store4(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
F4 Sqrt4(F4 v) {
#if defined(__SSE__)
    return __builtin_ia32_sqrtps(v);
#else
    return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

// The walk shared by the sample operations: fn(a, b) on the first three floats of sample start + i of
// `to` and sample i of `from`, for every sample of `from`, after growing `to`. Blocks of plain three-float
// samples are walked as one run of floats, four at a time (fn takes floats or four-lane vectors).
template <class Fn>
bool ForEachPair(RxVertexSampleDataBase& to, const RxVertexSampleDataBase& from, int32_t start, Fn fn) {
    const int32_t n = from.mNumVerts;
    if (start < 0 || to.mVertSize < 12 || from.mVertSize < 12 || n < 0) return false;
    if (n == 0) return true;
    if (to.mNumVerts < start + n && !to.Resize(start + n)) return false;
    const auto* b = static_cast<const float*>(from.mpSamples);
    if (to.mVertSize == 12 && from.mVertSize == 12) {
        float* a = static_cast<float*>(to.mpSamples) + size_t(start) * 3u;
        const size_t floats = size_t(n) * 3u;
        size_t i = 0;
        for (; i + 4 <= floats; i += 4) Store4(a + i, fn(Load4(a + i), Load4(b + i)));
        for (; i < floats; ++i) a[i] = fn(a[i], b[i]);
        return true;
    }
    const size_t toStride = size_t(to.mVertSize) / 4u;
    const size_t fromStride = size_t(from.mVertSize) / 4u;
    float* a = static_cast<float*>(to.mpSamples) + size_t(start) * toStride;
    for (int32_t i = 0; i < n; ++i, a += toStride, b += fromStride)
        for (int c = 0; c < 3; ++c) a[c] = fn(a[c], b[c]);
    return true;
}

void NormalizeOne(float* f) {
    const float m = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
    if (m < 1e-20f) return;
    const float inv = 1.0f / std::sqrt(m);
    f[0] *= inv;
    f[1] *= inv;
    f[2] *= inv;
}

} // namespace

bool RxVertexSampleDataBase::Lerp(const RxVertexSampleDataBase& other, float t, int32_t start) {
    return ForEachPair(*this, other, start, [t](auto a, auto b) { return a + (b - a) * t; });
}

bool RxVertexSampleDataBase::Add(const RxVertexSampleDataBase& other, int32_t start) {
    return ForEachPair(*this, other, start, [](auto a, auto b) { return a + b; });
}

bool RxVertexSampleDataBase::AddScaled(const RxVertexSampleDataBase& other, float w, int32_t start) {
    return ForEachPair(*this, other, start, [w](auto a, auto b) { return a + b * w; });
}

void RxVertexSampleDataBase::Normalize() {
    if (mVertSize < 12 || !mpSamples) return;
    const size_t stride = size_t(mVertSize) / 4u;
    float* f = static_cast<float*>(mpSamples);
    int32_t i = 0;
    if (stride == 3) {
        // Four samples at a time: the twelve floats regrouped as x, y and z lanes.
        for (; i + 4 <= mNumVerts; i += 4, f += 12) {
            F4 x = {f[0], f[3], f[6], f[9]}, y = {f[1], f[4], f[7], f[10]}, z = {f[2], f[5], f[8], f[11]};
            const F4 m = x * x + y * y + z * z;
            const I4 tiny = m < F4{1e-20f, 1e-20f, 1e-20f, 1e-20f};
            F4 inv = F4{1.0f, 1.0f, 1.0f, 1.0f} / Sqrt4(m);
            inv = __builtin_bit_cast(F4, (__builtin_bit_cast(I4, F4{1.0f, 1.0f, 1.0f, 1.0f}) & tiny) |
                                             (__builtin_bit_cast(I4, inv) & ~tiny));
            x *= inv, y *= inv, z *= inv;
            for (int l = 0; l < 4; ++l) f[3 * l] = x[l], f[3 * l + 1] = y[l], f[3 * l + 2] = z[l];
        }
    }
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
