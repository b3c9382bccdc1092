// SPDX-License-Identifier: GPL-2.0-or-later
//
// The keys typed in a web page, named for the translation into console codes
// (platform/keys/translate.h). A DOM keydown carries both reports of a key
// press at once: `code` names the key by its place on the keyboard, `key` is
// the character it types (with Shift, Caps Lock and the layout applied) or
// else the name of the key ("Enter", "ArrowUp", "Shift", "Dead").
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/keys/translate.h"

namespace platform {

struct DomKeyEvent {
  std::string_view code;
  std::string_view key;
  bool ctrl = false;
  bool alt = false;  // Alt or AltGraph
};

// A keydown as the translation names it.
KeyPress DomKeyPress(const DomKeyEvent& event);

// The text a key value types: the value itself when it is one character,
// nothing when it names a key.
std::string_view DomKeyText(std::string_view key);

// Keydowns of the page, each key press arriving once.
class DomKeyTranslator {
 public:
  std::vector<std::uint8_t> KeyDown(const DomKeyEvent& event);

 private:
  KeyPressTranslator translator_;
};

}  // namespace platform
