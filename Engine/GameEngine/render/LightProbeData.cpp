#include "GameEngine/render/LightProbeData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

namespace {

// The file is the five members in order: nothing is added to the default streaming.
int32_t StreamProbeData(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    return MetaDefaultStreamMembers(object, type, member, userData);
}

int32_t AssignProbeName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* name = static_cast<const String*>(userData);
    if (object && name) {
        try {
            static_cast<LightProbeData*>(object)->mName = *name;
        } catch (...) {
            // The name is only for messages; the probes load without it.
        }
    }
    return eMetaOp_Succeed;
}

} // namespace

void MetaTypeSetUp<LightProbeData>::Describe(MetaTypeBuilder<LightProbeData>& b) {
    b.Extension("probe");
    b.Member("mName", &LightProbeData::mName);
    b.Member("mTetrahedra", &LightProbeData::mTetrahedra);
    b.Member("mVertices", &LightProbeData::mVertices);
    b.Member("mHullRays", &LightProbeData::mHullRays);
    b.Member("mProbeSH", &LightProbeData::mProbeSH);
    b.Operation(MetaOperation_StreamMembers, &StreamProbeData);
    b.Operation(MetaOperation_AssignName, &AssignProbeName);
}

void MetaTypeSetUp<LightProbeData::Tetrahedra>::Describe(MetaTypeBuilder<LightProbeData::Tetrahedra>& b) {
    b.Member("mPointIndex", &LightProbeData::Tetrahedra::mPointIndex);
    b.Member("mNeighbourIndex", &LightProbeData::Tetrahedra::mNeighbourIndex);
    b.Member("mMatrix", &LightProbeData::Tetrahedra::mMatrix);
}

void MetaTypeSetUp<LightProbeData::ProbeSH>::Describe(MetaTypeBuilder<LightProbeData::ProbeSH>& b) {
    b.Member("mRed", &LightProbeData::ProbeSH::mRed);
    b.Member("mGreen", &LightProbeData::ProbeSH::mGreen);
    b.Member("mBlue", &LightProbeData::ProbeSH::mBlue);
}
