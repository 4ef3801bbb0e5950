/*
 * Checks the version records of described types: how their CRCs are folded, how they are named,
 * saved and found again, and how an object written with an old layout is read into a new one. Most
 * tests run against a memory store reached through four callbacks, the others against a real
 * folder hung under the resource locations. A typical path describes a type, takes its record,
 * saves it, restarts the registration as a new build would, describes the type differently and
 * reads the old bytes. Description pointers do not survive a restart; the stored files do.
 */
#include "MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace metatest;

namespace verstest {

// An independent bitwise CRC-32 (reflected, polynomial 0xEDB88320), continued from a previous value.
uint32_t Crc32(uint32_t crc, const Bytes& bytes) {
    // The inversion here undoes the one at the end of the previous call, so Crc32(Crc32(0, a), b)
    // equals the CRC of a followed by b, and empty input returns the value unchanged. The expected
    // values below are folded piece by piece on the strength of this.
    crc = ~crc;
    for (uint8_t b : bytes) {
        crc ^= b;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch: 1 becomes 0xEDB88320, and 2 becomes 1.
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// ".vers" files in memory, standing in for the resource locations.
struct MemoryStore {
    // Finished files by name; this is what searches see.
    std::map<std::string, Bytes> files;
    // Streams handed out for writing. Their bytes do not count as a file until StoredNameAdded
    // copies them into files.
    std::map<std::string, Ptr<DataStream>> created;
    // Counts attempts to open, including those that find nothing, so tests can tell a cached
    // answer from a new search.
    int opens = 0;
    // When false, CreateStored refuses, as if there were no place to save to.
    bool hasToolMeta = true;
};
// The callbacks are plain functions without a context argument, so they reach the running test's
// store through this pointer. It is valid only between SetUp and TearDown of VersionInfoTest.
MemoryStore* gStore = nullptr;

Ptr<DataStream> OpenStored(const String& name) {
    ++gStore->opens;
    const auto found = gStore->files.find(name.c_str());
    return found == gStore->files.end() ? nullptr : StreamOf(found->second, name.c_str());
}
bool ContainsStored(const String& name) { return gStore->files.count(name.c_str()) != 0; }
// Keeps a second reference to the new stream, so its bytes can still be read after the writer has
// let go of its own.
bool CreateStored(const String& name, Ptr<DataStream>& stream) {
    if (!gStore->hasToolMeta) return false;
    stream = StreamOf({}, name.c_str());
    gStore->created[name.c_str()] = stream;
    return true;
}
// Must follow a CreateStored of the same name, because it reads that stream whole. Only after this
// call do OpenStored and ContainsStored know the file.
void StoredNameAdded(const String& name) { gStore->files[name.c_str()] = ReadAll(gStore->created[name.c_str()]); }

const SerializedVersionInfoStore kStore{&OpenStored, &ContainsStored, &CreateStored, &StoredNameAdded};

class VersionInfoTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        gStore = &mStore;
        SerializedVersionInfo::SetStore(&kStore);
    }
    // The store pointer is cleared last, so a callback made during the base teardown would still
    // find the store.
    void TearDown() override {
        MetaRegistered::TearDown();
        gStore = nullptr;
    }
    // Frees every description (the running build "ends") and registers again, as a new build would.
    void Restart() {
        // Every description pointer taken earlier is dead after this and has to be described or
        // looked up again. mStore is left alone, which is how a layout saved by the "old build"
        // can be found by the new one.
        MetaFreeAllDescriptions();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
    }
    MemoryStore mStore;
};

// A run-time description with members of intrinsic types at the given offsets.
struct MemberShape {
    const char* name;
    // Offsets may repeat where only the description is examined: VersTestRecord puts two strings
    // at 8.
    int32_t offset;
    MetaClassDescription* type;
    uint32_t flags;
};

// Builds and publishes in one go. A builder error is recorded as a test failure, but the
// description is still returned. Tests that read or write real objects pass a lifetime table as
// well; those that only look at the layout leave it null.
MetaClassDescription* Describe(const char* name, uint32_t size, std::initializer_list<MemberShape> members,
                               uint32_t flags = 0, const MetaLifetimeTable* lifetime = nullptr) {
    MetaClassDescription* d = MetaClassDescription::NewRuntime(name, size);
    MetaDescriptionBuilder b(*d);
    b.AddFlags(flags);
    if (lifetime) b.Lifetime(lifetime);
    for (const MemberShape& m : members) b.Member(m.name, m.offset, m.type, m.flags);
    EXPECT_TRUE(b.Ok());
    d->Publish();
    return d;
}

// The CRC of one member entry as the version CRC folds it.
uint32_t FoldMember(uint32_t crc, const char* name, const MetaClassDescription* type, bool blocked) {
    // From the inside out: the name, the 8-byte hash of the type, one byte for blocked, and the
    // 4-byte version CRC of the member's type. Through that last part a change deep inside a type
    // reaches the types that hold it.
    return Crc32(Crc32(Crc32(Crc32(crc, Text(name)), LE64(type->mHash)), Bytes{uint8_t(blocked ? 1 : 0)}),
                 LE32(MetaGetVersionInfo(const_cast<MetaClassDescription*>(type))->mVersionCrc));
}

// ---- Version CRCs ---------------------------------------------------------------------------------------

TEST_F(VersionInfoTest, CrcFoldsBlockingThenEachSerializedMember) {
    MetaClassDescription* i32 = TypeDescriptionOf<int>();
    MetaClassDescription* str = TypeDescriptionOf<String>();

    // A type without members folds its hash; int32 is stored without a block.
    EXPECT_EQ(MetaGetVersionInfo(i32)->mVersionCrc, Crc32(Crc32(0, LE32(0)), LE64(i32->mHash)));
    EXPECT_FALSE(MetaGetVersionInfo(i32)->mbBlocked);
    // A String is stored in a block, so its first folded word is 0xFFFFFFFF where the unblocked
    // int has 0.
    EXPECT_EQ(MetaGetVersionInfo(str)->mVersionCrc, Crc32(Crc32(0, LE32(0xFFFFFFFF)), LE64(str->mHash)));

    MetaClassDescription* hidden =
        Describe("VersTestOnlyHidden", 4, {{"mSecret", 0, i32, MetaFlag_NotSerialized}});
    EXPECT_EQ(MetaGetVersionInfo(hidden)->mVersionCrc, Crc32(0, LE32(0xFFFFFFFF)))
        << "only the blocked word: the hash is folded only for types without members";
    EXPECT_TRUE(MetaGetVersionInfo(hidden)->mMembers.empty());

    // One member for each case: an int without a block, a string in a block, an int left out of
    // the stream, and a string whose flag takes its block away. Three of the four reach the CRC
    // and mMembers, so mUnblocked ends up at index 2.
    MetaClassDescription* record = Describe("VersTestRecord", 48,
                                            {{"mA", 0, i32, 0},
                                             {"mName", 8, str, 0},
                                             {"mB", 40, i32, MetaFlag_NotSerialized},
                                             {"mUnblocked", 8, str, MetaFlag_NoBlock}});
    const SerializedVersionInfo* info = MetaGetVersionInfo(record);
    uint32_t expected = Crc32(0, LE32(0xFFFFFFFF));
    expected = FoldMember(expected, "mA", i32, false);
    expected = FoldMember(expected, "mName", str, true);
    expected = FoldMember(expected, "mUnblocked", str, false);
    EXPECT_EQ(info->mVersionCrc, expected);
    ASSERT_EQ(info->mMembers.size(), 3u);
    EXPECT_EQ(info->mMembers[1].mName, "mName");
    EXPECT_EQ(info->mMembers[1].mTypeName, "String");
    EXPECT_EQ(info->mMembers[1].mTypeSymbolCrc, str->mHash);
    EXPECT_EQ(info->mMembers[1].mSize, uint32_t(sizeof(String)));
    EXPECT_TRUE(info->mMembers[1].mbBlocked);
    EXPECT_FALSE(info->mMembers[2].mbBlocked);
    EXPECT_EQ(info->mSize, 48u);
    EXPECT_EQ(MetaGetVersionInfo(record), info) << "built once, then cached";
}

TEST_F(VersionInfoTest, AddingAMemberChangesTheCrcOfTheTypeAndOfEveryTypeHoldingIt) {
    MetaClassDescription* i32 = TypeDescriptionOf<int>();
    // Kept as plain numbers, since the records they come from do not outlive Restart.
    uint32_t innerBefore, outerBefore;
    {
        MetaClassDescription* inner = Describe("VersTestInner", 8, {{"mA", 0, i32, 0}});
        MetaClassDescription* outer = Describe("VersTestOuter", 8, {{"mInner", 0, inner, 0}});
        innerBefore = MetaGetVersionInfo(inner)->mVersionCrc;
        outerBefore = MetaGetVersionInfo(outer)->mVersionCrc;
    }
    Restart();
    MetaClassDescription* inner = Describe("VersTestInner", 8, {{"mA", 0, i32, 0}, {"mB", 4, i32, 0}});
    // Described exactly as before the restart, so a different CRC can only come from the inner
    // type.
    MetaClassDescription* outer = Describe("VersTestOuter", 8, {{"mInner", 0, inner, 0}});
    EXPECT_NE(MetaGetVersionInfo(inner)->mVersionCrc, innerBefore);
    EXPECT_NE(MetaGetVersionInfo(outer)->mVersionCrc, outerBefore);
}

TEST_F(VersionInfoTest, SymbolHasItsFixedCrc) {
    const SerializedVersionInfo* info = MetaGetVersionInfo(TypeDescriptionOf<Symbol>());
    EXPECT_EQ(info->mVersionCrc, 0x8472F3D3u);
    EXPECT_EQ(info->mTypeSymbolCrc, Symbol("Symbol").mCrc64);
}

TEST_F(VersionInfoTest, ATypeThatHoldsItselfGetsARecord) {
    MetaClassDescription* self = MetaClassDescription::NewRuntime("VersTestSelf", 8);
    MetaDescriptionBuilder b(*self);
    // Using the description inside itself closes a loop: building the record of self asks for the
    // record of self. The build has to notice this and not recurse without end.
    b.Member("mNext", 0, self);
    self->Publish();
    const SerializedVersionInfo* info = MetaGetVersionInfo(self);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->mMembers.size(), 1u);
    EXPECT_EQ(info->mMembers[0].mVersionCrc, 0u) << "met again while being built: its unfinished record";
}

// ---- File names -----------------------------------------------------------------------------------------

TEST_F(VersionInfoTest, FileNamesSpellTheTypeAndTheCrcInBase36) {
    // FileName is given only a hash, so a type has to be described before its name can be spelled.
    Describe("Map<Symbol,int>", 16, {});
    // Looked up below as "Tool::Thing<int*>": the leading "class " and the space before the star
    // do not count towards the hash.
    Describe("class Tool::Thing<int *>", 16, {});
    // Characters such as '<', '>', ':' and '*' each become '_', while the comma stays. In base 36
    // the CRC 35 is the single digit z, 36 is 10, and 0 still gives one digit. The raw form keeps
    // the space before the star, which becomes a third '_' at the end.
    const struct {
        const char* typeName;
        uint32_t crc;
        bool raw;
        const char* fileName;
    } cases[] = {
        {"Map<Symbol,int>", 35, false, "Map_Symbol,int_(z).vers"},
        {"Map<Symbol,int>", 0, false, "Map_Symbol,int_(0).vers"},
        {"Map<Symbol,int>", 0xFFFFFFFF, false, "Map_Symbol,int_(1z141z3).vers"},
        {"Tool::Thing<int*>", 36, false, "Tool__Thing_int__(10).vers"},
        {"Tool::Thing<int*>", 36, true, "Tool__Thing_int___(10).vers"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerializedVersionInfo::FileName(Symbol(c.typeName).mCrc64, c.crc, c.raw), c.fileName)
            << c.typeName << " raw " << c.raw;
    // A hash that belongs to no described type gives an empty name, not a name made from the
    // number.
    EXPECT_EQ(SerializedVersionInfo::FileName(Symbol("VersTestUnknown").mCrc64, 1, false), "");
}

// ---- Stored layouts -------------------------------------------------------------------------------------

TEST_F(VersionInfoTest, SavedLayoutIsFoundAgainAndCached) {
    MetaClassDescription* record = Describe("VersTestSaved", 48,
                                            {{"mA", 0, TypeDescriptionOf<int>(), 0},
                                             {"mName", 8, TypeDescriptionOf<String>(), 0}});
    SerializedVersionInfo* info = MetaGetVersionInfo(record);
    ASSERT_TRUE(info->Save());
    const String fileName = SerializedVersionInfo::FileName(record->mHash, info->mVersionCrc, false);
    ASSERT_EQ(mStore.files.count(fileName.c_str()), 1u);
    EXPECT_FALSE(info->Save()) << "a name some location holds is left alone";

    const SerializedVersionInfo* stored = SerializedVersionInfo::FindStored(record->mHash, info->mVersionCrc);
    ASSERT_NE(stored, nullptr);
    // The record built from the live description does not answer FindStored; the first request
    // really opens the file.
    EXPECT_EQ(mStore.opens, 1);
    EXPECT_EQ(stored->mFileName, fileName);
    EXPECT_EQ(stored->mTypeSymbolCrc, info->mTypeSymbolCrc);
    EXPECT_EQ(stored->mVersionCrc, info->mVersionCrc);
    EXPECT_EQ(stored->mSize, info->mSize);
    EXPECT_EQ(stored->mbBlocked, info->mbBlocked);
    ASSERT_EQ(stored->mMembers.size(), 2u);
    // These values come from the file's bytes, so the loop checks writing and reading together.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(stored->mMembers[i].mName, info->mMembers[i].mName);
        EXPECT_EQ(stored->mMembers[i].mTypeName, info->mMembers[i].mTypeName);
        EXPECT_EQ(stored->mMembers[i].mTypeSymbolCrc, info->mMembers[i].mTypeSymbolCrc);
        EXPECT_EQ(stored->mMembers[i].mbBlocked, info->mMembers[i].mbBlocked);
        EXPECT_EQ(stored->mMembers[i].mSize, info->mMembers[i].mSize);
        EXPECT_EQ(stored->mMembers[i].mVersionCrc, info->mMembers[i].mVersionCrc);
    }
    EXPECT_EQ(SerializedVersionInfo::FindStored(record->mHash, info->mVersionCrc), stored);
    EXPECT_EQ(mStore.opens, 1) << "a found layout is answered without touching files";
}

TEST_F(VersionInfoTest, SavingWithoutAToolLocationWritesNothing) {
    mStore.hasToolMeta = false;
    MetaClassDescription* record = Describe("VersTestNoTool", 4, {{"mA", 0, TypeDescriptionOf<int>(), 0}});
    EXPECT_FALSE(MetaGetVersionInfo(record)->Save());
    EXPECT_TRUE(mStore.files.empty());
}

TEST_F(VersionInfoTest, FailedRequestsKeepNothingAndSearchAgain) {
    MetaClassDescription* record = Describe("VersTestBad", 4, {{"mA", 0, TypeDescriptionOf<int>(), 0}});
    // Not the real CRC of the type. It goes into both the file name and the request, so the search
    // reaches the bytes of each case.
    const uint32_t crc = 1234;
    const std::string fileName = SerializedVersionInfo::FileName(record->mHash, crc, false).c_str();
    // A first word of 0xFFFFFFFF announces a format number, and a body without it is format 0,
    // which begins with a text, here an empty one. The huge case claims 0x10000000 members with 40
    // bytes left, so the count has to be checked against the remaining bytes before it is
    // believed.
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"no file", {}},
        {"not a stream", Text("junk")},
        {"format 2", FileOf(LE32(0xFFFFFFFF) + LE32(2))},
        {"cut short", FileOf(LE32(0xFFFFFFFF) + LE32(1) + LE64(record->mHash))},
        {"a member count beyond the bytes left",
         FileOf(LE32(0xFFFFFFFF) + LE32(1) + LE64(record->mHash) + LE32(crc) + LE32(4) + Bytes{'1'} +
                LE32(0x10000000) + Bytes(40, 0))},
        {"a format-0 type that names nothing", FileOf(LE32(0) + StoredString("VersTestNobody") + LE32(crc) + LE32(4) +
                                                      Bytes{'1'} + LE32(0))},
    };
    // The errors reported for these files are expected, so they are kept out of the test output.
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        // Each case starts from an empty store; empty bytes mean that no file is put in at all.
        mStore.files.clear();
        if (!c.file.empty()) mStore.files[fileName] = c.file;
        const int opensBefore = mStore.opens;
        // Asked twice on purpose: only a success may be answered from memory, so both calls have
        // to go to the store.
        EXPECT_EQ(SerializedVersionInfo::FindStored(record->mHash, crc), nullptr) << c.what;
        EXPECT_EQ(SerializedVersionInfo::FindStored(record->mHash, crc), nullptr) << c.what;
        EXPECT_GE(mStore.opens - opensBefore, 2) << c.what << ": searched again";
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(VersionInfoTest, OlderBodiesNameTypesByText) {
    // Has to be described, because the old name D3DTexture in the file is resolved to this type.
    Describe("RxTexture", 8, {});
    MetaClassDescription* record = Describe("VersTestOld", 16, {});
    const uint32_t crc = 77;
    // Format 0: an unused text, the type by name, fields 4 to 7, members with type names; the member names
    // of the old render type and of a type no one knows.
    const Bytes body = StoredString("junk") + StoredString("VersTestOld") + LE32(crc) + LE32(16) + Bytes{'1'} +
                       LE32(3) + StoredString("mA") + StoredString("int32") + LE32(4) + Bytes{'0'} + LE32(5) +
                       StoredString("mTexture") + StoredString("D3DTexture") + LE32(8) + Bytes{'1'} + LE32(6) +
                       StoredString("mGone") + StoredString("VersTestNobody") + LE32(2) + Bytes{'1'} + LE32(7);
    mStore.files[SerializedVersionInfo::FileName(record->mHash, crc, false).c_str()] = FileOf(body);

    const SerializedVersionInfo* stored = SerializedVersionInfo::FindStored(record->mHash, crc);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->mTypeSymbolCrc, record->mHash);
    EXPECT_EQ(stored->mSize, 16u);
    ASSERT_EQ(stored->mMembers.size(), 3u);
    // The file says "int32", which resolves to the same type as int.
    EXPECT_EQ(stored->mMembers[0].mTypeSymbolCrc, TypeDescriptionOf<int>()->mHash);
    EXPECT_FALSE(stored->mMembers[0].mbBlocked);
    // After its two names a member stores its size, a blocked digit and its version CRC: for mA
    // these are 4, '0' and 5.
    EXPECT_EQ(stored->mMembers[0].mVersionCrc, 5u);
    EXPECT_EQ(stored->mMembers[1].mTypeSymbolCrc, Symbol("RxTexture").mCrc64);
    // An unknown member type gets the hash 0 and the layout still loads with the member's other
    // fields kept. An unknown name for the type itself, as in the test above, makes the whole
    // request fail.
    EXPECT_EQ(stored->mMembers[2].mTypeSymbolCrc, 0u);
    EXPECT_EQ(stored->mMembers[2].mSize, 2u);
}

// ---- Remapping through a stored layout ------------------------------------------------------------------

struct RecordV1 {
    // mA and mB are in both versions but in swapped order, so reading by position instead of by
    // name would mix them up.
    int32_t mA = 0;
    String mGone;
    float mB = 0.0f;
    bool mChanged = false;
    // An int16 that meets an int8 in the new layout: a narrowing the reader refuses.
    int16_t mRefused = 0;
};

struct RecordV2 {
    float mB = 0.0f;
    int32_t mA = 0;
    // Has no counterpart in the old file; the text shows whether the read left it alone.
    String mNew = "constructed";
    int32_t mChanged = 0;
    int8_t mRefused = 0;
};

// Leaving mRefused out of the description keeps it out of the stream and the saved layout, so that
// read has no conversion to refuse. The struct and its size are the same either way.
MetaClassDescription* DescribeV1(bool withRefused) {
    if (withRefused)
        return Describe("VersTestRemap", sizeof(RecordV1),
                        {{"mA", offsetof(RecordV1, mA), TypeDescriptionOf<int>(), 0},
                         {"mGone", offsetof(RecordV1, mGone), TypeDescriptionOf<String>(), 0},
                         {"mB", offsetof(RecordV1, mB), TypeDescriptionOf<float>(), 0},
                         {"mChanged", offsetof(RecordV1, mChanged), TypeDescriptionOf<bool>(), 0},
                         {"mRefused", offsetof(RecordV1, mRefused), TypeDescriptionOf<short>(), 0}},
                        0, MetaLifetimeOf<RecordV1>());
    return Describe("VersTestRemap", sizeof(RecordV1),
                    {{"mA", offsetof(RecordV1, mA), TypeDescriptionOf<int>(), 0},
                     {"mGone", offsetof(RecordV1, mGone), TypeDescriptionOf<String>(), 0},
                     {"mB", offsetof(RecordV1, mB), TypeDescriptionOf<float>(), 0},
                     {"mChanged", offsetof(RecordV1, mChanged), TypeDescriptionOf<bool>(), 0}},
                    0, MetaLifetimeOf<RecordV1>());
}

// The same type name as DescribeV1, hence the same hash; only the version CRC tells the two apart.
// The two can therefore not be registered together, and callers restart in between.
MetaClassDescription* DescribeV2() {
    return Describe("VersTestRemap", sizeof(RecordV2),
                    {{"mB", offsetof(RecordV2, mB), TypeDescriptionOf<float>(), 0},
                     {"mA", offsetof(RecordV2, mA), TypeDescriptionOf<int>(), 0},
                     {"mNew", offsetof(RecordV2, mNew), TypeDescriptionOf<String>(), 0},
                     {"mChanged", offsetof(RecordV2, mChanged), TypeDescriptionOf<int>(), 0},
                     {"mRefused", offsetof(RecordV2, mRefused), TypeDescriptionOf<signed char>(), 0}},
                    0, MetaLifetimeOf<RecordV2>());
}

TEST_F(VersionInfoTest, ReadingAnOlderLayoutRemapsMembersByName) {
    for (bool withRefused : {false, true}) {
        // The second round would otherwise find the new layout of the first still registered under
        // the same name.
        Restart();
        MetaClassDescription* v1 = DescribeV1(withRefused);
        RecordV1 written;
        written.mA = 41;
        written.mGone = "dropped in the new layout";
        written.mB = 0.25f;
        written.mChanged = true;
        written.mRefused = 9;
        const Bytes file = WriteObject(&written, v1);
        // Has to happen before the restart, while the old description is alive. Without the saved
        // layout the read below could not succeed.
        ASSERT_TRUE(MetaGetVersionInfo(v1)->Save());

        // The next build: the same type name with another layout.
        Restart();
        MetaClassDescription* v2 = DescribeV2();
        // If the two CRCs were equal, the remapping would never be tried and the test would prove
        // nothing.
        ASSERT_NE(MetaGetVersionInfo(v2)->mVersionCrc, TableOf(file)[0].mVersionCrc);

        RecordV2 read;
        MetaStream stream;
        ASSERT_TRUE(stream.Open(StreamOf(file), eMetaStream_Read, nullptr));
        EXPECT_FALSE(stream.mRuntimeFlags & MetaStreamFlag_VersionsMatch);
        testing::internal::CaptureStderr();
        // Run on the open stream directly, because its flags and position are examined afterwards.
        const int32_t result = MetaPerformOperation(&read, v2, nullptr, MetaOperation_StreamMembers, &stream);
        testing::internal::GetCapturedStderr();
        // One refused member makes the whole result a failure, yet the values checked below are
        // the same in both rounds: the other members are read all the same.
        EXPECT_EQ(result, withRefused ? eMetaOp_Fail : eMetaOp_Succeed) << "refused conversion: " << withRefused;
        EXPECT_EQ(read.mA, 41);
        EXPECT_EQ(read.mB, 0.25f);
        EXPECT_EQ(read.mNew, "constructed") << "a new member keeps its constructed value";
        EXPECT_EQ(read.mChanged, 1) << "bool converted into int32";
        // The written 9 would fit into an int8, so the refusal goes by the types and not by the
        // value.
        EXPECT_EQ(read.mRefused, 0);
        EXPECT_TRUE(stream.mRuntimeFlags & MetaStreamFlag_MemberConverted);
        // The bytes of mGone, and of mRefused in the second round, have to be skipped even though
        // no member takes them. Otherwise whatever follows in the stream would be read from the
        // wrong place.
        EXPECT_EQ(stream.StreamPosition(), stream.StreamSize()) << "every stored member is consumed";
        EXPECT_FALSE(stream.ReadFailed());
    }
}

TEST_F(VersionInfoTest, WithoutTheStoredLayoutAChangedVersionIsNotRead) {
    MetaClassDescription* v1 = DescribeV1(false);
    RecordV1 written;
    written.mA = 5;
    const Bytes file = WriteObject(&written, v1);
    // No Save came before this, so the old layout is lost and there is nothing to remap through.
    Restart();
    MetaClassDescription* v2 = DescribeV2();
    RecordV2 read;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadObject(file, &read, v2), eMetaOp_Fail);
    testing::internal::GetCapturedStderr();
    // Still the constructed 0 and not the written 5: the refused read leaves the value alone.
    EXPECT_EQ(read.mA, 0);
}

// A nested stream has its own header: its format version and whether its versions all match belong to it,
// not to the stream around it. An outer object of a changed layout, read after a nested stream whose
// versions match, is refused just as it is without the nested stream.
TEST_F(VersionInfoTest, ANestedStreamLeavesTheOuterVersionStateAsItWas) {
    MetaClassDescription* v1 = DescribeV1(false);
    RecordV1 written;
    written.mA = 5;
    written.mB = 0.25f;
    // The nested stream is written first, so its header is read and left behind before the outer
    // record is reached.
    const Bytes file = WriteFile([&](MetaStream& s) {
        ASSERT_TRUE(s.BeginNestedStream());
        Symbol inner("inner");
        EXPECT_TRUE(s.ValueSymbol(&inner));
        s.EndNestedStream();
        EXPECT_EQ(MetaPerformOperation(&written, v1, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
    });
    Restart();
    MetaClassDescription* v2 = DescribeV2();
    TypeDescriptionOf<Symbol>(); // built, so the nested table's entry is known

    MetaStream stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), eMetaStream_Read, nullptr));
    ASSERT_FALSE(stream.mRuntimeFlags & MetaStreamFlag_VersionsMatch);
    stream.mStreamVersion = 3; // stands for an older outer file: the nested header must not replace it
    ASSERT_TRUE(stream.BeginNestedStream());
    EXPECT_TRUE(stream.mRuntimeFlags & MetaStreamFlag_VersionsMatch) << "the nested table lists Symbol only";
    EXPECT_EQ(stream.mStreamVersion, 5);
    Symbol inner;
    EXPECT_TRUE(stream.ValueSymbol(&inner));
    // Ending the nested stream has to bring back both the flag and the version that were in force
    // before it began.
    stream.EndNestedStream();
    EXPECT_FALSE(stream.mRuntimeFlags & MetaStreamFlag_VersionsMatch);
    EXPECT_EQ(stream.mStreamVersion, 3);
    // Ends the pretence, so the outer object is read in the format it was written in.
    stream.mStreamVersion = 5;

    RecordV2 read;
    testing::internal::CaptureStderr();
    // Had the nested stream's matching flag leaked out, the old bytes would be taken for the new
    // layout, and mB, which now comes first, would receive the bits of the old mA.
    EXPECT_EQ(MetaPerformOperation(&read, v2, nullptr, MetaOperation_StreamMembers, &stream), eMetaOp_Fail);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read.mA, 0);
    EXPECT_EQ(read.mB, 0.0f);
}

} // namespace verstest

// ---- Through the resource locations ---------------------------------------------------------------------

namespace verstest {

class VersionInfoLocationsTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(mFolder.Ok());
        // Gives a root with no saving place under it; a test that needs one calls AddToolMeta.
        mpRoot = ResourceLocations::Initialize();
        ASSERT_NE(mpRoot, nullptr);
    }
    void TearDown() override {
        // The locations go first, then the directories behind them, and the base teardown comes
        // last.
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        MetaRegistered::TearDown();
    }
    // The folder as the "<Tool>/Meta/" location, hung under the root.
    void AddToolMeta() {
        Ptr<ResourceConcreteLocation> location =
            ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Tool>/Meta/"), mFolder.Path().c_str(), true);
        ASSERT_TRUE(location);
        // Hanging the folder under the root is what makes it reachable for saving and searching;
        // creating the location alone is not enough for this fixture.
        ASSERT_TRUE(mpRoot->AddChild(Symbol("Meta"), 0, location.Get()));
    }
    TestFolder mFolder;
    ResourceLogicalLocation* mpRoot = nullptr;
};

TEST_F(VersionInfoLocationsTest, WithoutLocationsNothingIsFoundOrSaved) {
    // AddToolMeta is not called here, so Save has nowhere to write and the search has nowhere to
    // look.
    MetaClassDescription* record = Describe("VersTestNowhere", 4, {{"mA", 0, TypeDescriptionOf<int>(), 0}});
    SerializedVersionInfo* info = MetaGetVersionInfo(record);
    EXPECT_FALSE(info->Save());
    EXPECT_EQ(SerializedVersionInfo::FindStored(record->mHash, info->mVersionCrc), nullptr);
}

TEST_F(VersionInfoLocationsTest, LayoutsAreSavedIntoToolMetaAndFoundWhereverTheyLie) {
    AddToolMeta();
    MetaClassDescription* record = Describe("VersTestOnDisk", 48,
                                            {{"mA", 0, TypeDescriptionOf<int>(), 0},
                                             {"mName", 8, TypeDescriptionOf<String>(), 0}});
    SerializedVersionInfo* info = MetaGetVersionInfo(record);
    ASSERT_TRUE(info->Save());
    const String fileName = SerializedVersionInfo::FileName(record->mHash, info->mVersionCrc, false);
    // Looks at the folder itself, so a layout held only in memory would not pass.
    ASSERT_TRUE(mFolder.Has(fileName.c_str()));
    EXPECT_FALSE(info->Save()) << "already held by a location";

    const SerializedVersionInfo* stored = SerializedVersionInfo::FindStored(record->mHash, info->mVersionCrc);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->mMembers.size(), 2u);
    EXPECT_EQ(stored->mMembers[1].mName, "mName");
    EXPECT_EQ(stored->mFileName, fileName);
}

TEST_F(VersionInfoLocationsTest, StreamsOpenByTextualAddress) {
    AddToolMeta();
    const std::string path = mFolder.Join("by-address.bin");
    {
        // The writer lives in its own scope and is closed before the reader opens the same path.
        MetaStream writer;
        ASSERT_TRUE(writer.OpenAddress(ResourceAddressString(path.c_str()), eMetaStream_Write, nullptr));
        String text = "on disk";
        writer.ValueString(&text);
        // 31 bytes in all: 20 ahead of the content, a 4-byte length and the 7 characters of "on
        // disk".
        EXPECT_EQ(writer.Close(), 20u + 4 + 7);
    }
    MetaStream reader;
    ASSERT_TRUE(reader.OpenAddress(ResourceAddressString(path.c_str()), eMetaStream_Read, nullptr));
    String text;
    EXPECT_TRUE(reader.ValueString(&text));
    EXPECT_EQ(text, "on disk");

    // A bare name that leads to no location fails to open and does not yield an empty stream.
    MetaStream nowhere;
    EXPECT_FALSE(nowhere.OpenAddress(ResourceAddressString("no-location.bin"), eMetaStream_Read, nullptr));
}

} // namespace verstest

namespace verstest {

TEST_F(VersionInfoTest, ThreadsAskingAtOnceShareOneRecord) {
    MetaClassDescription* inner = Describe("VersTestSharedInner", 8, {{"mA", 0, TypeDescriptionOf<int>(), 0}});
    MetaClassDescription* outer = Describe("VersTestSharedOuter", 8, {{"mInner", 0, inner, 0}});
    constexpr int kThreads = 8;
    const SerializedVersionInfo* seen[kThreads] = {};
    // Holds the threads back until all eight have arrived, so that their first requests overlap as
    // much as possible.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Even threads ask for the inner type and odd ones for the outer, whose record needs
            // the inner one, so both groups meet at the same unfinished work. Each thread writes
            // only its own slot, and the joins below make the slots readable without a lock.
            seen[i] = MetaGetVersionInfo(i % 2 ? outer : inner);
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(seen[i], MetaGetVersionInfo(i % 2 ? outer : inner));
    // The outer record must have folded the finished CRC of the inner type, not the 0 that a
    // record still being built would show.
    EXPECT_EQ(MetaGetVersionInfo(outer)->mMembers[0].mVersionCrc, MetaGetVersionInfo(inner)->mVersionCrc);
}

} // namespace verstest
