#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "GameEngine/core/String.h"
#include "GameEngine/resource/UserSpaceLocations.h"

class NetworkDocumentSet;
class ResourceConcreteLocation;
class ResourceDirectory;
class ResourceDirectory_CloudSync;

// Keeps named sets of the player's files (saves, downloaded content) in step with the cloud service. For
// one location it reports the local state of every file in a "Sync" request; the answer says, file by file,
// what to move. The answer is kept as the location's manifest (name + ".mft" in "<CloudUser>/", mode 0600) so
// that the location can be rebuilt at the next start-up; the addresses it handed out for that sync, signed
// for it, are left out (a restart asks again).
//
// Start-up makes "<CloudUser>/" over the user's folder and "<CloudUserSpace>/" over its "Net/" folder (where
// content lands), then rebuilds every location that left a manifest and hands its read-only view
// (ResourceDirectory_CloudSync) to the resource framer.
//
// Everything runs on the main thread except OnSyncAnswer, which only hands the answer's texts over; Update
// applies them. So a location is never touched by two threads and needs no lock of its own.
class NetworkCloudSyncFileManager {
public:
    using CloudLocation = UserSpaceLocations::CloudLocation;
    using CloudFileInfo = UserSpaceLocations::CloudFileInfo;
    using CompletionFn = CloudLocation::SyncCompletionFn;
    using ProgressFn = CloudLocation::SyncProgressFn;

    static constexpr const char* kCloudUserName = "<CloudUser>/";
    static constexpr const char* kManifestSuffix = ".mft";
    static constexpr const char* kUpdatedSuffix = ".updated";
    static constexpr const char* kCloudUserSpaceName = "<CloudUserSpace>/";
    // The folder below the user's folder that holds downloaded content.
    static constexpr const char* kCloudFolderName = "Net/";
    static constexpr int32_t kRequestTimeoutSeconds = 600;

    // What sends a request body to the service. It answers false when nothing could be sent; else the
    // answer (or its failure) comes back later through OnSyncAnswer with `context`.
    using SenderFn = bool (*)(const String& body, void* context);

    static NetworkCloudSyncFileManager* Get();
    // Makes the manager over "<CloudUser>/" (made over the user's folder "<User>/" when missing); false, and
    // no manager, without a user's folder.
    static bool Initialize();
    static void Shutdown();
    // Null restores the sender over the HTTP client ("cloudsync" service, "HTTP" pool).
    static void SetSender(SenderFn sender);
    static bool SendOverHttp(const String& body, void* context);

    // Applies the answers that arrived since the last step (main thread).
    void Update();

    CloudLocation* FindLocation(const String& name);
    bool HasLocation(const String& name) { return FindLocation(name) != nullptr; }
    bool AddLocation(const String& name, int32_t type, const std::vector<String>& patterns);
    // A user-data location rebuilt from a manifest that kept no patterns (written before manifests kept them)
    // holds no file; the game's own patterns, given again, let it hold its files. False, changing nothing,
    // for any other location or while it syncs.
    bool AdoptPatterns(const String& name, const std::vector<String>& patterns);
    // False when the location is unknown, its transfers run or its previous request is still in flight.
    bool StartSync(const String& name, CompletionFn completion, void* completionUserData, ProgressFn progress,
                   void* progressUserData);

    static const char* KindText(int32_t type);
    static int32_t KindFromText(const char* text);
    static void BuildSyncRequest(const CloudLocation& location, String& out);
    // Applies one Sync answer (or a manifest); false at the first failed test, keeping what was applied.
    static bool ParseSyncAnswer(CloudLocation& location, const char* text, size_t size);
    bool RefreshLocalState(CloudLocation& location, bool sizeOnly);
    bool ProcessLocation(const String& name, CompletionFn completion, void* completionUserData, ProgressFn progress,
                         void* progressUserData);
    String GetConflictText(const String& name);

    // The bytes the location's files take on disk now; 0 for an unknown name.
    int64_t GetLocalSize(const String& name);
    // Forgets the location and its manifests; downloadable content also loses its files. False (nothing
    // changes) while its transfers run, as they point into its records.
    bool Erase(const String& name);

    // The "Net/" folder's path while content lives in "<CloudUserSpace>/"; empty otherwise.
    String GetPatchPath();
    // Hands the location's view to the resource framer; a later InjectLocation mounts it.
    bool MountLocation(const String& name);
    // Does so for every location not mounted yet whose last transfers did not fail.
    void MountAllLocations();
    static ResourceDirectory_CloudSync* ViewOf(const CloudLocation& location);

    bool ReadManifest(const CloudLocation& location, String& out);
    bool WriteManifest(const CloudLocation& location, const String& text);

    // Called on any thread when a request ends: `documents` holds the answer's documents (none when the
    // request failed). The context is the one StartSync handed to the sender.
    static void OnSyncAnswer(void* context, const NetworkDocumentSet* documents);
    // Hands one location's part of an answer to the main thread (any thread; dropped without a manager).
    static void QueueAnswer(const String& name, bool hasDocument, const String& error, const String& text);

    static void OnTransferDone(CloudFileInfo* entry, const String& error, void* userData);
    static int32_t OnTransferProgress(CloudFileInfo* entry, uint64_t done, uint64_t total, void* userData);

private:
    struct Answer {
        String mName;
        bool mbHasDocument = false;
        String mError; // the document store's error
        String mText;
    };
    void ApplyAnswer(const Answer& answer);
    // Rebuilds the locations whose manifests the save folder holds.
    void ReadStartupManifests();
    ResourceDirectory* SourceFolderOf(int32_t type) const;
    void AttachView(CloudLocation& location);
    static void TakePatterns(CloudLocation& location, ResourceConcreteLocation& concrete,
                             const std::vector<String>& patterns);
    static void Report(CloudLocation& location, const String& error, bool result);

    std::map<String, CloudLocation> mLocations;
    ResourceDirectory* mpSaveFolder = nullptr;
    ResourceDirectory* mpCloudSpaceFolder = nullptr;
    String mCloudSpacePath;
    std::mutex mAnswerLock;
    std::deque<Answer> mAnswers;
};
