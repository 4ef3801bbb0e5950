#pragma once

#include <cstdint>

#include "GameEngine/animation/Animation.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/SoundData.h"

// The older one-line record (".langres"), still read from older data: one line's text, voice and lip-sync
// animation in one language. Lines live in their container and are never made through the description.
// Its own stream form, chore use and loading come with the localization code; until then the operations do
// the least: the duration is the voice's length, the members stream in description order.
class LanguageResource {
public:
    // Bits of mFlags: those of a language database line without "No Anim" (mbNoAnim says that here).
    enum : uint32_t {
        eSynthesized = 0x1,
        eLipsyncIgnoreText = 0x2,
        eHideSubtitles = 0x4,
        eIsVoiced = 0x8,
        eIsSilent = 0x10,
    };

    // Operations of the description, in the order it installs them.
    // Id 11: the voice's length in the float user data, 0 without a voice.
    static int32_t MetaOperation_QueryDuration(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_CollectChoreResources(void* object, MetaClassDescription* type,
                                                       MetaMemberEntry* member, void* userData);
    static int32_t MetaOperation_LoadResource(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    int32_t mId = 0;
    String mPrefix;
    String mText;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    bool mShared = false;
    bool mAllowSharing = false;
    bool mbNoAnim = false;
    // Set by the localization code, which keeps the animation; never stored.
    Ptr<Animation> mpLipsyncAnimation;
    Flags mFlags;
};

template <>
struct MetaTypeName<LanguageResource> {
    static constexpr auto kName = MetaName("LanguageResource");
};
template <>
struct MetaTypeSetUp<LanguageResource> {
    static void Describe(MetaTypeBuilder<LanguageResource>& b);
};
