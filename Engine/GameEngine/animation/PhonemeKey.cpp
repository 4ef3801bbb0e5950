/*
 * Gives the lip-sync key its default value and its handlers for streaming, text and equality,
 * which the description at the end installs by operation id. Handlers get the key as an untyped
 * pointer and their argument through the user data. Parsing and equality check those pointers
 * first and fail without touching the key.
 */
#include "GameEngine/animation/PhonemeKey.h"

#include "GameEngine/core/CLocaleScope.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdio>

// No recursion here: the default key is built by the five-argument constructor, and this one only
// copies it.
PhonemeKey::PhonemeKey() : PhonemeKey(DefaultKey()) {}

const PhonemeKey& PhonemeKey::DefaultKey() {
    static const PhonemeKey sDefault(Symbol("Neutral"), 0.0f, 0.0f, 0.0f, 1.0f);
    return sDefault;
}

int32_t PhonemeKey::MetaOperation_FormatText(void*, MetaClassDescription*, MetaMemberEntry*, void*) {
    return eMetaOp_Fail;
}

int32_t PhonemeKey::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData) {
    return MetaDefaultStreamMembers(object, type, member, userData) == eMetaOp_Succeed ? eMetaOp_Succeed
                                                                                       : eMetaOp_Fail;
}

int32_t PhonemeKey::MetaOperation_ParseText(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* key = static_cast<PhonemeKey*>(object);
    const auto* text = static_cast<const String*>(userData);
    if (!key || !text) return eMetaOp_Fail;
    char phoneme[256] = {};
    // These start values stand for whatever sscanf does not reach: "Neutral 0.1 0.2" fills three
    // fields, leaving fade out 0 and weight 1.
    float fadeIn = 0.0f, hold = 0.0f, fadeOut = 0.0f, weight = 1.0f;
    int fields;
    {
        // Under a locale with a decimal comma, %f would stop at the point and read 0.5 as 0.
        CLocaleScope cLocale;
        fields = std::sscanf(text->c_str(), "%255s %f %f %f %f", phoneme, &fadeIn, &hold, &fadeOut, &weight);
    }
    // Empty or blank text makes sscanf return EOF, which is negative, so the test is not for 0
    // alone.
    if (fields < 1) return eMetaOp_Fail;
    key->mPhoneme = Symbol(phoneme);
    key->mFadeInTime = fadeIn;
    key->mHoldTime = hold;
    key->mFadeOutTime = fadeOut;
    key->mTargetContribution = weight;
    return eMetaOp_Succeed;
}

int32_t PhonemeKey::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    const auto* key = static_cast<const PhonemeKey*>(object);
    if (!key || !data || !data->mpOther) return eMetaOp_Fail;
    const auto* other = static_cast<const PhonemeKey*>(data->mpOther);
    // The outcome goes here; the return code only says that a comparison took place. A NaN time or
    // weight makes a key unequal even to itself.
    data->mbResult = key->mPhoneme == other->mPhoneme && key->mFadeInTime == other->mFadeInTime &&
                     key->mHoldTime == other->mHoldTime && key->mFadeOutTime == other->mFadeOutTime &&
                     key->mTargetContribution == other->mTargetContribution;
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<PhonemeKey>::Describe(MetaTypeBuilder<PhonemeKey>& b) {
    b.Member("mPhoneme", &PhonemeKey::mPhoneme);
    b.Member("mFadeInTime", &PhonemeKey::mFadeInTime);
    b.Member("mHoldTime", &PhonemeKey::mHoldTime);
    b.Member("mFadeOutTime", &PhonemeKey::mFadeOutTime);
    b.Member("mTargetContribution", &PhonemeKey::mTargetContribution);
    // The unqualified name is the operation id, the qualified one this type's handler.
    b.Operation(MetaOperation_FormatText, &PhonemeKey::MetaOperation_FormatText);
    b.Operation(MetaOperation_StreamMembers, &PhonemeKey::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_ParseText, &PhonemeKey::MetaOperation_ParseText);
    b.Operation(MetaOperation_Equals, &PhonemeKey::MetaOperation_Equals);
}
