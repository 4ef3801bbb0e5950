#pragma once

#include <cstdint>

class ResourceAddress;
class Scene;
template <int N>
class SoundEventName;

// What a scene's settings, opens and closes do in the subsystems above the scene. The slots are the scene's;
// each subsystem fills its own at start-up (render: RenderSceneHandlers, particles: ParticleSceneHandlers,
// sound: SoundSceneHandlers, online: OnlineSceneHandlers; the program installs them in one fixed order) and empties them at shutdown. An empty
// slot does nothing: the scene then goes on as if that subsystem were not there. Main thread only.
struct SceneSubsystemHandlers {
    // ---- Render ---------------------------------------------------------------------------------------------
    // Hands change bits to every render object of the scene (Scene::MarkRenderChanged).
    static inline void (*spAddRenderChangeFlags)(Scene& scene, uint32_t mask) = nullptr;
    // Passes a change value to every light of the scene (Scene::MarkLightsChangedOnAll).
    static inline void (*spMarkLightsChanged)(Scene& scene, int32_t value) = nullptr;
    // Whether a render feature is on; without the handler none is.
    static inline bool (*spIsRenderFeatureEnabled)(int32_t feature) = nullptr;

    // ---- Particles ------------------------------------------------------------------------------------------
    // The closing scene's agents are gone: its particles, which outlive their emitters only while the scene
    // is open, go too.
    static inline void (*spSceneAgentsGone)(Scene& scene) = nullptr;

    // ---- Sound ----------------------------------------------------------------------------------------------
    // The scene's event banks changed (mSettings.mEventBanks): the sound system holds those under its name.
    static inline void (*spEventBanksChanged)(Scene& scene) = nullptr;
    // The scene closes: the sound system lets go what it keeps under the scene's name.
    static inline void (*spSceneClosing)(Scene& scene) = nullptr;
    // A requested open is about to close every open scene: the sound system reads what it needs of their
    // agents while they live.
    static inline void (*spBeforeScenesReplaced)() = nullptr;
    // The reverb snapshot that the agent of the scene's reverb slot names (its reverb module's); false, and the
    // name left as it is, without one.
    static inline bool (*spReverbModuleEventName)(Scene& scene, SoundEventName<1>& name) = nullptr;

    // ---- Online ---------------------------------------------------------------------------------------------
    // A requested scene has loaded and is about to open: the session's event log records it.
    static inline void (*spSceneOpening)(const ResourceAddress& address) = nullptr;
};
