#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>
#include <memory>

class TextEntry;

// The text-entry dialog that asks the user for one line of text. It runs beside the frame loop: the
// "Rendering" step opens it and the scripts poll its state. Texts are UTF-8.
//
// State: 2 (ended without confirmation) until a dialog opens; 0 while it runs; 1 confirmed with the text,
// which stays the result until the next confirmation. Only one dialog runs at a time. Main thread only.
class GenericDlg {
public:
    enum eState : int32_t {
        eState_Open = 0,
        eState_Confirmed = 1,
        eState_Cancelled = 2,
    };

    // Shows the dialog with defaultText in the box and the prompt above it (its own text when empty).
    // False, with a console message, when it could not be shown.
    static bool Open(const String& defaultText, const String& prompt);
    // The state after taking the user's answer, if any; with 1, text receives the result.
    static int32_t GetResult(String& text);
    static int32_t GetState() { return sState; }
    // Closes a dialog that runs (as a cancel) and lets the dialog source go (engine shutdown).
    static void Shutdown();

    // Installs the dialog source (tests); null lets the next Open choose one for the run.
    static void InstallEntry(std::unique_ptr<TextEntry> entry);
    static TextEntry* GetEntry();

private:
    static void Poll();

    static inline int32_t sState = eState_Cancelled;
    static inline bool sbInstalled = false;
};
