#pragma once

#include "GameEngine/containers/ContainerElementType.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/NodeContainerInterface.h"
#include "GameEngine/containers/StdAllocator.h"

#include <list>
#include <new>
#include <utility>

// The engine's doubly linked list: a standard list whose nodes come from the size-class pools, with the
// reflective ContainerInterface. Positions walk from the first node: a negative position means the first
// element, a position at or past the end means the end (GetElement answers null there, InsertElement
// appends). The interface iterator keeps its node, so a walk through the interface is linear.
//
// The list's sentinel lives inside the list object, so an empty list allocates nothing; nodes carry 64-bit
// links, so a node takes a larger size class than on a 32-bit build.
template <class T>
class List : public std::list<T, StdAllocator<T>>,
             public NodeContainerInterface<List<T>, typename std::list<T, StdAllocator<T>>::iterator> {
public:
    using Base = std::list<T, StdAllocator<T>>;
    using NodeIt = typename Base::iterator;
    using Base::Base;

    List() = default;

    // ContainerInterface
    MetaClassDescription* GetElementType() override { return ContainerElementType<T>(); }
    int32_t GetNumElements() const override { return static_cast<int32_t>(this->size()); }
    // The position in decimal, whatever the list holds.
    String GetElementName(int32_t position) override { return String(position); }
    void* GetElement(int32_t position) override {
        NodeIt it = Walk(position);
        return it == this->end() ? nullptr : &*it;
    }

    // Removes the element at the position (the first for a negative one); nothing at or past the end.
    void RemoveElement(int32_t position) override {
        NodeIt it = Walk(position);
        if (it != this->end()) this->erase(it);
    }
    // The new element (a copy of value, a default T for null) stands at the position: appended at or
    // past the end, prepended for a negative position.
    bool InsertElement(int32_t position, const void*, const void* value, MetaClassDescription*) override {
        try {
            NodeIt it = Walk(position);
            if (value)
                this->insert(it, *static_cast<const T*>(value));
            else
                this->emplace(it);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // Replaces the element at the position (the first for a negative one) by a new one; nothing on an
    // empty list or at or past the end. The new node is made before the old one goes, so a failure
    // changes nothing.
    bool SetElement(int32_t position, const void*, const void* value, MetaClassDescription*) override {
        NodeIt old = Walk(position);
        if (old == this->end()) return false;
        try {
            NodeIt next = std::next(old);
            if (value)
                this->insert(next, *static_cast<const T*>(value));
            else
                this->emplace(next);
        } catch (const std::bad_alloc&) {
            return false;
        }
        this->erase(old);
        return true;
    }

    // Operations of the list's description (ContainerMeta.h).
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_Equals(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData);

private:
    friend NodeContainerInterface<List<T>, NodeIt>;
    NodeIt FirstNode() { return this->begin(); }
    NodeIt EndNode() { return this->end(); }
    // The node's position counted from the first node; the count at the end.
    String NodeName(NodeIt, int32_t position) { return String(position); }
    void* NodeElement(NodeIt node) { return &*node; }
    void* NodeKey(NodeIt) { return nullptr; }

    // Steps from the first node position times, stopping at the end.
    NodeIt Walk(int32_t position) {
        NodeIt it = this->begin();
        for (int32_t step = 0; step < position && it != this->end(); ++step) ++it;
        return it;
    }
};

template <class T>
struct MetaTypeName<List<T>> {
    static constexpr auto kName = MetaTemplateName("List", MetaTypeName<T>::kName);
};

// A list of a described type is described (set-up in ContainerMeta.h, as for DCArray).
template <class T>
    requires ContainerDescribedType<T>
struct MetaTypeSetUp<List<T>> {
    static void Describe(MetaTypeBuilder<List<T>>& b);
};
