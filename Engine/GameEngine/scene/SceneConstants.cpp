#include "GameEngine/scene/SceneConstants.h"

namespace {

const char* const kAnimationGroups[SceneConstants::kAnimationGroupCount] = {
    "AG_ArmLeft",      "AG_ArmRight",    "AG_BodyLower",  "AG_BodyUpper",     "AG_BrowLeft",   "AG_BrowRight",
    "AG_Brows",        "AG_Extra",       "AG_EyeLids",    "AG_Eyes",          "AG_Face",       "AG_FingersLeft",
    "AG_FingersRight", "AG_FootLeft",    "AG_FootRight",  "AG_Hair",          "AG_HandLeft",   "AG_HandRight",
    "AG_Head",         "AG_IndexFLeft",  "AG_IndexFRight", "AG_LegLeft",      "AG_LegRight",   "AG_Mouth",
    "AG_Neck",         "AG_Root",        "AG_ShoulderLeft", "AG_ShoulderRight", "AG_Skirt",    "AG_Tail",
    "AG_ThumbLeft",    "AG_ThumbRight",
};

} // namespace

const Symbol& SceneConstants::AbsoluteNode() {
    static const Symbol name("absoluteNode");
    return name;
}

const String& SceneConstants::TransitionMapModuleFile() {
    static const String* const name = new String("module_transition_map.prop");
    return *name;
}

const String& SceneConstants::AnimationGroupPropertiesFile() {
    static const String* const name = new String("anim_group_properties.prop");
    return *name;
}

const Symbol& SceneConstants::TransitionMapKey() {
    static const Symbol key("Transition Map- Map");
    return key;
}

const char* SceneConstants::GetAnimationGroupText(int32_t group) {
    return group >= 0 && group < kAnimationGroupCount ? kAnimationGroups[group] : "";
}

const Symbol& SceneConstants::GetAnimationGroupName(int32_t group) {
    static const Symbol* const names = [] {
        Symbol* made = new Symbol[kAnimationGroupCount];
        for (int32_t i = 0; i < kAnimationGroupCount; ++i) made[i] = Symbol(kAnimationGroups[i]);
        return made;
    }();
    static const Symbol none;
    return group >= 0 && group < kAnimationGroupCount ? names[group] : none;
}
