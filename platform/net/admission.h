// SPDX-License-Identifier: GPL-2.0-or-later
//
// Who a host lets try its door, and how often. Connections that have not yet
// proved the password count apart from the guests: each has a second for
// each step of the handshake, an address may hold only a few at once and all
// addresses together a few more, and when either is full the oldest in the
// earliest step makes room (one being refused before one that is silent,
// one that is silent before one that is answering). Wrong answers from an
// address back off: after three, one a second, then one every two, four...
// up to one a minute; and across every address only a few answers a second
// are checked at all.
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

namespace platform::net {

class Admission {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = std::uint64_t;

  static constexpr Clock::duration kStepPatience = std::chrono::seconds(1);
  static constexpr std::size_t kPendingPerAddress = 4;
  static constexpr std::size_t kPendingInAll = 16;
  static constexpr int kFreeFailures = 3;
  static constexpr Clock::duration kFirstBackoff = std::chrono::seconds(1);
  static constexpr Clock::duration kLongestBackoff = std::chrono::seconds(60);
  // Answers checked across every address: a short burst, then this many a
  // second.
  static constexpr double kChecksBurst = 8;
  static constexpr double kChecksPerSecond = 4;
  // The addresses whose failures are remembered; past it the quietest are
  // forgotten first.
  static constexpr std::size_t kRememberedAddresses = 4096;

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
  // the checks a second if so); if not, how long it should wait.
  struct Check {
    bool allowed = false;
    Clock::duration wait{};
  };
  Check MayCheck(const std::string& address, Clock::time_point now);
  // How long `address` must still wait before its next try; zero if none.
  [[nodiscard]] Clock::duration Backoff(const std::string& address, Clock::time_point now) const;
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
    Step step;
    Clock::time_point since;  // when it came to its step
    Clock::time_point opened;
  };
  struct Failures {
    int count = 0;
    Clock::time_point last;
    Clock::time_point until;  // no try before this
  };
  // The one to let go among the pending of `address` (all when empty).
  [[nodiscard]] std::optional<Id> Oldest(const std::string* address) const;
  void Forget(Clock::time_point now);

  std::vector<Waiting> pending_;  // a few dozen at most
  std::unordered_map<std::string, Failures> failures_;
  double checks_ = kChecksBurst;
  std::optional<Clock::time_point> refilled_;
};

}  // namespace platform::net
