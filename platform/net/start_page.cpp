// SPDX-License-Identifier: GPL-2.0-or-later
//
// A page cannot host: it can take no connections. It joins and watches.
#include "platform/net/start.h"

namespace platform::net {

GuestStart StartHosting(const NetOptions&, std::uint32_t, const LinkSees&) {
  GuestStart start;
  start.status = kStatusBadStart;
  start.error = "a page cannot host: run worm --host, and join it here";
  return start;
}

}  // namespace platform::net
