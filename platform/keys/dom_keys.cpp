// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keys/dom_keys.h"

#include <array>
#include <utility>

namespace platform {
namespace {

constexpr std::array<std::pair<std::string_view, NamedKey>, 16> kNamed{{
    {"Enter", NamedKey::kEnter},
    {"NumpadEnter", NamedKey::kKeypadEnter},
    {"Backspace", NamedKey::kBackspace},
    {"Tab", NamedKey::kTab},
    {"Escape", NamedKey::kEscape},
    {"ArrowUp", NamedKey::kUp},
    {"ArrowDown", NamedKey::kDown},
    {"ArrowLeft", NamedKey::kLeft},
    {"ArrowRight", NamedKey::kRight},
    {"Home", NamedKey::kHome},
    {"End", NamedKey::kEnd},
    {"PageUp", NamedKey::kPageUp},
    {"PageDown", NamedKey::kPageDown},
    {"Insert", NamedKey::kInsert},
    {"Delete", NamedKey::kDelete},
    {"NumpadDecimal", NamedKey::kKeypadPoint},
}};

// The whole number that `text` spells, if it is one from 0 to 99.
int SmallNumber(std::string_view text) {
  if (text.empty() || text.size() > 2) return -1;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The letter a key types, 0 for a: from its character, so that Ctrl with a
// letter follows the layout as the window does; from its place otherwise.
int LetterOf(const DomKeyEvent& event) {
  if (event.key.size() == 1) {
    const char c = event.key[0];
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
  }
  if (event.code.size() == 4 && event.code.starts_with("Key")) {
    const char c = event.code[3];
    if (c >= 'A' && c <= 'Z') return c - 'A';
  }
  return -1;
}

}  // namespace

std::string_view DomKeyText(std::string_view key) {
  if (key.size() == 1) return key;
  // One character beyond ASCII; the names of keys are ASCII words.
  if (!key.empty() && static_cast<unsigned char>(key.front()) >= 0x80) return key;
  return {};
}

KeyPress DomKeyPress(const DomKeyEvent& event) {
  KeyPress press;
  press.ctrl = event.ctrl;
  press.alt = event.alt;
  // The page is told the state of Num Lock by what a keypad key types: its
  // digit or point with it on, the name of a cursor key with it off.
  press.num_lock = !DomKeyText(event.key).empty();
  for (const auto& [name, key] : kNamed) {
    if (event.code == name) {
      press.key = key;
      return press;
    }
  }
  if (event.code.starts_with("F")) {
    if (const int n = SmallNumber(event.code.substr(1)); n >= 1 && n <= 12) {
      press.key = NamedKey::kFunction;
      press.index = n;
      return press;
    }
  }
  if (event.code.starts_with("Numpad")) {
    const std::string_view rest = event.code.substr(6);
    if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') {
      press.key = NamedKey::kKeypadDigit;
      press.index = rest[0] - '0';
    } else {
      press.key = NamedKey::kKeypadOther;
    }
    return press;
  }
  if (const int letter = LetterOf(event); letter >= 0) {
    press.key = NamedKey::kLetter;
    press.index = letter;
  }
  return press;
}

std::vector<std::uint8_t> DomKeyTranslator::KeyDown(const DomKeyEvent& event) {
  std::vector<std::uint8_t> codes = translator_.KeyDown(DomKeyPress(event));
  for (const std::uint8_t code : translator_.TextInput(DomKeyText(event.key))) {
    codes.push_back(code);
  }
  return codes;
}

}  // namespace platform
