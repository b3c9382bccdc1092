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
//
// Who the computer played is no key: it goes first, as comment lines a
// recording's reader passes over ("# computer-players = 1"), so that the
// kept file still replays as any recording and --again can seat the same
// computer players at the same levels.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys/recording.h"
#include "platform/settings/settings.h"

namespace platform {

class SetupKeeper {
 public:
  // More keys than a setup of four players with long names and second
  // thoughts takes: past this, nothing is kept.
  static constexpr std::size_t kMaxKeys = 4096;

  // Keeps the answers in `path`, creating its directory, after the lines
  // of `header` (each "# ...\n").
  explicit SetupKeeper(std::string path, std::string header = {})
      : path_(std::move(path)), header_(std::move(header)) {}

  void KeyTaken(const RecordedKey& key);
  // The game drew graphics text.
  void GraphicsText();

 private:
  void Write();

  std::string path_;
  std::string header_;
  std::vector<RecordedKey> keys_;
  bool done_ = false;
};

// The recording of the last setup, in `state_directory`.
std::string KeptSetupPath(const std::string& state_directory);

// The settings that say who the computer played, as the kept setup's
// header lines.
std::string ComputersHeader(const settings::Settings& chosen);

// The computer players a kept setup names in its header, applied to `into`
// (those of `skip` left alone); false when its header names none (a setup
// kept before it did). Only the computer players' settings are read, from
// the first lines of the file; a line that is none of theirs ends the
// header, and one with a value they do not take is passed over.
bool ReadKeptComputers(const std::string& path, settings::Settings& into,
                       const std::vector<std::string_view>& skip);

}  // namespace platform
