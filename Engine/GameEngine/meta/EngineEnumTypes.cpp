/*
 * Gives the enum value types their value names and the two plain structs their members, each
 * through a MetaTypeSetUp Describe function that fills the builder it is handed. The explicit
 * instantiations at the end place the matching TypeDescriptionOf getters in this unit, where the
 * start-up table of registered names can link to them. The numbers are written out here rather
 * than taken from the enumerators, so a changed value has to be changed in the header as well.
 */
#include "GameEngine/meta/EngineEnumTypes.h"

#include "GameEngine/meta/MetaTrivialOperations.h"

void MetaTypeSetUp<EnumRenderMaskWrite>::Describe(MetaTypeBuilder<EnumRenderMaskWrite>& b) {
    DescribeEnum(b, {{"eRenderMaskWrite_None", 1}, {"eRenderMaskWrite_Set", 2}, {"eRenderMaskWrite_Clear", 3}});
}

void MetaTypeSetUp<EnumRenderMaskTest>::Describe(MetaTypeBuilder<EnumRenderMaskTest>& b) {
    DescribeEnum(b, {{"eRenderMaskTest_None", 1}, {"eRenderMaskTest_Set", 2}, {"eRenderMaskTest_Clear", 3}});
}

void MetaTypeSetUp<EnumTextOrientationType>::Describe(MetaTypeBuilder<EnumTextOrientationType>& b) {
    // The texts here are not the enumerators' own spellings: "Screen" stands for eScreen, 0.
    // Renaming an enumerator therefore leaves the registered text as it was.
    DescribeEnum(b, {{"Screen", 0}, {"WorldZ", 1}, {"WorldXYZ", 2}});
}

void MetaTypeSetUp<EnumDepthOfFieldType>::Describe(MetaTypeBuilder<EnumDepthOfFieldType>& b) {
    DescribeEnum(b, {{"eDepthOfFieldType_Default", 1}, {"eDepthOfFieldType_Brush", 2}});
}

void MetaTypeSetUp<EnumParticleAffectorType>::Describe(MetaTypeBuilder<EnumParticleAffectorType>& b) {
    DescribeEnum(b, {{"eParticleAffector_Force", 1},
                     {"eParticleAffector_Attractor", 2},
                     {"eParticleAffector_KillPlane", 3},
                     {"eParticleAffector_KillBox", 4},
                     {"eParticleAffector_CollisionPlane", 5}});
}

void MetaTypeSetUp<EnumEmitterSpawnShape>::Describe(MetaTypeBuilder<EnumEmitterSpawnShape>& b) {
    DescribeEnum(b, {{"eEmitterSpawn_Box", 1}, {"eEmitterSpawn_Sphere", 2}});
}

void MetaTypeSetUp<MovieCaptureInfo::EnumCompressorType>::Describe(
    MetaTypeBuilder<MovieCaptureInfo::EnumCompressorType>& b) {
    DescribeEnum(b, {{"Uncompressed", 1}, {"CVID", 2}, {"IV32", 3}, {"MSVC", 4}, {"IV50", 5}});
}

void MetaTypeSetUp<MovieCaptureInfo>::Describe(MetaTypeBuilder<MovieCaptureInfo>& b) {
    // Both members go in under the names and in the order the struct declares; mCType has a
    // description of its own, made from the nested enum type.
    b.Member("mFPS", &MovieCaptureInfo::mFPS);
    b.Member("mCType", &MovieCaptureInfo::mCType);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
}

void MetaTypeSetUp<FilterArea>::Describe(MetaTypeBuilder<FilterArea>& b) { b.Member("mText", &FilterArea::mText); }

// An explicit instantiation emits the getter even though nothing in this unit calls it.
template MetaClassDescription* TypeDescriptionOf<EnumRenderMaskWrite>();
template MetaClassDescription* TypeDescriptionOf<EnumRenderMaskTest>();
template MetaClassDescription* TypeDescriptionOf<EnumTextOrientationType>();
template MetaClassDescription* TypeDescriptionOf<EnumDepthOfFieldType>();
template MetaClassDescription* TypeDescriptionOf<EnumParticleAffectorType>();
template MetaClassDescription* TypeDescriptionOf<EnumEmitterSpawnShape>();
template MetaClassDescription* TypeDescriptionOf<MovieCaptureInfo::EnumCompressorType>();
template MetaClassDescription* TypeDescriptionOf<MovieCaptureInfo>();
template MetaClassDescription* TypeDescriptionOf<FilterArea>();
