// Timed texts: each line's time and sequence flags, lines the database loses meanwhile, the chore mode,
// finishing when the owning dialog goes, the dialog UI's removal in the same frame, and callbacks that
// destroy the timed text or its neighbours.

#include "dialog/DialogTestSupport.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/dialog/TimedText.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Periodic.h"
#include "GameEngine/scene/Subtitle.h"

#include <functional>
#include <string>
#include <vector>

namespace timedtexttest {

using namespace dialogtest;

// Plays timed texts through the dialog UI and steps them with hand-made engine frames, so that the
// order of events and the time each line takes are exact. The fixture registers one dialog, starts
// it and hands exchanges of database lines to the UI under that dialog's id. Two subtitle
// callbacks write what is shown and hidden into this list, and an optional hook lets a test act
// from inside them. A timed text can be gone after any frame, so tests ask the UI whether it is
// still held before they touch the pointer again. The mode flags, callbacks, controllers and
// dialog ids are global, so the teardown puts them back.
std::vector<std::string> gEvents;
// Run from inside the subtitle callbacks when set. The lambda a test stores here captures locals
// by reference, so it has to be cleared before those locals go.
std::function<void(const char*, int32_t)> gOnEvent;

// The callback receives just the subtitle's id, so the kind of event is fixed at compile time: 0
// records "create 5" for subtitle 5, 1 records "destroy 5".
template <int kWhich>
void Record(int32_t id) {
    static const char* const kNames[] = {"create", "destroy"};
    gEvents.push_back(std::string(kNames[kWhich]) + " " + std::to_string(id));
    // The event is recorded before the hook runs, so the list stays complete even when the hook
    // tears the timed texts down. The hook is called through a copy because assigning to gOnEvent
    // from inside it would otherwise destroy the function being executed.
    if (gOnEvent) {
        const auto hook = gOnEvent;
        hook(kNames[kWhich], id);
    }
}

class TimedTextTest : public DialogTest {
protected:
    // Leaves every test with a running dialog: the resource is registered under the name that
    // StartDialog looks up, and the manager is updated once before the instance is required to
    // exist.
    void SetUp() override {
        DialogTest::SetUp();
        gEvents.clear();
        gOnEvent = nullptr;
        Subtitle::CreateCallbacks().Add(NewFunction(&Record<0>));
        Subtitle::DestroyCallbacks().Add(NewFunction(&Record<1>));
        mpTalk = EngineNew<DialogResource>();
        mpTalk->mName = "talk.dlg";
        HandleObjectInfoTable::CreateForObject(mpTalk, TypeDescriptionOf<DialogResource>(), true,
                                               Symbol("talk.dlg"));
        mpItem = mpTalk->NewSoloItem();
        mpItem->mName = "bark";
        mId = DialogManager::StartDialog(Handle<DialogResource>("talk.dlg"), "bark", "");
        DialogManager::Update();
        ASSERT_NE(Instance(), nullptr);
    }
    // The hook goes first, because removing timed texts may still run the destroy callback and the
    // locals the hook refers to ended with the test body. Timed texts are removed before the
    // dialogs that own them, and the controllers are killed after both.
    void TearDown() override {
        gOnEvent = nullptr;
        *GetTimedTextFlags() = 0;
        DialogUI::Reset();
        DialogManager::DeleteAllInstances();
        Subtitle::ReleaseScriptCallbacks();
        Subtitle::ClearSequences();
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        // Ids start from 1 again, so one test's dialogs do not shift the ids of the next.
        DialogManager::mNextId = 1;
        DialogTest::TearDown();
    }

    DialogInstance* Instance() { return DialogManager::FindDialogInstance(mId); }

    // A line of the database, also reachable by its resource name.
    void Line(int32_t id, const char* text) {
        LanguageResource& line = Text(id, "WATCHMAN", text);
        line.SetId(id);
        line.SetText(text);
        auto* copy = EngineNew<LanguageResource>(line);
        HandleObjectInfoTable::CreateForObject(copy, TypeDescriptionOf<LanguageResource>(), true,
                                               Symbol(String::Format("%d.langres", id)));
    }
    // The returned pointer is borrowed from the dialog UI and is valid as long as HoldsTimedText
    // says so.
    TimedText* Play(std::initializer_list<int32_t> ids) {
        return DialogUI::AddTimedText(mId, ExchangeWithLines(*mpItem, ids));
    }
    // One engine frame: the controllers, then the periodic objects.
    static void Frame(float seconds) {
        // The clocks advance before the periodic objects run, so a timed text sees in the same
        // frame that its line's time is over. A frame of 0 seconds lets things start or finish
        // without spending any of a line's time.
        PlaybackController::UpdateAll(seconds, seconds);
        Periodic::UpdateAll();
    }

    // Frames pass until the text shows its next line or goes; false when neither happens in ten.
    bool NextLine(TimedText* text, float seconds = 5.0f) {
        // The text must still be held when this is called. With no subtitle yet the id is -1, so
        // the first subtitle to appear counts as the next line.
        const int32_t shown = text->GetSubtitle() ? text->GetSubtitle()->GetID() : -1;
        for (int frame = 0; frame < 10; ++frame) {
            Frame(seconds);
            // Asked before the pointer is used again, since the frame may have deleted the text. A
            // text that is gone answers true as well, so callers that care which of the two
            // happened check afterwards.
            if (!DialogUI::HoldsTimedText(text)) return true;
            if (text->GetSubtitle() && text->GetSubtitle()->GetID() != shown) return true;
        }
        return false;
    }

    DialogResource* mpTalk = nullptr;
    DialogItem* mpItem = nullptr;
    // The running dialog's id, and -1 until SetUp has started it. The test that stops the dialog
    // stores a new id here.
    int32_t mId = -1;
};

// Line numbers count from 0: the empty line and the one with just a bracketed command are no text
// lines, so the first text line is 2 and the last is 3. At 0.075 s a byte the 40 bytes take 3.0 s,
// while the 10 bytes would take 0.75 s and are raised to the shortest time of 1.0 s.
TEST_F(TimedTextTest, EachLineShowsForItsTextTimeAndTheFirstAndLastTextLinesCarryTheSequenceFlags) {
    Line(1, "");
    Line(2, "[sighs]");
    Line(3, "Forty bytes of text, no more and no less.");
    Line(4, "Ten bytes!");
    ASSERT_EQ(std::string("Forty bytes of text, no more and no less.").size(), 41u);
    // This wording is 40 bytes long and replaces the one of 41, so the expected time comes out at
    // a round 3.0 s.
    Line(3, "Forty bytes of text, no more, no less...");
    const struct {
        float seconds;
        uint32_t flags;
    } expected[] = {{1.0f, 0}, {1.0f, 0}, {3.0f, Subtitle::eBeginsSequence}, {1.0f, Subtitle::eEndsSequence}};
    TimedText* text = Play({1, 2, 3, 4});
    EXPECT_EQ(text->GetFirstTextLine(), 2);
    EXPECT_EQ(text->GetLastTextLine(), 3);
    // Shows the first line without using up any of its time.
    Frame(0.0f);
    for (const auto& line : expected) {
        ASSERT_EQ(DialogUI::FindTimedText(mId), text);
        ASSERT_NE(text->GetSubtitle(), nullptr);
        EXPECT_FLOAT_EQ(text->GetController()->mLength, line.seconds);
        EXPECT_EQ(text->GetSubtitle()->mFlags, line.flags);
        EXPECT_EQ(text->GetSubtitle()->mDialogInstanceID, mId);
        // The exchange must not be reported as ended while a line is still showing; the count
        // moves once, after the last line.
        EXPECT_EQ(Instance()->mEndedExchanges, 0);
        // For the last line this answers true because the text is gone, so nothing below may use
        // the pointer.
        ASSERT_TRUE(NextLine(text));
    }
    EXPECT_EQ(Instance()->mEndedExchanges, 1);
    EXPECT_EQ(DialogUI::GetTimedTextCount(), 0) << "removed in the frame it became done";
}

// With 0.5 s a byte and a minimum of 2.0 s, "abc" would take 1.5 s and is raised to 2.0 s, and
// eight letters take 4.0 s. The third line has 15 bytes, which would be 7.5 s; 4.0 s shows that
// the bracketed command and the space after it are left out.
TEST_F(TimedTextTest, PreferencesSetTheTimePerByteAndTheShortestTime) {
    Preferences().SetKeyValue(Symbol("Timed Text Seconds Per Letter"), 0.5f, true);
    Preferences().SetKeyValue(Symbol("Timed Text Min Seconds"), 2.0f, true);
    Line(1, "abc");
    Line(2, "abcdefgh");
    Line(3, "[wave] abcdefgh");
    TimedText* text = Play({1, 2, 3});
    Frame(0.0f);
    EXPECT_FLOAT_EQ(text->GetController()->mLength, 2.0f);
    ASSERT_TRUE(NextLine(text));
    EXPECT_FLOAT_EQ(text->GetController()->mLength, 4.0f);
    ASSERT_TRUE(NextLine(text));
    EXPECT_FLOAT_EQ(text->GetController()->mLength, 4.0f) << "the acting command takes no time";
}

TEST_F(TimedTextTest, AnExchangeWithNothingToShowEndsAtTheFirstUpdate) {
    const struct {
        const char* what;
        std::vector<int32_t> ids;
    } cases[] = {{"no lines", {}}, {"lines the database lacks", {7, 8}}};
    for (const auto& c : cases) {
        // Both cases run on the same dialog instance, whose count keeps growing, so each compares
        // with the count before it.
        const int32_t before = Instance()->mEndedExchanges;
        DialogExchange* exchange = mpItem->AddNewExchange();
        // The ids go straight into the exchange and are not added to the database, so looking up 7
        // and 8 finds nothing.
        for (int32_t id : c.ids) exchange->AddNewLine()->mLangResProxy.mLangID = id;
        DialogUI::AddTimedText(mId, exchange);
        // No time passes in this frame, so the ending cannot come from a line's time running out.
        Frame(0.0f);
        EXPECT_EQ(Instance()->mEndedExchanges, before + 1) << c.what;
        EXPECT_EQ(DialogUI::GetTimedTextCount(), 0) << c.what;
    }
}

// The item the dialog plays says whether its lines are spoken: the lines of one that is not show no subtitle.
TEST_F(TimedTextTest, LinesOfAnItemThatIsNotSpokenShowNoSubtitle) {
    Line(1, "First.");
    for (bool spoken : {true, false}) {
        SCOPED_TRACE(spoken);
        gEvents.clear();
        // Set before the exchange is played. The subtitle object exists in both cases, but for an
        // unspoken item it is suppressed and neither callback reports it.
        Instance()->SetItemSpoken(spoken);
        TimedText* text = Play({1});
        Frame(0.0f);
        ASSERT_NE(text->GetSubtitle(), nullptr);
        EXPECT_EQ(text->GetSubtitle()->IsSuppressed(), !spoken);
        // Read while the subtitle is still there; by the time the events are compared the text and
        // its subtitle are gone.
        const std::string id = std::to_string(text->GetSubtitle()->GetID());
        for (int frame = 0; frame < 10 && DialogUI::HoldsTimedText(text); ++frame) Frame(5.0f);
        EXPECT_FALSE(DialogUI::HoldsTimedText(text));
        const std::vector<std::string> shown{"create " + id, "destroy " + id};
        EXPECT_EQ(gEvents, spoken ? shown : std::vector<std::string>());
    }
}

TEST_F(TimedTextTest, ALineTheDatabaseLosesWhileAnotherIsShownIsSkipped) {
    Line(1, "First.");
    Line(2, "Second.");
    Line(3, "Third.");
    TimedText* text = Play({1, 2, 3});
    Frame(0.0f);
    Database().mLanguageResources.erase(2);
    ASSERT_TRUE(NextLine(text));
    // The line on show is not counted among those left, so 0 is right while the third is still
    // visible.
    EXPECT_EQ(text->GetLinesLeft(), 0) << "the third line is shown";
    EXPECT_EQ(String(text->GetSubtitle()->GetText()), "Third.");
}

// Stopping the dialog empties the queue at once, but the text itself is still held until its
// subtitle has ended, which is why it can be asked for its lines left here.
TEST_F(TimedTextTest, TheOwningDialogGoingFinishesTheShownLineAndDropsTheRest) {
    Line(1, "First.");
    Line(2, "Second.");
    TimedText* text = Play({1, 2});
    Frame(0.0f);
    DialogManager::StopDialog(mId);
    DialogManager::Update();
    EXPECT_EQ(text->GetLinesLeft(), 0);
    // Ten frames of 0.1 s are 1.0 s at most. Showing both lines at the shortest time of 1.0 s each
    // would take twice that.
    for (int frame = 0; frame < 10 && DialogUI::GetTimedTextCount(); ++frame) Frame(0.1f);
    EXPECT_EQ(DialogUI::GetTimedTextCount(), 0) << "done through its subtitle's end";
}

// With the flag set a text is carried by a chore's controller instead of by its lines. Without an
// exchange there is no chore, so the count is already 1 before any frame has run, and the frame
// that follows just removes the text.
TEST_F(TimedTextTest, ChoreModeEndsTheExchangeWhenTheChoreStopsOrAtOnceWithoutAChore) {
    *GetTimedTextFlags() = 1;
    DialogUI::AddTimedText(mId, nullptr);
    EXPECT_EQ(Instance()->mEndedExchanges, 1) << "no chore: ended at once";
    Frame(0.0f);
    EXPECT_EQ(DialogUI::GetTimedTextCount(), 0);

    Line(1, "First.");
    TimedText* text = Play({1});
    ASSERT_NE(text->GetChoreController(), nullptr);
    EXPECT_TRUE(text->GetChoreController()->mFlags & PlaybackController::eFlagTimedText);
    Frame(0.0f);
    EXPECT_EQ(DialogUI::GetTimedTextCount(), 1);
    DialogUI::EndTimedTexts(mId);
    // Frames of 0 seconds rule out that the chore simply ran to its end; the text goes because it
    // was told to finish.
    EXPECT_TRUE(NextLine(text, 0.0f));
    EXPECT_EQ(Instance()->mEndedExchanges, 2) << "finishing ends a chore-mode text too";
    EXPECT_EQ(DialogUI::GetTimedTextCount(), 0);
}

// The mode is looked at again at each step, not fixed when the text is added. NextLine would also
// answer true if the second line came up, so the count and the lookup after it show that the text
// ended instead.
TEST_F(TimedTextTest, SwitchingToChoresMidwayEndsTheExchangeLeavingTheRestUnshown) {
    Line(1, "First.");
    Line(2, "Second.");
    TimedText* text = Play({1, 2});
    Frame(0.0f);
    *GetTimedTextFlags() = 1;
    ASSERT_TRUE(NextLine(text));
    EXPECT_EQ(Instance()->mEndedExchanges, 1);
    EXPECT_EQ(DialogUI::FindTimedText(mId), nullptr);
}

// Script callbacks run while a timed text steps may delete it, its neighbours or every timed text.
TEST_F(TimedTextTest, CallbacksThatDeleteTimedTextsLeaveEveryWalkSound) {
    // The wording selects the action: the hook looks for "resets" in it and otherwise stops the
    // dialog.
    const char* const cases[] = {"the subtitle's goodbye resets the dialog UI",
                                 "the subtitle's goodbye stops the dialog"};
    for (const char* what : cases) {
        SCOPED_TRACE(what);
        Line(1, "First.");
        Line(2, "Second.");
        Play({1, 2});
        // Two texts of the same dialog end their first lines in the same frame, so what the first
        // one's callback deletes includes the neighbour the walk would visit next.
        Play({1, 2});
        const std::string which = what;
        gOnEvent = [&](const char* event, int32_t) {
            if (std::string(event) != "destroy") return;
            if (which.find("resets") != std::string::npos) DialogUI::Reset();
            else DialogManager::StopDialog(mId);
        };
        // A line of 1.0 s is still up after the first 0.7 s and over at 1.4 s, so the goodbye
        // comes in the second round. The manager's update carries out a stop requested by the
        // hook.
        for (int frame = 0; frame < 8; ++frame) {
            Frame(0.0f);
            Frame(0.7f);
            DialogManager::Update();
        }
        // Cleared inside the loop because the hook refers to this round's local string.
        gOnEvent = nullptr;
        EXPECT_EQ(DialogUI::GetTimedTextCount(), 0);
        // Guards against passing for the wrong reason: without a destroy event the hook would not
        // have acted at all.
        EXPECT_TRUE(std::any_of(gEvents.begin(), gEvents.end(),
                                [](const std::string& event) { return event.rfind("destroy", 0) == 0; }))
            << "a line was shown and hidden";
        DialogUI::Reset();
        // After the case that stops the dialog the instance is gone, so a new one is started and
        // its id stored for whatever is played next.
        if (!Instance()) {
            mId = DialogManager::StartDialog(Handle<DialogResource>("talk.dlg"), "bark", "");
            DialogManager::Update();
        }
        gEvents.clear();
    }
}

} // namespace timedtexttest
