/*
 * Keeps a map from phoneme to mouth shape, lets the setters switch a shape between animation and
 * chore, and answers lookups that leave the map unchanged because they go through find.
 * PlayPhoneme tries the animation first and hands a chore to the spPlayChoreShape hook. The static
 * operations further down receive the table as a void pointer, and the Describe functions enter
 * them and the data members in the type descriptions.
 */
#include "GameEngine/animation/PhonemeTable.h"

#include "GameEngine/animation/AnimationContainers.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <new>

PhonemeTable::PhonemeTable() {
    // operator[] alone creates the entry, with both of its scalars at 1.0. Its shape names nothing
    // yet, so CollectPhonemes passes over it until a setter fills it.
    for (const char* phoneme : {"AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default"})
        mAnimations[Symbol(phoneme)];
}

float PhonemeTable::GetAnimationLength(const Symbol& phoneme) const {
    const auto found = mAnimations.find(phoneme);
    return found == mAnimations.end() ? 0.0f : found->second.mAnimation.GetLength();
}

Symbol PhonemeTable::GetAnimationName(const Symbol& phoneme) const {
    const auto found = mAnimations.find(phoneme);
    return found == mAnimations.end() ? Symbol::EmptySymbol : found->second.mAnimation.GetName();
}

void PhonemeTable::SetPhonemeAnimation(const Symbol& phoneme, const Handle<Animation>& animation) {
    AnimOrChore& shape = mAnimations[phoneme].mAnimation;
    // Clearing first drops a chore set earlier, so the shape does not name both kinds. The entry's
    // contribution and time scalars stay as they were.
    shape.Clear();
    shape.mhAnim = animation;
}

void PhonemeTable::SetPhonemeChore(const Symbol& phoneme, const Handle<Chore>& chore) {
    AnimOrChore& shape = mAnimations[phoneme].mAnimation;
    // An animation left here would win over the new chore, because PlayPhoneme looks at mhAnim
    // first.
    shape.Clear();
    shape.mhChore = chore;
}

void PhonemeTable::CollectPhonemes(std::set<Symbol>& phonemes) const {
    // The test is on resource names, not on loaded objects, so a shape counts before its resource
    // is in memory. Names already in the caller's set stay there.
    for (const auto& [phoneme, entry] : mAnimations)
        if (!entry.mAnimation.mhAnim.GetObjectName().IsEmpty() || !entry.mAnimation.mhChore.GetObjectName().IsEmpty())
            phonemes.insert(phoneme);
}

Animation* PhonemeTable::PlayPhoneme(const Symbol& phoneme, Agent* agent, PlaybackController* controller) const {
    const auto found = mAnimations.find(phoneme);
    if (found == mAnimations.end() || !controller) return nullptr;
    const AnimOrChore& shape = found->second.mAnimation;
    // An animation that cannot be loaded does not end the attempt: control falls through to the
    // chore.
    if (shape.mhAnim.EnsureLoaded()) {
        auto* animation = static_cast<Animation*>(shape.mhAnim.GetObject());
        // The lock taken here is given back by the controller's ReleaseLockedResources, so the raw
        // pointer returned below depends on the controller staying alive.
        if (HandleObjectInfo* record = shape.mhAnim.GetHandleObjectInfo()) controller->AddLockedResource(record);
        return animation;
    }
    // The hook is tested before the chore, so without an installed hook the chore is not even
    // loaded.
    if (spPlayChoreShape && shape.mhChore.EnsureLoaded()) return spPlayChoreShape(shape.mhChore, agent, controller);
    return nullptr;
}

int32_t PhonemeTable::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData) {
    return MetaDefaultStreamMembers(object, type, member, userData) == eMetaOp_Succeed ? eMetaOp_Succeed
                                                                                       : eMetaOp_Fail;
}

int32_t PhonemeTable::MetaOperation_AssignName(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    auto* table = static_cast<PhonemeTable*>(object);
    const auto* name = static_cast<const String*>(userData);
    if (!table || !name) return eMetaOp_Fail;
    try {
        // Copying the text can run out of memory; the catch turns that into a failure code, the
        // only way this operation reports errors.
        table->mName = *name;
    } catch (const std::bad_alloc&) {
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

int32_t PhonemeTable::MetaOperation_LoadReferencedResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                            void*) {
    auto* table = static_cast<PhonemeTable*>(object);
    if (!table) return eMetaOp_Fail;
    for (const auto& [phoneme, entry] : table->mAnimations) entry.mAnimation.Load();
    return eMetaOp_Succeed;
}

int32_t PhonemeTable::MetaOperation_VisitHandles(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    auto* table = static_cast<PhonemeTable*>(object);
    if (!table) return eMetaOp_Fail;
    // Entries are bound by non-const reference, so the visitor reaches the handles stored in the
    // table and not copies. The user data is passed on unread.
    for (auto& [phoneme, entry] : table->mAnimations) entry.mAnimation.VisitHandles(userData);
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<PhonemeTable>::Describe(MetaTypeBuilder<PhonemeTable>& b) {
    b.Extension("ptable");
    b.Operation(MetaOperation_StreamMembers, &PhonemeTable::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_AssignName, &PhonemeTable::MetaOperation_AssignName);
    b.Operation(MetaOperation_LoadReferencedResources, &PhonemeTable::MetaOperation_LoadReferencedResources);
    b.Operation(MetaOperation_VisitHandles, &PhonemeTable::MetaOperation_VisitHandles);
    b.Member("mName", &PhonemeTable::mName, 0x20);
    b.Member("mContributionScaler", &PhonemeTable::mContributionScaler);
    b.Member("mAnimations", &PhonemeTable::mAnimations);
}

void MetaTypeSetUp<PhonemeTable::PhonemeEntry>::Describe(MetaTypeBuilder<PhonemeTable::PhonemeEntry>& b) {
    b.Member("mAnimation", &PhonemeTable::PhonemeEntry::mAnimation);
    b.Member("mContributionScalar", &PhonemeTable::PhonemeEntry::mContributionScalar);
    b.Member("mTimeScalar", &PhonemeTable::PhonemeEntry::mTimeScalar);
}
