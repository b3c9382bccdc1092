// SPDX-License-Identifier: GPL-2.0-or-later
//
// Which of the four pad numbers are in use: given to a real pad (it keeps
// its number for when it comes back), or held by a computer player, which
// presses that pad's codes. A number is never both.
#pragma once

#include <array>
#include <optional>

#include "platform/keys/pad_codes.h"

namespace platform {

class PadClaims {
 public:
  // Pad `index` (0 for pad 1) has been given to a real pad.
  void GiveReal(int index) { real_[static_cast<std::size_t>(index)] = true; }
  [[nodiscard]] bool Held(int index) const { return held_[static_cast<std::size_t>(index)]; }
  // Holds the highest number no real pad has had and nothing holds yet, so
  // that the pads plugged in later count up from 1 as ever; nothing when
  // every number is taken.
  std::optional<int> Hold() {
    for (int index = kMaxPads - 1; index >= 0; --index) {
      const auto i = static_cast<std::size_t>(index);
      if (!real_[i] && !held_[i]) {
        held_[i] = true;
        return index;
      }
    }
    return std::nullopt;
  }
  // Holds pad `index`, the pad of a computer player whose keys were bound
  // before it sat down (a replayed setup).
  void Hold(int index) { held_[static_cast<std::size_t>(index)] = true; }

 private:
  std::array<bool, kMaxPads> real_{};
  std::array<bool, kMaxPads> held_{};
};

}  // namespace platform
