// SPDX-License-Identifier: GPL-2.0-or-later
#include "arena/occupancy.h"

// Holds the map in static storage and empties it column by column.
std::array<std::array<std::int8_t, 480>, 640> Screen{};

void ClearScreenMap() {
  for (auto& column : Screen) column.fill(kEmptyCell);
}
