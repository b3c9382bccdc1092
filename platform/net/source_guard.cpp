// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/source_guard.h"

#include <algorithm>

namespace platform::net {

void SourceGuard::Taken(std::uint8_t code, Source from, const KeyRole& role) {
  if (role.in_play || role.player < 1 || role.binding < 0) return;
  // A player's first key starts its keys afresh (chosen again after "v");
  // a key question asked again (its key refused) takes the new answer.
  std::erase_if(bound_, [&](const Bound& b) {
    return b.player == role.player && (role.binding == 0 || b.binding == role.binding);
  });
  bound_.push_back({code, from, role.player, role.binding});
}

bool SourceGuard::Allows(std::uint8_t code, Source from, bool in_play) const {
  if (!in_play) return true;
  const auto owner =
      std::find_if(bound_.rbegin(), bound_.rend(), [&](const Bound& b) { return b.code == code; });
  if (owner != bound_.rend()) return owner->source == from;
  return from == 0 || code != kQuitKey;
}

}  // namespace platform::net
