// Writes the agent modules' default property files into a game's data folder: the module-defaults pass, run
// as a project tool so that a game run never writes them. A folder that holds a module's file already keeps
// its values; only the default keys the file lacks (or holds with another type) are added.
//
//     ModuleDefaults DATA_FOLDER [STAMP]
//
// Exits 0 when every file was written or already complete, 1 when one could not be (it is left as it was), 2
// for bad arguments. STAMP, when given, is written last (the build system's stamp).

#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// What the engine's writers need while the tool runs: thread contexts, the locked heap, the address set, the
// type descriptions and the resource system. The engine's console lines (why a file was
// refused) go to the error output.
class ToolEnvironment {
public:
    ToolEnvironment() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        InstallProgramTypeRegistration();
        MetaRegistration::RegisterAllTypes();
        mbResources = ResourceSystem::Initialize();
    }
    ~ToolEnvironment() {
        if (mbResources) ResourceSystem::Shutdown();
        MetaRegistration::FreeAllTypes();
        RemoveProgramTypeRegistration();
        MemoryStreamPagePool::ReleaseAll();
        ResourceAddress::ShutdownInternedSet();
        LockedHeap::Destroy();
        ThreadContext::ShutdownTable();
    }
    ToolEnvironment(const ToolEnvironment&) = delete;
    ToolEnvironment& operator=(const ToolEnvironment&) = delete;

    // Builders load the sets they name as parents through handles, which need the resource system.
    bool Ready() const { return mbResources; }

private:
    bool mbResources = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "Usage: ModuleDefaults DATA_FOLDER [STAMP]\n");
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(argv[1], ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "ModuleDefaults: \"%s\" is not a folder\n", argv[1]);
        return 2;
    }

    // The engine's routine lines (what it loaded) are no news here; its warnings and errors still show.
    ConsoleBase::SetThreadVerbosity(1);
    bool written = false;
    {
        ToolEnvironment environment;
        if (!environment.Ready()) {
            std::fprintf(stderr, "ModuleDefaults: the resource system could not start\n");
            return 1;
        }
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::FindOrCreate(
            Symbol("ModuleDefaults"), String(folder.string().c_str()), false);
        if (!location) {
            std::fprintf(stderr, "ModuleDefaults: \"%s\" cannot be used as a location\n", argv[1]);
            return 1;
        }
        // Sets name their parents by file name alone: those handles find the folder through the root, as they
        // find the game's data when the game runs.
        const Ptr<ResourceLogicalLocation> root = ResourceLocations::GetRoot();
        if (!root || !root->AddChild(Symbol("ModuleDefaults"), 10, location.Get())) {
            std::fprintf(stderr, "ModuleDefaults: \"%s\" cannot be searched for the sets' parents\n", argv[1]);
            return 1;
        }
        // The older dialog elements' default sets are made in memory for the tools that edit them.
        RegisterDialogElementDefaults();
        written = Agent::CreateModuleProps(location.Get());
    }
    if (!written) {
        std::fprintf(stderr, "ModuleDefaults: some module files of \"%s\" could not be written\n", argv[1]);
        return 1;
    }
    std::printf("ModuleDefaults: the module files of %s are complete\n", argv[1]);
    if (argc == 3) {
        std::ofstream stamp(argv[2], std::ios::trunc);
        stamp << "module files complete\n";
        if (!stamp) {
            std::fprintf(stderr, "ModuleDefaults: cannot write the stamp \"%s\"\n", argv[2]);
            return 1;
        }
    }
    return 0;
}
