// SPDX-License-Identifier: GPL-2.0-or-later
//
// Computer players at the keyboard: the setup answers they give, the pad
// they hold, and the keys they send in play, fed the questions and screens
// a match shows.
#include "platform/robots/robots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys/pad_codes.h"
#include "platform/keys/setup_watch.h"
#include "platform/robots/brain.h"
#include "platform/settings/settings.h"

namespace platform {
namespace {

using robots::Level;
using robots::Robots;

constexpr std::uint8_t kEnter = 13;

// A watcher and the robots answering through it as the game would ask:
// every key any of them gives is taken at once.
class Seats {
 public:
  Seats(int players, PadClaims& pads) : robots_(players, {Level::kHard}, 1, pads, 0) {}

  // The key the robots give at a blocking read now, taken by the game.
  std::optional<std::uint8_t> Read() {
    const auto code = robots_.Answer(watch_);
    if (code) Take(*code);
    return code;
  }
  void Take(std::uint8_t code) {
    robots_.Taken(code, watch_);
    watch_.KeyTaken(code);
  }
  void Line(const std::string& text) { watch_.ConsoleLine(text); }

  // The setup up to player `player`'s name question, people answering.
  void AskCount(int worms, bool attack) {
    Line("How many worms do you want? (1-4)");
    Take(static_cast<std::uint8_t>('0' + worms));
    Take(' ');
    Line("You can either run the game in attack mode (press a)");
    Take(attack ? 'a' : 'x');
    Line("What do you want the winning score to be?");
  }
  // What a robot gives to player `player`'s whole name question.
  std::string Name(int player) {
    Line("What is your name player " + std::to_string(player) + "? (up to 8 characters)");
    std::string typed;
    for (int i = 0; i < 12; ++i) {
      const auto code = Read();
      if (!code) break;
      typed.push_back(static_cast<char>(*code));
      if (*code == kEnter) break;
    }
    return typed;
  }
  std::vector<std::optional<std::uint8_t>> Keys(bool attack) {
    std::vector<std::optional<std::uint8_t>> codes;
    Line("Press key for clockwise rotation");
    codes.push_back(Read());
    Line("Press key for counterclockwise rotation");
    codes.push_back(Read());
    if (attack) {
      Line("Press your firing key.");
      codes.push_back(Read());
    }
    Line("If you wish to reenter the keys for this worm");
    Line("press v. If you wish to simply continue, press any other key");
    codes.push_back(Read());
    return codes;
  }
  void Over() { watch_.GraphicsText("press any key to continue"); }

  Robots& robots() { return robots_; }
  SetupWatch& watch() { return watch_; }

 private:
  SetupWatch watch_;
  Robots robots_;
};

TEST(ComputerPlayers, TheLastWormsAreTheRobotsAndTypeTheirNamesOnTheKeyboard) {
  PadClaims pads;
  Seats seats(2, pads);
  seats.AskCount(3, false);
  // A person's question: the robots press nothing.
  EXPECT_EQ(seats.Read(), std::nullopt);
  EXPECT_EQ(seats.Name(1), "");
  EXPECT_FALSE(seats.robots().Plays(1));
  EXPECT_EQ(seats.Name(2), "CPU 2\r");
  EXPECT_EQ(seats.Name(3), "CPU 3\r");
  EXPECT_TRUE(seats.robots().Plays(3));
}

TEST(ComputerPlayers, MoreRobotsThanWormsPlayEveryWorm) {
  PadClaims pads;
  Seats seats(4, pads);
  seats.AskCount(2, false);
  EXPECT_EQ(seats.Name(1), "CPU 1\r");
  EXPECT_EQ(seats.Name(2), "CPU 2\r");
}

struct PadCase {
  std::vector<int> real;  // pad numbers (0 for pad 1) real pads have had
  std::optional<int> held;
};

class RobotPads : public ::testing::TestWithParam<PadCase> {};

TEST_P(RobotPads, BindThePadNoRealPadHasAndGoOnWithAKeyOfTheirOwn) {
  PadClaims pads;
  for (const int index : GetParam().real) pads.GiveReal(index);
  Seats seats(1, pads);
  seats.AskCount(1, true);
  seats.Name(1);
  const auto keys = seats.Keys(true);
  const auto held = GetParam().held;
  if (!held) {
    // No number is free: the people answer for it.
    for (const auto& code : keys) EXPECT_EQ(code, std::nullopt);
    return;
  }
  using B = PadButton;
  const std::vector<std::optional<std::uint8_t>> expected{
      PadCode(*held, B::kRight), PadCode(*held, B::kLeft), PadCode(*held, B::kA),
      PadCode(*held, B::kStart)};
  EXPECT_EQ(keys, expected);
  for (const auto& code : keys) EXPECT_TRUE(IsPadCode(*code));
  EXPECT_TRUE(pads.Held(*held));
}

INSTANTIATE_TEST_SUITE_P(Numbers, RobotPads,
                         ::testing::Values(PadCase{{}, 3}, PadCase{{3}, 2}, PadCase{{0, 2, 3}, 1},
                                           PadCase{{0, 1, 2, 3}, std::nullopt}));

TEST(ComputerPlayers, AKeyRefusedAsTakenIsAnsweredWithTheNextButton) {
  PadClaims pads;
  Seats seats(1, pads);
  seats.AskCount(1, false);
  seats.Name(1);
  seats.Line("Press key for clockwise rotation");
  const auto first = seats.Read();
  seats.Line("That key has already been taken");
  seats.Line("Press key for clockwise rotation");
  const auto second = seats.Read();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(IsPadCode(*second));
}

TEST(ComputerPlayers, GoOnBetweenRoundsOnlyWhenNobodyElseCan) {
  struct Case {
    int robots, worms, go_on;
    bool presses;
  };
  for (const Case c :
       {Case{2, 2, 0, false}, Case{1, 2, -1, false}, Case{2, 2, -1, true}, Case{2, 2, 1, true}}) {
    PadClaims pads;
    SetupWatch watch;
    Robots robots(c.robots, {Level::kEasy}, 1, pads, c.go_on);
    watch.ConsoleLine("How many worms do you want? (1-4)");
    watch.KeyTaken(static_cast<std::uint8_t>('0' + c.worms));
    watch.KeyTaken(' ');
    watch.ConsoleLine("What do you want the winning score to be?");
    watch.ConsoleLine("What is your name player 1? (up to 8 characters)");
    watch.GraphicsText("press any key to continue");
    EXPECT_EQ(robots.Answer(watch).has_value(), c.presses) << c.robots << " " << c.go_on;
    // Once only, when told so.
    if (c.go_on == 1) {
      EXPECT_FALSE(robots.Answer(watch).has_value());
    }
  }
}

// A round's first look: a cleared arena and player 1's start pixel.
void StartRound(Framebuffer& screen, robots::Point start) {
  screen.Clear();
  screen.Put(start.x, start.y, 15);
}

// The setup over, a round's first three looks, with a wall just ahead of
// where player 1's worm is once it is seen moving (heading right, its head
// at x + 2): the one key the robots sent, taken off `queue`, or nothing
// when they sent none or more.
std::optional<std::uint8_t> FirstTurn(Seats& seats, Framebuffer& screen, KeyQueue& queue) {
  seats.Over();
  const robots::Point start{300, 200};
  StartRound(screen, start);
  for (int y = 150; y < 250; ++y) screen.Put(start.x + 3, y, 2);
  seats.robots().Play(screen, seats.watch(), queue);  // the start pixel alone
  seats.robots().Play(screen, seats.watch(), queue);  // the first step drew it again
  screen.Put(start.x + 1, start.y, 15);
  seats.robots().Play(screen, seats.watch(), queue);
  if (queue.Size() != 1) return std::nullopt;
  return queue.Pop().code;
}

TEST(ComputerPlayers, SendOneKeyAtATimeAndNeverASecondWhileTheirOwnWaits) {
  PadClaims pads;
  Seats seats(1, pads);
  seats.AskCount(1, false);
  seats.Name(1);
  const auto keys = seats.Keys(false);
  Framebuffer screen;
  KeyQueue queue;
  const auto turn = FirstTurn(seats, screen, queue);
  ASSERT_TRUE(turn);
  EXPECT_TRUE(turn == keys[0] || turn == keys[1]);
  queue.Push(*turn);
  // Not taken yet (a key ahead of it, say): it waits, and no second comes.
  seats.robots().Play(screen, seats.watch(), queue);
  seats.robots().Play(screen, seats.watch(), queue);
  EXPECT_EQ(queue.Size(), 1u);
}

TEST(ComputerPlayers, PlayWithTheKeysARecordingBoundForThem) {
  // --again: the kept setup, played before the robot sits down, answered
  // its key questions with pad 2's codes. It plays with those.
  PadClaims pads;
  Seats seats(1, pads);
  seats.AskCount(1, false);
  seats.Line("What is your name player 1? (up to 8 characters)");
  for (const char c : std::string("CPU 1\r")) seats.Take(static_cast<std::uint8_t>(c));
  const std::uint8_t clockwise = PadCode(1, PadButton::kRight);
  const std::uint8_t counterclockwise = PadCode(1, PadButton::kLeft);
  seats.Line("Press key for clockwise rotation");
  seats.Take(clockwise);
  seats.Line("Press key for counterclockwise rotation");
  seats.Take(counterclockwise);
  EXPECT_TRUE(pads.Held(1));
  Framebuffer screen;
  KeyQueue queue;
  const auto turn = FirstTurn(seats, screen, queue);
  ASSERT_TRUE(turn);
  EXPECT_TRUE(turn == clockwise || turn == counterclockwise) << int(*turn);
}

TEST(ComputerPlayers, AKeyAlreadyWaitingMakesItTurnEarlier) {
  // With a person's key ahead of its own, its turn comes a tick late: it
  // sends it a tick sooner than with the queue empty.
  auto first_key_at = [](int waiting) {
    PadClaims pads;
    Seats seats(1, pads);
    seats.AskCount(1, false);
    seats.Name(1);
    seats.Keys(false);
    seats.Over();
    Framebuffer screen;
    const robots::Point start{300, 200};
    StartRound(screen, start);
    for (int y = 150; y < 250; ++y) screen.Put(start.x + 8, y, 2);
    for (int tick = 0; tick < 8; ++tick) {
      KeyQueue queue;
      for (int i = 0; i < waiting; ++i) queue.Push('z');
      seats.robots().Play(screen, seats.watch(), queue);
      if (queue.Size() > static_cast<std::size_t>(waiting)) return tick;
      // Straight on: the game draws the cell the head leaves.
      if (tick >= 1) screen.Put(start.x + tick, start.y, 15);
    }
    return -1;
  };
  const int alone = first_key_at(0);
  ASSERT_GT(alone, 0);
  EXPECT_EQ(first_key_at(1), alone - 1);
}

struct LevelCase {
  const char* text;
  bool ok;
  std::vector<settings::ComputerLevel> levels;
};

// Whether only robots are left alive in the round, as they see it: the
// person's worm is alive until it stops drawing, and a new round starts
// them all alive again.
TEST(ComputerPlayers, SeeWhenOnlyTheyAreLeftAlive) {
  PadClaims pads;
  Seats seats(1, pads);
  seats.AskCount(2, false);
  seats.Line("What is your name player 1? (up to 8 characters)");
  seats.Take('A');
  seats.Take(kEnter);
  seats.Line("Press key for clockwise rotation");
  seats.Take('d');
  seats.Line("Press key for counterclockwise rotation");
  seats.Take('a');
  seats.Line("press v. If you wish to simply continue, press any other key");
  seats.Take('n');
  seats.Name(2);
  seats.Keys(false);
  seats.Over();
  Framebuffer screen;
  KeyQueue queue;
  auto look = [&] {
    seats.robots().Play(screen, seats.watch(), queue);
    queue.Clear();
    return seats.robots().OnlyTheyLive();
  };
  auto start = [&] {
    screen.Clear();
    screen.Put(100, 100, 15);
    screen.Put(400, 300, 14);
  };
  start();
  EXPECT_FALSE(look());
  EXPECT_FALSE(look());  // each first step draws its start cell again
  screen.Put(101, 100, 15);
  screen.Put(401, 300, 14);
  EXPECT_FALSE(look());
  screen.Put(402, 300, 14);  // the person's worm drew nothing: dead
  EXPECT_TRUE(look());
  screen.Put(403, 300, 14);
  EXPECT_TRUE(look());
  start();
  EXPECT_FALSE(look());
}

TEST(ComputerPlayers, LevelsAreNamedOneForAllOrOneASeat) {
  using L = settings::ComputerLevel;
  const settings::Setting* setting = settings::Find("computer-level");
  ASSERT_NE(setting, nullptr);
  for (const LevelCase& c :
       {LevelCase{"easy", true, {L::kEasy}}, LevelCase{"hard,easy", true, {L::kHard, L::kEasy}},
        LevelCase{"good,good,good,good", true, {L::kGood, L::kGood, L::kGood, L::kGood}},
        LevelCase{"good,good,good,good,good", false, {}}, LevelCase{"hard,", false, {}},
        LevelCase{"", false, {}}, LevelCase{"expert,easy", true, {L::kExpert, L::kEasy}},
        LevelCase{"master", false, {}}}) {
    settings::Settings into;
    EXPECT_EQ(settings::Apply(*setting, c.text, into) == std::nullopt, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(into.computer_levels, c.levels) << c.text;
      EXPECT_EQ(setting->format(into), c.text);
    }
  }
  const settings::Setting* players = settings::Find("computer-players");
  ASSERT_NE(players, nullptr);
  for (const auto& [text, ok] : std::vector<std::pair<const char*, bool>>{
           {"0", true}, {"4", true}, {"5", false}, {"-1", false}, {"two", false}}) {
    settings::Settings into;
    EXPECT_EQ(settings::Apply(*players, text, into) == std::nullopt, ok) << text;
  }
}

}  // namespace
}  // namespace platform
