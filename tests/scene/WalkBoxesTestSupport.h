#pragma once

// Shared by the walk-box and path tests: the meta core around each test, a console recorder, small floors
// built through the engine's own building operations, and the stored form written by the engine's writer.

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "props/PropsTestSupport.h"
#include "support/MathExpect.h"
#include "support/MetaRegistration.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace scenetest {

using namespace testsupport;

// Collects the console lines of one channel while it is installed.
using propstest::ConsoleRecorder;

// What engine start-up provides to the scene types: the meta core.
class MetaTest : public ::testing::Test {
protected:
    void SetUp() override { InstallMetaCore(); }
    void TearDown() override { UninstallMetaCore(); }
};

// The stored form of an object, written by the engine's writer.
template <class T>
Ptr<DataStream> Store(T& object, const char* name = "floor.wbox") {
    return SerializeResourceToMemory(&object, TypeDescriptionOf<T>(), ResourceAddress(Symbol(name), eResourceScheme_Memory),
                                     false);
}

// An object read from stored bytes the way a resource load reads it; null when the read fails.
template <class T>
std::unique_ptr<T> Load(const Ptr<DataStream>& data) {
    if (!data) return nullptr;
    MetaStream stream;
    if (!stream.Open(data, eMetaStream_Read, nullptr)) return nullptr;
    auto object = std::make_unique<T>();
    MetaClassDescription* type = TypeDescriptionOf<T>();
    int32_t result = MetaPerformOperation(object.get(), type, nullptr, MetaOperation_StreamMembers, &stream);
    if (result == eMetaOp_Succeed)
        result = MetaPerformOperation(object.get(), type, nullptr, MetaOperation_StreamFinish, &stream);
    stream.Close();
    if (result != eMetaOp_Succeed) return nullptr;
    return object;
}

template <class T>
std::unique_ptr<T> Load(const Bytes& bytes, const char* name = "floor.wbox") {
    return Load<T>(MemoryStreamOf(bytes, name));
}

// A triangle by its three corners.
inline int Tri(WalkBoxes& boxes, const Vector3& a, const Vector3& b, const Vector3& c) {
    return boxes.AddTri(a, b, c, false);
}

// A grid of w x h unit cells on the ground (y from the slope), each cell two triangles sharing the diagonal
// from (x, z) to (x + 1, z + 1), with the cells listed in `holes` (by x + z * w) left out. Vertices are made
// once per grid point, so neighbouring cells share them. Built as authored quads and one rebuild.
inline void Grid(WalkBoxes& boxes, int w, int h, const std::vector<int>& holes = {}, float slope = 0.0f) {
    for (int z = 0; z <= h; ++z)
        for (int x = 0; x <= w; ++x) {
            WalkBoxes::Vert* vert = boxes.mVerts.AddElement();
            vert->mPos = Vector3(float(x), float(x) * slope, float(z));
        }
    auto at = [&](int x, int z) { return x + z * (w + 1); };
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x) {
            bool hole = false;
            for (int cell : holes) hole = hole || cell == x + z * w;
            if (hole) continue;
            WalkBoxes::Quad* quad = boxes.mQuads.AddElement();
            // Triangles (q0, q1, q2) and (q3, q2, q1): the diagonal joins q1 and q2.
            quad->mVerts[0] = at(x + 1, z);
            quad->mVerts[1] = at(x, z);
            quad->mVerts[2] = at(x + 1, z + 1);
            quad->mVerts[3] = at(x, z + 1);
        }
}

// The walk boxes after a write and a read through the engine's stream (quads turn into triangles).
inline std::unique_ptr<WalkBoxes> Reloaded(WalkBoxes& boxes) { return Load<WalkBoxes>(Store(boxes)); }

// Whether the point lies on a usable triangle (within the edge tolerance, close to its plane).
inline bool OnUsableFloor(const WalkBoxes& boxes, const Vector3& p) {
    for (int i = 0; i < boxes.mTris.GetSize(); ++i) {
        if (!boxes.mTris[i].IsUsable()) continue;
        Vector3 q;
        if (boxes.ClampToTriangle(i, p, 0.0f, &q, true) && (q - p).Length() < 1e-3f) return true;
    }
    return false;
}

} // namespace scenetest
