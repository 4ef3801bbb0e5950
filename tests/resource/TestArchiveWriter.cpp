/*
 * Builds small archives in memory for tests and can wrap the finished bytes in a stream. Files are
 * collected in adding order, then Build packs names and works out data offsets before it writes
 * header, entries, names and data in one pass. The returned image records where each part landed,
 * so a test can overwrite chosen fields with the Put methods and then pass mBytes to
 * MakeArchiveFileStream. TestFileBytes supplies repeatable contents.
 */
#include "resource/TestArchiveWriter.h"

#include <algorithm>
#include <numeric>

#include "GameEngine/core/Symbol.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "GameEngine/stream/DataStreamMemory.h"

namespace {

constexpr uint32_t kMagicOxA2 = 0x4F784132; // "2AxO" in the file
constexpr uint32_t kMagicOxA3 = 0x4F784133;
constexpr uint64_t kPageSize = 0x10000;

// The Append helpers write the low byte first whatever the host's byte order: 0x1234 becomes 34
// 12.
void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
void AppendU64(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

// The Put methods overwrite bytes in place, low byte first, and never grow the image; at() throws
// std::out_of_range for an offset past the end.
void TestArchiveImage::PutU16(uint64_t offset, uint16_t value) {
    for (int i = 0; i < 2; ++i) mBytes.at(offset + i) = uint8_t(value >> (8 * i));
}
void TestArchiveImage::PutU32(uint64_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) mBytes.at(offset + i) = uint8_t(value >> (8 * i));
}
void TestArchiveImage::PutU64(uint64_t offset, uint64_t value) {
    for (int i = 0; i < 8; ++i) mBytes.at(offset + i) = uint8_t(value >> (8 * i));
}

TestArchiveWriter& TestArchiveWriter::Add(const std::string& name, std::vector<uint8_t> data, uint32_t preloadSize) {
    mFiles.push_back(TestArchiveFile{name, std::move(data), preloadSize});
    return *this;
}

TestArchiveImage TestArchiveWriter::Build() const {
    const size_t count = mFiles.size();
    TestArchiveImage image;
    image.mNamePosition.resize(count);
    image.mEntryIndex.resize(count);

    // Name table, in the order of adding.
    std::vector<uint8_t> names;
    std::vector<uint16_t> pageIndex(count), pageOffset(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = mFiles[i].mName;
        if (mLayout == TestArchiveLayout::OxA2) {
            image.mNamePosition[i] = names.size();
            AppendU32(names, static_cast<uint32_t>(name.size()));
            names.insert(names.end(), name.begin(), name.end());
        } else {
            const uint64_t inPage = names.size() % kPageSize;
            // The terminating zero must fit in the page too. With inPage at 65530, a 5-character
            // name ends exactly at 65536 and stays, while a 6-character one gets 6 zero bytes of
            // padding and starts the next page.
            if (inPage != 0 && inPage + name.size() + 1 > kPageSize) names.resize(names.size() + (kPageSize - inPage));
            image.mNamePosition[i] = names.size();
            // Position 70000, for example, is stored as page 1, offset 4464.
            pageIndex[i] = static_cast<uint16_t>(names.size() / kPageSize);
            pageOffset[i] = static_cast<uint16_t>(names.size() % kPageSize);
            names.insert(names.end(), name.begin(), name.end());
            names.push_back(0);
        }
    }

    // Data region, in the order of adding.
    std::vector<uint64_t> dataOffset(count);
    uint64_t dataSize = 0;
    for (size_t i = 0; i < count; ++i) {
        // Offsets count from the start of the data region, not of the archive. Sizes 5, 0 and 3
        // give offsets 0, 5 and 5, so an empty file shares its offset with the next one.
        dataOffset[i] = dataSize;
        dataSize += mFiles[i].mData.size();
    }

    // Maps a place in the entry table to a file's index; mEntryIndex is the inverse. CRCs 30, 10,
    // 20 give order {1, 2, 0} and mEntryIndex {2, 0, 1}. Names with equal CRCs keep their adding
    // order.
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t(0));
    if (mLayout == TestArchiveLayout::OxA3)
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return Symbol(mFiles[a].mName).GetCRC() < Symbol(mFiles[b].mName).GetCRC();
        });

    std::vector<uint8_t>& out = image.mBytes;
    AppendU32(out, mLayout == TestArchiveLayout::OxA2 ? kMagicOxA2 : kMagicOxA3);
    AppendU32(out, mVersion);
    // The size includes any page padding, which is why the name table is built before the header.
    AppendU32(out, static_cast<uint32_t>(names.size()));
    AppendU32(out, static_cast<uint32_t>(count));
    for (size_t place = 0; place < count; ++place) {
        const size_t i = order[place];
        const TestArchiveFile& file = mFiles[i];
        image.mEntryIndex[i] = static_cast<uint32_t>(place);
        AppendU64(out, Symbol(file.mName).GetCRC());
        AppendU64(out, dataOffset[i]);
        // Both branches write 12 bytes after the two 64-bit fields, keeping an entry at the 28
        // bytes EntryField relies on, but the file size sits at field offset 20 here and at 16 in
        // the other layout.
        if (mLayout == TestArchiveLayout::OxA2) {
            AppendU32(out, static_cast<uint32_t>(image.mNamePosition[i]));
            AppendU32(out, static_cast<uint32_t>(file.mData.size()));
            AppendU32(out, file.mPreloadSize);
        } else {
            AppendU32(out, static_cast<uint32_t>(file.mData.size()));
            AppendU32(out, file.mPreloadSize);
            AppendU16(out, pageIndex[i]);
            AppendU16(out, pageOffset[i]);
        }
    }
    image.mNameTableOffset = out.size();
    out.insert(out.end(), names.begin(), names.end());
    image.mDataOffset = out.size();
    // Must follow mFiles, not the sorted order, because dataOffset was summed that way.
    for (const TestArchiveFile& file : mFiles) out.insert(out.end(), file.mData.begin(), file.mData.end());
    return image;
}

const char* TestArchiveContainerName(TestArchiveContainer kind) {
    switch (kind) {
    case TestArchiveContainer::Raw:
        return "Raw";
    case TestArchiveContainer::Plain:
        return "NCOx";
    case TestArchiveContainer::Compressed:
        return "ZCOx";
    case TestArchiveContainer::Enciphered:
        return "ECOx";
    }
    return "?";
}

Ptr<DataStream> MakeArchiveFileStream(const std::vector<uint8_t>& decoded, TestArchiveContainer kind,
                                      const ResourceAddress& address, uint32_t pageSize) {
    Ptr<DataStream> memory = CreateMemoryStream(address, 0, eMemoryStreamAlloc_EngineHeap);
    if (!memory) return nullptr;
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(decoded.data());
    op.mSize = static_cast<uint32_t>(decoded.size());
    // Empty input skips the write and yields an empty stream; a short write counts as failure.
    if (!decoded.empty() && (!memory->Write(op) || op.mTransferred != decoded.size())) return nullptr;
    if (kind == TestArchiveContainer::Raw) return memory;

    ContainerWriteParams params;
    params.mpSource = memory;
    params.mpDest = CreateMemoryStream(address, 0, eMemoryStreamAlloc_EngineHeap);
    params.mPageSize = pageSize;
    // Enciphered sets both flags, so its contents are compressed as well as encrypted.
    params.mbCompress = kind != TestArchiveContainer::Plain;
    params.mbEncrypt = kind == TestArchiveContainer::Enciphered;
    if (!params.mpDest || DataStream_Container::Create(params) == 0) return nullptr;
    return params.mpDest;
}

std::vector<uint8_t> TestFileBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the state's lowest bit merely alternates from step to step.
        // The same seed always gives the same sequence, so a shorter result is a prefix of a
        // longer one; seed 0 starts with byte 5.
        b = uint8_t(state >> 24);
    }
    return bytes;
}
