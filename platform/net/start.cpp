// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/start.h"

namespace platform::net {

// kFind and kLobby get the same empty result as kNone, with no link. FindMatch turns a find into
// kJoin or kWatch, so it has to run before this.
GuestStart StartLink(const NetOptions& options, std::uint32_t seed, const LinkSees& sees) {
  switch (options.role) {
    case NetRole::kNone:
    case NetRole::kFind:
    case NetRole::kLobby:
      break;
    case NetRole::kHost:
      return StartHosting(options, seed, sees);
    case NetRole::kJoin:
    case NetRole::kWatch:
      return JoinHost(
          {options.address, options.port,
           options.role == NetRole::kJoin ? Role::kPlays : Role::kWatches, options.password},
          sees);
  }
  return {};
}

}  // namespace platform::net
