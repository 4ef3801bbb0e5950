// The names of the engine's input codes, as scripts and input maps show them.

#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/PlatformInputMapper.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace {

// The name points at a string literal, so entries own nothing and the table can be built at
// compile time.
struct CodeName {
    int32_t mCode;
    const char* mName;
};

// Sorted by code.
constexpr CodeName kNames[] = {
    {0, "None"},
    {8, "Backspace"},
    {9, "Tab"},
    {12, "Clear"},
    {13, "Return"},
    {16, "Shift"},
    {17, "Control"},
    {18, "Alt"},
    {19, "Pause"},
    {20, "Caps Lock"},
    {27, "Escape"},
    {32, "Space Bar"},
    {33, "Page Up"},
    {34, "Page Down"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {42, "Print Screen"},
    {44, "Snapshot"},
    {45, "Insert"},
    {46, "Delete"},
    {47, "Delp"},
    {48, "0"}, {49, "1"}, {50, "2"}, {51, "3"}, {52, "4"}, {53, "5"}, {54, "6"}, {55, "7"}, {56, "8"}, {57, "9"},
    {65, "A"}, {66, "B"}, {67, "C"}, {68, "D"}, {69, "E"}, {70, "F"}, {71, "G"}, {72, "H"}, {73, "I"},
    {74, "J"}, {75, "K"}, {76, "L"}, {77, "M"}, {78, "N"}, {79, "O"}, {80, "P"}, {81, "Q"}, {82, "R"},
    {83, "S"}, {84, "T"}, {85, "U"}, {86, "V"}, {87, "W"}, {88, "X"}, {89, "Y"}, {90, "Z"},
    {91, "Left Windows"},
    {92, "Right Windows"},
    {93, "Application"},
    {96, "NumberPad 0"}, {97, "NumberPad 1"}, {98, "NumberPad 2"}, {99, "NumberPad 3"}, {100, "NumberPad 4"},
    {101, "NumberPad 5"}, {102, "NumberPad 6"}, {103, "NumberPad 7"}, {104, "NumberPad 8"}, {105, "NumberPad 9"},
    {106, "NumberPad *"},
    {107, "NumberPad +"},
    {109, "NumberPad -"},
    {110, "NumberPad ."},
    {111, "NumberPad /"},
    {112, "F1"}, {113, "F2"}, {114, "F3"}, {115, "F4"}, {116, "F5"}, {117, "F6"},
    {118, "F7"}, {119, "F8"}, {120, "F9"}, {121, "F10"}, {122, "F11"}, {123, "F12"},
    {144, "Num Lock"},
    {145, "Scroll Lock"},
    {146, "Android Back"},
    {160, "Left Shift"},
    {161, "Right Shift"},
    {162, "Left Control"},
    {163, "Right Control"},
    {164, "Left Menu"},
    {165, "Right Menu"},
    {186, "Colon"},
    {187, "Equals"},
    {188, "Comma"},
    {189, "Minus"},
    {190, "Period"},
    {191, "Slash"},
    {192, "Tilde"},
    {219, "Left Bracket"},
    {220, "Backslash"},
    {221, "Right Bracket"},
    {222, "Quote"},
    {256, "Enter"},
    {512, "Button 0"}, {513, "Button 1"}, {514, "Button 2"}, {515, "Button 3"}, {516, "Button 4"},
    {517, "Button 5"}, {518, "Button 6"}, {519, "Button 7"}, {520, "Button 8"}, {521, "Button 9"},
    {522, "Button 10"}, {523, "Button 11"},
    {524, "D-Pad Up"},
    {525, "D-Pad Down"},
    {526, "D-Pad Right"},
    {527, "D-Pad Left"},
    {768, "Mouse Left Button"},
    {769, "Mouse Right Button"},
    {770, "Mouse Middle Button"},
    {771, "Mouse X Button"},
    {772, "Mouse Double Left Button"},
    {784, "Mouse Move"},
    {800, "Mouse Rollover"},
    {801, "Mouse Wheel Up"},
    {802, "Mouse Wheel Down"},
    {1024, "Left stick move"},
    {1025, "Right stick move"},
    {1026, "Trigger move"},
    {1280, "Gesture 2-Touch Single Tap"},
    {1281, "Gesture 2-Touch Double Tap"},
    {1296, "Gesture 1-Touch Swipe Left"},
    {1297, "Gesture 1-Touch Swipe Up"},
    {1298, "Gesture 1-Touch Swipe Right"},
    {1299, "Gesture 1-Touch Swipe Down"},
    {1300, "Gesture 2-Touches Swipe Left"},
    {1301, "Gesture 2-Touches Swipe Up"},
    {1302, "Gesture 2-Touches Swipe Right"},
    {1303, "Gesture 2-Touches Swipe Down"},
    {1304, "2-Touches Down"},
    {1305, "3-Touches Down"},
};

// An entry put in the wrong place stops the build here. Without this check the binary search in
// NameOf could miss names that are in the table. Equal codes would pass, and the search would then
// find the first of them.
static_assert(std::is_sorted(std::begin(kNames), std::end(kNames),
                             [](const CodeName& a, const CodeName& b) { return a.mCode < b.mCode; }),
              "the names are searched by halves");

// Null means that the table has no name for the code.
const char* NameOf(int32_t code) {
    const CodeName* end = std::end(kNames);
    const CodeName* at = std::lower_bound(std::begin(kNames), end, code,
                                          [](const CodeName& entry, int32_t value) { return entry.mCode < value; });
    // The search stops at the first entry not below the code, which need not be a match. Code 10
    // stops at 12, "Clear", and gives null; code 1306 runs past the last entry, so the end has to
    // be tested before the entry is read.
    return at != end && at->mCode == code ? at->mName : nullptr;
}

} // namespace

// Builds the display name from the table name and the names of the platform codes mapped to this
// code. If code 13 has two platform codes named X and Y, the result is "Return (X, Y)".
String InputMapper::GetInputCodeName(int32_t code) {
    const char* own = NameOf(code);
    String name(own ? own : kUnknownCodeName);
    // Without a platform mapper, or with no platform codes for this input, the plain name is
    // returned with no empty brackets after it.
    if (!PlatformInputMapper::Exists()) return name;
    std::vector<int32_t> platformCodes;
    PlatformInputMapper::GetPlatformCodes(code, platformCodes);
    if (platformCodes.empty()) return name;
    name += " (";
    for (size_t i = 0; i < platformCodes.size(); ++i) {
        if (i > 0) name += ", ";
        name += PlatformInputMapper::GetPlatformCodeName(platformCodes[i]);
    }
    name += ")";
    return name;
}

// Walks the table from the start, since it is ordered by code and not by name. The match is on the
// whole table name, so text with the platform names in brackets is not found. Rely on the returned
// bool and not on the code: "None" is found with code 0, and a miss leaves code untouched.
bool InputMapper::FindInputCodeByName(const String& name, int32_t& code) {
    for (const CodeName& entry : kNames)
        if (name == entry.mName) {
            code = entry.mCode;
            return true;
        }
    return false;
}

// The upper bound for the positions GetInputCodeNameAt accepts: 0 up to one less than this count.
int32_t InputMapper::GetInputCodeNameCount() { return int32_t(std::size(kNames)); }

// Positions are places in the table, not input codes: position 3 gives code 12 and "Clear". The
// name points into static storage and must not be freed.
void InputMapper::GetInputCodeNameAt(int32_t position, int32_t& code, const char*& name) {
    if (position < 0 || position >= GetInputCodeNameCount()) {
        code = 0;
        // The null name is what marks a bad position, because code 0 is also the valid first
        // entry.
        name = nullptr;
        return;
    }
    code = kNames[position].mCode;
    name = kNames[position].mName;
}
