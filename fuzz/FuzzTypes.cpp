/*
 * Describes the sample types to the meta system and streams them in both directions for the binary
 * and JSON targets. A selector picks one of several shapes; FuzzReadDescribed and
 * FuzzWriteDescribed must give each selector the same shape, or the written seeds no longer fit
 * the reader. Both go through StreamObject, which runs the member and finish operations and, when
 * reading, uses the object as a loaded one is used.
 */
#include "fuzz/FuzzTypes.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"

// PrepareOlderLayout in FuzzStreams.cpp spells mCount, mName and mbOn the same way, so a member
// renamed here must be renamed there to remain a retyped member instead of a missing one.
void MetaTypeSetUp<FuzzInner>::Describe(MetaTypeBuilder<FuzzInner>& b) {
    b.Member("mCount", &FuzzInner::mCount);
    b.Member("mName", &FuzzInner::mName);
    b.Member("mbOn", &FuzzInner::mbOn);
    b.Member("mWeight", &FuzzInner::mWeight);
}

void MetaTypeSetUp<FuzzPlain>::Describe(MetaTypeBuilder<FuzzPlain>& b) {
    b.AddFlags(MetaFlag_NoBlock);
    b.Member("mByte", &FuzzPlain::mByte);
    b.Member("mShort", &FuzzPlain::mShort);
}

void MetaTypeSetUp<FuzzRecord>::Describe(MetaTypeBuilder<FuzzRecord>& b) {
    b.Member("mInt", &FuzzRecord::mInt);
    b.Member("mShort", &FuzzRecord::mShort);
    b.Member("mFloat", &FuzzRecord::mFloat);
    b.Member("mDouble", &FuzzRecord::mDouble);
    b.Member("mLong", &FuzzRecord::mLong);
    b.Member("mULong", &FuzzRecord::mULong);
    b.Member("mText", &FuzzRecord::mText);
    b.Member("mId", &FuzzRecord::mId);
    b.Member("mbFlag", &FuzzRecord::mbFlag);
    b.Member("mPosition", &FuzzRecord::mPosition);
    b.Member("mColor", &FuzzRecord::mColor);
    b.Member("mInner", &FuzzRecord::mInner);
    b.Member("mPlain", &FuzzRecord::mPlain);
    b.Member("mTexts", &FuzzRecord::mTexts);
    b.Member("mInners", &FuzzRecord::mInners);
    b.Member("mInts", &FuzzRecord::mInts);
    b.Member("mBytes", &FuzzRecord::mBytes);
    b.Member("mIds", &FuzzRecord::mIds);
    b.Member("mLists", &FuzzRecord::mLists);
    b.Member("mIndex", &FuzzRecord::mIndex);
    b.Member("mBySymbol", &FuzzRecord::mBySymbol);
    b.Member("mByNumber", &FuzzRecord::mByNumber);
    b.Member("mNames", &FuzzRecord::mNames);
    b.Member("mTriple", &FuzzRecord::mTriple);
    b.Member("mTables", &FuzzRecord::mTables);
}

// Fills the record with values that show up mistakes in width, sign and emptiness: mLong needs
// more than 32 bits, mULong has its top bit set, mBytes holds both ends of its range, and mTriple
// contains a negative zero.
FuzzRecord FuzzSampleRecord() {
    FuzzRecord r;
    r.mInt = -7;
    r.mShort = 0xBEEF;
    r.mFloat = 2.5f;
    r.mDouble = -1.0 / 3.0;
    r.mLong = -0x123456789LL;
    r.mULong = 0xFEDCBA9876543210ULL;
    r.mText = "a text";
    r.mId = Symbol("FuzzHero");
    r.mbFlag = true;
    r.mPosition = Vector3(1.0f, -2.0f, 3.5f);
    r.mColor = Color(0.25f, 0.5f, 0.75f, 1.0f);
    r.mInner.mCount = 3;
    r.mInner.mName = "inner";
    r.mInner.mbOn = true;
    r.mInner.mWeight = 0.125f;
    r.mPlain.mByte = 9;
    r.mPlain.mShort = -300;
    for (const char* t : {"", "one", "two"}) r.mTexts.Push(String(t));
    r.mInners.Push(r.mInner);
    // Only the name is set, so this element carries the defaults of FuzzInner beside the fully
    // filled first one.
    r.mInners.AddElement()->mName = "second";
    for (int v : {1, -2, 3}) r.mInts.Push(v);
    for (int v : {0, 127, 255}) r.mBytes.Push(static_cast<unsigned char>(v));
    for (unsigned v : {9u, 0u, 0xFFFFFFFFu}) r.mIds.Push(v);
    r.mLists.push_back(r.mTexts);
    r.mIndex["outer"]["inner"] = r.mTexts;
    // Naming the key is enough to create it, which gives an outer entry with an empty inner map.
    r.mIndex["empty"];
    r.mBySymbol[Symbol("k")] = 4;
    r.mByNumber[-1] = r.mInner;
    r.mNames = {"b", "a"};
    r.mTriple = SArray<float, 3>{{1.5f, -0.0f, 3e8f}};
    r.mTables.AddElement()->operator[]("key") = "value";
    return r;
}

namespace {

// Reports the first step that fails: finishing is tried only once the members have streamed.
template <class T>
int32_t StreamObject(MetaStream& stream, T& object) {
    MetaClassDescription* type = TypeDescriptionOf<T>();
    int32_t result = MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamMembers, &stream);
    if (result == eMetaOp_Succeed)
        result = MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamFinish, &stream);
    // This also runs after a failed read, so a partly filled object must survive it too. Neither
    // the checksum nor the comparison changes the result.
    if (stream.mMode == eMetaStream_Read) {
        // What a loaded object goes through next: its checksum and a comparison with a copy.
        MetaComputeStateChecksum(&object, type);
        T copy = object;
        MetaEqualsData equals{false, &copy};
        MetaPerformOperation(&object, type, nullptr, MetaOperation_Equals, &equals);
    }
    return result;
}

// Holds one blob of three bytes and one empty blob, so that a zero-length value appears in the
// seeds.
Map<String, DCArray<unsigned char>> SampleBlobs() {
    Map<String, DCArray<unsigned char>> blobs;
    for (int v : {1, 2, 3}) blobs["bytes"].Push(static_cast<unsigned char>(v));
    blobs["none"];
    return blobs;
}

} // namespace

// Any byte is a valid selector because of the remainder; remainders from 3 upwards take the nested
// form.
int32_t FuzzReadDescribed(MetaStream& stream, uint8_t selector) {
    switch (selector % kFuzzDescribedChoices) {
    case 0: {
        FuzzRecord record;
        return StreamObject(stream, record);
    }
    case 1: {
        DCArray<FuzzInner> inners;
        return StreamObject(stream, inners);
    }
    case 2: {
        Map<String, DCArray<unsigned char>> blobs;
        return StreamObject(stream, blobs);
    }
    default: {
        FuzzRecord record;
        // Starts as a failure, so a nested stream that does not begin is reported as one.
        int32_t result = eMetaOp_Fail;
        if (stream.BeginNestedStream()) result = StreamObject(stream, record);
        stream.EndNestedStream();
        // The writer puts an integer behind the nested stream. Reading it here exercises the
        // position the stream is left at after the nested part; the value itself is not compared.
        int32_t after = 0;
        stream.Value32(&after);
        return result;
    }
    }
}

void FuzzWriteDescribed(MetaStream& stream, uint8_t selector) {
    switch (selector % kFuzzDescribedChoices) {
    case 0: {
        FuzzRecord record = FuzzSampleRecord();
        StreamObject(stream, record);
        break;
    }
    case 1: {
        FuzzRecord record = FuzzSampleRecord();
        // Streams the sample's list by itself, which gives two elements: the filled "inner" and
        // the mostly default "second".
        StreamObject(stream, record.mInners);
        break;
    }
    case 2: {
        Map<String, DCArray<unsigned char>> blobs = SampleBlobs();
        StreamObject(stream, blobs);
        break;
    }
    default: {
        FuzzRecord record = FuzzSampleRecord();
        if (stream.BeginNestedStream()) StreamObject(stream, record);
        stream.EndNestedStream();
        int32_t after = 0x5A5A;
        stream.Value32(&after);
        break;
    }
    }
}
