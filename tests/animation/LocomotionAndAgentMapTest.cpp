/*
 * Checks the stored form and behaviour of locomotion databases and agent maps, and of the handles
 * that name them. Objects are written to bytes, sometimes altered or cut, and read back through
 * their type descriptions. Duplicate keys replace a database entry's values, while an agent's
 * model and guide sets are merged. The handle tests need a handle table, and the conversion tests
 * a running resource system with a real folder, so each group has its own fixture.
 */
#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/animation/LocomotionDB.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceSystem.h"

#include "meta/MetaStreamTestSupport.h"
#include "resource/TestFolder.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace metatest;

namespace {

class LocomotionAndAgentMapTest : public MetaRegistered {};

// Fills a recognisable record. The eight bytes of the time stamp all differ, so a lost or swapped
// byte would show after a round trip. Fields not set here keep their defaults.
LocomotionDB::AnimationInfo Info(const char* name, int32_t category, float duration) {
    LocomotionDB::AnimationInfo info;
    info.mu64TimeStamp = 0x0102030405060708ull;
    info.mzName = name;
    info.meCategory = category;
    info.mfDuration = duration;
    info.mfStartSpeed = 1.5f;
    info.mbMove = true;
    return info;
}

// Models and guides go into sets, so the order of the arguments does not matter and a repeated
// name counts once. Tests also use this to build expected sets, leaving the names empty.
AgentMap::AgentMapEntry Entry(const char* name, const char* actor, std::vector<const char*> models,
                              std::vector<const char*> guides) {
    AgentMap::AgentMapEntry entry;
    entry.mzName = name;
    entry.mzActor = actor;
    for (const char* m : models) entry.mazModels.insert(String(m));
    for (const char* g : guides) entry.mazGuides.insert(String(g));
    return entry;
}

// Lists the keys in the map's own iteration order, so comparing two results checks the sorting as
// well as the content.
std::vector<std::string> Keys(const LocomotionDB& db) {
    std::vector<std::string> keys;
    for (const auto& [key, info] : db.maAnimInfoList) keys.push_back(key.c_str());
    return keys;
}

// Replaces every occurrence of `from` by `to` (same length) in the bytes: a stream naming one key twice.
Bytes Replaced(Bytes bytes, const std::string& from, const std::string& to) {
    // Overwrites in place and resumes one byte after each match. Because the lengths are equal,
    // the stored text lengths and block sizes around the key stay valid. A longer replacement
    // would run over the bytes that follow.
    for (auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); it != bytes.end();
         it = std::search(it + 1, bytes.end(), from.begin(), from.end()))
        std::copy(to.begin(), to.end(), it);
    return bytes;
}

TEST_F(LocomotionAndAgentMapTest, CategoriesAreNamedFromNoneDownToIdle) {
    MetaClassDescription* type = TypeDescriptionOf<LocomotionDB::AnimationInfo>();
    MetaMemberEntry* category = type->FindMember("meCategory");
    ASSERT_NE(category, nullptr);
    // The member is a plain 32-bit integer, and the category names are attached to the member
    // entry, not to a type of their own.
    EXPECT_EQ(category->mpType, TypeDescriptionOf<int32_t>());
    std::vector<std::string> names;
    for (MetaEnumValueEntry* v = category->FirstEnumValue(); v; v = v->mpNext)
        names.push_back(std::string(v->mName) + "=" + std::to_string(v->mValue));
    // The order of the list matters here, not only its content: None with -1 comes first, then the
    // values run from 9 down to 0.
    EXPECT_EQ(names, (std::vector<std::string>{"Category_None=-1", "Category_Number=9", "Category_Unknown=8",
                                               "Category_StopAndTurn=7", "Category_MoveAndTurn=6",
                                               "Category_TurnAndStart=5", "Category_Turn=4", "Category_Stop=3",
                                               "Category_Move=2", "Category_Start=1", "Category_Idle=0"}));
    std::vector<std::string> members;
    for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) members.push_back(m->mName);
    EXPECT_EQ(members, (std::vector<std::string>{"mu64TimeStamp", "mzName", "meCategory", "mfDuration",
                                                 "mfStartSpeed", "mfEndSpeed", "mfTurnAngle", "mfMoveDistance",
                                                 "mbMoveStart", "mbMoveStop", "mbMove", "mbTurnLeft",
                                                 "mbTurnRight", "mbTurn"}));
    EXPECT_STREQ(TypeDescriptionOf<LocomotionDB>()->mExtension, "ldb");
    EXPECT_STREQ(TypeDescriptionOf<AgentMap>()->mExtension, "amap");

    // A default record has category 0, which is Category_Idle and not Category_None, whose value
    // is -1.
    const LocomotionDB::AnimationInfo fresh;
    EXPECT_TRUE(fresh.mzName.empty());
    EXPECT_EQ(fresh.mu64TimeStamp, 0u);
    EXPECT_EQ(fresh.meCategory, 0);
    EXPECT_FALSE(fresh.mbTurn);
}

TEST_F(LocomotionAndAgentMapTest, DatabasesRoundTripWithKeysInByteOrder) {
    LocomotionDB db;
    // Four keys that tell orderings apart. Upper-case W (0x57) sorts before lower-case a (0x61),
    // "a" comes before its extension "ab", and "walk" and "Walk" remain two separate entries.
    db.maAnimInfoList[String("walk")] = Info("walk", LocomotionDB::Category_Move, 1.0f);
    db.maAnimInfoList[String("Walk")] = Info("Walk", LocomotionDB::Category_None, 2.0f);
    db.maAnimInfoList[String("ab")] = Info("ab", LocomotionDB::Category_Number, 3.0f);
    db.maAnimInfoList[String("a")] = Info("a", LocomotionDB::Category_Idle, 4.0f);
    EXPECT_EQ(Keys(db), (std::vector<std::string>{"Walk", "a", "ab", "walk"}));

    MetaClassDescription* type = TypeDescriptionOf<LocomotionDB>();
    const Bytes file = WriteObject(&db, type);
    LocomotionDB read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(Keys(read), Keys(db));
    // Indexing adds a default entry when a key is absent, and its category would be 0. Getting -1
    // and 9 therefore shows that the stored entries were found.
    EXPECT_EQ(read.maAnimInfoList[String("Walk")].meCategory, -1) << "Category_None is stored as -1";
    EXPECT_EQ(read.maAnimInfoList[String("ab")].meCategory, 9);
    EXPECT_EQ(read.maAnimInfoList[String("a")].mfDuration, 4.0f);
    EXPECT_EQ(read.maAnimInfoList[String("a")].mu64TimeStamp, 0x0102030405060708ull);
    EXPECT_TRUE(read.maAnimInfoList[String("a")].mbMove);

    // The result starts as false, so the operation has to set it to true itself.
    MetaEqualsData equal{false, &db};
    EXPECT_EQ(MetaPerformOperation(&read, type, nullptr, MetaOperation_Equals, &equal), eMetaOp_Succeed);
    EXPECT_TRUE(equal.mbResult);

    // An empty database is its count 0 alone, in the member's size block.
    LocomotionDB empty;
    // The section must end with the four zero bytes of the count, and the limit of 8 leaves at
    // most four bytes for the size block before it.
    const Bytes section = DefaultSectionOf(WriteObject(&empty, type));
    ASSERT_GE(section.size(), 4u);
    EXPECT_EQ(Bytes(section.end() - 4, section.end()), LE32(0));
    EXPECT_LE(section.size(), 8u);
}

TEST_F(LocomotionAndAgentMapTest, AKeyReadTwiceKeepsTheLaterValues) {
    LocomotionDB db;
    db.maAnimInfoList[String("runA")] = Info("runA", LocomotionDB::Category_Start, 1.0f);
    db.maAnimInfoList[String("runB")] = Info("runB", LocomotionDB::Category_Stop, 2.0f);
    MetaClassDescription* type = TypeDescriptionOf<LocomotionDB>();
    // The replacement changes the second entry's key and also its name, which has the same text.
    // The stream then holds two entries under runA, the one with duration 2 coming last.
    const Bytes twice = Replaced(WriteObject(&db, type), "runB", "runA");
    LocomotionDB read;
    ASSERT_EQ(ReadObject(twice, &read, type), eMetaOp_Succeed);
    // Both entries fall on one key. The later one wins in every field checked: duration 2 instead
    // of 1, and Stop instead of Start.
    ASSERT_EQ(read.maAnimInfoList.size(), 1u);
    EXPECT_EQ(read.maAnimInfoList[String("runA")].mfDuration, 2.0f);
    EXPECT_EQ(read.maAnimInfoList[String("runA")].meCategory, LocomotionDB::Category_Stop);
}

TEST_F(LocomotionAndAgentMapTest, AnAgentReadTwiceKeepsTheLaterNamesAndBothSets) {
    AgentMap map;
    map.maAgents[String("guardA")] = Entry("first", "Guard", {"body", "hat"}, {"post"});
    map.maAgents[String("guardB")] = Entry("second", "Sentry", {"coat"}, {"gate", "post"});
    MetaClassDescription* type = TypeDescriptionOf<AgentMap>();
    // Only the key contains guardB, because the entry's own name is "second", so this creates a
    // duplicate agent and leaves the other values alone.
    const Bytes twice = Replaced(WriteObject(&map, type), "guardB", "guardA");
    AgentMap read;
    ASSERT_EQ(ReadObject(twice, &read, type), eMetaOp_Succeed);
    ASSERT_EQ(read.maAgents.size(), 1u);
    const AgentMap::AgentMapEntry& entry = read.maAgents[String("guardA")];
    EXPECT_EQ(entry.mzName, String("second"));
    EXPECT_EQ(entry.mzActor, String("Sentry"));
    // The second read adds to the sets without emptying them: body and hat plus coat give three
    // models. For the guides, post is in both entries and stays single, so post with gate and post
    // gives two.
    EXPECT_EQ(entry.mazModels, Entry("", "", {"body", "coat", "hat"}, {}).mazModels);
    EXPECT_EQ(entry.mazGuides, Entry("", "", {}, {"gate", "post"}).mazGuides);
}

TEST_F(LocomotionAndAgentMapTest, AgentMapsCompareCopyAndRefuseDamage) {
    MetaClassDescription* type = TypeDescriptionOf<AgentMap>();
    AgentMap map;
    map.maAgents[String("Door")] = Entry("Door", "", {"door_mesh"}, {});
    map.maAgents[String("guard")] = Entry("guard", "Guard", {"body"}, {"post"});

    struct Case {
        const char* what;
        AgentMap other;
        bool equal;
    };
    // Each case holds its own copy of the map, so the changes made for one do not reach the
    // others.
    std::vector<Case> cases;
    cases.push_back({"the same", map, true});
    AgentMap smaller = map;
    smaller.maAgents.erase(String("Door"));
    cases.push_back({"fewer entries", smaller, false});
    AgentMap renamed = map;
    renamed.maAgents.erase(String("guard"));
    // The entry's values are unchanged and the key still sorts after Door, so the two maps differ
    // in nothing but the key at the second position. A comparison of values alone would call them
    // equal.
    renamed.maAgents[String("guarD")] = Entry("guard", "Guard", {"body"}, {"post"});
    cases.push_back({"another key in the same place", renamed, false});
    AgentMap moreModels = map;
    moreModels.maAgents[String("guard")].mazModels.insert(String("helmet"));
    cases.push_back({"a model more", moreModels, false});
    for (const Case& c : cases) {
        // The result starts as the opposite of what is expected, so an operation that succeeds
        // without writing it fails every case.
        MetaEqualsData data{!c.equal, &c.other};
        EXPECT_EQ(MetaPerformOperation(&map, type, nullptr, MetaOperation_Equals, &data), eMetaOp_Succeed);
        EXPECT_EQ(data.mbResult, c.equal) << c.what;
    }

    // A copy through the description owns its sets.
    MetaClassDescription* entryType = TypeDescriptionOf<AgentMap::AgentMapEntry>();
    AgentMap::AgentMapEntry& source = map.maAgents[String("guard")];
    auto* copy = static_cast<AgentMap::AgentMapEntry*>(entryType->New());
    ASSERT_NE(copy, nullptr);
    // New returns a constructed entry. It is destroyed first so that CopyConstruct builds into
    // memory holding no live object; otherwise the old strings and sets would be overwritten
    // without being released.
    entryType->Destroy(copy);
    entryType->CopyConstruct(copy, &source);
    // Changes the source after copying. The copy must keep its single model and the actor Guard,
    // which it could not do if it shared the set or the text.
    source.mazModels.insert(String("cloak"));
    source.mzActor = "Changed";
    EXPECT_EQ(copy->mazModels.size(), 1u);
    EXPECT_EQ(copy->mzActor, String("Guard"));
    entryType->Delete(copy);

    // A damaged file fails and leaves the map as it was.
    const Bytes file = WriteObject(&map, type);
    const Bytes section = DefaultSectionOf(file);
    AgentMap kept;
    kept.maAgents[String("keep")] = Entry("keep", "Keeper", {"k"}, {});
    // Cuts within the first bytes, in the middle and just before the last byte. In the last case
    // the Door entry is complete, so a reader that added agents to the map as it went would leave
    // it behind.
    for (size_t cut : {size_t(4), section.size() / 2, section.size() - 1}) {
        const Bytes damaged(section.begin(), section.begin() + std::ptrdiff_t(cut));
        AgentMap target = kept;
        // The original file's table is passed along, so the shortened section is the only damage.
        // The target begins as a copy of the kept map and must still equal it afterwards.
        EXPECT_NE(ReadObject(FileOf(damaged, TableOf(file)), &target, type), eMetaOp_Succeed) << cut;
        MetaEqualsData same{false, &kept};
        MetaPerformOperation(&target, type, nullptr, MetaOperation_Equals, &same);
        EXPECT_TRUE(same.mbResult) << "cut at " << cut;
    }
}

// Their handles: the resource name in the stream (a text in older files).
class AgentMapHandleTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    // The handles in the test are locals of its body and are gone by now, so no handle of theirs
    // outlives the table destroyed here.
    void TearDown() override {
        testsupport::DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }
};

TEST_F(AgentMapHandleTest, HandlesStreamByName) {
    MetaClassDescription* mapHandleType = TypeDescriptionOf<Handle<AgentMap>>();
    {
        Handle<AgentMap> handle("town.amap");
        Handle<AgentMap> read;
        ASSERT_EQ(ReadObject(WriteObject(&handle, mapHandleType), &read, mapHandleType), eMetaOp_Succeed);
        // Reading finds the existing record for the name instead of making a second one, so both
        // handles share one record.
        EXPECT_EQ(read.GetHandleObjectInfo(), handle.GetHandleObjectInfo());
        EXPECT_EQ(read.GetObjectName(), Symbol("town.amap"));
        EXPECT_EQ(read.GetTypeDescription(), TypeDescriptionOf<AgentMap>());
        // An empty handle must survive the round trip as empty and not come back as a handle to
        // some named record.
        Handle<AgentMap> empty, readEmpty;
        ASSERT_EQ(ReadObject(WriteObject(&empty, mapHandleType), &readEmpty, mapHandleType), eMetaOp_Succeed);
        EXPECT_TRUE(readEmpty.IsEmpty());
    }
    {
        // A format-4 file holds the name as text.
        const Bytes file = Text("4VSM") + LE32(0) + LE32(0) + LE32(0) + StoredString("door.rule");
        // The text is turned into a symbol on reading, so a handle from an older file compares
        // equal by name to one from a newer file. Its type comes from the handle's own
        // description.
        Handle<Rule> rule;
        ASSERT_EQ(ReadObject(file, &rule, TypeDescriptionOf<Handle<Rule>>()), eMetaOp_Succeed);
        EXPECT_EQ(rule.GetObjectName(), Symbol("door.rule"));
        EXPECT_EQ(rule.GetTypeDescription(), TypeDescriptionOf<Rule>());
    }
}


// Conversions through the running resource system, with a real folder so full addresses name a place.
class AgentMapConversionTest : public MetaRegistered {
protected:
    // The folder is checked first because the location is made from its path, and the resource
    // system must be running before a location can be registered with it.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(mFolder.Ok());
        ASSERT_TRUE(ResourceSystem::Initialize());
        mLocation = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Maps>/"), String(mFolder.Path().c_str()),
                                                                     false);
        ASSERT_TRUE(mLocation);
    }
    void TearDown() override {
        // The reference to the location is dropped while the resource system is still running. The
        // folder object is a member and lasts until the fixture itself is destroyed, after the
        // shutdown.
        mLocation = nullptr;
        ResourceSystem::Shutdown();
        MetaRegistered::TearDown();
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
};

TEST_F(AgentMapConversionTest, ConversionsKeepTheAddressOrTheName) {
    MetaClassDescription* mapHandleType = TypeDescriptionOf<Handle<AgentMap>>();
    MetaClassDescription* stringType = TypeDescriptionOf<String>();
    // A database of that name is known already: the table holds its record with the database's type.
    Handle<LocomotionDB> walks("walks.ldb");
    ASSERT_EQ(walks.GetObjectName(), Symbol("walks.ldb"));
    // The file name is appended with no separator, so the folder's path has to end with one for
    // the address to name a file inside it.
    const String inFolder("file:" + String(mFolder.Path().c_str()) + "town.amap");
    String plain("town.amap"), cached("oxcache:town.amap"), otherTypeName("walks.ldb");

    // Each source is a pointer to one of the locals above with its type. Full file and cache
    // addresses must both be kept exactly, but only the file address is not located by name. The
    // last two rows use a name already taken by a database, once as text and once as a typed
    // handle.
    struct Case {
        const char* what;
        MetaConvertData from;
        Symbol name;
        bool byName;                // found by its name alone (locator and cache records)
        const String* fullAddress;  // else the exact address the handle names
    } cases[] = {
        {"full file address", {&inFolder, stringType}, Symbol("town.amap"), false, &inFolder},
        {"cache address", {&cached, stringType}, Symbol("town.amap"), true, &cached},
        {"plain name", {&plain, stringType}, Symbol("town.amap"), true, nullptr},
        {"name of a database", {&otherTypeName, stringType}, Symbol("walks.ldb"), true, nullptr},
        {"database handle", {&walks, TypeDescriptionOf<Handle<LocomotionDB>>()}, Symbol("walks.ldb"), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle<AgentMap> handle;
        // The operation takes a pointer to changeable data, so it works on a copy and the case
        // table stays constant.
        MetaConvertData data = c.from;
        ASSERT_EQ(MetaPerformOperation(&handle, mapHandleType, nullptr, MetaOperation_Convert, &data),
                  eMetaOp_Succeed);
        HandleObjectInfo* record = handle.GetHandleObjectInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(handle.GetObjectName(), c.name);
        // The type must be the agent map's even for walks.ldb, so a name alone does not decide
        // which record a handle gets.
        EXPECT_EQ(handle.GetTypeDescription(), TypeDescriptionOf<AgentMap>());
        EXPECT_EQ(record->HasAnyFlag(HandleObjectInfo::eLocatedByName), c.byName);
        if (c.fullAddress) {
            EXPECT_EQ(handle.GetResourceAddress(), ResourceAddress(*c.fullAddress));
        }
    }
    // The database's own record is untouched: still its name and type.
    EXPECT_EQ(walks.GetTypeDescription(), TypeDescriptionOf<LocomotionDB>());
    // Looking the name up again as a database leads to the first record, which shows that the
    // conversions neither replaced nor retyped it.
    Handle<LocomotionDB> again("walks.ldb");
    EXPECT_EQ(again.GetHandleObjectInfo(), walks.GetHandleObjectInfo());
}

} // namespace
