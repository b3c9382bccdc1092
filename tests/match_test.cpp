// SPDX-License-Identifier: GPL-2.0-or-later
//
// Whole runs of the game: the setup questions, the match loop and the
// closing screen, played headless from recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_test_util.h"
#include "match/game.h"
#include "platform/backend.h"
#include "platform/session/session.h"
#include "platform/session/testing.h"
#include "watch_waits.h"

namespace worm_test {
namespace {

using namespace platform;
using Lines = std::vector<std::string>;

// The title card's key, then `typed`, all waiting from the start.
std::string RunSetup(const std::string& typed) { return Typed(" " + typed); }

// One white worm "Al" on k and j in standard mode, with winning score `winscore`.
std::string SoloSetup(const std::string& winscore) {
  return RunSetup("1\rx" + winscore + "\rAl\rkjn");
}

// The closing screen, with the victory lines of `victor` when there is one.
Framebuffer Closing(const char* victor = nullptr, int colour = 15) {
  Framebuffer expected;
  expected.Clear();
  if (victor) {
    AddText(expected, 270, 230, victor, colour);
    AddText(expected, 270, 250, "has emerged victorious!", colour);
  }
  AddText(expected, 350, 370, "The Game is over.", 4);
  AddText(expected, 270, 400, "Pressing any key will terminate the program", 4);
  return expected;
}

using MatchTest = GameTest;

TEST_F(MatchTest, EveryWormCountAttemptTakesTwoKeysAndOnlyOneToFourIsTaken) {
  // "0", "5", "a" and Enter are refused, each with the key after it; the
  // second key of an attempt is never looked at, even a digit.
  const auto run = RunHeadless(RunSetup("01"
                                        "5x"
                                        "ab"
                                        "\r\r"
                                        "37"
                                        "x"
                                        "12\r"),
                               WormMain);
  const std::string invalid = "invalid input, try again";
  const std::string count = "How many worms do you want? (1-4)";
  EXPECT_EQ(
      ReadConsole(run.screen, {"0", "5", "a", "3", "12"}),
      (Lines{count, "0", invalid, count, "5", invalid, count, "a", invalid, count, "", invalid,
             count, "3", "You can either run the game in attack mode (press a)",
             "or standard mode (press any other key))", "What do you want the winning score to be?",
             "12", "What is your name player 1? (up to 8 characters)"}));
}

TEST_F(MatchTest, TheSecondKeyOfAnAcceptedAttemptDoesNotChangeTheCount) {
  // "3" then "7": three players are asked, and the standings list three.
  const auto run = RunHeadless(RunSetup("37x5\rAnn\rkjnBo\rlmnCy\ropn "), WormMain);
  Framebuffer expected;
  expected.Clear();
  AddText(expected, 100, 0, "Ann", 15);
  AddText(expected, 170, 0, "0", 15);
  AddText(expected, 100, 20, "Bo", 14);
  AddText(expected, 170, 20, "0", 14);
  AddText(expected, 100, 40, "Cy", 3);
  AddText(expected, 170, 40, "0", 3);
  AddText(expected, 100, 100, "press any key to continue the game", 4);
  EXPECT_TRUE(SameScreen(run.screen, expected));
}

struct ModeCase {
  char key;
  bool asks_firing_key;
};

class ModeTest : public GameTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, OnlyLowerCaseAGivesAttackMode) {
  const std::string keys = GetParam().asks_firing_key ? "kjfn" : "kjn";
  // The recording runs out at the prompt before the first round.
  const auto run =
      RunHeadless(RunSetup(std::string("1\r") + GetParam().key + "5\rAl\r" + keys), WormMain);
  const Lines lines = ReadConsole(run.screen, {"1", "5", "Al"});
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Press your firing key."),
            GetParam().asks_firing_key ? 1 : 0);
  EXPECT_TRUE(ShowsText(run.screen, 400, 400, "press any key to continue", 4));
}

INSTANTIATE_TEST_SUITE_P(Keys, ModeTest,
                         ::testing::Values(ModeCase{'a', true}, ModeCase{'A', false},
                                           ModeCase{'x', false}, ModeCase{'\r', false}));

TEST_F(MatchTest, AWinningScoreThatIsNotANumberIsAskedAgain) {
  const auto run = RunHeadless(RunSetup("1\rxabc\r  \r7 points\r"), WormMain);
  const std::string question = "What do you want the winning score to be?";
  const Lines lines = ReadConsole(run.screen, {"1", "abc", "7 points"});
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(Lines(lines.begin() + 4, lines.end()),
            (Lines{question, "abc", "invalid input, try again", question, "", "7 points",
                   "What is your name player 1? (up to 8 characters)"}));
}

TEST_F(MatchTest, ANegativeWinningScoreEndsTheMatchBeforeTheFirstRound) {
  const auto run = RunHeadless(SoloSetup("-5"), WormMain);
  EXPECT_TRUE(SameScreen(run.screen, Closing()));
  EXPECT_EQ(run.clock, OpeningMs()) << "no round was played";
}

TEST_F(MatchTest, WithWinningScoreZeroTheFirstRoundIsSuddenDeathWithoutStandings) {
  // One key before the round: the prompt's. The standings would want another.
  const auto run = RunHeadless(SoloSetup("0") + Typed(" "), WormMain);
  EXPECT_TRUE(SameScreen(run.screen, Closing("Al")));
}

// The screens as the waits of one second begin in a headless run of
// `recording`: the get-ready banner's hold, the only such wait of a match.
std::vector<Framebuffer> Banners(const std::string& recording) {
  std::vector<Framebuffer> banners;
  const WatchWaits watch([&banners](int ms, const Framebuffer& screen, KeyQueue&) {
    if (ms == 1000) banners.push_back(screen);
  });
  RunHeadless(recording, WormMain);
  return banners;
}

TEST_F(MatchTest, TheBannerAnnouncesSuddenDeathWhenTheBestTotalIsSharedAtTheWinningScore) {
  Framebuffer ready;
  ready.Clear();
  AddText(ready, 260, 200, "GET READY", 14);
  Framebuffer sudden_death;
  sudden_death.Clear();
  AddText(sudden_death, 200, 200, "GET READY FOR SUDDEN DEATH O.T.", 14);

  const std::vector<Framebuffer> ordinary = Banners(SoloSetup("1") + Typed("  "));
  ASSERT_EQ(ordinary.size(), 1u);
  EXPECT_TRUE(SameScreen(ordinary[0], ready));
  // With winning score 0 a lone worm's 0 counts as a shared best total.
  const std::vector<Framebuffer> tied = Banners(SoloSetup("0") + Typed(" "));
  ASSERT_EQ(tied.size(), 1u);
  EXPECT_TRUE(SameScreen(tied[0], sudden_death));
}

TEST_F(MatchTest, ALoneWormPlaysAsManyRoundsAsTheWinningScore) {
  // Keys for the prompts after the first round are stamped far ahead, so
  // that no tick of the round reads them; a key read takes them at once.
  const std::string first_round = SoloSetup("2") + Typed("  ");
  const std::string later = KeyAt(100'000'000, ' ');
  // After the first round: the prompt, then the standings with "Al 1".
  const auto after_one = RunHeadless(first_round + later, WormMain);
  Framebuffer standings;
  standings.Clear();
  AddText(standings, 100, 0, "Al", 15);
  AddText(standings, 170, 0, "1", 15);
  AddText(standings, 100, 100, "press any key to continue the game", 4);
  EXPECT_TRUE(SameScreen(after_one.screen, standings));

  const auto after_two = RunHeadless(first_round + later + later, WormMain);
  EXPECT_TRUE(SameScreen(after_two.screen, Closing("Al")));
  EXPECT_EQ(after_two.status, 0);
}

struct QuitCase {
  char answer;
  bool match_ends;
};

class MatchQuitTest : public GameTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(MatchQuitTest, AQuitOrAQAnswerEndsTheMatchAfterTheRoundWithoutVictoryLines) {
  // Winning score 1: the round would otherwise make "Al" the victor.
  const auto run =
      RunHeadless(SoloSetup("1") + Typed("  ") + KeyAt(TickMs(FirstRoundMs(), 1, 3), 'q') +
                      KeyAt(TickMs(FirstRoundMs(), 1, 3), GetParam().answer),
                  WormMain);
  if (GetParam().match_ends) {
    EXPECT_TRUE(SameScreen(run.screen, Closing()));
  } else {
    EXPECT_TRUE(SameScreen(run.screen, Closing("Al")));
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, MatchQuitTest,
                         ::testing::Values(QuitCase{'y', true}, QuitCase{'q', true},
                                           QuitCase{'n', false}));

TEST_F(MatchTest, EveryRunStartsFromABlankMapAndAFreeKeyTable) {
  const std::string solo = SoloSetup("1") + Typed("  ");
  const auto first = RunHeadless(solo, WormMain);
  // A run that binds "k" and "j" and ends mid-round with crosses in flight.
  RunHeadless(RunSetup("2\ra9\rAnn\rkjsnBo\rlmdn  ") + KeyAt(FirstRoundMs(), 's') +
                  KeyAt(FirstRoundMs() + 30, 'd') + KeyAt(FirstRoundMs() + 90, 'q'),
              WormMain);
  const auto again = RunHeadless(solo, WormMain);
  EXPECT_TRUE(SameScreen(again.screen, first.screen));
  EXPECT_EQ(again.clock, first.clock);
  EXPECT_TRUE(SameScreen(first.screen, Closing("Al")));
}

}  // namespace
}  // namespace worm_test
