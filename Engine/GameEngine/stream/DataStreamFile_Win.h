#pragma once

#include <cstdint>

#include "GameEngine/core/String.h"
#include "GameEngine/stream/DataStream.h"
#include "Host/os/OsFile.h"

struct DataStreamFileReplacement;

// The stream over a file of the host system. Every transfer is positioned, so no file position is shared
// and several threads may read one stream, or streams sharing a file, at once. Sub-streams are further
// file streams with their own descriptor and a narrower window, so a parent may be released first.
class DataStreamFile_Win final : public DataStream {
public:
    DATASTREAM_POOLED_CLASS(DataStreamFile_Win)

    enum Access : uint32_t { eAccess_Read = 1, eAccess_Write = 2 };
    enum Disposition : int32_t { eCreateAlways = 0, eOpenAlways = 1, eOpenExisting = 2 };

    // Opens the file at path ('\\' and '/' both separate folders; UTF-8) with the access bits and
    // disposition. The stream's address is the path read as a "file" address. Null on failure.
    static Ptr<DataStream> Open(const String& path, uint32_t access, int32_t disposition);
    // A new, empty file that replaces the one at path (or appears there) only when the stream and every
    // sub-stream of it are gone, and only when no write to it failed: until then the old file stays whole,
    // and a writer that fails or dies leaves it untouched. Written beside the path under a temporary name.
    static Ptr<DataStream> OpenReplacing(const String& path, uint32_t access);
    // Tells a stream made by OpenReplacing that its file must not replace the old one: the writer could
    // not complete it. False for any other stream.
    static bool Abandon(const Ptr<DataStream>& stream);
    // Puts a stream made by OpenReplacing in place now, instead of when the last reference goes, so the
    // writer learns whether it landed: true once the new file has replaced the old one. A failed or
    // abandoned write, or a failed move, leaves the old file and answers false. Call it only when nothing
    // writes to the stream any more. True for any other stream (it has nothing to put in place).
    static bool Complete(const Ptr<DataStream>& stream);
    // A stream over a new, unnamed temporary file that vanishes when its last descriptor closes.
    static Ptr<DataStream> CreateTemporary(const ResourceAddress& address);

    // The path as the host system takes it: every '\\' made '/'.
    static String ToHostPath(const String& path);
    // Empty, or a path that a C string cannot carry whole (a 0 byte inside).
    static bool IsUsablePath(const String& path);

    ~DataStreamFile_Win() override;

    using DataStream::Copy;
    using DataStream::CreateSubStream;

    // Transfers at or past the window's end move nothing and succeed; end of file is not an error.
    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    bool GetInfo(DataStreamInfo& info) override;
    Ptr<DataStream> CreateSubStream(const DataStreamSubStreamRequest& request) override;
    // Ends the stream at size: the file is cut or extended at the window's start + size. A window that
    // ends before the file does cannot be cut without destroying what follows it, and a window cannot be
    // made longer than it is: both answer false and change nothing.
    bool Truncate(uint64_t size) override;

    uint64_t GetWindowOffset() const { return mOffset; }
    uint64_t GetWindowSize() const { return mSize; }

private:
    DataStreamFile_Win(const ResourceAddress& address, OsFile&& file, uint64_t offset, uint64_t size,
                       DataStreamFileReplacement* pReplacement);

    OsFile mFile;
    uint64_t mOffset; // start of the stream inside the file
    uint64_t mSize;   // length of the stream; 0 = to the end of the file
    DataStreamFileReplacement* mpReplacement; // shared with sub-streams; null for plain files
};
