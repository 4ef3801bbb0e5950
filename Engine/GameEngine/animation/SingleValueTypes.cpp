// The constant values of every animated value type, instantiated once.

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/PackedSingleValues.h"

#define ENGINE_INSTANTIATE_SINGLE_VALUE(...)                                                                       \
    template class SingleValue<__VA_ARGS__>;                                                                       \
    template MetaClassDescription* TypeDescriptionOf<SingleValue<__VA_ARGS__>>();
ENGINE_SINGLE_VALUE_TYPES(ENGINE_INSTANTIATE_SINGLE_VALUE)
#undef ENGINE_INSTANTIATE_SINGLE_VALUE

template class SingleContributionValue<float>;
template MetaClassDescription* TypeDescriptionOf<SingleContributionValue<float>>();

namespace {

template <class T>
void PublishTrack() {
    TypeDescriptionOf<KeyframedValue<T>>();
    TypeDescriptionOf<KeyframedSample<T>>();
    TypeDescriptionOf<AnimatedValueInterface<T>>();
}

} // namespace

std::vector<MetaClassDescription*> RegisterAnimatedValueTypes() {
    TypeDescriptionOf<AnimationValueInterfaceBase>();
    TypeDescriptionOf<KeyframedValueInterface>();
    std::vector<MetaClassDescription*> families;
    families.reserve(99);
#define ENGINE_PUBLISH_FAMILIES(...)                                                                               \
    families.push_back(TypeDescriptionOf<KeyframedValue<__VA_ARGS__>>());                                          \
    families.push_back(TypeDescriptionOf<CompressedKeys<__VA_ARGS__>>());                                          \
    families.push_back(TypeDescriptionOf<SingleValue<__VA_ARGS__>>());
    ENGINE_ANIMATED_VALUE_REGISTRATION_ORDER(ENGINE_PUBLISH_FAMILIES)
#undef ENGINE_PUBLISH_FAMILIES
    // The keys, key arrays and typed interfaces of every track, the chore handle's track among them.
#define ENGINE_PUBLISH_TRACK(...) PublishTrack<__VA_ARGS__>();
    ENGINE_KEYFRAMED_VALUE_TYPES(ENGINE_PUBLISH_TRACK)
#undef ENGINE_PUBLISH_TRACK
    TypeDescriptionOf<SingleContributionValue<float>>();
    TypeDescriptionOf<CompressedPathBlockingValue>();
    TypeDescriptionOf<SingleVector3Value>();
    TypeDescriptionOf<SingleQuaternionValue>();
    return families;
}
