// SPDX-License-Identifier: GPL-2.0-or-later
//
// A gamepad made by SDL itself (a virtual joystick), which the game sees as
// it sees a pad plugged in: for the tests and the pad test driver. SDL's
// joystick subsystem must be running while one lives.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform/keys/pad_mapper.h"

namespace platform::testing {

class VirtualPad {
 public:
  // A pad with the buttons and axes of a game controller, which SDL maps by
  // itself; `product` and `name` make its GUID. `as_controller` false: a
  // joystick of 2 axes and 4 buttons that SDL has no mapping for.
  explicit VirtualPad(std::uint16_t product, std::string name = "worm virtual pad",
                      bool as_controller = true)
      : product_(product), name_(std::move(name)), as_controller_(as_controller) {
    Plug();
  }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;
  ~VirtualPad() { Unplug(); }

  [[nodiscard]] bool plugged() const { return joystick_ != nullptr; }
  [[nodiscard]] SDL_JoystickID instance() const { return instance_; }
  [[nodiscard]] std::string guid() const {
    char text[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick_), text, sizeof text);
    return text;
  }

  // Plugged in again, the same pad: the same GUID, a new SDL instance.
  void Plug() {
    if (joystick_ != nullptr) return;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = as_controller_ ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = as_controller_ ? SDL_CONTROLLER_AXIS_MAX : 2;
    desc.nbuttons = as_controller_ ? SDL_CONTROLLER_BUTTON_MAX : 4;
    desc.vendor_id = 0x1209;  // pid.codes, for open hardware and tests
    desc.product_id = product_;
    desc.name = name_.c_str();
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return;
    joystick_ = SDL_JoystickOpen(index);
    instance_ = SDL_JoystickInstanceID(joystick_);
    // A virtual axis rests at 0, which SDL reads as a trigger half pressed:
    // the triggers rest at their end instead, as on a real pad.
    if (as_controller_) {
      SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
      SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
  }

  void Unplug() {
    if (joystick_ == nullptr) return;
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == instance_) SDL_JoystickDetachVirtual(i);
    }
    instance_ = -1;
  }

  void Set(ControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, static_cast<int>(button), down ? 1 : 0);
  }
  // A stick axis from -32768 to 32767; a trigger from 0 to 32767, as the
  // game controller reports them.
  void Set(ControllerAxis axis, int value) {
    const bool trigger =
        axis == ControllerAxis::kLeftTrigger || axis == ControllerAxis::kRightTrigger;
    const int raw = trigger ? value * 2 - 32768 : value;
    SDL_JoystickSetVirtualAxis(joystick_, static_cast<int>(axis), static_cast<Sint16>(raw));
  }

 private:
  std::uint16_t product_;
  std::string name_;
  bool as_controller_;
  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID instance_ = -1;
};

}  // namespace platform::testing
