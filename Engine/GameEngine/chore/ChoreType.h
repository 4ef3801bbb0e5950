#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

struct MetaClassDescription;

// The chore's name for descriptions and handles, for headers that hold handles to chores without their
// contents (the animation values do, and the chore's own header includes theirs).
class Chore;

template <>
struct MetaTypeName<Chore> {
    static constexpr auto kName = MetaName("Chore");
};
template <>
struct MetaTypeSetUp<Chore> {
    static void Describe(MetaTypeBuilder<Chore>& b);
};
// Built once, in Chore.cpp, where the chore is complete.
template <class T>
MetaClassDescription* TypeDescriptionOf();
extern template MetaClassDescription* TypeDescriptionOf<Chore>();
