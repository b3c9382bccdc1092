// SPDX-License-Identifier: GPL-2.0-or-later
//
// The one 640 x 480 screen of palette indices that every drawing operation
// writes into; a backend only shows it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

struct Rgb {
  std::uint8_t r, g, b;
};

// The standard 16 VGA colours.
inline constexpr std::array<Rgb, 16> kPalette{{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

class Framebuffer {
 public:
  // Sets one pixel; points off the screen are clipped, and a colour above 15
  // draws with its low four bits. It marks the pixel's row as drawn, not the
  // pixel or a tile: the mark stays the same all along a horizontal run,
  // where a finer one would keep the compiler from filling the run as one
  // block.
  void Put(int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    pixels_[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(colour & 15);
    drawn_rows_[static_cast<std::size_t>(y)] = 1;
    dirty_ = true;
  }
  // The colour index at a point on the screen (0 off it).
  [[nodiscard]] std::uint8_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
    return pixels_[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
  }
  void Clear() {
    pixels_.fill(0);
    MarkAllRows();
  }
  // Moves the whole picture up by `rows`, blackening the rows it uncovers.
  void ScrollUp(int rows);

  [[nodiscard]] std::span<const std::uint8_t> Pixels() const { return pixels_; }
  // Whether anything was drawn since the last TakeDirty (a new screen counts
  // as drawn all over).
  [[nodiscard]] bool Dirty() const { return dirty_; }
  // One entry a row, row after row: 1 where something was drawn in the row
  // since the last TakeDirty (every row of a new, cleared or scrolled
  // screen), 0 elsewhere. What a window need show again.
  [[nodiscard]] std::span<const std::uint8_t> DrawnRows() const { return drawn_rows_; }
  // True once since the last call if anything was drawn in between; from
  // then on no row counts as drawn.
  bool TakeDirty() {
    const bool was = dirty_;
    if (was) drawn_rows_.fill(0);
    dirty_ = false;
    return was;
  }

 private:
  void MarkAllRows() {
    drawn_rows_.fill(1);
    dirty_ = true;
  }

  std::array<std::uint8_t, static_cast<std::size_t>(kWidth) * kHeight> pixels_{};
  std::array<std::uint8_t, kHeight> drawn_rows_ = [] {
    std::array<std::uint8_t, kHeight> all{};
    all.fill(1);
    return all;
  }();
  bool dirty_ = true;
};

}  // namespace platform
