#include "GameEngine/animation/PhonemeKey.h"

#include "GameEngine/meta/MetaOperations.h"

const PhonemeKey& PhonemeKey::DefaultKey() {
    static const PhonemeKey sDefault(Symbol("Neutral"), 0.0f, 0.0f, 0.0f, 1.0f);
    return sDefault;
}

int32_t PhonemeKey::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData) {
    return MetaDefaultStreamMembers(object, type, member, userData) == eMetaOp_Succeed ? eMetaOp_Succeed
                                                                                        : eMetaOp_Fail;
}

int32_t PhonemeKey::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!data) return eMetaOp_Fail;
    const auto* a = static_cast<const PhonemeKey*>(object);
    const auto* b = static_cast<const PhonemeKey*>(data->mpOther);
    data->mbResult = a && b && a->mPhoneme == b->mPhoneme && a->mFadeInTime == b->mFadeInTime &&
                     a->mHoldTime == b->mHoldTime && a->mFadeOutTime == b->mFadeOutTime &&
                     a->mTargetContribution == b->mTargetContribution;
    return eMetaOp_Succeed;
}

// Stored in a size block. The text forms come with the lip-sync code.
void MetaTypeSetUp<PhonemeKey>::Describe(MetaTypeBuilder<PhonemeKey>& b) {
    b.Member("mPhoneme", &PhonemeKey::mPhoneme);
    b.Member("mFadeInTime", &PhonemeKey::mFadeInTime);
    b.Member("mHoldTime", &PhonemeKey::mHoldTime);
    b.Member("mFadeOutTime", &PhonemeKey::mFadeOutTime);
    b.Member("mTargetContribution", &PhonemeKey::mTargetContribution);
    b.Operation(MetaOperation_StreamMembers, &PhonemeKey::MetaOperation_StreamMembers)
        .Operation(MetaOperation_Equals, &PhonemeKey::MetaOperation_Equals);
}
