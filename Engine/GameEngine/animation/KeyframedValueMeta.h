#pragma once

// The type descriptions of keyframe tracks, their keys and key arrays, and the readers and writers of their
// stored form. Heavy: included where tracks are instantiated (AnimatedValueInstances.h) and by code that
// needs the track of another value type.
//
// The stored form of a track, in the binary stream (the default member streaming of its description):
//   u32 block of "Baseclass_AnimatedValueInterface<T>" { u32 block of its base { mName (Symbol), mFlags } },
//   [u32 block] mMinVal, [u32 block] mMaxVal   (a block unless T's description has MetaFlag_NoBlock),
//   u32 block of "mSamples" { key count, then per key: mTime, mbInterpolateToNextKey, mTangentMode,
//                             [u32 block] mValue }.
// Reciprocal gaps are never stored: both readers compute them once the keys are in.

#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

#include <cinttypes>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace KeyframedMetaDetail {

// The value type's stream operation, or the default member streaming.
inline MetaOperationFn StreamOperationOf(const MetaClassDescription* type) {
    MetaOperationFn op = type ? type->GetOperation(MetaOperation_StreamMembers) : nullptr;
    return op ? op : &MetaDefaultStreamMembers;
}

inline bool ValueIsBlocked(const MetaClassDescription* valueType) { return !valueType->HasFlags(MetaFlag_NoBlock); }

// Reading: the bytes between the position and the end of the innermost block (or of the section).
uint64_t BytesLeftInBlock(MetaStream& stream);

// Reading a key array: whether count stored keys can be there. A binary stream must hold the fewest bytes of
// a key (keyBytes) for each in what is left of its section; a document must hold that many elements in the
// array being read. A larger count is corrupt: the stream gets an error and false is answered, before
// anything is allocated.
bool StoredKeysFit(MetaStream& stream, int32_t count, uint64_t keyBytes, const MetaClassDescription* arrayType);

// Reading the stored keys of a track needs one reservation: room for the present keys and the n to be read,
// the present keys copied into it. When the heap has no such room the array is emptied (its keys released,
// its storage returned) and false is answered.
template <class T>
bool ReserveKeysForRead(DCArray<KeyframedSample<T>>& array, int32_t n) {
    using Sample = KeyframedSample<T>;
    const int64_t capacity = int64_t(std::max(array.mCapacity, 0)) + n;
    Sample* storage = capacity <= INT32_MAX ? DCArrayStorage<Sample>::Alloc(capacity) : nullptr;
    int32_t moved = 0;
    if (storage) {
        try {
            for (; moved < array.mSize; ++moved)
                ::new (storage + moved) Sample(std::move_if_noexcept(array.mpStorage[moved]));
        } catch (...) {
            std::destroy_n(storage, moved);
            DCArrayStorage<Sample>::Free(storage);
            storage = nullptr;
        }
    }
    std::destroy_n(array.mpStorage, array.mSize);
    DCArrayStorage<Sample>::Free(array.mpStorage);
    if (!storage) {
        array.mpStorage = nullptr;
        array.mSize = 0;
        array.mCapacity = 0;
        return false;
    }
    array.mpStorage = storage;
    array.mSize = moved;
    array.mCapacity = static_cast<int32_t>(capacity);
    return true;
}

} // namespace KeyframedMetaDetail

// ---- The key array ----------------------------------------------------------------------------------------------

// Operation 74 of "DCArray<KeyframedValue<T>::Sample>": the count, then the keys through the key
// description's default member streaming. Reading appends to the keys present, in storage reserved for all
// of them at once; a key is counted before it is read, so a key whose read failed stays (as far as it was
// read) and ends the loop with its result. A count of 0 or less reads nothing and answers 1; one that the
// section cannot hold is refused before anything is allocated; storage that cannot be had empties the array
// and answers 3.
template <class T>
int32_t KeyframedSampleArrayStream(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    using namespace ContainerMetaDetail;
    using Sample = KeyframedSample<T>;
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    DCArray<Sample>& array = *static_cast<DCArray<Sample>*>(object);
    int32_t count = array.mSize;
    // The track's own key read: a count below 1 reads nothing and succeeds, unlike the shared container reads.
    if (!stream->Value32(&count)) return eMetaOp_Fail;
    ArrayScope scope(*stream, "DCArray");
    if (count < 1) return eMetaOp_Succeed;

    MetaClassDescription* keyType = TypeDescriptionOf<Sample>();
    const MetaOperationFn op = KeyframedMetaDetail::StreamOperationOf(keyType);
    int32_t result = eMetaOp_Succeed;
    if (Writing(*stream)) {
        for (int32_t i = 0; i < array.mSize && result == eMetaOp_Succeed; ++i) {
            ElementScope element(*stream, array.mpStorage + i);
            result = op(array.mpStorage + i, keyType, nullptr, stream);
        }
        return result;
    }

    if (!KeyframedMetaDetail::StoredKeysFit(*stream, count, MetaMinimumStoredBytes(keyType, stream), type))
        return eMetaOp_Fail;
    if (!KeyframedMetaDetail::ReserveKeysForRead(array, count)) {
        ReportNoRoom(*stream, count, type);
        return eContainerOp_OutOfMemory;
    }
    for (int32_t i = 0; i < count && result == eMetaOp_Succeed; ++i) {
        ElementScope element(*stream, nullptr);
        Sample* key = ::new (array.mpStorage + array.mSize) Sample();
        ++array.mSize;
        result = op(key, keyType, nullptr, stream);
    }
    return result;
}

// Operation 75: an empty array finishes at once; otherwise every key, as every array does.
template <class T>
int32_t KeyframedSampleArrayFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    if (object && static_cast<DCArray<KeyframedSample<T>>*>(object)->mSize == 0) return eMetaOp_Succeed;
    return DCArray<KeyframedSample<T>>::MetaOperation_StreamFinish(object, type, member, userData);
}

template <class T>
void MetaTypeSetUp<DCArray<KeyframedSample<T>>>::Describe(MetaTypeBuilder<DCArray<KeyframedSample<T>>>& b) {
    using Array = DCArray<KeyframedSample<T>>;
    b.AddFlags(MetaFlag_Container);
    b.template Base<ContainerInterface>();
    b.Operation(MetaOperation_StreamMembers, &KeyframedSampleArrayStream<T>)
        .Operation(MetaOperation_StreamFinish, &KeyframedSampleArrayFinish<T>)
        .Operation(MetaOperation_StateChecksum, &Array::MetaOperation_StateChecksum)
        .Operation(MetaOperation_Equals, &Array::MetaOperation_Equals)
        .Operation(MetaOperation_ParseText, &Array::MetaOperation_ParseText)
        .Operation(MetaOperation_FormatText, &Array::MetaOperation_FormatText)
        .Operation(MetaOperation_VisitHandles, &Array::MetaOperation_VisitHandles);
    b.Member("mSize", &Array::mSize);
    b.Member("mCapacity", &Array::mCapacity);
}

// ---- One key ----------------------------------------------------------------------------------------------------

// Listed in stored order (time, switch, mode, value), which is not the record's; the reciprocal is not stored.
template <class T>
void MetaTypeSetUp<KeyframedSample<T>>::Describe(MetaTypeBuilder<KeyframedSample<T>>& b) {
    using Sample = KeyframedSample<T>;
    b.Member("mTime", &Sample::mTime);
    b.Member("mbInterpolateToNextKey", &Sample::mbInterpolateToNextKey);
    b.Member("mTangentMode", &Sample::mTangentMode)
        .EnumValue("eTangentUnknown", eTangentUnknown)
        .EnumValue("eTangentStepped", eTangentStepped)
        .EnumValue("eTangentKnot", eTangentKnot)
        .EnumValue("eTangentSmooth", eTangentSmooth)
        .EnumValue("eTangentFlat", eTangentFlat);
    b.Member("mValue", &Sample::mValue);
    b.Member("mRecipTimeToNextSample", &Sample::mRecipTimeToNextSample, MetaFlag_NotSerialized | 0x20);
}

// ---- The track --------------------------------------------------------------------------------------------------

namespace KeyframedMetaDetail {

// The lifetime table of a track: its own construction and destruction, and the keyframed concrete-type
// entry (a track's object starts with its editing face).
template <class T>
inline constexpr MetaLifetimeTable kTrackLifetime{
    &MetaLifetime<KeyframedValue<T>>::New,       &MetaLifetime<KeyframedValue<T>>::Delete,
    &MetaLifetime<KeyframedValue<T>>::Construct, &MetaLifetime<KeyframedValue<T>>::CopyConstruct,
    &MetaLifetime<KeyframedValue<T>>::Destroy,   &ResolveKeyframedConcreteType,
};

// One value of T in a size block unless T is stored without one.
template <class T>
int32_t StreamValue(MetaStream& stream, T& value, MetaClassDescription* valueType, MetaOperationFn op) {
    const bool blocked = ValueIsBlocked(valueType);
    if (blocked) stream.EnterBlock();
    const int32_t result = op(&value, valueType, nullptr, &stream);
    if (blocked) stream.LeaveBlock();
    return result;
}

// The track's fields straight from a binary stream of its running layout. Every read is checked and the
// first failure is answered; the blocks are entered and left as the default streaming does, so a block
// whose size disagrees with its contents moves the stream the same way on both paths.
template <class T>
int32_t ReadTrackFields(KeyframedValue<T>& track, MetaStream& stream) {
    using Sample = KeyframedSample<T>;
    MetaClassDescription* valueType = TypeDescriptionOf<T>();
    const MetaOperationFn valueOp = StreamOperationOf(valueType);
    MetaClassDescription* symbolType = TypeDescriptionOf<Symbol>();

    stream.EnterBlock();
    stream.EnterBlock();
    int32_t flags = 0;
    int32_t result = StreamOperationOf(symbolType)(&track.mName, symbolType, nullptr, &stream);
    if (result == eMetaOp_Succeed) {
        if (stream.Value32(&flags))
            track.mFlags = static_cast<uint32_t>(flags);
        else
            result = eMetaOp_Fail;
    }
    stream.LeaveBlock();
    stream.LeaveBlock();
    if (result != eMetaOp_Succeed) return result;
    if ((result = StreamValue(stream, track.mMinVal, valueType, valueOp)) != eMetaOp_Succeed) return result;
    if ((result = StreamValue(stream, track.mMaxVal, valueType, valueOp)) != eMetaOp_Succeed) return result;

    stream.EnterBlock();
    int32_t count = 0;
    if (!stream.Value32(&count)) {
        stream.LeaveBlock();
        return eMetaOp_Fail;
    }
    if (count > 0) {
        // Every key takes at least its time, switch and mode (and the value's block word): a count the
        // block cannot hold is refused before anything is allocated.
        const uint64_t smallestKey = 9 + (ValueIsBlocked(valueType) ? 4 : 0);
        const uint64_t left = BytesLeftInBlock(stream);
        if (uint64_t(count) > left / smallestKey) {
            stream.AddError(0, String::Format("A stored %s of %" PRId32 " keys is more than the %" PRIu64
                                              " bytes of its block can hold",
                                              TypeDescriptionOf<KeyframedValue<T>>()->mTypeName, count, left));
            stream.LeaveBlock();
            return eMetaOp_Fail;
        }
        if (!ReserveKeysForRead(track.mSamples, count)) {
            stream.AddError(0, String::Format("No memory for %" PRId32 " keys of a stored %s", count,
                                              TypeDescriptionOf<KeyframedValue<T>>()->mTypeName));
            stream.LeaveBlock();
            return eContainerOp_OutOfMemory;
        }
        DCArray<Sample>& keys = track.mSamples;
        for (int32_t i = 0; i < count && result == eMetaOp_Succeed; ++i) {
            Sample* key = ::new (keys.mpStorage + keys.mSize) Sample();
            ++keys.mSize;
            if (!stream.ValueFloat(&key->mTime) || !stream.ValueBool(&key->mbInterpolateToNextKey) ||
                !stream.Value32(&key->mTangentMode))
                result = eMetaOp_Fail;
            else
                result = StreamValue(stream, key->mValue, valueType, valueOp);
        }
    }
    stream.LeaveBlock();
    return result;
}

} // namespace KeyframedMetaDetail

template <class T>
int32_t KeyframedValue<T>::FastStreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                             void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    if (!type) type = TypeDescriptionOf<KeyframedValue>();
    KeyframedValue& track = *static_cast<KeyframedValue*>(object);
    if (stream->mMode != eMetaStream_Write) {
        bool sameLayout = false;
        if (stream->StreamKind() == 0) {
            const MetaVersionInfo* entry = stream->VersionEntryForType(type);
            const SerializedVersionInfo* running = entry ? MetaGetVersionInfo(type) : nullptr;
            sameLayout = running && entry->mVersionCrc == running->mVersionCrc;
        }
        const int32_t result = sameLayout ? KeyframedMetaDetail::ReadTrackFields(track, *stream)
                                          : MetaDefaultStreamMembers(object, type, member, userData);
        track.ComputeReciprocalGaps();
        return result;
    }
    return MetaDefaultStreamMembers(object, type, member, userData);
}

// Members in stored order: the animated-value base first although it is the second base; the editing face
// (not serialized); the range; the keys. The first member's name keeps the letters "<T>" for every T.
template <class T>
void MetaTypeSetUp<KeyframedValue<T>>::Describe(MetaTypeBuilder<KeyframedValue<T>>& b) {
    using Track = KeyframedValue<T>;
    b.Lifetime(&KeyframedMetaDetail::kTrackLifetime<T>);
    b.Operation(MetaOperation_StreamMembers, &Track::FastStreamMembers);
    b.Member("Baseclass_AnimatedValueInterface<T>", MetaBaseOffset<Track, AnimatedValueInterface<T>>(),
             TypeDescriptionOf<AnimatedValueInterface<T>>(), MetaMemberFlag_BaseClass);
    b.template Base<KeyframedValueInterface>();
    b.Member("mMinVal", &Track::mMinVal);
    b.Member("mMaxVal", &Track::mMaxVal);
    b.Member("mSamples", &Track::mSamples);
}

// In a file that instantiates the tracks of a value type: the class, its key and the three descriptions.
#define ENGINE_INSTANTIATE_KEYFRAMED_VALUE(...)                                                                    \
    template class KeyframedValue<__VA_ARGS__>;                                                                    \
    template struct MetaTypeSetUp<KeyframedValue<__VA_ARGS__>>;                                                    \
    template struct MetaTypeSetUp<KeyframedSample<__VA_ARGS__>>;                                                   \
    template struct MetaTypeSetUp<DCArray<KeyframedSample<__VA_ARGS__>>>;                                          \
    template MetaClassDescription* TypeDescriptionOf<KeyframedValue<__VA_ARGS__>>();                               \
    template MetaClassDescription* TypeDescriptionOf<KeyframedSample<__VA_ARGS__>>();                              \
    template MetaClassDescription* TypeDescriptionOf<DCArray<KeyframedSample<__VA_ARGS__>>>();                     \
    template MetaClassDescription* TypeDescriptionOf<AnimatedValueInterface<__VA_ARGS__>>();
