// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/framebuffer.h"

#include <algorithm>

namespace platform {

// Scrolls the picture in place by moving whole rows towards the start of the pixel array.
void Framebuffer::ScrollUp(int rows) {
  // With 480 or more, nothing is copied and the fill blackens the whole screen.
  rows = std::clamp(rows, 0, kHeight);
  const auto shift = static_cast<std::ptrdiff_t>(rows) * kWidth;
  std::copy(pixels_.begin() + shift, pixels_.end(), pixels_.begin());
  std::fill(pixels_.end() - shift, pixels_.end(), std::uint8_t{0});
  MarkAllRows();
}

}  // namespace platform
