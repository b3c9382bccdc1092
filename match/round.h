// SPDX-License-Identifier: GPL-2.0-or-later
//
// One round on a fresh arena, played tick by tick until no worm is alive.
#pragma once

#include "match/match.h"

// The whole round: SetUpRound, RunTicks, EndRound.
void PlayRound(Match& match);

// The arena rebuilt (with the sudden-death banner when one is due), the frame,
// every worm placed and its name drawn in the status strip.
void SetUpRound(Match& match);

// Ticks until no worm is alive, or until a quit is confirmed.
void RunTicks(Match& match);

// Every worm alive again; the award counter and the countdown back to 0.
void EndRound(Match& match);

// The wait after each worm's step: 20, 15, 10 or 5 ms for one to four worms.
int StepDelay(int numworms);
