#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"

#include <cstdint>

// Names the scene, agent and animation code share: file names that are looked up as resources and keys and
// value names matched by the CRC of their text, so every text here is data, letter for letter. Each is built
// on first use and kept to program exit. The agents' record keys are AgentSceneKeys; the module files are
// AgentModules::GetModuleSetName.
struct SceneConstants {
    // The animated value that carries a whole node (or camera) transform in an animation.
    static const Symbol& AbsoluteNode();
    static const String& TransitionMapModuleFile();   // "module_transition_map.prop"
    static const String& AnimationGroupPropertiesFile(); // "anim_group_properties.prop"
    static const Symbol& TransitionMapKey();          // "Transition Map- Map", a Handle<TransitionMap>

    // The animation groups: the keys of the animation-group set, in their fixed order.
    static constexpr int32_t kAnimationGroupCount = 32;
    static const char* GetAnimationGroupText(int32_t group); // "" outside the groups
    static const Symbol& GetAnimationGroupName(int32_t group); // the empty Symbol outside the groups
};
