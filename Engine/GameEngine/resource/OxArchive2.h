#pragma once

#include <cstddef>
#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/stream/DataStream.h"
#include "GameEngine/stream/ResourceAddress.h"

struct ResourceLocationInfo;

// A read-only archive: many resources packed into one file, each found by the 64-bit CRC of its name.
// The decoded bytes (little-endian):
//     magic "OxA2" or "OxA3" as a 32-bit word, version (<= 12), name table size (<= 0x10000000),
//     entry count N (<= 0xFFFFF), N entries of 28 bytes, the name table, the data region.
// "OxA2" entries: CRC u64, offset u64, name offset u32, size u32, preload size u32; each name is a
//     32-bit length and that many bytes at its name offset in the table; entries in any order.
// "OxA3" entries: CRC u64, offset u64, size u32, preload size u32, name page u16, offset in page u16; the
//     name table is 64 KB pages of zero-terminated names, none crossing a page; entries sorted by CRC.
// Resource offsets count from the start of the data region. An "OxA2" name table is repacked into pages
// while opening, so everything after the open works on pages.
//
// Lifecycle: Open reads the header and the entry table and answers a reader that the caller owns; from
// then on only the one-page name cache changes (name lookups fill it). Deleting the reader releases its
// streams, its entries and the cache. The reader takes no lock: name lookups on one reader must not overlap.
class OxArchive2 {
public:
    // The in-memory entry: 32 bytes, zero when made.
    struct ResourceEntry {
        uint64_t mNameCRC = 0;
        uint64_t mOffset = 0; // from the start of the data region
        uint32_t mSize = 0;
        uint32_t mPreloadSize = 0;
        uint16_t mNamePageIndex = 0;
        uint16_t mNamePageOffset = 0;
    };

    // The digit is the low byte: it comes first in the file ("2AxO").
    static constexpr uint32_t kMagicOxA2 = 0x4F784132;
    static constexpr uint32_t kMagicOxA3 = 0x4F784133;
    static constexpr uint32_t kMaxVersion = 12;
    static constexpr uint32_t kMaxNameTableSize = 0x10000000;
    static constexpr uint32_t kMaxEntryCount = 0xFFFFF;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kFileEntrySize = 28;
    static constexpr uint32_t kNamePageSize = 0x10000;
    // The engine's limit for length-prefixed strings; a stored name must also leave room for its zero.
    static constexpr uint32_t kMaxStringLength = 0x10000;

    enum Layout : int32_t { eLayout_None = -1, eLayout_OxA2 = 0, eLayout_OxA3 = 1 };

    // The reader of the archive held by a stream; null when the stream is no paged container or its
    // contents are no readable archive.
    static OxArchive2* Open(const Ptr<DataStream>& stream);
    // The reader of an archive given by its decoded bytes (what a container stream serves); the archive
    // takes the stream's address as its file's address.
    static OxArchive2* OpenDecoded(const Ptr<DataStream>& decoded);

    ~OxArchive2();
    OxArchive2(const OxArchive2&) = delete;
    OxArchive2& operator=(const OxArchive2&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    const ResourceEntry* Find(const Symbol& name) const;
    bool HasResource(const Symbol& name) const { return Find(name) != nullptr; }
    // Fills size, offset and preload size; leaves the rest of the record as it was.
    bool GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) const;
    // A window onto the resource's bytes, or an empty "memory" stream named after it when it has none.
    Ptr<DataStream> OpenResource(const Symbol& name) const;
    // The stored name text; empty when absent or unreadable.
    String GetResourceName(const Symbol& name);

    // Adds the names' Symbols; without a pattern no name is read.
    template <class SymbolSet>
    bool GetResourceSymbols(SymbolSet& symbols, const String& pattern = String());
    template <class NameSet>
    bool GetResourceNames(NameSet& names, const String& pattern = String()) {
        return CollectNames<NoSet, NameSet>(nullptr, &names, pattern);
    }
    // Stands for the set that a scan does not fill.
    struct NoSet {
        template <class T>
        void insert(const T&) {}
    };
    // The page scan behind both: every name that the pattern (empty: none) accepts goes into whichever
    // set is given. Pages are read through the stream manager when there is one, each read overlapping
    // the scan of the page before. False when a page or the buffer could not be had (the sets then hold
    // what could be read).
    template <class SymbolSet, class NameSet>
    bool CollectNames(SymbolSet* symbols, NameSet* names, const String& pattern = String());

    // What the container holding the data region tells; the plain answers when it is no container.
    uint64_t GetStoredSize(const Symbol& name) const;
    bool IsCompressed() const;
    bool IsEncrypted() const;

    const ResourceAddress& GetArchiveAddress() const { return mArchiveAddress; }
    const Ptr<DataStream>& GetDataStream() const { return mpDataStream; }
    const Ptr<DataStream>& GetNameStream() const { return mpNameStream; }
    const DCArray<ResourceEntry>& GetEntries() const { return mEntries; }
    int32_t GetLayout() const { return mLayout; }
    uint32_t GetVersion() const { return mVersion; }
    uint32_t GetNamePageCount() const { return mNamePageCount; }
    int32_t GetCachedPage() const { return mCachedPage; }

    // Called for each accepted name during a scan.
    using NameVisitor = void (*)(void* context, const Symbol& symbol, const char* text, size_t length);
    bool VisitNames(const String& pattern, NameVisitor visit, void* context);

private:
    OxArchive2() = default;

    struct Header {
        uint32_t mMagic = 0;
        uint32_t mVersion = 0;
        uint32_t mNameTableSize = 0;
        uint32_t mCount = 0;
    };

    bool ReadEntries(const Ptr<DataStream>& decoded, uint32_t* nameOffsets);
    bool CheckEntries(uint64_t dataSize, uint64_t nameTableSize);
    bool BuildNamePages(const uint32_t* nameOffsets, uint32_t nameTableSize);
    // Fills the first-entry table of the CRC prefixes once the entries are sorted; without memory for it,
    // lookups search the whole table.
    void BuildPrefixStarts();
    // The name at a page position, bounded by the bytes the page holds; false when no zero ends it there.
    bool NameInPage(const uint8_t* page, uint32_t pageLength, const ResourceEntry& entry, const char*& text,
                    size_t& length) const;
    const char* Describe() const;

    ResourceAddress mArchiveAddress;
    Ptr<DataStream> mpDataStream;
    Ptr<DataStream> mpNameStream;
    DCArray<ResourceEntry> mEntries;
    // For each value of a CRC's top bits, the first entry whose CRC has that prefix or a larger one, and one
    // more slot holding the entry count: a lookup searches only the few entries of its prefix, which sit
    // together, rather than stepping across the whole table (a cache and page miss at nearly every step).
    uint32_t* mpPrefixStarts = nullptr;
    uint32_t mPrefixShift = 64; // 64 - prefix bits; unused without the table
    int32_t mLayout = eLayout_None;
    uint32_t mVersion = 2;
    uint32_t mNamePageCount = 0;
    uint8_t* mpPageCache = nullptr;
    int32_t mCachedPage = -1;
    uint32_t mCachedPageLength = 0; // bytes the cached page really holds (the last page may be short)
};

template <class SymbolSet>
bool OxArchive2::GetResourceSymbols(SymbolSet& symbols, const String& pattern) {
    if (pattern.empty()) {
        for (const ResourceEntry& entry : mEntries) symbols.insert(Symbol(entry.mNameCRC));
        return true;
    }
    return CollectNames<SymbolSet, NoSet>(&symbols, nullptr, pattern);
}

template <class SymbolSet, class NameSet>
bool OxArchive2::CollectNames(SymbolSet* symbols, NameSet* names, const String& pattern) {
    struct Sets {
        SymbolSet* mpSymbols;
        NameSet* mpNames;
    } sets{symbols, names};
    return VisitNames(
        pattern,
        [](void* context, const Symbol& symbol, const char* text, size_t length) {
            Sets& s = *static_cast<Sets*>(context);
            if (s.mpSymbols) s.mpSymbols->insert(symbol);
            if (s.mpNames) s.mpNames->insert(String(text, length));
        },
        &sets);
}

template <>
struct MetaTypeName<OxArchive2::ResourceEntry> {
    static constexpr auto kName = MetaName("OxArchive2::ResourceEntry");
};
template <>
struct MetaTypeSetUp<OxArchive2::ResourceEntry> {
    static void Describe(MetaTypeBuilder<OxArchive2::ResourceEntry>& b);
};
