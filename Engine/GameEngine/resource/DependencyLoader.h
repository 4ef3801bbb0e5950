#pragma once

#include <cstdint>
#include <utility>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

struct MetaClassDescription;
struct MetaMemberEntry;

// Owns one polymorphic object, deleted through its virtual destructor. A holder is never shared: copying a
// holder gives an empty one, so no two holders ever delete the same object.
template <class T>
class OwnerPtr {
public:
    OwnerPtr() = default;
    explicit OwnerPtr(T* object) : mpObject(object) {}
    OwnerPtr(const OwnerPtr&) {}
    OwnerPtr& operator=(const OwnerPtr& other) {
        if (this != &other) Reset();
        return *this;
    }
    OwnerPtr(OwnerPtr&& other) noexcept : mpObject(std::exchange(other.mpObject, nullptr)) {}
    OwnerPtr& operator=(OwnerPtr&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.mpObject, nullptr));
        return *this;
    }
    ~OwnerPtr() { Reset(); }

    // Deletes the object held, if any, and holds the new one (none by default).
    void Reset(T* object = nullptr) {
        T* old = std::exchange(mpObject, object);
        delete old;
    }
    T* Get() const { return mpObject; }
    explicit operator bool() const { return mpObject != nullptr; }

private:
    T* mpObject = nullptr;
};

// The optional list of resources a dialog or a chore depends on. In a stream: a bool (a list follows),
// then the list's type Symbol and the list.
template <int N>
class DependencyLoader {
public:
    // Id 74 (user data: the MetaStream). A stored list of a type that is not known, cannot be made, does not
    // read or is no list of names leaves the holder empty; the answer is 1 all the same, so that the owner's
    // read goes on (the stream keeps the errors of a list that did not read).
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Id 59: lets the list go; answers 1.
    static int32_t MetaOperation_ReleaseDependencies(void* object, MetaClassDescription* type,
                                                     MetaMemberEntry* member, void* userData);

    DependencyLoader() = default;
    // A copy holds a list of its own with the same names: an empty copy would drop a copied owner's
    // dependencies when it is saved again.
    DependencyLoader(const DependencyLoader& other) { CopyFrom(other); }
    DependencyLoader& operator=(const DependencyLoader& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    DependencyLoader(DependencyLoader&&) noexcept = default;
    DependencyLoader& operator=(DependencyLoader&&) noexcept = default;

    OwnerPtr<DCArray<String>> mpResNames;

private:
    void CopyFrom(const DependencyLoader& other) {
        const DCArray<String>* list = other.mpResNames.Get();
        mpResNames.Reset(list ? new DCArray<String>(*list) : nullptr);
    }
};

template <int N>
struct MetaTypeName<DependencyLoader<N>> {
    static constexpr auto kName = MetaTemplateName("DependencyLoader", MetaNumberName<N>());
};
template <>
struct MetaTypeSetUp<DependencyLoader<1>> {
    static void Describe(MetaTypeBuilder<DependencyLoader<1>>& b);
};
