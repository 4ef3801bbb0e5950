#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

// The user's own storage as resource locations: the user's folder ("<User>/", made by the platform) is
// searched through the logical location "<User>", which hangs below the root so that names the user's
// folder holds ("prefs.prop", saved games) resolve like any other; the temporary folder ("<Temp>/") is
// kept beside it for whoever needs scratch files.
//
// Lifecycle (main thread): RegisterUserLocation / RegisterTempLocation (engine start-up, once the platform
// made the folders) -> Create (the manager and "<User>") -> Update (every frame) -> Destroy (engine
// shutdown, before the locations are deleted).
class UserSpaceLocations {
public:
    static constexpr const char* kUserLogicalName = "<User>";
    static constexpr int32_t kUserPriority = 0;

    // Makes "<User>" below the root (with the user location as its child when one is registered). False
    // when there is no root to hang it below or when out of memory.
    static bool Create();
    static void Destroy();
    static bool Exists();
    // Engine start-up makes the manager only when it does not exist yet.
    static bool IsCreated() { return Exists(); }
    // The per-frame step of queued location operations; no operation is ever queued yet.
    static void Update() {}

    // Replaces the location of the user's folder (hung below "<User>" when the manager exists).
    static void RegisterUserLocation(ResourceConcreteLocation* location);
    static void RegisterTempLocation(ResourceConcreteLocation* location);
    static Ptr<ResourceConcreteLocation> GetUserLocation();
    static Ptr<ResourceConcreteLocation> GetTempLocation();
    // True when a user location is registered and hung below "<User>".
    static bool HasUserFolder();
};
