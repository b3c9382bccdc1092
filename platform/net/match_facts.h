// SPDX-License-Identifier: GPL-2.0-or-later
//
// What a host tells those looking for a match: who it is, how its match
// stands, and how to reach it. A host answers a probe on the local network
// with them and keeps its entry in a lobby with them; the lobby lists them.
// They come from strangers, so reading them is strict and bounded: a name of
// printable characters, small numbers, nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// How the match's setup stands, as the host's session reads it off its
// screen; all unknown (zero) until answered.
struct SetupFacts {
  int worms = 0;          // how many worms; 0: not answered yet
  int mode = 0;           // 0 not answered, 1 normal, 2 attack
  int winning_score = 0;  // 0: not answered yet
  bool in_play = false;   // the setup is over
};
using SetupFactsSource = std::function<SetupFacts()>;

inline constexpr std::size_t kMaxHostName = 32;
inline constexpr int kMaxSeats = 4;

struct MatchFacts {
  std::string name;        // the host-name setting
  std::string address;     // where a guest connects; the lobby fills it in
  std::uint16_t port = 0;  // the host's UDP port (its TCP one too, with `web`)
  int players = 0;         // who plays: guests, and a person at the host
  int seats = kMaxSeats;   // the worms of the match, or the most there may be
  int mode = 0;            // as SetupFacts
  int winning_score = 0;
  bool in_play = false;
  bool password = false;  // the host asks for one
  bool web = false;       // it serves the page and takes guests over WebSocket
  int watchers = 0;
  std::string version;

  [[nodiscard]] int FreeSeats() const { return players < seats ? seats - players : 0; }
  // Waiting for players: still in its setup, with a seat free.
  [[nodiscard]] bool Open() const { return !in_play && FreeSeats() > 0; }

  friend bool operator==(const MatchFacts&, const MatchFacts&) = default;
};

// A host name fit to be shown and listed: 1 to kMaxHostName bytes of
// printable ASCII, no spaces at either end.
bool GoodHostName(std::string_view name);
// This machine's name as a host name (cut, and its odd characters made
// '-'), "worm" when it has none.
std::string MachineHostName();

// "name=...\nport=...\n..." (no address: the one who hears it knows where
// from). Decoding refuses anything but that form, within `max_bytes`.
std::string EncodeFacts(const MatchFacts& facts);
std::optional<MatchFacts> DecodeFacts(std::string_view text);
inline constexpr std::size_t kMaxFactsBytes = 256;

// One line of the lobby's plain list: the address then the facts, each
// field name=value, tab between; and back.
std::string FactsLine(const MatchFacts& facts);
std::optional<MatchFacts> ParseFactsLine(std::string_view line);

// The facts as one JSON object.
std::string FactsJson(const MatchFacts& facts);

// "normal", "attack", or "?" before the setup says.
std::string_view ModeName(int mode);

// The listing of `matches` for a person, numbered from 1, one line each,
// with a head line.
std::string ListMatches(const std::vector<MatchFacts>& matches);

// Quick play's choice: the open match waiting for players that has the
// most players (the earliest listed of equals), none when no match is open.
std::optional<std::size_t> QuickPick(const std::vector<MatchFacts>& matches);

// The path a page's guest connects on at a lobby to reach the host listed
// as `name` through its relay: "/relay/" and the name in hex, so that no
// name makes another path of it.
inline constexpr std::string_view kRelayPath = "/relay";
std::string RelayPathOf(std::string_view name);

}  // namespace platform::net
