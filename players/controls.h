// SPDX-License-Identifier: GPL-2.0-or-later
//
// The table of taken keys: every key bound in the run, so that no key is
// bound twice and the quit key never.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kControlSlots = 12;  // 4 worms x 3 keys
inline constexpr char kFreeSlot = '/';
inline constexpr char kQuitKey = 'q';

// Entries 0 to ctrlcntr - 1 hold the keys bound so far, in the order they
// were accepted; the others hold the filler '/'.
extern std::array<char, kControlSlots> controls;
extern std::int16_t ctrlcntr;

// Every entry free, none in use; done once a run, before the first question.
void ResetControls();
