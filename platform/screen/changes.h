// SPDX-License-Identifier: GPL-2.0-or-later
//
// Which parts of the screen changed since it was last shown: what a backend
// sends again, tile by tile, instead of the whole picture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/screen/framebuffer.h"

namespace platform {

// A rectangle of the screen, in pixels.
struct Rect {
  int x, y, width, height;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Changes are looked for, drawn and sent in square tiles of this many pixels
// a side: during a round a tick changes a few worms and bullets, a handful
// of pixels far apart, which one box round all of them would spread over
// most of the screen.
inline constexpr int kTile = 16;

// Rectangles that together hold every pixel in which the screen `now`
// differs from `shown` (both palette indices, row after row), looking only
// at the rows marked in `drawn_rows` (Framebuffer::DrawnRows): whole tiles,
// those of one row of tiles joined where they touch, and those of the rows
// of tiles below joined on where they span the same columns. Put into
// `rects`, emptied first; none when nothing differs.
void ChangedRects(std::span<const std::uint8_t> now, std::span<const std::uint8_t> shown,
                  std::span<const std::uint8_t> drawn_rows, std::vector<Rect>& rects);

}  // namespace platform
