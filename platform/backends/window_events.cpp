// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/backends/window_events.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>

#include "platform/backends/stop_signals.h"
#include "platform/text/halt.h"

// Last: on X11 it brings Xlib and its macros (None, Bool, Status, ...).
#include <SDL_syswm.h>

namespace platform::window {

namespace {

SDL_Keycode PauseKeycode(settings::PauseKey key) {
  switch (key) {
    case settings::PauseKey::kPause:
      return SDLK_PAUSE;
    case settings::PauseKey::kScrollLock:
      return SDLK_SCROLLLOCK;
    case settings::PauseKey::kNone:
      break;
  }
  return SDLK_UNKNOWN;
}

}  // namespace

Events::Events(SDL_Window* window, const WindowSettings& settings, x11::DisplayWatch* watch,
               void* x11_display)
    : window_(window),
      watch_(watch),
      x11_display_(x11_display),
      key_repeat_(settings.key_repeat),
      pause_key_(PauseKeycode(settings.pause_key)),
      pause_on_focus_loss_(settings.pause_on_focus_loss) {
  pads_.emplace(settings.pad_mappings, settings.pad_claims);
}

void Events::Await(int most_ms) {
  // Pads bring no news to the window system: with one connected, SDL is
  // asked about them every 30 ms, soon enough for a press to seem at once.
  // (Each wake costs some 70 us of processor time on a virtual machine:
  // every 10 ms would be 1 % of a core for a wait.)
  int timeout_ms = pads_ && pads_->AnyConnected() ? 30 : 250;
  if (most_ms >= 0) timeout_ms = std::min(timeout_ms, most_ms);
#ifdef SDL_VIDEO_DRIVER_X11
  // On X11, SDL_WaitEventTimeout wakes itself with a message to the window
  // over a second connection. When the window is destroyed right after (the
  // last key of the game, the close button) that message can reach the
  // server after the window is gone, and Xlib ends the program with status
  // 1. Sleeping on the connection ourselves sends nothing.
  if (x11_display_ != nullptr) {
    auto* display = static_cast<Display*>(x11_display_);
    // Events that Xlib has read already wake nobody: a present may have
    // read some while it waited for its reply.
    if (QLength(display) > 0) return;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, timeout_ms);
    return;
  }
#endif
  SDL_WaitEventTimeout(nullptr, timeout_ms);
}

void Events::Pump(KeyQueue& keys) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) Handle(event, keys);
  if (resumed_) {
    paused_ = resumed_ = false;
    held_back_.Clear();
  }
  CheckWindowThere();
  if (const int number = NotedStopSignal()) throw Halt(128 + number);
}

// A window destroyed by another program ends the session as a lost
// display does: nothing can be shown any more, nor typed.
void Events::CheckWindowThere() const {
  if (watch_ && watch_->WindowGone()) {
    throw Halt(kStatusDisplayLost,
               "the display went away (the window was destroyed by another program)");
  }
}

void Events::Handle(const SDL_Event& event, KeyQueue& keys) {
  switch (event.type) {
    case SDL_QUIT:
      throw Halt{};
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          throw Halt{};
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
          damaged_ = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          if (pause_on_focus_loss_) paused_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      // A held key's repeats, and the text they bring, are dropped when
      // repeating is off: one key press, in play and at every question.
      repeat_dropped_ = event.key.repeat != 0 && !key_repeat_;
      if (repeat_dropped_) break;
      if (IsFullScreenToggle(key.sym, key.mod)) {
        if (event.key.repeat == 0) ToggleFullScreen();
        break;
      }
      if (paused_) {
        // Any key ends a pause, the pause key too; none of it is the game's.
        if (event.key.repeat == 0) resumed_ = true;
      } else if (key.sym == pause_key_ && pause_key_ != SDLK_UNKNOWN) {
        if (event.key.repeat == 0) paused_ = true;
        break;
      }
      for (const std::uint8_t code : translator_.KeyDown(key.sym, key.mod)) Into(keys).Push(code);
      break;
    }
    case SDL_TEXTINPUT:
      if (repeat_dropped_) break;
      for (const std::uint8_t code : translator_.TextInput(event.text.text)) {
        Into(keys).Push(code);
      }
      break;
    case SDL_SYSWMEVENT:
#ifdef SDL_VIDEO_DRIVER_X11
      if (watch_ && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
        const x11::WindowSize before = watch_->Size();
        watch_->Saw(&event.syswm.msg->msg.x11.event);
        const x11::WindowSize after = watch_->Size();
        if (after.width != before.width || after.height != before.height) damaged_ = true;
      }
#endif
      break;
    default:
      if (pads_) {
        const std::size_t before = held_back_.Size();
        pads_->Handle(event, Into(keys));
        // A pad's press ends a pause as a key does.
        if (paused_ && held_back_.Size() != before) resumed_ = true;
      }
      break;
  }
}

void Events::ToggleFullScreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
  damaged_ = true;
}

}  // namespace platform::window
