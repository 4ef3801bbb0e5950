// The first half of the handle mixers, instantiated once.

#include "GameEngine/animation/HandleMixerTypes.h"

// Variadic, so a resource type whose own template arguments contain commas still arrives whole.
// The header defines the same macro, and a redefinition is legal only while both bodies match
// token for token: change them together.
#define ENGINE_INSTANTIATE_HANDLE_MIXER(...)                                                                       \
    template class AnimationMixer<Handle<__VA_ARGS__>>;                                                            \
    template void MixActiveValues<Handle<__VA_ARGS__>>(AnimationMixerBase&, ComputedValue<Handle<__VA_ARGS__>>&,   \
                                                        float);                                                    \
    template MetaClassDescription* TypeDescriptionOf<AnimationMixer<Handle<__VA_ARGS__>>>();
ENGINE_MIXED_HANDLE_TYPES_A(ENGINE_INSTANTIATE_HANDLE_MIXER)
#undef ENGINE_INSTANTIATE_HANDLE_MIXER
