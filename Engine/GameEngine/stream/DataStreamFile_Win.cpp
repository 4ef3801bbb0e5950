#include "GameEngine/stream/DataStreamFile_Win.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"

// A file being written under a temporary name. The stream that made it and every sub-stream of it hold a
// count; the last one to let go moves the file over its final name, or throws it away when a write failed.
struct DataStreamFileReplacement {
    std::atomic<int32_t> mRefCount{1};
    std::atomic<bool> mbFailed{false};    // a write failed
    std::atomic<bool> mbAbandoned{false}; // the writer gave up
    OsFile mFile; // its own descriptor, for the flush before the move
    std::string mTemporaryPath;
    std::string mFinalPath;

    std::atomic<bool> mbSettled{false}; // already moved in place or thrown away
    bool mbLanded = false;
    // Bytes written since the device was last asked to start taking them.
    std::atomic<uint64_t> mUnsentBytes{0};

    // A large file (a download, a big save) goes to the device while it is still being written, so that the
    // flush before the move waits for its tail only.
    void NoteWritten(uint64_t bytes) {
        if (mUnsentBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes < kWriteBackBytes) return;
        mUnsentBytes.store(0, std::memory_order_relaxed);
        mFile.StartWriteBack();
    }
    static constexpr uint64_t kWriteBackBytes = uint64_t(4) << 20;

    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        Settle();
        EngineDelete(this);
    }
    // Moves the file over its final name, or throws it away; once only.
    bool Settle() {
        if (mbSettled.exchange(true, std::memory_order_acq_rel)) return mbLanded;
        if (mbAbandoned.load(std::memory_order_acquire)) {
            OsReplacementFile::Discard(mTemporaryPath.c_str());
        } else if (mbFailed.load(std::memory_order_acquire)) {
            OsReplacementFile::Discard(mTemporaryPath.c_str());
            ConsoleMessage(1, "Resources", "A write to \"%s\" failed; the file is left as it was",
                           mFinalPath.c_str());
        } else if (!OsReplacementFile::Commit(mFile, mTemporaryPath.c_str(), mFinalPath.c_str())) {
            OsReplacementFile::Discard(mTemporaryPath.c_str());
            ConsoleMessage(1, "Resources", "Could not replace \"%s\" (error %d); the file is left as it was",
                           mFinalPath.c_str(), OsFile::LastError());
        } else {
            mbLanded = true;
        }
        return mbLanded;
    }
};

DataStreamFile_Win::DataStreamFile_Win(const ResourceAddress& address, OsFile&& file, uint64_t offset,
                                       uint64_t size, DataStreamFileReplacement* pReplacement)
    : DataStream(address), mFile(std::move(file)), mOffset(offset), mSize(size), mpReplacement(pReplacement) {}

DataStreamFile_Win::~DataStreamFile_Win() {
    // Our descriptor closes before a commit, which flushes through the record's own.
    mFile.Close();
    if (mpReplacement) mpReplacement->Release();
}

String DataStreamFile_Win::ToHostPath(const String& path) {
    String host(path);
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}

bool DataStreamFile_Win::IsUsablePath(const String& path) {
    return !path.empty() && path.find('\0') == String::npos;
}

Ptr<DataStream> DataStreamFile_Win::Open(const String& path, uint32_t access, int32_t disposition) {
    if (!IsUsablePath(path)) return nullptr;
    OsFile file = OsFile::Open(ToHostPath(path).c_str(), access, disposition);
    if (!file.IsOpen()) return nullptr;
    const ResourceAddress address(path, eResourceScheme_File);
    return Ptr<DataStream>(new DataStreamFile_Win(address, std::move(file), 0, 0, nullptr));
}

Ptr<DataStream> DataStreamFile_Win::OpenReplacing(const String& path, uint32_t access) {
    if (!IsUsablePath(path)) return nullptr;
    OsFile file;
    std::string temporaryPath;
    const String hostPath = ToHostPath(path);
    if (!OsReplacementFile::Begin(hostPath.c_str(), access | eAccess_Write, file, temporaryPath)) return nullptr;

    DataStreamFileReplacement* pReplacement = EngineNew<DataStreamFileReplacement>();
    if (pReplacement) {
        pReplacement->mFile = file.Duplicate();
        pReplacement->mTemporaryPath = temporaryPath;
        pReplacement->mFinalPath.assign(hostPath.data(), hostPath.size());
    }
    if (!pReplacement || !pReplacement->mFile.IsOpen()) {
        EngineDelete(pReplacement);
        OsReplacementFile::Discard(temporaryPath.c_str());
        return nullptr;
    }
    const ResourceAddress address(path, eResourceScheme_File);
    DataStreamFile_Win* pStream = new DataStreamFile_Win(address, std::move(file), 0, 0, pReplacement);
    if (!pStream) {
        // Nothing was written: the old file stays, and the empty temporary one goes.
        OsReplacementFile::Discard(temporaryPath.c_str());
        EngineDelete(pReplacement);
        return nullptr;
    }
    return Ptr<DataStream>(pStream);
}

Ptr<DataStream> DataStreamFile_Win::CreateTemporary(const ResourceAddress& address) {
    OsFile file = OsFile::CreateTemporary();
    if (!file.IsOpen()) return nullptr;
    return Ptr<DataStream>(new DataStreamFile_Win(address, std::move(file), 0, 0, nullptr));
}

bool DataStreamFile_Win::Complete(const Ptr<DataStream>& stream) {
    auto* pFile = dynamic_cast<DataStreamFile_Win*>(stream.Get());
    if (!pFile || !pFile->mpReplacement) return true;
    return pFile->mpReplacement->Settle();
}

bool DataStreamFile_Win::Abandon(const Ptr<DataStream>& stream) {
    auto* pFile = dynamic_cast<DataStreamFile_Win*>(stream.Get());
    if (!pFile || !pFile->mpReplacement) return false;
    pFile->mpReplacement->mbAbandoned.store(true, std::memory_order_release);
    return true;
}

bool DataStreamFile_Win::Read(DataStreamOp& op) {
    op.mTransferred = 0;
    uint64_t offset = op.mOffset;
    uint64_t size = op.mSize;
    if (!FitStreamWindow(mOffset, mSize, offset, size)) return true;
    uint64_t transferred = 0;
    const bool result = mFile.ReadAt(op.mpBuffer, size, offset, transferred);
    op.mTransferred = static_cast<uint32_t>(transferred);
    return result;
}

bool DataStreamFile_Win::Write(DataStreamOp& op) {
    op.mTransferred = 0;
    uint64_t offset = op.mOffset;
    uint64_t size = op.mSize;
    if (!FitStreamWindow(mOffset, mSize, offset, size)) return true;
    uint64_t transferred = 0;
    const bool result = mFile.WriteAt(op.mpBuffer, size, offset, transferred);
    op.mTransferred = static_cast<uint32_t>(transferred);
    if (mpReplacement) {
        if (!result) mpReplacement->mbFailed.store(true, std::memory_order_release);
        else mpReplacement->NoteWritten(transferred);
    }
    return result;
}

bool DataStreamFile_Win::GetInfo(DataStreamInfo& info) {
    info.mDeviceClass = eDataStreamDevice_File;
    uint64_t fileSize = 0;
    if (mFile.GetSize(fileSize)) info.mSize = ClampStreamWindowSize(fileSize, mOffset, mSize);
    return true;
}

Ptr<DataStream> DataStreamFile_Win::CreateSubStream(const DataStreamSubStreamRequest& request) {
    uint64_t offset, size;
    if (!ComposeStreamWindow(offset, size, mOffset, mSize, request.mOffset, request.mSize)) return nullptr;
    OsFile duplicate = mFile.Duplicate();
    if (!duplicate.IsOpen()) return DataStream::CreateSubStream(request);
    if (mpReplacement) mpReplacement->AddRef();
    DataStreamFile_Win* pStream =
        new DataStreamFile_Win(request.mAddress, std::move(duplicate), offset, size, mpReplacement);
    if (!pStream) {
        if (mpReplacement) mpReplacement->Release();
        return nullptr;
    }
    return Ptr<DataStream>(pStream);
}

bool DataStreamFile_Win::Truncate(uint64_t size) {
    if (mSize != 0 && size > mSize) return false;
    if (size > UINT64_MAX - mOffset) return false;
    if (mSize != 0) {
        uint64_t fileSize = 0;
        if (!mFile.GetSize(fileSize)) return false;
        if (fileSize > mOffset && fileSize - mOffset > mSize) return false;
    }
    return mFile.SetSize(mOffset + size);
}
