#pragma once

#include <cstdint>

#include "GameEngine/core/Range.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

// The acting values an acting object may set for itself (priority, fade time, delays, blending, ranges,
// resource groups): a small local property set whose parent is the owner's owner's set, so that a resource
// inherits from its palette, a palette from its class and a class from its style guide.
//
// The local set is made on first need. Used on the thread that reads the acting data and then on the main
// thread, never on two at once.
class ActingOverridablePropOwner {
public:
    // Written before the flags, so that data from before the flags existed (a bare set) is recognised.
    static constexpr uint32_t kStreamMarker = 0xBEEFF00D;
    // mSerializationFlags: the local set held no keys of its own when written; no set follows.
    static constexpr uint32_t kNoLocalSet = 0x1;

    static constexpr const char* kPriority = "Priority";
    static constexpr const char* kFadeTime = "Fade Time";
    static constexpr const char* kPreDelay = "Pre-Delay";
    static constexpr const char* kPostDelay = "Post-Delay";
    static constexpr const char* kScaleRange = "Scale Range";
    static constexpr const char* kBlending = "Blending";
    static constexpr const char* kContributionRange = "Contribution Range";
    static constexpr const char* kResourceGroups = "Resource Groups";
    static constexpr const char* kTimeBetweenActionsMultiplierRange = "Act Tuning Play Anim Or Chore- Intensity- Time Between Actions Multiplier Range";
    static constexpr const char* kContributionMultiplierRange = "Act Tuning Play Anim Or Chore- Intensity- Contribution Multiplier Range";
    static constexpr const char* kScaleMultiplierRange = "Act Tuning Play Anim Or Chore- Intensity- Scale Multiplier Range";

    ActingOverridablePropOwner() = default;
    explicit ActingOverridablePropOwner(const Handle<PropertySet>& parent) : mhParentProperties(parent) {}
    // The parent is the owner's local set, looked up only when needed.
    explicit ActingOverridablePropOwner(ActingOverridablePropOwner* parentOwner) : mpParentOwner(parentOwner) {}
    ActingOverridablePropOwner(const ActingOverridablePropOwner& other);
    ActingOverridablePropOwner& operator=(const ActingOverridablePropOwner& other);
    virtual ~ActingOverridablePropOwner() = 0; // only acting objects own one

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    void EnsureLocalProperties();
    // The local set, made when missing; null only when no set could be had.
    PropertySet* GetLocalProperties() {
        EnsureLocalProperties();
        return mpLocalProperties;
    }
    PropertySet* GetLocalPropertiesIfPresent() const { return mpLocalProperties; }
    Handle<PropertySet> GetLocalPropertiesHandle();
    const Handle<PropertySet>& GetParentProperties() const {
        if (mpParentOwner) const_cast<ActingOverridablePropOwner*>(this)->ResolveParentOwner();
        return mhParentProperties;
    }
    // The local set ends with exactly this parent (none for an empty handle).
    void SetParentProperties(const Handle<PropertySet>& parent);
    // As SetParentProperties with the owner's local set handle (none for null), but while this owner has no local
    // set only the owner is remembered: most read objects hold no keys of their own, and the owner's set and its
    // handle record are made only when a set of this owner or the parent handle is asked for. The owner outlives
    // this object (it owns it).
    void SetParentOwner(ActingOverridablePropOwner* owner);
    void DeclareKeys();

    void SetPriority(int32_t priority);
    void SetFadeTime(float seconds);
    void SetPreDelay(float seconds);
    void SetPostDelay(float seconds);
    void SetBlending(int32_t tangentMode);

    // The value as found first along the chain, made in the local set when no set has it; writes go there.
    TRange<float>* GetScaleRange() { return RangeOf(kScaleRange); }
    TRange<float>* GetContributionRange() { return RangeOf(kContributionRange); }
    TRange<float>* GetTimeBetweenActionsMultiplierRange() { return RangeOf(kTimeBetweenActionsMultiplierRange); }
    TRange<float>* GetContributionMultiplierRange() { return RangeOf(kContributionMultiplierRange); }
    TRange<float>* GetScaleMultiplierRange() { return RangeOf(kScaleMultiplierRange); }

    // Makes the destination's local set a parentless copy of the source's, then gives it one parent: the
    // given handle when it loads, else the destination's single former parent; none when that is unclear.
    static void CopyProperties(const ActingOverridablePropOwner& source, ActingOverridablePropOwner& destination,
                               const Handle<PropertySet>* parent);

    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    Flags mSerializationFlags;

private:
    TRange<float>* RangeOf(const char* key);
    void DestroyLocalProperties();
    void ResolveParentOwner();

    PropertySet* mpLocalProperties = nullptr;
    Handle<PropertySet> mhParentProperties;
    // Stands for mhParentProperties until that is needed; only while there is no local set.
    ActingOverridablePropOwner* mpParentOwner = nullptr;
};

template <>
struct MetaTypeName<ActingOverridablePropOwner> {
    static constexpr auto kName = MetaName("ActingOverridablePropOwner");
};
template <>
struct MetaTypeSetUp<ActingOverridablePropOwner> {
    static void Describe(MetaTypeBuilder<ActingOverridablePropOwner>& b);
};
