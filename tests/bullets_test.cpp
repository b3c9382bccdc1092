// SPDX-License-Identifier: GPL-2.0-or-later
//
// Attack mode's bullets: firing, flight, the cross in the map and on the
// screen, and what it does to worms and trails.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "arena/occupancy.h"
#include "arena/walls.h"
#include "arena/worm.h"
#include "game_test_util.h"
#include "match/round.h"
#include "platform/graphics.h"
#include "platform/session/session.h"
#include "platform/text/halt.h"

namespace worm_test {
namespace {

using namespace platform;

using Cell = std::pair<int, int>;

// The 57 cells a cross on empty ground marks: two 11 x 3 bands.
std::set<Cell> Footprint(int cx, int cy) {
  std::set<Cell> cells;
  for (int k = -5; k <= 5; ++k) {
    for (int side = -1; side <= 1; ++side) {
      cells.insert({cx + k, cy + side});
      cells.insert({cx + side, cy + k});
    }
  }
  return cells;
}

// The 19 pixels it draws: the arms without the cells just right of and just
// below the centre.
std::set<Cell> DrawnPixels(int cx, int cy) {
  std::set<Cell> pixels;
  for (int k = -5; k <= 5; ++k) {
    pixels.insert({cx + k, cy});
    pixels.insert({cx, cy + k});
  }
  pixels.erase({cx + 1, cy});
  pixels.erase({cx, cy + 1});
  return pixels;
}

// A walled, framed arena and a white worm at (100, 100) with firing key 's'.
class BulletTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    InitArray(0);
    Box();
    framed_ = session_.screen();
    worm_.SetColour(15);
    worm_.trigger = 's';
    worm_.x = 100;
    worm_.y = 100;
    worm_.direction = kRight;
  }

  // The map holds the walls and exactly `cells` marked inside them, and the
  // screen is the frame with exactly `pixels` in the worm's colour.
  ::testing::AssertionResult ShowsOnly(const std::set<Cell>& cells, const std::set<Cell>& pixels) {
    if (CountCells(15) != static_cast<int>(cells.size())) {
      return ::testing::AssertionFailure()
             << CountCells(15) << " marked cells, not " << cells.size();
    }
    for (const auto& [x, y] : cells) {
      if (Screen[x][y] != 15) return ::testing::AssertionFailure() << x << "," << y << " unmarked";
    }
    if (auto walls = WallsWhole(); !walls) return walls;
    Framebuffer expected = framed_;
    for (const auto& [x, y] : pixels) expected.Put(x, y, 15);
    return SameScreen(session_.screen(), expected);
  }

  ScopedHeadless session_;
  Framebuffer framed_;
  TWorm worm_;
};

struct FlightCase {
  std::int16_t direction;
  Cell launch;
  Cell first;
  Cell last;
};

class FlightTest : public BulletTest, public ::testing::WithParamInterface<FlightCase> {};

TEST_P(FlightTest, ACrossFliesFromThirteenAheadToTheEdgeOfTheField) {
  const FlightCase& flight = GetParam();
  worm_.direction = flight.direction;
  worm_.GetBDirection('s');
  EXPECT_EQ(worm_.incoming, 1);
  EXPECT_EQ(Cell(worm_.bx, worm_.by), flight.launch);
  EXPECT_TRUE(ShowsOnly({}, {})) << "nothing is drawn at the launch";

  worm_.Throw();
  const auto [fx, fy] = flight.first;
  EXPECT_TRUE(ShowsOnly(Footprint(fx, fy), DrawnPixels(fx, fy)));
  Cell last = flight.first;
  while (worm_.incoming == 1) {
    last = {worm_.bx, worm_.by};
    worm_.Throw();
    if (worm_.incoming == 1) {
      ASSERT_EQ(CountCells(15), 57);
    }
  }
  EXPECT_EQ(last, flight.last);
  // The bullet ended on the tick after the last cross: all of it is gone.
  EXPECT_TRUE(ShowsOnly({}, {}));
  EXPECT_EQ(Cell(worm_.bx, worm_.by), flight.last);
}

INSTANTIATE_TEST_SUITE_P(Headings, FlightTest,
                         ::testing::Values(FlightCase{kRight, {110, 100}, {113, 100}, {629, 100}},
                                           FlightCase{kUp, {100, 90}, {100, 87}, {100, 12}},
                                           FlightCase{kLeft, {90, 100}, {87, 100}, {12, 100}},
                                           FlightCase{kDown, {100, 110}, {100, 113}, {100, 458}}));

struct CloseCase {
  int x;
  int y;
  std::int16_t direction;
};

class CloseToAWallTest : public BulletTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseToAWallTest, ABulletLaunchedOutsideTheBoundsEndsAtOnceWithNothingDrawn) {
  worm_.x = static_cast<std::int16_t>(GetParam().x);
  worm_.y = static_cast<std::int16_t>(GetParam().y);
  worm_.direction = GetParam().direction;
  worm_.GetBDirection('s');
  worm_.Throw();
  EXPECT_EQ(worm_.incoming, 0);
  EXPECT_TRUE(ShowsOnly({}, {}));
}

INSTANTIATE_TEST_SUITE_P(TowardAndAlongTheWalls, CloseToAWallTest,
                         // The first four launch points lie so close that the erase's pattern
                         // reaches over the wall, the next four beyond it.
                         ::testing::Values(CloseCase{12, 100, kLeft}, CloseCase{100, 12, kUp},
                                           CloseCase{627, 100, kRight}, CloseCase{100, 457, kDown},
                                           CloseCase{8, 100, kLeft}, CloseCase{100, 8, kUp},
                                           CloseCase{632, 100, kRight}, CloseCase{100, 462, kDown},
                                           CloseCase{100, 5, kRight}, CloseCase{100, 12, kLeft},
                                           CloseCase{100, 457, kRight}, CloseCase{100, 464, kLeft},
                                           CloseCase{5, 100, kUp}, CloseCase{12, 100, kDown},
                                           CloseCase{627, 100, kUp}, CloseCase{634, 100, kDown}));

TEST_F(BulletTest, OnlyTheFiringKeyOfALiveWormWithNoBulletInFlightFires) {
  worm_.GetBDirection('d');
  EXPECT_EQ(worm_.incoming, 0);
  worm_.GetBDirection('S');
  EXPECT_EQ(worm_.incoming, 0);

  worm_.GetBDirection('s');
  worm_.Throw();
  worm_.direction = kDown;
  worm_.x = 105;
  worm_.GetBDirection('s');  // pressed again in flight
  EXPECT_EQ(Cell(worm_.bx, worm_.by), Cell(113, 100));
  EXPECT_EQ(worm_.bulletdirection, kRight);
  worm_.Throw();
  EXPECT_EQ(Cell(worm_.bx, worm_.by), Cell(116, 100));

  TWorm dead;
  dead.trigger = 's';
  dead.dead = 1;
  dead.GetBDirection('s');
  EXPECT_EQ(dead.incoming, 0);
}

TEST_F(BulletTest, AllFiftySevenCellsBlockAWormAndTheDiagonalTwoAwayIsSafe) {
  worm_.DrawBullet(200, 200);
  EXPECT_TRUE(ShowsOnly(Footprint(200, 200), DrawnPixels(200, 200)));
  for (const auto& [x, y] : Footprint(200, 200)) {
    TWorm mover;
    mover.x = static_cast<std::int16_t>(x);
    mover.y = static_cast<std::int16_t>(y + 1);
    mover.direction = kUp;
    const std::int8_t below = Screen[x][y + 1];
    EXPECT_EQ(mover.Grow(3), -1) << x << "," << y;
    Screen[x][y + 1] = below;
  }
  TWorm mover;
  mover.x = 202;
  mover.y = 203;
  mover.direction = kUp;
  Screen[202][203] = 3;
  EXPECT_EQ(mover.Grow(3), 0);
  EXPECT_EQ(Cell(mover.x, mover.y), Cell(202, 202));
  EXPECT_EQ(mover.Grow(3), -1);
}

TEST_F(BulletTest, APassingCrossKeepsTrailsAndBlacksOutUnmarkedPixels) {
  for (int y = 90; y <= 110; ++y) {
    Screen[120][y] = 12;
    putpixel(120, y, 14);
  }
  putpixel(130, 100, 14);  // a death burst: a picture with no mark
  const Framebuffer before = session_.screen();

  worm_.GetBDirection('s');
  for (int throws = 0; throws < 6; ++throws) {
    worm_.Throw();
    if (worm_.bx == 119) {
      // Over the trail the cross has gaps; the trail is whole.
      EXPECT_EQ(session_.screen().At(120, 100), 14);
      EXPECT_EQ(Screen[120][100], 12);
      EXPECT_EQ(Screen[120][99], 12);
    }
  }
  ASSERT_EQ(worm_.bx, 128);
  EXPECT_EQ(session_.screen().At(130, 100), 15);
  EXPECT_EQ(Screen[130][100], 15);
  while (worm_.incoming == 1) worm_.Throw();

  Framebuffer expected = before;
  expected.Put(130, 100, 0);
  EXPECT_TRUE(SameScreen(session_.screen(), expected));
  for (int y = 90; y <= 110; ++y) EXPECT_EQ(Screen[120][y], 12) << y;
  EXPECT_EQ(CountCells(15), 0);
}

TEST_F(BulletTest, OfTwoOverlappingCrossesTheEarlierHoldsTheSharedCellsAndItsEraseTakesThem) {
  TWorm later;
  later.SetColour(14);
  worm_.DrawBullet(100, 100);
  later.DrawBullet(104, 100);
  std::set<Cell> both = Footprint(100, 100);
  both.merge(Footprint(104, 100));
  EXPECT_EQ(CountCells(15), static_cast<int>(both.size()));
  EXPECT_EQ(session_.screen().At(104, 100), 15);  // the earlier cross's arm
  EXPECT_EQ(session_.screen().At(104, 99), 0);    // the later one's gap
  EXPECT_EQ(session_.screen().At(104, 95), 14);
  EXPECT_EQ(session_.screen().At(107, 100), 14);

  worm_.EraseBullet(100, 100);
  std::set<Cell> rest = Footprint(104, 100);
  for (const Cell& cell : Footprint(100, 100)) rest.erase(cell);
  EXPECT_EQ(CountCells(15), static_cast<int>(rest.size()));
  for (const auto& [x, y] : rest) EXPECT_EQ(Screen[x][y], 15) << x << "," << y;
  Framebuffer expected = framed_;
  for (const auto& [x, y] : DrawnPixels(104, 100)) {
    if (rest.contains({x, y})) expected.Put(x, y, 14);
  }
  EXPECT_TRUE(SameScreen(session_.screen(), expected));

  later.EraseBullet(104, 100);
  EXPECT_TRUE(ShowsOnly({}, {}));
}

TEST_F(BulletTest, ADyingWormsCrossVanishesAtOnce) {
  worm_.GetBDirection('s');
  worm_.Throw();
  worm_.Throw();
  worm_.Kill(1);
  EXPECT_EQ(worm_.incoming, 0);
  EXPECT_EQ(CountCells(15), 0);
  EXPECT_EQ(CountColour(session_.screen(), 15), 16);  // the burst alone
  EXPECT_EQ(CountColour(session_.screen(), 15, 95, 95, 105, 105), 16);
}

// A round in attack mode: worm 1 at (100, 100) fires right at tick 0 toward
// worm 2, which comes the other way from (130, 100).
using BulletRoundTest = GameTest;

TEST_F(BulletRoundTest, AWormRunningIntoACrossDiesWithTheNextAward) {
  ScopedHeadless session(KeyAt(TickMs(1000, 2, 0), 's'));
  Match match = MakeMatch(2, kAttackMode);
  SetUpRound(match);
  PlaceWorms(match, {{100, 100, kRight}, {130, 100, kLeft}});
  RunTicks(match);
  // Worm 2 met the cross's arm on its fourth step, at 126.
  EXPECT_EQ(match.Worm[2]->x, 127);
  EXPECT_EQ(match.Worm[2]->points, 1);
  // Worm 1 ran on into worm 2's trail before its 100 moves were up.
  EXPECT_EQ(match.Worm[1]->x, 126);
  EXPECT_EQ(match.Worm[1]->points, 2);
  EXPECT_TRUE(ShowsText(session.screen(), 70, 470, "+2", 2));
  EXPECT_TRUE(ShowsText(session.screen(), 170, 470, "+1", 2));
  EXPECT_EQ(CountColour(session.screen(), 2, 470, 470, 639, 479), 0) << "no nice work";
  // Its bullet was still in flight when worm 1 died: gone with it.
  EXPECT_EQ(CountCells(15), 0);
}

TEST_F(BulletRoundTest, InStandardModeNoBulletIsEverFired) {
  // Every worm here has a firing key, yet the mode alone decides. The
  // recording stops at the quit question, mid-round.
  ScopedHeadless session(KeyAt(TickMs(1000, 2, 0), 's') + KeyAt(TickMs(1000, 2, 3), 'k') +
                         KeyAt(TickMs(1000, 2, 5), 'q'));
  Match match = MakeMatch(2, kStandardMode);
  SetUpRound(match);
  PlaceWorms(match, {{100, 100, kRight}, {300, 300, kLeft}});
  EXPECT_THROW(RunTicks(match), Halt);
  EXPECT_EQ(match.Worm[1]->incoming, 0);
  EXPECT_EQ(match.Worm[2]->incoming, 0);
  EXPECT_EQ(CountCells(15), 0);
  EXPECT_EQ(CountColour(session.screen(), 15, 5, 5, 634, 464), 5);  // worm 1's trail
}

}  // namespace
}  // namespace worm_test
