#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// Input mappers: queued input events dispatched to script functions once per frame.
//
// Not built yet: nothing is queued; the frame step and shutdown do nothing.
class InputMapper {
public:
    static void Update() {}
    static void Shutdown() {}
};

template <>
struct MetaTypeName<InputMapper> {
    static constexpr auto kName = MetaName("InputMapper");
};
template <>
struct MetaTypeSetUp<InputMapper> {
    static void Describe(MetaTypeBuilder<InputMapper>& b);
};
