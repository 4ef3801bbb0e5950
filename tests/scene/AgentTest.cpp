/*
 * Drives agents through their scenes and checks what can be observed from outside: property
 * layers, lookup by name, parent nodes, deletion and destroy callbacks. A typical test adds
 * records to a closed scene, writes keys into them, then opens the scene, which turns the records
 * into live agents found by name. Keys that steer setup therefore have to be written before the
 * scene opens. The agent list, the pending list and the name set are reached through static calls
 * and shared by all scenes, so leftovers from one scene would show up in the checks of the next.
 */
#include "WalkBoxesTestSupport.h"

#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "support/HandleTableSupport.h"
#include "support/MathExpect.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace scenetest;

// Agents live in scenes whose property sets are in-memory resources, so a handle table is up. Each test
// closes its scenes, which destroys their agents.
class AgentTest : public MetaTest {
protected:
    void SetUp() override {
        // The handle table comes up after the base fixture and before any scene, because AddRecord
        // and the agents' property sets work through handles. The ASSERTs stop a test whose table
        // is not up.
        MetaTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        // Teardown runs in reverse: scenes are removed and freed first, which ends their agents,
        // and the handle table goes after them. Destroying the table earlier would leave living
        // agents and records with handles into a table that no longer exists.
        Scene::RemoveAllScenes();
        mScenes.clear();
        EXPECT_TRUE(Agent::AgentList().IsEmpty()) << "every agent dies with its scene";
        DeleteObjectsAndDestroyHandleTable();
        MetaTest::TearDown();
    }

    // The fixture owns the scene and the caller gets a plain pointer. Each scene has its own heap
    // allocation, so that pointer stays good when mScenes grows and reallocates.
    Scene* MakeScene(const char* name) {
        mScenes.push_back(std::make_unique<Scene>());
        Scene* scene = mScenes.back().get();
        scene->mName = name;
        return scene;
    }

    // Adds a record with an empty property set handle, so whatever an agent reads from its record
    // comes from mAgentSceneProps. No agent exists yet; opening the scene or CreateAgentFromInfo
    // makes it. The result is null when the scene returns no record.
    static Scene::AgentInfo* AddRecord(Scene* scene, const char* name, const Vector3& position = Vector3(0, 0, 0)) {
        Scene::AgentInfo* info = scene->AddAgentInfo(name, Handle<PropertySet>());
        if (info) info->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartPosition(), position, true);
        return info;
    }

    // Writes the three start attachment keys: the switch, the carrying agent's name as a String
    // and the node's name as a Symbol. They are read when the agent is set up, so call this before
    // opening the scene. The record must not be null.
    static void AttachKeys(Scene::AgentInfo* info, const char* agent, const char* node) {
        PropertySet& set = info->mAgentSceneProps;
        set.SetKeyValue(AgentSceneKeys::Attached(), true, true);
        set.SetKeyValue(AgentSceneKeys::AttachAgent(), String(agent), true);
        set.SetKeyValue(AgentSceneKeys::AttachNode(), Symbol(node), true);
    }

    // Declared to hold ownership until TearDown. An entry may be null, since one test deletes its
    // scene early by resetting the pointer in place.
    std::vector<std::unique_ptr<Scene>> mScenes;
};

// Follows the linked member list from its head, so the result keeps the order of registration and
// a comparison against it checks order as well as names.
std::vector<std::string> MemberNames(MetaClassDescription* type) {
    std::vector<std::string> names;
    for (MetaMemberEntry* member = type->mpFirstMember; member; member = member->mpNextMember)
        names.push_back(member->mName);
    return names;
}

TEST_F(AgentTest, DescriptionNamesTheAgentAndCountsScriptReferences) {
    MetaClassDescription* type = TypeDescriptionOf<Agent>();
    EXPECT_STREQ(type->mTypeName, "Agent");
    // An exact, ordered comparison: adding, removing or moving a described member of Agent fails
    // here until the list is updated.
    EXPECT_EQ(MemberNames(type),
              (std::vector<std::string>{"mName", "mNameSymbol", "mpNode", "mpScene", "mhAgentProps",
                                        "mAgentTransientProps", "mhRuntimeProps", "mbHidden", "mbReferenced",
                                        "mScriptLockCount"}));
    EXPECT_STREQ(type->FindMember("mpNode")->mpType->mTypeName, "Ptr<PtrBase>");
    EXPECT_STREQ(type->FindMember("mhAgentProps")->mpType->mTypeName, "HandleLock<PropertySet>");

    Scene* scene = MakeScene("forest");
    AddRecord(scene, "lantern");
    scene->Open();
    Agent* agent = Agent::FindAgent(Symbol("lantern"));
    ASSERT_NE(agent, nullptr);
    // The operation hands its answer back through the untyped last argument, so the object passed
    // there has to be a String.
    String name;
    EXPECT_EQ(MetaPerformOperation(agent, type, nullptr, MetaOperation_QueryName, &name), eMetaOp_Succeed);
    EXPECT_STREQ(name.c_str(), "Agent: lantern");
    // Three references added and one released leave 3 - 1 = 2, which shows that the two operations
    // work on the same counter.
    for (int i = 0; i < 3; ++i) MetaPerformOperation(agent, type, nullptr, MetaOperation_ScriptRefAdd, nullptr);
    MetaPerformOperation(agent, type, nullptr, MetaOperation_ScriptRefRelease, nullptr);
    EXPECT_EQ(agent->mScriptLockCount, 2);
}

TEST_F(AgentTest, AnAgentReadsThroughFourLayeredSets) {
    Scene* scene = MakeScene("forest");
    Scene::AgentInfo* info = AddRecord(scene, "hero", Vector3(1, 2, 3));
    // A quarter turn about the y axis: sine and cosine of the half angle, 45 degrees, are both
    // about 0.7071.
    const Quaternion turned(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    info->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartRotation(), turned, true);
    info->mAgentSceneProps.SetKeyValue(Symbol("Walk Speed"), 4.5f, true);
    scene->Open();

    Agent* hero = Agent::FindAgent(Symbol("hero"));
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetScene(), scene);
    EXPECT_EQ(info->mpAgent.Get(), hero);
    // The own set is named from the agent alone, while the runtime set's name also carries the
    // scene. Agents of one name in two scenes therefore share the first and have separate copies
    // of the second, which the twin test relies on.
    EXPECT_EQ(hero->mhAgentProps.GetObjectName(), Symbol("\"hero:hero\" Agent Properties"));
    EXPECT_EQ(hero->mhRuntimeProps.GetObjectName(), Symbol("\"hero:forest\" Runtime Properties"));
    EXPECT_EQ(info->mhRuntimeProps.GetObject(), hero->GetRuntimeProps());

    PropertySet* own = hero->GetAgentProps();
    ASSERT_NE(own, nullptr);
    // The speed was written to the record, the far end of the chain, so finding it from the own
    // set takes a search through the parents.
    float speed = 0.0f;
    EXPECT_TRUE(own->GetKeyValue(Symbol("Walk Speed"), speed, PropertySet::eWithParents)) << "record keys reach the top";
    EXPECT_EQ(speed, 4.5f);
    // The chain: own -> transient -> runtime -> record.
    Handle<PropertySet> sceneProps;
    hero->GetScenePropsHandle(sceneProps);
    EXPECT_EQ(sceneProps.GetObject(), &info->mAgentSceneProps);
    EXPECT_TRUE(own->HasParent(sceneProps, true));

    // A key made through the own set lands in the runtime set.
    own->SetKeyValue(Symbol("Mood"), String("brave"), true);
    EXPECT_FALSE(own->ExistKey(Symbol("Mood"), false) && own->GetNumKeys(false) > 0);
    String mood;
    // Looking at own keys only matters here: with parents included, the lookup could also succeed
    // on a key held further down the chain.
    EXPECT_TRUE(hero->GetRuntimeProps()->GetKeyValue(Symbol("Mood"), mood, PropertySet::eOwnKeysOnly));
    EXPECT_STREQ(mood.c_str(), "brave");

    bool visible = false;
    EXPECT_TRUE(hero->GetRuntimeProps()->GetKeyValue(AgentSceneKeys::RuntimeVisible(), visible,
                                                     PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(visible);
    ExpectVector(hero->GetWorldPosition(), Vector3(1, 2, 3), 1e-5f);
    EXPECT_NEAR(hero->GetWorldRotation().y, turned.y, 1e-6f);
    EXPECT_TRUE(Agent::PendingAgentList().IsEmpty()) << "an open scene sets its agents up at once";
}

// Sorting agents by distance from a reference: nearest first, equal distances unordered both ways.
TEST_F(AgentTest, AgentsOrderByTheirDistanceFromAReference) {
    // Distances from lamp: lamp 0, east 3 - 1 = 2, south 1 - (-1) = 2, far 6 - 1 = 5. East and
    // south differ in direction but tie in distance.
    Scene* scene = MakeScene("field");
    AddRecord(scene, "lamp", Vector3(1, 1, 1));
    AddRecord(scene, "east", Vector3(3, 1, 1));
    AddRecord(scene, "south", Vector3(1, 1, -1));
    AddRecord(scene, "far", Vector3(1, 6, 1));
    scene->Open();
    Agent* lamp = Agent::FindAgent(Symbol("lamp"));
    Agent* east = Agent::FindAgent(Symbol("east"));
    Agent* south = Agent::FindAgent(Symbol("south"));
    Agent* far = Agent::FindAgent(Symbol("far"));
    ASSERT_TRUE(lamp && east && south && far);
    // The reference agent is part of the comparator, so the same object serves both the direct
    // calls and std::sort.
    const AgentDistanceOrder nearer{lamp};
    // The ties must answer false in both directions, and an agent compared with itself must answer
    // false too. std::sort requires such a strict order, and a comparison that answered true for
    // equals would make its behaviour undefined.
    const struct {
        Agent* first;
        Agent* second;
        bool expected;
    } cases[] = {
        {lamp, east, true}, {east, lamp, false}, {east, far, true}, {far, south, false},
        {east, south, false}, {south, east, false}, {far, far, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nearer(c.first, c.second), c.expected) << c.first->GetName() << " " << c.second->GetName();

    // South is left out because std::sort does not promise an order for ties, so its place next to
    // east could not be checked.
    std::vector<Agent*> sorted = {far, east, lamp};
    std::sort(sorted.begin(), sorted.end(), nearer);
    EXPECT_EQ(sorted, (std::vector<Agent*>{lamp, east, far}));
}

TEST_F(AgentTest, TwoAgentsOfOneNameLiveButOnlyTheFirstIsFound) {
    Scene* first = MakeScene("first");
    Scene* second = MakeScene("second");
    AddRecord(first, "twin", Vector3(1, 0, 0));
    AddRecord(second, "twin", Vector3(2, 0, 0));
    // The order of opening decides which twin enters the name set: the scene opened first wins,
    // and the later agent still joins the agent list.
    first->Open();
    second->Open();
    EXPECT_EQ(Agent::AgentList().GetCount(), 2);
    Agent* found = Agent::FindAgent(Symbol("twin"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetScene(), first);
    // The second twin cannot be reached by name, so its record is the way to it.
    Agent* other = second->FindAgentInfo(Symbol("twin"))->mpAgent.Get();
    ASSERT_NE(other, nullptr);
    // Both share one own set; emptying it for the second agent leaves the first one's runtime keys alone.
    EXPECT_EQ(found->GetAgentProps(), other->GetAgentProps());
    // The visibility key of the first twin must survive the setup of the second, which works on
    // the own set they share. The separate runtime sets are what keep the two agents' state apart.
    EXPECT_TRUE(found->GetRuntimeProps()->ExistKey(AgentSceneKeys::RuntimeVisible(), false));
    EXPECT_NE(found->GetRuntimeProps(), other->GetRuntimeProps());

    first->Close();
    EXPECT_EQ(Agent::FindAgent(Symbol("twin")), nullptr) << "the second never entered the name set";
    EXPECT_EQ(Agent::AgentList().GetCount(), 1);
}

// The name set is empty exactly when no agent holds its name: agents leave it by themselves as they die, one
// by one, and a set emptied that way fills again.
TEST_F(AgentTest, TheNameSetIsEmptyOnlyWithNoNamedAgent) {
    EXPECT_TRUE(Agent::AgentNameSet().empty());
    Scene* scene = MakeScene("pond");
    // Names spread over several of the set's ranges.
    const char* const names[] = {"frog", "heron", "reed", "carp", "dragonfly", "lily"};
    for (const char* name : names) AddRecord(scene, name);
    scene->Open();
    // The set shrinks by one agent per pass, so the check at the top runs with six names left,
    // then five, down to one. A set that reported empty too early would fail at the name traced in
    // the message.
    for (const char* name : names) {
        EXPECT_FALSE(Agent::AgentNameSet().empty()) << name;
        Ptr<Agent> agent(Agent::FindAgent(Symbol(name)));
        ASSERT_TRUE(agent) << name;
        Agent::Destroy(agent);
        EXPECT_EQ(Agent::FindAgent(Symbol(name)), nullptr) << name;
    }
    EXPECT_TRUE(Agent::AgentNameSet().empty());
    EXPECT_TRUE(Agent::AgentNameSet().empty()) << "asking again changes nothing";

    Scene* again = MakeScene("marsh");
    AddRecord(again, "heron");
    again->Open();
    EXPECT_FALSE(Agent::AgentNameSet().empty()) << "a tree found empty once is looked at again once refilled";
    EXPECT_NE(Agent::FindAgent(Symbol("heron")), nullptr);
}

// Names from both ends of the range of values: each alone keeps the set from being empty, and is found.
TEST_F(AgentTest, TheNameSetCountsAgentsOfEveryRangeOfNames) {
    // Searches "end0", "end1" and so on for two names whose 64-bit values lie near the ends of the
    // range. Each window is 2^54 wide, 1/1024 of all values, so about a thousand tries per name
    // are to be expected. The value depends on the text alone, so every run picks the same names.
    std::string low, high;
    for (int i = 0; low.empty() || high.empty(); ++i) {
        const std::string name = "end" + std::to_string(i);
        const uint64_t value = Symbol(name.c_str()).GetCRC();
        if (low.empty() && value < (uint64_t(1) << 54)) low = name;
        if (high.empty() && value >= ~uint64_t(0) - (uint64_t(1) << 54)) high = name;
    }
    // Each name is tested in a set that starts and ends empty, so no other agent can hide a range
    // that the emptiness check fails to look at.
    for (const std::string& name : {low, high}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Agent::AgentNameSet().empty());
        Scene* scene = MakeScene(("range_" + name).c_str());
        AddRecord(scene, name.c_str());
        scene->Open();
        EXPECT_FALSE(Agent::AgentNameSet().empty());
        Ptr<Agent> agent(Agent::FindAgent(Symbol(name.c_str())));
        ASSERT_TRUE(agent);
        Agent::Destroy(agent);
        EXPECT_TRUE(Agent::AgentNameSet().empty());
    }
}

// Enough agents that every range of the name set holds a deep tree: each is found under its name, a rename
// moves it, a destroyed one is gone, and the others stay where they were.
TEST_F(AgentTest, EveryAgentOfACrowdIsFoundUnderItsCurrentName) {
    // The 600 agents split evenly by i % 3: 200 are renamed (0, 3, ... 597), 200 destroyed (1, 4,
    // ... 598) and 200 left untouched (2, 5, ... 599).
    constexpr int kAgents = 600;
    Scene* scene = MakeScene("crowd");
    const auto name = [](const char* prefix, int i) { return std::string(prefix) + std::to_string(i); };
    for (int i = 0; i < kAgents; ++i) AddRecord(scene, name("walker_", i).c_str());
    scene->Open();
    for (int i = 0; i < kAgents; ++i) {
        Agent* agent = Agent::FindAgent(Symbol(name("walker_", i).c_str()));
        ASSERT_NE(agent, nullptr) << i;
        EXPECT_EQ(agent->GetName(), String(name("walker_", i).c_str()));
        EXPECT_EQ(agent->mNameSymbol, Symbol(name("walker_", i).c_str()));
        // The root node carries the agent's name symbol as well, which is how attachment keys can
        // name an agent's node.
        EXPECT_EQ(agent->GetNode()->mName, agent->mNameSymbol);
    }
    // Every third renamed, every third (of the others) destroyed.
    for (int i = 0; i < kAgents; i += 3) Agent::FindAgent(Symbol(name("walker_", i).c_str()))->Rename(name("runner_", i).c_str());
    // Starts at 1 with the same step of 3, so it never looks up an agent that the renaming loop
    // has just moved to another name.
    for (int i = 1; i < kAgents; i += 3) {
        Ptr<Agent> agent(Agent::FindAgent(Symbol(name("walker_", i).c_str())));
        Agent::Destroy(agent);
    }
    for (int i = 0; i < kAgents; ++i) {
        Agent* walker = Agent::FindAgent(Symbol(name("walker_", i).c_str()));
        Agent* runner = Agent::FindAgent(Symbol(name("runner_", i).c_str()));
        // Both names are looked up for each index, so an old entry left behind by a rename fails
        // just as a missing new one does. For example, index 3 must answer to "runner_3" and no
        // longer to "walker_3", while index 4 answers to neither.
        switch (i % 3) {
        case 0:
            EXPECT_EQ(walker, nullptr) << i;
            ASSERT_NE(runner, nullptr) << i;
            EXPECT_EQ(runner->mNameSymbol, Symbol(name("runner_", i).c_str()));
            break;
        case 1:
            EXPECT_EQ(walker, nullptr) << i;
            EXPECT_EQ(runner, nullptr) << i;
            break;
        default:
            ASSERT_NE(walker, nullptr) << i;
            EXPECT_EQ(walker->GetName(), String(name("walker_", i).c_str()));
            EXPECT_EQ(runner, nullptr) << i;
        }
    }
}

TEST_F(AgentTest, WeakPointersReadNullOnceTheAgentIsGone) {
    Scene* scene = MakeScene("forest");
    AddRecord(scene, "moth");
    AddRecord(scene, "owl");
    scene->Open();
    WeakPtr<Agent> moth(Agent::FindAgent(Symbol("moth")));
    WeakPtr<Agent> owl(Agent::FindAgent(Symbol("owl")));
    ASSERT_TRUE(moth && owl);

    // Queued twice, then destroyed by another path before the queue runs: the queue reaches nothing.
    scene->QueueAgentForDeletion(moth.Get());
    scene->QueueAgentForDeletion(moth.Get());
    scene->QueueAgentForDeletion(owl.Get());
    // Three requests give two entries, because the second request for moth adds nothing.
    EXPECT_EQ(scene->mAgentsToDelete.GetSize(), 2);
    Ptr<Agent> direct(moth.Get());
    Agent::Destroy(direct);
    EXPECT_FALSE(moth);
    EXPECT_EQ(scene->FindAgentInfo(Symbol("moth"))->mpAgent.Get(), nullptr) << "the record lets go of it";

    // Moth is already gone, so the run has only owl to destroy. The two paths differ in what they
    // leave: Agent::Destroy keeps the record with an empty agent pointer, whereas a queued
    // deletion removes the record along with the agent.
    scene->DeleteQueuedAgents();
    EXPECT_FALSE(owl);
    EXPECT_EQ(scene->FindAgentInfo(Symbol("owl")), nullptr) << "a queued deletion drops the record";
    EXPECT_NE(scene->FindAgentInfo(Symbol("moth")), nullptr);
    EXPECT_EQ(scene->mAgentsToDelete.GetSize(), 0);
}

TEST_F(AgentTest, StartAttachmentHangsAgentsOnNodesAndRefusesLoops) {
    struct Case {
        const char* name;
        const char* agent;
        const char* node;
        const char* expectedParent; // null: a root
        bool keysCleared;
    };
    const Case cases[] = {
        {"rider", "horse", "horse", "horse", false},
        {"self", "self", "self", nullptr, true},      // attached to itself: keys undone
        {"nobody", "missing", "missing", nullptr, false}, // no such agent: left alone
    };
    Scene* scene = MakeScene("forest");
    AddRecord(scene, "horse", Vector3(10, 0, 0));
    // The horse's record comes first and the cases follow, all before the scene opens, so every
    // attachment can find its target during setup.
    for (const Case& c : cases) AttachKeys(AddRecord(scene, c.name, Vector3(0, 1, 0)), c.agent, c.node);
    scene->Open();

    for (const Case& c : cases) {
        Agent* agent = Agent::FindAgent(Symbol(c.name));
        ASSERT_NE(agent, nullptr) << c.name;
        Node* parent = agent->GetNode()->mpParent;
        if (c.expectedParent)
            EXPECT_EQ(parent, Agent::FindAgent(Symbol(c.expectedParent))->GetNode()) << c.name;
        else
            EXPECT_EQ(parent, nullptr) << c.name;
        String attachAgent;
        // Reads the record's own keys, since undoing a refused attachment changes the record
        // itself. The missing target leaves "missing" in place, and only the self attachment must
        // read back empty.
        scene->FindAgentInfo(Symbol(c.name))->mAgentSceneProps.GetKeyValue(AgentSceneKeys::AttachAgent(), attachAgent,
                                                                        PropertySet::eOwnKeysOnly);
        EXPECT_EQ(attachAgent.empty(), c.keysCleared) << c.name;
    }
    // The local transform stays and is relative to the new parent.
    ExpectVector(Agent::FindAgent(Symbol("rider"))->GetWorldPosition(), Vector3(10, 1, 0), 1e-5f);

    // Two agents told to ride each other: the first attachment stands, the second would close a loop
    // and is refused, so the tree stays a tree.
    Scene* meadow = MakeScene("meadow");
    // The colt is recorded before the mare, and its attachment is the one expected to stand.
    // Swapping these two lines would change which request closes the loop.
    AttachKeys(AddRecord(meadow, "colt"), "mare", "mare");
    AttachKeys(AddRecord(meadow, "mare"), "colt", "colt");
    meadow->Open();
    Node* colt = Agent::FindAgent(Symbol("colt"))->GetNode();
    Node* mare = Agent::FindAgent(Symbol("mare"))->GetNode();
    EXPECT_EQ(colt->mpParent, mare);
    EXPECT_EQ(mare->mpParent, nullptr);
    // The search starts at the mare, yet the node it finds belongs to the colt: the walk goes on
    // into the nodes of attached agents.
    Ptr<Node> target;
    Agent::FindSkeletonNode(target, Agent::FindAgent(Symbol("mare")), Symbol("colt"));
    EXPECT_EQ(target.Get(), colt) << "a node of the agent's tree answers by name";
}

TEST_F(AgentTest, DestroyingACarrierKeepsItsRidersWhereTheyAre) {
    Scene* scene = MakeScene("forest");
    // World places add up along the chain: horse (5,0,0) + (0,0,1) = (5,0,1), rider that plus
    // (0,2,0) = (5,2,1), saddle that plus (0,1,0) = (5,1,1).
    AddRecord(scene, "cart", Vector3(5, 0, 0));
    AttachKeys(AddRecord(scene, "horse", Vector3(0, 0, 1)), "cart", "cart");
    AttachKeys(AddRecord(scene, "rider", Vector3(0, 2, 0)), "horse", "horse");
    AttachKeys(AddRecord(scene, "saddle", Vector3(0, 1, 0)), "horse", "horse");
    scene->Open();
    // These pointers are used after the deletion below, which is fine because the horse alone is
    // destroyed.
    Agent* rider = Agent::FindAgent(Symbol("rider"));
    Agent* saddle = Agent::FindAgent(Symbol("saddle"));
    Agent* cart = Agent::FindAgent(Symbol("cart"));
    ExpectVector(rider->GetWorldPosition(), Vector3(5, 2, 1), 1e-5f);

    scene->QueueAgentForDeletion(Agent::FindAgent(Symbol("horse")));
    scene->DeleteQueuedAgents();
    EXPECT_EQ(Agent::FindAgent(Symbol("horse")), nullptr);
    // The riders move to the horse's parent and keep their world place.
    EXPECT_EQ(rider->GetNode()->mpParent, cart->GetNode());
    EXPECT_EQ(saddle->GetNode()->mpParent, cart->GetNode());
    ExpectVector(rider->GetWorldPosition(), Vector3(5, 2, 1), 1e-5f);
    ExpectVector(saddle->GetWorldPosition(), Vector3(5, 1, 1), 1e-5f);

    // Re-parenting under a moved and turned carrier keeps world places too.
    cart->GetNode()->SetLocalTransform(Transform(Quaternion(0.0f, 0.0f, 0.70710677f, 0.70710677f), Vector3(-3, 4, 0)));
    // Taken after the cart has moved, since the riders hang on it and move along. The later checks
    // compare against this place and not against the one at the start.
    const Vector3 before = rider->GetWorldPosition();
    ASSERT_TRUE(rider->GetNode()->AttachToKeepingWorld(saddle->GetNode()));
    ExpectVector(rider->GetWorldPosition(), before, 1e-5f);
    ASSERT_TRUE(rider->GetNode()->AttachToKeepingWorld(nullptr));
    ExpectVector(rider->GetWorldPosition(), before, 1e-5f);
}

// A global, because the callbacks are plain functions with no state of their own. It outlives a
// test, so each user clears it first.
std::vector<std::string> gDestroyed;
void NoteDestroyed(Agent& agent) { gDestroyed.push_back(agent.GetName().c_str()); }

// Has to point to the scene under test before DestroyAgainAndDeleteNext can run, as the callback
// uses it unchecked.
Scene* gpScene = nullptr;

// Destroys its own agent again and deletes the record after it, as a script's callback may.
void DestroyAgainAndDeleteNext(Agent& agent) {
    // The name is noted before the second Destroy, so a callback that ran again would show up as a
    // second "a" in the list.
    NoteDestroyed(agent);
    Ptr<Agent> again(&agent);
    Agent::Destroy(again);
    // The lookup may come back null once "b" is gone, and then there is nothing to delete.
    if (Scene::AgentInfo* next = gpScene->FindAgentInfo(Symbol("b"))) gpScene->DeleteAgentAndInfo(next);
}

TEST_F(AgentTest, AgentsOfAClosedSceneWaitForItToOpen) {
    Scene* scene = MakeScene("forest");
    AddRecord(scene, "post", Vector3(0, 0, 5));
    Scene::AgentInfo* sign = AddRecord(scene, "sign", Vector3(0, 1, 0));
    AttachKeys(sign, "post", "post");
    Scene::AgentInfo* ghost = AddRecord(scene, "ghost", Vector3(0, 1, 0));
    AttachKeys(ghost, "post", "post");
    // Ghost has the same position and attachment keys as sign, so this flag alone accounts for
    // their different parents after the scene opens.
    ghost->mAgentSceneProps.SetKeyValue(AgentSceneKeys::Transient(), true, true);

    // Made while the scene is closed: they wait, unattached, and no step sets them up.
    for (Scene::AgentInfo* info = scene->mAgentList.GetHead(); info; info = LinkedList<Scene::AgentInfo, 0>::Next(info))
        scene->CreateAgentFromInfo(info);
    // This call would normally finish waiting agents, but all three (post, sign and ghost) must
    // still be pending because their scene is closed.
    Agent::SetupPendingAgents();
    EXPECT_EQ(Agent::PendingAgentList().GetCount(), 3);
    EXPECT_EQ(Agent::FindAgent(Symbol("sign"))->GetNode()->mpParent, nullptr);

    scene->Open();
    EXPECT_TRUE(Agent::PendingAgentList().IsEmpty());
    Node* post = Agent::FindAgent(Symbol("post"))->GetNode();
    EXPECT_EQ(Agent::FindAgent(Symbol("sign"))->GetNode()->mpParent, post);
    EXPECT_EQ(Agent::FindAgent(Symbol("ghost"))->GetNode()->mpParent, nullptr) << "transient: no start attachment";
    // Post's (0,0,5) plus sign's local (0,1,0) gives (0,1,5), so the attachment is in effect and
    // not just the parent pointer.
    ExpectVector(Agent::FindAgent(Symbol("sign"))->GetWorldPosition(), Vector3(0, 1, 5), 1e-5f);
}

TEST_F(AgentTest, DestroyCallbacksHearOfEachAgentOnce) {
    gDestroyed.clear();
    Scene* scene = MakeScene("forest");
    for (const char* name : {"a", "b"}) AddRecord(scene, name);
    scene->Open();
    for (const char* name : {"a", "b"})
        Agent::FindAgent(Symbol(name))->mOnDestroyCallbacks.Add(NewFunction(&NoteDestroyed));
    scene->QueueAgentForDeletion(Agent::FindAgent(Symbol("a")));
    scene->DeleteQueuedAgents();
    // The second run meets an emptied queue and must not report "a" again.
    scene->DeleteQueuedAgents();
    EXPECT_EQ(gDestroyed, (std::vector<std::string>{"a"}));
    // A scene that is closing drops new deletion requests; the close destroys the agent anyway.
    scene->mbClosing = true;
    scene->QueueAgentForDeletion(Agent::FindAgent(Symbol("b")));
    EXPECT_EQ(scene->mAgentsToDelete.GetSize(), 0);
    scene->Close();
    EXPECT_EQ(gDestroyed, (std::vector<std::string>{"a", "b"}));
}

// The agents' destroy walk of a close and of a scene's deletion survives a callback that destroys its own
// agent again (nothing happens) and deletes the next record (its agent goes at once, once).
TEST_F(AgentTest, ADestroyCallbackMayDestroyItsAgentAgainAndDeleteTheNextRecord) {
    // Both ways of ending a scene destroy its agents, so the same callbacks run against each and
    // must give the same list.
    for (const bool deleteScene : {false, true}) {
        SCOPED_TRACE(deleteScene ? "scene deleted" : "scene closed");
        gDestroyed.clear();
        Scene* scene = MakeScene("forest");
        gpScene = scene;
        for (const char* name : {"a", "b", "c"}) AddRecord(scene, name);
        scene->Open();
        // Callbacks sit on the agents, not on the records, so they can be added only after
        // opening. "a" gets the disruptive one because the walk meets it first, while "b" is still
        // ahead.
        Agent::FindAgent(Symbol("a"))->mOnDestroyCallbacks.Add(NewFunction(&DestroyAgainAndDeleteNext));
        for (const char* name : {"b", "c"})
            Agent::FindAgent(Symbol(name))->mOnDestroyCallbacks.Add(NewFunction(&NoteDestroyed));
        if (deleteScene) {
            // The scene is freed here and its slot in mScenes stays as a null pointer. The record
            // checks belong to the other branch, because scene dangles from this point on.
            mScenes.back().reset();
        } else {
            scene->Close();
            EXPECT_EQ(scene->FindAgentInfo(Symbol("b")), nullptr);
            EXPECT_NE(scene->FindAgentInfo(Symbol("a")), nullptr) << "the close keeps the records it may keep";
            EXPECT_NE(scene->FindAgentInfo(Symbol("c")), nullptr);
        }
        // The order traces the nesting: "a" is noted, its callback deletes the record of "b",
        // which notes "b" at once, and the walk then goes on to "c". A walk that had saved "b" as
        // its next step would touch a deleted record.
        EXPECT_EQ(gDestroyed, (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_TRUE(Agent::AgentList().IsEmpty());
    }
}

} // namespace
