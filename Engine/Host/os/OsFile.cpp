/*
 * Wraps Linux file descriptors for positioned reads and writes, and builds the one-step
 * replacement of a file on top of them. An OsFile owns one descriptor, with -1 for closed, and its
 * transfers pass their own offset. For a replacement, Begin makes a locked, randomly named file
 * beside the target, the caller fills it, and Commit flushes, renames and syncs the folder in that
 * order; Discard unlinks it instead. RemoveStale collects leftovers later, judging them by name,
 * owner, lock and age. The sync counters are shared by the whole process.
 */
#include "Host/os/OsFile.h"

#include "Host/os/OsDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One system call moves at most this much; larger transfers loop.
constexpr uint64_t kMaxChunk = 1u << 30;

// Begin writes names from these and IsTemporaryName checks them; the 016 in Begin's format must
// agree with kTemporaryDigits. A name has 2 + 16 + 4 = 22 characters.
constexpr char kTemporaryPrefix[] = ".~";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr size_t kTemporaryDigits = 16;

// A signal can interrupt open before it finishes. That is no refusal, so the call is repeated;
// other errors stay in errno for the caller.
int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Gives -1 for anything but 1, 2 or 3. Zero could not serve as the error value, because O_RDONLY
// is 0.
int OpenFlagsForAccess(uint32_t access) {
    switch (access) {
    case eOsFileAccess_Read:
        return O_RDONLY;
    case eOsFileAccess_Write:
        return O_WRONLY;
    case eOsFileAccess_Read | eOsFileAccess_Write:
        return O_RDWR;
    default:
        return -1;
    }
}

bool IsDirectoryDescriptor(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

uint64_t RandomWord() {
    uint64_t value = 0;
    // Non-blocking, so that early in a boot this fails at once instead of stalling the caller.
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
    // No entropy yet: the name only has to differ from its neighbours, and O_EXCL catches a clash.
    static std::atomic<uint64_t> sCounter{0};
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The counter gives two calls within one clock reading different words, and the process id
    // helps to separate processes that read the same time.
    return (uint64_t(now.tv_nsec) << 20) ^ uint64_t(now.tv_sec) ^ (uint64_t(::getpid()) << 40) ^
           sCounter.fetch_add(0x9E3779B97F4A7C15ull);
}

} // namespace

OsFile& OsFile::operator=(OsFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is closed first, or its descriptor would leak. The source then gets
        // -1 so that its destructor closes nothing, and the self check keeps an object from
        // closing the file it is about to keep.
        Close();
        mDescriptor = other.mDescriptor;
        other.mDescriptor = -1;
    }
    return *this;
}

OsFile OsFile::Open(const char* path, uint32_t access, int32_t disposition, bool sequential) {
    const int accessFlags = OpenFlagsForAccess(access);
    if (!path || !*path || accessFlags < 0) {
        // Refusals made here set errno themselves, so LastError has a reason even when the system
        // was not asked.
        errno = EINVAL;
        return OsFile();
    }
    int flags = accessFlags | O_CLOEXEC;
    switch (disposition) {
    case eOsFile_CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case eOsFile_OpenAlways:
        flags |= O_CREAT;
        break;
    case eOsFile_OpenExisting:
        break;
    default:
        errno = EINVAL;
        return OsFile();
    }
    // A file written in place is never reached through a link (it could lead anywhere) and is a regular
    // file: opening a pipe for writing would wait for a reader, so nothing waits while it is looked at.
    const bool writing = (access & eOsFileAccess_Write) != 0;
    if (writing) flags |= O_NOFOLLOW | O_NONBLOCK;
    const int fd = OpenRetrying(path, flags, 0666);
    if (fd < 0) return OsFile();
    OsFile file(fd);
    // The system lets a folder be opened for reading, so it is refused afterwards. Asking the
    // descriptor rather than the path means the answer is about the file really opened.
    if (IsDirectoryDescriptor(fd)) {
        // Closed before errno is set, because close may overwrite it.
        file.Close();
        errno = EISDIR;
        return OsFile();
    }
    if (writing) {
        struct stat status {};
        // Once the file proves regular, only O_NONBLOCK is taken out of the flags read back; the
        // others stay as they were.
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            file.Close();
            errno = EINVAL;
            return OsFile();
        }
    }
    // Offset 0 with length 0 means the whole file. It is only a hint, so its result is ignored.
    if (sequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

OsFile OsFile::CreateTemporary(const char* folder) {
    std::string where = folder && *folder ? std::string(folder) : OsDirectory::TemporaryFolder();
    // O_TMPFILE takes the folder, not a file name. Any failure, not just missing support, leads to
    // the named attempt below.
    int fd = OpenRetrying(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return OsFile(fd);
    // File systems without unnamed files: make a named one and take the name away at once.
    if (!where.empty() && where.back() != '/') where += '/';
    // mkostemp replaces the six X in place, so the string must be writable and afterwards holds
    // the name to unlink.
    std::string pattern = where + "engine-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return OsFile();
    ::unlink(pattern.c_str());
    return OsFile(fd);
}

bool OsFile::ReadAt(void* buffer, uint64_t size, uint64_t offset, uint64_t& transferred) const {
    transferred = 0;
    if (mDescriptor < 0) {
        errno = EBADF;
        return false;
    }
    // Nothing can lie beyond what a file offset reaches.
    if (offset > uint64_t(INT64_MAX)) return true;
    // Clips the request so that offset + size stays within INT64_MAX: at offset INT64_MAX - 10, a
    // request for 100 bytes becomes 10.
    if (size > uint64_t(INT64_MAX) - offset) size = uint64_t(INT64_MAX) - offset;
    char* out = static_cast<char*>(buffer);
    while (transferred < size) {
        // pread may also return less than was asked, so each round continues from what has
        // arrived. A 3 GiB read takes at least three rounds.
        const uint64_t chunk = std::min(size - transferred, kMaxChunk);
        const ssize_t got = ::pread(mDescriptor, out + transferred, chunk, off_t(offset + transferred));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break; // end of file
        transferred += uint64_t(got);
    }
    return true;
}

bool OsFile::WriteAt(const void* buffer, uint64_t size, uint64_t offset, uint64_t& transferred) const {
    transferred = 0;
    if (mDescriptor < 0) {
        errno = EBADF;
        return false;
    }
    // Refused whole before a byte is written, where ReadAt clips: a shortened write would lose
    // data. The subtraction cannot wrap, since the first test has already bounded offset.
    if (offset > uint64_t(INT64_MAX) || size > uint64_t(INT64_MAX) - offset) {
        errno = EFBIG;
        return false;
    }
    const char* in = static_cast<const char*>(buffer);
    while (transferred < size) {
        const uint64_t chunk = std::min(size - transferred, kMaxChunk);
        const ssize_t put = ::pwrite(mDescriptor, in + transferred, chunk, off_t(offset + transferred));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No progress and no error: without this exit the loop could repeat for ever. It is
        // reported as a full device.
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        transferred += uint64_t(put);
    }
    return true;
}

bool OsFile::GetSize(uint64_t& size) const {
    struct stat st;
    if (mDescriptor < 0 || ::fstat(mDescriptor, &st) != 0) return false;
    size = uint64_t(st.st_size);
    return true;
}

bool OsFile::SetSize(uint64_t size) const {
    if (mDescriptor < 0) {
        errno = EBADF;
        return false;
    }
    if (size > uint64_t(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    int result;
    do {
        // Extending leaves a gap that reads as zeros.
        result = ::ftruncate(mDescriptor, off_t(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

namespace {
// Relaxed order is enough for these, as they are plain tallies and no other data is published
// through them.
std::atomic<uint64_t> gFileSyncs{0};
std::atomic<uint64_t> gFolderSyncs{0};
} // namespace

bool OsFile::Flush() const {
    if (mDescriptor < 0 || ::fsync(mDescriptor) != 0) return false;
    gFileSyncs.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool OsFile::StartWriteBack() const {
    // The whole file: pages already on their way are left alone, so repeated calls only add the new ones.
    return mDescriptor >= 0 && ::sync_file_range(mDescriptor, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
}

bool OsFile::SyncFolder(const char* path) {
    if (!path || !*path) return false;
    // Syncing a file does not promise that its folder entry is on the device, so the folder is
    // opened and synced itself.
    const int descriptor = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (synced) gFolderSyncs.fetch_add(1, std::memory_order_relaxed);
    return synced;
}

uint64_t OsFile::FileSyncCount() { return gFileSyncs.load(std::memory_order_relaxed); }
uint64_t OsFile::FolderSyncCount() { return gFolderSyncs.load(std::memory_order_relaxed); }

OsFile OsFile::Duplicate() const {
    if (mDescriptor < 0) {
        errno = EBADF;
        return OsFile();
    }
    // The new descriptor shares the open file, and with it the lock Begin took: the lock lasts
    // until the last duplicate is closed.
    const int fd = ::fcntl(mDescriptor, F_DUPFD_CLOEXEC, 0);
    return fd >= 0 ? OsFile(fd) : OsFile();
}

void OsFile::Close() {
    if (mDescriptor < 0) return;
    // The descriptor is gone whatever close answers; retrying could close another thread's new file.
    ::close(mDescriptor);
    // Makes a second Close do nothing, such as the destructor's after an explicit one.
    mDescriptor = -1;
}

int OsFile::LastError() { return errno; }

bool OsFile::GetStatus(const char* path, OsFileStatus& status) {
    if (!path || !*path) return false;
    struct statx sx;
    if (::statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        status.mSize = sx.stx_size;
        status.mModified = sx.stx_mtime.tv_sec;
        // The returned mask tells whether the file system supplied a birth time; without that bit
        // the field means nothing.
        status.mCreated = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
        status.mbDirectory = S_ISDIR(sx.stx_mode);
        status.mbReadOnly = (sx.stx_mode & S_IWUSR) == 0;
        return true;
    }
    // Reached on any statx failure, a missing path included. If stat fails as well, status is left
    // as the caller passed it.
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    status.mSize = uint64_t(st.st_size);
    status.mModified = st.st_mtim.tv_sec;
    status.mCreated = st.st_ctim.tv_sec;
    status.mbDirectory = S_ISDIR(st.st_mode);
    status.mbReadOnly = (st.st_mode & S_IWUSR) == 0;
    return true;
}

bool OsFile::SetReadOnly(const char* path, bool readOnly) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0) return false;
    // Drops the file type and keeps the permission bits. Read only turns 0664 into 0444; writable
    // again gives 0644, so the group's write permission does not come back.
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return ::chmod(path, mode) == 0;
}

bool OsFile::Remove(const char* path) { return path && ::unlink(path) == 0; }

bool OsFile::Replace(const char* from, const char* to) { return from && to && ::rename(from, to) == 0; }

// ---------------------------------------------------------------------------------------------------------
// OsReplacementFile

bool OsReplacementFile::Begin(const char* finalPath, uint32_t access, OsFile& file, std::string& temporaryPath,
                              uint32_t modeMask) {
    // Cleared first, so that after a failure neither output still refers to an earlier
    // replacement.
    file.Close();
    temporaryPath.clear();
    if (!finalPath || !*finalPath) {
        errno = EINVAL;
        return false;
    }
    const std::string target(finalPath);
    if (target.back() == '/') {
        errno = EISDIR;
        return false;
    }
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat st;
    if (::stat(finalPath, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        // Checked by hand because rename asks for write permission on the folder, not on the file
        // it replaces.
        if ((st.st_mode & S_IWUSR) == 0) {
            errno = EACCES;
            return false;
        }
        mode = st.st_mode & 07777;
        keepMode = true;
    }

    // The slash is kept: "/data/a.bin" gives "/data/", and a bare name gives an empty string,
    // meaning the current folder. Sharing the target's folder matters because rename cannot cross
    // file systems.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // O_EXCL turns a name clash into EEXIST and another try, so a file that is already there is
    // never opened.
    const int flags = ((access & eOsFileAccess_Read) ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[sizeof kTemporaryPrefix + kTemporaryDigits + sizeof kTemporarySuffix];
        std::snprintf(name, sizeof name, "%s%016llx%s", kTemporaryPrefix,
                      static_cast<unsigned long long>(RandomWord()), kTemporarySuffix);
        std::string path = folder + name;
        const int fd = OpenRetrying(path.c_str(), flags, (keepMode ? mode : 0666) & mode_t(modeMask));
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // The umask trims the mode given to open, so the old permissions are set again: under
        // umask 022, a 0664 file would otherwise come back as 0644.
        if (keepMode) ::fchmod(fd, mode & mode_t(modeMask));
        // The lock says "being written" for as long as the file is open, whatever ends the writer; the
        // clean-up at a later start removes only files nobody holds.
        ::flock(fd, LOCK_EX | LOCK_NB);
        file = OsFile(fd);
        temporaryPath = std::move(path);
        return true;
    }
    errno = EEXIST;
    return false;
}

// The order matters: if the new name reached the device before the bytes, a power cut could leave
// it on an incomplete file. The file stays open, and its lock with it, until the caller closes it.
bool OsReplacementFile::Commit(const OsFile& file, const char* temporaryPath, const char* finalPath) {
    if (!file.Flush()) return false;
    if (!OsFile::Replace(temporaryPath, finalPath)) return false;
    const std::string target(finalPath);
    const size_t slash = target.rfind('/');
    // A bare name syncs ".", and "/a.bin" syncs "/", because cutting at position 0 would leave an
    // empty path, which SyncFolder refuses. "/data/a.bin" syncs "/data".
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                           : target.substr(0, slash);
    return OsFile::SyncFolder(folder.c_str());
}

void OsReplacementFile::Discard(const char* temporaryPath) {
    if (temporaryPath && *temporaryPath) ::unlink(temporaryPath);
}

namespace {

// The temporary file at path when it is stale: a regular file of this user that no open file holds locked
// and that has not changed for a moment (a writer locks its file right after making it).
bool IsStaleTemporary(const std::string& path) {
    // O_NONBLOCK keeps a pipe that bears such a name from blocking the open.
    const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) return false;
    struct stat st;
    // flock belongs to the open file, so this attempt fails even against a writer in this same
    // process. A lock gained here ends with the close below.
    bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                 ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (stale) {
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Covers the gap in Begin between making the file and locking it: one last changed at
        // second 100 counts as stale from second 102.
        stale = st.st_mtim.tv_sec + OsReplacementFile::kStaleSeconds <= now.tv_sec;
    }
    // Still the file that was looked at: not replaced under its name meanwhile.
    struct stat named;
    stale = stale && ::lstat(path.c_str(), &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev;
    ::close(fd);
    return stale;
}

} // namespace

uint32_t OsReplacementFile::RemoveStale(const char* folder, uint32_t depth) {
    if (!folder || !*folder) return 0;
    std::string base(folder);
    if (base.back() != '/') base += '/';
    const int dirFd = OpenRetrying(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (dirFd < 0) return 0;
    // On success the stream owns dirFd and closedir closes it; only a failure leaves it to be
    // closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    uint32_t removed = 0;
    // Subfolders are collected and visited after closedir, so the recursion does not hold a
    // descriptor open for each level.
    std::vector<std::string> folders;
    while (const struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (IsTemporaryName(name)) {
            const std::string path = base + name;
            if (IsStaleTemporary(path) && ::unlink(path.c_str()) == 0) ++removed;
        } else if (depth > 0 && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)) {
            // Some file systems do not report an entry's kind, so unknown ones are kept too and
            // lstat settles them below.
            folders.push_back(base + name);
        }
    }
    ::closedir(dir);
    for (const std::string& path : folders) {
        // Never through a link: only what lies below the folder itself.
        struct stat st;
        // Paths are collected only while depth is above 0, so depth - 1 cannot wrap. Depth 1
        // reaches the direct subfolders and stops there.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) removed += RemoveStale(path.c_str(), depth - 1);
    }
    return removed;
}

bool OsReplacementFile::IsTemporaryName(const char* name) {
    if (!name) return false;
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    const size_t suffix = sizeof kTemporarySuffix - 1;
    // The exact length comes first, as it keeps the fixed positions used below inside the string.
    if (std::strlen(name) != prefix + kTemporaryDigits + suffix) return false;
    if (std::strncmp(name, kTemporaryPrefix, prefix) != 0) return false;
    if (std::strcmp(name + prefix + kTemporaryDigits, kTemporarySuffix) != 0) return false;
    for (size_t i = prefix; i < prefix + kTemporaryDigits; ++i) {
        const char c = name[i];
        // Lower case only, as %llx writes it; a name with "A" to "F" is not one of Begin's.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}
