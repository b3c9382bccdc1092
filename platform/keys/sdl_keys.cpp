#include "platform/keys/sdl_keys.h"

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

std::optional<std::uint8_t> ExtendedScanCode(SDL_Keycode key, bool num_lock) {
  switch (key) {
    case SDLK_UP:
      return 72;
    case SDLK_LEFT:
      return 75;
    case SDLK_RIGHT:
      return 77;
    case SDLK_DOWN:
      return 80;
    case SDLK_HOME:
      return 71;
    case SDLK_END:
      return 79;
    case SDLK_PAGEUP:
      return 73;
    case SDLK_PAGEDOWN:
      return 81;
    case SDLK_INSERT:
      return 82;
    case SDLK_DELETE:
      return 83;
    case SDLK_F11:
      return 133;
    case SDLK_F12:
      return 134;
    default:
      break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F10) return static_cast<std::uint8_t>(59 + (key - SDLK_F1));
  if (num_lock) return std::nullopt;
  // Without Num Lock the keypad is the cursor block it is printed with.
  switch (key) {
    case SDLK_KP_8:
      return 72;
    case SDLK_KP_4:
      return 75;
    case SDLK_KP_6:
      return 77;
    case SDLK_KP_2:
      return 80;
    case SDLK_KP_7:
      return 71;
    case SDLK_KP_1:
      return 79;
    case SDLK_KP_9:
      return 73;
    case SDLK_KP_3:
      return 81;
    case SDLK_KP_0:
      return 82;
    case SDLK_KP_PERIOD:
      return 83;
    default:
      return std::nullopt;
  }
}

bool CtrlAlone(Uint16 mod) {
  // Ctrl together with Alt is AltGr on some systems, which types characters.
  return (mod & KMOD_CTRL) != 0 && (mod & (KMOD_ALT | KMOD_MODE)) == 0;
}

bool IsKeypad(SDL_Keycode key) {
  return SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_KP_DIVIDE) <= key &&
         key <= SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_KP_PERIOD);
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

std::vector<std::uint8_t> KeyDownCodes(SDL_Keycode key, Uint16 mod) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
      return {13};
    case SDLK_BACKSPACE:
      return {8};
    case SDLK_TAB:
      return {9};
    case SDLK_ESCAPE:
      return {27};
    default:
      break;
  }
  if (const auto scan = ExtendedScanCode(key, (mod & KMOD_NUM) != 0)) return {0, *scan};
  if (key >= SDLK_a && key <= SDLK_z && CtrlAlone(mod)) {
    return {static_cast<std::uint8_t>(key - SDLK_a + 1)};
  }
  return {};
}

bool IsFullScreenToggle(SDL_Keycode key, Uint16 mod) {
  return (key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT) != 0;
}

std::vector<std::uint8_t> KeyTranslator::KeyDown(SDL_Keycode key, Uint16 mod) {
  auto codes = KeyDownCodes(key, mod);
  // A key with Ctrl gives its control code or nothing, never its letter; a
  // keypad key read as a cursor key must not also type its digit.
  drop_text_ = CtrlAlone(mod) || (IsKeypad(key) && !codes.empty());
  return codes;
}

std::vector<std::uint8_t> KeyTranslator::TextInput(std::string_view utf8) {
  if (drop_text_) return {};
  return TextInputCodes(utf8);
}

}  // namespace platform
