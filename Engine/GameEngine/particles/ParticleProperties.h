#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/chore/ChoreType.h"
#include "GameEngine/render/ParticlePropertySamples.h"

#include <cstdint>
#include <memory>

class RxTexture;

// The properties that describe how particles change over their life: named animations, each with an optional
// chore and sample table, and up to three property textures for drawing. Copies share the samples, chores and
// textures of the copied object by counted reference: a chore through its handle, whose in-memory record
// holds it; the last holder's Clear takes it down.
class ParticleProperties {
public:
    static constexpr int32_t kTextureSlots = 3;
    static constexpr uint32_t eDataChore = 0x1;
    static constexpr uint32_t eDataSamples = 0x2;

    struct AnimationParams {
        Vector3 mPositionMin;
        Vector3 mPositionMax;
    };

    struct Animation {
        Symbol mName;
        AnimationParams mParams;
        Flags mDataFlags;
        std::shared_ptr<ParticlePropertySamples> mpSamples;
        Handle<Chore> mhChore; // the record holds the chore, pinned against the object cache
    };

    ParticleProperties() = default;
    ParticleProperties(const ParticleProperties&) = default;
    // Lets go of its own chores first, as Clear does.
    ParticleProperties& operator=(const ParticleProperties& other);
    ~ParticleProperties() { Clear(); }

    // Index of the first animation named so; -1 when none.
    int32_t FindAnimation(const Symbol& name) const;
    RxTexture* GetTexture(int32_t slot) const;
    void SetTexture(int32_t slot, RxTexture* texture);
    void Clear();
    // Gives the chore (from the Chore description's New) an in-memory record named after it, pinned, as the
    // animation's chore; a name another record holds gets a made name. False, with the chore deleted, when
    // no record can be had.
    static bool RegisterAnimationChore(Animation& animation, Chore* chore);
    // Lets go of the animation's chore; the last holder unpins the record, deletes the chore and discards
    // the record from the object cache.
    static void DetachAnimationChore(Animation& animation);

    String mName;
    std::shared_ptr<RxTexture> mpTextures[kTextureSlots]; // released as render resources by the last holder
    DCArray<Animation> mAnimations;
    Flags mTextureFlags;
    int32_t mTextureCount = kTextureSlots;

    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
};

template <>
struct MetaTypeName<ParticleProperties> {
    static constexpr auto kName = MetaName("ParticleProperties");
};
template <>
struct MetaTypeSetUp<ParticleProperties> {
    static void Describe(MetaTypeBuilder<ParticleProperties>& b);
};
template <>
struct MetaTypeName<ParticleProperties::Animation> {
    static constexpr auto kName = MetaName("ParticleProperties::Animation");
};
template <>
struct MetaTypeSetUp<ParticleProperties::Animation> {
    static void Describe(MetaTypeBuilder<ParticleProperties::Animation>& b);
};
template <>
struct MetaTypeName<ParticleProperties::AnimationParams> {
    static constexpr auto kName = MetaName("ParticleProperties::AnimationParams");
};
template <>
struct MetaTypeSetUp<ParticleProperties::AnimationParams> {
    static void Describe(MetaTypeBuilder<ParticleProperties::AnimationParams>& b);
};
