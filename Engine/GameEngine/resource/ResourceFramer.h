#pragma once

#include <cstdint>
#include <vector>

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"

class ResourceDirectory;
struct lua_State;

// What the framer asks of the script manager to run the configuration scripts: the Lua state (opened for an
// injection when there is none, and closed after it), loading a chunk, the text of an error value and the
// largest script file. The script manager offers it (ScriptManager::GetResourceScriptHost); engine start-up
// installs it before the first injection and takes it away at shutdown. Without it no configuration script
// runs, and the sets that waited for their locations are still enabled.
struct ResourceScriptHost {
    lua_State* (*mGetState)();
    void (*mOpenState)();
    void (*mCloseState)();
    int32_t (*mLoadChunk)(lua_State* L, uint8_t* bytes, uint64_t size, const char* path);
    String (*mValueToString)(lua_State* L, int index);
    uint64_t mMaxScriptFileSize;
};

// The resource framer: finds the game's data. Folders handed in (the working folder and every folder below
// it at start-up, folders that scripts inject later) are searched for location configuration scripts,
// files whose names begin with "_res"; every folder that has any becomes the concrete location
// "<GameDataMountPoint" n ">/", its ".lua" scripts run after the assembly prologue (GetAssemblyPrologue),
// and the prologue's AssembleResources turns what they registered into logical locations, resource sets,
// folder and archive locations, and enables the sets.
//
// Lifecycle (main thread): Create (with the rest of the resource system) -> AddPendingDirectory ... ->
// InjectLocation (once at start-up after the root location exists, again whenever a script injects a
// folder) -> Destroy (engine shutdown). The mount counter only grows between Create and Destroy.
class ResourceFramer {
public:
    // One description registered by a configuration script, as RegisterResourceDescriptionWithEngine
    // read it from the script's table.
    struct ResourceLocationConfiguration {
        String name;
        String setName;
        String descriptionFilenameOverride;
        String logicalName;
        String logicalDestination;
        int32_t priority = 0;
        String localDir;
        String enableMode;
        String version;
        int32_t descriptionPriority = 0;
        String gameDataName;
        int32_t gameDataPriority = 0;
        String gameDataEnableMode;
        bool localDirIncludeBase = false;
        bool localDirRecurse = false;
        Set<String> localDirIncludeOnly;
        Set<String> localDirExclude;
        Set<String> gameDataArchives;
    };

    static constexpr const char* kScriptPattern = "_res*";
    static constexpr const char* kProjectLocationName = "<Project>";
    static constexpr const char* kProjectPropertiesLocationName = "<Project>/Properties/";

    static void Create();
    static void Destroy();
    // Null takes it away; kept across Create and Destroy.
    static void SetScriptHost(const ResourceScriptHost* host);
    static const ResourceScriptHost* GetScriptHost();
    static bool Exists();
    // A folder to search at the next injection; each once, in the order handed in. Nothing without a framer.
    static void AddPendingDirectory(ResourceDirectory* directory);
    static std::vector<ResourceDirectory*> GetPendingDirectories();
    static void InjectLocation();
    static void AddConfiguration(const ResourceLocationConfiguration& configuration);
    static std::vector<ResourceLocationConfiguration> GetConfigurations();
    // The number the next mount point gets.
    static int32_t GetMountCounter();

    // A data folder that describes nothing still holds the game: when the last injection mounted no folder,
    // engine start-up hangs "<Project>" below the root with every folder of that injection below it (each a
    // folder location named by its path; the first folder's "Properties" folder is "<Project>/Properties/").
    // False, changing nothing, when "<Project>" exists or there were no folders.
    static bool MountUndescribedFolders();

    // The Lua text that defines the configuration scripts' functions and AssembleResources.
    static const char* GetAssemblyPrologue();
};
