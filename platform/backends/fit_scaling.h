// SPDX-License-Identifier: GPL-2.0-or-later
//
// The picture at a size that is no whole multiple of 640 x 480, with crisp
// pixels: as if it were first scaled up by the whole number just above the
// size and then scaled down linearly to it. Only the window pixels where
// two screen pixels meet blend; every other one shows its screen pixel's
// colour exactly, and at a whole multiple every one does. Computed straight
// from the screen, one window pixel at a time, so that any part of the
// picture can be drawn again alone and comes out the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/screen/changes.h"

namespace platform::window {

// What one window column (or row) shows: the screen column (row) `first`,
// blended with `second` by `weight` out of 256.
struct Tap {
  int first = 0;
  int second = 0;
  int weight = 0;
};

// The taps of `out` window pixels that show `in` screen pixels, out >= in.
std::vector<Tap> SharpTaps(int in, int out);

// The window pixels, relative to the picture's corner, that show anything of
// the screen pixels of `area`.
Rect FitArea(Rect area, std::span<const Tap> columns, std::span<const Tap> rows);

// Draws the window pixels `out` (relative to the picture's corner) into
// `target`, whose first byte is the window pixel at out's corner and whose
// rows are `pitch` bytes apart. `colours` are the palette as 32-bit pixels
// whose four bytes are channels of 8 bits each (any order).
void DrawFit(std::span<const std::uint8_t> screen, const std::array<std::uint32_t, 16>& colours,
             std::span<const Tap> columns, std::span<const Tap> rows, Rect out,
             std::uint8_t* target, std::size_t pitch);

}  // namespace platform::window
