// SPDX-License-Identifier: GPL-2.0-or-later
//
// How typed keys become the byte codes of the old PC console, apart from any
// window system: characters in code page 437, the keys without a character as
// 0 and then their PC scan code.
//
// A key press with a character is reported twice, as a key-down and as text
// (SDL's text input, the DOM's key value). The character is taken from the
// text (it knows Shift, Caps Lock, dead keys and the layout); every other key
// from the key-down. Each window system names its keys in its own way and
// turns them into a KeyPress; everything after that is shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// The keys the console gives codes of without their text.
enum class NamedKey : std::uint8_t {
  kOther,   // a key that brings its character as text, or nothing at all
  kLetter,  // a to z: Ctrl with it gives a control code
  kEnter,
  kBackspace,
  kTab,
  kEscape,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kFunction,     // F1 to F12
  kKeypadDigit,  // 0 to 9
  kKeypadPoint,
  kKeypadEnter,
  kKeypadOther,  // the keypad's operators and anything else on it
};

struct KeyPress {
  NamedKey key = NamedKey::kOther;
  int index = 0;  // the letter (0 for a), the digit, or the function key's number
  bool ctrl = false;
  bool alt = false;  // Alt or AltGr: with Ctrl, AltGr on some systems, which types characters
  bool num_lock = false;
};

// The codes of a key press that brings no text: Enter 13, Backspace 8, Tab 9,
// Escape 27, Ctrl + A..Z 1..26, and the extended keys as two codes, 0 and
// the PC scan code. Empty for keys whose character arrives as text instead.
std::vector<std::uint8_t> KeyPressCodes(const KeyPress& press);

// The code page 437 codes of typed text. Characters the code page lacks,
// box-drawing characters, control characters and malformed UTF-8 are
// dropped.
std::vector<std::uint8_t> TextInputCodes(std::string_view utf8);

// The code page 437 code of a printable character, if the code page has it
// and it is not one of the box-drawing characters, whose codes are the
// gamepads' buttons.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t c);

// Joins the two reports of a key press so that it arrives exactly once. A
// key that is turned into codes by its key-down (Ctrl with a letter, a
// keypad key without Num Lock) may still bring text on some systems; that
// text is dropped.
class KeyPressTranslator {
 public:
  std::vector<std::uint8_t> KeyDown(const KeyPress& press);
  std::vector<std::uint8_t> TextInput(std::string_view utf8);

 private:
  bool drop_text_ = false;  // until the next key-down
};

}  // namespace platform
