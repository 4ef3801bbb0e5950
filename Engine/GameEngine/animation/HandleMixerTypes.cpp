#include "GameEngine/animation/HandleMixerTypes.h"

namespace {

// One entry per resource type: an entry belongs to one description's list.
template <class X>
struct NewHandleMixerEntry {
    static inline MetaOperationEntry sEntry{};
};

template <class X>
void PublishHandleType() {
    TypeDescriptionOf<X>();
    TypeDescriptionOf<Handle<X>>();
}

template <class X>
void InstallNewHandleMixer() {
    TypeDescriptionOf<X>();
    MetaClassDescription* type = TypeDescriptionOf<Handle<X>>();
    TypeDescriptionOf<AnimationMixer<Handle<X>>>();
    MetaOperationEntry& entry = NewHandleMixerEntry<X>::sEntry;
    // Installed once: a second registration finds its own entry in place.
    if (type->GetOperation(MetaOperation_NewAnimationMixer)) return;
    entry.mId = MetaOperation_NewAnimationMixer;
    entry.mFn = &AnimationMixer<Handle<X>>::MetaOperation_NewAnimationMixer;
    entry.mpNext = nullptr;
    type->InstallOperation(&entry);
}

} // namespace

void RegisterHandleTypes() {
#define ENGINE_PUBLISH_HANDLE(...) PublishHandleType<__VA_ARGS__>();
    ENGINE_COMPUTED_HANDLE_TYPES(ENGINE_PUBLISH_HANDLE)
#undef ENGINE_PUBLISH_HANDLE
}

void RegisterHandleMixers() {
#define ENGINE_INSTALL_HANDLE_MIXER(...) InstallNewHandleMixer<__VA_ARGS__>();
    ENGINE_MIXED_HANDLE_TYPES(ENGINE_INSTALL_HANDLE_MIXER)
#undef ENGINE_INSTALL_HANDLE_MIXER
}
