#include "GameEngine/render/LightProbeData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/DataStreamMemory.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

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

std::vector<uint8_t> LightProbeData::WriteBytes() {
    std::vector<uint8_t> bytes;
    MetaStream writer;
    if (!writer.OpenForWrite(ResourceAddress(Symbol(mName.empty() ? String("probes.probe") : mName)), nullptr))
        return bytes;
    const int32_t written =
        MetaPerformOperation(this, TypeDescriptionOf<LightProbeData>(), nullptr, MetaOperation_StreamMembers, &writer);
    Ptr<DataStream> stored;
    writer.CloseToStream(&stored);
    if (written != eMetaOp_Succeed || !stored || stored->GetSize() == 0 || stored->GetSize() > UINT32_MAX) return bytes;
    try {
        bytes.resize(size_t(stored->GetSize()));
    } catch (const std::bad_alloc&) {
        return {};
    }
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    if (!stored->Read(op) || op.mTransferred != bytes.size()) bytes.clear();
    return bytes;
}

bool LightProbeData::ReadBytes(const uint8_t* data, size_t size, const char* name) {
    Ptr<DataStream> source = CreateMemoryStream(Symbol(name ? name : "probes.probe"), 0x10000, eMemoryStreamAlloc_EngineHeap);
    if (!source) return false;
    if (size > 0) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(data);
        op.mSize = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
        op.mOffset = 0;
        if (!source->Write(op)) return false;
    }
    MetaStream stream;
    if (!stream.Open(source, eMetaStream_Read, nullptr)) return false;
    // Read into a fresh set: a damaged file leaves this one whole.
    LightProbeData read;
    MetaClassDescription* type = TypeDescriptionOf<LightProbeData>();
    const bool ok = MetaPerformOperation(&read, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed;
    stream.Close();
    if (!ok) return false;
    std::swap(mName, read.mName);
    std::swap(mTetrahedra, read.mTetrahedra);
    std::swap(mVertices, read.mVertices);
    std::swap(mHullRays, read.mHullRays);
    std::swap(mProbeSH, read.mProbeSH);
    return true;
}

void MetaTypeSetUp<LightProbeData>::Describe(MetaTypeBuilder<LightProbeData>& b) {
    b.Extension("probe");
    b.Member("mName", &LightProbeData::mName);
    b.Member("mTetrahedra", &LightProbeData::mTetrahedra);
    b.Member("mVertices", &LightProbeData::mVertices);
    b.Member("mHullRays", &LightProbeData::mHullRays);
    b.Member("mProbeSH", &LightProbeData::mProbeSH);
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
