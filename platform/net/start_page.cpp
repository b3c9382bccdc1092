// SPDX-License-Identifier: GPL-2.0-or-later
//
// A page cannot host: it can take no connections. It joins and watches.
#include "platform/net/start.h"
#include "platform/text/say.h"

namespace platform::net {

GuestStart StartHosting(const NetOptions&, std::uint32_t, const LinkSees&) {
  GuestStart start;
  start.status = kStatusBadStart;
  start.error = "a page cannot host: run worm --host, and join it here";
  return start;
}

std::optional<int> FindMatch(NetOptions&) {
  text::Say("a page cannot look for matches: give it ?join=ADDRESS:PORT");
  return kStatusBadStart;
}

int RunLobbyServer(const NetOptions&) {
  text::Say("a page cannot run a lobby: run worm --lobby-server");
  return kStatusBadStart;
}

}  // namespace platform::net
