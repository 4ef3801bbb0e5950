// Skeletons written by the engine's writer (and, for parents the engine's reader must mend or refuse,
// written unchecked), changed at random in a repeatable way and read through the "skl" target's entry
// function: each read either fails cleanly or gives bones under the instance's root (it aborts otherwise).

#include "fuzz/FuzzTargets.h"
#include "scene/WalkBoxesTestSupport.h"

#include "GameEngine/animation/Skeleton.h"

#include <gtest/gtest.h>

namespace {

using namespace scenetest;

Skeleton Chain(const std::vector<int32_t>& parents) {
    Skeleton skeleton;
    for (size_t i = 0; i < parents.size(); ++i) {
        Skeleton::Entry* entry = skeleton.mEntries.AddElement();
        entry->mJointName = Symbol(("bone" + std::to_string(i)).c_str());
        entry->mParentIndex = parents[i];
        entry->mLocalPos = Vector3(0.0f, 1.0f, float(i));
    }
    return skeleton;
}

// The stored form without the reader's checks, as a damaged or hostile file would have it.
Bytes StoreUnchecked(Skeleton& skeleton) {
    MetaStream stream;
    EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("unchecked.skl"), eResourceScheme_Memory), nullptr));
    EXPECT_EQ(MetaDefaultStreamMembers(&skeleton, TypeDescriptionOf<Skeleton>(), nullptr, &stream), eMetaOp_Succeed);
    Ptr<DataStream> out;
    stream.CloseToStream(&out);
    return ReadAll(out);
}

TEST(SkeletonMutation, HostileParentsAndChangedSkeletonsReadCleanly) {
    FuzzStartEngine();
    for (const std::vector<int32_t>& parents :
         std::vector<std::vector<int32_t>>{{-1, 9, 1}, {0}, {-1, 2, 1}, {1, 2, 0}, {-7, 0, 0, 2}}) {
        Skeleton hostile = Chain(parents);
        const Bytes bytes = StoreUnchecked(hostile);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(FuzzSkeleton(bytes.data(), bytes.size()), 0);
    }
    Skeleton good = Chain({-1, 0, 1, 0, 3});
    good.mEntries[2].mAnimTranslationScale = Vector3(1, 2, 0.5f);
    const Bytes stored = ReadAll(Store(good, "good.skl"));
    ASSERT_FALSE(stored.empty());
    uint32_t seed = 71;
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = stored;
        for (int c = 0; c < 3; ++c) {
            seed = seed * 1664525u + 1013904223u;
            bytes[(seed >> 8) % bytes.size()] ^= uint8_t(1u << ((seed >> 4) % 8));
        }
        EXPECT_EQ(FuzzSkeleton(bytes.data(), bytes.size()), 0);
    }
}

} // namespace
