// Builds the effect binaries of one effect source into a folder:
//
//     EffectBuild SOURCE.effect.json OUTPUT_FOLDER
//
// Prints each file written. Exits 0 when all were written, 1 when the source is refused (with the reason,
// the compiler's log for a program that does not compile) or a file cannot be written, 2 for bad arguments.

#include "EffectBuild.h"

#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

bool WriteFile(const std::filesystem::path& path, const std::vector<char>& bytes) {
    const std::filesystem::path fresh = path.string() + ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(fresh, path, ec);
    if (ec) std::filesystem::remove(fresh, ec);
    return !ec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: EffectBuild SOURCE.effect.json OUTPUT_FOLDER\n");
        return 2;
    }
    ThreadContext::InitTable();
    ScratchStack::InitDefault();
    LockedHeap::Create();
    ResourceAddress::InitializeInternedSet();
    InstallProgramTypeRegistration();
    MetaRegistration::RegisterAllTypes();
    PrepareEffectBuild();

    int code = 0;
    EffectBuildResult result;
    std::string error;
    std::error_code ec;
    std::filesystem::create_directories(argv[2], ec);
    if (!BuildEffect(argv[1], result, error)) {
        std::fprintf(stderr, "EffectBuild: %s: %s\n", argv[1], error.c_str());
        code = 1;
    }
    if (code == 0 && !result.mbChecked)
        std::fprintf(stderr, "EffectBuild: no OpenGL device without a screen here; the programs are written unchecked\n");
    for (size_t i = 0; code == 0 && i < result.mFiles.size(); ++i) {
        const std::filesystem::path path = std::filesystem::path(argv[2]) / result.mFiles[i].mName;
        if (!WriteFile(path, result.mFiles[i].mBytes)) {
            std::fprintf(stderr, "EffectBuild: cannot write \"%s\"\n", path.string().c_str());
            code = 1;
            break;
        }
        std::printf("EffectBuild: %s\n", path.string().c_str());
    }
    result = EffectBuildResult();
    EndEffectBuild();
    MetaRegistration::FreeAllTypes();
    RemoveProgramTypeRegistration();
    MemoryStreamPagePool::ReleaseAll();
    ResourceAddress::ShutdownInternedSet();
    LockedHeap::Destroy();
    ThreadContext::ShutdownTable();
    return code;
}
