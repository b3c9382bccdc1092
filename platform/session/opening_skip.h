// SPDX-License-Identifier: GPL-2.0-or-later
//
// Skipping the opening, from the platform's side alone: the opening is
// everything the game does before its first key read (the title card's).
// With `opening = skip-on-key` a key pressed in that time is the program's:
// it is dropped before the game could see it, so it is never read and never
// recorded, and the rest of the opening's waits pass at once; they still
// move the game clock, so the game and its recordings see no difference.
// With `opening = skip` the waits pass at once from the start.
#pragma once

namespace platform {

struct Session;

// Whether a wait of the opening passes with no real waiting.
bool OpeningFastForwards(const Session& session);
// After keys were taken from the window: during the opening, with
// skip-on-key, they are dropped and the rest of it fast-forwarded.
void TakeOpeningKeys(Session& session);
// At every key read: the first one ends the opening; when a key skipped
// it, the keys pressed after that one go with it.
void EndOpening(Session& session);

}  // namespace platform
