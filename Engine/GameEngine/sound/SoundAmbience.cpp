/*
 * Describes the two ambience types to the meta system, pairing a name string with each described
 * field. AmbienceDefinition's mRefCount is not described, as it counts the sharers of one copy in
 * memory and is no part of the authored data.
 */
#include "GameEngine/sound/SoundAmbience.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/sound/SoundContainers.h"

void MetaTypeSetUp<SoundAmbience::EventContext>::Describe(MetaTypeBuilder<SoundAmbience::EventContext>& b) {
    b.Member("mEventname", &SoundAmbience::EventContext::mEventname);
    b.Member("mPlayChance", &SoundAmbience::EventContext::mPlayChance);
    b.Member("mSilentTimeRange", &SoundAmbience::EventContext::mSilentTimeRange);
    b.Member("mPlayTimeRange", &SoundAmbience::EventContext::mPlayTimeRange);
    b.Member("mVolumeRangedB", &SoundAmbience::EventContext::mVolumeRangedB);
    b.Member("mVolumeFadeTimeRange", &SoundAmbience::EventContext::mVolumeFadeTimeRange);
}

void MetaTypeSetUp<SoundAmbience::AmbienceDefinition>::Describe(MetaTypeBuilder<SoundAmbience::AmbienceDefinition>& b) {
    b.Extension("ambience");
    b.Member("mEvents", &SoundAmbience::AmbienceDefinition::mEvents);
}
