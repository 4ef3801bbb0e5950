// Idle slot defaults: the stored values and the lookup from a slot to its preference key.

#include "props/PropsTestSupport.h"

#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/IdleSlotDefaults.h"
#include "support/DescriptionExpect.h"

namespace {

using propstest::PropsTest;

// Checks idle slot defaults from three sides: the values a fresh or unset object holds, how they
// survive a stream round trip, and how a slot number leads to an object stored in a property set.
// Transition styles get the closest look, because the described members hold an integer word in
// place of the style itself. Lookups start from a preferences set whose parent holds the stored
// values.
class IdleSlotDefaultsTest : public PropsTest {};

TEST_F(IdleSlotDefaultsTest, DefaultsAndTheUnsetForm) {
    IdleSlotDefaults defaults;
    for (const IdleTransitionSettings* settings :
         {&defaults.mTransitionInDefault, &defaults.mTransitionDefault, &defaults.mTransitionOutDefault}) {
        // 0.25, -1 and 1.5 have exact float forms, so these tests can compare times with plain
        // equality.
        EXPECT_EQ(settings->mTransitionTime, 0.25f);
        EXPECT_EQ(settings->mTransitionStyle, IdleTransitionSettings::eEase);
    }
    EXPECT_EQ(defaults.mBasePriority, 100);
    // Set before the reset, so that the last check can tell a kept name from a cleared one.
    defaults.mSlotFriendlyName = Symbol("Fidget");
    defaults.SetUnset();
    for (const IdleTransitionSettings* settings :
         {&defaults.mTransitionInDefault, &defaults.mTransitionDefault, &defaults.mTransitionOutDefault}) {
        EXPECT_EQ(settings->mTransitionTime, -1.0f);
        EXPECT_EQ(settings->mTransitionStyle, IdleTransitionSettings::eUnset);
    }
    EXPECT_EQ(defaults.mBasePriority, -99999);
    EXPECT_EQ(defaults.mSlotFriendlyName, Symbol("Fidget"));
}

// The two do-nothing operations come first, then the stream and the checksum.
TEST_F(IdleSlotDefaultsTest, TransitionSettingsDescription) {
    using namespace testsupport;
    const RefLayout layout{"IdleTransitionSettings",
                           false,
                           {{"mTransitionTime", &kRefFloat}, {"mTransitionStyleDummy", &kRefInt32}}};
    // The style is absent from the described members; only its integer word is listed, so
    // streaming and checksumming need operations of their own to take the style into account.
    ExpectDescription({TypeDescriptionOf<IdleTransitionSettings>(),
                       &layout,
                       nullptr,
                       0,
                       {{"mTransitionTime", "float"}, {"mTransitionStyleDummy", "int32"}},
                       {MetaOperation_Reserved4, 34, MetaOperation_StreamMembers, MetaOperation_StateChecksum}});
}

TEST_F(IdleSlotDefaultsTest, TheStyleTravelsInItsStoredWord) {
    IdleSlotDefaults written;
    written.mTransitionDefault.mTransitionStyle = IdleTransitionSettings::eLinear;
    // A stale word that disagrees with the style: what is written must come from eLinear, not from
    // 77.
    written.mTransitionDefault.mTransitionStyleDummy = 77;
    written.mTransitionOutDefault.mTransitionTime = 1.5f;
    written.mBasePriority = 42;
    written.mSlotFriendlyName = Symbol("Pacing");
    MetaStream out;
    ASSERT_TRUE(out.OpenForWrite(ResourceAddress(Symbol("idle.bin"), eResourceScheme_Memory), nullptr));
    ASSERT_EQ(MetaPerformOperation(&written, TypeDescriptionOf<IdleSlotDefaults>(), nullptr,
                                   MetaOperation_StreamMembers, &out),
              1);
    Ptr<DataStream> stored;
    // The writer hands its finished stream over here, and the reader below opens that same stream.
    out.CloseToStream(&stored);

    IdleSlotDefaults read;
    // Another stale word, on the reading side; loading must replace it before the style is
    // derived.
    read.mTransitionDefault.mTransitionStyleDummy = 99;
    MetaStream in;
    ASSERT_TRUE(in.Open(stored, eMetaStream_Read, nullptr));
    ASSERT_EQ(MetaPerformOperation(&read, TypeDescriptionOf<IdleSlotDefaults>(), nullptr, MetaOperation_StreamMembers, &in),
              1);
    EXPECT_EQ(read.mTransitionDefault.mTransitionStyle, IdleTransitionSettings::eLinear);
    EXPECT_EQ(read.mTransitionInDefault.mTransitionStyle, IdleTransitionSettings::eEase);
    EXPECT_EQ(read.mTransitionOutDefault.mTransitionTime, 1.5f);
    EXPECT_EQ(read.mBasePriority, 42);
    EXPECT_EQ(read.mSlotFriendlyName, Symbol("Pacing"));
    // The checksum sees the style, which is no member.
    IdleTransitionSettings a, b;
    b.mTransitionStyle = IdleTransitionSettings::eImmediate;
    EXPECT_NE(MetaComputeStateChecksum(&a, TypeDescriptionOf<IdleTransitionSettings>()),
              MetaComputeStateChecksum(&b, TypeDescriptionOf<IdleTransitionSettings>()));
}

// Slot 1 is the background slot and slots 2 to 11 map to idle slots 1 to 10, so slot 11 gives
// "Idle Slot 10". Numbers outside 1 to 11 give the empty symbol and no defaults.
TEST_F(IdleSlotDefaultsTest, SlotsFindTheirKeysThroughTheParents) {
    const struct {
        int32_t slot;
        const char* key; // null: no key
    } cases[] = {
        {0, nullptr},
        {1, "Idle Defaults: Background Slot"},
        {2, "Idle Defaults: Idle Slot 1"},
        {11, "Idle Defaults: Idle Slot 10"},
        {12, nullptr},
        {-1, nullptr},
    };
    PropertySet* project = NewNamedSet("project_prefs.prop");
    PropertySet* preferences = NewNamedSet("user_prefs.prop");
    preferences->AddParent(H(project), false, true, false, false);
    for (const auto& c : cases) {
        EXPECT_EQ(IdleSlotDefaultsKey(c.slot), c.key ? Symbol(c.key) : Symbol()) << c.slot;
        if (!c.key) {
            EXPECT_EQ(GetIdleSlotDefaults(preferences, c.slot), nullptr) << c.slot;
            continue;
        }
        // A valid key with nothing stored yet also gives null, even after earlier rounds have
        // stored other slots.
        EXPECT_EQ(GetIdleSlotDefaults(preferences, c.slot), nullptr) << c.slot;
        IdleSlotDefaults stored;
        // The priority varies by slot (101, 102, 111), so neither another slot's object nor a
        // default one with 100 could pass.
        stored.mBasePriority = 100 + c.slot;
        project->SetKeyValue<IdleSlotDefaults>(Symbol(c.key), stored, true);
        // The value was written to the project set but is asked for through its child.
        IdleSlotDefaults* found = GetIdleSlotDefaults(preferences, c.slot);
        ASSERT_NE(found, nullptr) << c.slot;
        EXPECT_EQ(found->mBasePriority, 100 + c.slot);
    }
    // A key of another type is no slot defaults.
    preferences->SetKeyValue<int32_t>(Symbol("Idle Defaults: Idle Slot 1"), 5, true);
    // The project set still holds proper defaults for slot 2, but the integer in the nearer set
    // hides them: the result is null, not the parent's object.
    EXPECT_EQ(GetIdleSlotDefaults(preferences, 2), nullptr);
    EXPECT_EQ(GetIdleSlotDefaults(nullptr, 1), nullptr);
}

} // namespace
