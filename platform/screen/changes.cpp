// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/changes.h"

#include <array>
#include <cstring>

namespace platform {

void ChangedRects(std::span<const std::uint8_t> now, std::span<const std::uint8_t> shown,
                  std::span<const std::uint8_t> drawn_rows, std::vector<Rect>& rects) {
  constexpr int kAcross = kWidth / kTile;
  constexpr int kDown = kHeight / kTile;
  static_assert(kWidth % kTile == 0 && kHeight % kTile == 0);
  rects.clear();
  // 1 for a tile with a pixel that differs.
  std::array<std::uint8_t, static_cast<std::size_t>(kAcross) * kDown> tiles{};
  bool any = false;
  for (std::size_t y = 0; y < static_cast<std::size_t>(kHeight); ++y) {
    if (drawn_rows[y] == 0) continue;
    const std::size_t row = y * kWidth;
    const std::size_t first_tile = y / kTile * kAcross;
    for (std::size_t tx = 0; tx < static_cast<std::size_t>(kAcross); ++tx) {
      if (tiles[first_tile + tx] != 0) continue;
      const std::size_t at = row + tx * kTile;
      if (std::memcmp(&now[at], &shown[at], kTile) != 0) {
        tiles[first_tile + tx] = 1;
        any = true;
      }
    }
  }
  if (!any) return;
  // The rectangles that reach the bottom of the row of tiles above, as
  // indices into `rects`: a run of the next row that spans the same columns
  // lengthens one of them instead of starting its own. A row of tiles has at
  // most one run for every two tiles.
  constexpr std::size_t kMostRuns = (kAcross + 1) / 2;
  std::array<std::size_t, kMostRuns> open{};
  std::array<std::size_t, kMostRuns> next{};
  std::size_t open_count = 0;
  for (int ty = 0; ty < kDown; ++ty) {
    std::size_t next_count = 0;
    const auto row = std::span(tiles).subspan(static_cast<std::size_t>(ty) * kAcross,
                                              static_cast<std::size_t>(kAcross));
    for (int tx = 0; tx < kAcross;) {
      if (row[static_cast<std::size_t>(tx)] == 0) {
        ++tx;
        continue;
      }
      const int begin = tx;
      while (tx < kAcross && row[static_cast<std::size_t>(tx)] != 0) ++tx;
      const Rect run{begin * kTile, ty * kTile, (tx - begin) * kTile, kTile};
      std::size_t joined = rects.size();
      for (std::size_t k = 0; k < open_count; ++k) {
        const Rect& above = rects[open[k]];
        if (above.x == run.x && above.width == run.width) joined = open[k];
      }
      if (joined == rects.size()) {
        rects.push_back(run);
      } else {
        rects[joined].height += kTile;
      }
      next[next_count++] = joined;
    }
    open = next;
    open_count = next_count;
  }
}

}  // namespace platform
