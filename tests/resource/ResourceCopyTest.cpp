/*
 * Tests copying and moving a resource between locations, and the stream helpers for checksums and
 * whole-stream wrapping. The copy tests run on BytesLocation, an in-memory location that logs each
 * open, create, close and delete, so that they can check the order of steps as well as the
 * outcome. A created destination is a PendingResource, whose bytes enter the location only when
 * the stream is destroyed. FailingStream plays the same part for checksums, counting reads and
 * failing from a chosen offset.
 */
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceCopy.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "TestFolder.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace copytest {

using namespace testsupport;

class BytesLocation;

// A resource being written: its bytes reach the location when the stream goes, as a file closes. It takes
// at most `limit` bytes, as a full disk would.
class PendingResource final : public DataStream {
public:
    PendingResource(BytesLocation* location, const Symbol& name, uint64_t limit)
        : DataStream(ResourceAddress(name)), mpLocation(location), mName(name), mLimit(limit) {}
    ~PendingResource() override;

    bool Read(DataStreamOp& op) override {
        op.mTransferred = 0;
        // Reading at or past the end succeeds with nothing transferred; failure is kept for real
        // errors.
        if (op.mOffset >= mBytes.size()) return true;
        op.mTransferred = uint32_t(std::min<uint64_t>(op.mSize, mBytes.size() - op.mOffset));
        std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, op.mTransferred);
        return true;
    }
    bool Write(DataStreamOp& op) override {
        op.mTransferred = 0;
        // Refusing offsets at or past the limit also keeps the unsigned subtraction below from
        // wrapping.
        if (op.mOffset >= mLimit) return false;
        const uint64_t room = mLimit - op.mOffset;
        // With a limit of 5000, one write of 20003 bytes at 0 has room 5000: 5000 bytes are stored
        // and reported, and the result is false because 5000 is not 20003. The partial bytes stay,
        // as they would on a full disk.
        const uint32_t count = uint32_t(std::min<uint64_t>(op.mSize, room));
        if (mBytes.size() < op.mOffset + count) mBytes.resize(op.mOffset + count);
        std::memcpy(mBytes.data() + op.mOffset, op.mpBuffer, count);
        op.mTransferred = count;
        return count == op.mSize;
    }
    bool GetInfo(DataStreamInfo& info) override {
        info.mSize = mBytes.size();
        return true;
    }

private:
    // Not counted: the location has to outlive the stream, whose destructor writes to it.
    BytesLocation* mpLocation;
    Symbol mName;
    uint64_t mLimit;
    std::string mBytes;
};

// A concrete location over byte strings that logs what is asked of it.
class BytesLocation final : public ResourceConcreteLocation {
public:
    BytesLocation(const Symbol& name, const char* folder)
        : ResourceConcreteLocation(name), mAddress(folder, eResourceScheme_File) {}

    // The pattern is ignored and all names are given.
    bool GetResourceSymbols(ResourceSymbolSet& names, const String&) override {
        for (const auto& entry : mFiles) names.insert(entry.first);
        return true;
    }
    ResourceAddress GetAddress() override { return mAddress; }
    bool HasResource(const Symbol& name) override { return mFiles.count(name) != 0; }
    uint32_t GetAccess(const Symbol& name) override { return HasResource(name) ? 3u : 0u; }
    bool SetAccess(const Symbol&, uint32_t) override { return false; }
    bool MakeWritable(const Symbol&) override { return false; }
    bool ReservedTest(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) override {
        if (!HasResource(name)) return false;
        info.mSize = mFiles[name].size();
        return true;
    }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> OpenResource(const Symbol& name, uint32_t, int32_t) override {
        mLog.push_back("open");
        const auto found = mFiles.find(name);
        if (found == mFiles.end()) return nullptr;
        // The stream works on its own copy of the bytes, so erasing the entry while it is open
        // does not pull them away.
        Bytes bytes(found->second.begin(), found->second.end());
        Ptr<DataStream> stream = MemoryStreamOf(bytes, "copytest.source");
        // Held weakly, so this does not keep the stream alive: it turns null once the copy has
        // released its input, and DeleteResource uses that to tell whether the source was still
        // open.
        mLastOpened = stream.Get();
        return stream;
    }
    bool DeleteResource(const Symbol& name) override {
        mLog.push_back(mLastOpened ? "delete while open" : "delete");
        return mFiles.erase(name) != 0;
    }
    Ptr<DataStream> CreateResource(const String& name, uint32_t) override {
        // Logged before the refusal, so an attempt that fails still shows in the log.
        mLog.push_back("create");
        if (!mbCanCreate) return nullptr;
        return Ptr<DataStream>(new PendingResource(this, Symbol(name), mWriteLimit));
    }

    ResourceAddress mAddress;
    std::map<Symbol, std::string> mFiles;
    std::vector<std::string> mLog;
    WeakPtr<DataStream> mLastOpened;
    bool mbCanCreate = true;
    uint64_t mWriteLimit = UINT64_MAX;
};

// Defined here because it uses members of BytesLocation, which is only declared where
// PendingResource is defined. It publishes whatever was written, complete or not, so a copy that
// fails midway has to release this stream first and delete the resource after that; the other way
// round, the partial bytes would come back.
PendingResource::~PendingResource() {
    mpLocation->mLog.push_back("close");
    mpLocation->mFiles[mName] = mBytes;
}

class ResourceCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        // The fixture keeps plain pointers that do not count. The tests wrap them in a Ptr for
        // each call and go on using them when the count is back at 0, so the end of the last Ptr
        // does not end these locations.
        mpA = ResourceLogicalLocation::New<BytesLocation>(Symbol("a"), "/bytes/a/");
        mpB = ResourceLogicalLocation::New<BytesLocation>(Symbol("b"), "/bytes/b/");
    }
    void TearDown() override {
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
    }

    BytesLocation* mpA = nullptr;
    BytesLocation* mpB = nullptr;
};

// 20003 bytes in all. The different tail makes a lost or misplaced last part visible among the
// equal characters.
const std::string kPayload = std::string(20000, 'x') + "end";

TEST_F(ResourceCopyTest, CopiesAndMovesCompleteResources) {
    const struct Case {
        bool move;
        bool sourceKept;
        std::vector<std::string> sourceLog;
    } cases[] = {
        {false, true, {"open"}},
        // The source is deleted only after its input stream is released.
        {true, false, {"open", "delete"}},
    };
    for (const Case& c : cases) {
        // Both cases share the fixture's locations, so files and log are set afresh for each.
        mpA->mFiles = {{Symbol("save.bin"), kPayload}};
        mpA->mLog.clear();
        mpB->mFiles.clear();
        EXPECT_TRUE(CopyResourceBetweenLocations(Ptr<ResourceConcreteLocation>(mpA), Symbol("save.bin"),
                                                 Ptr<ResourceConcreteLocation>(mpB), "copy.bin", c.move))
            << c.move;
        EXPECT_EQ(mpB->mFiles[Symbol("copy.bin")], kPayload) << c.move;
        EXPECT_EQ(mpA->HasResource(Symbol("save.bin")), c.sourceKept) << c.move;
        // Had the input stream still been alive at the deletion, the second entry would read
        // "delete while open".
        EXPECT_EQ(mpA->mLog, c.sourceLog) << c.move;
        EXPECT_EQ(mpA->GetRefCount(), 0) << "every reference the copy took was given back";
        EXPECT_EQ(mpB->GetRefCount(), 0);
    }
}

TEST_F(ResourceCopyTest, AnEmptyResourceCopiesWhole) {
    // The copy has no bytes to deliver, yet the destination must appear and the source must go.
    // Taking a transfer of zero bytes for a failure would break this.
    mpA->mFiles = {{Symbol("empty.bin"), ""}};
    EXPECT_TRUE(CopyResourceBetweenLocations(Ptr<ResourceConcreteLocation>(mpA), Symbol("empty.bin"),
                                             Ptr<ResourceConcreteLocation>(mpB), "empty.bin", true));
    EXPECT_TRUE(mpB->HasResource(Symbol("empty.bin")));
    EXPECT_FALSE(mpA->HasResource(Symbol("empty.bin")));
}

TEST_F(ResourceCopyTest, FailedCopiesKeepTheSourceAndLeaveNoPartialDestination) {
    const struct Case {
        const char* what;
        const char* sourceName;
        bool canCreate;
        uint64_t writeLimit;
        std::vector<std::string> destinationLog;
    } cases[] = {
        // A source that cannot be opened never opens the destination.
        {"no source", "missing.bin", true, UINT64_MAX, {}},
        {"destination cannot be created", "save.bin", false, UINT64_MAX, {"create"}},
        // A destination that takes only part of the bytes is removed again.
        {"destination full", "save.bin", true, 5000, {"create", "close", "delete"}},
    };
    // A failed move must do no more harm than a failed copy, so each case runs both ways with the
    // same expected logs.
    for (bool move : {false, true}) {
        for (const Case& c : cases) {
            mpA->mFiles = {{Symbol("save.bin"), kPayload}};
            mpA->mLog.clear();
            mpB->mFiles.clear();
            mpB->mLog.clear();
            // Set anew in each round, as a refusal or a limit from the case before would otherwise
            // remain.
            mpB->mbCanCreate = c.canCreate;
            mpB->mWriteLimit = c.writeLimit;
            EXPECT_FALSE(CopyResourceBetweenLocations(Ptr<ResourceConcreteLocation>(mpA), Symbol(c.sourceName),
                                                      Ptr<ResourceConcreteLocation>(mpB), "copy.bin", move))
                << c.what << " move " << move;
            EXPECT_EQ(mpA->mFiles[Symbol("save.bin")], kPayload) << c.what << " move " << move;
            EXPECT_FALSE(mpB->HasResource(Symbol("copy.bin"))) << c.what << " move " << move;
            // The order matters in the full case: "close" publishes the partial bytes, 5000 of
            // 20003, and only a later "delete" can take them away again.
            EXPECT_EQ(mpB->mLog, c.destinationLog) << c.what << " move " << move;
            EXPECT_EQ(mpA->GetRefCount(), 0) << c.what;
            EXPECT_EQ(mpB->GetRefCount(), 0) << c.what;
        }
    }
}

TEST_F(ResourceCopyTest, WithinOneLocation) {
    mpA->mFiles = {{Symbol("a.bin"), kPayload}};
    EXPECT_TRUE(CopyResourceWithinLocation(Ptr<ResourceConcreteLocation>(mpA), Symbol("a.bin"), "b.bin", false));
    // Moves the copy made by the line above, so a.bin and c.bin remain and b.bin does not.
    EXPECT_TRUE(CopyResourceWithinLocation(Ptr<ResourceConcreteLocation>(mpA), Symbol("b.bin"), "c.bin", true));
    EXPECT_EQ(mpA->mFiles[Symbol("a.bin")], kPayload);
    EXPECT_EQ(mpA->mFiles[Symbol("c.bin")], kPayload);
    EXPECT_FALSE(mpA->HasResource(Symbol("b.bin")));
    EXPECT_EQ(mpA->GetRefCount(), 0);

    // Onto itself (names are Symbols: letter case does not count): nothing is opened, nothing is lost.
    mpA->mLog.clear();
    // Run as an ordinary move, this would write the resource over itself and then delete its only
    // copy. Success with an empty log shows that the shortcut comes before any open.
    EXPECT_TRUE(CopyResourceWithinLocation(Ptr<ResourceConcreteLocation>(mpA), Symbol("a.bin"), "A.BIN", true));
    EXPECT_EQ(mpA->mFiles[Symbol("a.bin")], kPayload);
    EXPECT_TRUE(mpA->mLog.empty());

    EXPECT_FALSE(CopyResourceWithinLocation(nullptr, Symbol("a.bin"), "b.bin", false));
}

// Real folders: a move out of one folder into another, and a failed copy that leaves the old file whole.
TEST_F(ResourceCopyTest, MovesBetweenFolders) {
    TestFolder from, to;
    ASSERT_TRUE(from.Ok() && to.Ok());
    from.Write("prefs.prop", kPayload);
    // An older file of the same name is already there, so the move also has to replace it.
    to.Write("prefs.prop", "old");
    Ptr<ResourceConcreteLocation> source =
        ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<From>/"), from.Path().c_str(), false);
    Ptr<ResourceConcreteLocation> destination =
        ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<To>/"), to.Path().c_str(), false);
    ASSERT_TRUE(source && destination);
    EXPECT_TRUE(CopyResourceBetweenLocations(source, Symbol("prefs.prop"), destination, "prefs.prop", true));
    EXPECT_EQ(to.Read("prefs.prop"), kPayload);
    EXPECT_FALSE(from.Has("prefs.prop"));
    EXPECT_EQ(to.Entries(), std::vector<std::string>{"prefs.prop"}) << "no temporary file left behind";

    // A source that is gone: the file already in the destination stays as it was.
    EXPECT_FALSE(CopyResourceBetweenLocations(source, Symbol("prefs.prop"), destination, "prefs.prop", true));
    EXPECT_EQ(to.Read("prefs.prop"), kPayload);
}

// ---- Stream checksums and wrapping --------------------------------------------------------------------

// A stream that answers reads from a byte string, failing every read at or after a chosen offset.
class FailingStream final : public DataStream {
public:
    FailingStream(std::string bytes, uint64_t failAt)
        : DataStream(ResourceAddress(Symbol("copytest.failing"))), mBytes(std::move(bytes)), mFailAt(failAt) {}
    bool Read(DataStreamOp& op) override {
        // Counts each call, including reads that fail or deliver nothing, since the tests use it
        // to see how a reader finds the end.
        ++mReads;
        op.mTransferred = 0;
        // Only the starting offset is tested: a read that begins below mFailAt is served in full
        // even if it runs past it. The tests therefore fail at a multiple of the chunk size, or at
        // 0.
        if (op.mOffset >= mFailAt) return false;
        if (op.mOffset >= mBytes.size()) return true;
        op.mTransferred = uint32_t(std::min<uint64_t>(op.mSize, mBytes.size() - op.mOffset));
        std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, op.mTransferred);
        return true;
    }
    bool Write(DataStreamOp&) override { return false; }
    bool GetInfo(DataStreamInfo& info) override {
        info.mSize = mBytes.size();
        return true;
    }
    int mReads = 0;

private:
    std::string mBytes;
    uint64_t mFailAt;
};

// The expected value comes from one pass over the whole string, starting at 0, so it does not
// depend on how a stream is cut into reads.
uint32_t ReferenceCrc(const std::string& bytes) { return CRC32Bytewise(0, bytes.data(), bytes.size()); }

TEST(DataStreamChecksum, BothFormsAnswerTheCrcOfTheWholeStream) {
    const uint32_t chunk = kDataStreamCRC32ChunkSize;
    // The sizes sit around the chunk edges, where a loop is most likely to drop or repeat data:
    // nothing, less than a chunk, one byte either side of it, exactly one, and two full chunks
    // with 7 bytes left over.
    for (size_t size : {size_t(0), size_t(1), size_t(1000), size_t(chunk - 1), size_t(chunk), size_t(chunk + 1),
                        size_t(2 * chunk + 7)}) {
        const Bytes bytes = SeededBytes(size, uint32_t(size));
        const std::string text(bytes.begin(), bytes.end());
        const Ptr<DataStream> stream = MemoryStreamOf(bytes, "copytest.crc");
        EXPECT_EQ(DataStreamCRC32(stream), ReferenceCrc(text)) << size;
        EXPECT_EQ(DataStreamCRC32Chunked(stream), ReferenceCrc(text)) << size;
    }
    // A null stream answers 0 in both forms.
    EXPECT_EQ(DataStreamCRC32(nullptr), 0u);
    EXPECT_EQ(DataStreamCRC32Chunked(nullptr), 0u);
}

TEST(DataStreamChecksum, TheChunkedFormReadsUntilAShortRead) {
    // Exactly one chunk: the first read comes back full, so the end is not yet known and a second
    // read is needed to find it.
    const std::string bytes(kDataStreamCRC32ChunkSize, 'c');
    Ptr<DataStream> stream(new FailingStream(bytes, UINT64_MAX));
    // A plain pointer for looking at the counter; `stream` stays the owner.
    auto* probe = static_cast<FailingStream*>(stream.Get());
    EXPECT_EQ(DataStreamCRC32Chunked(stream), ReferenceCrc(bytes));
    EXPECT_EQ(probe->mReads, 2) << "a whole chunk, then a read that delivers nothing";

    // A failed read ends the sum at the bytes delivered before it.
    const std::string longer(kDataStreamCRC32ChunkSize * 2 + 10, 'd');
    // The read at 0 delivers a whole chunk and the one at the chunk size fails, so the sum covers
    // the first chunk only. The failure is not reported: the caller gets the checksum of the part
    // that was read.
    Ptr<DataStream> failing(new FailingStream(longer, kDataStreamCRC32ChunkSize));
    EXPECT_EQ(DataStreamCRC32Chunked(failing), ReferenceCrc(longer.substr(0, kDataStreamCRC32ChunkSize)));
    EXPECT_EQ(DataStreamCRC32(Ptr<DataStream>(new FailingStream(longer, 0))), 0u) << "nothing delivered";
}

TEST(DataStreamWrap, AWholeSubStreamKeepsTheSizeAndTheAddress) {
    const Bytes bytes = SeededBytes(3000, 7);
    Ptr<DataStream> stream = MemoryStreamOf(bytes, "copytest.wrap");
    const ResourceAddress address = stream->GetResourceAddress();
    // A window first, so that the wrap is made by a windowed stream.
    Ptr<DataStream> window = stream->CreateSubStream(1000, 0);
    // The window starts at 1000, and the size 0 asks for everything that follows, which is 3000 -
    // 1000 = 2000 bytes.
    ASSERT_TRUE(window);
    const ResourceAddress windowAddress = window->GetResourceAddress();
    // Replaces the stream held by the Ptr it is given, so the checks below look at the wrapped
    // stream through the same variable.
    WrapInWholeSubStream(window);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->GetSize(), 2000u);
    EXPECT_EQ(window->GetResourceAddress(), windowAddress);
    // The content must still start at byte 1000 of the outer stream: a wrap that forgot the
    // window's own offset would deliver bytes from 0, with the right size.
    EXPECT_EQ(ReadAll(window), Bytes(bytes.begin() + 1000, bytes.end()));

    WrapInWholeSubStream(stream);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetSize(), 3000u);
    EXPECT_EQ(stream->GetResourceAddress(), address);

    Ptr<DataStream> none;
    // A null Ptr is accepted and stays null.
    WrapInWholeSubStream(none);
    EXPECT_FALSE(none);
}

} // namespace copytest
