// SPDX-License-Identifier: GPL-2.0-or-later
//
// A host making itself known: it answers a probe on the local network
// (unless told not to), and keeps an entry in a lobby when it has one. Both
// go over the host's own UDP socket, so that a probe sent to the game's
// port finds it, and a lobby sees the very address guests reach it at.
// Nothing here waits: the datagrams are heard as ENet hears its own, and
// the lobby's entry is kept fresh from the host's loop.
#pragma once

#include <enet/enet.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/net/lobby_wire.h"
#include "platform/net/match_facts.h"

namespace platform::net {

// Where a lobby listens unless told: UDP for its hosts, TCP for its page
// and list.
inline constexpr std::uint16_t kDefaultLobbyPort = 7743;

struct AnnounceSettings {
  bool answers_probes = true;
  std::string lobby;  // ADDRESS[:PORT]; empty: none
  std::function<MatchFacts()> facts;
};

class Announcer {
 public:
  using Clock = std::chrono::steady_clock;

  // Hears the datagrams of `enet` that are not ENet's. `error` is set, and
  // nothing is heard, when the lobby's address cannot be read or found.
  Announcer(ENetHost* enet, AnnounceSettings settings, std::string& error);
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;
  ~Announcer();

  // Where the match's facts come from, from now on (its port is this
  // socket's).
  void Tell(std::function<MatchFacts()> facts) { settings_.facts = std::move(facts); }
  // Keeps the lobby's entry fresh; the match's facts are read again now.
  void Service(Clock::time_point now);
  // Tells the lobby the match is over, so that its entry goes at once.
  void End();

  // A datagram ENet was given that is one of ours; false for ENet's own.
  bool Heard(const ENetAddress& from, std::span<const std::uint8_t> bytes);

 private:
  void SendToLobby(const wire::Bytes& bytes);
  [[nodiscard]] std::string Facts() const;
  [[nodiscard]] std::string RelayedLinks() const;
  void SendEntry(bool gone);

  ENetHost* enet_;
  AnnounceSettings settings_;
  std::optional<ENetAddress> lobby_;
  std::string lobby_name_;
  wire::PublicKey key_{};
  wire::SecretKey secret_{};
  std::optional<wire::Cookie> cookie_;
  Clock::time_point cookie_when_{};
  std::uint64_t count_ = 0;
  std::optional<Clock::time_point> next_;  // the next refresh
  Clock::time_point next_look_{};          // the next look at the facts
  std::string last_facts_;
  Clock::time_point last_sent_{};
  std::string listed_as_;  // the name the lobby gave, once it did
  bool said_refused_ = false;
  // Answers to probes, a burst and then so many a second: a flood of
  // probes costs the match nothing.
  double answer_tokens_ = 0;
  Clock::time_point answers_refilled_{};
};

// "ADDRESS[:PORT]" read into its parts; none when it is not one.
struct Endpoint {
  std::string address;
  std::uint16_t port = 0;
};
std::optional<Endpoint> ReadEndpoint(std::string_view text, std::uint16_t default_port);

}  // namespace platform::net
