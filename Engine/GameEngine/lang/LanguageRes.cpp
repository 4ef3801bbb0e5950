/*
 * Answers what a localized line says, which voice and animation it uses and how long it lasts. The
 * finders pick an entry of mLocalData for a language word, or mResolvedLocalData once eResolved is
 * set, and the text, prefix and length getters build on them. GetLength tries its sources in a
 * fixed order and ends at an estimate from the text's size. The operations find lines in the
 * loaded databases for handles by name. Attach and detach keep mpHandleObjectInfo in step with the
 * handle record, so that Clear and the destructor can make that record let the line go.
 */
#include "GameEngine/lang/LanguageRes.h"

#include "GameEngine/chore/ActingCommand.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/SubtitleLines.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/sound/SoundSystem.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaTrivialOperations.h"

namespace {

// Looks the default up by its id at call time, so that a line's own operation can run it first and
// then add its step. Without a default the result is eMetaOp_NotApplicable, which the attach and
// detach operations below treat like a failure: they leave mpHandleObjectInfo as it was.
template <int32_t Id>
[[maybe_unused]] int32_t ResourceDefault(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                         void* userData) {
    const MetaOperationFn fn = MetaGetDefaultOperation(Id);
    return fn ? fn(object, type, member, userData) : eMetaOp_NotApplicable;
}

// Lines are made by their database, never through the description: New is empty and Delete does nothing.
constexpr MetaLifetimeTable kLineLifetime{
    nullptr,
    nullptr,
    MetaLifetime<LanguageRes>::kTable.mConstruct,
    MetaLifetime<LanguageRes>::kTable.mCopyConstruct,
    MetaLifetime<LanguageRes>::kTable.mDestroy,
    nullptr,
};

// One static string for the whole run. Being an lvalue like an entry's mPrefix, it lets GetPrefix
// choose between the two without a temporary.
const String& EmptyText() {
    static const String empty;
    return empty;
}

// The fallback serves both cases, no loaded preferences and preferences without the key. The value
// is looked up on each call, so a changed preference counts from the next estimate on.
float PreferenceFloat(const char* key, float fallback) {
    PropertySet* preferences = PropertySet::LoadedSet(EnginePreferences());
    if (!preferences) return fallback;
    const float* value = preferences->GetKeyValuePtr<float>(Symbol(key), true);
    return value ? *value : fallback;
}

} // namespace

bool LoadableVoice(const Handle<SoundData>& voice) {
    HandleObjectInfo* record = voice.GetHandleObjectInfo();
    // The tests below go through the record, so a handle without one has to leave here.
    if (!record) return false;
    // Asked first, so that a line without its voice file raises no load failure.
    if (!record->GetObject() && !record->IsLoaded() && !record->ResourceExists()) return false;
    // A file that exists may still fail to load, so the answer rests on the object itself. The
    // call can therefore load the sound, not just test for it.
    return voice.GetObject() != nullptr;
}

// The estimate shared with the older line record.
float EstimateLineSeconds(size_t textBytes) {
    // With the fallback values 40 bytes give 40 * 0.075 = 3.0 seconds, while 10 bytes give 0.75
    // and are raised to the minimum of 1.0. Bytes are counted, not characters, so a character
    // stored in several bytes adds more time.
    const float minimum = PreferenceFloat("Timed Text Min Seconds", 1.0f);
    const float perLetter = PreferenceFloat("Timed Text Seconds Per Letter", 0.075f);
    const float estimate = perLetter * float(textBytes);
    return minimum >= estimate ? minimum : estimate;
}

// The first acting command of kind "silent" in the text: its positive "linelength", else 0 (or -1 when the
// text holds no such command).
float SilentLineLength(const String& text) {
    std::vector<String> pieces;
    String::ExtractDelimited(std::string_view(text), pieces, "{", "}");
    for (String& piece : pieces) {
        piece.Trim();
        ActingCommand command;
        command.Parse(piece, String());
        // Commands of another kind and invalid ones are passed over. The first valid silent
        // command ends the search even when it carries no length, so a later silent command with a
        // "linelength" is not consulted.
        if (command.mKind != ActingCommand::eSilent || !command.mbValid) continue;
        float seconds = 0.0f;
        command.GetFloat("linelength", seconds);
        // A negative length is reported as 0 too, which keeps -1 free to mean that no silent
        // command was found.
        return seconds > 0.0f ? seconds : 0.0f;
    }
    return -1.0f;
}

// A subtitle holding a line finds lang's readers of it.
LanguageRes::LanguageRes() { InstallSubtitleLineReads(); }

// mpHandleObjectInfo is left out on purpose of the binding: a record holds one object, and that
// stays the source. The copy starts detached, so destroying it does not disturb the handles of the
// original.
LanguageRes::LanguageRes(const LanguageRes& other)
    : mResName(other.mResName),
      mID(other.mID),
      mIDAlias(other.mIDAlias),
      mhAnimation(other.mhAnimation),
      mhVoiceData(other.mhVoiceData),
      mLocalData(other.mLocalData),
      mLengthOverride(other.mLengthOverride),
      mResolvedLocalData(other.mResolvedLocalData),
      mRecordingStatus(other.mRecordingStatus),
      mFlags(other.mFlags),
      mRuntimeWord(other.mRuntimeWord) {
    InstallSubtitleLineReads();
}

// The target keeps its own mpHandleObjectInfo. Handles that already hold it stay bound to the same
// address and see the new values.
LanguageRes& LanguageRes::operator=(const LanguageRes& other) {
    if (this == &other) return *this;
    mResName = other.mResName;
    mID = other.mID;
    mIDAlias = other.mIDAlias;
    mhAnimation = other.mhAnimation;
    mhVoiceData = other.mhVoiceData;
    mLocalData = other.mLocalData;
    mLengthOverride = other.mLengthOverride;
    mResolvedLocalData = other.mResolvedLocalData;
    mRecordingStatus = other.mRecordingStatus;
    mFlags = other.mFlags;
    mRuntimeWord = other.mRuntimeWord;
    return *this;
}

// The record has to drop its pointer before the memory goes, or handles would keep reaching a
// destroyed line.
LanguageRes::~LanguageRes() { ReleaseHandleRecord(); }

// Undoes what MetaOperation_OnAttachToHandle set up. A line that was never attached, or was
// already released, returns at once, so Clear followed by the destructor is fine.
void LanguageRes::ReleaseHandleRecord() {
    if (!mpHandleObjectInfo) return;
    // Held here: letting the object go detaches it, which drops the line's own reference.
    const Ptr<HandleObjectInfo> record = mpHandleObjectInfo;
    // The mark, the request to load again and the loss of the object belong together: the flag
    // says the record holds a line, which stops being true here, and the load mark lets a later
    // use of the handle look the line up again.
    record->ClearFlags(kRecordHoldsLine);
    record->MarkForLoad();
    record->SetObject(nullptr);
    // The detach operation clears this only when its default succeeds; the assignment covers the
    // other outcomes.
    mpHandleObjectInfo = nullptr;
}

// Empties the line in place, so its address stays valid for the database that owns it. Dropping
// eResolved with the other flags sends the finders back to mLocalData, which is empty by then.
// mResName is not touched.
void LanguageRes::Clear() {
    mID = 0;
    mIDAlias = 0;
    mFlags = Flags();
    mResolvedLocalData.mPrefix.clear();
    mResolvedLocalData.mText.clear();
    mResolvedLocalData.mLocalInfo.Clear();
    mhAnimation.Clear();
    mhVoiceData.Clear();
    mLocalData.Clear();
    mRuntimeWord = 0;
    mLengthOverride = 0.0f;
    mRecordingStatus.mVal = 0;
    ReleaseHandleRecord();
}

// A resolved line answers with its single entry whatever language is asked for. Otherwise the
// result points into mLocalData, so it should not be kept across changes to that array.
LanguageResLocal* LanguageRes::FindLocalDataBest(const LocalizeInfo& lang) {
    if (mFlags.Test(eResolved)) return &mResolvedLocalData;
    if (mLocalData.GetNumElements() == 0) return nullptr;
    // Without wanted flags no entry scores for its flags: the best is the first of the language, else the
    // first of all.
    if ((lang.GetWord() & LocalizeInfo::kFlagsMask) == 0) {
        // Only the language bits are compared, so an entry with flags of its own still matches
        // here. A line with entries for languages 1 and 2, asked for language 5, falls through to
        // the entry of language 1.
        const uint32_t language = lang.GetWord() & LocalizeInfo::kLanguageMask;
        for (LanguageResLocal& entry : mLocalData)
            if ((entry.mLocalInfo.GetWord() & LocalizeInfo::kLanguageMask) == language) return &entry;
        return &mLocalData[0];
    }
    // Scores are never negative: the first entry beats the start, and a later one must beat the best so far.
    // Kept without a branch on the outcome, which follows the line's languages.
    LanguageResLocal* best = nullptr;
    // Starting below zero lets an entry with score 0 win when nothing better follows. Scores of 0,
    // 2, 2 choose the second entry: 0 beats -1, 2 beats 0, and the last 2 is not greater than the
    // best.
    int32_t bestScore = -1;
    for (LanguageResLocal& entry : mLocalData) {
        const int32_t score = entry.mLocalInfo.MatchScore(lang);
        const bool better = score > bestScore;
        best = better ? &entry : best;
        bestScore = better ? score : bestScore;
    }
    return best;
}

// Compares the whole word, flags included, and never settles for a near match. On a resolved line
// only mResolvedLocalData is considered; mLocalData is not searched.
LanguageResLocal* LanguageRes::FindLocalDataExact(const LocalizeInfo& lang) {
    if (mFlags.Test(eResolved))
        return mResolvedLocalData.mLocalInfo.GetWord() == lang.GetWord() ? &mResolvedLocalData : nullptr;
    for (LanguageResLocal& entry : mLocalData)
        if (entry.mLocalInfo.GetWord() == lang.GetWord()) return &entry;
    return nullptr;
}

LanguageResLocal* LanguageRes::FindOrAddLocalData(const LocalizeInfo& lang, bool add) {
    // Searching first keeps an unresolved line from gaining a second entry for the same word.
    if (LanguageResLocal* found = FindLocalDataExact(lang)) return found;
    if (!add) return nullptr;
    LanguageResLocal entry;
    entry.mLocalInfo = lang;
    // Null is possible even with add set, when the array can't take the entry, so callers have to
    // test the result.
    if (!mLocalData.Push(entry)) return nullptr;
    // The address is taken from the array after the push, because the local entry goes away on
    // return and what it was pushed into holds the lasting one.
    return &mLocalData[mLocalData.GetNumElements() - 1];
}

String LanguageRes::GetPrefix(const LocalizeInfo& lang, bool exact) {
    const LanguageResLocal* entry = exact ? FindLocalDataExact(lang) : FindLocalDataBest(lang);
    return entry ? entry->mPrefix : EmptyText();
}

String LanguageRes::GetText(const LocalizeInfo& lang, bool exact) {
    const LanguageResLocal* entry = exact ? FindLocalDataExact(lang) : FindLocalDataBest(lang);
    if (!entry) return EmptyText();
    // Only an entry that exists but is blank is reported; a line without a fitting entry gives an
    // empty string silently.
    if (entry->mText.empty()) ConsoleMessage(2, "Language", "line %u has an empty text", mID);
    return entry->mText;
}

// Without an entry the size counts as 0, so the result is the minimum time (1.0 by default) and
// not zero.
float LanguageRes::GetLengthSeconds(const LocalizeInfo& lang) {
    const LanguageResLocal* entry = FindLocalDataBest(lang);
    return EstimateLineSeconds(entry ? entry->mText.size() : 0);
}

void LanguageRes::UpdateLengthOverrideFromText(const LocalizeInfo& lang) {
    const LanguageResLocal* entry = FindLocalDataBest(lang);
    if (!entry || !mFlags.Test(eIsSilent)) return;
    // An override of about zero means none is set. Anything else is kept, also a negative one,
    // which GetLength then ignores because it asks for a positive value.
    if (mLengthOverride < -0.000001f || mLengthOverride > 0.000001f) return;
    const float seconds = SilentLineLength(entry->mText);
    // Stored in the line, so the text is parsed no further once a length is found. The value then
    // serves every language, whichever one was asked first. Without a positive length the override
    // stays as it was and the next call parses again.
    if (seconds > 0.0f) mLengthOverride = seconds;
}

namespace {

// "<number><suffix>", as "%u" and the suffix would print it: a line's voice and animation names are made on
// every line start, where a formatted print costs more than the rest of the name's making.
String NumberedName(uint32_t number, std::string_view suffix) {
    // The largest number, 4294967295, takes 10 digits, which leaves 6 bytes for the suffix; ".wav"
    // and ".anm" need 4. A longer suffix needs a larger buffer.
    char text[16];
    // Ten places hold any uint32_t, so the conversion can't run out of room and its error code
    // needs no test. No terminator is written, which is why the length is passed on explicitly
    // below.
    char* const end = std::to_chars(text, text + 10, number).ptr;
    std::memcpy(end, suffix.data(), suffix.size());
    return String(std::string_view(text, size_t(end - text) + suffix.size()));
}

} // namespace

Handle<SoundData> LanguageRes::GetVoiceDataHandle(bool preferLoadable) {
    // A voice named by the line wins over the numbered file and is returned without a test, even
    // with preferLoadable. Callers that need the sound still ask LoadableVoice.
    if (!mhVoiceData.GetObjectName().IsEmpty()) return mhVoiceData;
    // The alias lets a line borrow another line's recording: id 12 with alias 7 gives "7.wav", and
    // without an alias "12.wav".
    const uint32_t number = mIDAlias != 0 ? mIDAlias : mID;
    Handle<SoundData> built(NumberedName(number, ".wav"));
    if (!preferLoadable) return built;
    // mhVoiceData has an empty name at this point, so a numbered voice that won't load comes back
    // as an unnamed handle.
    return LoadableVoice(built) ? built : mhVoiceData;
}

float LanguageRes::GetVoiceLength() {
    Handle<SoundData> voice = GetVoiceDataHandle(true);
    SoundData* sound = LoadableVoice(voice) ? voice.GetObject() : nullptr;
    if (!sound) return 0.0f;
    // Set beforehand, so the length stays 0 when the query writes nothing; its result code is not
    // looked at.
    float seconds = 0.0f;
    SoundData::MetaOperation_QueryDuration(sound, TypeDescriptionOf<SoundData>(), nullptr, &seconds);
    return seconds;
}

float LanguageRes::GetLength(const LocalizeInfo& lang) {
    // Must come before the override is read, since for a silent line this is what fills it from
    // the text.
    UpdateLengthOverrideFromText(lang);
    if (mLengthOverride > 0.0f) return mLengthOverride;
    // A dialog bank held by a speaker knows its lines' lengths through its wave map.
    if (SoundSystem* sound = GetSoundSystem()) {
        const Symbol& voice = mhVoiceData.GetObjectName();
        // The speaker's bank is asked by name when the line names a voice, else by the same
        // alias-or-id number that the numbered file name uses. Zero or less means no answer there,
        // and the search goes on.
        const float seconds = !voice.IsEmpty()
                                  ? sound->GetWaveLengthByName(voice)
                                  : sound->GetWaveLengthById(static_cast<int32_t>(mIDAlias != 0 ? mIDAlias : mID));
        if (seconds > 0.0f) return seconds;
    }
    // This may load the voice just to measure it, which is why the override and the wave map come
    // first. Once a voice loads its length is final, even 0; the estimate is for lines without
    // one.
    if (LoadableVoice(GetVoiceDataHandle(true))) return GetVoiceLength();
    return GetLengthSeconds(lang);
}

Handle<Animation> LanguageRes::GetAnimationHandle() {
    // The flag beats a named animation as well as the numbered one.
    if (mFlags.Test(eNoAnim)) return Handle<Animation>();
    if (!mhAnimation.GetObjectName().IsEmpty()) return mhAnimation;
    // Chosen like the voice's number: id 12 with alias 7 gives "7.anm". The handle is built
    // without asking whether such a file exists, unlike a voice with preferLoadable.
    const uint32_t number = mIDAlias != 0 && mIDAlias != mID ? mIDAlias : mID;
    return Handle<Animation>(NumberedName(number, ".anm"));
}

int32_t LanguageRes::MetaOperation_QueryDuration(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    auto* line = static_cast<LanguageRes*>(object);
    auto* length = static_cast<float*>(userData);
    if (!line || !length) return eMetaOp_Fail;
    LanguageDB* database = nullptr;
    // The object passed in supplies only its id. The line that is measured is the one the
    // databases hold under that id, with its alias followed, and the database that held it
    // supplies the current language. When no line is found the length is 0 and the operation still
    // succeeds.
    LanguageRes* found = LanguageDB::FindLanguageRes(line->mID, &database, true);
    *length = found && database ? found->GetLength(database->GetCurrentLanguageSet()) : 0.0f;
    return eMetaOp_Succeed;
}

int32_t LanguageRes::MetaOperation_LoadReferencedResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                           void*) {
    auto* line = static_cast<LanguageRes*>(object);
    if (!line) return eMetaOp_Fail;
    // An aliased line loads what its target uses instead of its own. A target that is missing
    // counts as nothing to load, not as a failure.
    if (line->mIDAlias != 0) line = LanguageDB::FindLanguageRes(line->mIDAlias, nullptr, false);
    if (!line) return eMetaOp_Succeed;
    line->GetAnimationHandle().EnsureLoaded();
    // Called for its effect: the test loads the voice. A line without a loadable voice is normal,
    // so the answer is dropped.
    LoadableVoice(line->GetVoiceDataHandle(true));
    return eMetaOp_Succeed;
}

// A line is not read from a file: the loaded databases hold it, and keep owning it.
int32_t LanguageRes::MetaOperation_LoadResource(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* request = static_cast<ResourceLoadRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    LanguageRes* line = LanguageDB::FindLanguageResByResName(request->mName, nullptr, false);
    if (!line) {
        ConsoleMessage(2, "Language", "no loaded language database holds the line %s", request->mName.ToNameText());
        return eMetaOp_Fail;
    }
    // The request receives the database's own line, not a copy. That is why the lifetime table
    // offers no way to delete one.
    request->mpObject = line;
    request->mbExists = true;
    // Chores and databases keep a line's name as its hash alone: the messages name the line by its number.
    if (!request->mName.HasName()) request->mNameForMessage = String::Format("line %u of the language databases", line->mID);
    return eMetaOp_Succeed;
}

int32_t LanguageRes::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                    void* userData) {
    const int32_t result = ResourceDefault<MetaOpId::MetaOperation_OnAttachToHandle>(object, type, member, userData);
    auto* line = static_cast<LanguageRes*>(object);
    auto* record = static_cast<HandleObjectInfo*>(userData);
    // The line binds itself only after the default has accepted the attachment. Storing the record
    // takes a counted reference, so it outlives a handle that goes away before the line.
    if (result == eMetaOp_Succeed && line && record) {
        line->mpHandleObjectInfo = record;
        record->AddFlags(kRecordHoldsLine);
    }
    return result;
}

int32_t LanguageRes::MetaOperation_OnDetachFromHandle(void* object, MetaClassDescription* type,
                                                      MetaMemberEntry* member, void* userData) {
    const int32_t result = ResourceDefault<MetaOpId::MetaOperation_OnDetachFromHandle>(object, type, member, userData);
    // Dropping this reference may be the last thing keeping the record alive, hence the local one
    // in ReleaseHandleRecord.
    if (result == eMetaOp_Succeed && object) static_cast<LanguageRes*>(object)->mpHandleObjectInfo = nullptr;
    return result;
}

void MetaTypeSetUp<LanguageResLocal>::Describe(MetaTypeBuilder<LanguageResLocal>& b) {
    b.AddFlags(0x8);
    b.Member("mPrefix", &LanguageResLocal::mPrefix);
    b.Member("mText", &LanguageResLocal::mText);
    b.Member("mLocalInfo", &LanguageResLocal::mLocalInfo, 0x20);
}

void MetaTypeSetUp<RecordingUtils::EnumRecordingStatus>::Describe(
    MetaTypeBuilder<RecordingUtils::EnumRecordingStatus>& b) {
    // The numbers repeat those of the enum in the header, so a new status has to be added in both
    // places.
    DescribeEnum(b, {{"Not Recorded", 0}, {"Sent To Studio", 1}, {"Recorded", 2}, {"Delivered", 3}});
}

void MetaTypeSetUp<LanguageRes>::Describe(MetaTypeBuilder<LanguageRes>& b) {
    // Also done here, so that the readers are in place once the type is described, before a first
    // line is constructed.
    InstallSubtitleLineReads();
    b.Extension("lang");
    b.AddFlags(0x2000000 | 0x8);
    b.Lifetime(&kLineLifetime);
    b.Member("mResName", &LanguageRes::mResName, 0x20);
    b.Member("mID", &LanguageRes::mID, 0x20);
    b.Member("mIDAlias", &LanguageRes::mIDAlias);
    b.Member("mhAnimation", &LanguageRes::mhAnimation);
    b.Member("mhVoiceData", &LanguageRes::mhVoiceData);
    b.Member("mLocalData", &LanguageRes::mLocalData, 0x20);
    b.Member("mLengthOverride", &LanguageRes::mLengthOverride, 0x20);
    b.Member("mResolvedLocalData", &LanguageRes::mResolvedLocalData, 0x20);
    // mpHandleObjectInfo and mRuntimeWord are not among the members, so work driven by the
    // description does not see them.
    b.Member("mRecordingStatus", &LanguageRes::mRecordingStatus, 0x20);
    // The bit names are pushed in front: the list holds "No Anim" first.
    b.Member("mFlags", &LanguageRes::mFlags, MetaMemberFlag_FlagNames)
        .FlagValue("Synthesized", LanguageRes::eSynthesized)
        .FlagValue("Lipsync ignore text", LanguageRes::eLipsyncIgnoreText)
        .FlagValue("Hide Subtitles", LanguageRes::eHideSubtitles)
        .FlagValue("Is Voiced", LanguageRes::eIsVoiced)
        .FlagValue("Is Silent", LanguageRes::eIsSilent)
        .FlagValue("No Anim", LanguageRes::eNoAnim);
    // Script references need no counting, because the database owns the line for its whole life.
    b.Operation(MetaOperation_ScriptRefAdd, &MetaOpSucceed);
    b.Operation(MetaOperation_ScriptRefRelease, &MetaOpSucceed);
    b.Operation(MetaOperation_QueryDuration, &LanguageRes::MetaOperation_QueryDuration);
    b.Operation(MetaOperation_AddChoreBlockProperties, &MetaOpSucceed);
    b.Operation(MetaOperation_CollectChoreResources, &LanguageRes::MetaOperation_CollectChoreResources);
    b.Operation(MetaOperation_LoadReferencedResources, &LanguageRes::MetaOperation_LoadReferencedResources);
    b.Operation(MetaOperation_LoadResource, &LanguageRes::MetaOperation_LoadResource);
    b.Operation(MetaOperation_OnAttachToHandle, &LanguageRes::MetaOperation_OnAttachToHandle);
    b.Operation(MetaOperation_OnDetachFromHandle, &LanguageRes::MetaOperation_OnDetachFromHandle);
    b.Operation(MetaOperation_StateChecksum, &MetaDefaultStateChecksum);
}
