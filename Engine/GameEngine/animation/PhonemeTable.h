#pragma once

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <set>

class Agent;
class PlaybackController;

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

    // The entry of the phoneme (made when missing) holds only that animation, or only that chore.
    void SetPhonemeAnimation(const Symbol& phoneme, const Handle<Animation>& animation);
    void SetPhonemeChore(const Symbol& phoneme, const Handle<Chore>& chore);
    // Adds the name of every phoneme whose mouth shape is set.
    void CollectPhonemes(std::set<Symbol>& phonemes) const;
    // Plays the phoneme's mouth shape on the controller for the agent and answers the animation whose values
    // the caller mixes: the animation itself (the controller keeps it loaded), else the animation that the
    // chore's agent of the agent's name (or "default") plays. Null when neither can be had.
    Animation* PlayPhoneme(const Symbol& phoneme, Agent* agent, PlaybackController* controller) const;
    // How a chore mouth shape plays: chores live above this layer, which installs this when it starts.
    static inline Animation* (*spPlayChoreShape)(const Handle<Chore>& chore, Agent* agent,
                                                 PlaybackController* controller) = nullptr;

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
