// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

namespace platform::raster {
namespace {

// The outline pixels in row `dy` of the lower-right quadrant, as offsets
// lo..hi from the centre's column; rows run from 0 (the centre's row) out to
// the y radius. Reflected into the four quadrants they are the whole outline,
// and the pixels nearer the centre's column than `lo` are the interior.
struct Run {
  int lo;
  int hi;
};
using Outline = std::vector<Run>;

void Widen(Run& run, int a) {
  run.lo = std::min(run.lo, a);
  run.hi = std::max(run.hi, a);
}

// The midpoint circle: one octant stepped out, the rest by symmetry.
Outline CircleOutline(int radius) {
  Outline rows(static_cast<std::size_t>(radius) + 1, Run{radius, 0});
  int x = radius;
  int y = 0;
  int d = 1 - radius;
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

// An ellipse with unequal radii: each row's extent rounded from the equation,
// widened towards the row nearer the centre so that the outline stays closed.
Outline EllipseOutline(int rx, int ry) {
  if (ry == 0) return {Run{0, rx}};
  Outline rows;
  rows.reserve(static_cast<std::size_t>(ry) + 1);
  int previous = rx;
  for (int b = 0; b <= ry; ++b) {
    const double t = static_cast<double>(b) / ry;
    const int a = static_cast<int>(std::lround(rx * std::sqrt(std::max(0.0, 1.0 - t * t))));
    rows.push_back(Run{a, std::max(a, previous - 1)});
    previous = a;
  }
  return rows;
}

Outline MakeOutline(int rx, int ry) {
  return rx == ry ? CircleOutline(rx) : EllipseOutline(rx, ry);
}

// Pixels x0..x1 of row y, clipped to the screen.
void Span(Framebuffer& fb, int x0, int x1, int y, int colour) {
  if (y < 0 || y >= kHeight) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, kWidth - 1);
  for (int px = x0; px <= x1; ++px) fb.Put(px, y, colour);
}

// The rows y - dy and y + dy (one row when dy is 0).
template <typename RowFn>
void BothRows(int y, int dy, RowFn&& row) {
  row(y - dy);
  if (dy != 0) row(y + dy);
}

void DrawOutline(Framebuffer& fb, int x, int y, const Outline& rows, int colour) {
  for (std::size_t b = 0; b < rows.size(); ++b) {
    const Run run = rows[b];
    BothRows(y, static_cast<int>(b), [&](int py) {
      Span(fb, x + run.lo, x + run.hi, py, colour);
      Span(fb, x - run.hi, x - run.lo, py, colour);
    });
  }
}

// Degrees counter-clockwise from 3 o'clock, 90 up, in [0, 360).
double AngleOf(int dx, int dy) {
  const double degrees = std::atan2(-dy, dx) * 180.0 / std::numbers::pi;
  return degrees < 0 ? degrees + 360.0 : degrees;
}

bool InSweep(double angle, int stangle, int endangle) {
  constexpr double kSlack = 1e-9;
  const auto within = [&](double a) { return a >= stangle - kSlack && a <= endangle + kSlack; };
  return within(angle) || within(angle + 360.0);
}

// The rule for one pixel, by its angle: the centre is always in, and any
// other pixel when its direction falls in the sweep (or within the slack).
bool InSweepExactly(int dx, int dy, int stangle, int endangle) {
  return (dx == 0 && dy == 0) || InSweep(AngleOf(dx, dy), stangle, endangle);
}

// One edge of a sweep, the direction `degrees`, against the pixels of a row.
// A pixel's side of the edge's line is the cross product of the edge's unit
// vector with the pixel's offset (up positive): positive counter-clockwise of
// the line, negative clockwise of it. A pixel whose product is within `margin`
// of 0 lies so nearly on the line that only InSweepExactly may decide it;
// anywhere else the product's sign is its true sign and the pixel's direction
// is further than 1e-6 radians from the edge and from its opposite, so far
// beyond the 1e-9 degree slack and the rounding of atan2 that the sign
// decides the pixel exactly as InSweepExactly would.
class Edge {
 public:
  Edge(int degrees, double margin)
      : cos_(std::cos(degrees * std::numbers::pi / 180.0)),
        sin_(std::sin(degrees * std::numbers::pi / 180.0)),
        margin_(margin),
        orient_(sin_ < 0 ? -1 : 1),
        inverse_(sin_ != 0 ? 1 / sin_ : 0) {}

  // Along a row the product changes monotonically (and so does its rounded
  // value), so a row's pixels run through at most three stretches: one side,
  // on the line, the other side.
  struct Stretches {
    int orient;  // +1 if the row runs from counter-clockwise to clockwise, else -1
    int on;      // the first dx on the line
    int beyond;  // the first dx past it
    // +1 counter-clockwise, -1 clockwise, 0 on the line (undecided).
    [[nodiscard]] int SideAt(int dx) const { return orient * (dx < on ? 1 : dx < beyond ? 0 : -1); }
  };

  // The stretches of the offsets lo..hi of row dy; any may be empty.
  [[nodiscard]] Stretches Row(int dy, int lo, int hi) const {
    const double row = cos_ * -dy;
    // +1, 0, -1 from left to right, whichever way the edge points.
    const auto oriented = [&](int dx) {
      const double cross = row - sin_ * dx;
      return orient_ * (cross > margin_ ? 1 : cross < -margin_ ? -1 : 0);
    };
    Stretches stretches{orient_, lo, lo};
    int& on = stretches.on;
    int& beyond = stretches.beyond;
    if (sin_ == 0) {
      // A level edge is on one side all along the row, or on its line.
      const int side = oriented(lo);
      on = side > 0 ? hi + 1 : lo;
      beyond = side < 0 ? lo : hi + 1;
      return stretches;
    }
    // Start where the line meets the row and step to the exact place.
    const double guess = (row - orient_ * margin_) * inverse_;
    if (guess <= lo) {
      on = lo;
    } else if (guess >= hi + 1) {
      on = hi + 1;
    } else {
      // Rounded up, to the first whole dx at or past the line.
      on = static_cast<int>(guess);
      if (on < guess) ++on;
    }
    while (on > lo && oriented(on - 1) <= 0) --on;
    while (on <= hi && oriented(on) > 0) ++on;
    beyond = on;
    while (beyond <= hi && oriented(beyond) == 0) ++beyond;
    return stretches;
  }

 private:
  double cos_;
  double sin_;
  double margin_;
  int orient_;
  double inverse_;
};

// The outline pixel whose direction is nearest `degrees`: where a radius of
// the sector meets its arc. Of the pixels equally near, the first in the
// order rows, then columns, then the four reflections.
struct Offset {
  int dx;
  int dy;
};
template <typename Visit>
void EachOutlinePixel(const Outline& rows, Visit&& visit) {
  for (std::size_t b = 0; b < rows.size(); ++b) {
    const int dy = static_cast<int>(b);
    for (int a = rows[b].lo; a <= rows[b].hi; ++a) {
      visit(a, dy);
      visit(-a, dy);
      visit(a, -dy);
      visit(-a, -dy);
    }
  }
}
Offset OutlinePixelNearest(const Outline& rows, int degrees) {
  // The gap in angle is measured with atan2 only for the few pixels that can
  // be nearest. Minus the cosine of the gap ranks the pixels as the gap does
  // over the whole half turn; atan2's rounding moves a gap by less than 1e-12
  // degrees, far less than the tolerance kept here, so every pixel that atan2
  // could find nearest is measured.
  const double ux = std::cos(degrees * std::numbers::pi / 180.0);
  const double uy = std::sin(degrees * std::numbers::pi / 180.0);
  const auto facing = [&](int dx, int dy) { return ux * dx - uy * dy; };
  const auto length_squared = [](int dx, int dy) {
    return static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
  };
  const auto rank = [&](int dx, int dy) {
    return -facing(dx, dy) / std::sqrt(length_squared(dx, dy));
  };
  constexpr double kTolerance = 1e-9;
  Offset best{0, 0};
  double best_gap = 1e9;
  const auto measure = [&](int dx, int dy) {
    const double gap = std::abs(std::remainder(AngleOf(dx, dy) - degrees, 360.0));
    if (gap < best_gap) {
      best_gap = gap;
      best = {dx, dy};
    }
  };
  // The centre is on the outline only of a shape with a radius of 0, and then
  // it comes first. It has no direction; atan2 calls it 0 degrees, and it is
  // always measured.
  if (rows.front().lo == 0) measure(0, 0);
  // The nearest pixel faces the direction, if any pixel does: a pixel facing
  // away ranks 0 or more, one facing it less than 0. Kept in the order met:
  // the facing pixels within the tolerance of the best rank so far, which
  // takes in all those within it of the best rank of all.
  struct Candidate {
    Offset offset;
    double rank;
  };
  // Kept from call to call, so that a sector allocates nothing here.
  thread_local std::vector<Candidate> candidates;
  candidates.clear();
  double best_rank = 2;
  EachOutlinePixel(rows, [&](int dx, int dy) {
    const double f = facing(dx, dy);
    if (f <= 0) return;
    const double bound = best_rank + kTolerance;
    // A pixel far outside the bound is passed over without the square root:
    // its rank is above the bound by far more than rounding.
    if (bound < 0 && f * f < bound * bound * length_squared(dx, dy) * (1 - kTolerance)) return;
    const double r = rank(dx, dy);
    if (r > bound) return;
    // Every pixel kept so far ranks at least the best so far.
    if (r + kTolerance < best_rank) candidates.clear();
    best_rank = std::min(best_rank, r);
    candidates.push_back({{dx, dy}, r});
  });
  const double worst_measured = best_rank + kTolerance;
  if (worst_measured < 0) {
    for (const Candidate& c : candidates) {
      if (c.rank <= worst_measured) measure(c.offset.dx, c.offset.dy);
    }
    return best;
  }
  // No pixel faces the direction by more than the tolerance (an outline one
  // pixel thin along an axis): the pixels facing away may be as near.
  EachOutlinePixel(rows, [&](int dx, int dy) {
    if ((dx != 0 || dy != 0) && rank(dx, dy) <= worst_measured) measure(dx, dy);
  });
  return best;
}

// Division rounding towards minus infinity; den > 0.
std::int64_t FloorDiv(std::int64_t num, std::int64_t den) {
  return num >= 0 ? num / den : -((-num + den - 1) / den);
}

}  // namespace

void Line(Framebuffer& fb, int x1, int y1, int x2, int y2, int colour) {
  if ((x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0) || (x1 >= kWidth && x2 >= kWidth) ||
      (y1 >= kHeight && y2 >= kHeight)) {
    return;
  }
  // Walk the major axis in increasing order so that a line and its reverse
  // are the same pixels; step i of n puts the minor coordinate at the ideal
  // line's value rounded half up, which is Bresenham's choice. Only the steps
  // whose major coordinate is on the screen are walked. The arithmetic is
  // 64-bit, exact for endpoints anywhere within +-1'000'000'000.
  const bool steep = std::abs(std::int64_t{y2} - y1) > std::abs(std::int64_t{x2} - x1);
  if (steep) {
    std::swap(x1, y1);
    std::swap(x2, y2);
  }
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const std::int64_t n = std::int64_t{x2} - x1;
  const std::int64_t rise = std::int64_t{y2} - y1;
  const int major_limit = steep ? kHeight : kWidth;
  const int minor_limit = steep ? kWidth : kHeight;
  const std::int64_t first = std::max<std::int64_t>(0, -std::int64_t{x1});
  const std::int64_t last = std::min<std::int64_t>(n, major_limit - 1 - std::int64_t{x1});
  for (std::int64_t i = first; i <= last; ++i) {
    std::int64_t minor = y1;
    if (n != 0) minor += FloorDiv(2 * i * rise + n, 2 * n);
    if (minor < 0 || minor >= minor_limit) continue;
    const int major = static_cast<int>(x1 + i);
    if (steep) {
      fb.Put(static_cast<int>(minor), major, colour);
    } else {
      fb.Put(major, static_cast<int>(minor), colour);
    }
  }
}

void Circle(Framebuffer& fb, int x, int y, int radius, int colour) {
  if (radius < 0) return;
  DrawOutline(fb, x, y, CircleOutline(radius), colour);
}

void FillEllipse(Framebuffer& fb, int x, int y, int xradius, int yradius, int outline, int fill) {
  if (xradius < 0 || yradius < 0) return;
  const Outline rows = MakeOutline(xradius, yradius);
  for (std::size_t b = 0; b < rows.size(); ++b) {
    const int inner = rows[b].lo - 1;
    if (inner < 0) continue;
    BothRows(y, static_cast<int>(b), [&](int py) { Span(fb, x - inner, x + inner, py, fill); });
  }
  DrawOutline(fb, x, y, rows, outline);
}

void Sector(Framebuffer& fb, int x, int y, int stangle, int endangle, int xradius, int yradius,
            int outline, int fill) {
  if (xradius < 0 || yradius < 0) return;
  const Outline rows = MakeOutline(xradius, yradius);
  // Every offset in the disc's box is shorter than xradius + yradius + 1, so
  // a cross product beyond this margin puts a pixel's direction more than
  // 1e-6 radians off the edge's line.
  const double margin = 1e-6 * (xradius + yradius + 1);
  // Within a turn the edges decide a row a stretch at a time; any other
  // angles keep to the pixel-by-pixel rule throughout.
  const bool by_edges = 0 <= stangle && stangle <= endangle && endangle <= 360;
  const bool wide = endangle - stangle > 180;
  // A sweep within one half of the turn leaves out every row of the other
  // half: off the centre's row a pixel's direction is at least 1e-8 degrees
  // from level however wide the shape, far more than the slack.
  const bool above_out = by_edges && stangle >= 180;
  const bool below_out = by_edges && endangle <= 180;
  Edge start(stangle, margin);
  Edge end(endangle, margin);
  for (std::size_t b = 0; b < rows.size(); ++b) {
    const Run run = rows[b];
    BothRows(y, static_cast<int>(b), [&](int py) {
      if (py < 0 || py >= kHeight) return;
      const int dy = py - y;
      if ((dy < 0 && above_out) || (dy > 0 && below_out)) return;
      // The row's offsets on the screen.
      const int lo = std::max(x - run.hi, 0) - x;
      const int hi = std::min(x + run.hi, kWidth - 1) - x;
      const auto put = [&](int dx) { fb.Put(x + dx, py, std::abs(dx) >= run.lo ? outline : fill); };
      const auto put_if_in_sweep = [&](int from, int to) {
        for (int dx = from; dx < to; ++dx) {
          if (InSweepExactly(dx, dy, stangle, endangle)) put(dx);
        }
      };
      if (lo > hi) return;
      if (!by_edges) {
        put_if_in_sweep(lo, hi + 1);
        return;
      }
      const Edge::Stretches after_start = start.Row(dy, lo, hi);
      const Edge::Stretches before_end = end.Row(dy, lo, hi);
      // Where either edge's side changes, in order: each edge's two breaks
      // are in order already.
      std::array<int, 6> breaks{
          lo, after_start.on, after_start.beyond, before_end.on, before_end.beyond, hi + 1};
      if (breaks[3] < breaks[2]) {
        std::swap(breaks[2], breaks[3]);
        if (breaks[2] < breaks[1]) std::swap(breaks[1], breaks[2]);
        if (breaks[4] < breaks[3]) std::swap(breaks[3], breaks[4]);
        if (breaks[3] < breaks[2]) std::swap(breaks[2], breaks[3]);
      }
      for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        const int from = breaks[i];
        const int to = breaks[i + 1];
        if (from >= to) continue;
        // Neither edge changes side within the stretch.
        const int start_side = after_start.SideAt(from);
        const int end_side = -before_end.SideAt(from);
        if (start_side == 0 || end_side == 0) {
          put_if_in_sweep(from, to);
          continue;
        }
        // Counter-clockwise of the start and clockwise of the end; a sweep
        // wider than a half turn is the rest of the turn left out.
        const bool in = wide ? (start_side > 0 || end_side > 0) : (start_side > 0 && end_side > 0);
        if (!in) continue;
        for (int dx = from; dx < to; ++dx) put(dx);
      }
    });
  }
  for (const int degrees : {stangle, endangle}) {
    const Offset offset = OutlinePixelNearest(rows, degrees);
    Line(fb, x, y, x + offset.dx, y + offset.dy, outline);
  }
}

}  // namespace platform::raster
