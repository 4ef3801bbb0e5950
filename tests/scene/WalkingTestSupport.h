#pragma once

// A scene for the walking modules: every module file bound, the walk-animator, path and navigation-camera
// sets holding their module defaults; agents made from records that inherit chosen module files;
// animations registered under names so that properties can hand them out.

#include "WalkBoxesTestSupport.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/SingleValue.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyKeys.h"
#include "support/HandleTableSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace scenetest {

class WalkingSceneTest : public MetaTest {
protected:
    void SetUp() override {
        MetaTest::SetUp();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            auto* set = new PropertySet();
            const std::string name = AgentModules::GetModuleFileName(file);
            AddDefaults(name, *set);
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name.c_str()));
        }
        AgentModules::LoadModuleSets();
        mpScene = std::make_unique<Scene>();
        mpScene->mName = "hill";
        mpScene->PushCameraLayer("hill", 0);
    }
    void TearDown() override {
        Scene::RemoveAllScenes();
        mpScene.reset();
        PlaybackController::KillAll();
        EXPECT_TRUE(Agent::AgentList().IsEmpty());
        EXPECT_EQ(WalkAnimator::GetCount(), 0);
        AgentModules::ClearModuleSets();
        DeleteObjectsAndDestroyHandleTable();
        MetaTest::TearDown();
    }

    // The walking modules' defaults, filled by the modules' own writers.
    virtual void AddDefaults(const std::string& file, PropertySet& set) {
        if (file == "module_walk_animator.prop") WalkAnimator::AddModuleDefaults(set);
        if (file == "module_path_to.prop") PathTo::AddModuleDefaults(set);
    }

    static Handle<PropertySet> Module(const char* file) { return Handle<PropertySet>(String(file)); }

    // A record inheriting the module files, at a start position.
    Scene::AgentInfo* AddRecord(const char* name, std::vector<const char*> modules, const Vector3& at = Vector3()) {
        Scene::AgentInfo* info = mpScene->AddAgentInfo(name, Handle<PropertySet>());
        EXPECT_NE(info, nullptr);
        if (!info) return nullptr;
        for (const char* file : modules) info->mAgentSceneProps.AddParent(Module(file), true, true, false, false);
        info->mAgentSceneProps.SetKeyValue<Vector3>(AgentSceneKeys::StartPosition(), at, true);
        return info;
    }

    // An animation registered under the name, with a "relativeNode" root motion of the given forward speed
    // when one is asked for.
    Animation* MakeAnimation(const char* name, float length, const float* forwardSpeed = nullptr) {
        auto* animation = static_cast<Animation*>(TypeDescriptionOf<Animation>()->New());
        animation->mLength = length;
        if (forwardSpeed) {
            auto* motion = new SingleValue<Transform>(Transform(Quaternion(), Vector3(0.0f, 0.0f, *forwardSpeed)));
            motion->mName = Symbol("relativeNode");
            EXPECT_TRUE(animation->AddValue(motion));
        }
        HandleObjectInfoTable::CreateForObject(animation, TypeDescriptionOf<Animation>(), true, Symbol(name));
        return animation;
    }
    static AnimOrChore Anim(const char* name) {
        AnimOrChore value;
        value.mhAnim = Handle<Animation>(String(name));
        return value;
    }

    static Agent* Find(const char* name) { return Agent::FindAgent(Symbol(name)); }
    static void MoveTo(Agent* agent, const Vector3& at) {
        agent->GetNode()->mLocalXform.mTrans = at;
        agent->GetNode()->Invalidate();
    }

    std::unique_ptr<Scene> mpScene;
};

} // namespace scenetest
