#pragma once

#include "GameEngine/containers/ContainerElementType.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/StdAllocator.h"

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
// linear (an index-only iterator would walk again from the first element for every element). As with Map,
// the tree's head lives inside the set object.
template <class T, class Less = std::less<T>>
class Set : public std::set<T, Less, StdAllocator<T>>, public ContainerInterface {
public:
    using Base = std::set<T, Less, StdAllocator<T>>;
    using NodeIt = typename Base::iterator;
    using Base::Base;

    Set() = default;
    Set(const Set& other) : Base(other), ContainerInterface(other) {}
    Set(Set&& other) noexcept : Base(std::move(other)), ContainerInterface() {}
    Set& operator=(const Set& other) {
        if (this != &other) Base::operator=(other);
        return *this;
    }
    Set& operator=(Set&& other) noexcept {
        Base::operator=(std::move(other));
        return *this;
    }
    ~Set() override = default;

    // ContainerInterface
    MetaClassDescription* GetElementType() override { return ContainerElementType<T>(); }
    int32_t GetNumElements() const override { return static_cast<int32_t>(this->size()); }
    String GetElementName(int32_t position) override { return String(position); }
    void* GetElement(int32_t position) override {
        NodeIt it = At(position);
        return it == this->end() ? nullptr : const_cast<T*>(&*it);
    }

    ContainerIterator* CreateIterator(ContainerIterator* iterator) override {
        if (!iterator) return nullptr;
        iterator->mpState = ContainerDetail::NewNodeState(WalkState{this->begin(), 0});
        iterator->mpRelease = iterator->mpState ? &ReleaseIteratorState : nullptr;
        return iterator;
    }
    void* ResetIterator(ContainerIterator* iterator) override {
        if (!iterator) return nullptr;
        iterator->Release();
        return CreateIterator(iterator)->mpState;
    }
    bool IsIteratorAtEnd(ContainerIterator* iterator) override {
        WalkState* walk = State(iterator);
        return !walk || walk->mNode == this->end();
    }
    bool AdvanceIterator(ContainerIterator* iterator) override {
        WalkState* walk = State(iterator);
        if (!walk) return false;
        if (walk->mNode != this->end()) {
            ++walk->mNode;
            ++walk->mIndex;
        }
        return walk->mNode != this->end();
    }
    String GetIteratorElementName(ContainerIterator* iterator) override {
        WalkState* walk = State(iterator);
        return walk ? String(walk->mIndex) : String();
    }
    void* GetIteratorElement(ContainerIterator* iterator) override {
        WalkState* walk = State(iterator);
        return walk && walk->mNode != this->end() ? const_cast<T*>(&*walk->mNode) : nullptr;
    }
    void* GetIteratorKey(ContainerIterator*) override { return nullptr; }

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

private:
    struct WalkState {
        NodeIt mNode;
        int32_t mIndex;
    };

    NodeIt At(int32_t position) {
        if (position < 0 || position >= GetNumElements()) return this->end();
        return std::next(this->begin(), position);
    }
    static WalkState* State(ContainerIterator* iterator) {
        return iterator ? static_cast<WalkState*>(iterator->mpState) : nullptr;
    }
};

// The ordering is always written out: "Set<Symbol,less<Symbol>>".
template <class T, class Less>
struct MetaTypeName<Set<T, Less>> {
    static constexpr auto kName = MetaTemplateName("Set", MetaTypeName<T>::kName, MetaTypeName<Less>::kName);
};
