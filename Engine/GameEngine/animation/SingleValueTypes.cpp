// The constant values of every animated value type, instantiated once.

#include "GameEngine/animation/AnimatedValueTypes.h"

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

void RegisterAnimatedValueTypes() {
    TypeDescriptionOf<AnimationValueInterfaceBase>();
    TypeDescriptionOf<KeyframedValueInterface>();
#define ENGINE_PUBLISH_TRACK(...) PublishTrack<__VA_ARGS__>();
    ENGINE_KEYFRAMED_VALUE_TYPES(ENGINE_PUBLISH_TRACK)
#undef ENGINE_PUBLISH_TRACK
#define ENGINE_PUBLISH_SINGLE(...) TypeDescriptionOf<SingleValue<__VA_ARGS__>>();
    ENGINE_SINGLE_VALUE_TYPES(ENGINE_PUBLISH_SINGLE)
#undef ENGINE_PUBLISH_SINGLE
    TypeDescriptionOf<SingleContributionValue<float>>();
}
