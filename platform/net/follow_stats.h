// SPDX-License-Identifier: GPL-2.0-or-later
//
// A guest's account of how it followed the host: how far behind it ran and
// how fast it caught up, kept as it plays and told in a player's words at
// its end.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform::net {

// How far behind the host a guest runs, in milliseconds of real time, as
// often as it waits: the median and the 99th percentile.
class LagHistogram {
 public:
  void Add(double ms) {
    const auto bucket = static_cast<std::size_t>(std::clamp(ms, 0.0, double{kBuckets - 1}));
    ++counts_[bucket];
    ++total_;
  }
  [[nodiscard]] std::size_t Total() const { return total_; }
  [[nodiscard]] std::size_t Quantile(double q) const {
    const auto want = static_cast<std::size_t>(q * static_cast<double>(total_));
    std::size_t seen = 0;
    for (std::size_t i = 0; i < kBuckets; ++i) {
      seen += counts_[i];
      if (seen > want) return i;
    }
    return kBuckets - 1;
  }

 private:
  static constexpr std::size_t kBuckets = 4096;
  std::array<std::size_t, kBuckets> counts_{};
  std::size_t total_ = 0;
};

// "caught up with the host: 29.9 s of play in 7.4 ms".
inline std::string CaughtUpLine(std::int64_t play_ms, double real_seconds) {
  const double ms = real_seconds * 1000;
  char text[96];
  std::snprintf(text, sizeof text, ms < 10 ? "%.1f" : "%.0f", ms);
  char play[32];
  std::snprintf(play, sizeof play, "%.1f", static_cast<double>(play_ms) / 1000);
  return std::string("caught up with the host: ") + play + " s of play in " + text + " ms";
}

// "ran 53 ms behind the host, seldom more than 76 ms; 1.2 kB a second came
// from the host".
inline std::string FollowedLine(std::size_t median_ms, std::size_t p99_ms, double bytes_a_second) {
  char kb[32];
  std::snprintf(kb, sizeof kb, "%.1f", bytes_a_second / 1000);
  return "ran " + std::to_string(median_ms) + " ms behind the host, seldom more than " +
         std::to_string(p99_ms) + " ms; " + kb + " kB a second came from the host";
}

}  // namespace platform::net
