// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keys/dom_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys/sdl_keys.h"

namespace platform {
namespace {

using Codes = std::vector<std::uint8_t>;

// One key press as the page sees it and as the SDL window sees it: the
// console codes must be the same.
struct SameKeyCase {
  const char* what;
  DomKeyEvent dom;
  SDL_Keycode sdl_key;
  Uint16 sdl_mod;
  const char* sdl_text;  // the text input SDL sends after the key-down, if any
  Codes codes;
};

Codes FromSdl(const SameKeyCase& c) {
  KeyTranslator translator;
  Codes codes = translator.KeyDown(c.sdl_key, c.sdl_mod);
  if (c.sdl_text != nullptr) {
    for (const std::uint8_t code : translator.TextInput(c.sdl_text)) codes.push_back(code);
  }
  return codes;
}

TEST(DomKeyTranslator, GivesTheWindowsCodesForEveryKindOfKey) {
  const SameKeyCase cases[] = {
      {"a", {"KeyA", "a"}, SDLK_a, KMOD_NONE, "a", {97}},
      {"Shift+A", {"KeyA", "A"}, SDLK_a, KMOD_LSHIFT, "A", {65}},
      {"digit", {"Digit1", "1"}, SDLK_1, KMOD_NONE, "1", {49}},
      {"space", {"Space", " "}, SDLK_SPACE, KMOD_NONE, " ", {32}},
      {"e acute", {"Digit2", "é"}, SDLK_2, KMOD_NONE, "é", {130}},
      {"a character the code page lacks", {"KeyE", "€", false, true}, SDLK_e, KMOD_MODE, "€", {}},
      // The box-drawing block is the gamepads' codes: no key types them.
      {"a box-drawing character", {"KeyB", "░"}, SDLK_b, KMOD_NONE, "░", {}},
      {"Enter", {"Enter", "Enter"}, SDLK_RETURN, KMOD_NONE, nullptr, {13}},
      {"keypad Enter", {"NumpadEnter", "Enter"}, SDLK_KP_ENTER, KMOD_NUM, nullptr, {13}},
      {"Backspace", {"Backspace", "Backspace"}, SDLK_BACKSPACE, KMOD_NONE, nullptr, {8}},
      {"Tab", {"Tab", "Tab"}, SDLK_TAB, KMOD_NONE, nullptr, {9}},
      {"Escape", {"Escape", "Escape"}, SDLK_ESCAPE, KMOD_NONE, nullptr, {27}},
      {"Up", {"ArrowUp", "ArrowUp"}, SDLK_UP, KMOD_NONE, nullptr, {0, 72}},
      {"Down", {"ArrowDown", "ArrowDown"}, SDLK_DOWN, KMOD_NONE, nullptr, {0, 80}},
      {"Left", {"ArrowLeft", "ArrowLeft"}, SDLK_LEFT, KMOD_NONE, nullptr, {0, 75}},
      {"Right", {"ArrowRight", "ArrowRight"}, SDLK_RIGHT, KMOD_NONE, nullptr, {0, 77}},
      {"Home", {"Home", "Home"}, SDLK_HOME, KMOD_NONE, nullptr, {0, 71}},
      {"End", {"End", "End"}, SDLK_END, KMOD_NONE, nullptr, {0, 79}},
      {"Page Up", {"PageUp", "PageUp"}, SDLK_PAGEUP, KMOD_NONE, nullptr, {0, 73}},
      {"Page Down", {"PageDown", "PageDown"}, SDLK_PAGEDOWN, KMOD_NONE, nullptr, {0, 81}},
      {"Insert", {"Insert", "Insert"}, SDLK_INSERT, KMOD_NONE, nullptr, {0, 82}},
      {"Delete", {"Delete", "Delete"}, SDLK_DELETE, KMOD_NONE, nullptr, {0, 83}},
      {"F1", {"F1", "F1"}, SDLK_F1, KMOD_NONE, nullptr, {0, 59}},
      {"F10", {"F10", "F10"}, SDLK_F10, KMOD_NONE, nullptr, {0, 68}},
      {"F11", {"F11", "F11"}, SDLK_F11, KMOD_NONE, nullptr, {0, 133}},
      {"F12", {"F12", "F12"}, SDLK_F12, KMOD_NONE, nullptr, {0, 134}},
      {"keypad 8 with Num Lock", {"Numpad8", "8"}, SDLK_KP_8, KMOD_NUM, "8", {56}},
      {"keypad 8 without Num Lock", {"Numpad8", "ArrowUp"}, SDLK_KP_8, KMOD_NONE, nullptr, {0, 72}},
      {"keypad 0 without Num Lock", {"Numpad0", "Insert"}, SDLK_KP_0, KMOD_NONE, nullptr, {0, 82}},
      {"keypad point without Num Lock",
       {"NumpadDecimal", "Delete"},
       SDLK_KP_PERIOD,
       KMOD_NONE,
       nullptr,
       {0, 83}},
      {"keypad point with Num Lock", {"NumpadDecimal", "."}, SDLK_KP_PERIOD, KMOD_NUM, ".", {46}},
      {"keypad 5 without Num Lock", {"Numpad5", "Clear"}, SDLK_KP_5, KMOD_NONE, nullptr, {}},
      {"keypad plus", {"NumpadAdd", "+"}, SDLK_KP_PLUS, KMOD_NUM, "+", {43}},
      {"Ctrl+A", {"KeyA", "a", true}, SDLK_a, KMOD_LCTRL, nullptr, {1}},
      {"Ctrl+Shift+Z", {"KeyZ", "Z", true}, SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, nullptr, {26}},
      // The letter follows the layout: on AZERTY the key where QWERTY has Q.
      {"Ctrl+A on AZERTY", {"KeyQ", "a", true}, SDLK_a, KMOD_LCTRL, nullptr, {1}},
      {"Ctrl with a digit", {"Digit1", "1", true}, SDLK_1, KMOD_LCTRL, nullptr, {}},
      {"AltGr+Q", {"KeyQ", "@", true, true}, SDLK_q, KMOD_LCTRL | KMOD_MODE, "@", {64}},
      {"Shift alone", {"ShiftLeft", "Shift"}, SDLK_LSHIFT, KMOD_LSHIFT, nullptr, {}},
      {"a dead key", {"BracketLeft", "Dead"}, SDLK_LEFTBRACKET, KMOD_NONE, nullptr, {}},
      {"an unknown key", {"", "Unidentified"}, SDLK_UNKNOWN, KMOD_NONE, nullptr, {}},
  };
  for (const auto& c : cases) {
    DomKeyTranslator translator;
    EXPECT_EQ(translator.KeyDown(c.dom), c.codes) << c.what << " in the page";
    EXPECT_EQ(FromSdl(c), c.codes) << c.what << " in the window";
  }
}

// Keys as a player types them, one keydown each: every press gives its codes
// once, a held key's repeats each give them again, and the drop of text after
// a Ctrl or cursor keypad key lasts for that key alone.
TEST(DomKeyTranslator, EveryKeydownGivesItsCodesOnce) {
  const std::vector<DomKeyEvent> typed = {
      {"KeyA", "A"},      {"KeyA", "a", true}, {"KeyB", "b"}, {"Numpad4", "ArrowLeft"},
      {"Numpad4", "4"},   {"KeyK", "k"},       {"KeyK", "k"}, {"ShiftLeft", "Shift"},
      {"Enter", "Enter"},
  };
  DomKeyTranslator translator;
  Codes codes;
  for (const DomKeyEvent& event : typed) {
    for (const std::uint8_t code : translator.KeyDown(event)) codes.push_back(code);
  }
  EXPECT_EQ(codes, (Codes{65, 1, 98, 0, 75, 52, 107, 107, 13}));
}

TEST(DomKeyText, IsOneCharacterOrNothing) {
  EXPECT_EQ(DomKeyText("a"), "a");
  EXPECT_EQ(DomKeyText(" "), " ");
  EXPECT_EQ(DomKeyText("é"), "é");
  EXPECT_EQ(DomKeyText("Enter"), "");
  EXPECT_EQ(DomKeyText("Dead"), "");
  EXPECT_EQ(DomKeyText(""), "");
}

}  // namespace
}  // namespace platform
