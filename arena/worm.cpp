// SPDX-License-Identifier: GPL-2.0-or-later
//
// The worm's bookkeeping: creation, life, total, colour and name.
#include "arena/worm.h"

#include "platform/graphics.h"

using namespace platform;

// Sets every field, so an unnamed worm already has a terminated Name for PutName; later calls
// change life, total and colour independently, and points outlast a Revive.
TWorm::TWorm()
    : x(100),
      y(100),
      colour(63),
      direction(kUp),
      dead(0),
      points(0),
      bx(0),
      by(0),
      bulletdirection(kUp),
      incoming(0),
      Name{},
      clockwise(0),
      counterclockwise(0),
      trigger(0) {}

void TWorm::Revive() { dead = 0; }

std::int16_t TWorm::Score(std::int16_t increase) {
  // The sum is formed as int, then narrowed; a negative increase lowers the total: 5 + -2 gives 3.
  points = static_cast<std::int16_t>(points + increase);
  return points;
}

std::int16_t TWorm::IsDead() { return dead; }

void TWorm::SetColour(std::int16_t newcolour) { colour = newcolour; }

void TWorm::PutName(int xcor, int ycor) {
  setcolor(colour);
  outtextxy(xcor, ycor, Name);
}
