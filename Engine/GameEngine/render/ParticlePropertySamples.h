#pragma once

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

struct MetaClassDescription;
struct MetaMemberEntry;
struct LightProbeSample;

// One baked step of a particle property animation: 12 floats, stored in files as held in memory.
struct ParticlePropertySample {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float reserved = 0.0f;
    float shape[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // 2x2, row-major
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(ParticlePropertySample) == 48);

// The equally spaced samples of one animation over a particle's life, in one 32-byte-aligned block that it
// alone owns. Evaluate only reads, so the vertex builders of several threads may share one object.
struct ParticlePropertySamples {
    static constexpr int32_t kSampleBytes = 48;

    ParticlePropertySamples() = default;
    ParticlePropertySamples(const ParticlePropertySamples&) = delete;
    ParticlePropertySamples& operator=(const ParticlePropertySamples&) = delete;
    ~ParticlePropertySamples() { Clear(); }

    void Clear();
    // n zeroed samples; false (and empty) for a negative or oversized count or when memory is short.
    bool Allocate(int32_t n);
    // The samples around x, mixed linearly; below 0 (or not a number) gives sample 0, from the last sample on
    // the last one. Without samples out is left alone.
    void Evaluate(ParticlePropertySample& out, float x) const;

    // The member, then the samples as one raw run. A read that cannot have its samples fails, empty.
    static int32_t StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

    ParticlePropertySample* samples = nullptr;
    int32_t mSampleCount = 0;
};

template <>
struct MetaTypeName<ParticlePropertySamples> {
    static constexpr auto kName = MetaName("ParticlePropertySamples");
};
template <>
struct MetaTypeSetUp<ParticlePropertySamples> {
    static void Describe(MetaTypeBuilder<ParticlePropertySamples>& b);
};

// What the light-buffer fill reads besides a light group instance's slots; the defaults are a particle
// bucket's, the mesh draw fills in its scene's values.
struct LightFillSettings {
    LightFillSettings() { worldMatrix.SetIdentity(); }

    Matrix4 worldMatrix;
    Color ambientColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    Color envTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float envIntensity = 0.0f;
    float envSaturation = 0.0f;
    const LightProbeSample* lightProbeSample = nullptr;
    Color reflectionTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float reflectionIntensity = 0.0f;
    int32_t reflectionTextureWidth = 0;
    float reflectionScale = 0.0f;
    bool lightmapped = false;
};
