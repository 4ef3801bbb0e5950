// The header of a meta stream file: magic, section sizes and the version table, then the sections.
//
//   offset 0   magic "5VSM" (0x4D535635)
//          4   default section stored size   } bit 31: the section is stored compressed
//          8   debug section stored size     }
//         12   async section stored size     }
//         16   n, version entries (at most 1000)
//         20   n x {type name hash u64, version CRC u32}
//              then the default, debug and async sections, each its stored size long.
//
// This reads the current layout and the one before it ("4VSM", whose default section size follows from
// the file length). Sections are written plain; compressed sections are neither written nor read here.

#include "GameEngine/meta/MetaStream.h"

#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

namespace {

constexpr uint32_t kMagicVersion5 = 0x4D535635;
constexpr uint32_t kMagicVersion4 = 0x4D535634;
constexpr uint32_t kCompressedBit = 0x80000000u;
constexpr uint32_t kMaxVersionEntries = 1000;
constexpr uint64_t kMaxSectionSize = 0x7FFFFFFF;

} // namespace

void MetaStream::WriteHeader(Context& context) {
    if (!SelectSection(eMetaSection_Header)) return;
    int32_t magic = static_cast<int32_t>(kMagicVersion5);
    Value32(&magic);
    for (int32_t i = eMetaSection_Default; i < eMetaSection_Count; ++i) {
        const Section& section = context.mSections[i];
        uint32_t stored = static_cast<uint32_t>(section.mStoredSize) | (section.mbCompressed ? kCompressedBit : 0u);
        ValueU32(&stored);
    }
    int32_t count = static_cast<int32_t>(context.mVersionTable.size());
    Value32(&count);
    for (MetaVersionInfo& entry : context.mVersionTable) {
        ValueU64(&entry.mTypeSymbolCrc);
        ValueU32(&entry.mVersionCrc);
    }
}

void MetaStream::CompressSections(Context& context) {
    for (int32_t i = eMetaSection_Default; i < eMetaSection_Count; ++i) {
        Section& section = context.mSections[i];
        section.mbCompressed = false;
        section.mStoredSize = section.mSize;
        if (section.mSize == 0 || !section.mpStream) continue;
        if (section.mSize > kMaxSectionSize) {
            WriteError("Section %d holds %llu bytes; a section holds less than 2 GiB", i,
                       static_cast<unsigned long long>(section.mSize));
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
            if (!section.mpStream->Write(op) || op.mTransferred != 1)
                WriteError("No memory to complete section %d", i);
        }
    }
}

bool MetaStream::ReadHeader(Context& context, const Ptr<DataStream>& stream, uint64_t fullSize, uint64_t& missing) {
    missing = 0;
    Section& header = context.mSections[eMetaSection_Header];
    header.Reset();
    header.mpStream = stream;
    header.mSize = stream ? stream->GetSize() : 0;
    context.mCurrentSection = eMetaSection_Header;
    const uint64_t available = header.mSize;
    if (!stream || available < 4) return false;

    uint32_t magic = 0xFFFFFFFFu;
    ValueU32(&magic);
    int32_t version;
    uint32_t sizes[eMetaSection_Count] = {0, 0, 0, 0}; // by section index
    if (magic == kMagicVersion5) {
        version = 5;
        for (int32_t i = eMetaSection_Default; i < eMetaSection_Count; ++i)
            if (!ValueU32(&sizes[i])) return false;
    } else if (magic == kMagicVersion4) {
        version = 4;
        for (int32_t i = eMetaSection_Debug; i < eMetaSection_Count; ++i)
            if (!ValueU32(&sizes[i])) return false;
    } else {
        return false;
    }

    for (int32_t i = eMetaSection_Default; i < eMetaSection_Count; ++i) {
        context.mSections[i].mbCompressed = (sizes[i] & kCompressedBit) != 0;
        sizes[i] &= ~kCompressedBit;
    }
    // The async section may still be arriving: only the start of its page table is needed.
    const uint64_t async = sizes[eMetaSection_Async];
    const uint64_t asyncNeeded = context.mSections[eMetaSection_Async].mbCompressed ? (async >> 12) * 8 : 0;
    const uint64_t needed = (fullSize >= async ? fullSize - async : 0) + asyncNeeded;
    if (needed > available) {
        missing = needed - available;
        return true;
    }

    int32_t count = 0;
    if (!Value32(&count)) return false;
    if (static_cast<uint32_t>(count) > kMaxVersionEntries) return false;
    bool allMatch = true;
    try {
        context.mVersionTable.clear();
        context.mVersionTable.reserve(static_cast<uint32_t>(count));
    } catch (...) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        MetaVersionInfo entry;
        if (!ValueU64(&entry.mTypeSymbolCrc) || !ValueU32(&entry.mVersionCrc)) return false;
        context.mVersionTable.push_back(entry);
        MetaClassDescription* type = MetaClassDescription::FindByHash(entry.mTypeSymbolCrc);
        const SerializedVersionInfo* running = type ? MetaGetVersionInfo(type) : nullptr;
        if (!running || running->mVersionCrc != entry.mVersionCrc) allMatch = false;
    }

    // The buffer may hold bytes past the header: they belong to the sections, not to section 0.
    header.EmptyBuffer();
    const uint64_t headerLength = header.LogicalPosition();
    if (version == 4) {
        // 32-bit arithmetic as stored; a length that does not fit the file is refused when the sections are
        // laid out.
        sizes[eMetaSection_Default] = static_cast<uint32_t>(fullSize) - static_cast<uint32_t>(headerLength) -
                                      sizes[eMetaSection_Async] - sizes[eMetaSection_Debug];
    }
    header.mSize = headerLength;
    header.mStoredSize = headerLength;
    for (int32_t i = eMetaSection_Default; i < eMetaSection_Count; ++i) context.mSections[i].mStoredSize = sizes[i];

    mStreamVersion = version;
    if (allMatch)
        mRuntimeFlags |= MetaStreamFlag_VersionsMatch;
    else
        mRuntimeFlags &= ~MetaStreamFlag_VersionsMatch;
    return true;
}
