/*
 * Checks the list of open scenes, the pending open and add requests, and the order and name index
 * of a scene's agent records. The list and the requests are static state of Scene, so the fixture
 * clears them after each test. Scenes are put into the list directly with PlaceInOpenSceneList and
 * are not opened in full.
 */
#include "GameEngine/scene/Scene.h"
#include "support/HandleTableSupport.h"
#include "WalkBoxesTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace scenetest;

class OpenSceneListTest : public MetaTest {
protected:
    void SetUp() override {
        // The base goes first, and the empty record is made only after the table exists.
        MetaTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        // The scenes go while the handle table and the meta core still stand, which is the reverse
        // of how they were set up.
        mScenes.clear();
        Scene::ClearPendingOpen();
        Scene::PendingSceneAdds().Clear();
        DeleteObjectsAndDestroyHandleTable();
        MetaTest::TearDown();
    }

    Scene* Open(const char* name, int32_t priority) {
        mScenes.push_back(std::make_unique<Scene>());
        Scene* scene = mScenes.back().get();
        scene->mName = name;
        scene->mRenderPriority = priority;
        // The fields are filled in before the scene is placed, because its position depends on the
        // priority it has at that moment.
        scene->mbActive = true;
        Scene::PlaceInOpenSceneList(scene);
        return scene;
    }

    static std::vector<std::string> OpenNames() {
        std::vector<std::string> names;
        Scene::OpenSceneList().ForEach([&](Scene* scene) { names.push_back(scene->mName.c_str()); });
        return names;
    }

    // Holds pointers, so the Scene addresses given out by Open stay good when the vector grows.
    std::vector<std::unique_ptr<Scene>> mScenes;
};

std::vector<std::string> RecordNames(const Scene& scene) {
    std::vector<std::string> names;
    scene.mAgentList.ForEach([&](Scene::AgentInfo* info) { names.push_back(info->mAgentName.c_str()); });
    return names;
}

TEST_F(OpenSceneListTest, ScenesStandInRenderPriorityOrder) {
    Scene* first = Open("first", 5);
    Scene* low = Open("low", -1);
    Open("second", 5);
    // The lowest priority comes first, and scenes of equal priority keep the order in which they
    // were placed.
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"low", "first", "second"}));
    EXPECT_EQ(Scene::GetBottomScene(), low);
    EXPECT_STREQ(Scene::GetFirstSceneName().c_str(), "low");
    low->SetHidden(true);
    // A hidden scene is passed over as the bottom scene but stays in the list.
    EXPECT_EQ(Scene::GetBottomScene(), first);

    // A changed priority places the scene again, behind the scenes of equal priority.
    low->mRenderPriority = 5;
    // Placing a listed scene again moves it and does not add it twice: three names remain.
    Scene::PlaceInOpenSceneList(low);
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"first", "second", "low"}));

    struct Lookup {
        const char* text;
        bool open;
    };
    // Lookups ignore case but need the whole name, so lo does not find low. Being hidden does not
    // matter here.
    for (const Lookup& l : {Lookup{"FIRST", true}, Lookup{"Second", true}, Lookup{"low", true}, Lookup{"lo", false}})
        EXPECT_EQ(Scene::IsSceneOpenByName(l.text), l.open) << l.text;
    EXPECT_EQ(Scene::FindScene(Symbol("First")), first);
    EXPECT_EQ(Scene::FindScene(Symbol("missing")), nullptr);

    mScenes.clear(); // a destroyed scene leaves the list
    EXPECT_TRUE(Scene::OpenSceneList().IsEmpty());
    EXPECT_EQ(Scene::GetBottomScene(), nullptr);
    EXPECT_TRUE(Scene::GetFirstSceneName().empty());
}

TEST_F(OpenSceneListTest, PendingRequests) {
    // Both outputs may be null, and without a request the answer is false.
    EXPECT_FALSE(Scene::GetPendingOpen(nullptr, nullptr));
    Scene::RequestOpen(ResourceAddress(Symbol("a.scene")), "one");
    // There is room for one open request, and the later one replaces the earlier.
    Scene::RequestOpen(ResourceAddress(Symbol("b.scene")), "two");
    ResourceAddress address;
    String text;
    ASSERT_TRUE(Scene::GetPendingOpen(&address, &text));
    EXPECT_TRUE(address == ResourceAddress(Symbol("b.scene")));
    EXPECT_STREQ(text.c_str(), "two");

    Scene::RequestAdd(ResourceAddress(Symbol("c.scene")), "x");
    Scene::RequestAdd(ResourceAddress(Symbol("c.scene")), "y");
    Scene::RequestAdd(ResourceAddress(Symbol("d.scene")), "z");
    // Adds do queue up, but once per address: the second request for c.scene is dropped, and the
    // first one's name stays.
    ASSERT_EQ(Scene::PendingSceneAdds().GetSize(), 2);
    EXPECT_STREQ(Scene::PendingSceneAdds()[0].mName.c_str(), "x");
}

TEST_F(OpenSceneListTest, RecordOrderAndNames) {
    Scene scene;
    for (const char* name : {"d", "b", "c", "a"}) ASSERT_NE(scene.CreateAgentInfo(name), nullptr);
    struct Case {
        const char* name;
        const char* other;
        std::vector<std::string> order;
    };
    // Each row works on the order left by the one before, starting from d, b, c, a. An unknown
    // name on either side changes nothing. The last row takes d from the front and puts it before
    // c.
    const Case cases[] = {
        {"a", "b", {"d", "a", "b", "c"}},
        {"a", "missing", {"d", "a", "b", "c"}},
        {"missing", "d", {"d", "a", "b", "c"}},
        {"b", "b", {"d", "a", "b", "c"}}, // before itself: nothing moves, the list stays whole
        {"d", "c", {"a", "b", "d", "c"}},
    };
    for (const Case& c : cases) {
        scene.InsertAgentInfoBefore(c.name, c.other);
        EXPECT_EQ(RecordNames(scene), c.order) << c.name << " before " << c.other;
        EXPECT_EQ(scene.mAgentList.GetCount(), 4);
    }

    Set<String> names;
    scene.AppendAgentNames(names);
    // Not sorted here: the set gives the names in order by itself, although the list stands as a,
    // b, d, c.
    std::vector<std::string> sorted;
    for (const String& name : names) sorted.push_back(name.c_str());
    EXPECT_EQ(sorted, (std::vector<std::string>{"a", "b", "c", "d"}));

    scene.RenameAgentInfo(Symbol("b"), "e");
    EXPECT_EQ(scene.FindAgentInfo(Symbol("b")), nullptr);
    ASSERT_NE(scene.FindAgentInfo(Symbol("e")), nullptr);
    // Renaming into a taken name leaves the index with the record that held it.
    Scene::AgentInfo* holder = scene.FindAgentInfo(Symbol("a"));
    scene.RenameAgentInfo(Symbol("e"), "a");
    EXPECT_EQ(scene.FindAgentInfo(Symbol("a")), holder);
    EXPECT_EQ(scene.mAgentList.GetCount(), 4);
    // The record left out of the index is renamed again without taking the holder's entry with it.
    Scene::AgentInfo* outside = nullptr;
    scene.mAgentList.ForEach([&](Scene::AgentInfo* info) {
        if (info != holder && info->mAgentName == "a") outside = info;
    });
    ASSERT_NE(outside, nullptr);
    // With the same symbol as the holder, the delete below would find the holder's entry by name.
    // It must see that the entry belongs to another record and leave it.
    outside->mNameSymbol = Symbol("a");
    scene.DeleteAgentInfo(outside);
    EXPECT_EQ(scene.FindAgentInfo(Symbol("a")), holder);
    EXPECT_EQ(scene.mAgentList.GetCount(), 3);
}

} // namespace
