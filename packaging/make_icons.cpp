// SPDX-License-Identifier: GPL-2.0-or-later
//
// Draws the desktop icon with the game's own worms on a headless screen and
// writes it at every size the menus ask for:
//
//   make_icons OUT_DIR ID
//
// writes OUT_DIR/hicolor/<N>x<N>/apps/ID.png for N = 16, 32, 48, 64, 128 and
// 256, and OUT_DIR/hicolor/scalable/apps/ID.svg. The picture is 16 x 16
// pixels of the real screen: the arena's blue frame, a white worm that has
// turned twice and a yellow one that has just died in its burst. Each size is
// that picture with every pixel made a whole square, so no size is blurred.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arena/occupancy.h"
#include "arena/worm.h"
#include "platform/graphics.h"
#include "platform/screen/framebuffer.h"
#include "platform/screen/png.h"
#include "platform/session/session.h"
#include "platform/text/numbers.h"

namespace {

constexpr int kSide = 16;
constexpr int kLeft = 100;  // where the picture lies on the screen
constexpr int kTop = 100;

constexpr int kFrameColour = 1;  // the arena's frame
constexpr int kFirstWorm = 15;   // the first and second players' colours
constexpr int kSecondWorm = 14;

struct Leg {
  char turn;  // the worm's clockwise or counterclockwise key, or 0
  int steps;
};

// Plays worm number `code` from (x, y) heading `heading` through `legs`, as
// the match does: a turn key, then steps; false if the way was blocked.
bool Crawl(TWorm& worm, std::int16_t code, int x, int y, std::int16_t heading,
           const std::vector<Leg>& legs) {
  worm.clockwise = 'r';
  worm.counterclockwise = 'l';
  worm.x = static_cast<std::int16_t>(kLeft + x);
  worm.y = static_cast<std::int16_t>(kTop + y);
  worm.direction = heading;
  platform::putpixel(worm.x, worm.y, worm.colour);
  Screen[worm.x][worm.y] = static_cast<std::int8_t>(code);
  for (const Leg& leg : legs) {
    if (leg.turn) worm.DChange(leg.turn);
    for (int i = 0; i < leg.steps; ++i) {
      if (worm.Grow(code) != 0) return false;
    }
  }
  return true;
}

// The picture, one palette index a pixel, row after row.
std::vector<std::uint8_t> Draw() {
  platform::ScopedHeadless headless;
  ClearScreenMap();
  platform::setcolor(kFrameColour);
  platform::rectangle(kLeft, kTop, kLeft + kSide - 1, kTop + kSide - 1);
  for (int i = 0; i < kSide; ++i) {
    for (const auto& [x, y] : {std::pair{i, 0}, {i, kSide - 1}, {0, i}, {kSide - 1, i}}) {
      Screen[kLeft + x][kTop + y] = kWallCell;
    }
  }

  TWorm first;
  first.SetColour(kFirstWorm);
  TWorm second;
  second.SetColour(kSecondWorm);
  const bool crawled = Crawl(first, 1, 2, 13, kUp, {{0, 11}, {'r', 10}, {'r', 9}}) &&
                       Crawl(second, 2, 4, 13, kRight, {{0, 5}, {'l', 4}});
  if (!crawled) return {};
  second.Kill(1);

  std::vector<std::uint8_t> picture;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) picture.push_back(headless.screen().At(kLeft + x, kTop + y));
  }
  return picture;
}

platform::RgbImage Scaled(const std::vector<std::uint8_t>& picture, int size) {
  const int factor = size / kSide;
  std::vector<std::uint8_t> scaled;
  scaled.reserve(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      scaled.push_back(picture[static_cast<std::size_t>(y / factor * kSide + x / factor)]);
    }
  }
  return {size, size, platform::ToRgb(scaled)};
}

// The same squares as rectangles, one for each run of a colour along a row.
std::string Svg(const std::vector<std::uint8_t>& picture) {
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
      "viewBox=\"0 0 16 16\" shape-rendering=\"crispEdges\">\n";
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide;) {
      const std::uint8_t index = picture[static_cast<std::size_t>(y * kSide + x)];
      int end = x + 1;
      while (end < kSide && picture[static_cast<std::size_t>(y * kSide + end)] == index) ++end;
      const platform::Rgb& colour = platform::kPalette[index];
      std::array<char, 128> rect{};
      std::snprintf(rect.data(), rect.size(),
                    "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"#%02x%02x%02x\"/>\n",
                    x, y, end - x, colour.r, colour.g, colour.b);
      svg += rect.data();
      x = end;
    }
  }
  return svg + "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
  // The sizes are the build's (packaging/CMakeLists.txt), which installs
  // what is drawn: whole multiples of the picture's 16 pixels.
  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) {
    const auto size = platform::text::Whole<int>(argv[i]);
    if (!size || *size < kSide || *size % kSide != 0) {
      sizes.clear();
      break;
    }
    sizes.push_back(*size);
  }
  if (sizes.empty()) {
    std::fprintf(stderr, "usage: make_icons OUT_DIR ID SIZE... (multiples of 16)\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::string id = argv[2];
  const std::vector<std::uint8_t> picture = Draw();
  if (picture.empty()) {
    std::fprintf(stderr, "make_icons: a worm ran into something on its way\n");
    return 1;
  }
  std::error_code error;
  for (const int size : sizes) {
    const auto dir = out / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::filesystem::create_directories(dir, error);
    std::string message;
    const auto path = (dir / (id + ".png")).string();
    if (!platform::WritePngRgb(path, Scaled(picture, size), message)) {
      std::fprintf(stderr, "make_icons: %s: %s\n", path.c_str(), message.c_str());
      return 1;
    }
  }
  const auto dir = out / "hicolor" / "scalable" / "apps";
  std::filesystem::create_directories(dir, error);
  const auto path = dir / (id + ".svg");
  std::ofstream svg(path, std::ios::binary);
  svg << Svg(picture);
  if (!svg.flush()) {
    std::fprintf(stderr, "make_icons: %s: cannot write\n", path.c_str());
    return 1;
  }
  return 0;
}
