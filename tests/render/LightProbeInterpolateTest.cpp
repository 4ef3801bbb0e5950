// Finding the probe cell that holds a point and blending its corners' light.

#include "GameEngine/render/LightProbeData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Four cubes per axis need five probes per axis, so the grid has 125 probes and 4 * 4 * 4 * 6 =
// 384 cells.
constexpr int32_t kGrid = 4; // cubes along each axis

// The light of each probe: a linear function of its position per coefficient and channel, so a blend with
// barycentric weights reproduces the function at the point itself.
float ProbeValue(const Vector3& p, int32_t k, int32_t channel) {
    // The added k is the same at all probes, so it comes back unchanged only when the blend
    // weights sum to 1. The differing factors per coefficient and channel make a mixed-up index
    // show as a wrong value.
    return (k + 1) * p.x - (channel + 1) * p.y + 0.5f * (k - channel) * p.z + float(k);
}

// Position, hull ray and light are parallel arrays under one probe index, so all three are pushed
// together. The ray stays zero for inner cells; a set with outer cells must overwrite it.
void AddProbe(LightProbeData& set, const Vector3& p) {
    set.mVertices.Push(p);
    set.mHullRays.Push(Vector3(0, 0, 0));
    LightProbeData::ProbeSH sh;
    for (int32_t k = 0; k < 9; ++k) {
        sh.mRed[k] = ProbeValue(p, k, 0);
        sh.mGreen[k] = ProbeValue(p, k, 1);
        sh.mBlue[k] = ProbeValue(p, k, 2);
    }
    set.mProbeSH.Push(sh);
}

// A grid of cubes, each split into six cells along its diagonal (the same way in every cube, so that
// faces match).
void BuildGrid(LightProbeData& set) {
    constexpr int32_t n = kGrid + 1;
    // The numbering must follow the push order below, x fastest and z slowest. Probe (1, 2, 3)
    // gets (3 * 5 + 2) * 5 + 1 = 86.
    auto index = [](int32_t x, int32_t y, int32_t z) { return (z * n + y) * n + x; };
    for (int32_t z = 0; z < n; ++z)
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) AddProbe(set, Vector3(float(x), float(y), float(z)));
    // Each row is an order in which to step along the axes from a cube's low corner to its high
    // corner. The six orders give six cells that fill the cube and share its diagonal.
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
                        // Each step moves one axis on and keeps the earlier moves. In the cube at
                        // the origin, the order 1, 0, 2 visits (0,0,0), (0,1,0), (1,1,0) and
                        // (1,1,1), which gives the cell 0, 5, 6, 31.
                        ++at[order[step]];
                        cell[size_t(step + 1)] = index(at[0], at[1], at[2]);
                    }
                    cells.push_back(cell);
                }
    std::string error;
    // A fatal assertion leaves only this helper, not the test that called it, and it requires the
    // helper to return void.
    ASSERT_TRUE(set.SetInnerCells(cells, &error)) << error;
}

// Direct barycentric weights of q in an inner cell, in double precision.
void DirectWeights(const LightProbeData& set, int32_t cell, const Vector3& q, double w[4]) {
    const auto& t = set.mTetrahedra[cell];
    const Vector3& p3 = set.mVertices[t.mPointIndex[3]];
    double e[3][3], d[3] = {double(q.x) - p3.x, double(q.y) - p3.y, double(q.z) - p3.z};
    for (int32_t i = 0; i < 3; ++i) {
        const Vector3& p = set.mVertices[t.mPointIndex[i]];
        e[i][0] = double(p.x) - p3.x;
        e[i][1] = double(p.y) - p3.y;
        e[i][2] = double(p.z) - p3.z;
    }
    // Solve d = w0 e0 + w1 e1 + w2 e2 by Cramer's rule.
    auto det = [](const double a[3], const double b[3], const double c[3]) {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
    };
    // This is six times the signed volume of the cell, and the divisions below need it to be
    // nonzero. For the grid's cells it is 1 or -1; the sign cancels in the quotients.
    const double all = det(e[0], e[1], e[2]);
    w[0] = det(d, e[1], e[2]) / all;
    w[1] = det(e[0], d, e[2]) / all;
    w[2] = det(e[0], e[1], d) / all;
    w[3] = 1.0 - w[0] - w[1] - w[2];
}

bool SampleIsFinite(const LightProbeSample& s) {
    for (const auto& c : s.mCoefficients)
        for (float v : c)
            if (!std::isfinite(v)) return false;
    for (float v : s.mWeights)
        if (!std::isfinite(v)) return false;
    return true;
}

// One outer cell over the triangle (0,0,0), (1,0,0), (0,1,0), facing +z, with rays along +z; `cubic` is
// the polynomial's constant row (A, B, C) and `kind` the fourth point index.
LightProbeData OuterCellSet(int32_t kind, float a, float b, float c, const Vector3& ray2 = Vector3(0, 0, 1)) {
    // The triangle's probes keep their linear light, while the zero rays pushed by `AddProbe` are
    // replaced below, because an outer cell reaches outwards along them.
    LightProbeData set;
    AddProbe(set, Vector3(0, 0, 0));
    AddProbe(set, Vector3(1, 0, 0));
    AddProbe(set, Vector3(0, 1, 0));
    set.mHullRays[0] = Vector3(0, 0, 1);
    set.mHullRays[1] = Vector3(0, 0, 1);
    set.mHullRays[2] = ray2;
    LightProbeData::Tetrahedra cell;
    cell.mPointIndex[0] = 0;
    cell.mPointIndex[1] = 1;
    cell.mPointIndex[2] = 2;
    // As the cases below use it, -1 selects a cubic t^3 + A t^2 + B t + C and -2 a quadratic A t^2
    // + B t + C.
    cell.mPointIndex[3] = kind;
    // With no neighbour on any side the walk cannot leave cell 0.
    for (int32_t i = 0; i < 4; ++i) cell.mNeighbourIndex[i] = -1;
    // Clearing the identity default leaves only the constant row, so the polynomial is the same
    // for all query points and its roots can be picked by hand.
    cell.mMatrix.SetZero();
    cell.mMatrix[3][0] = a;
    cell.mMatrix[3][1] = b;
    cell.mMatrix[3][2] = c;
    set.mTetrahedra.Push(cell);
    return set;
}

} // namespace

TEST(LightProbeInterpolate, TheWalkFindsTheCellABruteForceSearchFinds) {
    LightProbeData set;
    BuildGrid(set);
    ASSERT_EQ(set.mTetrahedra.GetSize(), kGrid * kGrid * kGrid * 6);
    // The fixed seed makes the engine deliver the same sequence on each run, so a failing step can
    // be repeated.
    std::mt19937 random(79);
    std::uniform_real_distribution<float> anywhere(0.0f, float(kGrid));
    std::normal_distribution<float> drift(0.0f, 0.2f);
    // The sample lives outside the loop on purpose: its cell index carries over, so each search
    // starts from the cell where the last one ended.
    LightProbeSample sample;
    Vector3 q(1.5f, 1.5f, 1.5f);
    for (int32_t i = 0; i < 2000; ++i) {
        // Mostly a slowly moving point, sometimes a jump across the set.
        if (i % 100 == 0) {
            q = Vector3(anywhere(random), anywhere(random), anywhere(random));
        } else {
            q = q + Vector3(drift(random), drift(random), drift(random));
            // The drift could carry the point out of the grid, where no inner cell holds it and
            // the brute force search would find nothing.
            q = Vector3(std::clamp(q.x, 0.0f, float(kGrid)), std::clamp(q.y, 0.0f, float(kGrid)),
                        std::clamp(q.z, 0.0f, float(kGrid)));
        }
        set.Interpolate(q, sample);
        SCOPED_TRACE(testing::Message() << "step " << i << " at " << q.x << ", " << q.y << ", " << q.z);
        ASSERT_GE(sample.mCellIndex, 0);
        ASSERT_LT(sample.mCellIndex, set.mTetrahedra.GetSize());
        bool someCellHolds = false;
        // The search only proves that some cell holds the point. Its index is not compared with
        // the walk's, because a point on a shared face belongs to several cells. The small
        // negative bound admits such points despite rounding.
        for (int32_t c = 0; c < set.mTetrahedra.GetSize() && !someCellHolds; ++c) {
            double w[4];
            DirectWeights(set, c, q, w);
            someCellHolds = w[0] >= -1e-5 && w[1] >= -1e-5 && w[2] >= -1e-5 && w[3] >= -1e-5;
        }
        ASSERT_TRUE(someCellHolds);
        double w[4];
        // The walk's own cell is judged by the independent weights, with a looser bound than above
        // because the walk works with float matrices.
        DirectWeights(set, sample.mCellIndex, q, w);
        for (int32_t j = 0; j < 4; ++j) {
            EXPECT_GE(w[j], -1e-4) << "the walk's cell holds the point, corner " << j;
            EXPECT_NEAR(sample.mWeights[j], w[j], 1e-4) << "corner " << j;
        }
        // Coefficients 0, 4 and 8 stand for the rest. Values reach 60 in the far corner (k = 8,
        // channel 0: 36 + 16 + 8), hence a tolerance wider than the one for weights.
        for (int32_t k = 0; k < 9; k += 4)
            for (int32_t ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(sample.mCoefficients[k][ch], ProbeValue(q, k, ch), 2e-3f) << "coefficient " << k;
    }
}

TEST(LightProbeInterpolate, APointOnASharedFaceStaysInTheFirstCell) {
    LightProbeData set;
    AddProbe(set, Vector3(0, 0, 0));
    AddProbe(set, Vector3(1, 0, 0));
    AddProbe(set, Vector3(0, 1, 0));
    AddProbe(set, Vector3(0, 0, 1));
    AddProbe(set, Vector3(0, 0, -1));
    std::string error;
    ASSERT_TRUE(set.SetInnerCells({{0, 1, 2, 3}, {0, 1, 2, 4}}, &error)) << error;
    // Neighbour i lies across the face opposite corner i. Both cells share the face 0, 1, 2, which
    // is opposite corner 3, so each names the other in slot 3.
    EXPECT_EQ(set.mTetrahedra[0].mNeighbourIndex[3], 1);
    EXPECT_EQ(set.mTetrahedra[1].mNeighbourIndex[3], 0);
    // The face 1, 2, 3 belongs to one cell only, and -1 marks the missing neighbour.
    EXPECT_EQ(set.mTetrahedra[0].mNeighbourIndex[0], -1);
    for (int32_t start : {0, 1}) {
        LightProbeSample sample;
        sample.mCellIndex = start;
        // The weights are 0.5, 0.25, 0.25 and 0 in both cells. A zero weight must count as inside;
        // if it sent the walk onwards, the two cells could hand the point back and forth.
        set.Interpolate(Vector3(0.25f, 0.25f, 0.0f), sample);
        EXPECT_EQ(sample.mCellIndex, start);
        EXPECT_NEAR(sample.mWeights[3], 0.0f, 1e-6f);
    }
    // Off the face the walk crosses to the other side.
    LightProbeSample sample;
    sample.mCellIndex = 0;
    // In cell 0 the fourth weight is now -0.25, so the walk goes through neighbour slot 3 into
    // cell 1, where all four weights are 0.25.
    set.Interpolate(Vector3(0.25f, 0.25f, -0.25f), sample);
    EXPECT_EQ(sample.mCellIndex, 1);
}

TEST(LightProbeInterpolate, OuterCells) {
    struct Case {
        const char* name;
        int32_t kind;
        float a, b, c;
        Vector3 ray2;
        Vector3 q;
        // False where the rays spread: the moved triangle then changes shape, and the weights
        // depend on which t was chosen.
        bool weightsKnown;
    };
    // The polynomials are t^2 - 5t with roots 0 and 5, t^3 - 8 with root 2, (t + 1)(t + 2)(t + 3)
    // with no root in front of the triangle, and t^2 + 1 with no real root. Where a positive root
    // exists it equals the height of the query point; the others must still give a finite sample.
    const Case cases[] = {
        {"a quadratic with roots 0 and z", -2, 1.0f, -5.0f, 0.0f, Vector3(0, 0, 1), Vector3(0.2f, 0.3f, 5.0f), true},
        {"a cubic with a root", -1, 0.0f, 0.0f, -8.0f, Vector3(0, 0, 1), Vector3(0.2f, 0.3f, 2.0f), true},
        {"a cubic with only negative roots", -1, 6.0f, 11.0f, 6.0f, Vector3(0, 0, 1), Vector3(0.2f, 0.3f, 2.0f), true},
        {"negative roots and spreading rays", -1, 6.0f, 11.0f, 6.0f, Vector3(0, 1, 1), Vector3(0.2f, 0.3f, 2.0f), false},
        {"a quadratic without real roots", -2, 1.0f, 0.0f, 1.0f, Vector3(0, 0, 1), Vector3(0.2f, 0.3f, 1.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LightProbeData set = OuterCellSet(c.kind, c.a, c.b, c.c, c.ray2);
        LightProbeSample sample;
        set.Interpolate(c.q, sample);
        EXPECT_TRUE(SampleIsFinite(sample));
        EXPECT_EQ(sample.mCellIndex, 0);
        // An outer cell has only three probes, so the fourth weight must not contribute.
        EXPECT_EQ(sample.mWeights[3], 0.0f);
        if (c.weightsKnown) {
            // Rays along z keep the triangle over the point wherever it moves.
            EXPECT_NEAR(sample.mWeights[0], 0.5f, 1e-5f);
            // At (0.2, 0.3) over the unit triangle the weights are 1 - 0.2 - 0.3 = 0.5 for the
            // origin, then 0.2 and 0.3.
            EXPECT_NEAR(sample.mWeights[1], 0.2f, 1e-5f);
            EXPECT_NEAR(sample.mWeights[2], 0.3f, 1e-5f);
            // The blend sees only the triangle's probes, so the light is that of the point dropped
            // to z = 0 and not of the point itself. For coefficient 4, channel 1 this is 5 * 0.2 -
            // 2 * 0.3 + 4 = 4.4.
            const Vector3 under(c.q.x, c.q.y, 0.0f);
            EXPECT_NEAR(sample.mCoefficients[4][1], ProbeValue(under, 4, 1), 1e-4f);
        }
    }
    // Behind the hull triangle the point belongs to the inner cell (none here: the walk stops).
    const LightProbeData set = OuterCellSet(-1, 0.0f, 0.0f, -8.0f);
    LightProbeSample sample;
    // With z at -1 the point lies on the inner side of the triangle, and neighbour -1 gives the
    // walk nowhere to go. The light then stays zero instead of being blended from the triangle.
    set.Interpolate(Vector3(0.2f, 0.3f, -1.0f), sample);
    EXPECT_EQ(sample.mWeights[3], -1.0f);
    EXPECT_TRUE(SampleIsFinite(sample));
    for (const auto& coefficient : sample.mCoefficients) EXPECT_EQ(coefficient[0], 0.0f);
}

TEST(LightProbeInterpolate, BrokenSetsGiveAFiniteSample) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as lambdas without captures convert to it.
        void (*spoil)(LightProbeData&);
        // The cell index the sample holds before the call, as if remembered from an earlier one;
        // it may point past the cells.
        int32_t start;
    };
    const Case cases[] = {
        {"no cells", [](LightProbeData& s) { s.mTetrahedra.Clear(); }, 0},
        {"no cells, a remembered cell", [](LightProbeData& s) { s.mTetrahedra.Clear(); }, 5},
        {"a neighbour past the cells", [](LightProbeData& s) { for (auto& t : s.mTetrahedra) for (int32_t i = 0; i < 4; ++i) t.mNeighbourIndex[i] = 9999; }, 0},
        {"a negative neighbour", [](LightProbeData& s) { for (auto& t : s.mTetrahedra) for (int32_t i = 0; i < 4; ++i) t.mNeighbourIndex[i] = -7; }, 0},
        {"a probe index past the probes", [](LightProbeData& s) { s.mTetrahedra[0].mPointIndex[2] = 1 << 30; }, 0},
        {"a negative probe index", [](LightProbeData& s) { s.mTetrahedra[0].mPointIndex[0] = -3; }, 0},
        {"fewer colours than probes", [](LightProbeData& s) { s.mProbeSH.Clear(); }, 0},
        {"a flat cell", [](LightProbeData& s) { s.mTetrahedra[0].mMatrix[0][0] = std::numeric_limits<float>::infinity(); }, 0},
        {"colours that are no numbers", [](LightProbeData& s) { for (auto& p : s.mProbeSH) p.mRed[0] = std::numeric_limits<float>::quiet_NaN(); }, 0},
        {"a remembered cell past the cells", [](LightProbeData&) {}, 123456},
        {"an outer cell without hull rays", [](LightProbeData& s) { s.mTetrahedra[0].mPointIndex[3] = -1; s.mHullRays.Clear(); }, 0},
        {"a flat outer triangle", [](LightProbeData& s) {
             // Turns cell 0 into an outer cell whose first two corners are the same probe, so its
             // triangle has no area and the weights cannot come from a plain division by it.
             s.mTetrahedra[0].mPointIndex[3] = -1;
             s.mTetrahedra[0].mPointIndex[1] = s.mTetrahedra[0].mPointIndex[0];
             s.mTetrahedra[0].mMatrix[3][2] = -1.0f; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightProbeData set;
        // Each case spoils a fresh grid, so damage from one does not reach the next.
        BuildGrid(set);
        c.spoil(set);
        // Two points inside the grid and one far outside, for which the walk must end at the
        // border or at the spoiled data.
        for (const Vector3& q : {Vector3(0.5f, 0.5f, 0.5f), Vector3(3.7f, 2.2f, 0.1f), Vector3(-50, 3, 200)}) {
            LightProbeSample sample;
            sample.mCellIndex = c.start;
            set.Interpolate(q, sample);
            EXPECT_TRUE(SampleIsFinite(sample));
            if (set.mTetrahedra.IsEmpty()) {
                // The remembered index is reset even when it was 5, so no stale cell outlives an
                // empty set.
                EXPECT_EQ(sample.mCellIndex, -1);
                for (const auto& coefficient : sample.mCoefficients)
                    for (float v : coefficient) EXPECT_EQ(v, 0.0f);
            } else {
                // The index must stay usable whatever the data, because the next call starts its
                // walk from it.
                EXPECT_GE(sample.mCellIndex, 0);
                EXPECT_LT(sample.mCellIndex, set.mTetrahedra.GetSize());
            }
        }
    }
}

TEST(LightProbeInterpolate, CellBuildingRefusesBadCells) {
    struct Case {
        const char* name;
        std::vector<std::array<int32_t, 4>> cells;
    };
    // Of the six probes added below, 0, 1, 2 and 4 all lie at z = 0 and enclose no volume. The
    // last list uses the face 0, 1, 2 three times, while a face can separate only two cells.
    const Case cases[] = {
        {"a probe that does not exist", {{0, 1, 2, 9}}},
        {"a negative probe", {{0, 1, -1, 3}}},
        {"four probes on a plane", {{0, 1, 2, 4}}},
        {"a repeated probe", {{0, 1, 1, 3}}},
        {"a face of three cells", {{0, 1, 2, 3}, {0, 1, 2, 5}, {0, 1, 2, 3}}},
    };
    for (const Case& c : cases) {
        LightProbeData set;
        for (const Vector3& p : {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1),
                                 Vector3(1, 1, 0), Vector3(0, 0, -1)})
            AddProbe(set, p);
        // A good cell goes in first, so a refused list has something to leave intact. The null
        // error pointer shows that the message is optional.
        ASSERT_TRUE(set.SetInnerCells({{0, 1, 2, 3}}, nullptr));
        std::string error;
        EXPECT_FALSE(set.SetInnerCells(c.cells, &error)) << c.name;
        // A refusal must also give its reason in the caller's string.
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(set.mTetrahedra.GetSize(), 1) << c.name << ": the set stays as it was";
    }
}
