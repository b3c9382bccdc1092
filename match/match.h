// SPDX-License-Identifier: GPL-2.0-or-later
//
// What the match driver holds for the whole run: the roster and the match
// values that the rounds, the standings and the closing screen share.
#pragma once

#include <array>
#include <memory>

#include "arena/worm.h"

// Indexed by player number: slots 1 to numworms hold the worms; slot 0 is
// never used.
using Roster = std::array<std::unique_ptr<TWorm>, 5>;

inline constexpr int kAttackMode = 1;
inline constexpr int kStandardMode = 0;

struct Match {
  Roster Worm;
  int numworms = 0;
  int mode = kStandardMode;
  int winscore = 0;
  char esckey = '0';  // the last key read in play; 'q' once the players quit
  char newkey = 0;    // the key read in the current tick
  int points = 0;     // the round's award counter
  int timer = 0;      // ticks of the round that began with one worm alive
  int xcor = 0;       // where the next name of the names row goes
  int ycor = 0;       // where the next line of the standings goes
};
