#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

class String;

// The kind of a light. 6 names no kind; 3, 4, 5 and 9 are the shadow kinds.
struct LightType {
    enum : int32_t {
        eDirectional = 0,
        ePoint = 1,
        eLocalAmbient = 2,
        eDirectionalShadows = 3,
        ePointShadows = 4,
        eGoboShadows = 5,
        ePointSimple = 7,
        eLocalAmbientFalloff = 8,
        eDirectionalSceneShadows = 9,
        eLightmapSpecular = 10,
    };

    int32_t mLightType = eDirectional;

    LightType() = default;
    explicit LightType(int32_t value) : mLightType(value) {}
    bool operator==(const LightType& other) const { return mLightType == other.mLightType; }

    static bool IsShadowKind(int32_t type) {
        return type == eDirectionalShadows || type == ePointShadows || type == eGoboShadows ||
               type == eDirectionalSceneShadows;
    }
    static bool IsDirectionalKind(int32_t type) {
        return type == eDirectional || type == eDirectionalShadows || type == eDirectionalSceneShadows;
    }
    // The display name of a kind ("Point Light"); empty for a value that names none.
    static const char* DisplayName(int32_t type);
    // Reads a display name, ignoring case; false (value unchanged) when the text names no kind.
    bool ParseText(const String& text);
};

template <>
struct MetaTypeName<LightType> {
    static constexpr auto kName = MetaName("LightType");
};
template <>
struct MetaTypeSetUp<LightType> {
    static void Describe(MetaTypeBuilder<LightType>& b);
};
