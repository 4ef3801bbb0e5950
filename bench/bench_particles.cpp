// Particles: one simulation step of 100,000 particles under 4 attractors, a kill box of 6 planes and a
// collision plane, against the same maths over a plain array of structs; one view's fill of 100,000 particles
// (depth sort and vertex records), against std::sort of the depths and a memcpy of as many records as the fill
// writes; and spawning 1,000 particles into a warm bucket, which counts its heap allocations ("allocs" per
// iteration: the goal is 0).
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/particles/ParticleAffectorSet.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/scene/Agent.h"
#include "support/MetaRegistration.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace {

// Counts calls that reach the replaced operator new below; memory taken straight from malloc
// leaves it unchanged. BM_Spawn_1000 uses the difference between two readings, so allocations made
// during start-up don't matter.
std::atomic<int64_t> gAllocations{0};

} // namespace

// Every allocation of the program is counted; the pairs below stay on malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // Relaxed order is enough, since the count guards no other data. The default array form of
    // operator new forwards here, so vector storage and new[] are counted too.
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // A request for 0 bytes asks malloc for 1, because malloc(0) may return null, which would be
    // taken here for exhaustion and throw.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int32_t kParticles = 100000;

// Draws one particle from a 20-unit cube centred on z = -150. The lifespan of 1e9 is there so that
// ageing doesn't thin out the population while steps of 1e-4 are being timed.
ParticleSpawnRecord RecordAt(ParticleEmitterState* state, std::mt19937& rng) {
    std::uniform_real_distribution<float> place(-10.0f, 10.0f);
    std::uniform_real_distribution<float> speed(-1.0f, 1.0f);
    ParticleSpawnRecord r{};
    r.mpState = state;
    r.mPosition = Vector3(place(rng), place(rng), place(rng) - 150.0f);
    r.mVelocity = Vector3(speed(rng), speed(rng), speed(rng));
    r.mSizeX = r.mSizeY = 1.0f;
    r.mIntensity = r.mAlpha = r.mBounce = 1.0f;
    r.mLifespan = 1e9f;
    r.mSpriteRate = 10.0f;
    return r;
}

// The scene shared by the benchmarks. Member order matters: destruction runs in reverse, so the
// bucket goes before the affector set it points to and before the emitter state named in its spawn
// records.
struct World {
    Ptr<ParticleEmitterState> state;
    ParticleAffectorSet set{nullptr, Symbol("bench")};
    std::unique_ptr<ParticleBucket> bucket;

    World() {
        ScratchStack::InitDefault();
        LockedHeap::Create();
        testsupport::InstallMetaCore();
        state = new ParticleEmitterState();
        state->mGlobalAlpha = 1.0f;
        state->SetFadeNear(0.2f, 0.1f);
        // Starting depths, taken as -z, lie between 140 and 160, well inside the span from the
        // near fade at 0.2 to the far fade at 1000.
        state->SetFadeFar(1000.0f, 1001.0f);
        set.Rebuild();
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> place(-10.0f, 10.0f);
        for (int i = 0; i < 4; ++i)
            set.mAttractors.push_back({Vector3(place(rng), place(rng), place(rng) - 150.0f), 1.0f / 20.0f, 1.0f});
        // A kill box far away with "Kill Inside": six planes sharing a counter of 5.
        const Vector3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        // Each plane's positive side faces into a box reaching from 99 to 101 on each axis. For n
        // = (1,0,0) the test is -x + 101 >= 0, and for n = (-1,0,0) it is x - 99 >= 0. A particle
        // near the origin in x and y passes about half the planes and survives.
        for (const Vector3& n : normals) set.mKillPlanes.push_back({n * -1.0f, Dot(n, Vector3(100.0f, 100.0f, 100.0f)) + 1.0f, 0});
        set.mKillCounters.push_back(5);
        // The test is -y - 1000 >= 0, so the plane is reached at y = -1000. Particles start with y
        // between -10 and 10, which leaves the step paying for the test but not for a bounce.
        set.mCollisionPlanes.push_back({Vector3(0.0f, -1.0f, 0.0f), -1000.0f, 0.5f});
        set.mForce = Vector3(0.0f, -1.0f, 0.0f);
        ParticleBucketKey key;
        bucket = std::make_unique<ParticleBucket>(nullptr, key);
        bucket->mpAffectorSet = &set;
        bucket->mLayout = 0;
        // Bytes per vertex record. The fill benchmarks size their buffers with the same literal
        // 52, so a change here has to be made there as well.
        bucket->mVertexStride = 52;
        std::vector<ParticleSpawnRecord> records;
        for (int32_t i = 0; i < kParticles; ++i) records.push_back(RecordAt(state.Get(), rng));
        state->mLiveCount.fetch_add(kParticles);
        bucket->Emit(records.data(), kParticles);
    }
};

// Built on first use and kept until exit. The bucket's particles therefore carry over between
// benchmarks, and between repeated runs of one benchmark: later ones start from wherever the
// earlier simulation steps left them.
World& GetWorld() {
    static World world;
    return world;
}

// The baseline's particle: the entry's words with the state's values it reads held inline.
struct PlainParticle {
    // Filled by position in BM_Simulate_PlainArray, so reordering these fields without reordering
    // that list would silently mix up the floats.
    Vector3 position, velocity, teleport;
    float radius, bounce, lifespan, age;
    float timeScale, globalForce, globalAttraction, globalBounce;
};

// Advances the particles by t in one pass: age, kill planes, collision planes, then forces and
// movement, growing the bounds lo and hi from the survivors. With no survivors lo stays above hi.
// The caller keeps counters between calls so that its storage is reused.
void PlainSimulate(std::vector<PlainParticle>& particles, const ParticleAffectorSet& set, float t, Vector3& lo,
                   Vector3& hi, std::vector<uint32_t>& counters) {
    const float big = 3.4028235e38f;
    lo = Vector3(big, big, big);
    hi = Vector3(-big, -big, -big);
    counters.resize(set.mKillCounters.size());
    size_t i = 0;
    while (i < particles.size()) {
        PlainParticle& e = particles[i];
        const float dt = e.timeScale * t;
        e.age += dt;
        // Written as a negated comparison so that a particle dies when its age equals its
        // lifespan, and also when either value is NaN.
        bool dies = !(e.lifespan > e.age);
        if (!dies) {
            // The plane loop uses the counters up, so each particle needs a fresh copy.
            std::copy(set.mKillCounters.begin(), set.mKillCounters.end(), counters.begin());
            for (const ParticleKillPlaneParams& p : set.mKillPlanes) {
                if (Dot(p.mNormal, e.position) + p.mDistance < 0.0f) continue;
                // A group's counter is the number of its planes a particle may be on the positive
                // side of and still live. With 5, the sixth such plane kills; a particle at (0, 0,
                // -150) meets three, leaves the counter at 2 and lives.
                if (counters[size_t(p.mKillGroup)] == 0) {
                    dies = true;
                    break;
                }
                --counters[size_t(p.mKillGroup)];
            }
        }
        if (!dies)
            for (const ParticleCollisionPlaneParams& p : set.mCollisionPlanes) {
                const float side = Dot(p.mNormal, e.position) + p.mDistance;
                if (side < 0.0f) continue;
                const float speed2 = e.velocity.LengthSquared();
                const Vector3 u = speed2 < 1e-20f ? e.velocity : e.velocity * (1.0f / std::sqrt(speed2));
                // Distance back to the plane along the direction of travel. The clamp avoids
                // dividing by zero or a negative number when the particle moves along or against
                // the normal; side 0.001 then gives a depth of 1000, which kills it below.
                float depth = side / std::max(Dot(u, p.mNormal), 1e-6f);
                if (depth > 0.1f) {
                    dies = true;
                    break;
                }
                // Backs out slightly further than the penetration, so that rounding doesn't leave
                // the particle on the positive side.
                depth = depth * 1.01f + 0.001f;
                e.position = e.position - u * depth;
                // Mirrors the velocity about the plane, then scales it. With normal (0,-1,0) and
                // velocity (0,-2,0), g is -4 and the mirrored velocity (0,2,0); a combined bounce
                // of 0.5 makes it (0,1,0).
                const float g = -2.0f * Dot(p.mNormal, e.velocity);
                e.velocity = (e.velocity + p.mNormal * g) * (p.mBounce * e.bounce * e.globalBounce);
                break;
            }
        if (dies) {
            // The last particle fills the gap, and i stays put so that the moved one is still
            // processed in this step. The reference e must not be used after pop_back, as it may
            // have named the removed element.
            e = particles.back();
            particles.pop_back();
            continue;
        }
        Vector3 a = set.mForce * e.globalForce;
        for (const ParticleAttractorParams& p : set.mAttractors) {
            const Vector3 delta = p.mPosition - e.position;
            const float d2 = delta.LengthSquared();
            // At an attractor's centre the distance is replaced by 1, which avoids a division by
            // zero while the near-zero delta adds almost no pull.
            const float dist = d2 < 1e-20f ? 1.0f : std::sqrt(d2);
            // The pull fades linearly to zero at the radius: with an inverse radius of 0.05 and
            // strength 1, distance 5 gives 0.75 and distances from 20 upwards give 0.
            a = a + delta * (1.0f / dist) * (p.mStrength * std::max(0.0f, 1.0f - p.mInverseRadius * dist) * e.globalAttraction);
        }
        e.position = e.position + e.teleport;
        // Movement uses the velocity from before this step's acceleration; swapping this with the
        // next line would change the integration. The teleport offset above is added whole, not
        // scaled by dt.
        e.position = e.position + e.velocity * dt;
        e.velocity = e.velocity + a * dt;
        const Vector3 r(e.radius, e.radius, e.radius);
        const Vector3 pLo = e.position - r, pHi = e.position + r;
        lo = Vector3(std::min(lo.x, pLo.x), std::min(lo.y, pLo.y), std::min(lo.z, pLo.z));
        hi = Vector3(std::max(hi.x, pHi.x), std::max(hi.y, pHi.y), std::max(hi.z, pHi.z));
        ++i;
    }
}

void BM_Simulate_Bucket(benchmark::State& s) {
    World& world = GetWorld();
    for (auto _ : s) {
        world.bucket->Simulate(1e-4f);
        benchmark::DoNotOptimize(world.bucket->mBoundsMin);
    }
    s.counters["particles"] = world.bucket->GetCount();
}
BENCHMARK(BM_Simulate_Bucket)->Unit(benchmark::kMicrosecond);

void BM_Simulate_PlainArray(benchmark::State& s) {
    World& world = GetWorld();
    std::vector<PlainParticle> particles;
    // Copies the bucket's current particles, so the baseline starts from the same state and its
    // steps leave the shared world untouched.
    for (int32_t i = 0; i < world.bucket->GetCount(); ++i) {
        const ParticleBucket::Entry& e = world.bucket->GetEntry(i);
        const ParticleEmitterState& st = *e.mpState;
        particles.push_back({e.mPosition, e.mVelocity, st.mTeleportOffset, e.mRadius, e.mBounce, e.mLifespan, e.mAge,
                             st.mTimeScale, st.mGlobalForce, st.mGlobalAttraction, st.mGlobalBounce});
    }
    std::vector<uint32_t> counters;
    Vector3 lo, hi;
    for (auto _ : s) {
        PlainSimulate(particles, world.set, 1e-4f, lo, hi, counters);
        benchmark::DoNotOptimize(lo);
    }
    s.counters["particles"] = double(particles.size());
}
BENCHMARK(BM_Simulate_PlainArray)->Unit(benchmark::kMicrosecond);

void BM_FillView_Bucket(benchmark::State& s) {
    World& world = GetWorld();
    std::vector<uint8_t> memory(size_t(kParticles) * 52);
    ParticleViewFill fill;
    fill.mpOut = memory.data();
    // Counted in records, not bytes. There is room for all the particles, so the buffer isn't what
    // limits the number written.
    fill.mCapacity = kParticles;
    int32_t written = 0;
    for (auto _ : s) {
        written = world.bucket->FillVertices(fill);
        benchmark::DoNotOptimize(memory.data());
    }
    s.counters["written"] = written;
}
BENCHMARK(BM_FillView_Bucket)->Unit(benchmark::kMicrosecond);

void BM_FillView_SortAndCopy(benchmark::State& s) {
    World& world = GetWorld();
    // The same depths, and as many records as the fill writes (one draw's limit).
    std::vector<float> depths;
    for (int32_t i = 0; i < world.bucket->GetCount(); ++i) depths.push_back(-world.bucket->GetEntry(i).mPosition.z);
    const size_t records = std::min<size_t>(depths.size(), size_t(ParticleBucket::kMaxDrawnInstances));
    std::vector<uint8_t> source(records * 52, 1), memory(records * 52);
    std::vector<float> sorted;
    sorted.reserve(depths.size());
    for (auto _ : s) {
        // Restores the unsorted order each round, as otherwise later rounds would time sorting
        // sorted data. The reserve above keeps this assignment from allocating.
        sorted.assign(depths.begin(), depths.end());
        // Largest depth first, so the farthest particles come first.
        std::sort(sorted.begin(), sorted.end(), std::greater<float>());
        std::memcpy(memory.data(), source.data(), memory.size());
        benchmark::DoNotOptimize(memory.data());
        benchmark::DoNotOptimize(sorted.data());
    }
    s.counters["written"] = double(records);
}
BENCHMARK(BM_FillView_SortAndCopy)->Unit(benchmark::kMicrosecond);

void BM_Spawn_1000(benchmark::State& s) {
    World& world = GetWorld();
    ParticleBucket bucket(nullptr, ParticleBucketKey());
    std::mt19937 rng(3);
    std::vector<ParticleSpawnRecord> records;
    for (int i = 0; i < 1000; ++i) records.push_back(RecordAt(world.state.Get(), rng));
    bucket.Emit(records.data(), 1000); // warm: the entries' room exists from here on
    bucket.DropAll();
    // Read after the records are built and the bucket is warmed, which keeps those allocations out
    // of the result.
    const int64_t before = gAllocations.load();
    for (auto _ : s) {
        world.state->mLiveCount.fetch_add(1000);
        bucket.Emit(records.data(), 1000);
        bucket.DropAll();
    }
    // Averaged over the iterations, so a single regrowth in 1000 rounds shows as 0.001 rather than
    // 0.
    s.counters["allocs"] = benchmark::Counter(double(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Spawn_1000)->Unit(benchmark::kMicrosecond);

} // namespace
