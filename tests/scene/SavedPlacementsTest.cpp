// What a saved game records of the agents of open scenes, and how a load puts them back as they appear.

#include "WalkBoxesTestSupport.h"

#include "GameEngine/app/GameSaveLoadServices.h"
#include "GameEngine/props/SaveGame.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Mover.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "support/MathExpect.h"

#include <memory>
#include <vector>

namespace {

using namespace scenetest;

// Builds scenes in memory, saves them into a bundle that also exists only in memory, and reads the
// resulting records. No step goes through a file, so a test can inspect the saved game directly or
// hand the same bundle back to the load manager.
class SavedPlacementsTest : public MetaTest {
protected:
    void SetUp() override {
        MetaTest::SetUp();
        ASSERT_TRUE(ResourceSystem::Initialize());
        InstallGameSaveLoadServices();
        SaveLoadManager::Create();
        mBundle = HandleObjectInfoTable::FindOrCreateWithObject(
            ResourceAddress(Symbol("placements.bundle"), eResourceScheme_OxCache), new ResourceBundle(),
            TypeDescriptionOf<ResourceBundle>());
        ASSERT_NE(mBundle.GetObject(), nullptr);
    }
    // Roughly undoes SetUp in reverse. Scenes are removed from the engine while their objects
    // still exist, and the bundle is deleted while its handle record can still be reached.
    void TearDown() override {
        Scene::RemoveAllScenes();
        mScenes.clear();
        // The bundle lives only in memory: the test made it and deletes it.
        if (HandleObjectInfo* record = mBundle.GetHandleObjectInfo()) {
            auto* bundle = static_cast<ResourceBundle*>(record->GetObject());
            // The record gives up its pointer before the delete, so nothing that walks the table
            // later finds a dangling object or deletes it a second time.
            record->mpObject.store(nullptr);
            delete bundle;
        }
        mBundle.Clear();
        SaveLoadManager::Destroy();
        RemoveGameSaveLoadServices();
        ResourceSystem::Shutdown();
        MetaTest::TearDown();
    }

    Scene* MakeScene(const char* name) {
        // Held by unique_ptr so that the returned raw pointer stays valid when the vector grows.
        // The fixture keeps ownership until TearDown, so a scene that was closed can be opened
        // again.
        mScenes.push_back(std::make_unique<Scene>());
        Scene* scene = mScenes.back().get();
        scene->mName = name;
        return scene;
    }
    // Writes the start position into the record's scene properties. It has to be called before the
    // scene opens, because opening creates the agent from that record.
    static Scene::AgentInfo* AddRecord(Scene* scene, const char* name, const Vector3& position = Vector3(0, 0, 0)) {
        Scene::AgentInfo* info = scene->AddAgentInfo(name, Handle<PropertySet>());
        if (info) info->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartPosition(), position, true);
        return info;
    }
    // Works only for an agent that exists at this moment: the result of the lookup is dereferenced
    // unchecked, so its scene must be open.
    static Node* NodeOf(const char* agent) { return Agent::FindAgent(Symbol(agent))->GetNode(); }
    // Changes position and rotation relative to the parent node and carries over the rest of the
    // local transform. For an attached agent the values are therefore offsets from its holder, not
    // world coordinates.
    static void Place(const char* agent, const Vector3& position, const Quaternion& rotation) {
        Node* node = NodeOf(agent);
        Transform local = node->mLocalXform;
        local.mTrans = position;
        local.mRot = rotation;
        node->SetLocalTransform(local);
    }

    // Fills the bundle and answers its saved game.
    const SaveGame& Save() {
        EXPECT_TRUE(SaveLoadManager::WriteSaveGame(Handle<ResourceBundle>(mBundle)));
        auto* bundle = static_cast<ResourceBundle*>(mBundle.GetObject());
        // A reference has to be returned even when the bundle holds no saved game. The shared
        // empty one then makes each lookup report "not recorded", so the calling test fails on its
        // own expectation instead of on a null pointer.
        static SaveGame empty;
        auto* save = static_cast<SaveGame*>(bundle->GetResourceHandle(Symbol("default.save")).GetObject());
        return save ? *save : empty;
    }
    static const SaveGame::AgentInfo* Recorded(const SaveGame& save, const char* agent) {
        // A linear search by name. The pointer leads into the saved game's own array, so it is
        // good only as long as that save is left unchanged.
        for (const SaveGame::AgentInfo& info : save.mAgentInfo)
            if (info.mAgentName == Symbol(agent)) return &info;
        return nullptr;
    }

    HandleBase mBundle;
    std::vector<std::unique_ptr<Scene>> mScenes;
};

// The cases bracket the rotation tolerance. A component off by 0.0005 still counts as standing
// still, while 0.002 is recorded, whether it shows in y (0 to 0.002) or in w (1 to 0.998). A
// position change of 0.001 along one axis is already enough.
TEST_F(SavedPlacementsTest, OnlyAgentsAwayFromTheirStartAreRecorded) {
    struct Case {
        const char* mName;
        Vector3 mPosition;
        Quaternion mRotation;
        bool mRecorded;
    } cases[] = {
        {"still", Vector3(0, 0, 0), Quaternion(0, 0, 0, 1), false},
        {"nudged", Vector3(0, 0, 0), Quaternion(0.0005f, 0, 0, 1), false},
        {"turned", Vector3(0, 0, 0), Quaternion(0, 0.002f, 0, 1), true},
        {"turned back", Vector3(0, 0, 0), Quaternion(0, 0, 0, 0.998f), true},
        {"moved", Vector3(0, 0, 0.001f), Quaternion(0, 0, 0, 1), true},
    };
    Scene* scene = MakeScene("square");
    for (const Case& c : cases) AddRecord(scene, c.mName);
    scene->Open();
    // Agents exist only once the scene is open, so they are moved in a second pass. The records
    // carry the default start at the origin, which is what these places are compared with.
    for (const Case& c : cases) Place(c.mName, c.mPosition, c.mRotation);
    const SaveGame& save = Save();
    for (const Case& c : cases) {
        const SaveGame::AgentInfo* info = Recorded(save, c.mName);
        EXPECT_EQ(info != nullptr, c.mRecorded) << c.mName;
        if (info) {
            // Zero tolerance: the saved values are the ones that were set, neither rounded nor
            // replaced by the start values.
            ExpectVector(info->mPosition, c.mPosition, 0.0f);
            EXPECT_EQ(info->mQuaternion.y, c.mRotation.y) << c.mName;
            EXPECT_FALSE(info->mbAttached);
        }
    }
}

// A mover's base is where its node stands without the frame's layered values: that is what is saved, once the
// mover has placed the node.
TEST_F(SavedPlacementsTest, AnAgentWithAMoverIsSavedAtTheMoversBase) {
    Scene* scene = MakeScene("hill");
    AddRecord(scene, "crow");
    AddRecord(scene, "owl");
    scene->Open();
    for (const char* name : {"crow", "owl"}) {
        auto* mover = static_cast<Mover*>(TypeDescriptionOf<Mover>()->New());
        ASSERT_NE(mover, nullptr);
        ASSERT_TRUE(NodeOf(name)->AddObjData(Symbol(), mover));
        // The mover is added to the node before it is told its agent, and the update below needs
        // both.
        mover->SetAgent(Agent::FindAgent(Symbol(name)));
    }
    Place("crow", Vector3(1, 0, 0), Quaternion(0, 0, 0, 1));
    // This update takes the base from the node's present place, (1, 0, 0). It has to run before
    // the next Place, or the base would become (5, 0, 0) and the expectation on the crow would
    // fail.
    NodeOf("crow")->FindObjData<Mover>(Symbol())->Update(0.1f);
    // Drawn elsewhere this frame (as a layered value would), the base stays.
    Place("crow", Vector3(5, 0, 0), Quaternion(0, 0, 0, 1));
    // A mover that never ran has no base: the node's place is saved.
    Place("owl", Vector3(0, 0, 2), Quaternion(0, 0, 0, 1));
    const SaveGame& save = Save();
    const SaveGame::AgentInfo* crow = Recorded(save, "crow");
    ASSERT_NE(crow, nullptr);
    ExpectVector(crow->mPosition, Vector3(1, 0, 0), 0.0f);
    const SaveGame::AgentInfo* owl = Recorded(save, "owl");
    ASSERT_NE(owl, nullptr);
    ExpectVector(owl->mPosition, Vector3(0, 0, 2), 0.0f);
}

TEST_F(SavedPlacementsTest, ExcludedScenesAndTransientAgentsKeepTheirRuntimeSetsOutOfTheSave) {
    Scene* kept = MakeScene("kept");
    AddRecord(kept, "walker");
    Scene::AgentInfo* ghost = AddRecord(kept, "ghost");
    // The mark must be in the record before the scene opens, since the open reads it to decide
    // which agents to create.
    ghost->mAgentSceneProps.SetKeyValue(AgentSceneKeys::Transient(), true, true);
    Scene* excluded = MakeScene("dream");
    AddRecord(excluded, "dreamer");
    kept->Open();
    // Transient agents are made by the game, not by the open.
    kept->CreateAgentFromInfo(ghost);
    // Finishes the setup of the agent just created by hand, before its node and runtime properties
    // are used below.
    Agent::SetupPendingAgents();
    excluded->Open();
    excluded->SetExcludeFromSaveGames(true);
    for (const char* name : {"walker", "ghost", "dreamer"}) {
        // All three are moved off their start and given a runtime key, so each would be worth
        // saving. What keeps two of them out is then only the transient mark or the excluded
        // scene.
        Place(name, Vector3(1, 0, 0), Quaternion(0, 0, 0, 1));
        Agent::FindAgent(Symbol(name))->GetRuntimeProps()->SetKeyValue<int32_t>(Symbol("Mood"), 2, true);
    }
    const SaveGame& save = Save();
    EXPECT_NE(Recorded(save, "walker"), nullptr);
    EXPECT_EQ(Recorded(save, "ghost"), nullptr);
    EXPECT_EQ(Recorded(save, "dreamer"), nullptr);
    // The save lists runtime property sets by object name, apart from the agent records, so both
    // lists are checked. Leaving an agent out of one would not prove that it is missing from the
    // other.
    const Symbol walkerSet = Agent::FindAgent(Symbol("walker"))->mhRuntimeProps.GetObjectName();
    const Symbol ghostSet = Agent::FindAgent(Symbol("ghost"))->mhRuntimeProps.GetObjectName();
    const Symbol dreamerSet = Agent::FindAgent(Symbol("dreamer"))->mhRuntimeProps.GetObjectName();
    EXPECT_TRUE(save.mRuntimePropNames.count(walkerSet));
    EXPECT_FALSE(save.mRuntimePropNames.count(ghostSet));
    EXPECT_FALSE(save.mRuntimePropNames.count(dreamerSet));
}

TEST_F(SavedPlacementsTest, AttachmentsNameTheHoldingAgent) {
    Scene* scene = MakeScene("yard");
    AddRecord(scene, "post", Vector3(0, 0, 5));
    AddRecord(scene, "sign");
    scene->Open();
    ASSERT_TRUE(NodeOf("sign")->AttachTo(NodeOf("post")));
    Place("sign", Vector3(0, 1, 0), Quaternion(0, 0, 0, 1));
    // Save answers a reference to the object held by the bundle, not a temporary, so the pointer
    // found in it is still valid after this statement.
    const SaveGame::AgentInfo* info = Recorded(Save(), "sign");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->mbAttached);
    EXPECT_EQ(info->mAttachedToAgent, Symbol("post"));
    EXPECT_TRUE(info->mAttachedToNode.IsEmpty()) << "the agent's own node is named by the agent alone";
}

// A load puts each agent back in the frame it appears; the others wait.
TEST_F(SavedPlacementsTest, ALoadPlacesAgentsAsTheirScenesOpen) {
    Scene* yard = MakeScene("yard");
    AddRecord(yard, "post", Vector3(0, 0, 5));
    AddRecord(yard, "sign");
    Scene* loft = MakeScene("loft");
    AddRecord(loft, "owl");
    yard->Open();
    loft->Open();
    ASSERT_TRUE(NodeOf("sign")->AttachTo(NodeOf("post")));
    // A turn about y with unit length (0.36 + 0.64 = 1), so it can come back unchanged and be
    // compared exactly.
    Place("sign", Vector3(0, 2, 0), Quaternion(0, 0.6f, 0, 0.8f));
    Place("owl", Vector3(3, 4, 5), Quaternion(0, 0, 0, 1));
    Save();

    // The request only notes the bundle; the load itself happens in the Update that follows.
    SaveLoadManager::RequestLoad(Handle<ResourceBundle>(mBundle));
    ASSERT_TRUE(SaveLoadManager::Update());
    EXPECT_TRUE(Agent::AgentList().IsEmpty()) << "the load closed every scene";
    // Two, not three: the post never left its start, so it has no record, and only the sign and
    // the owl wait to be placed.
    EXPECT_EQ(SaveLoadManager::Get()->GetPendingPlacements().GetSize(), 2);

    // The Scene objects survived the load in mScenes and are merely closed, so opening one again
    // creates its agents afresh. NodeOf must look them up anew, as node pointers from before the
    // load are dead.
    yard->Open();
    EXPECT_EQ(SaveLoadManager::Get()->GetPendingPlacements().GetSize(), 1) << "the owl waits for its scene";
    ExpectVector(NodeOf("sign")->mLocalXform.mTrans, Vector3(0, 2, 0), 0.0f);
    EXPECT_EQ(NodeOf("sign")->mLocalXform.mRot.y, 0.6f);
    EXPECT_EQ(NodeOf("sign")->mpParent, NodeOf("post"));
    // The post is back at its start (0, 0, 5) without rotation, so the sign's local (0, 2, 0) adds
    // up to (0, 2, 5). This holds only if the sign was attached to the post again.
    ExpectVector(Agent::FindAgent(Symbol("sign"))->GetWorldPosition(), Vector3(0, 2, 5), 1e-5f);

    loft->Open();
    EXPECT_EQ(SaveLoadManager::Get()->GetPendingPlacements().GetSize(), 0);
    ExpectVector(NodeOf("owl")->mLocalXform.mTrans, Vector3(3, 4, 5), 0.0f);
}

} // namespace
