#pragma once

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/MemoryPool.h"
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
            if (object) EngineObjectConstructed(new (object) T());
    }
    static void CopyConstruct(void* destination, const void* source) {
        if constexpr (std::is_copy_constructible_v<T> && !std::is_abstract_v<T>)
            if (destination && source) EngineObjectConstructed(new (destination) T(*static_cast<const T*>(source)));
    }
    static void Destroy(void* object) {
        if constexpr (std::is_destructible_v<T>)
            if (object) {
                EngineObjectDestroying(static_cast<T*>(object));
                static_cast<T*>(object)->~T();
            }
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

// New and Delete for a type whose objects live in a pool of their own (made and dropped by the thousand): New
// takes a block from the pool and default-constructs, Delete destroys and gives the block back. Both ignore a
// null address; the other slots are the type's to choose.
template <class T, MemoryPool& (*Pool)()>
struct MetaPoolLifetime {
    static void* New() {
        MemoryPool& pool = Pool();
        void* block = pool.Alloc(sizeof(T), pool.Name());
        return block ? new (block) T : nullptr;
    }
    static void Delete(void* object) {
        if (!object) return;
        static_cast<T*>(object)->~T();
        Pool().Free(object);
    }
};

template <class T>
constexpr const MetaLifetimeTable* MetaLifetimeOf() {
    return &MetaLifetime<T>::kTable;
}

// The sixth slot of a polymorphic type whose objects answer their own description and the address of their
// most derived object through virtual functions (GetMetaClassDescription, GetObjectPointer): replaces the
// object pointer and the description by those and answers the description. A null object changes nothing.
template <class T>
MetaClassDescription* MetaCastToConcreteVirtual(void** object, MetaClassDescription** type) {
    if (!object || !*object || !type) return nullptr;
    T* typed = static_cast<T*>(*object);
    MetaClassDescription* concrete = typed->GetMetaClassDescription();
    *object = typed->GetObjectPointer();
    *type = concrete;
    return concrete;
}

// The engine's lifetime pattern of a polymorphic type, with the sixth slot filled by `Cast`.
template <class T, MetaClassDescription* (*Cast)(void** object, MetaClassDescription** type)>
struct MetaLifetimeWithCast {
    using Base = MetaLifetime<T>;
    static constexpr MetaLifetimeTable kTable{
        Base::kTable.mNew,           Base::kTable.mDelete,  Base::kTable.mConstruct,
        Base::kTable.mCopyConstruct, Base::kTable.mDestroy, Cast,
    };
};

// The same, for a type whose objects answer their own description through virtual functions.
template <class T>
struct MetaLifetimeVirtual : MetaLifetimeWithCast<T, &MetaCastToConcreteVirtual<T>> {};
