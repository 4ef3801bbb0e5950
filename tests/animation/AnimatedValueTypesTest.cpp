/*
 * Proves that the engine's animated value types survive being stored, read back, copied and
 * cloned. The tagged ValueOf overloads make distinct values, SampleTrack builds a three-key track
 * from them, and ExpectRoundTrips compares the written bytes after a binary read, a JSON read, a
 * copy and a clone. The engine's own type-list macros drive these templates. Later tests cover
 * what values own: shared vertex blocks, handle references and locks, along with damaged input,
 * name comparison and defaults. Values holding handles need the handle table, which the fixture
 * creates before each test and destroys afterwards.
 */
#include "GameEngine/app/AnimatedValueRegistration.h"
#include "GameEngine/meta/MetaStream_JSON.h"

#include "meta/MetaStreamTestSupport.h"
#include "support/HandleTableSupport.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <string>

using namespace metatest;

namespace {

// A handle table for the tests whose values hold resources.
class AnimatedValueTypesTest : public MetaRegistered {
protected:
    // The base set-up comes first, then the table, then the empty record inside it. A fatal
    // assertion here makes the test framework skip the test body, so no test runs on half a handle
    // table.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    // Runs in the reverse order of SetUp: the handle objects and their table go before the base
    // class undoes its own part.
    void TearDown() override {
        testsupport::DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }
};

// ---- A distinct value of every type -----------------------------------------------------------------------

template <class T>
struct Tag {};

// C++ cannot overload on the return type alone, so the empty Tag argument carries the type and
// picks the overload. Index 0 to 3 gives -1, -0.5, 0 and 0.5, which covers both signs and zero.
float ValueOf(Tag<float>, int i) { return 0.5f * float(i) - 1.0f; }
int ValueOf(Tag<int>, int i) { return i * 7 - 3; }
// Only two values exist, so neighbours differ but repeats are unavoidable: indexes 1, 2, 3 give
// true, false, true.
bool ValueOf(Tag<bool>, int i) { return i % 2 == 1; }
Vector3 ValueOf(Tag<Vector3>, int i) { return Vector3(float(i), -2.0f * float(i), 0.25f); }
Quaternion ValueOf(Tag<Quaternion>, int i) { return Quaternion::FromAxisAngle(Vector3(0, 1, 0), 0.3f * float(i)); }
// The translation uses the next index, so index 0 pairs a rotation by angle zero with the
// translation (1, -2, 0.25) and the two parts do not both start from zero.
Transform ValueOf(Tag<Transform>, int i) {
    return Transform(ValueOf(Tag<Quaternion>(), i), ValueOf(Tag<Vector3>(), i + 1));
}
Color ValueOf(Tag<Color>, int i) { return Color(0.1f * float(i), 0.5f, 1.0f, 0.75f); }
Polar ValueOf(Tag<Polar>, int i) { return Polar(2.0f + float(i), 0.1f, -0.2f * float(i)); }
Symbol ValueOf(Tag<Symbol>, int i) { return Symbol(std::to_string(i).c_str()); }
PhonemeKey ValueOf(Tag<PhonemeKey>, int i) { return PhonemeKey(Symbol("AA"), 0.1f * float(i), 0.2f, 0.3f, 0.5f); }
// One template serves every kind N, and the kind is part of the type. Index 2 names the event
// "{event-2}".
template <int N>
SoundEventName<N> ValueOf(Tag<SoundEventName<N>>, int i) {
    return SoundEventName<N>(Symbol(("{event-" + std::to_string(i) + "}").c_str()));
}
CompressedPathBlockingValue::CompressedPathInfoKey ValueOf(Tag<CompressedPathBlockingValue::CompressedPathInfoKey>, int i) {
    CompressedPathBlockingValue::CompressedPathInfoKey key;
    key.mFocusAgentName = Symbol("Guard");
    // Index 0 has an empty bone name, so a track's minimum value also exercises an empty symbol.
    key.mFocusAgentBoneName = Symbol(i ? "head" : "");
    key.mFocusAgentOffset = Vector3(0, 1.5f, float(i));
    key.mfDampingFactor = 4.0f + float(i);
    return key;
}
String ValueOf(Tag<String>, int i) { return String(("line " + std::to_string(i) + " of a longer text").c_str()); }
ScriptEnum ValueOf(Tag<ScriptEnum>, int i) { return ScriptEnum{String(i ? "Angry" : "Calm")}; }
AnimOrChore ValueOf(Tag<AnimOrChore>, int i) {
    AnimOrChore value;
    // Odd indexes fill the chore handle and even ones the animation handle. A sample track uses
    // indexes 0 to 3, so both halves of the type are stored while the other half stays empty.
    if (i % 2)
        value.mhChore = Handle<Chore>(("scene_" + std::to_string(i) + ".chore").c_str());
    else
        value.mhAnim = Handle<Animation>(("walk_" + std::to_string(i) + ".anm").c_str());
    return value;
}
template <class Data>
RxVertexBufferSample<Data, RxHeapAllocator> ValueOf(Tag<RxVertexBufferSample<Data, RxHeapAllocator>>, int i) {
    RxVertexBufferSample<Data, RxHeapAllocator> value;
    // The new sample has no block of its own yet; MakeUnique has to supply one before Resize can
    // give it room for two vertices.
    RxVertexSampleDataBase* data = RxVertexSampleData::MakeUnique(value.mpData);
    EXPECT_TRUE(data && data->Resize(2));
    // Two vertices of three floats make six values. Index 1 gives 10 to 15, a range that no other
    // index shares, so a mixed-up block shows in the bytes.
    for (int f = 0; f < 6; ++f) data->GetFloats()[f] = float(i * 10 + f);
    return value;
}
template <class R>
Handle<R> ValueOf(Tag<Handle<R>>, int i) {
    // Index 0 is the empty handle, which becomes the minimum value of a handle track; other
    // indexes name a resource such as "resource_2.res".
    if (i == 0) return Handle<R>();
    return Handle<R>(("resource_" + std::to_string(i) + ".res").c_str());
}

// The form the tests call. T has to be written out, as in ValueOf<float>(2), because nothing in
// the arguments reveals it.
template <class T>
T ValueOf(int i) {
    return ValueOf(Tag<T>(), i);
}

// ---- Round trips of every type ----------------------------------------------------------------------------

template <class T>
KeyframedValue<T> SampleTrack() {
    // Fills the track's own fields with values that differ from each other: the minimum is value
    // 0, the maximum value 3, and the keys hold values 1 to 3 at times 0, 0.5 and 1.
    KeyframedValue<T> track;
    track.mName = Symbol("driven target");
    track.mFlags = 0x05000000u;
    track.mMinVal = ValueOf<T>(0);
    track.mMaxVal = ValueOf<T>(3);
    // Each key gets another tangent mode, so a reader that loses or shifts the modes changes the
    // written bytes.
    const int32_t modes[] = {eTangentStepped, eTangentKnot, eTangentSmooth};
    for (int i = 0; i < 3; ++i) {
        KeyframedSample<T>* key = track.mSamples.AddElement();
        key->mTime = 0.5f * float(i);
        key->mValue = ValueOf<T>(i + 1);
        key->mTangentMode = modes[i];
        // Only the middle key has interpolation switched off, so both states of the flag are
        // stored.
        key->mbInterpolateToNextKey = i != 1;
    }
    // The reciprocals depend on the distance to the following key, so they are computed once all
    // three times are in place.
    track.ComputeReciprocalGaps();
    return track;
}

// Stands in for an equality test: two tracks count as equal when they write the same default
// section, which works even for value types without a comparison. Writing can change the track it
// is given, since a shared vertex block is made private first.
template <class T>
Bytes SectionOf(KeyframedValue<T>& track) {
    return DefaultSectionOf(WriteObject(&track, TypeDescriptionOf<KeyframedValue<T>>()));
}

template <class T>
std::string JsonTextOf(KeyframedValue<T>& track) {
    // The memory stream is created outside the inner block because it must outlive the JSON stream
    // that writes into it. The text is read back only after that stream was closed and destroyed.
    Ptr<DataStream> out = CreateMemoryStream(Symbol("types.json"), 0x1000, eMemoryStreamAlloc_EngineHeap);
    {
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

// Checks one type along four paths against the same reference section. A fatal assertion returns
// from this function only, so the remaining types of the list still run, and the trace names the
// type that failed.
template <class T>
void ExpectRoundTrips(const char* what) {
    SCOPED_TRACE(what);
    KeyframedValue<T> track = SampleTrack<T>();
    const Bytes file = WriteObject(&track, TypeDescriptionOf<KeyframedValue<T>>());
    const Bytes section = DefaultSectionOf(file);

    KeyframedValue<T> binary;
    ASSERT_EQ(ReadObject(file, &binary, TypeDescriptionOf<KeyframedValue<T>>()), eMetaOp_Succeed);
    ASSERT_EQ(binary.mSamples.mSize, 3);
    // The reciprocals are checked by value: the middle key is 0.5 before the next, so 1 / 0.5 = 2,
    // and the last key has no successor and gets 1.
    EXPECT_EQ(binary.mSamples[1].mRecipTimeToNextSample, 2.0f);
    EXPECT_EQ(binary.mSamples[2].mRecipTimeToNextSample, 1.0f);
    EXPECT_EQ(SectionOf(binary), section);

    const std::string text = JsonTextOf(track);
    KeyframedValue<T> json;
    {
        MetaStream_JSON stream(eMetaStreamJSON_Versioned);
        ASSERT_TRUE(stream.Open(StreamOf(Bytes(text.begin(), text.end())), eMetaStream_Read, nullptr));
        ASSERT_EQ(MetaPerformOperation(&json, TypeDescriptionOf<KeyframedValue<T>>(), nullptr,
                                       MetaOperation_StreamMembers, &stream),
                  eMetaOp_Succeed)
            << text;
    }
    // Equal text shows that writing, reading and writing again is stable. The section comparison
    // after it is the stricter one: it would show a value that lost precision or a field that both
    // texts lack.
    EXPECT_EQ(JsonTextOf(json), text);
    EXPECT_EQ(SectionOf(json), section);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(json.mSamples[i].mRecipTimeToNextSample, binary.mSamples[i].mRecipTimeToNextSample);

    KeyframedValue<T> copy(track);
    // The capacity is compared on its own, next to the content that the section comparison covers.
    EXPECT_EQ(copy.mSamples.mCapacity, track.mSamples.mCapacity);
    EXPECT_EQ(SectionOf(copy), section);
    // Clones through the base interface, as code that does not know the value type would. The
    // caller owns the clone, and deleting it through the base pointer ends its life here.
    AnimationValueInterfaceBase* clone = static_cast<AnimationValueInterfaceBase&>(track).Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(SectionOf(*static_cast<KeyframedValue<T>*>(clone->GetObject())), section);
    delete clone;
}

TEST_F(AnimatedValueTypesTest, TracksOfEveryValueTypeRoundTripThroughBothStreamsAndCopies) {
// The macro is variadic because some type names contain commas: RxVertexBufferSample<A, B> would
// otherwise arrive as two arguments. The stringized form becomes the trace text.
#define ENGINE_ROUND_TRIP(...) ExpectRoundTrips<__VA_ARGS__>(#__VA_ARGS__);
    ENGINE_KEYFRAMED_VALUE_TYPES(ENGINE_ROUND_TRIP)
#undef ENGINE_ROUND_TRIP
}

template <class T>
void ExpectConstantRoundTrips(const char* what) {
    SCOPED_TRACE(what);
    SingleValue<T> value(ValueOf<T>(2));
    MetaClassDescription* type = TypeDescriptionOf<SingleValue<T>>();
    const Bytes file = WriteObject(&value, type);
    T alone = ValueOf<T>(2);
    // A constant adds nothing around its value: its section must be byte for byte the section of
    // the bare value. A header or an extra field in SingleValue would break this.
    EXPECT_EQ(DefaultSectionOf(file), DefaultSectionOf(WriteObject(&alone, TypeDescriptionOf<T>())));
    SingleValue<T> read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(DefaultSectionOf(WriteObject(&read, type)), DefaultSectionOf(file));
}

TEST_F(AnimatedValueTypesTest, ConstantsOfEveryValueTypeStoreTheirValueAlone) {
#define ENGINE_ROUND_TRIP(...) ExpectConstantRoundTrips<__VA_ARGS__>(#__VA_ARGS__);
    ENGINE_SINGLE_VALUE_TYPES(ENGINE_ROUND_TRIP)
#undef ENGINE_ROUND_TRIP
}

TEST_F(AnimatedValueTypesTest, RegistrationPublishesEveryDescriptionUnderItsFileName) {
    RegisterAnimatedValueTypes();
    // A selection across the generated families: tracks, their samples, the arrays of samples,
    // constants and interfaces. The spelling matters, for example no blank after a comma inside
    // the template arguments, because the lookup goes by a hash of the name.
    const char* published[] = {
        "KeyframedValue<float>",
        "KeyframedValue<int>::Sample",
        "DCArray<KeyframedValue<bool>::Sample>",
        "AnimatedValueInterface<Transform>",
        "KeyframedValue<PhonemeKey>",
        "KeyframedValue<SoundEventName<0>>",
        "SingleValue<SoundEventName<2>>",
        "KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>",
        "KeyframedValue<ScriptEnum>",
        "KeyframedValue<AnimOrChore>",
        "KeyframedValue<RxVertexBufferSample<RxPositionSampleData,RxHeapAllocator>>",
        "SingleValue<RxVertexBufferSample<RxNormalSampleData,RxHeapAllocator>>",
        "KeyframedValue<Handle<Chore>>",
        "KeyframedValue<Handle<SoundBusSnapshot::SnapshotSuite>>",
        "SingleValue<Handle<SoundAmbience::AmbienceDefinition>>",
        "DCArray<KeyframedValue<Handle<WalkBoxes>>::Sample>",
        "SingleContributionValue<float>",
        "AnimationValueInterfaceBase",
        "KeyframedValueInterface",
    };
    for (const char* name : published)
        EXPECT_NE(MetaClassDescription::FindByHash(testsupport::ReferenceNameHash(name)), nullptr) << name;
    // Chore handles have a track type but no constant type. The null result also shows that the
    // lookup does not simply succeed for any name.
    EXPECT_EQ(MetaClassDescription::FindByHash(testsupport::ReferenceNameHash("SingleValue<Handle<Chore>>")), nullptr);
}

// ---- Values that own something ----------------------------------------------------------------------------

TEST_F(AnimatedValueTypesTest, CopiesOfVertexSampleTracksShareTheirBlocksByCount) {
    // The declared name is already in scope in its own initializer, and decltype only asks for its
    // type, so nothing is read before it is constructed.
    RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator> shared = ValueOf<decltype(shared)>(1);
    RxVertexSampleDataBase* data = shared.mpData.Get();
    ASSERT_EQ(data->GetRefCount(), 1);
    {
        KeyframedValue<RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>> track;
        track.mMinVal = shared;
        track.mMaxVal = shared;
        track.AddSample(0.0f, shared, eTangentKnot);
        track.AddSample(1.0f, shared, eTangentKnot);
        // One reference from the local sample, two from minimum and maximum and two from the keys
        // make 5. The copy below adds its own four, which makes 9, and gives them back when its
        // block ends.
        EXPECT_EQ(data->GetRefCount(), 5);
        {
            auto copy(track);
            EXPECT_EQ(data->GetRefCount(), 9);
        }
        EXPECT_EQ(data->GetRefCount(), 5);
        // Removing a key must release its block at once, without waiting for the array to be
        // destroyed: 5 becomes 4.
        track.mSamples.RemoveElement(1);
        EXPECT_EQ(data->GetRefCount(), 4);
    }
    EXPECT_EQ(data->GetRefCount(), 1);

    // Writing makes a shared block private first: the other holders keep the original.
    RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator> other = shared;
    EXPECT_EQ(data->GetRefCount(), 2);
    WriteObject(&other, TypeDescriptionOf<decltype(other)>());
    EXPECT_NE(other.mpData.Get(), data);
    EXPECT_EQ(data->GetRefCount(), 1);
    // Value 1 holds 10 to 15, so 15 in the last place shows that the private block received the
    // old content and not just the same size.
    EXPECT_EQ(other.mpData->GetFloats()[5], 15.0f);
}

TEST_F(AnimatedValueTypesTest, VertexSampleCountsTheStreamCannotHoldAreRefused) {
    RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator> value = ValueOf<decltype(value)>(3);
    MetaClassDescription* type = TypeDescriptionOf<decltype(value)>();
    const Bytes file = WriteObject(&value, type);
    Bytes section = DefaultSectionOf(file);
    // Two 32-bit numbers, the vertex count and the size per vertex, precede 2 * 12 = 24 bytes of
    // samples. The cases below rely on this layout.
    ASSERT_EQ(section.size(), 8u + 24u);
    struct Case {
        const char* what;
        uint32_t verts, size;
    };
    // With 24 bytes of samples present, 3 * 12 = 36 asks for too much. 0xFFFFFFFF and 0xFFFFFFF4
    // are -1 and -12 as signed numbers. 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits and
    // would slip past a check of the wrapped product.
    const Case cases[] = {
        {"one sample too many", 3, 12}, {"huge count", 0x7FFFFFFF, 12}, {"negative count", 0xFFFFFFFF, 12},
        {"negative size", 2, 0xFFFFFFF4}, {"overflowing product", 0x10000, 0x10000},
    };
    for (const Case& c : cases) {
        // Only the eight header bytes are replaced; the samples and the version table stay as
        // written, so the refusal can only come from the two numbers.
        Bytes hostile = LE32(c.verts) + LE32(c.size) + Bytes(section.begin() + 8, section.end());
        RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator> read;
        uint32_t errors = 0;
        EXPECT_EQ(ReadObject(FileOf(hostile, TableOf(file)), &read, type, &errors), eMetaOp_Fail) << c.what;
        EXPECT_GT(errors, 0u) << c.what;
        // A refused block may exist, but it must be empty in both respects: a count kept without
        // samples would send later users through a null pointer.
        ASSERT_NE(read.mpData.Get(), nullptr);
        EXPECT_EQ(read.mpData->mpSamples, nullptr) << c.what;
        EXPECT_EQ(read.mpData->mNumVerts, 0) << c.what;
    }
}

// A track cut anywhere fails to read; every block it kept is whole (no vertex count without its samples),
// so the track still evaluates.
template <class Sample>
void ExpectCutVertexTracksReadWholeBlocks(const char* what) {
    SCOPED_TRACE(what);
    KeyframedValue<Sample> track = SampleTrack<Sample>();
    MetaClassDescription* type = TypeDescriptionOf<KeyframedValue<Sample>>();
    const Bytes file = WriteObject(&track, type);
    const Bytes section = DefaultSectionOf(file);
    const std::vector<MetaVersionInfo> table = TableOf(file);
    // Tries each length from nothing up to one byte short. The full length is left out because
    // that read would succeed.
    for (size_t length = 0; length < section.size(); ++length) {
        SCOPED_TRACE(length);
        KeyframedValue<Sample> read;
        uint32_t errors = 0;
        EXPECT_NE(ReadObject(FileOf(Bytes(section.begin(), section.begin() + std::ptrdiff_t(length)), table), &read,
                             type, &errors),
                  eMetaOp_Succeed);
        EXPECT_GT(errors, 0u);
        // The lambda only counts, and the assertion after the loop stops before ComputeValue would
        // use a block that lacks its samples. A missing block or a count of zero is acceptable.
        int32_t broken = 0;
        auto check = [&](const Sample& value) {
            const RxVertexSampleDataBase* data = value.mpData.Get();
            if (data && data->mNumVerts != 0 && !data->mpSamples) ++broken;
        };
        check(read.mMinVal);
        check(read.mMaxVal);
        for (const KeyframedSample<Sample>& key : read.mSamples) check(key.mValue);
        ASSERT_EQ(broken, 0) << "blocks that count vertices they have no samples for";
        // Times before, on, between and after the keys at 0, 0.5 and 1. A cut track may hold fewer
        // keys or none, so no result is compared; the evaluation just has to finish.
        for (float time : {-1.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 2.0f}) {
            const float one = 1.0f;
            ComputedValue<Sample> result;
            read.ComputeValue(&result, nullptr, time, &one);
        }
    }
}

TEST_F(AnimatedValueTypesTest, VertexSampleTracksCutAnywhereKeepOnlyWholeBlocks) {
    ExpectCutVertexTracksReadWholeBlocks<RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>>("positions");
    ExpectCutVertexTracksReadWholeBlocks<RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>>("normals");
}

TEST_F(AnimatedValueTypesTest, CopiesOfAnAnimOrChoreNeverGiveBackLocksTheyDidNotTake) {
    AnimOrChore locked;
    locked.mhAnim = Handle<Animation>("idle.anm");
    locked.mhChore = Handle<Chore>("idle.chore");
    HandleObjectInfo* animation = locked.mhAnim.GetHandleObjectInfo();
    HandleObjectInfo* chore = locked.mhChore.GetHandleObjectInfo();
    locked.Lock();
    // The second call must not take another lock, so each record still counts 1 and a single
    // release is enough.
    locked.Lock();
    EXPECT_EQ(animation->GetLockCount(), 1);
    EXPECT_EQ(chore->GetLockCount(), 1);
    {
        AnimOrChore copy(locked);
        // A copy takes over the names but not the locked state. Otherwise its destructor would
        // give back a lock it never took, and the counts after this block would fall to 0.
        EXPECT_FALSE(copy.IsLocked());
        EXPECT_EQ(copy.GetName(), locked.GetName());
        AnimOrChore assigned;
        assigned = locked;
        EXPECT_FALSE(assigned.IsLocked());
        KeyframedValue<AnimOrChore> track;
        track.AddSample(0.0f, locked, eTangentStepped);
        auto trackCopy(track);
    }
    EXPECT_EQ(animation->GetLockCount(), 1);
    EXPECT_EQ(chore->GetLockCount(), 1);

    // A locked value that is assigned over gives back its own locks first.
    AnimOrChore holder(locked);
    // The holder takes a lock of its own, raising the count to 2; the assignment must return
    // exactly that one and leave the first value's lock alone.
    holder.Lock();
    EXPECT_EQ(animation->GetLockCount(), 2);
    holder = AnimOrChore();
    EXPECT_EQ(animation->GetLockCount(), 1);
    EXPECT_EQ(chore->GetLockCount(), 1);
    locked.Clear();
    EXPECT_EQ(animation->GetLockCount(), 0);
    EXPECT_TRUE(locked.GetName().IsEmpty());
}

TEST_F(AnimatedValueTypesTest, HandleKeysHoldOneReferenceEach) {
    Handle<PropertySet> handle("module_test.prop");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // The count is measured relative to this start, since the local handle already holds the
    // record.
    const int32_t before = record->GetRefCount();
    KeyframedValue<Handle<PropertySet>> track;
    track.AddSample(0.0f, handle, eTangentStepped);
    track.AddSample(1.0f, handle, eTangentStepped);
    EXPECT_EQ(record->GetRefCount(), before + 2);
    // An index past the end still removes one of the two keys, so exactly one reference is
    // released.
    track.mSamples.RemoveElement(5);
    EXPECT_EQ(record->GetRefCount(), before + 1);
    track.mSamples.Clear();
    EXPECT_EQ(record->GetRefCount(), before);
}

template <class H>
void ExpectFreshComputedHandle() {
    // The computed value is built inside this buffer, so its size and alignment have to suffice
    // for the type. For the same reason the end of the function calls the destructor explicitly
    // and frees nothing.
    alignas(16) unsigned char buffer[256];
    NewComputedValueParams data;
    data.mpBuffer = buffer;
    data.mBufferSize = sizeof buffer;
    ASSERT_EQ(MetaPerformOperation(nullptr, TypeDescriptionOf<H>(), nullptr, MetaOperation_NewComputedValue, &data),
              eMetaOp_Succeed);
    ASSERT_NE(data.mpResult, nullptr);
    auto* record = static_cast<ComputedValue<H>*>(data.mpResult->GetComputedValue());
    EXPECT_TRUE(record->mValue.IsEmpty());
    EXPECT_TRUE(record->mAdditiveValue.IsEmpty());
    EXPECT_EQ(record->mContribution, 0.0f);
    EXPECT_EQ(record->mAdditiveMix, 1.0f);
    data.mpResult->~ComputedValueBase();
}

TEST_F(AnimatedValueTypesTest, ComputedSoundEventHandlesStartEmptyWithoutContribution) {
    ExpectFreshComputedHandle<Handle<SoundEventData>>();
    ExpectFreshComputedHandle<Handle<SoundEventSnapshotData>>();
}

// ---- Names of sound events and script enums ---------------------------------------------------------------

TEST_F(AnimatedValueTypesTest, SoundEventNamesCompareByEventOnly) {
    SoundEventName<2> dialog(Symbol("{guid}"));
    EXPECT_EQ(dialog.mNameKind, 2);
    EXPECT_EQ(SoundEventName<1>().mNameKind, 1);
    EXPECT_FALSE(SoundEventName<0>().IsSet());
    SoundEventNameBase other(Symbol("{guid}"), 0);
    other.mCompanionName = Symbol("something else");
    // The result starts as false, so true can only come from the operation. The two names differ
    // in kind and companion name and share just the event.
    MetaEqualsData equal{false, &other};
    MetaPerformOperation(&dialog, TypeDescriptionOf<SoundEventName<2>>(), nullptr, MetaOperation_Equals, &equal);
    EXPECT_TRUE(equal.mbResult);
    SoundEventName<2> copy;
    copy = dialog;
    EXPECT_EQ(copy.mNameKind, 2);

    MetaClassDescription* type = TypeDescriptionOf<SoundEventName<1>>();
    EXPECT_EQ(type->mHash, testsupport::ReferenceNameHash("SoundEventName<1>"));
    ASSERT_NE(type->mpFirstMember, nullptr);
    // The base class appears as the first member and is marked as such by its flag; the event's
    // own field is found one level down, in the base type's description.
    EXPECT_STREQ(type->mpFirstMember->mName, "Baseclass_SoundEventNameBase");
    EXPECT_EQ(type->mpFirstMember->mFlags & MetaMemberFlag_BaseClass, MetaMemberFlag_BaseClass);
    EXPECT_STREQ(TypeDescriptionOf<SoundEventNameBase>()->mpFirstMember->mName, "mEventGuid");
}

TEST_F(AnimatedValueTypesTest, ScriptEnumsAreTextsComparedByteForByte) {
    MetaClassDescription* type = TypeDescriptionOf<ScriptEnum>();
    EXPECT_TRUE(type->HasFlags(MetaFlag_ScriptEnum));
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_STREQ(type->mpFirstMember->mName, "mCurValue");
    EXPECT_EQ(type->mpFirstMember->mpType, TypeDescriptionOf<String>());

    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Case and trailing blanks count as differences, and two empty texts are equal.
    const Case cases[] = {{"Angry", "Angry", true}, {"Angry", "angry", false}, {"", "", true}, {"Angry", "Angry ", false}};
    for (const Case& c : cases) {
        ScriptEnum a{String(c.a)}, b{String(c.b)};
        // The result is preset to the opposite of what is expected, so an operation that leaves it
        // untouched fails in every case.
        MetaEqualsData data{!c.equal, &b};
        EXPECT_EQ(MetaPerformOperation(&a, type, nullptr, MetaOperation_Equals, &data), eMetaOp_Succeed);
        EXPECT_EQ(data.mbResult, c.equal) << c.a << "|" << c.b;
    }
    ScriptEnum value;
    // Capitals and the double blank must come back unchanged, which rules out trimming or case
    // folding on the way in or out.
    String text("Mixed Case  text");
    EXPECT_EQ(MetaPerformOperation(&value, type, nullptr, MetaOperation_ParseText, &text), eMetaOp_Succeed);
    String back;
    EXPECT_EQ(MetaPerformOperation(&value, type, nullptr, MetaOperation_FormatText, &back), eMetaOp_Succeed);
    EXPECT_EQ(back, text);
}

TEST_F(AnimatedValueTypesTest, DefaultKeysOfTheNeighbourTypes) {
    // A key built without arguments takes its value type's own defaults, so these are the values a
    // newly added key starts with. The vertex sample starts without a block at all.
    KeyframedSample<PhonemeKey> phoneme;
    EXPECT_EQ(phoneme.mValue.mPhoneme, Symbol("Neutral"));
    EXPECT_EQ(phoneme.mValue.mTargetContribution, 1.0f);
    KeyframedSample<SoundEventName<1>> snapshot;
    EXPECT_EQ(snapshot.mValue.mNameKind, 1);
    EXPECT_EQ(KeyframedSample<CompressedPathBlockingValue::CompressedPathInfoKey>().mValue.mfDampingFactor, 12.5f);
    using NormalSample = KeyframedSample<RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>>;
    EXPECT_EQ(NormalSample().mValue.mpData.Get(), nullptr);
    EXPECT_FALSE(KeyframedSample<AnimOrChore>().mValue.IsLocked());
}

} // namespace
