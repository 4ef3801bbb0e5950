#pragma once

#include <cstddef>
#include <cstdint>

#include "GameEngine/animation/Animation.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/lang/LocalizeInfo.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/SoundData.h"


// One language's text of a localized line.
struct LanguageResLocal {
    String mPrefix; // the speaker or another prefix
    String mText;
    LocalizeInfo mLocalInfo;
};

// The length a line without voice is shown for: "Timed Text Seconds Per Letter" for each byte of its text,
// at least "Timed Text Min Seconds" (1.0 and 0.075 without preferences).
float EstimateLineSeconds(size_t textBytes);
// Whether the voice is loaded, or exists and loads now (a missing file is not tried).
bool LoadableVoice(const Handle<SoundData>& voice);
// The positive "linelength" of the first silent acting command in braces; 0 when that command has none,
// -1 when the text holds no silent command.
float SilentLineLength(const String& text);

namespace RecordingUtils {

// How far a line's voice recording has come.
struct EnumRecordingStatus : EnumBase {
    enum : int32_t { eNotRecorded = 0, eSentToStudio = 1, eRecorded = 2, eDelivered = 3 };

    int32_t mVal = eNotRecorded;
};

} // namespace RecordingUtils

// A spoken or displayed line of a language database (".lang"): its per-language texts, voice and lip-sync
// animation. Lines live in their database and are never made through their description.
class LanguageRes {
public:
    // Bits of mFlags. eResolved marks a line resolved to one language: mResolvedLocalData is its only entry.
    enum : uint32_t {
        eSynthesized = 0x1,
        eLipsyncIgnoreText = 0x2,
        eHideSubtitles = 0x4,
        eIsVoiced = 0x8,
        eIsSilent = 0x10,
        eNoAnim = 0x20,
        eResolved = 0x40,
    };
    // The bit of a handle record that holds a line.
    static constexpr uint32_t kRecordHoldsLine = 0x1;

    LanguageRes();
    LanguageRes(const LanguageRes& other);
    LanguageRes& operator=(const LanguageRes& other);
    ~LanguageRes();

    // Everything zero or empty; a handle that held the line reloads it by name on next use.
    void Clear();

    // The entry that scores best for the language word (ties keep the earlier one; the first entry is an
    // answer whatever its score); null without entries.
    LanguageResLocal* FindLocalDataBest(const LocalizeInfo& lang);
    LanguageResLocal* FindLocalDataExact(const LocalizeInfo& lang);
    LanguageResLocal* FindOrAddLocalData(const LocalizeInfo& lang, bool add);
    String GetPrefix(const LocalizeInfo& lang, bool exact);
    String GetText(const LocalizeInfo& lang, bool exact);

    // The estimate from the text's bytes: "Timed Text Seconds Per Letter" each, at least "Timed Text Min
    // Seconds".
    float GetLengthSeconds(const LocalizeInfo& lang);
    // A silent line may carry its length in an acting command ("linelength").
    void UpdateLengthOverrideFromText(const LocalizeInfo& lang);
    float GetVoiceLength();
    // The override, else the voice's length when the voice loads, else the estimate.
    float GetLength(const LocalizeInfo& lang);
    // The named voice, else "<alias or id>.wav" (with preferLoadable only when it loads).
    Handle<SoundData> GetVoiceDataHandle(bool preferLoadable);
    Handle<Animation> GetAnimationHandle();

    // Operations of the description, in the order it installs them.
    static int32_t MetaOperation_QueryDuration(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_CollectChoreResources(void* object, MetaClassDescription* type,
                                                       MetaMemberEntry* member, void* userData);
    static int32_t MetaOperation_LoadReferencedResources(void* object, MetaClassDescription* type,
                                                         MetaMemberEntry* member, void* userData);
    static int32_t MetaOperation_LoadResource(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    // The default first; on success the line keeps the record (user data) and marks it, or lets it go.
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);
    static int32_t MetaOperation_OnDetachFromHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                    void* userData);

    Symbol mResName;
    uint32_t mID = 0;
    uint32_t mIDAlias = 0;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    DCArray<LanguageResLocal> mLocalData;
    float mLengthOverride = 0.0f;
    LanguageResLocal mResolvedLocalData;
    RecordingUtils::EnumRecordingStatus mRecordingStatus;
    Flags mFlags;
    // The record the line is attached to; not described.
    Ptr<HandleObjectInfo> mpHandleObjectInfo;
    uint32_t mRuntimeWord = 0;

private:
    void ReleaseHandleRecord();
};

template <>
struct MetaTypeName<LanguageResLocal> {
    static constexpr auto kName = MetaName("LanguageResLocal");
};
template <>
struct MetaTypeSetUp<LanguageResLocal> {
    static void Describe(MetaTypeBuilder<LanguageResLocal>& b);
};
template <>
struct MetaTypeName<RecordingUtils::EnumRecordingStatus> {
    static constexpr auto kName = MetaName("RecordingUtils::EnumRecordingStatus");
};
template <>
struct MetaTypeSetUp<RecordingUtils::EnumRecordingStatus> {
    static void Describe(MetaTypeBuilder<RecordingUtils::EnumRecordingStatus>& b);
};
template <>
struct MetaTypeName<LanguageRes> {
    static constexpr auto kName = MetaName("LanguageRes");
};
template <>
struct MetaTypeSetUp<LanguageRes> {
    static void Describe(MetaTypeBuilder<LanguageRes>& b);
};
