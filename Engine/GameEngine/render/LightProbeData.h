#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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
