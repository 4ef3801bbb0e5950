/*
 * Builds small archive images in memory with TestArchiveWriter or by hand, opens them through
 * OxArchive2 and checks what the reader answers. OpenImage is the usual way in: it wraps the image
 * as a raw, plain, compressed or enciphered file stream and picks the matching open call, after
 * which entries are found by the CRC in a Symbol. Tests of bad input change bytes in a finished
 * image, then use ConsoleCapture to tell a refusal that is reported from one that is silent.
 * SparseStream and FailingStream replace the ordinary file stream where an image would be too big
 * to hold or a read has to fail. The engine services are started once per suite and shared by its
 * tests, so a test that takes one down has to bring it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/OxArchive2.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "resource/TestArchiveWriter.h"
#include "support/ArchiveServices.h"

namespace archivereadertest {

using Bytes = std::vector<uint8_t>;
using Reader = std::unique_ptr<OxArchive2>;

const ResourceAddress& FileAddress() {
    static const ResourceAddress sAddress("/g/data.ttarch");
    return sAddress;
}

// Raw images have no container around them and go to OpenDecoded, the other kinds to Open. The
// result is null both when the file stream could not be made and when the reader refuses the
// image, so tests that expect a refusal also look at the console.
Reader OpenImage(const Bytes& decoded, TestArchiveContainer kind = TestArchiveContainer::Raw) {
    const Ptr<DataStream> file = MakeArchiveFileStream(decoded, kind, FileAddress());
    if (!file) return nullptr;
    return Reader(kind == TestArchiveContainer::Raw ? OxArchive2::OpenDecoded(file) : OxArchive2::Open(file));
}

Bytes ReadAll(const Ptr<DataStream>& stream) {
    // Asks for 16 bytes more than the stream claims to hold. A stream that runs on past its end
    // then gives a longer vector and fails the comparison, where a read of the exact size would
    // hide it. The slack also keeps the buffer pointer valid for an empty stream.
    Bytes bytes(stream->GetSize() + 16, 0xEE);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(stream->Read(op));
    // Cut to what the read reported, so a short read shows up as a size difference rather than as
    // 0xEE filler.
    bytes.resize(op.mTransferred);
    return bytes;
}

// Collects the console's lines while it lives.
class ConsoleCapture {
public:
    // The current console is remembered before the new one takes its place. The listener holds a
    // pointer to this object, so a capture must stay where it was built and not be copied.
    ConsoleCapture() : mpPrevious(ConsoleBase::Instance()) {
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &ConsoleCapture::OnLine));
        ConsoleBase::SetInstance(&mConsole);
    }
    // Puts back the console found at construction. Captures that overlap must therefore end in the
    // reverse order of their creation, as locals in nested scopes do.
    ~ConsoleCapture() { ConsoleBase::SetInstance(mpPrevious); }
    void OnLine(const ConsoleLineBuffer::Line& line) { mLines.push_back(line.Text()); }
    const std::vector<std::string>& Lines() const { return mLines; }
    // Matches any part of a line, so tests can name the telling words of a message without
    // repeating its numbers.
    bool Saw(const std::string& part) const {
        return std::any_of(mLines.begin(), mLines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

private:
    ConsoleBase* mpPrevious;
    ConsoleBase mConsole;
    std::vector<std::string> mLines;
};

// A stream of a given size whose first bytes are given and whose rest reads as zeros, without holding them.
class SparseStream final : public DataStream {
public:
    SparseStream(const ResourceAddress& address, Bytes head, uint64_t size)
        : DataStream(address), mHead(std::move(head)), mSize(size) {}
    bool Read(DataStreamOp& op) override {
        op.mTransferred = 0;
        // Reading at or past the end succeeds with nothing transferred, and a read that crosses
        // the end is shortened. With size 17, a read of 16 bytes at offset 10 transfers 7.
        if (op.mOffset >= mSize) return true;
        const uint64_t n = std::min<uint64_t>(op.mSize, mSize - op.mOffset);
        auto* out = static_cast<uint8_t*>(op.mpBuffer);
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t at = op.mOffset + i;
            out[i] = at < mHead.size() ? mHead[at] : 0;
        }
        op.mTransferred = static_cast<uint32_t>(n);
        return true;
    }
    bool Write(DataStreamOp&) override { return false; }
    bool GetInfo(DataStreamInfo& info) override {
        info.mSize = mSize;
        return true;
    }

private:
    Bytes mHead;
    uint64_t mSize;
};

// A stream over bytes whose reads fail from a given offset on once armed.
class FailingStream final : public DataStream {
public:
    FailingStream(const ResourceAddress& address, Bytes bytes) : DataStream(address), mBytes(std::move(bytes)) {}
    bool Read(DataStreamOp& op) override {
        op.mTransferred = 0;
        // Judges the range asked for, not the bytes that exist, and fails the whole read if any of
        // it lies at or past mFailFrom. A read that ends exactly there still works: armed at
        // 0x10000, a read of 0x10000 bytes from 0 succeeds and the next one fails.
        if (mbArmed && op.mOffset + op.mSize > mFailFrom) return false;
        if (op.mOffset >= mBytes.size()) return true;
        const uint64_t n = std::min<uint64_t>(op.mSize, mBytes.size() - op.mOffset);
        std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, n);
        op.mTransferred = static_cast<uint32_t>(n);
        return true;
    }
    bool Write(DataStreamOp&) override { return false; }
    bool GetInfo(DataStreamInfo& info) override {
        info.mSize = mBytes.size();
        return true;
    }
    // Kept apart from construction so that an archive can first be opened with working reads and
    // lose them afterwards.
    void Arm(uint64_t failFrom) {
        mbArmed = true;
        mFailFrom = failFrom;
    }

private:
    Bytes mBytes;
    bool mbArmed = false;
    uint64_t mFailFrom = 0;
};

// The 16 bytes that precede the entry table, with the name table size at 8 and the entry count at
// 12. The values go in unchecked, so limits can be overstepped on purpose.
Bytes Header(uint32_t magic, uint32_t version, uint32_t nameTableSize, uint32_t count) {
    TestArchiveImage image;
    image.mBytes.resize(16);
    image.PutU32(0, magic);
    image.PutU32(4, version);
    image.PutU32(8, nameTableSize);
    image.PutU32(12, count);
    return image.mBytes;
}

// Expects the listing to report success, so a test in which a page cannot be read has to call
// GetResourceNames itself.
std::set<std::string> NamesOf(OxArchive2& reader, const char* pattern = "") {
    std::set<String> names;
    EXPECT_TRUE(reader.GetResourceNames(names, String(pattern)));
    return std::set<std::string>(names.begin(), names.end());
}

// The pools, the stream manager, this thread's page cache and the keyed cipher, as engine start-up
// provides them.
class ArchiveTest : public ::testing::Test {
public:
    // googletest calls this once for each suite built on the fixture, not once for each test, so
    // the tests of a suite share the same running services.
    static void SetUpTestSuite() {
        testsupport::StartArchiveServices();
    }
    static void TearDownTestSuite() {
        testsupport::StopArchiveServices();
    }
};

class ArchiveHeader : public ArchiveTest {};
class ArchiveNamePages : public ArchiveTest {};
class ArchiveHostile : public ArchiveTest {};
class ArchiveContainer : public ArchiveTest {};

// ---------------------------------------------------------------------------------------------------------
// Round trips through the writer and the reader, for each layout and each way of storing the file

struct Storage {
    TestArchiveLayout mLayout;
    TestArchiveContainer mContainer;
};

// googletest accepts only letters, digits and underscores in these names and wants them unique,
// hence the underscore between layout and container.
std::string StorageName(const ::testing::TestParamInfo<Storage>& info) {
    return std::string(info.param.mLayout == TestArchiveLayout::OxA2 ? "OxA2" : "OxA3") + "_" +
           TestArchiveContainerName(info.param.mContainer);
}

class ArchiveRoundTrip : public ArchiveTest, public ::testing::WithParamInterface<Storage> {};

TEST_P(ArchiveRoundTrip, EveryFileComesBackWithItsNameBytesAndInfo) {
    TestArchiveWriter writer(GetParam().mLayout);
    // Not in CRC order, with an empty file, a file larger than a container page and names in mixed case.
    writer.Add("Zeta.lua", TestFileBytes(300, 1), 16)
        .Add("alpha.dlog", TestFileBytes(0, 2))
        .Add("Big/Scene.scene", TestFileBytes(200000, 3), 4096)
        .Add("m.dlog", TestFileBytes(1, 4))
        .SetVersion(7);
    const TestArchiveImage image = writer.Build();
    const Reader reader = OpenImage(image.mBytes, GetParam().mContainer);
    ASSERT_TRUE(reader);

    EXPECT_EQ(reader->GetLayout(), GetParam().mLayout == TestArchiveLayout::OxA2 ? 0 : 1);
    EXPECT_EQ(reader->GetVersion(), 7u);
    EXPECT_EQ(reader->GetArchiveAddress(), ResourceAddress("oxarch:/g/data.ttarch"));
    ASSERT_EQ(reader->GetEntries().GetSize(), 4);
    // The writer was given the files out of CRC order, so this shows that the table in memory is
    // sorted, which lookups by CRC build on.
    EXPECT_TRUE(std::is_sorted(reader->GetEntries().begin(), reader->GetEntries().end(),
                               [](const auto& a, const auto& b) { return a.mNameCRC < b.mNameCRC; }));

    for (const TestArchiveFile& file : writer.Files()) {
        SCOPED_TRACE(file.mName);
        const Symbol name(file.mName.c_str());
        ASSERT_TRUE(reader->HasResource(name));
        const OxArchive2::ResourceEntry* entry = reader->Find(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mSize, file.mData.size());
        EXPECT_EQ(entry->mPreloadSize, file.mPreloadSize);
        EXPECT_EQ(reader->GetResourceName(name), String(file.mName));

        ResourceLocationInfo info;
        // A marker value: the archive has no modification time to give, so GetResourceInfo must
        // leave this field as the caller set it while it fills in the others.
        info.mModified = 77;
        ASSERT_TRUE(reader->GetResourceInfo(name, info));
        EXPECT_EQ(info.mSize, file.mData.size());
        EXPECT_EQ(info.mOffset, entry->mOffset);
        EXPECT_EQ(info.mPreloadSize, file.mPreloadSize);
        EXPECT_EQ(info.mModified, 77);

        const Ptr<DataStream> stream = reader->OpenResource(name);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->GetSize(), file.mData.size());
        EXPECT_EQ(ReadAll(stream), file.mData);
        // An empty file comes back as a memory stream addressed by its name alone. A file with
        // bytes is addressed inside the archive, under the "oxarch:" address checked above.
        if (file.mData.empty())
            EXPECT_EQ(stream->GetResourceAddress(), ResourceAddress(name, eResourceScheme_Memory));
        else
            EXPECT_EQ(stream->GetResourceAddress(), reader->GetArchiveAddress().Assign(name));
    }

    EXPECT_EQ(NamesOf(*reader), (std::set<std::string>{"Zeta.lua", "alpha.dlog", "Big/Scene.scene", "m.dlog"}));
    // The upper-case pattern finds lower-case names, so matching ignores case. In the next query
    // "?" stands for exactly one character, which admits "m.dlog" and leaves out "alpha.dlog".
    EXPECT_EQ(NamesOf(*reader, "*.DLOG"), (std::set<std::string>{"alpha.dlog", "m.dlog"}));

    std::set<Symbol> all, matching;
    EXPECT_TRUE(reader->GetResourceSymbols(all));
    EXPECT_TRUE(reader->GetResourceSymbols(matching, String("?.dlog")));
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(matching, (std::set<Symbol>{Symbol("m.dlog")}));
}

TEST_P(ArchiveRoundTrip, AnArchiveWithoutEntriesOpensAndMissesEverything) {
    const Reader reader = OpenImage(TestArchiveWriter(GetParam().mLayout).Build().mBytes, GetParam().mContainer);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->GetNamePageCount(), 0u);
    EXPECT_FALSE(reader->HasResource(Symbol("x")));
    // A default Symbol must miss as well, and the search has to cope with a table that has no
    // first entry to compare with.
    EXPECT_EQ(reader->Find(Symbol()), nullptr);
    EXPECT_FALSE(reader->OpenResource(Symbol("x")));
    EXPECT_EQ(reader->GetResourceName(Symbol("x")), String());
    ResourceLocationInfo info;
    EXPECT_FALSE(reader->GetResourceInfo(Symbol("x"), info));
    EXPECT_TRUE(NamesOf(*reader).empty());
}

// Even numbers from 0 to 98 are stored and odd ones from 1 to 99 are asked for, so present and
// absent names differ only in their digits and the misses fall among real entries.
TEST_P(ArchiveRoundTrip, NamesAbsentFromTheArchiveAreMissed) {
    TestArchiveWriter writer(GetParam().mLayout);
    for (int i = 0; i < 50; ++i) writer.Add("file" + std::to_string(i * 2) + ".prop", TestFileBytes(10, i));
    const Reader reader = OpenImage(writer.Build().mBytes, GetParam().mContainer);
    ASSERT_TRUE(reader);
    for (int i = 0; i < 50; ++i) {
        const Symbol present(("file" + std::to_string(i * 2) + ".prop").c_str());
        const Symbol absent(("file" + std::to_string(i * 2 + 1) + ".prop").c_str());
        EXPECT_TRUE(reader->HasResource(present));
        EXPECT_FALSE(reader->HasResource(absent));
        EXPECT_FALSE(reader->OpenResource(absent));
        EXPECT_EQ(reader->GetResourceName(absent), String());
    }
}

// Names are hashed without regard to case, so "dup" and "DUP" share one CRC. Which of the two
// answers is left open, and the 7 and 9 byte contents make sure the stream is one whole file and
// not a mixture.
TEST_P(ArchiveRoundTrip, TwoEntriesWithOneCrcAnswerOneOfThem) {
    TestArchiveWriter writer(GetParam().mLayout);
    writer.Add("a", TestFileBytes(5, 1)).Add("dup", TestFileBytes(7, 2)).Add("DUP", TestFileBytes(9, 3)).Add("z", {});
    const Reader reader = OpenImage(writer.Build().mBytes, GetParam().mContainer);
    ASSERT_TRUE(reader);
    const Ptr<DataStream> stream = reader->OpenResource(Symbol("dup"));
    ASSERT_TRUE(stream);
    const Bytes bytes = ReadAll(stream);
    EXPECT_TRUE(bytes == writer.Files()[1].mData || bytes == writer.Files()[2].mData);
    const String name = reader->GetResourceName(Symbol("Dup"));
    EXPECT_TRUE(name == "dup" || name == "DUP");
}

// Two layouts times four containers, so each round-trip test runs eight times.
std::vector<Storage> AllStorages() {
    std::vector<Storage> storages;
    for (TestArchiveLayout layout : {TestArchiveLayout::OxA2, TestArchiveLayout::OxA3})
        for (TestArchiveContainer container : {TestArchiveContainer::Raw, TestArchiveContainer::Plain,
                                               TestArchiveContainer::Compressed, TestArchiveContainer::Enciphered})
            storages.push_back(Storage{layout, container});
    return storages;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ArchiveRoundTrip, ::testing::ValuesIn(AllStorages()), StorageName);

// ---------------------------------------------------------------------------------------------------------
// Lookups by CRC

class ArchiveLookup : public ArchiveTest {};

// An "OxA3" archive of the given CRCs (sorted), entry i holding i bytes at offset 0 so that a found entry
// tells which it is; every name is the empty one at page 0.
Bytes ArchiveOfCrcs(const std::vector<uint64_t>& crcs) {
    const uint32_t count = static_cast<uint32_t>(crcs.size());
    TestArchiveImage image;
    image.mBytes = Header(OxArchive2::kMagicOxA3, 0, 1, count);
    // Header, 28 bytes per entry, one zero byte as the whole name table, then count bytes of data.
    // Three CRCs give 16 + 84 + 1 + 3 = 104 bytes. The largest entry size is count - 1, so each
    // entry fits the data region and the open is not refused for its range.
    image.mBytes.resize(16 + 28ull * count + 1 + count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        image.PutU64(TestArchiveImage::EntryField(i, 0), crcs[i]);
        image.PutU32(TestArchiveImage::EntryField(i, 16), i);
    }
    return image.mBytes;
}

TEST_F(ArchiveLookup, EveryCrcIsFoundAndItsNeighboursMissed) {
    // Spread, clustered under one prefix, at the ends of the CRC range and on both sides of prefix edges,
    // in tables small enough to be searched whole and large enough for many prefixes.
    std::mt19937_64 random(11);
    // The lowest bit is set in each value, so these CRCs are odd and the ones directly beside them
    // are even, which keeps the neighbours absent. The generator has a fixed seed and carries on
    // between calls: the tables differ from each other but are the same on each run.
    auto spread = [&](size_t n) {
        std::vector<uint64_t> crcs;
        for (size_t i = 0; i < n; ++i) crcs.push_back(random() | 1);
        return crcs;
    };
    std::vector<uint64_t> clustered = spread(200);
    // 300 CRCs, two apart, that agree in their upper 48 bits. A search that narrows by leading
    // bits gets almost no help here and must still tell close neighbours apart.
    for (uint64_t i = 0; i < 300; ++i) clustered.push_back(0x5A5A000000000000ull + i * 2);
    std::vector<uint64_t> edges = {0, 1, 2, ~0ull, ~0ull - 1};
    // For prefixes of 1 to 20 bits, takes the first CRC of prefixes 1, 3 and the highest, and the
    // values on either side. With bits = 4 and k = 3 the edge is 0x3000000000000000, joined by
    // 0x2FFFFFFFFFFFFFFF and 0x3000000000000001. At one bit the shift drops the upper bit of 3 and
    // repeats the edge of 1; such repeats are removed before the archive is built.
    for (uint32_t bits = 1; bits <= 20; ++bits)
        for (uint64_t k : {uint64_t(1), uint64_t(3), (uint64_t(1) << bits) - 1})
            for (int64_t d : {-1, 0, 1}) edges.push_back((k << (64 - bits)) + uint64_t(d));
    std::vector<uint64_t> sparse = spread(3000);
    // Empties the quarter of the range whose top two bits are 01, that is 0x4000000000000000 to
    // 0x7FFFFFFFFFFFFFFF. Prefixes there have no entries at all, and the probes after the main
    // loop ask for both ends of that gap.
    sparse.erase(std::remove_if(sparse.begin(), sparse.end(), [](uint64_t c) { return (c >> 62) == 1; }),
                 sparse.end());
    const std::vector<std::vector<uint64_t>> cases = {
        {}, {42}, {5, 9}, spread(15), spread(16), spread(17), spread(1000), clustered, edges, sparse,
    };
    for (std::vector<uint64_t> crcs : cases) {
        std::sort(crcs.begin(), crcs.end());
        // Equal CRCs would leave it open which entry answers, and the check that entry i has size
        // i could then fail although the lookup is right.
        crcs.erase(std::unique(crcs.begin(), crcs.end()), crcs.end());
        SCOPED_TRACE(testing::Message() << crcs.size() << " entries");
        const Reader reader = OpenImage(ArchiveOfCrcs(crcs));
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->GetEntries().GetSize(), static_cast<int32_t>(crcs.size()));
        const std::set<uint64_t> present(crcs.begin(), crcs.end());
        for (uint32_t i = 0; i < crcs.size(); ++i) {
            const OxArchive2::ResourceEntry* entry = reader->Find(Symbol(crcs[i]));
            ASSERT_NE(entry, nullptr) << std::hex << crcs[i];
            EXPECT_EQ(entry->mNameCRC, crcs[i]);
            // The size is the entry's own index, so this proves that the entry at position i was
            // returned.
            EXPECT_EQ(entry->mSize, i);
            // The two direct neighbours and the same value with its top bit flipped, which lies in
            // the other half of the range. The arithmetic wraps: below 0 comes the highest CRC and
            // above that comes 0, and both are in the edges table, so values really present are
            // skipped.
            for (uint64_t absent : {crcs[i] - 1, crcs[i] + 1, crcs[i] ^ (uint64_t(1) << 63)})
                if (!present.count(absent)) { EXPECT_EQ(reader->Find(Symbol(absent)), nullptr) << std::hex << absent; }
        }
        for (uint64_t absent : {uint64_t(0), ~uint64_t(0), uint64_t(0x4000000000000000), uint64_t(0x7FFFFFFFFFFFFFFF)})
            if (!present.count(absent)) { EXPECT_EQ(reader->Find(Symbol(absent)), nullptr) << std::hex << absent; }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Header limits

TEST_F(ArchiveHeader, LimitsAreInclusive) {
    // Each limit appears as a pair, the last value accepted and the first one refused: version 12
    // and 13, name table 0x10000000 and 0x10000001, count 0xFFFFF and 0x100000.
    struct Case {
        uint32_t mVersion, mNameTableSize, mCount;
        bool mbOpens;
    } cases[] = {
        {12, 1, 0, true},
        {13, 1, 0, false},
        {0, 0x10000000, 0, true},
        {0, 0x10000001, 0, false},
        {0, 1, 0xFFFFF, true},
        {0, 1, 0x100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mVersion << " " << c.mNameTableSize << " " << c.mCount);
        ConsoleCapture console;
        // Every entry reads as zeros: CRC 0, no bytes, name at page 0 offset 0 (an empty name).
        const uint64_t size = 16 + 28ull * c.mCount + c.mNameTableSize;
        // The stream claims the full size the header calls for, so a refusal can come only from
        // the limits and not from missing bytes. With 0xFFFFF entries that is over 29 million
        // bytes, which the sparse stream supplies without storing them.
        const Ptr<DataStream> stream(
            new SparseStream(FileAddress(), Header(OxArchive2::kMagicOxA3, c.mVersion, c.mNameTableSize, c.mCount), size));
        const Reader reader(OxArchive2::OpenDecoded(stream));
        EXPECT_EQ(reader != nullptr, c.mbOpens);
        if (reader) {
            EXPECT_EQ(reader->GetVersion(), c.mVersion);
            EXPECT_EQ(reader->GetEntries().GetSize(), static_cast<int32_t>(c.mCount));
            // Rounds up to whole pages of 0x10000: a table of 1 byte takes 1 page, and 0x10000000
            // bytes take exactly 0x1000.
            EXPECT_EQ(reader->GetNamePageCount(), (c.mNameTableSize + 0xFFFFu) / 0x10000u);
        } else {
            EXPECT_TRUE(console.Saw("header out of range"));
        }
    }
}

// Bytes that do not begin with a known magic give null without a console line. Once the magic
// matches, damage is reported, as with the header cut to 10 bytes in kDamages.
TEST_F(ArchiveHeader, OtherMagicsAreNoArchiveAndAreNotReported) {
    ConsoleCapture console;
    for (const char* magic : {"OxA2", "2AxP", "ZCOx", "\0\0\0\0"}) {
        Bytes bytes = TestArchiveWriter(TestArchiveLayout::OxA3).Add("a", {1}).Build().mBytes;
        // Copies exactly four bytes, so the all-zero magic works although it looks like an empty C
        // string.
        std::memcpy(bytes.data(), magic, 4);
        EXPECT_FALSE(OpenImage(bytes)) << magic;
    }
    EXPECT_FALSE(OpenImage(Bytes{}));
    EXPECT_TRUE(console.Lines().empty());
}

// ---------------------------------------------------------------------------------------------------------
// Name pages

TEST_F(ArchiveNamePages, OxA2NamesThatOverflowAPageStartTheNext) {
    TestArchiveWriter writer(TestArchiveLayout::OxA2);
    // 40001 + 25535 bytes end exactly at 65536: the second stays in page 0; the third starts page 1.
    const std::string first(40000, 'a'), second(25534, 'b'), third = "third", fourth(65535, 'd');
    writer.Add(first, {1}).Add(second, {2}).Add(third, {3}).Add(fourth, {4}).Add("last", {5});
    const Reader reader = OpenImage(writer.Build().mBytes);
    ASSERT_TRUE(reader);
    // The names are held by reference. The one made from "last" is a temporary, and brace
    // initialisation of the aggregate keeps it alive as long as expects itself.
    struct Expect {
        const std::string& mName;
        uint16_t mPage, mOffset;
    } expects[] = {{first, 0, 0}, {second, 0, 40001}, {third, 1, 0}, {fourth, 2, 0}, {"last", 3, 0}};
    // Follows the packing to its end: "third" takes 6 bytes of page 1, the fourth name with its
    // zero needs all 65536 bytes and so opens page 2, and "last" finds that page full and opens
    // page 3.
    for (const Expect& e : expects) {
        const OxArchive2::ResourceEntry* entry = reader->Find(Symbol(e.mName.c_str()));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mNamePageIndex, e.mPage) << e.mName.size();
        EXPECT_EQ(entry->mNamePageOffset, e.mOffset) << e.mName.size();
        EXPECT_EQ(reader->GetResourceName(Symbol(e.mName.c_str())), String(e.mName));
        // A name lookup leaves the page it used in the cache, so the cached page follows the name
        // just asked for.
        EXPECT_EQ(reader->GetCachedPage(), e.mPage);
    }
    // Whole pages only.
    EXPECT_EQ(reader->GetNamePageCount(), 4u);
    EXPECT_EQ(reader->GetNameStream()->GetSize(), 4u * 0x10000);
    EXPECT_EQ(NamesOf(*reader).size(), 5u);
}

TEST_F(ArchiveNamePages, OxA3ShortLastPageIsReadAndItsNamesFound) {
    TestArchiveWriter writer(TestArchiveLayout::OxA3);
    // With their zeros the first two names take 32768 bytes each and fill page 0 exactly. The
    // third takes 4464, which makes the table 70000 bytes and its second page a short one.
    const std::string a(32767, 'a'), b(32767, 'b'), c(4463, 'c');
    writer.Add(a, {1}).Add(b, {2}).Add(c, {3});
    const TestArchiveImage image = writer.Build();
    ASSERT_EQ(image.mDataOffset - image.mNameTableOffset, 70000u);
    const Reader reader = OpenImage(image.mBytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->GetNamePageCount(), 2u);

    Bytes page(0x10000);
    DataStreamOp op;
    op.mpBuffer = page.data();
    op.mSize = 0x10000;
    op.mOffset = 0x10000;
    // Asks for a full page at the second page's offset. The read has to succeed and report the
    // 4464 bytes that are there, not fail because the page is short.
    EXPECT_TRUE(reader->GetNameStream()->Read(op));
    EXPECT_EQ(op.mTransferred, 4464u);

    // Asks for the name in page 1 before the one in page 0, so the lookups have to change pages
    // backwards too.
    EXPECT_EQ(reader->GetResourceName(Symbol(c.c_str())), String(c));
    EXPECT_EQ(reader->GetResourceName(Symbol(a.c_str())), String(a));
    EXPECT_EQ(NamesOf(*reader), (std::set<std::string>{a, b, c}));
}

TEST_F(ArchiveNamePages, AFailedPageReadAnswersNoNameAndCachesNothing) {
    TestArchiveWriter writer(TestArchiveLayout::OxA3);
    writer.Add(std::string(65535, 'a'), {1}).Add("second", {2});
    const TestArchiveImage image = writer.Build();
    // The plain pointer is kept only to arm the stream later. The Ptr on the next line owns the
    // object, so the pointer is good as long as that lives.
    FailingStream* failing = new FailingStream(FileAddress(), image.mBytes);
    const Ptr<DataStream> stream(failing);
    const Reader reader(OxArchive2::OpenDecoded(stream));
    ASSERT_TRUE(reader);
    ConsoleCapture console;
    // The first name and its zero fill page 0, so "second" lies at the start of page 1. The read
    // of page 0 ends exactly at the armed offset and goes through, while that of page 1 fails.
    failing->Arm(image.mNameTableOffset + 0x10000);
    EXPECT_EQ(reader->GetResourceName(Symbol("second")), String());
    // -1 means that no page is held. Were page 1 marked as cached after the failure, the next
    // lookup there would take its name from bytes that were never read.
    EXPECT_EQ(reader->GetCachedPage(), -1);
    EXPECT_TRUE(console.Saw("cannot read name page 1"));
    // The first page still reads; the listing gives what it could read and says it is incomplete.
    EXPECT_EQ(reader->GetResourceName(Symbol(std::string(65535, 'a').c_str())).size(), 65535u);
    std::set<String> names;
    EXPECT_FALSE(reader->GetResourceNames(names));
    EXPECT_EQ(names.size(), 1u);
}

// ---------------------------------------------------------------------------------------------------------
// Hostile archives

// Damage done to a built archive; every one of them must fail the open with a console message.
struct Damage {
    const char* mWhat;
    TestArchiveLayout mLayout;
    // A plain function pointer, which the lambdas in the table can convert to because they capture
    // nothing.
    void (*mpApply)(TestArchiveImage& image);
    // Part of the console line that must appear, which ties each damage to the check that should
    // catch it and not just to a failed open.
    const char* mMessage;
};

// Data region of 100 + 50 + 10 = 160 bytes. The name table takes 23 bytes in OxA2, where each name
// has a 4-byte length before it, and 14 in OxA3, where each ends in a zero. The numbers in
// kDamages are chosen against these sums, so changing a name or size here means working them out
// again.
TestArchiveImage HostileBase(TestArchiveLayout layout) {
    TestArchiveWriter writer(layout);
    writer.Add("one", TestFileBytes(100, 1)).Add("two", TestFileBytes(50, 2)).Add("three", TestFileBytes(10, 3));
    return writer.Build();
}

// Values sit just past a limit where that matters. Offset 155 fails for whichever file is entry 1,
// since even 10 bytes end at 165, past 160. Size 161 is too big at any offset. Offset ~0 - 5 plus
// a size of 10 wraps round to 4, so a check that simply adds the two would accept it. Name offset
// 21 is inside the 23-byte table but leaves no room for a 4-byte length, and OxA3 offset 14 is the
// first byte after its table.
const Damage kDamages[] = {
    {"count past the bytes", TestArchiveLayout::OxA3, [](TestArchiveImage& i) { i.PutU32(12, 5000); }, "need"},
    {"name table past the bytes", TestArchiveLayout::OxA2, [](TestArchiveImage& i) { i.PutU32(8, 100000); }, "need"},
    {"header cut short", TestArchiveLayout::OxA3, [](TestArchiveImage& i) { i.mBytes.resize(10); }, "need"},
    {"entries cut short", TestArchiveLayout::OxA2, [](TestArchiveImage& i) { i.mBytes.resize(50); }, "need"},
    {"offset past the data", TestArchiveLayout::OxA3,
     [](TestArchiveImage& i) { i.PutU64(TestArchiveImage::EntryField(1, 8), 155); }, "past the data region"},
    {"size past the data", TestArchiveLayout::OxA2,
     [](TestArchiveImage& i) { i.PutU32(TestArchiveImage::EntryField(i.mEntryIndex[0], 20), 161); },
     "past the data region"},
    {"offset that wraps", TestArchiveLayout::OxA2,
     [](TestArchiveImage& i) { i.PutU64(TestArchiveImage::EntryField(2, 8), ~0ull - 5); }, "past the data region"},
    {"OxA2 name offset past the table", TestArchiveLayout::OxA2,
     [](TestArchiveImage& i) { i.PutU32(TestArchiveImage::EntryField(1, 16), 1000); }, "past the name table"},
    {"OxA2 name offset in the last 3 bytes", TestArchiveLayout::OxA2,
     [](TestArchiveImage& i) { i.PutU32(TestArchiveImage::EntryField(1, 16), 21); }, "past the name table"},
    {"OxA2 name running past the table", TestArchiveLayout::OxA2,
     [](TestArchiveImage& i) { i.PutU32(i.mNameTableOffset + i.mNamePosition[2], 6); }, "does not fit"},
    {"OxA2 name length of 4 GB", TestArchiveLayout::OxA2,
     [](TestArchiveImage& i) { i.PutU32(i.mNameTableOffset + i.mNamePosition[0], 0xFFFFFFFF); }, "does not fit"},
    {"OxA3 name page past the table", TestArchiveLayout::OxA3,
     [](TestArchiveImage& i) { i.PutU16(TestArchiveImage::EntryField(0, 24), 1); }, "past the name table"},
    {"OxA3 name offset past the table", TestArchiveLayout::OxA3,
     [](TestArchiveImage& i) { i.PutU16(TestArchiveImage::EntryField(0, 26), 14); }, "past the name table"},
};

TEST_F(ArchiveHostile, DamagedTablesFailTheOpenWithAMessage) {
    // Compressed containers pad their last page, so sizes are checked through the plain kind.
    for (TestArchiveContainer container : {TestArchiveContainer::Raw, TestArchiveContainer::Plain}) {
        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(std::string(damage.mWhat) + " in " + TestArchiveContainerName(container));
            TestArchiveImage image = HostileBase(damage.mLayout);
            // The undamaged image must open first; otherwise the refusal below could have some
            // other cause than the damage.
            ASSERT_TRUE(OpenImage(image.mBytes, container));
            damage.mpApply(image);
            // Created after the good open, so the lines it holds come from the damaged one.
            ConsoleCapture console;
            EXPECT_FALSE(OpenImage(image.mBytes, container));
            EXPECT_TRUE(console.Saw(damage.mMessage)) << (console.Lines().empty() ? "" : console.Lines().front());
        }
    }
}

TEST_F(ArchiveHostile, OxA2NameThatFillsAWholePageIsRefused) {
    // 65536 bytes pass the string limit but leave no room for the terminating zero in a page.
    TestArchiveWriter writer(TestArchiveLayout::OxA2);
    writer.Add("ok", {1}).Add(std::string(65536, 'n'), {2});
    ConsoleCapture console;
    EXPECT_FALSE(OpenImage(writer.Build().mBytes));
    EXPECT_TRUE(console.Saw("does not fit"));
}

TEST_F(ArchiveHostile, OxA2UnreadableNameFailsTheOpenInsteadOfBorrowingTheLastName) {
    TestArchiveImage image = HostileBase(TestArchiveLayout::OxA2);
    // Raises the stored length of "two" from 3 to 70000, more than the table or a page can hold.
    // Going on after that failed read with the text left from the previous name would give the
    // entry a name that is not its own.
    image.PutU32(image.mNameTableOffset + image.mNamePosition[1], 70000);
    ConsoleCapture console;
    EXPECT_FALSE(OpenImage(image.mBytes));
    EXPECT_TRUE(console.Saw("does not fit"));
}

// In OxA3 a name is looked at when it is asked for, so a missing zero costs that one name and not
// the open, unlike the OxA2 cases above. In the second case "next" takes 5 bytes and the last name
// 65531, which fills page 1 exactly. In the third, "abc" and its zero are the only 4 bytes of page
// 2.
TEST_F(ArchiveHostile, OxA3NameWithoutTerminatorFailsOnlyThatName) {
    struct Case {
        const char* mWhat;
        std::vector<std::string> mNames; // the last one loses its zero
    } cases[] = {
        // Its zero was the last byte of the table.
        {"in the short last page", {"keep", "broken"}},
        // Its zero was the last byte of a full page; the next page's bytes must not be taken for it.
        {"at the end of a full page", {std::string(65535, 'a'), "next", std::string(65530, 'b')}},
        // The listing reads page 2 into the half that held page 0: stale bytes past the short page must
        // not extend the name.
        {"in a short page after full ones", {std::string(65535, 'a'), std::string(65535, 'c'), "abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        TestArchiveWriter writer(TestArchiveLayout::OxA3);
        for (size_t i = 0; i < c.mNames.size(); ++i) writer.Add(c.mNames[i], TestFileBytes(3, uint32_t(i)));
        TestArchiveImage image = writer.Build();
        const size_t last = c.mNames.size() - 1;
        // Position plus length is the place of the terminating zero. The CRC in the entry is
        // untouched, so the entry is still found by the original name.
        image.mBytes.at(image.mNameTableOffset + image.mNamePosition[last] + c.mNames[last].size()) = 'x';

        const Reader reader = OpenImage(image.mBytes);
        ASSERT_TRUE(reader);
        ConsoleCapture console;
        EXPECT_EQ(reader->GetResourceName(Symbol(c.mNames[last].c_str())), String());
        EXPECT_TRUE(console.Saw("runs past the end of name page"));
        // The entry itself still opens, and the other names are intact.
        EXPECT_TRUE(reader->OpenResource(Symbol(c.mNames[last].c_str())));
        // NamesOf also expects success here: a name without its zero is left out of the listing
        // but does not make it incomplete, whereas a page that cannot be read does.
        const std::set<std::string> names = NamesOf(*reader);
        EXPECT_EQ(names, std::set<std::string>(c.mNames.begin(), c.mNames.end() - 1));
        for (size_t i = 0; i < last; ++i)
            EXPECT_EQ(reader->GetResourceName(Symbol(c.mNames[i].c_str())), String(c.mNames[i]));
    }
}

TEST_F(ArchiveHostile, OxA3EntriesOutOfOrderAreSortedSoLookupsStillWork) {
    TestArchiveImage image = HostileBase(TestArchiveLayout::OxA3);
    // Swap the first and last entries.
    Bytes first(image.mBytes.begin() + 16, image.mBytes.begin() + 44);
    // Entries are 28 bytes after a 16-byte header, so the first is at 16 to 44 and the third at 72
    // to 100. Each entry carries its own name position and data offset, so moving it whole changes
    // only the order of the CRCs.
    std::copy(image.mBytes.begin() + 72, image.mBytes.begin() + 100, image.mBytes.begin() + 16);
    std::copy(first.begin(), first.end(), image.mBytes.begin() + 72);
    ConsoleCapture console;
    const Reader reader = OpenImage(image.mBytes);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(console.Saw("out of order"));
    for (const char* name : {"one", "two", "three"}) {
        EXPECT_TRUE(reader->HasResource(Symbol(name))) << name;
        EXPECT_EQ(reader->GetResourceName(Symbol(name)), String(name));
    }
}

TEST_F(ArchiveHostile, EntryStreamsStayInsideTheirEntry) {
    TestArchiveWriter writer(TestArchiveLayout::OxA3);
    writer.Add("a", TestFileBytes(10, 1)).Add("b", TestFileBytes(10, 2));
    const Reader reader = OpenImage(writer.Build().mBytes);
    ASSERT_TRUE(reader);
    const Ptr<DataStream> a = reader->OpenResource(Symbol("a"));
    Bytes buffer(64, 0);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = 64;
    // Asks for 64 bytes from the middle of a 10-byte entry. Only the 5 that remain may come back,
    // although the bytes of the other file are in the same archive stream.
    op.mOffset = 5;
    EXPECT_TRUE(a->Read(op));
    EXPECT_EQ(op.mTransferred, 5u);
    // A window opened near the end of the entry ends with it.
    const Ptr<DataStream> tail = a->CreateSubStream(8, 100);
    ASSERT_TRUE(tail);
    // The entry's end wins over the 100 bytes asked for: 10 - 8 leaves 2.
    EXPECT_EQ(tail->GetSize(), 2u);
}

// ---------------------------------------------------------------------------------------------------------
// The in-memory entry

TEST_F(ArchiveHeader, TheEntryIsDescribedWithItsFieldsInOrder) {
    MetaClassDescription* description = TypeDescriptionOf<OxArchive2::ResourceEntry>();
    EXPECT_STREQ(description->mTypeName, "OxArchive2::ResourceEntry");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"mNameCRC", "uint64"}, {"mOffset", "uint64"},         {"mSize", "uint32"},
        {"mPreloadSize", "uint32"}, {"mNamePageIndex", "uint16"}, {"mNamePageOffset", "uint16"}};
    std::vector<std::pair<std::string, std::string>> members;
    // Walks the linked list of member descriptions, so the comparison covers order and type names
    // as well as the member names.
    for (MetaMemberEntry* m = description->mpFirstMember; m; m = m->mpNextMember)
        members.emplace_back(m->mName, m->mpType->mTypeName);
    EXPECT_EQ(members, expected);
    const OxArchive2::ResourceEntry entry;
    // The fields are combined with OR, so a single bit set in any one of them makes the result
    // differ from zero.
    EXPECT_EQ(entry.mNameCRC | entry.mOffset | entry.mSize | entry.mPreloadSize | entry.mNamePageIndex |
                  entry.mNamePageOffset,
              0u);
}

// ---------------------------------------------------------------------------------------------------------
// Containers

TEST_F(ArchiveContainer, OpenTakesOnlyAContainer) {
    const Bytes bytes = TestArchiveWriter(TestArchiveLayout::OxA3).Add("a", {1, 2}).Build().mBytes;
    const Ptr<DataStream> raw = MakeArchiveFileStream(bytes, TestArchiveContainer::Raw, FileAddress());
    EXPECT_EQ(OxArchive2::Open(raw), nullptr);
    EXPECT_EQ(OxArchive2::Open(nullptr), nullptr);
    EXPECT_EQ(OxArchive2::OpenDecoded(nullptr), nullptr);
}

TEST_F(ArchiveContainer, QueriesAnswerForTheContainerKind) {
    const Bytes text(200000, 'q'); // compresses well
    TestArchiveWriter writer(TestArchiveLayout::OxA2);
    writer.Add("small", {1, 2, 3}).Add("text", text);
    const Bytes bytes = writer.Build().mBytes;
    // An enciphered container counts as compressed too, so IsCompressed alone does not tell the
    // two kinds apart.
    struct Case {
        TestArchiveContainer mKind;
        bool mbCompressed, mbEncrypted, mbStoredSmaller;
    } cases[] = {
        {TestArchiveContainer::Raw, false, false, false},
        {TestArchiveContainer::Plain, false, false, false},
        {TestArchiveContainer::Compressed, true, false, true},
        {TestArchiveContainer::Enciphered, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TestArchiveContainerName(c.mKind));
        const Reader reader = OpenImage(bytes, c.mKind);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->IsCompressed(), c.mbCompressed);
        EXPECT_EQ(reader->IsEncrypted(), c.mbEncrypted);
        // The stored size is what the entry takes up in the file. Without compression it equals
        // the 200000 bytes of the text; with it, the run of one letter must shrink below 20000. An
        // unknown name gives 0.
        const uint64_t stored = reader->GetStoredSize(Symbol("text"));
        if (c.mbStoredSmaller) {
            EXPECT_GT(stored, 0u);
            EXPECT_LT(stored, text.size() / 10);
        } else {
            EXPECT_EQ(stored, text.size());
        }
        EXPECT_EQ(reader->GetStoredSize(Symbol("absent")), 0u);
    }
}

TEST_F(ArchiveContainer, ResourcesOfACompressedArchiveShareItsPages) {
    TestArchiveWriter writer(TestArchiveLayout::OxA3);
    writer.Add("a", TestFileBytes(70000, 1)).Add("b", TestFileBytes(5000, 2));
    const Reader reader = OpenImage(writer.Build().mBytes, TestArchiveContainer::Compressed);
    ASSERT_TRUE(reader);
    auto* data = dynamic_cast<DataStream_Container*>(reader->GetDataStream().Get());
    ASSERT_NE(data, nullptr);
    for (const char* name : {"a", "b"}) {
        const Ptr<DataStream> stream = reader->OpenResource(Symbol(name));
        auto* container = dynamic_cast<DataStream_Container*>(stream.Get());
        ASSERT_NE(container, nullptr) << name;
        // The same implementation object behind each stream means that pages are shared between
        // resources rather than held once per opened file.
        EXPECT_EQ(container->GetImpl().Get(), data->GetImpl().Get());
    }
}

TEST_F(ArchiveContainer, NamesAreListedWithoutTheStreamManagerToo) {
    TestArchiveWriter writer(TestArchiveLayout::OxA3);
    std::set<std::string> expected;
    // Enough names for several pages.
    for (int i = 0; i < 3000; ++i) {
        std::string name = "folder/resource_with_a_long_name_" + std::to_string(i) + ".d3dmesh";
        expected.insert(name);
        writer.Add(name, {uint8_t(i)});
    }
    const Reader reader = OpenImage(writer.Build().mBytes, TestArchiveContainer::Compressed);
    ASSERT_TRUE(reader);
    // The names with their zeros come to 136890 bytes, just over two pages of 65536, so the table
    // has three. Shorter or fewer names could drop it to two and fail this check.
    ASSERT_GT(reader->GetNamePageCount(), 2u);
    EXPECT_EQ(NamesOf(*reader), expected);
    // The reader stays open while the manager goes away, so the second listing has to get the same
    // names by a path that does not need it.
    AsyncStreamManager::Destroy();
    EXPECT_EQ(NamesOf(*reader), expected);
    // The manager belongs to the whole suite, so it is created again for the tests and the
    // tear-down that follow.
    AsyncStreamManager::Create();
}

} // namespace archivereadertest
