#include "GameEngine/props/IdleSlotDefaults.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"

namespace {

// Answers an operation with 1 and leaves the object untouched.
int32_t Answer1(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return 1; }

} // namespace

int32_t IdleTransitionSettings::MetaOperation_StreamMembers(void* object, MetaClassDescription* type,
                                                            MetaMemberEntry* member, void* userData) {
    auto* settings = static_cast<IdleTransitionSettings*>(object);
    // Only the dummy is streamed, so it must hold the style beforehand. On writing, the copy back
    // changes nothing. On reading, a style of 4 goes into the dummy, a stored 3 replaces it, and
    // the copy back makes the style 3.
    settings->mTransitionStyleDummy = settings->mTransitionStyle;
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    settings->mTransitionStyle = settings->mTransitionStyleDummy;
    return result == 1 ? 1 : 0;
}

// Covers the real style and the time but not the dummy, which is 0 until the first streaming.
// Counting it would make equal settings differ.
int32_t IdleTransitionSettings::MetaOperation_StateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                            void* userData) {
    auto* settings = static_cast<IdleTransitionSettings*>(object);
    MetaPerformOperation(&settings->mTransitionStyle, TypeDescriptionOf<int32_t>(), nullptr, ::MetaOperation_StateChecksum,
                         userData);
    MetaPerformOperation(&settings->mTransitionTime, TypeDescriptionOf<float>(), nullptr, ::MetaOperation_StateChecksum,
                         userData);
    return 1;
}

// These values differ from those of a newly made object, which has time 0.25, style ease and
// priority 100.
void IdleSlotDefaults::SetUnset() {
    for (IdleTransitionSettings* settings : {&mTransitionInDefault, &mTransitionDefault, &mTransitionOutDefault}) {
        settings->mTransitionTime = -1.0f;
        settings->mTransitionStyle = IdleTransitionSettings::eUnset;
    }
    mBasePriority = kUnsetPriority;
}

Symbol IdleSlotDefaultsKey(int32_t slot) {
    if (slot == 1) return Symbol("Idle Defaults: Background Slot");
    // Slot 2 gives "Idle Slot 1" and slot 11 gives "Idle Slot 10"; slots 0 and 12 fall through to
    // the empty key.
    if (slot >= 2 && slot <= 11) return Symbol(String::Format("Idle Defaults: Idle Slot %d", slot - 1));
    return Symbol();
}

IdleSlotDefaults* GetIdleSlotDefaults(PropertySet* preferences, int32_t slot) {
    if (!preferences) return nullptr;
    const Symbol key = IdleSlotDefaultsKey(slot);
    if (key.IsEmpty()) return nullptr;
    return preferences->GetKeyValuePtr<IdleSlotDefaults>(key, true);
}

IdleSlotDefaults* GetIdleSlotDefaults(int32_t slot) {
    // Preferences that are not loaded arrive as null, which the other overload turns into a null
    // answer.
    return GetIdleSlotDefaults(PropertySet::LoadedSet(EnginePreferences()), slot);
}

void MetaTypeSetUp<IdleTransitionSettings>::Describe(MetaTypeBuilder<IdleTransitionSettings>& b) {
    b.Member("mTransitionTime", &IdleTransitionSettings::mTransitionTime);
    // mTransitionStyle itself is left out of the description on purpose of streaming:
    // MetaOperation_StreamMembers copies it in and out of this member.
    b.Member("mTransitionStyleDummy", &IdleTransitionSettings::mTransitionStyleDummy);
    b.Operation(MetaOperation_Reserved4, &Answer1);
    b.Operation(34, &Answer1);
    b.Operation(MetaOperation_StreamMembers, &IdleTransitionSettings::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StateChecksum, &IdleTransitionSettings::MetaOperation_StateChecksum);
}

void MetaTypeSetUp<IdleSlotDefaults>::Describe(MetaTypeBuilder<IdleSlotDefaults>& b) {
    b.Member("mTransitionInDefault", &IdleSlotDefaults::mTransitionInDefault);
    b.Member("mTransitionDefault", &IdleSlotDefaults::mTransitionDefault);
    b.Member("mTransitionOutDefault", &IdleSlotDefaults::mTransitionOutDefault);
    b.Member("mBasePriority", &IdleSlotDefaults::mBasePriority);
    b.Member("mSlotFriendlyName", &IdleSlotDefaults::mSlotFriendlyName);
    b.Operation(MetaOperation_ScriptRefAdd, &Answer1);
    b.Operation(MetaOperation_ScriptRefRelease, &Answer1);
}
