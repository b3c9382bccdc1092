// SPDX-License-Identifier: GPL-2.0-or-later
//
// Players from outside the robots, for the benchmarks to measure the levels
// against: written apart from the robots' brain, they know nothing of it and
// read only the screen (every non-black pixel, or the edge of the screen, is
// something to run into), finding their own worm by the pixels of its colour
// that each look adds.
//
//   casual  decides every 200 ms of game clock, looking 40 pixels ahead:
//           when something is that near it turns to the side with more
//           room straight ahead, else it goes on
//   flood   decides every tick: of its three moves, the one from which the
//           most free cells can be reached (a flood fill), straight on when
//           they tie
#pragma once

#include <cstdint>
#include <memory>

#include "platform/robots/brain.h"

namespace bench {

enum class Outside { kCasual, kFlood };

// Player `player`'s (1 to 4) mind of that kind, in a match of `worms` worms.
std::unique_ptr<platform::robots::Mind> MakeOutside(Outside kind, int player, int worms);

}  // namespace bench
