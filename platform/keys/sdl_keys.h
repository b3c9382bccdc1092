// SPDX-License-Identifier: GPL-2.0-or-later
//
// The keys typed in the SDL window, named for the translation into console
// codes (platform/keys/translate.h). SDL reports a key with a character as a
// key-down event and then as text input.
#pragma once

#include <SDL_keycode.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/keys/translate.h"

namespace platform {

// An SDL key-down as the translation names it.
KeyPress SdlKeyPress(SDL_Keycode key, Uint16 mod);

// The codes of an SDL key-down (KeyPressCodes).
std::vector<std::uint8_t> KeyDownCodes(SDL_Keycode key, Uint16 mod);

// Alt + Enter switches full screen on and off; the game never sees it.
bool IsFullScreenToggle(SDL_Keycode key, Uint16 mod);

// SDL's key-down and text input events, each key press arriving once.
class KeyTranslator {
 public:
  std::vector<std::uint8_t> KeyDown(SDL_Keycode key, Uint16 mod);
  std::vector<std::uint8_t> TextInput(std::string_view utf8);

 private:
  KeyPressTranslator translator_;
};

}  // namespace platform
