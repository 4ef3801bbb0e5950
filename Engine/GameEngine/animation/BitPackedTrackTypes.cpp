/*
 * Requests the type description of each bit-packed track, of the skeleton pose and of its decoding
 * context. The returned pointers are dropped because the calls matter only for making the
 * descriptions available, so a new track type of this family needs its own line here.
 */
#include "GameEngine/animation/BitPackedTrackTypes.h"

#include "GameEngine/animation/BitPackedValueTracks.h"
#include "GameEngine/animation/CompressedPhonemeKeys.h"
#include "GameEngine/animation/CompressedSkeletonPoseContext.h"
#include "GameEngine/animation/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/CompressedVertexKeys.h"
#include "GameEngine/animation/SkeletonPose.h"

void RegisterBitPackedTrackTypes() {
    TypeDescriptionOf<SkeletonPose>();
    TypeDescriptionOf<CompressedSkeletonPoseContext>();
    TypeDescriptionOf<CompressedVector3Keys2>();
    TypeDescriptionOf<CompressedQuaternionKeys2>();
    TypeDescriptionOf<CompressedTransformKeys>();
    TypeDescriptionOf<CompressedPhonemeKeys>();
    TypeDescriptionOf<CompressedVertexPositionKeys>();
    TypeDescriptionOf<CompressedVertexNormalKeys>();
    TypeDescriptionOf<CompressedSkeletonPoseKeys>();
}
