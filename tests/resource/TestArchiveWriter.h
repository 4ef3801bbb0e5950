#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GameEngine/core/Ptr.h"
#include "GameEngine/stream/DataStream.h"
#include "GameEngine/stream/ResourceAddress.h"

// Test-only writer of archives in both layouts, so that the reader's tests can build and damage their own.
// Names are packed in the order the files were added (for "OxA3" into 64 KB pages, none crossing a page);
// the data region holds the files' bytes in that order too. "OxA2" entries keep the order of adding,
// "OxA3" entries are sorted by name CRC as the format asks.

enum class TestArchiveLayout { OxA2, OxA3 };

struct TestArchiveFile {
    std::string mName;
    std::vector<uint8_t> mData;
    uint32_t mPreloadSize = 0;
};

// The archive's decoded bytes and where the writer put things.
struct TestArchiveImage {
    std::vector<uint8_t> mBytes;
    uint64_t mNameTableOffset = 0;
    uint64_t mDataOffset = 0;
    std::vector<uint32_t> mEntryIndex;   // for each file added: its place in the entry table
    std::vector<uint64_t> mNamePosition; // for each file added: where its name (for "OxA2" its record) starts
                                         // in the name table

    // Byte offset of a field of an entry (field offsets as in the entry layouts).
    static uint64_t EntryField(uint32_t entryIndex, uint32_t fieldOffset) { return 16 + 28ull * entryIndex + fieldOffset; }
    void PutU16(uint64_t offset, uint16_t value);
    void PutU32(uint64_t offset, uint32_t value);
    void PutU64(uint64_t offset, uint64_t value);
};

class TestArchiveWriter {
public:
    explicit TestArchiveWriter(TestArchiveLayout layout) : mLayout(layout) {}

    TestArchiveWriter& Add(const std::string& name, std::vector<uint8_t> data, uint32_t preloadSize = 0);
    TestArchiveWriter& SetVersion(uint32_t version) {
        mVersion = version;
        return *this;
    }

    TestArchiveImage Build() const;

    const std::vector<TestArchiveFile>& Files() const { return mFiles; }

private:
    TestArchiveLayout mLayout;
    uint32_t mVersion = 0;
    std::vector<TestArchiveFile> mFiles;
};

// How an archive file is stored: the decoded bytes themselves (read with OxArchive2::OpenDecoded), or
// inside a paged container of one of its kinds: "NCOx", "ZCOx", "ECOx" (the last needs the shared cipher
// keyed).
enum class TestArchiveContainer { Raw, Plain, Compressed, Enciphered };
const char* TestArchiveContainerName(TestArchiveContainer kind);

// A stream holding the bytes as the kind stores them, carrying the given address; null when the container
// cannot be written. Containers use pages of pageSize bytes.
Ptr<DataStream> MakeArchiveFileStream(const std::vector<uint8_t>& decoded, TestArchiveContainer kind,
                                      const ResourceAddress& address, uint32_t pageSize = 0x10000);

// Distinct bytes for a file's contents.
std::vector<uint8_t> TestFileBytes(size_t size, uint32_t seed);
