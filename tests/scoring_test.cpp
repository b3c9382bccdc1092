// SPDX-License-Identifier: GPL-2.0-or-later
//
// Totals into the course of the match: the best total and the sudden-death
// signal, the live count, the standings and the victory lines.
#include "match/scoring.h"

#include <gtest/gtest.h>

#include <vector>

#include "game_test_util.h"
#include "platform/graphics.h"
#include "platform/session/session.h"
#include "platform/text/halt.h"

namespace worm_test {
namespace {

using namespace platform;

Match WithTotals(const std::vector<int>& totals, int winscore = 100) {
  Match match = MakeMatch(static_cast<int>(totals.size()), kStandardMode, winscore);
  for (std::size_t i = 0; i < totals.size(); ++i) {
    match.Worm[i + 1]->points = static_cast<std::int16_t>(totals[i]);
  }
  return match;
}

struct TopCase {
  std::vector<int> totals;
  int winscore;
  int top;
};

using ScoringTest = GameTest;

class TopScoreTest : public GameTest, public ::testing::WithParamInterface<TopCase> {};

TEST_P(TopScoreTest, GivesTheBestTotalOrMinusOneForASharedOneAtTheWinningScore) {
  const Match match = WithTotals(GetParam().totals, GetParam().winscore);
  EXPECT_EQ(TopScore(match.numworms, match.Worm, match.winscore), GetParam().top);
}

INSTANTIATE_TEST_SUITE_P(
    Totals, TopScoreTest,
    ::testing::Values(TopCase{{0, 0}, 5, 0},         // before the first round
                      TopCase{{4, 4, 1}, 5, 4},      // shared below the winning score
                      TopCase{{5, 5}, 5, -1},        // shared at it
                      TopCase{{3, 7, 7}, 5, -1},     // shared above it, a third worm behind
                      TopCase{{7, 2, 7}, 5, -1},     // apart in the roster
                      TopCase{{6, 3}, 5, 6},         // held alone: the match is won
                      TopCase{{3, 6}, 5, 6},         //
                      TopCase{{6, 7, 6}, 5, 7},      // the best held alone above a tie
                      TopCase{{0}, 1, 0},            // a lone worm, below
                      TopCase{{2}, 2, 2},            //
                      TopCase{{0}, 0, -1},           // a lone worm's 0 counts as shared
                      TopCase{{0, 0, 0, 0}, 0, -1},  // winning score 0: sudden death at once
                      TopCase{{2, 1}, 0, 2},         //
                      TopCase{{0, 0}, -3, -1},       // a negative winning score
                      TopCase{{2, 1}, -3, 2}));

TEST_F(ScoringTest, NumLiveCountsTheLiveWormsOfTheMatch) {
  Match match = MakeMatch(4);
  EXPECT_EQ(NumLive(4, match.Worm), 4);
  match.Worm[2]->dead = 1;
  match.Worm[4]->dead = 1;
  EXPECT_EQ(NumLive(4, match.Worm), 2);
  EXPECT_EQ(NumLive(3, match.Worm), 2);
  match.Worm[1]->dead = 1;
  match.Worm[3]->dead = 1;
  EXPECT_EQ(NumLive(4, match.Worm), 0);
}

// What the standings screen shows for the worms in `order`, with their totals.
Framebuffer Standings(const Match& match, const std::vector<int>& order) {
  Framebuffer expected;
  expected.Clear();
  int y = 0;
  for (const int a : order) {
    const TWorm& worm = *match.Worm[a];
    AddText(expected, 100, y, worm.Name, worm.colour);
    AddText(expected, 170, y, std::to_string(worm.points), worm.colour);
    y += 20;
  }
  AddText(expected, 100, 100, "press any key to continue the game", 4);
  return expected;
}

struct StandingsCase {
  std::vector<int> totals;
  std::vector<int> order;
};

class StandingsTest : public GameTest, public ::testing::WithParamInterface<StandingsCase> {};

TEST_P(StandingsTest, ListsEveryWormOnceBestFirstAndEqualTotalsInRosterOrder) {
  ScopedHeadless session(Typed(" "));
  Match match = WithTotals(GetParam().totals);
  ShowStandings(match);
  EXPECT_TRUE(SameScreen(session.screen(), Standings(match, GetParam().order)));
  EXPECT_EQ(match.ycor, 20 * match.numworms);
  EXPECT_THROW(getch(), Halt) << "it waits for exactly one key";
}

INSTANTIATE_TEST_SUITE_P(Totals, StandingsTest,
                         ::testing::Values(StandingsCase{{0, 0, 0, 0}, {1, 2, 3, 4}},
                                           StandingsCase{{2, 5, 2, 0}, {2, 1, 3, 4}},
                                           StandingsCase{{1, 3, 3}, {2, 3, 1}},
                                           StandingsCase{{0, 4}, {2, 1}}, StandingsCase{{3}, {1}}));

TEST_F(ScoringTest, TheStandingsAreSkippedWhenSuddenDeathIsDue) {
  ScopedHeadless session;  // no keys: a key wait would end the session
  Match match = WithTotals({4, 4, 1}, 3);
  ShowStandings(match);
  EXPECT_EQ(CountColour(session.screen(), 0), 640 * 480);
  EXPECT_EQ(match.ycor, 0);
}

TEST_F(ScoringTest, TheVictoryLinesNameTheWormThatHoldsTheBestTotal) {
  ScopedHeadless session;
  const Match match = WithTotals({2, 1, 5, 3}, 5);
  ShowVictory(match);
  Framebuffer expected;
  expected.Clear();
  AddText(expected, 270, 230, "W3", 3);
  AddText(expected, 270, 250, "has emerged victorious!", 3);
  EXPECT_TRUE(SameScreen(session.screen(), expected));
}

TEST_F(ScoringTest, NoVictoryLineWhenNoTotalEqualsTheSuddenDeathSignal) {
  ScopedHeadless session;
  const Match match = WithTotals({0, 0}, -2);
  ShowVictory(match);
  EXPECT_EQ(CountColour(session.screen(), 0), 640 * 480);
}

}  // namespace
}  // namespace worm_test
