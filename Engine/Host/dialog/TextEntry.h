#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Asks the user for one line of text beside the game window, without blocking the frame loop: it is opened,
// then polled until the user confirms or cancels. Texts are UTF-8 both ways.
//
// One question at a time; opening another first cancels the one that is open. Main thread only.
class TextEntry {
public:
    enum eBackend : int32_t {
        eBackend_Scripted = 0, // answers come from a test
        eBackend_Desktop = 1,  // the desktop's own entry dialog, started as a separate program
        eBackend_Absent = 2,   // nothing to show it on: every question fails to open
    };
    enum eState : int32_t {
        eState_Open = 0,
        eState_Confirmed = 1,
        eState_Cancelled = 2,
    };

    virtual ~TextEntry() = default;
    TextEntry(const TextEntry&) = delete;
    TextEntry& operator=(const TextEntry&) = delete;

    // The one place a backend is chosen: no dialog in a run without a screen.
    static eBackend ChooseBackend(bool headless) { return headless ? eBackend_Absent : eBackend_Desktop; }
    static std::unique_ptr<TextEntry> Create(eBackend backend);

    virtual eBackend GetBackend() const = 0;
    // Shows the question with the text already in the box. False (with the reason) when nothing could be shown.
    virtual bool Open(const std::string& defaultText, const std::string& prompt, std::string& error) = 0;
    // Open while the user has not answered; with Confirmed, text is the line entered. Cancelled also when
    // nothing is open.
    virtual eState Poll(std::string& text) = 0;
    // Takes the open question away, as a cancel.
    virtual void Close() = 0;

protected:
    TextEntry() = default;
};

class ScriptedTextEntry final : public TextEntry {
public:
    struct Question {
        std::string mDefaultText;
        std::string mPrompt;
    };

    // The next Open fails with this reason (once).
    void FailNextOpen(std::string reason) { mFailure = std::move(reason); }
    // The user's answer to the question that is open (or the next one).
    void Answer(eState state, std::string text = {}) {
        mAnswer = state;
        mText = std::move(text);
    }
    const std::vector<Question>& GetQuestions() const { return mQuestions; }
    bool IsOpen() const { return mbOpen; }

    eBackend GetBackend() const override { return eBackend_Scripted; }
    bool Open(const std::string& defaultText, const std::string& prompt, std::string& error) override;
    eState Poll(std::string& text) override;
    void Close() override { mbOpen = false; }

private:
    std::vector<Question> mQuestions;
    std::string mFailure;
    std::string mText;
    eState mAnswer = eState_Open;
    bool mbOpen = false;
};
