// How the keys typed in the window become the byte codes of the old PC
// console: characters in code page 437, the keys without a character as 0 and
// then their PC scan code.
//
// SDL reports a key press twice when it has a character: as a key-down event,
// then as text input. The character is taken from the text (it knows Shift,
// Caps Lock, dead keys and the layout); every other key from the key-down.
#pragma once

#include <SDL_keycode.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// The codes of a key press that brings no text: Enter 13, Backspace 8, Tab 9,
// Escape 27, Ctrl + A..Z 1..26, and the extended keys as two codes, 0 and
// the PC scan code. Empty for keys whose character arrives as text instead.
std::vector<std::uint8_t> KeyDownCodes(SDL_Keycode key, Uint16 mod);

// The code page 437 codes of typed text. Characters the code page lacks,
// box-drawing characters, control characters and malformed UTF-8 are
// dropped.
std::vector<std::uint8_t> TextInputCodes(std::string_view utf8);

// The code page 437 code of a printable character, if the code page has it
// and it is not one of the box-drawing characters, whose codes are the
// gamepads' buttons.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t c);

// Alt + Enter switches full screen on and off; the game never sees it.
bool IsFullScreenToggle(SDL_Keycode key, Uint16 mod);

// Joins the two kinds of event so that a key press arrives exactly once.
// A key that is turned into codes by its key-down (Ctrl with a letter, a
// keypad key without Num Lock) may still bring text on some systems; that
// text is dropped.
class KeyTranslator {
 public:
  std::vector<std::uint8_t> KeyDown(SDL_Keycode key, Uint16 mod);
  std::vector<std::uint8_t> TextInput(std::string_view utf8);

 private:
  bool drop_text_ = false;  // until the next key-down
};

}  // namespace platform
