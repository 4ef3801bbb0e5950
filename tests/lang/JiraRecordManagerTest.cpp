/*
 * Checks how the Jira record manager stores and restores its records, which pass through a stream
 * as a bare list of keys in the debug section. The fixture calls the manager's stream operation
 * directly and, for reading back, wraps it in a nested stream, because that is where a debug
 * section survives a read. Expected files are built byte by byte as a 32-bit count followed by
 * stored strings. Further tests cover merging into existing records, refusing damaged lists and
 * sharing records between copies of a manager.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/lang/JiraRecordManager.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace metatest;

namespace jiratest {

class JiraRecordManagerTest : public MetaRegistered {
protected:
    static int32_t Stream(JiraRecordManager& manager, MetaStream& stream) {
        return JiraRecordManager::MetaOperation_StreamMembers(&manager, TypeDescriptionOf<JiraRecordManager>(),
                                                              nullptr, &stream);
    }
    // Follows the map's own order, which is sorted by key, so expectations can be written as
    // sorted vectors whatever the order of insertion.
    static std::vector<std::string> Keys(const JiraRecordManager& manager) {
        std::vector<std::string> keys;
        for (const auto& entry : manager.mRecords) keys.push_back(entry.first.c_str());
        return keys;
    }
    // Reading drops the debug section of a file opened on its own; a nested stream keeps its own. A file
    // whose only content is a nested stream with exactly these debug bytes:
    static Bytes NestedDebugFile(const Bytes& debug) { return FileOf(FileOf({}, {}, debug)); }
    // Streams the manager inside the nested stream of a file; -1 when the nested stream did not open.
    static int32_t StreamNested(JiraRecordManager& manager, const Bytes& file, uint32_t* errors = nullptr) {
        MetaStream stream;
        EXPECT_TRUE(stream.Open(StreamOf(file), eMetaStream_Read, nullptr));
        if (!stream.BeginNestedStream()) {
            // End is called after a failed begin too, so the two calls stay paired on both paths.
            stream.EndNestedStream();
            return -1;
        }
        const int32_t result = Stream(manager, stream);
        // The count is taken while the nested stream is still open, so it covers the manager's own
        // reading and not the closing of the stream.
        if (errors) *errors = stream.ErrorCount();
        stream.EndNestedStream();
        return result;
    }
};

TEST_F(JiraRecordManagerTest, OnlyTheKeysTravelInTheDebugSection) {
    JiraRecordManager manager;
    // The keys go in out of order and the records carry a text: the first shows that the list is
    // written sorted, the second that record contents stay out of the file.
    for (const char* key : {"ABC-2", "ABC-1"}) {
        manager.mRecords[key] = EngineNew<JiraRecord>();
        manager.mRecords[key]->mTexts[0] = "not stored";
    }
    const Bytes file = WriteFile([&](MetaStream& s) {
        ASSERT_TRUE(s.BeginNestedStream());
        EXPECT_EQ(Stream(manager, s), eMetaOp_Succeed);
        s.EndNestedStream();
    });
    const Bytes expected = LE32(2) + StoredString("ABC-1") + StoredString("ABC-2");
    ASSERT_GE(file.size(), expected.size());
    // Compares the file's tail, because the nested debug section is the last thing in it; the
    // headers before it are not part of the expectation.
    EXPECT_EQ(Bytes(file.end() - std::ptrdiff_t(expected.size()), file.end()), expected) << "keys in key order";

    JiraRecordManager read;
    EXPECT_EQ(StreamNested(read, file), eMetaOp_Succeed);
    EXPECT_EQ(Keys(read), (std::vector<std::string>{"ABC-1", "ABC-2"}));
    for (const auto& [key, record] : read.mRecords) {
        ASSERT_TRUE(record) << key.c_str();
        EXPECT_TRUE(record->mTexts[0].empty()) << "records are made empty";
    }

    // The file opened on its own has no debug section to read from: the keys are not read.
    JiraRecordManager top;
    MetaStream stream;
    ASSERT_TRUE(stream.Open(StreamOf(FileOf({}, {}, expected)), eMetaStream_Read, nullptr));
    // Success here does not mean that keys arrived: the operation gives the same result when there
    // was no debug section to read.
    EXPECT_EQ(Stream(top, stream), eMetaOp_Succeed);
    EXPECT_TRUE(top.mRecords.empty());
}

TEST_F(JiraRecordManagerTest, ReadingAddsToTheRecordsAndReplacesThoseUnderTheSameKey) {
    JiraRecordManager manager;
    manager.mRecords["OLD-1"] = EngineNew<JiraRecord>();
    manager.mRecords["ABC-1"] = EngineNew<JiraRecord>();
    manager.mRecords["ABC-1"]->mLastText = "before";
    // The file names ABC-1 but not OLD-1. The first gets a fresh record in place of the one marked
    // "before", the second is left alone, so two keys remain.
    EXPECT_EQ(StreamNested(manager, NestedDebugFile(LE32(1) + StoredString("ABC-1"))), eMetaOp_Succeed);
    EXPECT_EQ(Keys(manager), (std::vector<std::string>{"ABC-1", "OLD-1"}));
    EXPECT_TRUE(manager.mRecords["ABC-1"]->mLastText.empty());
}

TEST_F(JiraRecordManagerTest, AStreamWithoutADebugSectionNeitherReadsNorWrites) {
    JiraRecordManager manager;
    manager.mRecords["KEEP-1"] = EngineNew<JiraRecord>();
    MetaStream stream;
    // The bytes form a proper key list, one key X-1, but lie in the default section. A manager
    // that fell back to that section would add X-1 and move the position off 0.
    ASSERT_TRUE(stream.Open(StreamOf(FileOf(LE32(1) + StoredString("X-1"))), eMetaStream_Read, nullptr));
    EXPECT_EQ(Stream(manager, stream), eMetaOp_Succeed);
    EXPECT_EQ(Keys(manager), (std::vector<std::string>{"KEEP-1"}));
    EXPECT_EQ(stream.StreamPosition(), 0u) << "the default section was not touched";
    stream.Close();

    // While the debug section is current the manager cannot enter it: nothing is written.
    const Bytes file = WriteFile([&](MetaStream& s) {
        ASSERT_TRUE(s.EnterDebugSection());
        EXPECT_EQ(Stream(manager, s), eMetaOp_Succeed);
        s.LeaveDebugSection();
    });
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12), LE32(0)) << "an empty debug section";
}

TEST_F(JiraRecordManagerTest, CorruptKeyListsFailAndLeaveTheManagerAsItWas) {
    // Each row breaks the list differently: a million keys promised with one present, a count of
    // 0xFFFFFFFF, a second key that claims 40 bytes and has 2, and 2 bytes where the count needs
    // 4.
    const struct Case {
        const char* what;
        Bytes debug;
    } cases[] = {
        {"count beyond the bytes", LE32(1000000) + StoredString("A-1")},
        {"negative count", LE32(uint32_t(-1))},
        {"second key cut short", LE32(2) + StoredString("A-1") + LE32(40) + Text("B-")},
        {"no count", Bytes{1, 2}},
    };
    for (const Case& c : cases) {
        JiraRecordManager manager;
        // The record present beforehand shows that a failed read is all or nothing. In the third
        // row A-1 is complete before the second key fails, yet it must not appear in the manager.
        manager.mRecords["KEEP-1"] = EngineNew<JiraRecord>();
        uint32_t errors = 0;
        EXPECT_EQ(StreamNested(manager, NestedDebugFile(c.debug), &errors), eMetaOp_Fail) << c.what;
        EXPECT_EQ(Keys(manager), (std::vector<std::string>{"KEEP-1"})) << c.what;
        EXPECT_GT(errors, 0u) << c.what;
    }
}

// The sanitizer build sees a record used after its free or never freed.
TEST_F(JiraRecordManagerTest, RecordsGoWithTheLastManagerHoldingThem) {
    JiraRecordManager manager;
    manager.mRecords["A-1"] = EngineNew<JiraRecord>();
    JiraRecordManager copy(manager);
    EXPECT_EQ(copy.mRecords["A-1"].Get(), manager.mRecords["A-1"].Get()) << "a copy shares the records";
    // Drops one of the two references to the record; the copy's reference alone must keep it
    // usable for the write below.
    manager.mRecords.clear();
    ASSERT_TRUE(copy.mRecords["A-1"]);
    copy.mRecords["A-1"]->mTexts[4] = "still alive";
}

} // namespace jiratest
