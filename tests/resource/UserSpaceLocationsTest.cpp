/*
 * Checks the life of the user-space manager and the way the user and temporary folders are hooked
 * into the tree of resource locations. Both tests build that tree with
 * ResourceLocations::Initialize first and take it down with Shutdown last, because the state is
 * global and would otherwise leak into the next test. The second test mounts two real folders and
 * looks files up through the tree by name.
 */
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "resource/TestFolder.h"
#include "GameEngine/resource/UserSpaceLocations.h"

#include <gtest/gtest.h>

namespace userspacetest {

// Engine start-up asks whether the manager exists before it makes one.
TEST(UserSpaceLocations, IsCreatedFollowsTheManagersLife) {
    ASSERT_NE(ResourceLocations::Initialize(), nullptr);
    // Building the location tree does not create the manager; that takes the explicit Create call.
    EXPECT_FALSE(UserSpaceLocations::IsCreated());
    ASSERT_TRUE(UserSpaceLocations::Create());
    EXPECT_TRUE(UserSpaceLocations::IsCreated());
    UserSpaceLocations::Destroy();
    EXPECT_FALSE(UserSpaceLocations::IsCreated());
    ResourceLocations::Shutdown();
}

// The user's folder is reached from the root through "<User>" (key "User", priority 10000, ahead of the game's
// data); the temporary folder only through "<Temp>", which searches from the root never enter.
TEST(UserSpaceLocations, UserAndTempFoldersAreMountedThroughTheirSets) {
    ASSERT_NE(ResourceLocations::Initialize(), nullptr);
    TestFolder user, temp;
    ASSERT_TRUE(user.Ok() && temp.Ok());
    user.Write("prefs.prop", "p");
    temp.Write("scratch.bin", "t");
    Ptr<ResourceConcreteLocation> userLocation =
        ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(user.Path().c_str()), false);
    Ptr<ResourceConcreteLocation> tempLocation =
        ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Temp>/"), String(temp.Path().c_str()), false);
    ASSERT_TRUE(userLocation && tempLocation);

    ASSERT_TRUE(CreateUserDataLocations(userLocation.Get()));
    ASSERT_TRUE(CreateTempSpaceLocations(tempLocation.Get()));
    std::vector<Symbol> names, keys;
    std::vector<int32_t> priorities;
    // The three lists run in parallel, one entry for each child of the root. A single name here
    // also shows that "<Temp>" was not attached to the root.
    ResourceLocations::GetRoot()->GetChildren(names, keys, priorities);
    ASSERT_EQ(names, (std::vector<Symbol>{Symbol("<User>")}));
    EXPECT_EQ(keys, (std::vector<Symbol>{Symbol("User")}));
    EXPECT_EQ(priorities, (std::vector<int32_t>{10000}));
    EXPECT_EQ(ResourceLogicalLocation::LocateConcrete(Symbol("prefs.prop")).Get(), userLocation.Get());
    EXPECT_FALSE(ResourceLogicalLocation::LocateConcrete(Symbol("scratch.bin")));
    EXPECT_EQ(ResourceLogicalLocation::Find(Symbol("<Temp>"))->Locate(Symbol("scratch.bin")).Get(), tempLocation.Get());
    for (const char* name : {"User Data", "Temp Space"}) {
        const Ptr<ResourcePatchSet> set = FindResourcePatchSet(Symbol(name));
        ASSERT_TRUE(set) << name;
        EXPECT_TRUE(set->IsEnabled()) << name;
        EXPECT_EQ(set->GetPriority(), 0) << name;
    }
    EXPECT_FALSE(CreateUserDataLocations(nullptr));
    // The local references are let go before the tree and the directories are shut down, so they
    // cannot keep a location alive past that point and upset the set count read at the end.
    userLocation = nullptr;
    tempLocation = nullptr;
    ResourceLocations::Shutdown();
    ResourceDirectory::ShutdownAll();
    EXPECT_EQ(ResourcePatchSet::GetCount(), 0u) << "the sets go with the location tree";
}

} // namespace userspacetest
