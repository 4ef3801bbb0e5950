/*
 * Checks chores, their resources and agents, both in memory and through the meta stream, along
 * with keyframe lookup and transition defaults. The stream tests build a Chore, turn it into bytes
 * with WriteObject, in some cases alter those bytes with Patch, and load them through Read. Read
 * returns the operation's result and leaves the stream's error texts in mErrors, so ErrorMentions
 * has to be called before the next Read replaces them. Table-driven tests that change a chore
 * build a fresh one for each row, so no row depends on the one before it.
 */
#include "chore/ActingTestSupport.h"

#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreContainers.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/ResourceGroupInfo.h"
#include "GameEngine/chore/TransitionMap.h"
#include "support/HandleVisitRecorder.h"

#include <cstring>

namespace {

using namespace actingtest;

// Fixture for the chore tests. The helpers share no state except mErrors, which Read fills and
// ErrorMentions searches.
class ChoreTest : public ActingTest {
protected:
    void SetUp() override {
        ActingTest::SetUp();
        // The results are dropped because the calls are made for their effect: the three
        // descriptions have been requested before a test body writes or reads a stream.
        TypeDescriptionOf<Chore>();
        TypeDescriptionOf<ChoreResource>();
        TypeDescriptionOf<ChoreAgent>();
    }

    // Reads a chore and keeps the stream's error texts.
    int32_t Read(const Bytes& file, Chore& chore) {
        // A stream that does not open gives -1 and leaves mErrors as the previous read left it.
        // Callers compare the result with eMetaOp_Succeed, so they need not tell a failed open
        // from a failed read.
        MetaStream stream;
        if (!stream.Open(StreamOf(file), eMetaStream_Read, nullptr)) return -1;
        const int32_t result =
            MetaPerformOperation(&chore, TypeDescriptionOf<Chore>(), nullptr, MetaOperation_StreamMembers, &stream);
        mErrors.clear();
        // The texts are copied into strings because the stream is local and ends with this call.
        for (uint32_t i = 0; i < stream.ErrorCount(); ++i) mErrors.emplace_back(stream.GetError(i).mText.c_str());
        return result;
    }
    // A case-sensitive substring match that one error is enough to satisfy, so tests can look for
    // a name or a word without fixing the whole message.
    bool ErrorMentions(const std::string& text) const {
        return std::any_of(mErrors.begin(), mErrors.end(),
                           [&](const std::string& e) { return e.find(text) != std::string::npos; });
    }

    // Blocks [start, end) in order.
    static void AddBlock(ChoreResource& resource, float start, float end, bool selected = false) {
        // Push appends without sorting, so the order of the calls is the order of the blocks.
        // Tests that depend on a first block or a last end must add them in that order.
        ChoreResource::Block block;
        block.mStartTime = start;
        block.mEndTime = end;
        block.mbSelected = selected;
        resource.mBlocks.Push(block);
    }

    // Overwrites the first occurrence of `find` in the file's bytes with `put` (same length).
    static bool Patch(Bytes& file, const void* find, const void* put, size_t size) {
        // Comparing i + size with the file's size keeps the unsigned arithmetic from wrapping.
        // With 8 bytes of file and a 12-byte pattern the test 0 + 12 <= 8 fails at once, where
        // file.size() - size would become a huge number.
        const auto* f = static_cast<const uint8_t*>(find);
        for (size_t i = 0; i + size <= file.size(); ++i)
            if (std::memcmp(&file[i], f, size) == 0) {
                std::memcpy(&file[i], put, size);
                return true;
            }
        // The callers assert on this result. Otherwise a change in the stored layout would leave
        // the file unpatched and the test would go on with an intact one.
        return false;
    }

    // Error texts of the last read whose stream opened.
    std::vector<std::string> mErrors;
};

TEST_F(ChoreTest, NewRecordsCarryTheirDefaults) {
    Chore chore;
    EXPECT_EQ(chore.mFlags.Bits(), Chore::eBackgroundLoop);
    EXPECT_EQ(chore.AddResource(Symbol("wave.anm"), nullptr, 0), 0);
    const Ptr<ChoreResource> resource = chore.GetResource(0);
    EXPECT_EQ(resource->mResLength, 0.0f); // nothing to load: no length
    // A record built on its own keeps the constructor's length of 2, which shows that the 0 above
    // is set while the resource is added and is not the type's default.
    ChoreResource fresh;
    EXPECT_EQ(fresh.mResLength, 2.0f);
    EXPECT_EQ(fresh.mPriority, 1);
    EXPECT_TRUE(fresh.mbEnabled);
    EXPECT_TRUE(fresh.mbViewEmptyGraphs);
    // The back pointer must be the address of this very chore, since a resource has no other link
    // to its owner in these tests.
    EXPECT_EQ(resource->mpChore, &chore);
    EXPECT_EQ(chore.mNumResources, 1);
}

// Pins how the request is read when the resources end at 4. A request of 7 is taken as it is,
// while 0 and -1 give the computed 4. A request of -2 keeps a previous length of 10 but turns a
// previous 1 into 4, so it never leaves the chore shorter than its blocks in these rows.
TEST_F(ChoreTest, SetLengthKeepsOrComputes) {
    struct Case {
        float previous;
        float request;
        float expected;
    };
    // The resources end at 4.
    const Case cases[] = {{10, -2, 10}, {10, 0, 4}, {1, -2, 4}, {10, -1, 4}, {10, 7, 7}, {0, 0, 4}};
    for (const Case& c : cases) {
        Chore chore;
        chore.AddResource(Symbol("a"), nullptr, 0);
        chore.AddResource(Symbol("b"), nullptr, 0);
        // The ends are 1 on the first resource and 2 and 4 on the second, so the computed length
        // is the largest, 4. Looking only at the first resource, or only at each first block,
        // would give a smaller number.
        AddBlock(*chore.GetResource(0), 0, 1);
        AddBlock(*chore.GetResource(1), 0.5f, 2);
        AddBlock(*chore.GetResource(1), 3, 4);
        chore.mLength = c.previous;
        chore.SetLength(c.request);
        EXPECT_EQ(chore.mLength, c.expected) << c.previous << " " << c.request;
    }
    Chore empty;
    // The resource has no blocks, so there is no end to take and the computed length falls to 0.
    empty.AddResource(Symbol("a"), nullptr, 0);
    EXPECT_EQ(empty.ComputeLength(), 0.0f);
}

TEST_F(ChoreTest, LookUps) {
    Chore chore;
    EXPECT_EQ(chore.AddAgent("default"), 0);
    EXPECT_EQ(chore.AddAgent("Bo"), 1);
    // Agent names match without regard to case: "BO" finds "Bo" and answers its index 1, which is
    // why the count below stays at 2.
    EXPECT_EQ(chore.AddAgent("BO"), 1); // no second agent of the name
    EXPECT_EQ(chore.mNumAgents, 2);
    EXPECT_EQ(chore.FindAgent("DEFAULT"), 0);
    EXPECT_EQ(chore.FindAgent("Al"), -1);
    // The valid indices are 0 and 1. The first index past the end and a negative one both answer
    // an empty pointer.
    EXPECT_FALSE(chore.GetAgent(2));
    EXPECT_FALSE(chore.GetAgent(-1));
    EXPECT_EQ(chore.FindFlaggedAgent(), -1);
    chore.GetAgent(1)->SetFlag4(true);
    EXPECT_EQ(chore.FindFlaggedAgent(), 1);

    chore.AddResource(Symbol("x"), nullptr, 0);
    chore.AddResource(Symbol("y"), nullptr, 0);
    // With eReuseResource a known name answers the existing index 0. Without the flag the same
    // name is added again as index 2, so resource names need not be unique and FindResources can
    // return several.
    EXPECT_EQ(chore.AddResource(Symbol("x"), nullptr, Chore::eReuseResource), 0);
    EXPECT_EQ(chore.AddResource(Symbol("x"), nullptr, 0), 2);
    DCArray<int> found;
    EXPECT_TRUE(chore.FindResources(Symbol("x"), found));
    ASSERT_EQ(found.GetSize(), 2);
    EXPECT_EQ(found[0], 0);
    EXPECT_EQ(found[1], 2);
    // The array still holds the two hits from the search before, so this call is judged by its
    // return value alone.
    EXPECT_FALSE(chore.FindResources(Symbol("z"), found));
}

// Agents refer to resources by index, so a removal has to repair each agent's list. The removed
// index is dropped, higher ones move down by one and lower ones stay. For {0, 1, 2} with 1
// removed, 0 stays, 1 goes and 2 becomes 1, which gives {0, 1}.
TEST_F(ChoreTest, RemovingAResourceRenumbersTheAgents) {
    struct Case {
        std::vector<int> before;
        int removed;
        std::vector<int> after;
    };
    // The row {2, 0} with 1 removed gives {1, 0}, so the agent's own order survives and the list
    // is not sorted. The row {1} with 1 removed shows that a list may end up empty.
    const Case cases[] = {
        {{0, 1, 2}, 1, {0, 1}}, {{2}, 0, {1}}, {{1}, 1, {}}, {{2, 0}, 1, {1, 0}}, {{0, 1, 2}, 2, {0, 1}}};
    for (const Case& c : cases) {
        Chore chore;
        // All three resources exist before the agent names any of them, so every index in the
        // table is valid when it is added.
        for (const char* name : {"r0", "r1", "r2"}) chore.AddResource(Symbol(name), nullptr, 0);
        chore.AddAgent("Bo");
        for (int index : c.before) chore.GetAgent(0)->AddResource(index);
        chore.RemoveResource(c.removed);
        std::vector<int> after;
        for (int i = 0; i < chore.GetAgent(0)->GetNumResources(); ++i)
            after.push_back(chore.GetAgent(0)->GetResourceIndex(i));
        EXPECT_EQ(after, c.after) << "removed " << c.removed;
        EXPECT_EQ(chore.mNumResources, 2);
    }
}

TEST_F(ChoreTest, ARecordRoundTripsAndWritesTheCurrentVersion) {
    Chore chore;
    chore.mLength = 3.5f;
    chore.mRenderDelay = 3;
    chore.mFlags = Flags(0x9);
    chore.AddResource(Symbol("walk.anm"), nullptr, 0);
    chore.AddResource(Symbol("bow.chore"), nullptr, 0);
    ChoreResource& walk = *chore.GetResource(0);
    walk.mPriority = 7;
    walk.mFlags = Flags(ChoreResource::eBlocking);
    // The block is marked as selected so that the false value read back below proves something; an
    // unselected block would pass even if the mark were stored.
    AddBlock(walk, 0.25f, 2, true);
    chore.AddAgent("Bo");
    chore.AddAgent("Al");
    // Index 1 is added before 0 so that the read has to keep the agent's order. A list rebuilt in
    // ascending order would fail the check on its first entry.
    chore.GetAgent(0)->AddResource(1);
    chore.GetAgent(0)->AddResource(0);
    chore.GetAgent(1)->mAttachment.mbDoAttach = true;
    chore.GetAgent(1)->mAttachment.mAttachTo = "Signpost";

    const Bytes file = WriteObject(&chore, TypeDescriptionOf<Chore>());
    Chore read;
    read.AddAgent("stale"); // a read replaces what the chore held
    ASSERT_EQ(Read(file, read), eMetaOp_Succeed);
    EXPECT_EQ(read.mLength, 3.5f);
    EXPECT_EQ(read.mRenderDelay, 3);
    EXPECT_EQ(read.mFlags.Bits(), 0x9u);
    ASSERT_EQ(read.GetNumResources(), 2);
    ASSERT_EQ(read.GetNumAgents(), 2);
    // The counts are members apart from the arrays, and both must agree after a read.
    EXPECT_EQ(read.mNumResources, 2);
    EXPECT_EQ(read.mNumAgents, 2);
    const ChoreResource& back = *read.GetResource(0);
    EXPECT_EQ(back.mVersion, ChoreResource::kCurrentVersion);
    // The back pointers must name the chore that was read into, not the one that was written, so
    // the read has to set them itself.
    EXPECT_EQ(back.mpChore, &read);
    EXPECT_EQ(back.mResName, Symbol("walk.anm"));
    EXPECT_EQ(back.mPriority, 7);
    EXPECT_TRUE(back.mFlags.Test(ChoreResource::eBlocking));
    ASSERT_EQ(back.mBlocks.GetSize(), 1);
    EXPECT_EQ(back.mBlocks[0].mStartTime, 0.25f);
    EXPECT_FALSE(back.mBlocks[0].mbSelected); // editor state is never stored
    // The start time comes from the block that was read back, 0.25, and not from a default of 0.
    EXPECT_EQ(back.GetStartTime(), 0.25f);
    EXPECT_EQ(read.GetAgent(0)->mpChore, &read);
    ASSERT_EQ(read.GetAgent(0)->GetNumResources(), 2);
    EXPECT_EQ(read.GetAgent(0)->GetResourceIndex(0), 1);
    EXPECT_TRUE(read.GetAgent(1)->mAttachment.mbDoAttach);
    EXPECT_EQ(read.GetAgent(1)->mAttachment.mAttachTo, String("Signpost"));
    EXPECT_EQ(read.FindAgent("stale"), -1);
}

// A damaged file answers a failure, never a crash, whatever its length.
TEST_F(ChoreTest, EveryTruncationFails) {
    Chore chore;
    chore.AddResource(Symbol("walk.anm"), nullptr, 0);
    AddBlock(*chore.GetResource(0), 0, 2);
    chore.AddAgent("Bo");
    chore.GetAgent(0)->AddResource(0);
    const Bytes file = WriteObject(&chore, TypeDescriptionOf<Chore>());
    // The loop stops one byte short of the full file, so each prefix lacks at least its last byte.
    // Length 0 stands for an empty stream. Each prefix gets a new chore, so nothing left over from
    // a shorter one can affect the next.
    for (size_t length = 0; length < file.size(); ++length) {
        Chore read;
        EXPECT_NE(Read(Bytes(file.begin(), file.begin() + length), read), eMetaOp_Succeed) << length;
    }
}

// Counts and indices that come from a file must not be believed. A bad count has to end the read
// with an error that names both the chore and the kind of count.
TEST_F(ChoreTest, StoredCountsAndIndicesAreBounded) {
    struct Case {
        const char* what;
        int32_t count;     // value patched over the stored count of resources (or agents)
        bool agents;
        const char* error; // text the error names
    };
    const Case cases[] = {{"huge resource count", 0x7fffffff, false, "resources"},
                          {"negative resource count", -1, false, "resources"},
                          {"huge agent count", 1000000, true, "agents"}};
    for (const Case& c : cases) {
        Chore chore;
        chore.mName = "hostile.chore";
        // An unusual length serves as a marker: its four bytes followed by two counts of 1 form a
        // pattern that Patch can find in the file.
        chore.mLength = 1234.5f;
        // Exactly one resource and one agent are added, since the search pattern below expects
        // both stored counts to be 1.
        chore.AddResource(Symbol("walk.anm"), nullptr, 0);
        chore.AddAgent("Bo");
        Bytes file = WriteObject(&chore, TypeDescriptionOf<Chore>());
        // mLength, mNumResources and mNumAgents follow each other.
        float length = 1234.5f;
        // Bytes 0 to 3 hold the length, 4 to 7 the resource count and 8 to 11 the agent count.
        // They are copied in the host's byte order, so the match relies on the stream storing
        // these numbers the same way.
        uint8_t find[12];
        std::memcpy(find, &length, 4);
        const int32_t one = 1;
        std::memcpy(find + 4, &one, 4);
        std::memcpy(find + 8, &one, 4);
        uint8_t put[12];
        std::memcpy(put, find, 12);
        // Only one count is replaced and its neighbour stays 1, so the failure can be put down to
        // the count named in the row.
        std::memcpy(put + (c.agents ? 8 : 4), &c.count, 4);
        ASSERT_TRUE(Patch(file, find, put, 12)) << c.what;
        Chore read;
        EXPECT_NE(Read(file, read), eMetaOp_Succeed) << c.what;
        // The chore being read was given no name here, so this text can only come from the name
        // stored in the file. The name must therefore be known by the time the counts are refused.
        EXPECT_TRUE(ErrorMentions("hostile.chore")) << c.what;
        EXPECT_TRUE(ErrorMentions(c.error)) << c.what;
        // The file holds one resource. Even with a stored count of 0x7fffffff the chore must not
        // end up with more than that one.
        EXPECT_LE(read.GetNumResources(), 1) << c.what;
    }

    // An agent's resource index outside the chore's resources.
    for (int bad : {1, 5, -1}) {
        Chore chore;
        chore.mName = "stray.chore";
        chore.AddResource(Symbol("walk.anm"), nullptr, 0);
        chore.AddAgent("Bo");
        // The index goes straight into the list instead of through AddResource. With one resource
        // only 0 is valid, so 1 is the first index past the end, 5 lies further out and -1 lies
        // below the range.
        chore.GetAgent(0)->mResources.Push(bad);
        const Bytes file = WriteObject(&chore, TypeDescriptionOf<Chore>());
        Chore read;
        EXPECT_NE(Read(file, read), eMetaOp_Succeed) << bad;
        EXPECT_TRUE(ErrorMentions("stray.chore")) << bad;
    }
}

TEST_F(ChoreTest, EmbeddedObjectsTakeOnlyTypesOfTheirHandle) {
    // Builds the same file on each call: one resource that embeds a PropertySet. The first block
    // reads it unchanged and the table below patches a new copy for each row.
    auto makeFile = [&]() {
        Chore chore;
        chore.AddResource(Symbol("props"), nullptr, 0);
        ChoreResource& resource = *chore.GetResource(0);
        auto* set = EngineNew<PropertySet>();
        resource.mhObject = HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true);
        resource.mhObject.GetHandleObjectInfo()->ModifyLockCount(+1);
        resource.mbEmbedded = true;
        Bytes file = WriteObject(&chore, TypeDescriptionOf<Chore>());
        return file;
    };

    {
        Chore read;
        ASSERT_EQ(Read(makeFile(), read), eMetaOp_Succeed);
        const ChoreResource& back = *read.GetResource(0);
        ASSERT_TRUE(back.mbEmbedded);
        // The embedded object came out of the chore's own stream, so the read has to give it a
        // record of its own: typed, not purgeable and locked exactly once.
        HandleObjectInfo* record = back.mhObject.GetHandleObjectInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetTypeDescription(), TypeDescriptionOf<PropertySet>());
        EXPECT_TRUE(record->GetFlags() & HandleObjectInfo::eNonPurgable);
        EXPECT_EQ(record->GetLockCount(), 1);
    }

    // The handle's type patched to a type the object does not derive from, or to no type at all.
    const uint64_t propertySet = TypeDescriptionOf<PropertySet>()->GetTypeSymbol().GetCRC();
    struct Case {
        const char* what;
        uint64_t objectType;
        uint64_t handleType;
    };
    // The first row uses two known types that do not fit each other, since a PropertySet does not
    // derive from Chore. The other two use a type symbol that matches no known type, once on each
    // side.
    const Case cases[] = {
        {"object of another type", propertySet, TypeDescriptionOf<Chore>()->GetTypeSymbol().GetCRC()},
        {"unknown handle type", propertySet, 0x1234567890abcdefull},
        {"unknown object type", 0x1234567890abcdefull, propertySet},
    };
    for (const Case& c : cases) {
        Bytes file = makeFile();
        // The object's type symbol is stored in the first 8 bytes and the handle's in the next 8.
        // In an intact file both are PropertySet, so the pattern is the same value twice.
        uint8_t find[16];
        std::memcpy(find, &propertySet, 8);
        std::memcpy(find + 8, &propertySet, 8);
        uint8_t put[16];
        std::memcpy(put, &c.objectType, 8);
        std::memcpy(put + 8, &c.handleType, 8);
        ASSERT_TRUE(Patch(file, find, put, 16)) << c.what;
        Chore read;
        EXPECT_NE(Read(file, read), eMetaOp_Succeed) << c.what;
        // A refused object does not remove its resource. The record is still there after the
        // failed read, but its handle must be empty so that nothing of the wrong type can be
        // reached through it.
        ASSERT_GE(read.GetNumResources(), 1) << c.what;
        EXPECT_TRUE(read.GetResource(0)->mhObject.IsEmpty()) << c.what;
    }
}

// Records of version 0 named the embedded object's types by their text.
TEST_F(ChoreTest, VersionZeroRecordsNameEmbeddedTypesAsText) {
    struct Case {
        const char* objectType;
        const char* handleType;
        bool reads;
    };
    const Case cases[] = {{"PropertySet", "PropertySet", true},
                          {"PropertySet", "Chore", false},
                          {"NoSuchType", "PropertySet", false}};
    for (const Case& c : cases) {
        // The file is put together by hand in the order the old layout has: the record's members,
        // the object's type name, the handle's type name and then the object itself.
        const Bytes file = WriteFile([&](MetaStream& stream) {
            ChoreResource record;
            // The flag is what makes the reader look for an object behind the members.
            record.mbEmbedded = true;
            // Default member streaming is called directly because the usual write stores the
            // current version, as the round-trip test shows. A failed assertion here leaves only
            // the lambda, not the whole test.
            ASSERT_EQ(MetaDefaultStreamMembers(&record, TypeDescriptionOf<ChoreResource>(), nullptr, &stream),
                      eMetaOp_Succeed);
            String objectType(c.objectType);
            String handleType(c.handleType);
            stream.ValueString(&objectType);
            stream.ValueString(&handleType);
            PropertySet set;
            MetaPerformOperation(&set, TypeDescriptionOf<PropertySet>(), nullptr, MetaOperation_StreamMembers,
                                 &stream);
        });
        ChoreResource read;
        MetaStream stream;
        ASSERT_TRUE(stream.Open(StreamOf(file), eMetaStream_Read, nullptr));
        // The file holds a bare record with no chore around it, so the resource's own operation is
        // called instead of going through Read.
        const int32_t result = ChoreResource::MetaOperation_StreamMembers(&read, TypeDescriptionOf<ChoreResource>(),
                                                                          nullptr, &stream);
        EXPECT_EQ(result == eMetaOp_Succeed, c.reads) << c.objectType << " " << c.handleType;
        EXPECT_EQ(read.mVersion, 0);
        // In the refused rows the handle must not have taken the type PropertySet, even where the
        // file names it correctly as the handle type.
        EXPECT_EQ(read.mhObject.GetTypeDescription() == TypeDescriptionOf<PropertySet>(), c.reads);
    }
}

TEST_F(ChoreTest, AnEmbeddedFlagWithoutAnObjectIsNotWritten) {
    Chore chore;
    chore.AddResource(Symbol("gone"), nullptr, 0);
    chore.GetResource(0)->mbEmbedded = true;
    const Bytes file = WriteObject(&chore, TypeDescriptionOf<Chore>());
    // The write itself clears the flag on the source chore, so writing is not free of side effects
    // for the object passed in.
    EXPECT_FALSE(chore.GetResource(0)->mbEmbedded);
    Chore read;
    ASSERT_EQ(Read(file, read), eMetaOp_Succeed);
    EXPECT_FALSE(read.GetResource(0)->mbEmbedded);
}

TEST_F(ChoreTest, AgentResourcesDropTheirHandleOnRead) {
    Chore chore;
    // The resource shares the agent's name and carries the agent-resource flag. The test never
    // adds its index to the agent, so these are the only ties between the two.
    chore.AddResource(Symbol("Bo"), nullptr, Chore::eAgentResource);
    // The resource gets a handle on purpose, so that the empty handle after the read shows it was
    // dropped and not merely absent from the start.
    chore.GetResource(0)->mhObject = HandleObjectInfoTable::FindOrCreate(ResourceAddress(Symbol("x.anm")),
                                                                        TypeDescriptionOf<PropertySet>());
    chore.AddAgent("Bo");
    const Bytes file = WriteObject(&chore, TypeDescriptionOf<Chore>());
    Chore read;
    ASSERT_EQ(Read(file, read), eMetaOp_Succeed);
    EXPECT_TRUE(read.GetResource(0)->mbIsAgentResource);
    EXPECT_TRUE(read.GetResource(0)->mhObject.IsEmpty());
    EXPECT_EQ(read.GetAgent(0)->GetAgentResource().Get(), read.GetResource(0).Get());
    // Renaming the agent renames its own resource.
    read.GetAgent(0)->SetAgentName("Al");
    EXPECT_EQ(read.GetResource(0)->mResName, Symbol("Al"));
}

// A visit reaches the record of every enabled resource that is not embedded, hinting the time its first block
// starts (never before 0) after the visit's own time; the chore answers 1 with or without a time.
TEST_F(ChoreTest, AVisitReachesEachResourcesRecordAtItsStartTime) {
    Chore chore;
    struct Resource {
        const char* name;
        float start; // < -10: no blocks
        bool enabled;
        bool embedded;
        bool record;
    } resources[] = {
        {"walk.prop", 1.5f, true, false, true},  {"late.prop", 4.0f, true, false, true},
        {"early.prop", -2.0f, true, false, true}, {"bare.prop", -100.0f, true, false, true},
        {"off.prop", 1.0f, false, false, true},  {"inside.prop", 0.5f, true, true, true},
        {"Bo", 0.0f, true, false, false}, // an agent's own curves: no record
    };
    for (const Resource& r : resources) {
        // Rows without a record are added as agent resources and keep an empty handle, so the
        // visit has nothing to report for them.
        const int32_t index = chore.AddResource(Symbol(r.name), nullptr, r.record ? 0 : Chore::eAgentResource);
        ChoreResource& resource = *chore.GetResource(index);
        if (r.record)
            resource.mhObject =
                HandleObjectInfoTable::FindOrCreate(ResourceAddress(Symbol(r.name)), TypeDescriptionOf<PropertySet>());
        // A start of -100 leaves the resource without blocks, and its hint then counts from 0.
        if (r.start > -10.0f) AddBlock(resource, r.start, r.start + 1.0f);
        resource.mbEnabled = r.enabled;
        resource.mbEmbedded = r.embedded;
    }
    MetaClassDescription* type = TypeDescriptionOf<Chore>();
    using Visits = std::vector<HandleVisitRecorder::Visit>;
    {
        // The inner scope ends this recorder before the second one is made, so the two lists of
        // visits stay apart.
        HandleVisitRecorder recorder;
        float time = 2.0f;
        EXPECT_EQ(MetaPerformOperation(&chore, type, nullptr, MetaOperation_VisitHandles, &time), eMetaOp_Succeed);
        // With a visit time of 2 the hints are 2 + 1.5 = 3.5 and 2 + 4 = 6. The start of -2 is
        // raised to 0 and gives 2, as does the resource without blocks. The disabled, embedded and
        // agent resources do not appear.
        EXPECT_EQ(recorder.mVisits,
                  (Visits{{"walk.prop", 3.5f}, {"late.prop", 6.0f}, {"early.prop", 2.0f}, {"bare.prop", 2.0f}}));
    }
    HandleVisitRecorder recorder;
    EXPECT_EQ(MetaPerformOperation(&chore, type, nullptr, MetaOperation_VisitHandles, nullptr), eMetaOp_Succeed);
    // Without a time the visit counts from 0, so the hints are the start times themselves, with -2
    // again raised to 0.
    EXPECT_EQ(recorder.mVisits,
              (Visits{{"walk.prop", 1.5f}, {"late.prop", 4.0f}, {"early.prop", 0.0f}, {"bare.prop", 0.0f}}));
    Chore empty;
    EXPECT_EQ(MetaPerformOperation(&empty, type, nullptr, MetaOperation_VisitHandles, nullptr), eMetaOp_Succeed);
    // The recorder is still in place, so a count that stays at 4 shows that the empty chore added
    // no visits.
    EXPECT_EQ(recorder.mVisits.size(), 4u);
}

TEST_F(ChoreTest, ExtentsModeIsAnEnum) {
    MetaClassDescription* type = TypeDescriptionOf<Chore::EnumExtentsMode>();
    EXPECT_TRUE(type->IsDerivedFrom(TypeDescriptionOf<EnumBase>()));
    EXPECT_STREQ(type->mTypeName, "Chore::EnumExtentsMode");
}

TEST_F(ChoreTest, BlockingResourcesAreMadeOnRequestAndFollowTheAgentsName) {
    struct Case {
        bool path;
        const char* name;
        int32_t priority;
        uint32_t flag;
    };
    for (const Case& c : {Case{false, "Bo blocking", 100000, ChoreResource::eBlocking},
                          Case{true, "Bo path blocking", 90000, ChoreResource::ePathBlocking}}) {
        SCOPED_TRACE(c.name);
        Chore chore;
        ChoreAgent& bo = *chore.GetAgent(chore.AddAgent("Bo"));
        auto get = [&](bool create) { return c.path ? bo.GetPathBlockingResource(create) : bo.GetBlockingResource(create); };
        // Asking without create must answer empty and leave the chore as it was; the count of 1
        // checked at the end of the row depends on that.
        EXPECT_FALSE(get(false));
        Ptr<ChoreResource> made = get(true);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->mResName, Symbol(c.name));
        EXPECT_EQ(made->mPriority, c.priority);
        EXPECT_TRUE(made->mFlags.Test(c.flag));
        EXPECT_TRUE(made->mbIsAgentResource);
        EXPECT_EQ(made->mControlAnimation.mValues.GetSize(), 0);
        ASSERT_EQ(bo.GetNumResources(), 1);
        // The new resource belongs to the chore, and the agent refers to it by index. Both paths
        // must lead to the same object.
        EXPECT_EQ(chore.GetResource(bo.GetResourceIndex(0)).Get(), made.Get());
        // Once the resource exists the create argument makes no difference: both calls answer the
        // same object and no second one is added.
        EXPECT_EQ(get(true).Get(), made.Get());
        EXPECT_EQ(get(false).Get(), made.Get());
        EXPECT_EQ(chore.GetNumResources(), 1);
    }
    Chore chore;
    ChoreAgent& bo = *chore.GetAgent(chore.AddAgent("Bo"));
    // Gives the agent three resources of its own at indices 0, 1 and 2. The rename below has to
    // reach each of them and keep the suffixes of the two blocking ones.
    chore.AddResource(Symbol("Bo"), nullptr, Chore::eAgentResource);
    bo.GetBlockingResource(true);
    bo.GetPathBlockingResource(true);
    bo.SetAgentName("Al");
    EXPECT_EQ(bo.GetAgentName(), String("Al"));
    EXPECT_EQ(chore.GetResource(0)->mResName, Symbol("Al"));
    EXPECT_EQ(chore.GetResource(1)->mResName, Symbol("Al blocking"));
    EXPECT_EQ(chore.GetResource(2)->mResName, Symbol("Al path blocking"));
    // An agent without a name had nothing of its own to re-point.
    ChoreAgent& unnamed = *chore.GetAgent(chore.AddAgent(""));
    unnamed.SetAgentName("Al");
    EXPECT_EQ(chore.GetResource(0)->mResName, Symbol("Al"));
    EXPECT_EQ(chore.GetResource(1)->mResName, Symbol("Al blocking"));
}

TEST_F(ChoreTest, TheSampleAtOrBeforeATimeGovernsIt) {
    KeyframedValue<float> keys;
    for (float t : {0.0f, 1.0f, 2.0f}) keys.AddSample(t, t * 10.0f, 0);
    // An exact time takes its own sample, and 1.5 takes the one at 1. A time before the first
    // sample answers the first, and 5 answers the last one at 2, so only an empty value answers
    // null.
    for (const auto& [time, expected] : {std::pair{1.0f, 1.0f}, {1.5f, 1.0f}, {-1.0f, 0.0f}, {5.0f, 2.0f}}) {
        const auto* sample = keys.FindSampleAtOrBefore(time);
        ASSERT_NE(sample, nullptr);
        EXPECT_FLOAT_EQ(sample->mTime, expected) << time;
    }
    EXPECT_EQ(KeyframedValue<float>().FindSampleAtOrBefore(1.0f), nullptr);
}

TEST_F(ChoreTest, TransitionDefaultsRemapEndsToThemselvesAndGiveEveryGroupItsSettings) {
    TransitionRemapper remapper;
    EXPECT_EQ(remapper.mRemapKeys.mName, Symbol("transition map"));
    EXPECT_EQ(remapper.mRemapKeys.GetValueKind(), 2);
    EXPECT_FLOAT_EQ(EvaluateFloatValue(&remapper.mRemapKeys, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(EvaluateFloatValue(&remapper.mRemapKeys, 1.0f), 1.0f);
    const float middle = EvaluateFloatValue(&remapper.mRemapKeys, 0.5f);
    // The ends are pinned to 0 and 1, while the middle only has to lie strictly between them,
    // which leaves the shape of the curve free.
    EXPECT_GT(middle, 0.0f);
    EXPECT_LT(middle, 1.0f);

    TypeDescriptionOf<ResourceGroupInfo>();
    PropertySet groups;
    TransitionMap::AddAnimGroupDefaults(groups);
    EXPECT_EQ(groups.GetNumKeys(false), 32);
    struct Case {
        const char* name;
        Color color;
        int32_t priority;
    };
    // Four of the 32 groups are checked in full. They have different priorities, and two of them
    // have colors other than white, so a single setting copied to every group would fail.
    for (const Case& c : {Case{"AG_Face", Color(0.85f, 0.9f, 1.0f, 1.0f), 4}, Case{"AG_Root", Color(1, 1, 1, 1), 0},
                          Case{"AG_Neck", Color(0.4f, 0.6f, 0.95f, 1.0f), 2}, Case{"AG_ThumbLeft", Color(1, 1, 1, 1), 6}}) {
        ResourceGroupInfo info;
        ASSERT_TRUE(groups.GetKeyValue<ResourceGroupInfo>(Symbol(c.name), info, PropertySet::eOwnKeysOnly)) << c.name;
        EXPECT_EQ(info.mPriority, c.priority) << c.name;
        EXPECT_FLOAT_EQ(info.mColor.r, c.color.r) << c.name;
        EXPECT_FLOAT_EQ(info.mColor.g, c.color.g) << c.name;
        EXPECT_FLOAT_EQ(info.mColor.b, c.color.b) << c.name;
    }
}

} // namespace
