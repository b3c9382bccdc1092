// SPDX-License-Identifier: GPL-2.0-or-later
//
// The game window's events: typed keys become console codes, the pads are
// read, the close button and a lost window end the session, and a window
// uncovered, resized or switched is marked to be drawn whole.
#pragma once

#include <SDL.h>

#include <optional>

#include "platform/backend.h"
#include "platform/backends/x11_display.h"
#include "platform/keys/key_queue.h"
#include "platform/keys/pads.h"
#include "platform/keys/sdl_keys.h"

namespace platform::window {

class Events {
 public:
  // The events of `window`, open already; `watch` (null when there is none)
  // and `x11_display` (SDL's Display*, null when not on X11) outlive it.
  Events(SDL_Window* window, const WindowSettings& settings, x11::DisplayWatch* watch,
         void* x11_display);

  // Takes every event that has come: keys into `keys`. Throws Halt when the
  // window is closed or gone.
  void Pump(KeyQueue& keys);
  // Whether the game is paused: the pause key was pressed (or the window
  // lost the keyboard, if the player asked for that) and no key since. While
  // paused, every key and pad press goes nowhere; the first one resumes, and
  // so does all that came with it (its text).
  [[nodiscard]] bool Paused() const { return paused_; }
  // Whether the window has to be drawn whole since the last time asked.
  bool TakeDamage() {
    const bool damaged = damaged_;
    damaged_ = false;
    return damaged;
  }
  // Sleeps until the window system has news for the window: no processor
  // time while nobody types. The timeout only bounds how late SDL's own
  // timed chores (focus changes) can come; `most_ms`, when given, bounds it
  // further.
  void Await(int most_ms = -1);

 private:
  void Handle(const SDL_Event& event, KeyQueue& keys);
  void CheckWindowThere() const;
  void ToggleFullScreen();

  // Where the keys go: nowhere while paused.
  KeyQueue& Into(KeyQueue& keys) { return paused_ ? held_back_ : keys; }

  SDL_Window* window_;
  x11::DisplayWatch* watch_;
  void* x11_display_;
  bool key_repeat_;
  SDL_Keycode pause_key_;  // SDLK_UNKNOWN: none
  bool pause_on_focus_loss_;
  KeyQueue held_back_;  // the keys of a pause, dropped
  bool paused_ = false;
  bool resumed_ = false;  // a key came while paused: the pause ends with this batch
  KeyTranslator translator_;
  std::optional<PadReader> pads_;
  bool repeat_dropped_ = false;  // the last key-down was a repeat, dropped
  bool damaged_ = false;         // uncovered, resized or switched since asked
};

}  // namespace platform::window
