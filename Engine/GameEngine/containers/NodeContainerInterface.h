#pragma once

#include "GameEngine/containers/ContainerInterface.h"

#include <cstdint>

// The interface iterator of the node containers (List, Map, Set), written once. The state block keeps
// the current node beside its position, so a walk through the interface steps in constant time instead
// of walking again from the first element for every element.
//
// Derived supplies, for its node iterator type NodeIt:
//     NodeIt FirstNode();  NodeIt EndNode();
//     String NodeName(NodeIt node, int32_t position);  // position counts from the first node
//     void* NodeElement(NodeIt node);  void* NodeKey(NodeIt node);  // never called with EndNode()
// An iterator without a state block (its allocation failed) is at the end and names nothing.
template <class Derived, class NodeIt>
class NodeContainerInterface : public ContainerInterface {
public:
    ContainerIterator* CreateIterator(ContainerIterator* iterator) override {
        if (!iterator) return nullptr;
        iterator->mpState = ContainerDetail::NewNodeState(WalkState{Self().FirstNode(), 0});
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
        return !walk || walk->mNode == Self().EndNode();
    }
    bool AdvanceIterator(ContainerIterator* iterator) override {
        WalkState* walk = State(iterator);
        if (!walk) return false;
        if (walk->mNode != Self().EndNode()) {
            ++walk->mNode;
            ++walk->mPosition;
        }
        return walk->mNode != Self().EndNode();
    }
    // At the end (an iterator without a state block included) NodeName gets EndNode() and the count.
    String GetIteratorElementName(ContainerIterator* iterator) override {
        WalkState* walk = State(iterator);
        if (!walk) return Self().NodeName(Self().EndNode(), Self().GetNumElements());
        return Self().NodeName(walk->mNode, walk->mPosition);
    }
    void* GetIteratorElement(ContainerIterator* iterator) override {
        WalkState* walk = State(iterator);
        return walk && walk->mNode != Self().EndNode() ? Self().NodeElement(walk->mNode) : nullptr;
    }
    void* GetIteratorKey(ContainerIterator* iterator) override {
        WalkState* walk = State(iterator);
        return walk && walk->mNode != Self().EndNode() ? Self().NodeKey(walk->mNode) : nullptr;
    }

private:
    struct WalkState {
        NodeIt mNode;
        int32_t mPosition;
    };

    Derived& Self() { return static_cast<Derived&>(*this); }
    static WalkState* State(ContainerIterator* iterator) {
        return iterator ? static_cast<WalkState*>(iterator->mpState) : nullptr;
    }
};
