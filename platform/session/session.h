// SPDX-License-Identifier: GPL-2.0-or-later
//
// One run of the program: the command line, the screen, the keyboard with its
// recording and replay, and the game clock. The game itself is a function
// that the session calls once graphics may start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/robots/brain.h"
#include "platform/screen/framebuffer.h"
#include "platform/settings/settings.h"

namespace platform {

using GameFn = int (*)();

// The whole program: parses the command line, runs `game`, writes the
// screenshot, and returns the exit status.
int RunProgram(int argc, const char* const* argv, GameFn game);

struct HeadlessResult {
  int status = 0;
  Framebuffer screen;
  std::int64_t clock = 0;  // the game clock when the program ended
};

// Runs `game` headless on a recording given as text (its file format), as
// `worm --headless --replay FILE` would; the program ends at the first
// blocking key read after the recording has run out. A malformed recording
// fails the call with std::invalid_argument.
HeadlessResult RunHeadless(std::string_view recording, GameFn game);

// Computer players: the last `players` worms, at `levels` in seat order.
struct Computers {
  int players = 0;
  std::vector<settings::ComputerLevel> levels{settings::ComputerLevel::kHard};
  // How many times they go on at "press any key" when every worm is
  // theirs (-1: every time); then the run ends there, with the screen as it
  // stands.
  int go_on = -1;
  // Each key read in play adds the time the robots took over it, in
  // nanoseconds (for the benchmarks).
  std::vector<std::uint32_t>* decision_ns = nullptr;
  // The minds of the seats, for players of the benchmarks' own (null: the
  // robots' at their levels).
  robots::MindMaker minds{};
};

// RunHeadless with computer players at the keyboard once the recording has
// run out.
HeadlessResult RunHeadless(std::string_view recording, GameFn game, const Computers& computers);

// The session as it stands at the game's first key read: the title card,
// after an opening that reads no keys and so is the same in every run.
struct TitleCardState {
  Framebuffer screen;
  std::int64_t clock = 0;
  std::uint32_t seed = 0;
  int console_y = 0;
  int colour = 0, fillcolour = 0, font = 0, charsize = 0;
};

// Runs `game` as RunHeadless does, and keeps the session as it stood at the
// first key read in `saved`.
HeadlessResult RunHeadlessSaving(std::string_view recording, GameFn game, TitleCardState& saved);

// Runs `game` as RunHeadless does, but starting from `start`: up to the first
// key read nothing is drawn, and there the session takes the screen of
// `start`. The opening is played all the same, clock, generator and all, and
// must come to exactly the state saved (std::logic_error otherwise: `start`
// came from another game). Gives exactly what RunHeadless gives, in a
// fraction of the time: for the fuzzer, which plays thousands of games.
HeadlessResult RunHeadlessFrom(const TitleCardState& start, std::string_view recording,
                               GameFn game);

// For tests of single game operations: a headless session with the graphics
// screen started and the keys of `recording` to read, for as long as the
// object lives. Only one may exist at a time.
class ScopedHeadless {
 public:
  explicit ScopedHeadless(std::string_view recording = "");
  ScopedHeadless(const ScopedHeadless&) = delete;
  ScopedHeadless& operator=(const ScopedHeadless&) = delete;
  ~ScopedHeadless();
  [[nodiscard]] const Framebuffer& screen() const;
};

}  // namespace platform
