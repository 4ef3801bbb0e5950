// Trigger modules on real scenes and agents, with the scripts they call: what enters and leaves a trigger,
// which function hears of it with which arguments, hiding, destroying and disabling, and scripts that
// change the world while the triggers are being tested.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Rollover.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/Trigger.h"
#include "support/MathExpect.h"

#include <string>
#include <vector>

using scripttest::AgentSceneScriptTest;
using testsupport::ExpectVector;

namespace {

// Far beyond the half unit a default trigger box reaches from the origin, so an agent placed here
// counts as outside Door.
const Vector3 kFar(20.0f, 0.0f, 0.0f);

// Every module file as an in-memory set, the selectable and trigger ones with their defaults, and two
// classes: "class_trigger.prop" (a trigger) and "class_walker.prop" (a plain selectable agent). Every
// default-named function of the agents below notes its event in `log` ("Guard>Door" for GuardEnteredDoor,
// "Guard<Door" for GuardExitedDoor) with the count of its arguments when it had any.
class TriggerTest : public AgentSceneScriptTest {
protected:
    // The order matters: the named sets must exist before Module can look them up, and defaults
    // and parent links must be in place before LoadModuleSets runs.
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file)
            NewNamedSet(AgentModules::GetModuleFileName(file));
        Selectable::AddModuleDefaults(*Module("module_selectable.prop"));
        PropertySet* trigger = Module("module_trigger.prop");
        Trigger::AddModuleDefaults(*trigger);
        // Through this parent an agent of the trigger class gets a Selectable and its box as well
        // as a Trigger. The walker class below inherits from the selectable module alone and gets
        // no Trigger.
        trigger->AddParent(ModuleHandle("module_selectable.prop"), true, true, false, false);
        AgentModules::LoadModuleSets();
        PropertySet::LoadedSet(ClassSet("class_trigger.prop"))
            ->AddParent(ModuleHandle("module_trigger.prop"), true, true, false, false);
        PropertySet::LoadedSet(ClassSet("class_walker.prop"))
            ->AddParent(ModuleHandle("module_selectable.prop"), true, true, false, false);
        // Seven agent names times three trigger names give 42 functions, an entered and an exited
        // one per pair. note clears mutate before calling what was stored there, so a test's
        // change runs once, on the first event, even if it causes further events itself. Count may
        // be defined after its users, because Lua looks a global up when the call is made.
        ASSERT_TRUE(Run("log = {}\n"
                        "function note(text) log[#log + 1] = text\n"
                        "  if mutate then local m = mutate; mutate = nil; m() end end\n"
                        "for _, a in ipairs({'Guard', 'Cat', 'Dog', 'Door', 'Gate', 'Newt', 'Hatch'}) do\n"
                        "  for _, t in ipairs({'Door', 'Gate', 'Hatch'}) do\n"
                        "    _G[a .. 'Entered' .. t] = function(...) note(a .. '>' .. t .. Count(...)) end\n"
                        "    _G[a .. 'Exited' .. t] = function(...) note(a .. '<' .. t .. Count(...)) end\n"
                        "  end\n"
                        "end\n"
                        "function Count(...) local n = select('#', ...) if n == 0 then return '' end return '/' .. n end\n"
                        "function Names(...) local t = {} for i = 1, select('#', ...) do"
                        " t[#t + 1] = AgentGetName((select(i, ...))) end return table.concat(t, ' ') end"));
    }
    void TearDown() override {
        AgentModules::ClearModuleSets();
        AgentSceneScriptTest::TearDown();
    }

    static Handle<PropertySet> ModuleHandle(const char* file) { return Handle<PropertySet>(String(file)); }
    static PropertySet* Module(const char* file) { return PropertySet::LoadedSet(ModuleHandle(file)); }

    // A scene with these trigger and walker agents, open; its name (a new one each time) is the script's
    // global `yard`.
    Scene* OpenYard(const std::vector<std::pair<const char*, Vector3>>& triggers,
                    const std::vector<std::pair<const char*, Vector3>>& walkers) {
        // The counter gives yard1.scene, yard2.scene and so on, so a test that opens one yard per
        // case does not repeat a name, and scripts reach the newest yard through the global.
        const std::string name = "yard" + std::to_string(++mYards) + ".scene";
        Run(("yard = '" + name + "'").c_str());
        Scene* yard = MakeScene(name.c_str());
        // Triggers are recorded before walkers, both in the order given. The expected logs depend
        // on it: with Guard listed before Cat, Cat is the newer one and is tested first.
        for (const auto& [name, at] : triggers) AddRecord(yard, name, "class_trigger.prop", at);
        for (const auto& [name, at] : walkers) AddRecord(yard, name, "class_walker.prop", at);
        yard->Open();
        return yard;
    }
    // Only the translation is replaced; the rest of the local transform stays. For a missing agent
    // the ASSERT returns from this helper alone, so the calling test runs on.
    static void Move(const char* name, const Vector3& to) {
        Agent* agent = Find(name);
        ASSERT_NE(agent, nullptr) << name;
        Transform local = agent->GetNode()->mLocalXform;
        local.mTrans = to;
        agent->GetNode()->SetLocalTransform(local);
    }
    // The events noted since the last call, comma separated.
    std::string Step() {
        // The update runs the scripts, which fill log in the order of their calls. An update
        // without events gives an empty string.
        Trigger::UpdateAll();
        const std::string text = Eval("table.concat(log, ',')");
        Run("log = {}");
        return text;
    }
    static std::vector<std::string> InsideNames(const char* trigger) {
        std::vector<std::string> names;
        Trigger* t = Trigger::GetAgentTrigger(Find(trigger));
        // A marker entry instead of an empty vector keeps a missing trigger from passing for one
        // with nobody inside.
        if (!t) return {"<no trigger>"};
        for (Selectable* s : t->GetInside()) names.push_back(s->GetAgent() ? s->GetAgent()->GetName().c_str() : "?");
        return names;
    }

    int mYards = 0;
};

} // namespace

TEST_F(TriggerTest, ATriggerAgentCarriesAnUnpickableBoxWithTheTriggerDefaults) {
    OpenYard({{"Door", Vector3(0, 0, 0)}}, {{"Guard", kFar}});
    Agent* door = Find("Door");
    ASSERT_NE(door, nullptr);
    Trigger* trigger = Trigger::GetAgentTrigger(door);
    Selectable* box = Selectable::GetAgentSelectable(door);
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Trigger::GetAgentTrigger(Find("Guard")), nullptr);
    EXPECT_TRUE(trigger->mbEnabled);
    EXPECT_TRUE(trigger->mEnteredCallback.empty());
    EXPECT_TRUE(trigger->mTargetName.empty());
    EXPECT_FALSE(box->IsGameSelectable());
    EXPECT_EQ(Selectable::GetTail(), box) << "the non-pickable part of the list is last";
    // The default box is one unit wide and deep, centred on the agent, and a quarter unit high
    // from its origin upwards.
    const BoundingBox& b = box->GetBoundingBox();
    ExpectVector(b.mMin, Vector3(-0.5f, 0.0f, -0.5f));
    ExpectVector(b.mMax, Vector3(0.5f, 0.25f, 0.5f));

    const char* const members[] = {"mEnteredCallback", "mExitedCallback", "mTargetName", "mbEnabled"};
    int index = 0;
    // Order counts as well as names. The ASSERT stops a fifth member before it indexes past the
    // array, and the check after the loop catches a member too few.
    for (const MetaMemberEntry* m = TypeDescriptionOf<Trigger>()->mpFirstMember; m; m = m->mpNextMember, ++index) {
        ASSERT_LT(index, 4);
        EXPECT_STREQ(m->mName, members[index]);
    }
    EXPECT_EQ(index, 4);

    // The keys drive the module through its callbacks.
    PropertySet* props = door->GetAgentProps();
    props->SetKeyValue<String>(Symbol("Trigger Entered Callback"), String("onIn"), true);
    props->SetKeyValue<String>(Symbol("Trigger Target Name"), String("Guard"), true);
    props->SetKeyValue<bool>(Symbol("Trigger Enabled"), false, true);
    // The module's fields follow the keys through callbacks that wait for this flush, so the
    // checks must come after it.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(std::string(trigger->mEnteredCallback.c_str()), "onIn");
    EXPECT_EQ(std::string(trigger->mTargetName.c_str()), "Guard");
    EXPECT_FALSE(trigger->mbEnabled);
}

// With no callback named, the function's name is built from both agents, as in GuardEnteredDoor.
// Count would add a slash and a number for arguments, so the bare entry also proves that none were
// passed.
TEST_F(TriggerTest, AnAgentEntersOnceAndLeavesOnceCallingTheDefaultNamesWithoutArguments) {
    OpenYard({{"Door", Vector3(0, 0, 0)}}, {{"Guard", kFar}});
    EXPECT_EQ(Step(), "");
    Move("Guard", Vector3(0.2f, 0, 0));
    EXPECT_EQ(Step(), "Guard>Door");
    EXPECT_EQ(InsideNames("Door"), std::vector<std::string>{"Guard"});
    Move("Guard", Vector3(-0.2f, 0, 0.1f));
    EXPECT_EQ(Step(), "") << "staying inside calls nothing";
    Move("Guard", kFar);
    EXPECT_EQ(Step(), "Guard<Door");
    EXPECT_EQ(Step(), "");
    EXPECT_TRUE(InsideNames("Door").empty());
}

TEST_F(TriggerTest, NamedFunctionsGetBothAgentsOrWithATargetTheTriggerAlone) {
    ASSERT_TRUE(Run("function onIn(...) note('in:' .. Names(...)) end function onOut(...) note('out:' .. Names(...)) end"));
    struct Case {
        const char* mTarget;
        const char* mEntered;
        const char* mLeft;
    };
    // Without a target each agent is reported, and the function gets the agent, then the trigger.
    // With Guard as target, Cat is ignored and the function gets Door alone. A target that matches
    // nobody silences both functions.
    const Case cases[] = {
        {"", "in:Cat Door,in:Guard Door", "out:Cat Door,out:Guard Door"},
        {"Guard", "in:Door", "out:Door"},
        {"Nobody", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTarget);
        OpenYard({{"Door", Vector3(0, 0, 0)}}, {{"Guard", kFar}, {"Cat", kFar}});
        PropertySet* props = Find("Door")->GetAgentProps();
        props->SetKeyValue<String>(Symbol("Trigger Entered Callback"), String("onIn"), true);
        props->SetKeyValue<String>(Symbol("Trigger Exited Callback"), String("onOut"), true);
        props->SetKeyValue<String>(Symbol("Trigger Target Name"), String(c.mTarget), true);
        PropertySet::FlushPendingCallbacks();
        // Cat was made after Guard, so it stands before Guard on the selectable list.
        Move("Guard", Vector3(0, 0, 0));
        // Guard is moved first but Cat is reported first: the order of calls comes from the list,
        // not from the order of movement.
        Move("Cat", Vector3(0, 0, 0));
        EXPECT_EQ(Step(), c.mEntered);
        Move("Guard", kFar);
        Move("Cat", kFar);
        EXPECT_EQ(Step(), c.mLeft);
        // Clears this case's agents, so that Find in the next case meets the new ones.
        Scene::RemoveAllScenes();
    }
}

TEST_F(TriggerTest, HidingAnAgentInsideLeavesOnceAndDestroyingItCallsNothing) {
    Scene* yard = OpenYard({{"Door", Vector3(0, 0, 0)}}, {{"Guard", Vector3(0, 0, 0)}, {"Cat", Vector3(0, 0, 0)}});
    EXPECT_EQ(Step(), "Cat>Door,Guard>Door");
    // Hiding counts as leaving, with the exited function called, although Guard has not moved.
    // Showing it at the same spot is a new entry.
    Find("Guard")->SetVisible(false);
    EXPECT_EQ(Step(), "Guard<Door");
    EXPECT_EQ(Step(), "") << "a hidden agent outside the list is not tested";
    Find("Guard")->SetVisible(true);
    EXPECT_EQ(Step(), "Guard>Door");

    Agent* cat = Find("Cat");
    Selectable* catBox = Selectable::GetAgentSelectable(cat);
    ASSERT_NE(catBox, nullptr);
    Scene::AgentInfo* info = yard->FindAgentInfo(Symbol("Cat"));
    ASSERT_NE(info, nullptr);
    // The inside list is read before the next update, which shows that Cat is taken out by the
    // destruction itself and not by a later test against the box.
    Agent::Destroy(info->mpAgent);
    EXPECT_EQ(InsideNames("Door"), std::vector<std::string>{"Guard"}) << "the destroyed agent left without a call";
    EXPECT_EQ(Step(), "");
}

TEST_F(TriggerTest, ATriggerTestsNeitherItselfNorOtherScenesButSeesOtherTriggers) {
    // Door's box spans -0.5 to 0.5 in x and Gate's 0 to 1, so they overlap and report each other.
    // Cat stands exactly where Door does, but in a second open scene, and must be absent from the
    // log.
    OpenYard({{"Door", Vector3(0, 0, 0)}, {"Gate", Vector3(0.5f, 0, 0)}}, {{"Guard", Vector3(0, 0, 0)}});
    Scene* barn = MakeScene("barn.scene");
    AddRecord(barn, "Cat", "class_walker.prop", Vector3(0, 0, 0));
    barn->Open();
    EXPECT_EQ(Step(), "Guard>Door,Gate>Door,Guard>Gate,Door>Gate");
}

TEST_F(TriggerTest, ADisabledTriggerKeepsItsListAndCatchesUpWhenEnabledAgain) {
    OpenYard({{"Door", Vector3(0, 0, 0)}}, {{"Guard", Vector3(0, 0, 0)}, {"Cat", kFar}});
    EXPECT_EQ(Step(), "Guard>Door");
    PropertySet* props = Find("Door")->GetAgentProps();
    props->SetKeyValue<bool>(Symbol("Trigger Enabled"), false, true);
    PropertySet::FlushPendingCallbacks();
    // Both moves happen while Door is off, so its list still names Guard, who has gone, and not
    // Cat, who has come. The first update after enabling finds both differences and reports them.
    Move("Guard", kFar);
    Move("Cat", Vector3(0, 0, 0));
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(InsideNames("Door"), std::vector<std::string>{"Guard"});
    props->SetKeyValue<bool>(Symbol("Trigger Enabled"), true, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Step(), "Cat>Door,Guard<Door");
}

TEST_F(TriggerTest, ForgettingEverythingCallsNothingAndTheNextUpdateSeesAgentsEnterAgain) {
    OpenYard({{"Door", Vector3(0, 0, 0)}}, {{"Guard", Vector3(0, 0, 0)}});
    EXPECT_EQ(Step(), "Guard>Door");
    // ClearAll empties the inside lists but leaves the triggers in place. As Guard has not moved,
    // the next update finds an agent the list does not hold and calls the entered function again.
    Trigger::ClearAll();
    EXPECT_TRUE(InsideNames("Door").empty());
    // Read directly, because Step would run an update and add its own entry.
    EXPECT_EQ(Eval("#log"), "0");
    EXPECT_EQ(Step(), "Guard>Door");
}

// The first function called (Dog entering Door: the walkers stand on the selectable list newest first, the
// triggers last in creation order) changes the world; the update carries on over what still lives.
TEST_F(TriggerTest, ScriptsThatChangeTheWorldDuringTheUpdateAreSurvived) {
    // The log when nothing changes: Door is tested against its four neighbours first, then Gate
    // against its four.
    const char* const kAll = "Dog>Door,Cat>Door,Guard>Door,Gate>Door,Dog>Gate,Cat>Gate,Guard>Gate,Door>Gate";
    struct Case {
        const char* mWhat;
        const char* mScript;
        const char* mLog;
        const char* mNextLog = ""; // what the following update still has to tell
    };
    // Door's pass keeps the agents and the order its list had when the pass began, yet tests each
    // one as it stands at its turn. So an unpickable Cat keeps its place for Door and comes last
    // only for Gate, a hidden or moved Cat is skipped by both, and Newt is seen by Gate now but by
    // Door in the next update. Door itself, once destroyed, disabled or moved off, reports nobody
    // after Dog. Hatch joins the end of the triggers and gets its own tests within the same
    // update.
    const Case cases[] = {
        {"nothing", "", kAll},
        {"a later agent destroyed", "SceneDeleteAgent(yard, 'Cat')",
         "Dog>Door,Guard>Door,Gate>Door,Dog>Gate,Guard>Gate,Door>Gate"},
        {"the entering agent destroyed", "SceneDeleteAgent(yard, 'Dog')",
         "Dog>Door,Cat>Door,Guard>Door,Gate>Door,Cat>Gate,Guard>Gate,Door>Gate"},
        {"the running trigger destroyed", "SceneDeleteAgent(yard, 'Door')", "Dog>Door,Dog>Gate,Cat>Gate,Guard>Gate"},
        {"the next trigger destroyed", "SceneDeleteAgent(yard, 'Gate')", "Dog>Door,Cat>Door,Guard>Door"},
        {"every scene closed", "SceneRemoveAll()", "Dog>Door"},
        {"a later agent hidden", "AgentHide('Cat', true)",
         "Dog>Door,Guard>Door,Gate>Door,Dog>Gate,Guard>Gate,Door>Gate"},
        {"a later agent moved away", "AgentSetPos('Cat', Vector(20, 0, 0))",
         "Dog>Door,Guard>Door,Gate>Door,Dog>Gate,Guard>Gate,Door>Gate"},
        {"the running trigger disabled", "AgentSetProperty('Door', 'Trigger Enabled', false)",
         "Dog>Door,Dog>Gate,Cat>Gate,Guard>Gate,Door>Gate"},
        {"the running trigger moved away", "AgentSetPos('Door', Vector(20, 0, 0))",
         "Dog>Door,Dog>Gate,Cat>Gate,Guard>Gate", "Dog<Door"},
        {"a later agent made unpickable (it moves to the end of the list)",
         "AgentSetProperty('Cat', 'Game Selectable', false)",
         "Dog>Door,Cat>Door,Guard>Door,Gate>Door,Dog>Gate,Guard>Gate,Door>Gate,Cat>Gate"},
        {"a selectable agent made", "AgentCreate('Newt', 'class_walker.prop', Vector(0, 0, 0), nil, yard)",
         "Dog>Door,Cat>Door,Guard>Door,Gate>Door,Newt>Gate,Dog>Gate,Cat>Gate,Guard>Gate,Door>Gate", "Newt>Door"},
        {"a trigger made", "AgentCreate('Hatch', 'class_trigger.prop', Vector(0, 0, 0), nil, yard)",
         "Dog>Door,Cat>Door,Guard>Door,Gate>Door,Dog>Gate,Cat>Gate,Guard>Gate,Door>Gate,Hatch>Gate,"
         "Dog>Hatch,Cat>Hatch,Guard>Hatch,Door>Hatch,Gate>Hatch",
         "Hatch>Door"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        OpenYard({{"Door", Vector3(0, 0, 0)}, {"Gate", Vector3(0, 0, 0)}},
                 {{"Guard", Vector3(0, 0, 0)}, {"Cat", Vector3(0, 0, 0)}, {"Dog", Vector3(0, 0, 0)}});
        ASSERT_TRUE(Run((std::string("mutate = function() ") + c.mScript + " end").c_str()));
        EXPECT_EQ(Step(), c.mLog);
        Run("mutate = nil");
        // Whatever is left settles: nothing enters twice, nothing dead is called.
        EXPECT_EQ(Step(), c.mNextLog);
        EXPECT_EQ(Step(), "");
        Scene::RemoveAllScenes();
        // With the scenes gone, one more update empties log, so no entry made while closing
        // reaches the next case.
        Step();
    }
}

namespace {

using scripttest::ScriptTest;

class TriggerModuleFileTest : public ScriptTest {};

} // namespace

TEST_F(TriggerModuleFileTest, TheTriggersModuleFileNamesTheSelectablesAsItsParentAndWritesItWhenMissing) {
    MountFolder();
    EXPECT_FALSE(Trigger::CreateModuleProps(nullptr));
    ASSERT_TRUE(Trigger::CreateModuleProps(mpLocation));
    RefreshFolder();
    // Only the trigger module was asked for, so finding this file shows that its parent was
    // written along with it.
    PropertySet* selectable = PropertySet::LoadFromFile(String(mFolder.Join("module_selectable.prop").c_str()));
    PropertySet* trigger = PropertySet::LoadFromFile(String(mFolder.Join("module_trigger.prop").c_str()));
    ASSERT_NE(selectable, nullptr);
    ASSERT_NE(trigger, nullptr);
    // Starts as the opposite of the expected value, so a read that left it untouched would be
    // noticed. Both reads take own keys only: the trigger set must hold false itself, over the
    // true of its parent.
    bool gameSelectable = true;
    EXPECT_TRUE(trigger->GetKeyValue<bool>(Symbol("Game Selectable"), gameSelectable, PropertySet::eOwnKeysOnly));
    EXPECT_FALSE(gameSelectable);
    EXPECT_TRUE(selectable->GetKeyValue<bool>(Symbol("Game Selectable"), gameSelectable, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(gameSelectable);
    Vector3 min;
    EXPECT_TRUE(trigger->GetKeyValue<Vector3>(Symbol("Extents Min"), min, PropertySet::eOwnKeysOnly));
    ExpectVector(min, Vector3(-0.5f, 0.0f, -0.5f));
    // An ASSERT, because calling front on an empty list is undefined.
    ASSERT_EQ(trigger->GetParentList().size(), 1u);
    EXPECT_EQ(trigger->GetParentList().front().GetHandleObjectInfo()->GetResourceAddress().GetName(),
              Symbol("module_selectable.prop"));
    // The loaded sets belong to the test here, so it deletes them itself.
    delete selectable;
    delete trigger;

    // The rollover module writes its keys, the handles among them.
    ASSERT_TRUE(Rollover::CreateModuleProps(mpLocation));
    RefreshFolder();
    PropertySet* rollover = PropertySet::LoadFromFile(String(mFolder.Join("module_rollover.prop").c_str()));
    ASSERT_NE(rollover, nullptr);
    EXPECT_TRUE(rollover->ExistKey(Symbol("Rollover Cursor Props"), false));
    EXPECT_TRUE(rollover->ExistKey(Symbol("Rollover Text Background Color"), false));
    delete rollover;
}
