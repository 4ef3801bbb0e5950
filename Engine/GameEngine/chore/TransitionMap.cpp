/*
 * Supplies what transition maps start from: the curve of a new remapper, the colours and
 * priorities of the animation groups, and the property files that hold these settings. Bones are
 * not weighted here. Creating a map or building its description installs the hooks through which
 * mixing reads the curves and picks among them by group priority.
 */
#include "GameEngine/chore/TransitionMap.h"

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/ResourceGroupInfo.h"
#include "GameEngine/chore/TransitionMapMixing.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

// The end points leave the contribution as it is, so an untouched remapper still gives a bone
// nothing at 0 and full weight at 1.
TransitionRemapper::TransitionRemapper() {
    mRemapKeys.mName = Symbol("transition map");
    mRemapKeys.SetValueKind(2);
    mRemapKeys.mMinVal = 0.0f;
    mRemapKeys.mMaxVal = 1.0f;
    mRemapKeys.AddSample(0.0f, 0.0f, eTangentKnot);
    mRemapKeys.AddSample(1.0f, 1.0f, eTangentSmooth);
}

float EvaluateFloatValue(AnimationValueInterfaceBase* value, float time) {
    if (!value) return 0.0f;
    // The record is zeroed first, so a value that writes nothing evaluates to 0. The contribution
    // it reports does not scale the answer: a value of 0.5 with an additive part of 0.25 gives
    // 0.75.
    ComputedValue<float> result;
    result.mValue = 0.0f;
    result.mAdditiveValue = 0.0f;
    result.mContribution = 0.0f;
    // Full weight for every lane a value reads.
    static const float kFullWeights[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    value->ComputeValue(&result, nullptr, time, kFullWeights);
    return result.mValue + result.mAdditiveValue;
}

void TransitionMap::AddAnimGroupDefaults(PropertySet& set) {
    struct Group {
        const char* mName;
        Color mColor;
        int32_t mPriority;
    };
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    // Priorities rise from the whole body to its details: AG_Root 0, AG_BodyUpper 1, AG_ArmLeft 3,
    // AG_HandLeft 4, AG_FingersLeft 5, AG_IndexFLeft 6. Mixing lets the highest one win, so a bone
    // that belongs to both the arm and the hand follows the hand's curve when the map has both. A
    // new group needs a priority above the groups that contain it.
    const Group groups[] = {
        {"AG_ArmLeft", white, 3},       {"AG_ArmRight", white, 3},
        {"AG_BodyLower", white, 1},     {"AG_BodyUpper", white, 1},
        {"AG_BrowLeft", white, 6},      {"AG_BrowRight", white, 6},
        {"AG_Brows", white, 5},         {"AG_Extra", white, 4},
        {"AG_EyeLids", white, 5},       {"AG_Eyes", white, 5},
        {"AG_Face", Color(0.85f, 0.9f, 1.0f, 1.0f), 4},
        {"AG_FingersLeft", white, 5},   {"AG_FingersRight", white, 5},
        {"AG_FootLeft", white, 3},      {"AG_FootRight", white, 3},
        {"AG_Hair", white, 4},          {"AG_HandLeft", white, 4},
        {"AG_HandRight", white, 4},     {"AG_Head", Color(0.6f, 0.8f, 1.0f, 1.0f), 3},
        {"AG_IndexFLeft", white, 6},    {"AG_IndexFRight", white, 6},
        {"AG_LegLeft", white, 2},       {"AG_LegRight", white, 2},
        {"AG_Mouth", white, 5},         {"AG_Neck", Color(0.4f, 0.6f, 0.95f, 1.0f), 2},
        {"AG_Root", white, 0},          {"AG_ShoulderLeft", white, 2},
        {"AG_ShoulderRight", white, 2}, {"AG_Skirt", white, 2},
        {"AG_Tail", white, 3},          {"AG_ThumbLeft", white, 6},
        {"AG_ThumbRight", white, 6},
    };
    for (const Group& group : groups) {
        ResourceGroupInfo info;
        info.mColor = group.mColor;
        info.mPriority = group.mPriority;
        set.SetKeyValue<ResourceGroupInfo>(Symbol(group.mName), info, true);
    }
}

bool TransitionMap::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet module;
    // The key is set to an empty handle, so the module names the property without choosing a map.
    module.SetKeyValue<Handle<TransitionMap>>(Symbol("Transition Map- Map"), Handle<TransitionMap>(), true);
    const bool written = LoadPropertySetFromLocation(location, String("module_transition_map.prop"), module);
    Ptr<ResourceConcreteLocation> primitives =
        ResourceConcreteLocation::FindByName(Symbol("<Project>/Properties/Primitives/"));
    // A project without this location is no failure: the answer then depends on the module file
    // alone.
    if (!primitives) return written;
    PropertySet groups;
    AddAnimGroupDefaults(groups);
    // The call stands left of the && so that the group file is handled even when the module file
    // failed; the answer is true only if both succeeded.
    return LoadPropertySetFromLocation(primitives.Get(), String("anim_group_properties.prop"), groups) && written;
}

void MetaTypeSetUp<TransitionRemapper>::Describe(MetaTypeBuilder<TransitionRemapper>& b) {
    b.Member("mRemapKeys", &TransitionRemapper::mRemapKeys);
}

void MetaTypeSetUp<TransitionMap::TransitionMapInfo>::Describe(MetaTypeBuilder<TransitionMap::TransitionMapInfo>& b) {
    b.Member("mRemapper", &TransitionMap::TransitionMapInfo::mRemapper);
}

// Animation mixes with maps through chore's hooks, installed before any map exists or can be loaded.
TransitionMap::TransitionMap() { InstallChoreAnimationHooks(); }

void MetaTypeSetUp<TransitionMap>::Describe(MetaTypeBuilder<TransitionMap>& b) {
    InstallChoreAnimationHooks();
    b.Extension("tmap");
    b.Member("mTransitionRemappers", &TransitionMap::mTransitionRemappers);
}
