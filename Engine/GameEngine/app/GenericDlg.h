#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>

// The text-entry dialog that asks the user for one line of text.
//
// Not built yet: the dialog cannot be opened.
class GenericDlg {
public:
    // False when the dialog could not be opened.
    static bool Open(const String&, const String&) { return false; }
    // 0 while it runs, 1 confirmed (with the text), 2 ended without confirmation.
    static int32_t GetResult(String&) { return 0; }
};
