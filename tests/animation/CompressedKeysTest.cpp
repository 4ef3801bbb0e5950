/*
 * The tests write animation tracks into a meta stream, read them back as CompressedKeys and
 * compare them with the keys that went in. WriteKeys produces the stored form, and BothTracks
 * loads it beside a KeyframedValue built from the same keys, so one expectation can be put to both
 * families. The damage tests alter the bytes between writing and reading and check that a refused
 * track is empty and its arena space returned. Later tests cover how each value type moves between
 * keys, vertex sets, recomputed key data and the order of type registration.
 */
#include "GameEngine/app/AnimatedValueRegistration.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include "animation/BitPackedTestWriter.h"
#include "meta/MetaStreamTestSupport.h"
#include "support/HandleTableSupport.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace metatest;

namespace {

class CompressedKeysTest : public MetaRegistered {
protected:
    void SetUp() override {
        // The base fixture comes first, then the handle table, then the empty record. Tests with
        // Handle keys need the table in place before they build a handle.
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        // Teardown runs in the reverse order: objects and the handle table go while the base
        // fixture is still standing.
        testsupport::DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }
};

using Base = AnimationValueInterfaceBase;

template <class T>
struct Key {
    T value;
    float time;
    // Must be 1 to 4: WriteKeys stores mode - 1 in two bits, and a larger mode would spill into
    // the next key's code.
    int32_t mode;
};

// Writes a compressed track's data as an animation stores it, through the engine's meta stream writer:
// key count, per key value and time, the packed tangent codes.
template <class T>
void WriteKeys(MetaStream& s, const std::vector<Key<T>>& keys) {
    // The stored count has 16 bits, so a list of more than 65535 keys would wrap here.
    uint16_t n = uint16_t(keys.size());
    s.ValueU16(&n);
    MetaClassDescription* type = TypeDescriptionOf<T>();
    for (const Key<T>& key : keys) {
        // Streaming takes the address of a mutable value, so it works on a copy of the const key.
        T value = key.value;
        // Truth values are written as one raw byte, while the other types go through the stream
        // operation of their own meta description.
        if constexpr (std::is_same_v<T, bool>) {
            uint8_t byte = value ? 1 : 0;
            s.ValueU8(&byte);
        } else {
            EXPECT_EQ(MetaPerformOperation(&value, type, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
        }
        float time = key.time;
        s.ValueFloat(&time);
    }
    // Four codes fit in a byte and the size is rounded up: 5 keys need (5 + 3) / 4 = 2 bytes. No
    // keys need none, and the write below is then skipped.
    std::vector<uint8_t> codes((keys.size() + 3) / 4, 0);
    // Key 5 lands in byte 1 at bit 2, so mode 3 is stored there as (3 - 1) << 2 = 8. Bits after
    // the last key stay zero.
    for (size_t i = 0; i < keys.size(); ++i) codes[i / 4] |= uint8_t((keys[i].mode - 1) << (2 * (i % 4)));
    if (!codes.empty()) s.RawBytes(codes.data(), uint32_t(codes.size()));
}

// A compressed track read from a stream written as above, and the keyframe track of the same keys.
template <class T>
struct BothTracks {
    explicit BothTracks(const std::vector<Key<T>>& keys)
        : mFixture([&](MetaStream& s) { WriteKeys(s, keys); }, 0x100000) {
        EXPECT_TRUE(mFixture.Ok());
        // The result is kept rather than checked, so a test can assert it where a failure stops
        // that test.
        mReadResult = mCompressed.ReadKeys(mFixture.Context(), 0);
        for (const Key<T>& key : keys) {
            KeyframedSample<T>* sample = mKeyframed.mSamples.AddElement();
            sample->mTime = key.time;
            sample->mValue = key.value;
            sample->mTangentMode = key.mode;
        }
        // Gaps depend on the following key, so they are computed once all samples are in. With a
        // reciprocal of 0 a span would hold its first key.
        mKeyframed.ComputeReciprocalGaps();
    }
    // Both families at a time; the test expects them to agree.
    ComputedValue<T> Compressed(float time, float contribution = 1.0f, uint32_t flags = 0) {
        // The flags are set on each call, so an additive evaluation does not carry over into the
        // next one.
        mCompressed.mFlags = flags;
        ComputedValue<T> out;
        mCompressed.ComputeValue(&out, nullptr, time, &contribution);
        return out;
    }
    ComputedValue<T> Keyframed(float time, float contribution = 1.0f, uint32_t flags = 0) {
        mKeyframed.mFlags = flags;
        ComputedValue<T> out;
        mKeyframed.ComputeValue(&out, nullptr, time, &contribution);
        return out;
    }

    // Declared first and so destroyed last: the compressed track can point into the fixture's
    // arena, which has to outlive it.
    bitpacked::LoadFixture mFixture;
    CompressedKeys<T> mCompressed;
    KeyframedValue<T> mKeyframed;
    int32_t mReadResult = -1;
};

template <class T>
std::vector<Key<T>> Keys(std::initializer_list<T> values, int32_t mode) {
    std::vector<Key<T>> keys;
    float time = 0.0f;
    // The post-increment puts the keys at times 0, 1, 2 and so on, one unit apart.
    for (const T& v : values) keys.push_back({v, time++, mode});
    return keys;
}

} // namespace

// ---- Stored form -------------------------------------------------------------------------------------------

TEST_F(CompressedKeysTest, TangentCodesUnpackTwoBitsAKeyFromTheLowBitsUp) {
    // 0xE4 = 11 10 01 00: keys 0..3 are Stepped, Knot, Smooth, Flat.
    bitpacked::LoadFixture fixture([](MetaStream& s) {
        // The data is written by hand here, not through WriteKeys, so the unpacking is checked
        // against fixed bytes and not against the test's own packing.
        uint16_t n = 5;
        s.ValueU16(&n);
        for (int i = 0; i < 5; ++i) {
            float value = float(i), time = float(i);
            s.ValueFloat(&value);
            s.ValueFloat(&time);
        }
        // 0xFD is 11111101. Bits 2 to 7 belong to no key, and although they are set they must not
        // affect the five modes.
        uint8_t codes[2] = {0xE4, 0xFD}; // key 4 in bits 0-1 of the second byte: 01, Knot
        s.RawBytes(codes, 2);
        float marker = 99.0f;
        s.ValueFloat(&marker);
    });
    CompressedKeys<float> track;
    ASSERT_EQ(track.ReadKeys(fixture.Context(), 0), eMetaOp_Succeed);
    ASSERT_EQ(track.GetNumKeys(), 5);
    const int32_t expected[] = {eTangentStepped, eTangentKnot, eTangentSmooth, eTangentFlat, eTangentKnot};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(track.GetTangentMode(i), expected[i]) << i;
    // Exactly two code bytes were read: the next value follows them.
    float marker = 0.0f;
    ASSERT_TRUE(fixture.Stream().ValueFloat(&marker));
    EXPECT_EQ(marker, 99.0f);
}

TEST_F(CompressedKeysTest, CodeBytesFollowTheKeyCount) {
    struct Case {
        uint32_t keys;
        uint64_t codeBytes;
    };
    // The counts sit around the rounding of the code bytes: none, a part of a byte, exactly one,
    // one key more, and the largest count 16 bits can hold.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{4, 1}, Case{5, 2}, Case{65535, 16384}}) {
        std::vector<Key<float>> keys;
        for (uint32_t i = 0; i < c.keys; ++i) keys.push_back({float(i), float(i), 1 + int32_t(i % 4)});
        bitpacked::LoadFixture fixture([&](MetaStream& s) { WriteKeys(s, keys); }, 0x100000);
        // Taken before the read, so the position afterwards can be compared with the very end of
        // the data.
        const uint64_t size = fixture.Stream().StreamSize();
        CompressedKeys<float> track;
        ASSERT_EQ(track.ReadKeys(fixture.Context(), 0), eMetaOp_Succeed) << c.keys;
        EXPECT_EQ(fixture.Stream().StreamPosition(), size) << c.keys;
        // Two bytes of count, then four of value and four of time for each key, then the codes.
        // Five keys make 2 + 40 + 2 = 44 bytes.
        EXPECT_EQ(size, 2 + 8 * uint64_t(c.keys) + c.codeBytes) << c.keys;
        EXPECT_EQ(track.GetNumKeys(), int32_t(c.keys));
        if (c.keys) {
            // The last key sits in the last code byte, which may be partly filled. With 65535 keys
            // its mode is 1 + 65534 % 4 = 3.
            EXPECT_EQ(track.GetTangentMode(int32_t(c.keys) - 1), 1 + int32_t((c.keys - 1) % 4));
        }
    }
}

namespace {

// A device that holds the bytes of another stream but only copies them out: nothing is lent in place.
class CopyingStream final : public DataStream {
public:
    explicit CopyingStream(const Ptr<DataStream>& source)
        : DataStream(source->GetResourceAddress()), mpSource(source) {}
    // Reading and size queries go straight to the source. The class adds no override for lending
    // bytes, so a reader has to take them through Read.
    bool Read(DataStreamOp& op) override { return mpSource->Read(op); }
    bool Write(DataStreamOp& op) override {
        // Writes are refused, and the count is cleared so the caller does not see a stale number
        // of bytes.
        op.mTransferred = 0;
        return false;
    }
    bool GetInfo(DataStreamInfo& info) override { return mpSource->GetInfo(info); }

private:
    // Holds a reference, so the source stays alive as long as this wrapper.
    Ptr<DataStream> mpSource;
};

// The devices a stored track is read through: the writer's own memory stream (lent from its pages), a
// copy in 64-byte pages (pairs lent a few at a time, some split across pages) and a stream that only copies.
const bitpacked::LoadFixture::Reshape kDevices[] = {
    nullptr,
    [](const Ptr<DataStream>& file) {
        Ptr<DataStream> paged = CreateMemoryStream(file->GetResourceAddress(), 64, eMemoryStreamAlloc_EngineHeap);
        // The whole file has to arrive. A short copy would make the track read fail for a reason
        // that has nothing to do with the reader.
        EXPECT_EQ(file->Copy(paged, 0, 0, 0), file->GetSize());
        return paged;
    },
    [](const Ptr<DataStream>& file) { return Ptr<DataStream>(new CopyingStream(file)); },
};

} // namespace

// Float and int keys are read in blocks of pairs: every value and time arrives bit for bit, whatever block,
// buffer and page boundaries the count puts them across and whether the device lends its bytes or copies
// them, and the stream stops right behind the codes.
template <class T>
void ExpectPairBlocksReadBitForBit() {
    // The counts step across powers of two, with one below, one exact and one above at 8, 512 and
    // 1024, so a block that ends early, exactly or late is met.
    for (const uint32_t count : {1u, 3u, 4u, 7u, 8u, 9u, 511u, 512u, 513u, 1023u, 1024u, 1025u, 2049u, 5001u}) {
        for (size_t device = 0; device < std::size(kDevices); ++device) {
            std::vector<Key<T>> keys;
            for (uint32_t i = 0; i < count; ++i) {
                T value;
                // The multiplication binds before the exclusive or and wraps as unsigned
                // arithmetic does. Key 0 gets 0xA1B779B9. The result is a different, irregular bit
                // pattern for each key, so a swapped or shifted value shows up.
                const uint32_t bits = 0x9E3779B9u * (i + 1) ^ 0x3F800000u;
                if constexpr (std::is_same_v<T, float>) {
                    std::memcpy(&value, &bits, 4);
                    // A NaN may have its bits changed just by being copied as a float on some
                    // hardware, which would break the bitwise comparison, so an ordinary number
                    // takes its place.
                    if (std::isnan(value)) value = -float(i);
                } else {
                    value = T(bits);
                }
                // Times rise steadily but unevenly: 0.333, 0.5, 0.7 for the first three keys. The
                // modes run 1, 4, 3, 2 and repeat, so neighbouring codes differ.
                keys.push_back({value, 0.25f * float(i) + 1.0f / float(i + 3), 1 + int32_t((i * 7) % 4)});
            }
            bitpacked::LoadFixture fixture(
                [&](MetaStream& s) {
                    WriteKeys(s, keys);
                    float marker = 99.0f;
                    s.ValueFloat(&marker);
                },
                0x100000, kDevices[device]);
            ASSERT_TRUE(fixture.Ok()) << device;
            // Garbage in the arena where the keys go: the reader writes every value rather than relying on zeros.
            std::memset(fixture.Context().mpArena, 0xA5, fixture.Context().mArenaSize);
            CompressedKeys<T> track;
            ASSERT_EQ(track.ReadKeys(fixture.Context(), 0), eMetaOp_Succeed) << count << " keys, device " << device;
            ASSERT_EQ(track.GetNumKeys(), int32_t(count));
            for (uint32_t i = 0; i < count; ++i) {
                // Compared as bytes, because == treats -0.0 and 0.0 as equal and would miss a lost
                // sign.
                ASSERT_EQ(std::memcmp(&track.mpValues[i], &keys[i].value, sizeof(T)), 0)
                    << count << " keys, device " << device << ", value " << i;
                ASSERT_EQ(track.mpTimes[i], keys[i].time) << count << " keys, device " << device << ", time " << i;
                ASSERT_EQ(track.GetTangentMode(int32_t(i)), keys[i].mode)
                    << count << " keys, device " << device << ", code " << i;
            }
            float marker = 0.0f;
            ASSERT_TRUE(fixture.Stream().ValueFloat(&marker));
            EXPECT_EQ(marker, 99.0f) << count << " keys, device " << device;
        }
    }
}

TEST_F(CompressedKeysTest, FloatAndIntKeysArriveBitForBitAcrossReadBlocks) {
    ExpectPairBlocksReadBitForBit<float>();
    ExpectPairBlocksReadBitForBit<int>();
}

TEST_F(CompressedKeysTest, TruthBytesAreOneByteEachAndZeroOrTheDigitZeroMeanFalse) {
    const uint8_t bytes[] = {0x00, '0', '1', 0x01, 0xFF, 'F'};
    const bool expected[] = {false, false, true, true, true, true};
    bitpacked::LoadFixture fixture([&](MetaStream& s) {
        uint16_t n = 6;
        s.ValueU16(&n);
        for (int i = 0; i < 6; ++i) {
            uint8_t b = bytes[i];
            s.ValueU8(&b);
            float time = float(i);
            s.ValueFloat(&time);
        }
        // Zero codes unpack to mode 1 for each of the six keys.
        uint8_t codes[2] = {0, 0};
        s.RawBytes(codes, 2);
    });
    CompressedKeys<bool> track;
    ASSERT_EQ(track.ReadKeys(fixture.Context(), 0), eMetaOp_Succeed);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(track.mpValues[i], expected[i]) << i;
        // A key takes five bytes, one for the truth value and four for the time. Reading a wider
        // truth value would shift this time and those after it.
        EXPECT_EQ(track.mpTimes[i], float(i)) << "times stay in step at key " << i;
    }
}

// ---- Damaged data --------------------------------------------------------------------------------------------

namespace {

// Cuts, stored counts the data cannot hold and an arena too small, on one track's data.
template <class T>
void ExpectDamagedTracksRefused(const std::vector<Key<T>>& keys) {
    struct Case {
        const char* what;
        uint32_t cut;      // bytes removed from the end of the track's data
        uint16_t count;    // stored key count (0: the real one)
        uint32_t arena;    // arena bytes
    };
    // For the three texts there is one code byte, so cutting 3 bytes also removes two bytes of the
    // last time. Their times alone need 12 bytes, more than the 8-byte arena has.
    const Case cases[] = {
        {"codes cut off", 1, 0, 0x1000},
        {"last time cut off", 3, 0, 0x1000},
        {"count past the data", 0, 40000, 0x1000},
        {"arena too small", 0, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The track's own bytes are taken out of a finished file, altered, and wrapped in a new
        // one below. The damage therefore lies within the track and the file around it stays well
        // formed.
        Bytes data = DefaultSectionOf(WriteFile([&](MetaStream& s) { WriteKeys(s, keys); }));
        data.resize(data.size() - c.cut);
        // The count is the first field of the data, so two bytes at the start replace it; zero
        // leaves the written one in place.
        if (c.count) std::memcpy(data.data(), &c.count, 2);
        bitpacked::LoadFixture fixture(
            [&](MetaStream& s) { s.RawBytes(data.data(), uint32_t(data.size())); }, c.arena);
        AnimationLoadContext& context = fixture.Context();
        // The read must put the arena mark back to this value, whatever the fixture had used
        // before.
        const uint32_t used = context.mArenaUsed;
        CompressedKeys<T> track;
        EXPECT_EQ(track.ReadKeys(context, 0), eMetaOp_Fail);
        // After a refusal the track is as good as new: no keys, no array, and no ownership flag
        // that would make the destructor free something.
        EXPECT_EQ(track.GetNumKeys(), 0);
        EXPECT_EQ(track.mpValues, nullptr);
        EXPECT_EQ(track.mStorageFlags, 0);
        EXPECT_EQ(context.mArenaUsed, used);
        EXPECT_GT(fixture.Stream().ErrorCount(), 0u);
        ComputedValue<T> out;
        const float one = 1.0f;
        // Evaluating a refused track is allowed and must report no contribution, so it adds
        // nothing to a blend.
        track.ComputeValue(&out, nullptr, 0.5f, &one);
        EXPECT_EQ(out.mContribution, 0.0f);
    }
}

} // namespace

TEST_F(CompressedKeysTest, DamagedTracksAreRejectedWholeAndGiveTheArenaBack) {
    ExpectDamagedTracksRefused<String>({{String("first line"), 0.0f, eTangentKnot},
                                        {String("second line"), 1.0f, eTangentKnot},
                                        {String("third line"), 2.0f, eTangentKnot}});
    // Float keys are read in blocks of pairs: the same checks hold.
    std::vector<Key<float>> floats;
    for (int i = 0; i < 700; ++i) floats.push_back({float(i), float(i), eTangentKnot});
    ExpectDamagedTracksRefused<float>(floats);
}

namespace {

// The track's data with a key count of 65535 before its three keys, read with an arena that would hold
// every key the count claims: the count is refused before a key is made, in the arena or on the heap.
template <class T>
void ExpectHostileCountRefusedFirst(const char* what, const std::vector<Key<T>>& keys) {
    SCOPED_TRACE(what);
    Bytes data = DefaultSectionOf(WriteFile([&](MetaStream& s) { WriteKeys(s, keys); }));
    const uint16_t hostile = 0xFFFF;
    std::memcpy(data.data(), &hostile, 2);
    // Two megabytes. The largest arena-held keys here are vectors at 16 bytes with their time,
    // about 1.06 million bytes for 65535 keys and their codes, so lack of room cannot be the cause
    // of the refusal.
    constexpr uint32_t kArena = 0x200000;
    bitpacked::LoadFixture fixture([&](MetaStream& s) { s.RawBytes(data.data(), uint32_t(data.size())); }, kArena);
    AnimationLoadContext& context = fixture.Context();
    ASSERT_NE(context.mpArena, nullptr);
    // Fills the arena with a known byte, so any later write to it can be found.
    std::memset(context.mpArena, 0xA5, kArena);
    const uint32_t used = context.mArenaUsed;
    CompressedKeys<T> track;
    EXPECT_EQ(track.ReadKeys(context, 0), eMetaOp_Fail);
    EXPECT_EQ(track.mpValues, nullptr);
    EXPECT_EQ(context.mArenaUsed, used);
    // The used mark alone would not show keys that were made and then given back; counting the
    // fill bytes shows that nothing was written.
    EXPECT_EQ(std::count(context.mpArena, context.mpArena + kArena, uint8_t(0xA5)), std::ptrdiff_t(kArena))
        << "keys were made in the arena";
    ASSERT_GE(fixture.Stream().ErrorCount(), 1u);
    // The first error has to be the one about the count. A later message could come from running
    // into the end of the data instead.
    const String& error = fixture.Stream().GetError(0).mText;
    EXPECT_NE(error.find("65535 keys needs at least"), String::npos) << error.c_str();
}

} // namespace

TEST_F(CompressedKeysTest, AHostileKeyCountIsRefusedBeforeAnyKeyIsMade) {
    ExpectHostileCountRefusedFirst<float>("floats", Keys<float>({1.0f, 2.0f, 3.0f}, eTangentKnot));
    ExpectHostileCountRefusedFirst<bool>("truth values", Keys<bool>({true, false, true}, eTangentStepped));
    ExpectHostileCountRefusedFirst<Vector3>(
        "vectors", Keys<Vector3>({Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9)}, eTangentKnot));
    ExpectHostileCountRefusedFirst<String>("texts (heap values)",
                                           Keys<String>({String("a"), String("b"), String("c")}, eTangentStepped));
}

TEST_F(CompressedKeysTest, ReadingAgainReleasesTheOldKeysAndCopiesOwnTheirArrays) {
    const auto keys = Keys<String>({String("alpha"), String("beta")}, eTangentStepped);
    bitpacked::LoadFixture fixture([&](MetaStream& s) {
        WriteKeys(s, keys);
        // The second track follows directly in the same stream, so a second ReadKeys carries on
        // where the first one stopped.
        WriteKeys(s, Keys<String>({String("gamma")}, eTangentKnot));
    });
    // Made on the heap so that it can be deleted before its copies are evaluated.
    auto* track = new CompressedKeys<String>();
    ASSERT_EQ(track->ReadKeys(fixture.Context(), 0), eMetaOp_Succeed);
    // The texts live on the heap and the track must free them, so that one flag is set. The copy
    // has three flag bits set, because it holds arrays of its own and does not lean on the arena.
    EXPECT_EQ(track->mStorageFlags, CompressedKeys<String>::eOwnsValues);
    CompressedKeys<String> copy(*track);
    EXPECT_EQ(copy.mStorageFlags, 0x7);
    // The second read drops "alpha" and "beta" (the leak checker sees any that stay).
    ASSERT_EQ(track->ReadKeys(fixture.Context(), 0), eMetaOp_Succeed);
    EXPECT_EQ(track->GetNumKeys(), 1);
    EXPECT_EQ(track->mpValues[0], String("gamma"));
    // Assigned after the second read, so it holds "gamma" while the earlier copy still holds the
    // first two texts.
    CompressedKeys<String> assigned;
    assigned = *track;
    delete track;

    // The copies outlive the original and would outlive the arena.
    const float one = 1.0f;
    ComputedValue<String> out;
    // Time 1.5 is past the last key of either copy, so each answers its last text.
    copy.ComputeValue(&out, nullptr, 1.5f, &one);
    EXPECT_EQ(out.mValue, String("beta"));
    assigned.ComputeValue(&out, nullptr, 1.5f, &one);
    EXPECT_EQ(out.mValue, String("gamma"));

    // A copy of an arena track, too.
    BothTracks<float> floats(Keys<float>({1.0f, 3.0f}, eTangentKnot));
    ASSERT_EQ(floats.mReadResult, eMetaOp_Succeed);
    // Float arrays stay in the arena, so the track owns nothing and has nothing to free.
    EXPECT_EQ(floats.mCompressed.mStorageFlags, 0);
    CompressedKeys<float> floatCopy(floats.mCompressed);
    ComputedValue<float> f;
    // Half way between 1 and 3 is 2.
    floatCopy.ComputeValue(&f, nullptr, 0.5f, &one);
    EXPECT_EQ(f.mValue, 2.0f);
}

// ---- Evaluation: both families by each type's rules ----------------------------------------------------------

// Keys closer than 0.0001 (or exactly that far apart) have no reciprocal gap: the span holds its first key.
TEST_F(CompressedKeysTest, KeysAtMostAGapOf00001ApartHoldTheFirstKey) {
    const float threshold = 0.0001f;
    struct Case {
        const char* what;
        float gap;
        bool spans;
    } cases[] = {
        {"half the threshold", threshold / 2.0f, false},
        {"exactly the threshold", threshold, false},
        {"the next float above it", std::nextafter(threshold, 1.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The values 0 and 10 make the outcomes easy to tell apart at the middle: 5 if the span
        // interpolates, 0 if it holds its first key.
        BothTracks<float> both({{0.0f, 0.0f, eTangentKnot}, {10.0f, c.gap, eTangentKnot}});
        ASSERT_EQ(both.mReadResult, eMetaOp_Succeed);
        // The first key is at time 0, so the subtraction returns the gap exactly. From another
        // start, rounding could move the threshold case to the wrong side.
        ASSERT_EQ(both.mKeyframed.mSamples[1].mTime - both.mKeyframed.mSamples[0].mTime, c.gap);
        EXPECT_EQ(both.mKeyframed.mSamples[0].mRecipTimeToNextSample, c.spans ? 1.0f / c.gap : 0.0f);
        const float middle = c.gap / 2.0f;
        EXPECT_NEAR(both.Keyframed(middle).mValue, c.spans ? 5.0f : 0.0f, 1e-3f);
        EXPECT_NEAR(both.Compressed(middle).mValue, c.spans ? 5.0f : 0.0f, 1e-3f);
    }
}


TEST_F(CompressedKeysTest, NumbersAndTruthValuesFollowTheirOwnCurves) {
    struct IntCase {
        std::vector<int> values;
        int32_t mode;
        float time;
        int expected;
    };
    // In the smooth case the true coefficients are 0.5, -1, 0.5 and 1, and integer halving drops
    // the halves. At s = 0.5 that leaves 1 - 0.25 = 0.75, truncated to 0. In the last case the
    // difference of the two extremes wraps to 1, half of which truncates to 0, so the first key
    // remains.
    const IntCase ints[] = {
        {{0, 10}, eTangentKnot, 0.45f, 4},   // trunc(4.5)
        {{0, -10}, eTangentKnot, 0.45f, -4}, // toward zero
        {{0, 1, 1, 1}, eTangentSmooth, 1.5f, 0}, // coefficients 0, -1, 0, 1: the cubic gives 0.75
        {{0, 10}, eTangentStepped, 0.99f, 0},
        {{0, 10}, eTangentKnot, -1.0f, 0},
        {{0, 10}, eTangentKnot, 7.0f, 10},
        {{INT32_MAX, INT32_MIN}, eTangentKnot, 0.5f, INT32_MAX}, // the wrapped difference: no overflow trap
    };
    for (const IntCase& c : ints) {
        std::vector<Key<int>> keys;
        for (size_t i = 0; i < c.values.size(); ++i) keys.push_back({c.values[i], float(i), c.mode});
        BothTracks<int> both(keys);
        ASSERT_EQ(both.mReadResult, eMetaOp_Succeed);
        EXPECT_EQ(both.Compressed(c.time).mValue, c.expected) << c.time;
        EXPECT_EQ(both.Keyframed(c.time).mValue, c.expected) << c.time;
    }
    // The float curve through the same keys does not truncate.
    BothTracks<float> floats(Keys<float>({0.0f, 1.0f, 1.0f, 1.0f}, eTangentSmooth));
    // The same keys with the halves kept: 0.0625 - 0.25 + 0.25 + 1 = 1.0625.
    EXPECT_FLOAT_EQ(floats.Compressed(1.5f).mValue, 1.0625f);
    EXPECT_FLOAT_EQ(floats.Keyframed(1.5f).mValue, 1.0625f);

    struct BoolCase {
        std::vector<bool> values;
        int32_t mode;
        float time;
        bool expected;
    };
    // The smooth cases lie between the second and third key. At 1.0 the answer is the lower key,
    // false, and a step of 0.01 further it is already true. A knot span switches at its middle,
    // and a stepped one holds its lower key.
    const BoolCase bools[] = {
        {{false, false, true, true}, eTangentSmooth, 1.0f, false}, // s = 0: P1
        {{false, false, true, true}, eTangentSmooth, 1.01f, true}, // any coefficient set
        {{false, true}, eTangentKnot, 0.49f, false},
        {{false, true}, eTangentKnot, 0.5f, true},
        {{true, false}, eTangentStepped, 0.9f, true},
    };
    for (const BoolCase& c : bools) {
        std::vector<Key<bool>> keys;
        // std::vector<bool> packs its elements, and the cast makes a plain bool for the key.
        for (size_t i = 0; i < c.values.size(); ++i) keys.push_back({bool(c.values[i]), float(i), c.mode});
        BothTracks<bool> both(keys);
        EXPECT_EQ(both.Compressed(c.time).mValue, c.expected) << c.time;
        EXPECT_EQ(both.Keyframed(c.time).mValue, c.expected) << c.time;
    }
}

TEST_F(CompressedKeysTest, ChoosingTypesSwitchFromKeyToKey) {
    // Handles take the upper key as soon as a knot span begins.
    Handle<PropertySet> a("a.prop"), b("b.prop"), c("c.prop");
    BothTracks<Handle<PropertySet>> handles(Keys<Handle<PropertySet>>({a, b}, eTangentKnot));
    EXPECT_EQ(handles.Compressed(0.01f).mValue, b);
    EXPECT_EQ(handles.Keyframed(0.01f).mValue, b);
    // The first handle is answered before the first key's time.
    EXPECT_EQ(handles.Compressed(-1.0f).mValue, a);
    // Smooth upper key: the key after it.
    BothTracks<Handle<PropertySet>> smooth({{a, 0.0f, eTangentSmooth}, {b, 1.0f, eTangentSmooth}, {c, 2.0f, eTangentKnot}});
    // At 0.2 the span runs from a to b, yet the answer is c, because the upper key b is smooth.
    EXPECT_EQ(smooth.Compressed(0.2f).mValue, c);
    EXPECT_EQ(smooth.Keyframed(0.2f).mValue, c);

    // Names keep the key before a smooth lower key.
    BothTracks<Symbol> names({{Symbol("A"), 0.0f, eTangentKnot}, {Symbol("B"), 1.0f, eTangentSmooth},
                              {Symbol("C"), 2.0f, eTangentKnot}});
    // Both times lie between B and C. B is the lower key and smooth, so the answer is A, the key
    // before it, on either side of the middle.
    for (float t : {1.2f, 1.8f}) {
        EXPECT_EQ(names.Compressed(t).mValue, Symbol("A")) << t;
        EXPECT_EQ(names.Keyframed(t).mValue, Symbol("A")) << t;
    }

    // Phonemes: a curved span answers the default key, a straight one holds the lower key.
    const PhonemeKey aa(Symbol("AA"), 0.1f, 0.2f, 0.3f, 0.5f), ee(Symbol("EE"), 0.0f, 0.0f, 0.0f, 0.25f);
    BothTracks<PhonemeKey> curved(Keys<PhonemeKey>({aa, ee}, eTangentSmooth));
    BothTracks<PhonemeKey> straight(Keys<PhonemeKey>({aa, ee}, eTangentKnot));
    // Both families must give the default key, whose names and times come from neither aa nor ee;
    // its target contribution is 1, not 0.5 or 0.25.
    for (const PhonemeKey& got : {curved.Compressed(0.5f).mValue, curved.Keyframed(0.5f).mValue}) {
        EXPECT_EQ(got.mPhoneme, Symbol("Neutral"));
        EXPECT_EQ(got.mFadeInTime, 0.0f);
        EXPECT_EQ(got.mHoldTime, 0.0f);
        EXPECT_EQ(got.mFadeOutTime, 0.0f);
        EXPECT_EQ(got.mTargetContribution, 1.0f);
    }
    // Even at 0.9 of the span the lower key holds, with no switch at the middle.
    EXPECT_EQ(straight.Compressed(0.9f).mValue.mPhoneme, Symbol("AA"));

    // Animation-or-chore values switch at the middle whatever the tangents.
    AnimOrChore walk, run;
    walk.mhAnim = Handle<Animation>("walk.anm");
    run.mhAnim = Handle<Animation>("run.anm");
    BothTracks<AnimOrChore> plays(Keys<AnimOrChore>({walk, run}, eTangentSmooth));
    // The switch includes the middle itself: 0.49 still gives the first value and 0.5 the second.
    EXPECT_EQ(plays.Compressed(0.49f).mValue.mhAnim, walk.mhAnim);
    EXPECT_EQ(plays.Compressed(0.5f).mValue.mhAnim, run.mhAnim);
    EXPECT_EQ(plays.Keyframed(0.5f).mValue.mhAnim, run.mhAnim);

    // Sound event names as names; the result keeps the track's name kind.
    BothTracks<SoundEventName<2>> events({{SoundEventName<2>(Symbol("{one}")), 0.0f, eTangentFlat},
                                          {SoundEventName<2>(Symbol("{two}")), 1.0f, eTangentKnot}});
    // The lower key is flat, and at 0.2 the upper name is already the answer.
    EXPECT_EQ(events.Compressed(0.2f).mValue.mEventGuid, Symbol("{two}"));
    EXPECT_EQ(events.Compressed(0.2f).mValue.mNameKind, 2);
}

TEST_F(CompressedKeysTest, TextsSwitchAtTheMiddleOfInterpolatedSpans) {
    struct Case {
        int32_t firstMode;
        float time;
        const char* expected;
    };
    // The keys lie at 0 and 2, so the middle is 1. For knot and smooth keys 0.999 gives A and 1.0
    // gives B. A stepped key holds A until the next key's own time, 2.
    const Case cases[] = {
        {eTangentKnot, 0.999f, "A"},  {eTangentKnot, 1.0f, "B"},     {eTangentStepped, 1.999f, "A"},
        {eTangentStepped, 2.0f, "B"}, {eTangentKnot, -1.0f, "A"},    {eTangentKnot, 5.0f, "B"},
        {eTangentSmooth, 0.999f, "A"}, {eTangentSmooth, 1.0f, "B"},
    };
    for (const Case& c : cases) {
        BothTracks<String> texts({{String("A"), 0.0f, c.firstMode}, {String("B"), 2.0f, eTangentKnot}});
        EXPECT_EQ(texts.Compressed(c.time).mValue, String(c.expected)) << c.firstMode << " " << c.time;
        EXPECT_EQ(texts.Keyframed(c.time).mValue, String(c.expected)) << c.firstMode << " " << c.time;
        BothTracks<ScriptEnum> states({{ScriptEnum{String("A")}, 0.0f, c.firstMode},
                                       {ScriptEnum{String("B")}, 2.0f, eTangentKnot}});
        EXPECT_EQ(states.Compressed(c.time).mValue.mCurValue, String(c.expected));
    }
}

TEST_F(CompressedKeysTest, AdditiveResultsScaleOnlyForFloatsVectorsRotationsAndTransforms) {
    const uint32_t additive = Base::eValueAdditive;
    // A single key takes interpolation out of the picture, so what remains is the effect of the
    // contribution: 4 * 0.5 = 2.
    BothTracks<float> floats(Keys<float>({4.0f}, eTangentKnot));
    EXPECT_EQ(floats.Compressed(0.0f, 0.5f, additive).mAdditiveValue, 2.0f);
    BothTracks<Vector3> vectors(Keys<Vector3>({Vector3(2, 4, 6)}, eTangentKnot));
    EXPECT_EQ(vectors.Compressed(0.0f, 0.5f, additive).mAdditiveValue.y, 2.0f);
    BothTracks<int> ints(Keys<int>({8}, eTangentKnot));
    // An int is added at full size although the contribution is 0.5, and so are the color and the
    // polar value below.
    EXPECT_EQ(ints.Compressed(0.0f, 0.5f, additive).mAdditiveValue, 8);
    EXPECT_EQ(ints.Keyframed(0.0f, 0.5f, additive).mAdditiveValue, 8);
    BothTracks<Color> colors(Keys<Color>({Color(1, 1, 1, 1)}, eTangentKnot));
    EXPECT_EQ(colors.Compressed(0.0f, 0.5f, additive).mAdditiveValue.g, 1.0f);
    BothTracks<Polar> polars(Keys<Polar>({Polar(3, 1, 1)}, eTangentKnot));
    EXPECT_EQ(polars.Keyframed(0.0f, 0.5f, additive).mAdditiveValue.mR, 3.0f);
    const Quaternion quarter = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    BothTracks<Quaternion> rotations(Keys<Quaternion>({quarter}, eTangentKnot));
    const Quaternion half = rotations.Compressed(0.0f, 0.5f, additive).mAdditiveValue;
    // Half of a 90° turn is 45°, whose quaternion has y = sin(22.5°), and 0.39269908 is that half
    // angle in radians.
    EXPECT_NEAR(half.y, std::sin(0.39269908f), 1e-5f);
    // The track is a temporary that ends with this statement. The result is returned by value and
    // can be read afterwards.
    const ComputedValue<Transform> moved =
        BothTracks<Transform>(Keys<Transform>({Transform(quarter, Vector3(2, 0, 0))}, eTangentKnot))
            .Compressed(0.0f, 0.5f, additive);
    EXPECT_NEAR(moved.mAdditiveValue.mTrans.x, 1.0f, 1e-6f);
    // An additive result reports no contribution of its own: the scaled value is in mAdditiveValue
    // and the blend weights stay 0.
    EXPECT_EQ(moved.mContribution, 0.0f);
    EXPECT_EQ(moved.mRotationContribution, 0.0f);

    // Not additive: the value and the caller's contribution, both of a transform's.
    const ComputedValue<Transform> plain =
        BothTracks<Transform>(Keys<Transform>({Transform()}, eTangentKnot)).Compressed(0.0f, 0.3f);
    EXPECT_EQ(plain.mContribution, 0.3f);
    EXPECT_EQ(plain.mRotationContribution, 0.3f);
}

TEST_F(CompressedKeysTest, EmptyTracksGiveTheEmptyValueWithNoContribution) {
    BothTracks<Quaternion> rotations(std::vector<Key<Quaternion>>{});
    ASSERT_EQ(rotations.mReadResult, eMetaOp_Succeed);
    const ComputedValue<Quaternion> plain = rotations.Compressed(0.0f, 1.0f);
    // The plain value is all zero here, not the identity rotation. It does no harm because its
    // contribution is 0.
    EXPECT_EQ(plain.mValue.w, 0.0f);
    EXPECT_EQ(plain.mContribution, 0.0f);
    const ComputedValue<Quaternion> added = rotations.Compressed(0.0f, 1.0f, Base::eValueAdditive);
    // The additive value has to be the identity, since it would be applied without regard to the
    // contribution, and the identity turns nothing.
    EXPECT_EQ(added.mAdditiveValue.w, 1.0f);
    EXPECT_EQ(added.mContribution, 0.0f);
    BothTracks<String> texts(std::vector<Key<String>>{});
    ComputedValue<String> out;
    // The record starts with a text in it: an empty track must clear the value and not just leave
    // it behind.
    out.mValue = String("left alone?");
    const float one = 1.0f;
    texts.mCompressed.ComputeValue(&out, nullptr, 3.0f, &one);
    EXPECT_EQ(out.mValue, String());
    EXPECT_EQ(out.mContribution, 0.0f);
    BothTracks<PhonemeKey> phonemes(std::vector<Key<PhonemeKey>>{});
    // For phonemes the empty value is the default key, the same one a curved span answers.
    EXPECT_EQ(phonemes.Keyframed(1.0f).mValue.mPhoneme, Symbol("Neutral"));
    EXPECT_EQ(phonemes.Keyframed(1.0f).mContribution, 0.0f);
}

TEST_F(CompressedKeysTest, FocusKeysBlendTheirNumbersAndKeepTheEarlierNames) {
    using InfoKey = CompressedPathBlockingValue::CompressedPathInfoKey;
    InfoKey first, second;
    first.mFocusAgentName = Symbol("Guard");
    first.mfDampingFactor = 10.0f;
    second.mFocusAgentName = Symbol("Door");
    second.mFocusAgentOffset = Vector3(0, 2, 0);
    second.mfDampingFactor = 20.0f;
    BothTracks<InfoKey> keys(Keys<InfoKey>({first, second}, eTangentKnot));
    for (const InfoKey& mid : {keys.Compressed(0.5f).mValue, keys.Keyframed(0.5f).mValue}) {
        // The numbers meet half way, (10 + 20) / 2 = 15 and 2 / 2 = 1, while the name is taken
        // from the earlier key.
        EXPECT_EQ(mid.mfDampingFactor, 15.0f);
        EXPECT_EQ(mid.mFocusAgentOffset.y, 1.0f);
        EXPECT_EQ(mid.mFocusAgentName, Symbol("Guard"));
    }
}

// ---- Vertex sets ------------------------------------------------------------------------------------------

namespace {

using Positions = RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>;
using Normals = RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>;

template <class S>
S VertexSet(std::initializer_list<float> floats) {
    S value;
    // Gives the value a vertex set of its own, so writing the floats below cannot reach another
    // value.
    RxVertexSampleDataBase* data = RxVertexSampleData::MakeUnique(value.mpData);
    // Three floats make a vertex. The list length must be a multiple of 3, because the division
    // drops a remainder while the loop below writes each float.
    EXPECT_TRUE(data && data->Resize(int32_t(floats.size() / 3)));
    int i = 0;
    for (float f : floats) data->GetFloats()[i++] = f;
    return value;
}

} // namespace

TEST_F(CompressedKeysTest, VertexSetsBlendPerElementWithoutTouchingTheKeys) {
    const Positions none;
    const Positions later = VertexSet<Positions>({2, 4, 6, 8, 10, 12});
    // Almost at the later key with no set before it: the later key's own set.
    EXPECT_EQ(KeyframedInterpolation<Positions>::Lerp(none, later, 0.9999995f).mpData, later.mpData);
    // Half way: a new private set holding half of each element.
    const Positions half = KeyframedInterpolation<Positions>::Lerp(none, later, 0.5f);
    ASSERT_TRUE(half.mpData);
    EXPECT_NE(half.mpData, later.mpData);
    EXPECT_EQ(half.mpData->mNumVerts, 2);
    // The missing earlier set counts as zeros, so the last float is 12 * 0.5 = 6.
    EXPECT_EQ(half.mpData->GetFloats()[5], 6.0f);
    EXPECT_EQ(later.mpData->GetFloats()[5], 12.0f);
    // The shared result above was a temporary and has let go of the set again, and the half-way
    // blend took no hold of it.
    EXPECT_EQ(later.mpData->GetRefCount(), 1);

    // A curve through four sets of equal count is uniform Catmull-Rom per float; mismatched counts blend
    // the two inner keys.
    const Positions p0 = VertexSet<Positions>({0, 0, 0}), p1 = VertexSet<Positions>({1, 0, 0}),
                    p2 = VertexSet<Positions>({1, 1, 0}), p3 = VertexSet<Positions>({0, 1, 0});
    const Positions curve = KeyframedInterpolation<Positions>::Spline(p0, 0, p1, 1, p2, 2, p3, 3, 0.5f);
    // At the middle the weights are -1, 9, 9 and -1 sixteenths. The x values 0, 1, 1, 0 give 18 /
    // 16 = 1.125, and the y values 0, 0, 1, 1 give 8 / 16 = 0.5.
    EXPECT_FLOAT_EQ(curve.mpData->GetFloats()[0], 1.125f);
    EXPECT_FLOAT_EQ(curve.mpData->GetFloats()[1], 0.5f);
    const Positions wide = VertexSet<Positions>({5, 5, 5, 5, 5, 5});
    const Positions mixed = KeyframedInterpolation<Positions>::Spline(wide, 0, p1, 1, p2, 2, p3, 3, 0.25f);
    // The first set has two vertices and the others one, so p1 and p2 are blended in a straight
    // line: y goes from 0 to 1 and is 0.25 at a quarter.
    EXPECT_FLOAT_EQ(mixed.mpData->GetFloats()[1], 0.25f);
    EXPECT_EQ(mixed.mpData->GetRefCount(), 1);
    // At u = 0 the blend would be p1 itself: the value is still a private set.
    const Positions start = KeyframedInterpolation<Positions>::Spline(wide, 0, p1, 1, p2, 2, p3, 3, 0.0f);
    EXPECT_NE(start.mpData, p1.mpData);

    // Normals come back at unit length.
    const Normals n0 = VertexSet<Normals>({1, 0, 0}), n1 = VertexSet<Normals>({1, 0, 0}),
                  n2 = VertexSet<Normals>({0, 1, 0}), n3 = VertexSet<Normals>({0, 1, 0});
    const Normals normal = KeyframedInterpolation<Normals>::Spline(n0, 0, n1, 1, n2, 2, n3, 3, 0.5f);
    const float* f = normal.mpData->GetFloats();
    // Before scaling the curve gives (0.5, 0.5, 0), whose squared length is 0.5. The check
    // therefore fails if the result is not brought back to unit length.
    EXPECT_NEAR(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 1.0f, 1e-6f);

    // Through a compressed track: the key's set is shared on a stepped span.
    BothTracks<Positions> track(Keys<Positions>({later, VertexSet<Positions>({0, 0, 0, 0, 0, 0})}, eTangentStepped));
    ASSERT_EQ(track.mReadResult, eMetaOp_Succeed);
    const ComputedValue<Positions> out = track.Compressed(0.5f);
    // No blend is needed on a stepped span, so the result points at the key's own set and must not
    // be written through.
    EXPECT_EQ(out.mValue.mpData, track.mCompressed.mpValues[0].mpData);
    EXPECT_EQ(out.mValue.mpData->GetFloats()[3], 8.0f);
}

// ---- Keyframe key data ------------------------------------------------------------------------------------

TEST_F(CompressedKeysTest, RecomputedKeysGetTheirGapsAndTheirTypesTangentRules) {
    KeyframedValue<String> texts;
    KeyframedValue<ScriptEnum> states;
    KeyframedValue<bool> flags;
    // The second and third key are 0.00005 apart, below the threshold for a reciprocal gap.
    const float times[] = {0.0f, 0.5f, 0.50005f, 2.0f};
    for (float t : times) {
        texts.mSamples.AddElement()->mTime = t;
        states.mSamples.AddElement()->mTime = t;
        KeyframedSample<bool>* key = flags.mSamples.AddElement();
        key->mTime = t;
        // The truth keys start out smooth, so the stepped mode found afterwards must have been set
        // by RecomputeSamples.
        key->mTangentMode = eTangentSmooth;
    }
    texts.RecomputeSamples();
    states.RecomputeSamples();
    flags.RecomputeSamples();
    // 1 / 0.5 = 2; the short gap gives 0; 1 / 1.49995 is about 0.666689. The last key has no
    // successor and gets 1.
    const float gaps[] = {2.0f, 0.0f, 0.66668892f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(texts.mSamples[i].mRecipTimeToNextSample, gaps[i]) << i;
        EXPECT_EQ(texts.mSamples[i].mTangentMode, eTangentStepped);
        EXPECT_EQ(states.mSamples[i].mTangentMode, eTangentKnot);
        EXPECT_EQ(flags.mSamples[i].mTangentMode, eTangentStepped);
    }
}

// ---- Registration -------------------------------------------------------------------------------------------

TEST_F(CompressedKeysTest, RegistrationPublishesThreeFamiliesOfEveryValueTypeInOrder) {
    const std::vector<MetaClassDescription*> published = RegisterAnimatedValueTypes();
    // Three families for each of 33 value types. A new value type moves this number by three, as
    // well as the last index checked below.
    ASSERT_EQ(published.size(), 99u);
    std::vector<std::string> names;
    for (MetaClassDescription* d : published) {
        ASSERT_NE(d, nullptr);
        names.push_back(d->mTypeName);
        // Looks the description up by a hash from the test support code and expects the same
        // object back, so the entry is registered under its name and not just listed.
        EXPECT_EQ(MetaClassDescription::FindByHash(testsupport::ReferenceNameHash(d->mTypeName)), d);
    }
    EXPECT_EQ(names[0], "KeyframedValue<AnimOrChore>");
    EXPECT_EQ(names[1], "CompressedKeys<AnimOrChore>");
    EXPECT_EQ(names[2], "SingleValue<AnimOrChore>");
    // Gives the position in the published list, or names.size() when the name is not there.
    auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    const ptrdiff_t scriptEnum = at("CompressedKeys<ScriptEnum>");
    // Types stand three places apart, one for each family. The kinds follow in the order 0, 2, 1.
    // A name missing from the list could not satisfy these sums, since no position goes beyond
    // names.size().
    EXPECT_EQ(at("CompressedKeys<SoundEventName<0>>"), scriptEnum + 3);
    EXPECT_EQ(at("CompressedKeys<SoundEventName<2>>"), scriptEnum + 6);
    EXPECT_EQ(at("CompressedKeys<SoundEventName<1>>"), scriptEnum + 9);
    EXPECT_EQ(names[98], "SingleValue<CompressedPathBlockingValue::CompressedPathInfoKey>");
    // Equality with the list size means not found: handles to chores are not among the animated
    // types.
    EXPECT_EQ(at("CompressedKeys<Handle<Chore>>"), ptrdiff_t(names.size()));
    EXPECT_EQ(at("CompressedKeys<RxVertexBufferSample<RxNormalSampleData,RxHeapAllocator>>"), at("CompressedKeys<RxVertexBufferSample<RxPositionSampleData,RxHeapAllocator>>") + 3);
}
