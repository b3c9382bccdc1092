// SPDX-License-Identifier: GPL-2.0-or-later
//
// The rules that turn the totals into the course of the match.
#pragma once

#include <cstdint>

#include "match/match.h"

// The best total; -1 when the best total has reached `winscore` and is not
// held by one worm alone (a sudden-death round is due).
std::int16_t TopScore(int numworms, const Roster& Worm, int winscore);

// The number of live worms among 1 to numworms.
int NumLive(int numworms, const Roster& Worm);

// The standings before a round: every worm once, best total first, equal
// totals in roster order, then a key wait. Skipped in a sudden-death round.
void ShowStandings(Match& match);

// The victor's name and "has emerged victorious!" in its colour.
void ShowVictory(const Match& match);
