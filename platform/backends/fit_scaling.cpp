// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/backends/fit_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/screen/framebuffer.h"

namespace platform::window {
namespace {

// Each byte of `a` and `b` blended by `weight` out of 256: two bytes at a
// time, in the gaps between them.
std::uint32_t Blend(std::uint32_t a, std::uint32_t b, int weight) {
  if (weight == 0 || a == b) return a;
  const auto w = static_cast<std::uint32_t>(weight);
  const std::uint32_t keep = 256 - w;
  const std::uint32_t even =
      (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const std::uint32_t odd =
      ((((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * w)) & 0xFF00FF00u;
  return even | odd;
}

}  // namespace

std::vector<Tap> SharpTaps(int in, int out) {
  const int whole = (out + in - 1) / in;  // the whole scale just above
  const int up = in * whole;
  const double step = static_cast<double>(up) / out;
  std::vector<Tap> taps(static_cast<std::size_t>(out));
  for (int o = 0; o < out; ++o) {
    // The centre of window pixel o, in pixels of the scaled-up picture, and
    // the two of them it lies between.
    const double u = std::clamp((o + 0.5) * step - 0.5, 0.0, static_cast<double>(up - 1));
    const int below = static_cast<int>(std::floor(u));
    const int above = std::min(below + 1, up - 1);
    Tap& tap = taps[static_cast<std::size_t>(o)];
    tap.first = below / whole;
    tap.second = above / whole;
    tap.weight = tap.first == tap.second ? 0 : static_cast<int>(std::lround((u - below) * 256.0));
  }
  return taps;
}

Rect FitArea(Rect area, std::span<const Tap> columns, std::span<const Tap> rows) {
  // The taps go up monotonically: the window pixels that show any of
  // [begin, end) form one run.
  auto run = [](std::span<const Tap> taps, int begin, int end) {
    const auto first = std::partition_point(taps.begin(), taps.end(),
                                            [&](const Tap& t) { return t.second < begin; });
    const auto last =
        std::partition_point(first, taps.end(), [&](const Tap& t) { return t.first < end; });
    return std::pair<int, int>{static_cast<int>(first - taps.begin()),
                               static_cast<int>(last - first)};
  };
  const auto [x, width] = run(columns, area.x, area.x + area.width);
  const auto [y, height] = run(rows, area.y, area.y + area.height);
  return {x, y, width, height};
}

void DrawFit(std::span<const std::uint8_t> screen, const std::array<std::uint32_t, 16>& colours,
             std::span<const Tap> columns, std::span<const Tap> rows, Rect out,
             std::uint8_t* target, std::size_t pitch) {
  const std::size_t row_bytes = static_cast<std::size_t>(out.width) * sizeof(std::uint32_t);
  auto line_of = [&](int y) {
    return screen.subspan(static_cast<std::size_t>(y) * kWidth, static_cast<std::size_t>(kWidth));
  };
  auto pixel_at = [&](std::span<const std::uint8_t> line, const Tap& column) {
    return Blend(colours[line[static_cast<std::size_t>(column.first)] & 15],
                 colours[line[static_cast<std::size_t>(column.second)] & 15], column.weight);
  };
  const std::uint8_t* previous = nullptr;
  const Tap* previous_tap = nullptr;
  for (int oy = out.y; oy < out.y + out.height; ++oy, target += pitch) {
    const Tap& row = rows[static_cast<std::size_t>(oy)];
    // Most rows show the same screen row as the one above: copied.
    if (previous_tap && previous_tap->first == row.first && previous_tap->second == row.second &&
        previous_tap->weight == row.weight) {
      std::memcpy(target, previous, row_bytes);
      continue;
    }
    const auto top = line_of(row.first);
    const auto bottom = line_of(row.second);
    auto* pixel = reinterpret_cast<std::uint32_t*>(target);
    for (int ox = out.x; ox < out.x + out.width; ++ox) {
      const Tap& column = columns[static_cast<std::size_t>(ox)];
      const std::uint32_t upper = pixel_at(top, column);
      *pixel++ = row.weight == 0 ? upper : Blend(upper, pixel_at(bottom, column), row.weight);
    }
    previous = target;
    previous_tap = &row;
  }
}

}  // namespace platform::window
