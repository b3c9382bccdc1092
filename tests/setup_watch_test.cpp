// SPDX-License-Identifier: GPL-2.0-or-later
//
// The setup watcher reads which question the game is asking from what the
// game writes and draws, exactly as the game asks it.
#include "platform/keys/setup_watch.h"

#include <gtest/gtest.h>

#include <string>

#include "game_test_util.h"
#include "match/game.h"
#include "platform/session/session.h"
#include "platform/session/session_state.h"
#include "platform/text/halt.h"

namespace worm_test {
namespace {

using namespace platform;
using Kind = SetupQuestion::Kind;

// The watcher as it stood when the game stopped at its first key read past
// the typed keys.
SetupWatch g_seen;

int PlayUntilTheKeysRunOut() {
  try {
    return WormMain();
  } catch (const Halt&) {
    g_seen = CurrentSession().setup_watch;
    throw;
  }
}

struct WatchCase {
  const char* typed;  // keys typed from the title card on
  SetupQuestion asking;
  int worms;
  bool attack;
};

class SetupWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(SetupWatchTest, TellsTheQuestionTheNextKeyAnswers) {
  const WatchCase& c = GetParam();
  g_seen = {};
  RunHeadless(Typed(c.typed), PlayUntilTheKeysRunOut);
  EXPECT_EQ(g_seen.Asking().kind, c.asking.kind);
  EXPECT_EQ(g_seen.Asking().player, c.asking.player);
  EXPECT_EQ(g_seen.Asking().key, c.asking.key);
  EXPECT_EQ(g_seen.Worms(), c.worms);
  EXPECT_EQ(g_seen.AttackMode(), c.attack);
}

constexpr int kCw = SetupQuestion::kClockwise;
constexpr int kCcw = SetupQuestion::kCounterclockwise;
constexpr int kFire = SetupQuestion::kFiring;

INSTANTIATE_TEST_SUITE_P(
    Setup, SetupWatchTest,
    ::testing::Values(WatchCase{"", {Kind::kNone}, 0, false},  // the title card
                      WatchCase{" ", {Kind::kWormCount}, 0, false},
                      WatchCase{" 2", {Kind::kWormCountKey}, 0, false},
                      WatchCase{" 2\r", {Kind::kMode}, 2, false},
                      WatchCase{" 9\r", {Kind::kWormCount}, 0, false},  // refused: asked again
                      WatchCase{" 2\ra", {Kind::kWinningScore}, 2, true},
                      WatchCase{" 2\rA", {Kind::kWinningScore}, 2, false},
                      WatchCase{" 2\ra5\r", {Kind::kName, 1}, 2, true},
                      WatchCase{" 2\ra5\rAl", {Kind::kName, 1}, 2, true},
                      WatchCase{" 2\ra5\rAl\r", {Kind::kKey, 1, kCw}, 2, true},
                      WatchCase{" 2\ra5\rAl\rk", {Kind::kKey, 1, kCcw}, 2, true},
                      WatchCase{
                          " 2\ra5\rAl\rkk", {Kind::kKey, 1, kCcw}, 2, true},  // taken: asked again
                      WatchCase{" 2\ra5\rAl\rkj", {Kind::kKey, 1, kFire}, 2, true},
                      WatchCase{" 2\ra5\rAl\rkjl", {Kind::kKeysAgain, 1}, 2, true},
                      WatchCase{" 2\ra5\rAl\rkjlv", {Kind::kKey, 1, kCw}, 2, true},
                      WatchCase{" 2\ra5\rAl\rkjlx", {Kind::kName, 2}, 2, true},
                      WatchCase{" 2\ra5\rAl\rkjlxBo\rasdx", {Kind::kOver}, 2, true},
                      WatchCase{" 1\rx1\rAl\rkjx", {Kind::kOver}, 1, false},
                      // Far into the match, the setup stays over.
                      WatchCase{" 1\rx1\rAl\rkjx  ", {Kind::kOver}, 1, false}));

// Lines that only look like a question change nothing.
TEST(SetupWatch, IgnoresLinesThatAreNotQuestions) {
  SetupWatch watch;
  watch.ConsoleLine("What is your name player 5? (up to 8 characters)");
  watch.ConsoleLine("What is your name player ");
  watch.ConsoleLine("press any key to continue");
  watch.GraphicsText("press any key to continue");  // the opening's, before any question
  EXPECT_EQ(watch.Asking().kind, Kind::kNone);
  watch.ConsoleLine("What is your name player 3? (up to 8 characters)");
  watch.ConsoleLine("That key has already been taken");
  EXPECT_EQ(watch.Asking(), (SetupQuestion{Kind::kName, 3}));
}

// After the setup, the prompts that wait for any key, and the rounds that
// take keys for the worms.
TEST(SetupWatch, KnowsWhenAPromptWaitsForAnyKey) {
  SetupWatch watch;
  watch.GraphicsText("press any key to continue");  // the opening's
  EXPECT_FALSE(watch.WaitsForAnyKey());
  watch.ConsoleLine("How many worms do you want? (1-4)");
  watch.GraphicsText("press any key to continue");  // the setup is over
  EXPECT_TRUE(watch.Over());
  EXPECT_TRUE(watch.WaitsForAnyKey());
  watch.KeyTaken(' ');
  EXPECT_FALSE(watch.WaitsForAnyKey());  // the round
  watch.GraphicsText("Score");           // anything else the round draws
  EXPECT_FALSE(watch.WaitsForAnyKey());
  for (const char* prompt : {"press any key to continue", "press any key to continue the game",
                             "Pressing any key will terminate the program"}) {
    watch.GraphicsText(prompt);
    EXPECT_TRUE(watch.WaitsForAnyKey()) << prompt;
    watch.KeyTaken('j');
    EXPECT_FALSE(watch.WaitsForAnyKey()) << prompt;
  }
}

}  // namespace
}  // namespace worm_test
