// SPDX-License-Identifier: GPL-2.0-or-later
//
// Whether two PNG files hold the same picture, pixel for pixel, whatever
// their encoding: for the scripts that check the installed program's screens.
//
//   png_equal A.png B.png     0 when the same, 1 when not, 2 when unreadable
#include <cstdio>
#include <optional>

#include "platform/screen/png.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: png_equal A.png B.png\n");
    return 2;
  }
  const std::optional<platform::RgbImage> a = platform::ReadPngRgb(argv[1]);
  const std::optional<platform::RgbImage> b = platform::ReadPngRgb(argv[2]);
  for (const auto& [image, path] : {std::pair{&a, argv[1]}, {&b, argv[2]}}) {
    if (!image->has_value()) {
      std::fprintf(stderr, "png_equal: %s: not a readable PNG\n", path);
      return 2;
    }
  }
  if (a->width != b->width || a->height != b->height) {
    std::fprintf(stderr, "png_equal: %dx%d against %dx%d\n", a->width, a->height, b->width,
                 b->height);
    return 1;
  }
  for (std::size_t i = 0; i < a->rgb.size(); i += 3) {
    if (a->rgb[i] != b->rgb[i] || a->rgb[i + 1] != b->rgb[i + 1] ||
        a->rgb[i + 2] != b->rgb[i + 2]) {
      const auto pixel = static_cast<int>(i / 3);
      std::fprintf(stderr, "png_equal: pixels differ, the first at (%d,%d)\n", pixel % a->width,
                   pixel / a->width);
      return 1;
    }
  }
  return 0;
}
