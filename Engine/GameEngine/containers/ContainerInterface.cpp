#include "GameEngine/containers/ContainerInterface.h"

#include "GameEngine/core/Crc.h"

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

void* ContainerInterface::operator new(std::size_t size) noexcept {
    if (size > UINT32_MAX) return nullptr;
    return EngineHeap::Alloc(static_cast<uint32_t>(size), kObjectAlignment);
}

void ContainerInterface::operator delete(void* object) noexcept { EngineHeap::Free(object); }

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

bool ContainerInterface::IsIteratorAtEnd(ContainerIterator* iterator) {
    int32_t index = IteratorIndex(iterator);
    return index < 0 || index >= GetNumElements();
}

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

int32_t ContainerStateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return 1;
    uint32_t& crc = *static_cast<uint32_t*>(userData);
    ForEachContainerElement(*static_cast<ContainerInterface*>(object), [&crc](void* element) {
        if (element) crc = CRC32(crc, element, 4);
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
    if (!key || !keyType) return String();
    return String();
}

void* ContainerDetail::AllocStorage(int64_t count, size_t elementSize, size_t alignment) {
    if (count < 0) return nullptr;
    const uint64_t bytes = uint64_t(count) * elementSize;
    if (elementSize != 0 && bytes / elementSize != uint64_t(count)) return nullptr;
    if (bytes > UINT32_MAX) return nullptr;
    return EngineHeap::AllocCategory(-1, uint32_t(bytes), uint32_t(alignment));
}
