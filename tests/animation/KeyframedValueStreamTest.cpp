/*
 * Checks how keyframed tracks and their key arrays are written and read, in binary and in JSON.
 * Helpers build a track, write it, and read it back into a new one; the tests then compare exact
 * bytes, results, error counts and the storage left behind. Damaged input is made by cutting or
 * patching a good section or document, so everything around the damage stays valid. A small value
 * type, Fussy, can fail while being read or have its key storage refused through a static flag,
 * which the fixture clears after each test. The last tests look at the type descriptions and
 * element operations that streaming relies on.
 */
#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/KeyframedValueMeta.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream_JSON.h"

#include "meta/MetaStreamTestSupport.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace metatest;

namespace {

// A value whose stored form is one int32 and whose reading fails on the value 13.
struct Fussy {
    // Stays public and the sole member, so that Fussy{13} works as an aggregate and the
    // description below can point at it.
    int32_t mValue = 0;
    static inline bool sRefuseStorage = false;
    static int32_t Stream(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
        auto* stream = static_cast<MetaStream*>(userData);
        int32_t& value = static_cast<Fussy*>(object)->mValue;
        if (!stream->Value32(&value)) return eMetaOp_Fail;
        // The failure comes after the value has been stored, so a failed key still shows 13.
        // Writing 13 succeeds, which is how a file with an unreadable key can be made. The result
        // 7 lets a test see that the key's own result is passed up unchanged.
        return stream->mMode == eMetaStream_Read && value == 13 ? 7 : eMetaOp_Succeed;
    }
};

} // namespace

template <>
struct MetaTypeName<Fussy> {
    static constexpr auto kName = MetaName("AnimTestFussy");
};
template <>
struct MetaTypeSetUp<Fussy> {
    static void Describe(MetaTypeBuilder<Fussy>& b) {
        b.Member("mValue", &Fussy::mValue);
        b.Operation(MetaOperation_StreamMembers, &Fussy::Stream);
    }
};
// Key storage of Fussy tracks is refused while sRefuseStorage is set.
template <>
struct DCArrayStorage<KeyframedSample<Fussy>> {
    // Refusal looks like running out of memory: a null pointer, with nothing allocated. The flag
    // is shared by all Fussy arrays, so it must be set after the arrays a test needs have been
    // built.
    static KeyframedSample<Fussy>* Alloc(int64_t count) {
        if (Fussy::sRefuseStorage) return nullptr;
        return static_cast<KeyframedSample<Fussy>*>(
            ContainerDetail::AllocStorage(count, sizeof(KeyframedSample<Fussy>), alignof(KeyframedSample<Fussy>)));
    }
    // Does not look at the flag, so storage obtained before the refusal began can still be
    // released.
    static void Free(KeyframedSample<Fussy>* storage) { EngineHeap::Free(storage); }
};

namespace {

class KeyframedValueStreamTest : public MetaRegistered {
protected:
    // Clears the flag even when a test left early through a failed ASSERT; otherwise later Fussy
    // tests would get no storage.
    void TearDown() override {
        Fussy::sRefuseStorage = false;
        MetaRegistered::TearDown();
    }
};

// Leaves mRecipTimeToNextSample at its default of 1; call ComputeReciprocalGaps after the last key
// where the real gaps matter. The function must return void for ASSERT_NE, and a failure there
// leaves AddKey but not the calling test.
template <class T>
void AddKey(KeyframedValue<T>& track, float time, const T& value, int32_t mode, bool interpolate = true) {
    KeyframedSample<T>* key = track.mSamples.AddElement();
    ASSERT_NE(key, nullptr);
    key->mTime = time;
    key->mValue = value;
    key->mTangentMode = mode;
    key->mbInterpolateToNextKey = interpolate;
}

template <class T>
Bytes WriteTrack(KeyframedValue<T>& track) {
    return WriteObject(&track, TypeDescriptionOf<KeyframedValue<T>>());
}

// Returns the result of the read operation; the error count goes to errors when a pointer is
// given. Keys read before a failure may remain in the track.
template <class T>
int32_t ReadTrack(const Bytes& file, KeyframedValue<T>& track, uint32_t* errors = nullptr) {
    return ReadObject(file, &track, TypeDescriptionOf<KeyframedValue<T>>(), errors);
}

// The little track of the stored-form example: two int keys 0 → 0 and 1 → 5.
KeyframedValue<int> SmallIntTrack() {
    KeyframedValue<int> track;
    track.mMinVal = 0;
    track.mMaxVal = 10;
    AddKey(track, 0.0f, 0, eTangentKnot);
    AddKey(track, 1.0f, 5, eTangentKnot);
    return track;
}

// Takes pairs of hex digits, with spaces allowed between pairs but not within one, since the
// pointer moves on by two characters per byte. "0A00" gives the bytes 10 and 0.
Bytes Hex(const char* text) {
    Bytes bytes;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        unsigned value = 0;
        std::sscanf(p, "%2x", &value);
        bytes.push_back(uint8_t(value));
        p += 2;
    }
    return bytes;
}

TEST_F(KeyframedValueStreamTest, IntTrackHasItsExactStoredFormAndReadsBack) {
    KeyframedValue<int> track = SmallIntTrack();
    const Bytes file = WriteTrack(track);
    // Block lengths count their own four bytes. The base takes 20: a length of 0x14, then an inner
    // block of 0x10 with 12 bytes of name and flags. The minimum and maximum add 8, which makes
    // 28. The key block is 0x22 = 34: length, count and two keys of 13 bytes, each a time, one
    // byte for the flag (0x31, the character 1), a tangent mode and a value. 28 + 34 = 62.
    const Bytes expected = Hex("14000000 10000000 0000000000000000 00000000 00000000 0A000000 22000000 02000000 "
                               "00000000 31 02000000 00000000 0000803F 31 02000000 05000000");
    EXPECT_EQ(DefaultSectionOf(file), expected);
    EXPECT_EQ(expected.size(), 62u);

    KeyframedValue<int> read;
    EXPECT_EQ(ReadTrack(file, read), eMetaOp_Succeed);
    EXPECT_EQ(read.mMaxVal, 10);
    ASSERT_EQ(read.mSamples.mSize, 2);
    EXPECT_EQ(read.mSamples.mCapacity, 2); // one reservation for all keys
    EXPECT_EQ(read.mSamples[1].mTime, 1.0f);
    EXPECT_EQ(read.mSamples[1].mValue, 5);
    EXPECT_EQ(read.mSamples[0].mTangentMode, eTangentKnot);
    EXPECT_TRUE(read.mSamples[0].mbInterpolateToNextKey);
    // The reciprocals are not among the stored bytes; reading fills them in. The gap of 1 s gives
    // 1, and the last key, which has no next one, also has 1.
    EXPECT_EQ(read.mSamples[0].mRecipTimeToNextSample, 1.0f);
    EXPECT_EQ(read.mSamples[1].mRecipTimeToNextSample, 1.0f);
    EXPECT_EQ(DefaultSectionOf(WriteTrack(read)), expected);
}

TEST_F(KeyframedValueStreamTest, TrackWithoutKeysWritesAnEightByteKeyBlock) {
    KeyframedValue<int> track;
    const Bytes section = DefaultSectionOf(WriteTrack(track));
    // The 28 bytes before the keys are the same as for a track with keys. The length 8 covers
    // itself and the count of 0.
    ASSERT_EQ(section.size(), 36u);
    EXPECT_EQ(Bytes(section.begin() + 28, section.end()), LE32(8) + LE32(0));
}

TEST_F(KeyframedValueStreamTest, ValueTypesWithoutNoBlockSitInSizeBlocks) {
    struct Case {
        const char* what;
        Bytes section;
        uint32_t valueSize;
        bool blocked;
    };
    // Takes the track by value, so the two keys go into a copy. Default values are enough here,
    // because the sizes are what is compared.
    auto written = [](auto track) {
        using T = std::remove_reference_t<decltype(track.mMinVal)>;
        AddKey(track, 0.0f, T{}, eTangentKnot);
        AddKey(track, 1.0f, T{}, eTangentKnot);
        return DefaultSectionOf(WriteTrack(track));
    };
    const Case cases[] = {
        {"int", written(KeyframedValue<int>()), 4, false},
        {"float", written(KeyframedValue<float>()), 4, false},
        {"bool", written(KeyframedValue<bool>()), 1, false},
        {"Symbol", written(KeyframedValue<Symbol>()), 8, false},
        {"Color", written(KeyframedValue<Color>()), 16, false},
        {"Vector3", written(KeyframedValue<Vector3>()), 12, false},
        {"Quaternion", written(KeyframedValue<Quaternion>()), 16, false},
        {"Polar", written(KeyframedValue<Polar>()), 12, true},
        {"Transform", written(KeyframedValue<Transform>()), 28, true},
        {"String", written(KeyframedValue<String>()), 4, true}, // an empty text is its length word
    };
    for (const Case& c : cases) {
        const uint32_t block = c.blocked ? 4 : 0;
        // A key has 9 bytes besides its value: time 4, flag 1, tangent mode 4. A blocked value
        // adds a 4-byte length. For Polar the key is 9 + 4 + 12 = 25, the section is 20 + 2 * 16 +
        // 8 + 2 * 25 = 110, and the key block, at offset 52, says 58.
        const uint32_t key = 9 + block + c.valueSize;
        ASSERT_EQ(c.section.size(), 20 + 2 * (block + c.valueSize) + 8 + 2 * key) << c.what;
        uint32_t samplesBlock = 0;
        // memcpy is used because the offset need not be a multiple of 4: for bool it is 20 + 2 =
        // 22.
        std::memcpy(&samplesBlock, &c.section[20 + 2 * (block + c.valueSize)], 4);
        EXPECT_EQ(samplesBlock, 8 + 2 * key) << c.what;
        if (c.blocked) {
            uint32_t minBlock = 0;
            std::memcpy(&minBlock, &c.section[20], 4);
            EXPECT_EQ(minBlock, 4 + c.valueSize) << c.what;
        }
    }
}

// Entries are found by the hash of the type name. The key type has its own entry, but the array
// around the keys has none, and neither has KeyframedValueInterface, whose description is marked
// as not serialized.
TEST_F(KeyframedValueStreamTest, WritingRecordsTheVersionsOfTheTrackItsBaseAndItsKeys) {
    KeyframedValue<Color> track;
    AddKey(track, 0.0f, Color(1, 0, 0, 1), eTangentKnot);
    const std::vector<MetaVersionInfo> table = TableOf(WriteTrack(track));
    auto listed = [&](const char* name) {
        return std::any_of(table.begin(), table.end(),
                           [&](const MetaVersionInfo& e) { return e.mTypeSymbolCrc == testsupport::ReferenceNameHash(name); });
    };
    EXPECT_TRUE(listed("KeyframedValue<Color>"));
    EXPECT_TRUE(listed("AnimatedValueInterface<Color>"));
    EXPECT_TRUE(listed("AnimationValueInterfaceBase"));
    EXPECT_TRUE(listed("KeyframedValue<Color>::Sample"));
    EXPECT_FALSE(listed("DCArray<KeyframedValue<Color>::Sample>"));
    EXPECT_FALSE(listed("KeyframedValueInterface"));
}

// The result flag starts as false, so an Equals operation that never sets it fails the check. The
// reciprocals are compared separately and exactly, so both tracks must have got them from the same
// arithmetic. The size is asserted first because the loop indexes both arrays.
template <class T>
void ExpectSameTrack(const KeyframedValue<T>& a, const KeyframedValue<T>& b, const char* what) {
    MetaEqualsData equal{false, &b};
    MetaClassDescription* type = TypeDescriptionOf<KeyframedValue<T>>();
    EXPECT_EQ(MetaPerformOperation(const_cast<KeyframedValue<T>*>(&a), type, nullptr, MetaOperation_Equals, &equal),
              eMetaOp_Succeed);
    EXPECT_TRUE(equal.mbResult) << what;
    ASSERT_EQ(a.mSamples.mSize, b.mSamples.mSize) << what;
    for (int32_t i = 0; i < a.mSamples.mSize; ++i)
        EXPECT_EQ(a.mSamples[i].mRecipTimeToNextSample, b.mSamples[i].mRecipTimeToNextSample) << what << " " << i;
}

// Writes the track to a versioned JSON document and reads it back through the default member path.
template <class T>
std::string JsonOf(KeyframedValue<T>& track) {
    Ptr<DataStream> out = CreateMemoryStream(Symbol("track.json"), 0x1000, eMemoryStreamAlloc_EngineHeap);
    {
        // The inner scope closes and destroys the writer before ReadAll looks at the memory
        // stream.
        MetaStream_JSON stream(eMetaStreamJSON_Versioned);
        EXPECT_TRUE(stream.Open(out, eMetaStream_Write, nullptr));
        EXPECT_EQ(MetaPerformOperation(&track, TypeDescriptionOf<KeyframedValue<T>>(), nullptr,
                                       MetaOperation_StreamMembers, &stream),
                  eMetaOp_Succeed);
        stream.Close();
    }
    const Bytes bytes = ReadAll(out);
    return std::string(bytes.begin(), bytes.end());
}

template <class T>
int32_t ReadJson(const std::string& text, KeyframedValue<T>& track) {
    MetaStream_JSON stream(eMetaStreamJSON_Versioned);
    // A document that cannot be opened gives -1 and leaves the track as it was.
    if (!stream.Open(StreamOf(Bytes(text.begin(), text.end())), eMetaStream_Read, nullptr)) return -1;
    return MetaPerformOperation(&track, TypeDescriptionOf<KeyframedValue<T>>(), nullptr, MetaOperation_StreamMembers,
                                &stream);
}

// Binary and JSON round trips of one track: both readers give the same track, reciprocals included, and
// writing what was read gives the same bytes or text again.
template <class T>
void RoundTrip(KeyframedValue<T>& track, const char* what) {
    track.mName = Symbol(what);
    track.mFlags = 0x05010000u;
    const Bytes file = WriteTrack(track);
    KeyframedValue<T> binary;
    ASSERT_EQ(ReadTrack(file, binary), eMetaOp_Succeed) << what;
    EXPECT_EQ(binary.mName, track.mName);
    EXPECT_EQ(binary.mFlags, track.mFlags);
    // Compares the default sections instead of the whole files, so the check covers the track's
    // own data.
    EXPECT_EQ(DefaultSectionOf(WriteTrack(binary)), DefaultSectionOf(file)) << what;

    const std::string text = JsonOf(track);
    KeyframedValue<T> json;
    ASSERT_EQ(ReadJson(text, json), eMetaOp_Succeed) << what << "\n" << text;
    EXPECT_EQ(JsonOf(json), text) << what;
    ExpectSameTrack(binary, json, what);
    ExpectSameTrack(binary, track, what);
}

TEST_F(KeyframedValueStreamTest, TracksRoundTripThroughBinaryAndJsonToTheSameTrack) {
    {
        KeyframedValue<float> track;
        track.mMinVal = -1.0f;
        track.mMaxVal = 3.0f;
        AddKey(track, 0.0f, -1.0f, eTangentSmooth);
        // Two keys 0.00005 s apart take the reciprocal of a very small gap through both readers,
        // and this key also carries a cleared interpolation flag.
        AddKey(track, 0.00005f, 2.0f, eTangentFlat, false);
        AddKey(track, 0.5f, 3.0f, eTangentStepped);
        track.ComputeReciprocalGaps();
        RoundTrip(track, "float");
    }
    {
        KeyframedValue<Quaternion> track;
        // 0.36 + 0.64 = 1, so this quaternion and the next have unit length.
        AddKey(track, 0.0f, Quaternion(0, 0.6f, 0, 0.8f), eTangentKnot);
        AddKey(track, 2.0f, Quaternion(0.6f, 0, 0, 0.8f), eTangentSmooth);
        track.ComputeReciprocalGaps();
        RoundTrip(track, "rotation");
    }
    {
        KeyframedValue<Transform> track;
        AddKey(track, 0.25f, Transform(Quaternion(), Vector3(1, 2, 3)), eTangentFlat);
        AddKey(track, 4.0f, Transform(Quaternion(0, 0, 0.6f, 0.8f), Vector3(-1, 0, 9)), eTangentKnot);
        track.ComputeReciprocalGaps();
        RoundTrip(track, "transform");
    }
    {
        KeyframedValue<String> track;
        track.mMaxVal = "zz";
        AddKey(track, 0.0f, String("hello"), eTangentStepped);
        AddKey(track, 1.0f, String("a longer text than fifteen characters"), eTangentStepped);
        track.ComputeReciprocalGaps();
        RoundTrip(track, "text");
    }
    {
        KeyframedValue<Polar> track;
        AddKey(track, 1.0f, Polar(2, 0.5f, -0.25f), eTangentKnot);
        track.ComputeReciprocalGaps();
        RoundTrip(track, "polar");
    }
    {
        KeyframedValue<bool> track;
        AddKey(track, 0.0f, true, eTangentStepped);
        AddKey(track, 3.0f, false, eTangentStepped, false);
        track.ComputeReciprocalGaps();
        RoundTrip(track, "flag");
    }
    {
        // With a single key there is no gap at all, so the reciprocal of a last key is all there
        // is to compare.
        KeyframedValue<Symbol> track;
        AddKey(track, 0.0f, Symbol("left"), eTangentStepped);
        track.ComputeReciprocalGaps();
        RoundTrip(track, "name");
    }
    {
        KeyframedValue<Color> track;
        track.mMinVal = Color(0, 0, 0, 0);
        AddKey(track, 0.0f, Color(0.5f, 0.25f, 1, 1), eTangentKnot);
        AddKey(track, 0.1f, Color(0, 0, 1, 0.5f), eTangentKnot);
        track.ComputeReciprocalGaps();
        RoundTrip(track, "colour");
    }
}

TEST_F(KeyframedValueStreamTest, TruncatedTracksFailAtEveryLength) {
    KeyframedValue<int> track = SmallIntTrack();
    const Bytes section = DefaultSectionOf(WriteTrack(track));
    const std::vector<MetaVersionInfo> table = TableOf(WriteTrack(track));
    // Runs from 0 to 61 of the 62 bytes; the full length is left out because it reads
    // successfully. The version table stays whole, so the missing section bytes are the sole cause
    // of failure. Keys read before the cut may stay, but never more than the two that were stored.
    for (size_t length = 0; length < section.size(); ++length) {
        KeyframedValue<int> read;
        uint32_t errors = 0;
        const Bytes cut(section.begin(), section.begin() + length);
        EXPECT_NE(ReadTrack(FileOf(cut, table), read, &errors), eMetaOp_Succeed) << length;
        EXPECT_GT(errors, 0u) << length;
        EXPECT_LE(read.mSamples.mSize, 2) << length;
    }
}

// The section is split at fixed offsets: 28 bytes up to the key block, 8 for its length and count,
// then 26 bytes of keys. A length of 34 leaves room for two keys of 13 bytes, far below the first
// two counts. In the third case the block has room for 13 bytes while three keys need 39. The null
// storage pointer shows that the count is checked before any memory is requested.
TEST_F(KeyframedValueStreamTest, KeyCountsTheirBlockCannotHoldAreRefusedBeforeAllocating) {
    KeyframedValue<int> track = SmallIntTrack();
    const Bytes file = WriteTrack(track);
    const std::vector<MetaVersionInfo> table = TableOf(file);
    const Bytes section = DefaultSectionOf(file);
    const Bytes head(section.begin(), section.begin() + 28);
    const Bytes keys(section.begin() + 36, section.end());
    struct Case {
        const char* what;
        Bytes section;
    };
    const Case cases[] = {
        {"huge count", head + LE32(34) + LE32(0x7FFFFFFF) + keys},
        {"negative block room", head + LE32(34) + LE32(0x40000000) + keys},
        // Three keys' worth of bytes follow, but only inside the section, not inside the block.
        {"count past the block", head + LE32(8 + 13) + LE32(3) + keys + keys},
    };
    for (const Case& c : cases) {
        KeyframedValue<int> read;
        uint32_t errors = 0;
        EXPECT_EQ(ReadTrack(FileOf(c.section, table), read, &errors), eMetaOp_Fail) << c.what;
        EXPECT_GT(errors, 0u) << c.what;
        EXPECT_EQ(read.mSamples.mSize, 0) << c.what;
        EXPECT_EQ(read.mSamples.mpStorage, nullptr) << c.what;
    }
}

TEST_F(KeyframedValueStreamTest, DocumentKeyCountsBeyondTheElementsPresentAreRefused) {
    KeyframedValue<int> track = SmallIntTrack();
    const std::string text = JsonOf(track);
    const std::string count = "{\"Stream Data\":[2],";
    // The search runs from the end because the keys are the last member of the track, so the last
    // matching count is theirs.
    const size_t at = text.rfind(count);
    ASSERT_NE(at, std::string::npos) << text;
    // One more than the two elements present, and the largest int32. The elements themselves stay
    // untouched, so the count alone is wrong.
    for (const char* stored : {"3", "2147483647"}) {
        std::string hostile = text;
        hostile.replace(at, count.size(), std::string("{\"Stream Data\":[") + stored + "],");
        KeyframedValue<int> read;
        EXPECT_EQ(ReadJson(hostile, read), eMetaOp_Fail) << stored;
        EXPECT_EQ(read.mSamples.mpStorage, nullptr) << stored;
    }
}

// Three Fussy keys 1, 13, 3 (the second fails to read).
KeyframedValue<Fussy> FussyTrack() {
    KeyframedValue<Fussy> track;
    AddKey(track, 0.0f, Fussy{1}, eTangentKnot);
    AddKey(track, 1.0f, Fussy{13}, eTangentKnot);
    AddKey(track, 2.0f, Fussy{3}, eTangentKnot);
    return track;
}

TEST_F(KeyframedValueStreamTest, KeyThatFailsEndsTheReadWithItsResultAndStaysCounted) {
    KeyframedValue<Fussy> track = FussyTrack();
    const Bytes file = WriteTrack(track);
    KeyframedValue<Fussy> binary;
    // Reading stops at the second key, so the third never enters the array. The failed key is
    // already counted and keeps its 13, which makes the size 2. The same holds for the JSON reader
    // below.
    EXPECT_EQ(ReadTrack(file, binary), 7);
    ASSERT_EQ(binary.mSamples.mSize, 2);
    EXPECT_EQ(binary.mSamples[0].mValue.mValue, 1);
    EXPECT_EQ(binary.mSamples[1].mValue.mValue, 13);
    EXPECT_EQ(binary.mSamples[1].mRecipTimeToNextSample, 1.0f);

    KeyframedValue<Fussy> json;
    EXPECT_EQ(ReadJson(JsonOf(track), json), 7);
    ASSERT_EQ(json.mSamples.mSize, 2);
    EXPECT_EQ(json.mSamples[1].mValue.mValue, 13);
}

TEST_F(KeyframedValueStreamTest, StorageThatCannotBeHadEmptiesTheKeysOnBothPaths) {
    KeyframedValue<Fussy> track;
    AddKey(track, 0.0f, Fussy{4}, eTangentKnot);
    const Bytes file = WriteTrack(track);
    const std::string text = JsonOf(track);

    // Both tracks start with a key, so that emptying them is visible. The file, the text and the
    // copy are all made before the flag is set, because building and copying Fussy keys needs
    // storage.
    KeyframedValue<Fussy> binary;
    AddKey(binary, 5.0f, Fussy{5}, eTangentKnot);
    KeyframedValue<Fussy> json(binary);
    Fussy::sRefuseStorage = true;
    EXPECT_EQ(ReadTrack(file, binary), eContainerOp_OutOfMemory);
    EXPECT_EQ(ReadJson(text, json), eContainerOp_OutOfMemory);
    // The old key must be gone as well: size, capacity and pointer are all reset together, so no
    // capacity is claimed for storage that does not exist.
    for (KeyframedValue<Fussy>* read : {&binary, &json}) {
        EXPECT_EQ(read->mSamples.mSize, 0);
        EXPECT_EQ(read->mSamples.mCapacity, 0);
        EXPECT_EQ(read->mSamples.mpStorage, nullptr);
    }
}

// ---- The key array on its own ------------------------------------------------------------------------------

using IntKeys = DCArray<KeyframedSample<int>>;

// Times count up from 0 in the order of the values, so IntKeysOf({7, 8, 9}) has its key 9 at time
// 2.
IntKeys IntKeysOf(std::initializer_list<int> values) {
    IntKeys keys;
    float time = 0.0f;
    for (int v : values) {
        KeyframedSample<int>* key = keys.AddElement();
        key->mTime = time++;
        key->mValue = v;
    }
    return keys;
}

// Reading an array on its own keeps the keys already there and adds the stored ones behind them.
// The capacity tells how: 2 + 3 = 5 comes from one exact reservation, while growing key by key
// would have given 2 + 4 = 6.
TEST_F(KeyframedValueStreamTest, KeyArrayReadingAppendsInOneReservation) {
    IntKeys source = IntKeysOf({7, 8, 9});
    MetaClassDescription* type = TypeDescriptionOf<IntKeys>();
    const Bytes file = WriteObject(&source, type);

    IntKeys keys;
    ASSERT_TRUE(keys.Reserve(2));
    keys.AddElement()->mValue = 1;
    keys.AddElement()->mValue = 2;
    ASSERT_EQ(keys.mCapacity, 2);
    EXPECT_EQ(ReadObject(file, &keys, type), eMetaOp_Succeed);
    ASSERT_EQ(keys.mSize, 5);
    EXPECT_EQ(keys.mCapacity, 5);
    const int expected[] = {1, 2, 7, 8, 9};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(keys[i].mValue, expected[i]) << i;
    EXPECT_EQ(keys[4].mTime, 2.0f);
}

TEST_F(KeyframedValueStreamTest, KeyArrayCountsOfZeroOrLessReadNothing) {
    MetaClassDescription* type = TypeDescriptionOf<IntKeys>();
    // The file holds nothing but the count. Such counts succeed and leave the array alone: the
    // same four keys in the same storage, neither cleared nor moved.
    for (int32_t count : {0, -1, INT32_MIN}) {
        IntKeys keys = IntKeysOf({1, 2, 3, 4});
        KeyframedSample<int>* storage = keys.mpStorage;
        EXPECT_EQ(ReadObject(FileOf(LE32(uint32_t(count))), &keys, type), eMetaOp_Succeed) << count;
        EXPECT_EQ(keys.mSize, 4);
        EXPECT_EQ(keys.mpStorage, storage);
    }
}

TEST_F(KeyframedValueStreamTest, KeyDescriptionsNameTheirMembersInStoredOrder) {
    MetaClassDescription* key = TypeDescriptionOf<KeyframedValue<Color>::Sample>();
    EXPECT_EQ(key->mHash, testsupport::ReferenceNameHash("KeyframedValue<Color>::Sample"));
    struct Member {
        const char* name;
        MetaClassDescription* type;
        uint32_t flags;
    };
    // The order matters because the members are stored in this sequence. The last one, with flags
    // 0x21, is the member that the 13 stored bytes of an int key do not contain.
    const Member members[] = {
        {"mTime", TypeDescriptionOf<float>(), 0},
        {"mbInterpolateToNextKey", TypeDescriptionOf<bool>(), 0},
        {"mTangentMode", TypeDescriptionOf<int>(), MetaMemberFlag_EnumValue},
        {"mValue", TypeDescriptionOf<Color>(), 0},
        {"mRecipTimeToNextSample", TypeDescriptionOf<float>(), 0x21},
    };
    MetaMemberEntry* m = key->mpFirstMember;
    for (const Member& expected : members) {
        ASSERT_NE(m, nullptr) << expected.name;
        EXPECT_STREQ(m->mName, expected.name);
        EXPECT_EQ(m->mpType, expected.type) << expected.name;
        // The flag for runtime allocation is masked out, so the comparison covers just the flags
        // that describe the member.
        EXPECT_EQ(m->mFlags & ~MetaFlag_RuntimeAllocated, expected.flags) << expected.name;
        m = m->mpNextMember;
    }
    EXPECT_EQ(m, nullptr);
    // The key type registers no operation of its own under ids 0 to 79, so its streaming and
    // comparing rest on the member list checked above.
    for (int32_t id = 0; id < 80; ++id) EXPECT_EQ(key->GetOperation(id), nullptr) << id;

    // The named tangent modes, listed from the last added.
    MetaMemberEntry* mode = key->FindMember("mTangentMode");
    std::vector<std::pair<std::string, int32_t>> names;
    for (MetaEnumValueEntry* e = mode->FirstEnumValue(); e; e = e->mpNext) names.emplace_back(e->mName, e->mValue);
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"eTangentFlat", 4}, {"eTangentSmooth", 3}, {"eTangentKnot", 2}, {"eTangentStepped", 1}, {"eTangentUnknown", 0}};
    EXPECT_EQ(names, expected);
}

// Description order and memory order differ on purpose here: AnimatedValueInterface is described
// first but lies at a non-zero offset, while KeyframedValueInterface comes second at offset 0. The
// stored form follows the description, which is why a section begins with the 20-byte base block.
// Swapping the two entries would not move any object data, but the members would be visited in
// another order.
TEST_F(KeyframedValueStreamTest, TrackDescriptionsPutTheAnimatedValueBaseFirst) {
    struct Case {
        MetaClassDescription* track;
        MetaClassDescription* base;
        MetaClassDescription* value;
        MetaClassDescription* keys;
        const char* name;
        const char* keysName;
    };
    const Case cases[] = {
        {TypeDescriptionOf<KeyframedValue<int>>(), TypeDescriptionOf<AnimatedValueInterface<int>>(),
         TypeDescriptionOf<int>(), TypeDescriptionOf<DCArray<KeyframedValue<int>::Sample>>(), "KeyframedValue<int>",
         "DCArray<KeyframedValue<int>::Sample>"},
        {TypeDescriptionOf<KeyframedValue<Color>>(), TypeDescriptionOf<AnimatedValueInterface<Color>>(),
         TypeDescriptionOf<Color>(), TypeDescriptionOf<DCArray<KeyframedValue<Color>::Sample>>(),
         "KeyframedValue<Color>", "DCArray<KeyframedValue<Color>::Sample>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.track->mHash, testsupport::ReferenceNameHash(c.name)) << c.name;
        EXPECT_EQ(c.keys->mHash, testsupport::ReferenceNameHash(c.keysName)) << c.name;
        MetaMemberEntry* m = c.track->mpFirstMember;
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->mName, "Baseclass_AnimatedValueInterface<T>");
        EXPECT_EQ(m->mpType, c.base);
        EXPECT_NE(m->mOffset, 0); // the second base
        m = m->mpNextMember;
        EXPECT_STREQ(m->mName, "Baseclass_KeyframedValueInterface");
        EXPECT_EQ(m->mOffset, 0);
        EXPECT_TRUE(m->mpType->HasFlags(MetaFlag_NotSerialized));
        m = m->mpNextMember;
        EXPECT_STREQ(m->mName, "mMinVal");
        EXPECT_EQ(m->mpType, c.value);
        m = m->mpNextMember;
        EXPECT_STREQ(m->mName, "mMaxVal");
        m = m->mpNextMember;
        EXPECT_STREQ(m->mName, "mSamples");
        EXPECT_EQ(m->mpType, c.keys);
        EXPECT_EQ(m->mpNextMember, nullptr);

        std::vector<int32_t> ids;
        // The track registers one operation, its own member streaming. The list head is atomic and
        // is loaded once before the walk.
        for (MetaOperationEntry* e = c.track->mpFirstOperation.load(); e; e = e->mpNext) ids.push_back(e->mId);
        EXPECT_EQ(ids, std::vector<int32_t>{MetaOperation_StreamMembers}) << c.name;

        ids.clear();
        for (MetaOperationEntry* e = c.keys->mpFirstOperation.load(); e; e = e->mpNext) ids.push_back(e->mId);
        // Reversed because the expected ids are written in the opposite order to the list.
        std::reverse(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<int32_t>{74, 75, 15, 9, 10, 23, 54})) << c.keysName;
        EXPECT_TRUE(c.keys->HasFlags(MetaFlag_Container));
        ASSERT_NE(c.keys->mpFirstMember, nullptr);
        EXPECT_STREQ(c.keys->mpFirstMember->mName, "Baseclass_ContainerInterface");
        EXPECT_STREQ(c.keys->mpFirstMember->mpNextMember->mName, "mSize");
        EXPECT_STREQ(c.keys->mpFirstMember->mpNextMember->mpNextMember->mName, "mCapacity");
    }
}

TEST_F(KeyframedValueStreamTest, KeyArrayElementOperations) {
    MetaClassDescription* type = TypeDescriptionOf<IntKeys>();
    IntKeys empty;
    EXPECT_EQ(MetaPerformOperation(&empty, type, nullptr, MetaOperation_StreamFinish, nullptr), eMetaOp_Succeed);

    // Equality: lengths first, then keys until the first difference.
    struct Case {
        IntKeys a, b;
        bool equal;
    };
    Case cases[] = {
        {IntKeys(), IntKeys(), true},
        {IntKeysOf({1, 2}), IntKeysOf({1, 2}), true},
        {IntKeysOf({1, 2}), IntKeysOf({1, 2, 3}), false},
        {IntKeysOf({1, 2, 3}), IntKeysOf({9, 2, 3}), false},
        {IntKeysOf({1, 2, 3}), IntKeysOf({1, 2, 4}), false},
    };
    for (Case& c : cases) {
        // The result starts as the opposite of what is expected, so an operation that leaves it
        // unset fails in both directions.
        MetaEqualsData data{!c.equal, &c.b};
        EXPECT_EQ(MetaPerformOperation(&c.a, type, nullptr, MetaOperation_Equals, &data), eMetaOp_Succeed);
        EXPECT_EQ(data.mbResult, c.equal) << c.a.mSize << " " << c.b.mSize;
    }

    // A checksum pass folds each key and then counts it in the running value.
    IntKeys three = IntKeysOf({4, 5, 6});
    MetaStateChecksumData sum;
    EXPECT_EQ(MetaPerformOperation(&three, type, nullptr, MetaOperation_StateChecksum, &sum), eMetaOp_Succeed);
    MetaStateChecksumData byHand;
    MetaClassDescription* keyType = TypeDescriptionOf<KeyframedSample<int>>();
    // Adding 1 after each key makes the next key start from a changed value, so the number of keys
    // and their order both affect the sum. Counting before folding, or once at the end, would give
    // another checksum.
    for (auto& key : three) {
        MetaPerformOperation(&key, keyType, nullptr, MetaOperation_StateChecksum, &byHand);
        byHand.mCrc += 1;
    }
    EXPECT_EQ(sum.mCrc, byHand.mCrc);

    // FormatText reports success for a key array but adds nothing, so text already in the string
    // must survive.
    String text("unchanged");
    EXPECT_EQ(MetaPerformOperation(&three, type, nullptr, MetaOperation_FormatText, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, String("unchanged"));
    EXPECT_EQ(MetaPerformOperation(&three, type, nullptr, MetaOperation_VisitHandles, nullptr), eMetaOp_Succeed);
}

} // namespace
