// Lighting of a draw: the lighting block of one object with four selected lights, eight harmonic lights and
// a probe sample, against the same arithmetic as a plain function over plain arrays; and the probe walk of a
// slowly moving point over about 10,000 cells, against a scan of every cell. The walk counts the heap
// allocations it makes ("allocs" per iteration: the goal is 0).
#include "GameEngine/render/LightGroupInstance.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/LightProbeData.h"
#include "GameEngine/render/ObjectLightingBlock.h"
#include "GameEngine/render/ParticlePropertySamples.h"
#include "GameEngine/render/SphericalHarmonics.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace {

// The replaced operator new raises this count and BM_ProbeWalk reads it before and after its loop,
// so that benchmark reports a difference and not the process total. It is constant-initialised, so
// allocations made by other static initialisers before main already find it valid.
std::atomic<int64_t> gAllocations{0};

} // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The array form of new ends up here by default, but the overloads taking an alignment do not, so
// over-aligned allocations are not counted. Relaxed order is enough because the number guards no
// other data.
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would read as a failure here, so a request of zero bytes
    // takes one.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Blocks come from malloc above, so both forms of delete must be replaced along with new and hand
// them to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// ---- The lighting block ------------------------------------------------------------------------------------

struct LitObject {
    // Owns the twelve lights; the group keeps raw pointers to them. Growth of the vector moves the
    // unique_ptrs and not the lights, so pointers handed out earlier by make stay valid.
    std::vector<std::unique_ptr<LightInstance>> lights;
    LightGroupInstance group;
    LightFillSettings settings;
    LightProbeSample probe;

    LitObject() {
        // The fixed seed gives both lighting benchmarks the same lights, although each builds its
        // own LitObject.
        std::mt19937 rng(79);
        std::uniform_real_distribution<float> place(-3.0f, 3.0f);
        auto make = [&](int32_t type) {
            auto light = std::make_unique<LightInstance>(static_cast<Scene*>(nullptr));
            light->mLightType = LightType(type);
            light->cachedWorldTransform.mTrans = Vector3(place(rng), place(rng), place(rng));
            light->transformStale = false;
            light->effectiveColor = Color(0.8f, 0.7f, 0.5f, 0.1f);
            light->minDistance = 0.5f;
            light->mMaxDistance = 8.0f;
            light->rimIntensity = 0.5f;
            light->wrapAround = 0.25f;
            lights.push_back(std::move(light));
            return lights.back().get();
        };
        for (int32_t s = 0; s < 4; ++s) {
            group.slots[s].light = make(LightType::ePoint);
            // Only the last slot is below full weight, so one of the four lights also takes the
            // path that moves its remainder into the harmonics.
            group.slots[s].weight = s == 3 ? 0.5f : 1.0f;
        }
        for (int32_t i = 0; i < 8; ++i) {
            LightGroupInstance::SHLightEntry entry;
            entry.light = make(LightType::ePoint);
            group.pointShEntries.Push(entry);
        }
        group.boundingSphere.mRadius = 0.5f;
        for (int32_t k = 0; k < 9; ++k)
            for (int32_t c = 0; c < 3; ++c) probe.mCoefficients[k][c] = 0.1f * float(k + c);
        settings.worldMatrix.SetTranslation(Vector3(0.5f, 0.0f, 0.25f));
        // Points into this same object, so a LitObject has to stay where it was built while its
        // settings are in use.
        settings.lightProbeSample = &probe;
        settings.envTint = Color(1.0f, 0.9f, 0.8f, 1.0f);
        settings.envIntensity = 1.0f;
        settings.envSaturation = 0.8f;
        settings.reflectionScale = 6.0f;
    }
};

// The same lights as plain records.
struct PlainLight {
    float position[3];
    float color[4];
    float minDistance, maxDistance, diffuse, specular, rim, wrap;
};

// Everything PlainFill reads, held by value, so its timed loop follows no pointers. The probe rows
// are four floats wide to match the block copy in MakePlain, though PlainFill reads only the first
// three of each.
struct PlainObject {
    PlainLight slots[4];
    float weights[4];
    PlainLight entries[8];
    float probe[9][4];
    float centre[3];
    float radius;
};

// Runs once before timing. The centre and radius are not read from the lit object but repeat its
// literals: translation (0.5, 0, 0.25) and radius 0.5. A change in LitObject must be made here
// too, or the two benchmarks light different objects.
PlainObject MakePlain(const LitObject& lit) {
    PlainObject plain{};
    auto copy = [](const LightInstance& l, PlainLight& p) {
        p.position[0] = l.cachedWorldTransform.mTrans.x;
        p.position[1] = l.cachedWorldTransform.mTrans.y;
        p.position[2] = l.cachedWorldTransform.mTrans.z;
        // Relies on Color being four packed floats in the order PlainFill indexes them.
        std::memcpy(p.color, &l.effectiveColor, sizeof(p.color));
        p.minDistance = l.minDistance;
        p.maxDistance = l.mMaxDistance;
        p.diffuse = l.mDiffuseIntensity;
        p.specular = l.mSpecularIntensity;
        p.rim = l.rimIntensity;
        p.wrap = l.wrapAround;
    };
    for (int s = 0; s < 4; ++s) {
        copy(*lit.group.slots[s].light, plain.slots[s]);
        plain.weights[s] = lit.group.slots[s].weight;
    }
    for (int i = 0; i < 8; ++i) copy(*lit.group.pointShEntries[i].light, plain.entries[i]);
    std::memcpy(plain.probe, lit.probe.mCoefficients, sizeof(plain.probe));
    // centre[1] keeps the zero from the value initialisation above.
    plain.centre[0] = 0.5f;
    plain.centre[2] = 0.25f;
    plain.radius = 0.5f;
    return plain;
}

// Adds one light to the nine coefficients of all four channels. The direction is the one
// PlainReach leaves in toLight, so that call has to come first. The weights come from the engine's
// SH::BasisWeights, whose cost is therefore part of the baseline's time.
void PlainAddLight(float sh[9][4], const float d[3], const float color[4], float wrap) {
    float w[9];
    SH::BasisWeights(Vector3(d[0], d[1], d[2]), wrap, w);
    for (int i = 0; i < 9; ++i)
        for (int c = 0; c < 4; ++c) sh[i][c] += color[c] * w[i];
}

// Returns the mean of the squared falloffs at the near and far side of the object's sphere, and
// leaves the direction to the light in toLight. With distances 0.5 to 8, radius 0.5 and d = 4, the
// near side gives 1 - 3/7.5 = 0.6, the far side 1 - 4/7.5 = 0.467, and the result is about 0.289.
// It is zero once even the near side is out of range.
float PlainReach(const PlainLight& l, const float centre[3], float radius, float toLight[3]) {
    for (int a = 0; a < 3; ++a) toLight[a] = l.position[a] - centre[a];
    const float d = std::sqrt(toLight[0] * toLight[0] + toLight[1] * toLight[1] + toLight[2] * toLight[2]);
    // A light almost at the centre keeps its tiny unnormalised vector, which avoids a division by
    // zero.
    if (d * d >= 1e-20f)
        for (int a = 0; a < 3; ++a) toLight[a] /= d;
    const float range = std::max(l.maxDistance - l.minDistance, 0.01f);
    const float n = std::max(1.0f - std::max(d - radius - l.minDistance, 0.0f) / range, 0.0f);
    const float f = std::max(1.0f - std::max(d + radius - l.minDistance, 0.0f) / range, 0.0f);
    return (n * n + f * f) * 0.5f;
}

// Fills 37 rows of four floats. In the slot rows each column is one light; rows 5 to 13 take the
// harmonics, which are summed in a local array and copied in at the end. Rows that nothing writes
// stay zero from the memset.
void PlainFill(const PlainObject& o, float out[37][4]) {
    std::memset(out, 0, sizeof(float) * 37 * 4);
    float sh[9][4] = {};
    for (int s = 0; s < 4; ++s) {
        const PlainLight& l = o.slots[s];
        // Slots fill the columns backwards: slot 0 goes to column 3 and slot 3 to column 0.
        const int k = 3 - s;
        const float span = std::max(l.maxDistance - l.minDistance, 0.0f);
        // Together with the next row this is a linear ramp, row 0 + row 1 * distance. For
        // distances 0.5 and 8 the values are 1.0667 and -0.1333, which gives 1 at 0.5 and 0 at 8.
        out[0][k] = l.minDistance / span + 1.0f;
        out[1][k] = -1.0f / span;
        float color[4];
        for (int c = 0; c < 4; ++c) color[c] = l.color[c] * o.weights[s];
        for (int a = 0; a < 3; ++a) out[2 + a][k] = l.position[a];
        // The two wrap terms sum to 1: a wrap of 0.25 gives 0.8 and 0.2.
        out[14][k] = 1.0f / (l.wrap + 1.0f);
        out[15][k] = l.wrap / (l.wrap + 1.0f);
        for (int c = 0; c < 3; ++c) {
            out[23 + c][k] = color[c] * l.diffuse;
            out[26 + c][k] = color[c] * l.specular;
            out[29 + c][k] = color[c] * l.rim;
        }
        float toLight[3];
        if (o.weights[s] < 1.0f && PlainReach(l, o.centre, o.radius, toLight) > 0.0f) {
            float rest[4];
            // color already carries the slot weight, so the remainder is scaled by weight * (1 -
            // weight). For slot 3 a red of 0.8 becomes 0.4 and then 0.2, before the diffuse
            // factor. The reach only decides whether the light is added; it does not scale it.
            for (int c = 0; c < 4; ++c) rest[c] = color[c] * (1.0f - o.weights[s]) * l.diffuse;
            PlainAddLight(sh, toLight, rest, l.wrap);
        }
    }
    for (const PlainLight& l : o.entries) {
        float toLight[3];
        const float a = PlainReach(l, o.centre, o.radius, toLight);
        // Written as a negated test so that a NaN reach is skipped as well as zero.
        if (!(a > 0.0f)) continue;
        float color[4];
        for (int c = 0; c < 4; ++c) color[c] = l.color[c] * a * l.diffuse;
        PlainAddLight(sh, toLight, color, l.wrap);
    }
    for (int k = 0; k < 9; ++k) {
        const float* p = o.probe[k];
        const float lum = 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2];
        // 0.8 and the factors 1, 0.9, 0.8 repeat envSaturation and envTint from LitObject and must
        // change with them. For k = 0 the probe holds 0, 0.1, 0.2, so lum is 0.081 and green adds
        // (0.019 * 0.8 + 0.081) * 0.9 = 0.0866.
        for (int c = 0; c < 3; ++c) sh[k][c] += ((p[c] - lum) * 0.8f + lum) * (c == 0 ? 1.0f : c == 1 ? 0.9f : 0.8f);
        if (k < 4) out[34][k] = lum;
    }
    std::memcpy(&out[5], sh, sizeof(sh));
}

void BM_ObjectLightingBlock(benchmark::State& state) {
    LitObject lit;
    ObjectLightingBlock block;
    uint32_t flags = 0;
    for (auto _ : state) {
        BuildObjectLightingBlock(block, flags, lit.group, lit.settings);
        benchmark::DoNotOptimize(block.mRegisters);
        benchmark::DoNotOptimize(flags);
    }
}
BENCHMARK(BM_ObjectLightingBlock);

void BM_ObjectLightingBlock_PlainBaseline(benchmark::State& state) {
    LitObject lit;
    const PlainObject plain = MakePlain(lit);
    float out[37][4];
    for (auto _ : state) {
        PlainFill(plain, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ObjectLightingBlock_PlainBaseline);

// ---- The probe walk ----------------------------------------------------------------------------------------

constexpr int32_t kGrid = 12; // 12^3 cubes of 6 cells: 10,368 cells

// Built on the first call and kept until the process ends, so both probe benchmarks search the
// same cells. Vertices, hull rays and harmonics are parallel arrays with one entry per grid point,
// pushed with x running fastest; index() depends on that order.
const LightProbeData& ProbeGrid() {
    static const LightProbeData* sSet = [] {
        auto* set = new LightProbeData();
        constexpr int32_t n = kGrid + 1;
        auto index = [](int32_t x, int32_t y, int32_t z) { return (z * n + y) * n + x; };
        for (int32_t z = 0; z < n; ++z)
            for (int32_t y = 0; y < n; ++y)
                for (int32_t x = 0; x < n; ++x) {
                    set->mVertices.Push(Vector3(float(x), float(y), float(z)));
                    set->mHullRays.Push(Vector3());
                    LightProbeData::ProbeSH sh;
                    // The values grow linearly with position: point (1, 2, 3) holds 10 for k = 4.
                    for (int32_t k = 0; k < 9; ++k) sh.mRed[k] = sh.mGreen[k] = sh.mBlue[k] = float(x + y + z + k);
                    set->mProbeSH.Push(sh);
                }
        // Each order of the three axes is one path along the cube's edges from its lowest to its
        // highest corner, and the four points on it form a cell. In the first cube, order 0, 1, 2
        // gives vertices 0, 1, 14, 183. All six cells share the cube's diagonal, and since every
        // cube is split alike, the faces of neighbouring cubes match.
        const int32_t orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        std::vector<std::array<int32_t, 4>> cells;
        for (int32_t z = 0; z < kGrid; ++z)
            for (int32_t y = 0; y < kGrid; ++y)
                for (int32_t x = 0; x < kGrid; ++x)
                    for (const auto& order : orders) {
                        int32_t at[3] = {x, y, z};
                        std::array<int32_t, 4> cell;
                        cell[0] = index(at[0], at[1], at[2]);
                        for (int32_t step = 0; step < 3; ++step) {
                            ++at[order[step]];
                            cell[size_t(step + 1)] = index(at[0], at[1], at[2]);
                        }
                        cells.push_back(cell);
                    }
        set->SetInnerCells(cells, nullptr);
        return set;
    }();
    return *sSet;
}

// A point wandering slowly through the grid, a hundredth of a cube a step. The path is laid out before the
// timing, so that the walk and the scan are measured without the sines that trace it.
struct Wander {
    // Must stay a power of two, because Next() wraps with a mask.
    static constexpr size_t kSteps = 1 << 14;
    std::vector<Vector3> path;
    size_t at = 0;
    Wander() {
        path.reserve(kSteps);
        float t = 0.0f;
        for (size_t i = 0; i < kSteps; ++i) {
            t += 0.01f;
            // Each coordinate stays between 1 and 11, inside the grid's 0 to 12. A smaller kGrid
            // would need a smaller path.
            path.emplace_back(6.0f + 5.0f * std::sin(t * 0.31f), 6.0f + 5.0f * std::sin(t * 0.23f + 1.0f),
                              6.0f + 5.0f * std::cos(t * 0.17f));
        }
    }
    const Vector3& Next() {
        const Vector3& q = path[at];
        // The path is not closed: after the last step z jumps from about 1.4 back to 11, so one
        // query in 16,384 is far from the one before it.
        at = (at + 1) & (kSteps - 1);
        return q;
    }
};

void BM_ProbeWalk(benchmark::State& state) {
    const LightProbeData& set = ProbeGrid();
    LightProbeSample sample;
    Wander wander;
    // One untimed query before the count is read keeps the building of the grid, the path and the
    // first lookup out of the result. The same sample is then passed to every timed query.
    set.Interpolate(wander.Next(), sample);
    const int64_t before = gAllocations.load();
    for (auto _ : state) {
        set.Interpolate(wander.Next(), sample);
        benchmark::DoNotOptimize(sample.mCoefficients);
    }
    // The right side of the assignment is evaluated before the subscript, so the allocation for
    // the new counter entry is not included in the difference.
    state.counters["allocs"] = benchmark::Counter(double(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
    state.counters["cells"] = double(set.mTetrahedra.GetSize());
}
BENCHMARK(BM_ProbeWalk);

// The scan baseline: every cell's weights until one holds the point.
void BM_ProbeWalk_ScanBaseline(benchmark::State& state) {
    const LightProbeData& set = ProbeGrid();
    Wander wander;
    for (auto _ : state) {
        const Vector3& q = wander.Next();
        int32_t found = -1;
        // Scan all cells as a search without a start would, remembering the first that holds the point.
        for (int32_t c = 0; c < set.mTetrahedra.GetSize(); ++c) {
            const LightProbeData::Tetrahedra& cell = set.mTetrahedra[c];
            // Weights are measured from the cell's fourth vertex: the matrix gives the first three
            // and the fourth is what is left to make 1. The point is inside when none is negative.
            const Vector3 d = q - set.mVertices[cell.mPointIndex[3]];
            float w[4];
            for (int32_t j = 0; j < 3; ++j) w[j] = d.x * cell.mMatrix[0][j] + d.y * cell.mMatrix[1][j] + d.z * cell.mMatrix[2][j];
            w[3] = 1.0f - w[0] - w[1] - w[2];
            // A point on a shared face has a zero weight in both cells; the test on found keeps
            // the lower index.
            if (found < 0 && w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f && w[3] >= 0.0f) found = c;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ProbeWalk_ScanBaseline);

} // namespace
