#pragma once

#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"

#include <cstdint>

// A curve from a value's contribution (read on its time axis) to the contribution a bone of one animation
// group takes.
class TransitionRemapper {
public:
    // A straight start at 0 bending smoothly into 1 at 1.
    TransitionRemapper();
    KeyframedValue<float> mRemapKeys;
};

class ResourceConcreteLocation;
class AnimationValueInterfaceBase;

// A float value at a time with full contribution and no controller: its value plus its additive part.
float EvaluateFloatValue(AnimationValueInterfaceBase* value, float time);

// How strongly a playing skeleton animation drives each bone, per animation group (file extension "tmap").
// A chore names one for its values; when such a value joins a mixer, every entry of the map learns its
// group's priority from "anim_group_properties.prop". Playing the curves comes with the skeleton code.
class TransitionMap {
public:
    TransitionMap();

    struct TransitionMapInfo {
        // Filled when the map is linked to a mixer entry: the mPriority of the group named like the entry,
        // 0 when the group has no settings. Neither described nor stored.
        int32_t mGroupPriority = 0;
        TransitionRemapper mRemapper;
    };

    // Keyed by animation group name, in byte order.
    Map<String, TransitionMapInfo> mTransitionRemappers;

    // The module set giving agents a transition map ("module_transition_map.prop"), and the animation groups'
    // colours and priorities ("anim_group_properties.prop", written only where the project keeps its
    // primitive properties).
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    // The animation-group defaults, for the set above.
    static void AddAnimGroupDefaults(PropertySet& set);
};

template <>
struct MetaTypeName<TransitionRemapper> {
    static constexpr auto kName = MetaName("TransitionRemapper");
};
template <>
struct MetaTypeSetUp<TransitionRemapper> {
    static void Describe(MetaTypeBuilder<TransitionRemapper>& b);
};
template <>
struct MetaTypeName<TransitionMap::TransitionMapInfo> {
    static constexpr auto kName = MetaName("TransitionMap::TransitionMapInfo");
};
template <>
struct MetaTypeSetUp<TransitionMap::TransitionMapInfo> {
    static void Describe(MetaTypeBuilder<TransitionMap::TransitionMapInfo>& b);
};
template <>
struct MetaTypeName<TransitionMap> {
    static constexpr auto kName = MetaName("TransitionMap");
};
template <>
struct MetaTypeSetUp<TransitionMap> {
    static void Describe(MetaTypeBuilder<TransitionMap>& b);
};
