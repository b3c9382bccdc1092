// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/screen/framebuffer.h"

namespace {

using platform::Framebuffer;
using platform::kHeight;
using platform::kWidth;
namespace raster = platform::raster;

struct Point {
  int x;
  int y;
  // Equality alone is enough for EXPECT_EQ on whole vectors of points. There is no ordering, so
  // tests that sort points project them to pairs first.
  bool operator==(const Point&) const = default;
};

// Each call gives a new screen, and the tests count on it starting all black: Lit and SamePixels
// then see only what the test itself drew.
std::unique_ptr<Framebuffer> Screen() { return std::make_unique<Framebuffer>(); }

// Every pixel that is not black, row by row.
std::vector<Point> Lit(const Framebuffer& fb) {
  std::vector<Point> lit;
  // Rows are the outer loop, so the result is ordered by y and then x. Several tests build their
  // expected list in that same order and compare without sorting.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (fb.At(x, y) != 0) lit.push_back({x, y});
    }
  }
  return lit;
}

bool SamePixels(const Framebuffer& a, const Framebuffer& b) {
  return std::ranges::equal(a.Pixels(), b.Pixels());
}

double Distance(Point p, Point centre) { return std::hypot(p.x - centre.x, p.y - centre.y); }

// Degrees counter-clockwise from 3 o'clock, 90 up on the screen.
double AngleOf(Point p, Point centre) {
  // Screen y grows downwards, so the y difference is taken as centre minus point. atan2 answers
  // from -180 to 180; a point straight below gives -90, which the next line turns into 270.
  const double a = std::atan2(centre.y - p.y, p.x - centre.x) * 180.0 / std::numbers::pi;
  return a < 0 ? a + 360.0 : a;
}

// ---------------------------------------------------------------- line

TEST(LineTest, HorizontalAndVerticalIncludeBothEndpoints) {
  auto fb = Screen();
  raster::Line(*fb, 10, 10, 20, 10, 5);
  // Drawn from the bottom up, so an end point with a smaller coordinate than the start is covered
  // too.
  raster::Line(*fb, 30, 40, 30, 30, 6);
  std::vector<Point> expected;
  for (int x = 10; x <= 20; ++x) expected.push_back({x, 10});
  for (int y = 30; y <= 40; ++y) expected.push_back({30, y});
  std::vector<Point> lit = Lit(*fb);
  // Lit lists pixels by row, while the expected list holds one line after the other. Both are
  // sorted by x and then y so that they can be compared.
  std::ranges::sort(lit, {}, [](Point p) { return std::pair{p.x, p.y}; });
  std::ranges::sort(expected, {}, [](Point p) { return std::pair{p.x, p.y}; });
  EXPECT_EQ(lit, expected);
  EXPECT_EQ(fb->At(10, 10), 5);
  EXPECT_EQ(fb->At(30, 40), 6);
}

TEST(LineTest, DiagonalIsOnePixelPerStep) {
  auto fb = Screen();
  // Runs down and to the left: x falls from 15 to 5 while y rises from 5 to 15. That is 11 pixels,
  // each with x + y = 20.
  raster::Line(*fb, 15, 5, 5, 15, 9);
  const std::vector<Point> lit = Lit(*fb);
  ASSERT_EQ(lit.size(), 11u);
  for (const Point p : lit) EXPECT_EQ(p.x + p.y, 20);
}

TEST(LineTest, SinglePointLine) {
  auto fb = Screen();
  raster::Line(*fb, 7, 8, 7, 8, 3);
  EXPECT_EQ(Lit(*fb), (std::vector<Point>{{7, 8}}));
}

TEST(LineTest, AnyDirectionGivesTheSamePixelsOnTheIdealLine) {
  // The cases cover shallow and steep slopes running left, right, up and down. (10,10) to (12,11)
  // passes exactly between two pixels at x = 11, where y is 10.5, so both directions have to
  // settle that tie the same way.
  const std::vector<std::pair<Point, Point>> cases = {
      {{100, 100}, {137, 112}}, {{100, 100}, {61, 131}}, {{50, 200}, {57, 150}},
      {{300, 300}, {302, 200}}, {{10, 10}, {12, 11}},    {{400, 50}, {300, 51}}};
  for (const auto& [a, b] : cases) {
    auto forward = Screen();
    auto backward = Screen();
    raster::Line(*forward, a.x, a.y, b.x, b.y, 15);
    raster::Line(*backward, b.x, b.y, a.x, a.y, 15);
    EXPECT_TRUE(SamePixels(*forward, *backward));
    const int dx = b.x - a.x;
    const int dy = b.y - a.y;
    const std::vector<Point> lit = Lit(*forward);
    // One pixel for each step along the longer axis, both ends counted: (100,100) to (137,112)
    // spans 37 by 12 and lights 38 pixels.
    EXPECT_EQ(static_cast<int>(lit.size()), std::max(std::abs(dx), std::abs(dy)) + 1);
    EXPECT_EQ(forward->At(a.x, a.y), 15);
    EXPECT_EQ(forward->At(b.x, b.y), 15);
    for (const Point p : lit) {
      // Off the ideal line by at most half a pixel along the minor axis.
      const double cross =
          std::abs(static_cast<double>(p.x - a.x) * dy - static_cast<double>(p.y - a.y) * dx);
      // Dividing the cross product by the longer span gives the offset along the minor axis. For
      // the tie in (10,10) to (12,11) it is 1 / 2, exactly the limit, hence the small allowance
      // for rounding.
      EXPECT_LE(cross / std::max(std::abs(dx), std::abs(dy)), 0.5 + 1e-9);
    }
  }
}

TEST(LineTest, ClippedAtTheEdgesWithoutWrapping) {
  auto fb = Screen();
  raster::Line(*fb, -50, -50, 50, 50, 4);
  raster::Line(*fb, 600, 470, 700, 470, 4);
  std::vector<Point> expected;
  // Only the half of the diagonal from (0,0) on is visible. Its rows 0 to 50 come before row 470,
  // so this list is already in the order Lit returns.
  for (int i = 0; i <= 50; ++i) expected.push_back({i, i});
  for (int x = 600; x < kWidth; ++x) expected.push_back({x, 470});
  EXPECT_EQ(Lit(*fb), expected);
}

TEST(LineTest, OffTheScreenDrawsNothingAndHugeSpansAreCheap) {
  auto fb = Screen();
  // Clears the flag first, so that the check after the three lines reports only what those lines
  // wrote.
  fb->TakeDirty();
  // The three lines stay just outside the left, right and bottom edges: x ends at -1, x ends at
  // 640 and y starts at 480, each one step past the last visible pixel.
  raster::Line(*fb, -10, 5, -1, 300, 15);
  raster::Line(*fb, 700, -5, 640, 900, 15);
  raster::Line(*fb, 5, 480, 600, 1000, 15);
  EXPECT_FALSE(fb->TakeDirty());
  // The span is two billion pixels, of which 640 are visible. Walking it pixel by pixel would
  // stall the test, and doubling the span would overflow a 32-bit int, so clipping and stepping
  // must avoid both.
  raster::Line(*fb, -1'000'000'000, 240, 1'000'000'000, 240, 2);
  for (int x = 0; x < kWidth; ++x) ASSERT_EQ(fb->At(x, 240), 2);
  EXPECT_EQ(Lit(*fb).size(), static_cast<std::size_t>(kWidth));
  // The anti-diagonal through (320, 240): x + y = 560 from (81, 479) to (560, 0).
  raster::Line(*fb, 1'000'000'320, -999'999'760, -999'999'680, 1'000'000'240, 3);
  for (int y = 0; y < kHeight; ++y) ASSERT_EQ(fb->At(560 - y, y), 3);
  // The horizontal line lights 640 pixels and the anti-diagonal 480. They share (320, 240), which
  // is counted once.
  EXPECT_EQ(Lit(*fb).size(), static_cast<std::size_t>(kWidth + kHeight - 1));
}

TEST(LineTest, ColourTakesTheLowFourBits) {
  auto fb = Screen();
  // 63 is 111111 in binary; its low four bits are 1111, which is 15.
  raster::Line(*fb, 0, 0, 3, 0, 63);
  EXPECT_EQ(fb->At(2, 0), 15);
}

// ---------------------------------------------------------------- circle

TEST(CircleTest, RadiusZeroIsTheCentrePixel) {
  auto fb = Screen();
  raster::Circle(*fb, 100, 50, 0, 7);
  EXPECT_EQ(Lit(*fb), (std::vector<Point>{{100, 50}}));
}

TEST(CircleTest, RoundSymmetricAndClosed) {
  const Point c{320, 240};
  // The largest radius that fits is 239, since 240 + 239 = 479 is the last row. No circle here is
  // clipped, so the mirrored points looked up below are all on the screen.
  for (const int r : {1, 2, 3, 5, 8, 10, 15, 40, 49, 50, 100, 200, 239}) {
    SCOPED_TRACE(r);
    auto fb = Screen();
    raster::Circle(*fb, c.x, c.y, r, 15);
    const std::vector<Point> lit = Lit(*fb);
    ASSERT_FALSE(lit.empty());
    for (const Point p : lit) {
      EXPECT_LE(std::abs(Distance(p, c) - r), 0.5);
      const int dx = p.x - c.x;
      const int dy = p.y - c.y;
      // Swapping the offsets and flipping their signs gives the eight mirror images of a pixel.
      // All of them must be lit, which is what makes the circle symmetric.
      for (const auto& [sx, sy] : {std::pair{dx, dy}, {dy, dx}}) {
        for (const int fx : {-1, 1}) {
          for (const int fy : {-1, 1}) EXPECT_EQ(fb->At(c.x + fx * sx, c.y + fy * sy), 15);
        }
      }
      // Closed: every pixel touches at least two others.
      int neighbours = 0;
      // Counts lit pixels among the eight around p. On a closed curve each pixel has one before it
      // and one after it, while a gap would leave an end with a single neighbour.
      for (int ny = -1; ny <= 1; ++ny) {
        for (int nx = -1; nx <= 1; ++nx) {
          if ((nx != 0 || ny != 0) && fb->At(p.x + nx, p.y + ny) != 0) ++neighbours;
        }
      }
      EXPECT_GE(neighbours, 2);
    }
    // The four points on the axes.
    EXPECT_EQ(fb->At(c.x + r, c.y), 15);
    // Two of the four are enough: the mirror check above has already tied the left and bottom
    // points to these.
    EXPECT_EQ(fb->At(c.x, c.y - r), 15);
  }
}

TEST(CircleTest, CentredOnTheTopRightCornerIsClippedNotWrapped) {
  auto fb = Screen();
  // The centre lies one column right of the last visible one, 639, so only the lower left quarter
  // shows. Its leftmost pixel on row 0 is at 640 - 100 = 540.
  const Point c{640, 0};
  raster::Circle(*fb, c.x, c.y, 100, 12);
  const std::vector<Point> lit = Lit(*fb);
  ASSERT_FALSE(lit.empty());
  for (const Point p : lit) EXPECT_LE(std::abs(Distance(p, c) - 100), 0.5);
  EXPECT_EQ(fb->At(540, 0), 12);
}

TEST(CircleTest, TheOpeningBurstReachesPastTheEdgesWithoutWrapping) {
  auto fb = Screen();
  const Point c{240, 400};
  // The largest circle has radius 299 and passes the left edge (240 - 299 = -59) and the bottom
  // (400 + 299 = 699), but not the top (400 - 299 = 101). A pixel wrapped to another edge would
  // lie too far from the centre or carry the wrong distance below.
  for (int r = 0; r < 300; ++r) raster::Circle(*fb, c.x, c.y, r, 63);
  for (const Point p : Lit(*fb)) {
    ASSERT_EQ(fb->At(p.x, p.y), 15);
    ASSERT_LE(Distance(p, c), 299.5);
  }
  EXPECT_EQ(fb->At(0, 400), 15);
  EXPECT_EQ(fb->At(240, 479), 15);
  EXPECT_EQ(fb->At(240, 101), 15);
}

// ---------------------------------------------------------------- disc

TEST(FillEllipseTest, DiscOutlineIsTheCircle) {
  for (int r = 0; r <= 60; ++r) {
    SCOPED_TRACE(r);
    auto disc = Screen();
    auto circle = Screen();
    raster::FillEllipse(*disc, 320, 240, r, r, 4, 2);
    raster::Circle(*circle, 320, 240, r, 4);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Comparing the two conditions checks both directions at once: outline colour wherever the
        // circle is lit, and nowhere else. At radius 0 the single pixel must therefore take the
        // outline colour, not the fill.
        ASSERT_EQ(disc->At(x, y) == 4, circle->At(x, y) == 4) << x << "," << y;
      }
    }
  }
}

TEST(FillEllipseTest, DiscIsFilledWithoutHoles) {
  auto fb = Screen();
  const Point c{100, 100};
  const int r = 20;
  raster::FillEllipse(*fb, c.x, c.y, r, r, 4, 2);
  for (int y = c.y - r; y <= c.y + r; ++y) {
    // The bounds start crossed over, so a row with no lit pixel leaves left greater than right and
    // fails the assertion instead of passing as empty.
    int left = kWidth;
    int right = -1;
    for (int x = 0; x < kWidth; ++x) {
      if (fb->At(x, y) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    ASSERT_LE(left, right);
    for (int x = left; x <= right; ++x) EXPECT_NE(fb->At(x, y), 0) << x << "," << y;
  }
  for (const Point p : Lit(*fb)) {
    const double d = Distance(p, c);
    // More than a pixel inside the rim only fill is allowed, and fill has to stay strictly inside
    // the radius. Between r - 1 and r either colour may appear, because the outline's pixels can
    // lie up to half a pixel inside the true circle.
    if (d < r - 1) {
      EXPECT_EQ(fb->At(p.x, p.y), 2);
    }
    if (fb->At(p.x, p.y) == 2) {
      EXPECT_LT(d, r);
    }
    EXPECT_LE(d, r + 0.5);
  }
}

TEST(FillEllipseTest, CircleInBlackErasesTheDiscOutline) {
  auto fb = Screen();
  raster::FillEllipse(*fb, 200, 200, 30, 30, 4, 2);
  raster::FillEllipse(*fb, 260, 200, 30, 30, 4, 2);
  // Erasing works only if Circle hits exactly the pixels FillEllipse used for its outline. The
  // discs meet at x = 230, so each black circle is also drawn next to the other disc, and what
  // stays lit must be fill.
  raster::Circle(*fb, 200, 200, 30, 0);
  raster::Circle(*fb, 260, 200, 30, 0);
  for (const Point p : Lit(*fb)) EXPECT_EQ(fb->At(p.x, p.y), 2);
}

TEST(FillEllipseTest, UnequalRadiiMakeAClosedFilledEllipse) {
  auto fb = Screen();
  const Point c{320, 240};
  raster::FillEllipse(*fb, c.x, c.y, 60, 25, 4, 2);
  EXPECT_EQ(fb->At(c.x + 60, c.y), 4);
  EXPECT_EQ(fb->At(c.x - 60, c.y), 4);
  EXPECT_EQ(fb->At(c.x, c.y - 25), 4);
  EXPECT_EQ(fb->At(c.x, c.y + 25), 4);
  EXPECT_EQ(fb->At(c.x, c.y), 2);
  EXPECT_EQ(fb->At(c.x + 61, c.y), 0);
  EXPECT_EQ(fb->At(c.x, c.y - 26), 0);
  // Every column inside is bounded above and below by the outline.
  for (int x = c.x - 60; x <= c.x + 60; ++x) {
    // Walks up from the centre row through the fill and stops at the first other colour. That has
    // to be the outline; a gap in it would let the walk end on black. In the outermost columns the
    // walk starts on the outline and does not move.
    int y = c.y;
    while (fb->At(x, y) == 2) --y;
    EXPECT_EQ(fb->At(x, y), 4) << x;
  }
}

// ---------------------------------------------------------------- sector

TEST(SectorTest, GreenMouthCoversDownRightAndNothingUpLeft) {
  auto fb = Screen();
  const Point c{320, 240};
  const int r = 49;
  // Angles run counter-clockwise and 270 is straight down, so 250 to 340 opens mostly down and to
  // the right. The offset (25, 25) lies at 315 degrees and (5, 40) at about 277, both inside.
  raster::Sector(*fb, c.x, c.y, 250, 340, r, r, 4, 2);
  EXPECT_EQ(fb->At(c.x + 25, c.y + 25), 2);
  EXPECT_EQ(fb->At(c.x + 5, c.y + 40), 2);
  // Both radii start at the centre, so it takes the outline colour and not the fill.
  EXPECT_EQ(fb->At(c.x, c.y), 4);
  for (const Point p : Lit(*fb)) {
    EXPECT_GE(p.y, c.y) << "above the centre: " << p.x << "," << p.y;
    EXPECT_FALSE(p.x < c.x && p.y < c.y);
    // Near the centre a radius's pixels stray further in angle.
    if (Distance(p, c) < 6) continue;
    const double a = AngleOf(p, c);
    // Five degrees of slack allow for rounding to whole pixels: at distance 6, half a pixel
    // sideways is about 4.8 degrees.
    EXPECT_TRUE(a >= 245 && a <= 345) << a;
  }
}

TEST(SectorTest, ArcIsTheCirclesPixelsInTheSweepAndFitsTheDisc) {
  const Point c{320, 240};
  const int r = 49;
  auto sector = Screen();
  auto circle = Screen();
  auto disc = Screen();
  raster::Sector(*sector, c.x, c.y, 250, 340, r, r, 4, 2);
  raster::Circle(*circle, c.x, c.y, r, 4);
  raster::FillEllipse(*disc, c.x, c.y, r, r, 4, 2);
  for (const Point p : Lit(*sector)) EXPECT_NE(disc->At(p.x, p.y), 0);
  for (const Point p : Lit(*circle)) {
    const double a = AngleOf(p, c);
    // A degree at radius 49 is about 0.86 of a pixel. Arc pixels within a degree of either edge
    // may fall on both sides of the cut or belong to a radius, so they are left out of this check
    // and the next.
    if (a >= 251 && a <= 339) {
      EXPECT_EQ(sector->At(p.x, p.y), 4) << a;
    }
    if (a < 249 || a > 341) {
      EXPECT_EQ(sector->At(p.x, p.y), 0) << a;
    }
  }
  for (const Point p : Lit(*disc)) {
    const double a = AngleOf(p, c);
    // Keeps clear of everything drawn in the outline colour: the arc by a pixel, and the two radii
    // by six degrees, which is about 0.6 of a pixel at distance 6 and more further out.
    if (Distance(p, c) > 6 && Distance(p, c) < r - 1 && a >= 256 && a <= 334) {
      EXPECT_EQ(sector->At(p.x, p.y), 2) << p.x - c.x << "," << p.y - c.y;
    }
  }
}

TEST(SectorTest, BothRadiiAreDrawnInTheOutlineColour) {
  const Point c{320, 240};
  auto fb = Screen();
  // 180 points left and 270 straight down, so both radii lie on an axis and each pixel from the
  // centre to the arc at 49 can be named exactly.
  raster::Sector(*fb, c.x, c.y, 180, 270, 49, 49, 4, 1);
  for (int t = 0; t <= 49; ++t) {
    EXPECT_EQ(fb->At(c.x - t, c.y), 4) << t;
    EXPECT_EQ(fb->At(c.x, c.y + t), 4) << t;
  }
}

TEST(SectorTest, OpeningAndShuttingTheMouthRestoresTheBody) {
  // The green creature's bite: wedges in black, then the same wedge in green.
  const Point c{320, 240};
  auto body = Screen();
  // The body has radius 50 and a black outline, while the wedges reach only 49. They must stay
  // within the green, or the final comparison would find outline pixels changed.
  raster::FillEllipse(*body, c.x, c.y, 50, 50, 0, 2);
  auto fb = Screen();
  raster::FillEllipse(*fb, c.x, c.y, 50, 50, 0, 2);
  raster::Sector(*fb, c.x, c.y, 290, 300, 49, 49, 0, 0);
  raster::Sector(*fb, c.x, c.y, 270, 320, 49, 49, 0, 0);
  raster::Sector(*fb, c.x, c.y, 250, 340, 49, 49, 0, 0);
  EXPECT_EQ(fb->At(c.x + 20, c.y + 20), 0);
  // Repainting puts the body back only if a sector covers the same pixels whatever its colours,
  // and if the widest wedge covers all that the two narrower ones blackened.
  raster::Sector(*fb, c.x, c.y, 250, 340, 49, 49, 2, 2);
  EXPECT_TRUE(SamePixels(*fb, *body));
}

TEST(SectorTest, FullTurnAndZeroRadius) {
  auto fb = Screen();
  // Outline and fill share a colour, so the radius a full turn still draws cannot be told from the
  // body and the result can equal a plain disc.
  raster::Sector(*fb, 100, 100, 0, 360, 20, 20, 4, 4);
  auto disc = Screen();
  raster::FillEllipse(*disc, 100, 100, 20, 20, 4, 4);
  EXPECT_TRUE(SamePixels(*fb, *disc));

  auto dot = Screen();
  raster::Sector(*dot, 50, 60, 10, 20, 0, 0, 5, 6);
  EXPECT_EQ(Lit(*dot), (std::vector<Point>{{50, 60}}));
}

// ---------------------------------------------------------------- sector, as it was

// Sector as it was first written, deciding every pixel of the disc's box by
// its angle from atan2: the faster Sector must light exactly these pixels.
namespace before {

// The outline in one row, as horizontal distances from the centre: lo to hi belongs to the outline
// and anything nearer than lo is fill. Row b of an Outline serves the rows b above and b below the
// centre, and both sides of it.
struct Run {
  int lo;
  int hi;
};
using Outline = std::vector<Run>;

void Widen(Run& run, int a) {
  run.lo = std::min(run.lo, a);
  run.hi = std::max(run.hi, a);
}

Outline CircleOutline(int radius) {
  // Each row starts as the reversed run {radius, 0}. The first Widen then sets both ends to its
  // own value, as no distance is below 0 or above the radius.
  Outline rows(static_cast<std::size_t>(radius) + 1, Run{radius, 0});
  int x = radius;
  int y = 0;
  int d = 1 - radius;
  // Walks one eighth of the circle and records each step twice, as (x, y) and as (y, x). The sign
  // of d tells whether x stays or moves in by one. Radius 2 visits (2, 0) and (2, 1), which leaves
  // the runs {2,2}, {2,2} and {0,1}.
  while (y <= x) {
    Widen(rows[static_cast<std::size_t>(y)], x);
    Widen(rows[static_cast<std::size_t>(x)], y);
    ++y;
    if (d < 0) {
      d += 2 * y + 1;
    } else {
      --x;
      d += 2 * (y - x) + 1;
    }
  }
  return rows;
}

Outline EllipseOutline(int rx, int ry) {
  // A flat ellipse is one row made up wholly of outline. Returning here also avoids dividing by
  // zero below.
  if (ry == 0) return {Run{0, rx}};
  Outline rows;
  rows.reserve(static_cast<std::size_t>(ry) + 1);
  int previous = rx;
  for (int b = 0; b <= ry; ++b) {
    const double t = static_cast<double>(b) / ry;
    const int a = static_cast<int>(std::lround(rx * std::sqrt(std::max(0.0, 1.0 - t * t))));
    // The run reaches out to one short of the row before, so flat parts of the curve have no gaps.
    // With rx 10 and ry 2 the half-widths are 10, 9 and 0, giving the runs {10,10}, {9,9} and
    // {0,8}.
    rows.push_back(Run{a, std::max(a, previous - 1)});
    previous = a;
  }
  return rows;
}

Outline MakeOutline(int rx, int ry) {
  // Equal radii take the integer walk, because the rounded square root need not pick the same
  // pixels and the arc has to match Circle.
  return rx == ry ? CircleOutline(rx) : EllipseOutline(rx, ry);
}

template <typename RowFn>
void BothRows(int y, int dy, RowFn&& row) {
  row(y - dy);
  // Row 0 is its own mirror image and must not be visited twice.
  if (dy != 0) row(y + dy);
}

double AngleOf(int dx, int dy) {
  const double degrees = std::atan2(-dy, dx) * 180.0 / std::numbers::pi;
  return degrees < 0 ? degrees + 360.0 : degrees;
}

bool InSweep(double angle, int stangle, int endangle) {
  // Absorbs rounding in atan2, so a pixel lying exactly on an edge, such as offset (5, -5) at 45
  // degrees, counts as inside.
  constexpr double kSlack = 1e-9;
  const auto within = [&](double a) { return a >= stangle - kSlack && a <= endangle + kSlack; };
  // The second try lets a sweep run past a full turn: for 350 to 370, a pixel at 5 degrees fails
  // as 5 but passes as 365.
  return within(angle) || within(angle + 360.0);
}

struct Offset {
  int dx;
  int dy;
};
// Tries each outline pixel in all four mirror positions and keeps the one closest in angle. The
// comparison is strict, so the first of equals wins and the order of the calls to consider is part
// of the result.
Offset OutlinePixelNearest(const Outline& rows, double degrees) {
  Offset best{0, 0};
  double best_gap = 1e9;
  const auto consider = [&](int dx, int dy) {
    // remainder brings the difference into -180 to 180, so angles on either side of 0 count as
    // close: 359 against 1 gives 358, which becomes -2, a gap of 2.
    const double gap = std::abs(std::remainder(AngleOf(dx, dy) - degrees, 360.0));
    if (gap < best_gap) {
      best_gap = gap;
      best = {dx, dy};
    }
  };
  for (std::size_t b = 0; b < rows.size(); ++b) {
    const int dy = static_cast<int>(b);
    for (int a = rows[b].lo; a <= rows[b].hi; ++a) {
      consider(a, dy);
      consider(-a, dy);
      consider(a, -dy);
      consider(-a, -dy);
    }
  }
  return best;
}

// Visits the disc row by row, keeps the pixels whose angle lies in the sweep, and then draws the
// two radii over them. The radii come last so that their outline colour replaces fill.
void Sector(Framebuffer& fb, int x, int y, int stangle, int endangle, int xradius, int yradius,
            int outline, int fill) {
  if (xradius < 0 || yradius < 0) return;
  const Outline rows = MakeOutline(xradius, yradius);
  const auto in_sweep = [&](int dx, int dy) {
    // The centre has no direction of its own, so it is let in without asking for its angle.
    return (dx == 0 && dy == 0) || InSweep(AngleOf(dx, dy), stangle, endangle);
  };
  const auto put_if_in_sweep = [&](int px, int py, int colour) {
    if (in_sweep(px - x, py - y)) fb.Put(px, py, colour);
  };
  for (std::size_t b = 0; b < rows.size(); ++b) {
    const Run run = rows[b];
    BothRows(y, static_cast<int>(b), [&](int py) {
      if (py < 0 || py >= kHeight) return;
      // Clamping to the screen before the loop skips columns that cannot show. The offsets passed
      // on are still measured from the unclamped centre, so clipping does not change an angle.
      const int left = std::max(x - run.hi, 0);
      const int right = std::min(x + run.hi, kWidth - 1);
      for (int px = left; px <= right; ++px) {
        const bool on_outline = std::abs(px - x) >= run.lo;
        put_if_in_sweep(px, py, on_outline ? outline : fill);
      }
    });
  }
  for (const int degrees : {stangle, endangle}) {
    // The radius is aimed at an actual outline pixel and not at a rounded point on the true curve,
    // so it always ends on the arc.
    const Offset end = OutlinePixelNearest(rows, degrees);
    raster::Line(fb, x, y, x + end.dx, y + end.dy, outline);
  }
}

}  // namespace before

// The fields follow the argument order of Sector, so the brace lists in the tests read like calls.
struct SectorCall {
  int x, y, stangle, endangle, xradius, yradius;
};

// Draws a sector both ways over a busy background in none of the sector's
// colours, so that a pixel lit in the wrong colour, lit where it should not
// be or left unlit all show.
class SameAsBefore {
 public:
  SameAsBefore() {
    for (int y = 0; y < kHeight; ++y) {
      // Gives colours 5 to 13, never the outline, the fill or black. The colour changes from each
      // pixel to the next, both across and down, so a shifted or missing pixel stands out.
      for (int x = 0; x < kWidth; ++x) background_->Put(x, y, 5 + (x + 3 * y) % 9);
    }
  }

  // Both buffers are reset from the background on each call, so calls do not affect each other and
  // one object can serve thousands of comparisons without allocating screens again.
  testing::AssertionResult operator()(const SectorCall& c) {
    *now_ = *background_;
    *then_ = *background_;
    raster::Sector(*now_, c.x, c.y, c.stangle, c.endangle, c.xradius, c.yradius, kOutline, kFill);
    before::Sector(*then_, c.x, c.y, c.stangle, c.endangle, c.xradius, c.yradius, kOutline, kFill);
    if (SamePixels(*now_, *then_)) return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure();
    failure << "sector(" << c.x << ", " << c.y << ", " << c.stangle << ", " << c.endangle << ", "
            << c.xradius << ", " << c.yradius << ")";
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (now_->At(x, y) == then_->At(x, y)) continue;
        // The position is given relative to the centre, so failures at different centres can be
        // compared. int{} has the colours printed as numbers, not characters.
        return failure << ": first difference at offset (" << x - c.x << ", " << y - c.y
                       << "), colour " << int{now_->At(x, y)} << " instead of "
                       << int{then_->At(x, y)};
      }
    }
    return failure;
  }

 private:
  // Both colours have to stay outside the background's range of 5 to 13, or a wrongly drawn pixel
  // could blend in.
  static constexpr int kOutline = 4;
  static constexpr int kFill = 2;
  std::unique_ptr<Framebuffer> background_ = Screen();
  std::unique_ptr<Framebuffer> now_ = Screen();
  std::unique_ptr<Framebuffer> then_ = Screen();
};

// Every multiple of 5 degrees, and the whole degrees either side of the
// quarter turns, where a sweep's edge lies a hair off an axis.
std::vector<int> TableAngles() {
  std::vector<int> angles;
  for (int a = 0; a <= 360; a += 5) angles.push_back(a);
  // With the 73 multiples of 5 these make 81 different angles.
  for (const int a : {1, 89, 91, 179, 181, 269, 271, 359}) angles.push_back(a);
  std::ranges::sort(angles);
  return angles;
}

TEST(SectorSameAsBeforeTest, EveryPairOfTableAnglesAtSmallAndMouthRadii) {
  SameAsBefore same;
  const std::vector<int> angles = TableAngles();
  for (const int r : {0, 1, 2, 3, 7, 49}) {
    for (const int s : angles) {
      for (const int e : angles) {
        // Leaves 81 * 80 / 2 = 3240 sweeps for each radius. Equal and reversed angles are covered
        // by EmptySweepsAndAnglesOutsideATurn.
        if (s < e) {
          ASSERT_TRUE(same({320, 240, s, e, r, r}));
        }
      }
    }
  }
}

TEST(SectorSameAsBeforeTest, EveryWedgeOfTheOpeningAtEveryCentre) {
  SameAsBefore same;
  const std::vector<std::pair<int, int>> wedges = {{290, 300}, {270, 320}, {250, 340},
                                                   {220, 230}, {200, 250}, {180, 270}};
  // The centres start on the corners (0, 0) and (640, 0) and end at (195, 390) and (445, 195), so
  // the wedges go from mostly clipped to wholly visible.
  for (int k = 0; k < 40; ++k) {
    for (const auto& [s, e] : wedges) {
      // The green creature's path and the blue one's, from off the top-left
      // and top-right corners.
      ASSERT_TRUE(same({5 * k, 10 * k, s, e, 49, 49}));
      ASSERT_TRUE(same({640 - 5 * k, 5 * k, s, e, 49, 49}));
    }
  }
}

TEST(SectorSameAsBeforeTest, CentresOnAndOffEveryEdge) {
  SameAsBefore same;
  // With radius 49, a centre at x = -48 leaves columns 0 and 1 in view, and one at 687 leaves 638
  // and 639. At x = -50 the whole sector is just off the screen, and neither version may touch a
  // pixel.
  const std::vector<Point> centres = {{0, 0},     {639, 479}, {-48, 240}, {687, 240}, {320, -48},
                                      {320, 527}, {-49, -49}, {-50, 240}, {700, 600}, {3, 476}};
  for (const Point c : centres) {
    for (const auto& [s, e] : {std::pair{0, 360},
                               {0, 90},
                               {45, 225},
                               {89, 271},
                               {135, 136},
                               {179, 181},
                               {200, 359},
                               {1, 360}}) {
      ASSERT_TRUE(same({c.x, c.y, s, e, 49, 49}));
    }
  }
}

TEST(SectorSameAsBeforeTest, LargeRadiiAndEllipses) {
  SameAsBefore same;
  const std::vector<std::pair<int, int>> sweeps = {{0, 360},   {0, 45},    {45, 90},   {90, 270},
                                                   {1, 359},   {179, 181}, {269, 271}, {10, 200},
                                                   {225, 315}, {300, 360}, {359, 360}, {0, 1}};
  // Radius 300 runs past the top and bottom even from the middle of the screen. {0, 10} and {10,
  // 0} shrink to a vertical and a horizontal line, the second through the special case for a zero
  // ry.
  const std::vector<std::pair<int, int>> radii = {{300, 300}, {150, 150}, {60, 25}, {25, 60},
                                                  {300, 120}, {0, 10},    {10, 0},  {1, 2}};
  for (const auto& [rx, ry] : radii) {
    for (const auto& [s, e] : sweeps) {
      ASSERT_TRUE(same({320, 240, s, e, rx, ry}));
      ASSERT_TRUE(same({600, 30, s, e, rx, ry}));
    }
  }
}

TEST(SectorSameAsBeforeTest, EmptySweepsAndAnglesOutsideATurn) {
  SameAsBefore same;
  for (const int r : {7, 49}) {
    // Equal angles keep only pixels lying exactly on that angle, and the reversed pair {90, 0}
    // keeps none but the centre; the two radii are drawn all the same. Other pairs cross 3
    // o'clock, start below 0 or span more than a turn.
    for (const auto& [s, e] : {std::pair{0, 0},
                               {45, 45},
                               {90, 90},
                               {180, 180},
                               {360, 360},
                               {17, 17},
                               {90, 0},
                               {-30, 30},
                               {-90, 0},
                               {300, 420},
                               {0, 720},
                               {350, 370},
                               {-360, 0},
                               {400, 500}}) {
      ASSERT_TRUE(same({320, 240, s, e, r, r}));
    }
  }
}

// ---------------------------------------------------------------- clipping

// Each shape drawn around a centre off the middle of the screen must show
// exactly the part of the same shape drawn around (320, 240) that lands on the
// screen after the shift: clipped per pixel, nothing wrapped to another edge.
TEST(ClippingTest, EveryShapeIsClippedAtEveryEdge) {
  using Shape = std::function<void(Framebuffer&, int, int)>;
  // Each entry draws its shape relative to the centre it is given, so the same call can make both
  // the reference and the shifted copy.
  const std::vector<std::pair<const char*, Shape>> shapes = {
      {"line",
       [](Framebuffer& fb, int x, int y) { raster::Line(fb, x - 60, y - 35, x + 55, y + 40, 14); }},
      {"circle", [](Framebuffer& fb, int x, int y) { raster::Circle(fb, x, y, 50, 15); }},
      {"disc", [](Framebuffer& fb, int x, int y) { raster::FillEllipse(fb, x, y, 50, 50, 0, 1); }},
      {"outlined disc",
       [](Framebuffer& fb, int x, int y) { raster::FillEllipse(fb, x, y, 50, 50, 4, 1); }},
      {"ellipse",
       [](Framebuffer& fb, int x, int y) { raster::FillEllipse(fb, x, y, 70, 30, 4, 2); }},
      {"wedge",
       [](Framebuffer& fb, int x, int y) { raster::Sector(fb, x, y, 180, 270, 49, 49, 1, 3); }},
      {"wide wedge",
       [](Framebuffer& fb, int x, int y) { raster::Sector(fb, x, y, 30, 300, 49, 49, 5, 6); }},
  };
  const std::vector<Point> centres = {{0, 240},   {639, 240}, {320, 0},   {320, 479}, {-30, 240},
                                      {670, 240}, {320, -30}, {320, 510}, {0, 0},     {639, 479},
                                      {640, 0},   {0, 480},   {-49, -49}, {688, 528}};
  const Point middle{320, 240};
  for (const auto& [name, draw] : shapes) {
    // The widest shape reaches 70 pixels across and 50 up or down from the middle, so the
    // reference itself is never clipped.
    auto reference = Screen();
    draw(*reference, middle.x, middle.y);
    for (const Point c : centres) {
      SCOPED_TRACE(testing::Message() << name << " at " << c.x << "," << c.y);
      auto fb = Screen();
      draw(*fb, c.x, c.y);
      // Mismatches are counted and checked once, so a misplaced shape gives one message per centre
      // and not one for each wrong pixel.
      int mismatches = 0;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          // Maps a screen pixel back to the reference: for centre (0, 240), pixel (10, 240)
          // matches (330, 240). The mapped point can lie off the reference, as (400, 240) does at
          // x = 720, and the test relies on At reading as black there.
          if (fb->At(x, y) != reference->At(x - c.x + middle.x, y - c.y + middle.y)) ++mismatches;
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

TEST(ClippingTest, ShapesWhollyOffTheScreenDrawNothing) {
  auto fb = Screen();
  fb->TakeDirty();
  raster::Circle(*fb, -100, 240, 50, 15);
  raster::FillEllipse(*fb, 320, 600, 50, 50, 4, 2);
  raster::Sector(*fb, 800, 240, 0, 360, 49, 49, 4, 2);
  // This circle's centre is on the screen, so only its negative radius keeps it from drawing. It
  // must not be treated like radius 0, which lights the centre pixel.
  raster::Circle(*fb, 320, 240, -1, 15);
  EXPECT_FALSE(fb->TakeDirty());
}

}  // namespace
