#include "platform/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// The outline pixel whose direction is nearest `degrees`: where a radius of
// the sector meets its arc.
struct Offset {
  int dx;
  int dy;
};
Offset OutlinePixelNearest(const Outline& rows, double degrees) {
  Offset best{0, 0};
  double best_gap = 1e9;
  const auto consider = [&](int dx, int dy) {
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
  const auto in_sweep = [&](int dx, int dy) {
    return (dx == 0 && dy == 0) || InSweep(AngleOf(dx, dy), stangle, endangle);
  };
  const auto put_if_in_sweep = [&](int px, int py, int colour) {
    if (in_sweep(px - x, py - y)) fb.Put(px, py, colour);
  };
  for (std::size_t b = 0; b < rows.size(); ++b) {
    const Run run = rows[b];
    BothRows(y, static_cast<int>(b), [&](int py) {
      if (py < 0 || py >= kHeight) return;
      const int left = std::max(x - run.hi, 0);
      const int right = std::min(x + run.hi, kWidth - 1);
      for (int px = left; px <= right; ++px) {
        const bool on_outline = std::abs(px - x) >= run.lo;
        put_if_in_sweep(px, py, on_outline ? outline : fill);
      }
    });
  }
  for (const int degrees : {stangle, endangle}) {
    const Offset end = OutlinePixelNearest(rows, degrees);
    Line(fb, x, y, x + end.dx, y + end.dy, outline);
  }
}

}  // namespace platform::raster
