#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// Counted pointers are never stored. Every described pointer member and every container of counted
// pointers reports one shared description, Ptr<PtrBase>: flagged not serialized, without members or
// operations, so member walks and element streaming pass the pointers by and the owner of the pointees
// streams them itself.
class PtrBase {};

template <>
struct MetaTypeName<PtrBase> {
    static constexpr auto kName = MetaName("PtrBase");
};
template <class T>
    requires MetaHasTypeName<T>
struct MetaTypeName<Ptr<T>> {
    static constexpr auto kName = MetaTemplateName("Ptr", MetaTypeName<T>::kName);
};
template <>
struct MetaTypeSetUp<Ptr<PtrBase>> {
    static void Describe(MetaTypeBuilder<Ptr<PtrBase>>& b);
};

struct MetaClassDescription;
// The shared description of every counted pointer.
MetaClassDescription* MetaPointerDescription();
