// SPDX-License-Identifier: GPL-2.0-or-later
//
// The match driver: graphics start, the opening, the setup questions, the
// match loop of rounds and the closing screen.
#pragma once

// Returns the exit status: 0 after the closing screen, 1 when graphics could
// not start.
int WormMain();
