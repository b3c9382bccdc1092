// SPDX-License-Identifier: GPL-2.0-or-later
//
// Each player's name and keys, asked as console lines before the first round.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "arena/worm.h"
#include "platform/console.h"
#include "players/controls.h"

using namespace platform;

namespace {

constexpr std::size_t kNameLength = 8;

struct KeyQuestion {
  std::string_view prompt;
  std::string_view quit_line;
};

constexpr KeyQuestion kClockwise{"Press key for clockwise rotation",
                                 "That key has been reserved as the game's quitting key"};
constexpr KeyQuestion kCounterclockwise{"Press key for counterclockwise rotation",
                                        "That key has been predefined as the game's quitting key"};
constexpr KeyQuestion kFiring{"Press your firing key.",
                              "That key is the game's predefined quitting key"};

// Asks until a key is accepted and takes it into the table. The key is
// compared with every entry, the free ones too, so "/" draws the taken line
// once for each free entry and can never be bound.
char AskKey(const KeyQuestion& question) {
  for (;;) {
    writeline(question.prompt);
    const char key = static_cast<char>(getch());
    bool refused = false;
    for (const char entry : controls) {
      if (entry == key) {
        writeline("That key has already been taken");
        refused = true;
      }
    }
    if (key == kQuitKey) {
      writeline(question.quit_line);
      refused = true;
    }
    if (!refused) {
      controls[ctrlcntr] = key;
      ++ctrlcntr;
      return key;
    }
  }
}

}  // namespace

void TWorm::GetName(int a) {
  writeline("What is your name player " + std::to_string(a) + "? (up to 8 characters)");
  // The rest of an over-long line goes with it: it never answers the next
  // player's question.
  const std::string typed = readline();
  const std::size_t length = std::min(typed.size(), kNameLength);
  std::memcpy(Name, typed.data(), length);
  Name[length] = '\0';
}

void TWorm::GetKeys(int mode) {
  const int keys = mode == 1 ? 3 : 2;
  for (;;) {
    clockwise = AskKey(kClockwise);
    counterclockwise = AskKey(kCounterclockwise);
    if (mode == 1) trigger = AskKey(kFiring);
    writeline("If you wish to reenter the keys for this worm");
    writeline("press v. If you wish to simply continue, press any other key");
    if (getch() != 'v') return;
    // This worm's keys are the last ones in the table.
    for (int i = 0; i < keys; ++i) {
      --ctrlcntr;
      controls[ctrlcntr] = kFreeSlot;
    }
  }
}
