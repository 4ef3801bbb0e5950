/*
 * Instantiates the mixer templates for the listed value types and gives each type's description an
 * operation that makes its mixer. NewAnimationMixer then works from a description alone: it looks
 * the operation up, runs it and takes the mixer from the parameter block. That lookup depends on
 * RegisterMixerOperations having run first.
 */
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/SkeletonPoseMixer.h"

#define ENGINE_INSTANTIATE_MIXER(...)                                                                              \
    template class AnimationMixer<__VA_ARGS__>;                                                                    \
    template void MixActiveValues<__VA_ARGS__>(AnimationMixerBase&, ComputedValue<__VA_ARGS__>&, float);           \
    template MetaClassDescription* TypeDescriptionOf<AnimationMixer<__VA_ARGS__>>();
ENGINE_MIXED_VALUE_TYPES(ENGINE_INSTANTIATE_MIXER)
#undef ENGINE_INSTANTIATE_MIXER

int32_t MixerOpDefault(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Fail; }

AnimationMixerBase* NewAnimationMixer(MetaClassDescription* valueType) {
    if (!valueType) return nullptr;
    MetaOperationFn create = valueType->GetOperation(MetaOperation_NewAnimationMixer);
    // A type without the operation gets a default that only answers failure, so the result stays
    // as NewAnimationMixerParams initialises it.
    if (!create) create = &MixerOpDefault;
    NewAnimationMixerParams params;
    create(nullptr, valueType, nullptr, &params);
    return params.mpMixer;
}

namespace {

// One entry per value type: an entry belongs to one description's list.
template <class T>
struct NewMixerEntry {
    static inline MetaOperationEntry sEntry{};
};

template <class T>
void InstallNewMixer() {
    // Asked for before the early return, so the mixer's description is requested even when the
    // type keeps its own operation.
    TypeDescriptionOf<AnimationMixer<T>>();
    MetaClassDescription* type = TypeDescriptionOf<T>();
    // This test also keeps a repeated call from linking the one static entry into the list twice.
    if (!type || type->GetOperation(MetaOperation_NewAnimationMixer)) return;
    MetaOperationEntry& entry = NewMixerEntry<T>::sEntry;
    entry.mId = MetaOperation_NewAnimationMixer;
    entry.mFn = &AnimationMixer<T>::MetaOperation_NewAnimationMixer;
    entry.mpNext = nullptr;
    type->InstallOperation(&entry);
}

} // namespace

void RegisterMixerOperations() {
#define ENGINE_INSTALL_MIXER(...) InstallNewMixer<__VA_ARGS__>();
    ENGINE_MIXED_VALUE_TYPES(ENGINE_INSTALL_MIXER)
#undef ENGINE_INSTALL_MIXER
    RegisterSkeletonPoseMixer();
}
