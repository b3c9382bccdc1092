// SPDX-License-Identifier: GPL-2.0-or-later
//
// Hosting a match: the game runs here as it always does, and every key it
// takes goes to every guest, with how far its clock has gone. Keys typed on
// a guest that plays join this machine's key queue as its keys. The host
// reaches its guests over a wire (host_wire.h) and knows nothing else of
// how: each new connection goes through the door (door.h) first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/door.h"
#include "platform/net/host_wire.h"
#include "platform/net/link.h"
#include "platform/net/match_facts.h"
#include "platform/net/source_guard.h"

namespace platform::net {

class Announcer;

struct HostSettings {
  std::uint16_t port = 0;
  std::string password;    // empty: anyone may join
  std::uint32_t seed = 1;  // the generator's state when the game begins
  // No window to wait in: the host itself keeps the game in real time.
  bool paced = false;
  // What each key the game takes answers, so that a guest plays only its
  // own worm; none: every key is anyone's.
  KeyRoleSource asking;
  // Nobody at this machine and no recording (a dedicated host): a key read
  // waits for the guests' keys, however long they take.
  bool dedicated = false;
  // The page's directory, served over TCP on the same port number; none:
  // no page.
  std::optional<std::string> page_dir;
  // For those looking for a match: how its setup stands, the name it goes
  // by (empty: the machine's), whether it answers probes on the local
  // network, and the lobby it keeps an entry in (empty: none).
  SetupFactsSource setup{};
  std::string host_name{};
  bool findable = true;
  std::string lobby{};
  // Who answers probes and keeps the lobby's entry, on the host's UDP
  // socket (StartHost makes it); none: nobody.
  std::shared_ptr<Announcer> announcer{};
  // The pages besides its own that may open its WebSocket.
  std::vector<std::string> page_origins{};
};

// Listens on every address at `settings.port`: ENet on UDP and, with a
// page, the page and its WebSocket guests on TCP. Null with `error` set
// when the port cannot be had.
std::unique_ptr<Link> StartHost(const HostSettings& settings, std::string& error);

// Hosts over `wire`, whatever it runs on (`settings`' port and page are the
// wire's business, not read here); null with `error` set when it cannot.
std::unique_ptr<Link> HostOver(std::unique_ptr<HostWire> wire, const HostSettings& settings,
                               std::string& error);

}  // namespace platform::net
