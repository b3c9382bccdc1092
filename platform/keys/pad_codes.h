// SPDX-License-Identifier: GPL-2.0-or-later
//
// The key codes of gamepad buttons: each button of each of four pads is a
// key of its own, one byte that no keyboard key sends.
//
// They are the code page's box-drawing block, 0xB0 to 0xDF, twelve codes a
// pad: no keyboard layout types those characters, and the keyboard's text
// translation drops them (platform/keys/translate.cpp), so a pad button can
// never be mistaken for a typed key, nor one pad's for another's.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

inline constexpr int kMaxPads = 4;
inline constexpr int kPadButtons = 12;
inline constexpr std::uint8_t kFirstPadCode = 0xB0;
inline constexpr std::uint8_t kLastPadCode = kFirstPadCode + kMaxPads * kPadButtons - 1;

// What a pad press means, in the order of its codes. A direction comes from
// the d-pad or the left stick, a shoulder from the shoulder button or the
// trigger on that side: a pad has eighteen of these controls, and twelve
// codes a pad are what the block holds for four pads.
enum class PadButton : std::uint8_t {
  kLeft,
  kRight,
  kUp,
  kDown,
  kA,
  kB,
  kX,
  kY,
  kLeftShoulder,
  kRightShoulder,
  kBack,
  kStart,
};

// The code of `button` on pad `pad` (0 for the first pad).
constexpr std::uint8_t PadCode(int pad, PadButton button) {
  return static_cast<std::uint8_t>(kFirstPadCode + pad * kPadButtons + static_cast<int>(button));
}

constexpr bool IsPadCode(std::uint8_t code) {
  return code >= kFirstPadCode && code <= kLastPadCode;
}

static_assert(kLastPadCode == 0xDF);

}  // namespace platform
