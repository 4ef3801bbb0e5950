#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/meta/MetaTypeName.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/PreloadPackage.h"
#include "GameEngine/resource/PreloadTimer.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <cstdint>
#include <map>
#include <vector>

class HandleObjectInfo;
struct MetaClassDescription;
struct MetaMemberEntry;

// One scene resource (".scene") and, while it is open, one entry of the open scenes. The file holds the
// scene's name, hidden state, referenced scenes and its agent records (name plus scene property set);
// everything else is built when the scene opens and from the scene agent's properties.
//
// Not built yet: opening, closing and stepping scenes; no scene is ever open, so the scene step, closing
// all scenes and the changes handed to every open scene do nothing.
class Scene : public WeakPointerID, public ListNode<Scene> {
public:
    // The persistent record of one agent of the scene, kept across the agent's life.
    struct AgentInfo : public ListNode<AgentInfo, 0> {
        Ptr<Agent> mpAgent;
        String mAgentName;
        Symbol mNameSymbol; // of mAgentName; the index key, recomputed after every read
        PropertySet mAgentSceneProps;
        Handle<PropertySet> mhRuntimeProps;
        Handle<Scene> mhSourceScene; // the referenced scene the record came from; empty for own records

        static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                   void* userData);
    };

    // Bits of mSceneFlags.
    enum : uint32_t { eExcludeFromSaveGames = 0x1 };

    Scene();
    // The copy a description makes is an empty scene: records, agents and open state are not shared.
    Scene(const Scene&);
    Scene& operator=(const Scene&) = delete;
    ~Scene() override;

    // Renames the scene, and with it the record and agent that carried the old scene name.
    void SetName(const String& name);
    const String& GetName() const { return mName; }

    // The record of an agent name, or null.
    AgentInfo* FindAgentInfo(const Symbol& name) const;
    // Appends a record named `name` with an empty scene property set; the existing record when the name is
    // taken; null when no record could be had.
    AgentInfo* CreateAgentInfo(const String& name);
    // Unlinks and destroys the record.
    void DeleteAgentInfo(AgentInfo* info);
    // Unlinks and destroys every record.
    void ClearAgentInfos();

    // The agents the sound system listens from and plays relative to; null when the scene names none.
    Ptr<Agent> GetAudioListener() const;
    Ptr<Agent> GetAudioPlayerOrigin() const;

    static void UpdateScenes() {}
    static void RemoveAllScenes() {}
    // Render change bits for every open scene.
    static void SetRenderFlagsOnAll(uint32_t) {}
    // A change value handed to every light of every open scene.
    static void MarkLightsChangedOnAll(int32_t) {}
    // The scene drawn beneath the others, where agents are looked up by name; null while none is open.
    static Scene* GetBottomScene() { return nullptr; }

    // Operations of the description.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_QueryDuration(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    static int32_t MetaOperation_QueryName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData);
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);
    static int32_t MetaOperation_AddChoreBlockProperties(void* object, MetaClassDescription* type,
                                                         MetaMemberEntry* member, void* userData);
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    std::vector<String> mCameraChangeCallbacks; // global Lua functions called when the active camera changes
    float mTimeScale = 1.0f;
    PreloadTimer mPreloadTimer;
    bool mbActive = false; // in the open-scene list
    bool mbHidden = false;
    bool mbInputEnabled = true;
    bool mbClosing = false;
    bool mbPreloadable = true;
    String mName;
    LinkedList<AgentInfo, 0> mAgentList;       // file order
    std::map<Symbol, AgentInfo*> mAgentInfoIndex; // the same records by name; owns nothing
    Ptr<Agent> mpSceneAgent;
    DCArray<HandleLock<Scene>> mReferencedScenes;
    uint32_t mSceneFlags = 0;
    Color mAmbientColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    Color mShadowColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    int32_t mRenderPriority = 0;
    // Agents queued for deletion, held weakly: an agent destroyed meanwhile is simply gone from the queue.
    DCArray<WeakPtr<Agent>> mAgentsToDelete;
    HandleLock<WalkBoxes> mhWalkBoxes;
    HandleLock<WalkBoxes> mhFootstepWalkBoxes;
    HandleObjectInfo* mpHandleObjectInfo = nullptr; // the record of the scene's own resource
    int32_t mShadowChannelCount = 0;
    Ptr<Agent> mpAudioListener;
    Ptr<Agent> mpAudioPlayerOrigin;
    Handle<PreloadPackage::RuntimeDataScene> mhPreloadPackage;
    uint32_t mRenderChangeFlags = 0;
    bool mbRenderListsChanged = true;
    Symbol mSoundAgentNames[5]; // filled by the agent sound modules; [3] names the sound listener's agent
};

template <>
struct MetaTypeName<Scene> {
    static constexpr auto kName = MetaName("Scene");
};
template <>
struct MetaTypeSetUp<Scene> {
    static void Describe(MetaTypeBuilder<Scene>& b);
};
template <>
struct MetaTypeName<Scene::AgentInfo> {
    static constexpr auto kName = MetaName("Scene::AgentInfo");
};
template <>
struct MetaTypeSetUp<Scene::AgentInfo> {
    static void Describe(MetaTypeBuilder<Scene::AgentInfo>& b);
};
