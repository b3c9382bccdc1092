#include "platform/screen/png.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::vector<std::uint8_t> ToRgb(const Framebuffer& screen) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(screen.Pixels().size() * 3);
  for (const std::uint8_t index : screen.Pixels()) {
    const Rgb& colour = kPalette[index & 15];
    rgb.insert(rgb.end(), {colour.r, colour.g, colour.b});
  }
  return rgb;
}

bool WritePng(std::FILE* file, const Framebuffer& screen, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  const std::vector<std::uint8_t> rgb = ToRgb(screen);
  if (!png_image_write_to_stdio(&image, file, 0, rgb.data(), kWidth * 3, nullptr)) {
    error = image.message;
    return false;
  }
  if (std::fflush(file) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, const Framebuffer& screen, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  const bool ok = WritePng(file, screen, error);
  if (std::fclose(file) != 0 && ok) {
    error = std::strerror(errno);
    return false;
  }
  return ok;
}

std::optional<RgbImage> ReadPngRgb(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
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
