#include "GameEngine/lang/LanguageResource.h"

#include "GameEngine/meta/MetaOperations.h"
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

int32_t LanguageResource::MetaOperation_QueryDuration(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                      void* userData) {
    auto* line = static_cast<LanguageResource*>(object);
    auto* length = static_cast<float*>(userData);
    if (!line || !length) return eMetaOp_Fail;
    float seconds = 0.0f;
    if (SoundData* voice = line->mhVoiceData.GetObject())
        SoundData::MetaOperation_QueryDuration(voice, TypeDescriptionOf<SoundData>(), nullptr, &seconds);
    *length = seconds;
    return eMetaOp_Succeed;
}

int32_t LanguageResource::MetaOperation_CollectChoreResources(void*, MetaClassDescription*, MetaMemberEntry*,
                                                              void*) {
    return eMetaOp_NotApplicable;
}

int32_t LanguageResource::MetaOperation_LoadResource(void* object, MetaClassDescription* type,
                                                     MetaMemberEntry* member, void* userData) {
    const MetaOperationFn load = MetaGetDefaultOperation(MetaOpId::MetaOperation_LoadResource);
    return load ? load(object, type, member, userData) : eMetaOp_NotApplicable;
}

int32_t LanguageResource::MetaOperation_StreamMembers(void* object, MetaClassDescription* type,
                                                      MetaMemberEntry* member, void* userData) {
    return MetaDefaultStreamMembers(object, type, member, userData);
}

void MetaTypeSetUp<LanguageResource>::Describe(MetaTypeBuilder<LanguageResource>& b) {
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
    b.Operation(MetaOperation_StreamMembers, &LanguageResource::MetaOperation_StreamMembers);
}
