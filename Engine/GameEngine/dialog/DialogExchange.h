#pragma once

#include <cstdint>
#include <vector>

#include "GameEngine/dialog/DialogBase.h"
#include "GameEngine/dlg/model/Note.h"
#include "GameEngine/lang/LanguageResourceProxy.h"

class DialogLine;
class RxTexture;

// The smallest playable unit of an older dialog: lines (by id in the resource's line table) and notes
// (kept here) in play order, with a chore, a texture and a display text.
class DialogExchange : public DialogBase {
public:
    struct ExchangeElem {
        enum : int32_t { eLine = 1, eNote = 2 };
        int32_t mID = 0;
        int32_t mType = 0;
    };

    DialogExchange() : DialogBase(nullptr) {}
    explicit DialogExchange(DialogResource* resource);

    Handle<PropertySet> GetDefaultPropertySet() override;
    void RemoveChildren() override;
    void CollectLangResIDs(DArray<int>& ids, bool skipOwn, bool recurse) override;
    // The display text, else the first line's text only when that is empty.
    String GetDisplayText(bool refresh) override;
    void CollectStyleGuides(const DialogStyleGuideMap& inherited) override;
    bool TestRule() override;
    bool CheckUIDs() override;
    int32_t GetID() override;
    void RefreshParentLinks() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    void GetElemIDs(int32_t type, DArray<int>& ids) const;
    int32_t GetNumLines() const;
    // The index-th line, notes not counted; null outside the lines or for an id the table lacks.
    DialogLine* GetLine(int32_t index) const;
    bool HasLine(int32_t lineID) const;
    DialogLine* AddNewLine();
    DialogLine* AddLine(const DialogLine* line);
    void TakeElemsFrom(DialogExchange& other);
    int32_t AddNote();
    void RemoveLine(int32_t index);
    bool RemoveLastLine();
    bool RemoveLastNote();
    int32_t CacheID();
    void CopyFrom(const DialogExchange& other);
    const DialogStyleGuideMap& GetStyleGuideCache() const { return mStyleGuideCache; }

    // One spoken line of a chore build. Not reflected: it lives within one build and no stream, script or
    // description ever sees it. The pauses of a line's acting commands are parsed by ActingCommand straight
    // into its LineTiming below, without a sequence of command contexts per line.
    struct LineInfo {
        String mAgentName;
        StyleGuideRef* mpStyleGuideRef = nullptr; // held in one of the style-guide maps; null for none
        LanguageResourceProxy* mpLangResProxy = nullptr;
    };
    // Rebuilds the chore from the lines: emptied, then one line info per line whose speaker is no action
    // actor, with the speaker's agent and style guide (the overrides, else this exchange's cache when null),
    // the lines' start times, and for each line with an agent that agent (bound to the speaker unless bound
    // to another) playing the line from its start. False, after a report, when the chore does not load. The
    // infos and start times go to the outputs when given.
    bool BuildChore(DialogStyleGuideMap* overrides, std::vector<LineInfo>* infos = nullptr,
                    std::vector<float>* starts = nullptr);
    static bool LineInfosHaveAgent(const std::vector<LineInfo>& infos, const String& name);

    // One line's timing input: its chore length and its pauses, each at a fraction of the line (0 = start).
    struct LineTiming {
        float mLength = 0.0f;
        std::vector<std::pair<float, float>> mPauses; // position, length
        bool mbHasText = true;
    };
    // Start times of the lines: pauses at the start replace the random gap of 0.25-0.35 s, mid-line pauses
    // carry to the next line. `random` answers a value in [0, 1).
    static std::vector<float> ComputeLineStarts(const std::vector<LineTiming>& lines, float (*random)());

    String mBranchLink;
    String mEnterScript;
    String mExitScript;
    int32_t mExitTrigger = 0;
    Handle<Chore> mhChore;
    Handle<RxTexture> mhTexture;
    LanguageResourceProxy mDispTextProxy;
    NoteCollection mNotes;
    DArray<ExchangeElem> mElems;

private:
    // One line's agent and resource in the chore being built.
    void BindLine(Chore& chore, const LineInfo& info, float start, float length);
    DialogStyleGuideMap mStyleGuideCache;
    int32_t mCachedID = -1;
};

template <>
struct MetaTypeName<DialogExchange::ExchangeElem> {
    static constexpr auto kName = MetaName("DialogExchange::ExchangeElem");
};
template <>
struct MetaTypeSetUp<DialogExchange::ExchangeElem> {
    static void Describe(MetaTypeBuilder<DialogExchange::ExchangeElem>& b);
};
template <>
struct MetaTypeName<DialogExchange> {
    static constexpr auto kName = MetaName("DialogExchange");
};
template <>
struct MetaTypeSetUp<DialogExchange> {
    static void Describe(MetaTypeBuilder<DialogExchange>& b);
};
