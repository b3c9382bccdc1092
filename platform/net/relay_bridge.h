// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page's guests through a lobby's relay. A browser speaks only
// WebSocket, and a host nobody can reach takes no connection at all: the
// lobby takes the page's WebSocket on /relay/NAME (the host's listed name,
// in hex), opens a pipe to that host (relay.h) as for any guest, and
// connects to the pipe over ENet from a socket of its own. Each message of
// the page goes on as one ENet packet, and each of the host's back as one
// frame, byte for byte: the lobby reads none of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/directory.h"
#include "platform/net/relay.h"
#include "platform/net/web_server.h"

namespace platform::net {

// The name in a path of RelayPathOf's (match_facts.h); none for anything
// else.
std::optional<std::string> NameOfRelayPath(std::string_view path);

class Bridges {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kMaxBridges = 64;
  static constexpr std::size_t kPerAddress = 4;

  Bridges(Relay& relay, const Directory& directory, WebServer& web);
  Bridges(const Bridges&) = delete;
  Bridges& operator=(const Bridges&) = delete;
  ~Bridges();

  // What the page's guests did.
  void Heard(const WebEvent& event, Clock::time_point now);
  // Carries what the hosts sent; lets go of the bridges that ended.
  void Service(Clock::time_point now);
  // The bridges' sockets, to wait on with the lobby's.
  void Watch(std::vector<pollfd>& fds) const;

  [[nodiscard]] std::size_t size() const { return bridges_.size(); }

 private:
  struct Bridge;
  Bridge* Find(PeerId peer);
  bool Open(const WebEvent& event, Clock::time_point now);

  Relay& relay_;
  const Directory& directory_;
  WebServer& web_;
  std::vector<std::unique_ptr<Bridge>> bridges_;
};

}  // namespace platform::net
