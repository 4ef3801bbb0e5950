/*
 * Runs at most one text-entry dialog and keeps its last confirmed text. Open starts a request and
 * GetResult polls it, moving the state from open to confirmed or cancelled. The dialog source is
 * created at the first Open unless one was installed beforehand, and it is reused for later
 * requests.
 */
#include "GameEngine/app/GenericDlg.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/Console.h"
#include "Host/dialog/TextEntry.h"

#include <string>

namespace {

struct DialogState {
    std::unique_ptr<TextEntry> mpEntry;
    String mResult;
};

// Created on first use and never deleted, so no destructor runs for it at program exit.
DialogState& State() {
    static DialogState* const sState = new DialogState();
    return *sState;
}

} // namespace

void GenericDlg::InstallEntry(std::unique_ptr<TextEntry> entry) {
    DialogState& s = State();
    if (s.mpEntry) s.mpEntry->Close();
    s.mpEntry = std::move(entry);
    sbInstalled = s.mpEntry != nullptr;
    sState = eState_Cancelled;
}

TextEntry* GenericDlg::GetEntry() { return State().mpEntry.get(); }

bool GenericDlg::Open(const String& defaultText, const String& prompt) {
    DialogState& s = State();
    if (!s.mpEntry) s.mpEntry = TextEntry::Create(TextEntry::ChooseBackend(GameEngine::GetHostOptions().mbHeadless));
    // A new request replaces a dialog that still runs; the old one ends as cancelled.
    if (sState == eState_Open) s.mpEntry->Close();
    // Set before the attempt, so a failed Open leaves the cancelled state behind.
    sState = eState_Cancelled;
    std::string error;
    if (!s.mpEntry->Open(std::string(defaultText.data(), defaultText.size()), std::string(prompt.data(), prompt.size()),
                         error)) {
        ConsoleMessage(0, nullptr, "The text-entry dialog cannot be shown (%s): it ends as cancelled", error.c_str());
        return false;
    }
    Application::SetCursorShown(true);
    sState = eState_Open;
    return true;
}

void GenericDlg::Poll() {
    if (sState != eState_Open) return;
    DialogState& s = State();
    // With no source left no answer can come, so the request ends as cancelled.
    if (!s.mpEntry) {
        sState = eState_Cancelled;
        return;
    }
    std::string text;
    const TextEntry::eState answer = s.mpEntry->Poll(text);
    if (answer == TextEntry::eState_Open) return;
    if (answer == TextEntry::eState_Confirmed) {
        s.mResult = String(text);
        sState = eState_Confirmed;
    } else {
        sState = eState_Cancelled;
    }
}

// The text is written only in the confirmed state; otherwise the caller's string stays as it was.
int32_t GenericDlg::GetResult(String& text) {
    Poll();
    if (sState == eState_Confirmed) text = State().mResult;
    return sState;
}

void GenericDlg::Shutdown() {
    DialogState& s = State();
    if (s.mpEntry) s.mpEntry->Close();
    if (sState == eState_Open) sState = eState_Cancelled;
    // An installed source outlives the shutdown; one created by Open is released, and the next
    // Open creates another.
    if (!sbInstalled) s.mpEntry.reset();
}
