// SPDX-License-Identifier: GPL-2.0-or-later
//
// What one knock at a host's door came to, from what the guest heard. The
// host may answer before the guest has said hello (an address that must
// wait is refused the moment it connects) and hang up at once; on a busy
// machine the connection, the refusal and the hangup all reach the guest
// in one look. What the host said counts, not the order it was heard in.
#pragma once

namespace platform::net {

enum class Knocked { kIn, kStatusRefused, kNeedsPassword, kNoKey, kNoAnswer, kLetGo, kNoWelcome };

struct DoorHeard {
  bool welcomed = false;
  bool refused = false;   // a refusal came, whatever followed it
  bool reached = false;   // the connection was made, however briefly
  bool lost = false;      // and then lost
  bool lost_why = false;  // the guest dropped it for a reason of its own
};

// How a knock ended, once the host has answered or gone.
inline Knocked KnockEnded(const DoorHeard& heard) {
  if (heard.welcomed) return Knocked::kIn;
  if (heard.refused) return Knocked::kStatusRefused;
  if (!heard.reached) return Knocked::kNoAnswer;
  // Let go with no word: a crowded door made room for newer connections.
  if (heard.lost && !heard.lost_why) return Knocked::kLetGo;
  return Knocked::kNoWelcome;
}

}  // namespace platform::net
