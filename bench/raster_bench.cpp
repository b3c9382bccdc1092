// SPDX-License-Identifier: GPL-2.0-or-later
//
// What the opening's pie slices cost: one mouth wedge of a creature, and the
// whole run of wedges the opening's 40 picture steps draw, straight into a
// framebuffer with none of the game around them.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "platform/screen/framebuffer.h"
#include "platform/screen/raster.h"

namespace {

using platform::Framebuffer;
namespace raster = platform::raster;

struct Wedge {
  int stangle, endangle;
};

// A chomp's three widening wedges in black and the last one again to shut the
// mouth, about the green creature's 295 degrees and the blue one's 225.
constexpr std::array<Wedge, 4> kGreenChomp{{{290, 300}, {270, 320}, {250, 340}, {250, 340}}};
constexpr std::array<Wedge, 4> kBlueChomp{{{220, 230}, {200, 250}, {180, 270}, {180, 270}}};
constexpr int kRadius = 49;

// The widest wedge, centred on the screen.
void BM_SectorWideMouth(benchmark::State& state) {
  auto fb = std::make_unique<Framebuffer>();
  for (auto _ : state) {
    raster::Sector(*fb, 320, 240, 250, 340, kRadius, kRadius, 0, 2);
    benchmark::DoNotOptimize(fb->Pixels().data());
  }
}
BENCHMARK(BM_SectorWideMouth)->Unit(benchmark::kMicrosecond);

// A whole turn, where every pixel of the disc is in the sweep.
void BM_SectorFullTurn(benchmark::State& state) {
  auto fb = std::make_unique<Framebuffer>();
  for (auto _ : state) {
    raster::Sector(*fb, 320, 240, 0, 360, kRadius, kRadius, 4, 2);
    benchmark::DoNotOptimize(fb->Pixels().data());
  }
}
BENCHMARK(BM_SectorFullTurn)->Unit(benchmark::kMicrosecond);

// Every wedge of the opening's picture, at the creatures' centres: 320
// sectors, the first ones partly off the screen.
void BM_OpeningWedges(benchmark::State& state) {
  auto fb = std::make_unique<Framebuffer>();
  for (auto _ : state) {
    for (int k = 0; k < 40; ++k) {
      for (const Wedge w : kGreenChomp) {
        raster::Sector(*fb, 5 * k, 10 * k, w.stangle, w.endangle, kRadius, kRadius, 0, 2);
      }
      for (const Wedge w : kBlueChomp) {
        raster::Sector(*fb, 640 - 5 * k, 5 * k, w.stangle, w.endangle, kRadius, kRadius, 0, 1);
      }
    }
    benchmark::DoNotOptimize(fb->Pixels().data());
  }
  state.counters["per_wedge"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 320,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpeningWedges)->Unit(benchmark::kMillisecond);

}  // namespace
