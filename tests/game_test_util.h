// SPDX-License-Identifier: GPL-2.0-or-later
//
// Helpers shared by the game's tests: expected screens built from the same
// 8 x 8 font the game draws with, recordings written as text, and matches set
// up by hand for playing single rounds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arena/occupancy.h"
#include "arena/worm.h"
#include "match/match.h"
#include "match/round.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/screen/bitmap_font.h"
#include "platform/screen/framebuffer.h"
#include "platform/session/session.h"
#include "players/controls.h"
#include "presentation/opening.h"

namespace worm_test {

using platform::Framebuffer;

inline constexpr int kConsoleColour = 7;
inline constexpr int kConsoleLine = 12;

// Draws `text` as the game's 8 x 8 text would be drawn.
inline void AddText(Framebuffer& fb, int x, int y, std::string_view text, int colour) {
  platform::DrawBitmapText(fb, x, y, text, 1, colour);
}

// Pixel for pixel; on a difference, says how many pixels differ and where the
// first few are.
inline ::testing::AssertionResult SameScreen(const Framebuffer& actual, const Framebuffer& expected,
                                             int x0 = 0, int y0 = 0, int x1 = platform::kWidth - 1,
                                             int y1 = platform::kHeight - 1) {
  int differ = 0;
  std::string where;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (actual.At(x, y) == expected.At(x, y)) continue;
      if (++differ <= 5) {
        where += " (" + std::to_string(x) + "," + std::to_string(y) +
                 "): " + std::to_string(actual.At(x, y)) + " not " +
                 std::to_string(expected.At(x, y));
      }
    }
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differ << " pixels differ;" << where;
}

// The 8-pixel-high box of `text` at (x, y) shows exactly that text in
// `colour` on black.
inline ::testing::AssertionResult ShowsText(const Framebuffer& fb, int x, int y,
                                            std::string_view text, int colour) {
  Framebuffer expected;
  expected.Clear();
  AddText(expected, x, y, text, colour);
  return SameScreen(fb, expected, x, y, x + 8 * static_cast<int>(text.size()) - 1, y + 7)
         << " for \"" << text << "\" at (" << x << "," << y << ")";
}

// Pixels of `colour` within the rectangle.
inline int CountColour(const Framebuffer& fb, int colour, int x0 = 0, int y0 = 0,
                       int x1 = platform::kWidth - 1, int y1 = platform::kHeight - 1) {
  int count = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) count += fb.At(x, y) == colour;
  }
  return count;
}

// The 12-pixel console line at `y` shows exactly `text` and nothing else.
inline bool LineShows(const Framebuffer& fb, int y, std::string_view text) {
  for (int row = 0; row < kConsoleLine; ++row) {
    for (int x = 0; x < platform::kWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(x / 8);
      bool set = false;
      if (row < 8 && i < text.size() && static_cast<unsigned char>(text[i]) >= 32) {
        set = platform::Glyph8x8(static_cast<std::uint8_t>(text[i]))[row] & (0x80 >> (x % 8));
      }
      if (fb.At(x, y + row) != (set ? kConsoleColour : 0)) return false;
    }
  }
  return true;
}

// The console lines on the screen, read back as text: each 12-pixel line is
// matched against the renderings of the setup texts and of `extra` (typed
// answers, say); a line that matches none reads "?", an empty one "".
// Trailing empty lines are left off.
inline std::vector<std::string> ReadConsole(const Framebuffer& fb,
                                            const std::vector<std::string>& extra = {}) {
  std::vector<std::string> candidates = {
      "How many worms do you want? (1-4)",
      "invalid input, try again",
      "You can either run the game in attack mode (press a)",
      "or standard mode (press any other key))",
      "What do you want the winning score to be?",
      "Press key for clockwise rotation",
      "Press key for counterclockwise rotation",
      "Press your firing key.",
      "That key has already been taken",
      "That key has been reserved as the game's quitting key",
      "That key has been predefined as the game's quitting key",
      "That key is the game's predefined quitting key",
      "If you wish to reenter the keys for this worm",
      "press v. If you wish to simply continue, press any other key",
  };
  for (int a = 1; a <= 4; ++a) {
    candidates.push_back("What is your name player " + std::to_string(a) +
                         "? (up to 8 characters)");
  }
  candidates.insert(candidates.end(), extra.begin(), extra.end());
  std::vector<std::string> lines;
  for (int y = 0; y + kConsoleLine <= platform::kHeight; y += kConsoleLine) {
    const int y1 = y + kConsoleLine - 1;
    if (CountColour(fb, 0, 0, y, platform::kWidth - 1, y1) == platform::kWidth * kConsoleLine) {
      lines.emplace_back();
      continue;
    }
    std::string found = "?";
    for (const std::string& text : candidates) {
      if (LineShows(fb, y, text)) {
        found = text;
        break;
      }
    }
    lines.push_back(found);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Cells of the interior that hold `code`.
inline int CountCells(int code) {
  int count = 0;
  for (int x = 5; x <= 634; ++x) {
    for (int y = 5; y <= 464; ++y) count += Screen[x][y] == code;
  }
  return count;
}

// Every wall cell holds the wall code.
inline ::testing::AssertionResult WallsWhole() {
  for (int x = 5; x <= 634; ++x) {
    if (Screen[x][4] != kWallCell || Screen[x][465] != kWallCell) {
      return ::testing::AssertionFailure() << "a wall cell of column " << x << " was emptied";
    }
  }
  for (int y = 5; y <= 464; ++y) {
    if (Screen[4][y] != kWallCell || Screen[635][y] != kWallCell) {
      return ::testing::AssertionFailure() << "a wall cell of row " << y << " was emptied";
    }
  }
  return ::testing::AssertionSuccess();
}

// Keys typed at the start, all at stamp 0: each character one key, '\r'
// for Enter. Key reads take them whatever their stamp.
inline std::string Typed(std::string_view keys) {
  std::string text;
  for (const char c : keys) {
    text += "0 " + std::to_string(static_cast<unsigned char>(c)) + "\n";
  }
  return text;
}

inline std::string KeyAt(std::int64_t stamp, int code) {
  return std::to_string(stamp) + " " + std::to_string(code) + "\n";
}

// How long the opening takes on the game clock, up to the title card's key.
inline std::int64_t OpeningMs() {
  static const std::int64_t ms = [] {
    const auto result = platform::RunHeadless(Typed(" "), [] {
      int driver = 0;
      int mode = 0;
      platform::initgraph(&driver, &mode, "");
      intro();
      picture();
      titlecard();
      platform::getch();  // the recording has run out: the run ends here
      return 0;
    });
    return result.clock;
  }();
  return ms;
}

// The game clock at the first tick of the first round of a run: the opening,
// then the banner's hold.
inline std::int64_t FirstRoundMs() { return OpeningMs() + 1000; }

// When tick `t` of a round that began at `start` reads its key.
inline std::int64_t TickMs(std::int64_t start, int numworms, int t) {
  return start + static_cast<std::int64_t>(t) * numworms * StepDelay(numworms);
}

// Worm a's keys in the hand-made matches: clockwise, counterclockwise, fire.
inline constexpr char kKeys[5][3] = {
    {}, {'d', 'a', 's'}, {'l', 'j', 'k'}, {'c', 'z', 'x'}, {'m', 'b', 'n'}};
inline constexpr int kColours[5] = {0, 15, 14, 3, 5};

// A match as registration would leave it, with worms named W1 to W4.
inline Match MakeMatch(int numworms, int mode = kStandardMode, int winscore = 100) {
  Match match;
  match.numworms = numworms;
  match.mode = mode;
  match.winscore = winscore;
  for (int a = 1; a <= numworms; ++a) {
    match.Worm[a] = std::make_unique<TWorm>();
    TWorm& worm = *match.Worm[a];
    const std::string name = "W" + std::to_string(a);
    std::memcpy(worm.Name, name.c_str(), name.size() + 1);
    worm.clockwise = kKeys[a][0];
    worm.counterclockwise = kKeys[a][1];
    worm.trigger = kKeys[a][2];
    worm.SetColour(static_cast<std::int16_t>(kColours[a]));
  }
  return match;
}

struct Start {
  int x;
  int y;
  std::int16_t direction;
};

// Replaces the random start cells of a set-up round with the given ones:
// the interior emptied in the map and on the screen, each worm drawn and
// marked as GetStart would.
inline void PlaceWorms(Match& match, std::initializer_list<Start> starts) {
  for (int x = 5; x <= 634; ++x) {
    for (int y = 5; y <= 464; ++y) {
      Screen[x][y] = kEmptyCell;
      platform::putpixel(x, y, 0);
    }
  }
  int a = 1;
  for (const Start& start : starts) {
    TWorm& worm = *match.Worm[a];
    worm.x = static_cast<std::int16_t>(start.x);
    worm.y = static_cast<std::int16_t>(start.y);
    worm.direction = start.direction;
    platform::putpixel(worm.x, worm.y, worm.colour);
    Screen[worm.x][worm.y] = static_cast<std::int8_t>(a);
    ++a;
  }
}

// Blank map and taken-keys table, as a run starts with.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearScreenMap();
    ResetControls();
  }
};

}  // namespace worm_test
