/*
 * Describes the sprite sheet to the meta system, so that its texture handle, grid, size, blend
 * mode and frame ranges can be handled by member name, and looks up a frame range by name.
 * FindAnimation supplies the index that GetFrameCount takes.
 */
#include "GameEngine/particles/ParticleSprite.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/RxTexture.h"

ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DCArray<ParticleSprite::Animation>)
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(SArray<Handle<RxTexture>, 1>)

int32_t ParticleSprite::FindAnimation(const Symbol& name) const {
    // The scan stops at the first match, so a later animation of the same name is not found by
    // name. The -1 for no match can go straight into GetFrameCount, which answers 0 for it.
    for (int32_t i = 0; i < mAnimations.GetSize(); ++i)
        if (mAnimations[i].mName == name) return i;
    return -1;
}

// userData must point to a String. A null argument fails before the name is touched.
int32_t ParticleSprite::MetaOperation_AssignName(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    static_cast<ParticleSprite*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<ParticleSprite>::Describe(MetaTypeBuilder<ParticleSprite>& b) {
    b.Extension("sprite");
    b.Member("mName", &ParticleSprite::mName);
    b.Member("mhTexture", &ParticleSprite::mhTexture);
    b.Member("mTextureX", &ParticleSprite::mTextureX);
    b.Member("mTextureY", &ParticleSprite::mTextureY);
    b.Member("mSpriteSize", &ParticleSprite::mSpriteSize);
    b.Member("mBlendMode", &ParticleSprite::mBlendMode);
    b.Member("mAnimations", &ParticleSprite::mAnimations);
    b.Operation(MetaOperation_AssignName, &ParticleSprite::MetaOperation_AssignName);
}

void MetaTypeSetUp<ParticleSprite::Animation>::Describe(MetaTypeBuilder<ParticleSprite::Animation>& b) {
    b.Member("mName", &ParticleSprite::Animation::mName);
    b.Member("mStartFrame", &ParticleSprite::Animation::mStartFrame);
    b.Member("mFrameCount", &ParticleSprite::Animation::mFrameCount);
}
