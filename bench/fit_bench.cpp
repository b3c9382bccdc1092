// SPDX-License-Identifier: GPL-2.0-or-later
//
// What the picture of `scaling = fit` costs to draw: the whole of it (after
// a resize or a switch to full screen) and one tile's worth (what a tick of
// play changes), at the sizes of a laptop's and a 1080p screen.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/backends/fit_scaling.h"
#include "platform/screen/framebuffer.h"

namespace {

using platform::Framebuffer;
using platform::Rect;
namespace window = platform::window;

struct Fit {
  int width, height;
  std::vector<window::Tap> columns, rows;
  std::vector<std::uint32_t> pixels;
  std::unique_ptr<Framebuffer> screen = std::make_unique<Framebuffer>();
  std::array<std::uint32_t, 16> colours{};

  explicit Fit(int w)
      : width(w),
        height(w * 3 / 4),
        columns(window::SharpTaps(platform::kWidth, width)),
        rows(window::SharpTaps(platform::kHeight, height)),
        pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    std::uint32_t s = 5;
    for (int y = 0; y < platform::kHeight; ++y) {
      for (int x = 0; x < platform::kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        screen->Put(x, y, static_cast<int>(s >> 28));
      }
    }
    for (std::uint32_t i = 0; i < 16; ++i) colours[i] = 0xFF000000u | (i * 0x111111u);
  }
  void Draw(Rect out) {
    const std::size_t pitch = static_cast<std::size_t>(width) * 4;
    window::DrawFit(screen->Pixels(), colours, columns, rows, out,
                    reinterpret_cast<std::uint8_t*>(pixels.data()) +
                        static_cast<std::size_t>(out.y) * pitch +
                        static_cast<std::size_t>(out.x) * 4,
                    pitch);
  }
};

void BM_FitWholePicture(benchmark::State& state) {
  Fit fit(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fit.Draw({0, 0, fit.width, fit.height});
    benchmark::DoNotOptimize(fit.pixels.data());
  }
}
BENCHMARK(BM_FitWholePicture)->Arg(1024)->Arg(1440)->Unit(benchmark::kMillisecond);

void BM_FitOneTile(benchmark::State& state) {
  Fit fit(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fit.Draw(window::FitArea({304, 224, 16, 16}, fit.columns, fit.rows));
    benchmark::DoNotOptimize(fit.pixels.data());
  }
}
BENCHMARK(BM_FitOneTile)->Arg(1024)->Arg(1440)->Unit(benchmark::kMicrosecond);

}  // namespace
