#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"

// One lip-sync key: a phoneme and how its mouth animation blends in, holds and blends out. A new key is the
// program's default key ("Neutral", no times, full weight).
struct PhonemeKey {
    PhonemeKey() : PhonemeKey(DefaultKey()) {}
    PhonemeKey(const Symbol& phoneme, float fadeIn, float hold, float fadeOut, float target)
        : mPhoneme(phoneme), mFadeInTime(fadeIn), mHoldTime(hold), mFadeOutTime(fadeOut), mTargetContribution(target) {}
    PhonemeKey(const PhonemeKey&) = default;
    PhonemeKey& operator=(const PhonemeKey&) = default;

    static const PhonemeKey& DefaultKey();

    // Operation 74: the default member streaming, answered as success or failure.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Operation 9: the same phoneme and the same four floats.
    static int32_t MetaOperation_Equals(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData);

    Symbol mPhoneme;
    float mFadeInTime = 0.0f;
    float mHoldTime = 0.0f;
    float mFadeOutTime = 0.0f;
    float mTargetContribution = 1.0f;
};

template <>
struct MetaTypeName<PhonemeKey> {
    static constexpr auto kName = MetaName("PhonemeKey");
};
template <>
struct MetaTypeSetUp<PhonemeKey> {
    static void Describe(MetaTypeBuilder<PhonemeKey>& b);
};
