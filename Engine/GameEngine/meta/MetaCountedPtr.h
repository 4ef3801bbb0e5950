#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaRegistration.h"

// Counted pointers are described by one shared type, Ptr<PtrBase>: flagged not serialized, with no
// members and no operations. A described member or container element that is a Ptr<X> takes that
// description whatever X is, so streams skip it (the default stream operation answers "not applicable")
// and what it points to is never stored through it.
struct PtrBase {};

template <>
struct MetaTypeName<PtrBase> {
    static constexpr auto kName = MetaName("PtrBase");
};

// "Ptr<X>" inside composed names ("DCArray<Ptr<AnimationValueInterfaceBase>>").
template <class T>
    requires MetaHasTypeName<T>
struct MetaTypeName<Ptr<T>> {
    static constexpr auto kName = MetaTemplateName("Ptr", MetaTypeName<T>::kName);
};

template <>
struct MetaTypeSetUp<Ptr<PtrBase>> {
    static void Describe(MetaTypeBuilder<Ptr<PtrBase>>& b);
};
extern template MetaClassDescription* TypeDescriptionOf<Ptr<PtrBase>>();

// The description every Ptr<X> stands under.
inline MetaClassDescription* MetaCountedPtrDescription() { return TypeDescriptionOf<Ptr<PtrBase>>(); }
