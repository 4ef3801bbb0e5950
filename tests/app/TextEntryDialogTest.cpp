// The text-entry dialog: its states and result over scripted answers, the request that the "Rendering" step
// opens, a dialog that cannot be shown, and the desktop backend's child process with stand-in programs.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/GenericDlg.h"
#include "Host/dialog/DesktopTextEntry.h"
#include "Host/dialog/TextEntry.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Checks the text-entry dialog at three levels. The fixture hands a scripted entry to GenericDlg
// and keeps a raw pointer to it, so a test opens a dialog, scripts the user's answer through that
// pointer and reads state and text back. Tests that call Start go through the engine instead:
// RequestTextBox, then RenderFrame, then GetTextBoxResult. The backend tests use no fixture and
// drive TextEntry objects directly, with small command-line programs as the dialog. The states
// read as 0 while open, 1 when confirmed and 2 when ended without confirmation.
class TextEntryDialogTest : public enginetest::EngineRunTest {
protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        auto entry = std::make_unique<ScriptedTextEntry>();
        // The pointer has to be taken before the move below empties entry. GenericDlg owns the
        // object from then on, so mpEntry must not be used once TearDown has installed nullptr.
        mpEntry = entry.get();
        GenericDlg::InstallEntry(std::move(entry));
    }
    void TearDown() override {
        if (mbStarted) GameEngine::Shutdown();
        GenericDlg::InstallEntry(nullptr);
        EngineRunTest::TearDown();
    }

    // Host options are set before Initialize so that the engine starts headless. A failed
    // Initialize leaves the function at the assertion, mbStarted stays false and TearDown skips
    // Shutdown.
    void Start() {
        EngineHostOptions options;
        options.mbHeadless = true;
        GameEngine::SetHostOptions(options);
        ASSERT_TRUE(GameEngine::Initialize(nullptr));
        mbStarted = true;
    }

    // The argument starts as "untouched", so a result that was not written can be told from a
    // confirmed empty text.
    static std::string Result(int32_t& state) {
        String text("untouched");
        state = GenericDlg::GetResult(text);
        return std::string(text.data(), text.size());
    }

    ScriptedTextEntry* mpEntry = nullptr;
    bool mbStarted = false;
};

// Polls until the child has answered.
TextEntry::eState WaitForAnswer(TextEntry& entry, std::string& text) {
    TextEntry::eState state = TextEntry::eState_Open;
    // Polling stops at the first answer, because an answer is handed out once and a further Poll
    // reads as cancelled. Without an answer the state stays open and the caller's comparison
    // fails.
    WaitUntil([&] { return (state = entry.Poll(text)) != TextEntry::eState_Open; });
    return state;
}

} // namespace

TEST_F(TextEntryDialogTest, AnswersMoveTheStateAndOnlyAConfirmationChangesTheResult) {
    struct Step {
        std::optional<TextEntry::eState> mAnswer; // none: the user has not answered yet
        std::string mText;
        int32_t mExpectedState;
        std::string mExpectedText; // what GetResult leaves in its argument
    };
    // The rows build on each other. Row 2 neither opens nor answers, so it shows that a confirmed
    // result can be read twice.
    const Step steps[] = {
        {std::nullopt, "", 0, "untouched"},
        {TextEntry::eState_Confirmed, "Grüße, ✓ 東京", 1, "Grüße, ✓ 東京"},
        {std::nullopt, "", 1, "Grüße, ✓ 東京"},
        {TextEntry::eState_Cancelled, "", 2, "untouched"},
        {TextEntry::eState_Confirmed, "", 1, ""},
    };
    EXPECT_EQ(GenericDlg::GetState(), 2) << "no dialog yet reads as ended without confirmation";
    int32_t state = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        if (step.mAnswer) {
            ASSERT_TRUE(GenericDlg::Open("default", "prompt"));
            mpEntry->Answer(*step.mAnswer, step.mText);
        } else if (i == 0) {
            ASSERT_TRUE(GenericDlg::Open("default", "prompt"));
        }
        // Result has to run first, since it fills the state that the next line compares.
        EXPECT_EQ(Result(state), step.mExpectedText) << "step " << i;
        EXPECT_EQ(state, step.mExpectedState) << "step " << i;
    }
    // After a cancel the result of the confirmation before it is still there.
    ASSERT_TRUE(GenericDlg::Open("", ""));
    mpEntry->Answer(TextEntry::eState_Confirmed, "first");
    Result(state);
    ASSERT_TRUE(GenericDlg::Open("", ""));
    mpEntry->Answer(TextEntry::eState_Cancelled);
    Result(state);
    ASSERT_EQ(state, 2);
    ASSERT_TRUE(GenericDlg::Open("", ""));
    // "first" was confirmed two dialogs ago and must not show through while this one is still
    // open.
    EXPECT_EQ(Result(state), "untouched");
    EXPECT_EQ(state, 0);
    mpEntry->Answer(TextEntry::eState_Confirmed, "second");
    EXPECT_EQ(Result(state), "second");
}

TEST_F(TextEntryDialogTest, OpeningShowsThePointerAndANewRequestReplacesARunningDialog) {
    // Hidden beforehand, so that a shown pointer can only come from Open.
    Application::SetCursorShown(false);
    ASSERT_TRUE(GenericDlg::Open("name", "Who are you?"));
    EXPECT_TRUE(Application::IsCursorShown());
    ASSERT_TRUE(GenericDlg::Open("again", "Really?"));
    ASSERT_EQ(mpEntry->GetQuestions().size(), 2u);
    EXPECT_EQ(mpEntry->GetQuestions()[1].mDefaultText, "again");
    EXPECT_EQ(mpEntry->GetQuestions()[1].mPrompt, "Really?");
    EXPECT_TRUE(mpEntry->IsOpen());
    // Starts at 2, so the 0 below must have been written by GetResult.
    int32_t state = 2;
    Result(state);
    EXPECT_EQ(state, 0);
}

TEST_F(TextEntryDialogTest, TheRenderingStepOpensTheRequestedDialogAndTheRequesterReportsIt) {
    Start();
    String text;
    GameEngine::RequestTextBox("Robin", "Your name:");
    EXPECT_EQ(GameEngine::GetTextBoxResult(text), 0) << "not finished before the dialog is opened";
    // The request alone asks nothing; the entry is first called from RenderFrame.
    EXPECT_TRUE(mpEntry->GetQuestions().empty());

    GameEngine::RenderFrame();
    ASSERT_EQ(mpEntry->GetQuestions().size(), 1u);
    EXPECT_EQ(mpEntry->GetQuestions()[0].mDefaultText, "Robin");
    EXPECT_EQ(mpEntry->GetQuestions()[0].mPrompt, "Your name:");
    EXPECT_EQ(GameEngine::GetTextBoxResult(text), 0);
    mpEntry->Answer(TextEntry::eState_Confirmed, "Ada");
    EXPECT_EQ(GameEngine::GetTextBoxResult(text), 1);
    EXPECT_EQ(std::string(text.data(), text.size()), "Ada");

    GameEngine::RenderFrame();
    EXPECT_EQ(mpEntry->GetQuestions().size(), 1u) << "one request opens one dialog";
}

TEST_F(TextEntryDialogTest, ADialogThatCannotBeShownEndsAsCancelledWithAConsoleMessage) {
    Start();
    mpEntry->FailNextOpen("no desktop here");
    GameEngine::RequestTextBox("", "Say something");
    GameEngine::RenderFrame();
    String text("kept");
    EXPECT_EQ(GameEngine::GetTextBoxResult(text), 2);
    EXPECT_EQ(std::string(text.data(), text.size()), "kept");
    EXPECT_EQ(CountLines("no desktop here"), 1);
}

TEST(TextEntryBackendTest, ARunWithoutAScreenHasNoDialogToShow) {
    EXPECT_EQ(TextEntry::ChooseBackend(true), TextEntry::eBackend_Absent);
    EXPECT_EQ(TextEntry::ChooseBackend(false), TextEntry::eBackend_Desktop);
    auto entry = TextEntry::Create(TextEntry::eBackend_Absent);
    std::string error, text;
    // The absent backend is still an object: Open refuses with a reason, and Poll then answers at
    // once.
    EXPECT_FALSE(entry->Open("a", "b", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(entry->Poll(text), TextEntry::eState_Cancelled);
}

TEST(TextEntryBackendTest, TheDesktopDialogGetsEachTextAsOneArgumentAndIsReadBack) {
    testsupport::ScopedEnvironment env;
    env.Set("DISPLAY", ":99");
    // echo stands in for the dialog program: it confirms by printing the arguments it received.
    DesktopTextEntry entry("echo");
    std::string error, text;
    // A shell would run the substitutions and drop the quotes, so getting this text back unchanged
    // shows that none took part.
    const std::string hostile = "$(touch /tmp/never) `id`; \"quoted\" --title=x";
    ASSERT_TRUE(entry.Open("Grüße", hostile, error)) << error;
    EXPECT_EQ(WaitForAnswer(entry, text), TextEntry::eState_Confirmed);
    EXPECT_EQ(text, "--entry --text=" + hostile + " --entry-text=Grüße") << "no shell and no trailing newline";

    // The same object is opened again after its answer. An empty default text still sends its
    // option, with nothing after the equals sign.
    ASSERT_TRUE(entry.Open("", "", error));
    EXPECT_EQ(WaitForAnswer(entry, text), TextEntry::eState_Confirmed);
    EXPECT_EQ(text, "--entry --text=Please enter text! --entry-text=") << "an empty prompt shows the dialog's own";

    EXPECT_EQ(entry.Poll(text), TextEntry::eState_Cancelled) << "nothing is open any more";
}

TEST(TextEntryBackendTest, TheDesktopDialogCancelsOnFailureAndCannotOpenWithoutProgramOrDisplay) {
    std::string error, text = "kept";
    testsupport::ScopedEnvironment env;
    {
        env.Set("DISPLAY", ":99");
        // The program false prints nothing and exits with a failure status, which must read as a
        // cancel and leave text alone.
        DesktopTextEntry failing("false");
        ASSERT_TRUE(failing.Open("x", "y", error)) << error;
        EXPECT_EQ(WaitForAnswer(failing, text), TextEntry::eState_Cancelled);
        EXPECT_EQ(text, "kept");

        // A program that cannot be started is reported by Open itself, not by a later Poll.
        DesktopTextEntry missing("no-such-dialog-program-here");
        EXPECT_FALSE(missing.Open("x", "y", error));
        EXPECT_NE(error.find("no-such-dialog-program-here"), std::string::npos) << error;
    }
    env.Clear("DISPLAY");
    env.Clear("WAYLAND_DISPLAY");
    DesktopTextEntry entry("echo");
    // Cleared so that the message checked below comes from this Open. The program echo exists,
    // which leaves the missing display as the reason to refuse.
    error.clear();
    EXPECT_FALSE(entry.Open("x", "y", error));
    EXPECT_NE(error.find("display"), std::string::npos) << error;
}
