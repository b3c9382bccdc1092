// SPDX-License-Identifier: GPL-2.0-or-later
//
// Whole rounds: set-up, deaths and awards, the lone survivor's countdown, the
// keyboard and the quit question, pacing and the round's end.
#include "match/round.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "arena/occupancy.h"
#include "game_test_util.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/session/session.h"
#include "platform/text/halt.h"

namespace worm_test {
namespace {

using namespace platform;

constexpr std::int64_t kRoundStart = 1000;  // after the banner's hold

class RoundTest : public GameTest {
 protected:
  // A round of `numworms` in a fresh session playing `keys`, with the worms
  // moved to `starts`.
  void Begin(int numworms, std::initializer_list<Start> starts, const std::string& keys = "",
             int mode = kStandardMode) {
    session_.emplace(keys);
    match_ = MakeMatch(numworms, mode);
    SetUpRound(match_);
    PlaceWorms(match_, starts);
  }
  std::int64_t Tick(int t) const { return TickMs(kRoundStart, match_.numworms, t); }
  const Framebuffer& screen() const { return session_->screen(); }
  int Points(int a) const { return match_.Worm[a]->points; }
  // Nothing green right of the award labels: no "nice work".
  bool NoNiceWork() const { return CountColour(screen(), 2, 400, 470, 639, 479) == 0; }

  std::optional<ScopedHeadless> session_;
  Match match_;
};

TEST_F(RoundTest, SetUpDrawsTheFrameTheNamesRowAndEveryStartCell) {
  session_.emplace("");
  match_ = MakeMatch(4);
  SetUpRound(match_);
  EXPECT_EQ(match_.xcor, 0);
  Framebuffer expected;
  expected.Clear();
  for (int y = 0; y <= 469; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (x <= 4 || x >= 635 || y <= 4 || y >= 465) expected.Put(x, y, 1);
    }
  }
  for (int a = 1; a <= 4; ++a) {
    TWorm& worm = *match_.Worm[a];
    AddText(expected, 100 * (a - 1), 470, worm.Name, kColours[a]);
    expected.Put(worm.x, worm.y, kColours[a]);
    EXPECT_EQ(Screen[worm.x][worm.y], a);
    EXPECT_EQ(worm.IsDead(), 0);
  }
  EXPECT_EQ(match_.Worm[1]->x, 162);
  EXPECT_EQ(match_.Worm[1]->y, 119);
  EXPECT_TRUE(SameScreen(screen(), expected));
}

TEST_F(RoundTest, ALoneWormHasNoCountdownAndPlaysUntilItHitsSomething) {
  Begin(1, {{300, 100, kRight}});
  RunTicks(match_);
  EXPECT_EQ(Points(1), 1);
  // 334 steps to the last column, far past 100, then the blocked one.
  EXPECT_EQ(match_.Worm[1]->x, 634);
  EXPECT_EQ(gameclock(), kRoundStart + 335 * 20);
  EXPECT_TRUE(ShowsText(screen(), 70, 470, "+1", 2));
  EXPECT_TRUE(NoNiceWork());
  for (int x = 300; x <= 634; ++x) ASSERT_EQ(Screen[x][100], 11) << x;
  for (int x = 300; x <= 633; ++x) ASSERT_EQ(screen().At(x, 100), 15) << x;
  // The head cell was never drawn; the burst surrounds it.
  EXPECT_EQ(screen().At(634, 100), 0);
  EXPECT_EQ(CountColour(screen(), 15, 632, 98, 636, 102), 2 + 16 - 2);
}

TEST_F(RoundTest, AWormThatTurnsIntoItsOwnTrailDies) {
  Begin(1, {{100, 100, kRight}},
        KeyAt(TickMs(kRoundStart, 1, 2), 'd') + KeyAt(TickMs(kRoundStart, 1, 4), 'd') +
            KeyAt(TickMs(kRoundStart, 1, 6), 'd'));
  RunTicks(match_);
  // Right, down, left, up: back onto the start cell at the eighth tick.
  EXPECT_EQ(Points(1), 1);
  EXPECT_EQ(match_.Worm[1]->x, 100);
  EXPECT_EQ(match_.Worm[1]->y, 101);
  EXPECT_EQ(gameclock(), kRoundStart + 8 * 20);
}

TEST_F(RoundTest, AWormRunningIntoAnotherWormsTrailDiesAndTheSurvivorGoesOnInTheOrdinaryWay) {
  // Worm 1 climbs column 200; worm 2 comes along row 95 after worm 1 crossed it.
  Begin(2, {{200, 100, kUp}, {190, 95, kRight}});
  RunTicks(match_);
  EXPECT_EQ(Points(2), 1);
  EXPECT_EQ(match_.Worm[2]->x, 199);
  EXPECT_EQ(Screen[200][95], 11);
  // Worm 1 met the top wall before its 100 moves were up.
  EXPECT_EQ(Points(1), 2);
  EXPECT_EQ(match_.Worm[1]->y, 5);
  EXPECT_TRUE(ShowsText(screen(), 70, 470, "+2", 2));
  EXPECT_TRUE(ShowsText(screen(), 170, 470, "+1", 2));
  EXPECT_TRUE(NoNiceWork());
}

struct HeadOnCase {
  int second_x;  // worm 2 comes left from here toward worm 1 at (100, 100)
  int head_x;    // the cell left holding a head code
  int head_code;
};

class HeadOnTest : public RoundTest, public ::testing::WithParamInterface<HeadOnCase> {};

TEST_P(HeadOnTest, BothWormsGetTheSameAwardAndTheHitWormsHeadCellStays) {
  Begin(2, {{100, 100, kRight}, {GetParam().second_x, 100, kLeft}});
  RunTicks(match_);
  EXPECT_EQ(Points(1), 1);
  EXPECT_EQ(Points(2), 1);
  EXPECT_EQ(gameclock(), kRoundStart + 30) << "one tick";
  EXPECT_TRUE(ShowsText(screen(), 70, 470, "+1", 2));
  EXPECT_TRUE(ShowsText(screen(), 170, 470, "+1", 2));
  EXPECT_TRUE(NoNiceWork());
  EXPECT_EQ(Screen[GetParam().head_x][100], GetParam().head_code);
}

INSTANTIATE_TEST_SUITE_P(
    Meetings, HeadOnTest,
    ::testing::Values(HeadOnCase{101, 101, 2},    // neighbours facing: worm 1 steps into 2
                      HeadOnCase{102, 101, 1}));  // one cell apart: worm 1 moves in first

TEST_F(RoundTest, AWormSteppingOntoADeadWormsHeadCellDiesAloneAndBothSlotsShowTheAward) {
  Begin(3, {{100, 100, kRight}, {101, 100, kLeft}, {101, 103, kUp}});
  RunTicks(match_);
  EXPECT_EQ(Points(1), 1);
  EXPECT_EQ(Points(2), 1) << "the dead worm's total does not change";
  EXPECT_EQ(Points(3), 2);
  EXPECT_EQ(match_.Worm[3]->y, 101);
  EXPECT_TRUE(ShowsText(screen(), 270, 470, "+2", 2));
  Framebuffer expected;
  expected.Clear();
  AddText(expected, 170, 470, "+1", 2);
  AddText(expected, 170, 470, "+2", 2);
  EXPECT_TRUE(SameScreen(screen(), expected, 170, 470, 185, 477));
  EXPECT_TRUE(NoNiceWork());
}

class SurvivorTest : public RoundTest, public ::testing::WithParamInterface<int> {};

TEST_P(SurvivorTest, TheLastWormMakesOneHundredMoreMovesAndIsFinishedOffWithNiceWork) {
  const int survivor = GetParam();
  const int loser = 3 - survivor;
  if (survivor == 1) {
    Begin(2, {{100, 100, kRight}, {634, 300, kRight}});
  } else {
    Begin(2, {{634, 300, kRight}, {100, 100, kRight}});
  }
  RunTicks(match_);
  EXPECT_EQ(Points(loser), 1);
  EXPECT_EQ(Points(survivor), 2);
  // One move in the tick the other died, then 100 more.
  EXPECT_EQ(match_.Worm[survivor]->x, 201);
  EXPECT_EQ(Screen[201][100], survivor) << "finished off: its head cell stays";
  EXPECT_EQ(gameclock(), kRoundStart + 102 * 30);
  EXPECT_TRUE(ShowsText(screen(), 100 * survivor - 30, 470, "+2", 2));
  EXPECT_TRUE(ShowsText(screen(), 470, 470, "nice work", 2));
  EXPECT_TRUE(ShowsText(screen(), 550, 470, match_.Worm[survivor]->Name, kColours[survivor]));
}

INSTANTIATE_TEST_SUITE_P(Slots, SurvivorTest, ::testing::Values(1, 2));

TEST_F(RoundTest, WormsDyingInOneTickAreAwardedInRosterOrderAndNobodyIsFinishedOff) {
  // Worm 1 hits the wall at once; worms 3 and 2 reach it together later.
  Begin(3, {{634, 100, kRight}, {629, 200, kRight}, {629, 300, kRight}});
  RunTicks(match_);
  EXPECT_EQ(Points(1), 1);
  EXPECT_EQ(Points(2), 2);
  EXPECT_EQ(Points(3), 3);
  EXPECT_EQ(gameclock(), kRoundStart + 6 * 30);
  EXPECT_TRUE(ShowsText(screen(), 70, 470, "+1", 2));
  EXPECT_TRUE(ShowsText(screen(), 170, 470, "+2", 2));
  EXPECT_TRUE(ShowsText(screen(), 270, 470, "+3", 2));
  EXPECT_TRUE(NoNiceWork());
}

TEST_F(RoundTest, EachWormsStepIsFollowedByTheWaitForTheWormCount) {
  EXPECT_EQ(StepDelay(1), 20);
  EXPECT_EQ(StepDelay(2), 15);
  EXPECT_EQ(StepDelay(3), 10);
  EXPECT_EQ(StepDelay(4), 5);
  // Four worms into the wall at once: one tick of four waits.
  Begin(4, {{634, 100, kRight}, {634, 200, kRight}, {634, 300, kRight}, {634, 400, kRight}});
  RunTicks(match_);
  EXPECT_EQ(gameclock(), kRoundStart + 4 * 5);
}

TEST_F(RoundTest, KeysTypedTogetherAreReadOneATick) {
  // An arrow key's two codes, 0 and its scan code, arrive at once.
  session_.emplace(KeyAt(TickMs(kRoundStart, 1, 5), 0) + KeyAt(TickMs(kRoundStart, 1, 5), 77));
  match_ = MakeMatch(1);
  match_.Worm[1]->clockwise = 0;
  match_.Worm[1]->counterclockwise = 77;
  SetUpRound(match_);
  PlaceWorms(match_, {{100, 100, kRight}});
  RunTicks(match_);
  // Five steps right, one down, then right again to the wall.
  EXPECT_EQ(Screen[105][100], 11);
  EXPECT_EQ(Screen[105][101], 11);
  EXPECT_EQ(Screen[106][101], 11);
  EXPECT_EQ(Screen[106][100], 0);
  EXPECT_EQ(match_.Worm[1]->y, 101);
}

struct QuitCase {
  char answer;
  bool quits;
  char esckey;
};

class QuitTest : public RoundTest, public ::testing::WithParamInterface<QuitCase> {};

// Worm 1 runs along row 404 under the question's place; worm 2 dies at once.
// "q" comes at tick 20.
TEST_P(QuitTest, OnlyLowerCaseYQuitsAndADeclinedQuestionIsDrawnAgainInBlack) {
  const QuitCase& quit = GetParam();
  Begin(2, {{425, 404, kRight}, {634, 300, kRight}},
        KeyAt(TickMs(kRoundStart, 2, 20), 'q') + KeyAt(TickMs(kRoundStart, 2, 20), quit.answer));
  RunTicks(match_);
  EXPECT_EQ(match_.esckey, quit.esckey);
  if (quit.quits) {
    // At once: the screen cleared, nobody awarded, the round over.
    EXPECT_EQ(gameclock(), kRoundStart + 20 * 30);
    EXPECT_EQ(CountColour(screen(), 0), 640 * 480);
    EXPECT_EQ(Points(1), 0);
    EXPECT_EQ(Points(2), 1);
    return;
  }
  EXPECT_EQ(Points(1), 2);
  EXPECT_EQ(CountColour(screen(), 4), 0) << "the question is gone";
  // The trail drawn before the question lost the pixels under its letters;
  // the map kept every cell.
  for (int x = 425; x <= 444; ++x) {
    const bool letter =
        Glyph8x8(static_cast<std::uint8_t>("Really quit? (y/n)"[(x - 420) / 8]))[4] &
        (0x80 >> ((x - 420) % 8));
    EXPECT_EQ(screen().At(x, 404), letter ? 0 : 15) << x;
    EXPECT_EQ(Screen[x][404], 11) << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, QuitTest,
                         ::testing::Values(QuitCase{'y', true, 'q'}, QuitCase{'n', false, 'n'},
                                           QuitCase{'Y', false, 'Y'},
                                           // Declined, yet "q" stays the last key read.
                                           QuitCase{'q', false, 'q'}));

TEST_F(RoundTest, TheAnswerToADeclinedQuitTurnsAWormInTheSameTick) {
  Begin(2, {{425, 300, kRight}, {634, 100, kRight}},
        KeyAt(TickMs(kRoundStart, 2, 20), 'q') + KeyAt(TickMs(kRoundStart, 2, 20), 'd'));
  RunTicks(match_);
  EXPECT_EQ(match_.esckey, 'd');
  EXPECT_EQ(Screen[445][300], 11);
  EXPECT_EQ(Screen[445][301], 11) << "turned down at the question's tick";
  EXPECT_EQ(Screen[446][300], 0);
}

TEST_F(RoundTest, UpperCaseQIsAnOrdinaryKey) {
  session_.emplace(KeyAt(TickMs(kRoundStart, 1, 3), 'Q'));
  match_ = MakeMatch(1);
  match_.Worm[1]->clockwise = 'Q';
  SetUpRound(match_);
  PlaceWorms(match_, {{300, 300, kRight}});
  RunTicks(match_);  // no question: the recording would run out at its key read
  EXPECT_EQ(match_.esckey, 'Q');
  EXPECT_EQ(match_.Worm[1]->x, 303);
  EXPECT_EQ(match_.Worm[1]->y, 464);
}

TEST_F(RoundTest, TheRoundEndsWithEveryWormAliveAndItsCountersBackAtZero) {
  session_.emplace("");
  match_ = MakeMatch(2);
  match_.Worm[1]->points = 4;
  PlayRound(match_);
  EXPECT_EQ(match_.Worm[1]->IsDead(), 0);
  EXPECT_EQ(match_.Worm[2]->IsDead(), 0);
  EXPECT_EQ(match_.points, 0);
  EXPECT_EQ(match_.timer, 0);
  EXPECT_EQ(Points(1) + Points(2), 4 + 1 + 2) << "totals carry over";
}

}  // namespace
}  // namespace worm_test
