// SPDX-License-Identifier: GPL-2.0-or-later
#include "match/game.h"
#include "platform/session/session.h"

// Hands WormMain over uncalled; what RunProgram returns becomes the exit status.
int main(int argc, char** argv) { return platform::RunProgram(argc, argv, WormMain); }
