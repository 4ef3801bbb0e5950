#pragma once

#include "GameEngine/containers/ContainerElementType.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/NodeContainerInterface.h"
#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/core/Symbol.h"

#include <functional>
#include <iterator>
#include <new>
#include <set>
#include <utility>

// The engine's ordered set: a standard ordered set (unique elements, ascending order) whose nodes come
// from the size-class pools, with the reflective ContainerInterface. Elements are unkeyed: their names are
// their positions.
//
// The interface iterator keeps its node beside the position it names, so a walk through the interface is
// linear. As with Map, the tree's head lives inside the set object.
template <class T, class Less = std::less<T>>
class Set : public std::set<T, Less, StdAllocator<T>>,
            public NodeContainerInterface<Set<T, Less>, typename std::set<T, Less, StdAllocator<T>>::iterator> {
public:
    using Base = std::set<T, Less, StdAllocator<T>>;
    using NodeIt = typename Base::iterator;
    using Base::Base;

    Set() = default;

    // ContainerInterface
    MetaClassDescription* GetElementType() override { return ContainerElementType<T>(); }
    int32_t GetNumElements() const override { return static_cast<int32_t>(this->size()); }
    String GetElementName(int32_t position) override { return String(position); }
    void* GetElement(int32_t position) override {
        NodeIt it = At(position);
        return it == this->end() ? nullptr : const_cast<T*>(&*it);
    }

    void RemoveElement(int32_t position) override {
        NodeIt it = At(position);
        if (it != this->end()) this->erase(it);
    }
    // Inserts a copy of the value (a default T for null) where its order puts it; false when an equal
    // element is already there. The position plays no part.
    bool InsertElement(int32_t, const void*, const void* value, MetaClassDescription*) override {
        try {
            return value ? this->insert(*static_cast<const T*>(value)).second : this->insert(T()).second;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // Elements are their own keys and cannot be replaced in place.
    bool SetElement(int32_t, const void*, const void*, MetaClassDescription*) override { return false; }

    // Operations of the set's description (ContainerMeta.h).
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_Equals(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData);

private:
    friend NodeContainerInterface<Set<T, Less>, NodeIt>;
    NodeIt FirstNode() { return this->begin(); }
    NodeIt EndNode() { return this->end(); }
    String NodeName(NodeIt, int32_t position) { return String(position); }
    void* NodeElement(NodeIt node) { return const_cast<T*>(&*node); }
    void* NodeKey(NodeIt) { return nullptr; }

    NodeIt At(int32_t position) {
        if (position < 0 || position >= GetNumElements()) return this->end();
        return std::next(this->begin(), position);
    }
};

// The ordering is always written out: "Set<Symbol,less<Symbol>>".
template <class T, class Less>
struct MetaTypeName<Set<T, Less>> {
    static constexpr auto kName = MetaTemplateName("Set", MetaTypeName<T>::kName, MetaTypeName<Less>::kName);
};

// A set of a described type is described (set-up in ContainerMeta.h, as for DCArray).
template <class T, class Less>
    requires ContainerDescribedType<T> && MetaHasTypeName<Less>
struct MetaTypeSetUp<Set<T, Less>> {
    static void Describe(MetaTypeBuilder<Set<T, Less>>& b);
};

// The sets most sources use are compiled once, trees included, in ContainerDescriptionsNodes.cpp.
#define ENGINE_SHARED_SETS(X) X(int) X(String) X(Symbol)
#define ENGINE_EXTERN_SET(T)                                                                                       \
    extern template class std::set<T, std::less<T>, StdAllocator<T>>;                                              \
    extern template class NodeContainerInterface<Set<T>, Set<T>::NodeIt>;                                          \
    extern template class Set<T>;
ENGINE_SHARED_SETS(ENGINE_EXTERN_SET)
#undef ENGINE_EXTERN_SET
