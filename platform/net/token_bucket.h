// SPDX-License-Identifier: GPL-2.0-or-later
//
// A bucket of tokens: it holds at most `burst`, fills at `per_second`, and
// each thing it allows takes one (or more). What every rate the host keeps
// is made of: checks of answers, new connections from an address, a guest's
// typing. It is told the time rather than reading it, so that tests can
// drive its clock.
#pragma once

#include <algorithm>
#include <chrono>

namespace platform::net {

class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  // Full at `now`.
  TokenBucket(double burst, double per_second, Clock::time_point now)
      : burst_(burst), per_second_(per_second), tokens_(burst), refilled_(now) {}

  // Takes `count` tokens at `now` if there are that many; false, taking
  // none, if not.
  bool Take(double count, Clock::time_point now) {
    Refill(now);
    if (count > tokens_) return false;
    tokens_ -= count;
    return true;
  }

  // How long from `now` until `count` tokens are there (zero if they are).
  [[nodiscard]] Clock::duration Wait(double count, Clock::time_point now) const {
    const double missing = count - Level(now);
    if (missing <= 0 || per_second_ <= 0) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(missing / per_second_));
  }

  // The tokens there are at `now`.
  [[nodiscard]] double Level(Clock::time_point now) const {
    // A clock that went back (a caller's stale time) fills nothing.
    const double seconds = std::max(std::chrono::duration<double>(now - refilled_).count(), 0.0);
    return std::min(burst_, tokens_ + seconds * per_second_);
  }

  // Whether it is full again at `now`: as good as never used.
  [[nodiscard]] bool Full(Clock::time_point now) const { return Level(now) >= burst_; }

 private:
  void Refill(Clock::time_point now) {
    tokens_ = Level(now);
    refilled_ = std::max(refilled_, now);
  }

  double burst_;
  double per_second_;
  double tokens_;
  Clock::time_point refilled_;
};

}  // namespace platform::net
