#include "GameEngine/app/ProgramTypeRegistration.h"

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/meta/EngineTypeRegistration.h"

// The input mappers' handle mixer, instantiated here once like the engine's own.
template class AnimationMixer<Handle<InputMapper>>;
template void MixActiveValues<Handle<InputMapper>>(AnimationMixerBase&, ComputedValue<Handle<InputMapper>>&, float);
template MetaClassDescription* TypeDescriptionOf<AnimationMixer<Handle<InputMapper>>>();

namespace {

void RegisterProgramTypes() {
    TypeDescriptionOf<InputMapper>();
    TypeDescriptionOf<Handle<InputMapper>>();
    TypeDescriptionOf<InputMapper::RawEvent>();
}

void InstallProgramHandleMixer() { InstallNewHandleMixer<InputMapper>(); }

MetaClassDescription* EventMappingType() { return TypeDescriptionOf<InputMapper::EventMapping>(); }

} // namespace

void InstallProgramTypeRegistration() {
    MetaRegistration::InstallProgramTypeRegistration(&RegisterProgramTypes);
    MetaRegistration::InstallProgramEventMappingType(&EventMappingType);
    InstallProgramHandleMixers(&InstallProgramHandleMixer);
}

void RemoveProgramTypeRegistration() {
    MetaRegistration::InstallProgramTypeRegistration(nullptr);
    MetaRegistration::InstallProgramEventMappingType(nullptr);
    InstallProgramHandleMixers(nullptr);
}
