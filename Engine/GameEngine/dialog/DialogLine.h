#pragma once

#include <cstdint>

#include "GameEngine/dialog/DialogBase.h"
#include "GameEngine/lang/LanguageResourceProxy.h"

// What a line's export row holds besides the text, id, resource, speaker, row number and shared flag.
struct DialogExportOptions {
    bool mbRemoveActCommands = false;
    bool mbListActCommands = false;
    bool mbRemoveLookCommands = false;
    bool mbListLookCommands = false;
    bool mbRemoveStageDirections = false;
    bool mbListStageDirections = false;
    bool mbCheckVoiceFile = false;
    bool mbUnused = false;
    bool mbOnlyAgentSpeakers = false;
};

// One voice line of an exchange: a localized text whose prefix names the speaker and whose text may carry
// acting commands in braces and stage directions in brackets.
class DialogLine : public DialogBase {
public:
    // How an acting command in braces counts for the export.
    enum ActingCategory : int32_t { eCategoryNone = 0, eCategoryAct = 1, eCategoryLook = 2 };
    enum ActingKind : int32_t { eKindNone = 0, eKindStop = 1, eKindPause = 2 };

    DialogLine() : DialogBase(nullptr) {}
    explicit DialogLine(DialogResource* resource);

    Handle<PropertySet> GetDefaultPropertySet() override;
    void CollectLangResIDs(DArray<int>& ids, bool skipOwn, bool recurse) override;
    int32_t GetID() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    // Lines only: the text id becomes newID when it is oldID; answers the id it had.
    virtual int32_t RemapLangResID(int32_t oldID, int32_t newID);

    // Assigns the base part and the text.
    void CopyFrom(const DialogLine& other);

    // One tab-separated row: id, resource, speaker, text, row number (zero-padded to width), shared, then
    // the columns the options ask for. Empty when only agent speakers are wanted and this one has none.
    void GetExportRow(String& out, int32_t row, int32_t width, const DialogExportOptions& options);
    // False, with a report listing each command that does not parse, when any does not.
    bool CheckActingCommands(String& out);

    // The category and kind of one command (the text between the braces), by its keyword.
    static void ClassifyActingCommand(const String& command, int32_t& category, int32_t& kind);

    LanguageResourceProxy mLangResProxy;
};

// A named localized text a dialog resource keeps on its own; its display text is its name.
class DialogText : public DialogBase {
public:
    DialogText() : DialogBase(nullptr) {}
    explicit DialogText(DialogResource* resource);
    DialogText(DialogResource* resource, const String& name);

    Handle<PropertySet> GetDefaultPropertySet() override { return Handle<PropertySet>(); }
    void CollectLangResIDs(DArray<int>& ids, bool skipOwn, bool recurse) override;
    String GetDisplayText(bool) override { return mName; }
    int32_t GetID() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    void CopyFrom(const DialogText& other);
    LanguageResourceProxy* GetLangResProxy() { return &mLangResProxy; }

    String mName;
    LanguageResourceProxy mLangResProxy;
};

template <>
struct MetaTypeName<DialogLine> {
    static constexpr auto kName = MetaName("DialogLine");
};
template <>
struct MetaTypeSetUp<DialogLine> {
    static void Describe(MetaTypeBuilder<DialogLine>& b);
};
template <>
struct MetaTypeName<DialogText> {
    static constexpr auto kName = MetaName("DialogText");
};
template <>
struct MetaTypeSetUp<DialogText> {
    static void Describe(MetaTypeBuilder<DialogText>& b);
};
