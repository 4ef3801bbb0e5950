/*
 * Declares small value types that wrap one int32 and two structs that hold a setting or a text,
 * then ties each to the description system. A single macro declares two template specialisations
 * per type: the registered name, and the set-up whose Describe body stands in EngineEnumTypes.cpp.
 * Adding a type takes the struct, a macro line, a Describe body and an instantiation there.
 */
#pragma once

// The small named-value types that render, text, particle and movie-capture data store: each one int32
// with its named values (DescribeEnum), and the movie capture settings that hold one of them. A value made
// through its description starts at 0 unless its type says otherwise.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// The named values start at 1, so a default-made value, 0, matches none of them until something
// assigns it.
struct EnumRenderMaskWrite : EnumBase {
    enum : int32_t { eRenderMaskWrite_None = 1, eRenderMaskWrite_Set = 2, eRenderMaskWrite_Clear = 3 };
    int32_t mVal = 0;
};

struct EnumRenderMaskTest : EnumBase {
    enum : int32_t { eRenderMaskTest_None = 1, eRenderMaskTest_Set = 2, eRenderMaskTest_Clear = 3 };
    int32_t mVal = 0;
};

// Here 0 is a named value, so a default-made orientation is already eScreen.
struct EnumTextOrientationType : EnumBase {
    enum : int32_t { eScreen = 0, eWorldZ = 1, eWorldXYZ = 2 };
    int32_t mVal = 0;
};

struct EnumDepthOfFieldType : EnumBase {
    enum : int32_t { eDepthOfFieldType_Default = 1, eDepthOfFieldType_Brush = 2 };
    int32_t mVal = 0;
};

struct EnumParticleAffectorType : EnumBase {
    enum : int32_t {
        eParticleAffector_Force = 1,
        eParticleAffector_Attractor = 2,
        eParticleAffector_KillPlane = 3,
        eParticleAffector_KillBox = 4,
        eParticleAffector_CollisionPlane = 5,
    };
    int32_t mVal = 0;
};

struct EnumEmitterSpawnShape : EnumBase {
    enum : int32_t { eEmitterSpawn_Box = 1, eEmitterSpawn_Sphere = 2 };
    int32_t mVal = 0;
};

// The settings of a movie capture: frames per second and the compressor.
struct MovieCaptureInfo {
    struct EnumCompressorType : EnumBase {
        enum : int32_t { eUncompressed = 1, eCVID = 2, eIV32 = 3, eMSVC = 4, eIV50 = 5 };
        int32_t mVal = 0;
    };

    // The nested type alone would start at 0, which names no compressor; the constructor moves a
    // default-made capture to eUncompressed, 1.
    MovieCaptureInfo() { mCType.mVal = EnumCompressorType::eUncompressed; }

    int32_t mFPS = 30;
    EnumCompressorType mCType;
};

// A text filter area: one text.
struct FilterArea {
    String mText;
};

// The specialisations must be seen before anything instantiates the description of T, so code that
// asks for one of these types includes this header first. The registered name is passed as its own
// text, which keeps a nested type's qualified name whole, as in
// "MovieCaptureInfo::EnumCompressorType". The macro also serves the two structs, since nothing in
// it depends on T being an enum.
#define ENGINE_ENUM_TYPE(T, Name)                                                                                  \
    template <>                                                                                                    \
    struct MetaTypeName<T> {                                                                                       \
        static constexpr auto kName = MetaName(Name);                                                              \
    };                                                                                                             \
    template <>                                                                                                    \
    struct MetaTypeSetUp<T> {                                                                                      \
        static void Describe(MetaTypeBuilder<T>& b);                                                               \
    };
ENGINE_ENUM_TYPE(EnumRenderMaskWrite, "EnumRenderMaskWrite")
ENGINE_ENUM_TYPE(EnumRenderMaskTest, "EnumRenderMaskTest")
ENGINE_ENUM_TYPE(EnumTextOrientationType, "EnumTextOrientationType")
ENGINE_ENUM_TYPE(EnumDepthOfFieldType, "EnumDepthOfFieldType")
ENGINE_ENUM_TYPE(EnumParticleAffectorType, "EnumParticleAffectorType")
ENGINE_ENUM_TYPE(EnumEmitterSpawnShape, "EnumEmitterSpawnShape")
ENGINE_ENUM_TYPE(MovieCaptureInfo::EnumCompressorType, "MovieCaptureInfo::EnumCompressorType")
ENGINE_ENUM_TYPE(MovieCaptureInfo, "MovieCaptureInfo")
ENGINE_ENUM_TYPE(FilterArea, "FilterArea")
#undef ENGINE_ENUM_TYPE
