// Actors, models and acting as scripts reach them: the actor/agent map both ways, a style guide's group idles
// and the style idle switches.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/chore/ActingDefaults.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/chore/StyleIdles.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

namespace luaactingtest {

using scripttest::ScriptTest;

// Puts actor maps, style guides and animations made in memory into the handle table under resource
// names, then asks the script functions about them from Lua. The fixture swaps the game
// preferences for a set of its own, and a test makes a map current by writing the map's name under
// a preference key. The map's load state and the style idle switches outlive a single test, so
// both are reset before and after each one. Answers come back as text: single values through Eval,
// tables joined by Names.
AgentMap::AgentMapEntry Entry(const char* name, const char* actor, std::initializer_list<const char*> models,
                              std::initializer_list<const char*> guides = {}) {
    AgentMap::AgentMapEntry entry;
    entry.mzName = name;
    entry.mzActor = actor;
    for (const char* model : models) entry.mazModels.insert(String(model));
    for (const char* guide : guides) entry.mazGuides.insert(String(guide));
    return entry;
}

class LuaActingTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Kept before the next lines overwrite the global handle, since TearDown has to put this
        // same handle back.
        mPreviousPreferences = *GameEngine::GetPreferences();
        mpPreferences = EngineNew<PropertySet>();
        *GameEngine::GetPreferences() = Hold<PropertySet>(mpPreferences, "prefs.prop");
        ResetActorAgentMapLoad();
        StyleIdles::Reset();
    }
    void TearDown() override {
        *GameEngine::GetPreferences() = mPreviousPreferences;
        // Once the global handle is restored, the fixture gives up its own copy, so it holds no
        // reference while the base class tears down.
        mPreviousPreferences.Clear();
        // A guide owns property sets with records of their own: it goes before the table's last walk.
        if (mpGuide) {
            // The record's pointer is cleared before the delete; otherwise the record in the table
            // would still point at a freed guide.
            mGuide.GetHandleObjectInfo()->mpObject.store(nullptr);
            EngineDelete(mpGuide);
        }
        mGuide.Clear();
        ActingDefaults::Reset();
        StyleIdles::Reset();
        ResetActorAgentMapLoad();
        ScriptTest::TearDown();
    }

    // Registers an object already in memory under a resource name, so a lookup by that name finds
    // it with no file behind it. UseAgentMap drops the returned handle and the map is still found
    // afterwards, so the record does not depend on that handle.
    template <class T>
    static Handle<T> Hold(T* object, const char* name) {
        return Handle<T>(HandleObjectInfoTable::CreateForObject(object, TypeDescriptionOf<T>(), true, Symbol(name)));
    }

    void UseAgentMap() {
        auto* map = EngineNew<AgentMap>();
        map->maAgents[String("Lantern Bearer")] =
            Entry("Lantern Bearer", "BEARER", {"bearer_body", "bearer_head"}, {"bearer", "bearer-body"});
        // "Guard" and "guard" are two separate entries, and "A" and "a" two separate models. The
        // case tests below depend on these pairs, so they must not be merged or renamed.
        map->maAgents[String("Guard")] = Entry("Guard", "GUARD", {"A", "a"});
        map->maAgents[String("guard")] = Entry("guard", "", {"a"});
        Hold<AgentMap>(map, "lanternhill.amap");
        // The preference holds only the name; a query gets from there to the object through the
        // record made above.
        mpPreferences->SetKeyValue<String>(Symbol("Agent Map"), String("lanternhill.amap"), true);
    }

    // Evaluates a call whose answer is a table of names: "a,b" (empty for an empty table), "none" for no value.
    std::string Names(const std::string& call) {
        // The call runs once and its answer stays in the Lua global t for the two questions that
        // follow. Nil has to be ruled out before table.concat, which raises an error on it.
        if (!Run(("t = " + call).c_str())) return "<error>";
        if (Eval("t == nil") == "true") return "none";
        return Eval("table.concat(t, ',')");
    }

    PropertySet* mpPreferences = nullptr;
    Handle<PropertySet> mPreviousPreferences;
    StyleGuide* mpGuide = nullptr;
    Handle<StyleGuide> mGuide;
};

// With no map at all the table functions answer nil. That differs from a map that lacks the name,
// which gives an empty table in the next test.
TEST_F(LuaActingTest, WithoutAnAgentMapEveryQueryIsEmpty) {
    EXPECT_EQ(Eval("AgentToActor('Lantern Bearer')"), "");
    EXPECT_EQ(Names("AgentToModels('Lantern Bearer')"), "none");
    EXPECT_EQ(Names("ModelToAgents('bearer_body')"), "none");
    EXPECT_EQ(Names("GetAgents()"), "none");
    EXPECT_TRUE(GetActorAgentMap().IsEmpty());
}

// Names are found in any case, but an exact match wins: 'Guard' gives "A,a", while the entry
// "guard" would give only "a". The whole joined text is compared, so a repeated, missing or
// reordered name fails. The agents come in byte order, capitals first: G, L, then g.
TEST_F(LuaActingTest, TheAgentMapAnswersBothWaysAndEnumerationsEnd) {
    UseAgentMap();
    const struct {
        const char* mCall;
        const char* mNames;
    } tables[] = {
        {"AgentToModels('lantern bearer')", "bearer_body,bearer_head"},
        {"AgentToModels('Nobody')", ""},
        {"AgentToModels('Guard')", "A,a"}, // differ only in case: each once
        {"ModelToAgents('BEARER_HEAD')", "Lantern Bearer"},
        {"ModelToAgents('a')", "Guard,guard"}, // entries that differ only in case: each once
        {"ModelToAgents('cloak')", ""},
        {"GetAgents()", "Guard,Lantern Bearer,guard"},
    };
    for (const auto& c : tables) {
        SCOPED_TRACE(c.mCall);
        EXPECT_EQ(Names(c.mCall), c.mNames);
    }
    // An unknown name answers an empty text in both directions, not nil.
    const struct {
        const char* mCall;
        const char* mAnswer;
    } texts[] = {
        {"AgentToActor('LANTERN BEARER')", "BEARER"},
        {"AgentToActor('Nobody')", ""},
        {"ActorToAgent('bearer')", "Lantern Bearer"},
        {"ActorToAgent('Stranger')", ""},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.mCall);
        EXPECT_EQ(Eval(c.mCall), c.mAnswer);
    }
}

TEST_F(LuaActingTest, AgentsGetTheirGuidesAndNewActorsGetEntries) {
    AgentMap map;
    map.maAgents[String("Guard")] = Entry("Guard", "GUARD", {}, {"Guard", "Guard-body"});
    // Both guides belong to one agent: the plain query picks "Guard" and the dashed one
    // "Guard-body", each with ".style" added to its name.
    EXPECT_EQ(map.GetStyleGuide("guard").GetObjectName(), Symbol("Guard.style"));
    EXPECT_EQ(map.GetDashedStyleGuide("Guard").GetObjectName(), Symbol("Guard-body.style"));
    EXPECT_TRUE(map.GetStyleGuide("Nobody").IsEmpty());
    // The actor comes first and the agent second. An agent the map does not know gets a new entry
    // without models.
    map.SetActor("WATCH", "Watchman");
    ASSERT_NE(map.FindEntry("watchman"), nullptr);
    EXPECT_EQ(map.AgentToActor("Watchman"), String("WATCH"));
    EXPECT_TRUE(map.FindEntry("Watchman")->mazModels.empty());
    // "GUARD" matches the entry "Guard", so only its actor changes. The map stays at two entries,
    // Guard and Watchman.
    map.SetActor("GUARD2", "GUARD");
    EXPECT_EQ(map.maAgents.size(), 2u) << "an existing agent, in any case, keeps its entry";
    EXPECT_EQ(map.AgentToActor("Guard"), String("GUARD2"));
}

// Both maps are set at once. While the agent map is empty the mapper answers; once the agent map
// has entries it answers alone, and 'lamplighter' gives nothing although the mapper still holds
// it. No load reset stands between the two halves, so the new preference has to be noticed by the
// query itself.
TEST_F(LuaActingTest, TheOlderMapAnswersOnlyWhenItHoldsEntries) {
    auto* mapper = EngineNew<ActorAgentMapper>();
    mapper->mActorAgentMap.SetKeyValue(Symbol("Lamplighter"), String("Lamp Agent"), true);
    Hold<ActorAgentMapper>(mapper, "sample.aam");
    mpPreferences->SetKeyValue<String>(Symbol("Actor to Agent Map"), String("sample.aam"), true);
    Hold<AgentMap>(EngineNew<AgentMap>(), "empty.amap");
    mpPreferences->SetKeyValue<String>(Symbol("Agent Map"), String("empty.amap"), true);
    EXPECT_EQ(Eval("ActorToAgent('lamplighter')"), "Lamp Agent") << "an empty older map does not answer";
    EXPECT_TRUE(ActorAgentMapper::IsActor("Lamplighter"));
    UseAgentMap();
    EXPECT_EQ(Eval("ActorToAgent('lamplighter')"), "");
    EXPECT_EQ(Eval("ActorToAgent('BEARER')"), "Lantern Bearer");
    EXPECT_TRUE(ActorAgentMapper::IsActor("bearer"));
    EXPECT_FALSE(ActorAgentMapper::IsActor("Lamplighter"));
}

TEST_F(LuaActingTest, GroupIdlesAreSetByClassAndGroupName) {
    mpGuide = EngineNew<StyleGuide>();
    ActingPaletteClass* calm = mpGuide->NewPaletteClass(true);
    calm->mName = "Calm";
    // The third row below reaches this class as 'steady', through the alternate name.
    calm->mAlternateNames.Push(String("Steady"));
    ActingPaletteGroup* shaky = calm->AddGroup("Shaky");
    mGuide = Hold<StyleGuide>(mpGuide, "bearer.style");
    Hold<Animation>(EngineNew<Animation>(), "shake.anm");
    Hold<Animation>(EngineNew<Animation>(), "rest.anm");
    // The rows build on each other and must stay in order. Row 1 sets shaky to shake.anm, row 2
    // sets only the default group, and row 3 sets shaky to rest.anm. The failing rows are then
    // checked against that rest.anm.
    const struct {
        const char* mCall;
        bool mSet;
        ActingPaletteGroup* mGroup;
        const char* mIdle; // or, for a failure, the line that tells it
    } cases[] = {
        {"StyleGuideSetMoodGroupIdle('bearer', 'CALM', 'shaky', 'shake.anm')", true, shaky, "shake.anm"},
        {"StyleGuideSetMoodGroupIdle('bearer.style', 'calm', '', 'rest.anm')", true, calm->GetDefaultGroup(),
         "rest.anm"},
        {"StyleGuideSetMoodGroupIdle('bearer', 'steady', 'Shaky', 'rest.anm')", true, shaky, "rest.anm"},
        {"StyleGuideSetMoodGroupIdle('bearer', 'Angry', '', 'shake.anm')", false, nullptr,
         "StyleGuideSetMoodGroupIdle: bearer.style has no class \"Angry\""},
        {"StyleGuideSetMoodGroupIdle('bearer', 'Calm', 'Sleepy', 'shake.anm')", false, nullptr,
         "StyleGuideSetMoodGroupIdle: the class \"Calm\" of bearer.style has no group \"Sleepy\""},
        {"StyleGuideSetMoodGroupIdle('bearer', 'Calm', 'Shaky', 'sigh.wav')", false, nullptr,
         "StyleGuideSetMoodGroupIdle: sigh.wav is no animation or chore; the idle of bearer.style stays"},
        {"StyleGuideSetMoodGroupIdle('nowhere', 'Calm', '', 'shake.anm')", false, nullptr,
         "StyleGuideSetMoodGroupIdle: there is no style guide nowhere.style"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCall);
        // Counted before the call, so that a message left by an earlier row cannot pass for this
        // row's.
        const size_t lines = mLines.size();
        EXPECT_EQ(Eval(c.mCall), c.mSet ? "true" : "false");
        if (c.mGroup) {
            EXPECT_EQ(c.mGroup->mIdle.GetName(), Symbol(c.mIdle));
        } else {
            ASSERT_GT(mLines.size(), lines) << "a failure is told on the console";
            EXPECT_EQ(mLines.back().mText, c.mIdle);
            EXPECT_EQ(shaky->mIdle.GetName(), Symbol("rest.anm")) << "nothing changes";
        }
    }
}

// Scripts number the slots from 1 and use 0 for all of them: clearing 3 turns off index 2 here,
// and 6 is past the end and changes nothing. Turning manual control on also makes every slot
// persistent, and turning it off again leaves them so.
TEST_F(LuaActingTest, StyleIdleSwitches) {
    const struct {
        const char* mCalls;
        bool mExpected[StyleIdles::kSlotCount];
        bool mManual;
    } cases[] = {
        {"StyleIdleSetPersistentBehavior(0, true)", {true, true, true, true, true}, false},
        {"StyleIdleSetPersistentBehavior(6, true)", {false, false, false, false, false}, false},
        {"StyleIdleUsePersistentBehavior() StyleIdleSetPersistentBehavior(3, false)", {true, true, false, true, true},
         false},
        {"StyleIdleSetManualControl(true) StyleIdleSetManualControl(false)", {true, true, true, true, true}, false},
        {"StyleIdleSetManualControl(1)", {true, true, true, true, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCalls);
        // Each row starts with every slot off; the row with slot 6 shows that state unchanged.
        StyleIdles::Reset();
        ASSERT_TRUE(Run(c.mCalls)) << mLastError;
        for (int32_t slot = 0; slot < StyleIdles::kSlotCount; ++slot)
            EXPECT_EQ(StyleIdles::IsPersistent(slot), c.mExpected[slot]) << "slot " << slot + 1;
        EXPECT_EQ(StyleIdles::IsManualControl(), c.mManual);
    }
}

} // namespace luaactingtest
