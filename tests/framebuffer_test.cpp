// SPDX-License-Identifier: GPL-2.0-or-later
//
// What the screen remembers of the drawing since a window last showed it.
#include "platform/screen/framebuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/screen/raster.h"

namespace {

using platform::Framebuffer;
using platform::kHeight;
using platform::kWidth;

// A fresh screen with nothing waiting to be shown.
std::unique_ptr<Framebuffer> Shown() {
  // A new screen starts with every row marked, so those marks are taken first. Otherwise the tests
  // could not tell their own drawing from them.
  auto fb = std::make_unique<Framebuffer>();
  fb->TakeDirty();
  return fb;
}

// The rows marked as drawn on.
std::vector<int> Drawn(const Framebuffer& fb) {
  // Rows come out in ascending order whatever the order of drawing, so tests can compare against a
  // plain sorted list.
  std::vector<int> rows;
  const auto marks = fb.DrawnRows();
  for (int y = 0; y < kHeight; ++y) {
    if (marks[static_cast<std::size_t>(y)] != 0) rows.push_back(y);
  }
  return rows;
}

std::vector<int> AllRows() {
  std::vector<int> rows(kHeight);
  for (int y = 0; y < kHeight; ++y) rows[static_cast<std::size_t>(y)] = y;
  return rows;
}

TEST(FramebufferDrawn, ANewScreenIsToBeShownWhole) {
  const auto fb = std::make_unique<Framebuffer>();
  EXPECT_TRUE(fb->Dirty());
  EXPECT_EQ(Drawn(*fb), AllRows());
}

TEST(FramebufferDrawn, NothingIsLeftOnceTaken) {
  auto fb = std::make_unique<Framebuffer>();
  fb->Put(5, 5, 3);
  EXPECT_TRUE(fb->TakeDirty());
  EXPECT_FALSE(fb->Dirty());
  EXPECT_EQ(Drawn(*fb), std::vector<int>{});
  // The result tells whether anything was waiting, so a second call with no drawing between gives
  // false.
  EXPECT_FALSE(fb->TakeDirty());
}

TEST(FramebufferDrawn, APixelMarksItsRowAlone) {
  const auto fb = Shown();
  fb->Put(37, 100, 14);
  EXPECT_TRUE(fb->Dirty());
  EXPECT_EQ(Drawn(*fb), std::vector<int>{100});
  // Once taken, the next drawing starts afresh.
  fb->TakeDirty();
  fb->Put(600, 0, 1);
  fb->Put(0, kHeight - 1, 1);
  EXPECT_EQ(Drawn(*fb), (std::vector<int>{0, kHeight - 1}));
}

TEST(FramebufferDrawn, LinesMarkTheRowsTheyCross) {
  const auto fb = Shown();
  platform::raster::Line(*fb, 0, 50, kWidth - 1, 50, 7);
  // Both end points count: 200 to 203 marks four rows, while the level line above marks just one.
  platform::raster::Line(*fb, 300, 200, 300, 203, 7);
  EXPECT_EQ(Drawn(*fb), (std::vector<int>{50, 200, 201, 202, 203}));
}

TEST(FramebufferDrawn, PointsOffTheScreenMarkNothing) {
  const auto fb = Shown();
  // The first four points lie one step past each edge. Pixels are stored row by row, so an
  // unchecked (kWidth, 0) would land on (0, 1) and mark the wrong row.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {-1, 0}, {0, -1}, {kWidth, 0}, {0, kHeight}, {-1000, 5000}}) {
    fb->Put(x, y, 15);
  }
  EXPECT_FALSE(fb->Dirty());
  EXPECT_EQ(Drawn(*fb), std::vector<int>{});
}

TEST(FramebufferDrawn, ClearingAndScrollingMarkEveryRow) {
  auto fb = Shown();
  fb->Clear();
  EXPECT_TRUE(fb->Dirty());
  EXPECT_EQ(Drawn(*fb), AllRows());
  // Taking the marks here makes the scroll earn its own, instead of passing on those left by
  // Clear.
  fb->TakeDirty();
  fb->ScrollUp(12);
  EXPECT_TRUE(fb->Dirty());
  EXPECT_EQ(Drawn(*fb), AllRows());
}

TEST(FramebufferDrawn, EveryChangedPixelIsInAMarkedRow) {
  // Whatever draws, a pixel that now differs from the picture at the last
  // TakeDirty lies in a marked row.
  std::uint32_t s = 99;
  auto next = [&] {
    s = s * 1664525u + 1013904223u;
    // Dropping eight bits keeps the value below 2^24, so it is never negative as an int and the
    // remainders below stay in range.
    return static_cast<int>(s >> 8);
  };
  auto fb = std::make_unique<Framebuffer>();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The copy and the taking of the marks belong together, with no drawing between them, so that
    // both describe the same moment.
    const std::vector<std::uint8_t> before(fb->Pixels().begin(), fb->Pixels().end());
    fb->TakeDirty();
    for (int i = 0; i < 5; ++i) {
      // Positions run from -30 to 669 and -30 to 509, so shapes also start beyond all four edges
      // and get cut off.
      const int x = next() % 700 - 30;
      const int y = next() % 540 - 30;
      switch (next() % 4) {
        case 0:
          fb->Put(x, y, next());
          break;
        case 1:
          platform::raster::Line(*fb, x, y, next() % 700 - 30, next() % 540 - 30, next());
          break;
        case 2:
          platform::raster::FillEllipse(*fb, x, y, next() % 60, next() % 60, next(), next());
          break;
        default:
          // A scroll marks every row and would hide a mark missed by another call in the same
          // round, so it runs in only about one in eight of these cases.
          if (next() % 8 == 0) fb->ScrollUp(next() % 40);
          break;
      }
    }
    const auto marks = fb->DrawnRows();
    const auto after = fb->Pixels();
    for (std::size_t i = 0; i < after.size(); ++i) {
      // The check goes one way: a marked row may be unchanged, as when a pixel is drawn in the
      // colour it had. Pixel 64037 belongs to row 100, column 37.
      if (after[i] == before[i]) continue;
      ASSERT_NE(marks[i / kWidth], 0) << "pixel (" << i % kWidth << ", " << i / kWidth << ")";
      ASSERT_TRUE(fb->Dirty());
    }
  }
}

}  // namespace
