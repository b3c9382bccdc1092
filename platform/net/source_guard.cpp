// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/source_guard.h"

#include <algorithm>

namespace platform::net {

void SourceGuard::Taken(std::uint8_t code, Source from, const KeyRole& role) {
  if (role.in_play) return;
  if (role.match && !match_) match_ = keyboard_ ? Source{0} : from;
  if (role.player < 1 || role.player >= static_cast<int>(seats_.size())) return;
  auto& seat = seats_[static_cast<std::size_t>(role.player)];
  if (!seat) seat = from;
  if (role.binding < 0) return;
  // A player's first key starts its keys afresh (chosen again after "v");
  // a key question asked again (its key refused) takes the new answer.
  std::erase_if(bound_, [&](const Bound& b) {
    return b.player == role.player && (role.binding == 0 || b.binding == role.binding);
  });
  bound_.push_back({code, from, role.player, role.binding});
}

bool SourceGuard::Allows(std::uint8_t code, Source from, const KeyRole& role) const {
  if (!role.in_play) {
    if (role.match) {
      if (keyboard_) return from == 0;
      return !match_ || *match_ == from;
    }
    if (role.player >= 1 && role.player < static_cast<int>(seats_.size())) {
      const auto& seat = seats_[static_cast<std::size_t>(role.player)];
      return !seat || *seat == from;
    }
    // The title card, and between two questions: anyone's.
    return true;
  }
  const auto owner =
      std::find_if(bound_.rbegin(), bound_.rend(), [&](const Bound& b) { return b.code == code; });
  // A prompt between rounds, the closing screen: at a keyboard its own.
  if (role.any_key) return !keyboard_ || from == 0;
  if (owner != bound_.rend()) return owner->source == from;
  if (from == 0) return true;
  return !keyboard_ && code != kQuitKey;
}

}  // namespace platform::net
