/*
 * Makes the backend objects and implements the two that start no program: one refuses every
 * question, the other replays an answer set by its caller. In the scripted one, Open records the
 * question and Poll hands the stored answer over once, then closes the question.
 */
#include "Host/dialog/TextEntry.h"

#include "Host/dialog/DesktopTextEntry.h"

namespace {

class AbsentTextEntry final : public TextEntry {
public:
    eBackend GetBackend() const override { return eBackend_Absent; }
    bool Open(const std::string&, const std::string&, std::string& error) override {
        error = "this run has no screen";
        return false;
    }
    eState Poll(std::string&) override { return eState_Cancelled; }
    void Close() override {}
};

} // namespace

std::unique_ptr<TextEntry> TextEntry::Create(eBackend backend) {
    if (backend == eBackend_Desktop) return std::make_unique<DesktopTextEntry>();
    if (backend == eBackend_Absent) return std::make_unique<AbsentTextEntry>();
    return std::make_unique<ScriptedTextEntry>();
}

bool ScriptedTextEntry::Open(const std::string& defaultText, const std::string& prompt, std::string& error) {
    // Recorded before the failure check, so questions that fail to open are listed too.
    mQuestions.push_back({defaultText, prompt});
    if (!mFailure.empty()) {
        error = std::move(mFailure);
        mFailure.clear();
        mbOpen = false;
        return false;
    }
    mbOpen = true;
    return true;
}

TextEntry::eState ScriptedTextEntry::Poll(std::string& text) {
    if (!mbOpen) return eState_Cancelled;
    // As a stored answer, eState_Open means that none has been given yet, so the question stays
    // open.
    if (mAnswer == eState_Open) return eState_Open;
    const eState answer = mAnswer;
    if (answer == eState_Confirmed) text = mText;
    mAnswer = eState_Open;
    mbOpen = false;
    return answer;
}
