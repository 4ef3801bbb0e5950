// The math value types against the same formulas written out on plain floats, over the same data in the
// same run: composing a million transforms, and a million quaternion slerps. The types should cost
// nothing over the plain code.
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Transform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kCount = 1000000;

struct PlainTransform {
    float rx, ry, rz, rw;
    float tx, ty, tz;
};

struct PlainQuaternion {
    float x, y, z, w;
};

// Four independent normal values, normalised, point in a uniformly random direction in four
// dimensions, which spreads the rotations evenly. Uniform components would crowd towards the
// corners of a cube.
Quaternion RandomRotation(std::mt19937& rng) {
    std::normal_distribution<float> n(0.0f, 1.0f);
    return Quaternion(n(rng), n(rng), n(rng), n(rng)).Normalize();
}

// Inputs and results of both sides. Entry i of a plain array holds the same numbers as entry i of
// its typed counterpart.
struct Data {
    std::vector<Transform> a, b, out;
    std::vector<PlainTransform> plainA, plainB, plainOut;
    std::vector<Quaternion> qa, qb, qOut;
    std::vector<PlainQuaternion> pa, pb, pOut;
    std::vector<float> t;

    Data() {
        // The fixed seed gives the same data on every run of a build.
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> u(-10.0f, 10.0f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < kCount; ++i) {
            const Transform ta(RandomRotation(rng), Vector3(u(rng), u(rng), u(rng)));
            const Transform tb(RandomRotation(rng), Vector3(u(rng), u(rng), u(rng)));
            a.push_back(ta);
            b.push_back(tb);
            // Copied from the values just made, not drawn again, since further draws would give
            // the plain side other inputs.
            plainA.push_back({ta.mRot.x, ta.mRot.y, ta.mRot.z, ta.mRot.w, ta.mTrans.x, ta.mTrans.y, ta.mTrans.z});
            plainB.push_back({tb.mRot.x, tb.mRot.y, tb.mRot.z, tb.mRot.w, tb.mTrans.x, tb.mTrans.y, tb.mTrans.z});
            const Quaternion q1 = RandomRotation(rng), q2 = RandomRotation(rng);
            qa.push_back(q1);
            qb.push_back(q2);
            pa.push_back({q1.x, q1.y, q1.z, q1.w});
            pb.push_back({q2.x, q2.y, q2.z, q2.w});
            t.push_back(unit(rng));
        }
        // Sized up front, so the timed loops write by index and never allocate.
        out.resize(kCount);
        plainOut.resize(kCount);
        qOut.resize(kCount);
        pOut.resize(kCount);
    }
};

// The first benchmark to call this pays for the build, before its timed loop begins.
Data& TheData() {
    static Data data;
    return data;
}

void TransformCompose(benchmark::State& state) {
    Data& d = TheData();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) d.out[i] = d.a[i] * d.b[i];
        // Makes the compiler assume the results in memory are read, so it cannot drop the stores
        // or the loop.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void TransformComposePlain(benchmark::State& state) {
    Data& d = TheData();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            const PlainTransform& a = d.plainA[i];
            const PlainTransform& b = d.plainB[i];
            PlainTransform& o = d.plainOut[i];
            // Rotation b * a.
            o.rx = b.rw * a.rx + b.rx * a.rw + b.ry * a.rz - b.rz * a.ry;
            o.ry = b.rw * a.ry + b.ry * a.rw + b.rz * a.rx - b.rx * a.rz;
            o.rz = b.rw * a.rz + b.rz * a.rw + b.rx * a.ry - b.ry * a.rx;
            o.rw = b.rw * a.rw - b.rx * a.rx - b.ry * a.ry - b.rz * a.rz;
            // a's translation turned by b's rotation, plus b's translation.
            const float cx = (b.ry * a.tz - b.rz * a.ty) * 2.0f;
            // The c terms are twice the cross product of b's vector part with a's translation.
            const float cy = (b.rz * a.tx - b.rx * a.tz) * 2.0f;
            const float cz = (b.rx * a.ty - b.ry * a.tx) * 2.0f;
            // The e terms cross b's vector part with c. The turned vector is then v + w * c + e,
            // which holds only for a unit quaternion and avoids building a matrix.
            const float ex = b.ry * cz - b.rz * cy;
            const float ey = b.rz * cx - b.rx * cz;
            const float ez = b.rx * cy - b.ry * cx;
            // For a translation of (1, 0, 0) and b a quarter turn about z (rz = rw = 0.7071), cy
            // is 1.4142 and ex is -1, so the result is (0, 1, 0) plus b's translation.
            o.tx = a.tx + b.rw * cx + ex + b.tx;
            o.ty = a.ty + b.rw * cy + ey + b.ty;
            o.tz = a.tz + b.rw * cz + ez + b.tz;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void QuaternionSlerp(benchmark::State& state) {
    Data& d = TheData();
    for (auto _ : state) {
        // The result goes out through the third argument, straight into the output array.
        for (int i = 0; i < kCount; ++i) d.qa[i].Slerp(d.qb[i], d.t[i], d.qOut[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void QuaternionSlerpPlain(benchmark::State& state) {
    Data& d = TheData();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            const PlainQuaternion& a = d.pa[i];
            // A copy, unlike a, because it may be negated below; through a reference the stored
            // input would change and later iterations would take another branch.
            PlainQuaternion b = d.pb[i];
            const float t = d.t[i];
            float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
            // q and -q are the same rotation, so negating b picks the shorter arc: a dot of -0.8
            // (143 degrees) becomes 0.8 (37 degrees).
            if (dot < 0.0f) {
                b = {-b.x, -b.y, -b.z, -b.w};
                dot = -dot;
            }
            float s0, s1;
            // Keeps nearly equal rotations, under about 0.0014 radians apart, away from a division
            // by a sine near zero. A dot that rounding pushed above 1 also fails this test, so
            // acos never gets it.
            if (1.0f - dot > 1e-6f) {
                const float theta = std::acos(dot);
                const float sinTheta = std::sin(theta);
                // At 90 degrees and t = 1/3 the weights are 0.866 and 0.5, whose squares add up to
                // 1, so the result keeps unit length.
                s0 = std::sin((1.0f - t) * theta) / sinTheta;
                s1 = std::sin(t * theta) / sinTheta;
            } else {
                // Across so small an angle linear weights shorten the result by at most about
                // 2.5e-7, so it is not normalised again.
                s0 = 1.0f - t;
                s1 = t;
            }
            d.pOut[i] = {s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w};
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Each pair runs twice, interleaved, so that neither side is favoured by running first.
BENCHMARK(TransformCompose)->Unit(benchmark::kMillisecond);
BENCHMARK(TransformComposePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(QuaternionSlerp)->Unit(benchmark::kMillisecond);
BENCHMARK(QuaternionSlerpPlain)->Unit(benchmark::kMillisecond);
// Second round under the same names, so the report shows two rows for each benchmark; a gap
// between them tells how noisy the run was.
BENCHMARK(TransformCompose)->Unit(benchmark::kMillisecond);
BENCHMARK(TransformComposePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(QuaternionSlerp)->Unit(benchmark::kMillisecond);
BENCHMARK(QuaternionSlerpPlain)->Unit(benchmark::kMillisecond);

} // namespace
