// SPDX-License-Identifier: GPL-2.0-or-later
//
// What a host allows one guest: keys no faster than anyone types, and no
// more than a few dozen waiting at once. A guest that goes past either is
// cut off, so that no guest can fill the host's memory or play for others.
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/net/token_bucket.h"

namespace platform::net {

class TypingGuard {
 public:
  using Clock = std::chrono::steady_clock;
  // A short burst (a name typed quickly, a key repeating) is fine; a steady
  // 100 codes a second is more than hands make.
  static constexpr double kBurst = 40;
  static constexpr double kPerSecond = 100;
  static constexpr std::size_t kMaxWaiting = 48;

  explicit TypingGuard(Clock::time_point now) : typing_(kBurst, kPerSecond, now) {}

  // Whether `count` more codes may come at `now`, with `waiting` of this
  // guest's codes not yet read by the game; takes them if so.
  bool Allow(std::size_t count, std::size_t waiting, Clock::time_point now) {
    if (waiting + count > kMaxWaiting) return false;
    return typing_.Take(static_cast<double>(count), now);
  }

 private:
  TokenBucket typing_;
};

}  // namespace platform::net
