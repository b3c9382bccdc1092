// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/jhf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace platform {
namespace {

using Stroke = std::vector<JhfPoint>;

// Columns are five for the glyph number, three for the pair count, then letter pairs. The first
// pair holds the left and right edges and is counted too, so 1JZ is a blank glyph. Codes follow
// file order from space on: both glyphs here are numbered 12345.
TEST(ParseJhf, ReadsEdgesStrokesAndPenLifts) {
  // The exclamation mark of the simplex font, after a space.
  const auto font = ParseJhf("12345  1JZ\n12345  9MWRFRT RRYQZR[SZRY\n");
  ASSERT_TRUE(font);
  EXPECT_EQ((*font)[' '].width, 16);
  EXPECT_TRUE((*font)[' '].strokes.empty());
  const JhfGlyph& bang = (*font)['!'];
  EXPECT_EQ(bang.width, 10);
  ASSERT_EQ(bang.strokes.size(), 2u);
  // x counts from the left edge and y upwards from '[': with edge M, RF gives 82 - 77 = 5 and 91 -
  // 70 = 21. A space followed by R lifts the pen.
  EXPECT_EQ(bang.strokes[0], (Stroke{{5, 21}, {5, 7}}));
  EXPECT_EQ(bang.strokes[1], (Stroke{{5, 2}, {4, 1}, {5, 0}, {6, 1}, {5, 2}}));
  EXPECT_EQ((*font)['"'].width, 0);
}

TEST(ParseJhf, JoinsAGlyphThatGoesOnOverTheNextLine) {
  const auto whole = ParseJhf("12345  9MWRFRT RRYQZR[SZRY\n");
  // Five of the nine counted pairs stand before the break.
  const auto wrapped = ParseJhf("12345  9MWRFRT RRY\r\nQZR[SZRY\r\n\n");
  ASSERT_TRUE(whole && wrapped);
  EXPECT_EQ((*whole)[' '].strokes, (*wrapped)[' '].strokes);
  EXPECT_EQ((*whole)[' '].width, (*wrapped)[' '].width);
}

TEST(ParseJhf, RefusesAMalformedFile) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"blank lines only", "\n\n"},
      {"a line too short", "12345  1J\n"},
      {"no glyph number", "abcde  1JZ\n"},
      {"no pair count", "12345 xx1JZ\n"},
      {"no pairs at all", "12345  0\n"},
      {"fewer pairs than counted", "12345  3JZRF\n"},
      {"more pairs than counted", "12345  1JZRF\n"},
      {"right edge left of the left", "12345  1ZJ\n"},
      {"a control character", "12345  2JZ\tF\n"},
      {"a byte past ASCII", "12345  2JZR\xC3\n"},
      {"more glyphs than codes",
       [] {
         std::string text;
         // Starting at 32, 224 glyphs reach code 255; the 225th would need 256.
         for (int i = 0; i < 225; ++i) text += "12345  1JZ\n";
         return text;
       }()},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseJhf(c.text)) << c.what;
}

TEST(ParseJhf, ReadsTheWholeDebianFont) {
  std::ifstream file("/usr/share/hershey-fonts/futural.jhf", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  const auto font = ParseJhf(text.str());
  // If the font is not installed, the text stays empty, ParseJhf refuses it and the test stops
  // here.
  ASSERT_TRUE(font);
  // Every printable character has its glyph, and the font ends there.
  for (int c = '!'; c <= '~'; ++c) EXPECT_FALSE((*font)[c].strokes.empty()) << c;
  EXPECT_TRUE((*font)[128].strokes.empty());
  EXPECT_EQ((*font)['A'].width, 18);
}

}  // namespace
}  // namespace platform
