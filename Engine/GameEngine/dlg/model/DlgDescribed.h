#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// Declares the name and set-up of a described dialog type beside the type.
#define DLG_DESCRIBED(T, NAME)                                                                                     \
    template <>                                                                                                    \
    struct MetaTypeName<T> {                                                                                       \
        static constexpr auto kName = MetaName(NAME);                                                              \
    };                                                                                                             \
    template <>                                                                                                    \
    struct MetaTypeSetUp<T> {                                                                                      \
        static void Describe(MetaTypeBuilder<T>& b);                                                               \
    };
