/*
 * Checks LanguageResource through its type description: the members and layout it reports, the
 * exact bytes one line streams to, the length it answers to a duration query, and a map of lines
 * keyed by id. The layout constants are the reference for the description test, while the
 * streaming tests write an object into a byte buffer and read it back into a second object. The
 * fixture puts a handle table around each test, because a line refers to its animation and its
 * voice through handles.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/DescriptionExpect.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace metatest;
using namespace testsupport;

namespace languageresourcetest {

// The handle table and its empty record are created on top of the base class's setup, in that
// order. TearDown goes the opposite way, so the table and its objects are gone before the base
// class is torn down.
class LanguageResourceTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }
};

const RefLayout kFlags{"Flags", true, {{"mFlags", &kRefInt32}}};
const RefLayout kAnimationHandle = RefHandle("Handle<Animation>");
const RefLayout kSoundHandle = RefHandle("Handle<SoundData>");
// The lip-sync pointer is never stored, so it has no place in the layout.
const RefLayout kLine{"LanguageResource",
                      false,
                      {{"mId", &kRefInt32},
                       {"mPrefix", &kRefString},
                       {"mText", &kRefString},
                       {"mhAnimation", &kAnimationHandle},
                       {"mhVoiceData", &kSoundHandle},
                       {"mShared", &kRefBool},
                       {"mAllowSharing", &kRefBool},
                       {"mbNoAnim", &kRefBool},
                       {"mFlags", &kFlags}}};
const RefLayout kLines = RefNodeContainer("Map<int,LanguageResource,less<int>>");

TEST_F(LanguageResourceTest, DescriptionsMatchTheirStoredForm) {
    // The member list and kLine differ by one entry: mpLipsyncAnimation is described as a member
    // but has no place in the stored layout. A new member has to be added to both lists only if it
    // is streamed.
    const ExpectedDescription cases[] = {
        {TypeDescriptionOf<LanguageResource>(), &kLine, "langres", 0x2000000,
         {{"mId", "int32"},
          {"mPrefix", "String"},
          {"mText", "String"},
          {"mhAnimation", "Handle<Animation>"},
          {"mhVoiceData", "Handle<SoundData>"},
          {"mShared", "bool"},
          {"mAllowSharing", "bool"},
          {"mbNoAnim", "bool"},
          {"mpLipsyncAnimation", "Ptr<PtrBase>"},
          {"mFlags", "Flags", MetaMemberFlag_FlagNames}},
         {18, 19, 11, 2, 3, 25, 74}},
        {TypeDescriptionOf<Map<int, LanguageResource>>(), &kLines, nullptr, MetaFlag_Container,
         {{"Baseclass_ContainerInterface", "ContainerInterface", MetaMemberFlag_BaseClass}},
         {74, 75, 15, 9}},
    };
    for (const ExpectedDescription& c : cases) ExpectDescription(c);
}

TEST_F(LanguageResourceTest, FlagNamesLeaveOutNoAnim) {
    const MetaMemberEntry* flags = TypeDescriptionOf<LanguageResource>()->FindMember("mFlags");
    ASSERT_NE(flags, nullptr);
    std::vector<std::pair<std::string, uint32_t>> names;
    // The names are collected in the order of the linked list and compared as a vector, so the
    // order counts as well as the content: the masks must run from 0x10 down to 0x1.
    for (const MetaFlagValueEntry* v = flags->FirstFlagValue(); v; v = v->mpNext) names.emplace_back(v->mName, v->mMask);
    EXPECT_EQ(names, (std::vector<std::pair<std::string, uint32_t>>{{"Is Silent", 0x10},
                                                                    {"Is Voiced", 0x8},
                                                                    {"Hide Subtitles", 0x4},
                                                                    {"Lipsync ignore text", 0x2},
                                                                    {"Synthesized", 0x1}}));
}

TEST_F(LanguageResourceTest, ALineStreamsWithoutItsLipSyncPointerAndIsNeverMadeAlone) {
    MetaClassDescription* type = TypeDescriptionOf<LanguageResource>();
    Animation lipSync;
    LanguageResource line;
    line.mId = 41;
    line.mPrefix = "GUIDE:";
    line.mText = "Over here.";
    // The voice is given by name alone, with no sound object behind it; the stream needs only the
    // CRC of the name.
    line.mhVoiceData.SetName(ResourceAddress(Symbol("line_41.wav")));
    line.mAllowSharing = true;
    line.mpLipsyncAnimation = &lipSync;
    line.mFlags = Flags(LanguageResource::eIsVoiced | LanguageResource::eHideSubtitles);

    // Strings and handles are preceded by a size that counts its own four bytes: "GUIDE:" is
    // stored as a 4-byte length and 6 characters, 10 bytes, so the size is 14, and a handle's
    // 8-byte symbol gives 12. The integers and mFlags have no size before them. Bools are the
    // characters '0' and '1', so only the middle one, mAllowSharing, is 0x31.
    const Bytes expected = LE32(41)                                                 // mId
                           + LE32(4 + 10) + StoredString("GUIDE:")                   // mPrefix
                           + LE32(4 + 14) + StoredString("Over here.")               // mText
                           + LE32(12) + LE64(0)                                      // mhAnimation: empty
                           + LE32(12) + LE64(Symbol("line_41.wav").GetCRC())         // mhVoiceData
                           + Bytes{0x30, 0x31, 0x30}                                 // mShared, mAllowSharing, mbNoAnim
                           + LE32(LanguageResource::eIsVoiced | LanguageResource::eHideSubtitles); // mFlags
    const Bytes file = WriteObject(&line, type);
    EXPECT_EQ(DefaultSectionOf(file), expected);

    EXPECT_EQ(type->New(), nullptr) << "lines live in their container";
    // New() answers null for this type, so the line is constructed in a local buffer. The buffer
    // must carry the type's alignment, and the object is ended with Destroy at the end, since
    // there is no heap block to delete.
    alignas(LanguageResource) unsigned char place[sizeof(LanguageResource)];
    auto* read = static_cast<LanguageResource*>(type->Construct(place));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(ReadObject(file, read, type), eMetaOp_Succeed);
    EXPECT_EQ(read->mId, 41);
    EXPECT_EQ(read->mText, "Over here.");
    EXPECT_TRUE(read->mAllowSharing);
    EXPECT_FALSE(read->mShared);
    EXPECT_EQ(read->mhVoiceData.GetObjectName(), Symbol("line_41.wav"));
    // The written line had this pointer set, so a null here shows that it did not travel through
    // the stream.
    EXPECT_FALSE(read->mpLipsyncAnimation);
    EXPECT_EQ(read->mFlags.Bits(), uint32_t(LanguageResource::eIsVoiced | LanguageResource::eHideSubtitles));
    type->Destroy(read);
}

TEST_F(LanguageResourceTest, TheDurationIsTheVoicesLengthOrTheEstimate) {
    MetaClassDescription* type = TypeDescriptionOf<LanguageResource>();
    LanguageResource line;
    // Starts at a value no duration can have, so the first check also proves that the operation
    // wrote its result.
    float length = -1.0f;
    EXPECT_EQ(MetaPerformOperation(&line, type, nullptr, MetaOperation_QueryDuration, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 1.0f) << "no voice: the estimate's minimum";

    auto* voice = EngineNew<SoundData>();
    voice->mLength = 2.5f;
    HandleBase record = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(Symbol("v41.wav")), voice,
                                                                      TypeDescriptionOf<SoundData>());
    // With a loaded voice the answer is the sound's own mLength, 2.5, instead of the estimate from
    // the text.
    line.mhVoiceData = Handle<SoundData>(record);
    EXPECT_EQ(MetaPerformOperation(&line, type, nullptr, MetaOperation_QueryDuration, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 2.5f);
    // Without a place for the result the operation must report failure, even though the line has a
    // voice.
    EXPECT_EQ(MetaPerformOperation(&line, type, nullptr, MetaOperation_QueryDuration, nullptr), eMetaOp_Fail);
}

TEST_F(LanguageResourceTest, LinesKeptByIdRoundTrip) {
    MetaClassDescription* type = TypeDescriptionOf<Map<int, LanguageResource>>();
    Map<int, LanguageResource> lines;
    // The ids are inserted out of order, 3 before 1, and the lines are looked up by id after
    // reading.
    lines[3].mText = "Three.";
    lines[1].mText = "One.";
    lines[1].mbNoAnim = true;
    const Bytes file = WriteObject(&lines, type);
    Map<int, LanguageResource> read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    // The size is checked before the lookups because operator[] on a map adds a missing key, which
    // would hide a line lost in the stream.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].mText, "One.");
    EXPECT_TRUE(read[1].mbNoAnim);
    EXPECT_EQ(read[3].mText, "Three.");
}

} // namespace languageresourcetest
