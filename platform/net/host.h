// SPDX-License-Identifier: GPL-2.0-or-later
//
// Hosting a match: the game runs here as it always does, and every key it
// takes goes to every guest, with how far its clock has gone. Keys typed on
// a guest that plays join this machine's key queue as if typed here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/match_facts.h"
#include "platform/net/source_guard.h"
#include "platform/session/link.h"

namespace platform::net {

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
};

// Listens on every address at `settings.port`; null with `error` set when
// the port cannot be had.
std::unique_ptr<Link> StartHost(const HostSettings& settings, std::string& error);

// How many guests a host takes at once; more are refused as "the host is
// full".
inline constexpr std::size_t kMaxGuests = 8;

}  // namespace platform::net
