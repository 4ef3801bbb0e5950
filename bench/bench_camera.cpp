// Camera queries on a camera that did not move against reading a matrix that is already there (the lazy
// rebuild should cost a flag test), and a million world-to-screen conversions against the same formula
// written out on plain floats.
#include "GameEngine/scene/Camera.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kCount = 1000000;
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// Every benchmark here shares this one camera. It is made on first use and not deleted, so it
// stays valid until the program ends.
Camera& StillCamera() {
    static Camera* camera = [] {
        auto* c = new Camera();
        c->SetFieldOfView(60.0f);
        c->SetNearClip(0.01f);
        c->SetFarClip(200.0f);
        c->SetAspectRatioSetting(16.0f / 9.0f);
        Quaternion q;
        q.SetEuler(0.2f, 0.7f, 0.0f);
        c->SetTransform(Transform(q, Vector3(1, 2, 3)));
        // The results are dropped: the two calls do the lazy rebuilds now, so the timed loops find
        // the view matrix and frustum up to date. They must come after all the setters.
        c->GetViewMatrix();
        c->GetFrustum();
        return c;
    }();
    return *camera;
}

void BM_CachedMatrixRead(benchmark::State& state) {
    Matrix4 cached = StillCamera().GetViewMatrix();
    const Matrix4* p = &cached;
    for (auto _ : state) {
        // Hides the pointer's value from the compiler, so the matrix element is loaded anew in
        // each iteration and not kept in a register.
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize((*p)[3][2]);
    }
}
BENCHMARK(BM_CachedMatrixRead);

void BM_GetViewMatrixStill(benchmark::State& state) {
    Camera& camera = StillCamera();
    for (auto _ : state) benchmark::DoNotOptimize(camera.GetViewMatrix()[3][2]);
}
BENCHMARK(BM_GetViewMatrixStill);

void BM_GetFrustumStill(benchmark::State& state) {
    Camera& camera = StillCamera();
    for (auto _ : state) benchmark::DoNotOptimize(camera.GetFrustum().mPlanes[0].mD);
}
BENCHMARK(BM_GetFrustumStill);

struct Points {
    std::vector<Vector3> in, out;
    Points() {
        // A fixed seed gives the same points in every run.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-50.0f, 50.0f);
        in.resize(kCount);
        out.resize(kCount);
        for (Vector3& p : in) p = Vector3(u(rng), u(rng), u(rng));
    }
};

Points& Data() {
    static Points points;
    return points;
}

void BM_WorldToScreen(benchmark::State& state) {
    const Camera& camera = StillCamera();
    Points& d = Data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) d.out[i] = camera.WorldToScreen(d.in[i], kWidth, kHeight);
        benchmark::DoNotOptimize(d.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_WorldToScreen)->Unit(benchmark::kMillisecond);

void BM_WorldToScreenPlainFloats(benchmark::State& state) {
    const Transform& t = StillCamera().GetTransform();
    // Negating x, y and z inverts a unit quaternion, so the loop turns world directions into the
    // camera's space.
    const float qx = -t.mRot.x, qy = -t.mRot.y, qz = -t.mRot.z, qw = t.mRot.w;
    const float px = t.mTrans.x, py = t.mTrans.y, pz = t.mTrans.z;
    const float w = float(kWidth), h = float(kHeight);
    // The distance in pixels at which the view height fits the angle. The 60 must stay equal to
    // the field of view set in StillCamera.
    const float f = (h * 0.5f) / std::tan(60.0f * Camera::kFieldOfViewToRadians * 0.5f);
    Points& d = Data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            const float vx = d.in[i].x - px, vy = d.in[i].y - py, vz = d.in[i].z - pz;
            // Rotates without a matrix: t = 2 (q × v), then v + qw t + q × t.
            const float tx = 2.0f * (qy * vz - qz * vy), ty = 2.0f * (qz * vx - qx * vz),
                        tz = 2.0f * (qx * vy - qy * vx);
            const float lx = vx + qw * tx + (qy * tz - qz * ty);
            const float ly = vy + qw * ty + (qz * tx - qx * tz);
            float lz = vz + qw * tz + (qx * ty - qy * tx);
            // Keeps a point in the camera's own plane from dividing by zero.
            if (lz == 0.0f) lz = -0.000001f;
            // Dividing by width and height gives fractions of the screen: a point straight ahead,
            // with lx = ly = 0, lands at (0.5, 0.5). The depth is kept in z.
            d.out[i] = Vector3((w * 0.5f - lx * f / lz) / w, (h * 0.5f - ly * f / lz) / h, lz);
        }
        benchmark::DoNotOptimize(d.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_WorldToScreenPlainFloats)->Unit(benchmark::kMillisecond);

} // namespace
