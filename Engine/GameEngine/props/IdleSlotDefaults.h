#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

class PropertySet;
struct MetaClassDescription;
struct MetaMemberEntry;

// How idles of a slot blend: the blend time and the style (1 unset, 2 immediate, 3 linear, 4 ease). The
// style is carried in mTransitionStyleDummy when the value is stored.
struct IdleTransitionSettings {
    enum Style : int32_t { eUnset = 1, eImmediate = 2, eLinear = 3, eEase = 4 };

    float mTransitionTime = 0.25f;
    int32_t mTransitionStyle = eEase;
    int32_t mTransitionStyleDummy = 0;

    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
};

// The default behaviour of one idle slot, kept in the preferences under the slot's key so that projects and
// players tune it like any other preference.
struct IdleSlotDefaults {
    static constexpr int32_t kUnsetPriority = -99999;

    IdleTransitionSettings mTransitionInDefault;
    IdleTransitionSettings mTransitionDefault;
    IdleTransitionSettings mTransitionOutDefault;
    int32_t mBasePriority = 100;
    Symbol mSlotFriendlyName;

    // Every field but the name marked as not given (time -1, style unset, priority -99999).
    void SetUnset();
};

// The preference key of a slot: 1 the background slot, 2 to 11 the idle slots 1 to 10; empty otherwise.
Symbol IdleSlotDefaultsKey(int32_t slot);
// The defaults of the slot as stored in the preferences (parents searched), or null when the slot has no
// key, the preferences do not load, or the key holds another type.
IdleSlotDefaults* GetIdleSlotDefaults(int32_t slot);
IdleSlotDefaults* GetIdleSlotDefaults(PropertySet* preferences, int32_t slot);

template <>
struct MetaTypeName<IdleTransitionSettings> {
    static constexpr auto kName = MetaName("IdleTransitionSettings");
};
template <>
struct MetaTypeSetUp<IdleTransitionSettings> {
    static void Describe(MetaTypeBuilder<IdleTransitionSettings>& b);
};
template <>
struct MetaTypeName<IdleSlotDefaults> {
    static constexpr auto kName = MetaName("IdleSlotDefaults");
};
template <>
struct MetaTypeSetUp<IdleSlotDefaults> {
    static void Describe(MetaTypeBuilder<IdleSlotDefaults>& b);
};
