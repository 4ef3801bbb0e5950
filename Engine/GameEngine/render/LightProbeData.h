#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstddef>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The probe light at one place: the nine coefficients blended from the corners of the cell that holds it
// (red, green, blue and a fourth float left 0), the corner weights as computed, and the cell, where the next
// walk starts.
struct LightProbeSample {
    float mCoefficients[9][4] = {};
    float mWeights[4] = {};
    int32_t mCellIndex = -1;
};

// The light probes of a scene ("probe" files): probe positions with the light each one saw, as nine
// spherical-harmonic coefficients per channel, and the cells that join them. Sampling the probes is the
// renderer's; this is the data as files hold it.
class LightProbeData {
public:
    // One cell: four probes (a negative fourth index marks an outer cell, the triangle of the first three
    // pushed out along their hull rays), the cell across each face, and the matrix that turns a position
    // relative to the fourth probe into three barycentric weights.
    struct Tetrahedra {
        SArray<int, 4> mPointIndex;
        SArray<int, 4> mNeighbourIndex;
        Matrix4 mMatrix;

    };
    // The light of one probe.
    struct ProbeSH {
        SArray<float, 9> mRed;
        SArray<float, 9> mGreen;
        SArray<float, 9> mBlue;

    };

    // Finds the cell holding `position`, walking from the sample's cell, and blends its corners' light into
    // the sample. An empty set answers a zero sample; the answer is always finite.
    void Interpolate(const Vector3& position, LightProbeSample& sample) const;

    // Replaces the cells by inner cells over the given probe quadruples, computing each cell's matrix and the
    // cells across its faces (-1 where a face is on the outside). Refuses, leaving the set as it was and
    // saying why in `error`, a quadruple with a probe that does not exist or with four probes on a plane.
    bool SetInnerCells(const std::vector<std::array<int32_t, 4>>& cells, std::string* error);

    // The file's bytes, written by the stream operation; empty when writing failed.
    std::vector<uint8_t> WriteBytes();
    // Reads a probe file into this object; on any failure the object is left as it was.
    bool ReadBytes(const uint8_t* data, size_t size, const char* name);

    String mName;
    DCArray<Tetrahedra> mTetrahedra;
    DCArray<Vector3> mVertices;
    DCArray<Vector3> mHullRays; // one per probe
    DCArray<ProbeSH> mProbeSH;  // one per probe
};

template <>
struct MetaTypeName<LightProbeData> {
    static constexpr auto kName = MetaName("LightProbeData");
};
template <>
struct MetaTypeSetUp<LightProbeData> {
    static void Describe(MetaTypeBuilder<LightProbeData>& b);
};
template <>
struct MetaTypeName<LightProbeData::Tetrahedra> {
    static constexpr auto kName = MetaName("LightProbeData::Tetrahedra");
};
template <>
struct MetaTypeSetUp<LightProbeData::Tetrahedra> {
    static void Describe(MetaTypeBuilder<LightProbeData::Tetrahedra>& b);
};
template <>
struct MetaTypeName<LightProbeData::ProbeSH> {
    static constexpr auto kName = MetaName("LightProbeData::ProbeSH");
};
template <>
struct MetaTypeSetUp<LightProbeData::ProbeSH> {
    static void Describe(MetaTypeBuilder<LightProbeData::ProbeSH>& b);
};
