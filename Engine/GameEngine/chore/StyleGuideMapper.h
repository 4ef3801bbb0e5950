#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

class StyleGuide;

// The project's style-guide replacements (".sgm"): each style guide to the one that replaces it. The map
// in use is named by the preference "Style Guide Override Map".
class StyleGuideMapper {
public:
    Map<Handle<StyleGuide>, Handle<StyleGuide>> mStyleGuideMap;
};

// The guide that replaces this one; empty when nothing does (never the guide itself).
Handle<StyleGuide> GetStyleGuideOverride(const Handle<StyleGuide>& guide);

template <>
struct MetaTypeName<StyleGuideMapper> {
    static constexpr auto kName = MetaName("StyleGuideMapper");
};
template <>
struct MetaTypeSetUp<StyleGuideMapper> {
    static void Describe(MetaTypeBuilder<StyleGuideMapper>& b);
};
