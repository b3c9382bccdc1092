// SPDX-License-Identifier: GPL-2.0-or-later
//
// Which setup question the game is asking, read from the screen as a player
// reads it: the console lines it writes, the graphics text it draws and the
// keys it takes. The platform knows nothing else of the game's questions;
// this is for what stands beside a player at the keyboard (a computer
// player answering its own questions, a host learning who answered whose).
//
// The questions, as the game writes them:
//   "How many worms do you want? (1-4)"         a digit, then any key
//   "You can either run the game in attack mode (press a)" (and a second
//    line)                                       one key
//   "What do you want the winning score to be?"  a line of text
//   "What is your name player N? (up to 8 characters)"  a line of text
//   "Press key for clockwise rotation"           one key (player N's first)
//   "Press key for counterclockwise rotation"    one key
//   "Press your firing key."                     one key (attack mode only)
//   "press v. If you wish to simply continue, press any other key"  one key
//   "press any key to continue" (graphics text)  one key: the setup is over
// and after it, the prompts that wait for any key: "press any key to
// continue" before each round, "press any key to continue the game" under
// the standings and "Pressing any key will terminate the program" on the
// closing screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

struct SetupQuestion {
  enum class Kind {
    kNone,          // no question waits for a key: the opening, the title card,
                    // between an answer and the next question
    kWormCount,     // the digit of "How many worms"
    kWormCountKey,  // the key after that digit, never looked at
    kMode,
    kWinningScore,
    kName,       // player's name, a line ended by Enter
    kKey,        // player's key number `key`
    kKeysAgain,  // player's "press v" to choose the keys again
    kOver,       // the setup has ended: the first "press any key to continue"
  };
  enum Binding { kClockwise = 0, kCounterclockwise = 1, kFiring = 2 };

  Kind kind = Kind::kNone;
  int player = 0;  // 1 to 4 for kName, kKey and kKeysAgain; 0 otherwise
  int key = 0;     // kKey: a Binding

  friend bool operator==(const SetupQuestion&, const SetupQuestion&) = default;
};

class SetupWatch {
 public:
  // A console line the game wrote (writeline).
  void ConsoleLine(std::string_view text);
  // Graphics text the game drew (outtextxy).
  void GraphicsText(std::string_view text);
  // A key the game took while the question was being asked.
  void KeyTaken(std::uint8_t code);

  // The question the next key the game takes answers.
  [[nodiscard]] const SetupQuestion& Asking() const { return asking_; }
  // The number of worms once the count has been answered, 0 before.
  [[nodiscard]] int Worms() const { return worms_; }
  // Whether the mode answered is attack mode (false before it is answered).
  [[nodiscard]] bool AttackMode() const { return attack_; }
  // 0 before the mode is answered, 1 normal, 2 attack.
  [[nodiscard]] int Mode() const { return mode_answered_ ? (attack_ ? 2 : 1) : 0; }
  // The winning score once answered, 0 before.
  [[nodiscard]] int WinningScore() const { return winning_score_; }
  // The setup has ended: every player has a name and keys.
  [[nodiscard]] bool Over() const { return asking_.kind == SetupQuestion::Kind::kOver; }
  // Once it has, whether a prompt waits for any key (before a round, under
  // the standings, on the closing screen) rather than the round for its
  // keys.
  [[nodiscard]] bool WaitsForAnyKey() const { return any_key_; }

 private:
  SetupQuestion asking_{};
  int worms_ = 0;
  bool attack_ = false;
  bool mode_answered_ = false;
  int winning_score_ = 0;
  int score_typed_ = 0;           // the digits of the winning score's line so far
  std::uint8_t count_digit_ = 0;  // the digit answered at the count, until echoed
  bool any_key_ = false;
};

}  // namespace platform
