/*
 * Holds named particle animations with their chores, sample tables and property textures, and
 * reads, writes and releases them. MetaOperation_StreamMembers streams the described members
 * first, then the chores, samples and textures their flags announce, and passes each chore it
 * reads to RegisterAnimationChore; MetaOperation_StreamFinish then finishes the same parts. Chores
 * live in handle records pinned against the object cache, while samples and textures live in
 * shared pointers, so copies of an object share all three. Assignment, destruction and a corrupt
 * read go through Clear, which must detach the chores while their handles still exist.
 */
#include "GameEngine/particles/ParticleProperties.h"

#include "GameEngine/chore/Chore.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"

#include <cmath>
#include <cstring>

ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DCArray<ParticleProperties::Animation>)

namespace {

// Takes over the raw pointer; the last copy of the shared pointer gives the texture back through
// RxRenderResource::Release instead of delete. Wrap a texture once and copy the result, because a
// second wrap starts a separate count with a release of its own.
std::shared_ptr<RxTexture> HoldTexture(RxTexture* texture) {
    return std::shared_ptr<RxTexture>(texture, [](RxTexture* t) { RxRenderResource::Release(t); });
}

bool Succeeded(int32_t result) { return result == eMetaOp_Succeed; }

} // namespace

int32_t ParticleProperties::FindAnimation(const Symbol& name) const {
    for (int32_t i = 0; i < mAnimations.GetSize(); ++i)
        if (mAnimations[i].mName == name) return i;
    return -1;
}

// The pointer is borrowed: the slot keeps its hold, so it is good only while some object still
// shares that texture.
RxTexture* ParticleProperties::GetTexture(int32_t slot) const {
    return slot >= 0 && slot < kTextureSlots ? mpTextures[slot].get() : nullptr;
}

// The slot takes ownership of the texture, which must not already be held by a slot, since
// HoldTexture starts a new count. An out-of-range slot is ignored and the texture stays with the
// caller.
void ParticleProperties::SetTexture(int32_t slot, RxTexture* texture) {
    if (slot < 0 || slot >= kTextureSlots) return;
    mpTextures[slot] = texture ? HoldTexture(texture) : nullptr;
    // The bit follows the pointer, since StreamMembers goes by the bit: slot 2 sets or clears 1 <<
    // 2 = 0x4. The count is left alone.
    mTextureFlags.Assign(1u << slot, texture != nullptr);
}

ParticleProperties& ParticleProperties::operator=(const ParticleProperties& other) {
    // Without this check Clear would empty the source before anything is copied.
    if (this == &other) return *this;
    // Overwriting mAnimations directly would bypass DetachAnimationChore, and a chore last held
    // here would stay pinned in its record.
    Clear();
    mName = other.mName;
    for (int32_t slot = 0; slot < kTextureSlots; ++slot) mpTextures[slot] = other.mpTextures[slot];
    mAnimations = other.mAnimations;
    mTextureFlags = other.mTextureFlags;
    mTextureCount = other.mTextureCount;
    return *this;
}

bool ParticleProperties::RegisterAnimationChore(Animation& animation, Chore* chore) {
    if (!chore) return false;
    MetaClassDescription* type = TypeDescriptionOf<Chore>();
    // When the name is already in the table this can answer that older record, which holds another
    // object; the comparison with chore below tells the two cases apart.
    HandleBase handle = HandleObjectInfoTable::FindOrCreateIfAbsent(
        ResourceAddress(Symbol(chore->mName), eResourceScheme_OxCache), chore, type);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // Two property files may name their chores alike: each keeps its own.
    if (!record || record == HandleObjectInfo::EmptyRecord() || record->GetObject() != chore) {
        handle = HandleObjectInfoTable::CreateForObject(chore, type, true);
        record = handle.GetHandleObjectInfo();
    }
    // The same test again, now for whichever record was obtained last. On failure the chore is
    // deleted here, so the caller must not touch it, and the animation keeps the chore it had.
    if (!record || record == HandleObjectInfo::EmptyRecord() || record->GetObject() != chore) {
        type->Delete(chore);
        return false;
    }
    record->AddFlags(HandleObjectInfo::eNonPurgable);
    // The old chore goes only once the new one has a record, so a failed registration loses
    // nothing.
    DetachAnimationChore(animation);
    animation.mhChore = Handle<Chore>(handle);
    return true;
}

// Counts decide who deletes. With two copies sharing a chore the record has three references, two
// handles and the table's: the first detach only discards its handle, the second finds 2 and
// deletes the chore.
void ParticleProperties::DetachAnimationChore(Animation& animation) {
    HandleObjectInfo* record = animation.mhChore.GetHandleObjectInfo();
    if (!record || record == HandleObjectInfo::EmptyRecord()) {
        animation.mhChore.Clear();
        return;
    }
    // This handle and the table's reference: no copy holds the chore any more.
    if (record->GetRefCount() <= 2) {
        record->ClearFlags(HandleObjectInfo::eNonPurgable);
        if (void* chore = record->GetObject()) {
            // The record is emptied before the deletion, so it never points at a deleted chore.
            record->SetObject(nullptr);
            record->GetTypeDescription()->Delete(chore);
        }
    }
    ObjectCache::DiscardHandle(animation.mhChore);
}

// Leaves mName and mTextureCount as they are. The animations array is emptied last because the
// loop needs its handles to detach the chores.
void ParticleProperties::Clear() {
    for (int32_t i = 0; i < mAnimations.GetSize(); ++i) {
        mAnimations[i].mpSamples.reset();
        DetachAnimationChore(mAnimations[i]);
    }
    for (auto& texture : mpTextures) texture.reset();
    mTextureFlags = Flags();
    mAnimations.Clear();
}

// Stream order is the described members, then for each animation its chore and its samples, then
// the textures by slot. With animation flags 0x1 and 0x3, texture flags 0x5 and a count of 3, that
// is chore, chore, samples, texture 0, texture 2. Reading and writing share this path, so a change
// of order changes the file format.
int32_t ParticleProperties::MetaOperation_StreamMembers(void* object, MetaClassDescription* type,
                                                        MetaMemberEntry* member, void* userData) {
    auto* props = static_cast<ParticleProperties*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!props || !stream) return eMetaOp_Fail;
    const bool reading = stream->mMode == eMetaStream_Read;
    // Must come first: when reading, it fills in the animations, flags and texture count that
    // decide what follows.
    int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (!Succeeded(result)) return result;
    // Only three slots exist: flags or a count asking for more are corrupt.
    if (props->mTextureCount < 0 || props->mTextureCount > kTextureSlots || (props->mTextureFlags.Bits() & ~0x7u)) {
        if (reading) props->Clear();
        return eMetaOp_Fail;
    }
    for (int32_t i = 0; i < props->mAnimations.GetSize(); ++i) {
        Animation& animation = props->mAnimations[i];
        if (animation.mDataFlags.Test(eDataChore)) {
            if (reading) {
                MetaClassDescription* choreType = TypeDescriptionOf<Chore>();
                auto* chore = static_cast<Chore*>(choreType->New());
                if (chore && Succeeded(MetaPerformOperation(chore, choreType, nullptr,
                                                            MetaOpId::MetaOperation_StreamMembers, stream))) {
                    // Registration takes the chore over and deletes it itself on failure, so only
                    // the branch for a failed read deletes it here.
                    if (!RegisterAnimationChore(animation, chore)) result = eMetaOp_Fail;
                } else {
                    choreType->Delete(chore);
                    result = eMetaOp_Fail;
                }
            } else {
                Chore* chore = animation.mhChore.GetObject();
                // A chore bit without a chore would write a file no reader can follow.
                if (!chore ||
                    !Succeeded(MetaPerformOperation(chore, TypeDescriptionOf<Chore>(), nullptr,
                                                    MetaOpId::MetaOperation_StreamMembers, stream)))
                    return eMetaOp_Fail;
            }
        }
        if (animation.mDataFlags.Test(eDataSamples)) {
            // A new table for each read, so samples shared with a copy of this object are not
            // overwritten.
            if (reading) animation.mpSamples = std::make_shared<ParticlePropertySamples>();
            if (!animation.mpSamples ||
                !Succeeded(MetaPerformOperation(animation.mpSamples.get(), TypeDescriptionOf<ParticlePropertySamples>(),
                                                nullptr, MetaOpId::MetaOperation_StreamMembers, stream)))
                result = eMetaOp_Fail;
        }
        // When writing, failed samples are only noted in the result and the loop goes on.
        if (reading && !Succeeded(result)) return result; // the rest of a broken file is not worth reading
    }
    // The check above keeps the count within the slots. Slots at or past the count are not
    // streamed, whatever their bits say.
    for (int32_t slot = 0; slot < props->mTextureCount; ++slot) {
        if (!props->mTextureFlags.Test(1u << slot)) continue;
        if (reading) {
            auto* texture = EngineNew<RxTexture>();
            if (!texture) return eMetaOp_Fail;
            // Held by its slot before it is streamed, so a texture whose read fails is still
            // released by Clear.
            props->mpTextures[slot] = HoldTexture(texture);
        }
        RxTexture* texture = props->mpTextures[slot].get();
        if (!texture || !Succeeded(MetaPerformOperation(texture, TypeDescriptionOf<RxTexture>(), nullptr,
                                                        MetaOpId::MetaOperation_StreamMembers, stream)))
            result = eMetaOp_Fail;
    }
    return result;
}

// Finishes the parts by pointer rather than by flag and skips null ones. A failure does not stop
// the loop: the remaining parts are still finished, and the failure shows in the answer.
int32_t ParticleProperties::MetaOperation_StreamFinish(void* object, MetaClassDescription* type,
                                                       MetaMemberEntry* member, void* userData) {
    auto* props = static_cast<ParticleProperties*>(object);
    if (!props) return eMetaOp_Fail;
    int32_t result = MetaDefaultStreamFinish(object, type, member, userData);
    auto finish = [&](void* part, MetaClassDescription* partType) {
        if (part && !Succeeded(MetaPerformOperation(part, partType, nullptr, MetaOpId::MetaOperation_StreamFinish, userData)))
            result = eMetaOp_Fail;
    };
    for (int32_t i = 0; i < props->mAnimations.GetSize(); ++i) {
        finish(props->mAnimations[i].mhChore.GetObject(), TypeDescriptionOf<Chore>());
        finish(props->mAnimations[i].mpSamples.get(), TypeDescriptionOf<ParticlePropertySamples>());
    }
    for (auto& texture : props->mpTextures) finish(texture.get(), TypeDescriptionOf<RxTexture>());
    // Narrows whatever the default operation answered to plain success or failure.
    return Succeeded(result) ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t ParticleProperties::MetaOperation_AssignName(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                     void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    static_cast<ParticleProperties*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

// The textures are not described as a member; their data passes through
// MetaOperation_StreamMembers, guided by the flags and the count.
void MetaTypeSetUp<ParticleProperties>::Describe(MetaTypeBuilder<ParticleProperties>& b) {
    b.Extension("particle");
    b.Member("mName", &ParticleProperties::mName);
    b.Member("mTextureFlags", &ParticleProperties::mTextureFlags);
    b.Member("mTextureCount", &ParticleProperties::mTextureCount);
    b.Member("mAnimations", &ParticleProperties::mAnimations);
    b.Operation(MetaOperation_AssignName, &ParticleProperties::MetaOperation_AssignName);
    b.Operation(MetaOperation_StreamMembers, &ParticleProperties::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &ParticleProperties::MetaOperation_StreamFinish);
}

// mpSamples and mhChore are left out on purpose of this list: mDataFlags says whether their data
// follows, and the owner's stream operation handles it.
void MetaTypeSetUp<ParticleProperties::Animation>::Describe(MetaTypeBuilder<ParticleProperties::Animation>& b) {
    b.Member("mName", &ParticleProperties::Animation::mName);
    b.Member("mParams", &ParticleProperties::Animation::mParams);
    b.Member("mDataFlags", &ParticleProperties::Animation::mDataFlags);
}

void MetaTypeSetUp<ParticleProperties::AnimationParams>::Describe(
    MetaTypeBuilder<ParticleProperties::AnimationParams>& b) {
    b.Member("mPositionMin", &ParticleProperties::AnimationParams::mPositionMin);
    b.Member("mPositionMax", &ParticleProperties::AnimationParams::mPositionMax);
}

