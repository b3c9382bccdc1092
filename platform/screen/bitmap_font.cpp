// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/bitmap_font.h"

#include <array>

namespace {
// The header defines its table as a static array and has no include guard,
// so it is included here alone.
#include <SDL2/SDL2_gfxPrimitives_font.h>
}  // namespace

namespace platform {

const std::uint8_t* Glyph8x8(std::uint8_t code) {
  return reinterpret_cast<const std::uint8_t*>(&gfxPrimitivesFontdata[8 * code]);
}

void DrawBitmapText(Framebuffer& fb, int x, int y, std::string_view text, int size, int colour) {
  if (size < 1) size = 1;
  const int cell = 8 * size;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t* rows = Glyph8x8(static_cast<std::uint8_t>(text[i]));
    const int left = x + cell * static_cast<int>(i);
    if (left >= kWidth) break;
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        if (!(rows[row] & (0x80 >> col))) continue;
        for (int dy = 0; dy < size; ++dy) {
          for (int dx = 0; dx < size; ++dx) {
            fb.Put(left + col * size + dx, y + row * size + dy, colour);
          }
        }
      }
    }
  }
}

}  // namespace platform
