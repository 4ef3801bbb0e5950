#pragma once

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

// The position of one generic walk over a container. The caller owns the record (normally on its stack)
// and, when done, calls mpRelease with mpState if mpRelease is set; the container never frees it.
// mpState is an engine-heap block: an int32 index for index-walked containers, a node position for the
// node containers.
struct ContainerIterator {
    void* mpState = nullptr;
    void (*mpRelease)(void* state) = nullptr;

    // Gives the state block back; the record may then be filled again.
    void Release() {
        if (mpRelease) mpRelease(mpState);
        mpState = nullptr;
        mpRelease = nullptr;
    }
};

// Frees an iterator state block made by the containers.
void ReleaseIteratorState(void* state);

// The reflective face of every engine container (DCArray, List, Map, Set, Deque): code that holds only
// an object's address and its description counts, fetches, names, adds, replaces and removes elements
// through it. Positions and counts are signed 32-bit, positions from 0. Callers pass positions from 0 to
// GetNumElements() - 1 (InsertElement also the count itself, which appends); a position outside that range
// never crashes: it answers null, an empty name, or changes nothing (each family says how).
//
// To empty any container generically, remove position 0 until the count is 0: only DCArray clears itself
// through Clear.
//
// Containers made with new live in the engine heap: new answers null when the heap refuses, and the
// deleting destructor frees them there.
class ContainerInterface {
public:
    ContainerInterface() = default;
    // The concrete class copies the contents; the interface itself holds nothing.
    ContainerInterface(const ContainerInterface&) noexcept {}
    ContainerInterface& operator=(const ContainerInterface&) noexcept { return *this; }
    // Tells the scripts, which may hold a table that reaches the container by address.
    virtual ~ContainerInterface();

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* object) noexcept;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // The element type (the value type of a Map).
    virtual MetaClassDescription* GetElementType() = 0;
    virtual int32_t GetNumElements() const = 0;
    virtual String GetElementName(int32_t position) = 0;
    // Null at or past the end and for an empty container (List and Deque read a negative position as 0).
    virtual void* GetElement(int32_t position) = 0;

    // Fills the iterator so that it stands on the first element and answers it. The base keeps an int32
    // index. When the state block cannot be allocated the iterator is left empty, and an empty iterator
    // is at the end.
    virtual ContainerIterator* CreateIterator(ContainerIterator* iterator);
    // Releases the iterator's state, then fills it as CreateIterator does; answers the new state block.
    virtual void* ResetIterator(ContainerIterator* iterator);
    virtual bool IsIteratorAtEnd(ContainerIterator* iterator);
    // Steps to the next element; true while the iterator still stands on one.
    virtual bool AdvanceIterator(ContainerIterator* iterator);
    virtual String GetIteratorElementName(ContainerIterator* iterator);
    virtual void* GetIteratorElement(ContainerIterator* iterator);
    virtual void* GetIteratorKey(ContainerIterator* iterator);

    virtual bool IsKeyed() const { return false; }
    virtual void* GetKey(int32_t) { return nullptr; }
    virtual MetaClassDescription* GetKeyType() { return nullptr; }
    // Kept for its slot; nothing calls it.
    virtual bool AlwaysTrue() const { return true; }
    // Only arrays resize; false when the count could not be had (the container is then as it was).
    virtual bool Resize(int32_t) { return false; }
    // Only arrays clear themselves.
    virtual void Clear() {}

    virtual void RemoveElement(int32_t position) = 0;
    // A null value stores a default element. The key is read only by Map; no family examines valueType
    // (callers pass a value of the element type). False when nothing was stored: a family that ignores
    // the call, a bad position, or memory that could not be had (the container is then as it was).
    virtual bool InsertElement(int32_t position, const void* key, const void* value,
                               MetaClassDescription* valueType) = 0;
    virtual bool SetElement(int32_t position, const void* key, const void* value,
                            MetaClassDescription* valueType) = 0;

protected:
    // The index of a base iterator; -1 for an empty one.
    static int32_t IteratorIndex(const ContainerIterator* iterator) {
        return iterator && iterator->mpState ? *static_cast<const int32_t*>(iterator->mpState) : -1;
    }
};

// The description of the interface itself: the base-class member "Baseclass_ContainerInterface" of every
// container description, through which the meta system's member walks reach the operations below.
template <>
struct MetaTypeName<ContainerInterface> {
    static constexpr auto kName = MetaName("ContainerInterface");
};
template <>
struct MetaTypeSetUp<ContainerInterface> {
    static void Describe(MetaTypeBuilder<ContainerInterface>& b);
};

// A generic walk (the one the container operations use): nothing for an empty container, else one
// iterator from the first element to the last. fn(element address) for each; the iterator is released
// at the end.
template <class Fn>
void ForEachContainerElement(ContainerInterface& container, Fn&& fn) {
    if (container.GetNumElements() <= 0) return;
    ContainerIterator iterator;
    container.CreateIterator(&iterator);
    if (iterator.mpState) {
        do
            fn(container.GetIteratorElement(&iterator));
        while (container.AdvanceIterator(&iterator));
    }
    iterator.Release();
}

// Operations installed on the ContainerInterface description; the container descriptions reach them
// through their "Baseclass_ContainerInterface" member. The object is the ContainerInterface part.
int32_t ContainerScriptRefAdd(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t ContainerScriptRefRelease(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Each element through its type's collect operation (id 28), or the default collector; results are ignored.
// User data: the TypedObjectCollector.
int32_t ContainerCollectTyped(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// User data: the running CRC-32 (uint32_t), continued over the first 4 bytes of each element (an element
// smaller than that counts as padded with zeros, never as its neighbour's bytes).
int32_t ContainerStateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// User data: the source String. A keyed container is left as it is; any other is cleared.
int32_t ContainerParseText(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// User data: the output String; nothing is written.
int32_t ContainerFormatText(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

// The text form of a key (Map element names): the key type's text operation (id 23) into an empty String;
// the empty String when the type is not described or has no such operation.
String ContainerKeyText(const void* key, MetaClassDescription* keyType);

namespace ContainerDetail {

// Storage for count elements of the given size and alignment from the engine heap (memory category -1);
// null for a negative count, a byte count past 32 bits, or a heap that refuses.
void* AllocStorage(int64_t count, size_t elementSize, size_t alignment);

// The state block of a node iterator, holding a copy of the container's own iterator type.
template <class It>
It* NewNodeState(const It& position) {
    static_assert(std::is_trivially_destructible_v<It>, "node states are freed without a destructor");
    void* block = EngineHeap::Alloc(uint32_t(sizeof(It)), alignof(It) < 4 ? 4 : uint32_t(alignof(It)));
    return block ? new (block) It(position) : nullptr;
}

} // namespace ContainerDetail
