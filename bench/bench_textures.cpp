// Textures and per-frame geometry on the OpenGL device without a screen, each against a plain baseline in
// the same run:
//   - creating and filling a 1024^2 ARGB8 and a 2048^2 DXT5 texture, against glTexImage2D /
//     glCompressedTexImage2D of the same bytes (target: within 1.5x);
//   - streaming every level of a 2048^2 DXT5 ".d3dtx", against reading the file's bytes and uploading each
//     level raw (target: within 2x).
// The per-frame geometry is bench_dynamic_draw's.
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "Host/gfx/GfxDevice.h"

#include "BenchRenderDevice.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <vector>

namespace {


std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(i * 31 + (i >> 10));
    return data;
}

// One iteration of each measured loop is a function of its own ("...Once"), so that an instruction count
// (valgrind --tool=callgrind --toggle-collect='*Once*') can be divided by its calls.

// Creates the texture and fills level 0 from the bytes, as the engine does with a level from file data.
__attribute__((noinline)) bool EngineCreateAndFillOnce(int32_t format, uint16_t size, const std::vector<uint8_t>& bytes,
                                                       uint32_t rowBytes) {
    RxTexture texture;
    RxTextureCreateParams params;
    params.mFormat = format;
    params.mWidth = params.mHeight = size;
    params.mMipCount = 1;
    texture.Create(params);
    const bool written = texture.WriteLevel(0, 0, bytes.data(), rowBytes, bytes.size());
    glFinish();
    return written;
}

void EngineCreateAndFill(benchmark::State& state, int32_t format, uint16_t size) {
    benchrender::GlDevice device;
    if (!device.mbOk) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const uint32_t rowBytes = format == eSurface_DXT5 ? size / 4 * 16 : size * 4u;
    const uint32_t rows = format == eSurface_DXT5 ? size / 4u : size;
    const std::vector<uint8_t> bytes = Pattern(size_t(rowBytes) * rows);
    for (auto _ : state)
        if (!EngineCreateAndFillOnce(format, size, bytes, rowBytes)) state.SkipWithError("the level was not written");
}

__attribute__((noinline)) void RawCreateAndFillOnce(bool compressed, GLsizei size, const std::vector<uint8_t>& data) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    if (compressed)
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, size, size, 0, GLsizei(data.size()), data.data());
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_BGRA, GL_UNSIGNED_BYTE, data.data());
    glFinish();
    glDeleteTextures(1, &name);
}

void RawCreateAndFill(benchmark::State& state, bool compressed, GLsizei size) {
    benchrender::GlDevice device;
    if (!device.mbOk) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const size_t bytes = compressed ? size_t(size) * size : size_t(size) * size * 4;
    const std::vector<uint8_t> data = Pattern(bytes);
    for (auto _ : state) RawCreateAndFillOnce(compressed, size, data);
}

void BM_Texture_ARGB8_1024(benchmark::State& state) { EngineCreateAndFill(state, eSurface_ARGB8, 1024); }
void BM_Raw_glTexImage2D_1024(benchmark::State& state) { RawCreateAndFill(state, false, 1024); }
void BM_Texture_DXT5_2048(benchmark::State& state) { EngineCreateAndFill(state, eSurface_DXT5, 2048); }
void BM_Raw_glCompressedTexImage2D_2048(benchmark::State& state) { RawCreateAndFill(state, true, 2048); }

// A 2048^2 DXT5 texture of every level as the texture writer stores it.
std::vector<uint8_t> StoredDxt5() {
    RxTexture texture;
    RxTextureCreateParams params;
    params.mFormat = eSurface_DXT5;
    params.mWidth = params.mHeight = 2048;
    texture.Create(params);
    for (uint32_t level = 0; level < texture.mNumMipLevels; ++level) {
        RxTextureLock lock;
        if (uint8_t* data = texture.Lock(lock, RxTextureLockRequest{-1, int32_t(level), 0, false, true})) {
            for (int32_t i = 0; i < lock.mPitch * lock.mBlockRows; ++i) data[i] = uint8_t(i * 13);
            texture.Unlock(lock);
        }
    }
    MetaStream writer;
    writer.OpenForWrite(ResourceAddress(Symbol("bench.d3dtx")), nullptr);
    MetaPerformOperation(&texture, TypeDescriptionOf<RxTexture>(), nullptr, MetaOperation_StreamMembers, &writer);
    Ptr<DataStream> stored;
    writer.CloseToStream(&stored);
    std::vector<uint8_t> bytes(stored ? size_t(stored->GetSize()) : 0);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    if (stored) stored->Read(op);
    return bytes;
}

Ptr<DataStream> StreamOf(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("bench.d3dtx"), 0x100000, eMemoryStreamAlloc_EngineHeap);
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    stream->Write(op);
    return stream;
}

// Reads the texture and streams every level: at once, or through the stream manager when there is one.
__attribute__((noinline)) bool StreamAllMipsOnce(const std::vector<uint8_t>& file) {
    RxTexture texture;
    MetaStream stream;
    stream.Open(StreamOf(file), eMetaStream_Read, nullptr);
    MetaPerformOperation(&texture, TypeDescriptionOf<RxTexture>(), nullptr, MetaOperation_StreamMembers, &stream);
    MetaPerformOperation(&texture, TypeDescriptionOf<RxTexture>(), nullptr, MetaOperation_StreamFinish, &stream);
    stream.Close();
    glFinish();
    return texture.mNumSurfacesLoaded == texture.mNumMipLevels;
}

void BM_Stream_DXT5_2048_AllMips(benchmark::State& state) {
    benchrender::GlDevice device;
    if (!device.mbOk) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const std::vector<uint8_t> file = StoredDxt5();
    for (auto _ : state)
        if (!StreamAllMipsOnce(file)) state.SkipWithError("not every level loaded");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// The same through the stream manager: each batch is read on its worker and lands in the surfaces here.
void BM_Stream_DXT5_2048_AllMips_StreamManager(benchmark::State& state) {
    benchrender::GlDevice device;
    if (!device.mbOk || !AsyncStreamManager::Create()) {
        state.SkipWithError("no OpenGL device or stream manager");
        return;
    }
    const std::vector<uint8_t> file = StoredDxt5();
    for (auto _ : state)
        if (!StreamAllMipsOnce(file)) state.SkipWithError("not every level loaded");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    AsyncStreamManager::Destroy();
}

__attribute__((noinline)) void RawReadAndUploadOnce(const std::vector<uint8_t>& file) {
    Ptr<DataStream> stream = StreamOf(file);
    std::vector<uint8_t> bytes(file.size());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    stream->Read(op);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The levels, smallest last here, from the tail of the file where the regions are.
    size_t offset = bytes.size();
    GLsizei size = 2048;
    for (GLint level = 0; size >= 4; ++level, size /= 2) {
        const size_t levelBytes = size_t(size / 4) * (size / 4) * 16;
        offset -= std::min(offset, levelBytes);
        glCompressedTexImage2D(GL_TEXTURE_2D, level, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, size, size, 0, GLsizei(levelBytes),
                               bytes.data() + offset);
    }
    glFinish();
    glDeleteTextures(1, &name);
}

void BM_Raw_ReadAndUpload_DXT5_2048(benchmark::State& state) {
    benchrender::GlDevice device;
    if (!device.mbOk) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const std::vector<uint8_t> file = StoredDxt5();
    for (auto _ : state) RawReadAndUploadOnce(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

} // namespace

BENCHMARK(BM_Texture_ARGB8_1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_glTexImage2D_1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Texture_DXT5_2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_glCompressedTexImage2D_2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream_DXT5_2048_AllMips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_ReadAndUpload_DXT5_2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream_DXT5_2048_AllMips_StreamManager)->Unit(benchmark::kMillisecond);
