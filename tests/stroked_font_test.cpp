// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/stroked_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen/framebuffer.h"

namespace {

using platform::Framebuffer;
using platform::kHeight;
using platform::kWidth;
using platform::LoadStrokedFont;
using platform::StrokedFont;

// Loads the stroked font from its Debian directory, draws text into off-screen framebuffers and
// checks the pixels that come out. Loading is tried with good, absent and malformed files. The
// layout tests mostly reduce a drawing to the smallest box round its non-black pixels and compare
// its edges with where the text was asked to go. The erasing tests look at whole screens, where a
// single leftover pixel is a failure. The font must be installed here, or the fixture stops its
// tests before they draw.
const std::string kDebianFontDir = "/usr/share/hershey-fonts";

// The edges are inclusive, hence the + 1: a single lit pixel at column 5 has left = right = 5 and
// a width of 1.
struct Box {
  int left, top, right, bottom;
  [[nodiscard]] int Width() const { return right - left + 1; }
  [[nodiscard]] int Height() const { return bottom - top + 1; }
};

std::optional<Box> BoundingBox(const Framebuffer& fb) {
  std::optional<Box> box;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (fb.At(x, y) == 0) continue;
      if (!box) box = Box{x, y, x, y};
      box->left = std::min(box->left, x);
      box->right = std::max(box->right, x);
      box->top = std::min(box->top, y);
      box->bottom = std::max(box->bottom, y);
    }
  }
  return box;
}

bool AllBlack(const Framebuffer& fb) {
  return std::ranges::all_of(fb.Pixels(), [](std::uint8_t p) { return p == 0; });
}

std::unique_ptr<StrokedFont> DebianFont() {
  const std::vector<std::string> dirs = {kDebianFontDir};
  return LoadStrokedFont(dirs);
}

class StrokedFontTest : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests use font_
  // without a null check.
  void SetUp() override {
    font_ = DebianFont();
    ASSERT_NE(font_, nullptr) << "futural.jhf not found in " << kDebianFontDir;
  }

  // The bounding box of `text` drawn alone on a black screen.
  std::optional<Box> Measure(int x, int y, std::string_view text, int size) const {
    auto fb = std::make_unique<Framebuffer>();
    font_->Draw(*fb, x, y, text, size, 4);
    return BoundingBox(*fb);
  }

  std::unique_ptr<StrokedFont> font_;
};

// ---------------------------------------------------------------- loading

TEST(LoadStrokedFontTest, LoadsFromTheDebianDirectory) { EXPECT_NE(DebianFont(), nullptr); }

TEST(LoadStrokedFontTest, NullWhenNoDirectoryHasTheFile) {
  const std::vector<std::string> none;
  EXPECT_EQ(LoadStrokedFont(none), nullptr);
  // The second directory exists but should hold no font file itself; the test further down keeps
  // its files in subfolders of it.
  const std::vector<std::string> missing = {"/nonexistent/fonts", testing::TempDir()};
  EXPECT_EQ(LoadStrokedFont(missing), nullptr);
}

TEST(LoadStrokedFontTest, TriesEachDirectoryInTurn) {
  const std::vector<std::string> dirs = {"/nonexistent/fonts", kDebianFontDir};
  EXPECT_NE(LoadStrokedFont(dirs), nullptr);
}

TEST(LoadStrokedFontTest, NullForAnEmptyOrHugeFileOrADirectoryOfThatName) {
  const std::filesystem::path root =
      std::filesystem::path(testing::TempDir()) / "stroked_font_test_dirs";
  // Clears what an interrupted run may have left: copy_file below throws if its target already
  // exists.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "empty");
  std::ofstream(root / "empty" / "futural.jhf").close();
  std::filesystem::create_directories(root / "folder" / "futural.jhf");
  // The real font followed by megabytes of blank lines, which on their own
  // would read as the font.
  std::filesystem::create_directories(root / "huge");
  std::filesystem::copy_file(kDebianFontDir + "/futural.jhf", root / "huge" / "futural.jhf");
  // 2 << 20 is 2,097,152 newlines, appended so that the real glyph data stays intact in front of
  // them.
  std::ofstream(root / "huge" / "futural.jhf", std::ios::app) << std::string(2 << 20, '\n');
  const std::vector<std::string> dirs = {(root / "empty").string(), (root / "folder").string(),
                                         (root / "huge").string()};
  // One call covers all three cases, because a single accepted file would make the result
  // non-null.
  EXPECT_EQ(LoadStrokedFont(dirs), nullptr);
  std::filesystem::remove_all(root);
}

// ---------------------------------------------------------------- layout

TEST_F(StrokedFontTest, TitleCardLinesFitTheScreenAndDoNotTouch) {
  const std::optional<Box> first = Measure(20, 270, "KROVA WORM VELDRIX", 9);
  const std::optional<Box> second = Measure(20, 300, "BY KELDRO, PRUNDEL, & OSKAV", 9);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->top, 270);
  EXPECT_EQ(second->top, 300);
  EXPECT_GE(first->left, 20);
  EXPECT_GE(second->left, 20);
  // A margin of a few pixels before the right edge.
  EXPECT_LE(first->right, kWidth - 1 - 3);
  // The last column is kWidth - 1, so this keeps three columns free; with the lower bound below,
  // the line must end within a band of ten columns.
  EXPECT_LE(second->right, kWidth - 1 - 3);
  // At least one black row between the lines.
  EXPECT_LT(first->bottom + 1, second->top);
  EXPECT_LE(second->bottom, kHeight - 1);
  // Not needlessly small: the longer line spans most of the screen.
  EXPECT_GE(second->right, kWidth - 1 - 12);
}

TEST_F(StrokedFontTest, VeldrixAtSizeTwelveFitsTheScreen) {
  const std::optional<Box> box = Measure(200, 300, "VELDRIX", 12);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->top, 300);
  EXPECT_GE(box->left, 200);
  EXPECT_LE(box->right, kWidth - 1);
  EXPECT_LE(box->bottom, kHeight - 1);
}

TEST_F(StrokedFontTest, KrovaGrowsWithEverySize) {
  std::optional<Box> previous;
  for (int size = 1; size <= 9; ++size) {
    SCOPED_TRACE(size);
    const std::optional<Box> box = Measure(40, 50, "KROVA", size);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->top, 50);
    EXPECT_GE(box->left, 40);
    // Size 1 has nothing to compare with. From size 2 on both dimensions must grow strictly, so
    // two sizes that rounded to the same height would fail.
    if (previous) {
      EXPECT_GT(box->Width(), previous->Width());
      EXPECT_GT(box->Height(), previous->Height());
    }
    previous = box;
  }
}

// y names the topmost inked row of the text at hand, not a fixed capital line, so "ace" and "and"
// drawn at the same y do not share a baseline.
TEST_F(StrokedFontTest, TopOfTheTallestGlyphLandsOnY) {
  // Lower case alone: the ascender of 'd' is as tall as a capital.
  EXPECT_EQ(Measure(10, 100, "and", 5)->top, 100);
  // Without ascenders the x-height is the top.
  EXPECT_EQ(Measure(10, 100, "ace", 5)->top, 100);
  // A bracket reaches above the capitals.
  EXPECT_EQ(Measure(10, 100, "(A)", 5)->top, 100);
}

TEST_F(StrokedFontTest, TextRunsLeftToRight) {
  const std::optional<Box> a = Measure(100, 100, "A", 4);
  const std::optional<Box> aa = Measure(100, 100, "AA", 4);
  ASSERT_TRUE(a && aa);
  EXPECT_EQ(aa->left, a->left);
  // The second A must reach more than half a letter beyond the first: for a width of 11, more than
  // 5 columns, as the division rounds down.
  EXPECT_GT(aa->right, a->right + a->Width() / 2);
}

TEST_F(StrokedFontTest, CharactersWithoutGlyphsAdvanceLikeASpace) {
  auto spaced = std::make_unique<Framebuffer>();
  font_->Draw(*spaced, 50, 60, "A B", 6, 15);
  // The literals are split because a hex escape takes in every hex digit after it, and B is one:
  // \x01B would be read as a single character.
  for (const std::string_view text : {"A\x01"
                                      "B",
                                      "A\x7f"
                                      "B",
                                      "A\xc8"
                                      "B"}) {
    auto fb = std::make_unique<Framebuffer>();
    font_->Draw(*fb, 50, 60, text, 6, 15);
    EXPECT_TRUE(std::ranges::equal(fb->Pixels(), spaced->Pixels()));
  }
}

// ---------------------------------------------------------------- erasing

TEST_F(StrokedFontTest, DrawingAgainInBlackErases) {
  const std::vector<std::string_view> texts = {"KROVA", "VELDRIX", "KROVA WORM VELDRIX",
                                               "BY KELDRO, PRUNDEL, & OSKAV", "+12 -7 (x)"};
  for (int size = 1; size <= 12; ++size) {
    for (const std::string_view text : texts) {
      SCOPED_TRACE(testing::Message() << text << " at size " << size);
      auto fb = std::make_unique<Framebuffer>();
      font_->Draw(*fb, 37, 91, text, size, 9);
      // Without this check a font that drew nothing would pass the test.
      ASSERT_FALSE(AllBlack(*fb));
      font_->Draw(*fb, 37, 91, text, size, 0);
      EXPECT_TRUE(AllBlack(*fb));
    }
  }
}

TEST_F(StrokedFontTest, TheIntroLeavesOnlyTheLargestWord) {
  // Write 2 draws the new size, write 3 erases the previous one, and write 4
  // mends the new word: only the new word is left.
  for (int size = 2; size <= 9; ++size) {
    auto fb = std::make_unique<Framebuffer>();
    // Each word's colour is its size, so a leftover of the old word cannot pass for the new one:
    // at size 9 the old word has colour 8. The loop starts at 2 because size 0 draws nothing to
    // erase.
    font_->Draw(*fb, 40, 50, "KROVA", size - 1, size - 1);
    font_->Draw(*fb, 40, 50, "KROVA", size, size);
    font_->Draw(*fb, 40, 50, "KROVA", size - 1, 0);
    font_->Draw(*fb, 40, 50, "KROVA", size, size);
    auto alone = std::make_unique<Framebuffer>();
    font_->Draw(*alone, 40, 50, "KROVA", size, size);
    EXPECT_TRUE(std::ranges::equal(fb->Pixels(), alone->Pixels())) << size;
  }
}

TEST_F(StrokedFontTest, SizesBelowOneAndBlankTextDrawNothing) {
  auto fb = std::make_unique<Framebuffer>();
  // Uses up any dirty mark the new framebuffer starts with, so that the reading at the end speaks
  // only of the draws between.
  fb->TakeDirty();
  for (const int size : {0, -1, -2, -100}) font_->Draw(*fb, 40, 50, "KROVA", size, 15);
  font_->Draw(*fb, 40, 50, "", 9, 15);
  font_->Draw(*fb, 40, 50, "   \x01", 9, 15);
  EXPECT_FALSE(fb->TakeDirty());
  EXPECT_TRUE(AllBlack(*fb));
}

TEST_F(StrokedFontTest, TextPastTheEdgesIsClipped) {
  auto fb = std::make_unique<Framebuffer>();
  font_->Draw(*fb, 600, 460, "WORM", 12, 15);
  const std::optional<Box> box = BoundingBox(*fb);
  ASSERT_TRUE(box);
  // A pixel that ran past the right edge and wrapped round to the next row would show up here as a
  // small x.
  EXPECT_GE(box->left, 600);
  EXPECT_GE(box->top, 460);
}

}  // namespace
