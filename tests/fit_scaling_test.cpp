// SPDX-License-Identifier: GPL-2.0-or-later
//
// The picture of `scaling = fit`: where it goes, and how each window pixel
// is made from the screen's.
#include "platform/backends/fit_scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/backends/window_layout.h"
#include "platform/screen/framebuffer.h"

namespace platform::window {
namespace {

TEST(FitPlacement, TheLargest4To3SizeCentred) {
  struct Case {
    int width, height;
    int x, y, picture_width, picture_height;
  };
  const Case cases[] = {
      {1366, 768, 171, 0, 1024, 768},  {1920, 1080, 240, 0, 1440, 1080},
      {1280, 960, 0, 0, 1280, 960},    {640, 480, 0, 0, 640, 480},
      {1000, 1000, 0, 125, 1000, 750}, {2560, 1600, 213, 0, 2133, 1600},
  };
  for (const Case& c : cases) {
    const Area got = FitPicture(c.width, c.height);
    EXPECT_EQ(got.x, c.x) << c.width << "x" << c.height;
    EXPECT_EQ(got.y, c.y) << c.width << "x" << c.height;
    EXPECT_EQ(got.width, c.picture_width) << c.width << "x" << c.height;
    EXPECT_EQ(got.height, c.picture_height) << c.width << "x" << c.height;
  }
}

TEST(FitScaling, WholeMultiplesAreExactCopies) {
  for (const int k : {1, 2, 3, 5}) {
    const auto taps = SharpTaps(kWidth, kWidth * k);
    for (int o = 0; o < kWidth * k; ++o) {
      const Tap& tap = taps[static_cast<std::size_t>(o)];
      EXPECT_EQ(tap.first, o / k);
      // Weight 0 leaves the second pixel without any part, so the colour is copied unblended. At
      // scale 3, window column 7 takes screen column 2 alone.
      EXPECT_EQ(tap.weight, 0) << "window column " << o << " at scale " << k;
    }
  }
}

// Each window pixel hands out a total share of 1, split between its two screen pixels by the
// weight in 256ths. Summed over the window, the shares tell how wide each screen pixel appears.
TEST(FitScaling, EveryScreenPixelGetsItsShareAndBlendsOnlyWithItsNeighbour) {
  for (const auto& [in, out] : std::vector<std::pair<int, int>>{
           {640, 1024}, {640, 1440}, {480, 768}, {480, 1080}, {640, 700}, {640, 2133}}) {
    SCOPED_TRACE(std::to_string(in) + " to " + std::to_string(out));
    const auto taps = SharpTaps(in, out);
    std::vector<double> share(static_cast<std::size_t>(in), 0.0);
    for (std::size_t o = 0; o < taps.size(); ++o) {
      const Tap& tap = taps[o];
      // These are assertions, not expectations, because both indices are used on share just below.
      ASSERT_TRUE(tap.first >= 0 && tap.second < in);
      ASSERT_TRUE(tap.second == tap.first || tap.second == tap.first + 1);
      ASSERT_TRUE(tap.weight >= 0 && tap.weight <= 256);
      if (o > 0) {
        EXPECT_GE(tap.first, taps[o - 1].first);  // in order, no pixel shown twice apart
      }
      share[static_cast<std::size_t>(tap.first)] += (256 - tap.weight) / 256.0;
      share[static_cast<std::size_t>(tap.second)] += tap.weight / 256.0;
    }
    // No uneven widths: each screen pixel covers what the size gives it,
    // give or take the blend at its two edges.
    const double even = static_cast<double>(out) / in;
    // The first and last screen pixels are left out, as they have a neighbour on one side only.
    // For 640 to 1440 the even share is 2.25, so an inner pixel may cover 1.75 to 2.75.
    for (int i = 1; i + 1 < in; ++i) {
      EXPECT_NEAR(share[static_cast<std::size_t>(i)], even, 0.5) << "screen pixel " << i;
    }
  }
}

// A screen of every colour, in a pattern that repeats nowhere.
Framebuffer Pattern() {
  // The seed is fixed, so every call builds the same screen. Colours come from the top four bits,
  // giving 0 to 15, because the low bits of such a generator repeat after short cycles.
  Framebuffer screen;
  std::uint32_t s = 99;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      s = s * 1664525u + 1013904223u;
      screen.Put(x, y, static_cast<int>(s >> 28));
    }
  }
  return screen;
}

// Colours with four 8-bit channels that tell apart every blend.
std::array<std::uint32_t, 16> Colours() {
  std::array<std::uint32_t, 16> colours{};
  for (std::uint32_t i = 0; i < 16; ++i) {
    // The top byte is 0xFF throughout, so a blend must keep it at 0xFF. The next byte rises with i
    // while the one after falls: colour 5 is 0xFF55AA09.
    colours[i] = 0xFF000000u | ((i * 17) << 16) | (((15 - i) * 17) << 8) | ((i * 53) & 0xFF);
  }
  return colours;
}

struct Window {
  int width, height;
  std::vector<std::uint32_t> pixels;
  std::vector<Tap> columns, rows;
  Window(int w, int h)
      : width(w),
        height(h),
        pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)),
        columns(SharpTaps(kWidth, w)),
        rows(SharpTaps(kHeight, h)) {}
  // The area is in window pixels, not screen pixels, and must lie inside the window, as nothing
  // here clips it. DrawFit gets the address of the area's top left pixel and the length of a full
  // window row in bytes. For (32, 96) in a 1440 wide window that is byte 96 * 5760 + 32 * 4 =
  // 553088.
  void Draw(const Framebuffer& screen, Rect out) {
    const std::size_t pitch = static_cast<std::size_t>(width) * 4;
    auto* first = reinterpret_cast<std::uint8_t*>(pixels.data()) +
                  static_cast<std::size_t>(out.y) * pitch + static_cast<std::size_t>(out.x) * 4;
    DrawFit(screen.Pixels(), Colours(), columns, rows, out, first, pitch);
  }
  [[nodiscard]] std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

TEST(FitScaling, UnblendedPixelsShowTheirColourExactlyAndBlendsLieBetween) {
  const Framebuffer screen = Pattern();
  const auto colours = Colours();
  Window window(1024, 768);
  window.Draw(screen, {0, 0, 1024, 768});
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const Tap& c = window.columns[static_cast<std::size_t>(x)];
      const Tap& r = window.rows[static_cast<std::size_t>(y)];
      const std::uint32_t got = window.At(x, y);
      const std::uint32_t corners[4] = {
          colours[screen.At(c.first, r.first)], colours[screen.At(c.second, r.first)],
          colours[screen.At(c.first, r.second)], colours[screen.At(c.second, r.second)]};
      // With both weights 0 only the first column and row count, so the colour must match exactly.
      if (c.weight == 0 && r.weight == 0) {
        ASSERT_EQ(got, corners[0]) << x << "," << y;
        continue;
      }
      // Each byte is checked by itself, since a carry from one channel into the next could go
      // unseen in the whole number. The bounds start reversed so that the first corner sets both.
      for (int shift = 0; shift < 32; shift += 8) {
        int low = 255, high = 0;
        for (const std::uint32_t corner : corners) {
          low = std::min(low, static_cast<int>((corner >> shift) & 0xFF));
          high = std::max(high, static_cast<int>((corner >> shift) & 0xFF));
        }
        const int channel = static_cast<int>((got >> shift) & 0xFF);
        ASSERT_TRUE(channel >= low && channel <= high) << x << "," << y << " byte " << shift / 8;
      }
    }
  }
}

TEST(FitScaling, APartDrawnAgainAloneComesOutAsTheWhole) {
  // What a present of only the changed tiles relies on.
  Framebuffer screen = Pattern();
  Window partial(1440, 1080);
  partial.Draw(screen, {0, 0, 1440, 1080});
  for (int y = 96; y < 112; ++y) {
    for (int x = 32; x < 48; ++x) screen.Put(x, y, (x + y) % 16);
  }
  screen.Put(639, 479, 9);
  // The two tiles cover the edits above: columns 32 to 47 of rows 96 to 111, and the screen's last
  // pixel. FitArea has to include the window pixels that blend a changed pixel with one outside
  // the tile, or old colours would stay along the edges and the comparison would fail.
  for (const Rect& changed : {Rect{32, 96, 16, 16}, Rect{624, 464, 16, 16}}) {
    partial.Draw(screen, FitArea(changed, partial.columns, partial.rows));
  }
  Window whole(1440, 1080);
  whole.Draw(screen, {0, 0, 1440, 1080});
  EXPECT_EQ(partial.pixels, whole.pixels);
}

}  // namespace
}  // namespace platform::window
