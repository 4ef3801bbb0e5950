#pragma once

#include <vector>

class Scene;
class LightProbe;

// The light probes of one scene, made by the scene on first request and deleted with it.
class LightProbeSet {
public:
    explicit LightProbeSet(Scene* scene) : mpScene(scene) {}

    Scene* mpScene = nullptr;
    std::vector<LightProbe*> mProbes;
};
