// SPDX-License-Identifier: GPL-2.0-or-later
//
// The Hershey font file format (.jhf) that font 2 comes in: one glyph a line
// (a long one may go on over the next lines), the glyphs in character order
// from the space on. Each line holds a five-character glyph number, a
// three-character count of coordinate pairs, then the pairs as letters
// offset from 'R': first the glyph's left and right edges, then the strokes,
// " R" lifting the pen between two of them.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

struct JhfPoint {
  int x;  // from the glyph's left edge
  int y;  // upwards from the baseline
  friend bool operator==(const JhfPoint&, const JhfPoint&) = default;
};

struct JhfGlyph {
  int width = 0;  // the advance: right edge less left edge
  std::vector<std::vector<JhfPoint>> strokes;
};

// Glyphs by character code; those the file does not reach are empty.
using JhfFont = std::array<JhfGlyph, 256>;

// The glyphs of a .jhf file's text; nothing when it is malformed anywhere (a
// short or unreadable line, a count that does not match, a pair out of
// range, more glyphs than character codes).
std::optional<JhfFont> ParseJhf(std::string_view text);

}  // namespace platform
