#pragma once

class Scene;

// What scene's own code asks of the render state render keeps in a scene (its registries, light groups and
// particle manager). Render lives above scene: it installs its answers when it first makes such state for a
// scene (a render object, a light, a light group...), and the program at start-up, so that scenes opened from
// then on get their default light group. Until then a scene has no render state, and the calls do nothing.
// The answers are never taken away: a scene may be dropped after shutdown and must still let go of its state.
struct SceneRenderHooks {
    // The scene is dropped: render lets go of everything it registered in it.
    void (*mReleaseRegistries)(Scene& scene) = nullptr;
    // The scene opened: its "default" light group exists from then on.
    void (*mEnsureDefaultLightGroup)(Scene& scene) = nullptr;
    // The scene closes: its light groups go, before its agents.
    void (*mDeleteLightGroups)(Scene& scene) = nullptr;

    // The installed answers, or null.
    static const SceneRenderHooks* Get();
    static void Install(const SceneRenderHooks* hooks);
};
