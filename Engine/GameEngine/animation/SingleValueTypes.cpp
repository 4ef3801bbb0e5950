// The constant values of animation's own value types, instantiated once, and the descriptions animated values
// share.

#include "GameEngine/animation/AnimatedValueInstances.h"

ENGINE_ANIMATION_ANIMATED_VALUE_TYPES(ENGINE_INSTANTIATE_SINGLE_VALUE)

template class SingleContributionValue<float>;
template MetaClassDescription* TypeDescriptionOf<SingleContributionValue<float>>();

void RegisterAnimatedValueInterfaces() {
    TypeDescriptionOf<AnimationValueInterfaceBase>();
    TypeDescriptionOf<KeyframedValueInterface>();
}

void RegisterAnimationValueExtras() {
    TypeDescriptionOf<SingleContributionValue<float>>();
    TypeDescriptionOf<CompressedPathBlockingValue>();
    TypeDescriptionOf<SingleVector3Value>();
    TypeDescriptionOf<SingleQuaternionValue>();
}
