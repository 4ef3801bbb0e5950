#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

struct MetaClassDescription;
struct MetaMemberEntry;

// One lip-sync key: a phoneme and how its mouth animation is blended in, held and blended out. The
// default key is the neutral mouth at full weight.
struct PhonemeKey {
    // A copy of the default key.
    PhonemeKey();
    PhonemeKey(const Symbol& phoneme, float fadeIn, float hold, float fadeOut, float target)
        : mPhoneme(phoneme), mFadeInTime(fadeIn), mHoldTime(hold), mFadeOutTime(fadeOut), mTargetContribution(target) {}
    PhonemeKey(const PhonemeKey&) = default;
    PhonemeKey& operator=(const PhonemeKey&) = default;

    // The default key, made on first use: "Neutral", no times, weight 1.
    static const PhonemeKey& DefaultKey();

    // Id 23: a phoneme key has no text form: answers 0 and writes nothing.
    static int32_t MetaOperation_FormatText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    // Id 74: the default member streaming; 1 when it answered 1, else 0.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Id 10 (user data: the String): "<phoneme> [fade in] [hold] [fade out] [weight]", the phoneme at most
    // 255 characters, numbers in the "C" locale; numbers not given take 0, 0, 0 and 1. Text without a
    // phoneme answers 0 and changes nothing.
    static int32_t MetaOperation_ParseText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData);
    // Id 9: the phoneme and the four numbers (as floats: 0 equals -0).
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
