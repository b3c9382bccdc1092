// SPDX-License-Identifier: GPL-2.0-or-later
//
// The occupancy map of a round: its walls, its empty interior, the get-ready
// banner and the frame.
#include <gtest/gtest.h>

#include "arena/occupancy.h"
#include "arena/walls.h"
#include "game_test_util.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/session/session.h"

namespace worm_test {
namespace {

using namespace platform;

bool IsWallCell(int x, int y) {
  const bool row = (y == 4 || y == 465) && x >= 5 && x <= 634;
  const bool column = (x == 4 || x == 635) && y >= 5 && y <= 464;
  return row || column;
}

// Every cell of the map: 15 on the walls, 0 everywhere else.
::testing::AssertionResult OnlyWalls() {
  for (int x = 0; x < 640; ++x) {
    for (int y = 0; y < 480; ++y) {
      const int want = IsWallCell(x, y) ? 15 : 0;
      if (Screen[x][y] != want) {
        return ::testing::AssertionFailure()
               << "cell (" << x << "," << y << ") holds " << int{Screen[x][y]} << ", not " << want;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

using ArenaTest = GameTest;

TEST_F(ArenaTest, InitArrayMarksExactlyTheWallsOnABlankMap) {
  ScopedHeadless session;
  InitArray(0);
  EXPECT_TRUE(OnlyWalls());
  // The corner cells of the wall rectangle are left unmarked.
  EXPECT_EQ(Screen[4][4], 0);
  EXPECT_EQ(Screen[635][4], 0);
  EXPECT_EQ(Screen[4][465], 0);
  EXPECT_EQ(Screen[635][465], 0);
}

TEST_F(ArenaTest, InitArrayEmptiesALastRoundsInteriorAndKeepsMarkedWalls) {
  ScopedHeadless session;
  InitArray(0);
  // Trails next to every wall, heads and bullet marks left from a round.
  for (int x = 5; x <= 634; ++x) {
    Screen[x][5] = 11;
    Screen[x][464] = 12;
  }
  for (int y = 5; y <= 464; ++y) {
    Screen[5][y] = 13;
    Screen[634][y] = 14;
  }
  Screen[300][200] = 2;
  Screen[301][200] = 15;
  InitArray(5);
  EXPECT_TRUE(OnlyWalls());
}

TEST_F(ArenaTest, InitArrayHoldsTheBannerASecondThenClearsTheScreen) {
  ScopedHeadless session;
  putpixel(300, 300, 14);
  const auto before = gameclock();
  InitArray(0);
  EXPECT_EQ(gameclock() - before, 1000);
  EXPECT_EQ(CountColour(session.screen(), 0), 640 * 480);
}

struct BannerCase {
  std::int16_t tie;
  int x;
  const char* text;
};

class BannerTest : public GameTest, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(BannerTest, ShowsItsWordingInYellowAtItsPlace) {
  ScopedHeadless session;
  ShowBanner(GetParam().tie);
  Framebuffer expected;
  expected.Clear();
  AddText(expected, GetParam().x, 200, GetParam().text, 14);
  EXPECT_TRUE(SameScreen(session.screen(), expected));
}

INSTANTIATE_TEST_SUITE_P(Ties, BannerTest,
                         ::testing::Values(BannerCase{0, 260, "GET READY"},
                                           BannerCase{3, 260, "GET READY"},
                                           BannerCase{-1, 200, "GET READY FOR SUDDEN DEATH O.T."}));

TEST_F(ArenaTest, BoxDrawsABlueBandFivePixelsWideAboveTheStatusStrip) {
  ScopedHeadless session;
  Box();
  Framebuffer expected;
  expected.Clear();
  for (int y = 0; y <= 469; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool band = x <= 4 || x >= 635 || y <= 4 || y >= 465;
      if (band) expected.Put(x, y, 1);
    }
  }
  EXPECT_TRUE(SameScreen(session.screen(), expected));
  // The innermost line of the band lies on the wall cells.
  InitArray(0);
  Box();
  for (int x = 5; x <= 634; ++x) {
    EXPECT_EQ(session.screen().At(x, 4), 1);
    EXPECT_EQ(Screen[x][4], 15);
  }
}

}  // namespace
}  // namespace worm_test
