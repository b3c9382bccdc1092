// SPDX-License-Identifier: GPL-2.0-or-later
//
// Turns what a game controller reports (buttons going down and up, axes
// moving) into pad key codes: a press gives its code once however long it is
// held, a stick direction gives its code when the stick is pushed past 60 %
// of its travel and again only after it has come back under 40 %, and a
// trigger gives its code when pressed past half. Knows nothing of SDL, so
// that every case can be tried without a device.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/keys/pad_claims.h"
#include "platform/keys/pad_codes.h"

namespace platform {

// A controller's buttons and axes, numbered as SDL numbers them
// (SDL_GameControllerButton, SDL_GameControllerAxis; platform/keys/pads.cpp
// checks that they agree). Buttons not listed give no code.
enum class ControllerButton : int {
  kA = 0,
  kB = 1,
  kX = 2,
  kY = 3,
  kBack = 4,
  kGuide = 5,
  kStart = 6,
  kLeftStick = 7,
  kRightStick = 8,
  kLeftShoulder = 9,
  kRightShoulder = 10,
  kDpadUp = 11,
  kDpadDown = 12,
  kDpadLeft = 13,
  kDpadRight = 14,
};
inline constexpr int kControllerButtons = 21;  // SDL_CONTROLLER_BUTTON_MAX

enum class ControllerAxis : int {
  kLeftX = 0,
  kLeftY = 1,
  kRightX = 2,
  kRightY = 3,
  kLeftTrigger = 4,
  kRightTrigger = 5,
};
inline constexpr int kControllerAxes = 6;  // SDL_CONTROLLER_AXIS_MAX

// A stick axis runs from -32768 to 32767 (up and left negative), a trigger
// from 0 to 32767.
inline constexpr int kStickPress = 19661;    // just past 60 % of 32767
inline constexpr int kStickRelease = 13107;  // 40 %
inline constexpr int kTriggerPress = 16385;  // past half (16384 is half)
inline constexpr int kTriggerRelease = 13107;

class PadMapper {
 public:
  // Pads are 0 to kMaxPads - 1; anything else gives nothing.
  std::optional<std::uint8_t> ButtonDown(int pad, int button);
  void ButtonUp(int pad, int button);
  std::optional<std::uint8_t> AxisMotion(int pad, int axis, int value);
  // The pad is gone: whatever it held counts as let go.
  void Forget(int pad);

  // A pad read whole, as a browser reports it: which buttons are down and
  // where each axis is now. The codes of what was pressed since the last
  // report go into `codes`, buttons first, in their order, then axes.
  struct Report {
    std::array<bool, kControllerButtons> down{};
    std::array<int, kControllerAxes> axes{};
  };
  void Read(int pad, const Report& report, std::vector<std::uint8_t>& codes);

 private:
  struct PadState {
    std::array<bool, kControllerButtons> held{};
    // Per axis: -1 pushed past the threshold on its negative side, +1 on its
    // positive side, 0 neither.
    std::array<int, kControllerAxes> pushed{};
  };
  std::array<PadState, kMaxPads> pads_{};
};

// Which number (0 to kMaxPads - 1) each controller gets: pads are numbered
// in the order they are first seen; one that goes away keeps its number for
// when it comes back, known again by its identity (an empty one is never
// given); a fifth gets none.
class PadNumbers {
 public:
  // A number held in `claims` (by a computer player) is never given, and
  // one given is marked there as a real pad's.
  std::optional<int> Connect(const std::string& identity, PadClaims* claims = nullptr);
  void Disconnect(int pad);

 private:
  struct Slot {
    std::string identity;  // empty while no pad has had this number
    bool connected = false;
  };
  std::array<Slot, kMaxPads> slots_{};
};

}  // namespace platform
