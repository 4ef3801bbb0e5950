#pragma once

// Shared by the meta stream tests: start-up registration around each test, byte helpers over memory
// streams, and a small test-only writer of stream files with chosen header fields.

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "support/MetaRegistration.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace metatest {

using namespace testsupport;

// What the engine's start-up type registration does for the meta core, undone after each test so that
// every test starts from unbuilt descriptions and stand-in defaults.
class MetaRegistered : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::InstallMetaCore();
    }
    void TearDown() override {
        testsupport::UninstallMetaCore();
        MetaFreeAllDescriptions();
    }
};

inline Ptr<DataStream> StreamOf(const Bytes& bytes, const char* name = "metatest.bin") {
    return MemoryStreamOf(bytes, name);
}

// A version-5 file as the engine writes it, from chosen parts (test-only writer).
inline Bytes FileOf(const Bytes& defaultSection, const std::vector<MetaVersionInfo>& table = {},
                    const Bytes& debugSection = {}, const Bytes& asyncSection = {}) {
    Bytes file = Text("5VSM") + LE32(uint32_t(defaultSection.size())) + LE32(uint32_t(debugSection.size())) +
                 LE32(uint32_t(asyncSection.size())) + LE32(uint32_t(table.size()));
    for (const MetaVersionInfo& e : table) file = file + LE64(e.mTypeSymbolCrc) + LE32(e.mVersionCrc);
    return file + defaultSection + debugSection + asyncSection;
}

// Writes with `write` (given the open stream) and answers the whole file.
template <class Fn>
Bytes WriteFile(Fn write) {
    MetaStream stream;
    EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("metatest.write")), nullptr));
    write(stream);
    Ptr<DataStream> file;
    stream.CloseToStream(&file);
    return ReadAll(file);
}

// The default section of a file written by the engine's writer (plain sections).
inline Bytes DefaultSectionOf(const Bytes& file) {
    uint32_t size, count;
    std::memcpy(&size, &file[4], 4);
    std::memcpy(&count, &file[16], 4);
    const size_t start = 20 + size_t(count) * 12;
    return Bytes(file.begin() + start, file.begin() + start + size);
}

// The version table of a file written by the engine's writer.
inline std::vector<MetaVersionInfo> TableOf(const Bytes& file) {
    uint32_t count;
    std::memcpy(&count, &file[16], 4);
    std::vector<MetaVersionInfo> table(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(&table[i].mTypeSymbolCrc, &file[20 + i * 12], 8);
        std::memcpy(&table[i].mVersionCrc, &file[28 + i * 12], 4);
    }
    return table;
}

// Writes one object through its type's id 74 and id 75 and answers the file.
inline Bytes WriteObject(void* object, MetaClassDescription* type) {
    return WriteFile([&](MetaStream& s) {
        EXPECT_EQ(MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
        EXPECT_EQ(MetaPerformOperation(object, type, nullptr, MetaOperation_StreamFinish, &s), eMetaOp_Succeed);
    });
}

// Reads one object from a file: the result of id 74 (then 75 when that succeeded); -1 when the stream
// did not open. `errors` receives the stream's error count before closing.
inline int32_t ReadObject(const Bytes& file, void* object, MetaClassDescription* type, uint32_t* errors = nullptr) {
    MetaStream stream;
    if (!stream.Open(StreamOf(file), eMetaStream_Read, nullptr)) {
        if (errors) *errors = stream.ErrorCount();
        return -1;
    }
    int32_t result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
    if (result == eMetaOp_Succeed)
        result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamFinish, &stream);
    if (errors) *errors = stream.ErrorCount();
    return result;
}

} // namespace metatest
