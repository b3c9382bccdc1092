// SPDX-License-Identifier: GPL-2.0-or-later
//
// Gamepads through SDL's game controller API: which controller is pad 1, 2,
// 3 or 4, and their presses as key codes in the key queue.
//
// Pads are numbered in the order they are first seen. One that is unplugged
// keeps its number for when it comes back, known again by its GUID and its
// serial number where SDL has one; a fifth pad is ignored. Pads may come and
// go at any time; those connected at the start are taken in as if they had
// just been plugged in.
#pragma once

#include <SDL.h>

#include <array>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keys/key_queue.h"
#include "platform/keys/pad_claims.h"
#include "platform/keys/pad_list.h"
#include "platform/keys/pad_mapper.h"

namespace platform {

// SDL's game controller subsystem, from SDL_InitSubSystem to
// SDL_QuitSubSystem (SDL counts these, so it nests inside other users).
class GameControllerSubsystem {
 public:
  GameControllerSubsystem();
  GameControllerSubsystem(const GameControllerSubsystem&) = delete;
  GameControllerSubsystem& operator=(const GameControllerSubsystem&) = delete;
  ~GameControllerSubsystem();
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Adds the mappings of an SDL gamecontrollerdb.txt file for unknown pads; a
// file that cannot be read or holds none is reported on standard error, and
// everything goes on without it. Nothing for an empty name.
void LoadPadMappings(const std::string& file);

// The most mappings for this system a file may give: SDL takes time that
// grows with the square of their number, and this many load in well under a
// second.
inline constexpr std::size_t kMaxPadMappings = 5000;

class PadReader {
 public:
  // Starts the subsystem, adds the mappings of `mapping_file` (may be
  // empty) and takes in the pads already connected. Without the subsystem
  // (SDL cannot read controllers here) there are simply no pads. A pad
  // number that `claims` says is held (by a computer player) is never
  // given to a real pad.
  explicit PadReader(const std::string& mapping_file, PadClaims* claims = nullptr);
  PadReader(const PadReader&) = delete;
  PadReader& operator=(const PadReader&) = delete;
  ~PadReader() = default;

  // Takes one SDL event: pads plugged in and out, and presses, whose codes
  // go into `keys`. Any other event is left alone.
  void Handle(const SDL_Event& event, KeyQueue& keys);

  // Whether any pad is connected now.
  [[nodiscard]] bool AnyConnected() const;
  // The number (1 to 4) of the connected controller with SDL instance `id`.
  [[nodiscard]] std::optional<int> NumberOf(SDL_JoystickID id) const;

 private:
  struct ControllerCloser {
    void operator()(SDL_GameController* c) const { SDL_GameControllerClose(c); }
  };
  struct Slot {
    std::unique_ptr<SDL_GameController, ControllerCloser> controller;
    SDL_JoystickID instance = -1;  // while connected
  };

  void Adopt(int device_index);
  void Remove(SDL_JoystickID id);
  [[nodiscard]] std::optional<int> SlotOf(SDL_JoystickID id) const;

  GameControllerSubsystem subsystem_;  // before the slots: their controllers close first
  std::array<Slot, kMaxPads> slots_;
  std::vector<SDL_JoystickID> ignored_;  // connected pads beyond the fourth
  PadNumbers numbers_;                   // by GUID and serial
  PadMapper mapper_;
  PadClaims* claims_;
};

}  // namespace platform
