#pragma once

#include <cstdint>

#include "GameEngine/containers/DArray.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

class StyleGuide;
class ActingPaletteClass;

// A style guide and one palette class (and group) in it, as agents, actors and dialog elements name their
// acting style. Applies the project's style-guide override once, on first resolution.
class StyleGuideRef {
public:
    StyleGuideRef() = default;
    StyleGuideRef(const StyleGuideRef&) = default;
    StyleGuideRef& operator=(const StyleGuideRef&) = default;

    // Takes the guide and its default class (none when it does not load or has no default).
    void SetStyleGuide(const Handle<StyleGuide>& guide);
    // A class the loaded guide does not have is told on the console and becomes -1.
    void SetPaletteClassID(int32_t id);
    ActingPaletteClass* GetPaletteClass() const;
    // Moves once to the override guide's matching class when the project overrides this guide.
    void ApplyOverride();
    StyleGuideRef& GetResolved() {
        ApplyOverride();
        return *this;
    }

    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    Handle<StyleGuide> mhStyleGuide;
    int32_t mPaletteClassUID = -1;
    int32_t mPaletteClassGroupUID = -1;
    bool mOverridden = false;
    int32_t mPaletteClassIndex = -1; // older data only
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
