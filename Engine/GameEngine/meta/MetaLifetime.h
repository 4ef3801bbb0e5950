#pragma once

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/Meta.h"

#include <new>
#include <type_traits>

// The engine's lifetime pattern for a compiled type T: New allocates on the engine heap (alignment 4, or
// T's own when larger) and default-constructs; Construct, CopyConstruct and Destroy work in place; Delete
// destroys (through the virtual destructor for polymorphic types) and frees. All ignore a null address.
// Slots T cannot support (abstract, not default-constructible, not copyable) stay null.
template <class T>
struct MetaLifetime {
    static void* New() {
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
            return EngineNew<T>();
        else
            return nullptr;
    }
    static void Delete(void* object) {
        if constexpr (std::is_destructible_v<T>) EngineDelete(static_cast<T*>(object));
    }
    static void Construct(void* object) {
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
            if (object) new (object) T();
    }
    static void CopyConstruct(void* destination, const void* source) {
        if constexpr (std::is_copy_constructible_v<T> && !std::is_abstract_v<T>)
            if (destination && source) new (destination) T(*static_cast<const T*>(source));
    }
    static void Destroy(void* object) {
        if constexpr (std::is_destructible_v<T>)
            if (object) static_cast<T*>(object)->~T();
    }

    static constexpr bool kConstructible = std::is_default_constructible_v<T> && !std::is_abstract_v<T>;
    static constexpr bool kCopyable = std::is_copy_constructible_v<T> && !std::is_abstract_v<T>;
    static constexpr bool kDestructible = std::is_destructible_v<T>;

    static constexpr MetaLifetimeTable kTable{
        kConstructible ? &New : nullptr,
        kDestructible ? &Delete : nullptr,
        kConstructible ? &Construct : nullptr,
        kCopyable ? &CopyConstruct : nullptr,
        kDestructible ? &Destroy : nullptr,
        nullptr,
    };
};

template <class T>
constexpr const MetaLifetimeTable* MetaLifetimeOf() {
    return &MetaLifetime<T>::kTable;
}
