// SPDX-License-Identifier: GPL-2.0-or-later
//
// Keeps the setup answers of the match being started, for `worm --again`.
//
// The platform knows nothing of the game's questions; it knows what the
// game calls. The game reads its first key at the title card and then asks
// every setup question as console lines (writeline, readline, getch); the
// first graphics text it draws after that first key read (outtextxy: the
// "press any key to continue" of the first round) is where the setup has
// ended. The keys taken from the first key read up to then are the answers,
// title card key included; they are written as a recording, so `--again`
// replays them and the keyboard takes over at that very prompt.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/keys/recording.h"

namespace platform {

class SetupKeeper {
 public:
  // More keys than a setup of four players with long names and second
  // thoughts takes: past this, nothing is kept.
  static constexpr std::size_t kMaxKeys = 4096;

  // Keeps the answers in `path`, creating its directory.
  explicit SetupKeeper(std::string path) : path_(std::move(path)) {}

  void KeyTaken(const RecordedKey& key);
  // The game drew graphics text.
  void GraphicsText();

 private:
  void Write();

  std::string path_;
  std::vector<RecordedKey> keys_;
  bool done_ = false;
};

// The recording of the last setup, in `state_directory`.
std::string KeptSetupPath(const std::string& state_directory);

}  // namespace platform
