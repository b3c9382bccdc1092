// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keys/translate.h"

#include <array>

#include "platform/keys/pad_codes.h"

namespace platform {
namespace {

// The characters of code page 437 from 128 to 255, in order.
constexpr std::array<char16_t, 128> kCp437High{{
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç',      u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä',
    u'Å', u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û',      u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥',
    u'₧', u'ƒ', u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ',      u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼',
    u'¡', u'«', u'»', u'░', u'▒', u'▓', u'│', u'┤',      u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗',
    u'╝', u'╜', u'╛', u'┐', u'└', u'┴', u'┬', u'├',      u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩',
    u'╦', u'╠', u'═', u'╬', u'╧', u'╨', u'╤', u'╥',      u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘',
    u'┌', u'█', u'▄', u'▌', u'▐', u'▀', u'α', u'ß',      u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ',
    u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩', u'≡',      u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈',
    u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
}};

// Decodes one UTF-8 sequence at the front of `text` and removes it; a
// malformed one (overlong, a surrogate, beyond U+10FFFF, cut short) gives
// nothing and loses only its first byte.
std::optional<char32_t> TakeCodePoint(std::string_view& text) {
  const auto lead = static_cast<unsigned char>(text.front());
  text.remove_prefix(1);
  if (lead < 0x80) return lead;
  int more = 0;
  char32_t c = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    more = 1, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  for (int i = 0; i < more; ++i) {
    if (i >= static_cast<int>(text.size())) return std::nullopt;
    const auto next = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(more));
  return c;
}

std::optional<std::uint8_t> ExtendedScanCode(const KeyPress& press) {
  switch (press.key) {
    case NamedKey::kUp:
      return 72;
    case NamedKey::kLeft:
      return 75;
    case NamedKey::kRight:
      return 77;
    case NamedKey::kDown:
      return 80;
    case NamedKey::kHome:
      return 71;
    case NamedKey::kEnd:
      return 79;
    case NamedKey::kPageUp:
      return 73;
    case NamedKey::kPageDown:
      return 81;
    case NamedKey::kInsert:
      return 82;
    case NamedKey::kDelete:
      return 83;
    case NamedKey::kFunction:
      if (press.index >= 1 && press.index <= 10) return static_cast<std::uint8_t>(58 + press.index);
      if (press.index == 11 || press.index == 12)
        return static_cast<std::uint8_t>(122 + press.index);
      return std::nullopt;
    default:
      break;
  }
  if (press.num_lock) return std::nullopt;
  // Without Num Lock the keypad is the cursor block it is printed with.
  if (press.key == NamedKey::kKeypadPoint) return 83;
  if (press.key != NamedKey::kKeypadDigit) return std::nullopt;
  constexpr std::array<std::uint8_t, 10> kByDigit{{82, 79, 80, 81, 75, 0, 77, 71, 72, 73}};
  if (press.index < 0 || press.index > 9 || press.index == 5) return std::nullopt;
  return kByDigit[static_cast<std::size_t>(press.index)];
}

bool CtrlAlone(const KeyPress& press) { return press.ctrl && !press.alt; }

bool IsKeypad(NamedKey key) {
  return key == NamedKey::kKeypadDigit || key == NamedKey::kKeypadPoint ||
         key == NamedKey::kKeypadEnter || key == NamedKey::kKeypadOther;
}

}  // namespace

std::optional<std::uint8_t> Cp437FromUnicode(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
  // Two pairs of look-alikes that keyboards type for the code page's letters.
  if (c == U'β') return 0xE1;
  if (c == U'μ') return 0xE6;
  for (std::size_t i = 0; i < kCp437High.size(); ++i) {
    const auto code = static_cast<std::uint8_t>(0x80 + i);
    // The box-drawing block is the gamepads' (platform/keys/pad_codes.h):
    // text never types a pad button.
    if (kCp437High[i] == c) return IsPadCode(code) ? std::nullopt : std::optional(code);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> TextInputCodes(std::string_view utf8) {
  std::vector<std::uint8_t> codes;
  while (!utf8.empty()) {
    if (const auto c = TakeCodePoint(utf8)) {
      if (const auto code = Cp437FromUnicode(*c)) codes.push_back(*code);
    }
  }
  return codes;
}

std::vector<std::uint8_t> KeyPressCodes(const KeyPress& press) {
  switch (press.key) {
    case NamedKey::kEnter:
    case NamedKey::kKeypadEnter:
      return {13};
    case NamedKey::kBackspace:
      return {8};
    case NamedKey::kTab:
      return {9};
    case NamedKey::kEscape:
      return {27};
    default:
      break;
  }
  if (const auto scan = ExtendedScanCode(press)) return {0, *scan};
  if (press.key == NamedKey::kLetter && press.index >= 0 && press.index < 26 && CtrlAlone(press)) {
    return {static_cast<std::uint8_t>(press.index + 1)};
  }
  return {};
}

std::vector<std::uint8_t> KeyPressTranslator::KeyDown(const KeyPress& press) {
  auto codes = KeyPressCodes(press);
  // A key with Ctrl gives its control code or nothing, never its letter; a
  // keypad key read as a cursor key must not also type its digit.
  drop_text_ = CtrlAlone(press) || (IsKeypad(press.key) && !codes.empty());
  return codes;
}

std::vector<std::uint8_t> KeyPressTranslator::TextInput(std::string_view utf8) {
  if (drop_text_) return {};
  return TextInputCodes(utf8);
}

}  // namespace platform
