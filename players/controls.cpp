// SPDX-License-Identifier: GPL-2.0-or-later
#include "players/controls.h"

// Holds the taken-key table and its count, reset together so binding restarts at entry 0.
std::array<char, kControlSlots> controls;
std::int16_t ctrlcntr = 0;

void ResetControls() {
  controls.fill(kFreeSlot);
  ctrlcntr = 0;
}
