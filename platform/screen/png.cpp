// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/png.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace platform {

// Expands palette indices into packed RGB bytes and moves RGB images to and from PNG through
// libpng's simplified API. Screen writes convert the framebuffer first, then share one encoder
// with the RGB image writer. The path versions wrap that encoder in an open and a close, and a
// failure at any step returns false with a message in `error`. Reading reports failure only as an
// empty result.
std::vector<std::uint8_t> ToRgb(std::span<const std::uint8_t> pixels) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(pixels.size() * 3);
  for (const std::uint8_t index : pixels) {
    // The mask keeps the index within 0..15 whatever the byte holds: 0x1F picks entry 15.
    const Rgb& colour = kPalette[index & 15];
    rgb.insert(rgb.end(), {colour.r, colour.g, colour.b});
  }
  return rgb;
}

std::vector<std::uint8_t> ToRgb(const Framebuffer& screen) { return ToRgb(screen.Pixels()); }

namespace {

// Encodes three bytes a pixel, row after row, into an open file.
bool WriteRgbTo(std::FILE* file, int width, int height, const std::uint8_t* rgb,
                std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // The stride is exactly three bytes a pixel, so rows must be packed without padding: 640 pixels
  // take 1920 bytes.
  if (!png_image_write_to_stdio(&image, file, 0, rgb, width * 3, nullptr)) {
    error = image.message;
    return false;
  }
  return true;
}

// Opens `path`, lets `write` fill it, and closes it; a failed close fails too.
template <typename Write>
bool WriteFile(const std::string& path, std::string& error, Write write) {
  // "wb" empties an existing file before anything is encoded, so a failed write does not leave the
  // old picture intact.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  const bool ok = write(file);
  // Closed whether or not the write succeeded; the `ok` test keeps the writer's own message from
  // being overwritten.
  if (std::fclose(file) != 0 && ok) {
    error = std::strerror(errno);
    return false;
  }
  return ok;
}

}  // namespace

bool WritePng(std::FILE* file, const Framebuffer& screen, std::string& error) {
  const std::vector<std::uint8_t> rgb = ToRgb(screen);
  if (!WriteRgbTo(file, kWidth, kHeight, rgb.data(), error)) return false;
  // The caller keeps the file open, so buffered bytes are pushed out here for a write error to
  // show in this result.
  if (std::fflush(file) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, const Framebuffer& screen, std::string& error) {
  return WriteFile(path, error, [&](std::FILE* file) { return WritePng(file, screen, error); });
}

bool WritePngRgb(const std::string& path, const RgbImage& image, std::string& error) {
  // The encoder is given no buffer length, so a short buffer would be read past its end; 2 x 2
  // pixels need exactly 12 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    error = "not a whole image";
    return false;
  }
  return WriteFile(path, error, [&](std::FILE* file) {
    return WriteRgbTo(file, image.width, image.height, image.rgb.data(), error);
  });
}

std::optional<RgbImage> ReadPngRgb(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it.
  image.format = PNG_FORMAT_RGB;
  RgbImage result;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return result;
}

}  // namespace platform
