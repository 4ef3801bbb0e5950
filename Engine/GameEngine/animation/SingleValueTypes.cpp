// The constant values of every animated value type, instantiated once.

#include "GameEngine/animation/AnimatedValueTypes.h"

#define ENGINE_INSTANTIATE_SINGLE_VALUE(...)                                                                       \
    template class SingleValue<__VA_ARGS__>;                                                                       \
    template MetaClassDescription* TypeDescriptionOf<SingleValue<__VA_ARGS__>>();
ENGINE_SINGLE_VALUE_TYPES(ENGINE_INSTANTIATE_SINGLE_VALUE)
#undef ENGINE_INSTANTIATE_SINGLE_VALUE

template class SingleContributionValue<float>;
template MetaClassDescription* TypeDescriptionOf<SingleContributionValue<float>>();
