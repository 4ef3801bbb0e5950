#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "GameEngine/stream/DataStreamFile_Win.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "resource/TestFolder.h"

namespace {

constexpr uint32_t kRead = DataStreamFile_Win::eAccess_Read;
constexpr uint32_t kWrite = DataStreamFile_Win::eAccess_Write;
constexpr uint32_t kReadWrite = kRead | kWrite;

struct Transfer {
    bool mOk;
    std::string mBytes;
};

Transfer ReadAt(DataStream& stream, uint64_t offset, uint32_t size) {
    std::string buffer(size, '\xEE');
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = size;
    op.mOffset = offset;
    op.mTransferred = 12345;
    const bool ok = stream.Read(op);
    buffer.resize(op.mTransferred);
    return {ok, buffer};
}

bool WriteAt(DataStream& stream, uint64_t offset, const std::string& bytes, uint32_t* pWritten = nullptr) {
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(bytes.data());
    op.mSize = static_cast<uint32_t>(bytes.size());
    op.mOffset = offset;
    const bool ok = stream.Write(op);
    if (pWritten) *pWritten = op.mTransferred;
    return ok;
}

class DataStreamFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mFolder.Ok()); }

    Ptr<DataStream> OpenWith(const std::string& name, const std::string& bytes, uint32_t access = kReadWrite) {
        mFolder.Write(name, bytes);
        return DataStreamFile_Win::Open(String(mFolder.Join(name)), access, DataStreamFile_Win::eOpenExisting);
    }

    TestFolder mFolder;
};

} // namespace

TEST_F(DataStreamFileTest, OpenFollowsTheDisposition) {
    const String missing(mFolder.Join("missing.bin"));
    EXPECT_FALSE(DataStreamFile_Win::Open(missing, kRead, DataStreamFile_Win::eOpenExisting));
    EXPECT_FALSE(DataStreamFile_Win::Open(missing, kReadWrite, 7)); // unknown disposition
    EXPECT_FALSE(mFolder.Has("missing.bin"));
    Ptr<DataStream> created = DataStreamFile_Win::Open(missing, kReadWrite, DataStreamFile_Win::eOpenAlways);
    ASSERT_TRUE(created);
    EXPECT_TRUE(mFolder.Has("missing.bin"));
    EXPECT_EQ(created->GetSize(), 0u);

    mFolder.Write("old.bin", "old bytes");
    Ptr<DataStream> emptied =
        DataStreamFile_Win::Open(String(mFolder.Join("old.bin")), kReadWrite, DataStreamFile_Win::eCreateAlways);
    ASSERT_TRUE(emptied);
    EXPECT_EQ(emptied->GetSize(), 0u);
}

TEST_F(DataStreamFileTest, PathsAreHostPathsAndAddressesAreFileAddresses) {
    EXPECT_EQ(DataStreamFile_Win::ToHostPath(String("C:\\Games\\data\\a.bin")), String("C:/Games/data/a.bin"));
    EXPECT_EQ(DataStreamFile_Win::ToHostPath(String("\\\\server\\share\\x")), String("//server/share/x"));

    mFolder.Write("a.bin", "abc");
    String backslashed(mFolder.Join("a.bin"));
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    Ptr<DataStream> stream = DataStreamFile_Win::Open(backslashed, kRead, DataStreamFile_Win::eOpenExisting);
    ASSERT_TRUE(stream);
    EXPECT_EQ(ReadAt(*stream, 0, 3).mBytes, "abc");

    const ResourceAddress& address = stream->GetResourceAddress();
    EXPECT_EQ(address.GetKind(), eResourceScheme_File);
    EXPECT_EQ(address.GetName(), Symbol("a.bin"));
    ASSERT_NE(address.GetParent(), nullptr);
    EXPECT_EQ(address.GetParent()->GetRawName(), Symbol(ResourceAddressString::NormalizePath(String(mFolder.Path()))));
}

TEST_F(DataStreamFileTest, PathsThatCannotBeCarriedWholeAreRefused) {
    mFolder.Write("a", "x");
    const String withZero = String(mFolder.Join("a")) + String("\0b", 2);
    EXPECT_FALSE(DataStreamFile_Win::Open(withZero, kRead, DataStreamFile_Win::eOpenExisting));
    EXPECT_FALSE(DataStreamFile_Win::Open(String(), kRead, DataStreamFile_Win::eOpenAlways));
    EXPECT_FALSE(DataStreamFile_Win::OpenReplacing(withZero, kWrite));
    EXPECT_FALSE(DataStreamFile_Win::Open(String(mFolder.Path()), kRead, DataStreamFile_Win::eOpenExisting));
}

TEST_F(DataStreamFileTest, ReadsAndWritesAtOffsets) {
    Ptr<DataStream> stream = OpenWith("f.bin", "0123456789");
    ASSERT_TRUE(stream);
    struct Case {
        uint64_t offset;
        uint32_t size;
        const char* expect;
    } reads[] = {{0, 4, "0123"}, {7, 10, "789"}, {10, 4, ""}, {500, 1, ""}, {UINT64_MAX, 8, ""}};
    for (const Case& c : reads) {
        const Transfer t = ReadAt(*stream, c.offset, c.size);
        EXPECT_TRUE(t.mOk) << c.offset;
        EXPECT_EQ(t.mBytes, c.expect) << c.offset;
    }
    uint32_t written = 0;
    ASSERT_TRUE(WriteAt(*stream, 12, "AB", &written));
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(mFolder.Read("f.bin"), std::string("0123456789\0\0AB", 14));

    DataStreamInfo info;
    ASSERT_TRUE(stream->GetInfo(info));
    EXPECT_EQ(info.mSize, 14u);
    EXPECT_EQ(info.mDeviceClass, eDataStreamDevice_File);
}

TEST_F(DataStreamFileTest, WritesToAReadOnlyStreamFail) {
    Ptr<DataStream> stream = OpenWith("f.bin", "keep", kRead);
    uint32_t written = 99;
    EXPECT_FALSE(WriteAt(*stream, 0, "lose", &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(mFolder.Read("f.bin"), "keep");
}

TEST_F(DataStreamFileTest, SubStreamsAreWindowsWithTheirOwnDescriptor) {
    Ptr<DataStream> parent = OpenWith("f.bin", "abcdefghijklmnopqrstuvwxyz");
    Ptr<DataStream> window = parent->CreateSubStream(5, 10); // "fghijklmno"
    ASSERT_TRUE(window);
    EXPECT_NE(window.Get(), parent.Get());
    auto* pFile = dynamic_cast<DataStreamFile_Win*>(window.Get());
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(pFile->GetWindowOffset(), 5u);
    EXPECT_EQ(pFile->GetWindowSize(), 10u);
    EXPECT_EQ(window->GetSize(), 10u);

    struct Case {
        uint64_t offset;
        uint32_t size;
        const char* expect;
    } reads[] = {{0, 3, "fgh"}, {8, 10, "no"}, {10, 5, ""}, {50, 5, ""}};
    for (const Case& c : reads) {
        const Transfer t = ReadAt(*window, c.offset, c.size);
        EXPECT_TRUE(t.mOk);
        EXPECT_EQ(t.mBytes, c.expect) << c.offset;
    }

    // A window inside the window: offsets add and it ends where the outer one does.
    Ptr<DataStream> inner = window->CreateSubStream(4, 0);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->GetSize(), 6u);
    EXPECT_EQ(ReadAt(*inner, 0, 20).mBytes, "jklmno");
    EXPECT_FALSE(window->CreateSubStream(10, 1)); // starts at the window's end

    // Writes are cut at the window's end and land in the file.
    uint32_t written = 0;
    ASSERT_TRUE(WriteAt(*window, 8, "XYZ", &written));
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(mFolder.Read("f.bin"), "abcdefghijklmXYpqrstuvwxyz");

    // The window keeps working after its parent is gone.
    parent = nullptr;
    EXPECT_EQ(ReadAt(*window, 0, 4).mBytes, "fghi");
}

TEST_F(DataStreamFileTest, AWindowBeyondTheFileIsEmpty) {
    Ptr<DataStream> parent = OpenWith("f.bin", std::string(50, 'x'));
    Ptr<DataStream> window = parent->CreateSubStream(100, 10);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->GetSize(), 0u);
    const Transfer t = ReadAt(*window, 0, 10);
    EXPECT_TRUE(t.mOk);
    EXPECT_EQ(t.mBytes, "");
}

TEST_F(DataStreamFileTest, TruncateCutsAtTheWindowsPlaceInTheFile) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        uint64_t windowOffset;
        uint64_t windowSize;
        uint64_t newSize;
        bool ok;
        std::string fileAfter;
    } cases[] = {
        {"whole file", 0, 0, 4, true, "0123"},
        {"whole file to empty", 0, 0, 0, true, ""},
        {"open window", 6, 0, 2, true, "01234567"},
        {"open window grows", 8, 0, 4, true, "0123456789\0\0"s},
        {"window at the file's end", 6, 4, 1, true, "0123456"},
        {"window reaching past the file", 6, 8, 8, true, "0123456789\0\0\0\0"s},
        {"longer than the window", 6, 4, 5, false, "0123456789"},
        {"window before the file's end", 2, 3, 1, false, "0123456789"},
    };
    for (const Case& c : cases) {
        Ptr<DataStream> file = OpenWith("t.bin", "0123456789");
        Ptr<DataStream> stream =
            c.windowOffset || c.windowSize ? file->CreateSubStream(c.windowOffset, c.windowSize) : file;
        ASSERT_TRUE(stream) << c.what;
        EXPECT_EQ(stream->Truncate(c.newSize), c.ok) << c.what;
        EXPECT_EQ(mFolder.Read("t.bin"), c.fileAfter) << c.what;
        if (c.ok) {
            EXPECT_EQ(stream->GetSize(), c.newSize) << c.what;
        }
    }
}

TEST_F(DataStreamFileTest, TruncateTakesSizesBeyond2GiB) {
    Ptr<DataStream> stream = OpenWith("big.bin", "x");
    const uint64_t big = (3ull << 30) + 1;
    ASSERT_TRUE(stream->Truncate(big));
    EXPECT_EQ(stream->GetSize(), big);
    Ptr<DataStream> window = stream->CreateSubStream(1ull << 31, 0);
    ASSERT_TRUE(window->Truncate(16));
    EXPECT_EQ(stream->GetSize(), (1ull << 31) + 16);
    ASSERT_TRUE(stream->Truncate(0));
    EXPECT_EQ(stream->GetSize(), 0u);
}

TEST_F(DataStreamFileTest, TemporaryStreamsVanish) {
    const ResourceAddress address(Symbol("scratch"), eResourceScheme_Memory);
    Ptr<DataStream> stream = DataStreamFile_Win::CreateTemporary(address);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetResourceAddress(), address);
    ASSERT_TRUE(WriteAt(*stream, 0, "temporary"));
    Ptr<DataStream> window = stream->CreateSubStream(4, 0);
    stream = nullptr;
    EXPECT_EQ(ReadAt(*window, 0, 20).mBytes, "orary");
}

TEST_F(DataStreamFileTest, CopiesBetweenFilesAndMemory) {
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 9));
    Ptr<DataStream> source = OpenWith("src.bin", bytes);
    Ptr<DataStream> dest =
        DataStreamFile_Win::Open(String(mFolder.Join("dst.bin")), kReadWrite, DataStreamFile_Win::eCreateAlways);
    EXPECT_EQ(source->Copy(dest, 0, 0, 0), bytes.size());
    EXPECT_EQ(mFolder.Read("dst.bin"), bytes);
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("m"), 0, eMemoryStreamAlloc_EngineHeap);
    EXPECT_EQ(source->CreateSubStream(100, 1000)->Copy(memory, 0, 0, 0), 1000u);
    EXPECT_EQ(ReadAt(*memory, 0, 1000).mBytes, bytes.substr(100, 1000));
}

TEST_F(DataStreamFileTest, ConcurrentReadersShareOneStream) {
    std::string bytes(1 << 16, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i ^ (i >> 8));
    Ptr<DataStream> stream = OpenWith("shared.bin", bytes, kRead);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const uint64_t offset = uint64_t((i * 977 + t * 131) % (bytes.size() - 64));
                Ptr<DataStream> view = (i & 1) ? stream->CreateSubStream(offset, 64) : stream;
                const Transfer got = ReadAt(*view, (i & 1) ? 0 : offset, 64);
                if (!got.mOk || got.mBytes != bytes.substr(offset, 64)) mismatches.fetch_add(1);
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Files written whole or not at all.

TEST_F(DataStreamFileTest, AReplacingStreamLandsOnlyWhenLastReleased) {
    mFolder.Write("save.bin", "old save");
    Ptr<DataStream> stream = DataStreamFile_Win::OpenReplacing(String(mFolder.Join("save.bin")), kWrite);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetSize(), 0u);
    ASSERT_TRUE(WriteAt(*stream, 0, "new save, longer"));
    Ptr<DataStream> tail = stream->CreateSubStream(4, 0);
    stream = nullptr;
    EXPECT_EQ(mFolder.Read("save.bin"), "old save"); // a sub-stream still writes
    ASSERT_TRUE(WriteAt(*tail, 0, "SAVE"));
    tail = nullptr;
    EXPECT_EQ(mFolder.Read("save.bin"), "new SAVE, longer");
    EXPECT_EQ(mFolder.Entries(), std::vector<std::string>{"save.bin"});
}

TEST_F(DataStreamFileTest, AFailedOrAbandonedReplacementLeavesTheOldFile) {
    struct Case {
        const char* what;
        bool failWrite;
        bool abandon;
        const char* after;
    } cases[] = {
        {"completed", false, false, "new"},
        {"failed write", true, false, "old"},
        {"abandoned", false, true, "old"},
    };
    for (const Case& c : cases) {
        mFolder.Write("f.bin", "old");
        Ptr<DataStream> stream = DataStreamFile_Win::OpenReplacing(String(mFolder.Join("f.bin")), kReadWrite);
        ASSERT_TRUE(stream) << c.what;
        ASSERT_TRUE(WriteAt(*stream, 0, "new"));
        if (c.failWrite) {
            EXPECT_FALSE(WriteAt(*stream, UINT64_MAX - 2, "x")); // no file reaches that far
        }
        if (c.abandon) {
            EXPECT_TRUE(DataStreamFile_Win::Abandon(stream));
        }
        stream = nullptr;
        EXPECT_EQ(mFolder.Read("f.bin"), c.after) << c.what;
        EXPECT_EQ(mFolder.Entries(), std::vector<std::string>{"f.bin"}) << c.what;
    }
    Ptr<DataStream> plain = OpenWith("p.bin", "x");
    EXPECT_FALSE(DataStreamFile_Win::Abandon(plain));
    EXPECT_FALSE(DataStreamFile_Win::Abandon(nullptr));
}

// Complete puts the file in place at once and says whether it landed; the last release then does nothing.
TEST_F(DataStreamFileTest, CompletingAReplacementReportsWhetherItLanded) {
    struct Case {
        const char* what;
        bool failWrite;
        bool abandon;
        bool blockMove; // a folder takes the final name once the stream is open
        bool landed;
    } cases[] = {
        {"completed", false, false, false, true},
        {"failed write", true, false, false, false},
        {"abandoned", false, true, false, false},
        {"move refused", false, false, true, false},
    };
    for (const Case& c : cases) {
        TestFolder folder;
        folder.Write("f.bin", "old");
        Ptr<DataStream> stream = DataStreamFile_Win::OpenReplacing(String(folder.Join("f.bin")), kReadWrite);
        ASSERT_TRUE(stream) << c.what;
        ASSERT_TRUE(WriteAt(*stream, 0, "new"));
        if (c.failWrite) {
            EXPECT_FALSE(WriteAt(*stream, UINT64_MAX - 2, "x"));
        }
        if (c.abandon) DataStreamFile_Win::Abandon(stream);
        if (c.blockMove) {
            ASSERT_EQ(::unlink(folder.Join("f.bin").c_str()), 0);
            folder.MakeFolder("f.bin");
            folder.Write("f.bin/keep", "x");
        }
        EXPECT_EQ(DataStreamFile_Win::Complete(stream), c.landed) << c.what;
        EXPECT_EQ(DataStreamFile_Win::Complete(stream), c.landed) << c.what << ": asked again";
        if (!c.blockMove) {
            EXPECT_EQ(folder.Read("f.bin"), c.landed ? "new" : "old") << c.what << ": before the release";
        }
        stream = nullptr;
        if (!c.blockMove) {
            EXPECT_EQ(folder.Read("f.bin"), c.landed ? "new" : "old") << c.what;
        }
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"f.bin"}) << c.what << ": no temporary file is left";
    }
    EXPECT_TRUE(DataStreamFile_Win::Complete(OpenWith("p.bin", "x"))) << "a plain file has nothing to put in place";
}

TEST_F(DataStreamFileTest, AReplacingStreamCreatesAMissingFile) {
    Ptr<DataStream> stream = DataStreamFile_Win::OpenReplacing(String(mFolder.Join("new.bin")), kWrite);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(WriteAt(*stream, 0, "fresh"));
    EXPECT_FALSE(mFolder.Has("new.bin"));
    stream = nullptr;
    EXPECT_EQ(mFolder.Read("new.bin"), "fresh");
    EXPECT_FALSE(DataStreamFile_Win::OpenReplacing(String(mFolder.Join("no/such/folder.bin")), kWrite));
}
