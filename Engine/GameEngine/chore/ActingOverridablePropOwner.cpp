/*
 * Gives an acting object a small property set of its own that inherits from one parent set, and
 * creates that set as late as possible. The parent is held either as a handle or, while there is
 * no local set, as a pointer to the owning object; EnsureLocalProperties turns the pointer into a
 * handle before it creates the set. The setters and range getters go through that step, so first
 * use can create sets up the whole chain of owners. Copying and streaming move the keys and then
 * put the parent link back separately.
 */
#include "GameEngine/chore/ActingOverridablePropOwner.h"

#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/NamedValueSets.h"

namespace {

// Guards the AddParent calls: an empty handle is no parent, and a parent already linked directly
// is not added twice.
bool NotParentOf(PropertySet& set, const Handle<PropertySet>& parent) {
    return !parent.IsEmpty() && !set.HasParent(parent, false);
}

} // namespace

ActingOverridablePropOwner::ActingOverridablePropOwner(const ActingOverridablePropOwner& other)
    : mSerializationFlags(other.mSerializationFlags), mhParentProperties(other.GetParentProperties()) {
    // Reading the other's parent above has already turned its deferred owner into a handle, so
    // this copy starts with a handle and no owner pointer. A source without a local set gives a
    // copy without one.
    if (other.mpLocalProperties) {
        EnsureLocalProperties();
        if (mpLocalProperties)
            mpLocalProperties->ImportKeysValuesAndParents(*other.mpLocalProperties, false, true, Handle<PropertySet>(),
                                                          true);
    }
}

ActingOverridablePropOwner& ActingOverridablePropOwner::operator=(const ActingOverridablePropOwner& other) {
    // With no parent given, the destination keeps its own single former parent instead of taking
    // the source's.
    if (this != &other) CopyProperties(other, *this, nullptr);
    return *this;
}

ActingOverridablePropOwner::~ActingOverridablePropOwner() { DestroyLocalProperties(); }

MetaClassDescription* ActingOverridablePropOwner::GetMetaClassDescription() const {
    return TypeDescriptionOf<ActingOverridablePropOwner>();
}

void ActingOverridablePropOwner::DestroyLocalProperties() {
    delete mpLocalProperties;
    mpLocalProperties = nullptr;
}

void ActingOverridablePropOwner::ResolveParentOwner() {
    ActingOverridablePropOwner* owner = mpParentOwner;
    // Asking the owner for its handle may make the owner resolve its own owner in turn, so one
    // request on a resource can create the sets of its palette and of that palette's class.
    mpParentOwner = nullptr;
    if (owner) mhParentProperties = owner->GetLocalPropertiesHandle();
}

void ActingOverridablePropOwner::EnsureLocalProperties() {
    if (mpLocalProperties) return;
    // Must come before the set is created: the owner pointer may stand in for the handle only
    // while there is no local set, and the new set takes its parent from the handle.
    ResolveParentOwner();
    mpLocalProperties = new PropertySet();
    if (mpLocalProperties && NotParentOf(*mpLocalProperties, mhParentProperties))
        mpLocalProperties->AddParent(mhParentProperties, false, false, false, false);
}

Handle<PropertySet> ActingOverridablePropOwner::GetLocalPropertiesHandle() {
    EnsureLocalProperties();
    return mpLocalProperties ? mpLocalProperties->GetHandleToSelf() : Handle<PropertySet>();
}

void ActingOverridablePropOwner::SetParentOwner(ActingOverridablePropOwner* owner) {
    if (mpLocalProperties || !owner) {
        SetParentProperties(owner ? owner->GetLocalPropertiesHandle() : Handle<PropertySet>());
        return;
    }
    mhParentProperties.Clear();
    mpParentOwner = owner;
}

void ActingOverridablePropOwner::SetParentProperties(const Handle<PropertySet>& parent) {
    // Dropped first, since a remembered owner would otherwise overwrite the new handle at the next
    // GetParentProperties.
    mpParentOwner = nullptr;
    if (mpLocalProperties) mpLocalProperties->ClearParents();
    mhParentProperties = parent;
    if (mpLocalProperties && NotParentOf(*mpLocalProperties, parent))
        mpLocalProperties->AddParent(parent, false, false, false, false);
}

// Creates the keys with their types but assigns no values here; SetBlending and RangeOf rely on
// the same types.
void ActingOverridablePropOwner::DeclareKeys() {
    EnsureLocalProperties();
    PropertySet* set = mpLocalProperties;
    if (!set) return;
    MetaClassDescription* range = TypeDescriptionOf<TRange<float>>();
    set->CreateKey(Symbol(kPriority), TypeDescriptionOf<int32_t>());
    set->CreateKey(Symbol(kFadeTime), TypeDescriptionOf<float>());
    set->CreateKey(Symbol(kPreDelay), TypeDescriptionOf<float>());
    set->CreateKey(Symbol(kPostDelay), TypeDescriptionOf<float>());
    set->CreateKey(Symbol(kScaleRange), range);
    set->CreateKey(Symbol(kBlending), TypeDescriptionOf<EnumeTangentModes>());
    set->CreateKey(Symbol(kContributionRange), range);
    set->CreateKey(Symbol(kResourceGroups), TypeDescriptionOf<ResourceGroups>());
    set->CreateKey(Symbol(kTimeBetweenActionsMultiplierRange), range);
    set->CreateKey(Symbol(kContributionMultiplierRange), range);
    set->CreateKey(Symbol(kScaleMultiplierRange), range);
}

void ActingOverridablePropOwner::SetPriority(int32_t priority) {
    if (PropertySet* set = GetLocalProperties()) set->SetKeyValue<int32_t>(Symbol(kPriority), priority, true);
}
void ActingOverridablePropOwner::SetFadeTime(float seconds) {
    if (PropertySet* set = GetLocalProperties()) set->SetKeyValue<float>(Symbol(kFadeTime), seconds, true);
}
void ActingOverridablePropOwner::SetPreDelay(float seconds) {
    if (PropertySet* set = GetLocalProperties()) set->SetKeyValue<float>(Symbol(kPreDelay), seconds, true);
}
void ActingOverridablePropOwner::SetPostDelay(float seconds) {
    if (PropertySet* set = GetLocalProperties()) set->SetKeyValue<float>(Symbol(kPostDelay), seconds, true);
}
void ActingOverridablePropOwner::SetBlending(int32_t tangentMode) {
    // The key is declared with the enumeration type, so the number is wrapped in it rather than
    // stored as a plain integer.
    EnumeTangentModes mode;
    mode.mVal = tangentMode;
    if (PropertySet* set = GetLocalProperties()) set->SetKeyValue<EnumeTangentModes>(Symbol(kBlending), mode, true);
}

TRange<float>* ActingOverridablePropOwner::RangeOf(const char* key) {
    PropertySet* set = GetLocalProperties();
    if (!set) return nullptr;
    const Symbol name(key);
    // The search includes the parents, so an inherited range is returned in place: writing through
    // the pointer changes the parent's set and everything that inherits from it. Only a range
    // found nowhere on the chain is created locally.
    if (!set->ExistKey(name, true)) set->CreateKey(name, TypeDescriptionOf<TRange<float>>());
    return static_cast<TRange<float>*>(set->GetBlindKeyValue(name, true));
}

void ActingOverridablePropOwner::CopyProperties(const ActingOverridablePropOwner& source,
                                                ActingOverridablePropOwner& destination,
                                                const Handle<PropertySet>* parent) {
    if (&source == &destination) return;
    // The parent to keep is collected before anything is cleared, because the steps below wipe
    // both the destination's set and its handle. A given handle that is empty or fails to load
    // falls back to the destination's former parents.
    Set<Handle<PropertySet>> keep;
    if (parent && !parent->IsEmpty() && parent->EnsureLoaded())
        keep.insert(*parent);
    else if (destination.mpLocalProperties)
        destination.mpLocalProperties->GetParents(keep, false);
    else if (!destination.GetParentProperties().IsEmpty())
        keep.insert(destination.mhParentProperties);

    if (source.mpLocalProperties) {
        destination.EnsureLocalProperties();
        if (PropertySet* set = destination.mpLocalProperties) {
            set->Clear();
            set->ImportKeysValuesAndParents(*source.mpLocalProperties, false, true, Handle<PropertySet>(), true);
            // The import also brings the source's parents along; they are dropped here so that
            // only the kept parent is linked at the end.
            set->ClearParents();
        }
    } else {
        destination.DestroyLocalProperties();
    }
    destination.mhParentProperties.Clear();
    destination.mpParentOwner = nullptr;
    // Two or more former parents leave the choice open, so the destination ends with none.
    if (keep.size() == 1) destination.SetParentProperties(*keep.begin());
}

int32_t ActingOverridablePropOwner::MetaOperation_StreamMembers(void* object, MetaClassDescription* type,
                                                                MetaMemberEntry* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    auto& owner = *static_cast<ActingOverridablePropOwner*>(object);
    const bool reading = stream->mMode == eMetaStream_Read;
    const uint64_t start = stream->StreamPosition();

    owner.mSerializationFlags = Flags();
    // Worked out afresh for writing. When reading marked data, the stored flags replace this value
    // in the member streaming below.
    if (!owner.mpLocalProperties || owner.mpLocalProperties->GetNumKeys(false) == 0)
        owner.mSerializationFlags.Set(kNoLocalSet);

    uint32_t marker = kStreamMarker;
    if (!stream->ValueU32(&marker)) return eMetaOp_Fail;
    const bool marked = marker == kStreamMarker;
    if (marked) {
        const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
        if (result != eMetaOp_Succeed) return result;
    } else {
        // The word just read was not the marker but the start of a bare set, so the stream goes
        // back and the set is read from its first byte. This happens only when reading, since a
        // write always puts the marker there.
        stream->SetStreamPosition(start);
    }
    if (owner.mSerializationFlags.Test(kNoLocalSet) && marked) return eMetaOp_Succeed;

    MetaClassDescription* setType = TypeDescriptionOf<PropertySet>();
    if (reading) {
        owner.EnsureLocalProperties();
        if (!owner.mpLocalProperties) return eMetaOp_Fail;
        const int32_t result =
            MetaPerformOperation(owner.mpLocalProperties, setType, nullptr, ::MetaOperation_StreamMembers, stream);
        return result == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    // The parent link is taken off while the set is written, so the stored set does not name it,
    // and is put back from the handle afterwards even when the write failed. A set with keys
    // exists here, because the flag test above has returned otherwise.
    owner.mpLocalProperties->ClearParents();
    const int32_t result =
        MetaPerformOperation(owner.mpLocalProperties, setType, nullptr, ::MetaOperation_StreamMembers, stream);
    owner.SetParentProperties(owner.mhParentProperties);
    return result == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

void MetaTypeSetUp<ActingOverridablePropOwner>::Describe(MetaTypeBuilder<ActingOverridablePropOwner>& b) {
    b.Lifetime(&MetaLifetimeVirtual<ActingOverridablePropOwner>::kTable);
    b.Member("mSerializationFlags", &ActingOverridablePropOwner::mSerializationFlags);
    b.Operation(MetaOperation_StreamMembers, &ActingOverridablePropOwner::MetaOperation_StreamMembers);
}
