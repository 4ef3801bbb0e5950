#pragma once

// The type descriptions of the engine containers and the bodies of their meta operations. Every family
// reaches its elements through the element type's own description and operations, so a container of any
// described type streams, checksums and compares itself without code of its own.
//
// This header is heavy: it is included only where container descriptions are instantiated. The containers
// listed in ContainerDescribedTypes.h are instantiated once in ContainerDescriptions*.cpp; code that needs
// the description of another container includes this header, which lets the getter instantiate it there.
//
// Reading never empties a container first: what is read is added to what it holds (an SArray is read over
// in place, a present Map key has its value read over). Unlike writing, a read that fails (a stored count
// that the section cannot hold, memory that cannot be had, an element that fails) leaves the container
// exactly as it was and fails the value: the elements are read aside and joined to the container only once
// all of them were read.

#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

// The result of a container read whose storage could not be had.
inline constexpr int32_t eContainerOp_OutOfMemory = 3;

namespace ContainerMetaDetail {

// The element type's operation of an id, else the default the containers use: MetaDefaultStreamMembers
// (74), MetaDefaultStreamFinish (75), MetaDefaultStateChecksum (15), MetaDefaultEquals (9) and
// MetaOpNotApplicable for any other id. A null type gets the default.
MetaOperationFn ElementOperation(const MetaClassDescription* elementType, int32_t id);

// Mode 2 writes; every other mode reads.
inline bool Writing(const MetaStream& stream) { return stream.mMode == eMetaStream_Write; }

// The count as a signed 32-bit integer: written from count, or read into it. False when the stream could
// not transfer it whole or read a negative count (the count is then as it was and the stream holds an error
// naming the container).
bool TransferCount(MetaStream& stream, int32_t& count, const MetaClassDescription* containerType);

// Reading: whether count stored elements, each taking at least elementBytes bytes (MetaMinimumStoredBytes),
// can follow in what the stream has left: the bytes left in the section of a binary stream, the text of a
// JSON document. Elements that may store nothing cannot be bounded so, and a count of them is held to
// kMaxEmptyElements. A larger count is corrupt: the read fails with an error naming the container and the
// offset, before anything is allocated or read.
inline constexpr int64_t kMaxEmptyElements = 1 << 20;
bool CountFits(MetaStream& stream, int32_t count, uint64_t elementBytes, const MetaClassDescription* containerType);

// The fewest bytes one stored element of T takes in the stream (see MetaMinimumStoredBytes).
template <class T>
uint64_t ElementBytes(MetaStream& stream) {
    return MetaMinimumStoredBytes(ContainerElementType<T>(), &stream);
}

// Reading: the stream gets an error for room for `elements` elements that could not be had.
void ReportNoRoom(MetaStream& stream, int64_t elements, const MetaClassDescription* containerType);

// Arrays of plain numbers store each element as its little-endian bytes, so the binary stream can move a
// whole run of them in one transfer. Candidates by type; BulkStreamable decides for one stream.
template <class T>
inline constexpr bool kBulkNumber =
    std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char> || std::is_same_v<T, short> ||
    std::is_same_v<T, unsigned short> || std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
    std::is_same_v<T, long> || std::is_same_v<T, unsigned long> || std::is_same_v<T, float> ||
    std::is_same_v<T, double>;

// Whether elements of this type may go through the stream as one run of bytes: the element type is a
// number description whose operation 74 is the plain value function of its width, and the stream is the
// binary stream itself (no subclass that might watch or reshape element calls) with no member handler
// pushed. Anything else takes the element path, which stores the same bytes.
bool BulkStreamable(MetaStream& stream, const MetaClassDescription* elementType);

// RawBytes over a run of any length, in pieces that fit its 32-bit count.
bool BulkTransfer(MetaStream& stream, void* data, uint64_t bytes);

// The structure scopes of a container and of each element; the binary stream ignores them.
class ArrayScope {
public:
    ArrayScope(MetaStream& stream, const char* name) : mStream(stream), mpName(name) {
        stream.EnterNamedObject(name, 0);
        stream.MarkArray();
    }
    ~ArrayScope() { mStream.LeaveNamedObject(mpName); }
    ArrayScope(const ArrayScope&) = delete;
    ArrayScope& operator=(const ArrayScope&) = delete;

private:
    MetaStream& mStream;
    const char* mpName;
};

// Written elements give their address; read ones give null.
class ElementScope {
public:
    ElementScope(MetaStream& stream, void* element) : mStream(stream), mToken(stream.EnterAnonObject(element)) {}
    ~ElementScope() { mStream.LeaveAnonObject(mToken); }
    ElementScope(const ElementScope&) = delete;
    ElementScope& operator=(const ElementScope&) = delete;

private:
    MetaStream& mStream;
    int32_t mToken;
};

// The scope around a Map value: named after a String key, Symbol-named after a Symbol key, anonymous
// (with null, also when writing) for any other key.
template <class K>
int32_t StreamMapValue(MetaStream& stream, const K& key, void* value, MetaClassDescription* valueType,
                       MetaOperationFn valueOp) {
    if constexpr (std::is_same_v<K, String>) {
        stream.EnterNamedObject(key.c_str(), 0);
        const int32_t result = valueOp(value, valueType, nullptr, &stream);
        stream.LeaveNamedObject(key.c_str());
        return result;
    } else if constexpr (std::is_same_v<K, Symbol>) {
        stream.EnterSymbolObject(key, 0);
        const int32_t result = valueOp(value, valueType, nullptr, &stream);
        stream.LeaveSymbolObject(key);
        return result;
    } else {
        ElementScope scope(stream, nullptr);
        return valueOp(value, valueType, nullptr, &stream);
    }
}

// Operation 75 on every element in order; the walk does not stop. 1 when every call answered 1.
template <class T, class Range>
int32_t FinishElements(Range& elements, void* userData) {
    MetaClassDescription* type = ContainerElementType<T>();
    const MetaOperationFn op = ElementOperation(type, MetaOpId::MetaOperation_StreamFinish);
    bool ok = true;
    for (auto& element : elements)
        ok = op(const_cast<T*>(&element), type, nullptr, userData) == eMetaOp_Succeed && ok;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Operation 15 on every element in order, adding nothing of its own. 1 when no call answered 0 (or, with
// everyCallSucceeds, when every call answered 1).
template <class T, class Range>
int32_t ChecksumElements(Range& elements, void* userData, bool everyCallSucceeds) {
    if (!userData) return eMetaOp_Fail;
    MetaClassDescription* type = ContainerElementType<T>();
    const MetaOperationFn op = ElementOperation(type, MetaOpId::MetaOperation_StateChecksum);
    bool ok = true;
    for (auto& element : elements) {
        const int32_t result = op(const_cast<T*>(&element), type, nullptr, userData);
        if (everyCallSucceeds ? result != eMetaOp_Succeed : result == eMetaOp_Fail) ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Element by element with fresh comparison records, stopping at the first difference. The ranges hold
// the same number of elements.
template <class T, class It>
bool ElementsEqual(It first, It last, It other) {
    MetaClassDescription* type = ContainerElementType<T>();
    const MetaOperationFn op = ElementOperation(type, MetaOpId::MetaOperation_Equals);
    for (; first != last; ++first, ++other) {
        MetaEqualsData data{false, &*other};
        op(const_cast<T*>(&*first), type, nullptr, &data);
        if (!data.mbResult) return false;
    }
    return true;
}

// The comparison of two containers of one type: counts first, then the elements.
template <class T, class C>
int32_t EqualsBySize(void* object, void* userData, int64_t (*count)(const C&)) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!data) return eMetaOp_Fail;
    data->mbResult = false;
    if (!object || !data->mpOther) return eMetaOp_Fail;
    const C& self = *static_cast<const C*>(object);
    const C& other = *static_cast<const C*>(data->mpOther);
    data->mbResult = count(self) == count(other) && ElementsEqual<T>(self.begin(), self.end(), other.begin());
    return eMetaOp_Succeed;
}

// A copy of value into out; false when memory ran out.
template <class C>
bool TryCopy(std::optional<C>& out, const C& value) {
    try {
        out.emplace(value);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace ContainerMetaDetail

// ---- DCArray ---------------------------------------------------------------------------------------------

template <class T>
int32_t DCArray<T>::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                                void* userData) {
    using namespace ContainerMetaDetail;
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    DCArray<T>& array = *static_cast<DCArray<T>*>(object);
    int32_t count = array.mSize;
    if (!TransferCount(*stream, count, type)) return eMetaOp_Fail;
    ArrayScope scope(*stream, "DCArray");
    if (count < 1) return eMetaOp_Succeed;
    if (!Writing(*stream)) return array.ReadElements(*stream, type, count);

    MetaClassDescription* elementType = ContainerElementType<T>();
    if constexpr (kBulkNumber<T>)
        if (BulkStreamable(*stream, elementType))
            return BulkTransfer(*stream, array.mpStorage, uint64_t(array.mSize) * sizeof(T)) ? eMetaOp_Succeed
                                                                                            : eMetaOp_Fail;
    const MetaOperationFn op = ElementOperation(elementType, MetaOpId::MetaOperation_StreamMembers);
    int32_t result = eMetaOp_Succeed;
    for (int32_t i = 0; i < array.mSize && result == eMetaOp_Succeed; ++i) {
        ElementScope element(*stream, array.mpStorage + i);
        result = op(array.mpStorage + i, elementType, nullptr, stream);
    }
    return result;
}

// The new elements are made and read in new storage of the whole capacity, behind the places of the
// present ones; only when all of them were read are the present ones moved in front of them.
template <class T>
int32_t DCArray<T>::ReadElements(MetaStream& stream, MetaClassDescription* type, int32_t count) {
    using namespace ContainerMetaDetail;
    if (!CountFits(stream, count, ElementBytes<T>(stream), type)) return eMetaOp_Fail;
    const int64_t capacity = int64_t(mCapacity) + count;
    T* storage = capacity <= INT32_MAX ? NewStorage(capacity) : nullptr;
    if (!storage) {
        ReportNoRoom(stream, capacity, type);
        return eContainerOp_OutOfMemory;
    }
    MetaClassDescription* elementType = ContainerElementType<T>();
    if constexpr (kBulkNumber<T>) {
        if (BulkStreamable(stream, elementType)) {
            // Plain numbers need no construction: the bytes land in their places behind the present ones.
            if (!BulkTransfer(stream, storage + mSize, uint64_t(count) * sizeof(T))) {
                DCArrayStorage<T>::Free(storage);
                return eMetaOp_Fail;
            }
            MoveInto(storage); // numbers: cannot fail
            AdoptStorage(storage, static_cast<int32_t>(capacity));
            mSize += count;
            return eMetaOp_Succeed;
        }
    }
    const MetaOperationFn op = ElementOperation(elementType, MetaOpId::MetaOperation_StreamMembers);
    T* added = storage + mSize;
    int32_t made = 0;
    int32_t result = eMetaOp_Succeed;
    while (made < count && result == eMetaOp_Succeed) {
        ElementScope element(stream, nullptr);
        try {
            ::new (added + made) T();
        } catch (const std::bad_alloc&) {
            ReportNoRoom(stream, capacity, type);
            result = eContainerOp_OutOfMemory;
            break;
        }
        ++made;
        result = op(added + made - 1, elementType, nullptr, &stream);
    }
    if (result == eMetaOp_Succeed && MoveInto(storage)) {
        AdoptStorage(storage, static_cast<int32_t>(capacity));
        mSize += count;
        return result;
    }
    if (result == eMetaOp_Succeed) result = eContainerOp_OutOfMemory; // a present element could not be copied
    std::destroy_n(added, made);
    DCArrayStorage<T>::Free(storage);
    return result;
}

template <class T>
int32_t DCArray<T>::MetaOperation_StreamFinish(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    if (!object) return eMetaOp_Fail;
    return ContainerMetaDetail::FinishElements<T>(*static_cast<DCArray<T>*>(object), userData);
}

// Each element's checksum, then 1 added to the crc.
template <class T>
int32_t DCArray<T>::MetaOperation_StateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                void* userData) {
    auto* data = static_cast<MetaStateChecksumData*>(userData);
    if (!object || !data) return eMetaOp_Fail;
    DCArray<T>& array = *static_cast<DCArray<T>*>(object);
    MetaClassDescription* elementType = ContainerElementType<T>();
    const MetaOperationFn op =
        ContainerMetaDetail::ElementOperation(elementType, MetaOpId::MetaOperation_StateChecksum);
    bool ok = true;
    for (T& element : array) {
        ok = op(&element, elementType, nullptr, data) == eMetaOp_Succeed && ok;
        data->mCrc += 1;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

template <class T>
int32_t DCArray<T>::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    return ContainerMetaDetail::EqualsBySize<T, DCArray<T>>(object, userData,
                                                             [](const DCArray<T>& a) { return int64_t(a.mSize); });
}

// Each element's handles; results are ignored.
template <class T>
int32_t DCArray<T>::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    if (!object) return eMetaOp_Succeed;
    MetaClassDescription* elementType = ContainerElementType<T>();
    const MetaOperationFn op = ContainerMetaDetail::ElementOperation(elementType, MetaOpId::MetaOperation_VisitHandles);
    for (T& element : *static_cast<DCArray<T>*>(object)) op(&element, elementType, nullptr, userData);
    return eMetaOp_Succeed;
}

template <class T>
int32_t DCArray<T>::MetaOperation_ParseText(void* object, MetaClassDescription*, MetaMemberEntry* member,
                                            void* userData) {
    ContainerInterface* container = object ? static_cast<DCArray<T>*>(object) : nullptr;
    return ContainerParseText(container, TypeDescriptionOf<ContainerInterface>(), member, userData);
}

template <class T>
int32_t DCArray<T>::MetaOperation_FormatText(void* object, MetaClassDescription*, MetaMemberEntry* member,
                                             void* userData) {
    ContainerInterface* container = object ? static_cast<DCArray<T>*>(object) : nullptr;
    return ContainerFormatText(container, TypeDescriptionOf<ContainerInterface>(), member, userData);
}

template <class T>
void DescribeDCArray(MetaTypeBuilder<DCArray<T>>& b) {
    // The element's description is built with its container's, so that start-up publishes both.
    ContainerElementType<T>();
    b.AddFlags(MetaFlag_Container);
    b.template Base<ContainerInterface>();
    b.Member("mSize", &DCArray<T>::mSize);
    b.Member("mCapacity", &DCArray<T>::mCapacity);
    b.Operation(MetaOperation_StreamMembers, &DCArray<T>::MetaOperation_StreamMembers)
        .Operation(MetaOperation_StreamFinish, &DCArray<T>::MetaOperation_StreamFinish)
        .Operation(MetaOperation_StateChecksum, &DCArray<T>::MetaOperation_StateChecksum)
        .Operation(MetaOperation_Equals, &DCArray<T>::MetaOperation_Equals)
        .Operation(MetaOperation_ParseText, &DCArray<T>::MetaOperation_ParseText)
        .Operation(MetaOperation_FormatText, &DCArray<T>::MetaOperation_FormatText)
        .Operation(MetaOperation_VisitHandles, &DCArray<T>::MetaOperation_VisitHandles);
}

template <class T>
    requires ContainerDescribedType<T>
void MetaTypeSetUp<DCArray<T>>::Describe(MetaTypeBuilder<DCArray<T>>& b) {
    DescribeDCArray<T>(b);
}

// ---- List ------------------------------------------------------------------------------------------------

template <class T>
int32_t List<T>::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                             void* userData) {
    using namespace ContainerMetaDetail;
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    List<T>& list = *static_cast<List<T>*>(object);
    int32_t count = list.GetNumElements();
    if (!TransferCount(*stream, count, type)) return eMetaOp_Fail;
    ArrayScope scope(*stream, "List");
    MetaClassDescription* elementType = ContainerElementType<T>();
    const MetaOperationFn op = ElementOperation(elementType, MetaOpId::MetaOperation_StreamMembers);

    if (Writing(*stream)) {
        // A failed element does not stop the walk.
        bool ok = true;
        for (T& element : list) {
            ElementScope scope(*stream, &element);
            ok = op(&element, elementType, nullptr, stream) == eMetaOp_Succeed && ok;
        }
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    if (count < 1) return eMetaOp_Succeed;
    if (!CountFits(*stream, count, ElementBytes<T>(*stream), type)) return eMetaOp_Fail;
    try {
        List<T> read;
        for (int32_t i = 0; i < count; ++i) {
            read.emplace_back();
            ElementScope element(*stream, nullptr);
            if (op(&read.back(), elementType, nullptr, stream) != eMetaOp_Succeed) return eMetaOp_Fail;
        }
        list.splice(list.end(), read);
        return eMetaOp_Succeed;
    } catch (const std::bad_alloc&) {
        ReportNoRoom(*stream, count, type);
        return eMetaOp_Fail;
    }
}

template <class T>
int32_t List<T>::MetaOperation_StreamFinish(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object) return eMetaOp_Fail;
    return ContainerMetaDetail::FinishElements<T>(*static_cast<List<T>*>(object), userData);
}

template <class T>
int32_t List<T>::MetaOperation_StateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*,
                                             void* userData) {
    if (!object) return eMetaOp_Fail;
    return ContainerMetaDetail::ChecksumElements<T>(*static_cast<List<T>*>(object), userData, false);
}

template <class T>
int32_t List<T>::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    return ContainerMetaDetail::EqualsBySize<T, List<T>>(object, userData,
                                                          [](const List<T>& l) { return int64_t(l.size()); });
}

// Lists, sets, DArrays and SArrays also install equality (9), and sets their checksum (15): without them the
// member-wise defaults would apply, and these descriptions list no element members, so any two containers of
// a type would compare equal (and a set's checksum would miss its elements).
template <class T>
void DescribeList(MetaTypeBuilder<List<T>>& b) {
    ContainerElementType<T>();
    b.AddFlags(MetaFlag_Container);
    b.template Base<ContainerInterface>();
    b.Operation(MetaOperation_StreamMembers, &List<T>::MetaOperation_StreamMembers)
        .Operation(MetaOperation_StreamFinish, &List<T>::MetaOperation_StreamFinish)
        .Operation(MetaOperation_StateChecksum, &List<T>::MetaOperation_StateChecksum)
        .Operation(MetaOperation_Equals, &List<T>::MetaOperation_Equals);
}

template <class T>
    requires ContainerDescribedType<T>
void MetaTypeSetUp<List<T>>::Describe(MetaTypeBuilder<List<T>>& b) {
    DescribeList<T>(b);
}

// ---- Set -------------------------------------------------------------------------------------------------

template <class T, class Less>
int32_t Set<T, Less>::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                                  void* userData) {
    using namespace ContainerMetaDetail;
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    Set& set = *static_cast<Set*>(object);
    int32_t count = set.GetNumElements();
    if (!TransferCount(*stream, count, type)) return eMetaOp_Fail;
    ArrayScope scope(*stream, "Set");
    MetaClassDescription* elementType = ContainerElementType<T>();
    const MetaOperationFn op = ElementOperation(elementType, MetaOpId::MetaOperation_StreamMembers);

    if (Writing(*stream)) {
        bool ok = true;
        for (const T& element : set) {
            ElementScope scope(*stream, const_cast<T*>(&element));
            ok = op(const_cast<T*>(&element), elementType, nullptr, stream) == eMetaOp_Succeed && ok;
        }
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    if (count < 1) return eMetaOp_Succeed;
    if (!CountFits(*stream, count, ElementBytes<T>(*stream), type)) return eMetaOp_Fail;
    try {
        Set read(set.key_comp());
        for (int32_t i = 0; i < count; ++i) {
            T element{};
            {
                ElementScope scope(*stream, nullptr);
                if (op(&element, elementType, nullptr, stream) != eMetaOp_Succeed) return eMetaOp_Fail;
            }
            read.insert(std::move(element));
        }
        // Elements already present stay; the equal ones read are dropped with `read`.
        set.merge(static_cast<Base&>(read));
        return eMetaOp_Succeed;
    } catch (const std::bad_alloc&) {
        ReportNoRoom(*stream, count, type);
        return eMetaOp_Fail;
    }
}

template <class T, class Less>
int32_t Set<T, Less>::MetaOperation_StreamFinish(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    if (!object) return eMetaOp_Fail;
    return ContainerMetaDetail::FinishElements<T>(*static_cast<Set*>(object), userData);
}

template <class T, class Less>
int32_t Set<T, Less>::MetaOperation_StateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                  void* userData) {
    if (!object) return eMetaOp_Fail;
    return ContainerMetaDetail::ChecksumElements<T>(*static_cast<Set*>(object), userData, false);
}

template <class T, class Less>
int32_t Set<T, Less>::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    return ContainerMetaDetail::EqualsBySize<T, Set>(object, userData, [](const Set& s) { return int64_t(s.size()); });
}

// Equality and the checksum walk the elements (see DescribeList for why sets install them).
template <class T, class Less>
void DescribeSet(MetaTypeBuilder<Set<T, Less>>& b) {
    ContainerElementType<T>();
    b.AddFlags(MetaFlag_Container);
    b.template Base<ContainerInterface>();
    b.Operation(MetaOperation_StreamMembers, &Set<T, Less>::MetaOperation_StreamMembers)
        .Operation(MetaOperation_StreamFinish, &Set<T, Less>::MetaOperation_StreamFinish)
        .Operation(MetaOperation_StateChecksum, &Set<T, Less>::MetaOperation_StateChecksum)
        .Operation(MetaOperation_Equals, &Set<T, Less>::MetaOperation_Equals);
}

template <class T, class Less>
    requires ContainerDescribedType<T> && MetaHasTypeName<Less>
void MetaTypeSetUp<Set<T, Less>>::Describe(MetaTypeBuilder<Set<T, Less>>& b) {
    DescribeSet<T, Less>(b);
}

// ---- Map -------------------------------------------------------------------------------------------------

// Entries in ascending key order: the key, then the value in its scope. An empty map is its count alone.
template <class K, class V, class Less>
int32_t Map<K, V, Less>::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                                     void* userData) {
    using namespace ContainerMetaDetail;
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    Map& map = *static_cast<Map*>(object);
    int32_t count = map.GetNumElements();
    if (!TransferCount(*stream, count, type)) return eMetaOp_Fail;
    if (count < 1) return eMetaOp_Succeed;
    MetaClassDescription* keyType = ContainerElementType<K>();
    MetaClassDescription* valueType = ContainerElementType<V>();
    const MetaOperationFn keyOp = ElementOperation(keyType, MetaOpId::MetaOperation_StreamMembers);
    const MetaOperationFn valueOp = ElementOperation(valueType, MetaOpId::MetaOperation_StreamMembers);

    if (Writing(*stream)) {
        bool ok = true;
        for (auto& entry : map) {
            const int32_t keyResult = keyOp(const_cast<K*>(&entry.first), keyType, nullptr, stream);
            const int32_t valueResult = StreamMapValue(*stream, entry.first, &entry.second, valueType, valueOp);
            ok = ok && keyResult == eMetaOp_Succeed && valueResult == eMetaOp_Succeed;
        }
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    if (!CountFits(*stream, count, ElementBytes<K>(*stream) + ElementBytes<V>(*stream), type)) return eMetaOp_Fail;
    try {
        // A key read again, or already present, has its value read over the value it has so far.
        Map read(map.key_comp());
        const bool fresh = map.empty();
        for (int32_t i = 0; i < count; ++i) {
            K key{};
            if (keyOp(&key, keyType, nullptr, stream) != eMetaOp_Succeed) return eMetaOp_Fail;
            // A stored map comes in key order: a key past the last one read is new and goes at the end, found
            // by one compare instead of a search.
            const bool pastLast = read.empty() || read.key_comp()(std::prev(read.end())->first, key);
            auto it = pastLast ? read.end() : read.find(key);
            if (it == read.end()) {
                auto present = fresh ? map.end() : map.find(key);
                it = present != map.end() ? read.emplace_hint(it, std::move(key), present->second)
                                          : read.emplace_hint(it, std::move(key), V());
            }
            if (StreamMapValue(*stream, it->first, &it->second, valueType, valueOp) != eMetaOp_Succeed)
                return eMetaOp_Fail;
        }
        // An empty map takes the read one whole; otherwise new keys move their nodes over, and what stays in
        // `read` replaces the values of present keys.
        if (fresh) {
            static_cast<Base&>(map).swap(static_cast<Base&>(read));
            return eMetaOp_Succeed;
        }
        map.merge(static_cast<Base&>(read));
        for (auto& entry : read) map.find(entry.first)->second = std::move(entry.second);
        return eMetaOp_Succeed;
    } catch (const std::bad_alloc&) {
        ReportNoRoom(*stream, count, type);
        return eMetaOp_Fail;
    }
}

template <class K, class V, class Less>
int32_t Map<K, V, Less>::MetaOperation_StreamFinish(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                    void* userData) {
    if (!object) return eMetaOp_Fail;
    MetaClassDescription* keyType = ContainerElementType<K>();
    MetaClassDescription* valueType = ContainerElementType<V>();
    const MetaOperationFn keyOp = ContainerMetaDetail::ElementOperation(keyType, MetaOpId::MetaOperation_StreamFinish);
    const MetaOperationFn valueOp =
        ContainerMetaDetail::ElementOperation(valueType, MetaOpId::MetaOperation_StreamFinish);
    bool ok = true;
    for (auto& entry : *static_cast<Map*>(object)) {
        ok = keyOp(const_cast<K*>(&entry.first), keyType, nullptr, userData) == eMetaOp_Succeed && ok;
        ok = valueOp(&entry.second, valueType, nullptr, userData) == eMetaOp_Succeed && ok;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Key, then value, of each entry; nothing of its own. 1 when no call answered 0.
template <class K, class V, class Less>
int32_t Map<K, V, Less>::MetaOperation_StateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                     void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    MetaClassDescription* keyType = ContainerElementType<K>();
    MetaClassDescription* valueType = ContainerElementType<V>();
    const MetaOperationFn keyOp = ContainerMetaDetail::ElementOperation(keyType, MetaOpId::MetaOperation_StateChecksum);
    const MetaOperationFn valueOp =
        ContainerMetaDetail::ElementOperation(valueType, MetaOpId::MetaOperation_StateChecksum);
    bool ok = true;
    for (auto& entry : *static_cast<Map*>(object)) {
        if (keyOp(const_cast<K*>(&entry.first), keyType, nullptr, userData) == eMetaOp_Fail) ok = false;
        if (valueOp(&entry.second, valueType, nullptr, userData) == eMetaOp_Fail) ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Both maps walked together in key order: the keys, and only for equal keys the values.
template <class K, class V, class Less>
int32_t Map<K, V, Less>::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*,
                                              void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!data) return eMetaOp_Fail;
    data->mbResult = false;
    if (!object || !data->mpOther) return eMetaOp_Fail;
    const Map& self = *static_cast<const Map*>(object);
    const Map& other = *static_cast<const Map*>(data->mpOther);
    if (self.size() != other.size()) return eMetaOp_Succeed;
    MetaClassDescription* keyType = ContainerElementType<K>();
    MetaClassDescription* valueType = ContainerElementType<V>();
    const MetaOperationFn keyOp = ContainerMetaDetail::ElementOperation(keyType, MetaOpId::MetaOperation_Equals);
    const MetaOperationFn valueOp = ContainerMetaDetail::ElementOperation(valueType, MetaOpId::MetaOperation_Equals);
    for (auto a = self.begin(), b = other.begin(); a != self.end(); ++a, ++b) {
        MetaEqualsData keys{false, &b->first};
        keyOp(const_cast<K*>(&a->first), keyType, nullptr, &keys);
        if (!keys.mbResult) return eMetaOp_Succeed;
        MetaEqualsData values{false, &b->second};
        valueOp(const_cast<V*>(&a->second), valueType, nullptr, &values);
        if (!values.mbResult) return eMetaOp_Succeed;
    }
    data->mbResult = true;
    return eMetaOp_Succeed;
}

template <class K, class V, class Less>
void DescribeMap(MetaTypeBuilder<Map<K, V, Less>>& b) {
    ContainerElementType<K>();
    ContainerElementType<V>();
    b.AddFlags(MetaFlag_Container);
    b.template Base<ContainerInterface>();
    b.Operation(MetaOperation_StreamMembers, &Map<K, V, Less>::MetaOperation_StreamMembers)
        .Operation(MetaOperation_StreamFinish, &Map<K, V, Less>::MetaOperation_StreamFinish)
        .Operation(MetaOperation_StateChecksum, &Map<K, V, Less>::MetaOperation_StateChecksum)
        .Operation(MetaOperation_Equals, &Map<K, V, Less>::MetaOperation_Equals);
}

template <class K, class V, class Less>
    requires ContainerDescribedType<K> && ContainerDescribedType<V> && MetaHasTypeName<Less>
void MetaTypeSetUp<Map<K, V, Less>>::Describe(MetaTypeBuilder<Map<K, V, Less>>& b) {
    DescribeMap<K, V, Less>(b);
}

// ---- DArray ----------------------------------------------------------------------------------------------

// The count, then the elements; no structure scopes. An empty array is its count alone.
template <class T>
int32_t DArray<T>::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                               void* userData) {
    using namespace ContainerMetaDetail;
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    DArray<T>& array = *static_cast<DArray<T>*>(object);
    int32_t count = array.mSize;
    if (!TransferCount(*stream, count, type)) return eMetaOp_Fail;
    if (count < 1) return eMetaOp_Succeed;
    MetaClassDescription* elementType = ContainerElementType<T>();
    const MetaOperationFn op = ElementOperation(elementType, MetaOpId::MetaOperation_StreamMembers);
    bool bulk = false;
    if constexpr (kBulkNumber<T>) bulk = BulkStreamable(*stream, elementType);

    if (Writing(*stream)) {
        if (bulk)
            return BulkTransfer(*stream, array.mpStorage, uint64_t(array.mSize) * sizeof(T)) ? eMetaOp_Succeed
                                                                                            : eMetaOp_Fail;
        bool ok = true;
        for (T& element : array) ok = op(&element, elementType, nullptr, stream) == eMetaOp_Succeed && ok;
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    // Read into new storage behind the places of the present elements, which are copied in front of the
    // new ones only once all of them were read. New elements start value-initialised.
    if (!CountFits(*stream, count, ElementBytes<T>(*stream), type)) return eMetaOp_Fail;
    const int64_t capacity = int64_t(array.mCapacity) + count;
    T* storage = capacity <= INT32_MAX ? NewStorage(capacity) : nullptr;
    if (!storage) {
        ReportNoRoom(*stream, capacity, type);
        return eContainerOp_OutOfMemory;
    }
    T* added = storage + array.mSize;
    if (bulk) {
        if (!BulkTransfer(*stream, added, uint64_t(count) * sizeof(T))) {
            EngineHeap::Free(storage);
            return eMetaOp_Fail;
        }
    } else {
        for (int32_t i = 0; i < count; ++i) ::new (added + i) T();
        for (int32_t i = 0; i < count; ++i) {
            if (op(added + i, elementType, nullptr, stream) != eMetaOp_Succeed) {
                EngineHeap::Free(storage);
                return eMetaOp_Fail;
            }
        }
    }
    if (array.mSize > 0) std::memcpy(static_cast<void*>(storage), array.mpStorage, size_t(array.mSize) * sizeof(T));
    EngineHeap::Free(array.mpStorage);
    array.mpStorage = storage;
    array.mCapacity = static_cast<int32_t>(capacity);
    array.mSize += count;
    return eMetaOp_Succeed;
}

template <class T>
int32_t DArray<T>::MetaOperation_StreamFinish(void* object, MetaClassDescription*, MetaMemberEntry*,
                                              void* userData) {
    if (!object) return eMetaOp_Fail;
    return ContainerMetaDetail::FinishElements<T>(*static_cast<DArray<T>*>(object), userData);
}

template <class T>
int32_t DArray<T>::MetaOperation_StateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    if (!object) return eMetaOp_Fail;
    return ContainerMetaDetail::ChecksumElements<T>(*static_cast<DArray<T>*>(object), userData, true);
}

template <class T>
int32_t DArray<T>::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    return ContainerMetaDetail::EqualsBySize<T, DArray<T>>(object, userData,
                                                            [](const DArray<T>& a) { return int64_t(a.mSize); });
}

// Equality compares the elements: the member-wise default would compare the count and capacity alone.
template <class T>
void DescribeDArray(MetaTypeBuilder<DArray<T>>& b) {
    ContainerElementType<T>();
    b.Member("mSize", &DArray<T>::mSize);
    b.Member("mCapacity", &DArray<T>::mCapacity);
    b.Operation(MetaOperation_StreamMembers, &DArray<T>::MetaOperation_StreamMembers)
        .Operation(MetaOperation_StreamFinish, &DArray<T>::MetaOperation_StreamFinish)
        .Operation(MetaOperation_StateChecksum, &DArray<T>::MetaOperation_StateChecksum)
        .Operation(MetaOperation_Equals, &DArray<T>::MetaOperation_Equals);
}

template <class T>
    requires ContainerDescribedType<T>
void MetaTypeSetUp<DArray<T>>::Describe(MetaTypeBuilder<DArray<T>>& b) {
    DescribeDArray<T>(b);
}

// ---- SArray ----------------------------------------------------------------------------------------------

// No count: the N elements in order, stopping at the first that fails. Reading goes over a copy that
// replaces the array once every element was read.
template <class T, int N>
int32_t SArray<T, N>::MetaOperation_StreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                  void* userData) {
    using namespace ContainerMetaDetail;
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    SArray& array = *static_cast<SArray*>(object);
    MetaClassDescription* elementType = ContainerElementType<T>();
    const MetaOperationFn op = ElementOperation(elementType, MetaOpId::MetaOperation_StreamMembers);
    bool bulk = false;
    if constexpr (kBulkNumber<T>) bulk = BulkStreamable(*stream, elementType);
    auto streamElements = [stream, elementType, op, bulk](SArray& target) {
        ArrayScope scope(*stream, "SArray");
        if (bulk) return BulkTransfer(*stream, target.mData, uint64_t(N) * sizeof(T)) ? eMetaOp_Succeed : eMetaOp_Fail;
        int32_t result = eMetaOp_Succeed;
        for (int32_t i = 0; i < N && result == eMetaOp_Succeed; ++i) {
            ElementScope element(*stream, &target.mData[i]);
            result = op(&target.mData[i], elementType, nullptr, stream);
        }
        return result;
    };
    if (Writing(*stream)) return streamElements(array);

    std::optional<SArray> read;
    if (!TryCopy(read, array)) {
        ReportNoRoom(*stream, N, TypeDescriptionOf<SArray>());
        return eContainerOp_OutOfMemory;
    }
    const int32_t result = streamElements(*read);
    if (result == eMetaOp_Succeed) array = std::move(*read);
    return result;
}

template <class T, int N>
int32_t SArray<T, N>::MetaOperation_StreamFinish(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    if (!object) return eMetaOp_Fail;
    return ContainerMetaDetail::FinishElements<T>(*static_cast<SArray*>(object), userData);
}

template <class T, int N>
int32_t SArray<T, N>::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    return ContainerMetaDetail::EqualsBySize<T, SArray>(object, userData, [](const SArray&) { return int64_t(N); });
}

// The layout of an SArray is its name: the version changes exactly when the element type or count does.
template <class T, int N>
int32_t SArray<T, N>::MetaOperation_BuildVersionInfo(void*, MetaClassDescription* type, MetaMemberEntry* member,
                                                     void* userData) {
    if (member && (member->mFlags & MetaFlag_NotSerialized)) return eMetaOp_NotApplicable;
    auto* info = static_cast<SerializedVersionInfo*>(userData);
    if (!info) return eMetaOp_Fail;
    if (!type) type = TypeDescriptionOf<SArray>();
    info->mTypeSymbolCrc = type->mHash;
    info->mSize = type->mSize;
    info->mbBlocked = true;
    const char* name = MetaTypeNameOf<SArray>();
    info->mVersionCrc = CRC32(info->mVersionCrc, name, std::strlen(name));
    return eMetaOp_Succeed;
}

// Equality compares the elements: with no members described, the default would find any two equal.
template <class T, int N>
void DescribeSArray(MetaTypeBuilder<SArray<T, N>>& b) {
    ContainerElementType<T>();
    b.Operation(MetaOperation_StreamMembers, &SArray<T, N>::MetaOperation_StreamMembers)
        .Operation(MetaOperation_StreamFinish, &SArray<T, N>::MetaOperation_StreamFinish)
        .Operation(MetaOperation_BuildVersionInfo, &SArray<T, N>::MetaOperation_BuildVersionInfo)
        .Operation(MetaOperation_Equals, &SArray<T, N>::MetaOperation_Equals);
}

template <class T, int N>
    requires ContainerDescribedType<T>
void MetaTypeSetUp<SArray<T, N>>::Describe(MetaTypeBuilder<SArray<T, N>>& b) {
    DescribeSArray<T, N>(b);
}

// ---- LinkedList ------------------------------------------------------------------------------------------

// The objects' checksums in list order, nothing of its own; 1 when no call answered 0.
template <class T, int N>
int32_t LinkedList<T, N>::MetaOperation_StateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                      void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    MetaClassDescription* elementType = ContainerElementType<T>();
    const MetaOperationFn op =
        ContainerMetaDetail::ElementOperation(elementType, MetaOpId::MetaOperation_StateChecksum);
    bool ok = true;
    static_cast<LinkedList*>(object)->ForEach([&](T* element) {
        if (op(element, elementType, nullptr, userData) == eMetaOp_Fail) ok = false;
    });
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

namespace ContainerMetaDetail {
// A copy made through the description copies the header's three words: it shares the source's objects (the
// header owns none, and its Delete and Destroy touch the header alone).
template <class T, int N>
void CopyListHeader(void* destination, const void* source) {
    if (!destination || !source) return;
    auto* copy = new (destination) LinkedList<T, N>();
    const auto& from = *static_cast<const LinkedList<T, N>*>(source);
    copy->mCount = from.mCount;
    copy->mpHead = from.mpHead;
    copy->mpTail = from.mpTail;
}
template <class T, int N>
constexpr MetaLifetimeTable kListHeaderLifetime{
    MetaLifetime<LinkedList<T, N>>::kTable.mNew,     MetaLifetime<LinkedList<T, N>>::kTable.mDelete,
    MetaLifetime<LinkedList<T, N>>::kTable.mConstruct, &CopyListHeader<T, N>,
    MetaLifetime<LinkedList<T, N>>::kTable.mDestroy, nullptr,
};
} // namespace ContainerMetaDetail

// A list header owns nothing that a stream could hold: never stored.
template <class T, int N>
    requires ContainerDescribedType<T>
void MetaTypeSetUp<LinkedList<T, N>>::Describe(MetaTypeBuilder<LinkedList<T, N>>& b) {
    b.Lifetime(&ContainerMetaDetail::kListHeaderLifetime<T, N>);
    b.AddFlags(MetaFlag_NotSerialized);
    b.Operation(MetaOperation_StateChecksum, &LinkedList<T, N>::MetaOperation_StateChecksum);
}
