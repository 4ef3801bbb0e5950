#pragma once

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// The lip-sync table (".ptable"): for each phoneme the animation or chore that shapes the mouth for it, with
// a contribution and a time scale. The whole table has a contribution scale of its own.
class PhonemeTable {
public:
    struct PhonemeEntry {
        AnimOrChore mAnimation;
        float mContributionScalar = 1.0f;
        float mTimeScalar = 1.0f;
    };

    // A new table names the twelve mouth shapes ("AA" ... "Default"), each without animation yet.
    PhonemeTable();

    // The length of the phoneme's animation or chore; 0 for a phoneme the table does not have.
    float GetAnimationLength(const Symbol& phoneme) const;
    // The name of the phoneme's animation, else of its chore; the empty Symbol for a phoneme it does not have.
    Symbol GetAnimationName(const Symbol& phoneme) const;

    // Operations of the description, in the order it installs them. Id 74: the default member streaming,
    // 1 when it answered 1, else 0. Id 22: the resource name (String user data) becomes mName. Id 13: every
    // entry's animation or chore is loaded. Id 54: the visitor (user data) visits every entry's handles.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    static int32_t MetaOperation_LoadReferencedResources(void* object, MetaClassDescription* type,
                                                         MetaMemberEntry* member, void* userData);
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    String mName;
    float mContributionScaler = 1.0f;
    Map<Symbol, PhonemeEntry> mAnimations;
};

template <>
struct MetaTypeName<PhonemeTable> {
    static constexpr auto kName = MetaName("PhonemeTable");
};
template <>
struct MetaTypeSetUp<PhonemeTable> {
    static void Describe(MetaTypeBuilder<PhonemeTable>& b);
};
template <>
struct MetaTypeName<PhonemeTable::PhonemeEntry> {
    static constexpr auto kName = MetaName("PhonemeTable::PhonemeEntry");
};
template <>
struct MetaTypeSetUp<PhonemeTable::PhonemeEntry> {
    static void Describe(MetaTypeBuilder<PhonemeTable::PhonemeEntry>& b);
};
