// SPDX-License-Identifier: GPL-2.0-or-later
//
// Font 2: the Hershey simplex font, drawn with lines.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/screen/framebuffer.h"

namespace platform {

class StrokedFont {
 public:
  virtual ~StrokedFont() = default;
  // Draws `text` in `colour` with the top of its tallest glyph at y and its
  // left edge at x. Sizes below 1 draw nothing.
  virtual void Draw(Framebuffer& fb, int x, int y, std::string_view text, int size,
                    int colour) const = 0;
};

// Loads futural.jhf from the first of `dirs` that has it; null when none does.
std::unique_ptr<StrokedFont> LoadStrokedFont(std::span<const std::string> dirs);

}  // namespace platform
