/*
 * Describes an audio file's name and length to the meta system, in declaration order.
 */
#include "GameEngine/sound/AudioData.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<AudioData>::Describe(MetaTypeBuilder<AudioData>& b) {
    b.Member("mFilename", &AudioData::mFilename);
    b.Member("mLength", &AudioData::mLength);
}
