/*
 * Checks a voiced dialogue line and the types nested in it: how their reflected descriptions,
 * stored bytes, enum and flag names, duration, length override and handle attachment behave. Most
 * tests go through the type description and MetaPerformOperation instead of calling the class
 * directly, so they exercise the registered operations as well as the code behind them. The
 * layouts near the top are the hand-written expectation that the description test compares with.
 * The fixture builds the handle table for each test, because lines refer to voices and animations
 * through records in it.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/DescriptionExpect.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace metatest;
using namespace testsupport;

namespace languagerestest {

class LanguageResTest : public MetaRegistered {
protected:
    void SetUp() override {
        // The base set-up comes first and the handle table is built on top of it, and TearDown
        // undoes the two in the opposite order. A failed ASSERT here keeps the test body from
        // running, but gtest still calls TearDown.
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }
};

// The expected layouts run from the innermost type outwards, since each composite one takes the
// address of layouts already declared: kLine needs kLocals, kLocal, kStatus and kFlags, and kLocal
// needs kLocalizeInfo. A new nested type has to go above its first user.
const RefLayout kFlags{"Flags", true, {{"mFlags", &kRefInt32}}};
const RefLayout kLocalizeInfo{"LocalizeInfo", false, {{"mFlags", &kFlags}}};
const RefLayout kLocal{"LanguageResLocal",
                       false,
                       {{"mPrefix", &kRefString}, {"mText", &kRefString}, {"mLocalInfo", &kLocalizeInfo}}};
const RefLayout kLocals = RefArray("DCArray<LanguageResLocal>");
const RefLayout kEnumBase = RefLayout::OnlyHiddenMembers("EnumBase", false);
const RefLayout kStatus{"RecordingUtils::EnumRecordingStatus", false, {{"mVal", &kRefInt32}}};
const RefLayout kAnimationHandle = RefHandle("Handle<Animation>");
const RefLayout kSoundHandle = RefHandle("Handle<SoundData>");
const RefLayout kLine{"LanguageRes",
                      false,
                      {{"mResName", &kRefSymbol},
                       {"mID", &kRefUInt32},
                       {"mIDAlias", &kRefUInt32},
                       {"mhAnimation", &kAnimationHandle},
                       {"mhVoiceData", &kSoundHandle},
                       {"mLocalData", &kLocals},
                       {"mLengthOverride", &kRefFloat},
                       {"mResolvedLocalData", &kLocal},
                       {"mRecordingStatus", &kStatus},
                       {"mFlags", &kFlags}}};

TEST_F(LanguageResTest, DescriptionsMatchTheirStoredForm) {
    const ExpectedDescription cases[] = {
        {TypeDescriptionOf<LocalizeInfo>(), &kLocalizeInfo, nullptr, 0, {{"mFlags", "Flags"}}, {}},
        {TypeDescriptionOf<LanguageResLocal>(), &kLocal, nullptr, 0x8,
         {{"mPrefix", "String"}, {"mText", "String"}, {"mLocalInfo", "LocalizeInfo", 0x20}},
         {}},
        {TypeDescriptionOf<DCArray<LanguageResLocal>>(), &kLocals, nullptr, MetaFlag_Container,
         {{"Baseclass_ContainerInterface", "ContainerInterface", MetaMemberFlag_BaseClass},
          {"mSize", "int32"},
          {"mCapacity", "int32"}},
         {74, 75, 15, 9, 10, 23, 54}},
        {TypeDescriptionOf<RecordingUtils::EnumRecordingStatus>(), &kStatus, nullptr, MetaFlag_Enum,
         {{"mVal", "int32", MetaMemberFlag_EnumValue}, {"Baseclass_EnumBase", "EnumBase", MetaMemberFlag_BaseClass}},
         {6, 10, 23, 9}},
        {TypeDescriptionOf<LanguageRes>(), &kLine, "lang", 0x2000000 | 0x8,
         {{"mResName", "Symbol", 0x20},
          {"mID", "uint32", 0x20},
          {"mIDAlias", "uint32"},
          {"mhAnimation", "Handle<Animation>"},
          {"mhVoiceData", "Handle<SoundData>"},
          {"mLocalData", "DCArray<LanguageResLocal>", 0x20},
          {"mLengthOverride", "float", 0x20},
          {"mResolvedLocalData", "LanguageResLocal", 0x20},
          {"mRecordingStatus", "RecordingUtils::EnumRecordingStatus", 0x20},
          {"mFlags", "Flags", MetaMemberFlag_FlagNames}},
         {18, 19, 11, 2, 3, 13, 25, 72, 73, 15}},
    };
    for (const ExpectedDescription& c : cases) ExpectDescription(c);
}

TEST_F(LanguageResTest, RecordingStatusesHaveTheirNames) {
    MetaClassDescription* type = TypeDescriptionOf<RecordingUtils::EnumRecordingStatus>();
    // The enum values hang off the first member, mVal, so the walk starts there and not at the
    // type itself. Comparing the whole vector pins the order and the count too, so adding a status
    // means extending this list at its front.
    std::vector<std::pair<std::string, int32_t>> values;
    for (const MetaEnumValueEntry* v = type->mpFirstMember->FirstEnumValue(); v; v = v->mpNext)
        values.emplace_back(v->mName, v->mValue);
    EXPECT_EQ(values, (std::vector<std::pair<std::string, int32_t>>{
                          {"Delivered", 3}, {"Recorded", 2}, {"Sent To Studio", 1}, {"Not Recorded", 0}}))
        << "added in order, held last to first";

    // Formatting turns 2 into "Recorded". Parsing then starts from that same 2 and must leave 1,
    // so a parse that reported success without writing the value would still fail the last check.
    RecordingUtils::EnumRecordingStatus status;
    status.mVal = 2;
    String text;
    EXPECT_EQ(MetaPerformOperation(&status, type, nullptr, MetaOperation_FormatText, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "Recorded");
    String parsed("Sent To Studio");
    EXPECT_EQ(MetaPerformOperation(&status, type, nullptr, MetaOperation_ParseText, &parsed), eMetaOp_Succeed);
    EXPECT_EQ(status.mVal, 1);
}

TEST_F(LanguageResTest, FlagNamesListNoAnimFirst) {
    const MetaMemberEntry* flags = TypeDescriptionOf<LanguageRes>()->FindMember("mFlags");
    ASSERT_NE(flags, nullptr);
    // The masks are single bits running down from 0x20 to 0x1, so the flags can be combined freely
    // in one word.
    std::vector<std::pair<std::string, uint32_t>> names;
    for (const MetaFlagValueEntry* v = flags->FirstFlagValue(); v; v = v->mpNext) names.emplace_back(v->mName, v->mMask);
    EXPECT_EQ(names, (std::vector<std::pair<std::string, uint32_t>>{{"No Anim", 0x20},
                                                                    {"Is Silent", 0x10},
                                                                    {"Is Voiced", 0x8},
                                                                    {"Hide Subtitles", 0x4},
                                                                    {"Lipsync ignore text", 0x2},
                                                                    {"Synthesized", 0x1}}));
}

Bytes F32(float f) {
    // Copies the bit pattern and does not convert the value: 1.5f becomes 0x3FC00000, whereas a
    // cast to an integer would give 1.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return LE32(bits);
}

TEST_F(LanguageResTest, ALineStreamsItsMembersInDescriptionOrder) {
    MetaClassDescription* type = TypeDescriptionOf<LanguageRes>();
    // mhAnimation and mResolvedLocalData are deliberately not set below, so that the expected
    // bytes also cover the stored form of an empty handle and an empty local.
    LanguageRes line;
    line.mResName = Symbol("line_12");
    line.mID = 12;
    line.mIDAlias = 7;
    line.mhVoiceData.SetName(ResourceAddress(Symbol("line_12.wav")));
    line.mLocalData.Push(LanguageResLocal{"GUIDE:", "This way.", LocalizeInfo{Flags(0x101)}});
    line.mLengthOverride = 1.5f;
    line.mRecordingStatus.mVal = 2;
    line.mFlags = Flags(LanguageRes::eIsVoiced);

    // A block's size word counts its own 4 bytes. "GUIDE:" is a 4-byte length plus 6 characters,
    // 10 in all, so its block says 14; "This way." gives 4 + 9 = 13 and a block of 17. The
    // LocalizeInfo has a block of 8, but the Flags inside it adds none of its own. The whole local
    // comes to 14 + 17 + 8 = 39 bytes.
    const Bytes local = LE32(4 + 10) + StoredString("GUIDE:") + LE32(4 + 13) + StoredString("This way.") +
                        LE32(4 + 4) + LE32(0x101);
    const Bytes emptyLocal = LE32(8) + LE32(0) + LE32(8) + LE32(0) + LE32(8) + LE32(0);
    // Numbers, the Symbol and the Flags are written bare, while handles, the array, the nested
    // local and the status are each preceded by a size. A handle is 4 + 8 = 12. The array is 4 for
    // the size, 4 for the element count and 39 for its one element, 47 in all, and the element
    // gets no block of its own. The empty local is 24 bytes, so its block says 28.
    const Bytes expected = LE64(Symbol("line_12").GetCRC())             // mResName: a Symbol has no block
                           + LE32(12) + LE32(7)                         // mID, mIDAlias
                           + LE32(12) + LE64(0)                         // mhAnimation: empty
                           + LE32(12) + LE64(Symbol("line_12.wav").GetCRC()) // mhVoiceData
                           + LE32(4 + 4 + uint32_t(local.size())) + LE32(1) + local // mLocalData
                           + F32(1.5f)                                  // mLengthOverride
                           + LE32(4 + uint32_t(emptyLocal.size())) + emptyLocal // mResolvedLocalData
                           + LE32(8) + LE32(2)                          // mRecordingStatus
                           + LE32(LanguageRes::eIsVoiced);              // mFlags
    const Bytes file = WriteObject(&line, type);
    EXPECT_EQ(DefaultSectionOf(file), expected);

    // Read into a line made through the description's in-place constructor: lines are never newly made.
    EXPECT_EQ(type->New(), nullptr);
    // Raw storage has to carry the alignment of the type itself. The array runs no destructor for
    // the object built in it, which is why the test ends with an explicit Destroy.
    alignas(LanguageRes) unsigned char place[sizeof(LanguageRes)];
    auto* read = static_cast<LanguageRes*>(type->Construct(place));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(ReadObject(file, read, type), eMetaOp_Succeed);
    EXPECT_EQ(read->mIDAlias, 7u);
    // The size must be an ASSERT, because the checks after it index element 0.
    ASSERT_EQ(read->mLocalData.GetSize(), 1);
    EXPECT_EQ(read->mLocalData[0].mText, "This way.");
    EXPECT_EQ(read->mLocalData[0].mLocalInfo.mFlags.Bits(), 0x101u);
    EXPECT_EQ(read->mRecordingStatus.mVal, 2);
    EXPECT_EQ(read->mhVoiceData.GetObjectName(), Symbol("line_12.wav"));
    type->Destroy(read);
}

// The duration is that of the line found again by its id: the override, else the voice's length, else the
// estimate from the text; a line no database holds lasts 0.
TEST_F(LanguageResTest, TheDurationIsTheOverrideOrTheVoicesLengthOrTheEstimate) {
    MetaClassDescription* type = TypeDescriptionOf<LanguageRes>();
    LanguageDB database;
    // The line lives inside the database's map, and the reference to it is used throughout the
    // test. The key and mID are both 77 because the query finds the line again by its id.
    LanguageRes& line = database.mLanguageResources[77];
    line.mID = 77;
    // Starts at a value no case expects, so the 0 checked below must have been written by the
    // operation and is not just left over.
    float length = -1.0f;
    EXPECT_EQ(MetaPerformOperation(&line, type, nullptr, MetaOperation_QueryDuration, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 0.0f) << "no listed database holds the line";

    // Nothing about the line changes here; listing its database alone moves the answer from 0 to
    // 1.
    database.AddToList();
    EXPECT_EQ(MetaPerformOperation(&line, type, nullptr, MetaOperation_QueryDuration, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 1.0f) << "no override, no voice: the estimate's minimum";

    auto* voice = EngineNew<SoundData>();
    voice->mLength = 3.25f;
    // The voice is handed to a handle record and is not deleted in this test; the fixture's
    // TearDown deletes the objects along with the table.
    HandleBase record = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(Symbol("v.wav")), voice,
                                                                      TypeDescriptionOf<SoundData>());
    line.mhVoiceData = Handle<SoundData>(record);
    EXPECT_EQ(MetaPerformOperation(&line, type, nullptr, MetaOperation_QueryDuration, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 3.25f);
    // The 3.25 voice stays attached, so getting 1.5 shows precedence and not merely a fallback.
    line.mLengthOverride = 1.5f;
    EXPECT_EQ(MetaPerformOperation(&line, type, nullptr, MetaOperation_QueryDuration, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 1.5f) << "an override wins";
    line.mhVoiceData.Clear();
}

// A silent line takes its length from its "silent" command when it has no override yet.
TEST_F(LanguageResTest, ASilentLineTakesItsLengthFromItsSilentCommand) {
    // The cases cover the long command, the short form with text around it, a command without a
    // number, which leaves 0, an existing override of 1, which is kept over the 2.5 in the text,
    // and a different command, which is ignored.
    const struct {
        const char* text;
        float override;
        float expected;
    } cases[] = {
        {"{silent 2.5}", 0.0f, 2.5f},
        {"... {s 4} ...", 0.0f, 4.0f},
        {"{silent}", 0.0f, 0.0f},
        {"{silent 2.5}", 1.0f, 1.0f},
        {"{pause 3}", 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        // A fresh line for each case keeps earlier texts from piling up in mLocalData. The pushed
        // text and the argument of the call carry the same flags, 0x101, so the cases differ only
        // in text and starting override.
        LanguageRes line;
        line.mFlags.Set(LanguageRes::eIsSilent);
        line.mLengthOverride = c.override;
        line.mLocalData.Push(LanguageResLocal{"", c.text, LocalizeInfo{Flags(0x101)}});
        line.UpdateLengthOverrideFromText(LocalizeInfo{Flags(0x101)});
        EXPECT_FLOAT_EQ(line.mLengthOverride, c.expected) << c.text;
    }
}

TEST_F(LanguageResTest, AttachingKeepsAndMarksTheRecordDetachingLetsItGo) {
    MetaClassDescription* type = TypeDescriptionOf<LanguageRes>();
    LanguageRes line;
    // The handle is made from a name alone, yet it already has a record. It stays in scope for the
    // whole test, so the record keeps a reference after the line lets go.
    const Handle<LanguageRes> handle(ResourceAddress(Symbol("line.lang")));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // Counted after the handle took its reference, so the difference seen later belongs to the
    // line alone: one more while attached, and back to this number once detached.
    const int32_t before = record->GetRefCount();
    ASSERT_EQ(MetaPerformOperation(&line, type, nullptr, MetaOperation_OnAttachToHandle, record), eMetaOp_Succeed);
    EXPECT_EQ(line.mpHandleObjectInfo.Get(), record);
    EXPECT_TRUE(record->HasFlags(LanguageRes::kRecordHoldsLine));
    EXPECT_EQ(record->GetRefCount(), before + 1);
    ASSERT_EQ(MetaPerformOperation(&line, type, nullptr, MetaOperation_OnDetachFromHandle, record), eMetaOp_Succeed);
    EXPECT_FALSE(line.mpHandleObjectInfo);
    EXPECT_EQ(record->GetRefCount(), before);
}

} // namespace languagerestest
