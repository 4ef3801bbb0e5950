/*
 * Registers the stored members of both footstep bank types. The older bank's round-robin positions
 * are not described here, so code that takes over a stored bank must set them up itself.
 */
#include "GameEngine/sound/FootstepBanks.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/sound/SoundContainers.h"

void MetaTypeSetUp<FootSteps::FootstepBank>::Describe(MetaTypeBuilder<FootSteps::FootstepBank>& b) {
    b.Member("mSounds", &FootSteps::FootstepBank::mSounds);
    b.Member("mMaterialFootsteps", &FootSteps::FootstepBank::mMaterialFootsteps);
}

void MetaTypeSetUp<Footsteps2::FootstepBank>::Describe(MetaTypeBuilder<Footsteps2::FootstepBank>& b) {
    b.Member("mEventName", &Footsteps2::FootstepBank::mEventName);
    b.Member("mMaterialMap", &Footsteps2::FootstepBank::mMaterialMap);
}
