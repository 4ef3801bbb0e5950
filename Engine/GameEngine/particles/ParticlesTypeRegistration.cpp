/*
 * Instantiates the handle mixers for particle properties and sprites, and supplies both mixed
 * handle types when RegisterParticlesHandleTypes is called.
 */
#include "GameEngine/particles/ParticlesTypeRegistration.h"

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticleSprite.h"

ENGINE_INSTANTIATE_HANDLE_MIXER(ParticleProperties)
ENGINE_INSTANTIATE_HANDLE_MIXER(ParticleSprite)

void RegisterParticlesHandleTypes() {
    SupplyMixedHandleType<ParticleProperties>();
    SupplyMixedHandleType<ParticleSprite>();
}
