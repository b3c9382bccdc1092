// SPDX-License-Identifier: GPL-2.0-or-later
//
// The computer players of a run: robots sitting at the keyboard. Each one is
// the last worms asked for at the count; it types its name on the keyboard's
// codes, takes a pad number no real pad has and binds and presses that pad's
// buttons, so that its keys are keys of the one stream like any player's
// and a recording of the match replays with no robot at all.
//
// They act only at the game's key reads: a blocking read that finds no key
// waiting may be one of their setup questions, and a read in play is where
// each looks at the screen and may send one key. A robot never sends a key
// while one of its own is still waiting: the game reads one key a tick for
// every worm, and a key waiting delays the next.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keys/key_queue.h"
#include "platform/keys/pad_claims.h"
#include "platform/keys/setup_watch.h"
#include "platform/robots/brain.h"
#include "platform/screen/framebuffer.h"

namespace platform::robots {

class Robots {
 public:
  // `players` computer players (1 to 4), at `levels` in seat order, the
  // last level for the seats beyond; they hold pad numbers in `pads`.
  // When every worm is a robot they go on at "press any key" themselves
  // `go_on` times (-1: always), as where no person can press a key
  // (headless); 0: the people watching go on.
  // `minds` makes the seats' minds (null: each a Brain at its level).
  Robots(int players, std::vector<Level> levels, std::uint32_t seed, PadClaims& pads, int go_on,
         MindMaker minds = {});
  Robots(const Robots&) = delete;
  Robots& operator=(const Robots&) = delete;
  ~Robots();

  // A blocking key read finds no key waiting: the key of the robot whose
  // question is asked, if it is one of theirs.
  std::optional<std::uint8_t> Answer(const SetupWatch& watch);
  // A key read in play: each robot looks at `screen`, and some may send a
  // key into `keys`.
  void Play(const Framebuffer& screen, const SetupWatch& watch, KeyQueue& keys);
  // A key the game took, with `watch` as it stood when the key was read.
  void Taken(std::uint8_t code, const SetupWatch& watch);

  // Whether player `player` (1 to 4) is a robot; false before the count.
  [[nodiscard]] bool Plays(int player) const;
  // Whether, at the last key read in play, every worm still alive was a
  // robot's (and one was): nobody is left playing but the computer.
  [[nodiscard]] bool OnlyTheyLive() const { return only_they_live_; }
  // Adds the time each Play takes, in nanoseconds, to `into` (null: none).
  void TimeDecisions(std::vector<std::uint32_t>* into) { timings_ = into; }

 private:
  struct Robot;
  void Seat(int worms);
  void Decide(const Framebuffer& screen, const SetupWatch& watch, KeyQueue& keys);
  Robot* Of(int player);

  int players_;
  std::vector<Level> levels_;
  std::uint32_t seed_;
  PadClaims& pads_;
  int go_on_;
  MindMaker minds_;
  int worms_ = 0;
  std::vector<std::unique_ptr<Robot>> seated_;
  std::vector<std::uint32_t>* timings_ = nullptr;
  bool only_they_live_ = false;
};

}  // namespace platform::robots
