// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page joins and watches hosts over the browser's WebSocket; a page
// cannot host, as it can take no connections.
#include "platform/net/start.h"

namespace platform::net {

GuestStart StartLink(const NetOptions& options, std::uint32_t, const LinkSees& sees) {
  GuestStart start;
  switch (options.role) {
    case NetRole::kNone:
      break;
    case NetRole::kHost:
      start.status = kStatusBadStart;
      start.error = "a page cannot host: run worm --host, and join it here";
      break;
    case NetRole::kJoin:
    case NetRole::kWatch:
      start = JoinAsAsked(options, sees);
      break;
  }
  return start;
}

}  // namespace platform::net
