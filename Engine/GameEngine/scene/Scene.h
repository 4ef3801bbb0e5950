#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/Set.h"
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
#include "GameEngine/scene/CameraLayer.h"
#include "GameEngine/scene/SceneSettings.h"
#include "GameEngine/scene/ShadowLayer.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

template <int N>
class SoundEventName;
class Camera;
class HandleObjectInfo;
class LightGroup;
class LightInstance;
class LightProbeList;
class ParticleManager;
class RenderObjectInterface;
class RenderObject_Mesh;
class RenderObject_Viewport;
class RenderTexture;
struct RenderSceneContext;
struct MetaClassDescription;
struct MetaMemberEntry;

// One scene resource (".scene") and, while it is open, one entry of the open scenes. The file holds the
// scene's name, hidden state, referenced scenes and its agent records (name plus scene property set);
// everything else is built when the scene opens and from the scene agent's properties.
//
// Open scenes stand on one list in ascending render priority (equal priorities in the order they were
// placed); the scene lookups walk it in that order.
//
// Life of an open scene: loaded (resource only) -> Open (active, on the list, agents created and set up,
// the scene and its referenced scenes locked) -> Close (closing: agents destroyed, transient records
// dropped, unlocked, off the list). Scripts only queue opens, adds, removals and agent deletions; the
// per-frame step UpdateScenes carries them out.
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
        // While the record's agent is being destroyed, a deletion of the record (asked for by a destroy
        // callback) only takes it out of the list and the index; the destroying caller frees it afterwards.
        bool mbAgentDestroying = false;
        bool mbDeleted = false;

        // Writes the scene keys with their defaults (start at the origin, unrotated, visible, kept, not
        // attached) into the record set.
        void SetDefaultSceneKeys();
        // Adds the record sets of the same-named records along the chain of source scenes as parents.
        void LinkSourceParents();
        // Sets the source scenes of `target` (and, one level down, of the records it names) from the scenes
        // `scene` references: the last referenced scene holding a record of this name wins.
        static void ResolveSourceScene(AgentInfo* info, const Handle<Scene>& scene, AgentInfo* target);
        // Keeps or lets go the runtime set once the agent is gone (deletion or close).
        void ReleaseRuntimeProps(Scene* scene);
        // Removes the record sets of the source chain from the parents of this record's set, the source
        // records' own links first.
        void UnlinkReferencedParents();

        static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                   void* userData);
    };

    // Bits of mSceneFlags.
    enum : uint32_t { eExcludeFromSaveGames = 0x1 };
    // The slots of mSoundAgentNames.
    enum : int32_t {
        eSoundAgentAmbience = 0,
        eSoundAgentMusic = 1,
        eSoundAgentReverb = 2,
        eSoundAgentListener = 3,
        eSoundAgentSfx = 4,
    };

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
    // Unlinks and destroys the record (once its agent's destroy has returned, when one is under way).
    void DeleteAgentInfo(AgentInfo* info);
    // Unlinks and destroys every record.
    void ClearAgentInfos();

    // ---- Agents of the records -------------------------------------------------------------------------
    // Creates the agent of a record, with its property sets and start transform; it waits on the pending
    // list for its set-up. Null when it could not be made.
    Ptr<Agent> CreateAgentFromInfo(AgentInfo* info);
    // The record of the name, made with default keys when absent; an existing one takes the start keys and
    // parents only when `transient` is asked for.
    AgentInfo* GetOrCreateAgentInfo(const String& name, const Handle<PropertySet>& parents, const Vector3& position,
                                    const Quaternion& rotation, bool transient);
    AgentInfo* AddAgentInfo(const String& name, const Handle<PropertySet>& parents);
    void SetAgentInfoParents(AgentInfo* info, const Handle<PropertySet>& parents);
    // A record and its agent, set up at once when the scene is open; null when no agent could be made.
    Ptr<Agent> CreateAgent(const String& name, const Handle<PropertySet>& parents, const Vector3& position,
                           const Quaternion& rotation, bool transient);
    // The name of a record's runtime set in the in-memory cache.
    String RuntimePropsName(const AgentInfo* info) const;
    // Symbol(RuntimePropsName(info)), without the text made when its name is known already.
    Symbol RuntimePropsSymbol(const AgentInfo* info) const;
    Handle<PropertySet> GetAgentInfoScenePropsHandle(const String& agentName);
    Handle<PropertySet> GetAgentInfoRuntimePropsHandle(const String& agentName);
    // The agent of the record carrying the scene's own name; null when none.
    Agent* GetSceneAgent() const;
    // The record's agent and the record go now.
    void DeleteAgentAndInfo(AgentInfo* info);
    // Queues a live agent for deletion at the next scene step; nothing while the scene closes.
    void QueueAgentForDeletion(Agent* agent);
    // Destroys the queued agents that still live and drops their records.
    void DeleteQueuedAgents();
    // Asks the attachments of every live agent to preload what they refer to.
    void PreloadAgentResources();

    // The agents the sound system listens from and plays relative to; null when the scene names none.
    Ptr<Agent> GetAudioListener() const;
    Ptr<Agent> GetAudioPlayerOrigin() const;

    // A scene to be added at the next frame: its resource and the name it is added under.
    struct AddSceneInfo {
        ResourceAddress mSceneAddress;
        String mName;
    };

    // ---- The open-scene list ------------------------------------------------------------------------------
    static LinkedList<Scene>& OpenSceneList();
    // Places an active scene by its render priority (again, after the priority changed); does nothing for an
    // inactive scene.
    static void PlaceInOpenSceneList(Scene* scene);
    // Takes a scene off the list (it stays as it is otherwise).
    static void RemoveFromOpenSceneList(Scene* scene);
    // The first open scene by Symbol of its name; null when none.
    static Scene* FindScene(const Symbol& name);
    // Whether an open scene carries the name, in any letter case.
    static bool IsSceneOpenByName(const String& name);
    // The name of the first open scene; empty when none is open.
    static String GetFirstSceneName();

    // The next scene to open (a new request replaces the waiting one) and the scenes to add (one request per
    // address), as the scene step will take them.
    static void RequestOpen(const ResourceAddress& address, const String& text);
    static void RequestAdd(const ResourceAddress& address, const String& text);
    static bool GetPendingOpen(ResourceAddress* address, String* text);
    static void ClearPendingOpen();
    static DCArray<AddSceneInfo>& PendingSceneAdds();

    // Adds (and removes) one lock on every loaded referenced scene, and on theirs in turn.
    void LockReferencedScenes();
    void UnlockReferencedScenes();

    // Gives a record a new name and index key; a record already holding that name keeps the index entry.
    void RenameAgentInfo(const Symbol& oldName, const String& newName);
    // Moves the record of `name` just before the record of `otherName`; nothing when either is missing or
    // both are one record.
    void InsertAgentInfoBefore(const String& name, const String& otherName);
    // The names of every record, sorted and without repeats.
    void AppendAgentNames(Set<String>& names) const;

    int32_t GetRenderPriority() const { return mRenderPriority; }
    void SetHidden(bool hidden) { mbHidden = hidden; }
    uint32_t GetSceneFlags() const { return mSceneFlags; }

    // ---- Settings from the scene agent's keys (SceneSettingHandlers.cpp) -------------------------------------
    // Each handler takes a key's new value. Render handlers store a changed value and mark the render
    // change; the others clamp, move the scene, or reach the global state as each one says.

    // Hooks the scene agent's keys to this scene (ScenePropertyListener): only for the scene's own agent, not
    // a referenced one, and only when its property set inherits the scene module's set.
    static void AttachPropertyListener(Agent* agent, const Handle<PropertySet>& moduleSet);
    // Adds render change bits: the render objects hear of each kind of change once until the frame build
    // clears the pending bits (render hands them over: SceneSubsystemHandlers).
    void MarkRenderChanged(uint32_t mask);
    void SetRenderPriority(int32_t priority);
    void SetTimeScale(float scale);
    void SetExcludeFromSaveGames(bool exclude);
    void SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes);
    void SetFootstepWalkBoxes(const Handle<WalkBoxes>& walkBoxes);
    void SetActiveCameraName(const String& layers);
    // The agent of the named record, or null when the record is missing or has no live agent.
    void SetAudioListenerAgent(const String& name);
    void SetAudioPlayerOriginAgent(const String& name);
    // Negative levels are ignored, and so are presets outside the sound side's preset table.
    void SetAudioMasterLevel(float level);
    void SetAudioVoiceLevel(float level);
    void SetAudioSfxLevel(float level);
    void SetAudioMusicLevel(float level);
    void SetAudioAmbientLevel(float level);
    void SetAudioReverbPreset(const SoundReverbPreset& preset);
    void SetEventBanks(const DCArray<FileName<SoundEventBankDummy>>& banks);
    // Intensities at or below zero store zero; white points are at least 0.000001.
    void SetFXTonemapIntensity(float intensity);
    void SetFXTonemapWhitePoint(float whitePoint);
    // The camera's override of the colour effect.
    void SetFXColorOverride(bool on);
    void SetFXColorOverrideTint(const Color& tint);
    void SetFXColorOverrideOpacity(float opacity);
    bool IsColorFxEnabled() const { return mSettings.mbFXColorEnabled || mSettings.mbFXColorOverride; }
    Color GetFXColorTint() const {
        return mSettings.mbFXColorOverride ? mSettings.mFXColorOverrideTint : mSettings.mFXColorTint;
    }
    float GetFXColorOpacity() const {
        return mSettings.mbFXColorOverride ? mSettings.mFXColorOverrideOpacity : mSettings.mFXColorOpacity;
    }
    bool IsBrushFXEnabled() const;

    // Scenes to close at the next scene step, by name.
    static void RequestRemove(const Symbol& name);
    static DCArray<Symbol>& PendingSceneRemovals();
    // Tells the scripts ("EngineOnScenePreOpen") that a scene is about to be opened.
    static void NotifyPreOpen(const String& name);

    // ---- Opening and closing ------------------------------------------------------------------------------
    // The per-frame step: scene clocks, queued deletions, then the pending open, adds and removals.
    static void UpdateScenes();
    // Opens a loaded scene: its agents are created and set up; it joins the open scenes.
    void Open();
    // Closes the scene: its agents are destroyed, transient records dropped; it leaves the open scenes.
    void Close();
    static void RemoveAllScenes();
    // Render change bits for every open scene (MarkRenderChanged on each).
    static void SetRenderFlagsOnAll(uint32_t mask);
    // A change value handed to every light of every open scene.
    static void MarkLightsChangedOnAll(int32_t value);
    // The first open scene that is not hidden: where agents are created and looked up by name; null while
    // there is none.
    static Scene* GetBottomScene();
    // The scene's own walk boxes (an empty handle when it has none).
    const Handle<WalkBoxes>& GetWalkBoxes() const { return mhWalkBoxes; }

    // ---- Records of referenced scenes and captured placements ------------------------------------------------
    // Bits of the capture and restore flag word.
    enum : uint32_t { eAgentInfoPlacement = 0x1, eAgentInfoVisibility = 0x2, eAgentInfoSourceSets = 0xF0000000 };
    // Stores the agent's placement (bit 0) and visibility (bit 1) in its record's set, or with a top bit in
    // the record's first parent set; nothing when the agent has no record.
    void CaptureAgentInfo(Agent* agent, uint32_t flags);
    // Puts the agent back as its record's runtime set says, or with a top bit as the source scene's record
    // says.
    void RestoreAgentInfo(Agent* agent, uint32_t flags);
    void RestoreAllAgents(uint32_t flags);
    // Shows the agents of another scene too; an empty handle or one already referenced changes nothing.
    void AddReferencedScene(const Handle<Scene>& scene);
    // Gives every record of the referenced scenes a record here and an agent.
    void AddReferencedSceneAgents();
    void UnlinkAllReferencedParents();

    // ---- Render registries ------------------------------------------------------------------------------
    // Render objects stand in three zones: mode 2 objects in front (newest first), then mode 1 objects,
    // then mode 0 objects (both in registration order); mpFirstAppendedRenderObject starts the last zone.
    void AddRenderObject(RenderObjectInterface* object, int32_t mode);
    void RemoveRenderObject(RenderObjectInterface* object);
    void AddLightInstance(LightInstance* light);
    // Also takes the light out of its groups (making groups it names but that do not exist yet) and out
    // of every shadow layer.
    void RemoveLightInstance(LightInstance* light);
    // The first group of that name; made when absent and `create` is set, else null.
    LightGroup* GetLightGroup(const Symbol& name, bool create);
    LightGroup* CreateLightGroup(const Symbol& name);
    // Destroys every light group (the scene closes); the shadow layers are rebuilt on the next ask.
    void DeleteAllLightGroups();
    void AddViewport(RenderObject_Viewport* viewport);
    void RemoveViewport(RenderObject_Viewport* viewport);
    void AddRenderTexture(RenderTexture* entry);
    void RemoveRenderTexture(RenderTexture* entry);
    // After the frame has been submitted: the active camera and every render texture of the scene end their
    // frame.
    void EndRenderFrame();
    void SetMeshRenderObjectRegistered(RenderObject_Mesh* mesh, bool registered);
    // Made on first request, deleted with the scene; null only when it cannot be made.
    ParticleManager* GetParticleManager();
    // The scene's own (its light-probe modules join it); made on first request, deleted with the scene.
    LightProbeList* GetLightProbeList();
    // Lets go of everything render registered in the scene; render's, through SceneRenderHooks when the
    // scene is dropped.
    void ReleaseRenderRegistries();
    void MarkRenderListsChanged() { mbRenderListsChanged = true; }

    // Per-frame steps of the frame build: particles (unless hidden), then every render object renders and
    // has its pending changes cleared; then the scene's own pending bits are cleared.
    void BeginFrameRender(RenderSceneContext& context);
    int32_t CountVisibleViewports() const;
    // Poses the skeleton of every visible agent of a visible scene (at most once a frame each).
    void UpdateVisibleSkeletons();
    void UpdateCameraDrivenObjects();
    // The depth range, in front of the camera, that the registered meshes inside its frustum take up;
    // near stays at the camera's far clip and far at -1 when none is inside.
    void ComputeDepthRange(Camera& camera, float* nearOut, float* farOut);
    // Render objects that depth of field keeps in focus ("Render Auto Focus Enable"): inserted (true) or
    // removed (false).
    void SetAutoFocusObject(RenderObjectInterface* object, bool focus);
    // The depth range, as ComputeDepthRange measures it, of the auto-focus objects inside the camera's
    // frustum; empty (far not above near) when none is.
    void ComputeAutoFocusRange(Camera& camera, float* nearOut, float* farOut);

    // ---- Shadow layers ----------------------------------------------------------------------------------
    // Light groups with the same shadow-casting lights share a layer; each group gets bits that name its
    // layer. Rebuilt on the first ask after the render lists changed.
    bool HasShadowLayers();
    void RebuildShadowLayers();
    int32_t GetShadowLayerCount() const { return static_cast<int32_t>(mShadowLayers.size()); }
    // The number of single-bit channels for n layers: the first ones own a bit each, the rest are numbered
    // in the bits above them.
    static int32_t ShadowChannelCountFor(int32_t layerCount);
    static uint32_t ShadowChannelBitsFor(int32_t layerIndex, int32_t channelCount);

    // ---- Camera layers and the active camera ---------------------------------------------------------------
    // A new layer on top; it holds no camera, so the active camera stays. Null when no layer can be had.
    CameraLayer* PushCameraLayer(const String& name, int32_t layerId);
    // Pops the topmost layer of that name and id (nothing when none), re-evaluating when it gave the
    // active camera, and asks the renderer to skip a frame.
    void PopCameraLayer(const String& name, int32_t layerId);
    CameraLayer* GetBottomCameraLayer() const { return mCameraLayers.GetTail(); }
    // The camera the scene renders through: the first live camera of the topmost layer that has one.
    Camera* GetActiveCamera();
    // Where the scene hears from: the agent the active camera names, else the scene's own ("Scene Audio:
    // Listener", "Scene Audio: Player Origin"), else the listener role agent's; the listener falls back on
    // the active camera's own agent, the player origin on none.
    Agent* GetListenerAgent();
    Agent* GetListenerPlayerOriginAgent();
    // The reverb snapshot the scene plays in event mode: the active camera's when it names one, else the one the
    // reverb module of the agent in the reverb slot names; an empty name of kind 1 without either.
    void GetReverbEventName(SoundEventName<1>& name);
    // A copy of the scene's snapshot-suite handle, for the sound code.
    Handle<SoundBusSnapshot::SnapshotSuite> GetSnapshotSuite() const { return mSettings.mhSnapshotSuite; }
    // Operations on the bottom layer; nothing while the scene has no layer.
    void AddCamera(Camera* camera);
    void RemoveCamera(Camera* camera);
    void SetCamera(Camera* camera);
    // Re-evaluates the active camera and tells the cameras, the render objects and the scripts.
    void OnCameraChanged();
    // "Active Camera": "layer:agent", or one name for both; see CameraLayer::SetCameraByAgentName.
    void OnActiveCameraKey(const String& value);
    // Deletes every layer without re-evaluating (the scene closes).
    void DeleteAllCameraLayers();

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

private:
    void UnindexAgentInfo(AgentInfo* info);
    // Destroys the record's agent (when it has one) and, with `release`, lets the record keep or drop its
    // runtime set. The agent's destroy callbacks may delete records, this one included: false when the
    // record went meanwhile (it is freed here).
    bool DestroyAgentOfInfo(AgentInfo* info, bool release);
    // Destroys the agents of all records; on close the records then keep or drop their runtime sets and the
    // transient ones go.
    void DestroyAllAgents(bool closing);

    bool mbInClose = false; // a close asked for from inside the close (a destroy callback) does nothing

public:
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
    SceneSettings mSettings; // the scene agent's keys without another member

    // Render registries; the scene owns the light groups and the two per-scene objects, the rest belongs
    // to the agents' modules.
    LinkedList<RenderObjectInterface> mRenderObjects;
    RenderObjectInterface* mpFirstAppendedRenderObject = nullptr;
    LinkedList<LightInstance> mLightInstances;
    LinkedList<LightGroup> mLightGroups;
    LinkedList<RenderObject_Viewport, 1> mViewports;
    LinkedList<RenderTexture> mRenderTextures;
    std::set<RenderObject_Mesh*> mMeshRenderObjects;
    std::set<RenderObjectInterface*> mAutoFocusObjects;
    ParticleManager* mpParticleManager = nullptr;
    LightProbeList* mpLightProbeList = nullptr;
    // Emptied and refilled by every rebuild; the vector keeps its storage.
    std::vector<ShadowLayer> mShadowLayers;

    // The camera stack, top first, and the cached answer of GetActiveCamera.
    LinkedList<CameraLayer> mCameraLayers;
    WeakPtr<Camera> mpActiveCamera;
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
template <>
struct MetaTypeName<Scene::AddSceneInfo> {
    static constexpr auto kName = MetaName("Scene::AddSceneInfo");
};
template <>
struct MetaTypeSetUp<Scene::AddSceneInfo> {
    static void Describe(MetaTypeBuilder<Scene::AddSceneInfo>& b);
};
