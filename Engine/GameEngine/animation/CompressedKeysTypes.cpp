// The compressed key tracks of every animated value type but the chore handle, instantiated once.

#include "GameEngine/animation/AnimatedValueTypes.h"

#define ENGINE_INSTANTIATE_COMPRESSED_KEYS(...)                                                                    \
    template class CompressedKeys<__VA_ARGS__>;                                                                    \
    template MetaClassDescription* TypeDescriptionOf<CompressedKeys<__VA_ARGS__>>();
ENGINE_SINGLE_VALUE_TYPES(ENGINE_INSTANTIATE_COMPRESSED_KEYS)
#undef ENGINE_INSTANTIATE_COMPRESSED_KEYS
