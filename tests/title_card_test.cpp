// SPDX-License-Identifier: GPL-2.0-or-later
//
// A headless run started from the session saved at the title card gives
// exactly what a run from the very start gives: the screen, the clock and
// the exit status, wherever the keys run out.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "match/game.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keys/recording.h"
#include "platform/session/session.h"

namespace platform {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TitleCardStart, GivesTheScreensOfARunFromTheStart) {
  TitleCardState start;
  RunHeadlessSaving("", WormMain, start);
  EXPECT_EQ(start.clock, 15'400);
  for (const char* name : {"solo_one_round", "headon_duel", "bullets_cross"}) {
    const auto keys =
        ParseRecording(ReadText(std::string(WORM_EXAMPLES_DIR) + "/" + name + ".keys"), name);
    // Every place the keys can run out: each stop of the game on the way.
    for (std::size_t count = 0; count <= keys.size(); ++count) {
      SCOPED_TRACE(std::string(name) + ", the first " + std::to_string(count) + " keys");
      std::string text;
      for (std::size_t i = 0; i < count; ++i) text += FormatRecordedKey(keys[i]);
      const HeadlessResult whole = RunHeadless(text, WormMain);
      const HeadlessResult fast = RunHeadlessFrom(start, text, WormMain);
      EXPECT_EQ(fast.status, whole.status);
      EXPECT_EQ(fast.clock, whole.clock);
      EXPECT_TRUE(std::ranges::equal(fast.screen.Pixels(), whole.screen.Pixels()));
    }
  }
}

// The game up to its first key read, a moment longer than WormMain's.
int LaterGame() {
  int driver = 0, mode = 0;
  initgraph(&driver, &mode, "");
  delay(15'405);
  getch();
  return 0;
}

TEST(TitleCardStart, RefusesAGameThatDoesNotComeToTheSavedState) {
  TitleCardState start;
  RunHeadlessSaving("", WormMain, start);
  EXPECT_THROW(RunHeadlessFrom(start, "0 32\n", LaterGame), std::logic_error);
}

}  // namespace
}  // namespace platform
