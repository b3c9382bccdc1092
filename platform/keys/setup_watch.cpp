// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keys/setup_watch.h"

#include <array>

namespace platform {
namespace {

using Kind = SetupQuestion::Kind;

constexpr std::string_view kWormCountLine = "How many worms do you want? (1-4)";
constexpr std::string_view kModeLine = "You can either run the game in attack mode (press a)";
constexpr std::string_view kWinningScoreLine = "What do you want the winning score to be?";
constexpr std::string_view kNameStart = "What is your name player ";
constexpr std::string_view kKeysAgainLine =
    "press v. If you wish to simply continue, press any other key";
constexpr std::string_view kContinueText = "press any key to continue";
constexpr std::string_view kAnyKeyTexts[] = {kContinueText, "press any key to continue the game",
                                             "Pressing any key will terminate the program"};

struct KeyLine {
  std::string_view text;
  int binding;
};
constexpr std::array<KeyLine, 3> kKeyLines{{
    {"Press key for clockwise rotation", SetupQuestion::kClockwise},
    {"Press key for counterclockwise rotation", SetupQuestion::kCounterclockwise},
    {"Press your firing key.", SetupQuestion::kFiring},
}};

// "What is your name player N? ...": N, or 0 for any other line.
int NamedPlayer(std::string_view text) {
  if (!text.starts_with(kNameStart) || text.size() <= kNameStart.size()) return 0;
  const char digit = text[kNameStart.size()];
  return digit >= '1' && digit <= '4' ? digit - '0' : 0;
}

}  // namespace

void SetupWatch::ConsoleLine(std::string_view text) {
  if (Over()) return;
  // Every other line (an echo, a refusal, the first half of a two-line
  // question) leaves the question as it was.
  if (text == kWormCountLine) {
    asking_ = {Kind::kWormCount};
  } else if (text == kModeLine) {
    asking_ = {Kind::kMode};
  } else if (text == kWinningScoreLine) {
    asking_ = {Kind::kWinningScore};
    score_typed_ = 0;
  } else if (const int player = NamedPlayer(text)) {
    asking_ = {Kind::kName, player};
  } else if (text == kKeysAgainLine) {
    asking_ = {Kind::kKeysAgain, asking_.player};
  } else {
    for (const KeyLine& line : kKeyLines) {
      if (text == line.text) asking_ = {Kind::kKey, asking_.player, line.binding};
    }
  }
}

void SetupWatch::GraphicsText(std::string_view text) {
  if (Over()) {
    for (const std::string_view prompt : kAnyKeyTexts) {
      if (text == prompt) any_key_ = true;
    }
    return;
  }
  // The opening draws graphics text too, before any question is asked.
  if (asking_.kind != Kind::kNone && text == kContinueText) {
    asking_ = {Kind::kOver};
    any_key_ = true;
  }
}

void SetupWatch::KeyTaken(std::uint8_t code) {
  switch (asking_.kind) {
    case Kind::kOver:
      // The prompt's key: the round (or the end) comes next.
      any_key_ = false;
      break;
    case Kind::kWormCount:
      count_digit_ = code;
      asking_ = {Kind::kWormCountKey};
      break;
    case Kind::kWormCountKey:
      // The game takes the count once the key after the digit has come.
      if (count_digit_ >= '1' && count_digit_ <= '4') worms_ = count_digit_ - '0';
      asking_ = {Kind::kNone};
      break;
    case Kind::kMode:
      attack_ = code == 'a';
      mode_answered_ = true;
      asking_ = {Kind::kNone};
      break;
    case Kind::kWinningScore:
      // Only for those looking for a match: the line as typed, its digits.
      if (code >= '0' && code <= '9' && score_typed_ < 100000) {
        score_typed_ = score_typed_ * 10 + (code - '0');
      } else if (code == 8) {
        score_typed_ /= 10;
      } else if (code == 13) {
        winning_score_ = score_typed_;
      }
      break;
    default:
      // A line's keys, a key question (asked again when refused) and the
      // offer to choose the keys again all wait for the game's next line.
      break;
  }
}

}  // namespace platform
