#pragma once

#include "GameEngine/core/Matrix4.h"

class Scene;

// The particle simulation of one scene, made by the scene on first request and deleted with it.
//
// Not built yet: no emitter registers, so the frame step moves nothing.
class ParticleManager {
public:
    explicit ParticleManager(Scene* scene) : mpScene(scene) {}

    // Advances the scene's particles for a frame seen through `view`.
    void Update(const Matrix4& view, float frameTime) {
        ++mUpdateCount;
        (void)view;
        (void)frameTime;
    }

    Scene* mpScene = nullptr;
    int32_t mUpdateCount = 0; // frames stepped, for the scene's tests
};
