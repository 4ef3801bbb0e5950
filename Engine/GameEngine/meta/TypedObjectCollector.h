#pragma once

#include <cstdint>
#include <vector>

struct MetaClassDescription;

// The query of MetaOperation_CollectTyped: gathers the sub-objects of one wanted type found inside an object.
struct TypedObjectCollector {
    enum : uint32_t {
        eDescendIntoChildren = 0x1, // the legacy dialog classes also search their child elements
        eAcceptDerived = 0x2,       // objects of types derived from the wanted one are collected as that base
    };

    TypedObjectCollector(MetaClassDescription* wantedType, uint32_t flags) : mpWantedType(wantedType), mFlags(flags) {}

    // False when out of memory.
    bool Add(void* object) {
        try {
            mObjects.push_back(object);
        } catch (...) {
            return false;
        }
        return true;
    }

    MetaClassDescription* mpWantedType;
    uint32_t mFlags;
    // A standard vector until the engine's own arrays are available.
    std::vector<void*> mObjects;
};
