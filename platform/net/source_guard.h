// SPDX-License-Identifier: GPL-2.0-or-later
//
// A guest plays only its own worm. The host learns from the setup which
// source answered each player's key questions (this machine, with its
// keyboard and pads, or a guest); in play, a key bound to one source's
// player that comes from another source is turned away before the game can
// read it, and a guest's quit key always is (its own window may still
// leave). Every other key, an any-key wait's among them, is anyone's.
//
// It knows nothing of how the setup is read: the session says, for each key
// the game takes, what that key answers (platform/keys/setup_watch.h
// reads it off the screen).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::net {

// What the key the game takes next answers.
struct KeyRole {
  int player = 0;        // 1 to 4: that player's name or keys; 0 none
  int binding = -1;      // a key question: which of the player's keys, from 0
  bool in_play = false;  // the setup is over: keys steer worms
};
using KeyRoleSource = std::function<KeyRole()>;

class SourceGuard {
 public:
  using Source = std::uint32_t;  // 0: this machine; else a guest's number
  // The game's key for leaving a match, which only this machine may press.
  static constexpr std::uint8_t kQuitKey = 'q';

  // The game took `code`, from `from`, answering `role`.
  void Taken(std::uint8_t code, Source from, const KeyRole& role);
  // Whether `code` from `from` may reach the game now.
  [[nodiscard]] bool Allows(std::uint8_t code, Source from, bool in_play) const;

 private:
  struct Bound {
    std::uint8_t code;
    Source source;
    int player;
    int binding;
  };
  std::vector<Bound> bound_;  // a dozen at most
};

}  // namespace platform::net
