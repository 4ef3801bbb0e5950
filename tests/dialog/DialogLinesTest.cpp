// Localized texts of the older dialogs: the text reference, exchanges of lines and notes, the uses of
// language ids across a resource, export rows, the acting-command report and the timing of a chore's lines.

#include "dialog/DialogTestSupport.h"

#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "resource/TestFolder.h"

#include <string>
#include <vector>

namespace dialogtest {
namespace {

TEST_F(DialogTest, ATextReferenceCopiesItsLineAndKeepsTheCopyOnceDetached) {
    LanguageResourceProxy none;
    EXPECT_FALSE(none.HasLanguageResource());
    EXPECT_TRUE(none.GetText(false).empty());
    EXPECT_TRUE(none.GetAnimation().IsEmpty()) << "no database: nothing changes";

    Text(5, "Guard", "Halt!", true);
    LanguageResourceProxy proxy;
    proxy.mLangID = 5;
    // With false the answer comes from the fields held in the reference; with true they are first
    // filled from the database.
    EXPECT_TRUE(proxy.GetText(false).empty()) << "nothing is copied until asked";
    EXPECT_EQ(proxy.GetText(true), "Halt!");
    // Asking for the text with true filled the other fields too, so the prefix is there without
    // another refresh.
    EXPECT_EQ(proxy.GetPrefix(false), "Guard");
    EXPECT_TRUE(proxy.GetShared());
    LanguageResourceProxy copy = proxy;
    EXPECT_EQ(copy.GetText(false), "Halt!") << "a copy takes the cached fields";

    proxy.Detach();
    EXPECT_EQ(proxy.mLangID, -1);
    // The result is compared with the whole of eDetached instead of being tested for non-zero, so
    // every bit of that value has to be set.
    EXPECT_EQ(proxy.GetDetachFlags() & LanguageResourceProxy::eDetached, LanguageResourceProxy::eDetached);
    // The line changes after one reference was detached and the other was not. The detached one
    // keeps "Halt!", while the copy still holds id 5 and takes over "Changed" when refreshed.
    Database().FindResource(5)->mText = "Changed";
    EXPECT_EQ(proxy.GetText(false), "Halt!");
    EXPECT_EQ(proxy.GetLanguageResource(), nullptr);
    EXPECT_EQ(copy.GetText(true), "Changed");

    copy.mLangID = 77; // a line the database lacks: the copy empties
    EXPECT_TRUE(copy.GetText(true).empty());
    // The failed lookup clears all the held fields and not just the text, so the old prefix does
    // not stay behind next to an empty line.
    EXPECT_TRUE(copy.GetPrefix(false).empty());

    // A reference read from a file holds only its id and shows its line right after loading.
    DialogLine line(&mResource);
    line.mUID = 1;
    line.mLangResProxy.mLangID = 5;
    DialogLine read;
    MetaClassDescription* type = TypeDescriptionOf<DialogLine>();
    ASSERT_EQ(ReadObject(WriteObject(&line, type), &read, type), eMetaOp_Succeed);
    EXPECT_EQ(read.mLangResProxy.mLangID, 5);
    // Asking with false adds no refresh, so the text must have been filled during the load itself.
    // It is the changed one because the file held only the id.
    EXPECT_EQ(read.mLangResProxy.GetText(false), "Changed");
}

TEST_F(DialogTest, ExchangesCountOnlyLinesAndEmptyLinesAndNotesTogether) {
    DialogItem* item = NewDialog()->GetBranch(0)->AddNewItem();
    DialogExchange* notes = item->AddNewExchange();
    notes->AddNote();
    notes->AddNote();
    // Notes are elements of the exchange but not lines, so two of them still give a line count of
    // 0 and no display text.
    EXPECT_EQ(notes->GetNumLines(), 0);
    EXPECT_EQ(notes->GetDisplayText(true), "");
    EXPECT_TRUE(notes->RemoveLastNote());
    EXPECT_EQ(notes->mNotes.mNotes.size(), 1u);

    Text(1, "A", "one");
    Text(2, "B", "two");
    Text(3, "C", "three");
    Text(4, "", "own");
    DialogExchange* mixed = item->AddNewExchange();
    mixed->AddNote();
    mixed->AddNewLine()->mLangResProxy.mLangID = 1;
    mixed->AddNote();
    mixed->AddNewLine()->mLangResProxy.mLangID = 2;
    mixed->AddNewLine()->mLangResProxy.mLangID = 3;
    mixed->AddNote();
    ASSERT_EQ(mixed->GetNumLines(), 3);
    EXPECT_EQ(mixed->GetLine(1)->mLangResProxy.mLangID, 2);
    EXPECT_EQ(mixed->GetLine(3), nullptr);
    EXPECT_EQ(mixed->GetDisplayText(true), "one") << "no text of its own: the first line's";
    // Id 4 belongs to the exchange itself. It takes over the display text, and it must not appear
    // among the ids collected below, where the exchange's own text is skipped.
    mixed->mDispTextProxy.mLangID = 4;
    EXPECT_EQ(mixed->GetDisplayText(true), "own");

    // Only the lines' ids, in line order, with skip-own and recurse.
    DArray<int> ids;
    mixed->CollectLangResIDs(ids, true, true);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{1, 2, 3}));

    // The pointer is kept to show that removing an earlier line shifts the third one down and does
    // not create it again.
    const DialogLine* third = mixed->GetLine(2);
    // The index counts lines, so this removes the line with id 2 and leaves the notes around it.
    // Six elements become five, and the line with id 3 moves from index 2 to 1.
    mixed->RemoveLine(1);
    ASSERT_EQ(mixed->GetNumLines(), 2);
    EXPECT_EQ(mixed->GetLine(1), third);
    EXPECT_EQ(mixed->mElems.GetSize(), 5);
    // An index past the last line is ignored.
    mixed->RemoveLine(7);
    EXPECT_EQ(mixed->GetNumLines(), 2);

    const size_t lines = mResource.mResLines.size();
    // The elements move and nothing is copied, so the resource's line count stays and the source
    // ends up empty. The receiver had a note of its own but holds just the five taken elements
    // afterwards: its former content is replaced, not added to.
    notes->TakeElemsFrom(*mixed);
    EXPECT_EQ(notes->GetNumLines(), 2);
    EXPECT_EQ(notes->mElems.GetSize(), 5);
    EXPECT_EQ(mixed->mElems.GetSize(), 0);
    EXPECT_EQ(mResource.mResLines.size(), lines);

    notes->RemoveChildren();
    EXPECT_EQ(notes->mElems.GetSize(), 0);
    EXPECT_TRUE(notes->mNotes.mNotes.empty());
    // Removing the children also takes their two lines out of the resource, which is where the
    // lines are kept.
    EXPECT_EQ(mResource.mResLines.size(), lines - 2);
}

TEST_F(DialogTest, LanguageIdUsesAreCountedRenumberedAndDetachedOverTheWholeResource) {
    Text(5, "A", "five");
    Text(6, "B", "six");
    DialogItem* item = NewDialog()->GetBranch(0)->AddNewItem();
    item->mDispTextProxy.mLangID = 5;
    DialogExchange* exchange = ExchangeWithLines(*item, {5, 6});
    DialogText* text = nullptr;
    mResource.CreateNamedText(String("sign"), &text);
    text->mLangResProxy.mLangID = 6;
    // The uses are spread over an item, two lines and a named text. Id 5 is used by the item and
    // the first line, id 6 by the second line and the named text. The id -1 counts as no use,
    // since a detached reference holds it.
    const struct {
        int32_t id;
        int32_t uses;
    } cases[] = {{5, 2}, {6, 2}, {7, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(mResource.GetLanguageResourceReferenceCount(c.id), c.uses) << c.id;
    EXPECT_EQ(DialogResource::CountLangResUses(mResource.mResItems, 5), 1);
    EXPECT_EQ(DialogResource::CountLangResUses(mResource.mResLines, 5), 1);
    // A named text shows its name, although its reference leads to a line that reads "six".
    EXPECT_EQ(text->GetDisplayText(true), "sign");

    // The first argument is the id to replace and the second the new one. Nothing uses 99, so the
    // counts stay as they were.
    mResource.RemapLanguageResourceID(99, 5);
    EXPECT_EQ(mResource.GetLanguageResourceReferenceCount(5), 2);
    mResource.RemapLanguageResourceID(6, 5);
    EXPECT_EQ(text->mLangResProxy.mLangID, 5);
    EXPECT_EQ(exchange->GetLine(1)->mLangResProxy.mLangID, 5);
    // The two uses of 6 join the two of 5. The merge cannot be undone by mapping back, since the
    // ids no longer tell which was which.
    EXPECT_EQ(mResource.GetLanguageResourceReferenceCount(5), 4);
    EXPECT_EQ(exchange->GetLine(0)->RemapLangResID(3, 4), 5) << "another id: unchanged, the current one answered";

    // The held fields are filled before baking, because a detached reference answers from them and
    // no longer from the database.
    exchange->GetLine(0)->mLangResProxy.GetText(true);
    mResource.BakeLanguageResources();
    Database().FindResource(5)->mText = "changed";
    EXPECT_EQ(exchange->GetLine(0)->mLangResProxy.GetText(false), "five");
    // Baking leaves no reference with an id, so the count drops from 4 to 0.
    EXPECT_EQ(mResource.GetLanguageResourceReferenceCount(5), 0);
}

TEST_F(DialogTest, ExportRowsCutAndListTheCommandsTheOptionsName) {
    // The first text has one command of each kind plus {STOP}, which is neither ACT nor LOOK. The
    // second opens a brace and a bracket and closes neither.
    Text(7, "Guard", "Halt {ACT wave} [sighs] {LOOK door} {STOP} there", true);
    Text(8, "Guard", "Oops {ACT never closes [and", false);
    DialogExportOptions none;
    DialogExportOptions removeBoth;
    removeBoth.mbRemoveActCommands = removeBoth.mbRemoveLookCommands = true;
    DialogExportOptions removeAct;
    removeAct.mbRemoveActCommands = true;
    DialogExportOptions directions;
    directions.mbRemoveStageDirections = true;
    DialogExportOptions lists;
    lists.mbListActCommands = lists.mbListLookCommands = lists.mbListStageDirections = true;
    lists.mbCheckVoiceFile = true;
    DialogExportOptions agents;
    agents.mbOnlyAgentSpeakers = true;
    const std::string head = "7\ttalk.dlg\tGuard\t";
    // Cutting leaves the spaces on both sides. With ACT and LOOK both removed {STOP} goes as well,
    // hence three spaces before "there"; with ACT alone it stays. Row numbers are padded to six
    // digits, but 1234567 is not shortened. Lists follow as directions, ACT, LOOK and then the
    // voice column, each keeping its tab when empty. Unclosed commands are neither cut nor listed.
    const struct {
        int32_t id;
        DialogExportOptions options;
        int32_t row;
        std::string expected;
    } cases[] = {
        {7, none, 42, head + "Halt {ACT wave} [sighs] {LOOK door} {STOP} there\t000042\ttrue"},
        {7, removeBoth, 42, head + "Halt  [sighs]   there\t000042\ttrue"},
        {7, removeAct, 1, head + "Halt  [sighs] {LOOK door} {STOP} there\t000001\ttrue"},
        {7, directions, 1234567, head + "Halt {ACT wave}  {LOOK door} {STOP} there\t1234567\ttrue"},
        {7, lists, 3, head + "Halt {ACT wave} [sighs] {LOOK door} {STOP} there\t000003\ttrue\t[sighs]\t{ACT wave}"
                             "\t{LOOK door}\t"},
        {8, lists, 3, "8\ttalk.dlg\tGuard\tOops {ACT never closes [and\t000003\tfalse\t\t\t\t"},
        {8, removeBoth, 3, "8\ttalk.dlg\tGuard\tOops {ACT never closes [and\t000003\tfalse"},
        {7, agents, 3, ""},
    };
    DialogLine* line = ExchangeWithLines(*NewDialog()->GetBranch(0)->AddNewItem(), {7})->GetLine(0);
    for (const auto& c : cases) {
        // Only the id changes between cases and no refresh is made here, so the row has to fetch
        // the line's current text by itself.
        line->mLangResProxy.mLangID = c.id;
        // The old content must not survive. It is replaced by the new row, or cleared when the
        // speaker has no agent and the row is left out.
        String row("stale");
        line->GetExportRow(row, c.row, 6, c.options);
        EXPECT_EQ(std::string(row), c.expected);
    }
}

TEST_F(DialogTest, TheActingReportListsEveryCommandThatDoesNotParse) {
    Text(1, "Guard", "Halt {wave wildly} and {glare}!");
    Text(2, "Guard", "Plain words");
    Text(3, "Guard", "An open {brace");
    Text(4, "Guard", "Wait {pause 1.5} for it {stop}");
    Text(5, "Guard", "{pause} then {wave wildly}");
    const std::string header = "The following acting commands failed to parse:\n" + std::string(53, '-') + "\n";
    // Text 5 shows that {pause} parses even without a number, so just the second command is
    // listed. The open brace in text 3 makes no command and therefore no failure.
    const struct {
        int32_t id;
        bool ok;
        std::string report;
    } cases[] = {
        {1, false, header + "- wave wildly\n- glare\n"},
        {2, true, ""},
        {3, true, ""},
        {4, true, ""},
        {5, false, header + "- wave wildly\n"},
    };
    DialogLine line(&mResource);
    for (const auto& c : cases) {
        line.mLangResProxy.mLangID = c.id;
        // Setting the id does not change the text already held, so the reference is refreshed to
        // bring in this case's line.
        line.mLangResProxy.Refresh();
        // The report is emptied even when everything parses, as the cases that expect an empty
        // string show.
        String report("stale");
        EXPECT_EQ(line.CheckActingCommands(report), c.ok) << c.id;
        EXPECT_EQ(std::string(report), c.report);
    }
}

TEST_F(DialogTest, AChoreBuildSkipsActionActorsAndFindsEachSpeakersAgentAndStyleGuide) {
    auto* cast = EngineNew<ActorAgentMapper>();
    cast->mActorAgentMap.SetKeyValue<String>(Symbol("Guard"), String("guard_agent"), true);
    // An action actor's lines are left out of the build altogether, unlike those of a speaker who
    // merely has no agent.
    cast->mActionActors.insert(String("Narrator"));
    HandleObjectInfoTable::CreateForObject(cast, TypeDescriptionOf<ActorAgentMapper>(), true, Symbol("cast.aam"));
    Preferences().SetKeyValue<String>(Symbol("Actor to Agent Map"), String("cast.aam"), true);
    Text(1, "Guard", "Halt.");
    Text(2, "Narrator", "He halts.");
    Text(3, "Stranger", "Who?");
    Text(4, "Guard", "You.");
    DialogExchange* exchange = ExchangeWithLines(*NewDialog()->GetBranch(0)->AddNewItem(), {1, 2, 3, 4});
    // As loaded lines are: their copies filled.
    for (int32_t i = 0; i < 4; ++i) exchange->GetLine(i)->mLangResProxy.Refresh();

    std::vector<DialogExchange::LineInfo> infos;
    // Without a chore, or with one that does not load, the build answers false and adds no line
    // infos.
    EXPECT_FALSE(exchange->BuildChore(nullptr, &infos)) << "no chore";
    exchange->mhChore = Handle<Chore>("missing.chore");
    EXPECT_FALSE(exchange->BuildChore(nullptr, &infos));
    EXPECT_TRUE(infos.empty());

    exchange->mhChore = LoadedChore("talk.chore");
    Chore* chore = exchange->mhChore.GetObject();
    // This agent is there to be removed. The single agent counted after the build shows that old
    // content was cleared first.
    chore->AddAgent(String("stale_agent"));
    StyleGuideRef guard;
    guard.mhStyleGuide = Handle<StyleGuide>("stern.style");
    DialogStyleGuideMap overrides;
    // The map is keyed by speaker name here, since the build looks up a guide for whoever speaks
    // the line.
    overrides.emplace(String("Guard"), guard);
    std::vector<float> starts;
    ASSERT_TRUE(exchange->BuildChore(&overrides, &infos, &starts));
    ASSERT_EQ(infos.size(), 3u) << "the action actor's line has none";
    const char* expectedAgents[] = {"guard_agent", "", "guard_agent"};
    for (size_t i = 0; i < infos.size(); ++i) EXPECT_EQ(infos[i].mAgentName, expectedAgents[i]) << i;
    // The info points into the caller's map and holds no copy, so the map has to outlive the
    // infos. The same goes for the line's reference checked below.
    EXPECT_EQ(infos[0].mpStyleGuideRef, &overrides[String("Guard")]);
    EXPECT_EQ(infos[1].mpStyleGuideRef, nullptr) << "no style guide loads for the stranger";
    EXPECT_EQ(infos[2].mpLangResProxy, &exchange->GetLine(3)->mLangResProxy);
    // Agent names are compared without regard to case. The action actor is absent because its line
    // has no info.
    EXPECT_TRUE(DialogExchange::LineInfosHaveAgent(infos, String("GUARD_AGENT")));
    EXPECT_FALSE(DialogExchange::LineInfosHaveAgent(infos, String("narrator")));
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0], 0.0f);
    // Each start lies at least the smallest gap of 0.25 seconds after the one before, whatever
    // random value was drawn.
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 0.25f) << i;

    // The chore was emptied; the guard's agent, bound to its speaker, plays each of its lines from its start.
    ASSERT_EQ(chore->GetNumAgents(), 1);
    Ptr<ChoreAgent> agent = chore->GetAgent(0);
    EXPECT_EQ(std::string(agent->GetAgentName()), "guard_agent");
    EXPECT_EQ(std::string(agent->mAABinding.mActorName), "Guard");
    ASSERT_EQ(chore->GetNumResources(), 2) << "the stranger has no agent to play on";
    ASSERT_EQ(agent->GetNumResources(), 2);
    // A resource is named after the language id, as in "4.langres", and not after the line's
    // index. The second entry takes starts[2], because starts follow the infos and the stranger's
    // line stands between the guard's two.
    const struct {
        const char* name;
        float start;
        int32_t line;
    } lines[] = {{"1.langres", starts[0], 0}, {"4.langres", starts[2], 3}};
    EXPECT_GT(starts[2], 0.0f) << "the second block starts later than 0";
    for (int32_t i = 0; i < 2; ++i) {
        // The agent holds indexes into the chore's resource list, so a resource is reached through
        // both.
        Ptr<ChoreResource> resource = chore->GetResource(agent->GetResourceIndex(i));
        EXPECT_EQ(resource->mResName, Symbol(lines[i].name));
        ASSERT_EQ(resource->mBlocks.GetSize(), 1);
        const float length = exchange->GetLine(lines[i].line)->mLangResProxy.GetLanguageResource()->GetLength();
        EXPECT_GT(length, 0.0f);
        EXPECT_EQ(resource->mBlocks[0].mStartTime, lines[i].start) << lines[i].name;
        EXPECT_EQ(resource->mBlocks[0].mEndTime, lines[i].start + length) << lines[i].name << ": the line's length on";
        EXPECT_GE(chore->mLength, resource->mBlocks[0].mEndTime);
    }

    // Only agent speakers: the stranger's row is empty, the guard's is not.
    DialogExportOptions agents;
    agents.mbOnlyAgentSpeakers = true;
    String row;
    exchange->GetLine(2)->GetExportRow(row, 1, 6, agents);
    EXPECT_TRUE(row.empty());
    exchange->GetLine(0)->GetExportRow(row, 1, 6, agents);
    EXPECT_EQ(std::string(row), "1\ttalk.dlg\tGuard\tHalt.\t000001\tfalse");
}

// The voice column through the running resource system, with a folder of voices below the root.
class DialogVoiceTest : public MetaRegistered {
protected:
    // The order matters: the voice file is written before its folder is mounted, and the resource
    // system runs before the location is made and hung below the root. The database is registered
    // under its name before it is made current, as it is chosen by that name.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(mFolder.Ok());
        mFolder.Write("7.wav", "RIFF"); // folders are listed when mounted
        ASSERT_TRUE(ResourceSystem::Initialize());
        mLocation = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Voices>/"),
                                                                     String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mLocation);
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("<Voices>"), 10, mLocation.Get()));
        mpDatabase = EngineNew<LanguageDatabase>();
        HandleObjectInfoTable::CreateForObject(mpDatabase, TypeDescriptionOf<LanguageDatabase>(), true,
                                               Symbol("voices.langdb"));
        LanguageDatabase::SetCurrent(String("voices.langdb"));
    }
    void TearDown() override {
        LanguageDatabase::ReleaseCurrent();
        LanguageDatabase::RestoreLocale();
        HandleBase record = HandleObjectInfoTable::Find(ResourceAddress("voices.langdb"));
        // The handle record outlives this database, so its pointer is cleared before the object is
        // deleted. Otherwise a later lookup by name could reach freed memory.
        if (record.GetHandleObjectInfo()) record.GetHandleObjectInfo()->mpObject.store(nullptr);
        EngineDelete(mpDatabase);
        // The test's reference to the location is given up before the system that the location
        // belongs to shuts down.
        mLocation = nullptr;
        ResourceSystem::Shutdown();
        MetaRegistered::TearDown();
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
    LanguageDatabase* mpDatabase = nullptr;
};

TEST_F(DialogVoiceTest, TheVoiceColumnSaysWhetherALocationHoldsTheLinesVoice) {
    // Both lines have the same speaker and text. The folder holds 7.wav and nothing for 8, so the
    // voice column is the one thing that can differ apart from the id.
    for (int32_t id : {7, 8}) {
        LanguageResource& text = mpDatabase->mLanguageResources[id];
        text.mId = id;
        text.mPrefix = "Guard";
        text.mText = "Halt.";
    }
    DialogResource resource;
    resource.mName = "talk.dlg";
    DialogLine line(&resource);
    DialogExportOptions voice;
    voice.mbCheckVoiceFile = true;
    // The column is present in both rows: "EXISTS" when a voice is found, and empty after its tab
    // when not.
    const struct {
        int32_t id;
        const char* expected;
    } cases[] = {{7, "7\ttalk.dlg\tGuard\tHalt.\t000001\tfalse\tEXISTS"},
                 {8, "8\ttalk.dlg\tGuard\tHalt.\t000001\tfalse\t"}};
    for (const auto& c : cases) {
        line.mLangResProxy.mLangID = c.id;
        String row;
        line.GetExportRow(row, 1, 6, voice);
        EXPECT_EQ(std::string(row), c.expected);
    }
}

// These two stand in for the random source at the ends of its range from 0 up to 1, which makes
// the gaps predictable: 0.25 seconds at the low end and 0.35 at the high one.
float RandomLow() { return 0.0f; }
float RandomHigh() { return 0.999999f; }

TEST(DialogLineTiming, GapsOfAQuarterToAThirdOfASecondUnlessPausesTakeTheirPlace) {
    using Timing = DialogExchange::LineTiming;
    // The fields are the length in seconds, the pauses as pairs of position and duration, and
    // whether the line takes up time at all.
    const Timing plain{2.0f, {}, true};
    // A pause at 0 delays its own line and a later one delays the next; between two lines either
    // replaces the random gap. With pauses of 0.4 and 0.1 the second line starts at 2 + 0.4 + 0.1
    // = 2.5. After an opening pause of 1 the next starts at 1 + 2 + 0.25 = 3.25. A line marked
    // false starts at 2 without a gap, and its 5 seconds are not counted, so the next starts at
    // 2.25.
    const struct {
        std::vector<Timing> lines;
        float (*random)();
        std::vector<float> starts;
    } cases[] = {
        {{plain, Timing{1.0f, {}, true}}, &RandomLow, {0.0f, 2.25f}},
        {{plain, Timing{1.0f, {}, true}}, &RandomHigh, {0.0f, 2.35f}},
        {{plain, Timing{1.0f, {{0.0f, 0.5f}}, true}}, &RandomHigh, {0.0f, 2.5f}},
        {{Timing{2.0f, {{0.5f, 0.4f}}, true}, Timing{1.0f, {}, true}}, &RandomHigh, {0.0f, 2.4f}},
        {{Timing{2.0f, {{0.5f, 0.4f}}, true}, Timing{1.0f, {{0.0f, 0.1f}}, true}}, &RandomHigh, {0.0f, 2.5f}},
        {{Timing{2.0f, {{0.0f, 1.0f}}, true}, plain}, &RandomLow, {1.0f, 3.25f}},
        {{plain, Timing{5.0f, {}, false}, plain}, &RandomLow, {0.0f, 2.0f, 2.25f}},
    };
    for (const auto& c : cases) {
        const std::vector<float> starts = DialogExchange::ComputeLineStarts(c.lines, c.random);
        ASSERT_EQ(starts.size(), c.starts.size());
        // The starts are sums of floats and the high random value is just under 1, so they are
        // compared with a small tolerance.
        for (size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], c.starts[i], 1e-4f) << i;
    }
}

} // namespace
} // namespace dialogtest
