// The sound types as their descriptions make, copy, compare and stream them: event names, ambience
// definitions and the footstep banks with their material maps.

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/sound/FootstepBanks.h"
#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/SoundContainers.h"
#include "GameEngine/sound/SoundEventName.h"
#include "meta/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using testsupport::operator+;
using Material = SoundFootsteps::EnumMaterial;
using MaterialEvents = Map<Material, SoundEventName<0>>;
using Contexts = DCArray<SoundAmbience::EventContext>;

// Compares through the type's description instead of operator==. The operation takes the second
// object from data and leaves its verdict there, so the return code says only that the comparison
// ran, not that the objects match.
template <class T>
bool DescribedEqual(const T& a, const T& b) {
    // The verdict starts as false, so an operation that never wrote it would read as unequal and
    // fail the cases that expect equality.
    MetaEqualsData data{false, &b};
    // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
    // cannot be used in a function that returns bool.
    EXPECT_EQ(MetaPerformOperation(const_cast<T*>(&a), TypeDescriptionOf<T>(), nullptr, MetaOperation_Equals, &data),
              eMetaOp_Succeed);
    return data.mbResult;
}

// Storage a description constructs into, filled with garbage first so that nothing passes by luck.
template <class T>
struct Raw {
    // A field that construction skips keeps this pattern: an int32_t would read -842150451, so a
    // check for 0 cannot pass by chance.
    Raw() { std::memset(bytes, 0xCD, sizeof(bytes)); }
    // Only a cast. The pointer refers to a live object from a successful Construct or
    // CopyConstruct until Destroy. Raw has no destructor of its own, so each test must call
    // Destroy itself.
    T* Get() { return reinterpret_cast<T*>(bytes); }
    // A plain byte array may start at any address, so alignas is needed before a T can be built in
    // it.
    alignas(T) unsigned char bytes[sizeof(T)];
};

// The kind is written after construction whatever the template argument says, so a
// SoundEventName<0> can carry kind 2. Without a companion, the constructor's own value stays.
SoundEventName<0> Named(const char* guid, const char* companion = nullptr, int32_t kind = 0) {
    SoundEventName<0> name{Symbol(guid)};
    if (companion) name.mCompanionName = Symbol(companion);
    name.mNameKind = kind;
    return name;
}

// Sets just the event and the chance. The remaining fields keep their defaults, and a later check
// on mPlayTimeRange depends on that.
SoundAmbience::EventContext Layer(const char* guid, float chance) {
    SoundAmbience::EventContext context;
    context.mEventname = Named(guid);
    context.mPlayChance = chance;
    return context;
}

// A stored map's entries: each entry's bytes of a written one-entry map, after a count of their own.
metatest::Bytes EntriesOf(const metatest::Bytes& oneEntryMap) { return metatest::Bytes(oneEntryMap.begin() + 4, oneEntryMap.end()); }

// Yields the object's stored bytes without the rest of the file. For a map these begin with the
// four-byte count that EntriesOf strips.
template <class T>
metatest::Bytes SectionOf(T& object) {
    return metatest::DefaultSectionOf(metatest::WriteObject(&object, TypeDescriptionOf<T>()));
}

// Streaming needs the meta core's version information, installed around each case.
class SoundDescriptions : public metatest::MetaRegistered {};

} // namespace

TEST_F(SoundDescriptions, EventNamesCompareByTheirEventAloneAndCopyWhole) {
    const struct {
        const char* name;
        SoundEventName<0> a, b;
        bool equal;
    } cases[] = {
        {"the same event", Named("{a}"), Named("{a}"), true},
        {"another companion name", Named("{a}", "event:/A"), Named("{a}", "event:/B"), true},
        {"another kind", Named("{a}", nullptr, 0), Named("{a}", nullptr, 2), true},
        {"another event", Named("{a}", "event:/A"), Named("{b}", "event:/A"), false},
        {"one empty", Named("{a}"), SoundEventName<0>(), false},
        {"both empty", SoundEventName<0>(), SoundEventName<0>(), true},
    };
    for (const auto& c : cases) {
        // Checked in both directions, so a comparison that looks at only one side, for instance to
        // see whether it is empty, would show up.
        EXPECT_EQ(DescribedEqual(c.a, c.b), c.equal) << c.name;
        EXPECT_EQ(DescribedEqual(c.b, c.a), c.equal) << c.name;
        // Dialog event names compare the same way.
        SoundEventName<2> a, b;
        a.Copy(c.a);
        b.Copy(c.b);
        EXPECT_EQ(DescribedEqual(a, b), c.equal) << c.name << " (kind 2)";
    }

    MetaClassDescription* type = TypeDescriptionOf<SoundEventName<2>>();
    EXPECT_STREQ(type->mTypeName, "SoundEventName<2>");
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_STREQ(type->mpFirstMember->mName, "Baseclass_SoundEventNameBase");
    EXPECT_EQ(type->mpFirstMember->mFlags & 0x10, 0x10);
    // The base class is the sole described member, so the guid, companion name and kind are
    // reached through it.
    EXPECT_EQ(type->mpFirstMember->mpNextMember, nullptr);

    // Made empty of their own kind; a copy keeps both names and the kind.
    Raw<SoundEventName<2>> made;
    ASSERT_TRUE(type->Construct(made.Get()));
    EXPECT_FALSE(made.Get()->IsSet());
    EXPECT_TRUE(made.Get()->mCompanionName.IsEmpty());
    // The kind comes from the template argument, although the name itself is empty.
    EXPECT_EQ(made.Get()->mNameKind, 2);
    type->Destroy(made.Get());
    SoundEventName<2> source;
    source.mEventGuid = Symbol("{line}");
    source.mCompanionName = Symbol("event:/Line");
    // Kind 1 differs from the 2 that a fresh SoundEventName<2> gets, so a copy that built a new
    // name and took over only the two symbols would be caught.
    source.mNameKind = 1;
    Raw<SoundEventName<2>> copy;
    ASSERT_NE(type->CopyConstruct(copy.Get(), &source), nullptr);
    EXPECT_EQ(copy.Get()->mEventGuid, source.mEventGuid);
    EXPECT_EQ(copy.Get()->mCompanionName, source.mCompanionName);
    EXPECT_EQ(copy.Get()->mNameKind, 1);
    type->Destroy(copy.Get());
}

TEST_F(SoundDescriptions, MadeAndCopiedDefinitionsAndBanksStartTheirRunTimePartsAfresh) {
    // An ambience's extra word: 0 when made, and 0 in a copy whatever the source's was.
    MetaClassDescription* ambienceType = TypeDescriptionOf<SoundAmbience::AmbienceDefinition>();
    Raw<SoundAmbience::AmbienceDefinition> made;
    ASSERT_TRUE(ambienceType->Construct(made.Get()));
    EXPECT_EQ(made.Get()->mRefCount.load(), 0);
    EXPECT_EQ(made.Get()->mEvents.GetSize(), 0);
    ambienceType->Destroy(made.Get());

    SoundAmbience::AmbienceDefinition source;
    source.mEvents.Push(Layer("{wind}", 100.0f));
    source.mEvents.Push(Layer("{birds}", 40.0f));
    // A non-zero count in the source tells a count that was reset from one that was copied.
    source.mRefCount = 5;
    Raw<SoundAmbience::AmbienceDefinition> copy;
    ASSERT_NE(ambienceType->CopyConstruct(copy.Get(), &source), nullptr);
    EXPECT_EQ(copy.Get()->mRefCount.load(), 0);
    ASSERT_EQ(copy.Get()->mEvents.GetSize(), 2);
    EXPECT_EQ(copy.Get()->mEvents[1].mEventname.mEventGuid, Symbol("{birds}"));
    EXPECT_FLOAT_EQ(copy.Get()->mEvents[1].mPlayChance, 40.0f);
    ambienceType->Destroy(copy.Get());
    // Assigning over a counted definition keeps its own count: the channels sharing it still hold it.
    SoundAmbience::AmbienceDefinition counted;
    // Three outcomes can be told apart here: 2 means the target kept its count, 5 that it took the
    // source's, 0 that it was reset.
    counted.mRefCount = 2;
    counted = source;
    EXPECT_EQ(counted.mRefCount.load(), 2);
    EXPECT_EQ(counted.mEvents.GetSize(), 2);

    // A made footstep bank has all four parts empty, its round-robin positions included.
    MetaClassDescription* bankType = TypeDescriptionOf<FootSteps::FootstepBank>();
    Raw<FootSteps::FootstepBank> bank;
    ASSERT_TRUE(bankType->Construct(bank.Get()));
    EXPECT_EQ(bank.Get()->mSounds.GetSize(), 0);
    EXPECT_TRUE(bank.Get()->mMaterialFootsteps.empty());
    EXPECT_EQ(bank.Get()->mNextSound, 0);
    EXPECT_TRUE(bank.Get()->mNextMaterialSound.empty());
    bankType->Destroy(bank.Get());
    Raw<Footsteps2::FootstepBank> bank2;
    ASSERT_TRUE(TypeDescriptionOf<Footsteps2::FootstepBank>()->Construct(bank2.Get()));
    EXPECT_FALSE(bank2.Get()->mEventName.IsSet());
    EXPECT_EQ(bank2.Get()->mEventName.mNameKind, 0);
    EXPECT_TRUE(bank2.Get()->mMaterialMap.empty());
    TypeDescriptionOf<Footsteps2::FootstepBank>()->Destroy(bank2.Get());
}

TEST_F(SoundDescriptions, SoundContainersCompareArraysInOrderAndMapsByEntries) {
    Contexts windThenBirds, birdsThenWind;
    windThenBirds.Push(Layer("{wind}", 100.0f));
    windThenBirds.Push(Layer("{birds}", 40.0f));
    birdsThenWind.Push(Layer("{birds}", 40.0f));
    birdsThenWind.Push(Layer("{wind}", 100.0f));
    Contexts renamed = windThenBirds;
    renamed[0].mEventname.mCompanionName = Symbol("event:/Wind");
    Contexts quieter = windThenBirds;
    // The difference sits in the last element and outside its name and chance, so the comparison
    // has to reach every element and look past the first fields to find it.
    quieter[1].mVolumeRangedB = {-6.0f, 0.0f};
    MaterialEvents gravelThenGrass, grassThenGravel, otherGravel;
    gravelThenGrass[Material(Material::eGravel)] = Named("{gravel}");
    gravelThenGrass[Material(Material::eGrass)] = Named("{grass}");
    grassThenGravel[Material(Material::eGrass)] = Named("{grass}");
    // Same two pairs as gravelThenGrass, inserted the other way round. Insertion order must not
    // affect the result.
    grassThenGravel[Material(Material::eGravel)] = Named("{gravel}");
    otherGravel = gravelThenGrass;
    // Overwrites the entry already there, so both maps still have two entries with the same keys
    // and differ in one event. Comparing sizes or keys alone would not notice.
    otherGravel[Material(Material::eGravel)] = Named("{stones}");

    // Compares with a temporary copy, so equality cannot come from both sides being the same
    // object.
    EXPECT_TRUE(DescribedEqual(windThenBirds, Contexts(windThenBirds)));
    EXPECT_FALSE(DescribedEqual(windThenBirds, birdsThenWind)) << "arrays compare in order";
    EXPECT_TRUE(DescribedEqual(windThenBirds, renamed)) << "an event name compares by its event alone";
    EXPECT_FALSE(DescribedEqual(windThenBirds, quieter));
    EXPECT_FALSE(DescribedEqual(windThenBirds, Contexts()));
    EXPECT_TRUE(DescribedEqual(gravelThenGrass, grassThenGravel)) << "maps compare by entries";
    EXPECT_FALSE(DescribedEqual(gravelThenGrass, otherGravel));
    EXPECT_FALSE(DescribedEqual(gravelThenGrass, MaterialEvents()));
}

TEST_F(SoundDescriptions, AMaterialReadTwiceKeepsTheSecondEventAndReadContextsFollowThoseHeld) {
    MaterialEvents first, second, grass;
    first[Material(Material::eGravel)] = Named("{gravel}");
    second[Material(Material::eGravel)] = Named("{stones}");
    grass[Material(Material::eGrass)] = Named("{grass}");
    // Built by hand because a map cannot hold gravel twice and so could never write this. Each
    // one-entry section loses its own count, and the new count of 3 covers gravel, grass and
    // gravel again, with "{stones}" last.
    const metatest::Bytes stored = metatest::LE32(3) + EntriesOf(SectionOf(first)) + EntriesOf(SectionOf(grass)) +
                                   EntriesOf(SectionOf(second));
    MaterialEvents read;
    ASSERT_EQ(metatest::ReadObject(metatest::FileOf(stored), &read, TypeDescriptionOf<MaterialEvents>()), eMetaOp_Succeed);
    // Three stored entries become two: the second gravel entry replaces the value of the first
    // instead of being added or dropped.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[Material(Material::eGravel)].mEventGuid, Symbol("{stones}"));
    EXPECT_EQ(read[Material(Material::eGrass)].mEventGuid, Symbol("{grass}"));

    Contexts written;
    written.Push(Layer("{owl}", 25.0f));
    written[0].mSilentTimeRange = {2.0f, 5.0f};
    const metatest::Bytes file = metatest::WriteObject(&written, TypeDescriptionOf<Contexts>());
    // The target already holds two layers. Reading an array appends to it, so 2 held plus 1 stored
    // gives 3, with the stored layer at index 2. A caller that wants just the stored items must
    // start from an empty array.
    Contexts held;
    held.Push(Layer("{wind}", 100.0f));
    held.Push(Layer("{birds}", 40.0f));
    ASSERT_EQ(metatest::ReadObject(file, &held, TypeDescriptionOf<Contexts>()), eMetaOp_Succeed);
    ASSERT_EQ(held.GetSize(), 3);
    EXPECT_EQ(held[0].mEventname.mEventGuid, Symbol("{wind}"));
    EXPECT_EQ(held[1].mEventname.mEventGuid, Symbol("{birds}"));
    EXPECT_EQ(held[2].mEventname.mEventGuid, Symbol("{owl}"));
    EXPECT_FLOAT_EQ(held[2].mPlayChance, 25.0f);
    EXPECT_FLOAT_EQ(held[2].mSilentTimeRange.max, 5.0f);
    // Nothing here set this range, so 10 is the default of the written layer, carried through the
    // file.
    EXPECT_FLOAT_EQ(held[2].mPlayTimeRange.min, 10.0f);
}
