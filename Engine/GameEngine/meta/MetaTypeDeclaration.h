#pragma once

#include "GameEngine/meta/MetaTypeName.h"

// What the header of a described type declares beside the type, so that every file that names the type
// sees the same traits (a container asks whether its element type has a set-up; a file that missed the
// declaration would answer differently):
//
//     template <> struct MetaTypeName<Vector3> { static constexpr auto kName = MetaName("Vector3"); };
//     template <> struct MetaTypeSetUp<Vector3> { static void Describe(MetaTypeBuilder<Vector3>& b); };
//
// The set-up itself is defined in a .cpp file. This header stays light enough for the core value types
// (String among them) that MetaRegistration.h itself depends on; the getter is TypeDescriptionOf<T> in
// MetaRegistration.h.

template <class T>
struct MetaTypeSetUp;

template <class T>
class MetaTypeBuilder;
