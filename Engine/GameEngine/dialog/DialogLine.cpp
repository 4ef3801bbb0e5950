/*
 * Turns the localized text of dialog lines into export rows and checks the acting commands
 * embedded in it, and gives lines and named texts their ids, copying and type descriptions. Both
 * text passes cut the string with one delimiter helper, then work on the pieces: the export
 * classifies them by keyword to list or remove them, while the check hands each to the acting
 * command parser. The pieces and their ranges run in parallel, and a range is valid only for the
 * exact string it was found in.
 */
#include "GameEngine/dialog/DialogLine.h"

#include <vector>

#include "GameEngine/chore/ActingCommand.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogSettings.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

namespace {

// The pieces between one-character delimiters, each with its range (delimiters included). An opening
// delimiter that never closes gives no piece, so nothing is read past the text.
void DelimitedPieces(const String& text, const char* open, const char* close, std::vector<String>& pieces,
                     std::vector<Range>& ranges) {
    pieces.clear();
    String::FindDelimitedRanges(std::string_view(text), ranges, open, close);
    // Both ends of a range sit on delimiters, so the piece starts one past min and is max - min -
    // 1 long: "[sad] Hi" gives the range 0 to 4 and the piece "sad". An empty pair gives an empty
    // piece, which keeps pieces[i] matched to ranges[i].
    for (const Range& range : ranges)
        pieces.push_back(text.substr(size_t(range.min) + 1, size_t(range.max - range.min - 1)));
}

const char kActingReportHeader[] = "The following acting commands failed to parse:\n"
                                   "-----------------------------------------------------\n";

} // namespace

DialogLine::DialogLine(DialogResource* resource) : DialogBase(resource) { mDialogElemType = eLine; }

MetaClassDescription* DialogLine::GetMetaClassDescription() const { return TypeDescriptionOf<DialogLine>(); }

Handle<PropertySet> DialogLine::GetDefaultPropertySet() { return DialogDefaultPropertySet(kDialogDefaultLineProps); }

// Both flags are ignored here, so a line reports its id even when the caller passes skipOwn;
// DialogText honours that flag.
void DialogLine::CollectLangResIDs(DArray<int>& ids, bool, bool) {
    if (mLangResProxy.HasLanguageResource()) ids.Push(mLangResProxy.mLangID);
}

int32_t DialogLine::GetID() { return GetResource() ? GetResource()->FindLineID(this) : 0; }

// The previous id comes back whether or not it matched, so a caller can tell a remap happened by
// comparing the result with oldID.
int32_t DialogLine::RemapLangResID(int32_t oldID, int32_t newID) {
    const int32_t previous = mLangResProxy.mLangID;
    if (previous == oldID) mLangResProxy.mLangID = newID;
    return previous;
}

void DialogLine::CopyFrom(const DialogLine& other) {
    if (&other == this) return;
    DialogBase::CopyFrom(other);
    mLangResProxy = other.mLangResProxy;
}

// Only the first word counts, in any letter case: " look: Bob" is cut at the colon and becomes
// "LOOK", a look command. At most one of the two results is set, and an unknown keyword leaves
// both at none.
void DialogLine::ClassifyActingCommand(const String& command, int32_t& category, int32_t& kind) {
    String word = command;
    word.Trim();
    const size_t end = word.find_first_of(" \t\r\n:(");
    if (end != String::npos) word.resize(end);
    word.ToUpper();
    category = eCategoryNone;
    kind = eKindNone;
    if (word == "ACT" || word == "STOPACT") category = eCategoryAct;
    if (word == "LOOK" || word == "STOPLOOK") category = eCategoryLook;
    if (word == "STOP") kind = eKindStop;
    if (word == "PAUSE" || word == "IMMEDIATELY") kind = eKindPause;
}

void DialogLine::GetExportRow(String& out, int32_t row, int32_t width, const DialogExportOptions& options) {
    out.clear();
    String text = mLangResProxy.GetText(true);
    const String speaker = mLangResProxy.GetPrefix(false);
    // The output was cleared above, so leaving here yields the empty row that marks a skipped
    // line.
    if (options.mbOnlyAgentSpeakers && ActorAgentMapper::ActorToAgent(speaker).empty()) return;

    String voice;
    if (options.mbCheckVoiceFile) {
        const String file = String(mLangResProxy.mLangID) + ".wav";
        if (ResourceLogicalLocation::LocateConcrete(Symbol(file))) voice = "EXISTS";
    }

    std::vector<String> pieces;
    std::vector<Range> ranges;
    String directions;
    DelimitedPieces(text, "[", "]", pieces, ranges);
    // The list is built from the pieces already found, so directions are still reported when the
    // next step strips them from the text.
    if (options.mbListStageDirections)
        for (size_t i = 0; i < pieces.size(); ++i) directions += (i ? ", [" : "[") + pieces[i] + "]";
    if (options.mbRemoveStageDirections) text = String::RemoveRanges(std::string_view(text), ranges);

    pieces.clear();
    ranges.clear();
    // The search runs on the text left after stage directions were removed, because ranges found
    // earlier would no longer point at the right characters.
    DelimitedPieces(text, kDialogActingOpen, kDialogActingClose, pieces, ranges);
    String acts;
    String looks;
    std::vector<Range> cut;
    const bool removeBoth = options.mbRemoveActCommands && options.mbRemoveLookCommands;
    for (size_t i = 0; i < pieces.size(); ++i) {
        int32_t category = eCategoryNone;
        int32_t kind = eKindNone;
        ClassifyActingCommand(pieces[i], category, kind);
        bool remove = false;
        if (category == eCategoryAct) {
            if (options.mbListActCommands) acts += (acts.empty() ? "{" : ", {") + pieces[i] + "}";
            remove = options.mbRemoveActCommands;
        } else if (category == eCategoryLook) {
            if (options.mbListLookCommands) looks += (looks.empty() ? "{" : ", {") + pieces[i] + "}";
            remove = options.mbRemoveLookCommands;
        } else if (kind == eKindStop) {
            // A plain stop belongs to neither category, so it goes only when act and look commands
            // are both being removed. Pause commands and unknown keywords always stay in the text
            // and are never listed.
            remove = removeBoth;
        }
        if (remove) cut.push_back(ranges[i]);
    }
    // Ranges are collected first and removed in one call, since cutting inside the loop would
    // shift the positions of the later ones.
    if (!cut.empty()) text = String::RemoveRanges(std::string_view(text), cut);

    String number(row);
    // Row 7 with width 3 becomes "007"; a number already as wide as asked, such as 1234, is left
    // whole.
    if (static_cast<int32_t>(number.size()) < width) number.insert(0, size_t(width) - number.size(), '0');
    String result = String(mLangResProxy.mLangID) + "\t" + GetOwnerResourceName() + "\t" + speaker + "\t" + text +
                    "\t" + number + "\t" + (mLangResProxy.GetShared() ? "true" : "false");
    // A requested column is added even when its value is empty, so rows exported with the same
    // options keep the same columns in this fixed order.
    if (options.mbListStageDirections) result += "\t" + directions;
    if (options.mbListActCommands) result += "\t" + acts;
    if (options.mbListLookCommands) result += "\t" + looks;
    if (options.mbCheckVoiceFile) result += "\t" + voice;
    out = result;
}

bool DialogLine::CheckActingCommands(String& out) {
    out.clear();
    // Text and prefix are both read with the same flag, which is true only when the first read
    // gave no text.
    const bool refresh = mLangResProxy.GetText(false).empty();
    const String text = mLangResProxy.GetText(refresh);
    const String prefix = mLangResProxy.GetPrefix(refresh);
    std::vector<String> pieces;
    std::vector<Range> ranges;
    DelimitedPieces(text, kDialogActingOpen, kDialogActingClose, pieces, ranges);
    String report;
    for (const String& piece : pieces) {
        ActingCommand command;
        if (!command.Parse(piece, prefix)) report += "- " + piece + "\n";
    }
    // A line without acting commands also ends here, with success and an empty report.
    if (report.empty()) return true;
    out = kActingReportHeader + report;
    return false;
}

DialogText::DialogText(DialogResource* resource) : DialogText(resource, String()) {}

DialogText::DialogText(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
    mDialogElemType = eText;
}

MetaClassDescription* DialogText::GetMetaClassDescription() const { return TypeDescriptionOf<DialogText>(); }

void DialogText::CollectLangResIDs(DArray<int>& ids, bool skipOwn, bool) {
    if (!skipOwn && mLangResProxy.HasLanguageResource()) ids.Push(mLangResProxy.mLangID);
}

int32_t DialogText::GetID() { return GetResource() ? GetResource()->FindTextID(this) : 0; }

void DialogText::CopyFrom(const DialogText& other) {
    if (&other == this) return;
    DialogBase::CopyFrom(other);
    mName = other.mName;
    mLangResProxy = other.mLangResProxy;
}

void MetaTypeSetUp<DialogLine>::Describe(MetaTypeBuilder<DialogLine>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DialogLine>::kTable);
    b.Base<DialogBase>();
    b.Member("mLangResProxy", &DialogLine::mLangResProxy);
}

// The base, name and text described here are the same state CopyFrom copies, so a new field has to
// be added in both places to be covered by both.
void MetaTypeSetUp<DialogText>::Describe(MetaTypeBuilder<DialogText>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DialogText>::kTable);
    b.Base<DialogBase>();
    b.Member("mName", &DialogText::mName);
    b.Member("mLangResProxy", &DialogText::mLangResProxy);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
}
