#pragma once

// Small types the meta core describes beside the intrinsics: the debug text that is never stored, the two
// text-alignment enumerations and the older combined alignment.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// A String whose text is never stored: written as an empty text, and whatever text a file holds is read
// and dropped. The text lives only in memory (names shown by tools).
struct DebugString : String {
    using String::String;
    DebugString() = default;
};

// Enumeration wrappers: one int32 value with named values.
struct EnumHTextAlignmentType : EnumBase {
    int32_t mVal = 0;
};
struct EnumVTextAlignmentType : EnumBase {
    int32_t mVal = 0;
};

// The older combined form of the two alignments: one word with one bit per choice.
struct TextAlignmentType {
    int32_t mAlignmentType = 0;
};

#define ENGINE_META_CORE_TYPE(T)                                                                                   \
    template <>                                                                                                    \
    struct MetaTypeName<T> {                                                                                       \
        static constexpr auto kName = MetaName(#T);                                                                \
    };                                                                                                             \
    template <>                                                                                                    \
    struct MetaTypeSetUp<T> {                                                                                      \
        static void Describe(MetaTypeBuilder<T>& b);                                                               \
    };
ENGINE_META_CORE_TYPE(DebugString)
ENGINE_META_CORE_TYPE(EnumHTextAlignmentType)
ENGINE_META_CORE_TYPE(EnumVTextAlignmentType)
ENGINE_META_CORE_TYPE(TextAlignmentType)
#undef ENGINE_META_CORE_TYPE
