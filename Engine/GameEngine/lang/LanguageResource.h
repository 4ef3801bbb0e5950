#pragma once

#include <cstdint>

#include "GameEngine/animation/Animation.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/lang/LanguageResourceProxy.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/SoundData.h"

// The older one-line record (".langres"), still read from older data: one line's text, voice and lip-sync
// animation in one language. Lines live in their container and are never made through the description.
// Its duration is the voice's length and its members stream in description order. The older dialog system's
// voice start (a PlayVoice by contribution) is left out: nothing in this engine plays an older line that way,
// its lines play through their chores.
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

    LanguageResource();
    LanguageResource(const LanguageResource& other);
    LanguageResource& operator=(const LanguageResource& other);
    // The modification record and the lip-sync animation go with the line.
    ~LanguageResource();

    // Equal ids, names, texts, handles (the same record), bools and flags.
    bool operator==(const LanguageResource& other) const;

    int32_t GetId() const { return mId; }
    String GetPrefix() const { return mPrefix; }
    String GetText() const { return mText; }
    bool GetShared() const { return mShared; }
    bool GetAllowSharing() const { return mAllowSharing; }
    Handle<Animation> GetAnimation() const { return mhAnimation; }
    Handle<SoundData> GetVoiceData() const { return mhVoiceData; }
    // "<id>.langres", signed.
    const Symbol& GetResName() const { return mResName; }
    bool IsModified() const { return (mStateFlags & eModified) != 0; }
    uint32_t GetChecksum() const { return mChecksum; }

    // Each setter marks the line modified and its text to be scanned again.
    void SetId(int32_t id);
    void SetPrefix(const String& prefix); // trimmed
    void SetText(const String& text);     // line endings normalised, then trimmed
    void SetAnimation(const Handle<Animation>& animation);
    void SetVoiceData(const Handle<SoundData>& voice);
    void SetShared(bool shared);
    void SetAllowSharing(bool allow);
    void SetNoAnim(bool noAnim);
    void SetFlags(uint32_t flags);
    void SetModified(bool modified);

    // Mask bits of CopyFields.
    enum : uint32_t {
        eCopyPrefix = 0x1,
        eCopyText = 0x2,
        eCopyAnimation = 0x4,
        eCopyVoice = 0x8,
        eCopyFlags = 0x10,
        eCopyShared = 0x20,
        eCopyAllowSharing = 0x40,
    };
    static void CopyFields(const LanguageResource& source, LanguageResource& target, uint32_t mask);
    // CRC-32 over the texts, the handles' names, the id, the bools and the flags.
    void ComputeChecksum();
    // The line's modification record, made (with an empty copy) when there is none; reset deletes the old
    // one first.
    LanguageResourceProxy::ModRes& GetModRes(bool reset);

    // The named voice, else "<id>.wav" (signed) when it loads.
    Handle<SoundData> GetVoiceDataHandle();
    Handle<Animation> GetAnimationHandle();
    float GetVoiceLength();
    float GetLengthSeconds();
    // The length in a silent line's text, else the voice's length when it loads, else the estimate.
    float GetLength();

    // Operations of the description, in the order it installs them.
    // Id 11: GetLength in the float user data.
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
    bool mAllowSharing = true;
    bool mbNoAnim = false;
    // Set by the localization code, which keeps the animation; never stored.
    Ptr<Animation> mpLipsyncAnimation;
    Flags mFlags;

private:
    enum : uint32_t { eModified = 0x1 };
    void Touch() {
        mbTextScanned = false;
        mStateFlags |= eModified;
    }

    Symbol mResName;
    uint32_t mStateFlags = 0;
    uint32_t mChecksum = 0;
    float mCachedLength = -1.0f;
    bool mbTextScanned = false;
    LanguageResourceProxy::ModRes* mpModRes = nullptr;
};

template <>
struct MetaTypeName<LanguageResource> {
    static constexpr auto kName = MetaName("LanguageResource");
};
template <>
struct MetaTypeSetUp<LanguageResource> {
    static void Describe(MetaTypeBuilder<LanguageResource>& b);
};
