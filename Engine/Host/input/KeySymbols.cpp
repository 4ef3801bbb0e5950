#include "Host/input/KeySymbols.h"

#include <algorithm>
#include <iterator>

namespace {

struct KeySymbolEntry {
    uint32_t mSymbol;
    int32_t mVirtualKey;
};

// Sorted by symbol.
constexpr KeySymbolEntry kKeySymbols[] = {
    {0x0020, 32},  // space
    {0x0021, 49},  // exclam
    {0x0022, 222}, // quotedbl
    {0x0023, 51},  // numbersign
    {0x0024, 52},  // dollar
    {0x0025, 53},  // percent
    {0x0026, 55},  // ampersand
    {0x0027, 222}, // apostrophe
    {0x0028, 57},  // parenleft
    {0x0029, 48},  // parenright
    {0x002a, 56},  // asterisk
    {0x002b, 187}, // plus
    {0x002c, 188}, // comma
    {0x002d, 189}, // minus
    {0x002e, 190}, // period
    {0x002f, 191}, // slash
    {0x003a, 186}, // colon
    {0x003b, 186}, // semicolon
    {0x003c, 188}, // less
    {0x003d, 187}, // equal
    {0x003e, 190}, // greater
    {0x003f, 191}, // question
    {0x0040, 50},  // at
    {0x005b, 219}, // bracketleft
    {0x005c, 220}, // backslash
    {0x005d, 221}, // bracketright
    {0x005e, 54},  // asciicircum
    {0x005f, 189}, // underscore
    {0x0060, 192}, // grave
    {0x007b, 219}, // braceleft
    {0x007c, 220}, // bar
    {0x007d, 221}, // braceright
    {0x007e, 192}, // asciitilde
    {0xfe20, 9},   // ISO_Left_Tab (shift + tab)
    {0xff08, 8},   // BackSpace
    {0xff09, 9},   // Tab
    {0xff0b, 12},  // Clear
    {0xff0d, 13},  // Return
    {0xff13, 19},  // Pause
    {0xff14, 145}, // Scroll_Lock
    {0xff1b, 27},  // Escape
    {0xff50, 36},  // Home
    {0xff51, 37},  // Left
    {0xff52, 38},  // Up
    {0xff53, 39},  // Right
    {0xff54, 40},  // Down
    {0xff55, 33},  // Prior (page up)
    {0xff56, 34},  // Next (page down)
    {0xff57, 35},  // End
    {0xff60, 41},  // Select
    {0xff61, 44},  // Print
    {0xff62, 43},  // Execute
    {0xff63, 45},  // Insert
    {0xff67, 93},  // Menu
    {0xff6a, 47},  // Help
    {0xff7f, 144}, // Num_Lock
    {0xff8d, 13},  // KP_Enter
    {0xff95, 36},  // KP_Home
    {0xff96, 37},  // KP_Left
    {0xff97, 38},  // KP_Up
    {0xff98, 39},  // KP_Right
    {0xff99, 40},  // KP_Down
    {0xff9a, 33},  // KP_Prior
    {0xff9b, 34},  // KP_Next
    {0xff9c, 35},  // KP_End
    {0xff9d, 12},  // KP_Begin
    {0xff9e, 45},  // KP_Insert
    {0xff9f, 46},  // KP_Delete
    {0xffaa, 106}, // KP_Multiply
    {0xffab, 107}, // KP_Add
    {0xffac, 108}, // KP_Separator
    {0xffad, 109}, // KP_Subtract
    {0xffae, 110}, // KP_Decimal
    {0xffaf, 111}, // KP_Divide
    {0xffe1, 16},  // Shift_L
    {0xffe2, 16},  // Shift_R
    {0xffe3, 17},  // Control_L
    {0xffe4, 17},  // Control_R
    {0xffe5, 20},  // Caps_Lock
    {0xffe9, 18},  // Alt_L
    {0xffea, 18},  // Alt_R
    {0xffeb, 91},  // Super_L
    {0xffec, 92},  // Super_R
    {0xffff, 46},  // Delete
};

static_assert(std::is_sorted(std::begin(kKeySymbols), std::end(kKeySymbols),
                             [](const KeySymbolEntry& a, const KeySymbolEntry& b) { return a.mSymbol < b.mSymbol; }),
              "the key symbol table is searched by halves");

} // namespace

int32_t KeySymbolToVirtualKey(uint32_t keySymbol) {
    if (keySymbol >= '0' && keySymbol <= '9') return int32_t(keySymbol);
    if (keySymbol >= 'A' && keySymbol <= 'Z') return int32_t(keySymbol);
    if (keySymbol >= 'a' && keySymbol <= 'z') return int32_t(keySymbol - 'a' + 'A');
    if (keySymbol >= 0xffb0 && keySymbol <= 0xffb9) return int32_t(96 + keySymbol - 0xffb0);  // KP_0 .. KP_9
    if (keySymbol >= 0xffbe && keySymbol <= 0xffd5) return int32_t(112 + keySymbol - 0xffbe); // F1 .. F24
    const KeySymbolEntry* end = std::end(kKeySymbols);
    const KeySymbolEntry* at = std::lower_bound(std::begin(kKeySymbols), end, keySymbol,
                                                [](const KeySymbolEntry& entry, uint32_t symbol) {
                                                    return entry.mSymbol < symbol;
                                                });
    return at != end && at->mSymbol == keySymbol ? at->mVirtualKey : 0;
}
