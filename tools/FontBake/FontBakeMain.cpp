// Bakes one font source into the engine's font file:
//
//     FontBake SOURCE.font.json OUTPUT.font
//
// Exits 0 when the font was written, 1 when the source is refused (the old output is kept), 2 for bad arguments.

#include "FontBake/FontBake.h"

#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: FontBake SOURCE.font.json OUTPUT.font\n");
        return 2;
    }
    ThreadContext::InitTable();
    ScratchStack::InitDefault();
    LockedHeap::Create();
    ResourceAddress::InitializeInternedSet();
    InstallProgramTypeRegistration();
    MetaRegistration::RegisterAllTypes();

    std::string error;
    const bool baked = BakeFontFile(argv[1], argv[2], error);
    if (baked)
        std::printf("FontBake: %s\n", argv[2]);
    else
        std::fprintf(stderr, "FontBake: %s: %s\n", argv[1], error.c_str());
    MetaRegistration::FreeAllTypes();
    RemoveProgramTypeRegistration();
    MemoryStreamPagePool::ReleaseAll();
    ResourceAddress::ShutdownInternedSet();
    LockedHeap::Destroy();
    ThreadContext::ShutdownTable();
    return baked ? 0 : 1;
}
