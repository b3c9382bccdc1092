// SPDX-License-Identifier: GPL-2.0-or-later
//
// The match's totals, for the terminal once the program ends: the closing
// screen names only the victor. Read from the graphics text the game draws,
// as a player sitting by would keep count: each round starts at its GET
// READY banner, the worms' names stand on the status row under it, and each
// worm's award is the "+N" drawn in its slot there when it dies.
//
// The game draws a head-on award in the other worm's slot even when that
// worm had already died in the same tick (its Kill then adds nothing): a
// worm dies once a round, so only the first award in its slot counts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class MatchTotals {
 public:
  static constexpr int kMaxWorms = 4;

  // Graphics text the game drew at (`x`, `y`).
  void GraphicsText(int x, int y, std::string_view text);

  // "Totals: Ann 7, CPU 2 3", best total first (equal totals in seat
  // order), once a round has started; nothing before.
  [[nodiscard]] std::optional<std::string> Line() const;
  // The worms' names and totals in finishing order, for the page.
  struct Standing {
    std::string name;
    long total = 0;
    int player = 0;  // 1 to 4
  };
  [[nodiscard]] std::vector<Standing> Standings() const;

 private:
  int rounds_ = 0;
  int worms_ = 0;
  std::array<std::string, kMaxWorms> names_{};
  std::array<long, kMaxWorms> totals_{};
  std::array<bool, kMaxWorms> awarded_{};  // this round
};

}  // namespace platform
