// SPDX-License-Identifier: GPL-2.0-or-later
//
// The arena's occupancy map: one signed cell under every pixel of the screen,
// against which every collision of a worm or a bullet is decided.
#pragma once

#include <array>
#include <cstdint>

// The map is indexed by column, then row: Screen[x][y] is the cell under pixel
// (x, y). Cell codes: 0 empty, 1 to 4 the head of that player's worm, head
// code + 10 that worm's trail, 15 a wall or a bullet's mark; anything above 10
// blocks a worm.
extern std::array<std::array<std::int8_t, 480>, 640> Screen;

inline constexpr std::int8_t kEmptyCell = 0;
inline constexpr std::int8_t kTrailOffset = 10;  // head code + 10 = trail code
inline constexpr std::int8_t kWallCell = 15;     // walls and bullets alike

// Every cell back to 0, as when the program starts.
void ClearScreenMap();
