/*
 * Checks style guides from making and storing them to resolving references to them, along with the
 * style idle switches and what shutdown forgets. Guides are built in memory, written to bytes in
 * the current or the older form and read back, and the copy is compared with the source. Acting
 * defaults come from the preferences, so several tests change those before they make a guide, one
 * of them while other threads are reading. The reference tests add two registered guides and a map
 * that replaces one with the other. The idle switches are static state and are reset around their
 * cases.
 */
#include "chore/ActingTestSupport.h"

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/chore/StyleGuideMapper.h"
#include "GameEngine/chore/StyleGuideRef.h"
#include "GameEngine/chore/StyleIdles.h"
#include "GameEngine/resource/EngineCounters.h"

#include <atomic>
#include <thread>

using namespace actingtest;

namespace {

// Base for the guide tests and for the reference fixture further down. Guides from MakeGuide
// belong to the test, which ends them with EngineDelete unless it hands them to Hold.
class StyleGuideTest : public ActingTest {
protected:
    MetaClassDescription* Type() { return TypeDescriptionOf<StyleGuide>(); }

    // A guide of the named classes; the first is the default.
    static StyleGuide* MakeGuide(std::initializer_list<const char*> names) {
        auto* guide = EngineNew<StyleGuide>();
        for (const char* name : names) guide->NewPaletteClass(true)->mName = name;
        return guide;
    }

    // The older form: classes stored by value among the members, no count after them.
    Bytes OlderFile(StyleGuide& guide) {
        // Changes the guide it is given: copies of the classes stay in mPaletteClasses and the
        // flags stay cleared after the call. Writing with MetaDefaultStreamMembers stores the
        // plain members, where WriteObject would go through the type and give the current form.
        for (const Ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs)
            guide.mPaletteClasses.Push(*paletteClass);
        guide.mFlags = Flags();
        return WriteFile([&](MetaStream& s) {
            ASSERT_EQ(MetaDefaultStreamMembers(&guide, Type(), nullptr, &s), eMetaOp_Succeed);
        });
    }

    // Reads a key from the guide's own set, without its parents. An absent key fails the
    // expectation and gives a value-initialized T, so the caller's comparison still runs.
    template <class T>
    static T Key(StyleGuide& guide, const char* key) {
        T value{};
        EXPECT_TRUE(guide.GetLocalProperties()->GetKeyValue<T>(Symbol(key), value, PropertySet::eOwnKeysOnly)) << key;
        return value;
    }
};

TEST_F(StyleGuideTest, GuidesKeepTheirClassesAndConvertOlderFiles) {
    for (bool older : {false, true}) {
        SCOPED_TRACE(older ? "older form" : "current form");
        StyleGuide* guide = MakeGuide({"Calm", "Nervous", "Tired"});
        // The default is moved off the first class, so a reader that merely fell back to the first
        // would be noticed.
        guide->mDefPaletteClassID = guide->GetPaletteClass(1)->miUniqueID;
        guide->GetPaletteClass(2)->NewPalette()->mName = "yawns";
        const Bytes file = older ? OlderFile(*guide) : WriteObject(guide, Type());
        StyleGuide read;
        uint32_t flags = 0;
        ASSERT_EQ(ReadWithFlags(file, &read, Type(), flags), eMetaOp_Succeed);
        // Reading reports a conversion for the older form alone; a current file has to come
        // through without the flag.
        EXPECT_EQ((flags & MetaStreamFlag_MemberConverted) != 0, older);
        ASSERT_EQ(read.GetNumPaletteClasses(), 3);
        // Whatever the form of the file, the classes end up in the pointer list, with the by-value
        // list emptied and the flag of the current form set.
        EXPECT_TRUE(read.mPaletteClasses.IsEmpty());
        EXPECT_TRUE(read.mFlags.Test(StyleGuide::kClassesFollow));
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(read.GetPaletteClass(i)->miUniqueID, guide->GetPaletteClass(i)->miUniqueID);
            EXPECT_EQ(read.GetPaletteClass(i)->mName, guide->GetPaletteClass(i)->mName);
            // The parent link has to lead to the set of the guide that was read, not to the source
            // guide's, which is still alive here.
            EXPECT_EQ(read.GetPaletteClass(i)->GetParentProperties(), read.GetLocalPropertiesHandle());
        }
        EXPECT_EQ(read.mDefPaletteClassID, guide->mDefPaletteClassID);
        ASSERT_EQ(read.GetPaletteClass(2)->GetPalettes().GetSize(), 1);
        EXPECT_EQ(read.GetPaletteClass(2)->GetPalettes()[0]->mName, String("yawns"));
        EngineDelete(guide);
    }
}

// A read guide makes no local set for an object without keys of its own until one is asked for, and the chain
// from a resource to the guide answers the same values whichever level is asked first.
TEST_F(StyleGuideTest, ReadGuidesMakeLocalSetsOnlyWhenAskedAndKeepTheChain) {
    const Symbol priority(ActingOverridablePropOwner::kPriority);
    const Symbol fadeTime(ActingOverridablePropOwner::kFadeTime);
    const Symbol preDelay(ActingOverridablePropOwner::kPreDelay);
    const Symbol postDelay(ActingOverridablePropOwner::kPostDelay);
    // Keys are spread over the levels: priority on the guide, post-delay on the first class,
    // pre-delay on its palette, fade time on the first resource. The second resource and
    // everything in the second class have no keys of their own.
    StyleGuide* guide = MakeGuide({"Calm", "Nervous"});
    guide->SetPriority(7);
    guide->GetPaletteClass(0)->SetPostDelay(0.2f);
    ActingPalette* keyed = guide->GetPaletteClass(0)->NewPalette();
    keyed->SetPreDelay(0.1f);
    keyed->AddResource(Symbol("nod.anm"), nullptr)->SetFadeTime(0.5f);
    keyed->AddResource(Symbol("shrug.anm"), nullptr);
    guide->GetPaletteClass(1)->NewPalette()->AddResource(Symbol("wave.anm"), nullptr);
    const Bytes file = WriteObject(guide, Type());
    EngineDelete(guide);

    struct Case {
        const char* mName;
        int32_t mClass;
        int32_t mResource;
        bool mAskUpward; // resource first, else guide, class and palette first
        float mFadeTime, mPreDelay, mPostDelay;
    };
    // "palette keys only" is the second resource: it takes 0.1 from the palette and 0.2 from the
    // class, and as no level above it has set a fade time, it gets the guide's declared 0.
    const Case cases[] = {
        {"own key, resource first", 0, 0, true, 0.5f, 0.1f, 0.2f},
        {"own key, guide first", 0, 0, false, 0.5f, 0.1f, 0.2f},
        {"palette keys only", 0, 1, true, 0.0f, 0.1f, 0.2f},
        {"no keys below the guide", 1, 0, true, 0.0f, 0.0f, 0.0f},
        {"no keys below the guide, guide first", 1, 0, false, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        StyleGuide read;
        ASSERT_EQ(ReadObject(file, &read, Type()), eMetaOp_Succeed);
        ActingPaletteClass* paletteClass = read.GetPaletteClass(c.mClass);
        ActingPalette* palette = paletteClass->GetPalettes()[0].Get();
        ActingResource* resource = palette->GetResource(c.mResource);
        // These checks have to come before any call that asks for a set or a parent, because
        // asking makes the sets. Only the objects that were given keys may have one at this point.
        EXPECT_EQ(paletteClass->GetLocalPropertiesIfPresent() != nullptr, c.mClass == 0);
        EXPECT_EQ(palette->GetLocalPropertiesIfPresent() != nullptr, c.mClass == 0);
        EXPECT_EQ(resource->GetLocalPropertiesIfPresent() != nullptr, c.mClass == 0 && c.mResource == 0);
        // Asks from the top down, so the upper levels have their sets before the resource does. In
        // the other cases the resource's call below is the first request and has to bring the
        // chain above it into being.
        if (!c.mAskUpward) {
            EXPECT_EQ(paletteClass->GetParentProperties(), read.GetLocalPropertiesHandle());
            EXPECT_EQ(palette->GetParentProperties(), paletteClass->GetLocalPropertiesHandle());
            EXPECT_EQ(resource->GetParentProperties(), palette->GetLocalPropertiesHandle());
        }
        PropertySet* set = resource->GetLocalProperties();
        ASSERT_NE(set, nullptr);
        int32_t readPriority = 0;
        // No case expects -1, so a key that isn't found through the parents can't pass for a value
        // of 0.
        float fade = -1.0f, pre = -1.0f, post = -1.0f;
        EXPECT_TRUE(set->GetKeyValue<int32_t>(priority, readPriority, PropertySet::eWithParents));
        EXPECT_EQ(readPriority, 7);
        set->GetKeyValue<float>(fadeTime, fade, PropertySet::eWithParents);
        set->GetKeyValue<float>(preDelay, pre, PropertySet::eWithParents);
        set->GetKeyValue<float>(postDelay, post, PropertySet::eWithParents);
        EXPECT_EQ(fade, c.mFadeTime);
        EXPECT_EQ(pre, c.mPreDelay);
        EXPECT_EQ(post, c.mPostDelay);
        // Whichever level was asked first, the links are the same in the end: resource to palette,
        // palette to class, class to guide.
        EXPECT_EQ(resource->GetParentProperties(), palette->GetLocalPropertiesHandle());
        EXPECT_EQ(palette->GetParentProperties(), paletteClass->GetLocalPropertiesHandle());
        EXPECT_EQ(paletteClass->GetParentProperties(), read.GetLocalPropertiesHandle());
        EXPECT_TRUE(set->HasParent(palette->GetLocalPropertiesHandle(), false));
    }
}

TEST_F(StyleGuideTest, OlderDefaultIndicesAndMissingIdsAreRepaired) {
    struct Case {
        const char* mName;
        int32_t mIndex;
        int32_t mExpectedClass; // index of the default class after reading
        bool mZeroId;
    };
    // A stored index wins over the stored id when it is in range: index 2 picks the third class
    // although the id still names the first. An index past the end, or an id that no class has,
    // falls back to the first class.
    const Case cases[] = {
        {"index 2 of 3", 2, 2, false},
        {"index 5 of 3", 5, 0, false},
        {"stale default id", -1, 0, false},
        {"class id 0", -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        StyleGuide* guide = MakeGuide({"Calm", "Nervous", "Tired"});
        guide->mDefPaletteClassIndex = c.mIndex;
        // No class has the id 99. The "class id 0" case has index -1 too, so it tests both repairs
        // in one read.
        if (c.mIndex == -1) guide->mDefPaletteClassID = 99;
        if (c.mZeroId) guide->GetPaletteClass(1)->miUniqueID = 0;
        // Noted before writing: it is the id that the guide would hand out next, and so the one
        // that the class with id 0 is expected to receive on reading.
        const int32_t next = guide->miNextUniqueID;
        StyleGuide read;
        uint32_t flags = 0;
        ASSERT_EQ(ReadWithFlags(WriteObject(guide, Type()), &read, Type(), flags), eMetaOp_Succeed);
        EXPECT_NE(flags & MetaStreamFlag_MemberConverted, 0u);
        // The index is spent once it has been turned into an id; -1 marks that there is nothing
        // left to convert.
        EXPECT_EQ(read.mDefPaletteClassIndex, -1);
        EXPECT_EQ(read.GetDefaultPaletteClass(), read.GetPaletteClass(c.mExpectedClass));
        if (c.mZeroId) {
            EXPECT_EQ(read.GetPaletteClass(1)->miUniqueID, next) << "a fresh id of the guide";
        }
        EngineDelete(guide);
    }
    // With no class to fall back to, reading still succeeds and the default id is -1.
    StyleGuide empty;
    StyleGuide readEmpty;
    ASSERT_EQ(ReadObject(WriteObject(&empty, Type()), &readEmpty, Type()), eMetaOp_Succeed);
    EXPECT_EQ(readEmpty.mDefPaletteClassID, -1);
}

TEST_F(StyleGuideTest, ClassesAreFoundByNameBeforeAlternateNames) {
    StyleGuide* guide = MakeGuide({"Calm", "Nervous"});
    // The first class answers to "nervous" as an alternate name, while the second has it as its
    // real name. "NERVOUS" must find the second, so the names of all classes are tried before any
    // alternate name, and letter case is ignored.
    guide->GetPaletteClass(0)->mAlternateNames.Push(String("nervous"));
    guide->GetPaletteClass(1)->mAlternateNames.Push(String("Jumpy"));
    const struct {
        const char* mName;
        int32_t mClass; // -1: none
    } cases[] = {{"calm", 0}, {"NERVOUS", 1}, {"jumpy", 1}, {"Stranger", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(guide->FindPaletteClassByName(c.mName), c.mClass < 0 ? nullptr : guide->GetPaletteClass(c.mClass));
    }
    EXPECT_EQ(guide->FindPaletteClassByID(guide->GetPaletteClass(1)->miUniqueID), guide->GetPaletteClass(1));
    EngineDelete(guide);
}

TEST_F(StyleGuideTest, NewGuidesTakeTheirActingDefaultsFromThePreferences) {
    const TRange<float> unit{1.0f, 1.0f};
    {
        // No preferences are set up yet: the keys exist with plain values, 0 for the fade time and
        // 1 to 1 for the multiplier ranges.
        StyleGuide guide;
        EXPECT_TRUE(guide.GetLocalProperties()->ExistKey(Symbol(ActingOverridablePropOwner::kFadeTime), false));
        EXPECT_EQ(Key<float>(guide, ActingOverridablePropOwner::kFadeTime), 0.0f) << "declared, not set";
        for (const char* key : {ActingOverridablePropOwner::kTimeBetweenActionsMultiplierRange,
                                ActingOverridablePropOwner::kContributionMultiplierRange,
                                ActingOverridablePropOwner::kScaleMultiplierRange}) {
            const auto range = Key<TRange<float>>(guide, key);
            EXPECT_EQ(range.min, unit.min);
            EXPECT_EQ(range.max, unit.max);
        }
    }
    PropertySet& preferences = UsePreferences();
    {
        // Preferences are in use now but the test has set none of the keys, so these are the
        // defaults that come with them.
        StyleGuide guide;
        EXPECT_EQ(Key<float>(guide, ActingOverridablePropOwner::kFadeTime), 0.25f);
        EXPECT_EQ(Key<float>(guide, ActingOverridablePropOwner::kPreDelay), 0.0f);
        EXPECT_EQ(Key<float>(guide, ActingOverridablePropOwner::kPostDelay), 0.0f);
        EXPECT_EQ(Key<int32_t>(guide, ActingOverridablePropOwner::kPriority), 30);
        EXPECT_EQ(Key<EnumeTangentModes>(guide, ActingOverridablePropOwner::kBlending).mVal, 4);
        EXPECT_EQ(Key<TRange<float>>(guide, ActingOverridablePropOwner::kScaleRange).max, 1.0f);
        EXPECT_EQ(Key<TRange<float>>(guide, ActingOverridablePropOwner::kContributionRange).min, 1.0f);
    }
    preferences.SetKeyValue<float>(Symbol("Auto-acted Animation Fade Time Default"), 0.75f, true);
    preferences.SetKeyValue<int32_t>(Symbol("Auto-acted Animation Priority Default"), 5, true);
    preferences.SetKeyValue<String>(Symbol("Auto-acted Animation Pre-delay Default"), String("soon"), true);
    // The guide picks up the changed values without a call to ActingDefaults::Refresh here. The
    // pre-delay was stored as a String, so it is not taken as a float and stays 0.
    StyleGuide guide;
    EXPECT_EQ(Key<float>(guide, ActingOverridablePropOwner::kFadeTime), 0.75f);
    EXPECT_EQ(Key<int32_t>(guide, ActingOverridablePropOwner::kPriority), 5);
    EXPECT_EQ(Key<float>(guide, ActingOverridablePropOwner::kPreDelay), 0.0f) << "a key of another type";
}

// Guides are read on loader threads while the main thread changes the preferences: the readers take the
// defaults from the main thread's copy, and classes destroyed while converting touch no main-thread table.
TEST_F(StyleGuideTest, GuidesReadOnLoaderThreadsWhileThePreferencesChange) {
    PropertySet& preferences = UsePreferences();
    // Every refresh the loaders may see has the pre-delay at twice the fade time.
    preferences.SetKeyValue<float>(Symbol("Auto-acted Animation Fade Time Default"), 0.25f, true);
    preferences.SetKeyValue<float>(Symbol("Auto-acted Animation Pre-delay Default"), 0.5f, true);
    StyleGuide* source = MakeGuide({"Calm", "Nervous"});
    source->GetPaletteClass(0)->NewPalette()->AddResource(Symbol("nod.anm"), nullptr);
    // The older form is written first; OlderFile leaves its copies in the source, and the current
    // form is then written from that same guide.
    const Bytes older = OlderFile(*source);
    const Bytes current = WriteObject(source, Type());
    EngineDelete(source);

    constexpr int kThreads = 3;
    constexpr int kGuidesEach = 30;
    std::atomic<int> inconsistent{0};
    std::atomic<int> failed{0};
    // Raised once by each thread when its guides are done; the main loop keeps changing the
    // preferences until all three have finished.
    std::atomic<int> done{0};
    std::vector<std::thread> loaders;
    for (int t = 0; t < kThreads; ++t)
        loaders.emplace_back([&, t] {
            for (int i = 0; i < kGuidesEach; ++i) {
                // The new guide takes its defaults on this thread, and the two keys are read
                // before ReadObject replaces the guide's contents.
                auto* guide = EngineNew<StyleGuide>();
                float fade = 0.0f;
                float pre = 0.0f;
                guide->GetLocalProperties()->GetKeyValue<float>(Symbol(ActingOverridablePropOwner::kFadeTime), fade,
                                                                PropertySet::eOwnKeysOnly);
                guide->GetLocalProperties()->GetKeyValue<float>(Symbol(ActingOverridablePropOwner::kPreDelay), pre,
                                                                PropertySet::eOwnKeysOnly);
                // Doubling these values is exact in float, so a plain comparison will do. A mix of
                // two rounds would show: a fade time of 3 next to a pre-delay of 4, for example.
                if (pre != fade * 2.0f) ++inconsistent; // both come from one refresh
                // Both forms alternate within a thread, and neighbouring threads start on
                // different ones, so conversions and plain reads overlap.
                if (ReadObject((i + t) % 2 ? older : current, guide, TypeDescriptionOf<StyleGuide>()) !=
                        eMetaOp_Succeed ||
                    guide->GetNumPaletteClasses() != 2)
                    ++failed;
                EngineDelete(guide);
            }
            ++done;
        });
    for (int round = 1; done.load() < kThreads; ++round) {
        // Between these two calls the preferences themselves don't fit together. The loaders must
        // not see that, which is why the copy they read is renewed by Refresh after both are set.
        preferences.SetKeyValue<float>(Symbol("Auto-acted Animation Fade Time Default"), float(round), true);
        preferences.SetKeyValue<float>(Symbol("Auto-acted Animation Pre-delay Default"), float(round) * 2.0f, true);
        ActingDefaults::Refresh();
        // Makes and destroys a guide with a class on the main thread in each round, while the
        // loaders do the same on theirs.
        StyleGuide onMain;
        onMain.NewPaletteClass(true);
        std::this_thread::yield();
    }
    // The threads use this function's locals by reference, so they are joined before the counters
    // are read and the locals go away.
    for (std::thread& loader : loaders) loader.join();
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}

// ---- References and the project's override --------------------------------------------------------------

class StyleGuideRefTest : public StyleGuideTest {
protected:
    void SetUp() override {
        StyleGuideTest::SetUp();
        // Both guides are handed to Hold under their file names, so the tests use the raw pointers
        // but don't delete them. "Nervous" and "NERVOUS" differ in case on purpose of the name
        // match; "Calm" and "Tired" have no counterpart.
        mpA = MakeGuide({"Calm", "Nervous", "Tired"});
        mpB = MakeGuide({"Steady", "NERVOUS"});
        mA = Hold<StyleGuide>(mpA, "a.style");
        mB = Hold<StyleGuide>(mpB, "b.style");
    }
    // Sets up the replacement of the first guide by the second. The preferences hold just the
    // map's name, so the map has to be registered under that same name to be found.
    void UseOverride() {
        auto* mapper = EngineNew<StyleGuideMapper>();
        mapper->mStyleGuideMap[mA] = mB;
        Hold<StyleGuideMapper>(mapper, "project.sgm");
        UsePreferences().SetKeyValue<String>(Symbol("Style Guide Override Map"), String("project.sgm"), true);
    }

    StyleGuide* mpA = nullptr;
    StyleGuide* mpB = nullptr;
    Handle<StyleGuide> mA;
    Handle<StyleGuide> mB;
};

TEST_F(StyleGuideRefTest, OverridesMoveToTheReplacementsMatchingClass) {
    struct Case {
        const char* mName;
        int32_t mClassOfA;
        bool mOverride;
        StyleGuide* mExpectedGuide;
        int32_t mExpectedClass;
    };
    // "Calm" has no namesake in the replacement but is the default class, so it moves to the
    // default there, "Steady". "Tired" is neither the default nor matched by name, so the
    // reference stays with the first guide and does not count as overridden.
    const Case cases[] = {
        {"default class to B's default", 0, true, mpB, 0},
        {"by name ignoring case", 1, true, mpB, 1},
        {"no class of that name", 2, true, mpA, 2},
        {"no override map", 1, false, mpA, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        if (c.mOverride) UseOverride();
        StyleGuideRef ref;
        ref.SetStyleGuide(mA);
        // Setting a guide also selects its default class, before any class id is given.
        EXPECT_EQ(ref.GetPaletteClass(), mpA->GetDefaultPaletteClass());
        ref.SetPaletteClassID(mpA->GetPaletteClass(c.mClassOfA)->miUniqueID);
        StyleGuideRef& resolved = ref.GetResolved();
        EXPECT_EQ(resolved.mhStyleGuide.GetObject(), c.mExpectedGuide);
        EXPECT_EQ(resolved.GetPaletteClass(), c.mExpectedGuide->GetPaletteClass(c.mExpectedClass));
        EXPECT_EQ(resolved.mOverridden, c.mExpectedGuide == mpB);
        StyleGuideRef copy = ref;
        EXPECT_EQ(copy.mPaletteClassUID, ref.mPaletteClassUID);
        EXPECT_EQ(copy.mPaletteClassGroupUID, ref.mPaletteClassGroupUID);
        // Drops the override map's name from the preferences. The last case needs this, because it
        // expects no replacement.
        EnginePreferences().Clear();
    }
    StyleGuideRef unknown;
    unknown.mhStyleGuide = mA;
    // No class of the guide has this id, so the reference ends up with -1 instead of keeping an id
    // that leads nowhere.
    unknown.SetPaletteClassID(1234);
    EXPECT_EQ(unknown.mPaletteClassUID, -1);
}

TEST_F(StyleGuideRefTest, OlderClassIndicesBecomeIds) {
    const struct {
        int32_t mIndex;
        // Index 1 is the second class. Index 7 is past the two classes of the guide and falls back
        // to the first.
        int32_t mClass;
    } cases[] = {{1, 1}, {7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mIndex);
        StyleGuideRef ref;
        // The members are set directly, because SetStyleGuide would also choose a class; the index
        // should be what decides here.
        ref.mhStyleGuide = mB;
        ref.mPaletteClassIndex = c.mIndex;
        StyleGuideRef read;
        uint32_t flags = 0;
        MetaClassDescription* type = TypeDescriptionOf<StyleGuideRef>();
        ASSERT_EQ(ReadWithFlags(WriteObject(&ref, type), &read, type, flags), eMetaOp_Succeed);
        EXPECT_EQ(read.mPaletteClassIndex, -1);
        // Turning an index into an id needs the guide itself, which the fixture keeps registered
        // while the reference is read.
        EXPECT_EQ(read.mPaletteClassUID, mpB->GetPaletteClass(c.mClass)->miUniqueID);
        EXPECT_NE(flags & MetaStreamFlag_MemberConverted, 0u);
    }
}

// ---- The style idle switches ----------------------------------------------------------------------------

TEST(StyleIdlesTest, SwitchesSetTheirSlots) {
    struct Case {
        const char* mName;
        bool mManual;
        bool mOn;
        int32_t mSlot;
        bool mExpected[StyleIdles::kSlotCount];
    };
    // Slot -1 stands for all slots, and 5 is one past the last and changes nothing. Turning on
    // manual control sets all slots as well; mSlot is not used in that row.
    const Case cases[] = {
        {"all", false, true, -1, {true, true, true, true, true}},
        {"one past the last", false, true, 5, {false, false, false, false, false}},
        {"third off after all on", false, false, 2, {true, true, false, true, true}},
        {"manual control on", true, true, 0, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // The switches are static, so what one case turned on would otherwise carry over into the
        // next.
        StyleIdles::Reset();
        // This case needs all slots on before it turns slot 2 off. It is picked by its label, so
        // the text here and in the table have to stay the same.
        if (c.mName == std::string("third off after all on")) StyleIdles::SetPersistentBehavior(true, -1);
        if (c.mManual)
            StyleIdles::SetManualControl(c.mOn);
        else
            StyleIdles::SetPersistentBehavior(c.mOn, c.mSlot);
        for (int32_t slot = 0; slot < StyleIdles::kSlotCount; ++slot)
            EXPECT_EQ(StyleIdles::IsPersistent(slot), c.mExpected[slot]) << "slot " << slot;
    }
    StyleIdles::SetManualControl(false);
    EXPECT_FALSE(StyleIdles::IsManualControl());
    EXPECT_TRUE(StyleIdles::IsPersistent(4)) << "turning manual control off keeps the slots";
    StyleIdles::Reset();
}

} // namespace

namespace {

// The first look-up of the agent map stamps (and loads) it once per run; shutdown makes the next one first again.
TEST_F(StyleGuideTest, ShutdownForgetsTheActingStateOfTheRun) {
    UsePreferences().SetKeyValue<String>(Symbol("Agent Map"), String("town.amap"), true);
    // Forgets look-ups made earlier in the run, so that the next one counts as the first and
    // stamps the map.
    ActingPaletteClass::ClearRegistrations();
    const Handle<AgentMap> first = GetActorAgentMap();
    ASSERT_NE(first.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(first.GetHandleObjectInfo()->GetFrameUsed(), EngineCounters::FrameCounter());
    // Plants a frame number that a new stamp would overwrite, so a second stamp can't go unnoticed
    // within the same frame.
    first.GetHandleObjectInfo()->SetFrameUsed(-5);
    GetActorAgentMap();
    EXPECT_EQ(first.GetHandleObjectInfo()->GetFrameUsed(), -5) << "only the first look-up stamps the map";
    // Turns manual control and the slots on, so the checks after the next ClearRegistrations show
    // that it resets the idle switches too.
    StyleIdles::SetManualControl(true);
    ActingPaletteClass::ClearRegistrations();
    EXPECT_FALSE(StyleIdles::IsManualControl());
    EXPECT_FALSE(StyleIdles::IsPersistent(0));
    GetActorAgentMap();
    EXPECT_EQ(first.GetHandleObjectInfo()->GetFrameUsed(), EngineCounters::FrameCounter());
}

} // namespace
