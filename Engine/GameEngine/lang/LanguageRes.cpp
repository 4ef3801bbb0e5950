#include "GameEngine/lang/LanguageRes.h"

#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaTrivialOperations.h"

namespace {

template <int32_t Id>
int32_t ResourceDefault(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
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

} // namespace

int32_t LanguageRes::MetaOperation_QueryDuration(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    auto* line = static_cast<LanguageRes*>(object);
    auto* length = static_cast<float*>(userData);
    if (!line || !length) return eMetaOp_Fail;
    float seconds = line->mLengthOverride;
    if (seconds <= 0.0f) {
        seconds = 0.0f;
        if (SoundData* voice = line->mhVoiceData.GetObject())
            SoundData::MetaOperation_QueryDuration(voice, TypeDescriptionOf<SoundData>(), nullptr, &seconds);
    }
    *length = seconds;
    return eMetaOp_Succeed;
}

int32_t LanguageRes::MetaOperation_CollectChoreResources(void*, MetaClassDescription*, MetaMemberEntry*, void*) {
    return eMetaOp_NotApplicable;
}

int32_t LanguageRes::MetaOperation_LoadReferencedResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                           void*) {
    auto* line = static_cast<LanguageRes*>(object);
    if (!line) return eMetaOp_Fail;
    line->mhAnimation.EnsureLoaded();
    line->mhVoiceData.EnsureLoaded();
    return eMetaOp_Succeed;
}

int32_t LanguageRes::MetaOperation_LoadResource(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData) {
    return ResourceDefault<MetaOpId::MetaOperation_LoadResource>(object, type, member, userData);
}

int32_t LanguageRes::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                    void* userData) {
    const int32_t result = ResourceDefault<MetaOpId::MetaOperation_OnAttachToHandle>(object, type, member, userData);
    auto* line = static_cast<LanguageRes*>(object);
    auto* record = static_cast<HandleObjectInfo*>(userData);
    if (result == eMetaOp_Succeed && line && record) {
        line->mpHandleObjectInfo = record;
        record->AddFlags(kRecordHoldsLine);
    }
    return result;
}

int32_t LanguageRes::MetaOperation_OnDetachFromHandle(void* object, MetaClassDescription* type,
                                                      MetaMemberEntry* member, void* userData) {
    const int32_t result = ResourceDefault<MetaOpId::MetaOperation_OnDetachFromHandle>(object, type, member, userData);
    if (result == eMetaOp_Succeed && object) static_cast<LanguageRes*>(object)->mpHandleObjectInfo = nullptr;
    return result;
}

void MetaTypeSetUp<LocalizeInfo>::Describe(MetaTypeBuilder<LocalizeInfo>& b) {
    b.Member("mFlags", &LocalizeInfo::mFlags);
}

void MetaTypeSetUp<LanguageResLocal>::Describe(MetaTypeBuilder<LanguageResLocal>& b) {
    b.AddFlags(0x8);
    b.Member("mPrefix", &LanguageResLocal::mPrefix);
    b.Member("mText", &LanguageResLocal::mText);
    b.Member("mLocalInfo", &LanguageResLocal::mLocalInfo, 0x20);
}

void MetaTypeSetUp<RecordingUtils::EnumRecordingStatus>::Describe(
    MetaTypeBuilder<RecordingUtils::EnumRecordingStatus>& b) {
    DescribeEnum(b, {{"Not Recorded", 0}, {"Sent To Studio", 1}, {"Recorded", 2}, {"Delivered", 3}});
}

void MetaTypeSetUp<LanguageRes>::Describe(MetaTypeBuilder<LanguageRes>& b) {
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
    b.Member("mRecordingStatus", &LanguageRes::mRecordingStatus, 0x20);
    // The bit names are pushed in front: the list holds "No Anim" first.
    b.Member("mFlags", &LanguageRes::mFlags, MetaMemberFlag_FlagNames)
        .FlagValue("Synthesized", LanguageRes::eSynthesized)
        .FlagValue("Lipsync ignore text", LanguageRes::eLipsyncIgnoreText)
        .FlagValue("Hide Subtitles", LanguageRes::eHideSubtitles)
        .FlagValue("Is Voiced", LanguageRes::eIsVoiced)
        .FlagValue("Is Silent", LanguageRes::eIsSilent)
        .FlagValue("No Anim", LanguageRes::eNoAnim);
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
