/*
 * Checks the reflection data of the engine's enum wrapper types, and of MovieCaptureInfo and
 * FilterArea, against hand-written expectations. The kRef layouts state each type's stored name
 * and fields, and ExpectDescription compares them with the registered descriptions. Further tests
 * run the registered operations on plain int32 storage, which works because each wrapper is
 * exactly one 4-byte number. The rest cover the streamed form and the values that New, Construct
 * and CopyConstruct leave behind. Most of the work is table driven, so a new enum needs a layout
 * and a row in the description table.
 */
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/meta/EngineEnumTypes.h"

#include "MetaStreamTestSupport.h"
#include "support/DescriptionExpect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using namespace metatest;

namespace {

class EngineEnumTypesTest : public MetaRegistered {};

// Each enum layout lists just the number. The EnumBase base appears in the description but has no
// stored field, so it is left out here.
const RefLayout kRefEnumRenderMaskWrite{"EnumRenderMaskWrite", false, {{"mVal", &kRefInt32}}};
const RefLayout kRefEnumRenderMaskTest{"EnumRenderMaskTest", false, {{"mVal", &kRefInt32}}};
const RefLayout kRefEnumTextOrientation{"EnumTextOrientationType", false, {{"mVal", &kRefInt32}}};
const RefLayout kRefEnumDepthOfField{"EnumDepthOfFieldType", false, {{"mVal", &kRefInt32}}};
const RefLayout kRefEnumParticleAffector{"EnumParticleAffectorType", false, {{"mVal", &kRefInt32}}};
const RefLayout kRefEnumEmitterSpawnShape{"EnumEmitterSpawnShape", false, {{"mVal", &kRefInt32}}};
// The name includes the enclosing type, because the full registered name is what gets compared.
// The same goes for the spelling of "EnumeTangentModes" below.
const RefLayout kRefEnumCompressor{"MovieCaptureInfo::EnumCompressorType", false, {{"mVal", &kRefInt32}}};
const RefLayout kRefEnumTangentModes{"EnumeTangentModes", false, {{"mVal", &kRefInt32}}};
// Refers to the compressor layout by address, so that layout has to be declared above this one.
const RefLayout kRefMovieCaptureInfo{"MovieCaptureInfo", false, {{"mFPS", &kRefInt32}, {"mCType", &kRefEnumCompressor}}};
const RefLayout kRefFilterArea{"FilterArea", false, {{"mText", &kRefString}}};

// The named values of an enum member, in the order the description holds them (last added first).
std::string ValuesOf(const MetaClassDescription* type) {
    // Builds text such as "WorldXYZ=2 WorldZ=1 Screen=0 ". Each entry ends with a space, so the
    // expected strings need the trailing space too.
    std::string values;
    for (const MetaEnumValueEntry* v = type->mpFirstMember->FirstEnumValue(); v; v = v->mpNext)
        values += std::string(v->mName) + "=" + std::to_string(v->mValue) + " ";
    return values;
}

TEST_F(EngineEnumTypesTest, EnumDescriptionsMatchTheirStoredForm) {
    struct Case {
        MetaClassDescription* mpType;
        const RefLayout* mpLayout;
        const char* mValues;
    };
    // Expected values run from the last added to the first, so a value registered in a different
    // order fails here even when its number is right. Some enums start at 1 and others at 0.
    const Case cases[] = {
        {TypeDescriptionOf<EnumRenderMaskWrite>(), &kRefEnumRenderMaskWrite,
         "eRenderMaskWrite_Clear=3 eRenderMaskWrite_Set=2 eRenderMaskWrite_None=1 "},
        {TypeDescriptionOf<EnumRenderMaskTest>(), &kRefEnumRenderMaskTest,
         "eRenderMaskTest_Clear=3 eRenderMaskTest_Set=2 eRenderMaskTest_None=1 "},
        {TypeDescriptionOf<EnumTextOrientationType>(), &kRefEnumTextOrientation, "WorldXYZ=2 WorldZ=1 Screen=0 "},
        {TypeDescriptionOf<EnumDepthOfFieldType>(), &kRefEnumDepthOfField,
         "eDepthOfFieldType_Brush=2 eDepthOfFieldType_Default=1 "},
        {TypeDescriptionOf<EnumParticleAffectorType>(), &kRefEnumParticleAffector,
         "eParticleAffector_CollisionPlane=5 eParticleAffector_KillBox=4 eParticleAffector_KillPlane=3 "
         "eParticleAffector_Attractor=2 eParticleAffector_Force=1 "},
        {TypeDescriptionOf<EnumEmitterSpawnShape>(), &kRefEnumEmitterSpawnShape,
         "eEmitterSpawn_Sphere=2 eEmitterSpawn_Box=1 "},
        {TypeDescriptionOf<MovieCaptureInfo::EnumCompressorType>(), &kRefEnumCompressor,
         "IV50=5 MSVC=4 IV32=3 CVID=2 Uncompressed=1 "},
        {TypeDescriptionOf<EnumeTangentModes>(), &kRefEnumTangentModes,
         "eTangentFlat=4 eTangentSmooth=3 eTangentKnot=2 eTangentStepped=1 eTangentUnknown=0 "},
    };
    for (const Case& c : cases) {
        // All the enums share one shape: the number flagged as the enum value, then the EnumBase
        // base, and the same four operations. Only the type and its layout change from row to row.
        ExpectDescription({c.mpType,
                           c.mpLayout,
                           nullptr,
                           MetaFlag_Enum,
                           {{"mVal", "int32", MetaMemberFlag_EnumValue},
                            {"Baseclass_EnumBase", "EnumBase", MetaMemberFlag_BaseClass}},
                           {MetaOperation_Convert, MetaOperation_ParseText, MetaOperation_FormatText,
                            MetaOperation_Equals}});
        EXPECT_EQ(ValuesOf(c.mpType), c.mValues) << c.mpLayout->mName;
        // The base must add no bytes; the operation tests below pass a bare int32_t in place of
        // the wrapper and depend on this size.
        EXPECT_EQ(c.mpType->mSize, 4u) << c.mpLayout->mName;
    }
}

TEST_F(EngineEnumTypesTest, MovieCaptureAndFilterAreaDescriptionsMatchTheirStoredForm) {
    // Neither of these is an enum, so the expected flags are 0. The member mCType is named by its
    // own registered type, not by int32.
    ExpectDescription({TypeDescriptionOf<MovieCaptureInfo>(),
                       &kRefMovieCaptureInfo,
                       nullptr,
                       0,
                       {{"mFPS", "int32"}, {"mCType", "MovieCaptureInfo::EnumCompressorType"}},
                       {MetaOperation_Reserved4}});
    ExpectDescription({TypeDescriptionOf<FilterArea>(), &kRefFilterArea, nullptr, 0, {{"mText", "String"}}, {}});
}

// The enums' text, conversion and equality operations: what a property file or a script gives them.
TEST_F(EngineEnumTypesTest, EnumValuesParseFormatAndConvertByName) {
    enum class Op { Parse, Format, ConvertInt32, Equals };
    // One row is one operation on one number. mAnswer is the operation's return value and mAfter
    // the resulting number, except for Equals, where mAfter holds the comparison's outcome.
    struct Case {
        const char* mWhat;
        MetaClassDescription* mpType;
        Op mOp;
        int32_t mStored;  // the value before the operation
        const char* mText; // parsed, or the expected formatted text (null: formatting fails)
        int32_t mOther;    // converted, or compared with
        int32_t mAnswer;
        int32_t mAfter; // the value after the operation (equality: 1 when equal)
    };
    // Parsing needs the exact name in the exact case: "eRenderMaskWrite_Set" turns 1 into 2, while
    // the lower-case form returns 0 and leaves 3 in place. Conversion from int32 does no such
    // check: 7 is stored in EnumEmitterSpawnShape although its names cover just 1 and 2.
    const Case cases[] = {
        {"exact name", TypeDescriptionOf<EnumRenderMaskWrite>(), Op::Parse, 1, "eRenderMaskWrite_Set", 0, 1, 2},
        {"lower case", TypeDescriptionOf<EnumRenderMaskWrite>(), Op::Parse, 3, "erendermaskwrite_set", 0, 0, 3},
        {"one letter short", TypeDescriptionOf<EnumRenderMaskWrite>(), Op::Parse, 3, "eRenderMaskWrite_Se", 0, 0, 3},
        {"one letter long", TypeDescriptionOf<EnumRenderMaskTest>(), Op::Parse, 1, "eRenderMaskTest_Sett", 0, 0, 1},
        {"numbered from 0", TypeDescriptionOf<EnumTextOrientationType>(), Op::Format, 0, "Screen", 0, 1, 0},
        {"last name", TypeDescriptionOf<EnumTextOrientationType>(), Op::Parse, 0, "WorldXYZ", 0, 1, 2},
        {"lower case orientation", TypeDescriptionOf<EnumTextOrientationType>(), Op::Parse, 1, "worldxyz", 0, 0, 1},
        {"number without a name", TypeDescriptionOf<EnumParticleAffectorType>(), Op::Format, 6, nullptr, 0, 0, 6},
        {"last affector", TypeDescriptionOf<EnumParticleAffectorType>(), Op::Format, 5,
         "eParticleAffector_CollisionPlane", 0, 1, 5},
        {"int32 unchecked", TypeDescriptionOf<EnumEmitterSpawnShape>(), Op::ConvertInt32, 1, nullptr, 7, 1, 7},
        {"tangent by number", TypeDescriptionOf<EnumeTangentModes>(), Op::Format, eTangentSmooth, "eTangentSmooth",
         0, 1, eTangentSmooth},
        {"tangent by name", TypeDescriptionOf<EnumeTangentModes>(), Op::Parse, eTangentFlat, "eTangentKnot", 0, 1,
         eTangentKnot},
        {"compressor by name", TypeDescriptionOf<MovieCaptureInfo::EnumCompressorType>(), Op::Parse, 1, "IV50", 0, 1,
         5},
        {"depth of field", TypeDescriptionOf<EnumDepthOfFieldType>(), Op::Format, 2, "eDepthOfFieldType_Brush", 0, 1,
         2},
        {"equal numbers", TypeDescriptionOf<EnumDepthOfFieldType>(), Op::Equals, 2, nullptr, 2, 1, 1},
        {"different numbers", TypeDescriptionOf<EnumRenderMaskTest>(), Op::Equals, 2, nullptr, 3, 1, 0},
    };
    for (const Case& c : cases) {
        // Names the row in any failure message, since all rows share the same expectations.
        SCOPED_TRACE(c.mWhat);
        int32_t value = c.mStored;
        // A sentinel for formatting: it shows whether a failed call wrote to the output text.
        const String kUntouched("untouched");
        switch (c.mOp) {
        case Op::Parse: {
            String text(c.mText);
            EXPECT_EQ(MetaPerformOperation(&value, c.mpType, nullptr, MetaOperation_ParseText, &text), c.mAnswer);
            EXPECT_EQ(value, c.mAfter);
            break;
        }
        case Op::Format: {
            String text = kUntouched;
            EXPECT_EQ(MetaPerformOperation(&value, c.mpType, nullptr, MetaOperation_FormatText, &text), c.mAnswer);
            // A row with no expected text, such as affector number 6, must fail and leave the
            // caller's string as it was.
            EXPECT_EQ(text, c.mText ? String(c.mText) : kUntouched);
            EXPECT_EQ(value, c.mAfter);
            break;
        }
        case Op::ConvertInt32: {
            // The source is passed as a pointer together with its type description, so the
            // operation can tell what it is converting from.
            int32_t from = c.mOther;
            MetaConvertData data{&from, TypeDescriptionOf<int32_t>()};
            EXPECT_EQ(MetaPerformOperation(&value, c.mpType, nullptr, MetaOperation_Convert, &data), c.mAnswer);
            EXPECT_EQ(value, c.mAfter);
            break;
        }
        case Op::Equals: {
            const int32_t other = c.mOther;
            MetaEqualsData data;
            data.mpOther = &other;
            EXPECT_EQ(MetaPerformOperation(&value, c.mpType, nullptr, MetaOperation_Equals, &data), c.mAnswer);
            // The return value says that the comparison ran, not that the values match: comparing
            // 2 with 3 still returns 1, and mbResult is what turns false.
            EXPECT_EQ(data.mbResult ? 1 : 0, c.mAfter);
            break;
        }
        }
    }
}

// A stream holds the bare number of an enum (its base stores nothing), and reads it back.
TEST_F(EngineEnumTypesTest, AStreamHoldsTheBareNumber) {
    MetaClassDescription* type = TypeDescriptionOf<EnumRenderMaskWrite>();
    // The value is streamed by calling the operation directly inside the callback, so the section
    // holds what StreamMembers itself writes.
    const Bytes file = WriteFile([&](MetaStream& s) {
        EnumRenderMaskWrite value;
        value.mVal = EnumRenderMaskWrite::eRenderMaskWrite_Clear;
        EXPECT_EQ(MetaPerformOperation(&value, type, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
    });
    // eRenderMaskWrite_Clear is 3, so the whole section is that number as four little-endian
    // bytes, with nothing before or after it for the base.
    EXPECT_EQ(DefaultSectionOf(file), LE32(3));

    MetaStream reader;
    ASSERT_TRUE(reader.Open(StreamOf(file), eMetaStream_Read, nullptr));
    EnumRenderMaskWrite read;
    ASSERT_EQ(MetaPerformOperation(&read, type, nullptr, MetaOperation_StreamMembers, &reader), eMetaOp_Succeed);
    EXPECT_EQ(read.mVal, 3);
}

// New and Construct: an enum starts at 0, a movie capture at 30 frames uncompressed; copies keep the words.
TEST_F(EngineEnumTypesTest, ConstructionValues) {
    // Zero is the starting value even for enums whose names begin at 1, so a new
    // EnumRenderMaskWrite holds a number without a name.
    for (MetaClassDescription* type :
         {TypeDescriptionOf<EnumRenderMaskWrite>(), TypeDescriptionOf<EnumParticleAffectorType>(),
          TypeDescriptionOf<MovieCaptureInfo::EnumCompressorType>(), TypeDescriptionOf<EnumeTangentModes>()}) {
        SCOPED_TRACE(type->mTypeName);
        void* made = type->New();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(*static_cast<int32_t*>(made), 0);
        *static_cast<int32_t*>(made) = 2;
        // Starts at -1, which is neither the default 0 nor the expected 2, so a copy that wrote
        // nothing or merely reset the value would be noticed.
        int32_t copy = -1;
        type->CopyConstruct(&copy, made);
        EXPECT_EQ(copy, 2);
        // New and Delete go through the same description, so the type that allocated the object
        // also frees it.
        type->Delete(made);
    }

    MetaClassDescription* movie = TypeDescriptionOf<MovieCaptureInfo>();
    auto* made = static_cast<MovieCaptureInfo*>(movie->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mFPS, 30);
    // Number 1 is "Uncompressed" in the value table above. The enum alone would start at 0, so the
    // enclosing type sets this default itself.
    EXPECT_EQ(made->mCType.mVal, 1);
    made->mFPS = 24;
    made->mCType.mVal = 4;
    // Raw storage with the right size and alignment, since CopyConstruct and Construct build an
    // object in memory the caller provides.
    alignas(MovieCaptureInfo) unsigned char place[sizeof(MovieCaptureInfo)];
    // Filling the storage with a non-zero pattern makes sure that the values checked afterwards
    // were written by the constructor and were not there by luck.
    std::memset(place, 0xCD, sizeof(place));
    auto* copy = static_cast<MovieCaptureInfo*>(movie->CopyConstruct(place, made));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mFPS, 24);
    EXPECT_EQ(copy->mCType.mVal, 4);
    // Destroy ends the object's life without freeing memory, which is needed here because the
    // storage is a local array. The object from New is released with Delete instead.
    movie->Destroy(copy);
    // The pattern is written again so that 24 and 4 from the earlier copy cannot pass for
    // constructed values.
    std::memset(place, 0xCD, sizeof(place));
    copy = static_cast<MovieCaptureInfo*>(movie->Construct(place));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mFPS, 30);
    EXPECT_EQ(copy->mCType.mVal, 1);
    movie->Destroy(copy);
    movie->Delete(made);
}

} // namespace
