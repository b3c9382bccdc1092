// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keys/sdl_keys.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

using Codes = std::vector<std::uint8_t>;

// One row of the table. An empty codes list means that the press by itself must yield nothing,
// either because its character arrives as text or because the key has no code.
struct KeyDownCase {
  const char* what;
  SDL_Keycode key;
  Uint16 mod;
  Codes codes;
};

TEST(KeyDownCodes, GivesTheConsoleCodesOfKeysWithoutText) {
  // Where two codes are expected, a 0 comes first and the key's own number second, so Up must give
  // 0 and then 72. Ctrl with a letter expects the letter's place in the alphabet: Q is the 17th,
  // hence 17. Shift or Caps Lock on top leaves that number alone, while Alt or KMOD_MODE on top
  // empties the list. The keypad digits depend on Num Lock in the same table: 8 without it acts as
  // Up, with it the press is left to its text.
  const KeyDownCase cases[] = {
      {"Enter", SDLK_RETURN, KMOD_NONE, {13}},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, {13}},
      {"Enter with Ctrl", SDLK_RETURN, KMOD_LCTRL, {13}},
      {"Backspace", SDLK_BACKSPACE, KMOD_NONE, {8}},
      {"Tab", SDLK_TAB, KMOD_NONE, {9}},
      {"Escape", SDLK_ESCAPE, KMOD_NONE, {27}},
      {"Ctrl+A", SDLK_a, KMOD_LCTRL, {1}},
      {"Ctrl+Q", SDLK_q, KMOD_RCTRL, {17}},
      {"Ctrl+Z", SDLK_z, KMOD_LCTRL, {26}},
      {"Ctrl+Shift+A", SDLK_a, KMOD_LCTRL | KMOD_LSHIFT, {1}},
      {"Ctrl+A with Caps Lock", SDLK_a, KMOD_LCTRL | KMOD_CAPS, {1}},
      {"Up", SDLK_UP, KMOD_NONE, {0, 72}},
      {"Left", SDLK_LEFT, KMOD_NONE, {0, 75}},
      {"Right", SDLK_RIGHT, KMOD_NONE, {0, 77}},
      {"Down", SDLK_DOWN, KMOD_NONE, {0, 80}},
      {"Shift+Down", SDLK_DOWN, KMOD_LSHIFT, {0, 80}},
      {"Home", SDLK_HOME, KMOD_NONE, {0, 71}},
      {"End", SDLK_END, KMOD_NONE, {0, 79}},
      {"Page Up", SDLK_PAGEUP, KMOD_NONE, {0, 73}},
      {"Page Down", SDLK_PAGEDOWN, KMOD_NONE, {0, 81}},
      {"Insert", SDLK_INSERT, KMOD_NONE, {0, 82}},
      {"Delete", SDLK_DELETE, KMOD_NONE, {0, 83}},
      {"F1", SDLK_F1, KMOD_NONE, {0, 59}},
      {"F2", SDLK_F2, KMOD_NONE, {0, 60}},
      {"F9", SDLK_F9, KMOD_NONE, {0, 67}},
      {"F10", SDLK_F10, KMOD_NONE, {0, 68}},
      {"F11", SDLK_F11, KMOD_NONE, {0, 133}},
      {"F12", SDLK_F12, KMOD_NONE, {0, 134}},
      {"keypad 8 without Num Lock", SDLK_KP_8, KMOD_NONE, {0, 72}},
      {"keypad 4 without Num Lock", SDLK_KP_4, KMOD_NONE, {0, 75}},
      {"keypad 6 without Num Lock", SDLK_KP_6, KMOD_NONE, {0, 77}},
      {"keypad 2 without Num Lock", SDLK_KP_2, KMOD_NONE, {0, 80}},
      {"keypad 7 without Num Lock", SDLK_KP_7, KMOD_NONE, {0, 71}},
      {"keypad 1 without Num Lock", SDLK_KP_1, KMOD_NONE, {0, 79}},
      {"keypad 9 without Num Lock", SDLK_KP_9, KMOD_NONE, {0, 73}},
      {"keypad 3 without Num Lock", SDLK_KP_3, KMOD_NONE, {0, 81}},
      {"keypad 0 without Num Lock", SDLK_KP_0, KMOD_NONE, {0, 82}},
      {"keypad point without Num Lock", SDLK_KP_PERIOD, KMOD_NONE, {0, 83}},
      // These bring their characters as text.
      {"a", SDLK_a, KMOD_NONE, {}},
      {"Shift+A", SDLK_a, KMOD_LSHIFT, {}},
      {"space", SDLK_SPACE, KMOD_NONE, {}},
      {"digit", SDLK_1, KMOD_NONE, {}},
      {"keypad 8 with Num Lock", SDLK_KP_8, KMOD_NUM, {}},
      {"keypad plus", SDLK_KP_PLUS, KMOD_NONE, {}},
      // AltGr, as some systems report it, types characters.
      {"Ctrl+Alt+Q", SDLK_q, KMOD_LCTRL | KMOD_LALT, {}},
      {"Ctrl+AltGr+Q", SDLK_q, KMOD_LCTRL | KMOD_MODE, {}},
      // Nothing at all.
      {"keypad 5 without Num Lock", SDLK_KP_5, KMOD_NONE, {}},
      {"Ctrl+1", SDLK_1, KMOD_LCTRL, {}},
      {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, {}},
      {"Caps Lock", SDLK_CAPSLOCK, KMOD_NONE, {}},
      {"an unknown key", SDLK_UNKNOWN, KMOD_NONE, {}},
  };
  for (const auto& c : cases) {
    // All rows share this one expectation, so the label is what tells a failing row from the
    // others.
    EXPECT_EQ(KeyDownCodes(c.key, c.mod), c.codes) << c.what;
  }
}

// The text is a std::string and not a C string so that the NUL row can hold one zero byte. As a
// plain literal it would end at that byte and test empty text instead.
struct TextCase {
  const char* what;
  std::string utf8;
  Codes codes;
};

TEST(TextInputCodes, GivesCodePage437) {
  // The malformed rows fix where decoding picks up again. In C3 followed by z, the first byte
  // promises a continuation that z is not, so C3 is dropped and z still gives 122. E0 83 A9
  // carries the bits of U+00E9 in three bytes where two are enough; it must give nothing, not the
  // 130 of a proper é. F4 90 80 80 works out to U+110000, one past the last code point.
  const TextCase cases[] = {
      {"a letter", "a", {97}},
      {"a capital", "Z", {90}},
      {"space", " ", {32}},
      {"tilde", "~", {126}},
      {"e acute", "é", {130}},
      {"u umlaut", "ü", {129}},
      {"capital A umlaut", "Ä", {142}},
      {"sharp s", "ß", {225}},
      {"Greek beta, which keyboards type for the sharp s", "β", {225}},
      {"Greek mu, the same glyph as the micro sign", "μ", {230}},
      {"n tilde", "ñ", {164}},
      {"pound", "£", {156}},
      {"one half", "½", {171}},
      {"degree", "°", {248}},
      // Box drawing is the gamepads' block: whatever a layout or an input
      // method types, a pad button never comes from the keyboard.
      {"light shade, the first of the block", "░", {}},
      {"full block", "█", {}},
      {"upper half block, the last of it", "▀", {}},
      {"box drawing among letters", "a═b", {97, 98}},
      {"no-break space", "\u00A0", {255}},
      {"several at once", "a1é", {97, 49, 130}},
      // The code page has no euro, no CJK, no emoji, no section sign.
      {"euro", "€", {}},
      {"section sign", "§", {}},
      {"CJK", "日本", {}},
      {"emoji", "😀", {}},
      {"dropped in the middle", "a€b", {97, 98}},
      // Control characters are keys of their own, never text.
      {"tab", "\t", {}},
      {"carriage return", "\r", {}},
      {"delete", "\x7F", {}},
      {"NUL", std::string("\0", 1), {}},
      // Malformed UTF-8 loses only the bad bytes.
      {"a stray continuation byte", "\x80", {}},
      {"a byte that never starts a character", "\xFF", {}},
      {"cut short", "\xC3", {}},
      {"cut short before a letter", "\xC3z", {122}},
      {"overlong slash", "\xC0\xAF", {}},
      {"overlong e acute", "\xE0\x83\xA9", {}},
      {"a surrogate", "\xED\xA0\x80", {}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {}},
      {"a four-byte character among letters", "x\xF0\x9F\x98\x80y", {120, 121}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextInputCodes(c.utf8), c.codes) << c.what;
  }
}

// Encodes one code point in one to three bytes. There is no four-byte branch, so the caller must
// stay below 0x10000, and must leave out surrogates, which would come out as malformed UTF-8.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    // U+0000 passes here too and gives a string of length one, not an empty one.
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // For é, U+00E9, the upper bits are 3 and give C3; the lower six are 0x29 and give A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    // The mask drops the four bits already written in the first byte. Without it U+3000 would put
    // C0 here in place of 80.
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Every code of the code page's upper half can be typed, each from exactly one
// character (two for the sharp s and the micro sign), but the control codes
// and the gamepads' codes never come from text: a wrong or repeated entry in
// the table shows here.
TEST(TextInputCodes, ReachesEveryPrintableCodeOnce) {
  // The table turned round: for each code, the characters that gave it. With 256 lists, any byte
  // is a valid index.
  std::vector<std::vector<char32_t>> typed_as(256);
  for (char32_t c = 0; c < 0x10000; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const Codes codes = TextInputCodes(Utf8(c));
    // An assertion that ends the test, because the lines below look at the first code alone and
    // would hide a second one. The cast makes the character print as a number.
    ASSERT_LE(codes.size(), 1u) << "U+" << std::hex << static_cast<unsigned>(c);
    // The single-character lookup and the text path must agree on each character, also on those
    // that both refuse: nullopt here stands for an empty list there.
    EXPECT_EQ(Cp437FromUnicode(c), codes.empty() ? std::nullopt : std::optional(codes[0]));
    if (!codes.empty()) typed_as[codes[0]].push_back(c);
  }
  // The counter is an int because an eight-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int code = 0; code < 256; ++code) {
    const auto& from = typed_as[static_cast<std::size_t>(code)];
    if (code < 32 || code == 127 || (code >= 0xB0 && code <= 0xDF)) {
      EXPECT_TRUE(from.empty()) << "code " << code;
    } else if (code == 0xE1 || code == 0xE6) {
      // 0xE1 is 225, given by both ß and β; 0xE6 is 230, given by the micro sign and by Greek mu.
      EXPECT_EQ(from.size(), 2u) << "code " << code;
    } else {
      EXPECT_EQ(from.size(), 1u) << "code " << code;
    }
  }
  // Counting cannot notice two entries that have changed places, so a few codes are tied to their
  // characters, among them 0xAF and 0xE0 on either side of the gamepads' block.
  EXPECT_EQ(typed_as[0x80], std::vector<char32_t>{U'Ç'});
  EXPECT_EQ(typed_as[0xAF], std::vector<char32_t>{U'»'});
  EXPECT_EQ(typed_as[0xE0], std::vector<char32_t>{U'α'});
  EXPECT_EQ(typed_as[0xE3], std::vector<char32_t>{U'π'});
  EXPECT_EQ(typed_as[0xFE], std::vector<char32_t>{U'■'});
}

// The gamepads' codes (0xB0 to 0xDF) come from no key press either, whatever
// the modifiers: every key SDL names, alone and with each modifier.
TEST(KeyDownCodes, NeverGiveAPadCode) {
  std::vector<SDL_Keycode> keys;
  // SDL gives keys that have a character that character's value as keycode, Enter being 13 and
  // Delete 127, so these do not come out of the scancode loop below.
  for (SDL_Keycode key = 0; key < 0x80; ++key) keys.push_back(key);
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    // The other keys, such as arrows and function keys, have their scancode with a marker bit set
    // as keycode, which this macro builds.
    keys.push_back(SDL_SCANCODE_TO_KEYCODE(scancode));
  }
  for (const SDL_Keycode key : keys) {
    // Joining two modifier constants with | gives an int, so the list is of int and each value is
    // narrowed again for the call.
    for (const int mod :
         std::initializer_list<int>{KMOD_NONE, KMOD_LSHIFT, KMOD_LCTRL, KMOD_LALT, KMOD_RALT,
                                    KMOD_NUM, KMOD_CAPS, KMOD_MODE, KMOD_LCTRL | KMOD_LALT}) {
      // Both codes of a pair are checked, not just the first. F12 comes closest among the table's
      // function keys with 134, still below 0xB0, which is 176.
      for (const std::uint8_t code : KeyDownCodes(key, static_cast<Uint16>(mod))) {
        EXPECT_FALSE(code >= 0xB0 && code <= 0xDF) << "key " << key << " mod " << mod;
      }
    }
  }
}

TEST(IsFullScreenToggle, IsAltWithEitherEnter) {
  EXPECT_TRUE(IsFullScreenToggle(SDLK_RETURN, KMOD_LALT));
  // Num Lock is held on here, so Alt has to be tested as a bit; comparing the whole modifier value
  // with one Alt constant would fail this line.
  EXPECT_TRUE(IsFullScreenToggle(SDLK_RETURN, KMOD_RALT | KMOD_NUM));
  EXPECT_TRUE(IsFullScreenToggle(SDLK_KP_ENTER, KMOD_LALT));
  // Neither half is enough: Enter without Alt is refused, and so is Alt with a letter.
  EXPECT_FALSE(IsFullScreenToggle(SDLK_RETURN, KMOD_NONE));
  EXPECT_FALSE(IsFullScreenToggle(SDLK_RETURN, KMOD_LCTRL));
  EXPECT_FALSE(IsFullScreenToggle(SDLK_a, KMOD_LALT));
}

// What SDL delivers for a key press, in order.
struct Event {
  // The kind decides which fields count: key and mod for a key-down, text for a text event. It has
  // no default, so an event has to name it.
  enum Kind { kDown, kText } kind;
  SDL_Keycode key = SDLK_UNKNOWN;
  Uint16 mod = KMOD_NONE;
  const char* text = "";
};
Event Down(SDL_Keycode key, Uint16 mod = KMOD_NONE) { return {Event::kDown, key, mod, ""}; }
Event Text(const char* text) { return {Event::kText, SDLK_UNKNOWN, KMOD_NONE, text}; }

// The expected codes are those of all events joined in order. A row therefore shows what came out,
// but not which event gave it.
struct SequenceCase {
  const char* what;
  std::vector<Event> events;
  Codes codes;
};

TEST(KeyTranslator, TakesEachKeyPressOnce) {
  // The rows together fix when text is swallowed. After Ctrl+A the key-down has given 1, so the
  // "a" that follows adds nothing; Ctrl+1 gives no code, yet its "1" is dropped as well. Keypad 1
  // as End swallows its "1", but Left must not swallow a late "x", so having just given codes is
  // not reason enough to drop whatever text comes next.
  const SequenceCase cases[] = {
      {"a letter comes from its text", {Down(SDLK_a), Text("a")}, {97}},
      {"Shift chooses the capital", {Down(SDLK_a, KMOD_LSHIFT), Text("A")}, {65}},
      {"Enter has no text", {Down(SDLK_RETURN)}, {13}},
      {"an arrow has no text", {Down(SDLK_UP)}, {0, 72}},
      {"Ctrl+A gives the control code, not also its letter",
       {Down(SDLK_a, KMOD_LCTRL), Text("a")},
       {1}},
      {"Ctrl with a digit gives nothing", {Down(SDLK_1, KMOD_LCTRL), Text("1")}, {}},
      {"the next key after Ctrl+A types again",
       {Down(SDLK_a, KMOD_LCTRL), Text("a"), Down(SDLK_b), Text("b")},
       {1, 98}},
      {"AltGr with Ctrl types its character",
       {Down(SDLK_q, KMOD_LCTRL | KMOD_LALT), Text("@")},
       {64}},
      {"the keypad as cursor keys does not also type its digit",
       {Down(SDLK_KP_1), Text("1")},
       {0, 79}},
      {"the keypad with Num Lock types its digit", {Down(SDLK_KP_1, KMOD_NUM), Text("1")}, {49}},
      {"a dead key, then its letter", {Down(SDLK_UNKNOWN), Down(SDLK_e), Text("é")}, {130}},
      {"text that an input method sends late, after an arrow",
       {Down(SDLK_x), Down(SDLK_LEFT), Text("x")},
       {0, 75, 120}},
      {"text with no key-down at all", {Text("ü")}, {129}},
      {"a held key repeats", {Down(SDLK_z), Text("z"), Down(SDLK_z), Text("z")}, {122, 122}},
      {"a held arrow repeats", {Down(SDLK_DOWN), Down(SDLK_DOWN)}, {0, 80, 0, 80}},
  };
  for (const auto& c : cases) {
    // A new translator for each row, since it carries state from a key-down to the text after it.
    // Within a row it must stay the same one, or the swallowing could not work.
    KeyTranslator translator;
    Codes got;
    for (const Event& e : c.events) {
      const Codes codes =
          e.kind == Event::kDown ? translator.KeyDown(e.key, e.mod) : translator.TextInput(e.text);
      got.insert(got.end(), codes.begin(), codes.end());
    }
    EXPECT_EQ(got, c.codes) << c.what;
  }
}

}  // namespace
}  // namespace platform
