// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keys/pad_mapper.h"

#include <algorithm>

namespace platform {
namespace {

// Turns what a controller reports into pad key codes, and hands out the pad numbers. Single events
// enter through ButtonDown, ButtonUp and AxisMotion; Read takes a whole report, compares its
// buttons with the stored state and passes the changes, and each axis, through those same methods.
// Both ways thus share the held and pushed state that keeps one press to one code. PadNumbers
// stands apart from that state: it remembers an identity for each number and shares its claims
// with the computer players.
bool ValidPad(int pad) { return pad >= 0 && pad < kMaxPads; }

std::optional<PadButton> MeaningOf(ControllerButton button) {
  switch (button) {
    case ControllerButton::kDpadLeft:
      return PadButton::kLeft;
    case ControllerButton::kDpadRight:
      return PadButton::kRight;
    case ControllerButton::kDpadUp:
      return PadButton::kUp;
    case ControllerButton::kDpadDown:
      return PadButton::kDown;
    case ControllerButton::kA:
      return PadButton::kA;
    case ControllerButton::kB:
      return PadButton::kB;
    case ControllerButton::kX:
      return PadButton::kX;
    case ControllerButton::kY:
      return PadButton::kY;
    case ControllerButton::kLeftShoulder:
      return PadButton::kLeftShoulder;
    case ControllerButton::kRightShoulder:
      return PadButton::kRightShoulder;
    case ControllerButton::kBack:
      return PadButton::kBack;
    case ControllerButton::kStart:
      return PadButton::kStart;
    default:
      return std::nullopt;  // the guide button, stick clicks, paddles
  }
}

// A side without a button gives no code. `release` lies below `press` for the axes in use, so a
// value trembling around one threshold cannot give the same code over and over.
struct AxisMeaning {
  std::optional<PadButton> negative;
  std::optional<PadButton> positive;
  int press = 0;
  int release = 0;
};

AxisMeaning MeaningOf(ControllerAxis axis) {
  switch (axis) {
    case ControllerAxis::kLeftX:
      return {PadButton::kLeft, PadButton::kRight, kStickPress, kStickRelease};
    case ControllerAxis::kLeftY:
      return {PadButton::kUp, PadButton::kDown, kStickPress, kStickRelease};
    case ControllerAxis::kLeftTrigger:
      return {std::nullopt, PadButton::kLeftShoulder, kTriggerPress, kTriggerRelease};
    case ControllerAxis::kRightTrigger:
      return {std::nullopt, PadButton::kRightShoulder, kTriggerPress, kTriggerRelease};
    // Both thresholds are 0 here, but with neither side set AxisMotion finds nothing to report and
    // `pushed` stays 0.
    default:
      return {};  // the right stick steers nothing
  }
}

}  // namespace

std::optional<std::uint8_t> PadMapper::ButtonDown(int pad, int button) {
  if (!ValidPad(pad) || button < 0 || button >= kControllerButtons) return std::nullopt;
  bool& held = pads_[static_cast<std::size_t>(pad)].held[static_cast<std::size_t>(button)];
  if (held) return std::nullopt;  // still held: no repeat
  // Recorded before the meaning is looked up, so that a button without a code is tracked too and
  // Read does not take it for a new press in each report.
  held = true;
  const auto meaning = MeaningOf(static_cast<ControllerButton>(button));
  if (!meaning) return std::nullopt;
  return PadCode(pad, *meaning);
}

void PadMapper::ButtonUp(int pad, int button) {
  if (!ValidPad(pad) || button < 0 || button >= kControllerButtons) return;
  pads_[static_cast<std::size_t>(pad)].held[static_cast<std::size_t>(button)] = false;
}

// Between the two thresholds the earlier state stands. On the left stick's X axis 20000 gives the
// code for right, 15000 keeps it pushed and gives nothing, 13000 is under 13107 and lets go, and
// the next 20000 gives the code again.
std::optional<std::uint8_t> PadMapper::AxisMotion(int pad, int axis, int value) {
  if (!ValidPad(pad) || axis < 0 || axis >= kControllerAxes) return std::nullopt;
  const AxisMeaning meaning = MeaningOf(static_cast<ControllerAxis>(axis));
  int& pushed = pads_[static_cast<std::size_t>(pad)].pushed[static_cast<std::size_t>(axis)];
  // Let go first: a stick flicked from one side to the other in one report
  // has left the first side and reached the second.
  if (pushed > 0 && value < meaning.release) pushed = 0;
  // The negative side is measured by its distance from the centre; as an int, -32768 turns into
  // 32768 without overflow.
  if (pushed < 0 && -value < meaning.release) pushed = 0;
  if (pushed != 0) return std::nullopt;
  if (meaning.positive && value >= meaning.press) {
    pushed = 1;
    return PadCode(pad, *meaning.positive);
  }
  if (meaning.negative && -value >= meaning.press) {
    pushed = -1;
    return PadCode(pad, *meaning.negative);
  }
  return std::nullopt;
}

// Without this a button held when the pad went away would still count as held, and its first press
// after the pad's return would give no code.
void PadMapper::Forget(int pad) {
  if (ValidPad(pad)) pads_[static_cast<std::size_t>(pad)] = PadState{};
}

void PadMapper::Read(int pad, const Report& report, std::vector<std::uint8_t>& codes) {
  if (!ValidPad(pad)) return;
  // A reference to the live state, which ButtonDown and ButtonUp change during the loop; each
  // button is compared before its own entry changes.
  const PadState& state = pads_[static_cast<std::size_t>(pad)];
  for (int button = 0; button < kControllerButtons; ++button) {
    const bool down = report.down[static_cast<std::size_t>(button)];
    if (down == state.held[static_cast<std::size_t>(button)]) continue;
    if (!down) {
      ButtonUp(pad, button);
    } else if (const auto code = ButtonDown(pad, button)) {
      codes.push_back(*code);
    }
  }
  for (int axis = 0; axis < kControllerAxes; ++axis) {
    if (const auto code = AxisMotion(pad, axis, report.axes[static_cast<std::size_t>(axis)])) {
      codes.push_back(*code);
    }
  }
}

std::optional<int> PadNumbers::Connect(const std::string& identity, PadClaims* claims) {
  // Its own number if it had one, else the first never given.
  auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
    // Only a number whose pad is away can match, so two connected pads with equal identities get a
    // number each.
    return !s.connected && !s.identity.empty() && s.identity == identity;
  });
  if (slot == slots_.end()) {
    slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
      // The slot's index comes from its address, which works because find_if passes the array's
      // own element by reference.
      return s.identity.empty() && !(claims && claims->Held(static_cast<int>(&s - slots_.data())));
    });
  }
  if (slot == slots_.end()) return std::nullopt;
  // An empty identity marks a number never given, so a pad without one is stored as "?". The
  // search above never matches that, and such a pad takes a fresh number when it returns.
  slot->identity = identity.empty() ? std::string("?") : identity;
  slot->connected = true;
  if (claims) claims->GiveReal(static_cast<int>(slot - slots_.begin()));
  return static_cast<int>(slot - slots_.begin());
}

// The identity stays in the slot, which both reserves the number and lets Connect find it again.
void PadNumbers::Disconnect(int pad) {
  if (ValidPad(pad)) slots_[static_cast<std::size_t>(pad)].connected = false;
}

}  // namespace platform
