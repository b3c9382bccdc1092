// SPDX-License-Identifier: GPL-2.0-or-later
//
// Attack mode's bullets: a cross that flies three pixels a tick and blocks the
// way like a wall while it is there.
#include "arena/occupancy.h"
#include "arena/worm.h"
#include "platform/graphics.h"

using namespace platform;

namespace {

constexpr int kLaunchDistance = 10;
constexpr int kStep = 3;
constexpr int kArmReach = 5;
// The flight bounds keep every drawn cross inside the interior.
constexpr int kMargin = 13;
constexpr int kBottomMargin = 23;

// The playing field: the only cells a cross may mark or empty.
bool InInterior(int x, int y) {
  return x >= 5 && x <= getmaxx() - 5 && y >= 5 && y <= getmaxy() - 15;
}

// Marks an empty cell of the interior with the wall code; true if it did.
bool Mark(int x, int y) {
  if (!InInterior(x, y) || Screen[x][y] != kEmptyCell) return false;
  Screen[x][y] = kWallCell;
  return true;
}

// Empties a cell of the interior that holds the wall code; true if it did.
bool Unmark(int x, int y) {
  if (!InInterior(x, y) || Screen[x][y] != kWallCell) return false;
  Screen[x][y] = kEmptyCell;
  return true;
}

}  // namespace

void TWorm::DrawBullet(int xcor, int ycor) {
  // A cell that holds anything is neither drawn nor changed. The side bands
  // live in the map alone, and those of k = 0 take the two arm cells just
  // right of and just below the centre before their own arm tests, so those
  // two pixels are never drawn.
  for (int k = -kArmReach; k <= kArmReach; ++k) {
    if (Mark(xcor + k, ycor)) putpixel(xcor + k, ycor, colour);
    Mark(xcor + k, ycor + 1);
    Mark(xcor + k, ycor - 1);
    if (Mark(xcor, ycor + k)) putpixel(xcor, ycor + k, colour);
    Mark(xcor - 1, ycor + k);
    Mark(xcor + 1, ycor + k);
  }
}

void TWorm::EraseBullet(int xcor, int ycor) {
  // The erase goes by the code alone, so it also clears a crossing bullet's
  // marks; the walls, which hold the same code, lie outside the interior.
  for (int k = -kArmReach; k <= kArmReach; ++k) {
    if (Unmark(xcor + k, ycor)) putpixel(xcor + k, ycor, 0);
    Unmark(xcor + k, ycor + 1);
    Unmark(xcor + k, ycor - 1);
    if (Unmark(xcor, ycor + k)) putpixel(xcor, ycor + k, 0);
    Unmark(xcor + 1, ycor + k);
    Unmark(xcor - 1, ycor + k);
  }
}

void TWorm::GetBDirection(char newkey) {
  if (newkey != trigger || incoming != 0 || dead != 0) return;
  bulletdirection = direction;
  incoming = 1;
  const HeadingStep step = StepOf(bulletdirection);
  bx = static_cast<std::int16_t>(x + kLaunchDistance * step.dx);
  by = static_cast<std::int16_t>(y + kLaunchDistance * step.dy);
  // Nothing is drawn yet: the cross first shows when this worm's bullet
  // moves later in the same tick.
}

void TWorm::Throw() {
  if (incoming == 0) return;
  // On the tick of firing there is no cross of this bullet here yet, and the
  // erase only takes other bullets' marks in its pattern.
  EraseBullet(bx, by);
  // The test comes before the step, so a cross is last drawn up to three
  // pixels past the bounds, still inside the interior.
  if (bx > getmaxx() - kMargin || bx < kMargin || by > getmaxy() - kBottomMargin || by < kMargin) {
    incoming = 0;
    return;
  }
  const HeadingStep step = StepOf(bulletdirection);
  bx = static_cast<std::int16_t>(bx + kStep * step.dx);
  by = static_cast<std::int16_t>(by + kStep * step.dy);
  DrawBullet(bx, by);
}
