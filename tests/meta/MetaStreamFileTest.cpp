/*
 * Writes files through MetaStream, compares them with bytes built by hand, and reads back current,
 * older and damaged layouts. Small helpers build the inputs as byte vectors, WriteWith and
 * WriteJoined produce files through the two ways of closing a stream, and ReadInChunks pulls a
 * section back in uneven pieces. The fixture starts the thread pools and the page cache before its
 * tests run. The shared cipher outlives a single test, so tests that key it also release it. The
 * last part stores ".vers" files in a test folder, mounts that folder as a location and looks
 * layouts up by type hash and version CRC.
 */
#include "MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace metatest;

namespace filetest {

// One member of each of five kinds: a word, a text of variable length, a symbol, a one-byte flag
// and a float. The length of mText decides whether a written record stays plain or passes the
// compression threshold.
struct Record {
    int32_t mCount = 0;
    String mText;
    Symbol mId;
    bool mbOn = false;
    float mScale = 0.0f;
};

} // namespace filetest

// The specializations stand outside namespace filetest because C++ wants them in a namespace
// enclosing the primary templates, which are global. The namespace is closed above and opened
// again after them.
template <>
struct MetaTypeName<filetest::Record> {
    static constexpr auto kName = MetaName("MetaFileTestRecord");
};
template <>
struct MetaTypeSetUp<filetest::Record> {
    static void Describe(MetaTypeBuilder<filetest::Record>& b) {
        b.Member("mCount", &filetest::Record::mCount);
        b.Member("mText", &filetest::Record::mText);
        b.Member("mId", &filetest::Record::mId);
        b.Member("mbOn", &filetest::Record::mbOn);
        b.Member("mScale", &filetest::Record::mScale);
    }
};

namespace filetest {

// Bit 31 of a section's size word marks the section as stored in a container; the low 31 bits are
// its stored length. Tests therefore mask with ~kCompressedBit before using the word as a size.
constexpr uint32_t kCompressedBit = 0x80000000u;
// Uncompressed size of one container page, 65536 bytes. It is passed to the container writer in
// ContainerOf and expected of MetaStream's own output.
constexpr uint32_t kPage = 0x10000;

// The CPU pool and this thread's page cache, as engine start-up provides them: compressed pages are then
// encoded and decoded on worker threads.
class MetaStreamFileTest : public MetaRegistered {
protected:
    // The two are taken down in the reverse order, so the page cache is gone before the pools are
    // destroyed.
    static void SetUpTestSuite() {
        ThreadPool::CreatePools(2);
        CreateContainerPageCache();
    }
    static void TearDownTestSuite() {
        DestroyContainerPageCache();
        ThreadPool::DestroyPools();
    }
};

// ---- Helpers --------------------------------------------------------------------------------------------

// Text-like bytes that deflate well.
Bytes Compressible(size_t size, uint32_t seed) {
    // Numbered lines repeat after 97, which gives deflate long matches. Whole lines are appended
    // until the size is reached, so the last one can overshoot and is trimmed by the resize. A
    // line is at most 37 characters, so the 64 spare bytes cover the overshoot without a
    // reallocation.
    Bytes bytes;
    bytes.reserve(size + 64);
    for (uint32_t line = seed; bytes.size() < size; ++line) {
        const std::string text = "line " + std::to_string(line % 97) + " of a section that compresses\n";
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    bytes.resize(size);
    return bytes;
}

// Bytes that do not deflate: pages of them are stored as they are.
Bytes Random(size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (uint8_t& b : bytes) {
        // A linear congruential step that wraps modulo 2^32. The top byte is taken because the low
        // bits of such a generator repeat after short periods, and that would give deflate
        // something to work with. The same seed yields the same bytes on each run.
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

// Copies the word out because the offsets used need not be aligned. The value comes back in the
// machine's byte order, so comparing it with file fields assumes a little-endian host. The caller
// must make sure that four bytes exist at the offset; nothing is checked here.
uint32_t Word(const Bytes& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

uint64_t Word64(const Bytes& bytes, size_t at) {
    uint64_t value;
    std::memcpy(&value, &bytes[at], 8);
    return value;
}

// Returns a copy of the range. at + size must not pass the end, since the iterators are not
// checked; a size of 0 gives an empty vector.
Bytes Slice(const Bytes& bytes, size_t at, size_t size) {
    return Bytes(bytes.begin() + at, bytes.begin() + at + size);
}

// Raw deflate data inflated by zlib directly: an independent check of what the writer stored.
Bytes InflateRaw(const Bytes& stored, size_t expected) {
    // The window argument of -15 selects raw deflate, with no zlib header or checksum around it.
    // The output has one byte more than expected, so data that inflates to one byte too many comes
    // back visibly longer. Anything that does not reach the end of the stream gives an empty
    // result, which fails the caller's comparison.
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return {};
    Bytes out(expected + 1);
    stream.next_in = const_cast<Bytef*>(stored.data());
    stream.avail_in = uInt(stored.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : Bytes{};
}

// Writes a file through Open and Close with the compress option.
template <class Fn>
Bytes WriteWith(bool compress, Fn write) {
    // This function keeps its own reference to the output, so the bytes can still be read once the
    // stream has been closed. Reading waits until after Close, which must return a non-zero value.
    Ptr<DataStream> output = StreamOf({});
    MetaStream stream;
    EXPECT_TRUE(stream.Open(output, eMetaStream_Write, &compress));
    write(stream);
    EXPECT_NE(stream.Close(), 0u);
    return ReadAll(output);
}

// The same through OpenForWrite and CloseToStream, which joins the sections without copying them.
template <class Fn>
Bytes WriteJoined(bool compress, Fn write) {
    MetaStream stream;
    EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("filetest.joined")), &compress));
    write(stream);
    Ptr<DataStream> file;
    stream.CloseToStream(&file);
    return ReadAll(file);
}

// Reads `size` bytes of the current section in chunks of changing sizes, buffered and direct.
Bytes ReadInChunks(MetaStream& stream, size_t size) {
    // The last chunk is cut to what is left: for 100 bytes the reads are 1, 7, 8, 13 and then 71
    // instead of 600. When a read comes up short, that whole chunk is dropped and the loop ends,
    // so a result shorter than size is how callers see a failure. A size of 0 reads nothing.
    static const uint32_t kChunks[] = {1, 7, 8, 13, 600, 4096, 70000, 3, 511, 513};
    Bytes out(size);
    size_t at = 0;
    for (size_t i = 0; at < size; ++i) {
        const uint32_t n = uint32_t(std::min<size_t>(kChunks[i % std::size(kChunks)], size - at));
        if (stream.ReadBytes(&out[at], n) != n) {
            out.resize(at);
            break;
        }
        at += n;
    }
    return out;
}

// A paged container of the bytes, as the container writer makes it.
Bytes ContainerOf(const Bytes& data, bool compress, bool encrypt) {
    // With compress off the pages are stored whole; with encrypt on they are enciphered. No cipher
    // is passed in, so a test that wants enciphered pages sets the default key before calling
    // this.
    ContainerWriteParams params;
    params.mpSource = StreamOf(data);
    params.mpDest = StreamOf({});
    params.mPageSize = kPage;
    params.mbCompress = compress;
    params.mbEncrypt = encrypt;
    EXPECT_NE(DataStream_Container::Create(params), 0u);
    return ReadAll(params.mpDest);
}

// A version-5 file whose default section is stored as the given container.
Bytes FileWithStoredDefault(const Bytes& container, const Bytes& table = {}, uint32_t count = 0) {
    // The header is the magic, three size words for the default, debug and async sections, and the
    // entry count: 20 bytes. The version table follows, then the default section. Debug and async
    // are given as 0, so the container is the last thing in the file.
    return Text("5VSM") + LE32(uint32_t(container.size()) | kCompressedBit) + LE32(0) + LE32(0) + LE32(count) +
           table + container;
}

// Test-only writer of the older enciphered layouts: from the data start on, blocks whose index is a multiple
// of the cipher stride are enciphered, the others inverted unless their index is a multiple of the invert
// stride; a short last block stays plain.
Bytes Encipher(const Blowfish& cipher, int32_t version, const Bytes& body) {
    // With version 1 and a 10052-byte body there are 157 full blocks of 64 and a tail of 4. Blocks
    // 0, 64 and 128 are enciphered, block 100 stays plain, the other full blocks are inverted, and
    // the tail is copied as it is.
    struct Layout {
        uint32_t block, cipherStride, invertStride;
    };
    const Layout layout = version == 1 ? Layout{64, 64, 100} : version == 2 ? Layout{128, 32, 80} : Layout{256, 8, 24};
    Bytes stored;
    for (size_t at = 0; at < body.size(); at += layout.block) {
        Bytes block(body.begin() + at, body.begin() + std::min(body.size(), at + layout.block));
        const uint64_t k = at / layout.block;
        if (block.size() == layout.block) {
            // The cipher stride is tested first, so a block that is a multiple of both strides is
            // enciphered. In version 3 this covers block 24 and its multiples, because 24 is
            // itself a multiple of 8; in version 2 block 80 stays plain while block 160 is
            // enciphered.
            if (k % layout.cipherStride == 0)
                cipher.EncryptBlocks(block.data(), block.size());
            else if (k % layout.invertStride != 0)
                for (uint8_t& b : block) b = uint8_t(~b);
        }
        stored = stored + block;
    }
    return stored;
}

// A run-time description standing for a current type that older files name differently.
MetaClassDescription* DescribeEmpty(const char* name) {
    // The description has a size of 4 and no members, which is enough for a name, a hash and a
    // version CRC. It is published before it is returned, so callers can look it up at once.
    MetaClassDescription* d = MetaClassDescription::NewRuntime(name, 4);
    EXPECT_NE(d, nullptr);
    d->Publish();
    return d;
}

uint32_t CrcOf(MetaClassDescription* type) { return MetaGetVersionInfo(type)->mVersionCrc; }

// ---- Byte layout of written files -----------------------------------------------------------------------

TEST_F(MetaStreamFileTest, WrittenHeadersAreByteExact) {
    const uint64_t symbolType = Symbol("Symbol").mCrc64;
    const uint64_t hero = Symbol("Hero").mCrc64;
    // Expected files are spelled out field by field. The symbol case is 20 bytes of header, a
    // 12-byte table entry of type hash and version CRC, the 8-byte symbol and 4 bytes of debug
    // section, 44 in all. The table is not counted in any size word, so the default size there is
    // 8 and the debug size 4.
    const struct {
        const char* what;
        void (*write)(MetaStream&);
        Bytes file;
    } cases[] = {
        {"nothing written", [](MetaStream&) {}, Text("5VSM") + Bytes(16, 0)},
        {"one word",
         [](MetaStream& s) {
             uint32_t v = 42;
             s.ValueU32(&v);
         },
         Text("5VSM") + LE32(4) + LE32(0) + LE32(0) + LE32(0) + LE32(42)},
        {"a symbol: a table entry, the CRC, four bytes of debug section",
         [](MetaStream& s) {
             Symbol id("Hero");
             s.ValueSymbol(&id);
         },
         Text("5VSM") + LE32(8) + LE32(4) + LE32(0) + LE32(1) + LE64(symbolType) + LE32(0x8472F3D3) + LE64(hero) +
             LE32(0)},
        {"default and async sections",
         [](MetaStream& s) {
             uint16_t a = 0x0102;
             s.ValueU16(&a);
             ASSERT_TRUE(s.EnterAsyncSection());
             uint8_t b = 0xAB;
             s.ValueU8(&b);
             s.LeaveAsyncSection();
         },
         Text("5VSM") + LE32(2) + LE32(0) + LE32(1) + LE32(0) + Bytes{0x02, 0x01, 0xAB}},
    };
    for (const auto& c : cases) {
        // Both settings must give the same file here, because these sections are far below the
        // size at which the option takes effect.
        for (bool compress : {false, true}) {
            const Bytes file = WriteWith(compress, c.write);
            EXPECT_EQ(file, c.file) << c.what << (compress ? ", compress option (small sections stay plain)" : "");
        }
        // The reader gets the expected bytes rather than the written ones, so this half does not
        // depend on the writer. An empty version table also counts as matching.
        MetaStream reader;
        ASSERT_TRUE(reader.Open(StreamOf(c.file), eMetaStream_Read, nullptr)) << c.what;
        EXPECT_EQ(reader.mStreamVersion, 5);
        EXPECT_TRUE(reader.mRuntimeFlags & MetaStreamFlag_VersionsMatch) << c.what;
    }
}

// A section over 32 KB becomes a container of 64 KB pages, the last one zero-padded; a page that does not
// deflate smaller is stored as it is.
TEST_F(MetaStreamFileTest, SectionsOver32KBAreStoredAsContainersOfPaddedPages) {
    // The first two cases sit on either side of the limit: 0x8000 bytes stay plain and 0x8001
    // become a container. The third fills exactly one page, so it needs no padding and its stored
    // bytes can be compared directly.
    const struct {
        const char* what;
        Bytes data;
        bool compressed;
        bool pageStored; // the page is kept as it is, not deflated
    } cases[] = {
        {"exactly 32768 bytes", Compressible(0x8000, 1), false, false},
        {"32769 bytes", Compressible(0x8001, 2), true, false},
        {"a page that does not deflate", Random(kPage, 3), true, true},
    };
    for (const auto& c : cases) {
        const auto write = [&](MetaStream& s) {
            ASSERT_TRUE(s.RawBytes(const_cast<uint8_t*>(c.data.data()), uint32_t(c.data.size())));
        };
        const Bytes file = WriteWith(true, write);
        // The copying and the joining way of closing must agree on every byte, so the checks below
        // need only one of the two files.
        EXPECT_EQ(WriteJoined(true, write), file) << c.what;
        const uint32_t field = Word(file, 4);
        // The text "5VSM" read as a little-endian word.
        EXPECT_EQ(Word(file, 0), 0x4D535635u);
        EXPECT_EQ(Word(file, 16), 0u);
        if (!c.compressed) {
            EXPECT_EQ(field, c.data.size()) << c.what;
            EXPECT_EQ(Slice(file, 20, c.data.size()), c.data) << c.what;
            continue;
        }
        ASSERT_TRUE(field & kCompressedBit) << c.what;
        const uint32_t stored = field & ~kCompressedBit;
        ASSERT_EQ(file.size(), 20u + stored) << c.what;
        // A container starts with 12 bytes (magic, page size, page count), followed by one 8-byte
        // offset per page and a closing one. One page gives 12 + 2 * 8 = 28, which is where the
        // page data begins. Offsets count from the container's start, not the file's.
        const Bytes container = Slice(file, 20, stored);
        EXPECT_EQ(Slice(container, 0, 4), Text("ZCOx"));
        EXPECT_EQ(Word(container, 4), kPage);
        EXPECT_EQ(Word(container, 8), 1u) << "one page";
        EXPECT_EQ(Word64(container, 12), 28u) << "the page follows the table";
        EXPECT_EQ(Word64(container, 20), stored) << "the last offset is the container's length";
        // The expected page is the data filled up with zeros to 65536 bytes, since padding is
        // added before the page is deflated.
        Bytes page = c.data;
        page.resize(kPage, 0);
        const Bytes storedPage = Slice(container, 28, stored - 28);
        if (c.pageStored) {
            EXPECT_EQ(storedPage, page) << c.what;
        } else {
            EXPECT_LT(storedPage.size(), kPage) << c.what;
            EXPECT_EQ(InflateRaw(storedPage, kPage), page) << c.what;
        }

        MetaStream reader;
        ASSERT_TRUE(reader.Open(StreamOf(file), eMetaStream_Read, nullptr)) << c.what;
        EXPECT_EQ(reader.StreamSize(), kPage) << "the size covers the padded page";
        EXPECT_EQ(ReadInChunks(reader, c.data.size()), c.data) << c.what;
        EXPECT_FALSE(reader.HasAsyncSection()) << "an absent section stays absent";
        EXPECT_FALSE(reader.ReadFailed());
    }
}

TEST_F(MetaStreamFileTest, CompressedSectionsRoundTripAcrossPageBoundaries) {
    // The sizes lie around the compression limit and around page ends: 65535 and 65536 bytes take
    // one page, 65537 takes two, 3 * 65536 - 3 takes three and 3 * 65536 + 7 takes four.
    const size_t sizes[] = {0x8001, kPage - 1, kPage, kPage + 1, 3 * kPage - 3, 3 * kPage + 7};
    for (size_t size : sizes) {
        for (bool random : {false, true}) {
            const Bytes data = random ? Random(size, uint32_t(size)) : Compressible(size, uint32_t(size));
            // Adding 0x8000 keeps the async section above the limit for each size in the list; the
            // smallest is 32769 / 2 + 32768 = 49152 bytes. The check of its compressed bit below
            // relies on this.
            const Bytes async = Compressible(size / 2 + 0x8000, 9);
            const Bytes file = WriteWith(true, [&](MetaStream& s) {
                // Written in pieces that do not line up with the pages.
                for (size_t at = 0; at < data.size(); at += 9999)
                    s.RawBytes(const_cast<uint8_t*>(&data[at]), uint32_t(std::min<size_t>(9999, data.size() - at)));
                ASSERT_TRUE(s.EnterAsyncSection());
                s.RawBytes(const_cast<uint8_t*>(async.data()), uint32_t(async.size()));
                s.LeaveAsyncSection();
            });
            const uint32_t storedDefault = Word(file, 4) & ~kCompressedBit;
            const uint32_t storedAsync = Word(file, 12) & ~kCompressedBit;
            EXPECT_TRUE(Word(file, 4) & kCompressedBit);
            EXPECT_TRUE(Word(file, 12) & kCompressedBit);
            // Nothing but the header and the two containers is in the file: raw bytes add no
            // version entry and no debug data. The default container comes first, and the async
            // one follows it directly.
            EXPECT_EQ(file.size(), 20u + storedDefault + storedAsync);

            MetaStream reader;
            ASSERT_TRUE(reader.Open(StreamOf(file), eMetaStream_Read, nullptr)) << size;
            // Rounds up to whole pages. The stream reports this padded size, because the header
            // holds no record of where the real data ended.
            const uint64_t pages = (size + kPage - 1) / kPage;
            EXPECT_EQ(reader.StreamSize(), pages * kPage);
            EXPECT_EQ(ReadInChunks(reader, size), data) << size << (random ? " random" : " text");
            // For exactly one page there is no padding, and both sides of the comparison are
            // empty.
            const Bytes padding = ReadInChunks(reader, size_t(pages * kPage - size));
            EXPECT_EQ(padding, Bytes(pages * kPage - size, 0)) << "the padding reads as zeros";
            ASSERT_TRUE(reader.EnterAsyncSection());
            EXPECT_EQ(ReadInChunks(reader, async.size()), async);
            EXPECT_FALSE(reader.ReadFailed());

            // A sub-stream handed out over pages of the section reads the same bytes later.
            reader.LeaveAsyncSection();
            // Starting at 3 puts the sub-stream off a page boundary, and 70000 bytes is more than
            // one page. The default section must be the current one again, hence the
            // LeaveAsyncSection first.
            reader.SetStreamPosition(3);
            Ptr<DataStream> sub;
            reader.ReadSubStream(&sub, 70000);
            // The request is clipped at the end of the padded section. With one page 65533 bytes
            // remain after position 3, so fewer than 70000 are expected; with two or more pages
            // the full 70000 are.
            const size_t expected = std::min<size_t>(70000, size_t(pages * kPage - 3));
            ASSERT_TRUE(sub);
            Bytes padded = data;
            padded.resize(size_t(pages * kPage), 0);
            EXPECT_EQ(ReadAll(sub), Slice(padded, 3, expected)) << size;
        }
    }
}

TEST_F(MetaStreamFileTest, DescribedObjectsRoundTripWithTheCompressOption) {
    MetaClassDescription* type = TypeDescriptionOf<Record>();
    // In the middle case the text alone is exactly 0x8000 bytes, which would stay plain. Its
    // length word and the other members push the section over the limit.
    const struct {
        const char* what;
        size_t textLength;
        bool compressed;
    } cases[] = {
        {"small object", 12, false},
        {"object just over a section's threshold", 0x8000, true},
        {"large object", 300000, true},
    };
    for (const auto& c : cases) {
        Record record;
        record.mCount = int32_t(c.textLength);
        const Bytes text = Compressible(c.textLength, 5);
        record.mText.assign(reinterpret_cast<const char*>(text.data()), text.size());
        record.mId = Symbol("Hero");
        record.mbOn = true;
        record.mScale = 0.5f;
        const auto write = [&](MetaStream& s) {
            EXPECT_EQ(MetaPerformOperation(&record, type, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
            EXPECT_EQ(MetaPerformOperation(&record, type, nullptr, MetaOperation_StreamFinish, &s), eMetaOp_Succeed);
        };
        const Bytes compressed = WriteWith(true, write);
        const Bytes plain = WriteWith(false, write);
        EXPECT_EQ(bool(Word(compressed, 4) & kCompressedBit), c.compressed) << c.what;
        EXPECT_EQ(Word(compressed, 8), 4u) << "the debug section is small and stays plain";
        if (c.compressed) {
            // Guards against a container that is valid but hardly smaller: this text must shrink
            // to less than a quarter.
            EXPECT_LT(compressed.size(), plain.size() / 4) << c.what;
        } else {
            EXPECT_EQ(compressed, plain) << c.what;
        }

        for (const Bytes* file : {&compressed, &plain}) {
            Record read;
            EXPECT_EQ(ReadObject(*file, &read, type), eMetaOp_Succeed) << c.what;
            EXPECT_EQ(read.mCount, record.mCount);
            EXPECT_TRUE(read.mText == record.mText) << c.what;
            EXPECT_EQ(read.mId, record.mId);
            EXPECT_TRUE(read.mbOn);
            EXPECT_EQ(read.mScale, 0.5f);
        }
    }
}

TEST_F(MetaStreamFileTest, NestedStreamsAreReadFromACompressedSection) {
    // With 40000 raw bytes inside, the enclosing default section passes the limit, so the nested
    // stream itself lies within compressed pages. The words before and after it show that the
    // outer position is right on both sides.
    const Bytes inner = Compressible(40000, 6);
    const Bytes file = WriteWith(true, [&](MetaStream& s) {
        uint32_t before = 1;
        s.ValueU32(&before);
        ASSERT_TRUE(s.BeginNestedStream());
        s.RawBytes(const_cast<uint8_t*>(inner.data()), uint32_t(inner.size()));
        Symbol id("Nested");
        s.ValueSymbol(&id);
        s.EndNestedStream();
        uint32_t after = 2;
        s.ValueU32(&after);
    });
    ASSERT_TRUE(Word(file, 4) & kCompressedBit);

    MetaStream reader;
    ASSERT_TRUE(reader.Open(StreamOf(file), eMetaStream_Read, nullptr));
    uint32_t before = 0;
    EXPECT_TRUE(reader.ValueU32(&before));
    EXPECT_EQ(before, 1u);
    ASSERT_TRUE(reader.BeginNestedStream());
    EXPECT_EQ(ReadInChunks(reader, inner.size()), inner);
    Symbol id;
    EXPECT_TRUE(reader.ValueSymbol(&id));
    EXPECT_EQ(id, Symbol("Nested"));
    // Looked up before EndNestedStream, while the nested stream's table is the current one. The
    // symbol was written inside the nested stream, so its type is listed there.
    EXPECT_NE(reader.VersionEntryByHash(Symbol("Symbol").mCrc64), nullptr) << "the nested table";
    reader.EndNestedStream();
    uint32_t after = 0;
    EXPECT_TRUE(reader.ValueU32(&after));
    EXPECT_EQ(after, 2u);
    EXPECT_FALSE(reader.ReadFailed());
}

// Sections stored as enciphered containers ("ECOx") read through the shared cipher; without a keyed
// cipher the read fails instead of answering scrambled bytes.
TEST_F(MetaStreamFileTest, EncipheredSectionsReadThroughTheSharedCipher) {
    // The key is set before the table is built, because two of its containers are enciphered while
    // they are being made and ContainerOf passes no cipher.
    ASSERT_TRUE(SetDefaultBlowfishKey());
    const Bytes data = Compressible(100000, 7);
    // Two pages and 100 bytes give a third page that is mostly padding, so whole-page storage is
    // tried with a short last page as well.
    const Bytes randomData = Random(2 * kPage + 100, 8);
    const struct {
        const char* what;
        Bytes container;
        const Bytes* data;
    } cases[] = {
        {"compressed and enciphered pages", ContainerOf(data, true, true), &data},
        {"enciphered pages stored whole", ContainerOf(randomData, false, true), &randomData},
        {"compressed pages", ContainerOf(data, true, false), &data},
    };
    for (const auto& c : cases) {
        MetaStream reader;
        ASSERT_TRUE(reader.Open(StreamOf(FileWithStoredDefault(c.container)), eMetaStream_Read, nullptr)) << c.what;
        EXPECT_EQ(ReadInChunks(reader, c.data->size()), *c.data) << c.what;
        EXPECT_FALSE(reader.ReadFailed()) << c.what;
    }

    // The shared cipher replaced by one that was never keyed.
    ReleaseDefaultBlowfish();
    testing::internal::CaptureStderr();
    MetaStream reader;
    // Opening still succeeds with the wrong cipher. The failure shows with the first value, when
    // its page has to be deciphered and decoded.
    ASSERT_TRUE(reader.Open(StreamOf(FileWithStoredDefault(cases[0].container)), eMetaStream_Read, nullptr));
    // A marker that differs from what a cleared or partly filled word would hold, so the check
    // below can tell that a failed read wrote nothing.
    uint32_t word = 0xEEEEEEEE;
    EXPECT_FALSE(reader.ValueU32(&word));
    EXPECT_EQ(word, 0xEEEEEEEEu) << "the value keeps what it held";
    EXPECT_TRUE(reader.ReadFailed());
    EXPECT_GE(reader.ErrorCount(), 1u);
    reader.Close();
    testing::internal::GetCapturedStderr();
    // Released once more so that the unkeyed cipher does not carry over into later tests.
    ReleaseDefaultBlowfish();
}

// ---- Older layouts --------------------------------------------------------------------------------------

TEST_F(MetaStreamFileTest, OlderLayoutsAreRead) {
    MetaClassDescription* i32 = TypeDescriptionOf<int32_t>();
    const uint32_t crc = CrcOf(i32);
    const Bytes hashEntry = LE64(i32->mHash) + LE32(crc);
    const Bytes nameEntry = StoredString(i32->mTypeName) + LE32(crc);
    const Bytes hero = LE64(Symbol("Hero").mCrc64);
    // These bytes are 4 for the word and 4 + 3 for the text with its length, 11 in total. They end
    // the default section in each case, and the symbol comes before them.
    const Bytes values = LE32(0xCAFE) + StoredString("old");
    // 4VSM stores no default size, only the debug size, the async size and the count. Its length
    // is worked out: the file has 55 bytes, and taking away 16 of header, 12 of table and 8 of
    // debug section leaves 19, that is 8 + 11. In the older layouts a symbol is followed by its
    // text, 4 + 4 bytes for "Hero", which adds 8 and gives 27.
    const struct {
        const char* what;
        Bytes file;
        int32_t version;
        uint64_t defaultSize;
    } cases[] = {
        // Symbol texts of format 4 lie in the debug section, which is not read.
        {"4VSM: the default section's length comes from the file's",
         Text("4VSM") + LE32(8) + LE32(0) + LE32(1) + hashEntry + hero + values + LE32(4) + Text("Hero"), 4, 8 + 11},
        {"ERTM: hash entries, the default section to the end",
         Text("ERTM") + LE32(1) + hashEntry + hero + StoredString("Hero") + values, 3, 8 + 8 + 11},
        {"MOCM: the word after the magic is skipped",
         Text("MOCM") + LE32(0xDEADBEEF) + LE32(1) + hashEntry + hero + StoredString("Hero") + values, 3, 8 + 8 + 11},
        {"NIBM: types named by text", Text("NIBM") + LE32(1) + nameEntry + hero + StoredString("Hero") + values, 1,
         8 + 8 + 11},
    };
    for (const auto& c : cases) {
        MetaStream reader;
        ASSERT_TRUE(reader.Open(StreamOf(c.file), eMetaStream_Read, nullptr)) << c.what;
        EXPECT_EQ(reader.mStreamVersion, c.version) << c.what;
        EXPECT_EQ(reader.StreamSize(), c.defaultSize) << c.what;
        EXPECT_TRUE(reader.mRuntimeFlags & MetaStreamFlag_VersionsMatch) << c.what;
        const MetaVersionInfo* entry = reader.VersionEntryByHash(i32->mHash);
        ASSERT_NE(entry, nullptr) << c.what;
        EXPECT_EQ(entry->mVersionCrc, crc);
        Symbol id;
        uint32_t word = 0;
        String text;
        EXPECT_TRUE(reader.ValueSymbol(&id)) << c.what;
        EXPECT_TRUE(reader.ValueU32(&word)) << c.what;
        EXPECT_TRUE(reader.ValueString(&text)) << c.what;
        EXPECT_EQ(id, Symbol("Hero"));
        EXPECT_EQ(word, 0xCAFEu) << c.what;
        EXPECT_EQ(text, "old");
        // Being exactly at the end shows that ValueSymbol consumed the inline text where the
        // layout has one and did not look for it in 4VSM, where it would have eaten into the next
        // value.
        EXPECT_EQ(reader.StreamPosition(), reader.StreamSize()) << c.what;
        EXPECT_FALSE(reader.HasDebugSection());
        EXPECT_FALSE(reader.ReadFailed()) << c.what;
    }
}

TEST_F(MetaStreamFileTest, TypesNamedByTextFindTheirCurrentTypes) {
    MetaClassDescription* texture = DescribeEmpty("RxTexture");
    const uint32_t crc = CrcOf(texture);
    // A stored name is changed before it is hashed: a leading "class " is dropped and D3DTexture
    // becomes RxTexture, also between template brackets. The last case shows the two steps apart
    // from the lookup: its hash is that of the changed name, yet the versions do not match because
    // no such type is described.
    const struct {
        const char* stored;
        uint64_t hash;
        bool matches;
    } cases[] = {
        {"RxTexture", texture->mHash, true},
        {"class RxTexture", texture->mHash, true},
        {"D3DTexture", texture->mHash, true},
        {"class D3DTexture", texture->mHash, true},
        {"FileTestNoSuchType", Symbol("FileTestNoSuchType").mCrc64, false},
        {"class FileTestGone<D3DTexture>", Symbol("FileTestGone<RxTexture>").mCrc64, false},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        MetaStream reader;
        ASSERT_TRUE(reader.Open(StreamOf(Text("NIBM") + LE32(1) + StoredString(c.stored) + LE32(crc)),
                                eMetaStream_Read, nullptr))
            << c.stored;
        ASSERT_EQ(reader.TopContext()->mVersionTable.size(), 1u);
        EXPECT_EQ(reader.TopContext()->mVersionTable[0].mTypeSymbolCrc, c.hash) << c.stored;
        EXPECT_EQ(bool(reader.mRuntimeFlags & MetaStreamFlag_VersionsMatch), c.matches) << c.stored;
    }
    // The right type with another CRC clears the flag too.
    MetaStream reader;
    // The name is mapped to an existing type here, so the differing CRC is the one thing that can
    // clear the flag.
    ASSERT_TRUE(reader.Open(StreamOf(Text("NIBM") + LE32(1) + StoredString("D3DTexture") + LE32(crc + 1)),
                            eMetaStream_Read, nullptr));
    EXPECT_FALSE(reader.mRuntimeFlags & MetaStreamFlag_VersionsMatch);
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("FileTestNoSuchType"), std::string::npos) << "an unknown name is reported";
}

TEST_F(MetaStreamFileTest, EncipheredLayoutsAreReadThroughTheDecipheringStream) {
    MetaClassDescription* texture = DescribeEmpty("RxTexture");
    const uint32_t crc = CrcOf(texture);
    Ptr<Blowfish> cipher = EngineNew<Blowfish>("file format test key");
    ASSERT_TRUE(cipher);
    // The text is long so that the body spans many blocks of each layout. A short one would be
    // mostly tail, which is stored plain and would not exercise the cipher.
    const Bytes longText = Compressible(10000, 11);
    const std::string longString(longText.begin(), longText.end());
    const Bytes values = LE64(Symbol("Hero").mCrc64) + StoredString("Hero") + LE32(0xCAFE) +
                         StoredString(longString.c_str());
    const struct {
        uint32_t magic;
        int32_t version;
        bool plainWord; // one word read plain after the magic
    } cases[] = {
        {0x4D424553, 1, false}, {0xFB4A1764, 2, false}, {0xEB794091, 2, false},
        {0x64AFDEFB, 2, false}, {0x64AFDEAA, 3, false}, {0x64AFDEBB, 3, true},
    };
    // Versions 1 and 2 name their types by text and version 3 by hash, so the entry is built to
    // suit the version.
    for (const auto& c : cases) {
        const Bytes entry = c.version < 3 ? StoredString("class D3DTexture") + LE32(crc) : LE64(texture->mHash) + LE32(crc);
        const Bytes body = LE32(1) + entry + values;
        // The magic and the optional plain word stay outside Encipher. Block numbers start after
        // them, so the entry count is the first thing in block 0, which is enciphered.
        const Bytes file = LE32(c.magic) + (c.plainWord ? LE32(0x11111111) : Bytes{}) + Encipher(*cipher, c.version, body);
        // The cipher is handed to the stream directly; this test does not touch the shared one.
        MetaStream reader(cipher);
        ASSERT_TRUE(reader.Open(StreamOf(file), eMetaStream_Read, nullptr)) << std::hex << c.magic;
        EXPECT_EQ(reader.mStreamVersion, c.version);
        ASSERT_NE(reader.VersionEntryByHash(texture->mHash), nullptr) << std::hex << c.magic;
        EXPECT_TRUE(reader.mRuntimeFlags & MetaStreamFlag_VersionsMatch);
        Symbol id;
        uint32_t word = 0;
        String text;
        EXPECT_TRUE(reader.ValueSymbol(&id));
        EXPECT_TRUE(reader.ValueU32(&word));
        EXPECT_TRUE(reader.ValueString(&text));
        EXPECT_EQ(id, Symbol("Hero"));
        EXPECT_EQ(word, 0xCAFEu) << std::hex << c.magic;
        EXPECT_TRUE(text == String(longString.c_str())) << std::hex << c.magic;
        EXPECT_FALSE(reader.ReadFailed());
    }

    // Without a keyed cipher nothing is read as if it were plain.
    const Bytes file = LE32(0x64AFDEAA) + Encipher(*cipher, 3, LE32(0) + values);
    Ptr<Blowfish> unkeyed = EngineNew<Blowfish>();
    // The two cases are a cipher object that has no key and no cipher at all. Both must make Open
    // fail, unlike enciphered containers, whose failure comes with the first read: here the entry
    // count already lies in the enciphered part.
    for (const Ptr<Blowfish>& other : {unkeyed, Ptr<Blowfish>()}) {
        MetaStream reader(other);
        EXPECT_FALSE(reader.Open(StreamOf(file), eMetaStream_Read, nullptr));
        EXPECT_GE(reader.ErrorCount(), 1u);
        testing::internal::CaptureStderr();
        reader.Close();
        testing::internal::GetCapturedStderr();
    }
}

// The header reader tells how many bytes of a resource that is still arriving it needs.
TEST_F(MetaStreamFileTest, IncompleteResourcesReportTheMissingBytes) {
    const Bytes plain = FileOf(Bytes(60, 1), {}, Bytes(8, 0), Bytes(12, 0)); // 20 + 80 bytes
    // The compressed async section must have (0x3000 >> 12) * 8 = 24 bytes present before the
    // header counts as complete. The file is 20 + 10 + 12288 bytes, and holding 20 + 10 + 24 - 5 =
    // 49 of them leaves 5 missing.
    const uint32_t asyncSize = 0x3000;
    const Bytes compressedAsync = Text("5VSM") + LE32(10) + LE32(0) + LE32(asyncSize | kCompressedBit) + LE32(0) +
                                  Bytes(10, 0) + Bytes(asyncSize, 0);
    // 4 + 4 + 22 gives 30 bytes. With 10 held the answer is 20, since this layout has no section
    // sizes that would allow a partial start.
    const Bytes old = Text("NIBM") + LE32(0) + Bytes(22, 0);
    const struct {
        const char* what;
        Bytes file;
        size_t held;
        uint64_t missing;
    } cases[] = {
        {"everything but the async section is needed", plain, 40, 100 - 12 - 40},
        {"the async section may still arrive", plain, 100 - 12, 0},
        {"a compressed async section needs the start of its table", compressedAsync,
         compressedAsync.size() - asyncSize + (asyncSize >> 12) * 8 - 5, 5},
        {"an older layout needs the whole resource", old, 10, 20},
    };
    for (const auto& c : cases) {
        MetaStream reader;
        // A valid empty file is opened first, just to have a context that ReadHeader can fill.
        // ReadHeader then gets the held part as its stream and the full length as a separate
        // argument; for the plain file with 40 bytes held it must report 100 - 12 - 40 = 48.
        ASSERT_TRUE(reader.Open(StreamOf(FileOf({})), eMetaStream_Read, nullptr));
        // Starts at 99 so that an expected 0 proves the value was written.
        uint64_t missing = 99;
        EXPECT_TRUE(reader.ReadHeader(*reader.TopContext(), StreamOf(Slice(c.file, 0, c.held)), c.file.size(), missing))
            << c.what;
        EXPECT_EQ(missing, c.missing) << c.what;
    }
}

// ---- Bad input ------------------------------------------------------------------------------------------

TEST_F(MetaStreamFileTest, BadHeadersAndSectionsFailTheOpenWithAnError) {
    const Bytes sizes0 = LE32(0) + LE32(0) + LE32(0);
    // 0x9000 bytes fit in one page, so the first offset is at byte 12, with the value 28, and the
    // last one at byte 20, with the container's length. The three copies below each damage one
    // field and leave the rest valid.
    const Bytes container = ContainerOf(Compressible(0x9000, 12), true, false);
    Bytes badFirstOffset = container;
    // Turns the first offset from 28 into 29, so the page no longer begins right after the table.
    badFirstOffset[12] ^= 1;
    Bytes badLastOffset = container;
    std::memcpy(&badLastOffset[20], LE64(container.size() + 1).data(), 8); // one byte more than the section holds
    Bytes hugePageCount = container;
    std::memcpy(&hugePageCount[8], LE32(0xFFFFF).data(), 4);
    // Each case breaks one rule while the rest of the file stays plausible. In the wrapping case
    // the sizes add up to 0x100000002, which in 32 bits is 2 and would seem to fit in the 8 bytes
    // present. The 1001 entries come with all their 12-byte records, so it is the count itself
    // that must be refused.
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"an empty stream", {}},
        {"three bytes", Text("5VS")},
        {"an unknown magic", Text("XVSM") + sizes0 + LE32(0)},
        {"a header cut in its sizes", Text("5VSM") + LE32(0) + LE32(0)},
        {"a header cut before its count", Text("5VSM") + sizes0},
        {"a section one byte past the end", Text("5VSM") + LE32(5) + LE32(0) + LE32(0) + LE32(0) + Bytes(4, 0)},
        {"sizes whose 32-bit sum wraps", Text("5VSM") + LE32(0x7FFFFFFF) + LE32(0x7FFFFFFF) + LE32(0x00000004) +
                                            LE32(0) + Bytes(8, 0)},
        {"every size with bit 31", Text("5VSM") + LE32(0xFFFFFFFF) + LE32(0xFFFFFFFF) + LE32(0xFFFFFFFF) + LE32(0)},
        {"1001 version entries", Text("5VSM") + sizes0 + LE32(1001) + Bytes(1001 * 12, 0)},
        {"a negative entry count", Text("5VSM") + sizes0 + LE32(0xFFFFFFFF)},
        {"more entries than bytes", Text("5VSM") + sizes0 + LE32(5) + Bytes(2 * 12, 0)},
        {"entries that leave no room for the sections", Text("5VSM") + LE32(12) + LE32(0) + LE32(0) + LE32(1) +
                                                           Bytes(12, 0) + Bytes(11, 0)},
        {"4VSM sections larger than the file", Text("4VSM") + LE32(0x7FFFFFFF) + LE32(0x7FFFFFFF) + LE32(0)},
        {"4VSM sections that need the header's bytes", Text("4VSM") + LE32(12) + LE32(0) + LE32(1) + Bytes(12, 0)},
        {"a name longer than the file", Text("NIBM") + LE32(1) + LE32(0xFFFFFFF0) + Text("abc") + LE32(0)},
        {"a name cut before its CRC", Text("NIBM") + LE32(1) + StoredString("int32")},
        {"1000 names in a few bytes", Text("NIBM") + LE32(1000) + Bytes(64, 0)},
        {"a hash table cut short", Text("ERTM") + LE32(2) + Bytes(20, 0)},
        {"MOCM cut in its skipped word", Text("MOCM") + Bytes(2, 0)},
        {"a compressed section that is no container", FileWithStoredDefault(Bytes(40, 0x55))},
        {"a compressed section shorter than a container header", FileWithStoredDefault(Text("ZCOx") + LE32(kPage))},
        {"a container whose first page is misplaced", FileWithStoredDefault(badFirstOffset)},
        {"a container whose pages pass the section's end", FileWithStoredDefault(badLastOffset)},
        {"a container with a huge page count", FileWithStoredDefault(hugePageCount)},
        {"a compressed async section that is no container",
         Text("5VSM") + LE32(0) + LE32(0) + LE32(30 | kCompressedBit) + LE32(0) + Bytes(30, 7)},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        MetaStream reader;
        EXPECT_FALSE(reader.Open(StreamOf(c.file), eMetaStream_Read, nullptr)) << c.what;
        EXPECT_GE(reader.ErrorCount(), 1u) << c.what;
        EXPECT_TRUE(reader.ReadFailed()) << c.what;
    }
    testing::internal::GetCapturedStderr();

    // Sizes are checked against the resource's length before the version table is read.
    MetaClassDescription* i32 = TypeDescriptionOf<int32_t>();
    // The table in this file is valid and would add one entry. That the table is still empty after
    // the failed Open shows the sizes were checked first.
    MetaStream reader;
    EXPECT_FALSE(reader.Open(StreamOf(Text("5VSM") + LE32(0x7FFFFFFF) + LE32(0) + LE32(0) + LE32(1) +
                                      LE64(i32->mHash) + LE32(CrcOf(i32))),
                             eMetaStream_Read, nullptr));
    EXPECT_TRUE(reader.TopContext()->mVersionTable.empty());
}

// Pages that do not decode fail the read that needs them, never the process; every other read still works.
TEST_F(MetaStreamFileTest, CorruptPagesFailTheirReadsCleanly) {
    // One and a half pages. The version table is empty, so the container starts at byte 20 and its
    // offsets at byte 32; the first two bound page 0.
    const Bytes data = Compressible(0x18000, 13);
    const Bytes file = WriteWith(true, [&](MetaStream& s) {
        s.RawBytes(const_cast<uint8_t*>(data.data()), uint32_t(data.size()));
    });
    ASSERT_EQ(Word(file, 20 + 8), 2u) << "two pages";
    const size_t pageStart = 20 + Word64(file, 20 + 12);
    const size_t pageEnd = 20 + Word64(file, 20 + 20);

    // Page 0 replaced by junk of the same length: reads in page 0 fail, reads in page 1 succeed.
    Bytes junk = file;
    // The length is kept, so the offsets stay valid and the file opens; only decoding page 0 can
    // fail.
    for (size_t at = pageStart; at < pageEnd; ++at) junk[at] = uint8_t(at * 7);
    {
        testing::internal::CaptureStderr();
        MetaStream reader;
        ASSERT_TRUE(reader.Open(StreamOf(junk), eMetaStream_Read, nullptr));
        uint32_t word = 0xEEEEEEEE;
        EXPECT_FALSE(reader.ValueU32(&word));
        EXPECT_EQ(word, 0xEEEEEEEEu);
        EXPECT_GE(reader.ErrorCount(), 1u);
        // Moving into page 1 must work after the earlier failure: an error does not block later
        // reads of undamaged pages.
        reader.SetStreamPosition(kPage + 4);
        EXPECT_TRUE(reader.ValueU32(&word));
        EXPECT_EQ(word, Word(data, kPage + 4));
        reader.Close();
        testing::internal::GetCapturedStderr();
    }

    // Any single damaged byte of the container: the file opens and reads whole, or fails with an error.
    testing::internal::CaptureStderr();
    // Begins behind the 20-byte header, so the damage falls on the container's magic, its table or
    // its pages. XOR with a non-zero value is sure to change the byte.
    for (size_t at = 20; at < file.size(); ++at) {
        Bytes damaged = file;
        damaged[at] ^= 0xA5;
        MetaStream reader;
        if (!reader.Open(StreamOf(damaged), eMetaStream_Read, nullptr)) {
            EXPECT_GE(reader.ErrorCount(), 1u) << "byte " << at;
            continue;
        }
        // The content is deliberately not compared. Raw deflate carries no checksum, so a changed
        // byte can still decode to a full page of different data; what must not happen is a short
        // read without an error.
        const Bytes read = ReadInChunks(reader, data.size());
        if (read.size() != data.size()) {
            EXPECT_GE(reader.ErrorCount(), 1u) << "byte " << at;
        }
    }
    testing::internal::GetCapturedStderr();
}

// Every prefix of a small file fails the open with an error; so does every container cut short under a
// header that agrees with the cut.
TEST_F(MetaStreamFileTest, TruncationAtEveryByteFailsCleanly) {
    const Bytes text = Compressible(0x9000, 14);
    const auto write = [&](MetaStream& s) {
        Symbol id("Hero");
        s.ValueSymbol(&id);
        String value(reinterpret_cast<const char*>(text.data()), text.size());
        s.ValueString(&value);
        ASSERT_TRUE(s.EnterAsyncSection());
        uint32_t word = 5;
        s.ValueU32(&word);
        s.LeaveAsyncSection();
    };
    const Bytes plain = WriteWith(false, write);
    const Bytes compressed = WriteWith(true, write);
    ASSERT_TRUE(Word(compressed, 4) & kCompressedBit);
    ASSERT_LT(compressed.size(), 4000u) << "a small file";

    testing::internal::CaptureStderr();
    for (const Bytes* file : {&plain, &compressed}) {
        const size_t step = file == &plain ? 97 : 1; // the plain file is long: a spread of its prefixes
        // The loop stops before the full length, so each prefix is a real cut. The first 64
        // lengths are tried one by one in both files because the header and table lie there.
        for (size_t length = 0; length < file->size(); length += (length < 64 ? 1 : step)) {
            MetaStream reader;
            EXPECT_FALSE(reader.Open(StreamOf(Slice(*file, 0, length)), eMetaStream_Read, nullptr)) << length;
            EXPECT_GE(reader.ErrorCount(), 1u) << "cut at " << length;
        }
        // The uncut file must open and read back, which shows that the failures above come from
        // the cuts.
        MetaStream whole;
        ASSERT_TRUE(whole.Open(StreamOf(*file), eMetaStream_Read, nullptr));
        Symbol id;
        String value;
        EXPECT_TRUE(whole.ValueSymbol(&id) && whole.ValueString(&value));
        EXPECT_EQ(value.size(), text.size());
    }

    // The container cut at every length, with the header's size saying so.
    const uint32_t count = Word(compressed, 16);
    // The container starts behind the header and the version table, at 12 bytes for each entry.
    const size_t start = 20 + count * 12;
    const uint32_t stored = Word(compressed, 4) & ~kCompressedBit;
    const Bytes container = Slice(compressed, start, stored);
    for (size_t length = 0; length < container.size(); ++length) {
        Bytes file = Slice(compressed, 0, start) + Slice(container, 0, length);
        // The size word is set to the cut length with bit 31 kept, so the header agrees with the
        // file and the container itself has to be refused. The debug and async sizes are cleared,
        // because those sections are not copied into the shortened file.
        std::memcpy(&file[4], LE32(uint32_t(length) | kCompressedBit).data(), 4);
        std::memcpy(&file[8], LE32(0).data(), 4);
        std::memcpy(&file[12], LE32(0).data(), 4);
        MetaStream reader;
        const bool opened = reader.Open(StreamOf(file), eMetaStream_Read, nullptr);
        // Length 0 opens (a section of size 0 is absent), and nothing can be read from it.
        if (opened) {
            Symbol id;
            String value;
            // Reading both values has to fail as a pair. This also produces the error that is
            // expected below when Open itself succeeded.
            EXPECT_FALSE(reader.ValueSymbol(&id) && reader.ValueString(&value)) << "container cut at " << length;
        }
        EXPECT_GE(reader.ErrorCount(), 1u) << "container cut at " << length;
    }
    testing::internal::GetCapturedStderr();
}

// ---- ".vers" files in a folder --------------------------------------------------------------------------

class VersFileTest : public MetaStreamFileTest {
protected:
    void SetUp() override {
        // The base set-up runs first and its tear-down last, so types are registered for as long
        // as locations exist. In TearDown the logical locations are shut down before the
        // directories that were added to them.
        MetaStreamFileTest::SetUp();
        ASSERT_TRUE(mFolder.Ok());
        mpRoot = ResourceLocations::Initialize();
        ASSERT_NE(mpRoot, nullptr);
    }
    void TearDown() override {
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        ReleaseDefaultBlowfish();
        MetaStreamFileTest::TearDown();
    }
    // The folder as the "<Tool>/Meta/" location; it lists the files present when it is made.
    void AddToolMeta() {
        // Because of that listing, files made with Put have to be in place before this is called.
        // A test that saves through the engine calls it first instead, so that Save has a location
        // to write to.
        Ptr<ResourceConcreteLocation> location =
            ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Tool>/Meta/"), mFolder.Path().c_str(), true);
        ASSERT_TRUE(location);
        ASSERT_TRUE(mpRoot->AddChild(Symbol("Meta"), 0, location.Get()));
    }
    void Put(const String& name, const Bytes& bytes) {
        mFolder.Write(name.c_str(), std::string(bytes.begin(), bytes.end()));
    }
    TestFolder mFolder;
    ResourceLogicalLocation* mpRoot = nullptr;
};

MetaClassDescription* DescribeVersRecord(const char* name) {
    // No object of this type is created; the size and offsets serve only as data for the layout.
    // Callers pass different names, so their types do not collide.
    MetaClassDescription* d = MetaClassDescription::NewRuntime(name, 48);
    MetaDescriptionBuilder b(*d);
    b.Member("mA", 0, TypeDescriptionOf<int32_t>(), 0);
    b.Member("mName", 8, TypeDescriptionOf<String>(), 0);
    EXPECT_TRUE(b.Ok());
    d->Publish();
    return d;
}

// The ".vers" body of a layout, field by field.
Bytes VersBody(const SerializedVersionInfo& info) {
    // The fixed part is 29 bytes and ends with the member count. Flags are stored as the
    // characters '1' and '0', not as byte values 1 and 0.
    Bytes body = LE32(0xFFFFFFFF) + LE32(1) + LE64(info.mTypeSymbolCrc) + LE32(info.mVersionCrc) + LE32(info.mSize) +
                 Bytes{uint8_t(info.mbBlocked ? '1' : '0')} + LE32(uint32_t(info.mMembers.size()));
    for (const SerializedVersionInfo::MemberDesc& m : info.mMembers)
        body = body + StoredString(m.mName.c_str()) + LE64(m.mTypeSymbolCrc) + LE32(m.mSize) +
               Bytes{uint8_t(m.mbBlocked ? '1' : '0')} + LE32(m.mVersionCrc);
    // Type names come in a second pass after the records of all members, not beside each member's
    // other fields.
    for (const SerializedVersionInfo::MemberDesc& m : info.mMembers) body = body + StoredString(m.mTypeName.c_str());
    return body;
}

void ExpectSameLayout(const SerializedVersionInfo* stored, const SerializedVersionInfo& info, const char* what) {
    // The version CRC of the layout itself is not compared here, because one caller files the same
    // layout under several CRCs and checks that value on its own.
    ASSERT_NE(stored, nullptr) << what;
    EXPECT_EQ(stored->mTypeSymbolCrc, info.mTypeSymbolCrc) << what;
    EXPECT_EQ(stored->mSize, info.mSize) << what;
    EXPECT_EQ(stored->mbBlocked, info.mbBlocked) << what;
    ASSERT_EQ(stored->mMembers.size(), info.mMembers.size()) << what;
    for (size_t i = 0; i < info.mMembers.size(); ++i) {
        EXPECT_EQ(stored->mMembers[i].mName, info.mMembers[i].mName) << what;
        EXPECT_EQ(stored->mMembers[i].mTypeName, info.mMembers[i].mTypeName) << what;
        EXPECT_EQ(stored->mMembers[i].mTypeSymbolCrc, info.mMembers[i].mTypeSymbolCrc) << what;
        EXPECT_EQ(stored->mMembers[i].mVersionCrc, info.mMembers[i].mVersionCrc) << what;
    }
}

TEST_F(VersFileTest, SavedFilesHoldTheBodyInAPlainVersion5File) {
    AddToolMeta();
    MetaClassDescription* record = DescribeVersRecord("FileTestVersSaved");
    SerializedVersionInfo* info = MetaGetVersionInfo(record);
    ASSERT_TRUE(info->Save());
    const String fileName = SerializedVersionInfo::FileName(record->mHash, info->mVersionCrc, false);
    ASSERT_TRUE(mFolder.Has(fileName.c_str()));

    const std::string onDisk = mFolder.Read(fileName.c_str());
    const Bytes body = VersBody(*info);
    EXPECT_EQ(Bytes(onDisk.begin(), onDisk.end()), FileOf(body)) << "header, no table, the body";

    // Empties the registry so that the lookup below has to load the layout from the saved file
    // instead of finding it in memory.
    SerializedVersionInfo::ClearRegistry();
    const SerializedVersionInfo* stored = SerializedVersionInfo::FindStored(record->mHash, info->mVersionCrc);
    ExpectSameLayout(stored, *info, "read back from the folder");
    EXPECT_EQ(stored->mFileName, fileName);
}

// Layouts written by older tools, or stored compressed or enciphered, are found in the folder as well; a
// damaged one is not, and is searched for again on the next request.
TEST_F(VersFileTest, FilesOfEveryLayoutAreLoadedFromTheFolder) {
    MetaClassDescription* record = DescribeVersRecord("FileTestVersLayouts");
    // A copy, so that giving each test file its own CRC leaves the registered layout untouched.
    SerializedVersionInfo info = *MetaGetVersionInfo(record);
    ASSERT_TRUE(SetDefaultBlowfishKey());
    // Made from the default key that was just set, so that what Encipher writes can be read with
    // the shared cipher.
    const Blowfish cipher(GetBlowfishSettings().DefaultKey());

    struct Case {
        const char* what;
        uint32_t crc;
        Bytes file;
        bool found;
    };
    std::vector<Case> cases;
    uint32_t crc = 100;
    // Gives each file its own version CRC, counting up from 100. The CRC is part of the file name
    // and of the body, so the files do not overwrite each other and each lookup reaches exactly
    // one of them.
    const auto add = [&](const char* what, bool found, auto makeFile) {
        SerializedVersionInfo layout = info;
        layout.mVersionCrc = crc;
        cases.push_back({what, crc, makeFile(VersBody(layout)), found});
        ++crc;
    };
    add("a version-5 file", true, [](const Bytes& body) { return FileOf(body); });
    add("a compressed default section", true,
        [](const Bytes& body) { return FileWithStoredDefault(ContainerOf(body, true, false)); });
    add("a version-4 file", true,
        [](const Bytes& body) { return Text("4VSM") + LE32(0) + LE32(0) + LE32(0) + body; });
    add("an ERTM file", true, [](const Bytes& body) { return Text("ERTM") + LE32(0) + body; });
    add("an enciphered file", true,
        [&](const Bytes& body) { return LE32(0x64AFDEAA) + Encipher(cipher, 3, LE32(0) + body); });
    add("a file cut in its body", false, [](const Bytes& body) {
        const Bytes file = FileOf(body);
        Bytes cut = Slice(file, 0, file.size() - 9);
        // The size word is lowered by the same 9 bytes, so the header still agrees with the file.
        // The failure then has to come from reading the body, in its trailing type names.
        std::memcpy(&cut[4], LE32(uint32_t(body.size() - 9)).data(), 4);
        return cut;
    });
    add("a file cut in its header", false, [](const Bytes& body) { return Slice(FileOf(body), 0, 15); });
    add("a corrupt compressed section", false, [](const Bytes& body) {
        Bytes container = ContainerOf(body, true, false);
        // Byte 28 is where the single page begins, so the container's header and offsets stay
        // valid. A deflate stream starting with 0xFF names the reserved block type 3, so the page
        // cannot decode.
        for (size_t at = 28; at < container.size(); ++at) container[at] = 0xFF;
        return FileWithStoredDefault(container);
    });
    // Written before AddToolMeta, which lists the folder when it makes the location.
    for (const Case& c : cases) Put(SerializedVersionInfo::FileName(record->mHash, c.crc, false), c.file);
    AddToolMeta();

    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        const SerializedVersionInfo* stored = SerializedVersionInfo::FindStored(record->mHash, c.crc);
        if (!c.found) {
            EXPECT_EQ(stored, nullptr) << c.what;
            // Asked a second time to show that a failed load does not leave a half-filled layout
            // behind for the next request to return.
            EXPECT_EQ(SerializedVersionInfo::FindStored(record->mHash, c.crc), nullptr) << c.what;
            continue;
        }
        ExpectSameLayout(stored, info, c.what);
        EXPECT_EQ(stored->mVersionCrc, c.crc) << c.what;
    }
    testing::internal::GetCapturedStderr();
}

} // namespace filetest
