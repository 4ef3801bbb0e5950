#pragma once

#include "GameEngine/containers/ContainerElementType.h"
#include "GameEngine/meta/MetaTypeName.h"

#include <cstddef>
#include <cstdint>

// N elements of T held inline and nothing else: no count, no capacity, no virtual operations. Plain
// elements start at zero.
template <class T, int N>
class SArray {
    static_assert(N > 0, "an SArray holds at least one element");

public:
    using value_type = T;
    static constexpr int32_t kCount = N;

    static constexpr int32_t GetSize() { return N; }
    T& operator[](int32_t index) { return mData[index]; }
    const T& operator[](int32_t index) const { return mData[index]; }
    T* begin() { return mData; }
    T* end() { return mData + N; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + N; }

    bool operator==(const SArray&) const = default;

    // Operations of the array's description (ContainerMeta.h).
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_Equals(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData);
    static int32_t MetaOperation_BuildVersionInfo(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);

    T mData[N]{};
};

template <class T, int N>
struct MetaTypeName<SArray<T, N>> {
    static constexpr auto kName = MetaTemplateName("SArray", MetaTypeName<T>::kName, MetaNumberName<N>());
};

// An array of a described type is described (set-up in ContainerMeta.h, as for DCArray).
template <class T, int N>
    requires ContainerDescribedType<T>
struct MetaTypeSetUp<SArray<T, N>> {
    static void Describe(MetaTypeBuilder<SArray<T, N>>& b);
};
