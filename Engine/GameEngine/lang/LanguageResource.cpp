/*
 * Holds a single-language line with its voice, animation and flags, and works out its length. The
 * setters end in Touch, which is also what SetModified(true) calls, so edits should go through
 * them and not straight to the fields. The line's name is derived from its id and has to follow
 * it, because handles find the line in the current database by that name. The length comes from a
 * silent command in the text, else from the voice, else from the estimate shared with LanguageRes.
 */
#include "GameEngine/lang/LanguageResource.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/lang/SubtitleLines.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"

namespace {

// Lines are made by their container, never through the description: New is empty and Delete does nothing.
constexpr MetaLifetimeTable kResourceLineLifetime{
    nullptr,
    nullptr,
    MetaLifetime<LanguageResource>::kTable.mConstruct,
    MetaLifetime<LanguageResource>::kTable.mCopyConstruct,
    MetaLifetime<LanguageResource>::kTable.mDestroy,
    nullptr,
};

} // namespace

// A subtitle holding a line finds lang's readers of it.
LanguageResource::LanguageResource() { InstallSubtitleLineReads(); }

// The members start from their defaults and the assignment then fills them, so a field added to
// the class needs adding only in operator=.
LanguageResource::LanguageResource(const LanguageResource& other) {
    InstallSubtitleLineReads();
    *this = other;
}

// The line owns mpModRes alone; deleting null is harmless when none was made.
LanguageResource::~LanguageResource() { delete mpModRes; }

// Made on first request and kept until reset or destruction. A reset deletes the old object, so
// references from earlier calls end there.
LanguageResourceProxy::ModRes& LanguageResource::GetModRes(bool reset) {
    if (reset) {
        delete mpModRes;
        mpModRes = nullptr;
    }
    if (!mpModRes) mpModRes = new LanguageResourceProxy::ModRes();
    return *mpModRes;
}

// mpModRes is not taken over: both lines would delete the same object. The state flags are copied
// as they are and Touch is not called, so the target takes on the source's modified state.
LanguageResource& LanguageResource::operator=(const LanguageResource& other) {
    if (this == &other) return *this;
    mId = other.mId;
    mResName = other.mResName;
    mPrefix = other.mPrefix;
    mText = other.mText;
    mhAnimation = other.mhAnimation;
    mhVoiceData = other.mhVoiceData;
    mShared = other.mShared;
    mAllowSharing = other.mAllowSharing;
    mbNoAnim = other.mbNoAnim;
    mFlags = other.mFlags;
    mChecksum = other.mChecksum;
    mStateFlags = other.mStateFlags;
    mCachedLength = other.mCachedLength;
    mbTextScanned = other.mbTextScanned;
    return *this;
}

// Handles are equal when they share a record. The checksum, state flags and cached length are left
// out, so two lines that differ only in being modified compare equal.
bool LanguageResource::operator==(const LanguageResource& other) const {
    return mId == other.mId && mResName == other.mResName && mPrefix == other.mPrefix && mText == other.mText &&
           mhAnimation.GetHandleObjectInfo() == other.mhAnimation.GetHandleObjectInfo() &&
           mhVoiceData.GetHandleObjectInfo() == other.mhVoiceData.GetHandleObjectInfo() && mShared == other.mShared &&
           mAllowSharing == other.mAllowSharing && mbNoAnim == other.mbNoAnim && mFlags == other.mFlags;
}

// Id and name change together: 42 gives "42.langres", the name MetaOperation_LoadResource searches
// for. Setting mId alone would leave the line findable under its old name only.
void LanguageResource::SetId(int32_t id) {
    mId = id;
    mResName = Symbol(String::Format("%d.langres", id));
    Touch();
}

void LanguageResource::SetPrefix(const String& prefix) {
    mPrefix = prefix;
    mPrefix.Trim();
    Touch();
}

// What is stored is the normalized and trimmed text, so the estimate and the checksum work on
// those bytes and not on the ones passed in.
void LanguageResource::SetText(const String& text) {
    mText = NormalizeLineEndings(text);
    mText.Trim();
    Touch();
}

void LanguageResource::SetAnimation(const Handle<Animation>& animation) {
    mhAnimation = animation;
    Touch();
}

void LanguageResource::SetVoiceData(const Handle<SoundData>& voice) {
    mhVoiceData = voice;
    Touch();
}

void LanguageResource::SetShared(bool shared) {
    mShared = shared;
    Touch();
}

void LanguageResource::SetAllowSharing(bool allow) {
    mAllowSharing = allow;
    Touch();
}

void LanguageResource::SetNoAnim(bool noAnim) {
    mbNoAnim = noAnim;
    Touch();
}

void LanguageResource::SetFlags(uint32_t flags) {
    mFlags = Flags(flags);
    Touch();
}

// Clearing removes just the eModified bit and leaves the other state flags alone.
void LanguageResource::SetModified(bool modified) {
    if (modified)
        Touch();
    else
        mStateFlags &= ~uint32_t(eModified);
}

// Goes through the setters, so each copied field is cleaned up as usual and marks the target as
// touched. A mask of 0 changes nothing. The id and mbNoAnim have no bit here and stay the target's
// own.
void LanguageResource::CopyFields(const LanguageResource& source, LanguageResource& target, uint32_t mask) {
    if (mask & eCopyPrefix) target.SetPrefix(source.mPrefix);
    if (mask & eCopyText) target.SetText(source.mText);
    if (mask & eCopyAnimation) target.SetAnimation(source.mhAnimation);
    if (mask & eCopyVoice) target.SetVoiceData(source.mhVoiceData);
    if (mask & eCopyFlags) target.SetFlags(source.mFlags.Bits());
    if (mask & eCopyShared) target.SetShared(source.mShared);
    if (mask & eCopyAllowSharing) target.SetAllowSharing(source.mAllowSharing);
}

// The sum runs on from one field to the next, so the order of the steps is part of the result:
// moving one changes the checksum of unchanged lines.
void LanguageResource::ComputeChecksum() {
    uint32_t crc = 0;
    auto add = [&crc](const void* bytes, size_t size) { crc = CRC32(crc, bytes, size); };
    add(mText.data(), mText.size());
    add(mPrefix.data(), mPrefix.size());
    const String animation = mhAnimation.GetObjectName().AsString();
    add(animation.data(), animation.size());
    const String voice = mhVoiceData.GetObjectName().AsString();
    add(voice.data(), voice.size());
    // Shifting the bytes out lowest first makes the sum independent of the machine's byte order:
    // id 258 is added as 2, 1, 0, 0.
    const uint8_t id[4] = {uint8_t(mId), uint8_t(mId >> 8), uint8_t(mId >> 16), uint8_t(uint32_t(mId) >> 24)};
    add(id, 4);
    // Each bool becomes one byte of 0 or 1, so neither its size nor padding in the class enters
    // the sum.
    const uint8_t bools[3] = {uint8_t(mShared), uint8_t(mAllowSharing), uint8_t(mbNoAnim)};
    add(bools, 3);
    const uint32_t flags = mFlags.Bits();
    const uint8_t flagBytes[4] = {uint8_t(flags), uint8_t(flags >> 8), uint8_t(flags >> 16), uint8_t(flags >> 24)};
    add(flagBytes, 4);
    mChecksum = crc;
}

Handle<SoundData> LanguageResource::GetVoiceDataHandle() {
    if (!mhVoiceData.GetObjectName().IsEmpty()) return mhVoiceData;
    Handle<SoundData> built(String::Format("%d.wav", mId));
    return LoadableVoice(built) ? built : mhVoiceData;
}

Handle<Animation> LanguageResource::GetAnimationHandle() {
    // The switch beats a named animation. The numbered name below is returned without asking
    // whether the file exists.
    if (mbNoAnim) return Handle<Animation>();
    if (!mhAnimation.GetObjectName().IsEmpty()) return mhAnimation;
    return Handle<Animation>(String::Format("%d.anm", mId));
}

float LanguageResource::GetVoiceLength() {
    Handle<SoundData> voice = GetVoiceDataHandle();
    SoundData* sound = LoadableVoice(voice) ? voice.GetObject() : nullptr;
    if (!sound) return 0.0f;
    // Stays 0 when the query writes nothing, since its result code is not looked at.
    float seconds = 0.0f;
    SoundData::MetaOperation_QueryDuration(sound, TypeDescriptionOf<SoundData>(), nullptr, &seconds);
    return seconds;
}

float LanguageResource::GetLengthSeconds() { return EstimateLineSeconds(mText.size()); }

float LanguageResource::GetLength() {
    // The text of a silent line is parsed once. mbTextScanned is set even when no length is found,
    // so the -1 left in mCachedLength means searched without success and the text isn't parsed
    // again on every call.
    if (mFlags.Test(eIsSilent) && !mbTextScanned) {
        mCachedLength = -1.0f;
        const float seconds = SilentLineLength(mText);
        if (seconds > 0.0f) mCachedLength = seconds;
        mbTextScanned = true;
    }
    if (mCachedLength > 0.0f) return mCachedLength;
    // May load the voice to measure it. A voice that loads decides the length, and only a line
    // without one falls back to the estimate.
    if (LoadableVoice(GetVoiceDataHandle())) return GetVoiceLength();
    return GetLengthSeconds();
}

int32_t LanguageResource::MetaOperation_QueryDuration(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                      void* userData) {
    // Measures the object it is given, with no search in a database.
    auto* line = static_cast<LanguageResource*>(object);
    auto* length = static_cast<float*>(userData);
    if (!line || !length) return eMetaOp_Fail;
    *length = line->GetLength();
    return eMetaOp_Succeed;
}

// A line is not read from a file of its own: the current database holds it, and keeps owning it.
int32_t LanguageResource::MetaOperation_LoadResource(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* request = static_cast<ResourceLoadRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    // Only the current game database is searched. Having none fails without a message, while a
    // database that lacks the line reports the name.
    Handle<LanguageDatabase> current = LanguageDatabase::GetGameLangDB();
    LanguageDatabase* database = current.GetObject();
    if (!database) return eMetaOp_Fail;
    LanguageResource* line = database->FindResourceByResName(request->mName);
    if (!line) {
        ConsoleMessage(2, "Language", "the current language database holds no line %s", request->mName.ToNameText());
        return eMetaOp_Fail;
    }
    // The request gets the database's own line, so it is valid only as long as the database keeps
    // it.
    request->mpObject = line;
    request->mbExists = true;
    return eMetaOp_Succeed;
}

int32_t LanguageResource::MetaOperation_StreamMembers(void* object, MetaClassDescription* type,
                                                      MetaMemberEntry* member, void* userData) {
    // Must run first, since reading fills mId. The name is not a described member and is rebuilt
    // from the id afterwards: a line read with id 42 becomes "42.langres".
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (auto* line = static_cast<LanguageResource*>(object)) {
        line->mResName = Symbol(String::Format("%d.langres", line->mId));
        line->Touch();
    }
    return result;
}

void MetaTypeSetUp<LanguageResource>::Describe(MetaTypeBuilder<LanguageResource>& b) {
    InstallSubtitleLineReads();
    b.Extension("langres");
    b.AddFlags(0x2000000);
    b.Lifetime(&kResourceLineLifetime);
    b.Member("mId", &LanguageResource::mId);
    b.Member("mPrefix", &LanguageResource::mPrefix);
    b.Member("mText", &LanguageResource::mText);
    b.Member("mhAnimation", &LanguageResource::mhAnimation);
    b.Member("mhVoiceData", &LanguageResource::mhVoiceData);
    b.Member("mShared", &LanguageResource::mShared);
    b.Member("mAllowSharing", &LanguageResource::mAllowSharing);
    b.Member("mbNoAnim", &LanguageResource::mbNoAnim);
    // Described by its offset and the counted-pointer description, both given explicitly, unlike
    // the members around it that pass a member pointer alone.
    b.Member("mpLipsyncAnimation", MetaFieldOffset(&LanguageResource::mpLipsyncAnimation), MetaCountedPtrDescription());
    // The bit names are pushed in front: the list holds "Is Silent" first.
    b.Member("mFlags", &LanguageResource::mFlags, MetaMemberFlag_FlagNames)
        .FlagValue("Synthesized", LanguageResource::eSynthesized)
        .FlagValue("Lipsync ignore text", LanguageResource::eLipsyncIgnoreText)
        .FlagValue("Hide Subtitles", LanguageResource::eHideSubtitles)
        .FlagValue("Is Voiced", LanguageResource::eIsVoiced)
        .FlagValue("Is Silent", LanguageResource::eIsSilent);
    b.Operation(MetaOperation_ScriptRefAdd, &MetaOpSucceed);
    b.Operation(MetaOperation_ScriptRefRelease, &MetaOpSucceed);
    b.Operation(MetaOperation_QueryDuration, &LanguageResource::MetaOperation_QueryDuration);
    b.Operation(MetaOperation_AddChoreBlockProperties, &MetaOpSucceed);
    b.Operation(MetaOperation_CollectChoreResources, &LanguageResource::MetaOperation_CollectChoreResources);
    b.Operation(MetaOperation_LoadResource, &LanguageResource::MetaOperation_LoadResource);
    // Replaces the plain default, which the handler calls itself, so that streamed lines get their
    // name back.
    b.Operation(MetaOperation_StreamMembers, &LanguageResource::MetaOperation_StreamMembers);
}
