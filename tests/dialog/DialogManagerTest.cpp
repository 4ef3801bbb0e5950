// The older dialog manager: ids, staged and pending starts, the update's removals and promotions, the
// dialog UI's begin and end callbacks, and callbacks that stop, start or delete dialogs mid-walk.

#include "dialog/DialogTestSupport.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/SaveLoadManager.h"

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace dialogmanagertest {

using namespace dialogtest;

// The log that the three callbacks append to, one string per call, such as "begin 5". Nothing
// trims it by itself, so a test that wants the events of one update clears it just before that
// update.
std::vector<std::string> gEvents;
// An optional hook that runs inside a dialog UI callback, after the event is logged, so a test can
// start or delete dialogs from there. Hooks here may capture a test's locals by reference, so it
// is set back to nullptr while those locals still exist.
std::function<void(const char*, int32_t)> gOnEvent;

// The callback receives just an id, so the kind of event travels in the template argument:
// Record<1> called with 7 logs "end 7". kWhich indexes kNames directly and must stay within 0 to
// 2.
template <int kWhich>
void Record(int32_t id) {
    static const char* const kNames[] = {"begin", "end", "choice"};
    gEvents.push_back(std::string(kNames[kWhich]) + " " + std::to_string(id));
    if (gOnEvent) {
        // The hook is called through a copy. It may assign gOnEvent while it runs, and replacing a
        // std::function during its own call would destroy the closure being executed.
        const auto hook = gOnEvent;
        hook(kNames[kWhich], id);
    }
}

// The manager, the dialog UI callbacks and the update hook are static, so whatever one test leaves
// in them would reach the next. SetUp and TearDown both reset them for that reason.
class DialogManagerTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        gEvents.clear();
        gOnEvent = nullptr;
        DialogInstance::sOnUpdate = nullptr;
        // Restarting the counter makes ids predictable: the first start that succeeds in a test
        // gets 1, the next 2.
        DialogManager::mNextId = 1;
        DialogUI::DlgBeginCallbacks().Add(NewFunction(&Record<0>));
        DialogUI::DlgEndCallbacks().Add(NewFunction(&Record<1>));
        DialogUI::NewChoiceCallbacks().Add(NewFunction(&Record<2>));
        mpTalk = EngineNew<DialogResource>();
        mpTalk->mName = "talk.dlg";
        HandleObjectInfoTable::CreateForObject(mpTalk, TypeDescriptionOf<DialogResource>(), true,
                                               Symbol("talk.dlg"));
        // Every dialog and solo item plays one exchange whose chore never ends here (no controller pass):
        // they run until stopped.
        const Handle<Chore> chore = LoadedChore("talk.chore");
        // "both" is in this list and in the solo item list below, which makes the name ambiguous;
        // a start by that name is expected to fail.
        for (const char* name : {"greeting", "farewell", "both"}) {
            DialogDialog* dialog = mpTalk->NewDialog();
            dialog->mName = name;
            // A dialog holds its exchange in an enter item of the start branch, while a solo item
            // holds it directly. Both then offer a current item to advance.
            dialog->GetStartBranch()->AddNewEnterItem()->AddNewExchange()->mhChore = chore;
        }
        for (const char* name : {"bark", "mutter", "both"}) {
            DialogItem* item = mpTalk->NewSoloItem();
            item->mName = name;
            item->AddNewExchange()->mhChore = chore;
        }
    }
    // The hooks go first, because the lambdas in them may refer to locals of a test body that has
    // already returned. The instances go next, before the state, the UI callbacks and the base
    // fixture they were created on.
    void TearDown() override {
        gOnEvent = nullptr;
        DialogInstance::sOnUpdate = nullptr;
        DialogManager::DeleteAllInstances();
        DialogManager::ClearRuntimeState();
        DialogUI::Reset();
        DialogUI::ReleaseScriptCallbacks();
        DialogManager::mNextId = 1;
        DialogTest::TearDown();
    }

    // Returns the new id, or -1 when nothing was started. The same "START" is passed for solo
    // items, whose starts succeed with it as they do with an empty string.
    int32_t Start(const char* name) { return DialogManager::StartDialog(Handle<DialogResource>("talk.dlg"), name, "START"); }

    // Lets a test change the resource before a start, as the spoken flag test does with mbSpoken.
    DialogResource* mpTalk = nullptr;
};

// The waiting solo items are a reflected map: their record is described, with no members of its own.
TEST_F(DialogManagerTest, TheWaitingSoloItemsAreAReflectedMap) {
    MetaClassDescription* pending = TypeDescriptionOf<DialogManager::Pending>();
    ASSERT_NE(pending, nullptr);
    EXPECT_STREQ(pending->mTypeName, "DialogManager::Pending");
    EXPECT_EQ(pending->mpFirstMember, nullptr);
    // Construct and Destroy work on memory that the caller provides, so this is raw storage with
    // the type's size and alignment. The object exists just between the two calls, and the cast
    // below is valid only there.
    alignas(DialogManager::Pending) unsigned char raw[sizeof(DialogManager::Pending)];
    ASSERT_NE(pending->Construct(raw), nullptr);
    EXPECT_EQ(reinterpret_cast<DialogManager::Pending*>(raw)->mpInstance, nullptr);
    pending->Destroy(raw);
    using Waiting = Map<int32_t, DialogManager::Pending>;
    // The reflected name spells int32_t as int, includes the comparator and has no spaces. A name
    // built in another form would fail here.
    EXPECT_STREQ(TypeDescriptionOf<Waiting>()->mTypeName, "Map<int,DialogManager::Pending,less<int>>");
}

TEST_F(DialogManagerTest, AWalkOfWaitingSoloItemsStepsOnlyThoseWithWorkAndRemovesTheFinishedInOrder) {
    std::vector<int32_t> ids;
    // The ids are handed out in rising order, so the vector's order is also the order of ids,
    // which the stepping check at the end depends on.
    for (int i = 0; i < 6; ++i)
        ids.push_back(DialogManager::StartDialog(Handle<DialogResource>("talk.dlg"), "bark", ""));
    DialogManager::Update();
    DialogManager::Update();
    ASSERT_EQ(DialogManager::GetInstanceCount(), 6);
    // All six must be waiting before the real check; otherwise a later step could be explained by
    // an item that had not settled yet.
    for (int32_t id : ids) ASSERT_TRUE(DialogManager::FindDialogInstance(id)->IsWaitingSoloItem());
    gEvents.clear();

    // One finishes while it waits, one is asked to advance between waiting ones: the walk removes the first
    // and steps the second, which ends its only exchange.
    DialogManager::FindDialogInstance(ids[1])->Finish();
    // Index 4 lies between items that stay waiting (3 and 5), as the finished index 1 lies between
    // 0 and 2. The walk must therefore pass over idle entries and still reach work behind them.
    DialogManager::FindDialogInstance(ids[4])->GetSoloItemInstance()->RequestAdvance();
    DialogManager::Update();
    EXPECT_EQ(DialogManager::FindDialogInstance(ids[1]), nullptr);
    for (int i : {0, 2, 3, 5}) {
        ASSERT_NE(DialogManager::FindDialogInstance(ids[i]), nullptr) << i;
        EXPECT_TRUE(DialogManager::FindDialogInstance(ids[i])->IsWaitingSoloItem()) << i;
    }
    const DialogInstance* advanced = DialogManager::FindDialogInstance(ids[4]);
    // Three outcomes count as stepped: the instance is gone, its solo item is gone, or the request
    // flag was consumed. The test does not fix which of them one update produces.
    EXPECT_TRUE(advanced == nullptr || !advanced->GetSoloItemInstance() ||
                !advanced->GetSoloItemInstance()->mbAdvanceRequested)
        << "the asked item was stepped";

    // With an update hook every instance is stepped, the waiting ones included, in the order of their ids.
    std::vector<int32_t> stepped;
    // The instance is turned back into its id by looking up each known id. An id already removed
    // gives null, which cannot equal the address of the instance being stepped.
    DialogInstance::sOnUpdate = [&](DialogInstance& instance) {
        for (int32_t id : ids)
            if (DialogManager::FindDialogInstance(id) == &instance) stepped.push_back(id);
    };
    DialogManager::Update();
    DialogInstance::sOnUpdate = nullptr;
    std::vector<int32_t> present;
    for (int32_t id : ids)
        if (DialogManager::FindDialogInstance(id)) present.push_back(id);
    // Both vectors are built in the order of ids, so equality checks the set of stepped instances
    // and their order together.
    EXPECT_EQ(stepped, present);
    // Of six, one has finished and the advanced one may have gone too, which leaves at least four.
    // Without this bound two empty vectors would pass the comparison above.
    EXPECT_GE(present.size(), 4u);
}

TEST_F(DialogManagerTest, IdsWrapFromTheLargestToOneAndAFailedStartUsesNone) {
    // From INT_MAX the next id wraps to 1, not to a negative number or 0. The three failed starts
    // in between take no id: had each taken one, "mutter" would get 4 instead of 1.
    DialogManager::mNextId = INT_MAX;
    EXPECT_EQ(Start("bark"), INT_MAX);
    EXPECT_EQ(Start("both"), -1) << "a dialog and a solo item at once";
    EXPECT_EQ(Start("nobody"), -1);
    EXPECT_EQ(DialogManager::StartDialog(Handle<DialogResource>("missing.dlg"), "bark", ""), -1);
    EXPECT_EQ(Start("mutter"), 1);
    EXPECT_TRUE(DialogManager::IsPendingSoloItem(INT_MAX));
    EXPECT_EQ(DialogManager::GetPendingCount(), 2);

    // A running id is skipped.
    DialogManager::Update();
    // With the counter back at INT_MAX, both INT_MAX and 1 belong to running solo items, so the
    // search goes on to 2.
    DialogManager::mNextId = INT_MAX;
    EXPECT_EQ(Start("greeting"), 2);
}

TEST_F(DialogManagerTest, OfTwoForegroundStartsInOneFrameOnlyTheSecondRuns) {
    const int32_t first = Start("greeting");
    const int32_t second = Start("farewell");
    // There is one place for a staged foreground start. The second start displaces the first at
    // once, before any update, so the first never logs a begin.
    EXPECT_EQ(DialogManager::FindDialogInstance(first), nullptr) << "the first staged start is gone";
    DialogManager::Update();
    EXPECT_EQ(gEvents, (std::vector<std::string>{"begin " + std::to_string(second)}));
    EXPECT_EQ(DialogManager::mCurrentId, second);
    EXPECT_EQ(DialogManager::GetCurrentInstance()->mActiveDialogName, "farewell");
    EXPECT_EQ(DialogManager::GetInstanceCount(), 1);
}

TEST_F(DialogManagerTest, AStartWhileOneIsCurrentStopsItAndTheNewOneIsCurrentInTheSameUpdate) {
    const int32_t first = Start("greeting");
    DialogManager::Update();
    const int32_t second = Start("farewell");
    // Starting over a current dialog marks that one finished immediately, but it stays current
    // until the next update removes it. Code that runs between the two sees a finished instance
    // under mCurrentId.
    EXPECT_TRUE(DialogManager::FindDialogInstance(first)->mbFinished) << "stopped at once";
    EXPECT_EQ(DialogManager::mCurrentId, first);
    DialogManager::Update();
    // The log was not cleared, so this is the full history: with ids 1 and 2 it reads begin 1, end
    // 1, begin 2. The old dialog ends before the new one begins, within one update.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"begin " + std::to_string(first), "end " + std::to_string(first),
                                                 "begin " + std::to_string(second)}));
    EXPECT_EQ(DialogManager::mCurrentId, second);
    EXPECT_EQ(DialogManager::FindDialogInstance(first), nullptr);

    // The current one finishes on its own: no current id until the next foreground start.
    DialogManager::StopDialog(second);
    DialogManager::Update();
    EXPECT_EQ(DialogManager::mCurrentId, -1);
    EXPECT_FALSE(DialogManager::IsAnyDialogActive());
}

TEST_F(DialogManagerTest, SoloItemsRunBesideTheDialogAndTellTheirBeginByTheirSpokenFlag) {
    const struct {
        bool spoken;
        bool begins;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        // The flag is set on the shared resource before the start, so the instance made from it
        // sees this round's value.
        mpTalk->FindSoloItem("bark", false)->mbSpoken = c.spoken;
        gEvents.clear();
        const int32_t dialog = Start("greeting");
        DialogManager::Update();
        const int32_t solo = Start("bark");
        DialogManager::Update();
        EXPECT_EQ(DialogManager::mCurrentId, dialog);
        // While a dialog is current it is the addressed one, even with a solo item beside it. Once
        // it stops, the lone solo item is addressed instead, as checked further down.
        EXPECT_EQ(DialogManager::GetAddressedDialogId(), dialog);
        EXPECT_EQ(DialogManager::CountSoloItemInstances(), 1);
        // The log also holds the dialog's own begin, so the solo item's event is looked for by id
        // instead of counting entries.
        const bool began = std::find(gEvents.begin(), gEvents.end(), "begin " + std::to_string(solo)) != gEvents.end();
        EXPECT_EQ(began, c.begins) << c.spoken;

        DialogManager::StopDialog(dialog);
        DialogManager::Update();
        EXPECT_EQ(DialogManager::GetAddressedDialogId(), solo) << "the only solo item running";
        gEvents.clear();
        DialogManager::StopDialog(solo);
        DialogManager::Update();
        EXPECT_EQ(gEvents.size(), c.spoken ? 1u : 0u) << "dialog-end follows the item's spoken flag";
    }
}

TEST_F(DialogManagerTest, ContinuingASoloItemMakesItCurrentAndStopAllStopsItOnce) {
    const int32_t solo = Start("bark");
    DialogManager::Update();
    // No instance has the id 999, so there is nothing to continue and the call reports false.
    EXPECT_FALSE(DialogManager::ContinueDialog(999, "greeting", "START"));
    EXPECT_TRUE(DialogManager::ContinueDialog(solo, "greeting", "START"));
    DialogManager::Update();
    EXPECT_EQ(DialogManager::mCurrentId, solo);
    // The same id begins twice, first as a solo item and then as the dialog it was continued with.
    // No end is logged between them, since the instance lives on.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"begin " + std::to_string(solo), "begin " + std::to_string(solo)}));

    // This stages a continuation of an instance that is also in the running map, so one object is
    // held in two places when StopAll runs. Deleting it through both would free it twice.
    EXPECT_TRUE(DialogManager::ContinueDialog(solo, "farewell", "START"));
    DialogManager::StopAll();
    EXPECT_FALSE(DialogManager::HasStagedStart());
    DialogManager::Update();
    EXPECT_EQ(DialogManager::GetInstanceCount(), 0) << "deleted once, through the running map";
    EXPECT_EQ(DialogManager::mCurrentId, -1);
}

// What a step, a dialog-end or a dialog-begin callback does in the middle of the update.
TEST_F(DialogManagerTest, CallbacksThatStopStartOrDeleteDialogsMidUpdateLeaveTheWalkSound) {
    // Each row names something done from inside the update and the state expected afterwards. The
    // text in what also selects the behaviour below, so changing a row's wording means changing
    // the comparisons with it.
    const struct Case {
        const char* what;
        int32_t running;  // instances after the update
        int32_t staged;   // a start waits for the next update
        bool ends;        // the victim's dialog-end fired
    } cases[] = {
        {"a step deletes every instance", 0, 0, false},
        {"a step stops the next instance", 1, 0, true},
        {"a step stops itself", 1, 0, true},
        {"dialog-end deletes every instance", 0, 0, true},
        {"dialog-begin starts a dialog", 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        // The item started first has the lower id and is stepped first, so when it acts, b is
        // still ahead in the walk.
        const int32_t a = Start("bark");
        const int32_t b = Start("mutter");
        DialogManager::Update();
        gEvents.clear();
        int32_t victim = what == "a step stops itself" ? a : b;
        DialogInstance::sOnUpdate = [&](DialogInstance& instance) {
            // The hook acts on the step of a alone. That keeps "the next instance" meaning b, and
            // stops b's step from repeating the action.
            if (instance.mInstanceID != a) return;
            if (what == "a step deletes every instance") DialogManager::DeleteAllInstances();
            if (what.find("a step stops") == 0) DialogManager::StopDialog(victim);
        };
        if (what == "dialog-end deletes every instance") {
            // The stop comes before the update, so that the update itself fires the end callback
            // and the deletion happens while it is dealing with the finished a.
            DialogManager::StopDialog(a);
            victim = a;
            gOnEvent = [](const char* event, int32_t) {
                if (std::string(event) == "end") DialogManager::DeleteAllInstances();
            };
        }
        int32_t late = -1;
        if (what == "dialog-begin starts a dialog") {
            Start("greeting");
            gOnEvent = [&](const char* event, int32_t) {
                // The check on late allows one extra start. Without it a further begin in the same
                // update would start another dialog and overwrite the id under test.
                if (std::string(event) == "begin" && late == -1) late = Start("farewell");
            };
        }
        DialogManager::Update();
        DialogInstance::sOnUpdate = nullptr;
        gOnEvent = nullptr;
        // For the last row the count is a, b and the promoted "greeting", which makes 3.
        // "farewell" is staged and not counted as running.
        EXPECT_EQ(DialogManager::GetInstanceCount(), c.running);
        EXPECT_EQ(DialogManager::HasStagedStart(), c.staged == 1);
        const bool ended =
            std::find(gEvents.begin(), gEvents.end(), "end " + std::to_string(victim)) != gEvents.end();
        EXPECT_EQ(ended, c.ends);
        if (late != -1) {
            // A start made during the begin callback must not replace the dialog being promoted.
            // It waits one update, after which it is the current one.
            EXPECT_EQ(DialogManager::GetCurrentInstance()->mActiveDialogName, "greeting")
                << "the promoted instance runs its own dialog";
            DialogManager::Update();
            EXPECT_EQ(DialogManager::mCurrentId, late);
        }
        // Every row needs an empty manager, and some leave instances behind.
        DialogManager::DeleteAllInstances();
    }
}

TEST_F(DialogManagerTest, DeletingAllFiresNothingAndKeepsTheBehaviourAndPruneList) {
    // The three starts put one instance in each place the manager holds them: "greeting" running
    // and current, "bark" pending, "farewell" staged. The deletion has to cover all three.
    Start("greeting");
    DialogManager::Update();
    Start("bark");
    Start("farewell");
    Map<String, String> remap;
    remap["WATCHMAN"] = "Guard";
    DialogManager::SetChoreAgentRemap(remap);
    DialogManager::mBehaviorFlags |= DialogManager::eDialogBehavior_BCEnterItem;
    gEvents.clear();
    DialogManager::DeleteAllInstances();
    EXPECT_TRUE(gEvents.empty());
    EXPECT_FALSE(DialogManager::IsAnyDialogActive());
    EXPECT_TRUE(DialogManager::mChoreAgentRemap.empty());
    EXPECT_EQ(DialogManager::mCurrentId, -1);
    EXPECT_EQ(DialogManager::mBehaviorFlags, uint32_t(DialogManager::eDialogBehavior_BCEnterItem));
    // The flags survive DeleteAllInstances, as just checked, and the fixture's TearDown does not
    // assign them, so the test restores them itself.
    DialogManager::mBehaviorFlags = 0;
}

TEST_F(DialogManagerTest, ThePruneRemovesOnlyOwnKeysHoldingEmptySets) {
    PropertySet* state = DialogManager::GetRuntimeStateSet().GetObject();
    ASSERT_NE(state, nullptr);
    PropertySet empty, full;
    full.SetKeyValue(Symbol("visited"), true, true);
    state->SetKeyValue(Symbol("empty"), empty, true);
    state->SetKeyValue(Symbol("full"), full, true);
    state->SetKeyValue(Symbol("flag"), true, true);
    // Four cases: an empty set, a set with a key in it, a key whose value is a bool, and a key
    // that does not exist. Just the first may be removed.
    for (const char* key : {"empty", "full", "flag", "absent"}) DialogManager::AddStateKeyToPrune(key);
    DialogManager::Update();
    EXPECT_FALSE(state->ExistKey(Symbol("empty"), false));
    EXPECT_TRUE(state->ExistKey(Symbol("full"), false));
    EXPECT_TRUE(state->ExistKey(Symbol("flag"), false));
    // The list is used up by one update even for keys that were kept. A set that becomes empty
    // later has to be added again.
    EXPECT_EQ(DialogManager::GetStateKeysToPruneCount(), 0);
    state->RemoveKey(Symbol("full"));
    // The parent supplies a key that the state does not hold itself, so the last check can tell
    // whether the parent link really went.
    PropertySet* parent = EngineNew<PropertySet>();
    parent->SetKeyValue(Symbol("inherited"), true, true);
    Handle<PropertySet> parentHandle(
        HandleObjectInfoTable::CreateForObject(parent, TypeDescriptionOf<PropertySet>(), true, Symbol("parent.prop")));
    ASSERT_TRUE(state->AddParent(parentHandle, false, false, false, false));
    DialogManager::ClearRuntimeState();
    EXPECT_EQ(state->GetNumKeys(false), 0);
    EXPECT_FALSE(state->HasParent(parentHandle, true)) << "every key and parent goes";
    EXPECT_FALSE(state->ExistKey(Symbol("inherited"), true));
}

// A start by the resource's name stages the same dialog as a start by its handle; each instance held (staged,
// pending or running) gives back the id it is found under.
TEST_F(DialogManagerTest, StartsByResourceNameAndInstancesGiveBackTheirIds) {
    EXPECT_EQ(DialogManager::FindInstanceId(nullptr), -1);
    EXPECT_EQ(DialogManager::StartDialogByResourceName("missing.dlg", "bark", ""), -1);
    // A dialog is staged and a solo item is pending, so the loop below covers both places before
    // an update. The second loop repeats it once both are running, and the ids must not have
    // changed.
    const int32_t staged = DialogManager::StartDialogByResourceName("talk.dlg", "greeting", "START");
    const int32_t pending = DialogManager::StartDialogByResourceName("talk.dlg", "bark", "");
    ASSERT_NE(staged, -1);
    ASSERT_NE(pending, -1);
    for (int32_t id : {staged, pending}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(DialogManager::FindInstanceId(DialogManager::FindDialogInstance(id)), id);
    }
    DialogManager::Update();
    EXPECT_EQ(DialogManager::mCurrentId, staged);
    EXPECT_EQ(DialogManager::GetCurrentInstance()->mActiveDialogName, "greeting");
    for (int32_t id : {staged, pending}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(DialogManager::FindInstanceId(DialogManager::FindDialogInstance(id)), id) << "running";
    }
    DialogManager::StopAll();
    DialogManager::Update();
    EXPECT_EQ(DialogManager::GetInstanceCount(), 0);
}

TEST_F(DialogManagerTest, LinesAdvanceAndNewChoicesReachTheDialogUI) {
    const int32_t dialog = Start("greeting");
    const int32_t solo = Start("bark");
    // The dialog is merely staged here, so the request has no effect and is not remembered: after
    // the update the flag is still false.
    DialogManager::AdvanceCurrentLine(dialog);
    DialogManager::Update();
    EXPECT_FALSE(DialogManager::GetCurrentInstance()->GetCurrentItemInstance()->mbAdvanceRequested)
        << "not running yet";
    DialogManager::AdvanceCurrentLine(dialog);
    EXPECT_TRUE(DialogManager::GetCurrentInstance()->GetCurrentItemInstance()->mbAdvanceRequested);
    DialogManager::AdvanceAllCurrentLines();
    // The call without an id reaches the solo item too, not just the current dialog.
    EXPECT_TRUE(DialogManager::FindDialogInstance(solo)->GetCurrentItemInstance()->mbAdvanceRequested);
    DCArray<int32_t> ids;
    DialogManager::CollectSoloItemIds(ids);
    // The dialog is running as well, so a size of 1 shows that it is left out of the solo ids.
    ASSERT_EQ(ids.GetSize(), 1);
    EXPECT_EQ(ids[0], solo);
    gEvents.clear();
    DialogManager::FindDialogInstance(solo)->NotifyNewChoices();
    EXPECT_EQ(gEvents, (std::vector<std::string>{"choice " + std::to_string(solo)}));
}

} // namespace dialogmanagertest
