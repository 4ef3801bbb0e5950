// Running older dialogs: background chores stacked by priority, items playing exchanges by mode, branches
// offering choices, linking and jumping, and scripts that delete or replace what runs them.

#include "dialog/DialogTestSupport.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/Rule.h"

#include <functional>
#include <string>
#include <vector>

namespace dialogruntest {

using namespace dialogtest;

// Builds small dialogs in code, runs them through DialogManager and checks the order of the UI
// events plus the state of the instances. The UI callbacks append to this log, and a test may hang
// a hook on them to interfere in the middle of an event. The fixture supplies one resource,
// "run.dlg", with one dialog, "greeting"; tests add branches and items first, then start it by
// name and step it with updates, or build an instance directly when one piece is enough. Log, hook
// and manager settings are global, so each test starts by resetting them.
std::vector<std::string> gEvents;
std::function<void(const std::string&, int32_t)> gOnEvent;

// The callbacks pass only an id, so the event is told apart by the function itself: each index
// makes a separate function with its own name. The index must stay within the five names, and
// SetUp must register it with the matching callback list.
template <int kWhich>
void Record(int32_t id) {
    static const char* const kNames[] = {"choices", "branch", "branch end", "item", "item end"};
    // Logged before the hook runs, so an event counts even when the hook deletes the dialog, and
    // events the hook sets off come after it.
    gEvents.push_back(kNames[kWhich]);
    if (gOnEvent) {
        // Calls a copy, because a hook may assign gOnEvent, and that would destroy the callable
        // while it is still running.
        const auto hook = gOnEvent;
        hook(kNames[kWhich], id);
    }
}

class DialogRunTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        gEvents.clear();
        gOnEvent = nullptr;
        // Ids and behavior flags are static and would carry over from test to test; TearDown puts
        // them back as well.
        DialogManager::mNextId = 1;
        DialogManager::mBehaviorFlags = 0;
        DialogUI::NewChoiceCallbacks().Add(NewFunction(&Record<0>));
        DialogUI::BranchBeginCallbacks().Add(NewFunction(&Record<1>));
        DialogUI::BranchEndCallbacks().Add(NewFunction(&Record<2>));
        DialogUI::ItemBeginCallbacks().Add(NewFunction(&Record<3>));
        DialogUI::ItemEndCallbacks().Add(NewFunction(&Record<4>));
        mpTalk = EngineNew<DialogResource>();
        mpTalk->mName = "run.dlg";
        // The symbol has to match the name in the handles that tests create, since that is how
        // they reach this resource.
        HandleObjectInfoTable::CreateForObject(mpTalk, TypeDescriptionOf<DialogResource>(), true, Symbol("run.dlg"));
        mpDialog = mpTalk->NewDialog();
        mpDialog->mName = "greeting";
        mpStart = mpDialog->GetStartBranch();
    }
    void TearDown() override {
        // A hook may hold references to locals of a test body that has already returned, so it
        // goes before the deletions below can raise an event.
        gOnEvent = nullptr;
        DialogManager::DeleteAllInstances();
        // Fading controllers still play chores that go with the handle table.
        PlaybackController::KillAll();
        DialogUI::Reset();
        DialogUI::ReleaseScriptCallbacks();
        DialogManager::mBehaviorFlags = 0;
        DialogManager::mNextId = 1;
        DialogTest::TearDown();
    }

    // Includes the first update, so on return the dialog has already begun its branch and offered
    // its choices. The id is the thing to keep: it can still be looked up after the instance is
    // gone.
    int32_t Run(const char* name = "greeting", const char* branch = "") {
        const int32_t id = DialogManager::StartDialog(Handle<DialogResource>("run.dlg"), name, branch);
        DialogManager::Update();
        return id;
    }
    // Answers null once the dialog has ended, which is how tests check for the end. Look it up
    // again after an update that may end the dialog instead of holding the pointer.
    DialogInstance* Instance(int32_t id) { return DialogManager::FindDialogInstance(id); }
    // With the default of no exchanges the item has nothing to play, yet choosing it still raises
    // its begin and end events.
    DialogItem* Choice(DialogBranch* branch, const char* name, int32_t exchanges = 0) {
        DialogItem* item = Unique(branch->AddNewItem());
        item->mName = name;
        for (int32_t i = 0; i < exchanges; ++i) item->AddNewExchange();
        return item;
    }
    // Items keep their state under their UID: each needs its own.
    template <class T>
    T* Unique(T* element) {
        element->mUID = ++mLastUID;
        return element;
    }
    // Links, jumps and SetActiveBranch all find a branch by this name.
    DialogBranch* Branch(const char* name) {
        DialogBranch* branch = mpDialog->AddNewBranch();
        branch->mName = name;
        return branch;
    }

    DialogResource* mpTalk = nullptr;
    DialogDialog* mpDialog = nullptr;
    DialogBranch* mpStart = nullptr;
    // Raised before use, so the first UID given out is 1001. Each test gets a new fixture object
    // and counts from there again.
    uint32_t mLastUID = 1000;
};

// Pushing a chore that is already running adds a priority to its stack and does not start a second
// controller. Here the stack goes -978, then -978 and -958, back to -978, then empty, and the
// controller follows the top until the last pop ends it.
TEST_F(DialogRunTest, BackgroundChoresStackByPriorityAndTheLastPopFadesOrKills) {
    // Fading and looping are separate bits, so the rows cover each alone, both together and
    // neither.
    const struct {
        uint32_t flags;
        bool fades;
        bool loops;
    } cases[] = {{Chore::eBackgroundFade, true, false},
                 {Chore::eBackgroundLoop, false, true},
                 {Chore::eBackgroundFade | Chore::eBackgroundLoop, true, true},
                 {0, false, false}};
    int32_t n = 0;
    for (const auto& c : cases) {
        // A new name per row, "bg0.chore" to "bg3.chore", keeps one row's flags and controller out
        // of the next.
        const std::string name = "bg" + std::to_string(n++) + ".chore";
        const Handle<Chore> chore = LoadedChore(name.c_str());
        // Set before any push, because looping and fading of the controller follow from these
        // flags.
        chore.GetObject()->mFlags = Flags(c.flags);
        DialogInstance instance(Handle<DialogResource>("run.dlg"), nullptr);
        const Symbol key(name.c_str());
        instance.PushBGChore(key, -978);
        instance.PushBGChore(key, -958);
        const DialogInstance::BGChoreState* state = instance.FindBGChore(key);
        ASSERT_NE(state, nullptr);
        // Holds a Ptr of its own: the last pop removes the state, and the controller is still
        // examined after that. The state pointer itself must not be used past that pop.
        const Ptr<PlaybackController> controller = state->mChorePBC;
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->mPriority, -958) << "played once, at the inner priority";
        EXPECT_EQ(controller->IsLooping(), c.loops) << name;
        EXPECT_EQ((controller->mFlags & PlaybackController::eFlagFadingIn) != 0, c.fades) << name;
        controller->SetContribution(1.0f); // as when the fade-in is over
        instance.PopBGChore(key);
        EXPECT_EQ(controller->mPriority, -978) << "the first pop returns to the outer priority";
        EXPECT_TRUE(instance.HasBGChore(key));
        EXPECT_FALSE(controller->IsDone());
        instance.PopBGChore(key);
        // The entry goes at once even if the controller is still fading out, so a fading chore no
        // longer counts as pushed.
        EXPECT_FALSE(instance.HasBGChore(key));
        EXPECT_EQ((controller->mFlags & PlaybackController::eFlagFadingOut) != 0, c.fades) << name;
        EXPECT_EQ(controller->IsDone(), !c.fades) << "killed at once without the fade bit";
    }
}

// All rows start at exchange 0 of three and differ after index 2: looping wraps to 0, repeat-final
// stays on 2, and die-off also stays on 2 but turns invisible.
TEST_F(DialogRunTest, ItemsMoveThroughTheirExchangesByPlaybackMode) {
    using Mode = DialogItem::EnumPlaybackMode;
    const struct {
        int32_t mode;
        int32_t exchanges;
        std::vector<int32_t> played; // current index after each advance
        bool visibleAtEnd;
    } cases[] = {
        {Mode::sequential_looping, 3, {1, 2, 0, 1}, true},
        {Mode::sequential_repeat_final, 3, {1, 2, 2, 2}, true},
        {Mode::sequential_die_off, 3, {1, 2, 2}, false},
    };
    for (const auto& c : cases) {
        // A new item with a new UID for each row, or the row would start from the state the
        // previous mode left behind.
        DialogItem* item = Unique(mpTalk->NewSoloItem());
        item->mPlaybackMode.mVal = c.mode;
        for (int32_t i = 0; i < c.exchanges; ++i) item->AddNewExchange();
        DialogItemInstance instance(item, String(), -1, 0);
        EXPECT_EQ(instance.GetCurrentExchangeIndex(), 0);
        std::vector<int32_t> played;
        for (size_t i = 0; i < c.played.size(); ++i) {
            instance.AdvanceExchange();
            played.push_back(instance.GetCurrentExchangeIndex());
        }
        EXPECT_EQ(played, c.played) << "mode " << c.mode;
        EXPECT_EQ(instance.IsVisible(), c.visibleAtEnd) << "mode " << c.mode;
        EXPECT_EQ(instance.CanExecute(), c.visibleAtEnd) << "a died-off item is no longer offered";
    }
}

// An item that died off reads as not visible wherever its visibility is asked of the item itself: a solo item
// looked up among the visible ones, and the branch that another item depends on.
TEST_F(DialogRunTest, AnItemThatDiedOffNoLongerCountsAsVisible) {
    DialogItem* solo = Unique(mpTalk->NewSoloItem());
    solo->mName = "bark";
    // With a single exchange, the very first advance already uses the item up.
    solo->mPlaybackMode.mVal = DialogItem::EnumPlaybackMode::sequential_die_off;
    solo->AddNewExchange();
    DialogBranch* deps = Branch("deps");
    DialogItem* needed = Choice(deps, "needed", 1);
    needed->mPlaybackMode.mVal = DialogItem::EnumPlaybackMode::sequential_die_off;
    // This item sits in a branch of its own and depends on "deps", whose only item is "needed".
    // When that one dies off, nothing visible is left there.
    DialogItem* asking = Choice(Branch("asking"), "asking");
    asking->mDependentVisBranch = "deps";

    // Checked before anything is played, so that the opposite answers below can only come from the
    // dying off.
    EXPECT_EQ(mpTalk->FindSoloItem("bark", true), solo);
    EXPECT_TRUE(needed->TestRule());
    EXPECT_TRUE(asking->IsDependentBranchVisible());
    for (DialogItem* item : {solo, needed}) {
        // The instance lives only for this loop pass. What the checks below read is therefore the
        // state kept under the item's UID, not anything held in the instance.
        DialogItemInstance instance(item, String(), -1, 0);
        EXPECT_FALSE(instance.AdvanceExchange()) << "its one exchange was its last";
    }
    EXPECT_EQ(mpTalk->FindSoloItem("bark", true), nullptr);
    // Without the visibility condition the item is still found: dying off hides it but does not
    // remove it from the resource.
    EXPECT_EQ(mpTalk->FindSoloItem("bark", false), solo);
    EXPECT_FALSE(needed->TestRule());
    EXPECT_FALSE(asking->IsDependentBranchVisible());
}

// Order within a round is random, so the test checks what holds for any order: five exchanges give
// five different indices, plus the fixed places some modes promise.
TEST_F(DialogRunTest, ShufflesPlayEveryExchangeOnceARoundAndKeepTheLastForTheEnd) {
    using Mode = DialogItem::EnumPlaybackMode;
    for (const int32_t mode : {Mode::shuffle_repeat_all, Mode::shuffle_repeat_final, Mode::shuffle_die_off,
                               Mode::first_then_shuffle_repeat_remaining}) {
        DialogItem* item = Unique(mpTalk->NewSoloItem());
        item->mPlaybackMode.mVal = mode;
        for (int32_t i = 0; i < 5; ++i) item->AddNewExchange();
        DialogItemInstance instance(item, String(), -1, 0);
        instance.Reset();
        // Reset has already dealt one exchange, so it opens the round and only four advances are
        // needed to complete five.
        std::vector<int32_t> round{instance.GetCurrentExchangeIndex()};
        for (int32_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(instance.AdvanceExchange()) << "mode " << mode;
            round.push_back(instance.GetCurrentExchangeIndex());
        }
        // Sorts a copy, because the checks on the first and last exchange need the order in which
        // they were dealt.
        std::vector<int32_t> sorted = round;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int32_t>{0, 1, 2, 3, 4})) << "mode " << mode;
        if (mode == Mode::shuffle_repeat_final) {
            EXPECT_EQ(round.back(), 4) << "the last waits for the end of the round";
            instance.AdvanceExchange();
            EXPECT_EQ(instance.GetCurrentExchangeIndex(), 4) << "and then stays";
        }
        if (mode == Mode::first_then_shuffle_repeat_remaining) {
            EXPECT_EQ(round.front(), 0);
        }
        // The round is used up after five, so the sixth request fails and hides the item instead
        // of dealing again.
        if (mode == Mode::shuffle_die_off) {
            EXPECT_FALSE(instance.AdvanceExchange());
            EXPECT_FALSE(instance.IsVisible());
        }
    }
}

// A shuffle keeps the addresses of its marks between advances: marks rewritten, dropped and made again, or
// given another type beside it must be read as they are now. Every mark but index 2 is set, so 2 is the pick.
TEST_F(DialogRunTest, AShuffleReadsMarksChangedBesideIt) {
    using Mode = DialogItem::EnumPlaybackMode;
    enum Change { eRewritten, eStateCleared, eRetyped };
    // The draws made here leave the shared generator as this test found it.
    const Random kept = Random::Shared();
    for (const Change change : {eRewritten, eStateCleared, eRetyped}) {
        SCOPED_TRACE(int(change));
        DialogItem* item = Unique(mpTalk->NewSoloItem());
        item->mPlaybackMode.mVal = Mode::shuffle_repeat_all;
        for (int32_t i = 0; i < 5; ++i) item->AddNewExchange();
        DialogItemInstance instance(item, String(), -1, 0);
        instance.Reset();
        // One advance first, so the shuffle has already found its marks before they are changed
        // behind its back.
        ASSERT_TRUE(instance.AdvanceExchange());
        if (change == eStateCleared) DialogManager::ClearRuntimeState();
        // Fetched after the clear, since a pointer taken earlier would refer to properties that
        // have been dropped.
        PropertySet* own = instance.GetRuntimeProps(true);
        ASSERT_NE(own, nullptr);
        for (int32_t i = 0; i < 5; ++i) {
            // One mark per exchange, named by its index: "sp_0" to "sp_4". True means already
            // dealt in this round.
            const Symbol key((std::string("sp_") + std::to_string(i)).c_str());
            // In the retyped case mark 2 becomes an integer 1. It must count as not set, although
            // its value is not zero, because a mark is a bool.
            if (i != 2)
                own->SetKeyValue(key, true, true);
            else if (change == eRetyped)
                own->SetKeyValue(key, int32_t(1), true);
            else
                own->SetKeyValue(key, false, true);
        }
        ASSERT_TRUE(instance.AdvanceExchange());
        EXPECT_EQ(instance.GetCurrentExchangeIndex(), 2);
    }
    Random::Shared() = kept;
}

// A round that meets no visible exchange must stop: a second pass over all-marked exchanges answers false.
TEST_F(DialogRunTest, AShuffleRoundWithoutAVisibleExchangeStopsInsteadOfLooping) {
    using Mode = DialogItem::EnumPlaybackMode;
    const struct {
        int32_t mode;
        // With four exchanges, 1 leaves only index 0 visible and 0 leaves none.
        int32_t hiddenFrom; // exchanges from this index on fail their rule
        bool advances;
    } cases[] = {
        {Mode::first_then_shuffle_repeat_remaining, 1, false},
        {Mode::shuffle_repeat_all, 0, false},
        {Mode::shuffle_repeat_all, 1, true},
        {Mode::shuffle_repeat_final, 0, false},
        {Mode::shuffle_die_off, 1, false}, // its one visible exchange was dealt at the start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " hidden from " + std::to_string(c.hiddenFrom));
        DialogItem* item = Unique(mpTalk->NewSoloItem());
        item->mPlaybackMode.mVal = c.mode;
        for (int32_t i = 0; i < 4; ++i) {
            DialogExchange* exchange = Unique(item->AddNewExchange());
            if (i < c.hiddenFrom) continue;
            exchange->GetOrCreateRule().mConditions.mItems[String("never")].mName = "never";
            ASSERT_FALSE(exchange->TestRule()) << "a condition on a key nobody holds fails";
        }
        DialogItemInstance instance(item, String(), -1, 0);
        // The start deals one exchange at random; deal the visible one, so that no case hangs on the generator.
        instance.SetCurrentExchangeIndex(0);
        // Only exchange 0 counts as dealt. For shuffle_repeat_all hidden from 1, the advance
        // passes over 1 to 3, opens a new round and finds 0 again. Hidden from 0, the new round
        // finds nothing either, and the answer is false.
        for (int32_t i = 0; i < 4; ++i) instance.SetShuffleMark(i, i == 0);
        EXPECT_EQ(instance.AdvanceExchange(), c.advances);
        EXPECT_EQ(instance.AdvanceExchange(), c.advances) << "and again, from the round it left";
        if (c.advances) {
            EXPECT_LT(instance.GetCurrentExchangeIndex(), c.hiddenFrom);
        }
    }
}

// Start branch with two ordinary choices, a fallback and a hidden enter item. A plain choice leads
// back to the same list, while exit trigger 1 leaves the branch.
TEST_F(DialogRunTest, ABranchOffersItsChoicesAndRunsThemAgainAfterEachChosenItem) {
    Choice(mpStart, "ask");
    Choice(mpStart, "leave")->mExitTrigger = 1;
    DialogItem* fallback = Choice(mpStart, "fallback");
    fallback->mbFallbackModeOn = true;
    DialogItem* hidden = Unique(mpStart->AddNewEnterItem());
    hidden->AddNewExchange();
    // A temporary instance is enough, because visibility is stored under the item's UID and the
    // running dialog reads it from there. It must be set before the dialog starts.
    DialogItemInstance(hidden, String(), -1, 0).SetVisible(false);
    const int32_t id = Run();
    DialogInstance* instance = Instance(id);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"branch", "choices"})) << "an invisible enter item is skipped";
    ASSERT_EQ(instance->GetNumChoices(), 2) << "the fallback waits while an ordinary item is visible";
    EXPECT_EQ(instance->GetChoiceName(1), "leave");

    gEvents.clear();
    instance->SelectChoice(0);
    DialogManager::Update();
    // No second "branch" event: the branch goes on and only its choices are offered anew.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"item", "item end", "choices"}));
    EXPECT_EQ(instance->GetNumChoices(), 2);

    gEvents.clear();
    instance->SelectChoice(1);
    DialogManager::Update();
    EXPECT_EQ(gEvents, (std::vector<std::string>{"item", "item end", "branch end"}));
    // One more update after "branch end", so that the manager can drop the finished dialog before
    // its id is looked up.
    DialogManager::Update();
    EXPECT_EQ(Instance(id), nullptr) << "exit trigger 1 popped the only branch";
}

// Follows the branch stack through its depths: START alone is 1, the link to "inner" makes 2, the
// jump to "elsewhere" makes 3, and its end returns to 2. Trigger 2 then clears the whole stack,
// where trigger 1 would pop one branch.
TEST_F(DialogRunTest, LinksNestLikeCallsJumpsLeaveAndTriggerTwoEndsFromAnyDepth) {
    DialogBranch* inner = Branch("inner");
    Choice(mpStart, "go")->mBranchLink = "inner";
    Choice(inner, "back");
    Choice(inner, "quit")->mExitTrigger = 2;
    Branch("elsewhere");
    const int32_t id = Run();
    DialogInstance* instance = Instance(id);
    instance->SelectChoice(0);
    DialogManager::Update();
    DialogDialogInstance* dialog = instance->GetActiveDialogInstance();
    ASSERT_EQ(dialog->mBranchInstances.GetSize(), 2) << "a link calls the branch";
    // The nested branch runs at the same -958 that the chore test uses as its inner priority.
    EXPECT_EQ(dialog->TopBranchInstance()->GetPriority(), -958);
    EXPECT_EQ(instance->GetChoiceName(1), "quit");

    // A jump while choices wait happens at the next update and withdraws them.
    dialog->TopBranchInstance()->mJumpToBranch = "elsewhere";
    DialogManager::Update();
    EXPECT_EQ(dialog->mBranchInstances.GetSize(), 3);
    EXPECT_EQ(std::string(dialog->TopBranchInstance()->mpElement->mName.c_str()), "elsewhere");
    // Index 1 is "inner", now covered by "elsewhere". Its old choices must not stay selectable
    // while another branch is on top.
    EXPECT_EQ(dialog->mBranchInstances[1]->GetNumChoices(), 0);

    // "elsewhere" has nothing: it ends and the caller runs on; then trigger 2 ends everything.
    DialogManager::Update();
    ASSERT_EQ(Instance(id), instance);
    ASSERT_EQ(dialog->mBranchInstances.GetSize(), 2);
    // Back on top, "inner" offers "back" and "quit" again, so index 1 below is "quit".
    EXPECT_EQ(instance->GetNumChoices(), 2);
    instance->SelectChoice(1);
    DialogManager::Update();
    DialogManager::Update();
    EXPECT_EQ(Instance(id), nullptr);
}

// Enter items carry the links, so the branches call each other without waiting for a choice:
// START, ping, pong, ping and so on, one level deeper each time.
TEST_F(DialogRunTest, BranchesLinkingToEachOtherStopAtTheDepthCap) {
    DialogBranch* ping = Branch("ping");
    DialogBranch* pong = Branch("pong");
    Unique(mpStart->AddNewEnterItem())->mBranchLink = "ping";
    Unique(ping->AddNewEnterItem())->mBranchLink = "pong";
    Unique(pong->AddNewEnterItem())->mBranchLink = "ping";
    // Has to exist before the dialog starts in order to catch the message.
    ConsoleRecorder console;
    const int32_t id = Run();
    int32_t deepest = 0;
    // The frame limit turns a missing depth cap into a failed test instead of an endless one. The
    // instance is looked up every frame, as any update may remove it.
    for (int32_t frame = 0; frame < 300 && Instance(id); ++frame) {
        if (DialogDialogInstance* dialog = Instance(id)->GetActiveDialogInstance())
            deepest = std::max(deepest, dialog->mBranchInstances.GetSize());
        DialogManager::Update();
    }
    EXPECT_EQ(Instance(id), nullptr) << "the dialog ended";
    EXPECT_EQ(deepest, DialogDialogInstance::kMaxBranchDepth);
    // The line names the loop, from the branch linked to again, so the author finds the link to cut.
    EXPECT_EQ(console.Count("Dialog \"greeting\": its branches link in a loop (\"pong\" -> \"ping\" -> \"pong\")"), 1)
        << (console.Lines().empty() ? std::string() : console.Lines().back());
}

TEST_F(DialogRunTest, SetActiveBranchBeforeARunStartsItThereAndNamesDifferingInCaseMakeTwoInstances) {
    Branch("later");
    Choice(mpStart, "a");
    DialogInstance instance(Handle<DialogResource>("run.dlg"), nullptr);
    // Fails for want of the branch, yet leaves an instance under the exact key "greeting", which
    // the third call then finds despite the different case.
    EXPECT_FALSE(instance.SetActiveBranch("greeting", "nowhere"));
    EXPECT_FALSE(instance.SetActiveBranch("nobody", "later"));
    EXPECT_TRUE(instance.SetActiveBranch("GREETING", "LATER"));
    EXPECT_EQ(instance.GetNumChoices(), 0) << "no active dialog";
    // The set branch went to the instance made under "greeting" by the first (failed) call.
    instance.RunDialog("greeting", "");
    // No update has run, so "later" is still on the stack although it has no items to hold it
    // there.
    ASSERT_NE(instance.GetActiveDialogInstance()->TopBranchInstance(), nullptr);
    EXPECT_EQ(std::string(instance.GetActiveDialogInstance()->TopBranchInstance()->mpElement->mName.c_str()), "later");
    // This spelling is a new key in the map, so it gets a second instance. The branch set earlier
    // belongs to the first one, and this one begins at START.
    instance.RunDialog("GREETING", "");
    EXPECT_EQ(instance.mDialogInstances.size(), 2u) << "the map key is exact";
    EXPECT_EQ(std::string(instance.GetActiveDialogInstance()->TopBranchInstance()->mpElement->mName.c_str()), "START");

    DialogInstance missing(Handle<DialogResource>("run.dlg"), nullptr);
    missing.RunDialog("nobody", "");
    EXPECT_TRUE(missing.IsFinished()) << "a dialog the resource lacks finishes at once";
}

// UI callbacks run Lua that may delete or replace what runs them: nothing may touch a deleted instance.
TEST_F(DialogRunTest, CallbacksThatDeleteOrReplaceTheRunningInstancesLeaveNothingDangling) {
    // Each row names the event in whose callback the hook acts and what it does there: delete
    // every dialog, put another branch in place, or choose again while an item is still being
    // played.
    const struct {
        const char* event;
        const char* action;
    } cases[] = {
        {"item", "delete all"},  {"item end", "delete all"},  {"choices", "delete all"},
        {"item", "set branch"},  {"item end", "set branch"},  {"branch", "set branch"},
        {"item", "select again"}, {"branch end", "delete all"},
    };
    Branch("other");
    const Handle<Chore> bg = LoadedChore("bg.chore");
    mpStart->mhBackgroundChore = bg;
    DialogItem* ask = Choice(mpStart, "ask");
    // The same chore on branch and item, so playing the item pushes a key that is already on the
    // stack. Two is therefore the deepest the stack may get.
    ask->mhBackgroundChore = bg;
    Choice(mpStart, "leave")->mExitTrigger = 1;
    DialogManager::mBehaviorFlags = DialogManager::eDialogBehavior_BGChoreVersion2;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + c.action);
        const int32_t id = Run();
        ASSERT_NE(Instance(id), nullptr);
        // Lets the hook act once per case. Its action can raise the same event again, and the hook
        // would then repeat itself.
        bool fired = false;
        // Captures locals of this loop pass by reference, so it is cleared before the pass ends.
        gOnEvent = [&](const std::string& event, int32_t) {
            if (fired || event != c.event) return;
            fired = true;
            const std::string action = c.action;
            if (action == "delete all") DialogManager::DeleteAllInstances();
            if (action == "set branch") Instance(id)->SetActiveBranch("greeting", "other");
            if (action == "select again") Instance(id)->SelectChoice(0);
        };
        // Choice 1 is "leave", the one that ends the branch; the other events come from playing
        // "ask". For "branch" nothing is chosen, as that event already passed inside Run, before
        // the hook was set.
        if (std::string(c.event) != "branch") Instance(id)->SelectChoice(std::string(c.event) == "branch end" ? 1 : 0);
        for (int32_t frame = 0; frame < 4; ++frame) DialogManager::Update();
        // Starts the dialog over at START so that a branch begins with the hook in place, and the
        // hook replaces that branch from inside its own begin event.
        if (std::string(c.event) == "branch") {
            Instance(id)->SetActiveBranch("greeting", "START");
            Instance(id)->RunDialog("greeting", "");
            DialogManager::Update();
        }
        gOnEvent = nullptr;
        // Both outcomes are valid: the dialog may be gone, or it lives on and its chore stack must
        // be in order.
        if (DialogInstance* left = Instance(id)) {
            EXPECT_LE(left->mBGChores.size(), 1u);
            if (const DialogInstance::BGChoreState* state = left->FindBGChore(Symbol("bg.chore"))) {
                EXPECT_LE(state->mPriorityStack.GetSize(), 2) << "every push is popped once";
            }
        }
        // Clears what a case left running, so the next one starts with no other dialog beside it.
        DialogManager::DeleteAllInstances();
    }
}

} // namespace dialogruntest
