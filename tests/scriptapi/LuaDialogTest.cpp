// The older dialog system from scripts: running, continuing, waiting for and stopping dialogs, steering
// them, following their items and choices, hooking the dialog UI, and reading resources without a run.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dialog/DialogBranch.h"
#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/dlg/model/DlgSystem.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/resource/EnginePreferences.h"

#include <fstream>
#include <sstream>
#include <string>

namespace luadialogtest {

using scripttest::ScriptTest;

// Runs the older dialog system from scripts on a small resource, "run.dlg", that the fixture
// builds in memory with one dialog called "greeting". Tests add choices, branches, solo items and
// exchanges through the helpers, start runs by script, and move them on with Frame, because a run
// only starts at the next update. Answers are read by script and checked against the DialogManager
// where a script cannot see the state. The manager, the UI hooks, the preferences and the language
// database are shared by the whole process, so TearDown puts them back.
class LuaDialogTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Run ids count up from here, which lets the tests write the first run as 1 and the second
        // as 2.
        DialogManager::mNextId = 1;
        DialogManager::mBehaviorFlags = 0;
        mpTalk = EngineNew<DialogResource>();
        mpTalk->mName = "run.dlg";
        // Registering the resource under its file name is what lets scripts find 'run.dlg' without
        // a file on disk.
        HandleObjectInfoTable::CreateForObject(mpTalk, TypeDescriptionOf<DialogResource>(), true, Symbol("run.dlg"));
        mpDialog = mpTalk->NewDialog();
        mpDialog->mName = "greeting";
        // A new dialog already has its start branch, named START; the tests add their choices to
        // it.
        mpStart = mpDialog->GetStartBranch();
    }
    void TearDown() override {
        // The running instances go first, while the resource, callbacks and manager state they
        // work with are still in place. Resetting the id and flags again keeps them from reaching
        // tests of other fixtures.
        DialogManager::DeleteAllInstances();
        PlaybackController::KillAll();
        DialogUI::Reset();
        DialogManager::ClearRuntimeState();
        DialogManager::mBehaviorFlags = 0;
        DialogManager::mNextId = 1;
        DialogManager::SetChoreAgentRemap(Map<String, String>());
        DialogManager::SetExchangeRepeatedFunction(String());
        *GetTimedTextFlags() = 0;
        // Only a test that called Database made one current, so only then is there something to
        // release.
        if (mpDatabase) LanguageDatabase::ReleaseCurrent();
        EnginePreferences().Clear();
        ScriptTest::TearDown();
    }

    // Dialogs are updated before script threads, so a thread waiting for a dialog can go on in the
    // same frame in which that dialog ends.
    void Frame() {
        DialogManager::Update();
        ScriptManager::Update(0.1f);
    }
    // Adds a selectable item to the branch. Scripts number choices from 1 in the order they are
    // added.
    DialogItem* Choice(DialogBranch* branch, const char* name) {
        DialogItem* item = Unique(branch->AddNewItem());
        item->mName = name;
        return item;
    }
    // Gives an element an id of its own, the first being 1001. Lookups by id go through several
    // tables, so elements sharing an id could be taken for one another. It returns its argument so
    // that it can wrap the call that creates the element.
    template <class T>
    T* Unique(T* element) {
        element->mUID = ++mLastUID;
        return element;
    }
    // Adds a further branch to the "greeting" dialog; script calls reach it by this name.
    DialogBranch* Branch(const char* name) {
        DialogBranch* branch = mpDialog->AddNewBranch();
        branch->mName = name;
        return branch;
    }
    DialogItem* SoloItem(const char* name) {
        DialogItem* item = Unique(mpTalk->NewSoloItem());
        item->mName = name;
        return item;
    }
    // Registers an empty chore under the name, so a handle to that name loads without a file. Any
    // name not registered here stands for a chore that is missing.
    Handle<Chore> LoadedChore(const char* name) {
        Chore* chore = EngineNew<Chore>();
        HandleObjectInfoTable::CreateForObject(chore, TypeDescriptionOf<Chore>(), true, Symbol(name));
        return Handle<Chore>(name);
    }
    // Created on first use: a test that does not call this runs without a preference set and
    // therefore sees the default behaviour.
    PropertySet& Preferences() {
        if (!mpPreferences) {
            mpPreferences = NewNamedSet("prefs.prop");
            EnginePreferences() = Handle<PropertySet>(Symbol("prefs.prop"));
        }
        return *mpPreferences;
    }
    // Created on first use and made the current database, so texts refer to its entries by id. The
    // pointer left here also tells TearDown that there is one to release.
    LanguageDatabase& Database() {
        if (!mpDatabase) {
            mpDatabase = EngineNew<LanguageDatabase>();
            HandleObjectInfoTable::CreateForObject(mpDatabase, TypeDescriptionOf<LanguageDatabase>(), true,
                                                   Symbol("english.langdb"));
            LanguageDatabase::SetCurrent(String("english.langdb"));
        }
        return *mpDatabase;
    }
    // The argument is script text, not a number: by default it is the global `id` that the tests
    // assign from DialogRun.
    std::string Choices(const char* id = "id") {
        return Eval(std::string("DialogGetNumChoices(") + id + ")");
    }
    // Names the branch on top of the run's active dialog. It answers "-" when any link is missing:
    // no such run, a run that has not started, or no branch.
    std::string TopBranch(int32_t id) {
        DialogInstance* instance = DialogManager::FindDialogInstance(id);
        DialogDialogInstance* dialog = instance ? instance->GetActiveDialogInstance() : nullptr;
        DialogBranchInstance* top = dialog ? dialog->TopBranchInstance() : nullptr;
        return top ? top->mpElement->mName.c_str() : "-";
    }

    DialogResource* mpTalk = nullptr;
    DialogDialog* mpDialog = nullptr;
    DialogBranch* mpStart = nullptr;
    PropertySet* mpPreferences = nullptr;
    LanguageDatabase* mpDatabase = nullptr;
    uint32_t mLastUID = 1000;
};

TEST_F(LuaDialogTest, RunsStartOnTheNextUpdateAndBadNamesOrResourcesAnswerMinusOne) {
    // A solo item and a dialog now share a name apart from case, so 'both' does not say which is
    // meant and the run is refused.
    SoloItem("both");
    mpTalk->NewDialog()->mName = "Both";
    const struct {
        const char* call;
        const char* answer;
    } failures[] = {
        {"DialogRun('run.dlg', 'nobody')", "-1"},
        {"DialogRun('run.dlg', 'both')", "-1"},
        {"DialogRun('missing.dlg', 'greeting')", "-1"},
        {"DialogRun('run.dlg')", "-1"},
        {"DialogIsRunning()", "false"},
        {"DialogGetCurrentID()", "nil"},
        {"DialogContinue(999, 'greeting')", "false"},
        {"DialogStop(999)", "false"},
        {"DialogJumpToBranch(nil, 'START')", "false"},
        {"DialogGetNumChoices(999)", "-1"},
        {"DialogGetInstanceActiveDlgName(999)", ""},
        {"DialogLineIsRunning()", "false"},
    };
    // Nothing has been started yet, so ids such as 999 name no run. The functions differ in how
    // they say so: -1, false, nil or an empty text.
    for (const auto& f : failures) EXPECT_EQ(Eval(f.call), f.answer) << f.call;

    Choice(mpStart, "ask");
    ASSERT_TRUE(Run("id = DialogRun('run.dlg', 'greeting')"));
    // The failed runs above used up no ids; the first one that succeeds gets 1.
    EXPECT_EQ(Eval("id"), "1");
    EXPECT_EQ(Eval("DialogIsRunning()"), "true") << "a dialog that only waits to start counts";
    EXPECT_EQ(Eval("DialogIsRunning(id)"), "true");
    EXPECT_EQ(Eval("DialogGetCurrentID()"), "nil") << "not started yet";
    EXPECT_EQ(Choices(), "0") << "found while it waits to start, offering nothing yet";
    Frame();
    EXPECT_EQ(Eval("DialogGetCurrentID()"), "1");
    EXPECT_EQ(Choices(), "1");
    EXPECT_EQ(Eval("DialogGetInstanceActiveDlgName(id)"), "greeting");

    mLines.clear();
    // Continuing with the dialog that is already playing succeeds without restarting it, and the
    // name matches in any case.
    EXPECT_EQ(Eval("DialogContinue(id, 'GREETING')"), "true") << "the dialog it already plays";
    Frame();
    EXPECT_EQ(Choices(), "1") << "nothing changed";
    EXPECT_EQ(TopBranch(1), "START");
}

TEST_F(LuaDialogTest, AStopBeforeTheStartMeansItNeverStartsAndJumpsSetBranchesAndRemapsSteerRuns) {
    Choice(mpStart, "ask");
    Choice(Branch("other"), "wave");
    // The callback counts begun branches, so a count of 0 later proves that the stopped run never
    // reached its start branch.
    ASSERT_TRUE(Run("began = 0 function Began(id) began = began + 1 end DialogUISetBranchBeginCallback('Began')"));
    ASSERT_TRUE(Run("id = DialogRun('run.dlg', 'greeting')"));
    EXPECT_EQ(Eval("DialogStop(id)"), "true");
    Frame();
    EXPECT_EQ(Eval("DialogIsRunning(id)"), "false");
    EXPECT_EQ(Eval("began"), "0") << "it never started";

    // The stopped run kept id 1, so this one is 2, the number used in the checks below.
    ASSERT_TRUE(Run("id = DialogRun('run.dlg', 'greeting')"));
    Frame();
    EXPECT_EQ(Eval("DialogJumpToBranch(nil, '')"), "false");
    EXPECT_EQ(TopBranch(2), "START");
    // With nil for the id the call means the current dialog. An empty branch name, tried above, is
    // refused.
    EXPECT_EQ(Eval("DialogJumpToBranch(nil, 'other')"), "true");
    Frame();
    EXPECT_EQ(TopBranch(2), "other") << "choices waiting: the jump happens at the next update";
    EXPECT_EQ(Eval("DialogGetChoiceName(id, 1)"), "wave");
    // Unlike the jump, this takes effect at once: the top branch has changed without a frame in
    // between. The second call, without arguments, leaves it alone.
    ASSERT_TRUE(Run("DialogSetBranch(nil, 'greeting', 'START') DialogSetBranch()"));
    EXPECT_EQ(TopBranch(2), "START");

    // Arguments are read as pairs, and each call replaces the whole map. The six names give two
    // entries because 'a' occurs twice, and three names leave the map empty because they do not
    // form pairs.
    const struct {
        const char* call;
        size_t size;
    } remaps[] = {{"DialogSetChoreAgentRemap('a', 'b', 'c', 'd', 'a', 'e')", 2},
                  {"DialogSetChoreAgentRemap('a', 'b', 'c')", 0},
                  {"DialogSetChoreAgentRemap('x', 'y')", 1},
                  {"DialogSetChoreAgentRemap()", 0}};
    for (const auto& r : remaps) {
        ASSERT_TRUE(Run(r.call));
        EXPECT_EQ(DialogManager::mChoreAgentRemap.size(), r.size) << r.call;
    }
    // The last row emptied the map, so the six names are set once more to look at the value
    // itself.
    ASSERT_TRUE(Run("DialogSetChoreAgentRemap('a', 'b', 'c', 'd', 'a', 'e')"));
    EXPECT_EQ(DialogManager::mChoreAgentRemap[String("a")], "e") << "a later pair replaces";
    ASSERT_TRUE(Run("DialogSetExchangeRepeatedCallback('OnRepeated')"));
    EXPECT_EQ(DialogManager::mExchangeRepeatedFunction, "OnRepeated");
    ASSERT_TRUE(Run("DialogStopAll()"));
    Frame();
    EXPECT_EQ(Eval("DialogIsRunning()"), "false");
}

TEST_F(LuaDialogTest, TheBehaviourSettersSetTheirBitForGoodAndAnswerTheirArguments) {
    const struct {
        const char* name;
        uint32_t bit;
    } cases[] = {{"DialogSetBCEnterItemBehavior", 1},
                 {"DialogSetBCItemExecuteBehavior", 2},
                 {"DialogSetBGChoreBehaviorVersion2", 4},
                 {"DialogSetAllowDispTextForEmptyExchangesBehavior", 8}};
    // The bits add up from row to row: 1, 3, 7, then 15. A setter that cleared or replaced the
    // others would fail at the next row.
    uint32_t expected = 0;
    for (const auto& c : cases) {
        // Putting the call inside a table collects each value it returns, so "1,2" shows that both
        // arguments came back in order.
        EXPECT_EQ(Eval(std::string("table.concat({") + c.name + "(1, 2)}, ',')"), "1,2") << c.name;
        expected |= c.bit;
        EXPECT_EQ(DialogManager::mBehaviorFlags, expected) << c.name;
        ASSERT_TRUE(Run((std::string(c.name) + "()").c_str()));
        EXPECT_EQ(DialogManager::mBehaviorFlags, expected) << "a second call clears nothing";
    }
    EXPECT_EQ(Eval("table.concat({TimedTextUseCreateChores('x')}, ',')"), "x");
    EXPECT_EQ(*GetTimedTextFlags() & 1u, 1u);
    // The nil in the middle has to be counted too, which select('#', ...) does.
    EXPECT_EQ(Eval("select('#', DialogClearRuntimeState(1, nil, 3))"), "3");
}

TEST_F(LuaDialogTest, WaitingThreadsWakeWhenTheirDialogEndsOrIsStoppedAndFailedRunsYieldOnce) {
    // Choosing this item ends the dialog, which is what the waiting threads need in order to wake.
    Choice(mpStart, "bye")->mExitTrigger = 2;
    ASSERT_TRUE(Run("log = {} function Note(text) log[#log + 1] = text end"));
    // The first thread's run gets id 1, which the calls below use. The second thread's run fails
    // but still yields, while waiting for the unknown id 12345 returns straight away, so only that
    // thread has written to the log before the first frame.
    ASSERT_TRUE(Run("ThreadStart(function() DialogRunAndWait('run.dlg', 'greeting') Note('over') end)"));
    ASSERT_TRUE(Run("ThreadStart(function() DialogRunAndWait('run.dlg', 'nobody') Note('failed') end)"));
    ASSERT_TRUE(Run("ThreadStart(function() DialogWait(12345) Note('no wait') end)"));
    EXPECT_EQ(Eval("table.concat(log, ',')"), "no wait") << "a failed run still gives up its frame";
    Frame();
    EXPECT_EQ(Eval("table.concat(log, ',')"), "no wait,failed");
    // A second waiter for the run that the first thread already waits for; one ending has to wake
    // both.
    ASSERT_TRUE(Run("ThreadStart(function() DialogWait(1) Note('waited') end)"));
    Frame();
    EXPECT_EQ(Eval("table.concat(log, ',')"), "no wait,failed") << "choices wait";
    EXPECT_EQ(Eval("DialogSelectChoice(1, 1)"), "true");
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(Eval("table.concat(log, ',')"), "no wait,failed,over,waited");

    // A dialog stopped while it waits to start is deleted without end callbacks: its waiters wake all the same.
    ASSERT_TRUE(Run("ThreadStart(function() DialogRunAndWait('run.dlg', 'greeting') Note('stopped') end)"));
    // No frame has passed since the thread asked for its run, so the dialog is still waiting to
    // start when it is stopped.
    ASSERT_TRUE(Run("DialogStopAll()"));
    Frame();
    EXPECT_EQ(Eval("log[#log]"), "stopped");

    // The log is not cleared here, so the earlier errors are counted first and only the difference
    // is checked.
    const int errors = CountLines("ScriptError");
    ASSERT_TRUE(Run("id = DialogRun('run.dlg', 'greeting')"));
    // Each of the two waiting calls logs one error and returns, and the script carries on to its
    // last statement.
    EXPECT_TRUE(Run("DialogWait(id) DialogRunAndWait('run.dlg', 'nobody') after = true"));
    EXPECT_EQ(Eval("after"), "true") << "outside a script thread nothing waits";
    EXPECT_EQ(CountLines("ScriptError"), errors + 2);
}

TEST_F(LuaDialogTest, ChoicesAreCountedSelectedAndReadWithoutDirectorsComments) {
    DialogItem* ask = Choice(mpStart, "ask");
    ask->mUserData = Symbol("gold");
    // The number 8 ties the parts together: it is the key in the database, the id in the entry,
    // and the id the item's display text refers to.
    LanguageResource& text = Database().mLanguageResources[8];
    text.mId = 8;
    text.mText = "Ask [quietly] him";
    ask->mDispTextProxy.SetLangID(8);
    ask->mDispTextProxy.Refresh(); // as a loaded resource's texts are
    Choice(mpStart, "leave");
    ASSERT_TRUE(Run("id = DialogRun('run.dlg', 'greeting')"));
    Frame();
    EXPECT_EQ(Choices(), "2");
    // Positions run from 1 to the number of choices, so 0, -1 and 3 are refused, while 2.9 is cut
    // to 2. Only "ask" was given user data, and only it has a display text in the database. The
    // part in brackets is dropped together with the extra space: "Ask [quietly] him" reads "Ask
    // him".
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"DialogSelectChoice(id, 0)", "false"},
        {"DialogSelectChoice(id, -1)", "false"},
        {"DialogSelectChoice(id, 3)", "false"},
        {"DialogSelectChoice(99, 1)", "false"},
        {"DialogGetChoiceName(id, 1)", "ask"},
        {"DialogGetChoiceName(id, 2.9)", "leave"},
        {"DialogGetChoiceName(id, 3)", ""},
        {"DialogGetChoiceDispText(id, 1)", "Ask him"},
        {"DialogGetChoiceDispText(id, 0)", ""},
        {"DialogGetChoiceUserdata(id, 1) ~= nil", "true"},
        {"DialogGetChoiceUserdata(id, 2)", "nil"},
        {"DialogGetChoiceTexture(id, 1)", "nil"},
        {"DialogGetChoiceFirstLine(99, 1)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.call), c.answer) << c.call;
    EXPECT_EQ(Choices(), "2") << "the refused selections selected nothing";
    // Until now there was no preference set, so the stripping above was the default. Setting the
    // preference to false affects the run that is already going.
    Preferences().SetKeyValue<bool>(Symbol("Strip director's comments"), false, true);
    EXPECT_EQ(Eval("DialogGetChoiceDispText(id, 1)"), "Ask [quietly] him");
}

TEST_F(LuaDialogTest, TheUiCallbacksReplaceOrAddUpAndTheRunningItemTellsHowItEnds) {
    DialogItem* leave = Choice(mpStart, "leave");
    leave->mExitTrigger = 2;
    // Both the item and its exchange carry the trigger, because the script asks about each of them
    // separately further down.
    leave->AddNewExchange()->mExitTrigger = 2;
    Choice(mpStart, "stay")->AddNewExchange();
    // Log returns a function that writes its own label followed by the id it is called with, so
    // "B1" means that B was called for run 1.
    ASSERT_TRUE(Run("log = {} function Log(what) return function(id) log[#log + 1] = what .. id end end "
                    "A, B, C, D, Choices = Log('A'), Log('B'), Log('C'), Log('D'), Log('choices') "
                    "DialogUISetDlgBeginCallback('A') DialogUISetDlgBeginCallback('B') "
                    "DialogUISetBranchBeginCallback('C') DialogUISetBranchBeginCallback('D') "
                    "DialogUISetNewChoiceCallback('Choices')"));
    ASSERT_TRUE(Run("id = DialogRun('run.dlg', 'greeting')"));
    Frame();
    // A missing A shows that the later dialog callback replaced the earlier one, while C and D
    // both appear because branch callbacks add up. The choices are announced last.
    EXPECT_EQ(Eval("table.concat(log, ',')"), "B1,C1,D1,choices1");
    EXPECT_EQ(Eval("DialogItemExitsDialog(id)"), "nil") << "no item runs while choices wait";
    EXPECT_EQ(Eval("DialogLineIsRunning()"), "false");

    ASSERT_TRUE(Run("DialogSelectChoice(id, 1)"));
    // Only the dialogs are updated here, so that the item is looked at while its exchange is still
    // being shown.
    DialogManager::Update();
    // The exchange has no chore: a timed text shows it, and the item waits for it.
    EXPECT_EQ(Eval("DialogLineIsRunning()"), "true");
    EXPECT_EQ(Eval("DialogItemExitsDialog(id)"), "true");
    EXPECT_EQ(Eval("DialogExchangeExitsDialog(id)"), "true");
    EXPECT_EQ(Eval("DialogIsSoloItemRunning(id)"), "false");
    EXPECT_EQ(Eval("DialogGetSoloItemChore(id)"), "nil");
    // These calls, and the ones for the current line below, only have to run without breaking off
    // the script, also for an id that names no run.
    ASSERT_TRUE(Run("DialogGetCurPlaybackController() DialogGetCurPlaybackController(id, 2) "
                    "DialogGetPlaybackController(999)"));
    ASSERT_TRUE(Run("DialogAdvanceCurrentLine() DialogAdvanceCurrentLine(id) DialogAdvanceCurrentLine(99)"));
    // Nothing in this test plays the timed text to its end, so the exchange has to be ended by
    // hand before the item can finish.
    DialogManager::FindDialogInstance(1)->EndCurrentExchange(); // as when the timed text has shown its lines
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(Eval("DialogIsRunning(id)"), "false") << "exit trigger 2 ended the dialog";
}

TEST_F(LuaDialogTest, SoloItemsRunBesideDialogsAndTellWhetherTheyAreCutscenes) {
    DialogItem* solo = SoloItem("bark");
    solo->mbCutscene = true;
    // The exchange keeps the item busy, so it is still running after the frame below.
    solo->AddNewExchange();
    // Solo items are started by the same call as dialogs and are also found in any case.
    ASSERT_TRUE(Run("solo = DialogRun('run.dlg', 'BARK')"));
    EXPECT_EQ(Eval("DialogIsSoloItemRunning(solo)"), "true") << "waiting to start";
    EXPECT_EQ(Eval("DialogIsSoloItemCutscene(solo)"), "true");
    Frame();
    EXPECT_EQ(Eval("DialogIsSoloItemRunning(solo)"), "true");
    EXPECT_EQ(Eval("DialogIsSoloItemCutscene(solo)"), "true");
    EXPECT_EQ(Eval("DialogGetCurrentID()"), "nil") << "a solo item is no current dialog";
    EXPECT_EQ(Eval("DialogLineIsRunning()"), "true");
    EXPECT_EQ(Eval("DialogIsSoloItemCutscene(99)"), "false");
    EXPECT_EQ(Eval("DialogGetSoloItemChore(solo)"), "nil") << "its exchange has no chore";
}

TEST_F(LuaDialogTest, ResourceQueriesFindNamesInAnyCaseAndReportMissingChores) {
    const Handle<Chore> chore = LoadedChore("fine.chore");
    DialogItem* hidden = SoloItem("hidden");
    hidden->mUserData = Symbol("secret");
    // The instance is only a temporary for reaching the setting: what it stores outlives it, and
    // the queries below find the item hidden.
    DialogItemInstance(hidden, String(), -1, 0).SetVisible(false);
    DialogItem* bark = SoloItem("bark");
    bark->mUserData = Symbol("loud");
    // The first exchange has a chore that loads and the second has none, so only number 2 may be
    // reported as missing.
    bark->AddNewExchange()->mhChore = chore;
    bark->AddNewExchange();
    Note* note = nullptr;
    bark->GetExchange(0)->mNotes.AddNote(&note);
    ASSERT_NE(note, nullptr);
    note->AddEntry()->mText = "louder";
    note->mEntries[0]->mCategory = "sound";
    DialogItem* exit = Unique(mpStart->AddNewExitItem());
    exit->mName = "farewell";
    // The exchanges first get a good chore, then the third is pointed at a name that does not
    // load. Together with the exchange without any chore this covers both ways of being missing.
    for (int i = 0; i < 3; ++i) exit->AddNewExchange()->mhChore = chore;
    exit->GetExchange(2)->mhChore = Handle<Chore>("gone.chore");
    // Ids are looked up in the dialog, branch and item tables first: this exchange's id names none of them.
    DialogExchange* withLines = exit->GetExchange(1);
    withLines->AddNewLine();
    withLines->AddNewLine();
    const int32_t lineId = withLines->GetID();
    // If this exchange shared its id with one of those elements, the line count asked for below
    // would answer nil for the wrong reason.
    ASSERT_TRUE(!mpTalk->GetResDialog(lineId) && !mpTalk->GetResBranch(lineId) && !mpTalk->GetResItem(lineId));
    const int32_t shadowed = bark->GetExchange(0)->GetID();
    // The opposite case, checked so that the row using this id really tests an exchange hidden
    // behind an item.
    ASSERT_TRUE(mpTalk->GetResItem(shadowed)) << "an item bears the first exchange's id";
    DialogText* text = mpTalk->NewText();
    text->mName = "Welcome";
    LanguageResource& line = Database().mLanguageResources[7];
    line.mId = 7;
    line.mText = "Hello {waves} there";
    text->mLangResProxy.SetLangID(7);
    // A branch id serves as an id that exists but belongs to no exchange, so asking it for lines
    // or a chore answers nil.
    const std::string branchId = std::to_string(mpStart->GetID());
    const std::string exchangeId = std::to_string(withLines->GetID());

    // Names are listed with dialogs first, then solo items, then texts, and the word for the kind
    // matches in any case. The hidden item still exists and is listed; only the call with a third
    // argument of true passes over it, and its user data reads as nil. Texts lose a part in braces
    // just as choices lose one in brackets.
    const struct {
        std::string call;
        std::string answer;
    } cases[] = {
        {"DialogExists('run.dlg', 'GREETING')", "true"},
        {"DialogExists('run.dlg', 'Bark', true)", "true"},
        {"DialogExists('run.dlg', 'hidden')", "true"},
        {"DialogExists('run.dlg', 'hidden', true)", "false"},
        {"DialogExists('missing.dlg', 'greeting')", "false"},
        {"table.concat(DialogGetAllNames('run.dlg'), ',')", "greeting,hidden,bark,Welcome"},
        {"table.concat(DialogGetAllNames('run.dlg', 'SOLO'), ',')", "hidden,bark"},
        {"table.concat(DialogGetAllNames('run.dlg', 'interactive'), ',')", "greeting"},
        {"table.concat(DialogGetAllNames('run.dlg', 'text', 3), ',')", "greeting,hidden,bark,Welcome"},
        {"#DialogGetAllNames('run.dlg', 'people')", "0"},
        {"DialogGetAllNames('missing.dlg')", "nil"},
        {"DialogGetText('run.dlg', 'welcome')", "Hello there"},
        {"DialogGetText('run.dlg', 'nothing')", ""},
        {"DialogGetSoloItemUserdata('run.dlg', 'hidden')", "nil"},
        {"DialogGetSoloItemUserdata('run.dlg', 'bark') ~= nil", "true"},
        {"DialogGetSoloItemNumExchanges('run.dlg', 'hidden')", "0"},
        {"DialogGetSoloItemNumExchanges('run.dlg', 'bark')", "2"},
        {"DialogGetSoloItemNumExchanges('run.dlg', 'nobody')", "nil"},
        {"select('#', DialogGetSoloItemNotes('run.dlg', 'nobody'))", "0"},
        {"DialogGetSoloItemNotes('run.dlg', 'bark')[1].category .. '/' .. "
         "DialogGetSoloItemNotes('run.dlg', 'bark')[1].text", "sound/louder"},
        {"DialogExchangeGetNumLines('run.dlg', " + branchId + ")", "nil"},
        {"DialogExchangeGetNumLines('run.dlg', " + exchangeId + ")", "2"},
        {"DialogExchangeGetNumLines('run.dlg', 99999)", "nil"},
        {"DialogExchangeGetNumLines('run.dlg', " + std::to_string(shadowed) + ")", "nil"},
        {"DialogExchangeGetChore('run.dlg', " + exchangeId + ") ~= nil", "true"},
        {"DialogExchangeGetChore('run.dlg', " + branchId + ")", "nil"},
        {"select('#', DialogGetMissingChores('missing.dlg'))", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.call), c.answer) << c.call;

    ASSERT_TRUE(Run("missing = DialogGetMissingChores('run.dlg')"));
    EXPECT_EQ(Eval("#missing"), "2");
    // The dialogs are reported before the solo items. Exchange numbers count from 1, so the
    // exchange at index 2 is given as 3.
    EXPECT_EQ(Eval("missing[1]"),
              "FILE: run.dlg\t DIALOG: greeting\t BRANCH: START\t EXIT ITEM: farewell\t EXCHANGE NUMBER: 3");
    EXPECT_EQ(Eval("missing[2]"), "FILE: run.dlg\t SOLO ITEM: bark\t EXCHANGE NUMBER: 2");

    // Each call has one fault: the first names a chore that does not load, the second a dialog
    // that does not exist.
    ASSERT_TRUE(Run("DialogSetBranchBackgroundChore('run.dlg', 'greeting', 'start', 'gone.chore') "
                    "DialogSetDialogBackgroundChore('run.dlg', 'nobody', 'fine.chore')"));
    EXPECT_FALSE(mpStart->mhBackgroundChore.EnsureLoaded()) << "a chore that does not load changes nothing";
    ASSERT_TRUE(Run("DialogSetBranchBackgroundChore('run.dlg', 'greeting', 'start', 'fine.chore') "
                    "DialogSetDialogBackgroundChore('run.dlg', 'Greeting', 'fine.chore')"));
    // The objects are compared, not the names, so the handles have to lead to the registered chore
    // itself.
    EXPECT_EQ(mpStart->mhBackgroundChore.GetObject(), chore.GetObject());
    EXPECT_EQ(mpDialog->mhBackgroundChore.GetObject(), chore.GetObject());
}

// The sample's boot lines for the older dialogs, run on a resource shaped like its "lantern.dlg" (items
// without lines, so no timed text holds them) in a project whose dialog-tree system is off.
TEST_F(LuaDialogTest, TheSampleGreetingOffersTwoChoicesTakesTheSecondAndEnds) {
    // The boot script's console functions come first, as in the sample.
    std::stringstream source;
    // The paths are relative, so the working directory has to be tests/. The line break after each
    // script keeps the last line of one from running into the first line of the next.
    for (const char* script : {"../samples/console.lua", "../samples/greeting.lua"}) {
        std::ifstream file(script);
        ASSERT_TRUE(file) << "run from tests/: " << script;
        source << file.rdbuf() << '\n';
    }
    // Called before the scripts run and again at the end, so that the remembered version neither
    // reaches this test from an earlier one nor stays behind for the next.
    ForgetDlgSystemVersion();
    HandleObjectInfoTable::CreateForObject(EngineNew<DialogResource>(), TypeDescriptionOf<DialogResource>(), true,
                                           Symbol("lantern.dlg"));
    // The resource is fetched back by name, which also shows that scripts will find it under
    // "lantern.dlg".
    DialogResource& lantern = *Handle<DialogResource>("lantern.dlg").GetObject();
    lantern.mName = "lantern.dlg";
    DialogDialog* greeting = lantern.NewDialog();
    greeting->mName = "greeting";
    DialogBranch* start = greeting->GetStartBranch();
    const char* const choices[] = {"all well", "ask the way"};
    for (const char* name : choices) Unique(start->AddNewItem())->mName = name;
    // Index 1 is "ask the way", the second choice and the one the script picks, so choosing it
    // ends the dialog.
    start->GetItem(1)->mExitTrigger = 2;
    // An enter item is no choice: the script's list of offers below names only the two items added
    // before.
    Unique(start->AddNewEnterItem())->mName = "hail";
    for (const char* name : {"Guard", "Crow"}) Unique(lantern.NewSoloItem())->mName = name;
    lantern.NewText()->mName = "Welcome";

    // The sample runs the greeting in its restored game.
    ASSERT_TRUE(Run("loaded = true")) << mLastError;
    // Both scripts run as one piece, in the order they were read, so the console functions exist
    // when the greeting script calls them.
    ASSERT_TRUE(Run(source.str().c_str())) << mLastError;
    // Six frames are enough for the run to start, offer its choices, take one and end.
    for (int frame = 0; frame < 6; ++frame) Frame();
    std::vector<std::string> printed;
    // Keeps only the lines that begin with the prefix: rfind from position 0 can match nowhere but
    // at the start.
    for (const std::string& line : Texts("-"))
        if (line.rfind("Dialog: ", 0) == 0) printed.push_back(line);
    // Comparing the whole list checks the order as well, and a missing or additional dialog line
    // fails the test.
    EXPECT_EQ(printed, (std::vector<std::string>{
                                         "Dialog: lantern.dlg holds greeting, Guard, Crow, Welcome",
                                         "Dialog: a branch of the greeting begins",
                                         "Dialog: the watchman offers all well, ask the way",
                                         "Dialog: the bearer chooses ask the way",
                                         "Dialog: a branch of the greeting ends",
                                         "Dialog: the greeting is over",
                                     }));
    ForgetDlgSystemVersion();
}

} // namespace luadialogtest
