/*
 * Checks how a scene is described, copied, written to a file and read back. The type description
 * gives the members and says which are streamed; the agent records are kept through a round trip
 * although the list member itself is marked as not serialized. Most tests build a scene with small
 * records, then compare list order, name index and property values. The handle table has to be up
 * throughout, because referenced scenes and the preload package are named by handles.
 */
#include "WalkBoxesTestSupport.h"

#include "GameEngine/scene/Scene.h"
#include "support/HandleTableSupport.h"

#include <string>
#include <vector>

namespace scenefiletest {

using namespace scenetest;

// Scenes name their referenced scenes and preload package through handles, so a handle table is up.
class SceneFileTest : public MetaTest {
protected:
    void SetUp() override {
        MetaTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        DeleteObjectsAndDestroyHandleTable();
        MetaTest::TearDown();
    }
};

// Follows the description's linked list, so the names come out in the order the members are
// registered, and comparing the result checks that order as well.
std::vector<std::string> MemberNames(MetaClassDescription* type) {
    std::vector<std::string> names;
    for (MetaMemberEntry* member = type->mpFirstMember; member; member = member->mpNextMember)
        names.push_back(member->mName);
    return names;
}

// Reads the list, not the index, so the result shows the order of the records, which the index
// cannot vouch for.
std::vector<std::string> RecordNames(const Scene& scene) {
    std::vector<std::string> names;
    scene.mAgentList.ForEach([&](Scene::AgentInfo* info) { names.push_back(info->mAgentName.c_str()); });
    return names;
}

// A record with one float key and, optionally, the transient mark.
void AddRecord(Scene& scene, const char* name, float value, bool transient = false) {
    Scene::AgentInfo* info = scene.CreateAgentInfo(name);
    // A fatal assertion here leaves only this helper; the calling test goes on, with the failure
    // recorded.
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->mAgentSceneProps.SetKeyValue(Symbol("Weight"), value, true));
    if (transient) {
        EXPECT_TRUE(info->mAgentSceneProps.SetKeyValue(Symbol("Scene: Transient"), true, true));
    }
}

TEST_F(SceneFileTest, DescriptionIsTheFileLayout) {
    MetaClassDescription* type = TypeDescriptionOf<Scene>();
    EXPECT_STREQ(type->mTypeName, "Scene");
    EXPECT_STREQ(type->mExtension, "scene");
    EXPECT_EQ(MemberNames(type), (std::vector<std::string>{"mTimeScale", "mbActive", "mbHidden", "mName",
                                                           "mAgentList", "mReferencedScenes"}));
    struct Flag {
        const char* member;
        uint32_t notStreamed;
    };
    // The masked flag is compared with 1 or 0 directly, which works because the not-serialized
    // flag is the lowest bit. Time scale, active state and agent list carry it.
    for (const Flag& flag : {Flag{"mTimeScale", 1}, Flag{"mbActive", 1}, Flag{"mbHidden", 0}, Flag{"mName", 0},
                             Flag{"mAgentList", 1}, Flag{"mReferencedScenes", 0}})
        EXPECT_EQ(type->FindMember(flag.member)->mFlags & MetaFlag_NotSerialized, flag.notStreamed) << flag.member;
    EXPECT_STREQ(type->FindMember("mAgentList")->mpType->mTypeName, "LinkedList<Scene::AgentInfo,0>");
    EXPECT_STREQ(type->FindMember("mReferencedScenes")->mpType->mTypeName, "DCArray<HandleLock<Scene>>");

    Scene scene;
    scene.mName = "forest.scene";
    String name;
    EXPECT_EQ(MetaPerformOperation(&scene, type, nullptr, MetaOperation_QueryName, &name), eMetaOp_Succeed);
    EXPECT_STREQ(name.c_str(), "Scene: forest.scene");
    float duration = 0.0f;
    EXPECT_EQ(MetaPerformOperation(&scene, type, nullptr, MetaOperation_QueryDuration, &duration), eMetaOp_Succeed);
    EXPECT_EQ(duration, 1.0f);
    String other("other");
    // Assigning a name reports success but changes nothing, so a caller cannot take the result as
    // proof of a rename. SetName is what renames a scene.
    EXPECT_EQ(MetaPerformOperation(&scene, type, nullptr, MetaOperation_AssignName, &other), eMetaOp_Succeed);
    EXPECT_STREQ(scene.mName.c_str(), "forest.scene");
}

// A copy of the agent list made through its description is the header's three words: it shares the
// records, and destroying it leaves them with the source.
TEST_F(SceneFileTest, CopiedAgentListsShareTheirRecords) {
    using AgentList = LinkedList<Scene::AgentInfo, 0>;
    MetaClassDescription* type = TypeDescriptionOf<AgentList>();
    ASSERT_NE(type->mpLifetime, nullptr);
    ASSERT_NE(type->mpLifetime->mCopyConstruct, nullptr);
    Scene::AgentInfo first;
    Scene::AgentInfo second;
    AgentList list;
    list.PushBack(&first);
    list.PushBack(&second);
    // Raw storage for a list made by the description's copy operation. It is ended with Destroy
    // below, since the memory is on the stack.
    alignas(AgentList) unsigned char storage[sizeof(AgentList)];
    type->CopyConstruct(storage, &list);
    auto* copy = reinterpret_cast<AgentList*>(storage);
    EXPECT_EQ(copy->GetCount(), 2);
    EXPECT_EQ(copy->GetHead(), &first);
    EXPECT_EQ(copy->GetTail(), &second);
    type->Destroy(copy);
    EXPECT_EQ(list.GetCount(), 2);
    // The links live in the records themselves. If destroying the copy had unlinked them, the
    // source would keep its count of 2 but lose the step from first to second.
    EXPECT_EQ(AgentList::Next(&first), &second);
    // Takes the stack records out, so that the list does not end its life still holding them.
    while (list.PopFront()) {
    }
}

TEST_F(SceneFileTest, NewAndCopiedScenesHoldTheDefaults) {
    Scene original;
    original.mName = "kept";
    original.mTimeScale = 3.0f;
    AddRecord(original, "lamp", 1.0f);
    auto* copy = static_cast<Scene*>(TypeDescriptionOf<Scene>()->New());
    ASSERT_NE(copy, nullptr);
    TypeDescriptionOf<Scene>()->Delete(copy);
    // Copying a scene takes over none of its state: the name, the time scale of 3 and the lamp
    // record all stay with the original, and the copy starts like a new scene.
    const Scene copied(original);
    // The null entry stands for a freshly built scene, so both kinds run through the same checks.
    for (const Scene* scene : {static_cast<const Scene*>(nullptr), &copied}) {
        const Scene fresh;
        const Scene& s = scene ? *scene : fresh;
        EXPECT_EQ(s.mTimeScale, 1.0f);
        EXPECT_FALSE(s.mbActive);
        EXPECT_TRUE(s.mbInputEnabled);
        EXPECT_TRUE(s.mbPreloadable);
        EXPECT_TRUE(s.mbRenderListsChanged);
        EXPECT_TRUE(s.mName.empty());
        EXPECT_EQ(s.mAgentList.GetCount(), 0);
        EXPECT_TRUE(s.mAgentInfoIndex.empty());
        EXPECT_EQ(s.mAmbientColor.a, 1.0f);
        EXPECT_EQ(s.GetAudioListener().Get(), nullptr);
        EXPECT_EQ(s.GetAudioPlayerOrigin().Get(), nullptr);
    }
}

TEST_F(SceneFileTest, WriteAndReadBack) {
    struct Case {
        const char* label;
        std::vector<const char*> records;
        std::vector<bool> transient;
        std::vector<const char*> kept;
    };
    // Each case pairs records with transient marks by position. In the third, a and c are marked,
    // so b and d remain, still in their original order.
    const Case cases[] = {
        {"no records", {}, {}, {}},
        {"records in file order", {"forest.scene", "lamp", "door"}, {false, false, false},
         {"forest.scene", "lamp", "door"}},
        {"transient records dropped", {"a", "b", "c", "d"}, {true, false, true, false}, {"b", "d"}},
        {"all transient", {"a"}, {true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scene scene;
        scene.mName = "forest.scene";
        scene.mbHidden = true;
        // Time scale and active state are set away from their defaults because they are not
        // streamed: the scene read back must show 1 and false, not 2.5 and true.
        scene.mTimeScale = 2.5f;
        scene.mbActive = true;
        scene.mReferencedScenes.AddElement()->SetName(ResourceAddress(Symbol("village.scene")));
        // The weight is the record's position in the case, which lets the checks below tell
        // whether each record came back with its own properties.
        for (size_t i = 0; i < c.records.size(); ++i) AddRecord(scene, c.records[i], float(i), c.transient[i]);

        std::unique_ptr<Scene> read = Load<Scene>(Store(scene, "forest.scene"));
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->mName.c_str(), "forest.scene");
        EXPECT_TRUE(read->mbHidden);
        EXPECT_EQ(read->mTimeScale, 1.0f);
        EXPECT_FALSE(read->mbActive);
        ASSERT_EQ(read->mReferencedScenes.GetSize(), 1);
        EXPECT_EQ(read->mReferencedScenes[0].GetObjectName(), Symbol("village.scene"));
        EXPECT_EQ(RecordNames(*read), std::vector<std::string>(c.kept.begin(), c.kept.end()));
        // Reading has to rebuild the name index along with the list; otherwise FindAgentInfo would
        // miss records that are in the list.
        EXPECT_EQ(read->mAgentInfoIndex.size(), c.kept.size());
        for (const char* name : c.kept) {
            Scene::AgentInfo* info = read->FindAgentInfo(Symbol(name));
            ASSERT_NE(info, nullptr) << name;
            EXPECT_EQ(info->mNameSymbol, Symbol(name));
            // Reading makes records only. Their agents do not exist until the scene creates them.
            EXPECT_EQ(info->mpAgent.Get(), nullptr);
            float weight = -1.0f;
            EXPECT_TRUE(info->mAgentSceneProps.GetKeyValue(Symbol("Weight"), weight, PropertySet::eOwnKeysOnly));
            // Finds the position in the original list, not among the kept records: after a and c
            // are dropped, d must still carry weight 3.
            size_t at = 0;
            while (std::string(c.records[at]) != name) ++at;
            EXPECT_EQ(weight, float(at));
        }
        // No preload package was set on the scene that was written; its name is the scene's name
        // with ".preloadpackagerts" added.
        EXPECT_EQ(read->mhPreloadPackage.GetObjectName(), Symbol("forest.scene.preloadpackagerts"));
    }
}

TEST_F(SceneFileTest, DamagedFilesFailWithAMessage) {
    Scene scene;
    scene.mName = "cave.scene";
    AddRecord(scene, "torch", 1.0f);
    AddRecord(scene, "bat", 2.0f);
    const Bytes whole = ReadAll(Store(scene, "cave.scene"));
    ASSERT_FALSE(whole.empty());

    // Every cut of the file fails to read; none crashes or reports success.
    for (size_t size = 0; size < whole.size(); ++size) {
        ConsoleRecorder console("Scene");
        const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(size));
        EXPECT_EQ(Load<Scene>(cut, "cave.scene"), nullptr) << "cut at " << size;
    }

    // A record count far beyond what the file holds is refused before records are made.
    const Bytes name = StoredString("cave.scene");
    size_t at = 0;
    // There is no break, so `at` ends just past the last place where the stored name occurs. A
    // match gives at least the length of the name, which is why 0 can mean "not found" below.
    for (size_t i = 0; i + name.size() <= whole.size(); ++i)
        if (std::equal(name.begin(), name.end(), whole.begin() + std::ptrdiff_t(i))) at = i + name.size();
    ASSERT_NE(at, 0u);
    // The record count is the first stored 2 after the name (the referenced scenes store a count of 0).
    Bytes corrupt = whole;
    const Bytes two = LE32(2);
    // Searches byte by byte, not in steps of four, because the bytes before the count need not
    // keep it aligned.
    size_t countAt = at;
    while (countAt + 4 <= corrupt.size() && !std::equal(two.begin(), two.end(), corrupt.begin() + std::ptrdiff_t(countAt)))
        ++countAt;
    // The whole four-byte count lies inside the file with data after it, so the write below stays
    // in range.
    ASSERT_LT(countAt + 4, corrupt.size());
    // The highest byte of a little-endian number: the count goes from 2 to 0x40000002, over a
    // billion records, while the file's length stays the same.
    corrupt[countAt + 3] = 0x40;
    ConsoleRecorder console("Scene");
    EXPECT_EQ(Load<Scene>(corrupt, "cave.scene"), nullptr);
    // Must be fatal, because the failure message of the next check reads the first line.
    ASSERT_FALSE(console.Lines().empty());
    EXPECT_TRUE(console.Contains("could not be read")) << console.Lines()[0];
}

// The record that bears the scene's own name follows a rename, in the list as well as in the
// index, and keeps its place ahead of the lamp. Other records are untouched.
TEST_F(SceneFileTest, RenamingCarriesTheSceneRecord) {
    Scene scene;
    scene.mName = "old.scene";
    AddRecord(scene, "old.scene", 1.0f);
    AddRecord(scene, "lamp", 2.0f);
    // Creating a record under a name already taken answers the existing one, so the count stays at
    // 2.
    EXPECT_EQ(scene.CreateAgentInfo("lamp"), scene.FindAgentInfo(Symbol("lamp")));
    EXPECT_EQ(scene.mAgentList.GetCount(), 2);

    scene.SetName("new.scene");
    EXPECT_STREQ(scene.mName.c_str(), "new.scene");
    EXPECT_EQ(scene.FindAgentInfo(Symbol("old.scene")), nullptr);
    Scene::AgentInfo* renamed = scene.FindAgentInfo(Symbol("new.scene"));
    ASSERT_NE(renamed, nullptr);
    EXPECT_STREQ(renamed->mAgentName.c_str(), "new.scene");
    EXPECT_EQ(RecordNames(scene), (std::vector<std::string>{"new.scene", "lamp"}));

    // Deleting must take the record out of both list and index; an entry left in the index would
    // lead to a deleted record.
    scene.DeleteAgentInfo(scene.FindAgentInfo(Symbol("lamp")));
    EXPECT_EQ(RecordNames(scene), (std::vector<std::string>{"new.scene"}));
    EXPECT_EQ(scene.mAgentInfoIndex.size(), 1u);
}

} // namespace scenefiletest
