/*
 * Pins down the byte form in which handles and handle locks are streamed, and what reading those
 * bytes does to the receiving handle. Write runs a value through its type's member streaming
 * operation into a memory file, and Read runs a file back through the same operation, so a test
 * can compare bytes with Parse, feed Write's output to Read, or hand Read a file built by
 * Format5File or Format4File. The handles in a test meet in one shared record table that the
 * fixture creates before each test and destroys afterwards, so equality is checked on record
 * pointers.
 */
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// The tests need just its description: the hash is stored beside a name, and the extension gives
// the type when a name is stored as text.
struct StreamTestScene {
    int32_t mValue = 0;
};

// A record with handle members, streamed by the default member streamer.
struct StreamTestHolder {
    Handle<StreamTestScene> mhScene;
    HandleLock<StreamTestScene> mhLocked;
};

} // namespace

template <>
struct MetaTypeName<StreamTestScene> {
    static constexpr auto kName = MetaName("StreamTestScene");
};
template <>
struct MetaTypeSetUp<StreamTestScene> {
    static void Describe(MetaTypeBuilder<StreamTestScene>& b) { b.Extension("stscene"); }
};
template <>
struct MetaTypeName<StreamTestHolder> {
    static constexpr auto kName = MetaName("StreamTestHolder");
};
template <>
struct MetaTypeSetUp<StreamTestHolder> {
    static void Describe(MetaTypeBuilder<StreamTestHolder>& b) {
        b.Member("mhScene", &StreamTestHolder::mhScene);
        b.Member("mhLocked", &StreamTestHolder::mhLocked);
    }
};

namespace handlestreamtest {

using SceneHandle = Handle<StreamTestScene>;
using SceneLock = HandleLock<StreamTestScene>;
using namespace testsupport;

uint64_t NameOf(const char* text) { return Symbol(text).GetCRC(); }

Ptr<DataStream> StreamOf(const Bytes& bytes) { return MemoryStreamOf(bytes, "handles.bin"); }

// Files as the engine's writer lays them out (test-only writers). Format 4 has no default size: the
// default section runs to the debug section.
Bytes Format5File(const Bytes& defaultSection) {
    // The header takes 20 bytes: the tag, the default section's size, the debug size, a field left
    // zero and the count of version entries. With no entries the values start at offset 20, so a
    // file with one 8-byte name has 28 bytes.
    return Text("5VSM") + LE32(uint32_t(defaultSection.size())) + LE32(0) + LE32(0) + LE32(0) + defaultSection;
}
Bytes Format4File(const Bytes& defaultSection) { return Text("4VSM") + LE32(0) + LE32(0) + LE32(0) + defaultSection; }

// What a written file holds: its sections and version table.
struct WrittenFile {
    Bytes mDefault;
    uint32_t mDebugSize = 0;
    std::vector<uint64_t> mTypes;
};

// Works on format 5 files with a complete 20-byte header, such as Write returns. Each version
// entry takes 12 bytes, so with one entry the default section starts at 20 + 1 * 12 = 32.
WrittenFile Parse(const Bytes& file) {
    WrittenFile parsed;
    uint32_t defaultSize = 0, count = 0;
    std::memcpy(&defaultSize, &file[4], 4);
    std::memcpy(&parsed.mDebugSize, &file[8], 4);
    std::memcpy(&count, &file[16], 4);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t hash;
        // Copied byte by byte because the hash is not aligned for a uint64_t: the first entry
        // begins at offset 20, which is no multiple of 8.
        std::memcpy(&hash, &file[20 + i * 12], 8);
        parsed.mTypes.push_back(hash);
    }
    const size_t start = 20 + size_t(count) * 12;
    parsed.mDefault.assign(file.begin() + start, file.begin() + start + defaultSize);
    return parsed;
}

class HandleStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        TypeDescriptionOf<StreamTestScene>(); // its extension must be known
    }
    // Releases the empty record before the table goes. The registry, default operations and
    // descriptions are shared by the whole process, so clearing them lets the next test's SetUp
    // install them afresh.
    void TearDown() override {
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
        SerializedVersionInfo::ClearRegistry();
        MetaSetDefaultOperation(MetaOperation_Convert, nullptr);
        MetaSetDefaultOperation(MetaOperation_BuildVersionInfo, nullptr);
        MetaSetVersionInfoSource(nullptr, nullptr);
        MetaFreeAllDescriptions();
    }

    // Writes one value through its type's operation 74 and answers the file.
    static Bytes Write(void* object, MetaClassDescription* type) {
        // ASSERT does not compile in a function that returns a value, so the checks are EXPECTs: a
        // failed one is reported and the bytes still come back to the caller.
        MetaStream stream;
        EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("handles.write")), nullptr));
        EXPECT_EQ(MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream), eMetaOp_Succeed);
        Ptr<DataStream> file;
        stream.CloseToStream(&file);
        return ReadAll(file);
    }

    // Reads one value from a file through its type's operation 74; -1 when the file does not open.
    static int32_t Read(const Bytes& file, void* object, MetaClassDescription* type, MetaStream* stream = nullptr) {
        // A caller that passes a stream can look at it after the read, as the truncation test does
        // with ReadFailed; otherwise this local one serves and ends with the call.
        MetaStream own;
        MetaStream& s = stream ? *stream : own;
        if (!s.Open(StreamOf(file), eMetaStream_Read, nullptr)) return -1;
        return MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &s);
    }
};

// ---------------------------------------------------------------------------------------------------------
// Writing

TEST_F(HandleStreamTest, StoredForms) {
    const uint64_t name = NameOf("hero.stscene");
    const uint64_t sceneHash = TypeDescriptionOf<StreamTestScene>()->mHash;
    SceneHandle handle("hero.stscene");
    SceneHandle empty;
    SceneLock lock("hero.stscene");
    SceneLock emptyLock;
    // The same record written through two types: SceneHandle gives the 8-byte name, HandleBase the
    // name and then the type hash, 16 bytes.
    HandleBase untyped(handle);
    // A record without a type cannot be read back as one: the untyped form writes the empty handle.
    HandleBase typeless = HandleObjectInfoTable::FindOrCreate(ResourceAddress("typeless.name"), nullptr);
    ASSERT_FALSE(typeless.IsEmpty());
    SceneHandle typelessTyped(typeless);

    struct Case {
        const char* what;
        void* object;
        MetaClassDescription* type;
        Bytes expected;
    } cases[] = {
        {"handle", &handle, TypeDescriptionOf<SceneHandle>(), LE64(name)},
        {"empty handle", &empty, TypeDescriptionOf<SceneHandle>(), LE64(0)},
        {"lock", &lock, TypeDescriptionOf<SceneLock>(), LE64(name) + LE64(sceneHash)},
        {"empty lock", &emptyLock, TypeDescriptionOf<SceneLock>(), LE64(0)},
        {"untyped handle", &untyped, TypeDescriptionOf<HandleBase>(), LE64(name) + LE64(sceneHash)},
        {"untyped handle without type", &typeless, TypeDescriptionOf<HandleBase>(), LE64(0)},
        {"handle without type", &typelessTyped, TypeDescriptionOf<SceneHandle>(), LE64(NameOf("typeless.name"))},
    };
    // An empty lock stores 8 zero bytes and no type hash, so a reader has to look at the name
    // before it knows whether a hash follows.
    for (const Case& c : cases) {
        const WrittenFile file = Parse(Write(c.object, c.type));
        EXPECT_EQ(file.mDefault, c.expected) << c.what;
        EXPECT_EQ(file.mDebugSize, 4u) << c.what << ": the symbol's empty text";
        // The sole version entry is Symbol's. Neither the handle type nor the scene type gets one,
        // even where the scene's hash is written as data.
        EXPECT_EQ(file.mTypes, std::vector<uint64_t>{TypeDescriptionOf<Symbol>()->mHash}) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Reading

TEST_F(HandleStreamTest, RoundTrips) {
    SceneHandle handle("hero.stscene");
    SceneHandle readHandle;
    EXPECT_EQ(Read(Write(&handle, TypeDescriptionOf<SceneHandle>()), &readHandle, TypeDescriptionOf<SceneHandle>()),
              eMetaOp_Succeed);
    EXPECT_EQ(readHandle.GetHandleObjectInfo(), handle.GetHandleObjectInfo());

    SceneLock lock("locked.stscene");
    SceneLock readLock;
    EXPECT_EQ(Read(Write(&lock, TypeDescriptionOf<SceneLock>()), &readLock, TypeDescriptionOf<SceneLock>()),
              eMetaOp_Succeed);
    EXPECT_EQ(readLock.GetHandleObjectInfo(), lock.GetHandleObjectInfo());
    // lock and readLock each hold one lock on the shared record.
    EXPECT_EQ(lock.GetHandleObjectInfo()->GetLockCount(), 2);

    // A record whose name was not known yet is made with the stored type.
    HandleBase untyped;
    const Bytes stored = Format5File(LE64(NameOf("new.name")) + LE64(TypeDescriptionOf<StreamTestScene>()->mHash));
    EXPECT_EQ(Read(stored, &untyped, TypeDescriptionOf<HandleBase>()), eMetaOp_Succeed);
    EXPECT_EQ(untyped.GetObjectName(), Symbol("new.name"));
    EXPECT_EQ(untyped.GetTypeDescription(), TypeDescriptionOf<StreamTestScene>());

    // A stored type that no description has: the record of the name, without a type.
    HandleBase unknown;
    EXPECT_EQ(Read(Format5File(LE64(NameOf("odd.name")) + LE64(0x1234)), &unknown, TypeDescriptionOf<HandleBase>()),
              eMetaOp_Succeed);
    EXPECT_EQ(unknown.GetObjectName(), Symbol("odd.name"));
    EXPECT_EQ(unknown.GetTypeDescription(), nullptr);
}

TEST_F(HandleStreamTest, TheEmptyNameLeavesAHandleAsItWas) {
    SceneHandle handle("kept.stscene");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // Eight zero bytes are what an empty handle is written as, so reading an empty value over a
    // set handle does not clear it. The lock reads the same file: after a zero name no type hash
    // is expected.
    const Bytes zero = Format5File(LE64(0));
    EXPECT_EQ(Read(zero, &handle, TypeDescriptionOf<SceneHandle>()), eMetaOp_Succeed);
    EXPECT_EQ(handle.GetHandleObjectInfo(), record);

    SceneLock lock("kept.stscene");
    EXPECT_EQ(Read(zero, &lock, TypeDescriptionOf<SceneLock>()), eMetaOp_Succeed);
    EXPECT_EQ(lock.GetHandleObjectInfo(), record);
    EXPECT_EQ(record->GetLockCount(), 1) << "still exactly one lock";

    // An empty text in an older file does the same.
    EXPECT_EQ(Read(Format4File(StoredString("")), &handle, TypeDescriptionOf<SceneHandle>()), eMetaOp_Succeed);
    EXPECT_EQ(handle.GetHandleObjectInfo(), record);
    EXPECT_EQ(Read(Format4File(StoredString("")), &lock, TypeDescriptionOf<SceneLock>()), eMetaOp_Succeed);
    EXPECT_EQ(record->GetLockCount(), 1);
}

TEST_F(HandleStreamTest, ReadingIntoALockMovesItsLock) {
    SceneLock lock("old.stscene");
    // A bare pointer, still usable after the lock has moved on because the table's own reference
    // keeps the record alive.
    HandleObjectInfo* old = lock.GetHandleObjectInfo();
    SceneHandle target("new.stscene");
    const Bytes file = Format5File(LE64(NameOf("new.stscene")) + LE64(TypeDescriptionOf<StreamTestScene>()->mHash));
    EXPECT_EQ(Read(file, &lock, TypeDescriptionOf<SceneLock>()), eMetaOp_Succeed);
    EXPECT_EQ(lock.GetHandleObjectInfo(), target.GetHandleObjectInfo());
    EXPECT_EQ(old->GetLockCount(), 0);
    EXPECT_EQ(target.GetHandleObjectInfo()->GetLockCount(), 1);

    // The same value again: the lock stays where it is.
    EXPECT_EQ(Read(file, &lock, TypeDescriptionOf<SceneLock>()), eMetaOp_Succeed);
    EXPECT_EQ(target.GetHandleObjectInfo()->GetLockCount(), 1);
    // The table, target and lock hold one reference each. A second read that took a reference
    // without dropping the former one would give 4.
    EXPECT_EQ(target.GetHandleObjectInfo()->GetRefCount(), 3);
}

TEST_F(HandleStreamTest, OlderFilesHoldTheNameAsText) {
    // Names hash without regard to case, so texts that differ only in case name one resource.
    SceneHandle fromSymbol(Symbol("Hero.stscene"));
    for (const char* text : {"Hero.stscene", "HERO.STSCENE", "hero.stscene"}) {
        SceneHandle handle;
        EXPECT_EQ(Read(Format4File(StoredString(text)), &handle, TypeDescriptionOf<SceneHandle>()), eMetaOp_Succeed);
        EXPECT_TRUE(handle == fromSymbol) << text;
    }

    // The untyped form takes the type from the extension.
    struct Case {
        const char* text;
        MetaClassDescription* type;
    } cases[] = {
        {"other.stscene", TypeDescriptionOf<StreamTestScene>()},
        {"other.unknownext", nullptr},
    };
    for (const Case& c : cases) {
        // An older file stores no type hash even for a lock, so the type comes from the text's
        // extension alone. An unknown extension leaves the record without a type, and the lock is
        // taken all the same.
        SceneLock lock;
        EXPECT_EQ(Read(Format4File(StoredString(c.text)), &lock, TypeDescriptionOf<SceneLock>()), eMetaOp_Succeed);
        EXPECT_EQ(lock.GetObjectName(), Symbol(c.text)) << c.text;
        EXPECT_EQ(lock.GetTypeDescription(), c.type) << c.text;
        EXPECT_EQ(lock.GetHandleObjectInfo()->GetLockCount(), 1) << c.text;
    }
}

TEST_F(HandleStreamTest, TextStreamsHoldTheSymbolWhateverTheirVersion) {
    class TextKindStream : public MetaStream {
    public:
        // Kind 1 makes the name come as the 8-byte hash although the header says version 4, where
        // the other tests' streams hold text.
        int32_t StreamKind() override { return 1; }
    };
    TextKindStream stream;
    SceneHandle handle;
    EXPECT_EQ(Read(Format4File(LE64(NameOf("text.stscene"))), &handle, TypeDescriptionOf<SceneHandle>(), &stream),
              eMetaOp_Succeed);
    EXPECT_EQ(stream.mStreamVersion, 4);
    EXPECT_EQ(handle.GetObjectName(), Symbol("text.stscene"));
}

TEST_F(HandleStreamTest, TruncatedValuesFailAndChangeNothing) {
    const uint64_t sceneHash = TypeDescriptionOf<StreamTestScene>()->mHash;
    SceneHandle kept("kept.stscene");
    HandleObjectInfo* record = kept.GetHandleObjectInfo();
    struct Case {
        const char* what;
        MetaClassDescription* type;
        Bytes file;
    } cases[] = {
        {"half a name", TypeDescriptionOf<SceneHandle>(), Format5File(LE32(0x1234))},
        {"no name at all", TypeDescriptionOf<SceneHandle>(), Format5File({})},
        {"a text longer than the file", TypeDescriptionOf<SceneHandle>(), Format4File(LE32(40) + Text("abc"))},
        {"a lock name without its type", TypeDescriptionOf<SceneLock>(), Format5File(LE64(NameOf("x.stscene")))},
        {"a lock with half its type", TypeDescriptionOf<SceneLock>(),
         Format5File(LE64(NameOf("x.stscene")) + LE32(uint32_t(sceneHash)))},
    };
    // The inputs end at different points: before the name, after 4 of its 8 bytes, after 3 of 40
    // announced characters, and after 8 or 12 of the 16 bytes of a lock.
    for (const Case& c : cases) {
        // Made anew in each pass and gone at its end, so the lock count expected below stays 1 and
        // does not add up.
        SceneLock lock(kept); // a lock handle has the layout of a handle
        MetaStream stream;
        EXPECT_EQ(Read(c.file, &lock, c.type, &stream), eMetaOp_Fail) << c.what;
        EXPECT_TRUE(stream.ReadFailed()) << c.what;
        EXPECT_EQ(lock.GetHandleObjectInfo(), record) << c.what;
        EXPECT_EQ(record->GetLockCount(), 1) << c.what;
    }
    // Two of the files hold this name in full and fail at the type. The record may be looked up or
    // made only after the whole value is read, or a failed read would leave a record behind.
    EXPECT_FALSE(HandleObjectInfoTable::Contains(ResourceAddress("x.stscene")));
}

TEST_F(HandleStreamTest, HandleMembersThroughTheDefaultMemberStreamer) {
    MetaClassDescription* type = TypeDescriptionOf<StreamTestHolder>();
    StreamTestHolder written;
    written.mhScene = SceneHandle("a.stscene");
    written.mhLocked = SceneLock("b.stscene");
    const Bytes file = Write(&written, type);

    StreamTestHolder read;
    // This member already holds a lock, which the read has to move: b.stscene ends with the locks
    // of written and read, 2 in all, and c.stscene with 0.
    read.mhLocked = SceneLock("c.stscene");
    HandleObjectInfo* previous = read.mhLocked.GetHandleObjectInfo();
    EXPECT_EQ(Read(file, &read, type), eMetaOp_Succeed);
    EXPECT_TRUE(read.mhScene == written.mhScene);
    EXPECT_TRUE(read.mhLocked == written.mhLocked);
    EXPECT_EQ(written.mhLocked.GetHandleObjectInfo()->GetLockCount(), 2);
    EXPECT_EQ(previous->GetLockCount(), 0);
}

} // namespace handlestreamtest
