#include "GameEngine/scene/SceneRenderHooks.h"

#include <atomic>

namespace {
// Render may make its first state for a scene off the main thread (a loading mesh).
std::atomic<const SceneRenderHooks*> gInstalledHooks{nullptr};
} // namespace

const SceneRenderHooks* SceneRenderHooks::Get() { return gInstalledHooks.load(std::memory_order_acquire); }

void SceneRenderHooks::Install(const SceneRenderHooks* hooks) { gInstalledHooks.store(hooks, std::memory_order_release); }
