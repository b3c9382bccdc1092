// SPDX-License-Identifier: GPL-2.0-or-later
//
// What a host allows one guest: keys no faster than anyone types, and no
// more than a few dozen waiting at once. A guest that goes past either is
// cut off, so that no guest can fill the host's memory or play for others.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace platform::net {

class TypingGuard {
 public:
  using Clock = std::chrono::steady_clock;
  // A short burst (a name typed quickly, a key repeating) is fine; a steady
  // 100 codes a second is more than hands make.
  static constexpr double kBurst = 40;
  static constexpr double kPerSecond = 100;
  static constexpr std::size_t kMaxWaiting = 48;

  explicit TypingGuard(Clock::time_point now) : refilled_(now) {}

  // Whether `count` more codes may come at `now`, with `waiting` of this
  // guest's codes not yet read by the game; takes them if so.
  bool Allow(std::size_t count, std::size_t waiting, Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - refilled_).count();
    tokens_ = std::min(kBurst, tokens_ + std::max(seconds, 0.0) * kPerSecond);
    refilled_ = now;
    if (waiting + count > kMaxWaiting) return false;
    if (static_cast<double>(count) > tokens_) return false;
    tokens_ -= static_cast<double>(count);
    return true;
  }

 private:
  double tokens_ = kBurst;
  Clock::time_point refilled_;
};

}  // namespace platform::net
