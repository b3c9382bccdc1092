// SPDX-License-Identifier: GPL-2.0-or-later
//
// The console services: the generator, key reads against a replay, the
// console lines and the typed-line editing.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/graphics.h"
#include "platform/screen/bitmap_font.h"
#include "platform/session/session.h"

namespace platform {
namespace {

// Does the screen show `text` in font 0 at (x, y) in `colour`, set bits only?
bool ShowsText(const Framebuffer& fb, int x, int y, std::string_view text, int colour) {
  // Text starts at (x, y) and each character takes a cell 8 pixels wide, so character 2 is looked
  // for from x + 16. An empty text matches at once.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast keeps a character above 127 from becoming a negative code.
    const std::uint8_t* rows = Glyph8x8(static_cast<std::uint8_t>(text[i]));
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        // The highest bit is the leftmost pixel: column 0 tests 0x80, column 3 tests 0x10.
        const bool set = rows[r] & (0x80 >> c);
        const int got = fb.At(x + 8 * static_cast<int>(i) + c, y + r);
        // A clear bit must read 0, so old drawing left inside a cell fails the match just as a
        // missing pixel does.
        if (got != (set ? colour : 0)) return false;
      }
    }
  }
  return true;
}

// Makes a recording with one key to a line, each stamped 0 and so due at once: "A\r" becomes "0
// 65\n0 13\n". Taking a string_view lets a zero code stand among the keys.
std::string Keys(std::string_view typed) {
  std::string recording;
  for (const char c : typed)
    recording += "0 " + std::to_string(static_cast<std::uint8_t>(c)) + "\n";
  return recording;
}

TEST(Random, IsTheGamesOwnGenerator) {
  ScopedHeadless session;
  EXPECT_EQ(platform::rand(), 346);
  EXPECT_EQ(platform::rand(), 130);
}

// A plain remainder would give 346 % 319 = 27. The 3 agrees with scaling instead: 346 * 319 /
// 32768 is 3.37, cut to 3.
TEST(Random, FirstStartColumnComesFrom346) {
  ScopedHeadless session;
  EXPECT_EQ(random(319), 3);
  // The result stays below the bound, so a bound of 1 leaves only 0.
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(random(1), 0);
    const int r = random(2);
    EXPECT_TRUE(r == 0 || r == 1);
  }
}

TEST(Random, EverySessionStartsFromTheSameState) {
  int first = 0;
  {
    // The inner block ends this session before the next one begins.
    ScopedHeadless session;
    first = random(1000);
  }
  ScopedHeadless session;
  EXPECT_EQ(random(1000), first);
}

TEST(Keys, ReplayedKeyWaitsUntilTheClockReachesItsStamp) {
  ScopedHeadless session("0 65\n50 66\n");
  EXPECT_TRUE(kbhit());
  EXPECT_EQ(getch(), 65);
  EXPECT_FALSE(kbhit());
  // The clock moves to 30, still short of the second key's stamp of 50.
  delay(30);
  EXPECT_FALSE(kbhit());
  // 30 + 20 is exactly 50: a stamp equal to the clock counts as reached.
  delay(20);
  EXPECT_EQ(gameclock(), 50);
  EXPECT_TRUE(kbhit());
  EXPECT_TRUE(kbhit());  // the key stays for getch
  EXPECT_EQ(getch(), 66);
}

TEST(Keys, GetchTakesTheNextKeyWhateverItsStampAndLeavesTheClock) {
  ScopedHeadless session("9000 7\n");
  EXPECT_FALSE(kbhit());
  EXPECT_EQ(getch(), 7);
  EXPECT_EQ(gameclock(), 0);
}

// Run with a recording of a single key, so the second getch ends the run. The 5 it would return
// differs from the status of 0 that the test expects, and the pixel would show as well if the run
// went on.
int ReadThreeKeys() {
  int driver = 0, mode = 0;
  initgraph(&driver, &mode, "");
  getch();
  getch();
  putpixel(1, 1, 4);  // not reached: the second read finds nothing
  return 5;
}

TEST(Keys, AReadAfterTheRecordingRanOutEndsTheHeadlessRun) {
  const HeadlessResult result = RunHeadless("0 1\n", ReadThreeKeys);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.screen.At(1, 1), 0);
}

// Rows of text are 12 pixels apart, so the second line starts at y = 12.
TEST(Console, LinesGoDownFromTheTopLeftInLightGrey) {
  ScopedHeadless session;
  writeline("How many worms?");
  writeline("1");
  EXPECT_TRUE(ShowsText(session.screen(), 0, 0, "How many worms?", 7));
  EXPECT_TRUE(ShowsText(session.screen(), 0, 12, "1", 7));
}

TEST(Console, ALineThatWouldPassTheBottomScrollsTheScreenFirst) {
  ScopedHeadless session;
  putpixel(600, 20, 14);  // drawn graphics scroll with the text
  // Forty rows of 12 pixels fill 480, the last starting at 39 * 12 = 468. Nothing has scrolled
  // yet, so the pixel is still at y = 20.
  for (int i = 0; i < 40; ++i) writeline("line " + std::to_string(i));
  EXPECT_TRUE(ShowsText(session.screen(), 0, 468, "line 39", 7));
  EXPECT_EQ(session.screen().At(600, 20), 14);
  writeline("line 40");
  EXPECT_TRUE(ShowsText(session.screen(), 0, 468, "line 40", 7));
  EXPECT_TRUE(ShowsText(session.screen(), 0, 456, "line 39", 7));
  EXPECT_TRUE(ShowsText(session.screen(), 0, 0, "line 1 ", 7));
  EXPECT_EQ(session.screen().At(600, 8), 14);
}

TEST(Console, ControlCodesAreNotShown) {
  ScopedHeadless session;
  writeline(std::string(1, '\r'));
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) EXPECT_EQ(session.screen().At(x, y), 0);
}

TEST(TypedLine, EchoesAndEditsAsTyped) {
  ScopedHeadless session(Keys("Abx\bc\r"));
  writeline("What is your name?");
  EXPECT_EQ(readline(), "Abc");
  // The c stands where the x was typed. Since clear bits must read 0, this also shows that the x
  // was wiped and not drawn over.
  EXPECT_TRUE(ShowsText(session.screen(), 0, 12, "Abc", 7));
  writeline("next");
  EXPECT_TRUE(ShowsText(session.screen(), 0, 24, "next", 7));
}

// The zero is added as a separate char because a literal turned into a string would end at it.
// Escape and Tab leave nothing in the line either, so only the Z remains.
TEST(TypedLine, BackspaceOnAnEmptyLineAndExtendedKeysAreIgnored) {
  // Left arrow is 0 then 75 ('K'): neither code is typed.
  ScopedHeadless session(Keys(std::string("\b\b") + '\0' + "KZ\x1b\t\r"));
  EXPECT_EQ(readline(), "Z");
}

TEST(TypedLine, KeepsAtMostTheLimitAndDropsTheRest) {
  ScopedHeadless session(Keys("abcdefghij\rnext\r"));
  // The keys from e to j are still read up to Enter, though none is kept.
  EXPECT_EQ(readline(4), "abcd");
  EXPECT_EQ(readline(), "next");  // the dropped rest never answers the next question
}

TEST(TypedInteger, TakesTheNumberAtTheStartOfALine) {
  struct Case {
    std::string typed;
    std::optional<int> value;
  };
  // An empty value means that no number was read: the line starts with none, or it lies outside
  // -32768 to 32767. Blank lines are passed over until one has something on it, as in the case
  // that gives 9.
  const Case cases[] = {
      {"42\r", 42},          {"  -7 points\r", -7}, {"+12\r", 12},   {"\r   \r9\r", 9},
      {"-32768\r", -32768},  {"32767\r", 32767},    {"32768\r", {}}, {"-32769\r", {}},
      {"99999999999\r", {}}, {"abc\r", {}},         {"-\r", {}},     {"x5\r", {}},
      {"007\r", 7},
  };
  for (const Case& c : cases) {
    // A new session for each case keeps keys left unread from reaching the next one.
    ScopedHeadless session(Keys(c.typed));
    EXPECT_EQ(readint(), c.value) << c.typed;
  }
}

}  // namespace
}  // namespace platform
