#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <type_traits>

namespace ContainerDetail {
template <class T>
struct IsCountedPtr : std::false_type {};
template <class T>
struct IsCountedPtr<Ptr<T>> : std::true_type {};
} // namespace ContainerDetail

// A type is described when its set-up is declared (beside the type and its name, so that every file that
// names the type sees the same answer). A counted pointer to a named type counts as described: its
// elements stand under the one shared pointer description.
template <class T>
concept ContainerDescribedType =
    requires { &MetaTypeSetUp<T>::Describe; } || (ContainerDetail::IsCountedPtr<T>::value && MetaHasTypeName<T>);

// Raw pointers held by containers: a plain description named after the pointer type ("Rule*") with the
// pointer's size, no members and no operations. The pointee only needs a name.
template <class T>
    requires MetaHasTypeName<T>
struct MetaTypeSetUp<T*> {
    static void Describe(MetaTypeBuilder<T*>&) {}
};

// The description a container reports for its element type T: T's own description, the plain pointer
// description for raw pointers, the shared description of Ptr<PtrBase> for every counted pointer, and
// null while T has none.
template <class T>
MetaClassDescription* ContainerElementType() {
    if constexpr (ContainerDetail::IsCountedPtr<T>::value)
        return MetaCountedPtrDescription();
    else if constexpr (std::is_pointer_v<T>) {
        if constexpr (MetaHasTypeName<std::remove_pointer_t<T>>)
            return TypeDescriptionOf<T>();
        else
            return nullptr;
    } else if constexpr (ContainerDescribedType<T>)
        return TypeDescriptionOf<T>();
    else
        return nullptr;
}
