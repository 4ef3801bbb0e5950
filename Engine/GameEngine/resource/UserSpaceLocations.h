#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

// The one manager of the user's space: which concrete location holds the user's files. The cloud user
// space ("<CloudUserSpace>/") replaces the user's folder ("<User>/") when cloud synchronisation supplies
// one. Made by engine start-up, ended at shutdown; Get answers null outside that span.
//
// Main thread only.
class UserSpaceLocations {
public:
    static constexpr const char* kCloudUserSpaceName = "<CloudUserSpace>/";
    static constexpr const char* kUserName = "<User>/";

    // Makes the manager when none exists; every call chooses the user space again.
    static UserSpaceLocations* Create();
    static void Destroy();
    static UserSpaceLocations* Get();
    static bool IsCreated() { return Get() != nullptr; }
    // The per-frame step; nothing is queued yet.
    static void Update() {}

    // The concrete location of the user's files, or null.
    Ptr<ResourceConcreteLocation> GetUserDirectory() const { return mpUserSpace; }

private:
    void ChooseUserSpace();

    Ptr<ResourceConcreteLocation> mpUserSpace;
};
