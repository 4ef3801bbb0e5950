/*
 * Checks how handles to lines are read from streams of two versions and how a lock on a line
 * behaves when another value is converted onto it. The stream tests build a small file by hand
 * around one section and read it straight into a handle. The lock test counts the locks on the
 * handle's record before and after each conversion. Both rely on the handle table that the fixture
 * creates before each test.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/HandleTableSupport.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

using namespace metatest;
using namespace testsupport;

namespace linehandletest {

class LineHandleTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }

    // A stream file of the version holding only the given default section.
    static Bytes FileOfVersion(int32_t version, const Bytes& section) {
        // The two headers differ in one field: version 5 puts the size of the section right after
        // the tag, version 4 has no such field. An 8-byte symbol, for example, gives a size of 8
        // in version 5.
        if (version == 4) return Text("4VSM") + LE32(0) + LE32(0) + LE32(0) + section;
        return Text("5VSM") + LE32(uint32_t(section.size())) + LE32(0) + LE32(0) + LE32(0) + section;
    }
    // Answers the result of the stream operation, or -1 when the stream does not even open, so
    // that a broken header shows up as a failed comparison in the caller.
    static int32_t Read(const Bytes& file, void* object, MetaClassDescription* type) {
        MetaStream stream;
        if (!stream.Open(MemoryStreamOf(file, "line.bin"), eMetaStream_Read, nullptr)) return -1;
        return MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
    }
};

TEST_F(LineHandleTest, LineHandlesReadTheirNameAsTextUpToVersion4AndAsASymbolAfter) {
    const Handle<LanguageRes> expected(Symbol("greeting.lang"));
    const struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"version 4: the name as text", FileOfVersion(4, StoredString("greeting.lang"))},
        {"version 5: the name's symbol", FileOfVersion(5, LE64(Symbol("greeting.lang").GetCRC()))},
    };
    // Both forms must end in the same handle, so one expected value serves for the two versions;
    // the type of the record must also be that of the line, whichever way the name was stored.
    for (const Case& c : cases) {
        Handle<LanguageRes> read;
        EXPECT_EQ(Read(c.file, &read, TypeDescriptionOf<Handle<LanguageRes>>()), eMetaOp_Succeed) << c.what;
        EXPECT_TRUE(read == expected) << c.what;
        EXPECT_EQ(read.GetTypeDescription(), TypeDescriptionOf<LanguageRes>()) << c.what;
    }
    // Read as the other version, the same bytes name no line of that name.
    Handle<LanguageRes> misread;
    // The text is a 4-byte length, 13, followed by 13 characters. Version 5 takes the first 8
    // bytes as a symbol, that is the length and "gree", which is not the symbol of the name. The
    // result of the read is ignored, as only the handle matters.
    Read(FileOfVersion(5, StoredString("greeting.lang")), &misread, TypeDescriptionOf<Handle<LanguageRes>>());
    EXPECT_FALSE(misread == expected);
    // An empty name leaves the handle empty.
    Handle<LanguageRes> empty;
    EXPECT_EQ(Read(FileOfVersion(4, StoredString("")), &empty, TypeDescriptionOf<Handle<LanguageRes>>()),
              eMetaOp_Succeed);
    EXPECT_EQ(empty.GetHandleObjectInfo(), nullptr);
}

TEST_F(LineHandleTest, ALineLockConvertedOntoItsOwnRecordKeepsItsCount) {
    HandleLock<LanguageRes> lock("greeting.lang");
    // A lock on an unrelated record that takes no part in the conversions; its count must still be
    // 1 at the end.
    HandleLock<LanguageResource> older("1.langres");
    HandleObjectInfo* record = lock.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    const Handle<LanguageRes> plain(Symbol("greeting.lang"));
    const String name("greeting.lang");
    const struct Case {
        const char* what;
        const void* from;
        MetaClassDescription* fromType;
    } cases[] = {
        {"from a plain handle of the record", &plain, TypeDescriptionOf<Handle<LanguageRes>>()},
        {"from its name", &name, TypeDescriptionOf<String>()},
    };
    for (const Case& c : cases) {
        // The count is taken anew for each case. Converting onto the record already held must
        // neither add a second lock nor give up the one that is there, whether the source is a
        // handle or a name.
        const int32_t locks = record->GetLockCount();
        MetaConvertData data{c.from, c.fromType};
        EXPECT_EQ(MetaPerformOperation(&lock, TypeDescriptionOf<HandleLock<LanguageRes>>(), nullptr,
                                       MetaOperation_Convert, &data),
                  eMetaOp_Succeed)
            << c.what;
        EXPECT_EQ(lock.GetHandleObjectInfo(), record) << c.what;
        EXPECT_EQ(record->GetLockCount(), locks) << c.what;
    }
    // Onto another record the lock moves.
    const Handle<LanguageRes> other(Symbol("farewell.lang"));
    MetaConvertData data{&other, TypeDescriptionOf<Handle<LanguageRes>>()};
    const int32_t locks = record->GetLockCount();
    EXPECT_EQ(MetaPerformOperation(&lock, TypeDescriptionOf<HandleLock<LanguageRes>>(), nullptr,
                                   MetaOperation_Convert, &data),
              eMetaOp_Succeed);
    // The move gives back exactly one lock on the old record and takes one on the new, whose count
    // goes from the plain handle's none to 1.
    EXPECT_EQ(record->GetLockCount(), locks - 1);
    EXPECT_EQ(other.GetHandleObjectInfo()->GetLockCount(), 1);
    EXPECT_EQ(older.GetHandleObjectInfo()->GetLockCount(), 1);
}

} // namespace linehandletest
