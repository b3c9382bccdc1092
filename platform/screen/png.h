// SPDX-License-Identifier: GPL-2.0-or-later
//
// Screenshots: the screen as a 640 x 480 RGB PNG.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/screen/framebuffer.h"

namespace platform {

// Palette indices (the screen's, or a picture's) through the palette, three
// bytes a pixel, row after row.
std::vector<std::uint8_t> ToRgb(std::span<const std::uint8_t> pixels);
std::vector<std::uint8_t> ToRgb(const Framebuffer& screen);

// Writes the screen to an open file; false with `error` set on failure.
bool WritePng(std::FILE* file, const Framebuffer& screen, std::string& error);
bool WritePng(const std::string& path, const Framebuffer& screen, std::string& error);

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, row after row
};
// Reads any PNG as RGB; nothing when it cannot be read.
std::optional<RgbImage> ReadPngRgb(const std::string& path);
// Writes an RGB image of any size; false with `error` set on failure.
bool WritePngRgb(const std::string& path, const RgbImage& image, std::string& error);

}  // namespace platform
