/*
 * Maps SDL key codes to X11 key symbols and those on to virtual keys. A code is tried as a
 * character first, then against the runs of keys that both numberings count upwards, and last in a
 * table searched from the front. A code that matches nothing gives 0 in both functions.
 */
#include "Host/window/SdlKeys.h"

#include "Host/input/KeySymbols.h"

#include <SDL2/SDL_keycode.h>

namespace {

struct KeyPair {
    int32_t mKeycode;
    uint32_t mSymbol;
};

// The keys whose SDL code is not a character.
constexpr KeyPair kKeys[] = {
    {SDLK_BACKSPACE, 0xff08},    {SDLK_TAB, 0xff09},         {SDLK_RETURN, 0xff0d},       {SDLK_ESCAPE, 0xff1b},
    {SDLK_DELETE, 0xffff},       {SDLK_CAPSLOCK, 0xffe5},    {SDLK_PRINTSCREEN, 0xff61},  {SDLK_SCROLLLOCK, 0xff14},
    {SDLK_PAUSE, 0xff13},        {SDLK_INSERT, 0xff63},      {SDLK_HOME, 0xff50},         {SDLK_PAGEUP, 0xff55},
    {SDLK_END, 0xff57},          {SDLK_PAGEDOWN, 0xff56},    {SDLK_RIGHT, 0xff53},        {SDLK_LEFT, 0xff51},
    {SDLK_DOWN, 0xff54},         {SDLK_UP, 0xff52},          {SDLK_NUMLOCKCLEAR, 0xff7f}, {SDLK_KP_DIVIDE, 0xffaf},
    {SDLK_KP_MULTIPLY, 0xffaa},  {SDLK_KP_MINUS, 0xffad},    {SDLK_KP_PLUS, 0xffab},      {SDLK_KP_ENTER, 0xff8d},
    {SDLK_KP_PERIOD, 0xffae},    {SDLK_KP_DECIMAL, 0xffae},  {SDLK_KP_0, 0xffb0},         {SDLK_APPLICATION, 0xff67},
    {SDLK_MENU, 0xff67},         {SDLK_CLEAR, 0xff0b},       {SDLK_EXECUTE, 0xff62},      {SDLK_HELP, 0xff6a},
    {SDLK_SELECT, 0xff60},       {SDLK_SEPARATOR, 0xffac},   {SDLK_LCTRL, 0xffe3},        {SDLK_LSHIFT, 0xffe1},
    {SDLK_LALT, 0xffe9},         {SDLK_LGUI, 0xffeb},        {SDLK_RCTRL, 0xffe4},        {SDLK_RSHIFT, 0xffe2},
    {SDLK_RALT, 0xffea},         {SDLK_RGUI, 0xffec},
};

} // namespace

uint32_t SdlKeycodeToKeySymbol(int32_t keycode) {
    // Characters: the Latin-1 symbols are the characters' own numbers (letters come lower case).
    if (keycode >= 0x20 && keycode <= 0x7e) return uint32_t(keycode);
    // Codes 0x7f to 0x9f belong to neither character range; SDLK_DELETE, which is 0x7f, is found
    // in the table.
    if (keycode >= 0xa0 && keycode <= 0xff) return uint32_t(keycode);
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return 0xffbe + uint32_t(keycode - SDLK_F1);
    // SDL numbers F13 apart from F12, hence the second range, while the symbols run on: F12 gives
    // 0xffc9 and F13 gives 0xffca.
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24) return 0xffca + uint32_t(keycode - SDLK_F13);
    // SDL puts keypad 0 after keypad 9, so 0 stands in the table. Keypad 5 gives 0xffb1 + 4 =
    // 0xffb5.
    if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) return 0xffb1 + uint32_t(keycode - SDLK_KP_1);
    for (const KeyPair& pair : kKeys)
        if (pair.mKeycode == keycode) return pair.mSymbol;
    return 0;
}

int32_t SdlKeycodeToVirtualKey(int32_t keycode) {
    const uint32_t symbol = SdlKeycodeToKeySymbol(keycode);
    return symbol ? KeySymbolToVirtualKey(symbol) : 0;
}
