#pragma once

#include <vector>

class ResourceDirectory;

// The resource framer: the folders configured as the game's resource locations, assembled into the
// resource system at start-up.
//
// Lifecycle (main thread): Create -> AddDirectory (the platform's start-up hook registers the game's data
// folder and every folder below it) -> InjectLocation (after the root location exists) -> Destroy (after the
// resource system's locations and folder stores are gone; it only forgets them).
//
// Location configuration scripts and ".symmap" files are not read yet; until they are, InjectLocation makes
// the least the engine needs of them: the logical location "<Project>" below the root, with every registered
// folder below it in the order registered (each a folder location named after its path), and the data
// folder's "Properties" folder also named "<Project>/Properties/", where a missing "project.prop" is made.
class ResourceFramer {
public:
    static constexpr const char* kProjectLocationName = "<Project>";
    static constexpr const char* kProjectPropertiesLocationName = "<Project>/Properties/";

    static void Create();
    static void Destroy();
    static bool Exists();
    // A folder store to assemble; each once. Nothing without a framer.
    static void AddDirectory(ResourceDirectory* directory);
    static std::vector<ResourceDirectory*> GetDirectories();
    static void InjectLocation();
};
