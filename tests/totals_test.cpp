// SPDX-License-Identifier: GPL-2.0-or-later
//
// The match's totals for the terminal, kept from the graphics text the game
// draws: the rounds' banners, the names on the status row and the awards.
#include "platform/session/totals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "match/game.h"
#include "platform/session/session.h"

namespace platform {
namespace {

struct Drawn {
  int x, y;
  std::string text;
};

// A round of two or three worms as the game draws it.
std::vector<Drawn> Round(std::vector<std::string> names, std::vector<Drawn> awards,
                         const char* banner = "GET READY") {
  std::vector<Drawn> drawn{{260, 200, banner}};
  for (std::size_t a = 0; a < names.size(); ++a) {
    drawn.push_back({static_cast<int>(100 * a), 470, names[a]});
  }
  drawn.insert(drawn.end(), awards.begin(), awards.end());
  return drawn;
}

std::optional<std::string> LineOf(const std::vector<std::vector<Drawn>>& rounds,
                                  std::vector<Drawn> before = {}) {
  MatchTotals totals;
  for (const Drawn& d : before) totals.GraphicsText(d.x, d.y, d.text);
  for (const auto& round : rounds) {
    for (const Drawn& d : round) totals.GraphicsText(d.x, d.y, d.text);
  }
  return totals.Line();
}

TEST(MatchTotals, AddTheAwardsOfEveryRoundBestFirst) {
  struct Case {
    const char* what;
    std::vector<std::vector<Drawn>> rounds;
    std::optional<std::string> line;
  };
  const std::vector<std::string> two{"Ann", "Bob"};
  const std::vector<std::string> three{"Ann", "Bob", "Cy"};
  const Case cases[] = {
      {"no round yet", {}, std::nullopt},
      {"one round", {Round(two, {{170, 470, "+1"}, {70, 470, "+2"}})}, "Totals: Ann 2, Bob 1"},
      {"equal totals in seat order",
       {Round(two, {{70, 470, "+1"}, {170, 470, "+2"}}),
        Round(two, {{170, 470, "+1"}, {70, 470, "+2"}})},
       "Totals: Ann 3, Bob 3"},
      // Cy dies first; then Ann runs into the cell where Cy's head was: the
      // game draws Ann's award in Cy's slot too, and Cy gains nothing.
      {"a head-on award in the slot of a worm already dead",
       {Round(three, {{270, 470, "+1"}, {70, 470, "+2"}, {270, 470, "+2"}, {170, 470, "+3"}})},
       "Totals: Bob 3, Ann 2, Cy 1"},
      {"a sudden death round counts as any",
       {Round(two, {{70, 470, "+1"}, {170, 470, "+2"}}),
        Round(two, {{70, 470, "+1"}, {170, 470, "+2"}}, "GET READY FOR SUDDEN DEATH O.T.")},
       "Totals: Bob 4, Ann 2"},
      {"the survivor's name beside \"nice work\" is no worm's",
       {Round(two,
              {{70, 470, "+1"}, {170, 470, "+2"}, {470, 470, "nice work"}, {550, 470, "Bob"}})},
       "Totals: Bob 2, Ann 1"},
      {"a name of control bytes, as a guest may send",
       {Round({"\x1b]0;x", ""}, {{70, 470, "+1"}, {170, 470, "+2"}})},
       "Totals: player 2 2, ?]0;x 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(LineOf(c.rounds), c.line) << c.what;
  // The opening's text on the status row, before any round, is nobody's.
  EXPECT_EQ(LineOf({Round(two, {{70, 470, "+1"}})}, {{0, 470, "Zed"}, {70, 470, "+9"}}),
            "Totals: Ann 1, Bob 0");
}

// A whole match of two computer players, headless: one line after the
// closing screen, the victor first with the winning score or more.
TEST(MatchTotals, TheLineEndsAWholeMatch) {
  const std::string path = ::testing::TempDir() + "worm_totals_" + std::to_string(getpid());
  std::ofstream(path) << "0 32\n0 50\n0 32\n0 120\n0 51\n0 13\n";  // two worms, to 3
  const char* argv[] = {"worm",      "--headless", "--computer", "2", "--computer-level",
                        "easy,hard", "--replay",   path.c_str()};
  ::testing::internal::CaptureStdout();
  const int status = RunProgram(8, argv, WormMain);
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::remove(path.c_str());
  ASSERT_EQ(status, 0);
  int first = 0;
  int second = 0;
  char first_seat = 0;
  char second_seat = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "Totals: CPU %c %d, CPU %c %d\n", &first_seat, &first,
                        &second_seat, &second),
            4)
      << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  EXPECT_NE(first_seat, second_seat);
  EXPECT_GE(first, 3);
  EXPECT_GT(first, second);
}

}  // namespace
}  // namespace platform
