#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>

class RxTexture;

// The sprite sheet particles are drawn with: one texture cut into a grid of frames, the blend mode used when
// the emitter asks for the default, and named frame ranges.
class ParticleSprite {
public:
    struct Animation {
        Symbol mName;
        int32_t mStartFrame = 0;
        int32_t mFrameCount = 0;
    };

    ParticleSprite() { mBlendMode.mVal = BlendMode::eAlpha; }

    // Index of the first animation named so; -1 when none.
    int32_t FindAnimation(const Symbol& name) const;
    // The frame count of an animation, 0 for an index without one.
    int32_t GetFrameCount(int32_t animation) const {
        return animation >= 0 && animation < mAnimations.GetSize() ? mAnimations[animation].mFrameCount : 0;
    }

    String mName;
    SArray<Handle<RxTexture>, 1> mhTexture;
    int32_t mTextureX = 1;
    int32_t mTextureY = 1;
    Vector2 mSpriteSize{1.0f, 1.0f};
    BlendMode mBlendMode;
    DCArray<Animation> mAnimations;

    static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
};

template <>
struct MetaTypeName<ParticleSprite> {
    static constexpr auto kName = MetaName("ParticleSprite");
};
template <>
struct MetaTypeSetUp<ParticleSprite> {
    static void Describe(MetaTypeBuilder<ParticleSprite>& b);
};
template <>
struct MetaTypeName<ParticleSprite::Animation> {
    static constexpr auto kName = MetaName("ParticleSprite::Animation");
};
template <>
struct MetaTypeSetUp<ParticleSprite::Animation> {
    static void Describe(MetaTypeBuilder<ParticleSprite::Animation>& b);
};
