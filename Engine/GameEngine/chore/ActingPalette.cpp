/*
 * Manages a palette's list of animation and chore resources together with its timing values, and
 * picks the next resource at random without early repeats. Each palette deletes its own resources,
 * so copying creates new ones and links them to the new palette, from which they inherit their
 * property values. ChooseResourceIndex only proposes an index; MarkResourceUsed records it, and
 * later choices depend on that record. Streaming stores the described members first, then the
 * resource count and each resource. The Describe functions at the end register the members and
 * operations that this streaming and loading go through.
 */
#include "GameEngine/chore/ActingPalette.h"

#include "GameEngine/chore/ActingDefaults.h"
#include "GameEngine/chore/ActingPaletteClass.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

namespace {

// Every stored acting object takes at least this many bytes (its marker or its first member).
constexpr uint64_t kSmallestStoredObject = 4;

// Goes through the type's description, so an operation registered for that type is used instead of
// plain member streaming.
int32_t StreamThroughType(void* object, MetaClassDescription* type, MetaStream& stream) {
    return MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
}

void ReportNotLoaded(const char* name) { ConsoleMessage(0, nullptr, "\"%s\": Failed to load all dependant resources.\n", name); }

} // namespace

// ---- Loading what acting data names ---------------------------------------------------------------------

int32_t LoadDependentResources(void* object, MetaClassDescription* type) {
    // The result is returned unchanged. A result of zero is also reported on the console, but only
    // if the object can answer its name.
    const int32_t result = MetaPerformOperation(object, type, nullptr, MetaOperation_LoadReferencedResources, nullptr);
    if (result == 0) {
        String name;
        if (MetaPerformOperation(object, type, nullptr, MetaOperation_QueryName, &name) == eMetaOp_Succeed)
            ReportNotLoaded(name.c_str());
    }
    return result;
}

int32_t LoadDependentResources(const AnimOrChore& value) {
    // An animation or chore has no load operation of its own: it is loaded when what it names loads.
    if (value.mhAnim.IsEmpty() && value.mhChore.IsEmpty()) return eMetaOp_Succeed;
    if (value.Load()) return eMetaOp_Succeed;
    ReportNotLoaded(value.GetName().ToNameText());
    return eMetaOp_Fail;
}

// ---- ActingResource -------------------------------------------------------------------------------------

MetaClassDescription* ActingResource::GetMetaClassDescription() const { return TypeDescriptionOf<ActingResource>(); }

// The property values are copied first and linked to the given parent, normally the set of the
// target's palette. The lock is applied explicitly, so the target is locked whenever the source
// is.
void ActingResource::CopyInto(ActingResource& target, const Handle<PropertySet>* parent) const {
    CopyProperties(*this, target, parent);
    target.mResource = mResource;
    if (mResource.IsLocked()) target.mResource.Lock();
}

// ---- ActingPalette --------------------------------------------------------------------------------------

ActingPalette::ActingPalette(int32_t groupUID) : mGroupMembershipUID(groupUID) { SetDefaults(); }

ActingPalette::ActingPalette(const ActingPalette& other)
    : ActingOverridablePropOwner(other), UID::Owner(other), mName(other.mName), mActiveDuring(other.mActiveDuring),
      mTimeBetweenActions(other.mTimeBetweenActions), mFirstActionDelayRange(other.mFirstActionDelayRange),
      mSpilloutBufPreRange(other.mSpilloutBufPreRange), mSpilloutBufPostRange(other.mSpilloutBufPostRange),
      mLatestStartOffsetRange(other.mLatestStartOffsetRange), mGroupMembershipUID(other.mGroupMembershipUID),
      mFlags(other.mFlags), mFirstActionEndRel(other.mFirstActionEndRel), mEndOffsetRel(other.mEndOffsetRel),
      mLatestStartOffsetRel(other.mLatestStartOffsetRel), mOverrunAllowed(other.mOverrunAllowed),
      mMoodOverrunAllowed(other.mMoodOverrunAllowed), mDisableAct(other.mDisableAct), mJunket(other.mJunket),
      mLastResourceIndex(other.mLastResourceIndex) {
    // Each palette deletes its resources, so a copy gets resources of its own.
    for (const Ptr<ActingResource>& resource : other.mResourcePtrs) {
        auto* copy = EngineNew<ActingResource>(*resource);
        if (!copy) continue;
        // The copied resource still inherits from the source palette's set, so it is linked to
        // this palette instead. Without this, later changes to this palette's values would not
        // reach it.
        copy->SetParentOwner(this);
        mResourcePtrs.Push(Ptr<ActingResource>(copy));
    }
}

// Runs before the base destructor deletes the palette's local set, so the resources, which refer
// to this palette or its set as their parent, go first.
ActingPalette::~ActingPalette() { RemoveAllResources(); }

MetaClassDescription* ActingPalette::GetMetaClassDescription() const { return TypeDescriptionOf<ActingPalette>(); }

// Resets the palette's own values only: the resources, the group membership, the last used index
// and the local property set stay as they are.
void ActingPalette::SetDefaults() {
    mName = "please enter palette name";
    mActiveDuring.mVal = EnumActiveDuring::eTalking;
    mTimeBetweenActions = {2.0f, 10.0f};
    const ActingDefaults defaults = ActingDefaults::Current();
    // The delays are stored from index 0 while the kinds count from 1, so talking, which is 2,
    // reads entry 1. Without preferences the delay is zero.
    mFirstActionDelayRange = defaults.mbFromPreferences ? defaults.mFirstDelay[EnumActiveDuring::eTalking - 1]
                                                        : TRange<float>{0.0f, 0.0f};
    mSpilloutBufPreRange = mSpilloutBufPostRange = mLatestStartOffsetRange = {0.0f, 0.0f};
    mFlags = Flags();
    mFirstActionEndRel.mVal = EnumEndRelativeTo::eBeginning;
    mEndOffsetRel.mVal = mLatestStartOffsetRel.mVal = EnumEndOffsetRelativeTo::eLangRes;
    mOverrunAllowed = 1;
    mMoodOverrunAllowed = 1;
    mDisableAct = 0;
    mJunket = 1;
}

void ActingPalette::SetFirstActionDelayDefaults(int32_t kind) {
    const ActingDefaults defaults = ActingDefaults::Current();
    // Without loaded preferences the present range is kept, while a kind outside always to
    // listening sets it to zero.
    if (!defaults.mbFromPreferences) return;
    if (kind >= EnumActiveDuring::eAlways && kind <= EnumActiveDuring::eListening)
        mFirstActionDelayRange = defaults.mFirstDelay[kind - 1];
    else
        mFirstActionDelayRange = {0.0f, 0.0f};
}

// The target must be a different palette, because its resources are deleted before the source's
// are walked. It takes a new id from the class it joins and inherits from that class's set, not
// from the source's class.
void ActingPalette::CopyInto(ActingPalette& target, ActingPaletteClass& targetClass) const {
    const Handle<PropertySet> classProperties = targetClass.GetLocalPropertiesHandle();
    CopyProperties(*this, target, &classProperties);
    target.miUniqueID = targetClass.GetNextId(true);
    target.mName = mName;
    target.mTimeBetweenActions = mTimeBetweenActions;
    target.mFirstActionDelayRange = mFirstActionDelayRange;
    target.mLastResourceIndex = mLastResourceIndex;
    target.mActiveDuring = mActiveDuring;
    target.mGroupMembershipUID = mGroupMembershipUID;
    target.mSpilloutBufPreRange = mSpilloutBufPreRange;
    target.mSpilloutBufPostRange = mSpilloutBufPostRange;
    target.mLatestStartOffsetRange = mLatestStartOffsetRange;
    target.mFirstActionEndRel = mFirstActionEndRel;
    target.mEndOffsetRel = mEndOffsetRel;
    target.mLatestStartOffsetRel = mLatestStartOffsetRel;
    target.mOverrunAllowed = mOverrunAllowed;
    target.mMoodOverrunAllowed = mMoodOverrunAllowed;
    target.RemoveAllResources();
    // Taken only after CopyProperties, which may have deleted the target's old set; this call
    // creates one if none is left.
    const Handle<PropertySet> parent = target.GetLocalPropertiesHandle();
    for (const Ptr<ActingResource>& resource : mResourcePtrs) {
        // With no type given, AddResource ignores the name and makes an empty resource, which
        // CopyInto then fills.
        ActingResource* copy = target.AddResource(resource->mResource.GetName(), nullptr);
        if (copy) resource->CopyInto(*copy, &parent);
    }
}

ActingResource* ActingPalette::AddResource(const Symbol& name, MetaClassDescription* type) {
    // Room is made before the resource is created. Capacity grows by its own size but by at least
    // 10, so from 0 it goes to 10, 20, 40 and so on.
    if (mResourcePtrs.GetSize() == mResourcePtrs.GetCapacity() &&
        !mResourcePtrs.Reserve(mResourcePtrs.GetCapacity() + std::max(mResourcePtrs.GetCapacity(), 10)))
        return nullptr;
    // Linked by owner pointer only, so adding a resource creates no property set for it or for the
    // palette.
    auto* resource = EngineNew<ActingResource>(static_cast<ActingOverridablePropOwner*>(this));
    if (!resource) return nullptr;
    if (!mResourcePtrs.Push(Ptr<ActingResource>(resource))) {
        // The palette deletes only what is in its array, so a resource that could not be added is
        // deleted here.
        EngineDelete(resource);
        return nullptr;
    }
    // The type decides which handle takes the name. For a null or any other type both handles stay
    // empty.
    if (type && type == TypeDescriptionOf<Animation>())
        resource->mResource.mhAnim = Handle<Animation>(name);
    else if (type && type == TypeDescriptionOf<Chore>())
        resource->mResource.mhChore = Handle<Chore>(name);
    return resource;
}

// Answers the first match. Names need not be unique, and RemoveResource takes out every match.
ActingResource* ActingPalette::FindResource(const Symbol& name) const {
    for (const Ptr<ActingResource>& resource : mResourcePtrs)
        if (resource->mResource.GetName() == name) return resource.Get();
    return nullptr;
}

void ActingPalette::RemoveResource(const Symbol& name) {
    // Walks backwards, so removing an element shifts only those already visited and none is
    // skipped.
    for (int32_t i = mResourcePtrs.GetSize() - 1; i >= 0; --i) {
        ActingResource* resource = mResourcePtrs[i].Get();
        if (resource->mResource.GetName() != name) continue;
        mResourcePtrs.RemoveElement(i);
        EngineDelete(resource);
    }
}

void ActingPalette::RemoveAllResources() {
    for (Ptr<ActingResource>& resource : mResourcePtrs) EngineDelete(resource.Get());
    mResourcePtrs.Clear();
}

// True as soon as one resource is set; a palette may hold resources that name nothing.
bool ActingPalette::HasResourceSet() const {
    for (const Ptr<ActingResource>& resource : mResourcePtrs)
        if (resource->mResource.IsSet()) return true;
    return false;
}

void ActingPalette::ClearResourceUsage() {
    // Only the lowest bit is the used mark, and the other bits are kept. The last used index also
    // stays, which lets the next round avoid an immediate repeat.
    for (Ptr<ActingResource>& resource : mResourcePtrs) resource->mbUsed &= ~1u;
}

ActingResource* ActingPalette::MarkResourceUsed(int32_t index) {
    // An index out of range, such as the -1 that ChooseResourceIndex gives for an empty palette,
    // marks nothing and answers null.
    if (index < 0 || index >= mResourcePtrs.GetSize()) return nullptr;
    ActingResource* resource = mResourcePtrs[index].Get();
    resource->mbUsed |= 1u;
    mLastResourceIndex = index;
    return resource;
}

// Each resource comes up once per round, provided the caller marks every choice. With three
// resources and 0 and 1 used, only 2 is open and is chosen. Once 2 is marked as well, the first
// pass finds nothing open and clears the marks, and the second pass chooses between 0 and 1,
// because 2 was the last one used.
int32_t ActingPalette::ChooseResourceIndex() {
    const int32_t count = mResourcePtrs.GetSize();
    if (count == 0) return -1;
    for (int pass = 0; pass < 2; ++pass) {
        DCArray<int32_t> open;
        bool anyUsed = false;
        for (int32_t i = 0; i < count; ++i) {
            if (mResourcePtrs[i]->mbUsed & 1u)
                anyUsed = true;
            else
                open.Push(i);
        }
        // No marks means a new round is starting, the one moment when the last resource could
        // follow itself. A single resource is exempt, or nothing would be left to choose.
        if (!anyUsed && count > 1)
            for (int32_t i = 0; i < open.GetSize(); ++i)
                if (open[i] == mLastResourceIndex) {
                    open.RemoveElement(i);
                    break;
                }
        if (!open.IsEmpty()) return open[int32_t(Random::Shared().Next() % uint32_t(open.GetSize()))];
        // Every resource was used, so the marks are cleared and the second pass starts with all of
        // them open.
        ClearResourceUsage();
    }
    return -1;
}

int32_t ActingPalette::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                   void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    auto& palette = *static_cast<ActingPalette*>(object);
    const bool reading = stream->mMode == eMetaStream_Read;
    // Set before the members are written, so that the stored flags contain it. It is set again
    // after the default streaming because reading replaces the flags with the stored ones.
    if (!reading) palette.mFlags.Set(kStreamed);
    int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) return result;
    palette.mFlags.Set(kStreamed);

    int32_t count = palette.mResourcePtrs.GetSize();
    if (!stream->Value32(&count)) return eMetaOp_Fail;
    MetaClassDescription* resourceType = TypeDescriptionOf<ActingResource>();
    if (reading) {
        // The count comes from the data, so it is checked against the stream before any resource
        // is created; at 4 bytes each, a count of 1000 claims at least 4000 bytes.
        if (!ContainerMetaDetail::CountFits(*stream, count, kSmallestStoredObject,
                                            TypeDescriptionOf<DCArray<Ptr<ActingResource>>>()))
            return eMetaOp_Fail;
        for (int32_t i = 0; i < count; ++i) {
            // An empty resource is added first and then filled from the stream. If its streaming
            // fails, it is already in the array and is deleted with the palette.
            ActingResource* resource = palette.AddResource(Symbol(), nullptr);
            if (!resource) return eMetaOp_Fail;
            result = StreamThroughType(resource, resourceType, *stream);
            if (result != eMetaOp_Succeed) return result;
        }
    } else {
        for (Ptr<ActingResource>& resource : palette.mResourcePtrs) {
            result = StreamThroughType(resource.Get(), resourceType, *stream);
            if (result != eMetaOp_Succeed) return result;
        }
    }
    // Leaves each resource with this palette as its only parent. A resource without a local set
    // just remembers the palette; one with a set is linked to the palette's set, which is created
    // if needed.
    for (Ptr<ActingResource>& resource : palette.mResourcePtrs) resource->SetParentOwner(&palette);
    return eMetaOp_Succeed;
}

int32_t ActingPalette::MetaOperation_LoadReferencedResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                             void*) {
    if (!object) return eMetaOp_Fail;
    auto& palette = *static_cast<ActingPalette*>(object);
    // A failure does not end the loop, so the remaining resources still load and each one that
    // fails is reported.
    bool all = true;
    for (Ptr<ActingResource>& resource : palette.mResourcePtrs)
        if (LoadDependentResources(resource->mResource) != eMetaOp_Succeed) all = false;
    return all ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- ActingPaletteGroup ---------------------------------------------------------------------------------

ActingPaletteGroup& ActingPaletteGroup::operator=(const ActingPaletteGroup& other) {
    if (this == &other) return *this;
    // The id is taken over with the values, so the assigned group answers to the same id as its
    // source.
    miUniqueID = other.miUniqueID;
    mName = other.mName;
    mIdle = other.mIdle;
    // The idle, talking idle and mumble mouth each have their lock applied separately after
    // assignment, as in ActingResource::CopyInto.
    if (other.mIdle.IsLocked()) mIdle.Lock();
    mTalkingIdle = other.mTalkingIdle;
    if (other.mTalkingIdle.IsLocked()) mTalkingIdle.Lock();
    mMumbleMouth = other.mMumbleMouth;
    if (other.mMumbleMouth.IsLocked()) mMumbleMouth.Lock();
    mWeight = other.mWeight;
    mTransitionIn = other.mTransitionIn;
    mTransitionOut = other.mTransitionOut;
    mTransitions = other.mTransitions;
    mIdleTransitionTimeOverride = other.mIdleTransitionTimeOverride;
    mIdleTransitionKind = other.mIdleTransitionKind;
    mRandomAutoMin = other.mRandomAutoMin;
    mRandomAutoMax = other.mRandomAutoMax;
    return *this;
}

MetaClassDescription* ActingPaletteGroup::GetMetaClassDescription() const {
    return TypeDescriptionOf<ActingPaletteGroup>();
}

// ---- Descriptions ---------------------------------------------------------------------------------------

void MetaTypeSetUp<ActingResource>::Describe(MetaTypeBuilder<ActingResource>& b) {
    b.Lifetime(&MetaLifetimeVirtual<ActingResource>::kTable);
    b.Base<ActingOverridablePropOwner>();
    b.Member("mResource", &ActingResource::mResource);
}

void MetaTypeSetUp<ActingPalette::EnumActiveDuring>::Describe(MetaTypeBuilder<ActingPalette::EnumActiveDuring>& b) {
    // These numbers must stay consecutive from 1, because the first-delay lookup subtracts 1 to
    // get its array index.
    DescribeEnum(b, {{"always", 1}, {"talking", 2}, {"listening", 3}});
}
void MetaTypeSetUp<ActingPalette::EnumEndRelativeTo>::Describe(MetaTypeBuilder<ActingPalette::EnumEndRelativeTo>& b) {
    DescribeEnum(b, {{"beginning", 1}, {"end", 2}, {"transition", 3}});
}
void MetaTypeSetUp<ActingPalette::EnumEndOffsetRelativeTo>::Describe(
    MetaTypeBuilder<ActingPalette::EnumEndOffsetRelativeTo>& b) {
    DescribeEnum(b, {{"langres", 1}, {"mood", 2}, {"both", 3}});
}
void MetaTypeSetUp<ActingPaletteGroup::EnumIdleTransition>::Describe(
    MetaTypeBuilder<ActingPaletteGroup::EnumIdleTransition>& b) {
    DescribeEnum(b, {{"transitionLinear", 1}, {"transitionEaseInOut", 2}, {"transitionUnused", 3}});
}

void MetaTypeSetUp<ActingPalette>::Describe(MetaTypeBuilder<ActingPalette>& b) {
    b.Lifetime(&MetaLifetimeVirtual<ActingPalette>::kTable);
    b.Base<ActingOverridablePropOwner>();
    b.Base<UID::Owner>();
    b.Member("mName", &ActingPalette::mName);
    b.Member("mActiveDuring", &ActingPalette::mActiveDuring);
    b.Member("mTimeBetweenActions", &ActingPalette::mTimeBetweenActions);
    b.Member("mFirstActionDelayRange", &ActingPalette::mFirstActionDelayRange);
    b.Member("mSpilloutBufPreRange", &ActingPalette::mSpilloutBufPreRange);
    b.Member("mSpilloutBufPostRange", &ActingPalette::mSpilloutBufPostRange);
    b.Member("mLatestStartOffsetRange", &ActingPalette::mLatestStartOffsetRange);
    // Left out of the default streaming because the palette's own stream operation writes the
    // resources after the members, as a count followed by the objects.
    b.Member("mResourcePtrs", &ActingPalette::mResourcePtrs, MetaFlag_NotSerialized);
    b.Member("mGroupMembershipUID", &ActingPalette::mGroupMembershipUID);
    b.Member("mFlags", &ActingPalette::mFlags);
    b.Member("mFirstActionEndRel", &ActingPalette::mFirstActionEndRel);
    b.Member("mEndOffsetRel", &ActingPalette::mEndOffsetRel);
    b.Member("mLatestStartOffsetRel", &ActingPalette::mLatestStartOffsetRel);
    b.Member("mOverrunAllowed", &ActingPalette::mOverrunAllowed);
    b.Member("mMoodOverrunAllowed", &ActingPalette::mMoodOverrunAllowed);
    b.Member("mDisableAct", &ActingPalette::mDisableAct);
    b.Member("mJunket", &ActingPalette::mJunket);
    b.Operation(MetaOperation_StreamMembers, &ActingPalette::MetaOperation_StreamMembers);
    // Lets LoadDependentResources, when given a palette by its type, reach the resources in its
    // list.
    b.Operation(MetaOperation_LoadReferencedResources, &ActingPalette::MetaOperation_LoadReferencedResources);
}

void MetaTypeSetUp<ActingPaletteGroup::ActingPaletteTransition>::Describe(
    MetaTypeBuilder<ActingPaletteGroup::ActingPaletteTransition>& b) {
    using Transition = ActingPaletteGroup::ActingPaletteTransition;
    b.Member("mTransition", &Transition::mTransition);
    b.Member("mTransitionIn", &Transition::mTransitionIn);
    b.Member("mCenterOffset", &Transition::mCenterOffset);
    b.Member("mPreDelay", &Transition::mPreDelay);
    b.Member("mPostDelay", &Transition::mPostDelay);
    b.Member("mFadeTime", &Transition::mFadeTime);
}

void MetaTypeSetUp<ActingPaletteGroup>::Describe(MetaTypeBuilder<ActingPaletteGroup>& b) {
    b.Lifetime(&MetaLifetimeVirtual<ActingPaletteGroup>::kTable);
    b.Base<UID::Owner>();
    b.Member("mName", &ActingPaletteGroup::mName);
    b.Member("mIdle", &ActingPaletteGroup::mIdle);
    b.Member("mTalkingIdle", &ActingPaletteGroup::mTalkingIdle);
    b.Member("mMumbleMouth", &ActingPaletteGroup::mMumbleMouth);
    b.Member("mWeight", &ActingPaletteGroup::mWeight);
    b.Member("mTransitionIn", &ActingPaletteGroup::mTransitionIn);
    b.Member("mTransitionOut", &ActingPaletteGroup::mTransitionOut);
    b.Member("mTransitions", &ActingPaletteGroup::mTransitions);
    b.Member("mIdleTransitionTimeOverride", &ActingPaletteGroup::mIdleTransitionTimeOverride);
    b.Member("mIdleTransitionKind", &ActingPaletteGroup::mIdleTransitionKind);
    b.Member("mRandomAutoMin", &ActingPaletteGroup::mRandomAutoMin);
    b.Member("mRandomAutoMax", &ActingPaletteGroup::mRandomAutoMax);
    // The group needs no streaming code of its own, since it keeps nothing outside its described
    // members.
    b.Operation(MetaOperation_StreamMembers, &MetaDefaultStreamMembers);
}
