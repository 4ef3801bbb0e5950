// The mesh render object's property keys.

#include "GameEngine/render/MeshPropertyKeys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(MeshPropertyKeys, SixtySixDistinctKeysInOrder) {
    ASSERT_EQ(MeshPropertyKeys::kCount, 66);
    // A set drops duplicates, so its final size of 66 shows that no two names are equal.
    std::set<std::string> names;
    for (int32_t i = 0; i < MeshPropertyKeys::kCount; ++i) {
        names.insert(MeshPropertyKeys::kNames[i]);
        EXPECT_EQ(MeshPropertyKeys::Get(i), Symbol(MeshPropertyKeys::kNames[i])) << i;
    }
    EXPECT_EQ(names.size(), 66u);
    EXPECT_STREQ(MeshPropertyKeys::kNames[0], "D3D Mesh");
    EXPECT_STREQ(MeshPropertyKeys::kNames[30], "Fog Override settings");
    EXPECT_STREQ(MeshPropertyKeys::kNames[62], "Render Auto Focus Enable");
    EXPECT_STREQ(MeshPropertyKeys::kNames[65], "Movie Capture Options");
    // -1 and 66 lie just outside the valid places 0..65, and 1 << 30 lies far past them; each must
    // give the empty symbol instead of reading outside the table.
    for (int32_t outside : {-1, 66, 1 << 30}) EXPECT_EQ(MeshPropertyKeys::Get(outside), Symbol()) << outside;
    EXPECT_EQ(MeshPropertyKeys::EmptyName(), Symbol(" (empty)"));
}
