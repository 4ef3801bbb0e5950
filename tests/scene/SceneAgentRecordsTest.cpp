/*
 * Checks the traffic between living agents and the records a scene keeps for them. Capturing
 * copies an agent's placement or visibility into its record's property set, and restoring applies
 * the record to the agent again; flags choose which part moves. Records can also be borrowed from
 * a referenced scene, in which case they hold no keys of their own and read through parent
 * property sets. The fixture owns the one scene under test, and the handle table must exist before
 * that scene is made and outlast it.
 */
#include "WalkBoxesTestSupport.h"

#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "support/HandleTableSupport.h"

#include <memory>
#include <vector>

namespace {

using namespace scenetest;

class SceneAgentRecordsTest : public MetaTest {
protected:
    void SetUp() override {
        MetaTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        mpScene = std::make_unique<Scene>();
        mpScene->mName = "room";
    }
    // The scene goes first because it holds handles into the table. A test may already have reset
    // mpScene, and a second reset does nothing.
    void TearDown() override {
        mpScene.reset();
        Scene::RemoveAllScenes();
        DeleteObjectsAndDestroyHandleTable();
        MetaTest::TearDown();
    }

    // Adds a record and creates its agent directly, without opening the scene. Null means the
    // record could not be added or no agent came of it, so tests assert on the result.
    Agent* Make(const char* name) {
        Scene::AgentInfo* info = mpScene->AddAgentInfo(name, Handle<PropertySet>());
        return info ? mpScene->CreateAgentFromInfo(info).Get() : nullptr;
    }
    // The record must exist, as the lookup is not checked. The reference leads to the live
    // property set, so later captures show through it without another call.
    PropertySet& Record(const char* name) { return mpScene->FindAgentInfo(Symbol(name))->mAgentSceneProps; }
    template <class T>
    static T Read(PropertySet& set, const Symbol& key, T fallback) {
        // The by-value argument is overwritten only when the key is found, here or in a parent
        // set. Callers pass a fallback that differs from the expected value, such as true where
        // false is expected, so a missing key fails the check instead of passing by chance.
        set.GetKeyValue(key, fallback, PropertySet::eWithParents);
        return fallback;
    }
    // The scene is made through its type description, so it has to be deleted through it too. The
    // handle names it by resource name, which is separate from the scene's own name.
    static Handle<Scene> MakeLoadedScene(const char* resourceName, const char* name) {
        auto* scene = static_cast<Scene*>(TypeDescriptionOf<Scene>()->New());
        scene->mName = name;
        return Handle<Scene>(HandleObjectInfoTable::CreateForObject(scene, TypeDescriptionOf<Scene>(), true,
                                                                    Symbol(resourceName)));
    }

    std::unique_ptr<Scene> mpScene;
};

TEST_F(SceneAgentRecordsTest, CapturePlacementAndVisibility) {
    Agent* box = Make("box");
    Agent* table = Make("table");
    ASSERT_TRUE(box && table);
    PropertySet& record = Record("box");
    // A marker that belongs to no agent here. It shows whether a capture touches the attach names:
    // it survives the first one, made without a parent, and gives way to "table" in the second.
    record.SetKeyValue(AgentSceneKeys::AttachAgent(), String("shelf"), true);

    Quaternion turned;
    turned.SetEuler(0.0f, 1.0f, 0.0f);
    box->GetNode()->SetLocalTransform(Transform(turned, Vector3(1, 2, 3)));
    mpScene->CaptureAgentInfo(box, Scene::eAgentInfoPlacement);
    EXPECT_TRUE(Read(record, AgentSceneKeys::StartPosition(), Vector3()).Equals(Vector3(1, 2, 3)));
    EXPECT_NEAR(Read(record, AgentSceneKeys::StartRotation(), Quaternion()).y, turned.y, 1e-6f);
    // Without a parent node the attach names stay as they were.
    EXPECT_FALSE(Read(record, AgentSceneKeys::Attached(), true));
    EXPECT_EQ(Read(record, AgentSceneKeys::AttachAgent(), String()), "shelf");

    ASSERT_TRUE(box->GetNode()->AttachTo(table->GetNode()));
    mpScene->CaptureAgentInfo(box, Scene::eAgentInfoPlacement);
    EXPECT_TRUE(Read(record, AgentSceneKeys::Attached(), false));
    EXPECT_EQ(Read(record, AgentSceneKeys::AttachAgent(), String()), "table");
    EXPECT_EQ(Read(record, AgentSceneKeys::AttachNode(), Symbol()), table->GetNode()->mName);

    EXPECT_TRUE(Read(record, AgentSceneKeys::StartVisibility(), false));
    box->SetVisible(false);
    mpScene->CaptureAgentInfo(box, Scene::eAgentInfoPlacement);
    // The record still says visible although the agent was just hidden: each flag writes its own
    // keys only, so visibility waits for the capture with its flag.
    EXPECT_TRUE(Read(record, AgentSceneKeys::StartVisibility(), false)) << "placement alone leaves visibility";
    mpScene->CaptureAgentInfo(box, Scene::eAgentInfoVisibility);
    EXPECT_FALSE(Read(record, AgentSceneKeys::StartVisibility(), true));

    // An agent without a record is left alone.
    Agent stray("stray");
    // The scene has no record for this agent, so capture and restore must both return quietly
    // rather than create one or dereference null.
    mpScene->CaptureAgentInfo(&stray, Scene::eAgentInfoPlacement | Scene::eAgentInfoVisibility);
    mpScene->RestoreAgentInfo(&stray, Scene::eAgentInfoPlacement | Scene::eAgentInfoVisibility);
}

TEST_F(SceneAgentRecordsTest, RestorePlacementFromTheRecord) {
    Agent* box = Make("box");
    Agent* table = Make("table");
    ASSERT_TRUE(box && table);
    PropertySet& record = Record("box");

    record.SetKeyValue(AgentSceneKeys::StartPosition(), Vector3(4, 5, 6), true);
    record.SetKeyValue(AgentSceneKeys::Attached(), true, true);
    record.SetKeyValue(AgentSceneKeys::AttachAgent(), String("table"), true);
    record.SetKeyValue(AgentSceneKeys::AttachNode(), table->GetNode()->mName, true);
    // One restore applies position and attachment together. The position is local to the node, so
    // it stays (4, 5, 6) after the box is hung on the table.
    mpScene->RestoreAgentInfo(box, Scene::eAgentInfoPlacement);
    EXPECT_TRUE(box->GetNode()->mLocalXform.mTrans.Equals(Vector3(4, 5, 6)));
    EXPECT_EQ(box->GetNode()->mpParent, table->GetNode());

    // An attach agent that does not live leaves the node where it hangs.
    record.SetKeyValue(AgentSceneKeys::AttachAgent(), String("ghost"), true);
    mpScene->RestoreAgentInfo(box, Scene::eAgentInfoPlacement);
    EXPECT_EQ(box->GetNode()->mpParent, table->GetNode());
    record.SetKeyValue(AgentSceneKeys::Attached(), false, true);
    // With the attached key false the node is detached, although the record still names "ghost".
    // The key decides, and the names matter only while it is true.
    mpScene->RestoreAllAgents(Scene::eAgentInfoPlacement);
    EXPECT_EQ(box->GetNode()->mpParent, nullptr);

    record.SetKeyValue(AgentSceneKeys::StartVisibility(), false, true);
    mpScene->RestoreAgentInfo(box, Scene::eAgentInfoVisibility);
    // Restored visibility is written to the agent's runtime properties, so that is where it is
    // read back from.
    EXPECT_FALSE(Read(*box->GetRuntimeProps(), AgentSceneKeys::RuntimeVisible(), true));
}

TEST_F(SceneAgentRecordsTest, ReferencedScenesLendTheirRecords) {
    Handle<Scene> library = MakeLoadedScene("library.scene", "library");
    Scene::AgentInfo* lamp = library.GetObject()->AddAgentInfo("lamp", Handle<PropertySet>());
    ASSERT_NE(lamp, nullptr);
    lamp->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartPosition(), Vector3(3, 0, 0), true);

    mpScene->AddReferencedScene(library);
    mpScene->AddReferencedScene(library);
    // A reference that is already listed and an empty handle are both ignored, so three calls
    // leave one entry.
    mpScene->AddReferencedScene(Handle<Scene>());
    EXPECT_EQ(mpScene->mReferencedScenes.GetSize(), 1);

    Scene::AgentInfo* merged = mpScene->FindAgentInfo(Symbol("lamp"));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->mAgentSceneProps.GetNumKeys(false), 0) << "a merged record has no keys of its own";
    EXPECT_EQ(merged->mhSourceScene.GetHandleObjectInfo(), library.GetHandleObjectInfo());
    // Adding the reference also created the agent in the borrowing scene, at the start position
    // read through the record's parents.
    ASSERT_TRUE(merged->mpAgent);
    EXPECT_TRUE(Read(merged->mAgentSceneProps, AgentSceneKeys::StartPosition(), Vector3()).Equals(Vector3(3, 0, 0)));
    EXPECT_TRUE(merged->mpAgent->GetNode()->mLocalXform.mTrans.Equals(Vector3(3, 0, 0)));

    // Restoring from the source puts the agent where the referenced scene says.
    merged->mpAgent->GetNode()->SetLocalTransform(Transform());
    mpScene->RestoreAgentInfo(merged->mpAgent.Get(), Scene::eAgentInfoPlacement | 0x10000000u);
    EXPECT_TRUE(merged->mpAgent->GetNode()->mLocalXform.mTrans.Equals(Vector3(3, 0, 0)));

    // Unlinking drops only the link parents; linking again restores them.
    merged->UnlinkReferencedParents();
    EXPECT_FALSE(merged->mAgentSceneProps.ExistKey(AgentSceneKeys::StartPosition(), true));
    merged->LinkSourceParents();
    EXPECT_TRUE(merged->mAgentSceneProps.ExistKey(AgentSceneKeys::StartPosition(), true));
    mpScene->UnlinkAllReferencedParents();
    EXPECT_FALSE(merged->mAgentSceneProps.ExistKey(AgentSceneKeys::StartPosition(), true));
    merged->LinkSourceParents();

    // The borrowing scene is destroyed before the library, since its merged record still has
    // property sets of the library as parents.
    mpScene.reset();
    // The referenced scene goes before the table, which would otherwise delete it in the middle of a walk.
    Scene* libraryScene = library.GetObject();
    // Clearing the record's pointer first keeps the table teardown from deleting the same scene
    // again.
    library.GetHandleObjectInfo()->mpObject.store(nullptr);
    TypeDescriptionOf<Scene>()->Delete(libraryScene);
}

} // namespace
