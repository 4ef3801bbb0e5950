#pragma once

#include <cstdint>

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/chore/ActingOverridablePropOwner.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/resource/UID.h"

// One gesture of an acting palette: an animation or a chore with acting values of its own, inheriting the
// rest from its palette.
class ActingResource : public ActingOverridablePropOwner {
public:
    ActingResource() = default;
    explicit ActingResource(const Handle<PropertySet>& paletteProperties)
        : ActingOverridablePropOwner(paletteProperties) {}
    // Inherits from the palette's local set, made when first needed.
    explicit ActingResource(ActingOverridablePropOwner* palette) : ActingOverridablePropOwner(palette) {}
    ActingResource(const ActingResource& other)
        : ActingOverridablePropOwner(other), mResource(other.mResource), mbUsed(other.mbUsed) {
        if (other.mResource.IsLocked()) mResource.Lock();
    }
    ~ActingResource() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // The target takes this resource's values (under the given parent) and what it plays; its usage stays.
    void CopyInto(ActingResource& target, const Handle<PropertySet>* parent) const;

    AnimOrChore mResource;
    uint32_t mbUsed = 0; // bit 0: chosen in the current cycle
};

// Loads what a described object refers to; on 0 the console names the object. The answer of its load
// operation (2: it has none).
int32_t LoadDependentResources(void* object, MetaClassDescription* type);
// An animation or chore: 1 when it names nothing or what it names loads; 0, with the console line, when not.
int32_t LoadDependentResources(const AnimOrChore& value);

// A set of acting gestures with the timing rules under which an agent performs them. Owns its resources.
class ActingPalette : public ActingOverridablePropOwner, public UID::Owner {
public:
    struct EnumActiveDuring : EnumBase {
        enum : int32_t { eAlways = 1, eTalking = 2, eListening = 3 };
        int32_t mVal = eTalking;
    };
    struct EnumEndRelativeTo : EnumBase {
        enum : int32_t { eBeginning = 1, eEnd = 2, eTransition = 3 };
        int32_t mVal = eBeginning;
    };
    struct EnumEndOffsetRelativeTo : EnumBase {
        enum : int32_t { eLangRes = 1, eMood = 2, eBoth = 3 };
        int32_t mVal = eLangRes;
    };

    // mFlags: set whenever the palette is streamed.
    static constexpr uint32_t kStreamed = 0x1;

    ActingPalette() : ActingPalette(-1) {}
    explicit ActingPalette(int32_t groupUID);
    // Deep: the copy owns copies of the resources.
    ActingPalette(const ActingPalette& other);
    ActingPalette& operator=(const ActingPalette&) = delete;
    ~ActingPalette() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    void SetDefaults();
    // From the preferences' first-gesture delays of the kind (EnumActiveDuring); {0, 0} for another kind.
    void SetFirstActionDelayDefaults(int32_t kind);
    // Makes the target (a palette of the other class) a copy of this one, with a fresh id of that class.
    void CopyInto(ActingPalette& target, class ActingPaletteClass& targetClass) const;

    ActingResource* AddResource(const Symbol& name, MetaClassDescription* type);
    ActingResource* FindResource(const Symbol& name) const;
    bool HasResource(const Symbol& name) const { return FindResource(name) != nullptr; }
    void RemoveResource(const Symbol& name);
    void RemoveAllResources();
    bool HasResourceSet() const;
    void ClearResourceUsage();
    ActingResource* MarkResourceUsed(int32_t index);
    // A resource not chosen yet in this cycle, never the last one at the start of a cycle; -1 without any.
    int32_t ChooseResourceIndex();
    int32_t GetNumResources() const { return mResourcePtrs.GetSize(); }
    ActingResource* GetResource(int32_t index) const { return mResourcePtrs[index].Get(); }

    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_LoadReferencedResources(void* object, MetaClassDescription* type,
                                                         MetaMemberEntry* member, void* userData);

    String mName;
    EnumActiveDuring mActiveDuring;
    TRange<float> mTimeBetweenActions{2.0f, 10.0f};
    TRange<float> mFirstActionDelayRange;
    TRange<float> mSpilloutBufPreRange;
    TRange<float> mSpilloutBufPostRange;
    TRange<float> mLatestStartOffsetRange;
    DCArray<Ptr<ActingResource>> mResourcePtrs;
    int32_t mGroupMembershipUID = -1;
    Flags mFlags;
    EnumEndRelativeTo mFirstActionEndRel;
    EnumEndOffsetRelativeTo mEndOffsetRel;
    EnumEndOffsetRelativeTo mLatestStartOffsetRel;
    int32_t mOverrunAllowed = 1;
    int32_t mMoodOverrunAllowed = 1;
    int32_t mDisableAct = 0;
    int32_t mJunket = 1;
    int32_t mLastResourceIndex = -1;
};

// A mood: a named group of palettes with the idles an agent plays while it is in force.
class ActingPaletteGroup : public UID::Owner {
public:
    struct EnumIdleTransition : EnumBase {
        enum : int32_t { eLinear = 1, eEaseInOut = 2, eUnused = 3 };
        int32_t mVal = eLinear;
    };
    struct ActingPaletteTransition {
        AnimOrChore mTransitionIn;
        String mTransition;
        float mCenterOffset = 0.0f;
        float mPreDelay = 0.2f;
        float mPostDelay = 0.2f;
        float mFadeTime = 0.4f;
    };

    ActingPaletteGroup() = default;
    ActingPaletteGroup(const ActingPaletteGroup& other) : UID::Owner(other) { *this = other; }
    ActingPaletteGroup& operator=(const ActingPaletteGroup& other);
    ~ActingPaletteGroup() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // The group's own idle cross-fade time, else the preference "Style Idle Transition Time" (0.5 without
    // it), which sets usedDefault.
    float GetIdleTransitionTime(bool& usedDefault) const;

    String mName = "New Palette Group";
    AnimOrChore mIdle;
    AnimOrChore mTalkingIdle;
    AnimOrChore mMumbleMouth;
    float mWeight = 1.0f;
    AnimOrChore mTransitionIn;
    AnimOrChore mTransitionOut;
    List<ActingPaletteTransition> mTransitions;
    float mIdleTransitionTimeOverride = -1.0f;
    EnumIdleTransition mIdleTransitionKind;
    float mRandomAutoMin = 0.0f;
    float mRandomAutoMax = 0.0f;
};

template <>
struct MetaTypeName<ActingResource> {
    static constexpr auto kName = MetaName("ActingResource");
};
template <>
struct MetaTypeSetUp<ActingResource> {
    static void Describe(MetaTypeBuilder<ActingResource>& b);
};
template <>
struct MetaTypeName<ActingPalette> {
    static constexpr auto kName = MetaName("ActingPalette");
};
template <>
struct MetaTypeSetUp<ActingPalette> {
    static void Describe(MetaTypeBuilder<ActingPalette>& b);
};
template <>
struct MetaTypeName<ActingPalette::EnumActiveDuring> {
    static constexpr auto kName = MetaName("ActingPalette::EnumActiveDuring");
};
template <>
struct MetaTypeSetUp<ActingPalette::EnumActiveDuring> {
    static void Describe(MetaTypeBuilder<ActingPalette::EnumActiveDuring>& b);
};
template <>
struct MetaTypeName<ActingPalette::EnumEndRelativeTo> {
    static constexpr auto kName = MetaName("ActingPalette::EnumEndRelativeTo");
};
template <>
struct MetaTypeSetUp<ActingPalette::EnumEndRelativeTo> {
    static void Describe(MetaTypeBuilder<ActingPalette::EnumEndRelativeTo>& b);
};
template <>
struct MetaTypeName<ActingPalette::EnumEndOffsetRelativeTo> {
    static constexpr auto kName = MetaName("ActingPalette::EnumEndOffsetRelativeTo");
};
template <>
struct MetaTypeSetUp<ActingPalette::EnumEndOffsetRelativeTo> {
    static void Describe(MetaTypeBuilder<ActingPalette::EnumEndOffsetRelativeTo>& b);
};
template <>
struct MetaTypeName<ActingPaletteGroup> {
    static constexpr auto kName = MetaName("ActingPaletteGroup");
};
template <>
struct MetaTypeSetUp<ActingPaletteGroup> {
    static void Describe(MetaTypeBuilder<ActingPaletteGroup>& b);
};
template <>
struct MetaTypeName<ActingPaletteGroup::EnumIdleTransition> {
    static constexpr auto kName = MetaName("ActingPaletteGroup::EnumIdleTransition");
};
template <>
struct MetaTypeSetUp<ActingPaletteGroup::EnumIdleTransition> {
    static void Describe(MetaTypeBuilder<ActingPaletteGroup::EnumIdleTransition>& b);
};
template <>
struct MetaTypeName<ActingPaletteGroup::ActingPaletteTransition> {
    static constexpr auto kName = MetaName("ActingPaletteGroup::ActingPaletteTransition");
};
template <>
struct MetaTypeSetUp<ActingPaletteGroup::ActingPaletteTransition> {
    static void Describe(MetaTypeBuilder<ActingPaletteGroup::ActingPaletteTransition>& b);
};
