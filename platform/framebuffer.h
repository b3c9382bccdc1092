// The one 640 x 480 screen of palette indices that every drawing operation
// writes into; a backend only shows it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

struct Rgb {
  std::uint8_t r, g, b;
};

// The standard 16 VGA colours.
inline constexpr std::array<Rgb, 16> kPalette{{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};

class Framebuffer {
 public:
  // Sets one pixel; points off the screen are clipped, and a colour above 15
  // draws with its low four bits.
  void Put(int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    pixels_[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(colour & 15);
    dirty_ = true;
  }
  // The colour index at a point on the screen (0 off it).
  [[nodiscard]] std::uint8_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
    return pixels_[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
  }
  void Clear() {
    pixels_.fill(0);
    dirty_ = true;
  }
  // Moves the whole picture up by `rows`, blackening the rows it uncovers.
  void ScrollUp(int rows);

  [[nodiscard]] std::span<const std::uint8_t> Pixels() const { return pixels_; }
  // True once since the last call if anything was drawn in between.
  bool TakeDirty() {
    const bool was = dirty_;
    dirty_ = false;
    return was;
  }

 private:
  std::array<std::uint8_t, static_cast<std::size_t>(kWidth) * kHeight> pixels_{};
  bool dirty_ = true;
};

}  // namespace platform
