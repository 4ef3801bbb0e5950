#pragma once

#include "script/ScriptTestSupport.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentScriptLink.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scripttest {

// The script core with the engine's agents behind it: scenes made in memory under resource names of their
// own, so scripts name them ("hill" finds "hill.scene"), with records whose classes are named sets. Each
// test closes its scenes, which destroys their agents.
class AgentSceneScriptTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        InstallAgentScriptLink();
    }
    void TearDown() override {
        Scene::RemoveAllScenes();
        Scene::ClearPendingOpen();
        Scene::PendingSceneAdds().Clear();
        Scene::PendingSceneRemovals().Clear();
        lua_settop(L, 0);
        EXPECT_TRUE(Agent::AgentList().IsEmpty()) << "every agent dies with its scene";
        for (Scene* scene : mScenes) {
            if (HandleObjectInfo* record = scene->mpHandleObjectInfo)
                if (record->GetObject() == scene) record->mpObject.store(nullptr);
            delete scene;
        }
        mScenes.clear();
        RemoveAgentScriptLink();
        ScriptTest::TearDown();
    }

    // A scene under the resource name (with its extension), holding its own record; not open.
    Scene* MakeScene(const char* name) {
        auto* scene = new Scene();
        mScenes.push_back(scene);
        scene->mName = name;
        scene->AddAgentInfo(scene->mName, Handle<PropertySet>());
        const HandleBase handle =
            HandleObjectInfoTable::CreateForObject(scene, TypeDescriptionOf<Scene>(), true, Symbol(name));
        if (!scene->mpHandleObjectInfo) scene->mpHandleObjectInfo = handle.GetHandleObjectInfo();
        return scene;
    }
    // A record of the scene whose class is the named set (made when missing), placed at the position.
    Scene::AgentInfo* AddRecord(Scene* scene, const char* name, const char* className,
                                const Vector3& position = Vector3(0, 0, 0)) {
        Handle<PropertySet> classSet;
        if (className) classSet = ClassSet(className);
        Scene::AgentInfo* info = scene->AddAgentInfo(name, classSet);
        if (info) info->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartPosition(), position, true);
        return info;
    }
    Handle<PropertySet> ClassSet(const char* name) {
        PropertySet*& set = mClasses[name];
        if (!set) {
            set = NewNamedSet(name);
            set->SetKeyValue<String>(Symbol("Class"), String(name), true);
        }
        return Handle<PropertySet>(set->GetHandleToSelf());
    }
    static Agent* Find(const char* name) { return Agent::FindAgent(Symbol(name)); }
    static Vector3 WorldPos(const char* name) {
        Agent* agent = Find(name);
        return agent ? agent->GetWorldPosition() : Vector3(1e9f, 1e9f, 1e9f);
    }

    std::vector<Scene*> mScenes;
    std::map<std::string, PropertySet*> mClasses;
};

} // namespace scripttest
