#pragma once

#include "scene/SelectableTestSupport.h"

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/chore/ActingDefaults.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/chore/StyleIdles.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/resource/EnginePreferences.h"

#include <vector>

namespace actingtest {

// An open room with agents, engine preferences the test fills, an agent map naming actors and their style
// guides, and guides made in place (deleted before the table's last walk: they own sets with records).
class ActingSceneTest : public scenetest::SelectableSceneTest {
protected:
    void SetUp() override {
        SelectableSceneTest::SetUp();
        mPreviousPreferences = EnginePreferences();
        mpPreferences = EngineNew<PropertySet>();
        EnginePreferences() = Hold<PropertySet>(mpPreferences, "prefs.prop");
        ResetActorAgentMapLoad();
        StyleIdles::Reset();
        mpMap = EngineNew<AgentMap>();
        Hold<AgentMap>(mpMap, "cast.amap");
        mpPreferences->SetKeyValue<String>(Symbol("Agent Map"), String("cast.amap"), true);
    }
    void TearDown() override {
        Scene::RemoveAllScenes();
        for (auto& [handle, guide] : mGuides) {
            handle.GetHandleObjectInfo()->mpObject.store(nullptr);
            EngineDelete(guide);
        }
        mGuides.clear();
        EnginePreferences() = mPreviousPreferences;
        mPreviousPreferences.Clear();
        ActingDefaults::Reset();
        StyleIdles::Reset();
        ResetActorAgentMapLoad();
        SelectableSceneTest::TearDown();
    }

    template <class T>
    static Handle<T> Hold(T* object, const char* name) {
        return Handle<T>(HandleObjectInfoTable::CreateForObject(object, TypeDescriptionOf<T>(), true, Symbol(name)));
    }

    // The actor played by the agent, with its guides (by name without ".style").
    void Cast(const char* agent, const char* actor, std::initializer_list<const char*> guides) {
        AgentMap::AgentMapEntry& entry = mpMap->maAgents[String(agent)];
        entry.mzName = agent;
        entry.mzActor = actor;
        for (const char* guide : guides) entry.mazGuides.insert(String(guide));
    }
    // A guide ("<name>.style") with the named classes, each with the named groups.
    StyleGuide* Guide(const char* name, std::initializer_list<std::pair<const char*, std::vector<const char*>>> classes) {
        auto* guide = EngineNew<StyleGuide>();
        for (const auto& [className, groups] : classes) {
            ActingPaletteClass* paletteClass = guide->NewPaletteClass(true);
            paletteClass->mName = className;
            for (const char* group : groups) paletteClass->AddGroup(String(group));
        }
        const std::string file = std::string(name) + ".style";
        mGuides.emplace_back(Hold<StyleGuide>(guide, file.c_str()), guide);
        return guide;
    }

    PropertySet* mpPreferences = nullptr;
    Handle<PropertySet> mPreviousPreferences;
    AgentMap* mpMap = nullptr;
    std::vector<std::pair<Handle<StyleGuide>, StyleGuide*>> mGuides;
};

} // namespace actingtest
