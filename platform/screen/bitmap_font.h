// SPDX-License-Identifier: GPL-2.0-or-later
//
// Font 0: the 8 x 8 bitmap font, laid out as code page 437.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/screen/framebuffer.h"

namespace platform {

// The eight rows of glyph `code`, top row first, bit 7 the leftmost pixel.
const std::uint8_t* Glyph8x8(std::uint8_t code);

// Draws the set bits of each glyph as size x size blocks; character i starts
// 8 * size * i pixels right of x.
void DrawBitmapText(Framebuffer& fb, int x, int y, std::string_view text, int size, int colour);

}  // namespace platform
