#pragma once

// Described records that the meta-stream targets read: every kind of value, nested records in blocks and
// without, and the engine containers holding strings, numbers, records and other containers. Their seeds
// are written by the engine's own writers from FuzzSampleRecord().

#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

struct FuzzInner {
    int32_t mCount = 0;
    String mName;
    bool mbOn = false;
    float mWeight = 0.0f;
};

// Stored without a block of its own (its members follow each other directly).
struct FuzzPlain {
    uint8_t mByte = 0;
    int16_t mShort = 0;
};

struct FuzzRecord {
    int32_t mInt = 0;
    uint16_t mShort = 0;
    float mFloat = 0.0f;
    double mDouble = 0.0;
    int64_t mLong = 0;
    uint64_t mULong = 0;
    String mText;
    Symbol mId;
    bool mbFlag = false;
    Vector3 mPosition;
    Color mColor;
    FuzzInner mInner;
    FuzzPlain mPlain;
    DCArray<String> mTexts;
    DCArray<FuzzInner> mInners;
    DCArray<int> mInts;
    DCArray<unsigned char> mBytes;
    DArray<unsigned int> mIds;
    List<DCArray<String>> mLists;
    Map<String, Map<String, DCArray<String>>> mIndex;
    Map<Symbol, int> mBySymbol;
    Map<int, FuzzInner> mByNumber;
    Set<String> mNames;
    SArray<float, 3> mTriple;
    DCArray<Map<String, String>> mTables;
};

template <>
struct MetaTypeName<FuzzInner> {
    static constexpr auto kName = MetaName("FuzzInner");
};
template <>
struct MetaTypeSetUp<FuzzInner> {
    static void Describe(MetaTypeBuilder<FuzzInner>& b);
};
template <>
struct MetaTypeName<FuzzPlain> {
    static constexpr auto kName = MetaName("FuzzPlain");
};
template <>
struct MetaTypeSetUp<FuzzPlain> {
    static void Describe(MetaTypeBuilder<FuzzPlain>& b);
};
template <>
struct MetaTypeName<FuzzRecord> {
    static constexpr auto kName = MetaName("FuzzRecord");
};
template <>
struct MetaTypeSetUp<FuzzRecord> {
    static void Describe(MetaTypeBuilder<FuzzRecord>& b);
};

// A record with something in every member.
FuzzRecord FuzzSampleRecord();

// The version CRC under which FuzzStartEngine offers an older stored layout of FuzzInner (members renamed,
// reordered and of other types), so that inputs naming it take the remapping road.
inline constexpr uint32_t kFuzzOlderInnerVersion = 0x0F0F1234;

// Reads one described object of the type chosen by `selector` through id 74 and id 75 from an open
// stream; answers the operation's result. The choices: FuzzRecord, DCArray<FuzzInner>,
// Map<String,DCArray<unsigned char>>, and a FuzzRecord inside a nested stream followed by an int.
int32_t FuzzReadDescribed(class MetaStream& stream, uint8_t selector);
// Writes the object of the same choice (sample contents) into an open stream.
void FuzzWriteDescribed(class MetaStream& stream, uint8_t selector);
inline constexpr uint8_t kFuzzDescribedChoices = 4;
