// Reading meshes, each against a plain baseline in the same run:
//   - a 100,000-vertex mesh (positions, normals, texture coordinates, colours, 32-bit indices) read through
//     its stream operation, against reading the same file's bytes into plain arrays (target: within 1.5x);
//   - the same mesh with signed-byte normals, read for a device that converts them, against the read of the
//     mesh whose normals need no conversion (target: within 3x).
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/D3DMeshBuilder.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

#include "BenchRenderDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// 400 columns by 250 rows. The grid width 400 and the index count 399 * 249 * 6 are written out in
// MeshFile and in the raw baseline, so a new vertex count needs those changed with it.
constexpr int32_t kVertices = 100000;

// A grid of 100,000 vertices in triangles; with byteNormals the normal stream holds signed bytes.
std::vector<uint8_t> MeshFile(bool byteNormals) {
    benchrender::StartEngine();
    std::vector<MeshSourceVertex> vertices(kVertices);
    for (int32_t v = 0; v < kVertices; ++v) {
        const float x = float(v % 400), z = float(v / 400);
        vertices[size_t(v)].mPosition = Vector3(x, std::sin(x * 0.1f) * std::cos(z * 0.1f), z);
        vertices[size_t(v)].mNormal = Vector3(0.0f, 1.0f, 0.0f);
        vertices[size_t(v)].mUV = Vector2(x / 400.0f, z / 250.0f);
    }
    MeshSourceMaterial material;
    // Two triangles per grid cell, 399 by 249 cells. The first cell has a=0, b=1, c=400, d=401 and
    // gives (0, 400, 1) and (1, 400, 401). The last cell ends at d=99999, above the 16-bit limit
    // of 65535, which is why the indices take four bytes each.
    for (int32_t z = 0; z + 1 < kVertices / 400; ++z)
        for (int32_t x = 0; x + 1 < 400; ++x) {
            const uint32_t a = uint32_t(z * 400 + x), b = a + 1, c = a + 400, d = c + 1;
            material.mIndices.insert(material.mIndices.end(), {a, c, b, b, c, d});
        }
    D3DMesh mesh;
    String error;
    BuildStaticMesh(mesh, "bench.d3dmesh", vertices, std::span(&material, 1), error);
    // Swaps the normal stream before the mesh is written, so the signed bytes end up in the file
    // itself and any conversion falls into the timed read.
    if (byteNormals) {
        auto* normals = EngineNew<RxVertexBuffer>();
        normals->mNumVerts = kVertices;
        normals->mVertSize = 4;
        normals->SetComponent(2, 0, 4, eVTypeS8N);
        normals->AllocateKeptData(kVertices, 4);
        normals->Lock(false);
        for (int32_t v = 0; v < kVertices; ++v) {
            // 127 is the largest signed byte, so this is the same upward normal as (0, 1, 0)
            // above. The fourth byte fills the vertex up to its size of 4.
            const int8_t n[4] = {0, 127, 0, 0};
            std::memcpy(normals->GetLockedData() + size_t(v) * 4, n, 4);
        }
        normals->Unlock();
        mesh.SetVertexStream(D3DMesh::eStreamNormal, normals);
    }
    return WriteMeshBytes(mesh);
}

Ptr<DataStream> StreamOf(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("bench.d3dmesh"), 0x10000, eMemoryStreamAlloc_EngineHeap);
    DataStreamOp op;
    // The same operation type serves reads, so its buffer pointer is not const. The cast is there
    // for Write, which takes bytes from the buffer.
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    stream->Write(op);
    return stream;
}

// The source stream is filled once, outside the timing. Each iteration opens its own MetaStream on
// it and builds a new mesh, so the time covers opening, allocation, reading and the mesh's
// destruction.
void ReadMesh(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    const Ptr<DataStream> source = StreamOf(bytes);
    for (auto _ : state) {
        MetaStream stream;
        stream.Open(source, eMetaStream_Read, nullptr);
        auto mesh = std::make_unique<D3DMesh>();
        const int32_t result =
            MetaPerformOperation(mesh.get(), TypeDescriptionOf<D3DMesh>(), nullptr, MetaOperation_StreamMembers, &stream);
        // The vertex count is checked as well as the result, so a read that reports success but
        // yields another mesh size does not pass as a timing.
        if (result != eMetaOp_Succeed || mesh->GetVertexCount() != kVertices) state.SkipWithError("the mesh did not read");
        benchmark::DoNotOptimize(mesh.get());
        stream.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_Mesh_Read100k(benchmark::State& state) { ReadMesh(state, MeshFile(false)); }

// The baseline: the same file's bytes, read from the same kind of stream into one plain array per buffer.
void BM_Raw_Read100kIntoArrays(benchmark::State& state) {
    const std::vector<uint8_t> bytes = MeshFile(false);
    const Ptr<DataStream> source = StreamOf(bytes);
    // Bytes per vertex are 12 + 12 + 8 + 4 = 36, so 3,600,000 for the four vertex arrays. The
    // indices add 596,106 * 4 = 2,384,424.
    const size_t sizes[] = {size_t(kVertices) * 12, size_t(kVertices) * 12, size_t(kVertices) * 8, size_t(kVertices) * 4};
    const size_t indexBytes = size_t(399 * 249 * 6) * 4;
    // What remains after the known buffers counts as the header, so nothing has to be parsed. This
    // relies on full float normals: a file with byte normals has other sizes and would give a
    // wrong split.
    size_t header = bytes.size() - indexBytes;
    for (size_t s : sizes) header -= s;
    for (auto _ : state) {
        // The arrays are allocated inside the loop because the mesh read also starts from a new
        // object each time.
        std::vector<uint8_t> head(header);
        std::vector<std::vector<uint8_t>> arrays;
        DataStreamOp op;
        op.mpBuffer = head.data();
        op.mSize = uint32_t(head.size());
        source->Read(op);
        uint64_t at = head.size();
        arrays.emplace_back(indexBytes);
        for (size_t s : sizes) arrays.emplace_back(s);
        for (std::vector<uint8_t>& array : arrays) {
            DataStreamOp part;
            part.mpBuffer = array.data();
            part.mSize = uint32_t(array.size());
            // Each part sets its own offset: the indices start right after the header, and the
            // next array 2,384,424 bytes later.
            part.mOffset = at;
            source->Read(part);
            at += array.size();
        }
        benchmark::DoNotOptimize(arrays.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

bool StartConvertingDevice() {
    // The static runs the set-up once and keeps its result, so both benchmarks on this device
    // share one window and one device.
    static const bool started = [] {
        benchrender::StartEngine();
        // Static because Initialize gets its address, and the device stays in use after this
        // lambda returns.
        static HeadlessWindow window{Window::Settings()};
        RenderDevice::SetGfxFactory([](Window* target, std::string*) {
            return std::unique_ptr<GfxDevice>(std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), target));
        });
        // Succeeds only if the device maps signed-byte normals to another type. Without that, the
        // converting benchmark would time an ordinary read.
        return RenderDevice::Initialize(&window) && RenderDevice::GetVertexType(eVTypeS8N) != eVTypeS8N;
    }();
    return started;
}

void BM_Mesh_Read100kByteNormalsConverted(benchmark::State& state) {
    const std::vector<uint8_t> bytes = MeshFile(true);
    if (!StartConvertingDevice()) {
        state.SkipWithError("no device that converts signed bytes");
        return;
    }
    ReadMesh(state, bytes);
}

// The control for the converting read: same device, no conversion. The byte-normal file is
// smaller, so compare the times of the two rather than their bytes per second.
void BM_Mesh_Read100kUnconvertedOnTheSameDevice(benchmark::State& state) {
    const std::vector<uint8_t> bytes = MeshFile(false);
    if (!StartConvertingDevice()) {
        state.SkipWithError("no device that converts signed bytes");
        return;
    }
    ReadMesh(state, bytes);
}

} // namespace

// Benchmarks run in registration order by default, so the first two run before
// StartConvertingDevice has been called. Its device then stays set for the rest of the process, so
// keep the converting pair last.
BENCHMARK(BM_Mesh_Read100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_Read100kIntoArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mesh_Read100kByteNormalsConverted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mesh_Read100kUnconvertedOnTheSameDevice)->Unit(benchmark::kMillisecond);
