/*
 * Registers the preset number as the type's one meta member.
 */
#include "GameEngine/sound/SoundReverbPreset.h"

void MetaTypeSetUp<SoundReverbPreset>::Describe(MetaTypeBuilder<SoundReverbPreset>& b) {
    b.Member("mPreset", &SoundReverbPreset::mPreset);
}
