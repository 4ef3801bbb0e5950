/*
 * Opens packed resource archives and serves lookups, byte windows and names from them. Opening
 * validates the header, loads the entries, brings either file layout to the same paged names,
 * bounds-checks every entry, then sorts by CRC and indexes the top CRC bits; a failure at any step
 * before the sort discards the half-built reader. Resource queries by name go through Find, which
 * depends on that sort. Name text comes from mpNameStream by one of two paths: GetResourceName
 * keeps a single page cached between calls, while VisitNames streams all pages through its own
 * two-page buffer and leaves that cache alone.
 */
#include "GameEngine/resource/OxArchive2.h"

#include <algorithm>
#include <cstring>

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/TempBuffer.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "GameEngine/stream/DataStreamCursor.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/DataStreamNull.h"

// The fields add up to 28 bytes and 8-byte alignment pads them to 32, whereas a file entry is 28
// bytes with no padding. File bytes therefore cannot be read straight into the array; ReadEntries
// decodes them field by field.
static_assert(sizeof(OxArchive2::ResourceEntry) == 32, "lookups scan an array of 32-byte entries");

namespace {

const char* const kArchiveChannel = "Resources";

// Entries read per transfer while loading the table.
constexpr uint32_t kEntryBatch = 256;

// The loaders assemble values byte by byte, so they work at any alignment and on any host byte
// order. Alignment matters: the second entry of a batch starts at byte 28, which is no multiple of
// 8.
uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t LoadU64(const uint8_t* p) { return uint64_t(LoadU32(p)) | (uint64_t(LoadU32(p + 4)) << 32); }

// Reads up to size bytes at offset; answers the stream's verdict and the bytes moved.
bool ReadAt(DataStream& stream, uint64_t offset, void* buffer, uint32_t size, uint32_t& transferred) {
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = size;
    op.mOffset = offset;
    const bool ok = stream.Read(op);
    transferred = op.mTransferred;
    return ok;
}

bool ReadWhole(DataStream& stream, uint64_t offset, void* buffer, uint32_t size) {
    // A short read counts as failure here, unlike in ReadAt, so callers may use the whole buffer
    // after true.
    uint32_t transferred = 0;
    return ReadAt(stream, offset, buffer, size, transferred) && transferred == size;
}

bool WriteWhole(DataStream& stream, uint64_t offset, const void* buffer, uint32_t size) {
    DataStreamOp op;
    op.mpBuffer = const_cast<void*>(buffer);
    op.mSize = size;
    op.mOffset = offset;
    return stream.Write(op) && op.mTransferred == size;
}

// Entries with the same CRC compare as equal, and std::sort does not promise to keep their file
// order.
bool EntryLess(const OxArchive2::ResourceEntry& a, const OxArchive2::ResourceEntry& b) {
    return a.mNameCRC < b.mNameCRC;
}

} // namespace

void MetaTypeSetUp<OxArchive2::ResourceEntry>::Describe(MetaTypeBuilder<OxArchive2::ResourceEntry>& b) {
    b.Member("mNameCRC", &OxArchive2::ResourceEntry::mNameCRC);
    b.Member("mOffset", &OxArchive2::ResourceEntry::mOffset);
    b.Member("mSize", &OxArchive2::ResourceEntry::mSize);
    b.Member("mPreloadSize", &OxArchive2::ResourceEntry::mPreloadSize);
    b.Member("mNamePageIndex", &OxArchive2::ResourceEntry::mNamePageIndex);
    b.Member("mNamePageOffset", &OxArchive2::ResourceEntry::mNamePageOffset);
}

// Being noexcept, this may answer null, and the new expression then yields null without running
// the constructor. The null check after new in OpenDecoded depends on that.
void* OxArchive2::operator new(size_t size) noexcept { return EngineOperatorNew(size); }
void OxArchive2::operator delete(void* block) noexcept { EngineOperatorDelete(block); }

// Also runs on a reader whose opening failed halfway, so either pointer may still be null. The
// streams and the entry array are members that release themselves.
OxArchive2::~OxArchive2() {
    EngineHeap::Free(mpPrefixStarts);
    mpPrefixStarts = nullptr;
    EngineHeap::Free(mpPageCache);
    mpPageCache = nullptr;
    mCachedPage = -1;
    mArchiveAddress = ResourceAddress();
}

const char* OxArchive2::Describe() const {
    // The text stays valid after the return because the string is static, but the next call on the
    // same thread overwrites it. Use the result at once, and at most once per message.
    static thread_local String sText;
    sText = mArchiveAddress.GetParent() ? mArchiveAddress.GetParent()->ToString() : String("(unnamed stream)");
    return sText.c_str();
}

// ---------------------------------------------------------------------------------------------------------
// Opening

OxArchive2* OxArchive2::Open(const Ptr<DataStream>& stream) {
    const Ptr<DataStream> decoded = DataStream_Container::Open(stream, 0);
    return decoded ? OpenDecoded(decoded) : nullptr;
}

OxArchive2* OxArchive2::OpenDecoded(const Ptr<DataStream>& decoded) {
    if (!decoded) return nullptr;
    const uint64_t size = decoded->GetSize();
    // Describe needs a reader, and none exists until the header has passed its checks, so the
    // messages in this function use this text instead.
    const String where = decoded->GetResourceAddress().ToString();

    // A field cut short stays 0; the size checks below refuse such a header.
    Header header;
    DataStreamCursor cursor(decoded, 0);
    // The list follows the order of the fields in the file. A 12-byte stream with a good magic
    // leaves the count at 0, and the tables then need at least 16 bytes, so the size check turns
    // it away.
    for (uint32_t* field : {&header.mMagic, &header.mVersion, &header.mNameTableSize, &header.mCount})
        if (!cursor.ReadUint32(*field)) *field = 0;

    // A wrong magic is answered without a message, because the stream may simply hold something
    // else. Past this point a refusal of the header is reported.
    if (header.mMagic != kMagicOxA2 && header.mMagic != kMagicOxA3) return nullptr; // not an archive
    // These limits also keep the later arithmetic in range: the largest count times 4 is 0x3FFFFC,
    // which fits 32 bits, and the count fits the int32_t that Resize takes.
    if (header.mVersion > kMaxVersion || header.mNameTableSize > kMaxNameTableSize ||
        header.mCount > kMaxEntryCount) {
        ConsoleMessage(1, kArchiveChannel, "Archive %s: header out of range (version %u, name table %u bytes, %u entries)",
                       where.c_str(), header.mVersion, header.mNameTableSize, header.mCount);
        return nullptr;
    }
    // Nothing is allocated for a table that the archive's bytes cannot hold.
    const uint64_t nameTableStart = kHeaderSize + uint64_t(kFileEntrySize) * header.mCount;
    // With 3 entries and a 100-byte name table the names start at 16 + 84 = 100 and the data
    // region at 200. The sums are 64-bit, so no accepted header can wrap them.
    const uint64_t tablesEnd = nameTableStart + header.mNameTableSize;
    if (tablesEnd > size) {
        ConsoleMessage(1, kArchiveChannel, "Archive %s: %u entries and a name table of %u bytes need %llu bytes, it holds %llu",
                       where.c_str(), header.mCount, header.mNameTableSize,
                       static_cast<unsigned long long>(tablesEnd), static_cast<unsigned long long>(size));
        return nullptr;
    }

    OxArchive2* reader = new OxArchive2();
    if (!reader) {
        ConsoleMessage(1, kArchiveChannel, "Archive %s: out of memory", where.c_str());
        return nullptr;
    }
    reader->mLayout = header.mMagic == kMagicOxA2 ? eLayout_OxA2 : eLayout_OxA3;
    reader->mVersion = header.mVersion;
    reader->mArchiveAddress = decoded->GetResourceAddress().MakeContainerAddress(eResourceScheme_OxArch);

    // From here on a failure only clears ok, so that the single delete below cleans up whatever
    // has been built.
    bool ok = true;
    {
        // Temporary memory of the open (scratch stack first), given back before it returns.
        TempBuffer nameOffsets;
        // Only "OxA2" entries carry a name offset, which has no place in ResourceEntry. This side
        // array holds the offsets from ReadEntries until BuildNamePages has used them.
        if (reader->mLayout == eLayout_OxA2 && header.mCount != 0 &&
            !nameOffsets.Allocate(header.mCount * 4u, 4)) {
            ConsoleMessage(1, kArchiveChannel, "Archive %s: no memory for %u name offsets", where.c_str(), header.mCount);
            ok = false;
        }
        // This must come before ReadEntries, which takes the number of entries to read from the
        // array's size.
        if (ok && !reader->mEntries.Resize(static_cast<int32_t>(header.mCount))) {
            ConsoleMessage(1, kArchiveChannel, "Archive %s: no memory for %u entries", where.c_str(), header.mCount);
            ok = false;
        }
        ok = ok && reader->ReadEntries(decoded, static_cast<uint32_t*>(nameOffsets.Data()));

        if (ok) {
            // A window of size 0 would mean "to the end": an empty table gets an empty stream.
            reader->mpNameStream = header.mNameTableSize == 0
                                       ? CreateNullStream(decoded->GetResourceAddress())
                                       : decoded->CreateSubStream(nameTableStart, header.mNameTableSize);
            ok = reader->mpNameStream != nullptr;
        }
        // Needs the raw name table in mpNameStream and the entries still in file order, since
        // nameOffsets[i] belongs to mEntries[i]. Sorting any earlier would give entries the names
        // of others.
        if (ok && reader->mLayout == eLayout_OxA2)
            ok = reader->BuildNamePages(static_cast<const uint32_t*>(nameOffsets.Data()), header.mNameTableSize);
    }
    if (ok) {
        // Counted only now because repacking replaces the name stream. The division rounds up:
        // 65537 bytes make 2 pages, and so do 131072.
        reader->mNamePageCount =
            static_cast<uint32_t>((reader->mpNameStream->GetSize() + kNamePageSize - 1) / kNamePageSize);
        // When the tables end exactly at the end of the stream there is no data region. A window
        // of size 0 would run to the end of the stream, so an empty stream stands in.
        reader->mpDataStream = tablesEnd == size ? CreateNullStream(decoded->GetResourceAddress())
                                                 : decoded->CreateSubStream(tablesEnd, 0);
        ok = reader->mpDataStream != nullptr && reader->CheckEntries(size - tablesEnd, reader->mpNameStream->GetSize());
    }
    if (!ok) {
        delete reader;
        return nullptr;
    }

    DCArray<ResourceEntry>& entries = reader->mEntries;
    // Disorder is normal in "OxA2" files, so only an "OxA3" file gets the message. Both are sorted
    // below if needed, as Find and BuildPrefixStarts rely on ascending CRCs.
    if (reader->mLayout == eLayout_OxA3 && !std::is_sorted(entries.begin(), entries.end(), EntryLess))
        ConsoleMessage(2, kArchiveChannel, "Archive %s: entries out of order; sorted", where.c_str());
    if (!std::is_sorted(entries.begin(), entries.end(), EntryLess))
        std::sort(entries.begin(), entries.end(), EntryLess);
    reader->BuildPrefixStarts();
    return reader;
}

void OxArchive2::BuildPrefixStarts() {
    const uint32_t count = static_cast<uint32_t>(mEntries.GetSize());
    // Two to four entries per prefix: a lookup reads two neighbouring slots of the table and a line or two
    // of entries.
    uint32_t bits = 0;
    while (bits < 20 && (2u << bits) <= count) ++bits;
    // Fewer than 16 entries end here, leaving mpPrefixStarts null, which tells Find to search the
    // whole array. It also keeps the shift below 64, where shifting a 64-bit value would be
    // undefined.
    if (bits < 4) return; // a small table is searched whole in a few steps
    // For example, 1000 entries give 9 bits: 512 prefixes, 513 slots and a shift of 55.
    const uint32_t prefixes = 1u << bits;
    uint32_t* starts = static_cast<uint32_t*>(EngineHeap::Alloc((prefixes + 1) * 4u, 64));
    // Not an error: the table only speeds up Find, which gives the same answers without it.
    if (!starts) return;
    const uint32_t shift = 64 - bits;
    const ResourceEntry* entries = mEntries.GetData();
    // Since the entries are sorted, i only moves forward and one pass fills the table. If three
    // entries have the prefixes 0, 0 and 2, the slots begin 0, 2, 2, 3: prefix 1 runs from 2 to 2
    // and is empty.
    uint32_t i = 0;
    for (uint32_t prefix = 0; prefix < prefixes; ++prefix) {
        while (i < count && (entries[i].mNameCRC >> shift) < prefix) ++i;
        starts[prefix] = i;
    }
    // Closes the range of the last prefix, because Find reads the slot after the one it looks up.
    starts[prefixes] = count;
    mpPrefixStarts = starts;
    mPrefixShift = shift;
}

bool OxArchive2::ReadEntries(const Ptr<DataStream>& decoded, uint32_t* nameOffsets) {
    uint8_t batch[kEntryBatch * kFileEntrySize];
    const uint32_t count = static_cast<uint32_t>(mEntries.GetSize());
    for (uint32_t first = 0; first < count; first += kEntryBatch) {
        // The last batch may be short: 600 entries are read as 256, 256 and 88.
        const uint32_t n = std::min(kEntryBatch, count - first);
        if (!ReadWhole(*decoded, kHeaderSize + uint64_t(first) * kFileEntrySize, batch, n * kFileEntrySize)) {
            ConsoleMessage(1, kArchiveChannel, "Archive %s: cannot read entries %u to %u", Describe(), first, first + n - 1);
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = batch + i * kFileEntrySize;
            ResourceEntry& entry = mEntries[static_cast<int32_t>(first + i)];
            entry.mNameCRC = LoadU64(p);
            entry.mOffset = LoadU64(p + 8);
            if (mLayout == eLayout_OxA2) {
                // The page fields of an "OxA2" entry stay 0 until BuildNamePages assigns them.
                nameOffsets[first + i] = LoadU32(p + 16);
                entry.mSize = LoadU32(p + 20);
                entry.mPreloadSize = LoadU32(p + 24);
            } else {
                entry.mSize = LoadU32(p + 16);
                entry.mPreloadSize = LoadU32(p + 20);
                entry.mNamePageIndex = LoadU16(p + 24);
                entry.mNamePageOffset = LoadU16(p + 26);
            }
        }
    }
    return true;
}

// Every entry's bytes lie inside the data region and its name starts inside the name pages, so nothing
// later reads outside the archive or trusts a position it was not given.
bool OxArchive2::CheckEntries(uint64_t dataSize, uint64_t nameTableSize) {
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        const ResourceEntry& entry = mEntries[i];
        // Subtracting after the first test avoids offset + size, which could wrap for a huge
        // 64-bit offset. In a region of 100 bytes, offset 90 with size 10 passes and size 11
        // fails; an empty entry at offset 100 passes.
        if (entry.mOffset > dataSize || entry.mSize > dataSize - entry.mOffset) {
            ConsoleMessage(1, kArchiveChannel,
                           "Archive %s: entry %d (name %llu) at %llu, %u bytes, runs past the data region of %llu bytes",
                           Describe(), i, static_cast<unsigned long long>(entry.mNameCRC),
                           static_cast<unsigned long long>(entry.mOffset), entry.mSize,
                           static_cast<unsigned long long>(dataSize));
            return false;
        }
        // Page 2, offset 10 is position 131082. Only the start of the name is checked here;
        // NameInPage looks for its end when the name is read. With an empty name table even
        // position 0 fails, so an archive with entries must have names.
        const uint64_t namePosition = uint64_t(entry.mNamePageIndex) * kNamePageSize + entry.mNamePageOffset;
        if (namePosition >= nameTableSize) {
            ConsoleMessage(1, kArchiveChannel, "Archive %s: entry %d (name %llu) names page %u offset %u, past the name table",
                           Describe(), i, static_cast<unsigned long long>(entry.mNameCRC), entry.mNamePageIndex,
                           entry.mNamePageOffset);
            return false;
        }
    }
    return true;
}

// Repacks the length-prefixed names into pages, in file order: a name that does not fit the rest of the
// current page starts the next one. The pages replace the name stream.
bool OxArchive2::BuildNamePages(const uint32_t* nameOffsets, uint32_t nameTableSize) {
    const int32_t count = mEntries.GetSize();
    TempBuffer table;
    if (nameTableSize != 0 && !table.Allocate(nameTableSize, 4)) {
        ConsoleMessage(1, kArchiveChannel, "Archive %s: no memory for a name table of %u bytes", Describe(), nameTableSize);
        return false;
    }
    if (nameTableSize != 0 && !ReadWhole(*mpNameStream, 0, table.Data(), nameTableSize)) {
        ConsoleMessage(1, kArchiveChannel, "Archive %s: cannot read the name table", Describe());
        return false;
    }
    const uint8_t* names = static_cast<const uint8_t*>(table.Data());

    Ptr<DataStream> pages =
        CreateMemoryStream(mpNameStream->GetResourceAddress(), kNamePageSize, eMemoryStreamAlloc_EngineHeap);
    // Starts zeroed and is cleared again after each full page is written, so the unused tail of a
    // page holds zeros and not pieces of earlier names.
    TempBuffer pageBuffer(TempBuffer::kZeroedBytes, kNamePageSize);
    if (!pages || !pageBuffer.Data()) {
        ConsoleMessage(1, kArchiveChannel, "Archive %s: no memory for the name pages", Describe());
        return false;
    }
    uint8_t* page = static_cast<uint8_t*>(pageBuffer.Data());
    uint32_t pageIndex = 0;
    uint32_t position = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t offset = nameOffsets[i];
        ResourceEntry& entry = mEntries[i];
        // The size is tested first because nameTableSize - 4 would wrap for a table under 4 bytes.
        // Passing also guarantees that the 4-byte length can be read and that the subtraction in
        // the next check cannot wrap.
        if (nameTableSize < 4 || offset > nameTableSize - 4) {
            ConsoleMessage(1, kArchiveChannel, "Archive %s: entry %d (name %llu) has its name at %u, past the name table of %u bytes",
                           Describe(), i, static_cast<unsigned long long>(entry.mNameCRC), offset, nameTableSize);
            return false;
        }
        const uint32_t length = LoadU32(names + offset);
        // A name must fit a page together with its terminating zero.
        if (length >= kNamePageSize || length > nameTableSize - 4 - offset) {
            ConsoleMessage(1, kArchiveChannel, "Archive %s: entry %d (name %llu) has a name of %u bytes at %u that does not fit",
                           Describe(), i, static_cast<unsigned long long>(entry.mNameCRC), length, offset);
            return false;
        }
        const uint32_t needed = length + 1;
        // A name may fill a page to its last byte: at position 65530 a name of 5 characters takes
        // 6 bytes and ends at 65536, while one of 6 characters moves to the next page.
        if (position + needed > kNamePageSize) {
            if (!WriteWhole(*pages, uint64_t(pageIndex) * kNamePageSize, page, kNamePageSize)) {
                ConsoleMessage(1, kArchiveChannel, "Archive %s: cannot keep name page %u", Describe(), pageIndex);
                return false;
            }
            std::memset(page, 0, kNamePageSize);
            ++pageIndex;
            position = 0;
            // The entry stores its page index in 16 bits, so a larger index would be cut and point
            // at a wrong page.
            if (pageIndex > 0xFFFF) {
                ConsoleMessage(1, kArchiveChannel, "Archive %s: names need more than 65536 pages", Describe());
                return false;
            }
        }
        entry.mNamePageIndex = static_cast<uint16_t>(pageIndex);
        // The position is at most 65535 here, since at least the terminating zero still fits the
        // page, so the cast loses nothing.
        entry.mNamePageOffset = static_cast<uint16_t>(position);
        std::memcpy(page + position, names + offset + 4, length);
        page[position + length] = 0;
        position += needed;
    }
    // Writes the page still being filled, at full size with its zero tail. Position is 0 here only
    // when there are no entries, as even an empty name takes one byte.
    if (position > 0 && !WriteWhole(*pages, uint64_t(pageIndex) * kNamePageSize, page, kNamePageSize)) {
        ConsoleMessage(1, kArchiveChannel, "Archive %s: cannot keep name page %u", Describe(), pageIndex);
        return false;
    }
    mpNameStream = pages;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Queries

const OxArchive2::ResourceEntry* OxArchive2::Find(const Symbol& name) const {
    // Names are matched by CRC alone; the stored text is never compared. The pointer returned
    // leads into mEntries and must not outlive the reader.
    const uint64_t crc = name.GetCRC();
    uint32_t first = 0;
    uint32_t end = static_cast<uint32_t>(mEntries.GetSize());
    if (mpPrefixStarts) {
        // The shifted value is below the number of prefixes, so prefix + 1 reaches at most the
        // closing slot.
        const uint64_t prefix = crc >> mPrefixShift;
        first = mpPrefixStarts[prefix];
        end = mpPrefixStarts[prefix + 1];
    }
    // The search below reads at least one entry, so an empty range, or an empty archive, has to
    // leave here.
    if (first == end) return nullptr;
    // The last entry of the range not above the CRC (or the range's first): halving without a branch on
    // the comparison, whose outcome is a coin toss.
    const ResourceEntry* entry = mEntries.GetData() + first;
    // Searching 40 in 10, 20, 30, 40, 50: half 2 moves to 30 and leaves n = 3, half 1 moves to 40
    // and leaves 2, then 50 is too large and n becomes 1. Subtracting half, not halving n, keeps
    // the middle entry of an odd range.
    for (uint32_t n = end - first; n > 1;) {
        const uint32_t half = n / 2;
        entry = entry[half].mNameCRC <= crc ? entry + half : entry;
        n -= half;
    }
    // The search ends on some entry even when the CRC is absent, hence the final comparison. Among
    // equal CRCs it ends on the last one.
    return entry->mNameCRC == crc ? entry : nullptr;
}

Ptr<DataStream> OxArchive2::OpenResource(const Symbol& name) const {
    const ResourceEntry* entry = Find(name);
    if (!entry) return nullptr;
    // Size 0 in a window request would mean everything up to the end of the data region, so an
    // empty resource must not reach CreateSubStream.
    if (entry->mSize == 0) return CreateNullStream(name);
    DataStreamSubStreamRequest request;
    // Without an address of its own the archive cannot name its resources (Assign would complain each time).
    if (!mArchiveAddress.IsEmpty()) request.mAddress = mArchiveAddress.Assign(name);
    request.mOffset = entry->mOffset;
    request.mSize = entry->mSize;
    return mpDataStream->CreateSubStream(request);
}

bool OxArchive2::GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) const {
    const ResourceEntry* entry = Find(name);
    if (!entry) return false;
    info.mSize = entry->mSize;
    info.mOffset = entry->mOffset;
    info.mPreloadSize = entry->mPreloadSize;
    return true;
}

uint64_t OxArchive2::GetStoredSize(const Symbol& name) const {
    const ResourceEntry* entry = Find(name);
    // An answer of 0 can mean an absent name as well as an empty resource; HasResource tells them
    // apart.
    if (!entry) return 0;
    if (!dynamic_cast<DataStream_Container*>(mpDataStream.Get())) return entry->mSize;
    return DataStream_Container::GetStoredSize(mpDataStream, entry->mOffset, entry->mSize);
}

bool OxArchive2::IsCompressed() const { return DataStream_Container::IsCompressed(mpDataStream); }
bool OxArchive2::IsEncrypted() const { return DataStream_Container::IsEncrypted(mpDataStream); }

bool OxArchive2::NameInPage(const uint8_t* page, uint32_t pageLength, const ResourceEntry& entry, const char*& text,
                            size_t& length) const {
    const uint32_t offset = entry.mNamePageOffset;
    if (offset >= pageLength) return false;
    // The search for the zero stops at the bytes really read, so a short last page or an
    // unterminated name cannot lead past the buffer.
    const void* end = std::memchr(page + offset, 0, pageLength - offset);
    if (!end) return false;
    // Points into the caller's page, so the text lasts only as long as that page's contents. The
    // length leaves out the zero.
    text = reinterpret_cast<const char*>(page + offset);
    length = static_cast<size_t>(static_cast<const uint8_t*>(end) - (page + offset));
    return true;
}

String OxArchive2::GetResourceName(const Symbol& name) {
    const ResourceEntry* entry = Find(name);
    if (!entry) return String();
    // Widened to a signed type so that it can be compared with mCachedPage, whose -1 for no page
    // differs from every index from 0 to 65535.
    const int32_t pageIndex = entry->mNamePageIndex;
    if (mCachedPage != pageIndex) {
        if (!mpPageCache) {
            mpPageCache = static_cast<uint8_t*>(EngineHeap::Alloc(kNamePageSize, 32));
            if (!mpPageCache) {
                ConsoleMessage(1, kArchiveChannel, "Archive %s: no memory for the name page cache", Describe());
                return String();
            }
        }
        // The cache holds nothing until a read succeeds.
        mCachedPage = -1;
        uint32_t transferred = 0;
        // A short read is accepted because the last page may hold fewer than 64 KB; the count is
        // kept as the bound for NameInPage.
        if (!ReadAt(*mpNameStream, uint64_t(pageIndex) * kNamePageSize, mpPageCache, kNamePageSize, transferred) ||
            transferred == 0) {
            ConsoleMessage(1, kArchiveChannel, "Archive %s: cannot read name page %d", Describe(), pageIndex);
            return String();
        }
        mCachedPage = pageIndex;
        mCachedPageLength = transferred;
    }
    const char* text = nullptr;
    size_t length = 0;
    if (!NameInPage(mpPageCache, mCachedPageLength, *entry, text, length)) {
        ConsoleMessage(1, kArchiveChannel, "Archive %s: the name of %llu runs past the end of name page %d", Describe(),
                       static_cast<unsigned long long>(entry->mNameCRC), pageIndex);
        return String();
    }
    return String(text, length);
}

// Reads the pages in order into two halves of one buffer, reading page p + 1 while page p is scanned.
bool OxArchive2::VisitNames(const String& pattern, NameVisitor visit, void* context) {
    if (mNamePageCount == 0) return true;
    TempBuffer buffer(TempBuffer::kZeroedBytes, 2 * kNamePageSize);
    if (!buffer.Data()) {
        ConsoleMessage(1, kArchiveChannel, "Archive %s: no memory to list names", Describe());
        return false;
    }
    // Even pages use the first half and odd pages the second, so neighbouring pages never share
    // memory.
    uint8_t* halves[2] = {static_cast<uint8_t*>(buffer.Data()), static_cast<uint8_t*>(buffer.Data()) + kNamePageSize};

    // One read per half: through the stream manager when there is one, else on this thread.
    struct PageRead {
        uint32_t mHandle = 0;
        bool mbOk = false;
        uint32_t mTransferred = 0;
        // Receives its PageRead through the user data pointer, so that slot must stay in place
        // until the request has finished.
        static void Done(AsyncStreamResult* result) {
            PageRead& read = *static_cast<PageRead*>(result->mInfo.mpUserData);
            read.mbOk = result->mResult == eAsyncStream_Success;
            read.mTransferred = result->mTransferred;
        }
    } reads[2];
    AsyncStreamManager* manager = GetAsyncStreamManager();
    auto submit = [&](uint32_t page) {
        PageRead& read = reads[page & 1];
        // Clears the result of the page that used this slot two steps earlier, so a request that
        // never reports success counts as failed.
        read = PageRead();
        if (manager) {
            AsyncStreamRequestInfo info;
            info.mpStream = mpNameStream;
            info.mOffset = uint64_t(page) * kNamePageSize;
            info.mSize = kNamePageSize;
            info.mpBuffer = halves[page & 1];
            info.mCompletionMode = 0;
            info.mpCallback = &PageRead::Done;
            info.mpUserData = &read;
            read.mHandle = manager->ReadAsync(info);
            // Handle 0 means the request was not accepted; the page is then read on this thread,
            // as it is without a manager.
            if (read.mHandle != 0) return;
        }
        read.mbOk = ReadAt(*mpNameStream, uint64_t(page) * kNamePageSize, halves[page & 1], kNamePageSize,
                           read.mTransferred);
    };
    auto wait = [&](uint32_t page) {
        PageRead& read = reads[page & 1];
        // A handle other than 0 exists only if a manager issued it, so manager is not null here.
        if (read.mHandle != 0) manager->WaitForRequest(read.mHandle);
        read.mHandle = 0;
    };

    bool ok = true;
    const bool everything = pattern.empty();
    submit(0);
    for (uint32_t page = 0; page < mNamePageCount; ++page) {
        wait(page);
        const PageRead& read = reads[page & 1];
        const bool pageOk = read.mbOk && read.mTransferred != 0;
        const uint32_t pageLength = read.mTransferred;
        // Starts the next read before this page is scanned. It uses the other slot and half, whose
        // scan ended in the previous round, so the bytes and results of this page are untouched.
        if (page + 1 < mNamePageCount) submit(page + 1);
        if (!pageOk) {
            ConsoleMessage(1, kArchiveChannel, "Archive %s: cannot read name page %u", Describe(), page);
            ok = false;
            // Goes on rather than returning: the read of the next page may be under way into the
            // local buffer, and the next round must wait for it before that memory is released.
            continue;
        }
        const uint8_t* bytes = halves[page & 1];
        for (const ResourceEntry& entry : mEntries) {
            // Entries are ordered by CRC, not by page, so each page takes a pass over all of them.
            // Names arrive page by page, in CRC order within a page.
            if (entry.mNamePageIndex != page) continue;
            const char* text = nullptr;
            size_t length = 0;
            if (!NameInPage(bytes, pageLength, entry, text, length)) {
                ConsoleMessage(1, kArchiveChannel, "Archive %s: the name of %llu runs past the end of name page %u",
                               Describe(), static_cast<unsigned long long>(entry.mNameCRC), page);
                // Only this name is skipped; the return value reports pages that could not be
                // read, not single bad names.
                continue;
            }
            // The Symbol comes from the stored CRC, not from hashing the text. The visitor must
            // copy text it wants to keep, because this half is overwritten by a later page.
            if (everything || WildcardMatch(pattern.c_str(), text)) visit(context, Symbol(entry.mNameCRC), text, length);
        }
    }
    return ok;
}
