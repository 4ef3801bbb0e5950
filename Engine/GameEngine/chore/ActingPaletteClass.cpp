/*
 * Keeps a set of acting palettes sorted into weighted groups, and owns both. Palettes point to
 * their group by id, and those ids come from the class's own generator, so code that copies, reads
 * or removes must keep the ids, the id counter and the default group in step. New elements go
 * through Append, which takes ownership, while removal and the Clear methods delete. ChooseGroup
 * draws a group by weight and may hold it, and GetActiveGroup reports the held one. Streaming
 * handles the plain members first, then palettes, then groups, and ends by mending ids and
 * memberships.
 */
#include "GameEngine/chore/ActingPaletteClass.h"

#include <algorithm>

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/chore/ActingDefaults.h"
#include "GameEngine/chore/ActingRuntime.h"
#include "GameEngine/chore/StyleIdles.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

namespace {

constexpr const char* kPaletteClassChannel = "Acting";
// Every stored palette or group takes at least this many bytes.
constexpr uint64_t kSmallestStoredPaletteOrGroup = 4;

// The stream travels as the operation's user data, which MetaOperation_StreamMembers casts back to
// MetaStream, so no other kind of pointer may be passed here.
int32_t StreamClassContent(void* object, MetaClassDescription* type, MetaStream& stream) {
    return MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
}

bool EqualsNoCase(const String& a, const String& b) { return a.EqualsNoCase(std::string_view(b.c_str(), b.size())); }

} // namespace

// Takes ownership of the element whatever the outcome: on false it was null or has already been
// deleted, so the caller must not touch it again.
template <class T>
bool ActingPaletteClass::Append(DCArray<Ptr<T>>& array, T* element) {
    if (!element) return false;
    // A full array doubles, but grows by at least 10: capacity 0 becomes 10, 4 becomes 14, 24
    // becomes 48.
    if (array.GetSize() == array.GetCapacity() &&
        !array.Reserve(array.GetCapacity() + std::max(array.GetCapacity(), 10))) {
        EngineDelete(element);
        return false;
    }
    if (array.Push(Ptr<T>(element))) return true;
    EngineDelete(element);
    return false;
}

// A new class starts with one group, so that NewPalette has a default group id to put palettes in.
ActingPaletteClass::ActingPaletteClass() { AddDefaultGroup(); }

// Adds no default group of its own, since the copied groups and default id come with
// CopyContentsFrom.
ActingPaletteClass::ActingPaletteClass(const ActingPaletteClass& other)
    : UID::Generator(other), UID::Owner(other), ActingOverridablePropOwner(other) {
    CopyContentsFrom(other);
}

ActingPaletteClass& ActingPaletteClass::operator=(const ActingPaletteClass& other) {
    // Without this test a self-assignment would delete the very palettes and groups it is about to
    // copy.
    if (this == &other) return *this;
    // The old contents must go first, because CopyContentsFrom appends to the arrays and does not
    // empty them.
    ClearPalettes();
    ClearGroups();
    UID::Generator::operator=(other);
    UID::Owner::operator=(other);
    ActingOverridablePropOwner::operator=(other);
    CopyContentsFrom(other);
    return *this;
}

// Expects both arrays to be empty. The drawn group is copied too, so a copy made while a group is
// held goes on with that same choice.
void ActingPaletteClass::CopyContentsFrom(const ActingPaletteClass& other) {
    mName = other.mName;
    mAlternateNames = other.mAlternateNames;
    mDefaultPaletteGroupID = other.mDefaultPaletteGroupID;
    mDrawnGroupID = other.mDrawnGroupID;
    mFlags = other.mFlags;
    mInstantChange = other.mInstantChange;
    // Each class deletes what it holds, so a copy holds copies.
    for (const Ptr<ActingPaletteGroup>& group : other.mPaletteGroupPtrs)
        Append(mPaletteGroupPtrs, EngineNew<ActingPaletteGroup>(*group));
    for (const Ptr<ActingPalette>& palette : other.mPalettePtrs) {
        ActingPalette* copy = EngineNew<ActingPalette>(*palette);
        // Hangs the copied palette under this class instead of the one it was copied from. A
        // failed allocation leaves copy null, which Append turns down, so that palette is skipped
        // and the loop goes on.
        if (copy) copy->SetParentOwner(this);
        Append(mPalettePtrs, copy);
    }
}

ActingPaletteClass::~ActingPaletteClass() {
    // Classes made or converted while a style guide is read are in no slot table.
    if (IsMainThread()) RemoveFromStyleSlots(this);
    ClearPalettes();
    ClearGroups();
}

MetaClassDescription* ActingPaletteClass::GetMetaClassDescription() const {
    return TypeDescriptionOf<ActingPaletteClass>();
}

// Resets state kept outside the class objects; the palettes and groups of existing classes stay as
// they are.
void ActingPaletteClass::ClearRegistrations() {
    ActingRuntime::ClearAllStatuses();
    ActingDefaults::Reset();
    StyleIdles::Reset();
    ResetActorAgentMapLoad();
}

// ---- Groups ---------------------------------------------------------------------------------------------

ActingPaletteGroup* ActingPaletteClass::AddGroup(const String& name) {
    auto* group = EngineNew<ActingPaletteGroup>();
    // On failure Append has already disposed of the group, so there is nothing to delete here, and
    // no id has been drawn from the generator.
    if (!Append(mPaletteGroupPtrs, group)) return nullptr;
    group->miUniqueID = GetNextId(true);
    group->mWeight = 1.0f;
    group->mName = name;
    return group;
}

ActingPaletteGroup* ActingPaletteClass::AddDefaultGroup() {
    ActingPaletteGroup* group = AddGroup("Default");
    // When the group cannot be made, the earlier default id stays in place.
    if (group) mDefaultPaletteGroupID = group->miUniqueID;
    return group;
}

// A name that is given is used as it stands, even if another group has it. Only an empty one is
// replaced, by the first free "New Group n": with "New Group 1" and "new group 2" present the
// result is "New Group 3", as the comparison ignores case.
ActingPaletteGroup* ActingPaletteClass::AddUniqueGroup(const String& name) {
    if (!name.empty()) return AddGroup(name);
    for (int32_t n = 1;; ++n) {
        const String candidate = String::Format("New Group %d", n);
        if (!FindGroupByName(candidate)) return AddGroup(candidate);
    }
}

ActingPaletteGroup* ActingPaletteClass::FindGroup(int32_t uid) const {
    for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
        if (group->miUniqueID == uid) return group.Get();
    return nullptr;
}

ActingPaletteGroup* ActingPaletteClass::FindGroupByName(const String& name) const {
    for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
        if (EqualsNoCase(group->mName, name)) return group.Get();
    return nullptr;
}

// Falls back to the first group when the default id matches none, so the result is null only for a
// class without groups.
ActingPaletteGroup* ActingPaletteClass::GetDefaultGroup() const {
    if (ActingPaletteGroup* group = FindGroup(mDefaultPaletteGroupID)) return group;
    return mPaletteGroupPtrs.IsEmpty() ? nullptr : mPaletteGroupPtrs[0].Get();
}

// Gives the group held by ChooseGroup, or the default one while none is held. It never draws.
ActingPaletteGroup* ActingPaletteClass::GetActiveGroup() const {
    if (ActingPaletteGroup* drawn = FindGroup(mDrawnGroupID)) return drawn;
    return GetDefaultGroup();
}

bool ActingPaletteClass::SetDefaultGroup(int32_t uid) {
    if (!FindGroup(uid)) return false;
    mDefaultPaletteGroupID = uid;
    return true;
}

void ActingPaletteClass::RemoveGroup(int32_t uid, bool deletePalettes) {
    // Refusing the default group keeps mDefaultPaletteGroupID valid and leaves a group for the
    // displaced palettes to move to.
    if (uid == mDefaultPaletteGroupID) {
        ConsoleMessage(2, kPaletteClassChannel, "The default group of the palette class %s cannot be removed", mName.c_str());
        return;
    }
    // Stays -1 for an unknown uid. No group is deleted then, but palettes that name this uid are
    // still moved or removed below.
    int32_t index = -1;
    for (int32_t i = 0; i < mPaletteGroupPtrs.GetSize(); ++i)
        if (mPaletteGroupPtrs[i]->miUniqueID == uid) {
            index = i;
            break;
        }
    // Ids are gathered first because RemovePalette shifts the elements of mPalettePtrs, which
    // would upset a loop running over that array.
    DCArray<int32_t> members;
    for (const Ptr<ActingPalette>& palette : mPalettePtrs)
        if (palette->mGroupMembershipUID == uid) members.Push(palette->miUniqueID);
    // With the group gone no palette may stay in it: they go to the default group or whichever group remains.
    ActingPaletteGroup* remaining = nullptr;
    for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
        if (group->miUniqueID == mDefaultPaletteGroupID) remaining = group.Get();
    // Reached when the default id matches no group: the first group other than the one being
    // removed takes its place. If there is none, the palettes get membership -1.
    if (!remaining)
        for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
            if (group->miUniqueID != uid) {
                remaining = group.Get();
                break;
            }
    const int32_t target = remaining ? remaining->miUniqueID : -1;
    for (int32_t member : members) {
        if (deletePalettes) {
            RemovePalette(member);
        } else if (ActingPalette* palette = FindPalette(member)) {
            palette->mGroupMembershipUID = target;
        }
    }
    if (index >= 0) {
        // The pointer is saved before the element leaves the array, since the array does not
        // delete the group itself.
        ActingPaletteGroup* group = mPaletteGroupPtrs[index].Get();
        mPaletteGroupPtrs.RemoveElement(index);
        EngineDelete(group);
    }
    // Forgets a held choice that no longer exists, so that the next ChooseGroup draws again
    // instead of finding nothing.
    if (mDrawnGroupID == uid) mDrawnGroupID = -1;
}

// Leaves mDefaultPaletteGroupID pointing at a deleted group. Callers that go on using the class
// must set it afterwards, as copying and reading do.
void ActingPaletteClass::ClearGroups() {
    for (Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) EngineDelete(group.Get());
    mPaletteGroupPtrs.Clear();
    mDrawnGroupID = -1;
}

// Draws only when no group is held. With keep the choice stays for later calls; without it this
// call still returns the held or new group, but the next one draws afresh. Returns null when there
// are no groups.
ActingPaletteGroup* ActingPaletteClass::ChooseGroup(bool keep) {
    if (mDrawnGroupID == -1 && !mPaletteGroupPtrs.IsEmpty()) {
        float total = 0.0f;
        for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) total += group->mWeight;
        // Dividing by 2^32 in double scales the random number to a fraction of the total weight.
        const float r = total * float(double(Random::Shared().Next()) / 4294967296.0);
        float sum = 0.0f;
        ActingPaletteGroup* taken = nullptr;
        for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) {
            sum += group->mWeight;
            // Takes the first group whose running sum passes r. With weights 1 and 3 the total is
            // 4: r = 0.5 takes the first group, r = 2 fails against the sum 1 and takes the second
            // at 4. If every weight is 0, r equals the first sum and the first group is taken.
            if (r < sum - 0.000001f || sum == r) {
                taken = group.Get();
                break;
            }
        }
        // The small margin can leave r without a group: with a single weight of 0.5, r = 0.4999995
        // is neither below 0.499999 nor equal to 0.5. The first group then stands in.
        if (!taken) taken = mPaletteGroupPtrs[0].Get();
        mDrawnGroupID = taken->miUniqueID;
    }
    ActingPaletteGroup* result = FindGroup(mDrawnGroupID);
    if (!keep) mDrawnGroupID = -1;
    return result;
}

// ---- Palettes -------------------------------------------------------------------------------------------

ActingPalette* ActingPaletteClass::NewPalette() {
    // The palette starts in the default group, so mDefaultPaletteGroupID should be set before
    // palettes are added.
    auto* palette = EngineNew<ActingPalette>(mDefaultPaletteGroupID);
    if (!Append(mPalettePtrs, palette)) return nullptr;
    palette->miUniqueID = GetNextId(true);
    palette->SetParentOwner(this);
    return palette;
}

ActingPalette* ActingPaletteClass::FindPalette(int32_t uid) const {
    for (const Ptr<ActingPalette>& palette : mPalettePtrs)
        if (palette->miUniqueID == uid) return palette.Get();
    return nullptr;
}

// Deletes the palette, so pointers obtained from FindPalette or GetPalettesInGroup become invalid.
// An unknown uid does nothing.
void ActingPaletteClass::RemovePalette(int32_t uid) {
    for (int32_t i = 0; i < mPalettePtrs.GetSize(); ++i)
        if (mPalettePtrs[i]->miUniqueID == uid) {
            ActingPalette* palette = mPalettePtrs[i].Get();
            mPalettePtrs.RemoveElement(i);
            EngineDelete(palette);
            return;
        }
}

void ActingPaletteClass::ClearPalettes() {
    for (Ptr<ActingPalette>& palette : mPalettePtrs) EngineDelete(palette.Get());
    mPalettePtrs.Clear();
}

// Replaces the contents of the given array. The pointers are borrowed: the class still owns the
// palettes.
void ActingPaletteClass::GetPalettesInGroup(DCArray<ActingPalette*>& palettes, int32_t groupUID) const {
    palettes.Clear();
    for (const Ptr<ActingPalette>& palette : mPalettePtrs)
        if (palette->mGroupMembershipUID == groupUID) palettes.Push(palette.Get());
}

bool ActingPaletteClass::HasActingResources() const {
    for (const Ptr<ActingPalette>& palette : mPalettePtrs)
        if (palette->HasResourceSet()) return true;
    return false;
}

// ---- Copying --------------------------------------------------------------------------------------------

void ActingPaletteClass::CopyInto(ActingPaletteClass& destination, UID::Generator& generator,
                                  const Handle<PropertySet>* classParent,
                                  const Handle<PropertySet>* paletteParent) const {
    // Copying onto itself would delete the source groups in ClearGroups before they could be read.
    if (&destination == this) return;
    CopyProperties(*this, destination, classParent);
    destination.ClearGroups();
    for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
        if (ActingPaletteGroup* copy = destination.AddGroup(group->mName)) *copy = *group;
    // Set after the groups are added, because each AddGroup draws an id and would move the counter
    // on.
    destination.miNextUniqueID = miNextUniqueID;
    destination.mDefaultPaletteGroupID = mDefaultPaletteGroupID;
    destination.mAlternateNames = mAlternateNames;
    destination.mName = mName;
    destination.ClearPalettes();
    (void)paletteParent; // palettes always hang under the destination class's own set
    for (const Ptr<ActingPalette>& palette : mPalettePtrs) {
        ActingPalette* copy = destination.NewPalette();
        if (!copy) continue;
        palette->CopyInto(*copy, destination);
        // The new palette has been given an id of the destination; the source's id is put back so
        // that references by id hold in the copy as well.
        copy->miUniqueID = palette->miUniqueID;
    }
    // The class's own id comes from the generator passed in, not from the one it uses for its
    // palettes and groups.
    destination.miUniqueID = generator.GetNextId(true);
}

// ---- Stored form ----------------------------------------------------------------------------------------

int32_t ActingPaletteClass::MetaOperation_StreamMembers(void* object, MetaClassDescription* type,
                                                        MetaMemberEntry* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    auto& paletteClass = *static_cast<ActingPaletteClass*>(object);
    const bool reading = stream->mMode == eMetaStream_Read;
    if (reading) {
        // Clears away the default group that the constructor added, which would otherwise stand
        // beside the groups read from the stream.
        paletteClass.ClearGroups();
        paletteClass.mDefaultPaletteGroupID = -1;
    } else {
        // Set before the members are streamed, so that the stored flags already carry the bit.
        paletteClass.mFlags.Set(kStreamed);
    }
    int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) return result;
    // Set again because reading mFlags may have replaced it with a stored value that lacks the
    // bit.
    paletteClass.mFlags.Set(kStreamed);

    // Palettes.
    int32_t count = paletteClass.mPalettePtrs.GetSize();
    // The same call serves both directions: writing stores the current size, reading replaces
    // count with the stored one.
    if (!stream->Value32(&count)) return eMetaOp_Fail;
    MetaClassDescription* paletteType = TypeDescriptionOf<ActingPalette>();
    if (reading) {
        // The count comes from the data, so it is checked against the smallest stored size before
        // any palette is made for it.
        if (!ContainerMetaDetail::CountFits(*stream, count, kSmallestStoredPaletteOrGroup,
                                            TypeDescriptionOf<DCArray<Ptr<ActingPalette>>>()))
            return eMetaOp_Fail;
        // NewPalette draws an id for every palette read. Writing this value back after the loop
        // keeps those passing draws from moving the counter.
        const int32_t next = paletteClass.GetNextId(true);
        const ActingDefaults::Pinned defaults;
        for (int32_t i = 0; i < count; ++i) {
            ActingPalette* palette = paletteClass.NewPalette();
            if (!palette) return eMetaOp_Fail;
            result = StreamClassContent(palette, paletteType, *stream);
            if (result != eMetaOp_Succeed) return result;
        }
        paletteClass.miNextUniqueID = next;
    } else {
        for (Ptr<ActingPalette>& palette : paletteClass.mPalettePtrs) {
            result = StreamClassContent(palette.Get(), paletteType, *stream);
            if (result != eMetaOp_Succeed) return result;
        }
    }

    // Groups.
    count = paletteClass.mPaletteGroupPtrs.GetSize();
    if (!stream->Value32(&count)) return eMetaOp_Fail;
    MetaClassDescription* groupType = TypeDescriptionOf<ActingPaletteGroup>();
    if (reading) {
        if (!ContainerMetaDetail::CountFits(*stream, count, kSmallestStoredPaletteOrGroup,
                                            TypeDescriptionOf<DCArray<Ptr<ActingPaletteGroup>>>()))
            return eMetaOp_Fail;
        // As for the palettes, the ids drawn by AddUniqueGroup in the loop are given back
        // afterwards.
        const int32_t next = paletteClass.GetNextId(true);
        for (int32_t i = 0; i < count; ++i) {
            ActingPaletteGroup* group = paletteClass.AddUniqueGroup(String());
            if (!group) return eMetaOp_Fail;
            result = StreamClassContent(group, groupType, *stream);
            if (result != eMetaOp_Succeed) return result;
        }
        paletteClass.miNextUniqueID = next;
    } else {
        for (Ptr<ActingPaletteGroup>& group : paletteClass.mPaletteGroupPtrs) {
            result = StreamClassContent(group.Get(), groupType, *stream);
            if (result != eMetaOp_Succeed) return result;
        }
    }

    // Repairs of older or damaged data.
    bool changed = false;
    const char* name = paletteClass.mName.c_str();
    // The order of the repairs matters: groups must exist and have valid ids before the default
    // group can be checked, and the default must be valid before palettes are moved to it.
    if (paletteClass.mPaletteGroupPtrs.IsEmpty()) {
        ConsoleMessage(2, kPaletteClassChannel, "The palette class %s had no group: a default group is added", name);
        paletteClass.AddDefaultGroup();
        changed = true;
    }
    for (Ptr<ActingPalette>& palette : paletteClass.mPalettePtrs)
        if (palette->miUniqueID < 1) {
            palette->miUniqueID = paletteClass.GetNextId(true);
            ConsoleMessage(2, kPaletteClassChannel, "The palette %s of class %s gets the id %d", palette->mName.c_str(), name,
                           palette->miUniqueID);
            changed = true;
        }
    for (Ptr<ActingPaletteGroup>& group : paletteClass.mPaletteGroupPtrs)
        if (group->miUniqueID < 1) {
            group->miUniqueID = paletteClass.GetNextId(true);
            ConsoleMessage(2, kPaletteClassChannel, "The group %s of class %s gets the id %d", group->mName.c_str(), name,
                           group->miUniqueID);
            changed = true;
        }
    // With groups 3 and 5 and a default id of 7, group 3 becomes the default, and the next loop
    // moves palettes that name group 7 to group 3.
    if (!paletteClass.mPaletteGroupPtrs.IsEmpty() && !paletteClass.FindGroup(paletteClass.mDefaultPaletteGroupID)) {
        paletteClass.mDefaultPaletteGroupID = paletteClass.mPaletteGroupPtrs[0]->miUniqueID;
        ConsoleMessage(2, kPaletteClassChannel, "The palette class %s names no default group: %s is taken", name,
                       paletteClass.mPaletteGroupPtrs[0]->mName.c_str());
        changed = true;
    }
    for (Ptr<ActingPalette>& palette : paletteClass.mPalettePtrs)
        if (!paletteClass.FindGroup(palette->mGroupMembershipUID)) {
            palette->mGroupMembershipUID = paletteClass.mDefaultPaletteGroupID;
            ConsoleMessage(2, kPaletteClassChannel, "The palette %s of class %s moves to the default group",
                           palette->mName.c_str(), name);
            changed = true;
        }

    for (Ptr<ActingPalette>& palette : paletteClass.mPalettePtrs) palette->SetParentOwner(&paletteClass);
    if (changed) {
        ConsoleMessage(2, kPaletteClassChannel, "The palette class %s was repaired", name);
        // Tells the user of the stream that the object no longer matches the data as stored.
        stream->mRuntimeFlags |= MetaStreamFlag_MemberConverted;
    }
    return eMetaOp_Succeed;
}

int32_t ActingPaletteClass::MetaOperation_LoadReferencedResources(void* object, MetaClassDescription*,
                                                                  MetaMemberEntry*, void*) {
    if (!object) return eMetaOp_Fail;
    auto& paletteClass = *static_cast<ActingPaletteClass*>(object);
    for (const Ptr<ActingPaletteGroup>& group : paletteClass.mPaletteGroupPtrs) {
        // Results for the groups are not used: an animation that fails here is reported on the
        // console but does not make the class fail.
        LoadDependentResources(group->mIdle);
        LoadDependentResources(group->mTransitionIn);
        LoadDependentResources(group->mTransitionOut);
        for (const ActingPaletteGroup::ActingPaletteTransition& transition : group->mTransitions)
            LoadDependentResources(transition.mTransitionIn);
    }
    bool all = true;
    MetaClassDescription* paletteType = TypeDescriptionOf<ActingPalette>();
    // Goes on after a failure, so that the remaining palettes still load and each problem is
    // reported; one failure is enough for the class to answer with a fail.
    for (Ptr<ActingPalette>& palette : paletteClass.mPalettePtrs)
        if (LoadDependentResources(palette.Get(), paletteType) != eMetaOp_Succeed) all = false;
    return all ? eMetaOp_Succeed : eMetaOp_Fail;
}

void MetaTypeSetUp<ActingPaletteClass>::Describe(MetaTypeBuilder<ActingPaletteClass>& b) {
    b.Lifetime(&MetaLifetimeVirtual<ActingPaletteClass>::kTable);
    b.Base<UID::Generator>();
    b.Base<UID::Owner>();
    b.Base<ActingOverridablePropOwner>();
    b.Member("mName", &ActingPaletteClass::mName);
    // Both arrays are kept out of the default member streaming because MetaOperation_StreamMembers
    // writes and reads their counts and elements itself. Without the flag they would be handled
    // twice.
    b.Member("mPalettePtrs", &ActingPaletteClass::mPalettePtrs, MetaFlag_NotSerialized);
    b.Member("mPaletteGroupPtrs", &ActingPaletteClass::mPaletteGroupPtrs, MetaFlag_NotSerialized);
    b.Member("mAlternateNames", &ActingPaletteClass::mAlternateNames);
    b.Member("mDefaultPaletteGroupID", &ActingPaletteClass::mDefaultPaletteGroupID);
    b.Member("mFlags", &ActingPaletteClass::mFlags);
    b.Member("mInstantChange", &ActingPaletteClass::mInstantChange);
    b.Operation(MetaOperation_StreamMembers, &ActingPaletteClass::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_LoadReferencedResources, &ActingPaletteClass::MetaOperation_LoadReferencedResources);
}
