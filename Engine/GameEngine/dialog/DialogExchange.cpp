/*
 * Keeps the lines and notes of one exchange in a single play order and turns the lines into a
 * timed chore. Each element holds a type and an id: line ids lead into the resource's line table,
 * note ids into the exchange's own collection. BuildChore picks an agent and a style guide for
 * each line, TimingOf reads lengths and pauses, ComputeLineStarts lays the lines out in time, and
 * BindLine writes them into the chore. CollectStyleGuides has to run first if the build is to use
 * this exchange's cached guides. Copying gives lines new ids but keeps note ids, because the note
 * collection is copied whole.
 */
#include "GameEngine/dialog/DialogExchange.h"

#include <cmath>

#include "GameEngine/chore/ActingCommand.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogSettings.h"
#include "GameEngine/dialog/VoiceLine.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/meta/TypedObjectCollector.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/render/RxTexture.h"

DialogExchange::DialogExchange(DialogResource* resource) : DialogBase(resource) { mDialogElemType = eExchange; }

MetaClassDescription* DialogExchange::GetMetaClassDescription() const { return TypeDescriptionOf<DialogExchange>(); }

Handle<PropertySet> DialogExchange::GetDefaultPropertySet() {
    return DialogDefaultPropertySet(kDialogDefaultExchangeProps);
}

void DialogExchange::GetElemIDs(int32_t type, DArray<int>& ids) const {
    // The output is replaced, not extended, and the ids come in play order.
    ids.Clear();
    for (const ExchangeElem& elem : mElems)
        if (elem.mType == type) ids.Push(elem.mID);
}

int32_t DialogExchange::GetNumLines() const {
    int32_t lines = 0;
    for (const ExchangeElem& elem : mElems)
        if (elem.mType == ExchangeElem::eLine) ++lines;
    return lines;
}

DialogLine* DialogExchange::GetLine(int32_t index) const {
    if (index < 0 || !GetResource()) return nullptr;
    for (const ExchangeElem& elem : mElems)
        if (elem.mType == ExchangeElem::eLine && index-- == 0) return GetResource()->GetResLine(elem.mID);
    return nullptr;
}

bool DialogExchange::HasLine(int32_t lineID) const {
    for (const ExchangeElem& elem : mElems)
        if (elem.mType == ExchangeElem::eLine && elem.mID == lineID) return true;
    return false;
}

void DialogExchange::RemoveChildren() {
    // Lines go one at a time so that each also leaves the resource's table. What remains in mElems
    // afterwards is notes, which are dropped together with their collection.
    while (RemoveLastLine()) {
    }
    mElems.Clear();
    mNotes.Clear();
}

void DialogExchange::CollectLangResIDs(DArray<int>& ids, bool skipOwn, bool recurse) {
    if (!skipOwn && mDispTextProxy.HasLanguageResource()) ids.Push(mDispTextProxy.mLangID);
    if (!recurse) return;
    for (int32_t i = 0, n = GetNumLines(); i < n; ++i)
        if (DialogLine* line = GetLine(i)) line->CollectLangResIDs(ids, skipOwn, recurse);
}

String DialogExchange::GetDisplayText(bool refresh) {
    const String& own = mDispTextProxy.GetText(refresh);
    if (!own.empty()) return own;
    if (DialogLine* line = GetLine(0)) return line->mLangResProxy.GetText(refresh);
    return String();
}

void DialogExchange::CollectStyleGuides(const DialogStyleGuideMap& inherited) {
    // Emptied first so that guides from an earlier call do not linger. This destroys the entries
    // that line infos of an earlier BuildChore may point to, so such infos must not be used past
    // this call.
    mStyleGuideCache.clear();
    MergeStyleGuides(inherited, mStyleGuideCache);
}

bool DialogExchange::TestRule() {
    // Passes unless the flag is set and a rule is present; either one alone does not block the
    // exchange.
    if ((mFlags.Bits() & eFlagHasRule) && GetRule()) return GetRule()->TestConditions();
    return true;
}

bool DialogExchange::CheckUIDs() {
    bool ok = mUID != 0;
    // Each line found is checked even after a failure, since its call stands before "&& ok". An id
    // with no line behind it is passed over.
    for (int32_t i = 0, n = GetNumLines(); i < n; ++i)
        if (DialogLine* line = GetLine(i)) ok = line->CheckUIDs() && ok;
    return ok;
}

int32_t DialogExchange::GetID() { return GetResource() ? GetResource()->FindExchangeID(this) : 0; }

void DialogExchange::RefreshParentLinks() {
    // One walk of the elements: asking for each line by place would walk them again per line.
    DialogResource* resource = GetResource();
    if (!resource) return;
    for (const ExchangeElem& elem : mElems)
        if (elem.mType == ExchangeElem::eLine)
            if (DialogLine* line = resource->GetResLine(elem.mID)) line->SetParentUID(mUID);
}

DialogLine* DialogExchange::AddNewLine() {
    DialogResource* resource = GetResource();
    if (!resource) return nullptr;
    DialogLine* line = nullptr;
    const int32_t id = resource->CreateLine(&line);
    // The table entry comes first because its id is what the element stores. The line joins at the
    // end, after any notes.
    if (!line || !mElems.Push(ExchangeElem{id, ExchangeElem::eLine})) return nullptr;
    line->SetParentUID(mUID);
    return line;
}

// The argument is only read: the exchange gets a line of its own with a new id, so the source may
// belong to another exchange or resource.
DialogLine* DialogExchange::AddLine(const DialogLine* line) {
    if (!line) return nullptr;
    DialogLine* added = AddNewLine();
    if (added) added->CopyFrom(*line);
    return added;
}

void DialogExchange::TakeElemsFrom(DialogExchange& other) {
    if (&other == this) return;
    RemoveChildren();
    DialogResource* from = other.GetResource();
    for (const ExchangeElem& elem : other.mElems) {
        if (elem.mType == ExchangeElem::eNote) {
            mElems.Push(elem);
            continue;
        }
        DialogLine* source = from ? from->GetResLine(elem.mID) : nullptr;
        if (!source) continue;
        if (DialogLine* line = AddNewLine()) line->CopyFrom(*source);
    }
    // Taking the whole collection is what makes the note ids pushed above resolve here.
    mNotes = other.mNotes;
    other.RemoveChildren();
}

// Returns the new note's id, or 0 when none could be made, in which case the element list is
// untouched.
int32_t DialogExchange::AddNote() {
    Note* note = nullptr;
    const int32_t id = mNotes.AddNote(&note);
    if (!note) return 0;
    note->mName = GetOwnerResourceName();
    mElems.Push(ExchangeElem{id, ExchangeElem::eNote});
    return id;
}

void DialogExchange::RemoveLine(int32_t index) {
    if (index < 0) return;
    for (int32_t i = 0; i < mElems.GetSize(); ++i) {
        // Counts down over lines only, as GetLine does, so index 0 is the first line even when
        // notes precede it. An index past the last line ends the loop with nothing changed.
        if (mElems[i].mType != ExchangeElem::eLine || index-- != 0) continue;
        // Read before the shift below overwrites this slot; the resource is told only after the
        // element is gone.
        const int32_t id = mElems[i].mID;
        for (int32_t j = i; j + 1 < mElems.GetSize(); ++j) mElems[j] = mElems[j + 1];
        mElems.Pop();
        if (DialogResource* resource = GetResource()) resource->RemoveResLine(id);
        return;
    }
}

// False once no line is left, which lets RemoveChildren use it as a loop condition.
bool DialogExchange::RemoveLastLine() {
    const int32_t lines = GetNumLines();
    if (lines == 0) return false;
    RemoveLine(lines - 1);
    return true;
}

bool DialogExchange::RemoveLastNote() {
    // Searches backwards because lines may follow the last note; they move up one place and keep
    // their order.
    for (int32_t i = mElems.GetSize() - 1; i >= 0; --i) {
        if (mElems[i].mType != ExchangeElem::eNote) continue;
        const int32_t id = mElems[i].mID;
        for (int32_t j = i; j + 1 < mElems.GetSize(); ++j) mElems[j] = mElems[j + 1];
        mElems.Pop();
        mNotes.RemoveNote(id);
        return true;
    }
    return false;
}

int32_t DialogExchange::CacheID() {
    mCachedID = GetID();
    return mCachedID;
}

void DialogExchange::CopyFrom(const DialogExchange& other) {
    // Without this test RemoveChildren would destroy the content about to be copied.
    if (&other == this) return;
    RemoveChildren();
    DialogBase::CopyFrom(other);
    // Looked up for this exchange in its own resource: the other's cached id names a different
    // entry.
    mCachedID = GetResource() ? GetResource()->FindExchangeID(this) : 0;
    mBranchLink = other.mBranchLink;
    mEnterScript = other.mEnterScript;
    mExitScript = other.mExitScript;
    mDispTextProxy = other.mDispTextProxy;
    mNotes = other.mNotes;
    mExitTrigger = other.mExitTrigger;
    mhChore = other.mhChore;
    DialogResource* from = other.GetResource();
    DialogResource* to = GetResource();
    for (const ExchangeElem& elem : other.mElems) {
        if (elem.mType == ExchangeElem::eNote) {
            // Note elements keep their ids, which is valid because mNotes was copied above. They
            // are kept even when a missing resource prevents the lines from being copied.
            mElems.Push(elem);
            continue;
        }
        if (!from || !to) continue;
        DialogLine* copy = nullptr;
        const int32_t newID = to->AddResLine(from->GetResLine(elem.mID), &copy);
        if (!copy) continue;
        copy->SetParentUID(mUID);
        mElems.Push(ExchangeElem{newID, ExchangeElem::eLine});
    }
}

namespace {

// A plain function, because ComputeLineStarts takes its random source as a function pointer.
float SharedRandomUnit() { return float(Random::Shared().Next()) * kRandomUnitScale; }

// The pauses among a line's acting commands, each at its fraction of the text.
DialogExchange::LineTiming TimingOf(LanguageResourceProxy& proxy, float defaultPause) {
    DialogExchange::LineTiming timing;
    LanguageResource* line = proxy.GetLanguageResource();
    // No language resource means no text: length 0 and no pauses, which ComputeLineStarts treats
    // as a line that takes no time.
    timing.mbHasText = line != nullptr;
    if (!line) return timing;
    timing.mLength = line->GetLength();
    const String text = line->GetText();
    std::vector<Range> ranges;
    String::FindDelimitedRanges(std::string_view(text), ranges, kDialogActingOpen, kDialogActingClose);
    for (const Range& range : ranges) {
        // Takes what lies between the delimiters. With the opening one at 10 and the closing one
        // at 16, it starts at 11 and is 5 characters long.
        String piece = text.substr(size_t(range.min) + 1, size_t(range.max - range.min - 1));
        piece.Trim();
        ActingCommand command;
        if (!command.Parse(piece, proxy.GetPrefix(false)) || command.mKind != ActingCommand::ePause) continue;
        // The default stands unless the command supplies its own "pausetime".
        float length = defaultPause;
        command.GetFloat("pausetime", length);
        // The position is the opening delimiter's offset over the whole text, commands included:
        // offset 10 of 40 characters gives 0.25, and a command that opens the text gives exactly
        // 0. The text cannot be empty here, since a range was found in it.
        timing.mPauses.emplace_back(float(range.min) / float(text.size()), length);
    }
    return timing;
}

} // namespace

// Leaves the chore as it is when the line has no agent name. The agent is set up before the
// language resource is looked at, so a line without one still gets its agent added and bound.
void DialogExchange::BindLine(Chore& chore, const LineInfo& info, float start, float length) {
    if (info.mAgentName.empty()) return;
    const int32_t agentIndex = chore.AddAgent(info.mAgentName);
    Ptr<ChoreAgent> agent = agentIndex >= 0 ? chore.GetAgent(agentIndex) : Ptr<ChoreAgent>();
    if (!agent) return;
    const String speaker = info.mpLangResProxy->GetPrefix(false);
    // A reference into the agent, so the first speaker bound here is stored in the chore. A later
    // line with a different speaker is reported but still plays on the same agent.
    String& bound = agent->mAABinding.mActorName;
    if (bound.empty())
        bound = speaker;
    else if (bound != speaker)
        ConsoleMessage(2, kDialogSystemChannel, "Agent %s of chore %s is bound to %s, not %s", info.mAgentName.c_str(),
                       mhChore.GetObjectName().AsString().c_str(), bound.c_str(), speaker.c_str());
    // The line itself plays on the agent from its start; a line no database holds has no resource.
    LanguageResource* line = info.mpLangResProxy->GetLanguageResource();
    if (!line) return;
    Symbol name = line->GetResName();
    // A resource without a name gets one made from its id, so id 1234 becomes "1234.langres".
    if (name.IsEmpty()) name = Symbol(String::Format("%d.langres", line->mId));
    MakeLanguageResourceHandle(name);
    const int32_t resourceIndex = chore.AddResource(name, TypeDescriptionOf<LanguageResource>(), 0);
    if (resourceIndex < 0) return;
    ChoreResource::Block block;
    block.mStartTime = start;
    // One block covers the line from its start to its end: start 3 and length 2 give 3 to 5.
    block.mEndTime = start + length;
    chore.GetResource(resourceIndex)->mBlocks.Push(block);
    agent->AddResource(resourceIndex);
    chore.SetLength(Chore::kGrowLength);
}

bool DialogExchange::LineInfosHaveAgent(const std::vector<LineInfo>& infos, const String& name) {
    for (const LineInfo& info : infos)
        if (info.mAgentName.EqualsNoCase(name)) return true;
    return false;
}

bool DialogExchange::BuildChore(DialogStyleGuideMap* overrides, std::vector<LineInfo>* infosOut,
                                std::vector<float>* startsOut) {
    // Tested before anything is cleared, so a chore that does not load is left alone.
    if (mhChore.IsEmpty() || !mhChore.EnsureLoaded()) {
        ConsoleMessage(2, kDialogSystemChannel, "The chore %s of exchange %d does not load",
                       mhChore.GetObjectName().AsString().c_str(), GetID());
        return false;
    }
    Chore* chore = mhChore.GetObject();
    chore->Clear();
    // The cache is used in place, not copied, because the infos point at its entries.
    DialogStyleGuideMap& chosen = overrides ? *overrides : mStyleGuideCache;
    DialogStyleGuideMap local;
    std::vector<LineInfo> infos;
    for (int32_t i = 0, n = GetNumLines(); i < n; ++i) {
        DialogLine* line = GetLine(i);
        if (!line) continue;
        const String speaker = line->mLangResProxy.GetPrefix(false);
        // An action actor gets no info at all, so its line takes no time either. A speaker without
        // an agent keeps its info: the line still takes up its time, though BindLine puts nothing
        // in the chore for it.
        if (ActorAgentMapper::IsActionActor(speaker)) continue;
        LineInfo info;
        info.mAgentName = ActorAgentMapper::ActorToAgent(speaker);
        if (info.mAgentName.empty())
            ConsoleMessage(2, kDialogSystemChannel, "No agent speaks for %s", speaker.c_str());
        // Three places are tried in order: the chosen map, guides already found during this build,
        // then a guide named after the speaker, such as "Bob.style" for "Bob". A speaker with none
        // goes on with a null reference.
        if (auto found = chosen.find(speaker); found != chosen.end()) {
            info.mpStyleGuideRef = &found->second;
        } else if (auto kept = local.find(speaker); kept != local.end()) {
            info.mpStyleGuideRef = &kept->second;
        } else {
            Handle<StyleGuide> guide(speaker + ".style");
            if (guide.GetObjectIfPresent()) {
                StyleGuideRef reference;
                reference.mhStyleGuide = guide;
                // Keeps the found guide for the speaker's later lines. The address is held while
                // more entries are added, so the map type must not move its entries.
                info.mpStyleGuideRef = &local.emplace(speaker, reference).first->second;
            } else {
                ConsoleMessage(2, kDialogSystemChannel, "No style guide for %s", speaker.c_str());
            }
        }
        if (info.mpStyleGuideRef && !info.mpStyleGuideRef->mhStyleGuide.EnsureLoaded())
            ConsoleMessage(2, kDialogSystemChannel, "The style guide of %s does not load", speaker.c_str());
        info.mpLangResProxy = &line->mLangResProxy;
        infos.push_back(info);
    }
    std::vector<float> starts;
    if (!infos.empty()) {
        // Used when the preferences do not load or lack the key.
        float defaultPause = 1.0f;
        if (PropertySet* prefs = EnginePreferences().GetObject())
            prefs->GetKeyValue(Symbol(kDialogPauseDefaultLengthKey), defaultPause, PropertySet::eWithParents);
        std::vector<LineTiming> timings;
        for (LineInfo& info : infos) timings.push_back(TimingOf(*info.mpLangResProxy, defaultPause));
        // Infos, timings and starts must stay parallel, since the loop below reads all three by
        // one index; ComputeLineStarts returns one start per timing, lines without text included.
        // The gaps are random, so two builds of the same lines can differ.
        starts = ComputeLineStarts(timings, &SharedRandomUnit);
        for (size_t i = 0; i < infos.size(); ++i) BindLine(*chore, infos[i], starts[i], timings[i].mLength);
    }
    // The style-guide entries of the local map live only for this build.
    if (infosOut) {
        *infosOut = infos;
        // Only pointers into the local map are cleared, as it ends with this call. Those into the
        // overrides or the cache remain and live as long as that map's entries.
        for (LineInfo& info : *infosOut)
            for (auto& [name, reference] : local)
                if (info.mpStyleGuideRef == &reference) info.mpStyleGuideRef = nullptr;
    }
    if (startsOut) *startsOut = starts;
    return true;
}

// Walks the lines with a running time t. Example: line A of length 2 with a mid pause of 1 starts
// at 0 and ends at 2; B, of length 3 without pauses, starts at 2 + 1 = 3 and ends at 6; C has no
// pause before it, so with a random value of 0.5 it starts at 6 + 0.25 + 0.05 = 6.3.
std::vector<float> DialogExchange::ComputeLineStarts(const std::vector<LineTiming>& lines, float (*random)()) {
    std::vector<float> starts;
    starts.reserve(lines.size());
    float t = 0.0f;
    float previousStart = 0.0f;
    float carried = 0.0f;
    bool hasCarried = false;
    bool first = true;
    for (const LineTiming& line : lines) {
        float startPause = 0.0f;
        float midPause = 0.0f;
        // Flags are kept beside the sums because a pause of length 0 still counts as a pause and
        // suppresses the random gap.
        bool hasStart = false;
        bool hasMid = false;
        for (const auto& [position, length] : line.mPauses) {
            if (std::fabs(position) <= 1e-6f) {
                startPause += length;
                hasStart = true;
            } else {
                midPause += length;
                hasMid = true;
            }
        }
        if (!line.mbHasText) {
            // Gets the current time but changes nothing else, so a carried pause waits for the
            // next line that has text.
            starts.push_back(t);
            continue;
        }
        if (hasStart || hasCarried) {
            t += hasStart ? startPause + carried : carried;
            // Negative pauses can pull a line back over the one before. The floor keeps its start
            // at least 0.011 after the previous start, or at 0 for the first line, so starts stay
            // in order among lines with text.
            const float minimum = previousStart + (first ? 0.0f : 0.011f);
            if (minimum - t >= 0.0f) t = minimum;
        } else if (!first) {
            // A null random source counts as 0.5, a fixed gap of 0.3. The first line gets no gap.
            t += 0.25f + 0.1f * (random ? random() : 0.5f);
        }
        previousStart = t;
        starts.push_back(t);
        // Overwritten for each line with text, so a mid pause reaches just the next one.
        carried = hasMid ? midPause : 0.0f;
        hasCarried = hasMid;
        t += line.mLength;
        first = false;
    }
    return starts;
}

namespace {

// The elements hold ids, not lines, so the default pass cannot reach the lines. They are visited
// here on request, while the notes are a reflected member of the exchange itself.
int32_t DialogExchangeCollectTyped(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                   void* userData) {
    CollectTypedDefault(object, type, member, userData);
    auto* exchange = static_cast<DialogExchange*>(object);
    auto* collector = static_cast<TypedObjectCollector*>(userData);
    if (collector->mFlags & TypedObjectCollector::eDescendIntoChildren)
        for (int32_t i = 0, n = exchange->GetNumLines(); i < n; ++i)
            if (DialogLine* line = exchange->GetLine(i))
                MetaPerformOperation(line, TypeDescriptionOf<DialogLine>(), nullptr, MetaOperation_CollectTyped,
                                     userData);
    return eMetaOp_Succeed;
}

} // namespace

void MetaTypeSetUp<DialogExchange::ExchangeElem>::Describe(MetaTypeBuilder<DialogExchange::ExchangeElem>& b) {
    b.Member("mID", &DialogExchange::ExchangeElem::mID);
    b.Member("mType", &DialogExchange::ExchangeElem::mType, MetaMemberFlag_EnumValue);
}

// The style guide cache and the cached id are not described: both are run-time state that
// CollectStyleGuides and CacheID fill.
void MetaTypeSetUp<DialogExchange>::Describe(MetaTypeBuilder<DialogExchange>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DialogExchange>::kTable);
    b.Base<DialogBase>();
    b.Member("mElems", &DialogExchange::mElems);
    b.Member("mBranchLink", &DialogExchange::mBranchLink);
    b.Member("mEnterScript", &DialogExchange::mEnterScript);
    b.Member("mExitScript", &DialogExchange::mExitScript);
    b.Member("mDispTextProxy", &DialogExchange::mDispTextProxy);
    b.Member("mExitTrigger", &DialogExchange::mExitTrigger);
    b.Member("mhChore", &DialogExchange::mhChore);
    b.Member("mhTexture", &DialogExchange::mhTexture);
    b.Member("mNotes", &DialogExchange::mNotes);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
    b.Operation(MetaOperation_CollectTyped, &DialogExchangeCollectTyped);
}
