// Target of the light-probe (".probe") reader: the bytes are read the way a load reads them; a set that
// reads is written again, and a set that does not leaves the one it was read into untouched.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/render/LightProbeData.h"

#include <cmath>
#include <cstdlib>

int FuzzLightProbes(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    LightProbeData probes;
    probes.mName = "kept.probe";
    probes.mVertices.Push(Vector3(1.0f, 2.0f, 3.0f));
    if (!probes.ReadBytes(data, size, "fuzz.probe")) {
        // Nothing half-made: the set is the one we had.
        if (probes.mName != "kept.probe" || probes.mVertices.GetSize() != 1 || !probes.mTetrahedra.IsEmpty())
            std::abort();
        return 0;
    }
    probes.WriteBytes();
    // Whatever the cells say, sampling them ends with a finite sample and a cell of the set.
    LightProbeSample sample;
    for (const Vector3& at : {Vector3(0.2f, 0.2f, 0.2f), Vector3(-40.0f, 7.0f, 1e6f), Vector3(0.0f, 0.0f, 0.0f)}) {
        probes.Interpolate(at, sample);
        for (const auto& coefficient : sample.mCoefficients)
            for (float v : coefficient)
                if (!std::isfinite(v)) std::abort();
        for (float w : sample.mWeights)
            if (!std::isfinite(w)) std::abort();
        if (sample.mCellIndex >= probes.mTetrahedra.GetSize() || (sample.mCellIndex < 0 && !probes.mTetrahedra.IsEmpty()))
            std::abort();
    }
    return 0;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzLightProbeSeeds() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    LightProbeData empty;
    seeds.emplace_back("empty", empty.WriteBytes());
    // Four probes around the origin, one inner cell and one outer cell.
    LightProbeData cell;
    cell.mName = "cell.probe";
    const Vector3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        cell.mVertices.Push(corners[i]);
        cell.mHullRays.Push(corners[i] * -1.0f);
        LightProbeData::ProbeSH sh;
        for (int c = 0; c < 9; ++c) sh.mRed[c] = 0.1f * float(i + c);
        sh.mGreen[0] = 1.0f;
        sh.mBlue[8] = -0.5f;
        cell.mProbeSH.Push(sh);
    }
    LightProbeData::Tetrahedra inner;
    LightProbeData::Tetrahedra outer;
    for (int i = 0; i < 4; ++i) {
        inner.mPointIndex[i] = i;
        inner.mNeighbourIndex[i] = i == 0 ? 1 : -1;
        outer.mPointIndex[i] = i < 3 ? i : -1;
        outer.mNeighbourIndex[i] = i == 0 ? 0 : -1;
    }
    inner.mMatrix[3][0] = 0.5f;
    cell.mTetrahedra.Push(inner);
    cell.mTetrahedra.Push(outer);
    seeds.emplace_back("cell", cell.WriteBytes());
    return seeds;
}
