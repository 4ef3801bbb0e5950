/*
 * Creates, copies and destroys a Scene::AddSceneInfo through its type description alone, and
 * checks that the copy stands on its own.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/scene/Scene.h"
#include "support/DescriptionExpect.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace scenerecordstest {

class SceneRecordsTest : public metatest::MetaRegistered {};

const RefLayout kAddSceneInfo{"Scene::AddSceneInfo", false};

TEST_F(SceneRecordsTest, SceneRequestsAreDescribedForTheirLifetimeOnly) {
    ExpectDescription({TypeDescriptionOf<Scene::AddSceneInfo>(), &kAddSceneInfo, nullptr, 0, {}, {}});

    MetaClassDescription* type = TypeDescriptionOf<Scene::AddSceneInfo>();
    auto* request = static_cast<Scene::AddSceneInfo*>(type->New());
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->mSceneAddress.IsEmpty());
    EXPECT_TRUE(request->mName.empty());
    request->mSceneAddress = ResourceAddress(Symbol("adv_forest.scene"));
    request->mName = "forest";
    // CopyConstruct builds in memory the caller supplies, so the buffer needs the type's size and
    // alignment. The copy ends with Destroy, while the object from New ends with Delete.
    alignas(Scene::AddSceneInfo) unsigned char place[sizeof(Scene::AddSceneInfo)];
    auto* copy = static_cast<Scene::AddSceneInfo*>(type->CopyConstruct(place, request));
    ASSERT_NE(copy, nullptr);
    // The original goes before the copy is read, so the two checks below cannot be met by looking
    // back at it.
    type->Delete(request);
    EXPECT_EQ(copy->mSceneAddress, ResourceAddress(Symbol("adv_forest.scene")));
    EXPECT_EQ(copy->mName, "forest");
    type->Destroy(copy);
}

} // namespace scenerecordstest
