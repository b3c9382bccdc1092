// SPDX-License-Identifier: GPL-2.0-or-later
//
// A lobby's list with many entries: the heap it takes an entry, what a
// change to an entry costs (its signature checked), and the list made as
// JSON. Every entry comes from an address of its own, each signed by a
// host's own key, as the lobby hears them.
//
//   build/bench/lobby_memory [ENTRIES]   (10000 unless told)
#include <arpa/inet.h>
#include <malloc.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/directory.h"
#include "platform/net/lobby_wire.h"
#include "platform/net/match_facts.h"

namespace {

using platform::net::Directory;
using platform::net::DirectoryLimits;
using platform::net::MatchFacts;
using platform::net::Sender;
namespace wire = platform::net::wire;
using Clock = std::chrono::steady_clock;

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct Host {
  wire::PublicKey key{};
  wire::SecretKey secret{};
  Sender from;
  std::string facts;
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  if (sodium_init() < 0) return 1;
  std::vector<Host> hosts(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    Host& host = hosts[i];
    crypto_sign_keypair(host.key.data(), host.secret.data());
    host.from = {htonl(0x0a000000U + static_cast<std::uint32_t>(i)), 7744};
    MatchFacts facts;
    facts.name = "host number " + std::to_string(i);
    facts.port = 7744;
    facts.players = 2;
    facts.mode = 2;
    facts.winning_score = 10;
    facts.watchers = 1;
    facts.version = "1.0.0";
    host.facts = platform::net::EncodeFacts(facts);
  }
  DirectoryLimits limits;
  limits.max_entries = entries;
  limits.all_per_second = 1e9;  // the cost of the work itself here
  const std::size_t before = HeapInUse();
  Directory lobby(limits);
  const Clock::time_point now = Clock::now();
  std::vector<wire::Bytes> changes;
  changes.reserve(entries);
  // A millisecond apart, as ten thousand hosts keeping their entries fresh
  // every few seconds are heard: each address's bucket full again by the
  // time there are many.
  auto at = [&](std::size_t i) { return now + std::chrono::milliseconds(i); };
  for (std::size_t i = 0; i < entries; ++i) {
    Host& host = hosts[i];
    const auto cookie = wire::ReadCookie(*lobby.Heard(wire::Hello(host.key), host.from, at(i)));
    changes.push_back(wire::SignedEntry({host.key, *cookie, 1, false, host.facts}, host.secret));
  }
  const auto listing = Clock::now();
  std::size_t okayed = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    const auto answer = lobby.Heard(changes[i], hosts[i].from, at(i));
    okayed += answer && wire::ReadOkay(*answer) ? 1 : 0;
  }
  const double listing_s = std::chrono::duration<double>(Clock::now() - listing).count();
  const std::size_t after = HeapInUse();
  const auto json_start = Clock::now();
  const auto json = lobby.Json(at(entries) + std::chrono::seconds(2));
  const double json_s = std::chrono::duration<double>(Clock::now() - json_start).count();
  const auto sweep_start = Clock::now();
  lobby.Sweep(at(entries));
  const double sweep_s = std::chrono::duration<double>(Clock::now() - sweep_start).count();
  std::printf("entries listed        %zu of %zu\n", okayed, entries);
  std::printf("heap of the list      %.2f MB, %.0f bytes an entry\n",
              static_cast<double>(after - before) / 1e6,
              static_cast<double>(after - before) / static_cast<double>(entries));
  std::printf("a change taken        %.1f us (its signature checked)\n",
              listing_s * 1e6 / static_cast<double>(entries));
  std::printf("the list as JSON      %.2f MB, made in %.1f ms\n",
              static_cast<double>(json->size()) / 1e6, json_s * 1e3);
  std::printf("a sweep of the list   %.2f ms\n", sweep_s * 1e3);
  return okayed == entries ? 0 : 1;
}
