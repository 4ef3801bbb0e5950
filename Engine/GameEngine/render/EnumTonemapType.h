/*
 * Wraps two enums in small structs around an int32_t and ties each to the meta system through a
 * name and a Describe function. Equality compares the integer alone.
 */
#pragma once

#include "GameEngine/meta/MetaEnum.h"

#include <cstdint>

// The tone-mapping curve a scene's post effects use.
struct EnumTonemapType : EnumBase {
    enum : int32_t {
        eTonemapType_Default = 1,
        eTonemapType_Filmic = 2,
    };

    // Starts at a listed value, since the constants begin at 1 and zero matches none of them.
    int32_t mVal = eTonemapType_Default;

    EnumTonemapType() = default;
    // Takes the number unchecked, so a value outside the list is kept as it is.
    explicit EnumTonemapType(int32_t value) : mVal(value) {}
    bool operator==(const EnumTonemapType& other) const { return mVal == other.mVal; }
};

// Specialisations have to be declared before code that would instantiate the general template for
// this type.
template <>
struct MetaTypeName<EnumTonemapType> {
    static constexpr auto kName = MetaName("EnumTonemapType");
};
template <>
struct MetaTypeSetUp<EnumTonemapType> {
    static void Describe(MetaTypeBuilder<EnumTonemapType>& b);
};

// How a mesh draws for debugging: solid, or its wire frame (the stored name keeps its spelling).
struct EnumMeshDebugRenderType : EnumBase {
    enum : int32_t {
        eMeshRender_Solid = 1,
        eMeshRender_Wireframe = 2,
    };

    int32_t mVal = eMeshRender_Solid;

    EnumMeshDebugRenderType() = default;
    explicit EnumMeshDebugRenderType(int32_t value) : mVal(value) {}
    bool operator==(const EnumMeshDebugRenderType& other) const { return mVal == other.mVal; }
};

template <>
struct MetaTypeName<EnumMeshDebugRenderType> {
    static constexpr auto kName = MetaName("EnumMeshDebugRenderType");
};
template <>
struct MetaTypeSetUp<EnumMeshDebugRenderType> {
    static void Describe(MetaTypeBuilder<EnumMeshDebugRenderType>& b);
};
