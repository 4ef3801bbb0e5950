#pragma once

#include <cstdint>
#include <string>

// Access bits of an open file.
enum OsFileAccess : uint32_t {
    eOsFileAccess_Read = 1,
    eOsFileAccess_Write = 2,
};

// What opening does about a file that is there or missing.
enum OsFileDisposition : int32_t {
    eOsFile_CreateAlways = 0, // create, or empty an existing file
    eOsFile_OpenAlways = 1,   // open, creating a missing file
    eOsFile_OpenExisting = 2, // open; a missing file is an error
};

// What the file system tells about one path.
struct OsFileStatus {
    uint64_t mSize = 0;
    int64_t mCreated = 0;  // seconds since 1970 (UTC); the last status change where no birth time is kept
    int64_t mModified = 0; // seconds since 1970 (UTC)
    bool mbDirectory = false;
    bool mbReadOnly = false; // the owner may not write it
};

// One open file of the host system. Every transfer names its position, so one file may serve several
// threads at once and no file position is shared between callers. Paths are UTF-8 host paths ('/'
// separators). Move-only; the destructor closes the file.
class OsFile {
public:
    OsFile() = default;
    ~OsFile() { Close(); }
    OsFile(OsFile&& other) noexcept : mDescriptor(other.mDescriptor) { other.mDescriptor = -1; }
    OsFile& operator=(OsFile&& other) noexcept;
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;

    // Opens a regular file (folders are refused) with access bits 1 and/or 2; with writing, a link or any
    // other file that is not regular is refused too. A closed file when the access
    // or disposition is unknown or the system refuses. sequential hints that the file is read front to back.
    static OsFile Open(const char* path, uint32_t access, int32_t disposition, bool sequential = true);
    // A read-write file without a name in the folder (the system temporary folder for null or empty), so
    // that it vanishes when its last descriptor closes, whatever ends the process.
    static OsFile CreateTemporary(const char* folder = nullptr);

    bool IsOpen() const { return mDescriptor >= 0; }
    int Descriptor() const { return mDescriptor; }

    // Reads up to size bytes at offset. True with the bytes read, which are fewer only at the end of the
    // file (0 at or past it); false on an error, with the bytes read before it.
    bool ReadAt(void* buffer, uint64_t size, uint64_t offset, uint64_t& transferred) const;
    // Writes size bytes at offset; false on an error, with the bytes written before it.
    bool WriteAt(const void* buffer, uint64_t size, uint64_t offset, uint64_t& transferred) const;
    bool GetSize(uint64_t& size) const;
    // Cuts or extends the file to size bytes.
    bool SetSize(uint64_t size) const;
    // Waits until the written bytes are on the device.
    bool Flush() const;
    // Asks the system to start moving the written bytes to the device now, without waiting: a later Flush
    // then has little left to wait for. False when the file is closed or the system refuses (nothing is lost;
    // Flush still makes the bytes durable).
    bool StartWriteBack() const;
    // Another descriptor of the same open file (same access); closed on failure.
    OsFile Duplicate() const;
    void Close();

    // The error of the calling thread's last failed call (errno).
    static int LastError();

    // Paths.
    static bool GetStatus(const char* path, OsFileStatus& status);
    // Clears every write permission, or gives the owner write permission back.
    static bool SetReadOnly(const char* path, bool readOnly);
    static bool Remove(const char* path);
    // Moves the file over the one at to in one step: readers see the old file or the new, never a mix.
    static bool Replace(const char* from, const char* to);
    // Waits until the folder's entries (names made, replaced or removed in it) are on the device.
    static bool SyncFolder(const char* path);

    // How many file and folder syncs this process has made: what tests of durable writes look at.
    static uint64_t FileSyncCount();
    static uint64_t FolderSyncCount();

private:
    friend class OsReplacementFile;
    explicit OsFile(int descriptor) : mDescriptor(descriptor) {}

    int mDescriptor = -1;
};

// A file that replaces another in one step. It is written under a temporary name in the same folder
// (named so that folder listings can skip it); Commit makes its bytes durable and moves it over the final
// name, Discard throws it away. Until Commit the old file, if any, stays as it was, whatever happens to
// the writer or the process.
class OsReplacementFile {
public:
    // Opens the temporary file with the access bits (write is always included). A file already at the final
    // path keeps its permissions; one that is read only is refused, as overwriting it would be. The mode mask
    // narrows the permissions from the moment the file is made (0600 keeps a private file private).
    static bool Begin(const char* finalPath, uint32_t access, OsFile& file, std::string& temporaryPath,
                      uint32_t modeMask = 07777);
    // Syncs the file, moves it over the final name, then syncs the folder so that the new name survives a
    // power cut too. False when any step failed (after the move the final name already holds the new file).
    static bool Commit(const OsFile& file, const char* temporaryPath, const char* finalPath);
    static void Discard(const char* temporaryPath);
    // True for the names Begin gives its temporary files.
    static bool IsTemporaryName(const char* name);

    // A temporary file unchanged for this long, and held by no writer, is stale.
    static constexpr int64_t kStaleSeconds = 2;
    // Removes the stale temporary files of the folder and, down to depth levels, of the folders below it
    // (never through a link): what writers that were killed or crashed left behind. The file a live writer
    // has open stays, in this process or another (Begin locks it until it is closed). Answers how many went.
    static uint32_t RemoveStale(const char* folder, uint32_t depth = 0);
};
