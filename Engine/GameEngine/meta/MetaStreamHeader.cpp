// The header of a meta stream file: magic, section sizes and the version table, then the sections.
//
// Current layout (format version 5, the only one written), little-endian:
//   offset 0   magic "5VSM" (0x4D535635)
//          4   default section stored size   } bit 31: the section is stored as a paged container
//          8   debug section stored size     }          ("ZCOx", 64 KB pages of raw deflate data)
//         12   async section stored size     }
//         16   n, version entries (at most 1000)
//         20   n x {type name hash u64, version CRC u32}
//              then the default, debug and async sections, each its stored size long.
//
// Older layouts, read only:
//   "4VSM" (4)   debug and async sizes only; the default section is what the file holds besides them.
//   "ERTM" (3)   n, hash entries, the default section to the end of the file.
//   "MOCM" (3)   one unused word, then as "ERTM".
//   "NIBM" (1)   n, entries that name their type by text, the default section to the end.
//   "SEBM" (1), 0xFB4A1764, 0xEB794091, 0x64AFDEFB (2), 0x64AFDEAA (3): as "NIBM" (or "ERTM" for 3), every
//   byte after the magic enciphered; 0x64AFDEBB (3): one unused plain word, then enciphered as 0x64AFDEAA.

#include "GameEngine/meta/MetaStream.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "GameEngine/stream/DataStreamLegacyEncrypted.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <cinttypes>

namespace {

constexpr uint32_t kMagicVersion5 = 0x4D535635;   // "5VSM"
constexpr uint32_t kMagicVersion4 = 0x4D535634;   // "4VSM"
constexpr uint32_t kMagicHashTable = 0x4D545245;  // "ERTM"
constexpr uint32_t kMagicSkipWord = 0x4D434F4D;   // "MOCM"
constexpr uint32_t kMagicNameTable = 0x4D42494E;  // "NIBM"
constexpr uint32_t kMagicEnciphered1 = 0x4D424553; // "SEBM"
constexpr uint32_t kMagicEnciphered2[] = {0xFB4A1764, 0xEB794091, 0x64AFDEFB};
constexpr uint32_t kMagicEnciphered3 = 0x64AFDEAA;
constexpr uint32_t kMagicEnciphered3Skip = 0x64AFDEBB;

constexpr uint32_t kCompressedBit = 0x80000000u;
constexpr uint32_t kMaxVersionEntries = 1000;
constexpr uint64_t kMaxStoredSize = 0x7FFFFFFF;
// Sections up to this size are stored plain even when compression is asked for.
constexpr uint64_t kCompressThreshold = 0x8000;
constexpr uint32_t kSectionPageSize = 0x10000;
// Smallest stored version entry: hash and CRC; a name entry is at least a length word and a CRC.
constexpr uint64_t kHashEntrySize = 12;
constexpr uint64_t kNameEntrySize = 8;

const char* const kSectionNames[] = {"header", "default", "debug", "async"};

// What a magic says about the layout behind it.
struct HeaderLayout {
    int32_t mVersion = 0;     // 0: not a meta stream
    bool mbSizes = false;     // section size fields follow (4 and 5)
    bool mbDefaultSize = false; // the default section's size is stored (5)
    bool mbSkipWord = false;  // one unused word follows the magic
    bool mbEnciphered = false;
};

HeaderLayout LayoutOfMagic(uint32_t magic) {
    HeaderLayout layout;
    switch (magic) {
    case kMagicVersion5: layout = {5, true, true, false, false}; break;
    case kMagicVersion4: layout = {4, true, false, false, false}; break;
    case kMagicHashTable: layout = {3, false, false, false, false}; break;
    case kMagicSkipWord: layout = {3, false, false, true, false}; break;
    case kMagicNameTable: layout = {1, false, false, false, false}; break;
    case kMagicEnciphered1: layout = {1, false, false, false, true}; break;
    case kMagicEnciphered3: layout = {3, false, false, false, true}; break;
    case kMagicEnciphered3Skip: layout = {3, false, false, true, true}; break;
    default:
        for (uint32_t m : kMagicEnciphered2)
            if (magic == m) layout = {2, false, false, false, true};
        break;
    }
    return layout;
}

// The hash of a type stored by name (format versions 1 and 2): the name as stored, cleaned, then with old
// render names replaced. A name no type answers to keeps the hash of its cleaned, replaced form.
uint64_t HashOfStoredTypeName(const String& name) {
    if (const MetaClassDescription* type = MetaClassDescription::FindByHash(Symbol(name).mCrc64)) return type->mHash;
    const String cleaned = MetaCleanTypeName(name.c_str());
    if (const MetaClassDescription* type = MetaClassDescription::FindByHash(Symbol(cleaned).mCrc64))
        return type->mHash;
    const String mapped = MetaMapLegacyTypeName(cleaned);
    const uint64_t hash = Symbol(mapped).mCrc64;
    if (const MetaClassDescription* type = MetaClassDescription::FindByHash(hash)) return type->mHash;
    ConsoleMessage(2, "Meta", "The stored type \"%s\" names no known type\n", name.c_str());
    return hash;
}

} // namespace

void MetaStream::WriteHeader(Context& context) {
    if (!SelectSection(eMetaSection_Header)) return;
    int32_t magic = static_cast<int32_t>(kMagicVersion5);
    Value32(&magic);
    for (int32_t i = eMetaSection_Default; i < eMetaSection_Count; ++i) {
        const Section& section = context.mSections[i];
        // CompressSections refused anything that does not fit the 31 bits.
        uint32_t stored = static_cast<uint32_t>(section.mStoredSize) | (section.mbCompressed ? kCompressedBit : 0u);
        ValueU32(&stored);
    }
    int32_t count = static_cast<int32_t>(context.mVersionTable.size());
    Value32(&count);
    for (MetaVersionInfo& entry : context.mVersionTable) {
        ValueU64(&entry.mTypeSymbolCrc);
        ValueU32(&entry.mVersionCrc);
    }
    // The header is read from its stream next: nothing of it may stay in the buffer.
    FlushSection(context.mSections[eMetaSection_Header], eMetaSection_Header);
}

void MetaStream::CompressSections(Context& context) {
    // Everything written so far goes to the sections' streams, which are measured and copied below.
    ForgetBufferedSection();
    for (int32_t i = eMetaSection_Default; i < eMetaSection_Count; ++i) FlushSection(context.mSections[i], i);
    for (int32_t i = eMetaSection_Default; i < eMetaSection_Count; ++i) {
        Section& section = context.mSections[i];
        section.mbCompressed = false;
        section.mStoredSize = section.mSize;
        if (section.mSize == 0 || !section.mpStream) continue;
        if (section.mSize > kMaxStoredSize) {
            WriteError("The %s section holds %" PRIu64 " bytes; a section holds less than 2 GiB", kSectionNames[i],
                       section.mSize);
            continue;
        }
        // A position set beyond the last byte written grows the section: the gap is stored as zeros.
        const uint64_t length = section.mpStream->GetSize();
        if (length < section.mBase + section.mSize) {
            uint8_t zero = 0;
            DataStreamOp op;
            op.mpBuffer = &zero;
            op.mSize = 1;
            op.mOffset = section.mBase + section.mSize - 1;
            if (!section.mpStream->Write(op) || op.mTransferred != 1) {
                WriteError("No memory to complete the %s section", kSectionNames[i]);
                continue;
            }
        }
        if (!context.mbCompress || section.mSize <= kCompressThreshold) continue;

        const int32_t allocMode = LockedHeap::Exists() ? eMemoryStreamAlloc_LockedHeap : eMemoryStreamAlloc_EngineHeap;
        ContainerWriteParams params;
        params.mpSource = section.mpStream->CreateSubStream(section.mBase, section.mSize);
        params.mpDest = CreateMemoryStream(section.mpStream->GetResourceAddress(), kSectionGrowth, allocMode);
        params.mPageSize = kSectionPageSize;
        params.mbCompress = true;
        params.mbEncrypt = false;
        const uint64_t stored = params.mpSource && params.mpDest ? DataStream_Container::Create(params) : 0;
        if (stored == 0) {
            WriteError("Compressing the %s section (%" PRIu64 " bytes) failed", kSectionNames[i], section.mSize);
            continue;
        }
        if (stored > kMaxStoredSize) {
            WriteError("The %s section compresses to %" PRIu64 " bytes; a section holds less than 2 GiB",
                       kSectionNames[i], stored);
            continue;
        }
        // The size stays the uncompressed length; the file holds the container.
        section.mpStream = params.mpDest;
        section.mBase = 0;
        section.mWindowPosition = 0;
        section.mFillStart = section.mFillEnd = 0;
        section.mStoredSize = stored;
        section.mbCompressed = true;
    }
}

bool MetaStream::ReadHeader(Context& context, const Ptr<DataStream>& stream, uint64_t fullSize, uint64_t& missing) {
    missing = 0;
    ForgetBufferedSection();
    Section& header = context.mSections[eMetaSection_Header];
    header.Reset();
    header.mpStream = stream;
    header.mSize = stream ? stream->GetSize() : 0;
    context.mCurrentSection = eMetaSection_Header;
    const uint64_t available = header.mSize;
    if (!stream || available < 4) {
        ReadError("A stream of %" PRIu64 " bytes is too short for a header", available);
        return false;
    }

    uint32_t magic = 0xFFFFFFFFu;
    ValueU32(&magic);
    const HeaderLayout layout = LayoutOfMagic(magic);
    if (layout.mVersion == 0) {
        ReadError("Unknown stream magic 0x%08X", magic);
        return false;
    }
    const int32_t version = layout.mVersion;

    uint32_t sizes[eMetaSection_Count] = {0, 0, 0, 0}; // by section index, as stored
    if (layout.mbSizes) {
        for (int32_t i = layout.mbDefaultSize ? eMetaSection_Default : eMetaSection_Debug; i < eMetaSection_Count; ++i)
            if (!ValueU32(&sizes[i])) return false;
    }
    if (layout.mbSkipWord) {
        uint32_t unused = 0;
        if (!ValueU32(&unused)) return false;
    }
    if (layout.mbEnciphered) {
        // Every later read, of the header and of the sections, goes through the deciphering stream; the bytes
        // buffered so far were read plain.
        if (!mpCipher || !mpCipher->IsKeyed()) {
            ReadError("The stream is enciphered (magic 0x%08X) and there is no keyed cipher to read it", magic);
            return false;
        }
        header.EmptyBuffer();
        Ptr<DataStream> deciphered =
            CreateLegacyEncryptedStream(stream, stream->GetResourceAddress(), mpCipher, version,
                                        static_cast<uint32_t>(header.LogicalPosition()));
        if (!deciphered) {
            ReadError("No memory for the deciphering stream");
            return false;
        }
        header.mpStream = deciphered;
    }

    // Sizes are taken together in 64 bits and checked against the resource's length before anything else is
    // read: no stored size can reach past the end, and no difference below can wrap.
    uint64_t storedSizes[eMetaSection_Count] = {0, 0, 0, 0};
    uint64_t minimumLength = header.LogicalPosition() + 4; // the entry count follows
    for (int32_t i = eMetaSection_Default; i < eMetaSection_Count; ++i) {
        context.mSections[i].mbCompressed = (sizes[i] & kCompressedBit) != 0;
        storedSizes[i] = sizes[i] & ~kCompressedBit;
        minimumLength += storedSizes[i];
    }
    if (minimumLength > fullSize) {
        ReadError("The header (format %d) records sections of %" PRIu64 ", %" PRIu64 " and %" PRIu64
                  " bytes, more than the %" PRIu64 " bytes of the stream",
                  version, storedSizes[eMetaSection_Default], storedSizes[eMetaSection_Debug],
                  storedSizes[eMetaSection_Async], fullSize);
        return false;
    }
    if (layout.mbSizes) {
        // The async section may still be arriving: only the start of its page table is needed.
        const uint64_t async = storedSizes[eMetaSection_Async];
        const uint64_t asyncNeeded = context.mSections[eMetaSection_Async].mbCompressed ? (async >> 12) * 8 : 0;
        const uint64_t needed = fullSize - async + asyncNeeded;
        if (needed > available) {
            missing = needed - available;
            return true;
        }
    } else if (fullSize > available) {
        missing = fullSize - available;
        return true;
    }

    int32_t count = 0;
    if (!Value32(&count)) return false;
    // Every entry takes its bytes in the header: the count is bounded by what the stream holds (and the
    // format's limit) before the table is sized.
    const uint64_t entrySize = version >= 3 ? kHashEntrySize : kNameEntrySize;
    const uint64_t position = header.LogicalPosition();
    const uint64_t left = available > position ? available - position : 0;
    if (static_cast<uint32_t>(count) > kMaxVersionEntries) {
        ReadError("The version table holds %u entries; at most %u are allowed", static_cast<uint32_t>(count),
                  kMaxVersionEntries);
        return false;
    }
    // minimumLength covers the header read so far and the stored sections; it was checked above.
    if (uint64_t(count) * entrySize > left || uint64_t(count) * entrySize > fullSize - minimumLength) {
        ReadError("The version table of %d entries at offset %" PRIu64 " does not fit the %" PRIu64 " bytes of the "
                  "stream",
                  count, position, fullSize);
        return false;
    }
    try {
        context.mVersionTable.clear();
        context.mVersionTable.reserve(static_cast<uint32_t>(count));
    } catch (...) {
        ReadError("No memory for a version table of %d entries", count);
        return false;
    }

    bool allMatch = true;
    for (int32_t i = 0; i < count; ++i) {
        MetaVersionInfo entry;
        if (version >= 3) {
            if (!ValueU64(&entry.mTypeSymbolCrc)) return false;
        } else {
            String name;
            if (!ValueString(&name)) return false;
            try {
                entry.mTypeSymbolCrc = HashOfStoredTypeName(name);
            } catch (...) {
                ReadError("No memory to look up the stored type \"%s\"", name.c_str());
                return false;
            }
        }
        if (!ValueU32(&entry.mVersionCrc)) return false;
        context.mVersionTable.push_back(entry);
        MetaClassDescription* type = MetaClassDescription::FindByHash(entry.mTypeSymbolCrc);
        const SerializedVersionInfo* running = type ? MetaGetVersionInfo(type) : nullptr;
        if (!running || running->mVersionCrc != entry.mVersionCrc) allMatch = false;
    }

    // The buffer may hold bytes past the header: they belong to the sections, not to section 0.
    header.EmptyBuffer();
    const uint64_t headerLength = header.LogicalPosition();
    const uint64_t sizedSections = storedSizes[eMetaSection_Default] + storedSizes[eMetaSection_Debug] +
                                   storedSizes[eMetaSection_Async];
    if (headerLength > fullSize || sizedSections > fullSize - headerLength) {
        ReadError("A header of %" PRIu64 " bytes and sections of %" PRIu64 " bytes pass the %" PRIu64
                  " bytes of the stream",
                  headerLength, sizedSections, fullSize);
        return false;
    }
    if (!layout.mbDefaultSize) {
        // Format 4 and older: the default section is what the resource holds besides the header and the other
        // sections (format 3 and older have no other sections).
        storedSizes[eMetaSection_Default] = fullSize - headerLength - sizedSections;
    }
    header.mSize = headerLength;
    header.mStoredSize = headerLength;
    for (int32_t i = eMetaSection_Default; i < eMetaSection_Count; ++i)
        context.mSections[i].mStoredSize = storedSizes[i];

    mStreamVersion = version;
    if (allMatch)
        mRuntimeFlags |= MetaStreamFlag_VersionsMatch;
    else
        mRuntimeFlags &= ~MetaStreamFlag_VersionsMatch;
    return true;
}
