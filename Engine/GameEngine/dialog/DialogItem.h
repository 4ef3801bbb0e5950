#pragma once

#include <cstdint>

#include "GameEngine/core/Symbol.h"
#include "GameEngine/dialog/DialogBase.h"
#include "GameEngine/lang/LanguageResourceProxy.h"
#include "GameEngine/meta/MetaEnum.h"

class DialogExchange;
class RxTexture;

// One entry of an older dialog branch (a choice, an enter or exit item) or a solo item: the exchanges it
// plays, by id, and what the dialog UI and the running item read.
class DialogItem : public DialogBase {
public:
    struct EnumPlaybackMode : EnumBase {
        enum : int32_t {
            sequential_looping = 0,
            sequential_repeat_final = 1,
            sequential_die_off = 2,
            shuffle_repeat_all = 3,
            shuffle_repeat_final = 4,
            shuffle_die_off = 5,
            first_then_shuffle_repeat_remaining = 6,
        };
        int32_t mVal = sequential_looping;
    };

    DialogItem() : DialogBase(nullptr) {}
    // The playback mode comes from the preference "Default Item Playback Mode".
    explicit DialogItem(DialogResource* resource);
    DialogItem(DialogResource* resource, const String& name);

    Handle<PropertySet> GetDefaultPropertySet() override;
    void RemoveChildren() override;
    void CollectLangResIDs(DArray<int>& ids, bool skipOwn, bool recurse) override;
    // The name, unless it is empty or automatic ("item " and a digit 1-9); then the display text, the first
    // exchange's display text or its first line.
    String GetDisplayText(bool refresh) override;
    void CollectStyleGuides(const DialogStyleGuideMap& inherited) override;
    // Visible, its dependent branch visible and its rule (when it has one) holding.
    bool TestRule() override;
    bool CheckUIDs() override;
    bool MoveChild(int32_t childID, bool earlier) override;
    int32_t GetID() override;
    void RefreshParentLinks() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    int32_t GetNumExchanges() const { return mExchanges.GetSize(); }
    // Null for an index outside the list or an id the table lacks.
    DialogExchange* GetExchange(int32_t index) const;
    DialogExchange* GetExchangeAt(int32_t index) const { return GetExchange(index); }
    int32_t IndexOfExchange(const DialogExchange* exchange) const;
    bool HasExchange(int32_t id) const;
    DialogExchange* AddNewExchange();
    DialogExchange* AddExchange(const DialogExchange* exchange);
    void RemoveExchangeAt(int32_t index);
    bool RemoveLastExchange();
    bool RemoveExchange(const DialogExchange* exchange);
    bool MoveExchange(const DialogExchange* exchange, bool earlier);
    // Copies everything but the user data; the exchanges come as new copies in this item's resource.
    void CopyFrom(const DialogItem& other);

    DArray<int> mExchanges;
    String mName;
    String mEnterScript;
    String mExitScript;
    String mBranchLink;
    bool mbSpoken = true;
    bool mbResetCurExchangeOnBranchReEntry = false;
    bool mbFallbackModeOn = false;
    bool mbAllowAutoActing = true;
    bool mbCutscene = false;
    int32_t mFallbackInput = 0;
    Handle<RxTexture> mhTexture;
    Symbol mUserData;
    LanguageResourceProxy mDispTextProxy;
    EnumPlaybackMode mPlaybackMode;
    int32_t mExitTrigger = 0;
};

template <>
struct MetaTypeName<DialogItem::EnumPlaybackMode> {
    static constexpr auto kName = MetaName("DialogItem::EnumPlaybackMode");
};
template <>
struct MetaTypeSetUp<DialogItem::EnumPlaybackMode> {
    static void Describe(MetaTypeBuilder<DialogItem::EnumPlaybackMode>& b);
};
template <>
struct MetaTypeName<DialogItem> {
    static constexpr auto kName = MetaName("DialogItem");
};
template <>
struct MetaTypeSetUp<DialogItem> {
    static void Describe(MetaTypeBuilder<DialogItem>& b);
};
