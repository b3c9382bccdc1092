// SPDX-License-Identifier: GPL-2.0-or-later
//
// A worm at play: its start, its steps against the map, its turns, its death.
#include "arena/occupancy.h"
#include "arena/worm.h"
#include "platform/console.h"
#include "platform/graphics.h"

using namespace platform;

void TWorm::GetStart(std::int16_t a) {
  // Drawn in the order x, y, heading. The map is not looked at: a worm may
  // start on the cell of a worm placed before it, or next to it.
  x = static_cast<std::int16_t>(getmaxx() / 4 + platform::random(getmaxx() / 2));
  y = static_cast<std::int16_t>(getmaxy() / 4 + platform::random(getmaxy() / 2));
  direction = platform::random(2) == 1 ? kRight : kLeft;
  putpixel(x, y, colour);
  Screen[x][y] = static_cast<std::int8_t>(a);
}

std::int16_t TWorm::Grow(std::int16_t a) {
  if (dead) return 0;
  // The occupied cell turns to trail before the way ahead is looked at, so
  // a blocked step leaves it as trail too.
  Screen[x][y] = static_cast<std::int8_t>(Screen[x][y] + kTrailOffset);
  const HeadingStep step = StepOf(direction);
  const int nx = x + step.dx;
  const int ny = y + step.dy;
  const std::int8_t ahead = Screen[nx][ny];
  if (ahead == kEmptyCell) {
    // The pixel drawn is the cell being left, so the visible trail always
    // ends one pixel behind the head.
    putpixel(x, y, colour);
    x = static_cast<std::int16_t>(nx);
    y = static_cast<std::int16_t>(ny);
    Screen[x][y] = static_cast<std::int8_t>(a);
    return 0;
  }
  if (ahead > kTrailOffset) return -1;
  return ahead;
}

void TWorm::DChange(char newkey) {
  // Both keys are tested, and a dead worm turns too: GetStart sets a fresh
  // heading before it moves again.
  if (newkey == counterclockwise) --direction;
  if (newkey == clockwise) ++direction;
  if (direction == 5) direction = kUp;
  if (direction == 0) direction = kLeft;
}

void TWorm::Kill(std::int16_t score) {
  if (dead) return;
  dead = 1;
  if (incoming == 1) {
    incoming = 0;
    EraseBullet(bx, by);
  }
  Score(score);
  // The burst is only a picture: nothing goes into the map, and the head
  // cell keeps whatever code it holds.
  for (int r = 1; r <= 2; ++r) {
    putpixel(x + r, y + r, colour);
    putpixel(x - r, y - r, colour);
    putpixel(x + r, y - r, colour);
    putpixel(x - r, y + r, colour);
    putpixel(x, y + r, colour);
    putpixel(x, y - r, colour);
    putpixel(x + r, y, colour);
    putpixel(x - r, y, colour);
  }
}
