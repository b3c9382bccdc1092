// SPDX-License-Identifier: GPL-2.0-or-later
//
// A guest plays only its own worm, and answers only its own questions. The
// host learns from the setup which source answered each question (this
// machine, with its keyboard and pads, or a guest): whoever answers a
// player's first question (its name) has that seat, and that seat's later
// questions (its keys, its "v") take keys from that source alone. The worm
// count, the mode and the winning score are this machine's to answer where
// it has a keyboard; on a dedicated host, the first guest's to answer the
// count.
//
// In play, a key bound to one source's player that comes from another
// source is turned away before the game can read it, and a guest's quit key
// always is (its own window may still leave). Where this machine has a
// keyboard the rest of the keys are its own: the prompts between rounds
// and the closing screen go on at its keys, never at a guest's, and no
// guest answers its quit question. On a dedicated host any player's key
// goes on.
//
// It knows nothing of how the setup is read: the session says, for each key
// the game takes, what that key answers (platform/keys/setup_watch.h
// reads it off the screen).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform::net {

// What the key the game takes next answers.
struct KeyRole {
  int player = 0;        // 1 to 4: that player's name or keys; 0 none
  int binding = -1;      // a key question: which of the player's keys, from 0
  bool in_play = false;  // the setup is over: keys steer worms
  bool match = false;    // the worm count (and the key after it), the mode, the score
  bool any_key = false;  // in play: a prompt between rounds, or the closing screen
};
using KeyRoleSource = std::function<KeyRole()>;

class SourceGuard {
 public:
  using Source = std::uint32_t;  // 0: this machine; else a guest's number
  // The game's key for leaving a match, which only this machine may press.
  static constexpr std::uint8_t kQuitKey = 'q';

  // `keyboard`: someone may be at this machine (it is no dedicated host).
  explicit SourceGuard(bool keyboard = true) : keyboard_(keyboard) {}

  // The game took `code`, from `from`, answering `role`.
  void Taken(std::uint8_t code, Source from, const KeyRole& role);
  // Whether `code` from `from` may reach the game now, answering `role`. A
  // question nobody has answered yet is anyone's, and keys typed ahead for
  // later ones wait.
  [[nodiscard]] bool Allows(std::uint8_t code, Source from, const KeyRole& role) const;

 private:
  struct Bound {
    std::uint8_t code;
    Source source;
    int player;
    int binding;
  };
  bool keyboard_;
  std::array<std::optional<Source>, 5> seats_{};  // by player, from 1
  std::optional<Source> match_;                   // who answers the count, the mode, the score
  std::vector<Bound> bound_;                      // a dozen at most
};

}  // namespace platform::net
