// SPDX-License-Identifier: GPL-2.0-or-later
//
// What a computer player's decision costs at a key read: it looks at the
// screen and chooses a key, at each level, while its worm and another run
// across an arena already crossed by trails.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/robots/brain.h"
#include "platform/screen/framebuffer.h"

namespace {

using platform::Framebuffer;
using platform::robots::Brain;
using platform::robots::Level;

constexpr int kSelfColour = 15;   // player 1
constexpr int kOtherColour = 14;  // player 2
constexpr int kStartX = 20;
constexpr int kEndX = 600;

// The arena's walls, and trails of a round well under way: lines across
// the field every 24 rows, each with a gap, and a few columns.
void DrawScene(Framebuffer& screen) {
  screen.Clear();
  for (int x = 0; x < 640; ++x) {
    screen.Put(x, 4, 1);
    screen.Put(x, 465, 1);
  }
  for (int y = 0; y < 470; ++y) {
    screen.Put(4, y, 1);
    screen.Put(635, y, 1);
  }
  std::uint32_t random = 12345;
  for (int y = 30; y < 460; y += 24) {
    if (y == 246 || y == 102) continue;  // the worms' own rows stay open
    random = random * 1664525u + 1013904223u;
    const int gap = 20 + static_cast<int>(random >> 23) % 560;
    for (int x = 5; x <= 634; ++x) {
      if (x < gap || x > gap + 12) screen.Put(x, y, kOtherColour);
    }
  }
  for (int x = 100; x < 600; x += 150) {
    for (int y = 260; y < 400; ++y) screen.Put(x, y, kSelfColour);
  }
}

// Both worms' start pixels: the first look of a round.
void StartRound(Framebuffer& screen) {
  DrawScene(screen);
  screen.Put(kStartX, 240, kSelfColour);
  screen.Put(kStartX, 100, kOtherColour);
}

void BM_RobotDecision(benchmark::State& state) {
  const auto level = static_cast<Level>(state.range(0));
  Framebuffer screen;
  Brain brain(1, level, 1);
  int x = 0;
  auto restart = [&] {
    StartRound(screen);
    brain.Look(screen);
    brain.Look(screen);
    x = kStartX + 1;
  };
  restart();
  for (auto _ : state) {
    // Straight on, as if its keys were never read: the cell left is drawn.
    screen.Put(x, 240, kSelfColour);
    screen.Put(x, 100, kOtherColour);
    ++x;
    brain.Look(screen);
    benchmark::DoNotOptimize(brain.Choose(0, true));
    if (x >= kEndX) {
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
  }
  state.SetLabel(level == Level::kEasy ? "easy" : level == Level::kGood ? "good" : "hard");
}
BENCHMARK(BM_RobotDecision)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
