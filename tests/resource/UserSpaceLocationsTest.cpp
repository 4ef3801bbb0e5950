#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/UserSpaceLocations.h"

#include <gtest/gtest.h>

namespace userspacetest {

// Engine start-up asks whether the manager exists before it makes one.
TEST(UserSpaceLocations, IsCreatedFollowsTheManagersLife) {
    ASSERT_NE(ResourceLocations::Initialize(), nullptr);
    EXPECT_FALSE(UserSpaceLocations::IsCreated());
    ASSERT_TRUE(UserSpaceLocations::Create());
    EXPECT_TRUE(UserSpaceLocations::IsCreated());
    UserSpaceLocations::Destroy();
    EXPECT_FALSE(UserSpaceLocations::IsCreated());
    ResourceLocations::Shutdown();
}

} // namespace userspacetest
