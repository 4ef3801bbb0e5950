/*
 * Tests the default meta operations (dispatch, equality, member walks, two-pass streaming) against
 * small types registered only here. Each type gets a name and a set-up that lists its members and
 * operations, and the operations under test read those descriptions. Streaming runs over an
 * in-memory stream that logs each scope, block and skip, so a test can check the order of calls as
 * well as the bytes. For older layouts, a test writes raw values in an invented member order,
 * files the matching layout under a second version number, and reads the bytes back into the
 * running type. The fixture resets the shared layout maps and counters and installs the two layout
 * lookups before each test, because streaming depends on them.
 */
#include "GameEngine/meta/MetaOperations.h"

#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/meta/TypedObjectCollector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// ---- A stream over a byte vector ----------------------------------------------------------------------
// Blocks as the binary stream keeps them: a 32-bit size that counts its own four bytes, then the content.

namespace opstest {

// Bytes, position and open blocks live in plain public fields, so tests can inspect or change them
// between calls. One object serves for both writing and reading, with mMode deciding the direction
// of each transfer.
class TestStream : public MetaStream {
public:
    explicit TestStream(int32_t mode) { mMode = mode; }

    // Reading from the start of what was written.
    void StartReading() {
        // Keeps mBytes and mVersions, because reading needs both the content and the version
        // entries made while writing. mRuntimeFlags, mDepth and mbOverrun also keep their values.
        mMode = eMetaStream_Read;
        mPosition = 0;
        mMarks.clear();
        mLog.clear();
    }

    const Symbol* StreamName() override { return &mName; }
    // Gives null for a type without an entry, which is the case that makes a read fail in
    // ReadingWithoutAVersionEntryFails. The result points into mVersions, so a later entry that
    // makes the vector grow invalidates it.
    MetaVersionInfo* VersionEntryForType(const MetaClassDescription* type) override {
        for (MetaVersionInfo& e : mVersions)
            if (e.mTypeSymbolCrc == type->mHash) return &e;
        return nullptr;
    }
    // The count is signed and added in 64 bits, so a negative count would move the position back.
    // The logged sign lets CorruptStoredSizeIsNotUsedToMoveBackwards look for such a step.
    void AdvanceBytes(int32_t count) override {
        mLog.push_back("advance " + std::to_string(count));
        mPosition = static_cast<size_t>(static_cast<int64_t>(mPosition) + count);
    }
    // Writing puts down a zero size word and remembers where it is, since the size is not known
    // yet. Reading takes the size and remembers the block's end: a block that starts at 4 with
    // size 20 ends at 24, because the size counts its own word.
    void EnterBlock() override {
        mLog.push_back("{");
        const size_t start = mPosition;
        uint32_t size = 0;
        Value32(&size);
        mMarks.push_back(mMode == eMetaStream_Write ? start : start + size);
    }
    // Writing fills in the size word reserved by EnterBlock. Reading jumps to the block's end
    // however much of the content was consumed, so a member that reads too little does not shift
    // the members after it.
    void LeaveBlock() override {
        mLog.push_back("}");
        // A fatal assertion only returns from this method, which is enough to keep back() off an
        // empty vector.
        ASSERT_FALSE(mMarks.empty());
        const size_t mark = mMarks.back();
        mMarks.pop_back();
        if (mMode == eMetaStream_Write) {
            const uint32_t size = static_cast<uint32_t>(mPosition - mark);
            std::memcpy(&mBytes[mark], &size, 4);
        } else {
            mPosition = mark;
        }
    }
    // Uses the top mark as the block's end, which holds while reading. The mark stays on the
    // stack, so the caller must still call LeaveBlock.
    void SkipRestOfBlock() override {
        mLog.push_back("skip");
        if (!mMarks.empty()) mPosition = mMarks.back();
    }
    void EnterNamedObject(const char* name, int32_t index) override {
        // The streams in these tests never hold a named object as one of several elements, so a
        // nonzero index is reported as a failure.
        EXPECT_EQ(index, 0);
        mLog.push_back(std::string("<") + name);
        ++mDepth;
    }
    void LeaveNamedObject(const char* name) override {
        mLog.push_back(std::string(name) + ">");
        --mDepth;
    }
    int32_t EnterAnonObject(void*) override {
        mLog.push_back("<anon");
        ++mDepth;
        // Counting before returning makes the first id 1, which leaves 0 free for LeaveAnonObject
        // to reject.
        return ++mAnonCount;
    }
    void LeaveAnonObject(int32_t id) override {
        mLog.push_back("anon>");
        EXPECT_NE(id, 0);
        --mDepth;
    }
    // Keeps one entry per type: if the type is already listed, the old entry is returned with its
    // version unchanged. The pointer is good until the next entry is added.
    MetaVersionInfo* AddVersionEntry(const SerializedVersionInfo* info) override {
        for (MetaVersionInfo& e : mVersions)
            if (e.mTypeSymbolCrc == info->mTypeSymbolCrc) return &e;
        mVersions.push_back({info->mTypeSymbolCrc, info->mVersionCrc});
        return &mVersions.back();
    }

    // The value transfer of the test's leaf types: write in mode 2, read otherwise.
    void LeafBytes(void* value, size_t size) {
        if (mMode == eMetaStream_Write) {
            // Grows the buffer only past its end, so a write at an earlier position would replace
            // bytes rather than insert them.
            if (mBytes.size() < mPosition + size) mBytes.resize(mPosition + size);
            std::memcpy(&mBytes[mPosition], value, size);
            mPosition += size;
        } else {
            // A read past the end leaves both the value and the position as they were. The leaf
            // streamers do not report it, so a test that cares must look at mbOverrun.
            if (mPosition + size > mBytes.size()) {
                mbOverrun = true;
                return;
            }
            std::memcpy(value, &mBytes[mPosition], size);
            mPosition += size;
        }
    }
    template <class T>
    void Value32(T* value) {
        static_assert(sizeof(T) == 4);
        LeafBytes(value, 4);
    }

    // True when every scope and block opened so far has been closed, which must hold after failed
    // calls too.
    bool Balanced() const { return mDepth == 0 && mMarks.empty(); }

    Symbol mName{"opstest.stream"};
    std::vector<uint8_t> mBytes;
    size_t mPosition = 0;
    // One mark per open block, innermost last: the block's start while writing, its end while
    // reading.
    std::vector<size_t> mMarks;
    std::vector<MetaVersionInfo> mVersions;
    std::vector<std::string> mLog;
    int mDepth = 0;
    int32_t mAnonCount = 0;
    bool mbOverrun = false;
};

// The void pointer must have been made from a MetaStream pointer, so it is cast back to exactly
// that type before going down to TestStream. Callers that start from a TestStream therefore
// convert it to MetaStream* first.
TestStream& AsTest(void* userData) { return *static_cast<TestStream*>(static_cast<MetaStream*>(userData)); }

// ---- Test types ---------------------------------------------------------------------------------------
// Named "MetaOpsTest..." so that none can be mistaken for an engine type.

struct Int {
    int32_t mValue = 0;
};
struct StoredColor {
    float r = 0, g = 0, b = 0, a = 0;
};
// Has the same size as StoredColor but a different meaning in the fourth float, so a value stored
// as one needs a real conversion to become the other.
struct StoredColorHDR {
    float r = 0.25f, g = 0.25f, b = 0.25f, intensity = 1.0f;
};
// Its stream operation answers 7, a result that is neither success nor plain failure.
struct Broken {
    int32_t mValue = 0;
};
// No default constructor: its description has no New.
struct NoNew {
    explicit NoNew(int32_t v) : mValue(v) {}
    int32_t mValue;
};

// The members are picked to mix the cases in one object: mA and mB are stored bare, mColor sits in
// a block between them, and mHidden must be left alone by streaming but not by equality.
struct Record {
    Int mA;
    StoredColorHDR mColor;
    Int mB;
    Int mHidden; // not serialized
};

struct Base {
    Int mBaseValue;
};
struct Derived : Base {
    Int mOwn;
};

// The failing member is in the middle, so a test can tell what happens before the failure from
// what happens after it.
struct WithBroken {
    Int mA;
    Broken mBad;
    Int mC;
};

struct OnlyHidden {
    Int mHidden;
};

// Here the type itself is marked as not serialized, unlike Record::mHidden, where only the member
// is.
struct Skipped {
    Int mValue;
};
struct HoldsSkipped {
    Int mA;
    Skipped mSkipped; // its type is not serialized
};

// Equality: a counted comparison, so that the walk's stopping point is visible.
struct Counted {
    int32_t mValue = 0;
};
struct CountedRecord {
    Counted mFirst;
    Counted mSecond;
    Counted mThird;
};
struct EqualsBase {
    Counted mInBase;
};
struct EqualsDerived : EqualsBase {
    Int mOwn;
    Int mHidden; // not serialized, still compared
};

// Second pass: records the order of the finish calls.
struct Finisher {
    // 1 is the success result, so a Finisher passes unless a test gives it another answer.
    int32_t mAnswer = 1;
    const char* mTag = "";
};
struct FinishRecord {
    Finisher mX;
    Finisher mY;
    Int mZ;
};
// A second pass that does nothing beside one that reaches finishers a level down.
struct FinishNest {
    Record mPlain;
    FinishRecord mDeep;
};

// Walks: a leaf that counts its visits through ids 31.
struct Visited {
    int32_t mVisits = 0;
};
struct VisitedPair {
    Visited mLeft;
    Visited mRight;
};
struct VisitedTree {
    VisitedPair mPair;
    Visited mLone;
};

// The destructor count is shared by all objects of the type, so a test must reset it just before
// the step it measures.
struct Deletable {
    static inline int sDestroyed = 0;
    ~Deletable() { ++sDestroyed; }
    int32_t mValue = 0;
};

// Filled by FinishFinisher with the tag of each object it visits. Tests that loop over cases clear
// it themselves, since SetUp does so only once per test.
std::vector<std::string> gFinishOrder;
int gCountedCompares = 0;

// The leaf streamers get the stream through userData and work in both directions, because
// LeafBytes picks the direction from the stream's mode. They answer success even if the read ran
// past the end.
int32_t StreamInt(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    AsTest(userData).Value32(&static_cast<Int*>(object)->mValue);
    return eMetaOp_Succeed;
}
int32_t StreamNoNew(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    AsTest(userData).Value32(&static_cast<NoNew*>(object)->mValue);
    return eMetaOp_Succeed;
}
int32_t StreamBroken(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // The value is transferred before the odd result is returned, so tests can check that the
    // bytes were handled and still see the failure.
    AsTest(userData).Value32(&static_cast<Broken*>(object)->mValue);
    return 7;
}
template <class C>
int32_t StreamFourFloats(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // Copies the object as raw memory, which suits the two color structs because they consist of
    // four floats without padding, 16 bytes in all.
    AsTest(userData).LeafBytes(object, sizeof(C));
    return eMetaOp_Succeed;
}
// Only declared here because the definition asks for the description of StoredColor, and the
// specializations for that type must be declared before anything instantiates them.
int32_t ConvertToColorHDR(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData);
// The object is the left side and mpOther the right side. The count goes up before the result is
// stored, so a comparison that finds a difference is counted as well.
int32_t CompareCounted(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    ++gCountedCompares;
    data->mbResult = static_cast<Counted*>(object)->mValue == static_cast<const Counted*>(data->mpOther)->mValue;
    return eMetaOp_Succeed;
}
// The tag is recorded whatever the answer is, so the order list ends with the member that failed.
int32_t FinishFinisher(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    auto* f = static_cast<Finisher*>(object);
    gFinishOrder.push_back(f->mTag);
    return f->mAnswer;
}
// Counts in two places: the total in userData shows how many leaves were reached, and mVisits
// shows that none was reached twice.
int32_t VisitLeaf(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    ++static_cast<Visited*>(object)->mVisits;
    ++*static_cast<int*>(userData);
    return eMetaOp_Succeed;
}

} // namespace opstest

using namespace opstest;

// Must be used at global scope, because MetaTypeName is a global template and cannot be
// specialized from inside opstest. The semicolon is left to the place of use.
#define OPSTEST_NAME(Type, Text)                      \
    template <>                                       \
    struct MetaTypeName<Type> {                       \
        static constexpr auto kName = MetaName(Text); \
    }
OPSTEST_NAME(Int, "MetaOpsTestInt");
OPSTEST_NAME(StoredColor, "MetaOpsTestColor");
OPSTEST_NAME(StoredColorHDR, "MetaOpsTestColorHDR");
OPSTEST_NAME(Broken, "MetaOpsTestBroken");
OPSTEST_NAME(NoNew, "MetaOpsTestNoNew");
OPSTEST_NAME(Record, "MetaOpsTestRecord");
OPSTEST_NAME(Base, "MetaOpsTestBase");
OPSTEST_NAME(Derived, "MetaOpsTestDerived");
OPSTEST_NAME(WithBroken, "MetaOpsTestWithBroken");
OPSTEST_NAME(OnlyHidden, "MetaOpsTestOnlyHidden");
OPSTEST_NAME(Skipped, "MetaOpsTestSkipped");
OPSTEST_NAME(HoldsSkipped, "MetaOpsTestHoldsSkipped");
OPSTEST_NAME(Counted, "MetaOpsTestCounted");
OPSTEST_NAME(CountedRecord, "MetaOpsTestCountedRecord");
OPSTEST_NAME(EqualsBase, "MetaOpsTestEqualsBase");
OPSTEST_NAME(EqualsDerived, "MetaOpsTestEqualsDerived");
OPSTEST_NAME(Finisher, "MetaOpsTestFinisher");
OPSTEST_NAME(FinishRecord, "MetaOpsTestFinishRecord");
OPSTEST_NAME(FinishNest, "MetaOpsTestFinishNest");
OPSTEST_NAME(Visited, "MetaOpsTestVisited");
OPSTEST_NAME(VisitedPair, "MetaOpsTestVisitedPair");
OPSTEST_NAME(VisitedTree, "MetaOpsTestVisitedTree");
OPSTEST_NAME(Deletable, "MetaOpsTestDeletable");
#undef OPSTEST_NAME

template <>
struct MetaTypeSetUp<Int> {
    static void Describe(MetaTypeBuilder<Int>& b) {
        // NoBlock makes an Int member four bare bytes in the stream, without a size word. No
        // equality operation is installed, so Int is compared by the default.
        b.AddFlags(MetaFlag_NoBlock).Operation(MetaOperation_StreamMembers, &StreamInt);
    }
};
template <>
struct MetaTypeSetUp<StoredColor> {
    static void Describe(MetaTypeBuilder<StoredColor>& b) {
        // Without NoBlock, a member of this type is wrapped in a block, so it takes 4 + 16 = 20
        // bytes.
        b.Operation(MetaOperation_StreamMembers, &StreamFourFloats<StoredColor>);
    }
};
template <>
struct MetaTypeSetUp<StoredColorHDR> {
    static void Describe(MetaTypeBuilder<StoredColorHDR>& b) {
        // The conversion is installed on the target type and receives the source value through its
        // user data. StoredColor has none, so there is no way back from HDR.
        b.Operation(MetaOperation_StreamMembers, &StreamFourFloats<StoredColorHDR>)
            .Operation(MetaOperation_Convert, &ConvertToColorHDR);
    }
};
template <>
struct MetaTypeSetUp<Broken> {
    // Keeps its block, so FailingMemberStopsTheObjectAndPassesItsResultOn can check that the block
    // is closed after the failure.
    static void Describe(MetaTypeBuilder<Broken>& b) { b.Operation(MetaOperation_StreamMembers, &StreamBroken); }
};
template <>
struct MetaTypeSetUp<NoNew> {
    static void Describe(MetaTypeBuilder<NoNew>& b) { b.Operation(MetaOperation_StreamMembers, &StreamNoNew); }
};
template <>
struct MetaTypeSetUp<Record> {
    static void Describe(MetaTypeBuilder<Record>& b) {
        // The order of these calls is the order in the stream table and in the written bytes, so
        // changing it changes the expected logs and offsets in the tests.
        b.Member("mA", &Record::mA);
        b.Member("mColor", &Record::mColor);
        b.Member("mB", &Record::mB);
        b.Member("mHidden", &Record::mHidden, MetaFlag_NotSerialized);
    }
};
template <>
struct MetaTypeSetUp<Base> {
    static void Describe(MetaTypeBuilder<Base>& b) { b.Member("mBaseValue", &Base::mBaseValue); }
};
template <>
struct MetaTypeSetUp<Derived> {
    static void Describe(MetaTypeBuilder<Derived>& b) {
        // The base becomes a member of its own, named Baseclass_MetaOpsTestBase in the stream log,
        // and comes before mOwn because it is added first.
        b.Base<Base>();
        b.Member("mOwn", &Derived::mOwn);
    }
};
template <>
struct MetaTypeSetUp<WithBroken> {
    static void Describe(MetaTypeBuilder<WithBroken>& b) {
        b.Member("mA", &WithBroken::mA);
        b.Member("mBad", &WithBroken::mBad);
        b.Member("mC", &WithBroken::mC);
    }
};
template <>
struct MetaTypeSetUp<OnlyHidden> {
    static void Describe(MetaTypeBuilder<OnlyHidden>& b) {
        b.Member("mHidden", &OnlyHidden::mHidden, MetaFlag_NotSerialized);
    }
};
template <>
struct MetaTypeSetUp<Skipped> {
    static void Describe(MetaTypeBuilder<Skipped>& b) {
        // The flag is on the type and mValue carries none, so anything that leaves this type out
        // must have looked at the type's flags.
        b.AddFlags(MetaFlag_NotSerialized);
        b.Member("mValue", &Skipped::mValue);
    }
};
template <>
struct MetaTypeSetUp<HoldsSkipped> {
    static void Describe(MetaTypeBuilder<HoldsSkipped>& b) {
        b.Member("mA", &HoldsSkipped::mA);
        b.Member("mSkipped", &HoldsSkipped::mSkipped);
    }
};
template <>
struct MetaTypeSetUp<Counted> {
    // Only equality is installed. The comparison count then shows how far a walk over the members
    // of CountedRecord got.
    static void Describe(MetaTypeBuilder<Counted>& b) { b.Operation(MetaOperation_Equals, &CompareCounted); }
};
template <>
struct MetaTypeSetUp<CountedRecord> {
    static void Describe(MetaTypeBuilder<CountedRecord>& b) {
        b.Member("mFirst", &CountedRecord::mFirst);
        b.Member("mSecond", &CountedRecord::mSecond);
        b.Member("mThird", &CountedRecord::mThird);
    }
};
template <>
struct MetaTypeSetUp<EqualsBase> {
    static void Describe(MetaTypeBuilder<EqualsBase>& b) { b.Member("mInBase", &EqualsBase::mInBase); }
};
template <>
struct MetaTypeSetUp<EqualsDerived> {
    static void Describe(MetaTypeBuilder<EqualsDerived>& b) {
        b.Base<EqualsBase>();
        b.Member("mOwn", &EqualsDerived::mOwn);
        b.Member("mHidden", &EqualsDerived::mHidden, MetaFlag_NotSerialized);
    }
};
template <>
struct MetaTypeSetUp<Finisher> {
    // Has a finish operation but no stream operation, so these objects matter only to the second
    // pass.
    static void Describe(MetaTypeBuilder<Finisher>& b) { b.Operation(MetaOperation_StreamFinish, &FinishFinisher); }
};
template <>
struct MetaTypeSetUp<FinishRecord> {
    static void Describe(MetaTypeBuilder<FinishRecord>& b) {
        b.Member("mX", &FinishRecord::mX);
        b.Member("mY", &FinishRecord::mY);
        b.Member("mZ", &FinishRecord::mZ);
    }
};
template <>
struct MetaTypeSetUp<FinishNest> {
    static void Describe(MetaTypeBuilder<FinishNest>& b) {
        b.Member("mPlain", &FinishNest::mPlain);
        b.Member("mDeep", &FinishNest::mDeep);
    }
};
template <>
struct MetaTypeSetUp<Visited> {
    static void Describe(MetaTypeBuilder<Visited>& b) { b.Operation(MetaOperation_ClearDlgObjIDs, &VisitLeaf); }
};
template <>
struct MetaTypeSetUp<VisitedPair> {
    static void Describe(MetaTypeBuilder<VisitedPair>& b) {
        b.Member("mLeft", &VisitedPair::mLeft);
        b.Member("mRight", &VisitedPair::mRight);
    }
};
template <>
struct MetaTypeSetUp<VisitedTree> {
    static void Describe(MetaTypeBuilder<VisitedTree>& b) {
        b.Member("mPair", &VisitedTree::mPair);
        b.Member("mLone", &VisitedTree::mLone);
    }
};
template <>
struct MetaTypeSetUp<Deletable> {
    // Nothing needs describing: DefaultDeleteOfAnUnloadedObjectUsesTheLifetimeTable creates and
    // destroys an object with no members or operations installed.
    static void Describe(MetaTypeBuilder<Deletable>&) {}
};

namespace opstest {

// Copies the three color channels, drops alpha and sets the intensity to 1. A stored (0.5, 0.5,
// 0.5, 0.2) becomes (0.5, 0.5, 0.5) with intensity 1.
int32_t ConvertToColorHDR(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* from = static_cast<MetaConvertData*>(userData);
    // Any other source type is refused before the target is touched, so the target keeps its value
    // after a failed conversion.
    if (from->mpFromType != TypeDescriptionOf<StoredColor>()) return eMetaOp_Fail;
    const auto* color = static_cast<const StoredColor*>(from->mpFrom);
    auto* hdr = static_cast<StoredColorHDR*>(object);
    *hdr = {color->r, color->g, color->b, 1.0f};
    return eMetaOp_Succeed;
}

// ---- Layouts ------------------------------------------------------------------------------------------
// The running layout of every type is version 1; stored layouts are written by the tests.

constexpr uint32_t kRunningVersion = 1;
// Only has to differ from kRunningVersion: the mismatch sends the reader to the stored layout
// instead of the running one.
constexpr uint32_t kStoredVersion = 99;

// The lookups below hand out pointers into these two maps. Map nodes do not move, so adding
// further layouts leaves earlier pointers valid; clearing a map does not.
std::map<const MetaClassDescription*, SerializedVersionInfo> gRunning;
std::map<std::pair<uint64_t, uint32_t>, SerializedVersionInfo> gStored;

// Makes the entry on the first request and sets the same hash and version again on later ones. The
// member list is not filled in here.
SerializedVersionInfo* RunningLayout(MetaClassDescription* type) {
    SerializedVersionInfo& info = gRunning[type];
    info.mTypeSymbolCrc = type->mHash;
    info.mVersionCrc = kRunningVersion;
    return &info;
}

// Null means that no test has stored a layout for this type and version, and the reader must treat
// that as a failure.
const SerializedVersionInfo* StoredLayout(uint64_t hash, uint32_t crc) {
    const auto found = gStored.find({hash, crc});
    return found == gStored.end() ? nullptr : &found->second;
}

// The size matters most for a member without a block whose type is unknown, since nothing else
// then tells how many bytes to step over. The default of 4 fits one Int.
SerializedVersionInfo::MemberDesc StoredMember(const char* name, uint64_t typeHash, bool blocked, uint32_t size = 4) {
    SerializedVersionInfo::MemberDesc m;
    m.mName = name;
    m.mTypeSymbolCrc = typeHash;
    m.mbBlocked = blocked;
    m.mSize = size;
    return m;
}

template <class T>
uint64_t HashOf() {
    return TypeDescriptionOf<T>()->mHash;
}

// Writes what an older build stored: each value, in a block when asked.
struct StoredValue {
    bool blocked;
    std::vector<float> floats; // one float per four bytes, or
    std::vector<int32_t> ints;
};

// The stream must be in write mode. The values carry no names, so their order must match the
// member list given to Store.
void WriteStored(TestStream& s, const std::vector<StoredValue>& values) {
    for (const StoredValue& v : values) {
        if (v.blocked) s.EnterBlock();
        for (float f : v.floats) s.LeafBytes(&f, 4);
        for (int32_t i : v.ints) s.LeafBytes(&i, 4);
        if (v.blocked) s.LeaveBlock();
    }
}

// Fills a stream with an object of `type` as stored with kStoredVersion, ready for reading.
void Store(TestStream& s, MetaClassDescription* type, std::vector<SerializedVersionInfo::MemberDesc> members,
           const std::vector<StoredValue>& values) {
    // Replaces the members of an earlier layout of the same type, so a test can call this once per
    // case in a loop.
    SerializedVersionInfo& layout = gStored[{type->mHash, kStoredVersion}];
    layout.mTypeSymbolCrc = type->mHash;
    layout.mVersionCrc = kStoredVersion;
    layout.mMembers = std::move(members);
    // Needed because the callers construct their streams in read mode, in which EnterBlock and
    // LeafBytes would read instead of write.
    s.mMode = eMetaStream_Write;
    WriteStored(s, values);
    s.StartReading();
    // Links the bytes to the layout: the reader finds this version, sees that it is not the
    // running one and looks up the layout stored above.
    s.mVersions.push_back({type->mHash, kStoredVersion});
}

// Passing no member makes the object the outermost one, so its scope is anonymous. The cast to
// MetaStream* gives the pointer type that AsTest expects behind the void pointer.
int32_t StreamObject(void* object, MetaClassDescription* type, TestStream& s) {
    return MetaDefaultStreamMembers(object, type, nullptr, static_cast<MetaStream*>(&s));
}

// The result starts as false, so an operation that reports success without setting it would count
// as unequal. EXPECT is used because a fatal assertion cannot be placed in a function that returns
// a value.
bool DefaultEqual(void* a, const void* b, MetaClassDescription* type) {
    MetaEqualsData data{false, b};
    EXPECT_EQ(MetaDefaultEquals(a, type, nullptr, &data), eMetaOp_Succeed);
    return data.mbResult;
}

int32_t OpsAnswerOne(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return 1; }
// The answers 5 and 6 differ from the results the defaults give in these tests, so they show which
// function was called.
int32_t AnswerFive(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return 5; }
int32_t AnswerSix(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return 6; }

// Gives a published description with no members or operations, so calls on it reach the defaults.
// Tests may still add to it with a builder. TearDown disposes of the descriptions, so the caller
// does not delete the result.
MetaClassDescription* PublishRuntimeOpsType(const char* name, uint32_t size = 4) {
    MetaClassDescription* d = MetaClassDescription::NewRuntime(name, size);
    d->Publish();
    return d;
}

class MetaOps : public ::testing::Test {
protected:
    void SetUp() override {
        // The keys are pointers to descriptions that the previous TearDown handed to
        // MetaFreeAllDescriptions, so entries must not be carried over into the next test.
        gRunning.clear();
        gStored.clear();
        gFinishOrder.clear();
        gCountedCompares = 0;
        MetaSetVersionInfoSource(&RunningLayout, &StoredLayout);
    }
    void TearDown() override {
        // Takes the lookups out again so that nothing after the test reaches the maps through
        // them.
        MetaSetVersionInfoSource(nullptr, nullptr);
        MetaFreeAllDescriptions();
    }
};

} // namespace opstest

// ---- Dispatch -----------------------------------------------------------------------------------------

TEST_F(MetaOps, InstalledOperationIsCalledAndTheDefaultOtherwise) {
    MetaClassDescription* d = PublishRuntimeOpsType("MetaOpsTestDispatch");
    MetaDescriptionBuilder b(*d);
    // Installing a second function for the same id is not an error: the builder stays Ok and the
    // later function is ignored.
    b.Operation(MetaOperation_ParseText, &AnswerFive).Operation(MetaOperation_ParseText, &AnswerSix);
    ASSERT_TRUE(b.Ok());

    // The first installed wins; an id the type lacks goes to its default (from text answers 0).
    EXPECT_EQ(MetaFindOperation(d, MetaOperation_ParseText), &AnswerFive);
    EXPECT_EQ(MetaPerformOperation(nullptr, d, nullptr, MetaOperation_ParseText, nullptr), 5);
    EXPECT_EQ(MetaFindOperation(d, MetaOperation_FormatText), MetaGetDefaultOperation(MetaOperation_FormatText));
    EXPECT_EQ(MetaPerformOperation(nullptr, d, nullptr, MetaOperation_FormatText, nullptr), eMetaOp_Fail);
    // Without a description there is nothing to look the id up in, and the call answers failure
    // instead of falling back to a default.
    EXPECT_EQ(MetaPerformOperation(nullptr, nullptr, nullptr, MetaOperation_ParseText, nullptr), eMetaOp_Fail);
}

TEST_F(MetaOps, EveryIdAnswersItsDefault) {
    MetaClassDescription* d = PublishRuntimeOpsType("MetaOpsTestBare");
    // The expected results are plain numbers: 0 is failure, 1 is success, and 2 is the answer when
    // nothing was done.
    struct Case {
        int32_t id;
        int32_t expected;
    } cases[] = {
        {MetaOperation_AddChoreBlockProperties, 2}, {MetaOperation_CollectChoreResources, 0},
        {MetaOperation_Convert, 0},                 {MetaOperation_ParseText, 0},
        {MetaOperation_LoadReferencedResources, 2}, {MetaOperation_StateChecksum, 2},
        {MetaOperation_ScriptRefAdd, 2},            {MetaOperation_ScriptRefRelease, 2},
        {MetaOperation_BuildVersionInfo, 2},        {MetaOperation_AssignName, 2},
        {MetaOperation_FormatText, 0},              {MetaOperation_LoadResource, 2},
        {MetaOperation_NewComputedValue, 0},        {MetaOperation_VisitHandles, 2},
        {MetaOperation_SaveResource, 2},            {MetaOperation_LoadFromLocation, 2},
        {MetaOperation_DeleteResource, 2},          {MetaOperation_OnAttachToHandle, 1},
        {MetaOperation_OnDetachFromHandle, 1},
        // No default at all: nothing done.
        {MetaOperation_NewAnimationMixer, 2},       {MetaOperation_Lerp, 2},
        {4, 2}, {14, 2}, {59, 2}, {69, 2}, {-1, 2}, {78, 2}, {1000, 2},
    };
    for (const Case& c : cases) {
        // The text is passed as user data and must come back unchanged, which shows that these
        // defaults do not write through the pointer. The object is null, so they must not use that
        // either.
        String text("untouched");
        EXPECT_EQ(MetaPerformOperation(nullptr, d, nullptr, c.id, &text), c.expected) << "id " << c.id;
        EXPECT_EQ(text, "untouched") << "id " << c.id;
    }
    // Gaps between valid ids and ids out of range behave alike: the lookup gives null, and
    // performing the operation answers 2 as shown above.
    for (int32_t id :
         std::initializer_list<int32_t>{MetaOperation_NewAnimationMixer, MetaOperation_Lerp, 4, 14, 59, -1, 78})
        EXPECT_EQ(MetaGetDefaultOperation(id), nullptr) << "id " << id;
}

TEST_F(MetaOps, DefaultsThatWriteTheirAnswerIntoTheUserData) {
    MetaClassDescription* d = PublishRuntimeOpsType("MetaOpsTestAnswers");

    // Starts nonzero so that the zero written by the default can be seen. The duration is set to 0
    // although the call answers failure, while the video memory query below writes 0 and succeeds.
    float seconds = 3.0f;
    EXPECT_EQ(MetaPerformOperation(nullptr, d, nullptr, MetaOperation_QueryDuration, &seconds), eMetaOp_Fail);
    EXPECT_EQ(seconds, 0.0f);

    int32_t bytes = 77;
    EXPECT_EQ(MetaPerformOperation(nullptr, d, nullptr, MetaOperation_QueryVideoMemory, &bytes), eMetaOp_Succeed);
    EXPECT_EQ(bytes, 0);

    // No name of its own: the caller's fallback text is there, and the answer says it is not a real name.
    String name;
    EXPECT_EQ(MetaPerformOperation(nullptr, d, nullptr, MetaOperation_QueryName, &name), eMetaOp_Fail);
    EXPECT_EQ(name, "Rx Object");
}

TEST_F(MetaOps, DefaultDeleteOfAnUnloadedObjectUsesTheLifetimeTable) {
    MetaClassDescription* d = TypeDescriptionOf<Deletable>();
    void* object = d->New();
    ASSERT_NE(object, nullptr);
    // Reset after New so that only the deletion is counted. The expected count of 1 shows that the
    // destructor ran, and ran once.
    Deletable::sDestroyed = 0;
    EXPECT_EQ(MetaPerformOperation(object, d, nullptr, MetaOperation_DeleteUnloadedObject, nullptr), eMetaOp_Succeed);
    EXPECT_EQ(Deletable::sDestroyed, 1);
}

TEST_F(MetaOps, MissingArithmeticAndComparisonAreReportedOncePerType) {
    MetaClassDescription* first = PublishRuntimeOpsType("MetaOpsTestNoMaths");
    MetaClassDescription* second = PublishRuntimeOpsType("MetaOpsTestNoMathsEither");
    testing::internal::CaptureStderr();
    // Two rounds over two types call each operation four times. Every call must answer failure,
    // but each pair of type and operation may print its message only once.
    for (int round = 0; round < 2; ++round) {
        for (MetaClassDescription* d : {first, second}) {
            EXPECT_EQ(MetaPerformOperation(nullptr, d, nullptr, MetaOperation_Arithmetic, nullptr), eMetaOp_Fail);
            EXPECT_EQ(MetaPerformOperation(nullptr, d, nullptr, MetaOperation_Comparison, nullptr), eMetaOp_Fail);
        }
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // Counts how often a text occurs. The searched messages include the closing quote after the
    // type name, so "MetaOpsTestNoMaths" does not also match "MetaOpsTestNoMathsEither".
    auto count = [&](const std::string& text) {
        int n = 0;
        for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Need to implement MetaOperation_Arithmetic for \"MetaOpsTestNoMaths\""), 1);
    EXPECT_EQ(count("Need to implement MetaOperation_Comparison for \"MetaOpsTestNoMaths\""), 1);
    EXPECT_EQ(count("Need to implement MetaOperation_Arithmetic for \"MetaOpsTestNoMathsEither\""), 1);
}

TEST_F(MetaOps, OwningSubsystemsPlugTheirDefaultsIn) {
    MetaClassDescription* d = PublishRuntimeOpsType("MetaOpsTestPlugged");
    for (int32_t id : {MetaOperation_AddChoreBlockProperties, MetaOperation_Convert, MetaOperation_StateChecksum,
                       MetaOperation_BuildVersionInfo, MetaOperation_LoadResource, MetaOperation_SaveResource,
                       MetaOperation_LoadFromLocation, MetaOperation_DeleteResource, MetaOperation_OnAttachToHandle,
                       MetaOperation_OnDetachFromHandle}) {
        // Remembers the built-in function so that the end of each round can check that it is back
        // in place.
        const MetaOperationFn standIn = MetaGetDefaultOperation(id);
        // The result is the function plugged in before, not the built-in one, so the first call
        // gives null even though a default exists.
        EXPECT_EQ(MetaSetDefaultOperation(id, &AnswerFive), nullptr) << "id " << id;
        EXPECT_EQ(MetaPerformOperation(nullptr, d, nullptr, id, nullptr), 5) << "id " << id;
        // Setting null takes the plugged function out and brings the built-in one back. TearDown
        // does not do this, so leaving it out would let the change reach later tests.
        EXPECT_EQ(MetaSetDefaultOperation(id, nullptr), &AnswerFive) << "id " << id;
        EXPECT_EQ(MetaGetDefaultOperation(id), standIn) << "id " << id;
    }
    // The meta core's own defaults are fixed.
    for (int32_t id : std::initializer_list<int32_t>{MetaOperation_Equals, MetaOperation_StreamMembers,
                                                   MetaOperation_StreamFinish, MetaOperation_NewAnimationMixer, -3,
                                                   500}) {
        const MetaOperationFn before = MetaGetDefaultOperation(id);
        // For these ids the call is refused without an error: it returns null and the default
        // stays as it was. Ids outside the range, such as -3 and 500, are treated the same way.
        EXPECT_EQ(MetaSetDefaultOperation(id, &AnswerFive), nullptr) << "id " << id;
        EXPECT_EQ(MetaGetDefaultOperation(id), before) << "id " << id;
    }
    EXPECT_EQ(MetaGetDefaultOperation(MetaOperation_StreamMembers), &MetaDefaultStreamMembers);
}

TEST_F(MetaOps, EmbeddedResourceMembersWaitForTheHandleLayer) {
    MetaClassDescription* host = PublishRuntimeOpsType("MetaOpsTestHost", 16);
    MetaClassDescription* plain = PublishRuntimeOpsType("MetaOpsTestPlain", 16);
    MetaClassDescription* hiddenHost = PublishRuntimeOpsType("MetaOpsTestHiddenHost", 16);
    MetaClassDescription* resource = TypeDescriptionOf<Int>();
    {
        MetaDescriptionBuilder b(*host);
        // The object passed below is null, so the answer must come from the member's flags and not
        // from the object's memory.
        b.Member("mEmbedded", 0, resource, MetaMemberFlag_EmbeddedResource);
        MetaDescriptionBuilder p(*plain);
        p.Member("mValue", 0, resource);
        MetaDescriptionBuilder h(*hiddenHost);
        // An embedded resource that is not serialized does not count, so this type answers success
        // like the plain one.
        h.Member("mEmbedded", 0, resource, MetaMemberFlag_EmbeddedResource | MetaFlag_NotSerialized);
    }
    for (int32_t id : {MetaOperation_OnAttachToHandle, MetaOperation_OnDetachFromHandle}) {
        EXPECT_EQ(MetaPerformOperation(nullptr, host, nullptr, id, nullptr), eMetaOp_NotApplicable);
        EXPECT_EQ(MetaPerformOperation(nullptr, plain, nullptr, id, nullptr), eMetaOp_Succeed);
        EXPECT_EQ(MetaPerformOperation(nullptr, hiddenHost, nullptr, id, nullptr), eMetaOp_Succeed);
    }
}

// ---- Equality -----------------------------------------------------------------------------------------

TEST_F(MetaOps, PlainTypesCompareEveryByte) {
    MetaClassDescription* d = TypeDescriptionOf<StoredColor>();
    // Flips the lowest bit of one byte at a time, 16 cases in all. StoredColor has no members
    // described and no equality operation, so the default has to compare raw memory.
    for (size_t byte = 0; byte < sizeof(StoredColor); ++byte) {
        StoredColor a{0.5f, 1.0f, -2.0f, 3.0f};
        StoredColor b = a;
        EXPECT_TRUE(DefaultEqual(&a, &b, d));
        reinterpret_cast<unsigned char*>(&b)[byte] ^= 0x01;
        EXPECT_FALSE(DefaultEqual(&a, &b, d)) << "byte " << byte;
    }
}

TEST_F(MetaOps, MembersCompareInOrderAndStopAtTheFirstDifference) {
    MetaClassDescription* d = TypeDescriptionOf<CountedRecord>();
    struct Case {
        int differing; // -1 none
        bool equal;
        // How many members must be compared: a difference at index 1 ends the walk after 2
        // comparisons, while an equal pair needs all 3.
        int compares;
    } cases[] = {{-1, true, 3}, {0, false, 1}, {1, false, 2}, {2, false, 3}};
    for (const Case& c : cases) {
        CountedRecord a{{1}, {2}, {3}};
        CountedRecord b = a;
        Counted* parts[] = {&b.mFirst, &b.mSecond, &b.mThird};
        if (c.differing >= 0) parts[c.differing]->mValue = 40;
        // Reset for each case, because SetUp clears the counter only once for the whole test.
        gCountedCompares = 0;
        EXPECT_EQ(DefaultEqual(&a, &b, d), c.equal) << "member " << c.differing;
        EXPECT_EQ(gCountedCompares, c.compares) << "member " << c.differing;
    }
}

TEST_F(MetaOps, EqualityIncludesBaseClassesAndUnserializedMembers) {
    MetaClassDescription* d = TypeDescriptionOf<EqualsDerived>();
    EqualsDerived a;
    a.mInBase.mValue = 1;
    a.mOwn.mValue = 2;
    a.mHidden.mValue = 3;
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*change)(EqualsDerived&);
    } cases[] = {
        {"base member", [](EqualsDerived& x) { x.mInBase.mValue = 9; }},
        {"own member", [](EqualsDerived& x) { x.mOwn.mValue = 9; }},
        {"unserialized member", [](EqualsDerived& x) { x.mHidden.mValue = 9; }},
    };
    EqualsDerived same = a;
    EXPECT_TRUE(DefaultEqual(&a, &same, d));
    for (const Case& c : cases) {
        // Each case starts from a fresh copy with exactly one value changed to 9, which none of
        // the members holds, so a missed member shows up as a wrong "equal".
        EqualsDerived b = a;
        c.change(b);
        EXPECT_FALSE(DefaultEqual(&a, &b, d)) << c.what;
    }
}

TEST_F(MetaOps, EqualityOfMissingObjects) {
    MetaClassDescription* d = TypeDescriptionOf<Int>();
    Int a;
    // Starts as true so that the test can see the failing call set it to false.
    MetaEqualsData data{true, nullptr};
    EXPECT_EQ(MetaDefaultEquals(&a, d, nullptr, &data), eMetaOp_Fail);
    EXPECT_FALSE(data.mbResult);
    // The same object on both sides must compare equal, with the result starting from false this
    // time.
    data = {false, &a};
    EXPECT_EQ(MetaDefaultEquals(&a, d, nullptr, &data), eMetaOp_Succeed);
    EXPECT_TRUE(data.mbResult);
    EXPECT_EQ(MetaDefaultEquals(&a, d, nullptr, nullptr), eMetaOp_Fail);
}

// ---- Member walks -------------------------------------------------------------------------------------

TEST_F(MetaOps, ClearIdsWalksEveryNestedMember) {
    VisitedTree tree;
    int visits = 0;
    EXPECT_EQ(MetaPerformOperation(&tree, TypeDescriptionOf<VisitedTree>(), nullptr, MetaOperation_ClearDlgObjIDs,
                                   &visits),
              eMetaOp_Succeed);
    // Two leaves inside mPair and one beside it. The counts per leaf below rule out one leaf
    // visited twice in place of another.
    EXPECT_EQ(visits, 3);
    EXPECT_EQ(tree.mPair.mLeft.mVisits, 1);
    EXPECT_EQ(tree.mPair.mRight.mVisits, 1);
    EXPECT_EQ(tree.mLone.mVisits, 1);
}

TEST_F(MetaOps, CollectTypedFindsObjectsOfTheWantedTypeWithoutSearchingInsideThem) {
    VisitedTree tree;
    struct Case {
        MetaClassDescription* wanted;
        uint32_t flags;
        // The order counts too, since the vectors are compared element by element. When
        // VisitedPair or VisitedTree is wanted, the expected list holds one object, because the
        // search does not go on inside a match.
        std::vector<void*> expected;
    } cases[] = {
        {TypeDescriptionOf<Visited>(), 0, {&tree.mPair.mLeft, &tree.mPair.mRight, &tree.mLone}},
        {TypeDescriptionOf<VisitedPair>(), 0, {&tree.mPair}},
        {TypeDescriptionOf<VisitedTree>(), 0, {&tree}},
        {TypeDescriptionOf<Int>(), 0, {}},
    };
    for (const Case& c : cases) {
        TypedObjectCollector collector(c.wanted, c.flags);
        EXPECT_EQ(MetaPerformOperation(&tree, TypeDescriptionOf<VisitedTree>(), nullptr, MetaOperation_CollectTyped,
                                       &collector),
                  eMetaOp_Succeed);
        EXPECT_EQ(collector.mObjects, c.expected) << c.wanted->mTypeName;
    }
}

TEST_F(MetaOps, CollectTypedTakesDerivedObjectsAsTheirBaseOnlyWhenAsked) {
    Derived derived;
    MetaClassDescription* d = TypeDescriptionOf<Derived>();
    MetaClassDescription* base = TypeDescriptionOf<Base>();

    TypedObjectCollector exact(base, 0);
    EXPECT_EQ(CollectTypedDefault(&derived, d, nullptr, &exact), eMetaOp_Succeed);
    // Without the flag the walk still reaches the base sub-object through its member.
    EXPECT_EQ(exact.mObjects, std::vector<void*>{static_cast<Base*>(&derived)});

    // Int is reached through both the base and the derived part, and the base comes first because
    // it was added first.
    TypedObjectCollector ints(TypeDescriptionOf<Int>(), TypedObjectCollector::eAcceptDerived);
    EXPECT_EQ(CollectTypedDefault(&derived, d, nullptr, &ints), eMetaOp_Succeed);
    EXPECT_EQ(ints.mObjects, (std::vector<void*>{&derived.mBaseValue, &derived.mOwn}));

    TypedObjectCollector derivedToo(base, TypedObjectCollector::eAcceptDerived);
    EXPECT_EQ(CollectTypedDefault(&derived, d, nullptr, &derivedToo), eMetaOp_Succeed);
    // The whole object is accepted as a Base here, and its base part is not reported a second time
    // because a collected object is not searched further.
    EXPECT_EQ(derivedToo.mObjects, std::vector<void*>{static_cast<Base*>(&derived)});
}

// ---- Member-stream table ------------------------------------------------------------------------------

TEST_F(MetaOps, StreamTableListsSerializedMembersWithTheirOperations) {
    MetaClassDescription* d = TypeDescriptionOf<Record>();
    MetaMemberStreamTable* table = MetaBuildMemberStreamTable(d);
    ASSERT_NE(table, nullptr);
    struct Expected {
        const char* name;
        MetaOperationFn stream;
        MetaOperationFn finish;
    } expected[] = {
        {"mA", &StreamInt, &MetaDefaultStreamFinish},
        {"mColor", &StreamFourFloats<StoredColorHDR>, &MetaDefaultStreamFinish},
        {"mB", &StreamInt, &MetaDefaultStreamFinish},
    };
    // Walks the table in step with the expected list, so a missing, extra or reordered entry shows
    // up at once.
    const MetaMemberStreamTable* e = table;
    for (const Expected& x : expected) {
        ASSERT_NE(e->mpMember, nullptr);
        EXPECT_STREQ(e->mpMember->mName, x.name);
        EXPECT_EQ(e->mStreamFn, x.stream) << x.name;
        EXPECT_EQ(e->mFinishFn, x.finish) << x.name;
        ++e;
    }
    // The table carries no count: an entry with all fields null ends it, so code that walks it
    // must stop there.
    EXPECT_EQ(e->mpMember, nullptr);
    EXPECT_EQ(e->mStreamFn, nullptr);
    EXPECT_EQ(e->mFinishFn, nullptr);
    // A second call gives the same table, which is kept in the description, so pointers to its
    // entries stay usable between calls.
    EXPECT_EQ(MetaBuildMemberStreamTable(d), table);
    EXPECT_EQ(d->mpMemberStreamTable.load(), table);

    // Members of a type that is not serialized are left out; a default stream function is the default's.
    MetaMemberStreamTable* holds = MetaBuildMemberStreamTable(TypeDescriptionOf<HoldsSkipped>());
    ASSERT_NE(holds, nullptr);
    EXPECT_STREQ(holds[0].mpMember->mName, "mA");
    EXPECT_EQ(holds[1].mpMember, nullptr);
    MetaMemberStreamTable* derived = MetaBuildMemberStreamTable(TypeDescriptionOf<Derived>());
    ASSERT_NE(derived, nullptr);
    // Entry 0 is the Base part. Base installs no stream operation, so the table holds the default
    // streamer, which then walks the members of Base.
    EXPECT_EQ(derived[0].mStreamFn, &MetaDefaultStreamMembers);
}

TEST_F(MetaOps, TypeWithoutSerializedMembersHasNoTable) {
    for (MetaClassDescription* d : {TypeDescriptionOf<OnlyHidden>(), TypeDescriptionOf<Int>()}) {
        EXPECT_EQ(MetaBuildMemberStreamTable(d), nullptr) << d->mTypeName;
        // Nothing is stored in the description in this case, so a null there can mean either "not
        // built yet" or "no serialized members".
        EXPECT_EQ(d->mpMemberStreamTable.load(), nullptr) << d->mTypeName;
    }
    EXPECT_EQ(MetaBuildMemberStreamTable(nullptr), nullptr);
}

TEST_F(MetaOps, ThreadsBuildingOneTableAtOnceAllGetTheInstalledOne) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        // A table is built once per description, so each round needs a new one to repeat the race.
        MetaClassDescription* d = MetaClassDescription::NewRuntime("MetaOpsTestRace", 8);
        ASSERT_NE(d, nullptr);
        {
            MetaDescriptionBuilder b(*d);
            b.Member("mFirst", 0, TypeDescriptionOf<Int>());
            b.Member("mSecond", 4, TypeDescriptionOf<Int>());
        }
        d->Publish();
        // Holds all eight threads until the last has arrived, so that their calls are likely to
        // overlap.
        std::latch start(kThreads);
        // Each thread writes its own slot and the slots are read after the joins, so the array
        // needs no lock.
        MetaMemberStreamTable* seen[kThreads] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                seen[t] = MetaBuildMemberStreamTable(d);
            });
        for (std::thread& t : threads) t.join();
        ASSERT_NE(seen[0], nullptr);
        // Threads may build tables at the same time, but every one of them must return the one
        // that ended up in the description.
        for (MetaMemberStreamTable* table : seen) EXPECT_EQ(table, seen[0]);
        EXPECT_EQ(d->mpMemberStreamTable.load(), seen[0]);
    }
}

// ---- Streaming the running layout ---------------------------------------------------------------------

TEST_F(MetaOps, WrittenObjectReadsBackWithBlocksWhereTheTypesWantThem) {
    MetaClassDescription* d = TypeDescriptionOf<Record>();
    Record written;
    written.mA.mValue = 11;
    written.mColor = {0.5f, 0.25f, 0.125f, 2.0f};
    written.mB.mValue = 22;
    written.mHidden.mValue = 33;

    TestStream s(eMetaStream_Write);
    EXPECT_EQ(StreamObject(&written, d, s), eMetaOp_Succeed);
    EXPECT_TRUE(s.Balanced());
    // The block is opened outside the member's scope and closed after it. mA and mB have no braces
    // because Int is marked NoBlock.
    const std::vector<std::string> expectedLog = {"<anon", "<mA", "mA>", "{", "<mColor", "mColor>", "}",
                                                  "<mB",   "mB>", "anon>"};
    EXPECT_EQ(s.mLog, expectedLog);
    // mA (4 bytes, no block), mColor (block: size word + 16), mB (4); mHidden is not written.
    ASSERT_EQ(s.mBytes.size(), 28u);
    uint32_t blockSize = 0;
    std::memcpy(&blockSize, &s.mBytes[4], 4);
    // The block starts after the 4 bytes of mA, and its size counts the size word itself: 4 + 16 =
    // 20.
    EXPECT_EQ(blockSize, 20u);
    ASSERT_EQ(s.mVersions.size(), 1u);
    EXPECT_EQ(s.mVersions[0].mTypeSymbolCrc, d->mHash);
    EXPECT_EQ(s.mVersions[0].mVersionCrc, kRunningVersion);

    s.StartReading();
    Record read;
    EXPECT_EQ(StreamObject(&read, d, s), eMetaOp_Succeed);
    EXPECT_TRUE(s.Balanced());
    // Ending exactly at the last byte shows that reading consumed what writing produced, block
    // included.
    EXPECT_EQ(s.mPosition, s.mBytes.size());
    EXPECT_EQ(read.mHidden.mValue, 0);
    // Equality includes members that are not serialized, so mHidden must be copied over before the
    // objects can compare equal.
    read.mHidden = written.mHidden;
    EXPECT_TRUE(DefaultEqual(&read, &written, d));
    EXPECT_EQ(s.mRuntimeFlags & MetaStreamFlag_MemberConverted, 0u);
}

TEST_F(MetaOps, BaseClassesStreamThroughTheirOwnDefaultAndVersionEntry) {
    MetaClassDescription* d = TypeDescriptionOf<Derived>();
    Derived written;
    written.mBaseValue.mValue = 5;
    written.mOwn.mValue = 6;
    TestStream s(eMetaStream_Write);
    EXPECT_EQ(StreamObject(&written, d, s), eMetaOp_Succeed);
    // One entry for Derived and one for Base, since the base part goes through the default
    // streamer as an object with its own version.
    EXPECT_EQ(s.mVersions.size(), 2u);
    EXPECT_NE(s.VersionEntryForType(TypeDescriptionOf<Base>()), nullptr);
    // The base sub-object is named after its member, once by the walk and once by its own streamer.
    const std::vector<std::string> expectedLog = {"<anon",      "{",   "<Baseclass_MetaOpsTestBase",
                                                  "<Baseclass_MetaOpsTestBase", "<mBaseValue", "mBaseValue>",
                                                  "Baseclass_MetaOpsTestBase>", "Baseclass_MetaOpsTestBase>",
                                                  "}",          "<mOwn", "mOwn>", "anon>"};
    EXPECT_EQ(s.mLog, expectedLog);

    s.StartReading();
    Derived read;
    EXPECT_EQ(StreamObject(&read, d, s), eMetaOp_Succeed);
    EXPECT_EQ(read.mBaseValue.mValue, 5);
    EXPECT_EQ(read.mOwn.mValue, 6);
}

TEST_F(MetaOps, NotSerializedTypeOrMemberTouchesNothing) {
    Skipped skipped;
    TestStream s(eMetaStream_Write);
    EXPECT_EQ(StreamObject(&skipped, TypeDescriptionOf<Skipped>(), s), eMetaOp_NotApplicable);
    MetaMemberEntry* hidden = TypeDescriptionOf<Record>()->FindMember("mHidden");
    Int value;
    // The object is an Int while the description is that of Record. That works only because the
    // member's flag is checked before the object is touched.
    EXPECT_EQ(MetaDefaultStreamMembers(&value, TypeDescriptionOf<Record>(), hidden, static_cast<MetaStream*>(&s)),
              eMetaOp_NotApplicable);
    EXPECT_TRUE(s.mLog.empty());
    EXPECT_TRUE(s.mBytes.empty());
    EXPECT_TRUE(s.mVersions.empty());
}

TEST_F(MetaOps, TypeWithoutSerializedMembersStillGetsItsScopeAndVersionEntry) {
    MetaClassDescription* d = TypeDescriptionOf<OnlyHidden>();
    OnlyHidden object;
    TestStream s(eMetaStream_Write);
    EXPECT_EQ(StreamObject(&object, d, s), eMetaOp_Succeed);
    EXPECT_EQ(s.mLog, (std::vector<std::string>{"<anon", "anon>"}));
    ASSERT_EQ(s.mVersions.size(), 1u);
    EXPECT_EQ(s.mVersions[0].mTypeSymbolCrc, d->mHash);
    EXPECT_TRUE(s.mBytes.empty());

    s.StartReading();
    // There are no bytes to read, so success here depends on the version entry written before.
    EXPECT_EQ(StreamObject(&object, d, s), eMetaOp_Succeed);
}

TEST_F(MetaOps, AnObjectReachedThroughAMemberIsScopedByItsName) {
    MetaClassDescription* d = TypeDescriptionOf<OnlyHidden>();
    // Made by hand and not part of any description: its name and type are all this call needs.
    MetaMemberEntry member;
    member.mName = "mInner";
    member.mpType = d;
    OnlyHidden object;
    TestStream s(eMetaStream_Write);
    EXPECT_EQ(MetaDefaultStreamMembers(&object, d, &member, static_cast<MetaStream*>(&s)), eMetaOp_Succeed);
    EXPECT_EQ(s.mLog, (std::vector<std::string>{"<mInner", "mInner>"}));
}

TEST_F(MetaOps, FailingMemberStopsTheObjectAndPassesItsResultOn) {
    MetaClassDescription* d = TypeDescriptionOf<WithBroken>();
    WithBroken object;
    object.mA.mValue = 1;
    object.mC.mValue = 3;
    TestStream s(eMetaStream_Write);
    EXPECT_EQ(StreamObject(&object, d, s), 7);
    EXPECT_TRUE(s.Balanced()); // the member's block and every scope were closed
    // mA, then mBad's block (size word + value); mC was not written.
    EXPECT_EQ(s.mBytes.size(), 12u);
    // The failure does not keep the block's size from being filled in: it starts after mA at 4 and
    // holds 4 + 4 = 8 bytes.
    uint32_t blockSize = 0;
    std::memcpy(&blockSize, &s.mBytes[4], 4);
    EXPECT_EQ(blockSize, 8u);
}

TEST_F(MetaOps, ReadingWithoutAVersionEntryFails) {
    MetaClassDescription* d = TypeDescriptionOf<Record>();
    Record object;
    TestStream s(eMetaStream_Write);
    ASSERT_EQ(StreamObject(&object, d, s), eMetaOp_Succeed);
    s.StartReading();
    s.mVersions.clear();
    Record read;
    // A value that was not written, so the test can see that the failed read left the object
    // alone.
    read.mA.mValue = 77;
    EXPECT_EQ(StreamObject(&read, d, s), eMetaOp_Fail);
    EXPECT_EQ(read.mA.mValue, 77);
    EXPECT_EQ(s.mPosition, 0u);
    EXPECT_TRUE(s.Balanced());

    // A stream that vouches for every version needs no entry.
    s.StartReading();
    s.mRuntimeFlags |= MetaStreamFlag_VersionsMatch;
    EXPECT_EQ(StreamObject(&read, d, s), eMetaOp_Succeed);
    // The written Record had its default values, so the 77 is replaced by 0 once the read goes
    // through.
    EXPECT_EQ(read.mA.mValue, 0);
}

TEST_F(MetaOps, WithoutVersionInformationNothingIsStreamed) {
    // Undoes what SetUp installed. Even writing needs the running layout, so the call must fail
    // before any byte is written.
    MetaSetVersionInfoSource(nullptr, nullptr);
    Record object;
    TestStream s(eMetaStream_Write);
    EXPECT_EQ(StreamObject(&object, TypeDescriptionOf<Record>(), s), eMetaOp_Fail);
    EXPECT_TRUE(s.mBytes.empty());
    EXPECT_TRUE(s.Balanced());
}

TEST_F(MetaOps, StreamFinishRunsEveryMemberAndStopsAtTheFirstFailure) {
    MetaClassDescription* d = TypeDescriptionOf<FinishRecord>();
    struct Case {
        int32_t x, y;
        // Any result other than 1 ends the walk and is returned as it is: with x answering 5, y is
        // not visited and 5 comes back.
        int32_t expected;
        std::vector<std::string> order;
    } cases[] = {
        {1, 1, 1, {"x", "y"}},
        {5, 1, 5, {"x"}},
        {1, 0, 0, {"x", "y"}},
    };
    for (const Case& c : cases) {
        FinishRecord object;
        object.mX = {c.x, "x"};
        object.mY = {c.y, "y"};
        gFinishOrder.clear();
        EXPECT_EQ(MetaDefaultStreamFinish(&object, d, nullptr, nullptr), c.expected);
        EXPECT_EQ(gFinishOrder, c.order);
    }
    Int leaf;
    // A type without members or a finish operation has nothing to do in the second pass, and that
    // counts as success.
    EXPECT_EQ(MetaDefaultStreamFinish(&leaf, TypeDescriptionOf<Int>(), nullptr, nullptr), eMetaOp_Succeed);
}

TEST_F(MetaOps, StreamFinishLeavesOutOnlyMembersWhoseWholeSecondPassDoesNothing) {
    const MetaMemberStreamTable* table = MetaBuildMemberStreamTable(TypeDescriptionOf<FinishNest>());
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table[0].mbFinishTrivial);   // ints all the way down
    EXPECT_FALSE(table[1].mbFinishTrivial);  // finishers of its own a level down
    const MetaMemberStreamTable* deep = MetaBuildMemberStreamTable(TypeDescriptionOf<FinishRecord>());
    ASSERT_NE(deep, nullptr);
    EXPECT_FALSE(deep[0].mbFinishTrivial);
    EXPECT_FALSE(deep[1].mbFinishTrivial);
    // mZ is an Int, which has no finish operation and no members, so the walk may leave it out.
    EXPECT_TRUE(deep[2].mbFinishTrivial);

    // The finishers below still run, in order, and their failure still answers.
    for (int32_t answer : {1, 0}) {
        FinishNest object;
        object.mDeep.mX = {1, "x"};
        object.mDeep.mY = {answer, "y"};
        gFinishOrder.clear();
        EXPECT_EQ(MetaDefaultStreamFinish(&object, TypeDescriptionOf<FinishNest>(), nullptr, nullptr), answer);
        EXPECT_EQ(gFinishOrder, (std::vector<std::string>{"x", "y"}));
    }
}

// ---- Reading an older layout --------------------------------------------------------------------------

TEST_F(MetaOps, OlderLayoutIsPlacedByNameAndRemovedMembersAreSkipped) {
    MetaClassDescription* d = TypeDescriptionOf<Record>();
    struct Case {
        const char* what;
        bool goneBlocked;
        uint64_t goneType;
    } cases[] = {
        {"removed member in a block", true, HashOf<StoredColor>()},
        {"removed member without a block, read as its type", false, HashOf<Int>()},
        {"removed member of an unknown type in a block", true, Symbol("MetaOpsTestNoSuchType").GetCRC()},
        {"removed member of an unknown type without a block", false, Symbol("MetaOpsTestNoSuchType").GetCRC()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The StoredColor case writes a block with four floats; the others write a single int.
        const StoredValue gone = c.goneType == HashOf<StoredColor>() ? StoredValue{true, {1, 2, 3, 4}, {}}
                                                               : StoredValue{c.goneBlocked, {}, {-5}};
        TestStream s(eMetaStream_Read);
        // The stored order differs from the running one, so values land correctly only if they are
        // matched by name. The size given for mGone is 4 even when its block holds 16 bytes of
        // content, so a blocked member must be skipped by its block.
        Store(s, d,
              {StoredMember("mB", HashOf<Int>(), false),
                                     StoredMember("mGone", c.goneType, c.goneBlocked, 4),
                                     StoredMember("mA", HashOf<Int>(), false)},
              {{false, {}, {22}}, gone, {false, {}, {11}}});
        Record read;
        // mColor is missing from the stored layout, and values unlike its defaults show that it is
        // neither read nor reset.
        read.mColor = {0.75f, 0.75f, 0.75f, 0.5f};
        EXPECT_EQ(StreamObject(&read, d, s), eMetaOp_Succeed);
        EXPECT_EQ(read.mA.mValue, 11);
        EXPECT_EQ(read.mB.mValue, 22);
        EXPECT_EQ(read.mColor.r, 0.75f); // not stored: keeps its value
        // The removed member must be stepped over exactly. With one bare int for it the stream is
        // 12 bytes long, with a blocked int 16, and with the blocked color 28.
        EXPECT_EQ(s.mPosition, s.mBytes.size());
        EXPECT_TRUE(s.Balanced());
        EXPECT_FALSE(s.mbOverrun);
    }
}

TEST_F(MetaOps, MemberStoredAsColorIsConvertedToColorHDR) {
    MetaClassDescription* d = TypeDescriptionOf<Record>();
    TestStream s(eMetaStream_Read);
        Store(s, d,
                                {StoredMember("mColor", HashOf<StoredColor>(), true, 16), StoredMember("mA", HashOf<Int>(), false)},
                                {{true, {0.5f, 0.5f, 0.5f, 0.2f}, {}}, {false, {}, {8}}});
    Record read;
    EXPECT_EQ(StreamObject(&read, d, s), eMetaOp_Succeed);
    EXPECT_EQ(read.mColor.r, 0.5f);
    EXPECT_EQ(read.mColor.g, 0.5f);
    EXPECT_EQ(read.mColor.b, 0.5f);
    // The stored alpha of 0.2 must not turn up as the intensity; the conversion sets 1.
    EXPECT_EQ(read.mColor.intensity, 1.0f);
    EXPECT_EQ(read.mA.mValue, 8);
    // Tells the caller that the object does not match what is in the stream. The round trip of the
    // running layout above leaves this flag clear.
    EXPECT_NE(s.mRuntimeFlags & MetaStreamFlag_MemberConverted, 0u);
    EXPECT_EQ(s.mPosition, s.mBytes.size());
}

TEST_F(MetaOps, RefusedConversionIsConsumedAndFailsTheObject) {
    MetaClassDescription* d = TypeDescriptionOf<Record>();
    // mA was a StoredColor; Int accepts no conversion (the stand-in of the default conversion refuses).
    TestStream s(eMetaStream_Read);
        Store(s, d,
                                {StoredMember("mA", HashOf<StoredColor>(), true, 16), StoredMember("mB", HashOf<Int>(), false)},
                                {{true, {1, 2, 3, 4}, {}}, {false, {}, {9}}});
    Record read;
    read.mA.mValue = 4;
    // The object counts as failed, yet reading goes on: mA keeps its old value and mB after it is
    // still filled in.
    EXPECT_EQ(StreamObject(&read, d, s), eMetaOp_Fail);
    EXPECT_EQ(read.mA.mValue, 4);
    EXPECT_EQ(read.mB.mValue, 9);
    EXPECT_EQ(s.mPosition, s.mBytes.size());
    EXPECT_TRUE(s.Balanced());
}

TEST_F(MetaOps, StoredTypeWithoutDescriptionIsSkippedWithAMessage) {
    MetaClassDescription* d = TypeDescriptionOf<Record>();
    const uint64_t unknown = Symbol("MetaOpsTestNoSuchType").GetCRC();
    TestStream s(eMetaStream_Read);
        Store(s, d,
                                {StoredMember("mA", unknown, true, 4), StoredMember("mB", HashOf<Int>(), false)},
                                {{true, {}, {123}}, {false, {}, {9}}});
    Record read;
    read.mA.mValue = 4;
    testing::internal::CaptureStderr();
    // A type without a description is not an error for the object: the value is dropped with a
    // message and the read succeeds. This differs from a refused conversion, which fails the
    // object.
    EXPECT_EQ(StreamObject(&read, d, s), eMetaOp_Succeed);
    const std::string said = testing::internal::GetCapturedStderr();
    // The message names the stream by the decimal text of its symbol and the missing type by its
    // hash, because there is no description to take a name from.
    EXPECT_NE(said.find("While serializing and remapping \"" + std::string(s.mName.ToDecimalText()) +
                        "\", the type \"" + std::to_string(unknown) +
                        "\" of member \"mA\" had no meta description available."),
              std::string::npos)
        << said;
    EXPECT_EQ(read.mA.mValue, 4);
    EXPECT_EQ(read.mB.mValue, 9);
}

TEST_F(MetaOps, MemberHandlerConsumesStoredMembersThatHaveNoPlace) {
    MetaClassDescription* d = TypeDescriptionOf<Record>();
    for (bool blocked : {true, false}) {
        SCOPED_TRACE(blocked ? "blocked" : "not blocked");
        TestStream s(eMetaStream_Read);
        Store(s, d,
              {StoredMember("mGone", HashOf<Int>(), blocked), StoredMember("mA", HashOf<Int>(), false)},
              {{blocked, {}, {55}}, {false, {}, {6}}});
        struct Seen {
            std::vector<std::string> names;
            int32_t value = 0;
        } seen;
        // Captures nothing and reaches its results through the user data. Returning true says that
        // the value was consumed.
        auto handler = [](MetaStream* stream, const SerializedVersionInfo::MemberDesc* member, void* userData) {
            auto* into = static_cast<Seen*>(userData);
            into->names.push_back(member->mName.c_str());
            // Must read exactly the stored 4 bytes: without a block, nothing moves the position to
            // the next member if the handler reads a different amount.
            AsTest(stream).Value32(&into->value);
            return true;
        };
        ASSERT_TRUE(s.PushMemberHandler(handler, &seen));
        Record read;
        EXPECT_EQ(StreamObject(&read, d, s), eMetaOp_Succeed);
        // The handler holds a pointer to the local seen, so it is removed before that goes out of
        // scope.
        s.PopMemberHandler();
        // mA still has a place in the running type, so it is read as usual and the handler does
        // not see it.
        EXPECT_EQ(seen.names, std::vector<std::string>{"mGone"});
        EXPECT_EQ(seen.value, 55);
        EXPECT_EQ(read.mA.mValue, 6);
        EXPECT_EQ(s.mPosition, s.mBytes.size());
        // With the handler removed, the call answers false, meaning that nobody consumed the
        // member.
        EXPECT_FALSE(s.CallMemberHandler(nullptr));
    }
}

TEST_F(MetaOps, StoredTypeThatCannotBeMadeIsSkipped) {
    MetaClassDescription* d = TypeDescriptionOf<Record>();
    // The whole test rests on this: without a default constructor no temporary object can be made
    // to read the stored value into.
    ASSERT_EQ(TypeDescriptionOf<NoNew>()->New(), nullptr);
    struct Case {
        const char* stored; // name of the stored member of type NoNew
        bool blocked;
        int32_t expected;
    } cases[] = {
        // mA changed from NoNew to Int: the stored value cannot be read, so the object is incomplete.
        {"mA", true, eMetaOp_Fail},
        {"mA", false, eMetaOp_Fail},
        // A removed member of that type is only stepped over.
        {"mGone", true, eMetaOp_Succeed},
        {"mGone", false, eMetaOp_Succeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.blocked ? " blocked" : " not blocked"));
        TestStream s(eMetaStream_Read);
        Store(s, d,
              {StoredMember(c.stored, HashOf<NoNew>(), c.blocked, 4),
                                     StoredMember("mB", HashOf<Int>(), false)},
              {{c.blocked, {}, {31}}, {false, {}, {9}}});
        Record read;
        read.mA.mValue = 4;
        EXPECT_EQ(StreamObject(&read, d, s), c.expected);
        EXPECT_EQ(read.mA.mValue, 4);
        EXPECT_EQ(read.mB.mValue, 9);
        // The value of 31 is stepped over in all four cases, by its block or by the stored size of
        // 4, which is why mB reads correctly.
        EXPECT_EQ(s.mPosition, s.mBytes.size());
        EXPECT_TRUE(s.Balanced());
        EXPECT_EQ(s.mRuntimeFlags & MetaStreamFlag_MemberConverted, 0u);
    }
}

TEST_F(MetaOps, FailingStoredMemberFailsTheObjectButTheRestIsRead) {
    MetaClassDescription* d = TypeDescriptionOf<WithBroken>();
    // mC was stored before mBad; mBad's streamer answers 7 after reading its value.
    TestStream s(eMetaStream_Read);
        Store(s, d,
                                {StoredMember("mC", HashOf<Int>(), false), StoredMember("mBad", HashOf<Broken>(), true),
                                 StoredMember("mA", HashOf<Int>(), false)},
                                {{false, {}, {3}}, {true, {}, {2}}, {false, {}, {1}}});
    WithBroken read;
    // The answer is plain failure and not the member's own 7, unlike with the running layout. The
    // members after the failing one are still read.
    EXPECT_EQ(StreamObject(&read, d, s), eMetaOp_Fail);
    EXPECT_EQ(read.mA.mValue, 1);
    EXPECT_EQ(read.mBad.mValue, 2);
    EXPECT_EQ(read.mC.mValue, 3);
    EXPECT_EQ(s.mPosition, s.mBytes.size());
}

TEST_F(MetaOps, UnavailableStoredLayoutFailsWithoutReading) {
    MetaClassDescription* d = TypeDescriptionOf<Record>();
    TestStream s(eMetaStream_Read);
        Store(s, d, {StoredMember("mA", HashOf<Int>(), false)}, {{false, {}, {1}}});
    // No layout is stored under this version, so StoredLayout returns null and the bytes cannot be
    // interpreted.
    s.mVersions[0].mVersionCrc = kStoredVersion + 1;
    Record read;
    EXPECT_EQ(StreamObject(&read, d, s), eMetaOp_Fail);
    EXPECT_EQ(s.mPosition, 0u);
    EXPECT_EQ(read.mA.mValue, 0);
    EXPECT_TRUE(s.Balanced());
}

TEST_F(MetaOps, CorruptStoredSizeIsNotUsedToMoveBackwards) {
    MetaClassDescription* d = TypeDescriptionOf<Record>();
    TestStream s(eMetaStream_Read);
        // The type is unknown and there is no block, so the stored size is all there is to go by.
        // As a signed 32-bit count, 0x80000000 is -2147483648, which would move the position
        // backwards.
        Store(s, d,
                                {StoredMember("mGone", Symbol("MetaOpsTestNoSuchType").GetCRC(), false, 0x80000000u),
                                 StoredMember("mA", HashOf<Int>(), false)},
                                {{false, {}, {1}}});
    Record read;
    EXPECT_EQ(StreamObject(&read, d, s), eMetaOp_Fail);
    // Searching backwards from position 0 can match only at the start of the line, so this looks
    // for a logged step with a negative count.
    for (const std::string& line : s.mLog) EXPECT_EQ(line.rfind("advance -", 0), std::string::npos) << line;
}
