// SPDX-License-Identifier: GPL-2.0-or-later
//
// Finding a match to join: the hosts that answer a probe on the local
// network, or the list a lobby keeps; then, with a person at the terminal,
// which one to join or watch.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/match_facts.h"

namespace platform::net {

// The hosts on this machine's networks that answer within `wait` a probe
// sent to `port` on every network interface's broadcast address and on
// this machine's own. Each host once, at the address it answered from.
// Empty with `error` set when no probe could be sent at all.
std::vector<MatchFacts> FindOnNetwork(std::uint16_t port, std::chrono::milliseconds wait,
                                      std::string& error);

// The matches the lobby at `address`:`port` lists; none with `error` set
// when it cannot be asked, does not answer in time or answers what is not
// a lobby's list. Bounded in time and in size whatever the other end does.
std::optional<std::vector<MatchFacts>> FindInLobby(const std::string& address, std::uint16_t port,
                                                   std::string& error);

// A person's choice among `matches` (numbered from 1 as ListMatches
// lists them): "N" joins, "wN" watches, an empty line or the end of input
// chooses none. Asks again after anything else.
struct Choice {
  std::size_t index = 0;
  bool watch = false;
};
std::optional<Choice> Choose(const std::vector<MatchFacts>& matches, std::istream& in,
                             std::ostream& out);

}  // namespace platform::net
