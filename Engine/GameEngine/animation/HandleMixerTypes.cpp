#include "GameEngine/animation/HandleMixerTypes.h"

namespace {

template <class X>
void PublishHandleType() {
    TypeDescriptionOf<X>();
    TypeDescriptionOf<Handle<X>>();
}

void (*spProgramHandleMixers)() = nullptr;

} // namespace

void RegisterHandleTypes() {
#define ENGINE_PUBLISH_HANDLE(...) PublishHandleType<__VA_ARGS__>();
    ENGINE_COMPUTED_HANDLE_TYPES(ENGINE_PUBLISH_HANDLE)
#undef ENGINE_PUBLISH_HANDLE
}

void RegisterHandleMixers() {
#define ENGINE_INSTALL_HANDLE_MIXER(...) InstallNewHandleMixer<__VA_ARGS__>();
    ENGINE_MIXED_HANDLE_TYPES_A1(ENGINE_INSTALL_HANDLE_MIXER)
    if (spProgramHandleMixers) spProgramHandleMixers();
    ENGINE_MIXED_HANDLE_TYPES_A2(ENGINE_INSTALL_HANDLE_MIXER)
    ENGINE_MIXED_HANDLE_TYPES_B(ENGINE_INSTALL_HANDLE_MIXER)
#undef ENGINE_INSTALL_HANDLE_MIXER
}

void InstallProgramHandleMixers(void (*install)()) { spProgramHandleMixers = install; }
