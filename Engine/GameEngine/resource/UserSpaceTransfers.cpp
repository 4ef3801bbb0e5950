// The cloud user space of UserSpaceLocations: manifest hashes and the file transfers, one at a time.
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>
#include <vector>

#include "GameEngine/core/TempBuffer.h"
#include "GameEngine/core/WorkerPool.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/UserSpaceLocations.h"
#include "GameEngine/stream/DataStreamFile_Win.h"

namespace {

constexpr int32_t kHttpPool = 3;
constexpr size_t kMaxFileName = 255;
// The bytes hashed per read of a downloaded file.
constexpr uint32_t kHashReadSize = 1u << 20;

struct TransferRequest {
    UserSpaceLocations::CloudFileInfo* mpEntry = nullptr;
    UserSpaceLocations::CloudLocation* mpOwner = nullptr;
    Symbol mLocationName;
    UserSpaceLocations::CompletionFn mCompletion = nullptr;
    UserSpaceLocations::ProgressFn mProgress = nullptr;
    void* mpUserData = nullptr;
};

// The transfer in progress. Set by the main thread before the job is queued; the job writes the result,
// then `done` (release); the main thread reads the result only after it has seen `done` (acquire).
struct Transfer {
    TransferRequest mRequest;
    Ptr<ResourceConcreteLocation> mpLocation;
    Ptr<ResourceConcreteLocation> mpUserSpace;
    UserSpaceLocations::TransferBackend* mpBackend = nullptr;
    std::atomic<bool> mbDone{false};
    bool mbSucceeded = false;
    String mResult;

    void Reset() {
        mRequest = TransferRequest();
        mpLocation = nullptr;
        mpUserSpace = nullptr;
        mpBackend = nullptr;
        mbDone.store(false, std::memory_order_relaxed);
        mbSucceeded = false;
        mResult = String();
    }
};

struct TransferState {
    std::mutex mLock; // the queue and the whole per-frame step
    std::vector<TransferRequest> mQueue;
    Transfer mCurrent;
    std::atomic<bool> mbBusy{false};
    std::atomic<UserSpaceLocations::TransferBackend*> mpBackend{nullptr};
    Ptr<ResourceConcreteLocation> mpUserSpace; // main thread
};

TransferState& Transfers() {
    static TransferState* state = new TransferState;
    return *state;
}

// The name the downloaded file has in the space it lands in; empty for owners that download nothing.
// Every download lands under its digest first and replaces the file only once its size and digest match,
// so a broken download never damages the copy already there.
String TargetName(const Transfer& transfer) { return transfer.mRequest.mpEntry->mServerHash; }

String LowerCase(String text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int32_t ProgressWrapper(uint64_t done, uint64_t total, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    if (transfer->mpBackend && transfer->mpBackend->ShuttingDown()) return 1;
    // Read at every report: an answer of unknown length (total 0) is cancelled like any other.
    const UserSpaceLocations::CloudLocation* owner = transfer->mRequest.mpOwner;
    if (owner && owner->mbCancelled.load(std::memory_order_acquire)) return 1;
    if (total == 0 || !transfer->mRequest.mProgress) return 0;
    return transfer->mRequest.mProgress(transfer->mRequest.mpEntry, done, total, transfer->mRequest.mpUserData);
}

void RunTransfer(void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    UserSpaceLocations::CloudFileInfo* entry = transfer->mRequest.mpEntry;
    UserSpaceLocations::TransferBackend* backend = transfer->mpBackend;
    bool succeeded = false;
    if (!backend) {
        transfer->mResult = "NoTransferService";
    } else if (entry->mAction == UserSpaceLocations::CloudFileInfo::eUpload) {
        if (UserSpaceLocations::IsPlainFileName(entry->mFileName) &&
            UserSpaceLocations::IsOwnName(transfer->mpLocation.Get(), entry->mFileName))
            succeeded = backend->Upload(transfer->mpLocation.Get(), entry->mFileName, entry->mUploadUrl, entry->mSize,
                                        &ProgressWrapper, transfer, transfer->mResult);
        else
            transfer->mResult = "ParseError";
    } else if (entry->mAction == UserSpaceLocations::CloudFileInfo::eDownload) {
        const String target = TargetName(*transfer);
        // Names from the manifest must stay inside the space and name no other file there, and a file stored
        // under its digest must be named by a real digest.
        if (!UserSpaceLocations::IsPlainFileName(target) || !UserSpaceLocations::IsPlainFileName(entry->mFileName) ||
            !UserSpaceLocations::IsDigestText(entry->mServerHash) ||
            !UserSpaceLocations::IsOwnName(transfer->mpLocation.Get(), target) ||
            !UserSpaceLocations::IsOwnName(transfer->mpLocation.Get(), entry->mFileName)) {
            transfer->mResult = "ParseError";
        } else if (transfer->mpLocation) {
            succeeded = backend->Download(entry->mDownloadUrl, transfer->mpLocation.Get(), target, entry->mServerSize,
                                          &ProgressWrapper, transfer, transfer->mResult);
        } else {
            // A failure must say so: an empty result reads as success to the one waiting.
            transfer->mResult = "NoUserSpace";
        }
    }
    transfer->mbSucceeded = succeeded;
    transfer->mbDone.store(true, std::memory_order_release);
}

bool StartTransfer(TransferState& state, const TransferRequest& request) {
    Transfer& transfer = state.mCurrent;
    transfer.Reset();
    transfer.mRequest = request;
    transfer.mpLocation = ResourceConcreteLocation::FindByName(request.mLocationName);
    transfer.mpUserSpace = state.mpUserSpace;
    transfer.mpBackend = state.mpBackend.load(std::memory_order_acquire);
    if (!transfer.mpLocation || !request.mpOwner || !request.mpEntry ||
        request.mpOwner->mbCancelled.load(std::memory_order_acquire))
        return false;
    WorkerPool* pool = WorkerPool::Get(kHttpPool);
    return pool && pool->QueueWorkItem(&RunTransfer, &transfer);
}

// Puts a checked download of a host folder in place under its name by renaming it (the download was flushed
// when it landed; the folder is flushed after the rename). False, changing nothing, when the location is no
// host folder or the rename fails: the caller then copies.
bool RenameInFolder(ResourceConcreteLocation* location, const String& from, const String& to) {
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location);
    ResourceDirectory* store = folder ? folder->GetDirectory() : nullptr;
    if (!store || !dynamic_cast<ResourceDirectory_Win*>(store)) return false;
    const String fromName = store->GetName(Symbol(from));
    if (fromName.empty()) return false;
    String toName = store->GetName(Symbol(to));
    if (toName.empty()) toName = to;
    // Another name of the same Symbol is another file: it is never replaced in this one's stead.
    if (!UserSpaceLocations::IsOwnName(location, to) || !UserSpaceLocations::IsOwnName(location, from)) return false;
    const String base = DataStreamFile_Win::ToHostPath(store->GetPath());
    if (!OsFile::Replace((base + fromName).c_str(), (base + toName).c_str())) return false;
    OsFile::SyncFolder(base.c_str());
    store->Refresh();
    return true;
}

void FinishTransfer(TransferState& state) {
    Transfer& transfer = state.mCurrent;
    UserSpaceLocations::CloudFileInfo* entry = transfer.mRequest.mpEntry;
    bool succeeded = transfer.mbSucceeded;
    if (succeeded && entry && entry->mAction == UserSpaceLocations::CloudFileInfo::eDownload) {
        const String target = TargetName(transfer);
        Ptr<DataStream> file =
            transfer.mpLocation ? transfer.mpLocation->OpenResource(Symbol(target), eResourceAccess_Read, 0) : nullptr;
        const uint64_t size = file ? file->GetSize() : 0;
        // The file is hashed here: the digest the download reported is not trusted.
        const String digest = file && size > 0 ? UserSpaceLocations::HashStream(file) : String();
        file = nullptr;
        if (size == 0 || size != entry->mServerSize || digest != LowerCase(entry->mServerHash)) {
            succeeded = false;
            transfer.mResult = size == 0 ? "FileMissing" : "ParseError";
            // A file that failed its check is not left in the user's folder under its digest name.
            if (transfer.mpLocation && target != entry->mFileName) transfer.mpLocation->DeleteResource(Symbol(target));
        } else {
            entry->mHash = digest;
            entry->mPrevHash = digest;
            entry->mSize = size;
            bool copied = target == entry->mFileName ||
                          RenameInFolder(transfer.mpLocation.Get(), target, entry->mFileName);
            if (!copied) {
                Ptr<DataStream> source = transfer.mpLocation->OpenResource(Symbol(target), eResourceAccess_Read, 0);
                Ptr<DataStream> destination = ResourceConcreteLocation::OpenResourceStream(
                    transfer.mpLocation.Get(), entry->mFileName, eResourceAccess_Write);
                copied = source && destination && ResourceConcreteLocation::CopyWhole(source, destination);
                source = nullptr;
                destination = nullptr;
                transfer.mpLocation->DeleteResource(Symbol(target));
            }
            if (!copied) {
                succeeded = false;
                transfer.mResult = "WriteError";
            }
        }
    }
    if (transfer.mRequest.mCompletion)
        transfer.mRequest.mCompletion(entry, succeeded ? String() : transfer.mResult, transfer.mRequest.mpUserData);
}

} // namespace

Ptr<ResourceConcreteLocation> UserSpaceLocations::GetUserDirectory() { return Transfers().mpUserSpace; }

void UserSpaceLocations::ChooseUserSpace() {
    TransferState& state = Transfers();
    std::lock_guard<std::mutex> hold(state.mLock);
    state.mpUserSpace = ResourceConcreteLocation::FindByName(Symbol("<CloudUserSpace>/"));
    if (!state.mpUserSpace) state.mpUserSpace = ResourceConcreteLocation::FindByName(Symbol("<User>/"));
}

void UserSpaceLocations::SetTransferBackend(TransferBackend* backend) {
    Transfers().mpBackend.store(backend, std::memory_order_release);
}

UserSpaceLocations::TransferBackend* UserSpaceLocations::GetTransferBackend() {
    return Transfers().mpBackend.load(std::memory_order_acquire);
}

void UserSpaceLocations::QueueTransfer(CloudFileInfo* entry, CloudLocation* owner, const Symbol& locationName,
                                       CompletionFn completion, ProgressFn progress, void* userData) {
    TransferState& state = Transfers();
    std::lock_guard<std::mutex> hold(state.mLock);
    state.mQueue.push_back(TransferRequest{entry, owner, locationName, completion, progress, userData});
}

bool UserSpaceLocations::IsBusy() { return Transfers().mbBusy.load(std::memory_order_acquire); }

bool UserSpaceLocations::IsTransferRunning() {
    const TransferState& state = Transfers();
    return state.mbBusy.load(std::memory_order_acquire) && !state.mCurrent.mbDone.load(std::memory_order_acquire);
}

void UserSpaceLocations::Update() {
    TransferState& state = Transfers();
    std::lock_guard<std::mutex> hold(state.mLock);
    if (state.mbBusy.load(std::memory_order_acquire)) {
        if (!state.mCurrent.mbDone.load(std::memory_order_acquire)) return;
        FinishTransfer(state);
        state.mCurrent.Reset();
        state.mbBusy.store(false, std::memory_order_release);
    }
    while (!state.mQueue.empty()) {
        const TransferRequest request = state.mQueue.back();
        state.mQueue.pop_back();
        const bool started = StartTransfer(state, request);
        state.mbBusy.store(started, std::memory_order_release);
        if (started) return;
        // A request that cannot start is completed in the same step.
        FinishTransfer(state);
        state.mCurrent.Reset();
    }
}

void UserSpaceLocations::ShutdownTransfers() {
    TransferState& state = Transfers();
    std::unique_lock<std::mutex> hold(state.mLock);
    state.mQueue.clear();
    while (state.mbBusy.load(std::memory_order_acquire) && !state.mCurrent.mbDone.load(std::memory_order_acquire)) {
        hold.unlock();
        std::this_thread::yield();
        hold.lock();
    }
    state.mCurrent.Reset();
    state.mbBusy.store(false, std::memory_order_release);
    state.mpUserSpace = nullptr;
}

String UserSpaceLocations::HashStream(const Ptr<DataStream>& stream) {
    if (!stream) return String();
    // Large reads: a download of many megabytes is hashed at the speed of the disk, not of the read calls.
    TempBuffer buffer;
    if (!buffer.Allocate(kHashReadSize, 16)) return String();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) return String();
    bool ok = EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1;
    const uint64_t size = stream->GetSize();
    for (uint64_t offset = 0; ok && offset < size;) {
        DataStreamOp op;
        op.mpBuffer = buffer.Data();
        op.mSize = uint32_t(std::min<uint64_t>(kHashReadSize, size - offset));
        op.mOffset = offset;
        ok = stream->Read(op) && op.mTransferred == op.mSize && EVP_DigestUpdate(context, buffer.Data(), op.mSize) == 1;
        offset += op.mSize;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1 && length == 16;
    EVP_MD_CTX_free(context);
    if (!ok) return String();
    String text = String::HexEncode(digest, 16);
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

String UserSpaceLocations::HashResource(CloudFileInfo* entry, ResourceConcreteLocation* location) {
    if (!entry || !location) return String();
    return HashStream(location->OpenResource(Symbol(entry->mFileName), eResourceAccess_Read, 0));
}

void UserSpaceLocations::RefreshEntry(CloudFileInfo* entry, ResourceConcreteLocation* location, bool sizeOnly) {
    if (!entry) return;
    Ptr<DataStream> file = location ? location->OpenResource(Symbol(entry->mFileName), eResourceAccess_Read, 0) : nullptr;
    if (!file) {
        entry->mSize = 0;
        entry->mFileTime = 0;
        if (!sizeOnly) {
            entry->mState = CloudFileInfo::eDeleted;
            entry->mPrevHash = entry->mHash;
            entry->mHash = String();
            entry->mPrevFileTime = 0;
        }
        return;
    }
    entry->mSize = file->GetSize();
    file = nullptr;
    if (!sizeOnly) {
        entry->mPrevHash = entry->mHash;
        entry->mHash = HashResource(entry, location);
    }
    entry->mPrevFileTime = 0;
    entry->mFileTime = 0;
    if (!sizeOnly)
        entry->mState = entry->mPrevHash.empty()           ? CloudFileInfo::eNew
                        : entry->mHash != entry->mPrevHash ? CloudFileInfo::eChanged
                                                           : CloudFileInfo::eUnchanged;
}

bool UserSpaceLocations::IsPlainFileName(const String& name) {
    if (name.empty() || name.size() > kMaxFileName || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

bool UserSpaceLocations::IsOwnName(ResourceConcreteLocation* location, const String& name) {
    if (!location) return true;
    const String actual = location->GetResourceName(Symbol(name));
    return actual.empty() || LowerCase(actual) == LowerCase(name);
}

bool UserSpaceLocations::IsDigestText(const String& text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}
