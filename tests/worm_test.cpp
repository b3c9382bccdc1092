// SPDX-License-Identifier: GPL-2.0-or-later
//
// The worm record and its moves: creation, bookkeeping, placement, steps
// against the map, turns and death.
#include "arena/worm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "arena/occupancy.h"
#include "arena/walls.h"
#include "game_test_util.h"
#include "platform/graphics.h"
#include "platform/session/session.h"

namespace worm_test {
namespace {

using namespace platform;

using WormTest = GameTest;

// The expected values are what the constructor alone leaves behind, since no other method runs
// first. Score(0) adds nothing, so it serves as a read of the total.
TEST_F(WormTest, ANewWormIsAliveWithNoPointsAndNoBullet) {
  TWorm worm;
  EXPECT_EQ(worm.x, 100);
  EXPECT_EQ(worm.y, 100);
  EXPECT_EQ(worm.colour, 63);
  EXPECT_EQ(worm.direction, kUp);
  EXPECT_EQ(worm.IsDead(), 0);
  EXPECT_EQ(worm.Score(0), 0);
  EXPECT_EQ(worm.incoming, 0);
}

TEST_F(WormTest, ScoreAddsAndReturnsTheTotal) {
  TWorm worm;
  EXPECT_EQ(worm.Score(3), 3);
  EXPECT_EQ(worm.Score(0), 3);
  EXPECT_EQ(worm.Score(4), 7);
  EXPECT_EQ(worm.points, 7);
}

// Position, heading and points are moved off the constructor's values first, so a Revive that
// reset the whole record would fail here. It must clear only the dead flag.
TEST_F(WormTest, ReviveOnlyBringsTheWormBackToLife) {
  TWorm worm;
  worm.x = 200;
  worm.y = 300;
  worm.direction = kLeft;
  worm.points = 5;
  worm.dead = 1;
  worm.bx = 40;
  worm.by = 50;
  worm.Revive();
  EXPECT_EQ(worm.IsDead(), 0);
  EXPECT_EQ(worm.x, 200);
  EXPECT_EQ(worm.y, 300);
  EXPECT_EQ(worm.direction, kLeft);
  EXPECT_EQ(worm.points, 5);
  EXPECT_EQ(worm.bx, 40);
  EXPECT_EQ(worm.by, 50);
}

TEST_F(WormTest, PutNameWritesTheNameInTheWormsColourAndLeavesThatColourSet) {
  ScopedHeadless session;
  TWorm worm;
  std::strcpy(worm.Name, "Bo");
  worm.SetColour(14);
  // Drawing colour 4 differs from the worm's 14, so the 14 read back afterwards can only have been
  // set by PutName. Kill, by contrast, leaves the current colour as it found it.
  setcolor(4);
  worm.PutName(100, 470);
  EXPECT_EQ(getcolor(), 14);
  Framebuffer expected;
  expected.Clear();
  AddText(expected, 100, 470, "Bo", 14);
  EXPECT_TRUE(SameScreen(session.screen(), expected));
}

// One key press: the heading before it, the key, and the heading expected after it.
struct TurnCase {
  std::int16_t from;
  char key;
  std::int16_t to;
};

class TurnTest : public GameTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(TurnTest, DChangeTurnsOnlyOnTheRotationKeys) {
  for (const std::int16_t dead : {0, 1}) {  // a dead worm turns too
    TWorm worm;
    worm.clockwise = 'd';
    worm.counterclockwise = 'a';
    worm.direction = GetParam().from;
    worm.dead = dead;
    worm.DChange(GetParam().key);
    EXPECT_EQ(worm.direction, GetParam().to) << "dead " << dead;
  }
}

// Up and left are crossed both ways: counterclockwise from up gives left, and clockwise from left
// gives up. 'D' changes nothing because the key match is case-sensitive, and 'q' is bound to
// neither turn.
INSTANTIATE_TEST_SUITE_P(Keys, TurnTest,
                         ::testing::Values(TurnCase{kUp, 'a', kLeft}, TurnCase{kLeft, 'd', kUp},
                                           TurnCase{kRight, 'd', kDown},
                                           TurnCase{kDown, 'a', kRight},
                                           TurnCase{kRight, 'D', kRight}, TurnCase{kUp, 'q', kUp}));

// A worm at (300, 200) in a walled arena.
class GrowTest : public GameTest {
 protected:
  // InitArray has to run before the head is written into the map. Tests that expect 640 * 480
  // pixels of colour 0 also rely on it leaving the screen blank.
  void SetUp() override {
    GameTest::SetUp();
    InitArray(0);
    worm_.SetColour(15);
    worm_.x = 300;
    worm_.y = 200;
    worm_.direction = kRight;
    // The worm is placed by hand rather than by GetStart, so its head code must be written here
    // too. It matches the 2 passed to Grow, which turns the cell into 2 + 10 = 12 once the head
    // leaves.
    Screen[300][200] = 2;
  }
  ScopedHeadless session_;
  TWorm worm_;
};

struct HeadingCase {
  std::int16_t direction;
  int x;
  int y;
};

class HeadingTest : public GrowTest, public ::testing::WithParamInterface<HeadingCase> {};

TEST_P(HeadingTest, AStepOntoAnEmptyCellMovesTheHeadAndDrawsTheCellLeft) {
  worm_.direction = GetParam().direction;
  EXPECT_EQ(worm_.Grow(2), 0);
  EXPECT_EQ(worm_.x, GetParam().x);
  EXPECT_EQ(worm_.y, GetParam().y);
  EXPECT_EQ(Screen[300][200], 12);
  EXPECT_EQ(Screen[GetParam().x][GetParam().y], 2);
  // The trail ends one pixel behind the head.
  EXPECT_EQ(session_.screen().At(300, 200), 15);
  EXPECT_EQ(session_.screen().At(GetParam().x, GetParam().y), 0);
}

INSTANTIATE_TEST_SUITE_P(Headings, HeadingTest,
                         ::testing::Values(HeadingCase{kUp, 300, 199},
                                           HeadingCase{kRight, 301, 200},
                                           HeadingCase{kDown, 300, 201},
                                           HeadingCase{kLeft, 299, 200}));

// The map code in the cell ahead and what Grow returns for it. A head gives back its own code, so
// 4 returns 4 and tells the caller which worm was hit; the trail, wall and bullet codes listed
// below all return -1.
struct BlockCase {
  std::int8_t ahead;
  std::int16_t result;
};

class BlockTest : public GrowTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockTest, ABlockedStepLeavesTheWormWhereItIsAndItsCellAsTrail) {
  Screen[301][200] = GetParam().ahead;
  EXPECT_EQ(worm_.Grow(2), GetParam().result);
  EXPECT_EQ(worm_.x, 300);
  EXPECT_EQ(worm_.y, 200);
  // The old cell becomes trail even though the head never left it, so after a blocked step the map
  // no longer holds a head code for this worm.
  EXPECT_EQ(Screen[300][200], 12);
  EXPECT_EQ(Screen[301][200], GetParam().ahead);
  // Nothing is drawn either, unlike a successful step, which paints the cell left behind.
  EXPECT_EQ(CountColour(session_.screen(), 0), 640 * 480);
}

// Its own trail, another worm's, a wall or bullet cell, another worm's head.
INSTANTIATE_TEST_SUITE_P(Cells, BlockTest,
                         ::testing::Values(BlockCase{12, -1}, BlockCase{11, -1}, BlockCase{14, -1},
                                           BlockCase{15, -1}, BlockCase{22, -1}, BlockCase{1, 1},
                                           BlockCase{4, 4}));

TEST_F(GrowTest, ADeadWormDoesNotStep) {
  worm_.dead = 1;
  // This 0 is also what a successful step returns, so the result alone does not tell a caller that
  // the worm moved.
  EXPECT_EQ(worm_.Grow(2), 0);
  EXPECT_EQ(worm_.x, 300);
  EXPECT_EQ(Screen[300][200], 2);
  EXPECT_EQ(Screen[301][200], 0);
  EXPECT_EQ(CountColour(session_.screen(), 0), 640 * 480);
}

TEST_F(GrowTest, TheWallsStopAWormAtTheEdgeOfTheInterior) {
  worm_.x = 634;
  worm_.y = 5;
  Screen[634][5] = 2;
  // A blocked step leaves the position alone, so both headings are tried from the same corner:
  // column 634 is the last free one and row 5 the first.
  for (const std::int16_t direction : {kRight, kUp}) {
    worm_.direction = direction;
    EXPECT_EQ(worm_.Grow(2), -1) << direction;
  }
}

TEST_F(GrowTest, KillCreditsTheAwardAndDrawsTheBurstAroundTheHead) {
  setcolor(4);
  worm_.Kill(3);
  EXPECT_EQ(worm_.IsDead(), 1);
  EXPECT_EQ(worm_.points, 3);
  EXPECT_EQ(getcolor(), 4);
  Framebuffer expected;
  expected.Clear();
  for (int r = 1; r <= 2; ++r) {
    for (const int dx : {-r, 0, r}) {
      for (const int dy : {-r, 0, r}) {
        // The centre is skipped, so the head's own pixel stays unpainted. Each ring has eight
        // points, 16 in all; for r = 2 they run from (298, 198) to (302, 202).
        if (dx != 0 || dy != 0) expected.Put(300 + dx, 200 + dy, 15);
      }
    }
  }
  EXPECT_TRUE(SameScreen(session_.screen(), expected));
  // Only a picture: the map keeps the head cell's code and nothing else.
  EXPECT_EQ(Screen[300][200], 2);
  EXPECT_EQ(CountCells(0), 630 * 460 - 1);
}

TEST_F(GrowTest, KillOnADeadWormChangesNothing) {
  worm_.Kill(1);
  const Framebuffer before = session_.screen();
  // Moving the worm makes a second burst visible, as one drawn at the old place would repaint the
  // same pixels and go unnoticed.
  worm_.x = 400;
  worm_.Kill(5);
  EXPECT_EQ(worm_.points, 1);
  EXPECT_TRUE(SameScreen(session_.screen(), before));
}

// This holds only while the generator is at its start when GetStart is called; an extra draw
// beforehand, or a change in the order of draws, shifts the result.
TEST_F(WormTest, TheFirstStartOfARunIsPinned) {
  ScopedHeadless session;
  TWorm worm;
  worm.SetColour(15);
  worm.GetStart(1);
  // The generator's first values, 346 and 130, give (159 + 3, 119 + 0).
  EXPECT_EQ(worm.x, 162);
  EXPECT_EQ(worm.y, 119);
  EXPECT_EQ(Screen[162][119], 1);
  EXPECT_EQ(session.screen().At(162, 119), 15);
  EXPECT_EQ(CountColour(session.screen(), 15), 1);
}

TEST_F(WormTest, StartsLieInTheMiddleOfTheFieldHeadingRightOrLeft) {
  ScopedHeadless session;
  TWorm worm;
  std::set<int> headings;
  int minx = 640, maxx = 0, miny = 480, maxy = 0;
  // The start area spans 319 columns and 239 rows, so 5000 placements reach both ends of each
  // range with plenty to spare.
  for (int i = 0; i < 5000; ++i) {
    worm.GetStart(3);
    minx = std::min<int>(minx, worm.x);
    maxx = std::max<int>(maxx, worm.x);
    miny = std::min<int>(miny, worm.y);
    maxy = std::max<int>(maxy, worm.y);
    headings.insert(worm.direction);
    ASSERT_EQ(Screen[worm.x][worm.y], 3);
  }
  EXPECT_EQ(minx, 159);
  EXPECT_EQ(maxx, 477);
  EXPECT_EQ(miny, 119);
  EXPECT_EQ(maxy, 357);
  EXPECT_EQ(headings, (std::set<int>{kRight, kLeft}));
}

TEST_F(WormTest, PlacementDoesNotLookAtTheMap) {
  ScopedHeadless session;
  // This cell must agree with the start pinned above; otherwise the worm would land elsewhere and
  // the test would not cover an occupied cell. The trail code 11 is simply overwritten by the head
  // code 2.
  Screen[162][119] = 11;  // the run's first start cell, already taken
  TWorm worm;
  worm.GetStart(2);
  EXPECT_EQ(worm.x, 162);
  EXPECT_EQ(worm.y, 119);
  EXPECT_EQ(Screen[162][119], 2);
}

}  // namespace
}  // namespace worm_test
