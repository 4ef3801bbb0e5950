#include "GameEngine/animation/Animation.h"

#include "GameEngine/animation/AnimationContainers.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"

Animation::Animation(const Animation& other)
    : mVersion(other.mVersion), mFlags(other.mFlags), mName(other.mName), mLength(other.mLength),
      mAdditiveMask(other.mAdditiveMask), mToolProps(other.mToolProps) {
    // Two animations never share a value: each deletes its own.
    for (int32_t i = 0; i < other.mValues.GetSize(); ++i)
        if (const AnimationValueInterfaceBase* value = other.mValues[i].Get())
            if (AnimationValueInterfaceBase* copy = value->Clone()) mValues.Push(Ptr<AnimationValueInterfaceBase>(copy));
}

Animation::~Animation() {
    for (int32_t i = 0; i < mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = mValues[i].Get();
        mValues[i] = nullptr;
        delete value;
    }
}

MetaClassDescription* Animation::GetMetaClassDescription() const { return TypeDescriptionOf<Animation>(); }

int32_t Animation::MetaOperation_QueryDuration(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    const auto* animation = static_cast<const Animation*>(object);
    auto* length = static_cast<float*>(userData);
    if (!animation || !length) return eMetaOp_Fail;
    *length = animation->mLength;
    return eMetaOp_Succeed;
}

int32_t Animation::MetaOperation_AssignName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* animation = static_cast<Animation*>(object);
    const auto* name = static_cast<const String*>(userData);
    if (!animation || !name) return eMetaOp_Fail;
    animation->mName = Symbol(*name);
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<Animation>::Describe(MetaTypeBuilder<Animation>& b) {
    b.Extension("anm");
    b.Lifetime(&MetaLifetimeVirtual<Animation>::kTable);
    b.Member("mVersion", &Animation::mVersion);
    b.Member("mFlags", &Animation::mFlags);
    b.Member("mName", &Animation::mName);
    b.Member("mLength", &Animation::mLength);
    b.Member("mAdditiveMask", &Animation::mAdditiveMask);
    b.Member("mValues", &Animation::mValues, MetaFlag_NotSerialized);
    b.Member("mToolProps", &Animation::mToolProps, 0x20);
    b.Operation(MetaOperation_QueryDuration, &Animation::MetaOperation_QueryDuration);
    b.Operation(MetaOperation_StateChecksum, &MetaDefaultStateChecksum);
    b.Operation(MetaOperation_CollectChoreResources, &MetaOpNotApplicable);
    b.Operation(MetaOperation_AssignName, &Animation::MetaOperation_AssignName);
    b.Operation(MetaOperation_StreamMembers, &MetaDefaultStreamMembers);
    b.Operation(MetaOperation_StreamFinish, &MetaDefaultStreamFinish);
    b.Operation(MetaOperation_OnAttachToHandle, &MetaDefaultAttachToHandle);
}
