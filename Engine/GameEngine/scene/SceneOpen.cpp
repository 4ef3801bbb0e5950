#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/CrossSceneStops.h"
#include "GameEngine/scene/PhysicsMove.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneRenderHooks.h"
#include "GameEngine/scene/SceneSubsystemHandlers.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

#include <vector>

// Opening, closing and the per-frame scene step. Scripts only queue requests (RequestOpen, RequestAdd,
// RequestRemove, QueueAgentForDeletion); UpdateScenes carries them out at its one place in the frame.

namespace {

constexpr const char* kOpenChannel = "Scene";

// ---- Calls into other subsystems ------------------------------------------------------------------------
// Each stands where the scene code hands over to another subsystem, through the slot that subsystem fills
// at start-up.

// Camera layers: the scene's bottom layer (named after the scene, id 0) when it opens, all of its layers
// when it closes.
void PushSceneCameraLayer(Scene& scene) { scene.PushCameraLayer(scene.mName, 0); }
void DeleteSceneCameraLayers(Scene& scene) { scene.DeleteAllCameraLayers(); }
// Render registries: the "default" light group, and every light group when the scene closes.
void EnsureDefaultLightGroup(Scene& scene) {
    if (const SceneRenderHooks* hooks = SceneRenderHooks::Get(); hooks && hooks->mEnsureDefaultLightGroup)
        hooks->mEnsureDefaultLightGroup(scene);
}
void DeleteSceneLightGroups(Scene& scene) {
    if (const SceneRenderHooks* hooks = SceneRenderHooks::Get(); hooks && hooks->mDeleteLightGroups)
        hooks->mDeleteLightGroups(scene);
}
// Sound: what the sound system keeps under a scene's name, its event banks.
void ReleaseSceneSounds(Scene& scene) {
    if (SceneSubsystemHandlers::spSceneClosing) SceneSubsystemHandlers::spSceneClosing(scene);
}
// What spans scenes and stops when all close: acting palettes, dialogs, subtitles, physics moves.
void StopCrossSceneActivity() { RunCrossSceneStops(); }
// The sequences of subtitles shown before a scene opens are forgotten.
void ClearActiveSubtitles() { Subtitle::ClearSequences(); }
// The preload system's pending requests are dropped before a blocking open. This engine keeps no such store:
// a preload request list lives with its caller and is queued on the load queue as it is made, so there is
// nothing pending to drop.
void ClearPendingPreloadRequests() {}

lua_State* LuaState() { return ScriptManager::IsRunning() ? ScriptManager::GetState() : nullptr; }

void CollectScriptGarbage() {
    if (LuaState()) ScriptManager::CollectGarbage(2 /* LUA_GCCOLLECT */);
}

// Calls the global Lua function, when it exists, with the script object of the scene's handle.
void NotifySceneScripts(const char* function, const HandleBase& scene) {
    lua_State* L = LuaState();
    if (!L) return;
    const int top = lua_gettop(L);
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    if (!ScriptObject::PushForHandle(L, scene)) lua_pushnil(L);
    ScriptManager::ProtectedCall(L, 1, 0);
    lua_settop(L, top);
}

String NameForMessage(const HandleBase& handle) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    return record ? record->GetNameForMessage() : String("(none)");
}

void RunRequestText(const String& text) {
    if (!text.empty() && LuaState()) ScriptManager::ExecuteString(text);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Requests

DCArray<Symbol>& Scene::PendingSceneRemovals() {
    static DCArray<Symbol> removals;
    return removals;
}

void Scene::RequestRemove(const Symbol& name) {
    if (Symbol* slot = PendingSceneRemovals().AddElement()) *slot = name;
}

void Scene::NotifyPreOpen(const String& name) {
    lua_State* L = LuaState();
    if (!L) return;
    const int top = lua_gettop(L);
    lua_getglobal(L, "EngineOnScenePreOpen");
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_pushlstring(L, name.c_str(), name.size());
    ScriptManager::ProtectedCall(L, 1, 0);
    lua_settop(L, top);
    PropertySet::FlushPendingCallbacks();
}

// ---------------------------------------------------------------------------------------------------------
// Open and close

void Scene::Open() {
    if (mbActive) {
        ConsoleMessage(1, kOpenChannel, "Scene %s is open already", mName.c_str());
        return;
    }
    mbClosing = false;
    // The scene stays loaded while it is open.
    if (mpHandleObjectInfo) {
        mpHandleObjectInfo->ModifyRefCount(+1);
        mpHandleObjectInfo->ModifyLockCount(+1);
    }
    PushSceneCameraLayer(*this);

    if (AgentInfo* own = FindAgentInfo(Symbol(mName))) {
        if (!own->mpAgent) CreateAgentFromInfo(own);
        mpSceneAgent = own->mpAgent;
    }
    LockReferencedScenes();
    AddReferencedSceneAgents();

    mAgentList.ForEach([&](AgentInfo* info) {
        if (info->mpAgent || info->mhSourceScene.IsLoaded()) return;
        bool transient = false;
        info->mAgentSceneProps.GetKeyValue(AgentSceneKeys::Transient(), transient, PropertySet::eWithParents);
        if (transient) return;
        // The visible key is made while the agent's sets are still in the cache; the set-up step then finds
        // it there. Nothing between here and that step runs a script or changes these sets.
        if (Ptr<Agent> agent = CreateAgentFromInfo(info)) Agent::InitVisibleKey(agent.Get());
    });

    mbActive = true;
    OpenSceneList().PushBack(this);
    PlaceInOpenSceneList(this);
    Agent::SetupPendingAgents();
    EnsureDefaultLightGroup(*this);
}

void Scene::Close() {
    // A destroy callback that closes this scene again (SceneRemoveAll) leaves the close under way to finish.
    if (mbInClose) return;
    mbInClose = true;
    mbClosing = true;
    mCameraChangeCallbacks.clear();
    // Controllers that are finished or no longer referenced end before the agents they drive.
    CollectScriptGarbage();
    PlaybackController::UpdateAllNoTime();
    ReleaseSceneSounds(*this);
    DeleteSceneLightGroups(*this);
    mbRenderListsChanged = true;
    if (mbActive) UnlockReferencedScenes();
    UnlinkAllReferencedParents();
    DeleteQueuedAgents();
    mpSceneAgent = nullptr;
    mpAudioPlayerOrigin = nullptr;
    mpAudioListener = nullptr;

    DestroyAllAgents(true);
    PropertySet::FlushPendingCallbacks();
    if (SceneSubsystemHandlers::spSceneAgentsGone) SceneSubsystemHandlers::spSceneAgentsGone(*this);

    RemoveFromOpenSceneList(this);
    DeleteSceneCameraLayers(*this);
    const bool wasActive = mbActive;
    mbActive = false;
    mbInClose = false;
    if (wasActive && mpHandleObjectInfo) {
        HandleObjectInfo* record = mpHandleObjectInfo;
        record->ModifyLockCount(-1);
        record->ModifyRefCount(-1);
    }
}

void Scene::RemoveAllScenes() {
    StopCrossSceneActivity();
    // Moves end quietly: nobody is left to hear of them.
    Physics::StopAllMovingAgents(false);
    LinkedList<Scene>& list = OpenSceneList();
    while (Scene* scene = list.GetHead()) {
        scene->Close();
        // Close always takes the scene off the list; this only guards the loop.
        list.Remove(scene);
    }
    // Triggers of agents outside every scene forget what they held too.
    Trigger::ClearAll();
}

// ---------------------------------------------------------------------------------------------------------
// The per-frame step

void Scene::UpdateScenes() {
    // The frame time carries the global time scale already; each scene adds its own.
    const float frameTime = FrameClock::Get().GetFrameTime();
    OpenSceneList().ForEach([&](Scene* scene) { scene->mPreloadTimer.mTime += scene->mTimeScale * frameTime; });
    OpenSceneList().ForEach([](Scene* scene) { scene->DeleteQueuedAgents(); });

    ResourceAddress openAddress;
    String openText;
    const bool requested = GetPendingOpen(&openAddress, &openText);
    const bool openPending =
        requested && openAddress.GetKind() != eResourceScheme_None && !openAddress.GetName().IsEmpty();
    if (requested && !openPending) ClearPendingOpen(); // an empty name is no open
    if (openPending) {
        ObjectCache::LoadThrottle(true);
        CollectScriptGarbage();
        ClearPendingPreloadRequests();
    } else if (PendingSceneRemovals().GetSize() > 0) {
        CollectScriptGarbage();
        ClearPendingPreloadRequests();
    }

    if (LuaState()) {
        if (openPending) {
            ClearPendingOpen();
            // Sound reads the audio buses' agent while it is still alive.
            if (SceneSubsystemHandlers::spBeforeScenesReplaced) SceneSubsystemHandlers::spBeforeScenesReplaced();
            RemoveAllScenes();
            Handle<Scene> handle(openAddress);
            if (Scene* scene = handle.GetObject()) {
                if (SceneSubsystemHandlers::spSceneOpening) SceneSubsystemHandlers::spSceneOpening(openAddress);
                // What the new scene does not use from here on may go once its package has loaded.
                EngineCounters::AdvanceForSceneOpen();
                scene->Open();
                RunRequestText(openText);
                NotifySceneScripts("EngineOnSceneOpenFinished", handle);
                ClearActiveSubtitles();
                // A scene need not come with a preload package.
                PreloadPackage::RuntimeDataScene* package = scene->mhPreloadPackage.GetObjectIfPresent();
                if (package) package->Preload(0.0f, 0, true);
                scene->PreloadAgentResources();
                if (package) ObjectCache::UnloadStale(1, true);
            } else {
                ConsoleMessage(1, kOpenChannel, "Scene %s could not be opened", NameForMessage(handle).c_str());
            }
        }

        // Requests queued by the notifications below wait for the next step.
        DCArray<AddSceneInfo> adds;
        std::swap(adds, PendingSceneAdds());
        for (const AddSceneInfo& add : adds) {
            Handle<Scene> handle(add.mSceneAddress);
            Scene* scene = handle.GetObject();
            if (!scene) {
                ConsoleMessage(1, kOpenChannel, "Scene %s could not be added", NameForMessage(handle).c_str());
                continue;
            }
            if (!scene->mbActive) {
                scene->Open();
                if (PreloadPackage::RuntimeDataScene* package = scene->mhPreloadPackage.GetObjectIfPresent())
                    package->Preload(0.0f, -1, false);
                scene->PreloadAgentResources();
            }
            RunRequestText(add.mName);
            NotifySceneScripts("EngineOnSceneAddFinished", handle);
        }
    }

    DCArray<Symbol> removals;
    std::swap(removals, PendingSceneRemovals());
    for (const Symbol& name : removals)
        if (Scene* scene = FindScene(name)) scene->Close();
}
