// SPDX-License-Identifier: GPL-2.0-or-later
//
// The browser build has no UDP sockets: network play is for the program.
#include "platform/net/start.h"

namespace platform::net {

GuestStart StartLink(const NetOptions& options, std::uint32_t, const LinkSees&) {
  GuestStart start;
  if (options.role != NetRole::kNone) {
    start.status = kStatusBadStart;
    start.error = "network play is not in the browser build";
  }
  return start;
}

}  // namespace platform::net
