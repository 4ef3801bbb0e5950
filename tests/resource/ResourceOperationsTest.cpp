/*
 * Runs the resource operations on real files in test folders: loading, saving, copying, deleting,
 * embedded members and saving in the background. Small types are described to the meta system,
 * their objects are turned into bytes by the engine's own writer, and those bytes are put into a
 * folder. Mounting the folder below the location root then lets a handle load them by name. A
 * folder's files are listed when it is mounted, so a test writes its files first. A shared global
 * makes a write fail at a chosen point, and the console's lines are collected so that reports of
 * failed loads can be checked.
 */
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// ---- A small described resource type -------------------------------------------------------------------

struct OpsTestRes {
    int32_t mValue = 0;
    String mText;
};

// Embedded resources: two members that are, one whose type is never serialized, one plain member.
struct OpsTestInner {
    int32_t mValue = 0;
};
struct OpsTestHidden {
    int32_t mValue = 0;
};
struct OpsTestHolder {
    OpsTestInner mA;
    int32_t mPlain = 0;
    OpsTestInner mB;
    OpsTestHidden mC;
};

namespace {

// Where a write of OpsTestRes is made to fail.
enum WriteFailure { eNoFailure, eFailBeforeWriting, eFailAfterWriting, eFailInFinish };
// Global because the stream operations below are plain functions with no place for test state.
// Fixture bytes are made through those same operations, so a test has to put this back to
// eNoFailure before it calls StoredTestRes again. SetUp resets it for the next test.
WriteFailure gWriteFailure = eNoFailure;
// The names handed to the AssignName operation, in the order they came. The copy test reads the
// last one.
std::vector<std::string> gAssignedNames;

// Valid only for the two stream operations, where the user data is the stream. In
// AssignTestResName the same parameter is a String.
bool Writing(void* userData) { return static_cast<MetaStream*>(userData)->mMode == eMetaStream_Write; }

// Failing before writing leaves the stream without the members; failing afterwards reports an
// error although the bytes are already there, so a saver that looked only at the bytes would be
// fooled. Reads pass through in either case, which the copy test needs: its source must still load
// while the save is set to fail.
int32_t StreamTestRes(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    if (Writing(userData) && gWriteFailure == eFailBeforeWriting) return eMetaOp_Fail;
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (Writing(userData) && gWriteFailure == eFailAfterWriting) return eMetaOp_Fail;
    return result;
}

// The latest failure point: the members have been streamed without an error, and the write is
// turned down at the closing step.
int32_t FinishTestRes(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    if (Writing(userData) && gWriteFailure == eFailInFinish) return eMetaOp_Fail;
    return MetaDefaultStreamFinish(object, type, member, userData);
}

// Only notes the name and does not change the object, so the stored bytes do not depend on the
// name given.
int32_t AssignTestResName(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    gAssignedNames.push_back(static_cast<String*>(userData)->c_str());
    return eMetaOp_Succeed;
}

} // namespace

template <>
struct MetaTypeName<OpsTestRes> {
    static constexpr auto kName = MetaName("OpsTestRes");
};
template <>
struct MetaTypeSetUp<OpsTestRes> {
    // Two of the three operations wrap the default ones and add the chosen failure. The third
    // records names.
    static void Describe(MetaTypeBuilder<OpsTestRes>& b) {
        b.Extension("testres");
        b.Member("mValue", &OpsTestRes::mValue);
        // Has to stay the last member: the test of corrupt files counts back from the end of the
        // stored bytes to reach the four bytes in front of this text.
        b.Member("mText", &OpsTestRes::mText);
        b.Operation(MetaOperation_StreamMembers, &StreamTestRes);
        b.Operation(MetaOperation_StreamFinish, &FinishTestRes);
        b.Operation(MetaOperation_AssignName, &AssignTestResName);
    }
};
template <>
struct MetaTypeName<OpsTestInner> {
    static constexpr auto kName = MetaName("OpsTestInner");
};
template <>
struct MetaTypeSetUp<OpsTestInner> {
    static void Describe(MetaTypeBuilder<OpsTestInner>& b) { b.Member("mValue", &OpsTestInner::mValue); }
};
template <>
struct MetaTypeName<OpsTestHidden> {
    static constexpr auto kName = MetaName("OpsTestHidden");
};
template <>
struct MetaTypeSetUp<OpsTestHidden> {
    static void Describe(MetaTypeBuilder<OpsTestHidden>& b) {
        // This flag is why mC of the holder gets no record of its own, although the member itself
        // is marked as embedded.
        b.AddFlags(MetaFlag_NotSerialized);
        b.Member("mValue", &OpsTestHidden::mValue);
    }
};
template <>
struct MetaTypeName<OpsTestHolder> {
    static constexpr auto kName = MetaName("OpsTestHolder");
};
template <>
struct MetaTypeSetUp<OpsTestHolder> {
    // Covers each outcome for a member: mA and mB are marked and become records, mPlain is not
    // marked, and mC is marked but has a type that is not serialized. The last two must be left
    // out.
    static void Describe(MetaTypeBuilder<OpsTestHolder>& b) {
        b.Extension("testholder");
        b.Member("mA", &OpsTestHolder::mA, MetaMemberFlag_EmbeddedResource);
        b.Member("mPlain", &OpsTestHolder::mPlain);
        b.Member("mB", &OpsTestHolder::mB, MetaMemberFlag_EmbeddedResource);
        b.Member("mC", &OpsTestHolder::mC, MetaMemberFlag_EmbeddedResource);
    }
};

namespace resourceoperationstest {

MetaClassDescription* TestResType() { return TypeDescriptionOf<OpsTestRes>(); }

// A copy of one console line. The texts are copied into strings so that they stay valid after the
// listener returns.
struct ConsoleLine {
    std::string text;
    std::string channel;
    int32_t level;
};

// The bytes of an object as the engine's writer stores it.
std::string StoredBytes(void* object, MetaClassDescription* type) {
    // No file is involved: the object is written to a memory stream. A null stream gives an empty
    // string, so a failed fixture shows up as empty content in the comparisons that follow.
    const Ptr<DataStream> stream = SerializeResourceToMemory(object, type, ResourceAddress(Symbol("fixture")), false);
    std::string bytes;
    if (!stream) return bytes;
    bytes.resize(stream->GetSize());
    // One read from offset 0 for the full size. The string must already have that size, because
    // the read writes straight into its buffer.
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    EXPECT_TRUE(stream->Read(op));
    // Cut to the bytes really read, so a short read gives a shorter string and not one padded with
    // zeros.
    bytes.resize(op.mTransferred);
    return bytes;
}

// Used both to fill a folder and as the expected content after a save. That works because the
// writer gives the same bytes for the same values; anything in the format that varied from run to
// run would break these comparisons.
std::string StoredTestRes(int32_t value, const char* text) {
    OpsTestRes res;
    res.mValue = value;
    res.mText = text;
    return StoredBytes(&res, TestResType());
}

class ResourceOperationsTest : public ::testing::Test {
protected:
    // The console is replaced before the resource system starts, so lines written during start-up
    // are collected as well. The globals are reset here because they outlive the fixture.
    void SetUp() override {
        ASSERT_TRUE(mFolderA.Ok() && mFolderB.Ok());
        gWriteFailure = eNoFailure;
        gAssignedNames.clear();
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &ResourceOperationsTest::OnLine));
        ConsoleBase::SetInstance(&mConsole);
        ASSERT_TRUE(ResourceSystem::Initialize());
    }
    // The reverse of SetUp: the system stops while the console is still in place, and the global
    // console pointer is cleared before the fixture, which owns the console, is destroyed. The
    // counts then show that no location and no directory was left behind.
    void TearDown() override {
        ResourceSystem::Shutdown();
        ConsoleBase::SetInstance(nullptr);
        EXPECT_FALSE(ResourceSystem::IsInitialized());
        EXPECT_EQ(ResourceLogicalLocation::GetCount(), 0u);
        EXPECT_EQ(ResourceDirectory::GetCount(), 0u);
    }

    // A line may come without a channel. It gets "-", because building a string from a null
    // pointer is undefined.
    void OnLine(const ConsoleLineBuffer::Line& line) {
        mLines.push_back({line.Text(), line.mChannel ? line.mChannel : "-", line.mLevel});
    }
    // The console line of a failed load of the name, level 0, channel "ResourceLocation": the name's text,
    // which a location holding it or the Symbol made from it gives.
    bool ReportedFailedLoad(const char* name) const {
        const std::string text = std::string("Could not read ") + name;
        for (const ConsoleLine& line : mLines)
            if (line.channel == "ResourceLocation" && line.level == 0 && line.text == text) return true;
        return false;
    }

    // Hangs the folder below the root under its own name; its files are read now.
    ResourceConcreteLocation* Mount(const TestFolder& folder, const char* name, int32_t priority) {
        return Mount(folder.Path(), name, priority);
    }
    // The name serves both as the location's name and as its key below the root. Null means that
    // no location could be made for the path, and the caller decides whether that is a failure.
    // The plain pointer stays good after the local Ptr is gone, since locations are deleted by the
    // shutdown and not by their reference count.
    ResourceConcreteLocation* Mount(const std::string& path, const char* name, int32_t priority) {
        const Ptr<ResourceConcreteLocation> location =
            ResourceConcreteLocation_Directory::FindOrCreate(Symbol(name), String(path.c_str()), false);
        if (!location) return nullptr;
        EXPECT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol(name), priority, location.Get()));
        return location.Get();
    }

    // Asking for the object is what loads it, so this is also the load step in the tests. The
    // pointer can change after a Revert or a reload and should be fetched again.
    static OpsTestRes* ObjectOf(const HandleBase& handle) { return static_cast<OpsTestRes*>(handle.GetObject()); }

    TestFolder mFolderA;
    TestFolder mFolderB;
    ConsoleBase mConsole;
    // Not emptied during a test, so a report proves something only for a name that has not failed
    // earlier in the same test.
    std::vector<ConsoleLine> mLines;
};

// ---------------------------------------------------------------------------------------------------------

TEST_F(ResourceOperationsTest, BareNameResolvesThroughTheTreeToAFolderAndLoads) {
    // "Both" is stored in each folder with different content, so the text that comes back tells
    // which folder was read. "Alpha" exists only in A and is found there although B, at 20, is
    // searched first.
    mFolderA.Write("Alpha.testres", StoredTestRes(7, "from A"));
    mFolderA.Write("Both.testres", StoredTestRes(1, "low"));
    mFolderB.Write("Both.testres", StoredTestRes(2, "high"));
    ResourceConcreteLocation* low = Mount(mFolderA, "A", 10);
    ResourceConcreteLocation* high = Mount(mFolderB, "B", 20);
    ASSERT_TRUE(low && high);

    // Names are matched without regard to letter case.
    for (const char* spelling : {"Alpha.testres", "alpha.TESTRES", "ALPHA.testres"}) {
        Handle<OpsTestRes> handle(spelling);
        OpsTestRes* object = ObjectOf(handle);
        ASSERT_NE(object, nullptr) << spelling;
        EXPECT_EQ(object->mValue, 7);
        EXPECT_EQ(object->mText, "from A");
        EXPECT_EQ(handle.GetLocation().Get(), low);
        EXPECT_EQ(handle.GetLocationAddress(), low->GetAddress());
        // The stored object is tiny, yet its size counts as at least 1 KB and does not round down
        // to nothing.
        EXPECT_GE(handle.GetHandleObjectInfo()->GetSizeKB(), 1u);
    }

    // The higher priority holds the name first.
    Handle<OpsTestRes> both("both.testres");
    ASSERT_NE(ObjectOf(both), nullptr);
    EXPECT_EQ(ObjectOf(both)->mText, "high");
    EXPECT_EQ(both.GetLocation().Get(), high);

    // An address in a named folder reads that folder, whatever the priorities say.
    Handle<OpsTestRes> inLow(low->GetAddress().Assign(Symbol("both.testres")));
    ASSERT_NE(ObjectOf(inLow), nullptr);
    EXPECT_EQ(ObjectOf(inLow)->mText, "low");
    EXPECT_EQ(inLow.GetLocation().Get(), low);
    // The record keeps the address it was asked for, with its folder, so it stays distinct from
    // the one made from the bare name, which led to the other folder.
    EXPECT_EQ(inLow.GetResourceAddress(), low->GetAddress().Assign(Symbol("both.testres")));
}

TEST_F(ResourceOperationsTest, StartUpTwiceChangesNothing) {
    // A second start must notice the first: it answers true and adds no second root.
    EXPECT_TRUE(ResourceSystem::Initialize());
    EXPECT_TRUE(ResourceSystem::IsInitialized());
    EXPECT_EQ(ResourceLogicalLocation::GetCount(), 1u) << "one root";
    EXPECT_EQ(MetaGetDefaultOperation(MetaOperation_LoadResource), &DefaultLoadResource);
    ResourceSystem::Shutdown();
    // Shutdown also takes back the default load operation, the handle table and the shared empty
    // record, so code that touches them afterwards meets the "not applicable" operation, no table
    // and a null record.
    EXPECT_EQ(MetaGetDefaultOperation(MetaOperation_LoadResource), &MetaOpNotApplicable);
    EXPECT_FALSE(HandleObjectInfoTable::Exists());
    EXPECT_EQ(HandleObjectInfo::EmptyRecord(), nullptr);
    // Started again so that tear-down finds the system in the state SetUp left it in.
    ASSERT_TRUE(ResourceSystem::Initialize());
}

// A stored file names its types by hash: the start-up type registration publishes the container
// descriptions (its last step), the meta core's small types, and the handle, mixer and constant value types
// that animations name, before anything asks for them by type.
TEST_F(ResourceOperationsTest, StartUpRegistrationPublishesTheContainerDescriptions) {
    // The descriptions made by SetUp have to go first, or the check at the end would succeed on
    // leftovers. Descriptions are freed only after the system that uses them has stopped.
    ResourceSystem::Shutdown();
    MetaFreeAllDescriptions();
    // The hash is taken from the exact text, so these spellings must match the registered ones
    // character for character, for example with no space in "unsignedint" or after a comma.
    const char* const names[] = {"DCArray<String>", "List<unsignedint>", "Map<Symbol,String,less<Symbol>>",
                                 "Set<Symbol,less<Symbol>>", "DCArray<PropertySet>", "DebugString",
                                 "EnumHTextAlignmentType", "TextAlignmentType", "Handle<EventStoragePage>",
                                 "Handle<LanguageRes>", "AnimationMixer<Handle<WalkBoxes>>", "SingleVector3Value",
                                 "SingleQuaternionValue"};
    // Shows that the names really are absent before registration, without which the second loop
    // would prove nothing.
    for (const char* name : names) EXPECT_EQ(MetaClassDescription::FindByHash(Symbol(name).mCrc64), nullptr) << name;
    InstallProgramTypeRegistration();
    MetaRegistration::RegisterAllTypes();
    RemoveProgramTypeRegistration();
    for (const char* name : names) EXPECT_NE(MetaClassDescription::FindByHash(Symbol(name).mCrc64), nullptr) << name;
    ASSERT_TRUE(ResourceSystem::Initialize());
}

// The handle keeps its record alive across the shutdown, while the location it was loaded from is
// deleted. A location pointer left in the record would dangle and be released under the next
// start-up.
TEST_F(ResourceOperationsTest, AHandleKeptAcrossARestartLetsGoOfItsLocation) {
    mFolderA.Write("Kept.testres", StoredTestRes(3, "kept"));
    ASSERT_NE(Mount(mFolderA, "A", 1), nullptr);
    Handle<OpsTestRes> kept("kept.testres");
    ASSERT_NE(ObjectOf(kept), nullptr);
    ASSERT_TRUE(kept.GetLocation());

    // The locations go with the shutdown; the record that outlives it names none of them.
    ResourceSystem::Shutdown();
    EXPECT_FALSE(kept.GetHandleObjectInfo()->GetLocation());
    ASSERT_TRUE(ResourceSystem::Initialize());
    ASSERT_NE(Mount(mFolderA, "A", 1), nullptr);
    kept.Clear(); // released under the new start-up's location services
    Handle<OpsTestRes> again("kept.testres");
    ASSERT_NE(ObjectOf(again), nullptr);
    EXPECT_EQ(ObjectOf(again)->mValue, 3);
}

// The two folders spell the extension differently, and the pattern finds both while leaving out
// the text file. Each name is returned in its folder's spelling, but a lookup by Symbol works in
// any letter case.
TEST_F(ResourceOperationsTest, NamesAreListedAsTheFoldersSpellThem) {
    mFolderA.Write("One.testres", StoredTestRes(1, ""));
    mFolderA.Write("notes.txt", "plain text");
    mFolderB.Write("TWO.TestRes", StoredTestRes(2, ""));
    ASSERT_TRUE(Mount(mFolderA, "A", 1) && Mount(mFolderB, "B", 2));

    ResourceNameSet names;
    ResourceLocations::GetNames(names, "*.testres");
    EXPECT_EQ(names, (ResourceNameSet{"One.testres", "TWO.TestRes"}));
    EXPECT_TRUE(ResourceLocations::Contains(Symbol("two.testres")));
    EXPECT_FALSE(ResourceLocations::Contains(Symbol("three.testres")));
}

TEST_F(ResourceOperationsTest, SaveWritesBackUnderTheStoredSpellingAndReloads) {
    mFolderA.Write("Alpha.testres", StoredTestRes(7, "old"));
    ASSERT_NE(Mount(mFolderA, "A", 1), nullptr);

    // Opened in capitals on purpose: the save must write to "Alpha.testres" and not create a
    // second file with the handle's spelling.
    Handle<OpsTestRes> handle("ALPHA.TESTRES");
    ASSERT_NE(ObjectOf(handle), nullptr);
    ObjectOf(handle)->mValue = 99;
    ObjectOf(handle)->mText = "new text";
    ASSERT_TRUE(handle.Save());

    EXPECT_EQ(mFolderA.Entries(), std::vector<std::string>{"Alpha.testres"}) << "one file, no temporary left";
    EXPECT_EQ(mFolderA.Read("Alpha.testres"), StoredTestRes(99, "new text"));

    // A fresh read of the file, not the object in memory.
    ObjectOf(handle)->mValue = 0;
    ASSERT_TRUE(handle.Revert());
    // Fetched again and not kept from before, because Revert may have replaced the object.
    ASSERT_NE(ObjectOf(handle), nullptr);
    EXPECT_EQ(ObjectOf(handle)->mValue, 99);
    EXPECT_EQ(ObjectOf(handle)->mText, "new text");
}

TEST_F(ResourceOperationsTest, FailedSerialisationLeavesTheOldFileWhole) {
    const std::string old = StoredTestRes(5, "keep me");
    mFolderA.Write("keep.testres", old);
    ASSERT_NE(Mount(mFolderA, "A", 1), nullptr);
    Handle<OpsTestRes> handle("keep.testres");
    ASSERT_NE(ObjectOf(handle), nullptr);
    // Much longer than the stored text, so a save that wrote straight into the file would change
    // its bytes or length even if it failed halfway.
    ObjectOf(handle)->mText = "a much longer text that would have replaced the old one";

    // Three points of failure: before the members, after them and in the closing step. After each,
    // the old bytes must be intact and the folder must hold one file, so a half-written temporary
    // file would be noticed too.
    for (WriteFailure failure : {eFailBeforeWriting, eFailAfterWriting, eFailInFinish}) {
        gWriteFailure = failure;
        EXPECT_FALSE(handle.Save()) << failure;
        EXPECT_EQ(mFolderA.Read("keep.testres"), old) << failure;
        EXPECT_EQ(mFolderA.Entries(), std::vector<std::string>{"keep.testres"}) << failure;
    }
    gWriteFailure = eNoFailure;
    // The same handle can save once the failure is lifted, so the failed attempts left nothing
    // behind that blocks it.
    EXPECT_TRUE(handle.Save());
    EXPECT_NE(mFolderA.Read("keep.testres"), old);
}

// Saving writes to a name the folder already holds and does not create one. The new name has to
// come from OpenResourceStream or a copy first. A request without a location fails as well, and
// neither attempt leaves a file.
TEST_F(ResourceOperationsTest, SaveOfANameTheFolderDoesNotHoldFails) {
    ResourceConcreteLocation* folder = Mount(mFolderA, "A", 1);
    ASSERT_NE(folder, nullptr);
    OpsTestRes object;
    ResourceSaveRequest request;
    request.mName = Symbol("absent.testres");
    request.mpLocation.Assign(folder);
    EXPECT_EQ(MetaPerformOperation(&object, TestResType(), nullptr, MetaOperation_SaveResource, &request),
              eMetaOp_Fail);
    request.mpLocation = nullptr;
    EXPECT_EQ(MetaPerformOperation(&object, TestResType(), nullptr, MetaOperation_SaveResource, &request),
              eMetaOp_Fail);
    EXPECT_TRUE(mFolderA.Entries().empty());
}

TEST_F(ResourceOperationsTest, LocateAndExistenceRequestsAnswerAsTheyShould) {
    mFolderA.Write("held.testres", StoredTestRes(1, ""));
    ResourceConcreteLocation* folder = Mount(mFolderA, "A", 1);
    ASSERT_NE(folder, nullptr);

    // Without a location, eLocate searches the tree and fails for an unknown name; with one given
    // it succeeds and does not ask whether the name is held there. eExists succeeds either way and
    // puts its answer in mbExists, which eLocate leaves false even for a held name. A load of a
    // missing name and a kind that is not known both fail.
    struct Case {
        int32_t kind;
        const char* name;
        bool giveLocation;
        int32_t result;
        bool exists;
    } cases[] = {
        {ResourceLoadRequest::eLocate, "held.testres", false, eMetaOp_Succeed, false},
        {ResourceLoadRequest::eLocate, "other.testres", false, eMetaOp_Fail, false},
        {ResourceLoadRequest::eLocate, "other.testres", true, eMetaOp_Succeed, false},
        {ResourceLoadRequest::eExists, "HELD.testres", false, eMetaOp_Succeed, true},
        {ResourceLoadRequest::eExists, "other.testres", false, eMetaOp_Succeed, false},
        {ResourceLoadRequest::eExists, "other.testres", true, eMetaOp_Succeed, false},
        {ResourceLoadRequest::eLoad, "other.testres", false, eMetaOp_Fail, false},
        {7, "held.testres", false, eMetaOp_Fail, false},
    };
    for (const Case& c : cases) {
        ResourceLoadRequest request;
        request.mKind = c.kind;
        request.mName = Symbol(c.name);
        if (c.giveLocation) request.mpLocation.Assign(folder);
        EXPECT_EQ(MetaPerformOperation(nullptr, TestResType(), nullptr, MetaOperation_LoadResource, &request),
                  c.result)
            << c.kind << " " << c.name;
        EXPECT_EQ(request.mbExists, c.exists) << c.kind << " " << c.name;
        // None of these requests loads anything, so none may hand over an object that the test
        // would have to delete.
        EXPECT_EQ(request.mpObject, nullptr);
    }
    // A load hands its object over and keeps no stream.
    ResourceLoadRequest load;
    load.mKind = ResourceLoadRequest::eLoad;
    load.mName = Symbol("held.testres");
    ASSERT_EQ(MetaPerformOperation(nullptr, TestResType(), nullptr, MetaOperation_LoadResource, &load),
              eMetaOp_Succeed);
    EXPECT_TRUE(load.mbExists);
    EXPECT_EQ(load.mpLocation.Get(), folder);
    EXPECT_EQ(load.mpStream, nullptr);
    EXPECT_GT(load.mBytesRead, 0u);
    ASSERT_NE(load.mpObject, nullptr);
    // After a load the object belongs to the caller. It is deleted through its type description,
    // since the request carries only an untyped pointer.
    TestResType()->Delete(load.mpObject);
}

TEST_F(ResourceOperationsTest, CorruptFilesFailTheLoadCleanly) {
    const std::string valid = StoredTestRes(3, "some text to cut");
    // Guards the cuts and patches below: the highest fixed offset is 16 and a patch covers four
    // bytes, so at least 20 are needed for them to fall inside the data.
    ASSERT_GT(valid.size(), 24u);
    // Copies the valid bytes and overwrites four of them, leaving the length as it was. The offset
    // plus four must not pass the end. memcpy is used because the offset need not be aligned for a
    // 32-bit value.
    auto patched = [&](size_t offset, uint32_t value) {
        std::string bytes = valid;
        std::memcpy(&bytes[offset], &value, 4);
        return bytes;
    };
    // From no bytes at all to a file that lacks just its last one, then files of full length with
    // a very large number in one place. The last case steps back from the end by the text's 16
    // characters and four more, so it overwrites the four bytes ahead of the text.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.testres", ""},
        {"garbage.testres", "this is no stream at all, only text"},
        {"magic-only.testres", valid.substr(0, 4)},
        {"header-cut.testres", valid.substr(0, 12)},
        {"half.testres", valid.substr(0, valid.size() / 2)},
        {"last-byte-missing.testres", valid.substr(0, valid.size() - 1)},
        {"huge-section.testres", patched(4, 0x7FFFFFF0u)},
        {"huge-version-table.testres", patched(16, 0xFFFFFFFFu)},
        {"huge-text.testres", patched(valid.size() - std::strlen("some text to cut") - 4, 0x7FFFFFFFu)},
    };
    for (const Case& c : cases) mFolderA.Write(c.name, c.bytes);
    ASSERT_NE(Mount(mFolderA, "A", 1), nullptr);

    // Failure has four sides: no object, the failed flag on the record, one line on the console
    // with the name, and a file that still has the bytes it was given.
    for (const Case& c : cases) {
        Handle<OpsTestRes> handle(c.name);
        EXPECT_EQ(handle.GetObject(), nullptr) << c.name;
        EXPECT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoadFailed)) << c.name;
        EXPECT_TRUE(ReportedFailedLoad(c.name)) << c.name;
        EXPECT_EQ(mFolderA.Read(c.name), c.bytes) << "the file was touched: " << c.name;
    }
}

// One file for each byte of a valid resource, with that byte set to 0xFF. Damage to a value may
// load as a different value, so both outcomes are accepted; what matters is that a load without an
// object is also reported.
TEST_F(ResourceOperationsTest, EveryDamagedByteLoadsOrFailsWithoutHarm) {
    const std::string valid = StoredTestRes(3, "text");
    std::vector<std::string> names;
    for (size_t i = 0; i < valid.size(); ++i) {
        std::string bytes = valid;
        bytes[i] = char(0xFF);
        names.push_back("flip" + std::to_string(i) + ".testres");
        mFolderA.Write(names.back(), bytes);
    }
    ASSERT_NE(Mount(mFolderA, "A", 1), nullptr);
    int failures = 0;
    for (const std::string& name : names) {
        Handle<OpsTestRes> handle(name.c_str());
        if (!handle.GetObject()) {
            ++failures;
            EXPECT_TRUE(ReportedFailedLoad(name.c_str())) << name;
        }
    }
    // If no file failed, damage would be passing unnoticed, so at least one has to.
    EXPECT_GT(failures, 0) << "a damaged header must fail";
}

TEST_F(ResourceOperationsTest, MissingFolderAndVanishedFileFailTheLoad) {
    mFolderA.Write("gone.testres", StoredTestRes(1, ""));
    ASSERT_NE(Mount(mFolderA, "A", 1), nullptr);
    // The result is not checked: whether or not a location comes back, the loads below must fail
    // and the missing folder must not appear on disk.
    Mount(mFolderA.Join("no-such-folder/"), "Missing", 2);
    // Removed by another program after the folder was read.
    ASSERT_TRUE(std::filesystem::remove(mFolderA.Join("gone.testres")));

    // Two ways to fail: a file that is still listed but cannot be opened, and a name that no
    // location holds.
    for (const char* name : {"gone.testres", "nowhere.testres"}) {
        Handle<OpsTestRes> handle(name);
        EXPECT_EQ(handle.GetObject(), nullptr) << name;
        // The folder's list still names the vanished file; no location holds the other name, but the handle
        // was made from its text.
        EXPECT_TRUE(ReportedFailedLoad(name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(mFolderA.Join("no-such-folder")));
}

TEST_F(ResourceOperationsTest, CopyReadsTheSourceAndSavesIntoTheDestination) {
    mFolderA.Write("Source.testres", StoredTestRes(11, "copied"));
    const std::string existing = StoredTestRes(1, "replaced");
    mFolderB.Write("Existing.testres", existing);
    ResourceConcreteLocation* source = Mount(mFolderA, "A", 1);
    ResourceConcreteLocation* destination = Mount(mFolderB, "B", 2);
    ASSERT_TRUE(source && destination);

    // A record waiting for the new name finds it once the copy created it.
    Handle<OpsTestRes> waiting("new copy.testres");
    EXPECT_FALSE(waiting.GetLocation());

    // The first target is new and gets a file with the given spelling. The second differs from a
    // stored name only in letter case, so it must overwrite "Existing.testres" and not add a third
    // file. That leaves two entries in the folder.
    for (const char* target : {"New Copy.testres", "EXISTING.testres"}) {
        ResourceCopyRequest request;
        request.mSourceName = Symbol("source.testres");
        request.mDestinationName = target;
        request.mpSourceLocation.Assign(source);
        request.mpDestinationLocation.Assign(destination);
        // No object is passed in: the operation loads the source itself, saves it under the new
        // name and hands the loaded object back in the request. The caller then owns it.
        ASSERT_EQ(MetaPerformOperation(nullptr, TestResType(), nullptr, MetaOperation_LoadFromLocation, &request),
                  eMetaOp_Succeed)
            << target;
        ASSERT_NE(request.mpObject, nullptr);
        EXPECT_EQ(static_cast<OpsTestRes*>(request.mpObject)->mValue, 11);
        TestResType()->Delete(request.mpObject);
        // The object is told the name exactly as requested, "EXISTING.testres", although the file
        // keeps its stored spelling.
        EXPECT_EQ(gAssignedNames.back(), target);
    }
    EXPECT_EQ(mFolderB.Entries(), (std::vector<std::string>{"Existing.testres", "New Copy.testres"}));
    EXPECT_EQ(mFolderB.Read("New Copy.testres"), StoredTestRes(11, "copied"));
    EXPECT_EQ(mFolderB.Read("Existing.testres"), StoredTestRes(11, "copied"));
    EXPECT_EQ(waiting.GetLocation().Get(), destination);
    ASSERT_NE(ObjectOf(waiting), nullptr);
    EXPECT_EQ(ObjectOf(waiting)->mText, "copied");
}

// Covers a source that is missing, one that cannot be read, and one that loads but cannot be
// saved. Each is tried on an existing target, whose bytes must stay, and on a new one, which must
// not be left behind as an empty file.
TEST_F(ResourceOperationsTest, FailedCopyLeavesTheDestinationAsItWas) {
    mFolderA.Write("source.testres", StoredTestRes(11, "copied"));
    mFolderA.Write("broken.testres", "not a stream");
    const std::string existing = StoredTestRes(1, "untouched");
    mFolderB.Write("existing.testres", existing);
    ResourceConcreteLocation* source = Mount(mFolderA, "A", 1);
    ResourceConcreteLocation* destination = Mount(mFolderB, "B", 2);
    ASSERT_TRUE(source && destination);

    struct Case {
        const char* source;
        const char* target;
        WriteFailure failure;
    } cases[] = {
        {"missing.testres", "existing.testres", eNoFailure}, {"missing.testres", "fresh.testres", eNoFailure},
        {"broken.testres", "existing.testres", eNoFailure},  {"broken.testres", "fresh.testres", eNoFailure},
        {"source.testres", "existing.testres", eFailAfterWriting},
        {"source.testres", "fresh.testres", eFailAfterWriting},
    };
    for (const Case& c : cases) {
        gWriteFailure = c.failure;
        ResourceCopyRequest request;
        request.mSourceName = Symbol(c.source);
        request.mDestinationName = c.target;
        request.mpSourceLocation.Assign(source);
        request.mpDestinationLocation.Assign(destination);
        EXPECT_EQ(MetaPerformOperation(nullptr, TestResType(), nullptr, MetaOperation_LoadFromLocation, &request),
                  eMetaOp_Fail)
            << c.source << " -> " << c.target;
        // When the failure comes after the source was loaded, the request can still carry its
        // object, and the caller has to delete it in that case too.
        if (request.mpObject) TestResType()->Delete(request.mpObject);
        EXPECT_EQ(mFolderB.Entries(), std::vector<std::string>{"existing.testres"}) << c.source << " -> " << c.target;
        EXPECT_EQ(mFolderB.Read("existing.testres"), existing);
        // The folder's own list is checked as well as the disk, since a stale entry would make
        // later lookups find a name without a file.
        EXPECT_FALSE(destination->HasResource(Symbol("fresh.testres")));
    }
}

TEST_F(ResourceOperationsTest, DeleteRemovesTheStoredResource) {
    mFolderA.Write("Doomed.testres", StoredTestRes(1, ""));
    ResourceConcreteLocation* folder = Mount(mFolderA, "A", 1);
    ASSERT_NE(folder, nullptr);
    Handle<OpsTestRes> handle("doomed.testres");
    ASSERT_TRUE(handle.GetHandleObjectInfo()->ResourceExists());

    ResourceSaveRequest request;
    // Written in other letter case than the file, so the delete must find the stored spelling for
    // itself.
    request.mName = Symbol("DOOMED.testres");
    // A delete does not search the tree for the name. Without a location it fails, and the file is
    // still there for the next attempt.
    EXPECT_EQ(MetaPerformOperation(nullptr, TestResType(), nullptr, MetaOperation_DeleteResource, &request),
              eMetaOp_Fail)
        << "no location";
    request.mpLocation.Assign(folder);
    EXPECT_EQ(MetaPerformOperation(nullptr, TestResType(), nullptr, MetaOperation_DeleteResource, &request),
              eMetaOp_Succeed);
    EXPECT_TRUE(mFolderA.Entries().empty());
    // The handle was made before the delete, so its record must not go on answering from what it
    // knew earlier.
    EXPECT_FALSE(handle.GetHandleObjectInfo()->ResourceExists());
    EXPECT_FALSE(ResourceLocations::Contains(Symbol("doomed.testres")));
    EXPECT_EQ(MetaPerformOperation(nullptr, TestResType(), nullptr, MetaOperation_DeleteResource, &request),
              eMetaOp_Fail)
        << "already gone";
}

TEST_F(ResourceOperationsTest, CreatedResourceIsFoundByTheRecordThatWaitedForIt) {
    ResourceConcreteLocation* folder = Mount(mFolderA, "A", 1);
    ASSERT_NE(folder, nullptr);
    Handle<OpsTestRes> handle("Fresh.testres");
    EXPECT_FALSE(handle.GetLocation());
    EXPECT_FALSE(handle.GetHandleObjectInfo()->ResourceExists());

    // Created empty; the record learns where it lives and the save fills it.
    EXPECT_NE(ResourceConcreteLocation::OpenResourceStream(folder, "Fresh.testres", eResourceAccess_Write), nullptr);
    EXPECT_EQ(handle.GetLocation().Get(), folder);
    OpsTestRes* object = static_cast<OpsTestRes*>(TestResType()->New());
    object->mValue = 42;
    // The record now holds the object, so the test does not delete it. No load has taken place:
    // the file is still empty and Save writes this object into it.
    handle.GetHandleObjectInfo()->SetObject(object);
    ASSERT_TRUE(handle.Save());
    EXPECT_EQ(mFolderA.Read("Fresh.testres"), StoredTestRes(42, ""));

    // Reads the file back, which shows that the save filled what was created empty.
    ASSERT_TRUE(handle.Revert());
    ASSERT_NE(ObjectOf(handle), nullptr);
    EXPECT_EQ(ObjectOf(handle)->mValue, 42);
}

TEST_F(ResourceOperationsTest, EmbeddedMembersBecomeRecordsOfTheirOwn) {
    // The name is built from the holder's hash, written in decimal, and the member's name. The
    // quotation marks are part of the text. Building the Symbol from a number sets the hash
    // directly, which makes the result predictable.
    EXPECT_EQ(EmbeddedResourceNameText(Symbol(uint64_t(1234)), "mData"), "\"1234:mData\" Embedded Resource");

    OpsTestHolder stored;
    stored.mA.mValue = 1;
    stored.mB.mValue = 2;
    mFolderA.Write("box.testholder", StoredBytes(&stored, TypeDescriptionOf<OpsTestHolder>()));
    ASSERT_NE(Mount(mFolderA, "A", 1), nullptr);

    Handle<OpsTestHolder> box("box.testholder");
    OpsTestHolder* holder = static_cast<OpsTestHolder*>(box.GetObject());
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(box.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eHasEmbedded));

    // Looks the record up without creating one. A miss gives a handle on the shared empty record
    // and not null, so the absence checks below compare with EmptyRecord.
    auto recordOf = [&](const char* member) {
        return HandleObjectInfoTable::Find(
            ResourceAddress(EmbeddedResourceName(box.GetObjectName(), member), eResourceScheme_OxCache));
    };
    struct Member {
        const char* name;
        void* object;
    } members[] = {{"mA", &holder->mA}, {"mB", &holder->mB}};
    // Each record points into the holder's own memory and owns nothing itself. The lock and the
    // flag against purging keep such a record from being unloaded separately from the holder.
    for (const Member& m : members) {
        const HandleBase embedded = recordOf(m.name);
        HandleObjectInfo* record = embedded.GetHandleObjectInfo();
        ASSERT_NE(record, HandleObjectInfo::EmptyRecord()) << m.name;
        EXPECT_EQ(record->GetObject(), m.object);
        EXPECT_EQ(record->GetTypeDescription(), TypeDescriptionOf<OpsTestInner>());
        EXPECT_EQ(record->GetLockCount(), 1);
        EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eNonPurgable | HandleObjectInfo::eLoaded));
        // Reached by its bare name too.
        EXPECT_EQ(Handle<OpsTestInner>(EmbeddedResourceName(box.GetObjectName(), m.name)).GetObject(), m.object);
    }
    EXPECT_EQ(recordOf("mC").GetHandleObjectInfo(), HandleObjectInfo::EmptyRecord()) << "its type is not serialized";
    EXPECT_EQ(recordOf("mPlain").GetHandleObjectInfo(), HandleObjectInfo::EmptyRecord());

    // Unloading the holder detaches both.
    ASSERT_TRUE(box.GetHandleObjectInfo()->Unload());
    for (const Member& m : members) {
        HandleObjectInfo* record = recordOf(m.name).GetHandleObjectInfo();
        EXPECT_EQ(record->GetObject(), nullptr) << m.name;
        EXPECT_EQ(record->GetLockCount(), 0);
        EXPECT_FALSE(record->HasAnyFlag(HandleObjectInfo::eNonPurgable | HandleObjectInfo::eLoaded));
    }

    // Loaded again, the same records take the new members.
    holder = static_cast<OpsTestHolder*>(box.GetObject());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(recordOf("mA").GetHandleObjectInfo()->GetObject(), &holder->mA);
    EXPECT_EQ(recordOf("mB").GetHandleObjectInfo()->GetObject(), &holder->mB);
    EXPECT_EQ(recordOf("mB").GetHandleObjectInfo()->GetLockCount(), 1);
}

TEST_F(ResourceOperationsTest, AttachAndDetachRefuseMissingArguments) {
    // Lives on the stack, so the record made for it must let go of it before this function
    // returns. The last line does that.
    OpsTestHolder holder;
    const Handle<OpsTestHolder> box(HandleObjectInfoTable::CreateForObject(&holder, TypeDescriptionOf<OpsTestHolder>(),
                                                                             true, Symbol("loose.testholder")));
    HandleObjectInfo* record = box.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    MetaClassDescription* type = TypeDescriptionOf<OpsTestHolder>();
    // Both operations need the object and the record. Each is left out in turn, and the answer has
    // to be a failure, not a use of a null pointer.
    for (int32_t id : {MetaOperation_OnAttachToHandle, MetaOperation_OnDetachFromHandle}) {
        EXPECT_EQ(MetaPerformOperation(nullptr, type, nullptr, id, record), eMetaOp_Fail) << id;
        EXPECT_EQ(MetaPerformOperation(&holder, type, nullptr, id, nullptr), eMetaOp_Fail) << id;
    }
    // A detach of a name that has no in-memory record changes nothing, not even the shared empty record.
    ObjectCache::DetachSymbolObject(Symbol("nobody"));
    // Had the detach worked on the empty record, its lock count would have gone to -1 or its flag
    // would have been lost, for all handles that share it.
    EXPECT_EQ(HandleObjectInfo::EmptyRecord()->GetLockCount(), 0);
    EXPECT_TRUE(HandleObjectInfo::EmptyRecord()->HasFlags(HandleObjectInfo::eNonPurgable));
    // Takes the stack object away from the record, which could otherwise go on pointing to it
    // after the test.
    record->SetObject(nullptr);
}

// ---- The asynchronous save -------------------------------------------------------------------------------

struct SaveResults {
    // Parallel lists: the code and the object at one index come from the same callback, in the
    // order the callbacks ran.
    std::vector<int32_t> codes;
    std::vector<void*> objects;
};
// Global because the completion callback is a plain function. The fixture empties it before each
// test.
SaveResults gSaveResults;

// The object passed to the save comes back as the user data of the result, so a test can tell
// which save an answer belongs to.
void OnSaved(AsyncStreamResult* result) {
    gSaveResults.codes.push_back(result->mResult);
    gSaveResults.objects.push_back(result->mInfo.mpUserData);
}

class AsyncSaveTest : public ResourceOperationsTest {
protected:
    // The base comes first because mounting needs the running resource system. The file is written
    // before the mount, so the folder lists it and the saves find a name to write to.
    void SetUp() override {
        ResourceOperationsTest::SetUp();
        ASSERT_TRUE(AsyncStreamManager::Create());
        mpManager = GetAsyncStreamManager();
        gSaveResults = SaveResults();
        mFolderA.Write("Saved.testres", StoredTestRes(1, "old"));
        mpFolder = Mount(mFolderA, "A", 1);
        ASSERT_NE(mpFolder, nullptr);
    }
    // The stream manager goes first, before the locations and folders that its requests write to.
    void TearDown() override {
        AsyncStreamManager::Destroy();
        ResourceOperationsTest::TearDown();
    }

    // The slot is both input and output: if it still holds an earlier save, that one is cancelled,
    // and the new request's number is stored in it. The request object is local and gone on
    // return, so the background work does not depend on it.
    int32_t Save(OpsTestRes& object, uint32_t& slot) {
        ResourceSaveRequest request;
        request.mName = Symbol("saved.testres");
        request.mpLocation.Assign(mpFolder);
        return DefaultSaveResource(&object, TestResType(), &request, &slot, &OnSaved);
    }

    AsyncStreamManager* mpManager = nullptr;
    ResourceConcreteLocation* mpFolder = nullptr;
};

TEST_F(AsyncSaveTest, BytesReachTheFileAndTheCallbackGetsTheObject) {
    OpsTestRes object;
    object.mValue = 8;
    object.mText = "saved later";
    uint32_t slot = 0;
    ASSERT_EQ(Save(object, slot), eMetaOp_Succeed);
    // A submitted save has a slot other than 0; the failure test below relies on 0 meaning that
    // nothing was submitted.
    ASSERT_NE(slot, 0u);
    // The callback has run by the time this returns, so its results can be read directly
    // afterwards.
    mpManager->WaitForRequest(slot);
    ASSERT_EQ(gSaveResults.codes, std::vector<int32_t>{eAsyncStream_Success});
    EXPECT_EQ(gSaveResults.objects[0], &object);
    EXPECT_EQ(mFolderA.Read("Saved.testres"), StoredTestRes(8, "saved later"));
    EXPECT_EQ(mFolderA.Entries(), std::vector<std::string>{"Saved.testres"});
}

TEST_F(AsyncSaveTest, ACancelledSaveNeverReachesTheFile) {
    OpsTestRes first, second;
    first.mText = "first";
    second.mText = "second";
    uint32_t slot = 0;
    ASSERT_EQ(Save(first, slot), eMetaOp_Succeed);
    // The second save replaces the first, whose bytes are not written whether it had run or not.
    ASSERT_EQ(Save(second, slot), eMetaOp_Succeed);
    // The slot now belongs to the second save, so this waits for that one. The first has already
    // had its callback with the cancelled code, which is why it comes first in the list. Each save
    // answers exactly once.
    mpManager->WaitForRequest(slot);
    ASSERT_EQ(gSaveResults.codes, (std::vector<int32_t>{eAsyncStream_Cancelled, eAsyncStream_Success}));
    EXPECT_EQ(gSaveResults.objects, (std::vector<void*>{&first, &second}));
    EXPECT_EQ(mFolderA.Read("Saved.testres"), StoredTestRes(0, "second"));

    // Cancelled alone: the file keeps what it had.
    OpsTestRes third;
    third.mText = "third";
    ASSERT_EQ(Save(third, slot), eMetaOp_Succeed);
    // The cancelled answer is there as soon as this returns, without a wait. The file keeps the
    // bytes of the second save, and no temporary file is left.
    mpManager->CancelRequest(slot);
    EXPECT_EQ(gSaveResults.codes.back(), eAsyncStream_Cancelled);
    EXPECT_EQ(mFolderA.Read("Saved.testres"), StoredTestRes(0, "second"));
    EXPECT_EQ(mFolderA.Entries(), std::vector<std::string>{"Saved.testres"});
}

// Each attempt fails at a different check: no location, no slot, a name the folder lacks, and an
// error while writing the object. The failure is the return value alone: the slot stays 0 and the
// callback is not called, so a caller must not wait for one.
TEST_F(AsyncSaveTest, FailuresBeforeSubmissionAnswerZero) {
    OpsTestRes object;
    uint32_t slot = 0;
    ResourceSaveRequest request;
    request.mName = Symbol("saved.testres");
    EXPECT_EQ(DefaultSaveResource(&object, TestResType(), &request, &slot, &OnSaved), eMetaOp_Fail) << "no location";
    request.mpLocation.Assign(mpFolder);
    EXPECT_EQ(DefaultSaveResource(&object, TestResType(), &request, nullptr, &OnSaved), eMetaOp_Fail) << "no slot";
    request.mName = Symbol("absent.testres");
    EXPECT_EQ(DefaultSaveResource(&object, TestResType(), &request, &slot, &OnSaved), eMetaOp_Fail) << "not held";
    request.mName = Symbol("saved.testres");
    // The object is turned into bytes within the call itself, which is why this error comes back
    // directly and not through the callback.
    gWriteFailure = eFailAfterWriting;
    EXPECT_EQ(DefaultSaveResource(&object, TestResType(), &request, &slot, &OnSaved), eMetaOp_Fail);
    EXPECT_EQ(slot, 0u);
    // Has to be put back before StoredTestRes makes the expected bytes below, since that uses the
    // same stream operations.
    gWriteFailure = eNoFailure;
    EXPECT_TRUE(gSaveResults.codes.empty());
    EXPECT_EQ(mFolderA.Read("Saved.testres"), StoredTestRes(1, "old"));
    EXPECT_EQ(mFolderA.Entries(), std::vector<std::string>{"Saved.testres"});
}

} // namespace resourceoperationstest
