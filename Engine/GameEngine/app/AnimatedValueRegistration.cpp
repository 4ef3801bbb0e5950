#include "GameEngine/app/AnimatedValueRegistration.h"

std::vector<MetaClassDescription*> RegisterAnimatedValueTypes() {
    RegisterAnimatedValueInterfaces();
    std::vector<MetaClassDescription*> families;
    families.reserve(99);
#define ENGINE_PUBLISH_FAMILIES(...) PublishAnimatedValueFamilies<__VA_ARGS__>(families);
    ENGINE_ANIMATED_VALUE_REGISTRATION_ORDER(ENGINE_PUBLISH_FAMILIES)
#undef ENGINE_PUBLISH_FAMILIES
    // The keys, key arrays and typed interfaces of every track, the chore handle's track among them.
#define ENGINE_PUBLISH_TRACK(...) PublishAnimatedValueTrack<__VA_ARGS__>();
    ENGINE_KEYFRAMED_VALUE_TYPES(ENGINE_PUBLISH_TRACK)
#undef ENGINE_PUBLISH_TRACK
    RegisterAnimationValueExtras();
    return families;
}
