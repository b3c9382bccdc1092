// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/opening_skip.h"

#include "platform/session/session_state.h"

namespace platform {

using settings::Opening;

bool OpeningFastForwards(const Session& session) {
  return !session.opening_over && session.opening_skipped;
}

void TakeOpeningKeys(Session& session) {
  if (session.opening_over || session.opening != Opening::kSkipOnKey || session.keys.Empty()) {
    return;
  }
  session.keys.Clear();
  session.opening_skipped = true;
}

void EndOpening(Session& session) {
  if (session.opening_over) return;
  session.opening_over = true;
  if (session.opening != Opening::kSkipOnKey || !session.opening_skipped || !session.backend) {
    return;
  }
  // Pressed while the rest of the opening ran through unseen, after the key
  // that skipped it: still the program's keys, not the title card's. (With
  // `skip` keys typed ahead wait for the game, as they do in a played
  // opening.)
  session.backend->Poll(session.screen, session.keys);
  session.keys.Clear();
}

}  // namespace platform
