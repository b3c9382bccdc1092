// SPDX-License-Identifier: GPL-2.0-or-later
//
// The arena's walls: marked on the occupancy map and drawn on the screen at
// the start of every round.
#pragma once

#include <cstdint>

// Rebuilds the map for a new round: marks the walls, shows the get-ready
// banner (the sudden-death wording when `tie` is negative), empties the
// interior and clears the screen.
void InitArray(std::int16_t tie);

// The banner alone, in yellow; InitArray shows it while the map is emptied.
void ShowBanner(std::int16_t tie);

// The blue frame five pixels wide round the arena; its innermost line lies on
// the wall cells, and the status strip below it stays free.
void Box();
