// SPDX-License-Identifier: GPL-2.0-or-later
//
// The arithmetic of the game window, without one: placing the picture, pacing
// the waits and finding what changed on the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "platform/backends/pacing.h"
#include "platform/backends/window_layout.h"
#include "platform/screen/changes.h"
#include "platform/screen/framebuffer.h"

namespace platform::window {

void PrintTo(const Rect& r, std::ostream* out) {
  *out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

}  // namespace platform::window

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Rect;
using window::Placement;

struct PlacementCase {
  int width, height;
  Placement want;
};

TEST(WindowPlacement, CentresTheLargestWholeScale) {
  const PlacementCase cases[] = {
      {640, 480, {0, 0, 1}},
      {1280, 960, {0, 0, 2}},
      {1279, 960, {319, 240, 1}},
      {1280, 959, {320, 239, 1}},
      {1920, 1080, {320, 60, 2}},
      {1000, 2000, {180, 760, 1}},
      {3840, 2160, {640, 120, 4}},
      {701, 481, {30, 0, 1}},
      // Smaller than the picture: scale 1 all the same, the middle of it shown.
      {320, 240, {-160, -120, 1}},
  };
  for (const auto& c : cases) {
    const Placement got = window::PlacePicture(c.width, c.height);
    EXPECT_EQ(got.x, c.want.x) << c.width << "x" << c.height;
    EXPECT_EQ(got.y, c.want.y) << c.width << "x" << c.height;
    EXPECT_EQ(got.scale, c.want.scale) << c.width << "x" << c.height;
  }
}

Clock::time_point At(Clock::duration since) { return Clock::time_point{} + 1h + since; }

struct DeadlineCase {
  const char* what;
  std::optional<Clock::duration> previous;
  Clock::duration now;
  int ms;
  Clock::duration want;
};

TEST(WindowPacing, CountsEachWaitFromTheLastDeadline) {
  const DeadlineCase cases[] = {
      {"the first wait counts from now", std::nullopt, 100ms, 20, 120ms},
      {"drawing time between waits does not lengthen a tick", 100ms, 107ms, 20, 120ms},
      {"a tick that ran late is made up at once", 100ms, 130ms, 20, 120ms},
      {"so is one 50 ms late", 100ms, 150ms, 20, 120ms},
      {"further behind, the waits start afresh", 100ms, 151ms, 20, 171ms},
      {"a wait of nothing", 100ms, 105ms, 0, 100ms},
      {"a negative wait is a wait of nothing", std::nullopt, 100ms, -5, 100ms},
  };
  for (const auto& c : cases) {
    const std::optional<Clock::time_point> previous =
        c.previous ? std::optional(At(*c.previous)) : std::nullopt;
    EXPECT_EQ(pacing::NextDeadline(previous, At(c.now), c.ms), At(c.want)) << c.what;
  }
}

struct WakeCase {
  const char* what;
  Clock::duration now, deadline;
  std::optional<Clock::duration> present_due;
  Clock::duration present_cost;
  Clock::duration want;
};

TEST(WindowPacing, SleepsUntilTheNextThingToDo) {
  const WakeCase cases[] = {
      {"short of the deadline, to spin the rest", 0ms, 5ms, std::nullopt, 0ms, 4850us},
      {"a long wait still looks at the window", 0ms, 1000ms, std::nullopt, 0ms, 10ms},
      {"a change waiting to be shown", 0ms, 20ms, 3ms, 100us, 3ms},
      {"a present due after the deadline is left for later", 0ms, 5ms, 16ms, 100us, 4850us},
      {"so is one due before it that would not be over in time", 0ms, 5ms, 4ms, 1ms, 4850us},
      {"inside the spin margin: no sleep", 4900us, 5ms, std::nullopt, 0ms, 4850us},
  };
  for (const auto& c : cases) {
    const std::optional<Clock::time_point> due =
        c.present_due ? std::optional(At(*c.present_due)) : std::nullopt;
    EXPECT_EQ(pacing::WakeTime(At(c.now), At(c.deadline), due, c.present_cost), At(c.want))
        << c.what;
  }
}

struct PresentCase {
  const char* what;
  Clock::duration now, deadline, cost;
  bool wait_began_now, put_off_before;
  bool want;
};

TEST(WindowPacing, PresentsInAWaitOnlyWhatCanBeOverBeforeTheDeadline) {
  const PresentCase cases[] = {
      {"plenty of time", 0ms, 5ms, 1ms, true, false, true},
      {"half as long again and a quarter millisecond still fit", 0ms, 5ms, 3ms, false, false, true},
      {"a little longer does not", 0ms, 5ms, 3200us, false, false, false},
      {"a short present late in the wait", 4500us, 5ms, 100us, false, false, true},
      {"a slightly longer one there", 4500us, 5ms, 200us, false, false, false},
      {"the deadline is past", 6ms, 5ms, 0ms, false, false, false},
      {"put off before, at the very beginning of the next wait", 0ms, 5ms, 8ms, true, true, true},
      {"put off before, the wait under way", 1ms, 5ms, 8ms, false, true, false},
      {"longer than the wait, not put off yet", 0ms, 5ms, 8ms, true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pacing::PresentInWait(At(c.now), At(c.deadline), c.cost, c.wait_began_now,
                                    c.put_off_before),
              c.want)
        << c.what;
  }
}

Clock::duration Micros(double us) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(us));
}

double InMicros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

TEST(WindowPresentCost, LearnsTheCostOfSmallAndWholePresents) {
  pacing::PresentCost cost;
  // A whole window at scale 2 that takes 1.2 ms, and a few tiles of it that
  // take 60 us, one after the other as in a game.
  constexpr std::int64_t kWhole = 1280 * 960;
  constexpr std::int64_t kFew = 6 * 32 * 32;
  for (int i = 0; i < 40; ++i) {
    cost.Learn(kWhole, 1200us);
    cost.Learn(kFew, 60us);
  }
  EXPECT_NEAR(InMicros(cost.Expect(kWhole)), 1200, 60);
  EXPECT_NEAR(InMicros(cost.Expect(kFew)), 60, 10);
  // Twice the pixels cost about twice the part that grows with them.
  EXPECT_NEAR(InMicros(cost.Expect(2 * kWhole)), 2400, 150);
}

TEST(WindowPresentCost, ASlowPresentCountsAtOnceAQuickOneSlowly) {
  constexpr std::int64_t kWhole = 640 * 480;
  pacing::PresentCost cost;
  for (int i = 0; i < 40; ++i) cost.Learn(kWhole, 1ms);
  const double steady = InMicros(cost.Expect(kWhole));
  ASSERT_NEAR(steady, 1000, 50);
  pacing::PresentCost slowed = cost;
  slowed.Learn(kWhole, 3ms);
  EXPECT_GE(InMicros(slowed.Expect(kWhole)), 1900);
  pacing::PresentCost quickened = cost;
  quickened.Learn(kWhole, 200us);
  EXPECT_GE(InMicros(quickened.Expect(kWhole)), 850);
  EXPECT_LT(InMicros(quickened.Expect(kWhole)), steady);
  // Still, steadily quicker presents are believed in the end.
  for (int i = 0; i < 40; ++i) quickened.Learn(kWhole, 200us);
  EXPECT_NEAR(InMicros(quickened.Expect(kWhole)), 200, 20);
  // A present that took no time at all teaches no negative cost.
  pacing::PresentCost instant;
  for (int i = 0; i < 40; ++i) instant.Learn(kWhole, Micros(0));
  EXPECT_GE(InMicros(instant.Expect(kWhole)), 0);
}

struct VisibleCase {
  Rect area;
  int width, height;
  Rect want;
};

TEST(WindowPlacement, DrawsOnlyTheSquaresInsideTheWindow) {
  const VisibleCase cases[] = {
      {{0, 0, kWidth, kHeight}, 640, 480, {0, 0, kWidth, kHeight}},
      {{0, 0, kWidth, kHeight}, 1920, 1080, {0, 0, kWidth, kHeight}},
      {{16, 32, 48, 16}, 1300, 980, {16, 32, 48, 16}},
      // Smaller than the picture: the middle of it, at scale 1.
      {{0, 0, kWidth, kHeight}, 320, 240, {160, 120, 320, 240}},
      {{600, 0, 40, 16}, 320, 240, {600, 120, 0, 0}},
      {{150, 350, 32, 32}, 320, 240, {160, 350, 22, 10}},
  };
  for (const auto& c : cases) {
    const Rect got =
        window::VisiblePart(c.area, window::PlacePicture(c.width, c.height), c.width, c.height);
    const std::string what = std::to_string(c.area.x) + "," + std::to_string(c.area.y) + " in " +
                             std::to_string(c.width) + "x" + std::to_string(c.height);
    if (c.want.width == 0 || c.want.height == 0) {
      EXPECT_TRUE(got.width == 0 || got.height == 0) << what;
    } else {
      EXPECT_EQ(got, c.want) << what;
    }
  }
}

// What a present draws and sends: the tiles in which the screen differs from
// what the window shows.

using platform::kTile;

// A shown screen and the one drawn since, with the rows drawn on marked.
struct Screens {
  std::vector<std::uint8_t> shown = std::vector<std::uint8_t>(kWidth * kHeight, 0);
  std::vector<std::uint8_t> now = std::vector<std::uint8_t>(kWidth * kHeight, 0);
  std::vector<std::uint8_t> drawn_rows = std::vector<std::uint8_t>(kHeight, 0);

  void Put(int x, int y, std::uint8_t colour) {
    now[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] = colour;
    drawn_rows[static_cast<std::size_t>(y)] = 1;
  }
  [[nodiscard]] std::vector<Rect> Changed() const {
    std::vector<Rect> rects{{1, 2, 3, 4}};  // left over from before: emptied
    ChangedRects(now, shown, drawn_rows, rects);
    return rects;
  }
};

TEST(WindowChanges, NothingDrawnNothingChanged) {
  const Screens screens;
  EXPECT_EQ(screens.Changed(), std::vector<Rect>{});
}

TEST(WindowChanges, APixelChangesItsTileAlone) {
  Screens screens;
  screens.Put(37, 100, 14);
  EXPECT_EQ(screens.Changed(), (std::vector<Rect>{{32, 96, kTile, kTile}}));
}

TEST(WindowChanges, FarApartChangesStaySeparate) {
  // Worms in opposite corners: one box round both would be the whole screen.
  Screens screens;
  screens.Put(0, 0, 2);
  screens.Put(kWidth - 1, kHeight - 1, 4);
  EXPECT_EQ(
      screens.Changed(),
      (std::vector<Rect>{{0, 0, kTile, kTile}, {kWidth - kTile, kHeight - kTile, kTile, kTile}}));
}

TEST(WindowChanges, NeighbouringTilesJoin) {
  Screens screens;
  // A line across three tiles of a row, from one tile's last pixel to the
  // first pixel of the tile after the next.
  for (int x = 15; x <= 32; ++x) screens.Put(x, 20, 7);
  // A column down three rows of tiles.
  for (int y = 200; y < 240; ++y) screens.Put(300, y, 7);
  EXPECT_EQ(screens.Changed(),
            (std::vector<Rect>{{0, 16, 3 * kTile, kTile}, {288, 192, kTile, 3 * kTile}}));
}

TEST(WindowChanges, RowsOfDifferentWidthsDoNotJoin) {
  // An L: the wide row above, the narrow one under its left end.
  Screens screens;
  for (int x = 100; x <= 130; ++x) screens.Put(x, 100, 9);
  screens.Put(100, 120, 9);
  EXPECT_EQ(screens.Changed(),
            (std::vector<Rect>{{96, 96, 3 * kTile, kTile}, {96, 112, kTile, kTile}}));
}

TEST(WindowChanges, DrawingTheColourAlreadyShownChangesNothing) {
  // The status line written again with the same text, a worm's head redrawn.
  Screens screens;
  screens.shown[5 * kWidth + 5] = 3;
  screens.Put(5, 5, 3);
  screens.Put(400, 300, 0);
  EXPECT_EQ(screens.Changed(), std::vector<Rect>{});
}

TEST(WindowChanges, OnlyTheMarkedRowsAreLookedAt) {
  // The framebuffer marks every row it draws on: a difference elsewhere is
  // one the window already shows another way (it is drawn whole after a
  // resize) and costs no comparison.
  Screens screens;
  screens.now[300 * kWidth + 10] = 5;
  EXPECT_EQ(screens.Changed(), std::vector<Rect>{});
  screens.drawn_rows[300] = 1;
  EXPECT_EQ(screens.Changed(), (std::vector<Rect>{{0, 288, kTile, kTile}}));
}

TEST(WindowChanges, HoldEveryChangedPixelAndOnlyTilesThatHaveOne) {
  std::uint32_t s = 12345;
  auto next = [&] {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Screens screens;
    for (auto& p : screens.shown) p = static_cast<std::uint8_t>(next() % 3);
    screens.now = screens.shown;
    // Some rounds a few scattered strokes, some a crowd of them.
    const int count = 1 + static_cast<int>(next() % (round % 3 == 0 ? 8 : 300));
    for (int i = 0; i < count; ++i) {
      const int x = static_cast<int>(next() % kWidth);
      const int y = static_cast<int>(next() % kHeight);
      const int length = static_cast<int>(next() % 40);
      for (int k = 0; k < length && x + k < kWidth; ++k) {
        screens.Put(x + k, y, static_cast<std::uint8_t>(next() % 3));
      }
    }
    std::set<std::pair<int, int>> changed_tiles;
    std::vector<std::pair<int, int>> changed;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
        if (screens.now[i] == screens.shown[i]) continue;
        changed.emplace_back(x, y);
        changed_tiles.insert({x / kTile, y / kTile});
      }
    }
    const std::vector<Rect> rects = screens.Changed();
    auto inside = [](const Rect& r, int x, int y) {
      return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
    };
    for (const auto& [x, y] : changed) {
      int holders = 0;
      for (const Rect& r : rects) holders += inside(r, x, y) ? 1 : 0;
      EXPECT_EQ(holders, 1) << "pixel (" << x << ", " << y << ")";
    }
    std::set<std::pair<int, int>> covered;
    for (const Rect& r : rects) {
      EXPECT_TRUE(r.x % kTile == 0 && r.y % kTile == 0 && r.width % kTile == 0 &&
                  r.height % kTile == 0 && r.width > 0 && r.height > 0 && r.x + r.width <= kWidth &&
                  r.y + r.height <= kHeight)
          << ::testing::PrintToString(r);
      for (int ty = r.y / kTile; ty < (r.y + r.height) / kTile; ++ty) {
        for (int tx = r.x / kTile; tx < (r.x + r.width) / kTile; ++tx) {
          EXPECT_TRUE(covered.insert({tx, ty}).second) << "tile " << tx << ", " << ty << " twice";
        }
      }
    }
    EXPECT_EQ(covered, changed_tiles);
  }
}

}  // namespace
}  // namespace platform
