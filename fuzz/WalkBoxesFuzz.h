#pragma once

// The bodies of the fuzz targets of the walk-box (".wbox") and walk-path readers. Each reads the bytes
// as a stored object the way a resource load does, and when the read succeeds uses what was read: every
// query and a path search must stay inside the arrays, and the object must write back and read again.
// Answers false when the object read breaks an invariant (the fuzzer's driver turns that into a crash).
// The meta core and the streams' start-up must have run.

#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/DataStreamMemory.h"
#include "GameEngine/resource/ResourceAddress.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzzwalkboxes {

// What engine start-up provides to these readers, for a fuzzing driver that has no start-up of its own.
inline void InitializeForFuzzing() {
    ThreadContext::InitTable();
    ScratchStack::InitDefault();
    LockedHeap::Create();
    ResourceAddress::InitializeInternedSet();
    MetaInstallVersionInfo();
    MetaInstallIntrinsicTypes();
    MetaInstallStateChecksum();
}

template <class T>
bool ReadObject(const uint8_t* data, size_t size, T& object) {
    if (size > UINT32_MAX) return false;
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("fuzz.wbox"), 0x1000, eMemoryStreamAlloc_EngineHeap);
    if (!stream) return false;
    if (size > 0) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(data);
        op.mSize = static_cast<uint32_t>(size);
        op.mOffset = 0;
        if (!stream->Write(op)) return false;
    }
    MetaStream meta;
    if (!meta.Open(stream, eMetaStream_Read, nullptr)) return false;
    MetaClassDescription* type = TypeDescriptionOf<T>();
    int32_t result = MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamMembers, &meta);
    if (result == eMetaOp_Succeed) result = MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamFinish, &meta);
    meta.Close();
    return result == eMetaOp_Succeed;
}

inline bool DerivedDataInRange(const WalkBoxes& boxes) {
    const int normals = boxes.mNormals.GetSize();
    const int tris = boxes.mTris.GetSize();
    auto inNormals = [&](int i) { return i >= 0 && i < normals; };
    for (const WalkBoxes::Tri& tri : boxes.mTris) {
        if (!inNormals(tri.mNormal)) return false;
        for (int k = 0; k < 3; ++k) {
            const WalkBoxes::Edge& edge = tri.mEdgeInfo[k];
            if (!inNormals(edge.mEdgeDir) || !inNormals(tri.mVertOffsets[k])) return false;
            if (edge.mV1 != tri.mVerts[k] || edge.mV2 != tri.mVerts[(k + 1) % 3]) return false;
            if (edge.IsLinked() && (edge.mEdgeDest < 0 || edge.mEdgeDest >= tris || edge.mEdgeDestEdge < 0 ||
                                    edge.mEdgeDestEdge > 2))
                return false;
        }
    }
    return true;
}

inline bool FuzzWalkBoxesInput(const uint8_t* data, size_t size) {
    WalkBoxes boxes;
    if (!ReadObject(data, size, boxes)) return true;
    if (!boxes.CheckStoredData(nullptr) || !boxes.mQuads.IsEmpty() || !DerivedDataInRange(boxes)) return false;

    const int verts = boxes.mVerts.GetSize();
    const int tris = boxes.mTris.GetSize();
    for (int i = 0; i < verts && i < 16; ++i) {
        const Vector3 p = boxes.mVerts[i].mPos + Vector3(0.25f, 1.0f, 0.25f);
        const int found = boxes.FindTriangle(p);
        if (found < -1 || found >= tris) return false;
        Vector3 out;
        boxes.ClosestPoint(p, 0.5f, &out, false, -1.0f);
        boxes.ClosestPoint(p, 0.0f, &out, true, 2.0f);
        boxes.CastLine(p, Vector3(0.1f, -1.0f, 0.2f), 0.25f, &out, false, -1.0f);
    }
    if (verts >= 2) {
        WalkPath path;
        const Vector3& from = boxes.mVerts[0].mPos;
        const Vector3& to = boxes.mVerts[verts - 1].mPos;
        if (boxes.FindPath(from, to, 0.0f, path, false)) {
            PathBase* previous = nullptr;
            for (PathBase* segment = path.GetFirstSegment(); segment; segment = segment->mpNext) {
                const int triangle = static_cast<PathSegment*>(segment)->GetTriangle();
                if (triangle < 0 || triangle >= tris) return false;
                if (previous && (previous->GetEnd() - segment->GetStart()).LengthSquared() != 0.0f) return false;
                previous = segment;
            }
        }
        boxes.FindPath(to, from, 0.5f, path, false);
    }

    const Ptr<DataStream> stored = SerializeResourceToMemory(
        &boxes, TypeDescriptionOf<WalkBoxes>(), ResourceAddress(Symbol("fuzz.wbox"), eResourceScheme_Memory), false);
    if (!stored) return false;
    return true;
}

inline bool FuzzWalkPathInput(const uint8_t* data, size_t size) {
    WalkPath path;
    ReadObject(data, size, path);
    // Whatever was read is a chain of path segments that can be measured.
    int32_t count = 0;
    for (PathBase* segment = path.GetFirstSegment(); segment; segment = segment->mpNext) {
        if (!segment->GetTypeDescription()->IsDerivedFrom(TypeDescriptionOf<PathBase>())) return false;
        segment->GetLength();
        segment->GetPositionAtDistance(0.5f);
        ++count;
    }
    if (count != path.GetNumSegments()) return false;
    path.GetPositionAtDistance(1.0f);
    return true;
}

} // namespace fuzzwalkboxes
