/*
 * Translates between virtual keys and engine key codes, and supplies system texts for errors and
 * hardware. The key lookups read two tables built at compile time, with 0 meaning no counterpart;
 * mouse buttons take a separate way back. The text functions copy into bounded buffers, cutting
 * between characters.
 */
#include "GameEngine/platform/KeyCodes.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/NumberText.h"
#include "Host/os/OsSystemInfo.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr int32_t kVirtualKeyCount = 256;

// Both tables are indexed by keyboard code and start at zero, so a key not filled in below has no
// counterpart.
struct KeyTables {
    int16_t mToEngine[kVirtualKeyCount] = {};
    int16_t mToVirtual[kVirtualKeyCount] = {};
};

constexpr KeyTables MakeKeyTables() {
    KeyTables tables;
    // Keyboard keys that the engine knows, both ways.
    constexpr int32_t kRanges[][2] = {{8, 9},     {12, 13},   {16, 20},   {27, 27},   {32, 40},   {42, 42},
                                      {44, 57},   {65, 90},   {96, 105},  {112, 123}, {144, 145}, {160, 183},
                                      {186, 192}, {219, 222}};
    // Range ends are included and a key maps to itself: 65 gives 65 both ways, while 43, between
    // two ranges, stays 0.
    for (const auto& range : kRanges)
        for (int32_t key = range[0]; key <= range[1]; ++key) {
            tables.mToEngine[key] = static_cast<int16_t>(key);
            tables.mToVirtual[key] = static_cast<int16_t>(key);
        }
    // One way only.
    tables.mToEngine[91] = 91;
    tables.mToEngine[92] = 92;
    tables.mToEngine[93] = 93;
    // 223 becomes 192, but 192 goes back to 192, so a round trip does not restore 223.
    tables.mToEngine[223] = 192;
    // The mouse buttons.
    tables.mToEngine[1] = eEngineKey_LeftMouse;
    tables.mToEngine[2] = eEngineKey_RightMouse;
    tables.mToEngine[4] = eEngineKey_MiddleMouse;
    return tables;
}

constexpr KeyTables kKeyTables = MakeKeyTables();

constexpr int kErrorTextSize = 512;

// size counts the terminator. The buffer is emptied before the text is tested, so a false answer
// leaves an empty string, except for a null buffer or a size below 1, which are not written to.
bool CopyText(char* buffer, int size, const std::string& text) {
    if (!buffer || size < 1) return false;
    buffer[0] = 0;
    if (text.empty()) return false;
    CopyUtf8Bounded(buffer, text.c_str(), size);
    return true;
}

} // namespace

int32_t VirtualKeyToEngineKey(int32_t virtualKey) {
    if (virtualKey < 0 || virtualKey >= kVirtualKeyCount) return 0;
    return kKeyTables.mToEngine[virtualKey];
}

// The mouse codes, 768 to 770, lie past the 256 table entries, so they are answered before the
// range check, which would turn them into 0.
int32_t EngineKeyToVirtualKey(int32_t engineKey) {
    switch (engineKey) {
    case eEngineKey_LeftMouse: return 1;
    case eEngineKey_RightMouse: return 2;
    case eEngineKey_MiddleMouse: return 4;
    default: break;
    }
    if (engineKey < 0 || engineKey >= kVirtualKeyCount) return 0;
    return kKeyTables.mToVirtual[engineKey];
}

const char* LastErrorText(int error) {
    thread_local char text[kErrorTextSize];
    if (error == 0) error = errno;
    char message[kErrorTextSize];
    // The GNU form answers its own static text or the buffer.
    const char* system = strerror_r(error, message, sizeof message);
    // The system's text may sit in the local message buffer, which ends with this call, so it is
    // copied into the thread's own buffer before it is returned.
    CopyUtf8Bounded(text, system ? system : "", kErrorTextSize);
    return text;
}

void LogLastError() {
    // errno is saved first, before another call can change it.
    const int error = errno;
    ConsoleMessage(0, nullptr, "%s", LastErrorText(error));
}

bool BuildOSDescription(char* buffer, int size) { return CopyText(buffer, size, OsDescription()); }
bool ReadProcessorName(char* buffer, int size) { return CopyText(buffer, size, OsProcessorName()); }
bool ReadDisplayAdapterText(char* buffer, int size) { return CopyText(buffer, size, OsDisplayAdapterText()); }
