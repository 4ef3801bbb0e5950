/*
 * Builds the shared container behaviour on the element count and index accessors: a default
 * iterator whose state is a heap-allocated int32_t index, storage and object allocation on the
 * engine heap, and meta operations that walk the elements. CreateIterator has to run before an
 * iterator is advanced or read, and ResetIterator starts it again at 0. Describe ties the lifetime
 * table and several of the operations to the interface's description.
 */
#include "GameEngine/containers/ContainerInterface.h"

#include "GameEngine/containers/ContainerConvert.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstring>

namespace {

// Container objects hold pointers: the engine heap's default alignment of 4 is not enough for them.
constexpr uint32_t kObjectAlignment = alignof(std::max_align_t);

int32_t* NewIndexState() {
    void* block = EngineHeap::Alloc(4, 4);
    if (!block) return nullptr;
    return new (block) int32_t(0);
}

} // namespace

void ReleaseIteratorState(void* state) { EngineHeap::Free(state); }

ContainerInterface::~ContainerInterface() { ScriptServices::Get().ObjectDestroyed(this); }

// Being noexcept, a null result makes the new expression yield null without running a constructor.
// The size test comes before the cast, which would otherwise turn 2^32 + 16 into a request for 16
// bytes.
void* ContainerInterface::operator new(std::size_t size) noexcept {
    if (size > UINT32_MAX) return nullptr;
    return EngineHeap::Alloc(static_cast<uint32_t>(size), kObjectAlignment);
}

void ContainerInterface::operator delete(void* object) noexcept { EngineHeap::Free(object); }

// Overwrites mpState without freeing it, so an iterator that already has state must go through
// ResetIterator. If the allocation fails, state and release function are both null.
ContainerIterator* ContainerInterface::CreateIterator(ContainerIterator* iterator) {
    if (!iterator) return nullptr;
    iterator->mpState = NewIndexState();
    iterator->mpRelease = iterator->mpState ? &ReleaseIteratorState : nullptr;
    return iterator;
}

void* ContainerInterface::ResetIterator(ContainerIterator* iterator) {
    if (!iterator) return nullptr;
    iterator->Release();
    return CreateIterator(iterator)->mpState;
}

// With three elements, 0 to 2 are inside and 3 is the end; an empty container is at its end from
// the start.
bool ContainerInterface::IsIteratorAtEnd(ContainerIterator* iterator) {
    int32_t index = IteratorIndex(iterator);
    return index < 0 || index >= GetNumElements();
}

// Stepping from index 2 to 3 in a three-element container returns false. Further calls keep
// counting, and the INT32_MAX test prevents signed overflow.
bool ContainerInterface::AdvanceIterator(ContainerIterator* iterator) {
    if (!iterator || !iterator->mpState) return false;
    int32_t& index = *static_cast<int32_t*>(iterator->mpState);
    if (index < INT32_MAX) ++index;
    return index < GetNumElements();
}

String ContainerInterface::GetIteratorElementName(ContainerIterator* iterator) {
    int32_t index = IteratorIndex(iterator);
    return index < 0 ? String() : GetElementName(index);
}

void* ContainerInterface::GetIteratorElement(ContainerIterator* iterator) {
    int32_t index = IteratorIndex(iterator);
    return index < 0 ? nullptr : GetElement(index);
}

void* ContainerInterface::GetIteratorKey(ContainerIterator* iterator) {
    int32_t index = IteratorIndex(iterator);
    return index < 0 ? nullptr : GetKey(index);
}

int32_t ContainerScriptRefAdd(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return 1; }

int32_t ContainerScriptRefRelease(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return 1; }

// Visits elements, not keys, and passes the same userData to each, so the results gather in one
// place.
int32_t ContainerCollectTyped(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object) return 1;
    ContainerInterface& container = *static_cast<ContainerInterface*>(object);
    ForEachContainerElement(container, [&container, userData](void* element) {
        MetaClassDescription* type = container.GetElementType();
        if (!element || !type) return;
        MetaOperationFn collect = type->GetOperation(MetaOperation_CollectTyped);
        (collect ? collect : &CollectTypedDefault)(element, type, nullptr, userData);
    });
    return 1;
}

int32_t ContainerStateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return 1;
    ContainerInterface& container = *static_cast<ContainerInterface*>(object);
    MetaClassDescription* type = container.GetElementType();
    // At most the first four bytes of an element count. Smaller ones are padded with zeros: a
    // one-byte 7 enters the checksum as 07 00 00 00.
    const uint32_t size = type && type->mSize < 4 ? type->mSize : 4;
    uint32_t& crc = *static_cast<uint32_t*>(userData);
    ForEachContainerElement(container, [&crc, size](void* element) {
        if (!element) return;
        unsigned char bytes[4] = {};
        std::memcpy(bytes, element, size);
        crc = CRC32(crc, bytes, 4);
    });
    return 1;
}

int32_t ContainerParseText(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    if (!object) return 1;
    ContainerInterface* container = static_cast<ContainerInterface*>(object);
    if (!container->IsKeyed()) container->Clear();
    return 1;
}

int32_t ContainerFormatText(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return 1; }

String ContainerKeyText(const void* key, MetaClassDescription* keyType) {
    String text;
    if (!key || !keyType) return text;
    MetaPerformOperation(const_cast<void*>(key), keyType, nullptr, MetaOperation_FormatText, &text);
    return text;
}

namespace {

// The interface is abstract: no New; Construct and CopyConstruct have nothing of their own to build.
void* NewNothing() { return nullptr; }
void DeleteContainer(void* object) { delete static_cast<ContainerInterface*>(object); }
void ConstructNothing(void*) {}
void CopyConstructNothing(void*, const void*) {}
// Runs the destructor alone; the memory stays with the caller, unlike in DeleteContainer.
void DestroyContainer(void* object) {
    if (object) static_cast<ContainerInterface*>(object)->~ContainerInterface();
}

constexpr MetaLifetimeTable kContainerInterfaceLifetime{
    &NewNothing, &DeleteContainer, &ConstructNothing, &CopyConstructNothing, &DestroyContainer, nullptr,
};

} // namespace

void MetaTypeSetUp<ContainerInterface>::Describe(MetaTypeBuilder<ContainerInterface>& b) {
    // Every container's description is built on this one: from here on the default conversion knows them.
    InstallContainerConvert();
    b.Lifetime(&kContainerInterfaceLifetime);
    b.Operation(MetaOperation_ScriptRefAdd, &ContainerScriptRefAdd);
    b.Operation(MetaOperation_ScriptRefRelease, &ContainerScriptRefRelease);
    b.Operation(MetaOperation_CollectTyped, &ContainerCollectTyped);
    b.Operation(MetaOperation_StateChecksum, &ContainerStateChecksum);
}

void* ContainerDetail::AllocStorage(int64_t count, size_t elementSize, size_t alignment) {
    if (count < 0) return nullptr;
    const uint64_t bytes = uint64_t(count) * elementSize;
    // Dividing back detects a wrapped product: 2^61 elements of 16 bytes wrap to 0, and 0 / 16 is
    // not 2^61.
    if (elementSize != 0 && bytes / elementSize != uint64_t(count)) return nullptr;
    if (bytes > UINT32_MAX) return nullptr;
    return EngineHeap::AllocCategory(-1, uint32_t(bytes), uint32_t(alignment));
}
