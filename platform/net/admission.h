// SPDX-License-Identifier: GPL-2.0-or-later
//
// Who a host lets try its door, and how often. Connections that have not yet
// proved the password count apart from the guests: each has a second for
// each step of the handshake; an address may hold only a few at once, its
// network (an IPv4 /24, an IPv6 /64) a few more and all of them together a
// few dozen; when one of those is full, the oldest in the earliest step of
// the fullest network makes room (one being refused before one that is
// silent, one that is silent before one that is answering), so that a crowd
// pushes out its own before anyone else.
//
// Wrong answers from an address back off: after three, one a second, then
// one every two, four... up to one a minute. Answers are checked as a crowd
// cannot take from a guest: a network that has given no wrong answer lately
// is checked at once (a check costs a hash), up to many a second; a network
// that has is a repeat offender, waiting behind every fresh one, with a few
// checks a second shared by all such networks and one every few seconds for
// each. A crowd spends its freshness with one wrong answer a network and
// then waits; a guest who knows the password comes from a fresh network and
// is checked at once. What is refused for being too many costs the refused
// nothing but a wait, and it is told how long.
//
// Nothing here knows of ENet or of time's source: the caller says which
// connection, from where and when, so that any transport (a UDP host, a web
// socket server) can share it and tests can drive its clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/token_bucket.h"

namespace platform::net {

class Admission {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = std::uint64_t;

  static constexpr Clock::duration kStepPatience = std::chrono::seconds(1);
  static constexpr std::size_t kPendingPerAddress = 4;
  static constexpr std::size_t kPendingPerNetwork = 8;
  static constexpr std::size_t kPendingInAll = 256;
  static constexpr int kFreeFailures = 3;
  static constexpr Clock::duration kFirstBackoff = std::chrono::seconds(1);
  static constexpr Clock::duration kLongestBackoff = std::chrono::seconds(60);
  // Answers from networks with no wrong answer lately: a burst, then this
  // many a second. Each such network spends its freshness with its first
  // wrong answer, so this bounds how fast a crowd does, not a guest.
  // A check costs a hash; a network's first wrong answer is one guess at
  // the password, as many as there are networks in the crowd.
  static constexpr double kFreshBurst = 512;
  static constexpr double kFreshPerSecond = 256;
  // Answers from repeat offenders across every network: a short burst, then
  // this many a second; and for each such network, one every few seconds.
  static constexpr double kOffendersBurst = 8;
  static constexpr double kOffendersPerSecond = 4;
  static constexpr double kOffenderBurst = 2;
  static constexpr double kOffenderPerSecond = 0.25;
  // How long a network's wrong answer makes it a repeat offender.
  static constexpr Clock::duration kOffenceLasts = std::chrono::hours(1);
  // The addresses and the networks whose failures are remembered; past
  // either the quietest are forgotten first.
  static constexpr std::size_t kRememberedAddresses = 4096;
  static constexpr std::size_t kRememberedNetworks = 65536;

  enum class Step { kRefused = 0, kSilent = 1, kAnswering = 2 };

  struct Arrival {
    bool backing_off = false;  // refuse it: its address must wait
    std::optional<Id> drop;    // an older connection to let go for it
  };
  // A connection `id` opens from `address` at `now`; it counts as pending
  // until Leave. The caller drops `drop` at once, if given.
  Arrival Arrive(Id id, const std::string& address, Clock::time_point now);
  // Connection `id` moves to `step`, with a fresh second for it.
  void Reach(Id id, Step step, Clock::time_point now);
  // Connection `id` is no longer pending: it is in, or gone.
  void Leave(Id id);

  // Whether an answer from `address` may be checked at `now` (taking one of
  // the checks it is due if so); if not, how long it should wait.
  struct Check {
    bool allowed = false;
    Clock::duration wait{};
  };
  Check MayCheck(const std::string& address, Clock::time_point now);
  // How long `address` must still wait before its next try; zero if none.
  [[nodiscard]] Clock::duration Backoff(const std::string& address, Clock::time_point now) const;
  // Whether `address`'s network has given a wrong answer lately.
  [[nodiscard]] bool Offends(const std::string& address, Clock::time_point now) const;
  // The answer from `address` was wrong, or right.
  void Failed(const std::string& address, Clock::time_point now);
  void Succeeded(const std::string& address);

  // The pending connections whose step has outlasted its second.
  [[nodiscard]] std::vector<Id> Overdue(Clock::time_point now) const;
  [[nodiscard]] std::size_t Pending() const { return pending_.size(); }

 private:
  struct Waiting {
    Id id;
    std::string address;
    std::string network;
    Step step;
    Clock::time_point since;  // when it came to its step
    Clock::time_point opened;
  };
  struct Failures {
    int count = 0;
    Clock::time_point last;
    Clock::time_point until;  // no try before this
  };
  struct Offence {
    Clock::time_point last;  // its latest wrong answer
    TokenBucket checks;
  };
  // The one to let go among the pending for which `among` holds.
  template <typename Among>
  [[nodiscard]] std::optional<Id> Oldest(Among among) const;
  [[nodiscard]] std::optional<Id> OldestOfTheFullest() const;
  void ForgetAddresses(Clock::time_point now);
  void ForgetNetworks(Clock::time_point now);

  std::vector<Waiting> pending_;  // a few dozen at most
  std::unordered_map<std::string, Failures> failures_;
  std::unordered_map<std::string, Offence> offences_;  // by network
  std::optional<TokenBucket> fresh_;
  std::optional<TokenBucket> offenders_;
};

}  // namespace platform::net
