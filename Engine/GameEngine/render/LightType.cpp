#include "GameEngine/render/LightType.h"

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <strings.h>

namespace {

struct DisplayNameEntry {
    const char* mText;
    int32_t mValue;
};

// The parser's texts, in the order it tries them.
constexpr DisplayNameEntry kDisplayNames[] = {
    {"Directional", LightType::eDirectional},
    {"Point Light", LightType::ePoint},
    {"Local Ambient Light", LightType::eLocalAmbient},
    {"Directional casting shadows", LightType::eDirectionalShadows},
    {"Directional scene shadows", LightType::eDirectionalSceneShadows},
    {"Point casting shadows", LightType::ePointShadows},
    {"Gobo shadows", LightType::eGoboShadows},
    {"Point Light Simple", LightType::ePointSimple},
    {"Local Ambient Falloff", LightType::eLocalAmbientFalloff},
    {"Lightmap Specular", LightType::eLightmapSpecular},
};

int32_t LightTypeParseText(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    return static_cast<LightType*>(object)->ParseText(*text) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Its name is its display name, so that scripts holding one print the kind ("Point Light"); a kind without one
// answers as any object without a name.
int32_t LightTypeQueryName(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* text = static_cast<String*>(userData);
    const char* name = object ? LightType::DisplayName(static_cast<const LightType*>(object)->mLightType) : "";
    if (!text || !*name) return MetaOp_DefaultObjectName(object, type, member, userData);
    *text = name;
    return eMetaOp_Succeed;
}

} // namespace

const char* LightType::DisplayName(int32_t type) {
    for (const DisplayNameEntry& entry : kDisplayNames)
        if (entry.mValue == type) return entry.mText;
    return "";
}

bool LightType::ParseText(const String& text) {
    for (const DisplayNameEntry& entry : kDisplayNames) {
        if (strcasecmp(text.c_str(), entry.mText) == 0 && text.size() == std::char_traits<char>::length(entry.mText)) {
            mLightType = entry.mValue;
            return true;
        }
    }
    return false;
}

void MetaTypeSetUp<LightType>::Describe(MetaTypeBuilder<LightType>& b) {
    // Each value goes in front of the list: pushed in value order, the list runs from the highest down.
    b.Member("mLightType", &LightType::mLightType, MetaMemberFlag_EnumValue)
        .EnumValue("Directional", 0)
        .EnumValue("Point Light", 1)
        .EnumValue("Local Ambient Light", 2)
        .EnumValue("Directional shadows", 3)
        .EnumValue("Point shadows", 4)
        .EnumValue("Gobo Shadows", 5)
        .EnumValue("Point Light Simple", 7)
        .EnumValue("Local Ambient Falloff", 8)
        .EnumValue("Directional scene shadows", 9)
        .EnumValue("Lightmap Specular", 10);
    b.Operation(MetaOperation_ParseText, &LightTypeParseText).Operation(MetaOperation_QueryName, &LightTypeQueryName);
}
