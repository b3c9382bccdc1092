// SPDX-License-Identifier: GPL-2.0-or-later
//
// One player's worm: its head, heading, colour, life, match total, bullet,
// name and keys, and the operations the match driver plays it with.
#pragma once

#include <cstdint>

// Heading codes; rows grow downward. Clockwise adds 1, counterclockwise
// subtracts 1, wrapping from 5 to 1 and from 0 to 4.
inline constexpr std::int16_t kUp = 1;
inline constexpr std::int16_t kRight = 2;
inline constexpr std::int16_t kDown = 3;
inline constexpr std::int16_t kLeft = 4;

// One cell's step in a heading: (0, -1) up, (1, 0) right, (0, 1) down,
// (-1, 0) left.
struct HeadingStep {
  int dx;
  int dy;
};
constexpr HeadingStep StepOf(int heading) {
  switch (heading) {
    case kUp:
      return {0, -1};
    case kRight:
      return {1, 0};
    case kDown:
      return {0, 1};
    default:
      return {-1, 0};
  }
}

class TWorm {
 public:
  std::int16_t x;          // column of the head cell
  std::int16_t y;          // row of the head cell
  std::int16_t colour;     // palette number of the worm and its name
  std::int16_t direction;  // heading code, 1 to 4
  std::int16_t dead;       // 1 once killed in the current round
  std::int16_t points;     // the match total
  std::int16_t bx;         // centre of the bullet
  std::int16_t by;
  std::int16_t bulletdirection;  // heading code of the bullet
  std::int16_t incoming;         // 1 while the bullet is in flight
  char Name[80];                 // at most 8 characters in use, zero-terminated
  char clockwise;
  char counterclockwise;
  char trigger;  // the firing key, attack mode only

  // A worm at the placeholder cell (100, 100) heading up, alive, with no
  // points and no bullet; colour 63 until the match driver gives it its own.
  TWorm();
  // One step of worm number `a`: 0 when it moved (or is dead), -1 when a trail,
  // wall or bullet is ahead, or the number of the worm whose head is ahead.
  std::int16_t Grow(std::int16_t a);
  // The cross centred on (xcor, ycor): drawn and marked in the map.
  void DrawBullet(int xcor, int ycor);
  // The cross centred on (xcor, ycor): blacked out and emptied in the map.
  void EraseBullet(int xcor, int ycor);
  // Moves the bullet in flight one step, or ends it at the edge of the field.
  void Throw();
  // Kills a live worm: the award, the bullet gone, the death burst.
  void Kill(std::int16_t score);
  // Alive again for the next round; nothing else changes.
  void Revive();
  // Adds `increase` to the total and returns the new total.
  std::int16_t Score(std::int16_t increase);
  // Asks player number `a` for a name and keeps its first 8 characters.
  void GetName(int a);
  // Asks for the rotation keys and, in attack mode (1), the firing key.
  void GetKeys(int mode);
  // A random start cell and a heading right or left, drawn and marked with
  // the head code `a`.
  void GetStart(std::int16_t a);
  // Turns the worm when `newkey` is one of its rotation keys.
  void DChange(char newkey);
  // Fires when `newkey` is the firing key and no bullet of this worm flies.
  void GetBDirection(char newkey);
  void SetColour(std::int16_t newcolour);
  // Writes the name at (xcor, ycor) in the worm's colour, which stays the
  // drawing colour afterwards.
  void PutName(int xcor, int ycor);
  std::int16_t IsDead();
};
