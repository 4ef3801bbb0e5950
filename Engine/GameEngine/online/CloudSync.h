#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "GameEngine/core/String.h"
#include "GameEngine/resource/UserSpaceLocations.h"

// The cloud stores of the user's files and of downloaded content, and the folder that holds their files.
//
// "<CloudUserSpace>/" is a folder location below the user's folder ("<User>/"); once it is registered the
// user space moves to it. What moves the bytes is the transfer backend of UserSpaceLocations: the web
// client plugs in there. Main thread only.
class CloudSync {
public:
    using CloudLocation = UserSpaceLocations::CloudLocation;
    using CloudFileInfo = UserSpaceLocations::CloudFileInfo;

    static constexpr const char* kUserSpaceName = "<CloudUserSpace>/";
    // The folder below the user's folder that holds the synchronised files.
    static constexpr const char* kFolderName = "cloud";

    // Registers "<CloudUserSpace>/" below "<User>/" and chooses the user space again. False (and nothing
    // changes) while there is no user folder: the engine calls this before the platform made it.
    static bool CreateLocations();
    // Drops the stores and the location and chooses the user space again.
    static void DestroyLocations();
    static bool Exists();

    // The store of one kind; null before CreateLocations.
    static CloudLocation* GetLocation(int32_t kind);
    static const char* KindName(int32_t kind);

    // Reads a manifest (a JSON array of file records) into the store. On any bad record the store keeps
    // its old manifest and `error` says which record and why.
    static bool ReadManifest(CloudLocation& location, const char* text, size_t size, String& error);
    // Brings every entry of the store up to date from its file in the cloud folder.
    static void RefreshManifest(CloudLocation& location);
    // Queues every entry whose action is upload or download; answers how many were queued.
    static uint32_t QueueTransfers(CloudLocation& location, UserSpaceLocations::CompletionFn completion,
                                   UserSpaceLocations::ProgressFn progress);
};
