#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

class ResourceDirectory;

// The user's own storage as resource locations. The user's folder ("<User>/", made by the platform) is
// mapped by the resource set "User Data" into the logical location "<User>", which hangs below the root
// (key "User", priority 10000) so that names the user's folder holds ("prefs.prop", saved games) resolve like
// any other; the temporary folder ("<Temp>/") is mapped by "Temp Space" into "<Temp>", which is not below the
// root and is reached only through addresses that name it.
//
// Lifecycle (main thread): Create (the manager; the user space is chosen again at every call) ->
// CreateUserDataLocations / CreateTempSpaceLocations (engine start-up, once the platform made the folders)
// -> Update (every frame) -> Destroy (engine shutdown, before the locations are deleted).
class UserSpaceLocations {
public:
    static constexpr const char* kUserLogicalName = "<User>";
    static constexpr const char* kTempLogicalName = "<Temp>";
    static constexpr const char* kUserDataSetName = "User Data";
    static constexpr const char* kTempSpaceSetName = "Temp Space";
    // "<User>" is the root's child "User", searched before the game's data.
    static constexpr const char* kUserChildKey = "User";
    static constexpr int32_t kUserPriority = 10000;

    // Makes the manager when it does not exist and chooses the user space again.
    static bool Create();
    static void Destroy();
    static bool Exists();
    // Engine start-up makes the manager only when it does not exist yet.
    static bool IsCreated() { return Exists(); }
    // The per-frame step: finishes the transfer that is done and starts the next one (last queued first).
    static void Update();

    // Records the location of the user's folder (chosen as the user space when there is none yet).
    static void RegisterUserLocation(ResourceConcreteLocation* location);
    static void RegisterTempLocation(ResourceConcreteLocation* location);
    static Ptr<ResourceConcreteLocation> GetUserLocation();
    static Ptr<ResourceConcreteLocation> GetTempLocation();
    // True when a user location is registered and mapped into "<User>".
    static bool HasUserFolder();

    // ---- The cloud user space and its transfers ---------------------------------------------------------

    // The user space: "<CloudUserSpace>/" when registered, else "<User>/", else null; chosen again by
    // ChooseUserSpace.
    static Ptr<ResourceConcreteLocation> GetUserDirectory();
    static void ChooseUserSpace();

    // One file of a cloud manifest.
    struct CloudFileInfo {
        enum State : int32_t { eNew = 0, eChanged = 1, eDeleted = 2, eUnchanged = 3 };
        enum Action : int32_t { eUpload = 0, eDownload = 1, eNoAction = 2, eDelete = 3, eConflict = 4, eDeletedAction = 5, eError = 6 };
        String mFileName; // "filename"
        String mHash;     // "hash": lower-case hexadecimal MD5
        String mPrevHash; // "prevhash"
        uint64_t mSize = 0;
        int64_t mPrevFileTime = 0;
        int64_t mFileTime = 0;
        int32_t mState = eNew;
        String mServerHash; // "serverhash"
        uint64_t mServerSize = 0;
        int32_t mAction = eNoAction;
        String mUploadUrl;
        String mDownloadUrl;
        int64_t mServerFileTime = 0; // "serverfiletime"
        String mDeleteUrl;           // "deleteurl"
        String mHandlerId;           // "handlerid"
    };
    // The cloud store an entry belongs to.
    struct CloudLocation {
        enum Kind : int32_t { eUserDataSync = 0, eUserDataStore = 1, eContentPatch = 2, eContentDlc = 3 };
        int32_t mKind = eUserDataSync;
        std::atomic<bool> mbCancelled{false};
        String mName; // the location's name: its manifest's name and "location" on the wire

        // ---- The synchronised location's record (the cloud sync manager's) ----
        enum Flags : uint32_t {
            eAnswered = 0x1,
            eHasActions = 0x2,
            eError = 0x4,
            eTransfersRunning = 0x8,
            eTransferFailed = 0x10,
            // An answer named a file that may not be written here: the location waits like one in conflict.
            eRefusedFile = 0x20,
        };
        using SyncCompletionFn = void (*)(CloudLocation* location, const String& error, bool result, void* userData);
        // Answers true to stop the running transfer.
        using SyncProgressFn = bool (*)(CloudLocation* location, bool finished, int64_t done, int64_t total,
                                        void* userData);
        Symbol mLocationName;
        int32_t mErrors = 0;
        int32_t mConflicts = 0;
        // Keyed by file name; the nodes stay put while transfers point at them.
        std::map<String, CloudFileInfo> mFiles;
        uint32_t mFlags = 0;
        String mErrorText;
        // The file-name patterns a user-data location was made with; answers may name only such files.
        std::vector<String> mPatterns;
        // The location's read-only folder view (the cloud sync manager's); not owned.
        ResourceDirectory* mpDirectory = nullptr;
        bool mbMounted = false;
        int32_t mPendingTransfers = 0;
        SyncCompletionFn mCompletionFn = nullptr;
        SyncProgressFn mProgressFn = nullptr;
        void* mpCompletionUserData = nullptr;
        void* mpProgressUserData = nullptr;
        int64_t mBytesTotal = 0;
        int64_t mBytesDone = 0;
        String mPendingManifest;
        // Set by StartSync, cleared when its answer has been applied on the main thread.
        std::atomic<bool> mbRequestInFlight{false};
    };
    using CompletionFn = void (*)(CloudFileInfo* entry, const String& result, void* userData);
    // Answers non-zero to abort the transfer.
    using ProgressFn = int32_t (*)(CloudFileInfo* entry, uint64_t done, uint64_t total, void* userData);
    using ProgressWrapperFn = int32_t (*)(uint64_t done, uint64_t total, void* context);

    // What moves the bytes: the online subsystem's web client plugs in here. Both calls run on an "HTTP"
    // pool thread. A download writes the file `target` into `space`; the digest it reports is not trusted:
    // the finishing step hashes the file itself.
    class TransferBackend {
    public:
        virtual ~TransferBackend() = default;
        virtual bool Upload(ResourceConcreteLocation* location, const String& fileName, const String& url,
                            uint64_t size, ProgressWrapperFn progress, void* context, String& reply) = 0;
        virtual bool Download(const String& url, ResourceConcreteLocation* space, const String& target,
                              uint64_t size, ProgressWrapperFn progress, void* context, String& error) = 0;
        // True while the web client is shutting down: running transfers are aborted.
        virtual bool ShuttingDown() { return false; }
    };
    // Null: every transfer fails with "NoTransferService".
    static void SetTransferBackend(TransferBackend* backend);
    static TransferBackend* GetTransferBackend();

    static void QueueTransfer(CloudFileInfo* entry, CloudLocation* owner, const Symbol& locationName,
                              CompletionFn completion, ProgressFn progress, void* userData);
    // True while a transfer runs.
    static bool IsBusy();
    // True while the transfer's job still works on its pool; false once its result waits for Update.
    static bool IsTransferRunning();
    // Brings an entry's size, hashes and state up to date from its file in the location.
    static void RefreshEntry(CloudFileInfo* entry, ResourceConcreteLocation* location, bool sizeOnly);
    // The lower-case hexadecimal MD5 of the entry's file in the location; empty when it cannot be read.
    static String HashResource(CloudFileInfo* entry, ResourceConcreteLocation* location);
    static String HashStream(const Ptr<DataStream>& stream);
    // A name from a manifest may only name a file of the space itself: no folders, no "." or "..".
    static bool IsPlainFileName(const String& name);
    // Folders find a file by the Symbol of its name, and other texts share that Symbol: true when the
    // location holds no file of the name's Symbol, or holds it under this very name (letter case aside).
    // Every check of a name from outside is made on the file it resolves to, so this comes first.
    static bool IsOwnName(ResourceConcreteLocation* location, const String& name);
    static bool IsDigestText(const String& text);
    // Drops queued transfers and waits for the running one (engine shutdown, after the web client).
    static void ShutdownTransfers();
};

// Maps the user's folder into "<User>" through the resource set "User Data" and hangs "<User>" below the root
// under the key "User" at priority 10000. False when there is no location, no root, or out of memory.
bool CreateUserDataLocations(ResourceConcreteLocation* userLocation);
// Maps the temporary folder into "<Temp>" through the resource set "Temp Space"; "<Temp>" stays out of the
// root's searches.
bool CreateTempSpaceLocations(ResourceConcreteLocation* tempLocation);
