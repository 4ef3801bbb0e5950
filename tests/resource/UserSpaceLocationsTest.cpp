#include "GameEngine/resource/DataStreamMemory.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/UserSpaceLocations.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

namespace userspacetest {

class UserSpaceLocationsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(ResourceLocations::Initialize(), nullptr); }
    void TearDown() override {
        UserSpaceLocations::Destroy();
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
    }
    Ptr<ResourceConcreteLocation> Folder(const char* name, const TestFolder& folder) {
        return ResourceConcreteLocation_Directory::FindOrCreate(Symbol(name), folder.Path().c_str(), false);
    }
};

TEST_F(UserSpaceLocationsTest, TheCloudUserSpaceWinsOverTheUsersFolder) {
    EXPECT_FALSE(UserSpaceLocations::IsCreated());
    EXPECT_EQ(UserSpaceLocations::Get(), nullptr);

    UserSpaceLocations* manager = UserSpaceLocations::Create();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(UserSpaceLocations::IsCreated());
    EXPECT_FALSE(manager->GetUserDirectory()) << "no location yet";

    TestFolder user, cloud;
    ASSERT_TRUE(user.Ok() && cloud.Ok());
    const Ptr<ResourceConcreteLocation> userLocation = Folder("<User>/", user);
    EXPECT_EQ(UserSpaceLocations::Create(), manager) << "one manager; a new call chooses again";
    EXPECT_EQ(manager->GetUserDirectory(), userLocation);

    const Ptr<ResourceConcreteLocation> cloudLocation = Folder("<CloudUserSpace>/", cloud);
    UserSpaceLocations::Create();
    EXPECT_EQ(manager->GetUserDirectory(), cloudLocation);

    UserSpaceLocations::Destroy();
    EXPECT_FALSE(UserSpaceLocations::IsCreated());
    UserSpaceLocations::Destroy(); // a second shutdown does nothing
}

} // namespace userspacetest
