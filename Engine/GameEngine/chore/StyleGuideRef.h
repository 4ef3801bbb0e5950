#pragma once

#include <cstdint>

#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/containers/DArray.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

// A reference to a style guide that an agent or an actor uses, with the palette class chosen in it. Its
// refresh against the style-guide overrides comes with the acting data; here it holds and streams its
// members.
class StyleGuideRef {
public:
    Handle<StyleGuide> mhStyleGuide;
    int32_t mPaletteClassUID = -1;
    int32_t mPaletteClassGroupUID = -1;
    bool mOverridden = false;
    int32_t mPaletteClassIndex = -1;
    DArray<bool> mPalettesUsed;
};

template <>
struct MetaTypeName<StyleGuideRef> {
    static constexpr auto kName = MetaName("StyleGuideRef");
};
template <>
struct MetaTypeSetUp<StyleGuideRef> {
    static void Describe(MetaTypeBuilder<StyleGuideRef>& b);
};
