/*
 * Measures how quickly an effect already in memory is found again. The first benchmark to run
 * brings up the engine on a recording device, builds one effect binary by hand and attaches it to
 * its handle record, so that no timed step needs a file. The request benchmark then goes from
 * handle to binary to effect on every pass, while the baseline hashes a fixed name and searches a
 * map. Both depend on the one-time set-up having succeeded, and the process aborts if it has not.
 */
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

// One pair against a plain baseline in the same run: an effect request (feature reduction, the binary's
// name CRC, the handle table) and the cached effect of a variance, against a CRC-64 of the name text and
// one map lookup.

namespace {

// Set once by InitEffectsOnce and kept for the life of the process.
RxEffectBinary* gpBinary = nullptr;

void InitEffectsOnce() {
    static bool sDone = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        EngineHeap::Init();
        RxRenderStateBlock::InitLayout();
        RxSamplerStateBlock::InitLayout();
        RenderResourceRegistry::Create();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        static HeadlessWindow window{Window::Settings()};
        // The factory has to be in place before RenderDevice::Initialize, which gets its device
        // from it. The window is static because the device is handed its address.
        RenderDevice::SetGfxFactory([](Window* target, std::string*) {
            return std::unique_ptr<GfxDevice>(std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), target));
        });
        RenderDevice::Initialize(&window);
        InitEffectManager();
        SetEffectQualityLevel(0);
        // A binary of "SceneSimple" attached to its handle, with the effect of the alpha variance made.
        gpBinary = EngineNew<RxEffectBinary>(3, 0u, 0);
        auto* entry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
        // The same variance is asked for at the end of the set-up and in the timed loop, so the
        // three values must change together.
        entry->mVariance = 0x80;
        RxEffectBinaryDataCg::Pass pass;
        // The program data is a four-byte version word followed by the source text: 4 + 14 = 18
        // bytes, with no terminating zero counted.
        std::string program(4, '\0');
        std::memcpy(program.data(), &kVertexProgramVersion, 4);
        program += "void main() {}";
        pass.mVertexProgram.SetData(int32_t(program.size()), program.data());
        entry->mPasses.Push(pass);
        gpBinary->AddEntry(entry);
        Handle<RxEffectBinary> handle;
        GetEffectBinaryHandle(handle, 3, 0);
        if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->SetObject(gpBinary);
        // This first request makes the effect, so the timed calls find it cached. A null result
        // stops the process below.
        return gpBinary->GetEffect(0x80) != nullptr;
    }();
    if (!sDone) std::abort();
}

void BM_EffectHandleAndCachedEffect(benchmark::State& state) {
    InitEffectsOnce();
    Handle<RxEffectBinary> handle;
    for (auto _ : state) {
        GetEffectBinaryHandle(handle, 3, 0x80);
        RxEffectBinary* binary = handle.GetObject();
        benchmark::DoNotOptimize(binary ? binary->GetEffect(0x80) : nullptr);
    }
}
BENCHMARK(BM_EffectHandleAndCachedEffect);

void BM_NameCrcAndMapLookupBaseline(benchmark::State& state) {
    InitEffectsOnce();
    std::map<uint64_t, void*> table;
    // With the searched name added, the map holds 1,001 entries, so a look-up takes about ten key
    // comparisons.
    for (int i = 0; i < 1000; ++i) table[CRC64StringNoCase(0, ("effect" + std::to_string(i)).c_str())] = &table;
    table[CRC64StringNoCase(0, "SceneSimple_QHi.rxfxb")] = gpBinary;
    const char* name = "SceneSimple_QHi.rxfxb";
    // Hides the pointer's value from the compiler, which could otherwise work out the CRC of a
    // known text ahead of the loop.
    benchmark::DoNotOptimize(name);
    for (auto _ : state) {
        auto found = table.find(CRC64StringNoCase(0, name));
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NameCrcAndMapLookupBaseline);

} // namespace
