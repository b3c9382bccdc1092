// SPDX-License-Identifier: GPL-2.0-or-later
//
// The people's names by their worms at the start of the match, read from
// what the game draws and put over the picture for a while.
#include "platform/session/name_tags.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Start {
  std::string name;
  int x, y, colour;
};

// The first round's start as the game draws it: the banner, then the names
// on the status row, then one pixel of each worm's colour.
NameTags Drawn(const std::vector<Start>& starts, Framebuffer& screen) {
  NameTags tags;
  tags.GraphicsText(0, 470, "Zed");  // before any round: nobody's
  tags.GraphicsText(260, 200, "GET READY");
  for (std::size_t a = 0; a < starts.size(); ++a) {
    tags.GraphicsText(static_cast<int>(100 * a), 470, starts[a].name);
    screen.Put(starts[a].x, starts[a].y, static_cast<std::uint8_t>(starts[a].colour));
  }
  return tags;
}

TEST(NameTags, ThePeoplesNamesStandByTheirStartsForAWhile) {
  Framebuffer screen;
  NameTags tags =
      Drawn({{"Ann", 300, 200, 15}, {"CPU 2", 100, 100, 14}, {"Bo\x1b", 40, 8, 3}}, screen);
  std::vector<SurfaceWord> words{{"FAST", 600, 8, 14}};
  const auto people = [](int player) { return player != 2; };
  tags.InPlay(screen, 17000, people, words);
  // Above Ann's cell; near the top wall, below Bo's; the computer's none.
  const std::vector<SurfaceWord> want{
      {"FAST", 600, 8, 14}, {"Ann", 288, 186, 15}, {"Bo?", 28, 14, 3}};
  EXPECT_EQ(words, want);
  // Shown once: later rounds and reads add nothing.
  tags.GraphicsText(260, 200, "GET READY");
  tags.InPlay(screen, 17000 + NameTags::kShownMs - 1, people, words);
  EXPECT_EQ(words, want);
  tags.InPlay(screen, 17000 + NameTags::kShownMs, people, words);
  EXPECT_EQ(words, (std::vector<SurfaceWord>{{"FAST", 600, 8, 14}}));

  // A round over sooner: the question after it takes them away.
  Framebuffer again;
  NameTags short_round = Drawn({{"Ann", 300, 200, 15}}, again);
  std::vector<SurfaceWord> shown;
  short_round.InPlay(again, 0, people, shown);
  ASSERT_EQ(shown.size(), 1u);
  short_round.Asked(shown);
  EXPECT_TRUE(shown.empty());
}

TEST(NameTags, AWormNotAloneInItsColourHasNoName) {
  Framebuffer screen;
  NameTags tags = Drawn({{"Ann", 300, 200, 15}}, screen);
  screen.Put(301, 200, 15);  // not a start cell alone
  std::vector<SurfaceWord> words;
  tags.InPlay(
      screen, 0, [](int) { return true; }, words);
  EXPECT_TRUE(words.empty());
}

}  // namespace
}  // namespace platform
