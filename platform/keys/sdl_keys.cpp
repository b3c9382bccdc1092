// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keys/sdl_keys.h"

namespace platform {
namespace {

// SDL makes these key codes from scan codes, which run without a gap from the keypad's divide key
// to its point, the digits and Enter included.
bool IsKeypad(SDL_Keycode key) {
  return SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_KP_DIVIDE) <= key &&
         key <= SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_KP_PERIOD);
}

// `index` is set only for function keys, keypad digits and letters; for the others it keeps the
// caller's value.
NamedKey NameOf(SDL_Keycode key, int& index) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
      return NamedKey::kEnter;
    case SDLK_KP_ENTER:
      return NamedKey::kKeypadEnter;
    case SDLK_BACKSPACE:
      return NamedKey::kBackspace;
    case SDLK_TAB:
      return NamedKey::kTab;
    case SDLK_ESCAPE:
      return NamedKey::kEscape;
    case SDLK_UP:
      return NamedKey::kUp;
    case SDLK_DOWN:
      return NamedKey::kDown;
    case SDLK_LEFT:
      return NamedKey::kLeft;
    case SDLK_RIGHT:
      return NamedKey::kRight;
    case SDLK_HOME:
      return NamedKey::kHome;
    case SDLK_END:
      return NamedKey::kEnd;
    case SDLK_PAGEUP:
      return NamedKey::kPageUp;
    case SDLK_PAGEDOWN:
      return NamedKey::kPageDown;
    case SDLK_INSERT:
      return NamedKey::kInsert;
    case SDLK_DELETE:
      return NamedKey::kDelete;
    case SDLK_F11:
      index = 11;
      return NamedKey::kFunction;
    case SDLK_F12:
      index = 12;
      return NamedKey::kFunction;
    // SDL puts the keypad's 0 after its 9, so it does not fit the 1 to 9 range below.
    case SDLK_KP_0:
      index = 0;
      return NamedKey::kKeypadDigit;
    case SDLK_KP_PERIOD:
      return NamedKey::kKeypadPoint;
    default:
      break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F10) {
    index = 1 + static_cast<int>(key - SDLK_F1);
    return NamedKey::kFunction;
  }
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
    index = 1 + static_cast<int>(key - SDLK_KP_1);
    return NamedKey::kKeypadDigit;
  }
  // Has to follow the keypad's Enter, digits and point, which are in this range too and have names
  // of their own.
  if (IsKeypad(key)) return NamedKey::kKeypadOther;
  if (key >= SDLK_a && key <= SDLK_z) {
    // Counted from 0: C gives 2, and KeyPressCodes() adds 1 to make Ctrl+C code 3.
    index = static_cast<int>(key - SDLK_a);
    return NamedKey::kLetter;
  }
  return NamedKey::kOther;
}

}  // namespace

KeyPress SdlKeyPress(SDL_Keycode key, Uint16 mod) {
  KeyPress press;
  press.key = NameOf(key, press.index);
  press.ctrl = (mod & KMOD_CTRL) != 0;
  // AltGr counts as Alt, so when it comes together with Ctrl the press is not taken for Ctrl alone
  // and its text is kept.
  press.alt = (mod & (KMOD_ALT | KMOD_MODE)) != 0;
  press.num_lock = (mod & KMOD_NUM) != 0;
  return press;
}

std::vector<std::uint8_t> KeyDownCodes(SDL_Keycode key, Uint16 mod) {
  return KeyPressCodes(SdlKeyPress(key, mod));
}

bool IsFullScreenToggle(SDL_Keycode key, Uint16 mod) {
  // KMOD_MODE is left out here, unlike in SdlKeyPress().
  return (key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT) != 0;
}

// Must be called before the TextInput() of the same press: the translator remembers from it
// whether that text is to be dropped.
std::vector<std::uint8_t> KeyTranslator::KeyDown(SDL_Keycode key, Uint16 mod) {
  return translator_.KeyDown(SdlKeyPress(key, mod));
}

std::vector<std::uint8_t> KeyTranslator::TextInput(std::string_view utf8) {
  return translator_.TextInput(utf8);
}

}  // namespace platform
