/*
 * Runs an owned array's meta operations by looking up the matching operation of the element type
 * and calling it on the heap objects one after another. Streaming uses one function for both
 * directions: the count goes first, then the records, and a read gathers new records in a side
 * vector before they join the array. The operations work on the private vector directly, so one
 * that changes it must call Sync to keep mSize and mCapacity right. The fixed-array forms at the
 * end pass each inner array to the same streaming functions, and the Describe functions register
 * everything with the type builder.
 */
#pragma once

// The description and meta operations of OwnedArray; heavy like ContainerMeta.h, so included only where an
// owned array is described.

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/OwnedArray.h"

// Writing sends the live records; reading appends to them. An array of 2 that reads a count of 3
// ends with 5, but if the third record fails it still holds its 2, and the new ones are destroyed
// with the side vector.
template <class T>
int32_t OwnedArray<T>::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                                   void* userData) {
    using namespace ContainerMetaDetail;
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    OwnedArray<T>& array = *static_cast<OwnedArray<T>*>(object);
    // A local copy, so that a count read from the stream does not overwrite mSize, which must go
    // on matching the records present.
    int32_t count = array.mSize;
    if (!TransferCount(*stream, count, type)) return eMetaOp_Fail;
    ArrayScope scope(*stream, "DCArray");
    // A count of zero or below is a success that leaves the array as it was. The array scope is
    // already open here, so an empty array has one too.
    if (count < 1) return eMetaOp_Succeed;
    MetaClassDescription* elementType = ContainerElementType<T>();
    const MetaOperationFn op = ElementOperation(elementType, MetaOpId::MetaOperation_StreamMembers);
    int32_t result = eMetaOp_Succeed;
    if (Writing(*stream)) {
        for (int32_t i = 0; i < array.mSize && result == eMetaOp_Succeed; ++i) {
            T* element = array.mElements[size_t(i)].get();
            ElementScope scope(*stream, element);
            result = op(element, elementType, nullptr, stream);
        }
        return result;
    }
    // When reading, the count is whatever the stream held, so it is tested before any memory is
    // reserved by it.
    if (!CountFits(*stream, count, ElementBytes<T>(*stream), type)) return eMetaOp_Fail;
    // Read aside, joined only when all were read.
    std::vector<Owned> read;
    try {
        // Both reservations come before the first record is read, so lack of room for the pointers
        // shows up before any record is consumed. Growing mElements moves only the owning
        // pointers; the records keep their addresses.
        read.reserve(size_t(count));
        array.mElements.reserve(array.mElements.size() + size_t(count));
    } catch (const std::bad_alloc&) {
        // Widened to 64 bits before adding: 2,000,000,000 present plus 500,000,000 read would not
        // fit in an int32_t.
        ReportNoRoom(*stream, int64_t(array.mSize) + count, type);
        return eContainerOp_OutOfMemory;
    }
    for (int32_t i = 0; i < count && result == eMetaOp_Succeed; ++i) {
        // No address to give yet: the record is created inside this scope, while the writing loop
        // passes an existing one.
        ElementScope scope(*stream, nullptr);
        // The slot is already reserved, so emplace_back does not reallocate and cannot throw while
        // the new object is still a bare pointer.
        read.emplace_back(new (std::nothrow) T());
        if (!read.back()) {
            ReportNoRoom(*stream, int64_t(array.mSize) + count, type);
            return eContainerOp_OutOfMemory;
        }
        result = op(read.back().get(), elementType, nullptr, stream);
    }
    if (result != eMetaOp_Succeed) return result;
    for (Owned& element : read) array.mElements.push_back(std::move(element)); // room reserved above
    // The records went straight into mElements, so mSize is stale until this call; GetElement and
    // the writing loop above both go by it.
    array.Sync();
    return eMetaOp_Succeed;
}

// Every record, even after a failure; 1 when every record answered 1.
template <class T>
int32_t OwnedArray<T>::MetaOperation_StreamFinish(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                  void* userData) {
    if (!object) return eMetaOp_Fail;
    MetaClassDescription* elementType = ContainerElementType<T>();
    const MetaOperationFn op =
        ContainerMetaDetail::ElementOperation(elementType, MetaOpId::MetaOperation_StreamFinish);
    bool ok = true;
    // The call stands to the left of && on purpose: with ok first, one failure would short-circuit
    // the calls for the remaining records.
    for (Owned& element : static_cast<OwnedArray<T>*>(object)->mElements)
        ok = op(element.get(), elementType, nullptr, userData) == eMetaOp_Succeed && ok;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Counts first, then record by record with fresh comparison records, as DCArray compares.
template <class T>
int32_t OwnedArray<T>::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!data) return eMetaOp_Fail;
    // Set before the other checks so that every early return below reads as "not equal". The
    // return value says only whether a comparison could be made: arrays of 3 and 2 records give
    // eMetaOp_Succeed with mbResult false.
    data->mbResult = false;
    if (!object || !data->mpOther) return eMetaOp_Fail;
    const OwnedArray<T>& self = *static_cast<const OwnedArray<T>*>(object);
    const OwnedArray<T>& other = *static_cast<const OwnedArray<T>*>(data->mpOther);
    if (self.mElements.size() != other.mElements.size()) return eMetaOp_Succeed;
    MetaClassDescription* elementType = ContainerElementType<T>();
    const MetaOperationFn op = ContainerMetaDetail::ElementOperation(elementType, MetaOpId::MetaOperation_Equals);
    for (size_t i = 0; i < self.mElements.size(); ++i) {
        MetaEqualsData element{false, other.mElements[i].get()};
        // The operation's return value is not looked at. mbResult starts false, so a record counts
        // as equal only if its operation sets it.
        op(self.mElements[i].get(), elementType, nullptr, &element);
        if (!element.mbResult) return eMetaOp_Succeed;
    }
    data->mbResult = true;
    return eMetaOp_Succeed;
}

// The text forms of the container interface, as DCArray's: parsing empties the array, formatting writes nothing.
template <class T>
int32_t OwnedArray<T>::MetaOperation_ParseText(void* object, MetaClassDescription*, MetaMemberEntry* member,
                                               void* userData) {
    // The void pointer is cast to the array type first and then converted to its base, which
    // yields a proper ContainerInterface address to go with the ContainerInterface description
    // passed below. A null object stays null.
    ContainerInterface* container = object ? static_cast<OwnedArray<T>*>(object) : nullptr;
    return ContainerParseText(container, TypeDescriptionOf<ContainerInterface>(), member, userData);
}

template <class T>
int32_t OwnedArray<T>::MetaOperation_FormatText(void* object, MetaClassDescription*, MetaMemberEntry* member,
                                                void* userData) {
    ContainerInterface* container = object ? static_cast<OwnedArray<T>*>(object) : nullptr;
    return ContainerFormatText(container, TypeDescriptionOf<ContainerInterface>(), member, userData);
}

// Each record's checksum, then 1 added to the crc, as DCArray does.
template <class T>
int32_t OwnedArray<T>::MetaOperation_StateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                   void* userData) {
    auto* data = static_cast<MetaStateChecksumData*>(userData);
    if (!object || !data) return eMetaOp_Fail;
    MetaClassDescription* elementType = ContainerElementType<T>();
    const MetaOperationFn op =
        ContainerMetaDetail::ElementOperation(elementType, MetaOpId::MetaOperation_StateChecksum);
    bool ok = true;
    // The added 1 makes the number of records count even where a record leaves the crc alone: two
    // such records take it from 10 to 12. It is added after a failed record as well.
    for (Owned& element : static_cast<OwnedArray<T>*>(object)->mElements) {
        ok = op(element.get(), elementType, nullptr, data) == eMetaOp_Succeed && ok;
        data->mCrc += 1;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Unlike the operations above, a null object is a success here, and the records' own results are
// dropped, so the visit reaches every record and cannot report a failure.
template <class T>
int32_t OwnedArray<T>::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                  void* userData) {
    if (!object) return eMetaOp_Succeed;
    MetaClassDescription* elementType = ContainerElementType<T>();
    const MetaOperationFn op = ContainerMetaDetail::ElementOperation(elementType, MetaOpId::MetaOperation_VisitHandles);
    for (Owned& element : static_cast<OwnedArray<T>*>(object)->mElements) op(element.get(), elementType, nullptr, userData);
    return eMetaOp_Succeed;
}

template <class T>
    requires ContainerDescribedType<T>
void MetaTypeSetUp<OwnedArray<T>>::Describe(MetaTypeBuilder<OwnedArray<T>>& b) {
    b.AddFlags(MetaFlag_Container);
    b.template Base<ContainerInterface>();
    // Only the two counters are described as members; the records are reached through the
    // operations. StreamMembers passes just the count and the records, so describing a further
    // field here would not make it stream.
    b.Member("mSize", &OwnedArray<T>::mSize);
    b.Member("mCapacity", &OwnedArray<T>::mCapacity);
    // No CopyConstruct: the records own their objects through plain pointers and are held by address, so an
    // array of them is never copied (the lifetime's copy slot stays empty and a copy does nothing).
    b.Operation(MetaOperation_StreamMembers, &OwnedArray<T>::MetaOperation_StreamMembers)
        .Operation(MetaOperation_StreamFinish, &OwnedArray<T>::MetaOperation_StreamFinish)
        .Operation(MetaOperation_StateChecksum, &OwnedArray<T>::MetaOperation_StateChecksum)
        .Operation(MetaOperation_Equals, &OwnedArray<T>::MetaOperation_Equals)
        .Operation(MetaOperation_ParseText, &OwnedArray<T>::MetaOperation_ParseText)
        .Operation(MetaOperation_FormatText, &OwnedArray<T>::MetaOperation_FormatText)
        .Operation(MetaOperation_VisitHandles, &OwnedArray<T>::MetaOperation_VisitHandles);
}

// No count is streamed for the fixed array, since N is part of the type. Each inner array joins
// its records on its own success, so a failure is not undone across arrays: with N = 3 and the
// second failing, the first keeps what it read and the other two are unchanged.
template <class T, int N>
    requires ContainerDescribedType<T>
int32_t MetaTypeSetUp<SArray<OwnedArray<T>, N>>::StreamArrays(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                              void* userData) {
    using namespace ContainerMetaDetail;
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    auto& arrays = *static_cast<SArray<OwnedArray<T>, N>*>(object);
    MetaClassDescription* elementType = TypeDescriptionOf<OwnedArray<T>>();
    ArrayScope scope(*stream, "SArray");
    int32_t result = eMetaOp_Succeed;
    for (int32_t i = 0; i < N && result == eMetaOp_Succeed; ++i) {
        ElementScope element(*stream, Writing(*stream) ? &arrays[i] : nullptr);
        result = OwnedArray<T>::MetaOperation_StreamMembers(&arrays[i], elementType, nullptr, stream);
    }
    return result;
}

template <class T, int N>
    requires ContainerDescribedType<T>
int32_t MetaTypeSetUp<SArray<OwnedArray<T>, N>>::FinishArrays(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                              void* userData) {
    if (!object) return eMetaOp_Fail;
    auto& arrays = *static_cast<SArray<OwnedArray<T>, N>*>(object);
    MetaClassDescription* elementType = TypeDescriptionOf<OwnedArray<T>>();
    bool ok = true;
    // All N arrays are finished even after one fails, by the same operand order as in the single
    // array's StreamFinish.
    for (int32_t i = 0; i < N; ++i)
        ok = OwnedArray<T>::MetaOperation_StreamFinish(&arrays[i], elementType, nullptr, userData) == eMetaOp_Succeed &&
             ok;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// As every fixed array: its version is its name.
template <class T, int N>
    requires ContainerDescribedType<T>
void MetaTypeSetUp<SArray<OwnedArray<T>, N>>::Describe(MetaTypeBuilder<SArray<OwnedArray<T>, N>>& b) {
    // Streaming and finishing go to the two functions above; only the version operation is
    // SArray's own.
    b.Operation(MetaOperation_StreamMembers, &MetaTypeSetUp::StreamArrays)
        .Operation(MetaOperation_StreamFinish, &MetaTypeSetUp::FinishArrays)
        .Operation(MetaOperation_BuildVersionInfo, &SArray<OwnedArray<T>, N>::MetaOperation_BuildVersionInfo);
}
