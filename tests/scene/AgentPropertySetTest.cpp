/*
 * Tests how an agent's keys are spread over a chain of property sets, from its runtime set through
 * its scene record to class sets and the records of referenced scenes. Most cases fill records in
 * a scene, open it so that agents are built from them, then change, hide, rename, delete or close
 * and look at which keys and sets remain. Keys written through an agent's own set turn up in its
 * runtime set, which the record may go on holding after the agent is gone. The tests share one
 * handle table, made afresh for each by the fixture, and sets are found in it by name, so names
 * and the order of teardown matter.
 */
#include "WalkBoxesTestSupport.h"

#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "support/HandleTableSupport.h"

#include <memory>
#include <vector>

namespace {

using namespace scenetest;

// Gives each test an empty handle table and takes the scenes down before that table, because
// scenes and agents hold handles whose records live in it.
class AgentPropertySetTest : public MetaTest {
protected:
    void SetUp() override {
        MetaTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        // The order is fixed: scenes are removed while their objects still exist, then the
        // fixture's own scenes are freed, and only then do the remaining handle objects and the
        // table go.
        Scene::RemoveAllScenes();
        mScenes.clear();
        DeleteObjectsAndDestroyHandleTable();
        MetaTest::TearDown();
    }

    // The fixture owns the scene, and the returned pointer is valid until mScenes is cleared.
    // Later calls may grow the vector, but that moves only the unique_ptrs, not the scenes. The
    // scene is not opened here, so a test can add records first.
    Scene* MakeScene(const char* name) {
        mScenes.push_back(std::make_unique<Scene>());
        mScenes.back()->mName = name;
        return mScenes.back().get();
    }
    // A scene owned by its handle record, as a loaded resource is.
    static Handle<Scene> MakeLoadedScene(const char* resourceName, const char* name) {
        auto* scene = static_cast<Scene*>(TypeDescriptionOf<Scene>()->New());
        scene->mName = name;
        return Handle<Scene>(HandleObjectInfoTable::CreateForObject(scene, TypeDescriptionOf<Scene>(), true,
                                                                    Symbol(resourceName)));
    }
    // Looks the agent up by name without naming a scene, and gives null when no agent of that name
    // is alive; several tests use that null as proof of deletion or renaming.
    static Agent* Find(const char* name) { return Agent::FindAgent(Symbol(name)); }
    // Reads the key through the whole parent chain, so a value held by the record or a class
    // counts too. A key found nowhere reads as false, the same as hidden.
    static bool RuntimeVisible(Agent* agent) {
        bool visible = false;
        agent->GetRuntimeProps()->GetKeyValue(AgentSceneKeys::RuntimeVisible(), visible, PropertySet::eWithParents);
        return visible;
    }

    std::vector<std::unique_ptr<Scene>> mScenes;
};

TEST_F(AgentPropertySetTest, NewRecordsCarryTheDefaultSceneKeys) {
    Scene* scene = MakeScene("forest");
    Scene::AgentInfo* info = scene->AddAgentInfo("stone", Handle<PropertySet>());
    ASSERT_NE(info, nullptr);
    PropertySet& set = info->mAgentSceneProps;
    // The variables start away from the expected defaults where it matters: position.x must go
    // from 9 to 0, visible from false to true, transient and attached from true to false. A lookup
    // that left its output alone would be noticed.
    Vector3 position(9, 9, 9);
    Quaternion rotation(1, 1, 1, 1);
    bool visible = false, transient = true, attached = true;
    String attachAgent("x");
    Symbol attachNode("x");
    // Own keys only: the defaults must lie in the record's set itself, not in some parent.
    EXPECT_TRUE(set.GetKeyValue(AgentSceneKeys::StartPosition(), position, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(set.GetKeyValue(AgentSceneKeys::StartRotation(), rotation, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(set.GetKeyValue(AgentSceneKeys::StartVisibility(), visible, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(set.GetKeyValue(AgentSceneKeys::Transient(), transient, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(set.GetKeyValue(AgentSceneKeys::Attached(), attached, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(set.GetKeyValue(AgentSceneKeys::AttachAgent(), attachAgent, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(set.GetKeyValue(AgentSceneKeys::AttachNode(), attachNode, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_EQ(rotation.w, 1.0f);
    EXPECT_TRUE(visible);
    EXPECT_FALSE(transient || attached);
    EXPECT_TRUE(attachAgent.empty());
    EXPECT_TRUE(attachNode.IsEmpty());

    // An existing record changes only when asked for a transient one.
    const Vector3 moved(4, 5, 6);
    // The last argument asks for a transient agent. With false the stored position.x stays 0
    // although 4 is passed; with true the same call writes 4 and sets the transient key.
    scene->GetOrCreateAgentInfo("stone", Handle<PropertySet>(), moved, Quaternion(0, 0, 0, 1), false);
    set.GetKeyValue(AgentSceneKeys::StartPosition(), position, PropertySet::eOwnKeysOnly);
    EXPECT_EQ(position.x, 0.0f);
    scene->GetOrCreateAgentInfo("stone", Handle<PropertySet>(), moved, Quaternion(0, 0, 0, 1), true);
    set.GetKeyValue(AgentSceneKeys::StartPosition(), position, PropertySet::eOwnKeysOnly);
    set.GetKeyValue(AgentSceneKeys::Transient(), transient, PropertySet::eOwnKeysOnly);
    EXPECT_EQ(position.x, 4.0f);
    EXPECT_TRUE(transient);
}

TEST_F(AgentPropertySetTest, VisibilityStartsFromTheRecordAndFollowsTheRuntimeKey) {
    Scene* scene = MakeScene("forest");
    // Written before Open, because the start visibility is read when the agent is set up.
    scene->AddAgentInfo("ghost", Handle<PropertySet>())
        ->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartVisibility(), false, true);
    // An agent that bears its scene's name stands for the scene itself, which is why hiding it
    // below hides the scene.
    scene->AddAgentInfo("forest", Handle<PropertySet>()); // the scene agent
    scene->Open();
    Agent* ghost = Find("ghost");
    ASSERT_NE(ghost, nullptr);
    EXPECT_FALSE(RuntimeVisible(ghost));
    EXPECT_TRUE(ghost->IsHidden()) << "the visibility callback ran once at set-up";

    // The callback follows the runtime key through the chain.
    ghost->GetRuntimeProps()->SetKeyValue(AgentSceneKeys::RuntimeVisible(), true, true);
    // Callbacks of changed keys can be pending, so the hidden state is checked only after they
    // have been flushed.
    PropertySet::FlushPendingCallbacks();
    EXPECT_FALSE(ghost->IsHidden());

    // Hiding the scene agent hides the scene.
    Agent* sceneAgent = scene->GetSceneAgent();
    ASSERT_NE(sceneAgent, nullptr);
    EXPECT_EQ(scene->mpSceneAgent.Get(), sceneAgent);
    sceneAgent->SetHidden(true);
    EXPECT_TRUE(scene->mbHidden);
    // The only open scene is now hidden, and a hidden scene is not offered as the bottom one.
    EXPECT_EQ(Scene::GetBottomScene(), nullptr);
    sceneAgent->SetVisible(true);
    EXPECT_FALSE(scene->mbHidden);
}

// The runtime set gets "Runtime: Visible" from the start visibility only when no set along its chains holds the
// key yet; a key held further up is left there, and the agent follows it.
TEST_F(AgentPropertySetTest, TheVisibleKeyIsMadeOnlyWhenNoSetAlongTheChainsHoldsIt) {
    // The set is registered under a name and then reached by a handle made from that same name.
    // The test does not delete it; it goes with the other handle objects in TearDown.
    auto* hiddenClass = new PropertySet();
    HandleObjectInfoTable::CreateForObject(hiddenClass, TypeDescriptionOf<PropertySet>(), true,
                                           Symbol("class_hidden.prop"));
    hiddenClass->SetKeyValue(AgentSceneKeys::RuntimeVisible(), false, true);
    const Handle<PropertySet> hidden(String("class_hidden.prop"));

    enum Holder { eNowhere, eRecord, eClass };
    struct Case {
        const char* name;
        Holder holder;      // where "Runtime: Visible" (false) lies before the set-up
        int32_t start;      // "Scene: Start Visibility": 0 false, 1 true, 2 an int instead of a bool
        // False means the key was found further along the chain and no copy was made in the
        // runtime set.
        bool ownKey;        // the runtime set holds the key after the set-up
        bool visible;
    } cases[] = {
        {"shown", eNowhere, 1, true, true},
        {"unshown", eNowhere, 0, true, false},
        {"oddly started", eNowhere, 2, true, true},
        {"record hidden", eRecord, 1, false, false},
        {"class hidden", eClass, 1, false, false},
    };
    Scene* scene = MakeScene("forest");
    for (const Case& c : cases) {
        // All the records are prepared before the single Open, since that is when the runtime key
        // is made or left out.
        PropertySet& record = scene->AddAgentInfo(c.name, Handle<PropertySet>())->mAgentSceneProps;
        // An int 0 under a key that should hold a bool. Were it converted, the agent would start
        // hidden; the expected result is visible, so a value of the wrong type counts as no start
        // visibility and the default, true, applies.
        if (c.start == 2)
            record.SetKeyValue<int32_t>(AgentSceneKeys::StartVisibility(), 0, true);
        else
            record.SetKeyValue(AgentSceneKeys::StartVisibility(), c.start == 1, true);
        if (c.holder == eRecord) record.SetKeyValue(AgentSceneKeys::RuntimeVisible(), false, true);
        // Puts the class set behind the record, so the key is two steps from the runtime set:
        // runtime set, record, class. In this case the start visibility is true, yet the agent is
        // hidden, because the class's false is found first and no own key is made to cover it.
        if (c.holder == eClass) record.AddParent(hidden, true, true, false, false);
    }
    scene->Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent* agent = Find(c.name);
        ASSERT_NE(agent, nullptr);
        // Passing false keeps the search to the runtime set itself. With parents included, the two
        // cases whose key is held further up would report it as present.
        EXPECT_EQ(agent->GetRuntimeProps()->ExistKey(AgentSceneKeys::RuntimeVisible(), false), c.ownKey);
        EXPECT_EQ(RuntimeVisible(agent), c.visible);
        EXPECT_EQ(agent->IsHidden(), !c.visible);
    }
    scene->Close();
}

TEST_F(AgentPropertySetTest, RuntimeKeysOutliveTheAgentUntilTheyHoldNothing) {
    Scene* scene = MakeScene("forest");
    scene->AddAgentInfo("lamp", Handle<PropertySet>());
    scene->AddAgentInfo("crate", Handle<PropertySet>());
    scene->Open();

    // The lamp is hidden and then re-created: its runtime set, still loaded, keeps the change.
    Find("lamp")->GetAgentProps()->SetKeyValue(AgentSceneKeys::RuntimeVisible(), false, true);
    Find("crate")->GetAgentProps()->SetKeyValue(AgentSceneKeys::RuntimeVisible(), true, true);
    Find("crate")->GetAgentProps()->SetKeyValue(Symbol("Opened"), true, true);
    PropertySet::FlushPendingCallbacks();
    scene->Close();
    EXPECT_EQ(Find("lamp"), nullptr);

    struct Kept {
        const char* agent;
        bool runtimeKept; // a second key, or a visibility other than the start's, is state for a saved game
    };
    // The lamp holds one key, false, against a start visibility of true, so it differs and is
    // kept. The crate's visibility equals its start, but "Opened" is a second key, and that alone
    // keeps its set.
    for (const Kept& k : {Kept{"lamp", true}, Kept{"crate", true}})
        EXPECT_EQ(!scene->FindAgentInfo(Symbol(k.agent))->mhRuntimeProps.IsEmpty(), k.runtimeKept) << k.agent;

    // The new agents take up the kept sets. The lamp's stored false is already there, so the start
    // visibility of true does not replace it.
    scene->Open();
    EXPECT_FALSE(RuntimeVisible(Find("lamp")));
    EXPECT_TRUE(Find("lamp")->IsHidden());
    bool opened = false;
    EXPECT_TRUE(Find("crate")->GetAgentProps()->GetKeyValue(Symbol("Opened"), opened, PropertySet::eWithParents));
    EXPECT_TRUE(opened);

    // Made visible again: the only key left equals the start visibility, so the set is let go.
    Find("lamp")->GetRuntimeProps()->SetKeyValue(AgentSceneKeys::RuntimeVisible(), true, true);
    // Closing weighs the sets again: the lamp now has the single key true, equal to its start, and
    // is let go, while the crate still has two keys.
    scene->Close();
    EXPECT_TRUE(scene->FindAgentInfo(Symbol("lamp"))->mhRuntimeProps.IsEmpty());
    EXPECT_FALSE(scene->FindAgentInfo(Symbol("crate"))->mhRuntimeProps.IsEmpty());
}

TEST_F(AgentPropertySetTest, TransientAgentsLeaveNothingBehind) {
    Scene* scene = MakeScene("forest");
    scene->Open();
    Ptr<Agent> spark =
        scene->CreateAgent("spark", Handle<PropertySet>(), Vector3(1, 0, 0), Quaternion(0, 0, 0, 1), true);
    ASSERT_TRUE(spark);
    EXPECT_TRUE(spark->GetRuntimeProps()->HasFlags(PropertySet::eDontSaveInSaveGames));
    // Copied out of the agent while it is alive, as the agent and its record are both gone by the
    // time the set is looked at.
    Handle<PropertySet> runtime(spark->mhRuntimeProps);
    // Someone else holds the runtime set: its keys still go with a transient agent.
    HandleLock<PropertySet> holder(runtime);
    spark->GetAgentProps()->SetKeyValue(Symbol("Heat"), 3.0f, true);
    scene->QueueAgentForDeletion(spark.Get());
    // Queueing only marks the agent; the deletion happens in this call, and the checks below
    // depend on it.
    scene->DeleteQueuedAgents();
    EXPECT_EQ(Find("spark"), nullptr);
    EXPECT_EQ(scene->FindAgentInfo(Symbol("spark")), nullptr);
    // The set object is still there because of the lock, but it is empty. Otherwise an agent made
    // later under the same name could find the old "Heat".
    EXPECT_EQ(runtime.GetObject()->GetNumKeys(false), 0);
}

// Each set name can be had as text or directly as a symbol. The two ways must agree, or a set
// stored under one would not be found under the other.
TEST_F(AgentPropertySetTest, SetNamesAreTheNamesOfTheirTexts) {
    // The names made from the texts they join are those of the whole texts, a 0 byte inside a name included.
    const String withZero("ga\0te", 5);
    EXPECT_EQ(Agent::AgentPropsSymbol(String()), Symbol(Agent::AgentPropsName(String())));
    const String names[] = {"spark", "Old Mill", withZero};
    for (const String& name : names) {
        EXPECT_EQ(Agent::AgentPropsSymbol(name), Symbol(Agent::AgentPropsName(name))) << name.c_str();
        Scene* scene = MakeScene("forest");
        Scene::AgentInfo* info = scene->AddAgentInfo(name, Handle<PropertySet>());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(scene->RuntimePropsSymbol(info), Symbol(scene->RuntimePropsName(info))) << name.c_str();
    }
    Scene* scene = MakeScene(withZero.c_str());
    // c_str() hands MakeScene a name that stops at the 0 byte, so the full five-byte name is
    // assigned again here.
    scene->mName = withZero;
    Scene::AgentInfo* info = scene->AddAgentInfo("well", Handle<PropertySet>());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(scene->RuntimePropsSymbol(info), Symbol(scene->RuntimePropsName(info)));
}

TEST_F(AgentPropertySetTest, RenamesCarryTheRuntimeSetAndTheRiders) {
    Scene* scene = MakeScene("forest");
    scene->AddAgentInfo("horse", Handle<PropertySet>());
    // This reference points into the rider's record, so after the rename it shows what the record
    // then holds.
    PropertySet& rider = scene->AddAgentInfo("rider", Handle<PropertySet>())->mAgentSceneProps;
    rider.SetKeyValue(AgentSceneKeys::Attached(), true, true);
    rider.SetKeyValue(AgentSceneKeys::AttachAgent(), String("horse"), true);
    rider.SetKeyValue(AgentSceneKeys::AttachNode(), Symbol("horse"), true);
    scene->Open();

    // One rename has to reach the agent lookup, the node, the scene's record, the name of the
    // runtime set and the attach key of whoever rides on this agent. Had the rider kept "horse",
    // its record would name an agent that no longer exists.
    Find("horse")->SetName("pony");
    EXPECT_EQ(Find("horse"), nullptr);
    Agent* pony = Find("pony");
    ASSERT_NE(pony, nullptr);
    EXPECT_EQ(pony->GetNode()->mName, Symbol("pony"));
    EXPECT_EQ(scene->FindAgentInfo(Symbol("pony"))->mpAgent.Get(), pony);
    // The set's name is built from agent and scene, "pony:forest", so it has to change along with
    // the agent's name.
    EXPECT_EQ(pony->mhRuntimeProps.GetObjectName(), Symbol("\"pony:forest\" Runtime Properties"));
    String attachAgent;
    rider.GetKeyValue(AgentSceneKeys::AttachAgent(), attachAgent, PropertySet::eOwnKeysOnly);
    EXPECT_STREQ(attachAgent.c_str(), "pony");

    // Renaming the scene agent renames the scene.
    scene->AddAgentInfo("forest", Handle<PropertySet>());
    // The scene is already open when this record is added, so the agent is created by an explicit
    // call.
    scene->CreateAgent("forest", Handle<PropertySet>(), Vector3(0, 0, 0), Quaternion(0, 0, 0, 1), false);
    Find("forest")->SetName("wood");
    EXPECT_STREQ(scene->GetName().c_str(), "wood");
    EXPECT_NE(Find("wood"), nullptr);
}

TEST_F(AgentPropertySetTest, ClassesAndReferencedRecordsAreFoundThroughTheChain) {
    PropertySet* classSet = new PropertySet();
    Handle<PropertySet> classes(HandleObjectInfoTable::CreateForObject(classSet, TypeDescriptionOf<PropertySet>(),
                                                                      true, Symbol("class_lamp.prop")));
    classSet->SetKeyValue(Symbol("Glow"), 2.0f, true);

    Handle<Scene> castle = MakeLoadedScene("castle.scene", "castle");
    castle.GetObject()->AddAgentInfo("lamp", classes);
    Scene* scene = MakeScene("forest");
    // The forest's record is given no class. "Glow" can be reached only by way of the castle:
    // forest record, castle record, class_lamp.prop with the value 2.
    Scene::AgentInfo* info = scene->CreateAgentInfo("lamp");
    // Set before the agent is created, because the link to the castle's record is what the agent's
    // chain is built from.
    info->mhSourceScene = castle;
    // A record merged from a referenced scene holds no keys of its own: they come through the chain.
    scene->CreateAgentFromInfo(info);
    scene->Open();

    Agent* lamp = Find("lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(lamp->mbReferenced);
    float glow = 0.0f;
    EXPECT_TRUE(lamp->GetAgentProps()->GetKeyValue(Symbol("Glow"), glow, PropertySet::eWithParents));
    EXPECT_EQ(glow, 2.0f);
    Handle<PropertySet> farthest;
    lamp->FindScenePropertySet(farthest);
    // The farthest scene record is the castle's, not the forest's own; the class set behind it is
    // not a scene record and does not count.
    EXPECT_EQ(farthest.GetObject(), &castle.GetObject()->FindAgentInfo(Symbol("lamp"))->mAgentSceneProps);

    Set<Handle<PropertySet>> found;
    Agent* plain = scene->CreateAgent("plain", classes, Vector3(0, 0, 0), Quaternion(0, 0, 0, 1), false).Get();
    ASSERT_NE(plain, nullptr);
    plain->GetClassPropertySets(found);
    // Only the class is collected: the record and runtime sets lying between the agent and the
    // class must not appear, so the count is exactly 1.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->GetObject(), classSet);
    scene->Close();
    // The forest's record holds a handle to the castle, so the forest is freed first.
    mScenes.clear();
    // The referenced scene goes before the table, which would otherwise delete it in the middle of a walk.
    Scene* castleScene = castle.GetObject();
    // Emptying the record's pointer before the delete keeps the table from deleting the same scene
    // a second time in TearDown.
    castle.GetHandleObjectInfo()->mpObject.store(nullptr);
    TypeDescriptionOf<Scene>()->Delete(castleScene);
}

TEST_F(AgentPropertySetTest, HidingReachesEveryAgentHangingBelow) {
    Scene* scene = MakeScene("forest");
    for (const char* name : {"cart", "horse", "rider", "hat", "tree"}) scene->AddAgentInfo(name, Handle<PropertySet>());
    scene->Open();
    Agent* cart = Find("cart");
    // A bone-like sub-node of the cart carries the horse; the rider hangs on the horse, the hat on the rider.
    Ptr<Node> axle;
    ASSERT_TRUE(Node::Create(axle));
    // Marks the node as part of the cart although it is not the cart's main node. The horse hangs
    // on it, so the walk must pass through such inner nodes to find the agents below.
    axle->mpAgent = cart;
    ASSERT_TRUE(axle->AttachTo(cart->GetNode()));
    ASSERT_TRUE(Find("horse")->GetNode()->AttachTo(axle.Get()));
    ASSERT_TRUE(Find("rider")->GetNode()->AttachTo(Find("horse")->GetNode()));
    ASSERT_TRUE(Find("hat")->GetNode()->AttachTo(Find("rider")->GetNode()));

    cart->SetHidden(true);
    cart->PropagateHidden(true, nullptr);
    for (const char* name : {"cart", "horse", "rider", "hat"}) {
        EXPECT_TRUE(Find(name)->IsHidden()) << name;
        // The runtime key is required to be false for the horse, rider and hat only; for the cart
        // the condition is false whatever its key says. The tree hangs on nothing of the cart's
        // and must stay shown.
        EXPECT_FALSE(RuntimeVisible(Find(name)) && std::string(name) != "cart") << name;
    }
    EXPECT_FALSE(Find("tree")->IsHidden());
    // The axle is held by a local pointer and dies at the end of this test, before TearDown
    // removes the scene, so it is taken off the cart first.
    axle->AttachTo(nullptr);
}

TEST_F(AgentPropertySetTest, AnOwnSetUnusedSinceAnEarlierFrameIsForgottenWithItsAgent) {
    Scene* scene = MakeScene("forest");
    scene->AddAgentInfo("owl", Handle<PropertySet>());
    scene->AddAgentInfo("bat", Handle<PropertySet>());
    scene->Open();
    // The quotes belong to the set's name, and for these agents the name stands on both sides of
    // the colon.
    const ResourceAddress owlSet(Symbol("\"owl:owl\" Agent Properties"), eResourceScheme_OxCache);
    const ResourceAddress batSet(Symbol("\"bat:bat\" Agent Properties"), eResourceScheme_OxCache);
    ASSERT_TRUE(HandleObjectInfoTable::Contains(owlSet));

    // Used in this frame: the record stays, with its emptied set.
    scene->QueueAgentForDeletion(Find("bat"));
    scene->DeleteQueuedAgents();
    EXPECT_TRUE(HandleObjectInfoTable::Contains(batSet));

    // Last used in an earlier frame: unloaded and forgotten.
    EngineCounters::AdvanceFrameCounter();
    scene->QueueAgentForDeletion(Find("owl"));
    scene->DeleteQueuedAgents();
    EXPECT_FALSE(HandleObjectInfoTable::Contains(owlSet));

    // Made again, the agent gets a fresh own set under the same name.
    scene->CreateAgent("owl", Handle<PropertySet>(), Vector3(0, 0, 0), Quaternion(0, 0, 0, 1), false);
    ASSERT_NE(Find("owl"), nullptr);
    EXPECT_NE(Find("owl")->GetAgentProps(), nullptr);
    EXPECT_TRUE(HandleObjectInfoTable::Contains(owlSet));
}

// An attachment that notes the preload hint it is visited with.
struct PreloadProbe {
    static inline std::vector<float> sHints;
    static int32_t Visit(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
        sHints.push_back(userData ? *static_cast<const float*>(userData) : -1.0f);
        return eMetaOp_Succeed;
    }
};

} // namespace

// The unnamed namespace is closed for these two specializations, because a template can be
// specialized only in a namespace that encloses it. They also have to come before the first use of
// the probe's type description.
template <>
struct MetaTypeName<PreloadProbe> {
    static constexpr auto kName = MetaName("PreloadProbe");
};
template <>
struct MetaTypeSetUp<PreloadProbe> {
    static void Describe(MetaTypeBuilder<PreloadProbe>& b) {
        // Ties Visit to the handle-visiting operation, the route by which preloading reaches the
        // probe.
        b.Operation(MetaOperation_VisitHandles, &PreloadProbe::Visit);
    }
};

namespace {

TEST_F(AgentPropertySetTest, PreloadingVisitsTheAttachmentsOfLiveAgents) {
    Scene* scene = MakeScene("forest");
    for (const char* name : {"a", "b"}) scene->AddAgentInfo(name, Handle<PropertySet>());
    // This agent gets no probe, so it adds nothing to the list: three agents, two probes, two
    // hints.
    scene->AddAgentInfo("never", Handle<PropertySet>());
    scene->Open();
    for (const char* name : {"a", "b"}) {
        auto* probe = static_cast<PreloadProbe*>(TypeDescriptionOf<PreloadProbe>()->New());
        ASSERT_NE(Find(name)->GetNode()->AddObjData(Symbol::EmptySymbol, probe), nullptr);
    }
    // Cleared after the probes are attached, so that only visits made by the preloading are
    // counted.
    PreloadProbe::sHints.clear();
    scene->PreloadAgentResources();
    EXPECT_EQ(PreloadProbe::sHints, (std::vector<float>{1.0f, 1.0f}));
    scene->mbPreloadable = false;
    scene->PreloadAgentResources();
    // The count stays at the 2 of the first pass; a second pass over the agents would have made it
    // 4.
    EXPECT_EQ(PreloadProbe::sHints.size(), 2u) << "a scene that is not preloadable is skipped";
}

// A runtime set is kept past the agent only for the sake of saved games. An excluded scene or a
// transient agent flags the set as not to be saved, and closing then empties it even though it
// holds a key.
TEST_F(AgentPropertySetTest, ScenesLeftOutOfSavedGamesLetTheirRuntimeSetsGo) {
    struct Case {
        bool excluded;
        bool transient;
        bool dontSave;    // the runtime set is flagged for the saved-game writer
        bool keptOnClose; // a kept key holds the set past the agent
    };
    const Case cases[] = {
        {false, false, false, true},
        {true, false, true, false},
        {false, true, true, false},
    };
    for (const Case& c : cases) {
        Scene* scene = MakeScene("forest");
        // The flags are set before the agent exists, since its runtime set is checked for the
        // matching flag right after creation.
        scene->mSceneFlags = c.excluded ? uint32_t(Scene::eExcludeFromSaveGames) : 0u;
        scene->Open();
        Ptr<Agent> agent = scene->CreateAgent("fox", Handle<PropertySet>(), Vector3(0, 0, 0), Quaternion(0, 0, 0, 1),
                                              c.transient);
        ASSERT_TRUE(agent);
        EXPECT_EQ(agent->GetRuntimeProps()->HasFlags(PropertySet::eDontSaveInSaveGames), c.dontSave);
        // The visibility equals its start and would not keep the set by itself; this second key is
        // the reason to keep it in the first case.
        agent->GetAgentProps()->SetKeyValue(Symbol("Hunger"), 2, true);
        Scene::AgentInfo* info = scene->FindAgentInfo(Symbol("fox"));
        // A handle of the test's own, so the set can still be examined after the record has let it
        // go or has itself been removed.
        Handle<PropertySet> runtime(info->mhRuntimeProps);
        scene->Close();
        // A transient record goes with the close.
        if (c.transient) {
            EXPECT_EQ(scene->FindAgentInfo(Symbol("fox")), nullptr);
        } else {
            EXPECT_EQ(!info->mhRuntimeProps.IsEmpty(), c.keptOnClose);
        }
        EXPECT_EQ(runtime.GetObject()->GetNumKeys(false) > 0, c.keptOnClose);
        // Both the handle and the scene are dropped before the next round, which uses the names
        // "forest" and "fox" again and so the same set names.
        runtime.Clear();
        mScenes.clear();
    }
}

} // namespace
