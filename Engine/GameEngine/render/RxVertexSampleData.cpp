#include "GameEngine/render/RxVertexSampleData.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaStream_JSON.h"

#include <algorithm>
#include <cinttypes>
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

RxVertexSampleDataBase* RxVertexSampleData::MakeUnique(Ptr<RxVertexSampleDataBase>& slot) {
    RxVertexSampleDataBase* data = slot.Get();
    if (!data) {
        slot = RxVertexSampleDataBase::Create(&RxHeapAllocator::sInstance);
        return slot.Get();
    }
    if (data->GetRefCount() < 2) return data;
    Ptr<RxVertexSampleDataBase> copy(RxVertexSampleDataBase::Create(&RxHeapAllocator::sInstance, data->mVertSize));
    if (!copy || !copy->Resize(data->mNumVerts)) return nullptr;
    const uint64_t bytes = SampleBytes(data->mNumVerts, data->mVertSize);
    if (bytes) std::memcpy(copy->mpSamples, data->mpSamples, bytes);
    slot = std::move(copy);
    return slot.Get();
}

RxVertexSampleDataBase* RxVertexSampleData::GetOrCreate(Ptr<RxVertexSampleDataBase>& slot) {
    if (!slot) slot = RxVertexSampleDataBase::Create(&RxHeapAllocator::sInstance);
    return slot.Get();
}

bool RxVertexSampleData::Create(Ptr<RxVertexSampleDataBase>& slot, const IRxAllocator* allocator) {
    slot = RxVertexSampleDataBase::Create(allocator);
    return bool(slot);
}

RxVertexSampleDataBase* RxVertexSampleData::MakeUniqueScratch(Ptr<RxVertexSampleDataBase>& slot) {
    RxVertexSampleDataBase* data = slot.Get();
    if (!data) return GetOrCreateScratch(slot);
    if (data->GetRefCount() < 2) return data;
    Ptr<RxVertexSampleDataBase> copy(RxVertexSampleDataBase::Create(&RxFastTempAllocator::sInstance, data->mVertSize));
    if (!copy || !copy->Resize(data->mNumVerts)) return nullptr;
    const uint64_t bytes = SampleBytes(data->mNumVerts, data->mVertSize);
    if (bytes) std::memcpy(copy->mpSamples, data->mpSamples, bytes);
    slot = std::move(copy);
    return slot.Get();
}

RxVertexSampleDataBase* RxVertexSampleData::GetOrCreateScratch(Ptr<RxVertexSampleDataBase>& slot) {
    if (!slot) slot = RxVertexSampleDataBase::Create(&RxFastTempAllocator::sInstance);
    return slot.Get();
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
